// The check that the index-page fuzzer and the tables regression test run on
// one input: an index page's bytes (tables/cvlindexpage.h) loaded as a page
// of one of three indexes of a small table (an ordinary index on a VarChar
// and an Integer, a primary key on the Integer, a text index on the
// VarChar).
//
// An input is an option byte (bit 0: the Unicode character set, else ANSI;
// bits 1 and 2: the index, 0 ordinary, 1 primary key, 2 text), then the page
// (cut or zero-padded to the page size). A load refused with error 601 is a
// normal outcome. A loaded page must keep its promises: its bytes in use fit
// the page, walking its entries meets exactly its row count, every key value
// reads, it saves and loads to an equal page, and searching, inserting,
// deleting, splitting and merging on it raise nothing but 601. Anything else
// is a failure, described in readable form.
//
// Header-only so that the fuzzer and the test binary share it; TIndexCheckTable
// is also the tables tests' fixture, and MakeIndexPage writes the valid
// pages the seeds are made of.
// Thread-safety: each call uses its own objects.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "config/cvlcolumns.h"
#include "config/cvlindexes.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlstream.h"
#include "fuzz/storage_check.h"
#include "tables/cvlindexkey.h"
#include "tables/cvlindexpage.h"

namespace cvl::storagecheck {

/// A table "T" with the columns I (Integer), V (VarChar(6)), C (Char(3)),
/// F (Float) and the indexes "Ordinary" (V, I), "Primary" (I, a primary
/// key), "Words" (a text index on V, words of 8) and whatever a test adds;
/// it is the page host of its active index and counts the keys as an index
/// file's header does.
class TIndexCheckTable : public TCVLIndexesOwner, public TCVLIndexPageHost {
 public:
  TIndexCheckTable(int32_t CharacterSet, int32_t PageSize)
      : FCharacterSet(CharacterSet),
        FPageSize(PageSize),
        Columns(nullptr, nullptr),
        Indexes(nullptr, nullptr) {
    Columns.SetCatalogCharacterSet(CharacterSet);
    Indexes.SetCatalogCharacterSet(CharacterSet);
    Indexes.SetOwner(this);
    Column(u"I", kTypeInteger);
    Column(u"V", kTypeChar, kSubTypeNone, 6);
    Column(u"C", kTypeChar, kSubTypeFixed, 3);
    Column(u"F", kTypeFloat);
    AddIndex(u"Ordinary", kIndexTypeOrdinary, {u"V", u"I"});
    AddIndex(u"Primary", kIndexTypePrimaryKey, {u"I"});
    AddIndex(u"Words", kIndexTypeText, {u"V"}).SetTextWordLength(8);
  }
  ~TIndexCheckTable() override { Indexes.SetOwner(nullptr); }

  TCVLColumn& Column(const std::u16string& Name, int32_t DataType, int32_t SubType = 0, int32_t Length = 0) {
    TCVLColumn& column = Columns.AddColumn(Name, DataType, SubType, Length);
    column.SetID(Columns.GetCount());
    Columns.SetupColumnInformation();
    return column;
  }
  /// An index on the named columns (Descending per column), validated.
  TCVLIndex& AddIndex(const std::u16string& Name, int32_t IndexType,
                      std::initializer_list<const char16_t*> Names,
                      std::initializer_list<bool> Descending = {}) {
    std::unique_ptr<TCVLIndex> index = Indexes.NewIndex(Name, IndexType);
    auto descending = Descending.begin();
    for (const char16_t* name : Names) {
      const bool down = descending != Descending.end() && *descending++;
      index->GetColumns().AddIndexColumn(static_cast<TCVLColumn*>(Columns.FindByName(name, true)), down);
    }
    Indexes.Add(index.get());
    TCVLIndex& added = *index.release();
    added.GetColumns().SetupKeyInformation();
    added.Validate();
    return added;
  }
  void SetActive(const std::u16string& Name) {
    FActive = static_cast<TCVLIndex*>(Indexes.FindByName(Name, true));
  }

  // TCVLIndexesOwner
  TCVLColumns& GetTableColumns() const override { return const_cast<TCVLColumns&>(Columns); }
  int32_t GetTableIndexPageSize() const override { return FPageSize; }
  // TCVLIndexPageHost
  TCVLIndex& GetActiveIndex() const override { return *FActive; }
  int32_t GetIndexPageSize() const override { return FPageSize; }
  int32_t GetCharacterSet() const override { return FCharacterSet; }
  [[noreturn]] void PageCorruptError(const std::u16string& Message) const override {
    throw ECVLException(601, FormatString(u"The %s %s is corrupt (%s)", {u"table", u"T", Message}));
  }
  void IncInternalKeys() override { ++InternalKeys; }
  void DecInternalKeys() override { --InternalKeys; }
  void IncExternalKeys() override { ++ExternalKeys; }
  void DecExternalKeys() override { --ExternalKeys; }

  int32_t InternalKeys = 0;
  int32_t ExternalKeys = 0;

 private:
  int32_t FCharacterSet;
  int32_t FPageSize;
  TCVLIndex* FActive = nullptr;

 public:
  TCVLColumns Columns;
  TCVLIndexes Indexes;
};

inline constexpr int32_t kCheckPageSize = 512;

inline const char16_t* CheckIndexName(int32_t Kind) {
  return Kind == 1 ? u"Primary" : (Kind == 2 ? u"Words" : u"Ordinary");
}

/// Key values for the active index: V (or the word) and I.
inline void FillKeyValues(TCVLIndexKeyValues& Values, const std::u16string& Text, int32_t Number,
                          int32_t RowID) {
  if (Values.GetOwnerIndex().GetUniqueKeys())
    Values.GetItem(0)->SetAsInteger(Number);
  else
    Values.GetItem(0)->SetAsString(Text);
  if (Values.GetCount() > 1) Values.GetItem(1)->SetAsInteger(Number);
  Values.SetRowID(RowID);
}

/// Reads every entry; the count of entries walked.
inline int32_t WalkPage(TCVLIndexPage& Page, TCVLIndexKey& Key) {
  if (Page.GetKeyCount() == 0) return 0;
  Key.SetIndexPage(&Page);
  Key.First();
  int32_t entries = 0;
  do {
    ++entries;
    for (int32_t i = 0; i < Key.GetCount(); ++i) {
      TCVLValue& value = *Key.GetItem(i);
      if (!value.GetNull()) value.GetAsString();
    }
    Key.GetRowID();
    Key.GetNumber();
  } while (Key.Next() && entries <= Page.GetRowCount());
  return entries;
}

inline TResult CheckIndexPage(std::string_view Input) {
  if (Input.empty()) return {TOutcome::Refused, "no option byte"};
  const auto options = static_cast<uint8_t>(Input[0]);
  const int32_t characterSet = options & 1;
  const int32_t kind = (options >> 1) & 3;
  if (kind == 3) return {TOutcome::Refused, "no such index"};
  return Guarded(
      [&]() -> TResult {
        TIndexCheckTable table(characterSet, kCheckPageSize);
        table.SetActive(CheckIndexName(kind));
        TCVLIndex& index = table.GetActiveIndex();
        TCVLIndexPage page(table);
        const size_t size = std::min(Input.size() - 1, static_cast<size_t>(kCheckPageSize));
        std::memcpy(page.Memory(), Input.data() + 1, size);
        page.Load();
        if (page.GetTotalPageSize() > kCheckPageSize) return Failure("a loaded page's bytes exceed the page");
        TCVLIndexKey key(characterSet, index);
        if (WalkPage(page, key) != page.GetRowCount()) return Failure("the walk does not meet the row count");
        page.Save();
        TCVLIndexPage again(table);
        std::memcpy(again.Memory(), page.Memory(), kCheckPageSize);
        again.Load();
        if (!again.Compare(page)) return Failure("a saved page loads unequal");
        // Changes on what was read: only 601 may stop them.
        TCVLContainedIndexKeyValues values(characterSet, index);
        FillKeyValues(values, u"mm", 500, 77);
        if (page.GetKeyCount() > 0) {
          page.Search(values, key, false);
          page.SearchKey(values, key);
          page.SearchPartial(values, key, 1, true, false);
          page.SearchNextPartial(values, key, 1, true, true);
          page.SearchRangeEndKey(values, key);
          key.First();
          page.GetReadAhead(key, 1, 8);
        }
        page.InsertKey(values, 9, key);
        TCVLIndexPage upper(table);
        if (page.GetRowCount() > 1) {
          page.Split(upper);
          upper.Merge(page, 0);
        }
        key.First();
        page.DeleteKey(key);
        if (page.GetTotalPageSize() > static_cast<int32_t>(page.GetBufferStream().GetSize()))
          return Failure("the bytes in use exceed the buffer");
        return {};
      },
      601);
}

/// The input of a valid page of index Kind with Count entries (for the
/// non-unique indexes three rows per key).
inline std::string MakeIndexPage(int32_t CharacterSet, int32_t Kind, int32_t Count) {
  TIndexCheckTable table(CharacterSet, kCheckPageSize);
  table.SetActive(CheckIndexName(Kind));
  TCVLIndex& index = table.GetActiveIndex();
  TCVLIndexPage page(table);
  page.SetPageType(kIndexPageExternal);
  page.SetNumber(4);
  page.SetNextNumber(5);
  page.SetPriorNumber(3);
  TCVLIndexKey key(CharacterSet, index);
  key.SetIndexPage(&page);
  TCVLContainedIndexKeyValues values(CharacterSet, index);
  const bool unique = index.GetUniqueKeys();
  for (int32_t i = 0; i < Count; ++i) {
    for (int32_t row = 0; row < (unique ? 1 : 3); ++row) {
      const std::u16string text = u"w" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26));
      FillKeyValues(values, text, i, 10 * i + row + 1);
      page.InsertKey(values, 100 + 10 * i + row, key);
    }
  }
  page.Save();
  const auto option = static_cast<char>(CharacterSet | (Kind << 1));
  return std::string(1, option) +
         std::string(reinterpret_cast<const char*>(page.Memory()), static_cast<size_t>(kCheckPageSize));
}

}  // namespace cvl::storagecheck
