// The check that the zip fuzzer and the UI kit's regression test run on one
// input: the input is a zip archive, opened from memory. A refusal
// (EZipError: no archive, an unsafe entry, damaged data) is a normal outcome;
// an archive that opens must hold only entries whose names are safe to
// extract, and every entry is read whole. Anything else is a failure.
//
// Header-only so that the fuzzer and the test binary share it.
#pragma once

#include <cstdint>
#include <exception>
#include <span>
#include <string>
#include <string_view>

#include "app/uikit/zipfile.h"
#include "foundation/cvlutf.h"

namespace cvl::zipcheck {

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

inline TResult CheckZip(std::string_view Input) {
  try {
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(Input.data()), Input.size());
    const uikit::TZipReader reader = uikit::TZipReader::OpenMemory(bytes);
    const auto& entries = reader.Entries();
    for (size_t i = 0; i < entries.size(); ++i) {
      const std::string reason = uikit::UnsafeEntryReason(entries[i].Name);
      if (!reason.empty())
        return {TOutcome::Failed, "accepted the entry \"" + entries[i].Name + "\": " + reason};
    }
    for (size_t i = 0; i < entries.size(); ++i) {
      uint64_t total = 0;
      reader.Read(i, [&](std::span<const uint8_t> piece) { total += piece.size(); });
    }
    return {TOutcome::Loaded, std::to_string(entries.size()) + " entries"};
  } catch (const uikit::EZipError& e) {
    return {TOutcome::Refused, UTF16ToUTF8(e.GetMessage())};
  } catch (const std::exception& e) {
    return {TOutcome::Failed, std::string("exception: ") + e.what()};
  }
}

}  // namespace cvl::zipcheck
