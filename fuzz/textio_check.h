// The check that the text-import fuzzer and the cursors regression test run
// on one input, and the in-memory cursor and host that the text import and
// export tests use.
//
// TMemoryCursor keeps its rows as owned values in a vector (row status
// included, so a test can plant a deleted row); the columns cover every
// conversion of a transfer: Integer (default 7), VarChar(10) (default
// "dflt"), Float, Decimal(2), Date, Boolean, CLOB, Timestamp. TMemoryHost
// counts the batch and lock brackets; AbortUpdate drops the rows inserted
// since BeginUpdate, as the table's batched update does.
//
// An input is an option byte, then the file's bytes. Option bits: 0 the
// markup format, 1-2 the encoding (0 and 3 default, 1 ANSI, 2 Unicode), 3
// headers, 4 no quote character, 5 ";" as delimiter, 6 a Unicode cursor.
// An import refused with error 904 is a normal outcome, but it must leave no
// row behind. A loaded import must export (Unicode, headers, quoted) and
// import again into the same rows. Anything else is a failure.
//
// Header-only so that the fuzzer and the test binary share it.
// Thread-safety: each call uses its own objects.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cursors/cvltextexport.h"
#include "cursors/cvltextimport.h"
#include "cursors/cvltextio.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlutf.h"
#include "fuzz/neutral_cursor.h"
#include "fuzz/storage_check.h"
#include "storage/cvlcursor.h"

namespace cvl::storagecheck {

/// A cursor over rows kept in memory.
class TMemoryCursor : public TNeutralCursor {
 public:
  struct TStoredRow {
    uint8_t Status = 0;
    std::vector<std::unique_ptr<TCVLContainedValue>> Values;
  };

  explicit TMemoryCursor(int32_t CharacterSet) : TNeutralCursor(u"Memory", CharacterSet, false, false) {
    TCVLColumns& columns = GetColumns();
    columns.AddColumn(u"__RowID", kTypeInteger).SetHidden(true);
    columns.AddColumn(u"I", kTypeInteger);
    columns.AddColumn(u"V", kTypeChar, kSubTypeNone, 10);
    columns.AddColumn(u"F", kTypeFloat);
    columns.AddColumn(u"D", kTypeDecimal, 0, 0, 2);
    columns.AddColumn(u"DT", kTypeDate);
    columns.AddColumn(u"B", kTypeBoolean);
    columns.AddColumn(u"L", kTypeBlob, kSubTypeCLOB);
    columns.AddColumn(u"TS", kTypeTimeStamp);
    for (int32_t i = 0; i < columns.GetCount(); ++i) columns.GetColumn(i)->SetID(i + 1);
    columns.SetupColumnInformation();
    MapDefaultTableColumns();
  }

  // ---- Rows ----

  std::vector<TStoredRow>& Rows() noexcept { return FRows; }
  /// The value of the column Name in row Row as text ("<null>" for NULL).
  std::u16string Text(size_t Row, const std::u16string& Name) {
    const TCVLValue& value = *FRows.at(Row).Values.at(static_cast<size_t>(IndexOf(Name)));
    return value.GetNull() ? u"<null>" : value.GetAsString();
  }
  /// Appends a row of texts (nullptr: NULL) for the visible columns in order.
  void AddRow(const std::vector<const char16_t*>& Texts, uint8_t Status = 0) {
    auto row = CreateRow(false);
    InitializeRow(*row);
    for (size_t i = 0; i < Texts.size(); ++i) {
      TCVLValue& value = *row->GetValues().GetItem(static_cast<int32_t>(i + 1));
      if (Texts[i] == nullptr)
        value.SetAsNull(true);
      else
        value.SetAsString(Texts[i]);
    }
    Insert(*row);
    FRows.back().Status = Status;
  }
  /// Drops the rows from Count on.
  void Truncate(size_t Count) { FRows.resize(std::min(Count, FRows.size())); }
  int32_t GetInsertCalls() const noexcept { return FInsertCalls; }

  // ---- The cursor ----

  bool GetBOF() override { return FPos == 0 && FRows.empty(); }
  bool GetEOF() override { return FPos >= FRows.size(); }
  int32_t GetRowCount() override { return static_cast<int32_t>(FRows.size()); }
  int32_t GetTotalRowCount() override { return GetRowCount(); }
  void First() override { FPos = 0; }
  void Next() override {
    if (FPos < FRows.size()) ++FPos;
  }
  void InitializeRow(TCVLCursorRow& NewRow) override {
    TCVLCursor::InitializeRow(NewRow);
    NewRow.GetValues().GetItem(1)->SetAsInteger(7);
    NewRow.GetValues().GetItem(2)->SetAsString(u"dflt");
  }
  void GetCurrentRow(TCVLCursorRow& Row, bool) override {
    Row.Initialize();
    const TStoredRow& stored = FRows.at(FPos);
    Row.SetNumber(static_cast<int32_t>(FPos + 1));
    Row.SetStatus(stored.Status);
    for (size_t i = 0; i < stored.Values.size(); ++i)
      Row.GetValues().GetItem(static_cast<int32_t>(i))->Assign(*stored.Values[i]);
  }
  bool Insert(TCVLCursorRow& NewRow) override {
    CheckUpdateable();
    ++FInsertCalls;
    TStoredRow stored;
    const TCVLColumns& columns = GetColumns();
    for (int32_t i = 0; i < columns.GetCount(); ++i) {
      const TCVLColumn& column = *columns.GetColumn(i);
      auto value = std::make_unique<TCVLContainedValue>(GetCharacterSet());
      value->SetDataType(column.GetDataType());
      value->SetSubType(column.GetSubType());
      value->SetScale(column.GetScale());
      value->Assign(*NewRow.GetValues().GetItem(i));
      stored.Values.push_back(std::move(value));
    }
    FRows.push_back(std::move(stored));
    NewRow.SetNumber(static_cast<int32_t>(FRows.size()));
    return true;
  }
  void ReadBlobStream(int32_t, int32_t, TCVLMemoryStream& Stream, bool) override { Stream.SetSize(0); }
  void WriteBlobStream(int32_t, int32_t& BlockNumber, TCVLMemoryStream& Stream, int32_t,
                       int32_t& Size) override {
    BlockNumber = 1;
    Size = static_cast<int32_t>(Stream.GetSize());
  }
  void Evaluate(TCVLExprToken*, TCVLRowValues&, TCVLValue& Target) override { Target.SetAsNull(true); }

 private:
  int32_t IndexOf(const std::u16string& Name) {
    const TCVLColumns& columns = GetColumns();
    for (int32_t i = 0; i < columns.GetCount(); ++i)
      if (columns.GetColumn(i)->GetName() == Name) return i;
    return -1;
  }

  std::vector<TStoredRow> FRows;
  size_t FPos = 0;
  int32_t FInsertCalls = 0;
};

/// The host of a memory cursor: counts its brackets; Progress answers false
/// from call StopAtProgress on (never when negative).
class TMemoryHost : public TCVLTextTransferHost {
 public:
  explicit TMemoryHost(TMemoryCursor& Cursor) : FCursor(Cursor) {}

  TCVLCursor& GetTransferCursor() override { return FCursor; }
  std::u16string GetControllerTypeName() override { return u"table"; }
  std::u16string GetControllerName() override { return u"Members"; }
  void BeginUpdate() override {
    ++Begins;
    FBatchStart = FCursor.Rows().size();
  }
  void FlushUpdate() override { ++Flushes; }
  void EndUpdate() override { ++Ends; }
  void AbortUpdate() override {
    ++Aborts;
    FCursor.Truncate(FBatchStart);
  }
  int32_t GetBatchSize() override { return BatchSize; }
  void LockForRead() override { ++Locks; }
  void UnlockForRead() override { ++Unlocks; }
  void StartProgress() override { ++ProgressStarts; }
  bool Progress(int32_t PercentDone) override {
    LastPercent = PercentDone;
    return StopAtProgress < 0 || ++ProgressCalls < StopAtProgress;
  }
  void EndProgress() override { ++ProgressEnds; }

  int32_t BatchSize = 3;
  int32_t StopAtProgress = -1;
  int32_t ProgressCalls = 0;
  int32_t LastPercent = -1;
  int32_t Begins = 0, Flushes = 0, Ends = 0, Aborts = 0, Locks = 0, Unlocks = 0;
  int32_t ProgressStarts = 0, ProgressEnds = 0;

 private:
  TMemoryCursor& FCursor;
  size_t FBatchStart = 0;
};

/// Bytes as a memory stream positioned at 0.
inline std::unique_ptr<TCVLMemoryStream> BytesStream(std::string_view Bytes) {
  auto stream = std::make_unique<TCVLMemoryStream>(0);
  if (!Bytes.empty()) stream->Write(Bytes.data(), static_cast<int32_t>(Bytes.size()));
  stream->SetPosition(0);
  return stream;
}

/// The options of an input's option byte.
inline TCVLTextTransferOptions TextOptions(uint8_t Option) {
  TCVLTextTransferOptions options;
  options.Format = Option & 1;
  const int32_t encoding = (Option >> 1) & 3;
  options.Encoding = encoding == 1   ? kTextEncodingANSI
                     : encoding == 2 ? kTextEncodingUnicode
                                     : kTextEncodingDefault;
  options.Headers = (Option & 8) != 0;
  options.QuoteChar = (Option & 16) != 0 ? u'\0' : u'"';
  options.DelimiterChar = (Option & 32) != 0 ? u';' : u',';
  return options;
}

/// Every row's values of every column as text.
inline std::vector<std::u16string> RowTexts(TMemoryCursor& Cursor) {
  std::vector<std::u16string> texts;
  for (TMemoryCursor::TStoredRow& row : Cursor.Rows())
    for (const auto& value : row.Values) texts.push_back(value->GetNull() ? u"<null>" : value->GetAsString());
  return texts;
}

inline TResult CheckTextImport(std::string_view Input) {
  if (Input.empty()) return {TOutcome::Refused, "no option byte"};
  const auto option = static_cast<uint8_t>(Input[0]);
  const TCVLTextTransferOptions options = TextOptions(option);
  TMemoryCursor cursor((option & 64) != 0 ? 1 : 0);
  TMemoryHost host(cursor);
  const TResult result = Guarded(
      [&]() -> TResult {
        const auto stream = BytesStream(Input.substr(1));
        TCVLTextImporter(host, u"fuzz.txt").ImportFrom(*stream, {}, options);
        return {};
      },
      kImportErrorCode);
  if (result.Outcome == TOutcome::Failed) return result;
  if (result.Outcome == TOutcome::Refused) {
    if (!cursor.Rows().empty()) return Failure("a refused import left rows behind");
    return result;
  }
  // The rows read travel through an export and an import unchanged.
  return Guarded(
      [&]() -> TResult {
        TCVLTextTransferOptions again = options;
        again.Encoding = kTextEncodingUnicode;
        again.Headers = true;
        again.QuoteChar = u'"';
        TCVLMemoryStream file(0);
        TCVLTextExporter(host, u"fuzz.txt").ExportTo(file, {}, again);
        file.SetPosition(0);
        TMemoryCursor copy(cursor.GetCharacterSet());
        TMemoryHost copyHost(copy);
        TCVLTextImporter(copyHost, u"fuzz.txt").ImportFrom(file, {}, again);
        if (RowTexts(copy) != RowTexts(cursor)) return Failure("exported rows import differently");
        return {};
      },
      std::initializer_list<int32_t>{});
}

}  // namespace cvl::storagecheck
