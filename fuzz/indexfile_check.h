// The check that the index-file fuzzer and its regression test run on one
// input: an index file's bytes (tables/cvlindexfile.h), its header blocks
// and pages, opened by the index manager of a small table with three
// indexes (fuzz/indexpage_check.h: an ordinary index on a VarChar and an
// Integer, a primary key on the Integer, a text index on the VarChar),
// index pages of 256 bytes after a header area of 1,024 bytes.
//
// An input is an option byte (bit 0: the Unicode character set, else ANSI;
// bit 2: open in repair and repair what verify finds), then the file. A file
// refused with error 100 (a header that does not match the table), 407 (a
// header whose next page number leaves no room for a new page) or 601 (a
// damaged file) is a normal outcome, also halfway through the walks. Without
// repair the file is verified, every index is walked in both directions,
// searched, dumped and measured, and a key is inserted into and deleted
// from each. With repair, the repaired file once written must verify clean.
// Anything else, a loop or a crash is a failure.
//
// Header-only so that the fuzzer and the test binary share it; MakeIndexFile
// writes the valid files the seeds are made of.
// Thread-safety: each call uses its own objects.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cvlerror.h"
#include "fuzz/indexpage_check.h"
#include "fuzz/standin_table.h"
#include "fuzz/tables_check.h"
#include "tables/cvlindexfile.h"
#include "tables/cvlindexnav.h"

namespace cvl::tablescheck {

inline constexpr int32_t kIndexFilePageSize = 256;

/// The table of the index-page check as the owner of an index file.
class TFuzzIndexTable : public TStandInTable, public TCVLIndexFileOwner {
 public:
  TFuzzIndexTable(TCVLFileManager& Files, int32_t CharacterSet)
      : TStandInTable(Files, CharacterSet, u"T", u"/fuzz/"), Check(CharacterSet, kIndexFilePageSize) {}

  TCVLIndexes& GetTableIndexes() const override { return Check.Indexes; }
  int32_t GetTableIndexPageSize() const override { return kIndexFilePageSize; }
  int64_t GetMaxIndexBufferSize() const override { return 8 * kIndexFilePageSize; }
  int32_t GetLastRowNumber() const override { return 100000; }

  mutable storagecheck::TIndexCheckTable Check;
};

inline std::u16string IndexFileName(const TFuzzIndexTable& Table) {
  return Table.GetTablePath() + Table.GetInternalName() + Table.GetTableSettings().GetIndexExtension();
}

/// The values of index number's key for (Text, Number) and RowID.
inline std::unique_ptr<TCVLContainedIndexKeyValues> IndexFileKey(TCVLIndexManager& Index, int32_t Number,
                                                                 const std::u16string& Text, int32_t Value,
                                                                 int32_t RowID) {
  Index.SetActiveIndexNumber(Number);
  auto values =
      std::make_unique<TCVLContainedIndexKeyValues>(Index.GetCharacterSet(), Index.GetActiveIndex());
  storagecheck::FillKeyValues(*values, Text, Value, RowID);
  return values;
}

// Walks, searches, dumps, measures and changes every index; false when a
// walk did not end within the entries the file can hold.
inline bool UseIndexFile(TCVLIndexManager& Index) {
  // A page holds fewer entries than bytes.
  const int64_t bound = (int64_t{Index.GetLastNumber()} + 1) * kIndexFilePageSize;
  for (int32_t number = 0; number < Index.GetIndexCount(); ++number) {
    TCVLIndexNavigator navigator(&Index, number);
    bool changes = false;
    int64_t steps = 0;
    for (bool on = navigator.First(changes); on; on = navigator.Next(changes))
      if (++steps > bound) return false;
    steps = 0;
    for (bool on = navigator.Last(changes); on; on = navigator.Prior(changes))
      if (++steps > bound) return false;
    auto key = IndexFileKey(Index, number, u"m", 50, 7);
    navigator.Search(*key, 0, false, changes);
    navigator.GetRowCountEstimate(*key, 0, false, changes);
    navigator.GetNextRowCountEstimate(*key, 0, false, changes);
    navigator.GotoSequenceNumber(3, changes);
    (void)Index.DumpIndex(number, true);
    (void)Index.CalculateSpace(number);
    (void)Index.CalculateSlackSpace(number);
    (void)Index.CalculateInternalPages(number);
    navigator.Insert(*key, 99999);
    navigator.Delete(*key, 99999);
  }
  return true;
}

inline TResult CheckIndexFile(std::string_view Input) {
  if (Input.empty()) return {TOutcome::Refused, "no option byte"};
  const auto option = static_cast<uint8_t>(Input[0]);
  auto files = std::make_unique<TCVLMemoryFileManager>();
  files->Initialize();
  TFuzzIndexTable table(*files, option & 1);
  {
    auto stream = files->CreateFile(IndexFileName(table), {});
    if (Input.size() > 1) stream->Write(Input.data() + 1, static_cast<int32_t>(Input.size() - 1));
  }
  const bool repair = (option & 4) != 0;
  if (repair) table.States.Include(TCVLObjectState::osInRepair);
  return Guarded(
      [&]() -> TResult {
        {
          TCVLIndexManager index(&table, &table);
          index.Open();
          bool found = false;
          if (!index.Verify(found, repair)) return Failure("verify stopped without being asked to");
          if (!repair) {
            if (!UseIndexFile(index)) return Failure("a walk did not end");
            return {};
          }
          index.Write(false);
        }
        TCVLIndexManager again(&table, &table);
        again.Open();
        table.Messages = 0;
        bool found = false;
        again.Verify(found, false);
        if (found || table.Messages != 0) return Failure("a repaired index file does not verify clean");
        if (!UseIndexFile(again)) return Failure("a walk did not end");
        return {};
      },
      {100, 407, 601});
}

// ---- Makers of valid inputs ----------------------------------------------------------------

/// An index file of the three indexes with Rows rows each (the primary
/// key's values descending), the rows in Deleted removed again, as its
/// option byte and bytes.
inline std::string MakeIndexFile(int32_t CharacterSet, int32_t Rows, const std::vector<int32_t>& Deleted) {
  auto files = std::make_unique<TCVLMemoryFileManager>();
  files->Initialize();
  TFuzzIndexTable table(*files, CharacterSet);
  {
    TCVLIndexManager index(&table, &table);
    index.CreateAndOpen();
    auto change = [&](int32_t row, bool insert) {
      for (int32_t number = 0; number < 3; ++number) {
        const std::u16string text = u"w" + std::u16string(1, static_cast<char16_t>(u'a' + row % 26));
        auto key = IndexFileKey(index, number, text, 1000 - row, row);
        TCVLIndexNavigator navigator(&index, number);
        if (insert)
          navigator.Insert(*key, row + 10);
        else
          navigator.Delete(*key, row + 10);
      }
    };
    for (int32_t row = 1; row <= Rows; ++row) change(row, true);
    for (const int32_t row : Deleted) change(row, false);
    index.Write(false);
  }
  return std::string(1, static_cast<char>(CharacterSet & 1)) + FileBytes(*files, IndexFileName(table));
}

}  // namespace cvl::tablescheck
