// The index file: the B+trees of all indexes of a table in one table file
// (cvltablefile.h), pages of the table's index page size (cvlindexpage.h).
//
// After the common header the file keeps one 20-byte block per index, in
// the order of the table's index list: the root page number (0: empty) and
// the counts of internal pages, internal keys, external pages and external
// keys (the indexed rows). The header area in use is rounded up to 8 bytes;
// 8192 bytes (1024 for a system table) are reserved before the first page.
// Free pages form a stack through their next numbers, headed by the common
// header's free-list head.
//
// One manager serves all indexes of its table; its active index number
// selects the header block and the index that pages and keys are made for.
// Every operation that names an index number makes it active first.
//
// Page numbers read from the file are checked before they are followed:
// trees are walked with a bound on their depth and on the pages visited, so
// a cycle or a pointer beyond the file raises 601 instead of looping.
//
// Format: docs/formats/table-files.md.
//
// Thread-safety: none; the index file belongs to one table manager.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tables/cvlindexpage.h"
#include "tables/cvltablefile.h"

namespace cvl {

class TCVLIndexes;

/// What the index file needs of its table beyond a table file's needs: the
/// index list, the page size, the cache limit and the row file's extent.
class TCVLIndexFileOwner {
 public:
  virtual ~TCVLIndexFileOwner() = default;
  /// The table's indexes, in the order of the header blocks.
  virtual TCVLIndexes& GetTableIndexes() const = 0;
  /// The index page size (a multiple of 8).
  virtual int32_t GetTableIndexPageSize() const = 0;
  /// The cache limit of the index file in bytes.
  virtual int64_t GetMaxIndexBufferSize() const = 0;
  /// The row file's last row number (verification).
  virtual int32_t GetLastRowNumber() const = 0;
};

/// One index's header block.
struct TCVLIndexHeader {
  int32_t RootNumber = 0;
  int32_t InternalPages = 0;
  int32_t InternalKeys = 0;
  int32_t ExternalPages = 0;
  int32_t ExternalKeys = 0;
};

/// The index file of a table.
class TCVLIndexManager : public TCVLTableFileOf<TCVLIndexPage>, public TCVLIndexPageHost {
 public:
  static constexpr int32_t kHeaderBlockSize = 20;
  static constexpr int32_t kHeaderArea = 8192;
  static constexpr int32_t kSystemHeaderArea = 1024;
  static constexpr int32_t kMinBuffers = 8;
  static constexpr int32_t kReadAheadPages = 8;
  /// The largest page: key counts are 16-bit.
  static constexpr int32_t kMaxPageSize = 65536;
  /// The deepest tree a walk follows; deeper means a cycle.
  static constexpr int32_t kMaxDepth = 64;

  TCVLIndexManager(TCVLTableFileOwner* owner, TCVLIndexFileOwner* indexOwner);
  ~TCVLIndexManager() override;

  TCVLIndexFileOwner& GetIndexOwner() const noexcept { return *FIndexOwner; }
  int32_t GetIndexCount() const;

  // ---- The active index ------------------------------------------------------

  int32_t GetActiveIndexNumber() const noexcept { return FActiveIndexNumber; }
  /// Raises 601 for a number outside the table's index list.
  void SetActiveIndexNumber(int32_t value);
  int32_t GetRootNumber() const noexcept { return Active().RootNumber; }
  void SetRootNumber(int32_t value);
  int32_t GetInternalPages() const noexcept { return Active().InternalPages; }
  void SetInternalPages(int32_t value);
  int32_t GetInternalKeys() const noexcept { return Active().InternalKeys; }
  void SetInternalKeys(int32_t value);
  int32_t GetExternalPages() const noexcept { return Active().ExternalPages; }
  void SetExternalPages(int32_t value);
  int32_t GetExternalKeys() const noexcept { return Active().ExternalKeys; }
  void SetExternalKeys(int32_t value);
  int32_t GetAverageInternalKeys() const noexcept;
  int32_t GetAverageExternalKeys() const noexcept;
  /// The block of index number (a copy; empty outside the list).
  TCVLIndexHeader GetHeader(int32_t indexNumber) const;

  /// count + change within the 32-bit range.
  static int32_t AddCount(int32_t count, int64_t change) noexcept;
  void IncInternalPages();
  void DecInternalPages();
  void IncExternalPages();
  void DecExternalPages();

  // ---- TCVLIndexPageHost --------------------------------------------------------

  TCVLIndex& GetActiveIndex() const override;
  int32_t GetIndexPageSize() const override;
  int32_t GetCharacterSet() const override { return TCVLTableFileManager::GetCharacterSet(); }
  [[noreturn]] void PageCorruptError(const std::u16string& message) const override;
  void IncInternalKeys() override;
  void DecInternalKeys() override;
  void IncExternalKeys() override;
  void DecExternalKeys() override;

  // ---- Pages ---------------------------------------------------------------

  /// A page outside the cache (a navigator's private copy).
  virtual std::unique_ptr<TCVLIndexPage> CreateNewPage();
  /// The cached page, read if needed, its use count raised; 601 for a
  /// number outside the file.
  virtual TCVLIndexPage* GetPage(int32_t pageNumber);
  /// The same; null with foundChanges set when another process changed the
  /// file.
  virtual TCVLIndexPage* GetPage(int32_t pageNumber, bool& foundChanges);
  /// The free-list head (or a new page), initialised, of pageType, counted.
  virtual TCVLIndexPage* GetNextFreePage(int32_t pageType);
  /// Uncounts the page and pushes it on the free list.
  virtual void SetNextFreePage(TCVLIndexPage* page);
  virtual void PutPage(TCVLIndexPage* page);

  // ---- Indexes ---------------------------------------------------------------

  /// Adds a zeroed block for the new (last) index and writes.
  void CreateIndex(int32_t indexNumber);
  /// Frees the index's tree, zeroes its block and writes.
  void AlterIndex(int32_t indexNumber);
  /// Frees the tree and removes the block; false (nothing changed) when the
  /// freeing was stopped.
  bool DropIndex(int32_t indexNumber);
  /// Reads the header of a file that holds the blocks of indexCount
  /// indexes whatever the table's index list holds now: a backup copy put
  /// back while the list still names the index that the copy lacks.
  void ReadBlocks(int32_t indexCount);
  int64_t CalculateSpace(int32_t indexNumber);
  int64_t CalculateSlackSpace(int32_t indexNumber);
  int32_t CalculateInternalPages(int32_t indexNumber);
  std::u16string DumpIndex(int32_t indexNumber, bool rowIDs);
  /// The bytes read to fetch count keys of the active index.
  int64_t GetCostForCount(int32_t count) const;
  /// The entries that the last VerifyBuffers counted in the leaves of an
  /// index's tree; -1 when it did not walk that tree whole.
  int64_t GetVerifiedKeyCount(int32_t indexNumber) const;

  // ---- Overrides -------------------------------------------------------------

  std::u16string GetFileExtension() override;
  int32_t GetAvailableHeaderSize() override;
  int32_t GetActualHeaderSize() override;
  void Initialize() override;
  void ReadHeader() override;
  /// The common counts, and a root page past the file.
  void CheckHeaderCounts(int64_t heldBuffers) override;
  void WriteHeader(bool incrementCounter) override;
  std::u16string GetBufferName() override;
  std::unique_ptr<TCVLTableFileBuffer> CreateBuffer() override;
  int32_t CalculateMaxBufferCount() override;
  int32_t CalculateMaxReadAheadBufferCount() override;
  int32_t GetBufferSize() override;
  int32_t GetBufferStreamSize() override;
  bool VerifyHeader(bool& foundErrors, bool repairErrors) override;
  bool VerifyBuffers(bool& foundErrors, bool repairErrors) override;
  void CreateAndOpen() override;
  void Open() override;

 private:
  struct TVerifyState;
  /// Visits the tree of the active index depth first: visit(page, depth)
  /// before the children; false from visit stops. Numbers outside the
  /// file, a tree deeper than kMaxDepth and more pages than the file holds
  /// raise 601.
  bool WalkTree(const std::function<bool(TCVLIndexPage&, int32_t)>& visit);
  bool WalkPage(int32_t number, int32_t depth, int64_t& visited,
                const std::function<bool(TCVLIndexPage&, int32_t)>& visit);
  /// Frees the active index's tree with progress; false when stopped.
  bool FreeTree();
  bool FreePage(int32_t number, int32_t depth, int64_t total, int64_t& done);
  /// The blocks the file's header holds: the table's index count, or the
  /// count ReadBlocks was given while it reads.
  int32_t GetBlockCount() const;
  TCVLIndexHeader& Active() { return FHeaders[static_cast<size_t>(FActiveIndexNumber)]; }
  const TCVLIndexHeader& Active() const { return FHeaders[static_cast<size_t>(FActiveIndexNumber)]; }
  void SetField(int32_t TCVLIndexHeader::*field, int32_t value);
  /// The page size within the bounds a page can work with (601 otherwise).
  void CheckPageSize() const;
  /// The blocks for the table's index count within the header area (601).
  void CheckHeaderArea();
  void DumpPage(TCVLIndexPage& page, bool rowIDs, std::u16string& text);
  void Report(std::u16string_view message, std::u16string_view indexName, bool& foundErrors,
              bool repairErrors);
  /// Walks the free list; true when it was broken and repaired.
  bool VerifyFreeList(TVerifyState& state, bool& foundErrors, bool repairErrors);
  bool VerifyTree(TVerifyState& state, bool& foundErrors, bool repairErrors);
  /// The checks of one page's fields and entries; the child numbers of a
  /// root or internal page are collected.
  bool CheckEntries(TVerifyState& state, TCVLIndexPage& page, const TCVLIndexKey* parentKey,
                    std::vector<int32_t>& children);
  bool VerifyPage(TVerifyState& state, int32_t number, int32_t depth, const TCVLIndexKey* parentKey);

  TCVLIndexFileOwner* FIndexOwner;
  int32_t FActiveIndexNumber = 0;
  int32_t FReadBlockCount = -1;
  std::vector<TCVLIndexHeader> FHeaders;
  std::vector<int64_t> FVerifiedKeys;
};

}  // namespace cvl
