// Helpers of the index tests: the table of the index-page check with its
// indexes, pages of its active index and key values to insert.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fuzz/indexpage_check.h"
#include "tables/cvlindexkey.h"
#include "tables/cvlindexpage.h"

namespace cvl::test {

using storagecheck::TIndexCheckTable;

/// A table (page size 1024 unless given) with one index active, a page of
/// it, a key on the page and a value list to fill.
struct TIndexFixture {
  explicit TIndexFixture(const std::u16string& IndexName, int32_t CharacterSet = 1, int32_t PageSize = 1024)
      : Table(CharacterSet, PageSize) {
    Table.SetActive(IndexName);
    Page = std::make_unique<TCVLIndexPage>(Table);
    Key = std::make_unique<TCVLIndexKey>(CharacterSet, Table.GetActiveIndex());
    Key->SetIndexPage(Page.get());
    Values = std::make_unique<TCVLContainedIndexKeyValues>(CharacterSet, Table.GetActiveIndex());
  }
  /// Another page of the active index.
  std::unique_ptr<TCVLIndexPage> NewPage() { return std::make_unique<TCVLIndexPage>(Table); }
  /// Inserts (Text, Number) with RowID into Into (the fixture's page by
  /// default); the entry's number is RowID + 1000.
  void Insert(const std::u16string& Text, int32_t Number, int32_t RowID, TCVLIndexPage* Into = nullptr) {
    storagecheck::FillKeyValues(*Values, Text, Number, RowID);
    TCVLIndexPage& page = Into != nullptr ? *Into : *Page;
    Key->SetIndexPage(&page);
    page.InsertKey(*Values, RowID + 1000, *Key);
  }
  /// The page's bytes in use.
  std::vector<uint8_t> Bytes(const TCVLIndexPage& Of) const {
    return std::vector<uint8_t>(Of.Memory(), Of.Memory() + Of.GetTotalPageSize());
  }
  /// Every entry of the page as "values:rowID>number", in order.
  std::vector<std::string> Entries(TCVLIndexPage& Of) {
    std::vector<std::string> entries;
    if (Of.GetKeyCount() == 0) return entries;
    TCVLIndexKey key(Table.GetCharacterSet(), Table.GetActiveIndex());
    key.SetIndexPage(&Of);
    key.First();
    do {
      std::string text;
      for (int32_t i = 0; i < key.GetCount(); ++i)
        text += (i > 0 ? "|" : "") + UTF16ToUTF8(key.GetItem(i)->GetAsString());
      entries.push_back(text + ":" + std::to_string(key.GetRowID()) + ">" + std::to_string(key.GetNumber()));
    } while (key.Next());
    return entries;
  }

  TIndexCheckTable Table;
  std::unique_ptr<TCVLIndexPage> Page;
  std::unique_ptr<TCVLIndexKey> Key;
  std::unique_ptr<TCVLContainedIndexKeyValues> Values;
};

/// The message of the ECVLException F raises with code 601 (a failure
/// otherwise).
template <typename F>
std::u16string CorruptMessage(F Action) {
  try {
    Action();
  } catch (const ECVLException& e) {
    EXPECT_EQ(e.GetErrorCode(), 601);
    return e.GetErrorMsg();
  }
  ADD_FAILURE() << "no error raised";
  return {};
}

}  // namespace cvl::test
