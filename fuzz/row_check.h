// The check that the cursor-row fuzzer and the storage regression test run
// on one input: a cursor row's stream form (storage/cvlcursor.h) loaded into
// a row of a cursor whose columns cover every layout of a row buffer (the
// row identifier, Integer, VarChar, Char, VarByte, Byte, BLOB, CLOB, Float,
// Decimal, a computed column without bytes).
//
// An input is an option byte (bit 0: the Unicode character set, else ANSI;
// bit 1: modified flags; bit 2: the BLOB section), then the stream. A load
// refused with error 1011 is a normal outcome. A loaded row must be
// readable (every text, byte, number and BLOB value) without an error,
// whatever stored sizes its BLOB references claim; saving it, loading that into a fresh
// row and saving again must give the same bytes, and the fresh row must
// compare equal (unless the stream carried a BLOB content for a value it
// does not mark modified: such a content does not travel again). Anything else is a
// failure, described in readable form.
//
// Header-only so that the fuzzer and the test binary share it; MakeCursorRow
// writes the valid rows the seeds are made of.
// Thread-safety: each call uses its own objects.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/neutral_cursor.h"
#include "fuzz/storage_check.h"
#include "storage/cvlcursor.h"

namespace cvl::storagecheck {

/// A cursor with the columns of the check and no rows; BLOB chains it is
/// asked for are empty.
class TRowCheckCursor : public TNeutralCursor {
 public:
  explicit TRowCheckCursor(int32_t CharacterSet) : TNeutralCursor(u"Fuzz", CharacterSet, false, false) {
    TCVLColumns& columns = GetColumns();
    columns.AddColumn(u"__RowID", kTypeInteger).SetHidden(true);
    columns.AddColumn(u"I", kTypeInteger);
    columns.AddColumn(u"V", kTypeChar, kSubTypeNone, 10);
    columns.AddColumn(u"C", kTypeChar, kSubTypeFixed, 4);
    columns.AddColumn(u"VB", kTypeBytes, kSubTypeNone, 5);
    columns.AddColumn(u"FB", kTypeBytes, kSubTypeFixed, 3);
    columns.AddColumn(u"B", kTypeBlob);
    columns.AddColumn(u"L", kTypeBlob, kSubTypeCLOB);
    columns.AddColumn(u"F", kTypeFloat);
    columns.AddColumn(u"D", kTypeDecimal, 0, 0, 2);
    columns.AddColumn(u"X", kTypeInteger).SetComputed(true);
    for (int32_t i = 0; i < columns.GetCount(); ++i) columns.GetColumn(i)->SetID(i + 1);
    columns.SetupColumnInformation();
    MapDefaultTableColumns();
  }

  void ReadBlobStream(int32_t, int32_t, TCVLMemoryStream& Stream, bool) override { Stream.SetSize(0); }
  void WriteBlobStream(int32_t, int32_t& BlockNumber, TCVLMemoryStream& Stream, int32_t,
                       int32_t& Size) override {
    BlockNumber = 1;
    Size = static_cast<int32_t>(Stream.GetSize());
  }
  void Evaluate(TCVLExprToken*, TCVLRowValues&, TCVLValue& Target) override { Target.SetAsNull(true); }
};

/// Reads every value of a loaded row (a BLOB chain read is empty).
inline void ReadRow(const TCVLCursorRow& Row) {
  const TCVLCursorRowValues& values = Row.GetValues();
  for (int32_t i = 0; i < values.GetCount(); ++i) {
    TCVLRowValue& value = values.GetRowValue(i);
    if (value.GetNull()) continue;
    value.GetAsBytes();
    if (value.GetDataType() == kTypeChar || value.GetSubType() == kSubTypeCLOB) value.GetAsString();
    value.GetLength();
  }
}

/// Whether a BLOB content is loaded for a value that is not modified.
inline bool CarriesUnmodifiedContent(const TCVLCursorRow& Row) {
  const TCVLCursorRowValues& values = Row.GetValues();
  for (int32_t i = 0; i < values.GetCount(); ++i) {
    const auto* value = dynamic_cast<const TCVLStaticRowValue*>(&values.GetRowValue(i));
    if (value != nullptr && value->GetDataType() == kTypeBlob && value->GetBlobStreamLoaded() &&
        !value->GetModified())
      return true;
  }
  return false;
}

inline TResult CheckCursorRow(std::string_view Input) {
  if (Input.empty()) return {TOutcome::Refused, "no option byte"};
  const auto options = static_cast<uint8_t>(Input[0]);
  const int32_t characterSet = options & 1;
  const bool modified = (options & 2) != 0;
  const bool blobs = (options & 4) != 0;
  return Guarded(
      [&]() -> TResult {
        TRowCheckCursor cursor(characterSet);
        TCVLMemoryStream stream(characterSet);
        if (Input.size() > 1) stream.Write(Input.data() + 1, static_cast<int32_t>(Input.size() - 1));
        stream.SetPosition(0);
        auto row = cursor.CreateRow(false);
        row->Load(stream, modified, blobs);
        ReadRow(*row);
        TCVLMemoryStream first(characterSet);
        row->Save(first, modified, blobs);
        auto again = cursor.CreateRow(false);
        first.SetPosition(0);
        again->Load(first, modified, blobs);
        TCVLMemoryStream second(characterSet);
        again->Save(second, modified, blobs);
        if (Content(first) != Content(second)) return Failure("a saved row does not save again the same");
        // A BLOB content the stream carried for a value it does not mark
        // modified does not travel again: the rows may then differ there.
        if (!CarriesUnmodifiedContent(*row) && !again->Compare(*row))
          return Failure("a reloaded row compares unequal");
        return {};
      },
      1011);
}

/// The input of a valid row: option byte, then the row's stream form with
/// the values given (texts and contents of the character set).
inline std::string MakeCursorRow(int32_t CharacterSet, bool Modified, bool Blobs, bool Filled) {
  TRowCheckCursor cursor(CharacterSet);
  auto row = cursor.CreateRow(false);
  row->SetNumber(12);
  row->SetVersion(3);
  row->SetUpdateCounter(4);
  row->SetInternalCounter(5);
  TCVLCursorRowValues& values = row->GetValues();
  values.GetItem(0)->SetAsInteger(12);
  if (Filled) {
    values.GetItem(1)->SetAsInteger(-7);
    values.GetItem(2)->SetAsString(u"caf\u00E9 au");
    values.GetItem(3)->SetAsString(u"ab");
    values.GetItem(4)->SetAsBytes({1, 2, 3});
    values.GetItem(5)->SetAsBytes({9});
    values.GetItem(6)->SetAsBytes({0, 255, 7, 7});
    values.GetItem(7)->SetAsString(u"a longer text");
    values.GetItem(8)->SetAsDouble(2.5);
    values.GetItem(9)->SetAsString(u"-3.25");
  }
  TCVLMemoryStream stream(CharacterSet);
  row->Save(stream, Modified, Blobs);
  const auto option = static_cast<char>(CharacterSet | (Modified ? 2 : 0) | (Blobs ? 4 : 0));
  return std::string(1, option) + Content(stream);
}

}  // namespace cvl::storagecheck
