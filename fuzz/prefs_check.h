// The check that the preferences-record fuzzer and the application core's
// regression test run on one input: the input's first bytes (zero-padded) are
// read as each of the three record files' records. Decoding must give texts
// within their fields and ordinals within their enumerations; writing the
// record back unchanged must give the very bytes read; a changed text must
// change only its own field's bytes and read back as written. Anything else
// is a failure (there is no refusal: every record of the right size is
// read).
//
// Header-only so that the fuzzer and the test binary share it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/core/preferences.h"

namespace cvl::prefscheck {

enum class TOutcome { Loaded, Refused, Failed };

struct TResult {
  TOutcome Outcome = TOutcome::Loaded;
  std::string Detail;
};

inline const char* OutcomeName(TOutcome Outcome) {
  switch (Outcome) {
    case TOutcome::Loaded:
      return "loaded";
    case TOutcome::Refused:
      return "refused";
    case TOutcome::Failed:
      return "failed";
  }
  return "?";
}

template <size_t N>
std::array<uint8_t, N> FirstBytes(std::string_view input) {
  std::array<uint8_t, N> bytes{};
  std::copy_n(input.begin(), std::min(N, input.size()), bytes.begin());
  return bytes;
}

// Rewrites one text field (Offset, Size) of a decoded record and checks
// that only its bytes changed and it reads back.
template <class R, size_t N>
std::string CheckTextChange(const std::array<uint8_t, N>& bytes, std::u16string R::*field, size_t offset,
                            size_t size, const char* name) {
  R record = R::Decode(bytes);
  record.*field = u"Changed";
  std::array<uint8_t, N> written = bytes;
  record.EncodeInto(written);
  for (size_t i = 0; i < N; ++i)
    if ((i < offset || i > offset + size) && written[i] != bytes[i])
      return std::string("changing ") + name + " changed byte " + std::to_string(i);
  if (R::Decode(written).*field != u"Changed") return std::string(name) + " did not read back as written";
  return {};
}

template <class R, size_t N>
std::string CheckUnchanged(const std::array<uint8_t, N>& bytes, const char* name) {
  const R record = R::Decode(bytes);
  std::array<uint8_t, N> written = bytes;
  record.EncodeInto(written);
  if (written != bytes) return std::string("the ") + name + " record was not written back as read";
  return {};
}

inline TResult CheckPrefs(std::string_view Input) {
  const auto local = FirstBytes<app::TLocalPrefsRecord::kSize>(Input);
  const auto env = FirstBytes<app::TEnvDefRec::kSize>(Input);
  const auto dymo = FirstBytes<app::tDymoRec::kSize>(Input);
  const app::TLocalPrefsRecord prefs = app::TLocalPrefsRecord::Decode(local);
  if (prefs.MemStatDefault.size() > 30 || prefs.DefaultMergePath.size() > 60)
    return {TOutcome::Failed, "a text longer than its field"};
  if (static_cast<uint8_t>(prefs.StartUpFunction) > 17 || static_cast<uint8_t>(prefs.ConEntryColor) > 6 ||
      static_cast<uint8_t>(prefs.nfLabels) > 1)
    return {TOutcome::Failed, "an ordinal out of its enumeration"};
  const app::TEnvDefRec envRec = app::TEnvDefRec::Decode(env);
  if (envRec.PrinterName.size() > 255 || envRec.FeedPosition > 2 || envRec.EnvOrientation > 1 ||
      envRec.DeliveryFont.Name.size() > 40 || envRec.DeliveryFont.Style > 15)
    return {TOutcome::Failed, "an envelope field out of its range"};
  const app::tDymoRec dymoRec = app::tDymoRec::Decode(dymo);
  if (dymoRec.DymoPrinterName.size() > 40 || dymoRec.ntFont.Name.size() > 40)
    return {TOutcome::Failed, "a label-printer text longer than its field"};

  for (const std::string& failure :
       {CheckUnchanged<app::TLocalPrefsRecord>(local, "preferences"),
        CheckUnchanged<app::TEnvDefRec>(env, "envelope"),
        CheckUnchanged<app::tDymoRec>(dymo, "label-printer"),
        CheckTextChange(local, &app::TLocalPrefsRecord::GenderDefault, 93, 30, "GenderDefault"),
        CheckTextChange(local, &app::TLocalPrefsRecord::UserBackupPath, 358, 60, "UserBackupPath"),
        CheckTextChange(env, &app::TEnvDefRec::PrinterName, 0, 255, "PrinterName"),
        CheckTextChange(dymo, &app::tDymoRec::DymoPrinterName, 0, 40, "DymoPrinterName")})
    if (!failure.empty()) return {TOutcome::Failed, failure};
  return {TOutcome::Loaded, {}};
}

}  // namespace cvl::prefscheck
