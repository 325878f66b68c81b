// A dataset over rows kept in a vector: the descendant contract of TDataSet
// filled in the plainest way, so that the framework is tested alone.
//
// Each row has a fixed id (its bookmark: the id as 8 big-endian bytes, so
// bookmarks order by id); the cursor is a row index (-1 before the first,
// the row count after the last). With Filtered on, GetRecord skips the rows
// that OnFilterRecord refuses.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/framework/dbconsts.h"
#include "components/framework/dbdataset.h"

namespace cvl::db::test {

// Keeps rows in a vector and serves them to TDataSet through record buffers. Opening turns Columns
// into field definitions and fields; GetRecord then moves FCursor and copies a row into a buffer,
// where field reads and writes take place. Rows changes only when InternalPost stores a buffer or
// InternalDelete erases a row, apart from direct access by a test. Row ids stay fixed while
// indexes shift, so bookmarks and buffers find their row by id.
struct TMemColumn {
  std::u16string Name;
  TFieldType Type;
  int32_t Size = 0;
  bool ReadOnly = false;
};

struct TMemRow {
  int64_t Id = 0;
  std::vector<TVariant> Values;
};

class TMemDataSet : public TDataSet {
 public:
  explicit TMemDataSet(TComponent* owner = nullptr) : TDataSet(owner) {}
  // Close runs here because it relies on overrides such as InternalClose, which virtual calls no
  // longer reach once the base destructor runs.
  ~TMemDataSet() override { Close(); }

  void AddColumn(const std::u16string& name, TFieldType type, int32_t size = 0, bool readOnly = false) {
    Columns.push_back({name, type, size, readOnly});
  }
  // Ids start at 1, so neither the 0 of a new record nor the -1 of a malformed bookmark matches a
  // row. Values must follow the order of Columns.
  void AddRow(std::vector<TVariant> values) { Rows.push_back({++FNextId, std::move(values)}); }

  /// The row values of the cursor's record (for checks).
  int32_t CursorIndex() const { return FCursor; }

  std::vector<TMemColumn> Columns;
  std::vector<TMemRow> Rows;
  bool SourceReadOnly = false;
  /// This many coming posts fail with "post failed".
  int FailPosts = 0;
  /// Applies a new Filtered at once (the base only stores it).
  void SetFiltered(bool value) override {
    TDataSet::SetFiltered(value);
    if (Active()) First();
  }
  bool BookmarkValid(const TBookmark& bookmark) override { return IndexOfId(DecodeId(bookmark)) >= 0; }
  std::unique_ptr<TStream> CreateBlobStream(TField& field, TBlobStreamMode mode) override;

 protected:
  struct TMemRecord : TRecordData {
    int64_t Id = 0;
    std::vector<TVariant> Values;
  };

  std::unique_ptr<TRecordData> AllocRecordBuffer() override {
    auto record = std::make_unique<TMemRecord>();
    record->Values.resize(Columns.size());
    return record;
  }

  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool) override {
    const int32_t count = static_cast<int32_t>(Rows.size());
    switch (mode) {
      // Rereads the row under the cursor without asking the filter; only the two moving modes skip
      // refused rows.
      case TGetMode::gmCurrent:
        if (FCursor < 0) return TGetResult::grBOF;
        if (FCursor >= count) return TGetResult::grEOF;
        Read(buffer, FCursor);
        return TGetResult::grOK;
      case TGetMode::gmNext:
        // The search starts beside the cursor: from -1 it tries row 0, and with 3 rows gmPrior
        // from 3 tries row 2. Running out parks the cursor at count or -1, so turning round finds
        // the outermost row again.
        for (int32_t i = std::max(FCursor, -1) + 1; i < count; ++i)
          if (Accept(buffer, i)) return TGetResult::grOK;
        FCursor = count;
        return TGetResult::grEOF;
      case TGetMode::gmPrior:
        for (int32_t i = std::min(FCursor, count) - 1; i >= 0; --i)
          if (Accept(buffer, i)) return TGetResult::grOK;
        FCursor = -1;
        return TGetResult::grBOF;
    }
    return TGetResult::grError;
  }

  void InternalOpen() override {
    // Marking the definitions stale lets Update take in columns added since the last open. They
    // must be complete before fields are created from them and bound.
    FieldDefs().SetUpdated(false);
    FieldDefs().Update();
    if (DefaultFields()) CreateFields();
    BindFields(true);
    FOpen = true;
    FCursor = -1;
  }
  void InternalClose() override {
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    FOpen = false;
  }
  bool IsCursorOpen() const override { return FOpen; }
  void InternalInitFieldDefs() override {
    FieldDefs().Clear();
    for (const TMemColumn& column : Columns) {
      TFieldDef& def = FieldDefs().Add(column.Name, column.Type, column.Size);
      if (column.ReadOnly) def.Attributes |= faReadonly;
    }
  }
  void InternalFirst() override { FCursor = -1; }
  void InternalLast() override { FCursor = static_cast<int32_t>(Rows.size()); }
  void InternalSetToRecord(TRecordBuffer buffer) override {
    // Looks the row up by id, as inserts and deletes may have shifted its index since the buffer
    // was filled.
    FCursor = IndexOfId(static_cast<TMemRecord*>(buffer)->Id);
  }
  void InternalGotoBookmark(const TBookmark& bookmark) override {
    int32_t index = IndexOfId(DecodeId(bookmark));
    if (index < 0) DatabaseError(SBookmarkNotFound);
    FCursor = index;
  }
  void InternalInitRecord(TRecordBuffer buffer) override {
    auto* record = static_cast<TMemRecord*>(buffer);
    record->Id = 0;
    record->Values.assign(Columns.size(), TVariant());
  }
  void InternalInsert() override { FInsertBefore = FCursor; }
  void InternalPost() override {
    // Fails before Rows is touched, and counts down first, so with FailPosts at 1 the next attempt
    // succeeds.
    if (FailPosts > 0) {
      --FailPosts;
      DatabaseError(u"post failed");
    }
    auto* record = static_cast<TMemRecord*>(ActiveBuffer());
    if (State() == TDataSetState::dsEdit) {
      Rows.at(static_cast<size_t>(FCursor)).Values = record->Values;
      return;
    }
    TMemRow row{++FNextId, record->Values};
    // An append goes to the end; otherwise the row goes before the one remembered by
    // InternalInsert. With FInsertBefore 1, old row 1 becomes row 2; the clamp turns -1, as in an
    // empty dataset, into 0.
    int32_t at = record->BookmarkFlag == TBookmarkFlag::bfEOF
                     ? static_cast<int32_t>(Rows.size())
                     : std::clamp(FInsertBefore, 0, static_cast<int32_t>(Rows.size()));
    Rows.insert(Rows.begin() + at, std::move(row));
    FCursor = at;
  }
  void InternalDelete() override {
    Rows.erase(Rows.begin() + FCursor);
    // The cursor now stands on the following row. Deleting index 2 of 3 steps back to 1, and
    // deleting the sole row gives -1.
    if (FCursor >= static_cast<int32_t>(Rows.size())) FCursor = static_cast<int32_t>(Rows.size()) - 1;
  }
  bool GetFieldData(const TField& field, TVariant& value) override {
    auto* record = static_cast<TMemRecord*>(GetActiveRecordBuffer());
    if (!record) return false;
    // FieldNo counts from 1, Values from 0. A null value returns false, just as a missing record
    // does.
    value = record->Values.at(static_cast<size_t>(field.FieldNo() - 1));
    return !value.IsNull();
  }
  void SetFieldData(TField& field, const TVariant& value) override {
    auto* record = static_cast<TMemRecord*>(GetActiveRecordBuffer());
    record->Values.at(static_cast<size_t>(field.FieldNo() - 1)) = value;
  }
  bool GetCanModify() override { return !SourceReadOnly; }
  int32_t GetRecordCount() override { return static_cast<int32_t>(Rows.size()); }

 private:
  static TBookmark EncodeId(int64_t id) {
    TBookmark bookmark(8);
    // The highest byte comes first: id 258 ends in the bytes 1, 2, and DecodeId rebuilds it as (1
    // << 8) | 2.
    for (int i = 0; i < 8; ++i) bookmark[static_cast<size_t>(i)] = static_cast<uint8_t>(id >> (56 - 8 * i));
    return bookmark;
  }
  static int64_t DecodeId(const TBookmark& bookmark) {
    if (bookmark.size() != 8) return -1;
    int64_t id = 0;
    for (uint8_t byte : bookmark) id = (id << 8) | byte;
    return id;
  }
  int32_t IndexOfId(int64_t id) const {
    for (size_t i = 0; i < Rows.size(); ++i)
      if (Rows[i].Id == id) return static_cast<int32_t>(i);
    return -1;
  }
  void Read(TRecordBuffer buffer, int32_t index) {
    auto* record = static_cast<TMemRecord*>(buffer);
    const TMemRow& row = Rows[static_cast<size_t>(index)];
    record->Id = row.Id;
    record->Values = row.Values;
    record->Bookmark = EncodeId(row.Id);
    // Comes last, since calculated fields draw on the values just copied.
    GetCalcFields(buffer);
  }
  bool Accept(TRecordBuffer buffer, int32_t index) {
    // The cursor moves before the filter decides, so on acceptance it already stands on the row;
    // after a refusal GetRecord moves it on.
    FCursor = index;
    Read(buffer, index);
    return !Filtered() || FilterRecord(buffer);
  }

  bool FOpen = false;
  int32_t FCursor = -1;
  int32_t FInsertBefore = -1;
  int64_t FNextId = 0;
};

/// A BLOB stream over one value of a record buffer: it starts from the
/// value's bytes (empty in write mode) and writes them back when destroyed.
class TMemBlobStream : public TMemoryStream {
 public:
  TMemBlobStream(TVariant& target, TBlobStreamMode mode)
      : TMemoryStream(mode == TBlobStreamMode::bmWrite ? TBytes() : target.AsBytes()),
        FTarget(target),
        FMode(mode) {}
  ~TMemBlobStream() override {
    // The value changes only now, when the stream is destroyed, and empty content is stored as
    // null.
    if (FMode != TBlobStreamMode::bmRead) FTarget = Bytes().empty() ? TVariant() : TVariant(Bytes());
  }

 private:
  // Refers into the record buffer's Values, so the stream must be gone before that buffer is freed
  // or refilled.
  TVariant& FTarget;
  TBlobStreamMode FMode;
};

inline std::unique_ptr<TStream> TMemDataSet::CreateBlobStream(TField& field, TBlobStreamMode mode) {
  auto* record = static_cast<TMemRecord*>(GetActiveRecordBuffer());
  if (!record) return nullptr;
  return std::make_unique<TMemBlobStream>(record->Values.at(static_cast<size_t>(field.FieldNo() - 1)), mode);
}

}  // namespace cvl::db::test
