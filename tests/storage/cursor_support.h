// A cursor over rows held in the test: an integer, a text and a BLOB per
// row, the row identifier first. It walks them in order, keeps its active
// index, reads BLOB chains from a map and doubles the integer for computed
// columns.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fuzz/neutral_cursor.h"
#include "row_support.h"
#include "storage/cvlcursor.h"

namespace cvl::test {

struct TTestRow {
  int32_t A;
  std::u16string T;
  TCVLBytes B;
};

class TTestCursor : public storagecheck::TNeutralCursor {
 public:
  /// Columns __RowID (hidden), A Integer, T VarChar(10), B BLOB; indexes
  /// as the test adds them.
  explicit TTestCursor(bool ReadOnly = false) : TNeutralCursor(u"Things", 1, ReadOnly, false) {
    GetColumns().AddColumn(u"__RowID", kTypeInteger).SetHidden(true);
    GetColumns().AddColumn(u"A", kTypeInteger);
    GetColumns().AddColumn(u"T", kTypeChar, kSubTypeNone, 10);
    GetColumns().AddColumn(u"B", kTypeBlob);
    LayOut(GetColumns());
    MapDefaultTableColumns();
  }

  /// A new index on the columns (by position) added to the cursor.
  TCVLIndex& AddIndex(const std::u16string& Name, int32_t Type, const std::vector<int32_t>& Columns,
                      bool IgnoreCase = false) {
    std::unique_ptr<TCVLIndex> index = GetIndexes().NewIndex(Name, Type);
    for (int32_t position : Columns) {
      TCVLIndexColumn& column = index->GetColumns().AddIndexColumn(GetColumns().GetColumn(position));
      if (IgnoreCase) column.SetCollation(column.GetCollation() | (1 << 20));
    }
    GetIndexes().Add(index.get());
    return *index.release();
  }

  // ---- Position over Rows ----
  std::vector<TTestRow> Rows;
  int32_t Position = 0;  // 0-based; the flags say whether it stands off the ends
  bool Bof = true;
  bool Eof = true;
  int32_t Fetches = 0;
  int32_t Active = -1;
  TBlobStore Blobs;

  void Start(int32_t At) {
    Position = At;
    Bof = Rows.empty();
    Eof = Rows.empty();
  }
  int32_t GetActiveIndex() override { return Active; }
  void SetActiveIndex(int32_t Value) override {
    TCVLCursor::SetActiveIndex(Value);
    if (Value >= 0 && Value < GetIndexes().GetCount()) Active = Value;
  }
  bool GetBOF() override { return Bof; }
  bool GetEOF() override { return Eof; }
  int32_t GetRowNumber() override { return Position + 1; }
  void SetRowNumber(int32_t Value) override { Position = Value - 1; }
  int32_t GetRowCount() override { return static_cast<int32_t>(Rows.size()); }
  int32_t GetTotalRowCount() override { return GetRowCount(); }
  void InternalNext() override {
    if (Position + 1 >= GetRowCount()) {
      Eof = true;
    } else {
      ++Position;
      Bof = false;
    }
  }
  void InternalPrior() override {
    if (Position <= 0) {
      Bof = true;
    } else {
      --Position;
      Eof = false;
    }
  }
  void InternalGetCurrentRow(TCVLCursorRow& Row) override {
    ++Fetches;
    const TTestRow& data = Rows.at(static_cast<size_t>(Position));
    Row.Initialize();
    Row.SetNumber(Position + 1);
    Row.SetVersion(3);
    Row.SetUpdateCounter(5);
    Row.SetInternalCounter(7);
    TCVLCursorRowValues& values = Row.GetValues();
    values.GetItem(0)->SetAsInteger(Position + 1);
    values.GetItem(1)->SetAsInteger(data.A);
    values.GetItem(2)->SetAsString(data.T);
    const int32_t block = 100 + Position;
    Blobs.Chains[block] = data.B;
    auto& blob = values.GetRowValue(3);
    blob.SetNull(false);
    blob.SetBlobBlockNumber(block);
    blob.SetBlobSize(static_cast<int32_t>(data.B.size()));
    values.Reset();  // as read: nothing modified, no content loaded
  }
  void GetCurrentRow(TCVLCursorRow& CurrentRow, bool) override { InternalGetCurrentRow(CurrentRow); }
  void ReadBlobStream(int32_t RowVersion, int32_t BlockNumber, TCVLMemoryStream& Stream, bool) override {
    ++Blobs.Reads;
    Blobs.Versions.push_back(RowVersion);
    const TCVLBytes& bytes = Blobs.Chains.at(BlockNumber);
    Stream.SetSize(static_cast<int64_t>(bytes.size()));
    Stream.SetPosition(0);
    if (!bytes.empty()) Stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
  }
  void WriteBlobStream(int32_t, int32_t& BlockNumber, TCVLMemoryStream& Stream, int32_t,
                       int32_t& Size) override {
    ++Blobs.Writes;
    if (BlockNumber == 0) BlockNumber = Blobs.NextBlock++;
    Blobs.Chains[BlockNumber] = TCVLBytes(Stream.GetMemory(), Stream.GetMemory() + Stream.GetSize());
    Size = static_cast<int32_t>(Stream.GetSize());
  }
  void Evaluate(TCVLExprToken*, TCVLRowValues& Values, TCVLValue& Target) override {
    Target.SetAsInteger(Values.GetItem(1)->GetAsInteger() * 2);
  }
};

}  // namespace cvl::test
