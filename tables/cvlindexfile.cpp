// The index file: header blocks, the active index, pages and the free list.
#include "tables/cvlindexfile.h"

#include <algorithm>

#include "config/cvlindexes.h"
#include "foundation/cvlbytes.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstream.h"

namespace cvl {

// Keeps the figures of each index of a table (root page, page and key counts) in one file shared
// by all their trees, and hands out and takes back that file's pages. The setters work on one
// block of FHeaders at a time, that of the active index, so SetActiveIndexNumber comes before any
// change to a tree. ReadHeader fills the blocks from the bytes behind the common header and
// WriteHeader puts them back in the same order. New pages come from a free list common to all
// indexes, or from the end of the file when it is empty.
TCVLIndexManager::TCVLIndexManager(TCVLTableFileOwner* owner, TCVLIndexFileOwner* indexOwner)
    : TCVLTableFileOf<TCVLIndexPage>(owner), FIndexOwner(indexOwner) {
  FHeaders.resize(1);
}

TCVLIndexManager::~TCVLIndexManager() {
  // The pages' stream sizes ask this object: they go while it still exists.
  FreeBuffers(false);
}

int32_t TCVLIndexManager::GetIndexCount() const {
  return FIndexOwner->GetTableIndexes().GetCount();
}

// ---- The active index ------------------------------------------------------------------

void TCVLIndexManager::SetActiveIndexNumber(int32_t value) {
  // Number 0 passes here unchecked while it is active, even when the table has no index;
  // GetActiveIndex raises the error then.
  if (value == FActiveIndexNumber) return;
  if (value < 0 || value >= GetIndexCount())
    PageCorruptError(FormatString(u"Invalid index number (%s)", {IntToString(value)}));
  // The list of blocks can be shorter than the table's list of indexes; the blocks added here
  // start with default figures.
  if (static_cast<size_t>(value) >= FHeaders.size()) FHeaders.resize(static_cast<size_t>(value) + 1);
  FActiveIndexNumber = value;
}

TCVLIndex& TCVLIndexManager::GetActiveIndex() const {
  TCVLIndex* index = FIndexOwner->GetTableIndexes().GetIndex(FActiveIndexNumber);
  if (index == nullptr) PageCorruptError(u"The table has no indexes");
  return *index;
}

// One path for all five figures, chosen by member pointer. A value equal to the present one does
// not mark the file modified.
void TCVLIndexManager::SetField(int32_t TCVLIndexHeader::*field, int32_t value) {
  int32_t& target = Active().*field;
  if (target == value) return;
  target = value;
  SetModified(true);
}

// The sum is made in 64 bits, so 2147483647 plus 1 is clamped back to 2147483647 instead of
// overflowing.
int32_t TCVLIndexManager::AddCount(int32_t count, int64_t change) noexcept {
  // The figures come from the file: a damaged one stays at its limit.
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{count} + change, INT32_MIN, INT32_MAX));
}

void TCVLIndexManager::SetRootNumber(int32_t value) {
  SetField(&TCVLIndexHeader::RootNumber, value);
}
void TCVLIndexManager::SetInternalPages(int32_t value) {
  SetField(&TCVLIndexHeader::InternalPages, value);
}
void TCVLIndexManager::SetInternalKeys(int32_t value) {
  SetField(&TCVLIndexHeader::InternalKeys, value);
}
void TCVLIndexManager::SetExternalPages(int32_t value) {
  SetField(&TCVLIndexHeader::ExternalPages, value);
}
void TCVLIndexManager::SetExternalKeys(int32_t value) {
  SetField(&TCVLIndexHeader::ExternalKeys, value);
}
void TCVLIndexManager::IncInternalPages() {
  SetInternalPages(AddCount(GetInternalPages(), 1));
}
void TCVLIndexManager::DecInternalPages() {
  SetInternalPages(AddCount(GetInternalPages(), -1));
}
void TCVLIndexManager::IncExternalPages() {
  SetExternalPages(AddCount(GetExternalPages(), 1));
}
void TCVLIndexManager::DecExternalPages() {
  SetExternalPages(AddCount(GetExternalPages(), -1));
}
void TCVLIndexManager::IncInternalKeys() {
  SetInternalKeys(AddCount(GetInternalKeys(), 1));
}
void TCVLIndexManager::DecInternalKeys() {
  SetInternalKeys(AddCount(GetInternalKeys(), -1));
}
void TCVLIndexManager::IncExternalKeys() {
  SetExternalKeys(AddCount(GetExternalKeys(), 1));
}
void TCVLIndexManager::DecExternalKeys() {
  SetExternalKeys(AddCount(GetExternalKeys(), -1));
}

// Rounded down: 250 keys on 3 pages give 83. A page count of zero or less gives 0, which also
// avoids the division by zero.
int32_t TCVLIndexManager::GetAverageInternalKeys() const noexcept {
  return GetInternalPages() > 0 ? GetInternalKeys() / GetInternalPages() : 0;
}

int32_t TCVLIndexManager::GetAverageExternalKeys() const noexcept {
  return GetExternalPages() > 0 ? GetExternalKeys() / GetExternalPages() : 0;
}

// A number without a block gets default figures rather than an error; WriteHeader counts on this
// when the table has more indexes than FHeaders has blocks.
TCVLIndexHeader TCVLIndexManager::GetHeader(int32_t indexNumber) const {
  if (indexNumber < 0 || static_cast<size_t>(indexNumber) >= FHeaders.size()) return {};
  return FHeaders[static_cast<size_t>(indexNumber)];
}

int32_t TCVLIndexManager::GetIndexPageSize() const {
  return FIndexOwner->GetTableIndexPageSize();
}

// The cast lets const checks raise the error through CorruptError, which is not const.
void TCVLIndexManager::PageCorruptError(const std::u16string& message) const {
  const_cast<TCVLIndexManager*>(this)->CorruptError(message);
  // An override that returns still must not let the caller go on.
  throw EGeneralException(message);
}

// The cost is the bytes of the leaves that count keys fill, rounded up to whole pages. With 50
// keys a leaf on average and pages of 4096 bytes, 120 keys give (120 + 49) / 50 = 3 pages, so
// 12288. One page is the least, also when the average is not known yet.
int64_t TCVLIndexManager::GetCostForCount(int32_t count) const {
  const int32_t average = GetAverageExternalKeys();
  const int64_t pageSize = GetIndexPageSize();
  if (average == 0 || count <= average) return pageSize;
  return pageSize * ((static_cast<int64_t>(count) + average - 1) / average);
}

// ---- The table file ----------------------------------------------------------------------

std::u16string TCVLIndexManager::GetFileExtension() {
  return GetTableManager()->GetTableSettings().GetIndexExtension();
}

int32_t TCVLIndexManager::GetAvailableHeaderSize() {
  return GetTableManager()->GetTableSystemObject() ? kSystemHeaderArea : kHeaderArea;
}

// Measured by GetBlockCount, so that within ReadBlocks the size follows the count given there and
// not the table's present indexes.
int32_t TCVLIndexManager::GetActualHeaderSize() {
  return BlockOffset<int32_t>(kCommonHeaderSize + kHeaderBlockSize * GetBlockCount(), 8);
}

int32_t TCVLIndexManager::GetBlockCount() const {
  // A negative FReadBlockCount means that no count is imposed; only ReadBlocks sets one, for the
  // length of its read.
  return FReadBlockCount >= 0 ? FReadBlockCount : GetIndexCount();
}

void TCVLIndexManager::CheckHeaderArea() {
  if (GetActualHeaderSize() > GetAvailableHeaderSize())
    CorruptError(FormatString(u"Too many indexes for the header (%s)", {IntToString(GetIndexCount())}));
}

void TCVLIndexManager::CheckPageSize() const {
  // A page must hold a few entries of the largest key, or splits could not
  // make room.
  const int32_t size = GetIndexPageSize();
  const bool fits = size >= 64 && size <= kMaxPageSize && size % 8 == 0;
  if (!fits) PageCorruptError(FormatString(u"Invalid index page size (%s)", {IntToString(size)}));
  for (int32_t i = 0; i < GetIndexCount(); ++i) {
    const TCVLIndex& index = *FIndexOwner->GetTableIndexes().GetIndex(i);
    // An entry is the key and a 4-byte number; an index whose keys are not unique adds 8 bytes for
    // the row count and the row ID.
    const int64_t entry =
        IndexKeySize(index, TCVLTableFileManager::GetCharacterSet()) + 4 + (index.GetUniqueKeys() ? 0 : 8);
    // Three entries and 11 bytes more must fit. A key of 20 bytes that is not unique makes an
    // entry of 32, so 107 bytes are needed: a page of 104 is refused, one of 112 passes.
    if (11 + 3 * entry > size)
      PageCorruptError(FormatString(u"The index page size %s is too small for the index %s",
                                    {IntToString(size), index.GetName()}));
  }
}

void TCVLIndexManager::Initialize() {
  TCVLTableFileManager::Initialize();
  FActiveIndexNumber = 0;
  // Number 0 has a block even in a table without indexes, since it is the active number by
  // default.
  FHeaders.assign(static_cast<size_t>(std::max(GetIndexCount(), 1)), TCVLIndexHeader{});
}

void TCVLIndexManager::ReadHeader() {
  TCVLTableFileManager::ReadHeader();
  TCVLMemoryStream& stream = GetHeaderStream();
  // The blocks start right behind the common header, wherever the base class left the stream.
  stream.SetPosition(kCommonHeaderSize);
  const int32_t count = GetBlockCount();
  FHeaders.assign(static_cast<size_t>(std::max(count, 1)), TCVLIndexHeader{});
  // The five figures carry no tags: their order must stay the same as in WriteHeader.
  for (int32_t i = 0; i < count; ++i) {
    TCVLIndexHeader& block = FHeaders[static_cast<size_t>(i)];
    block.RootNumber = stream.ReadInteger();
    block.InternalPages = stream.ReadInteger();
    block.InternalKeys = stream.ReadInteger();
    block.ExternalPages = stream.ReadInteger();
    block.ExternalKeys = stream.ReadInteger();
  }
  // The blocks just read may be fewer than before; number 0 is the one that is sure to have a
  // block.
  if (FActiveIndexNumber >= std::max(count, 1)) FActiveIndexNumber = 0;
}

void TCVLIndexManager::CheckHeaderCounts(int64_t heldBuffers) {
  TCVLTableFileManager::CheckHeaderCounts(heldBuffers);
  // All blocks are checked, not only the active one. A root of 0 passes, as it stands for no root
  // page.
  for (const TCVLIndexHeader& block : FHeaders)
    if (block.RootNumber < 0 || block.RootNumber > GetLastNumber())
      CorruptError(
          FormatString(u"Invalid root %s pointer (%s)", {GetBufferName(), IntToString(block.RootNumber)}));
}

void TCVLIndexManager::WriteHeader(bool incrementCounter) {
  TCVLTableFileManager::WriteHeader(incrementCounter);
  // The position is not set here: the base class must leave the stream at kCommonHeaderSize, where
  // ReadHeader looks for the blocks.
  TCVLMemoryStream& stream = GetHeaderStream();
  const int32_t count = GetIndexCount();
  for (int32_t i = 0; i < count; ++i) {
    const TCVLIndexHeader block = GetHeader(i);
    stream.WriteInteger(block.RootNumber);
    stream.WriteInteger(block.InternalPages);
    stream.WriteInteger(block.InternalKeys);
    stream.WriteInteger(block.ExternalPages);
    stream.WriteInteger(block.ExternalKeys);
  }
}

std::u16string TCVLIndexManager::GetBufferName() {
  return u"index page";
}

std::unique_ptr<TCVLTableFileBuffer> TCVLIndexManager::CreateBuffer() {
  return std::make_unique<TCVLIndexPage>(*this, this);
}

int32_t TCVLIndexManager::CalculateMaxBufferCount() {
  // The cache's limit in bytes becomes a number of pages: 1048576 bytes hold 256 pages of 4096.
  // The divisor is kept at 1 or more, and kMinBuffers holds even when the limit allows fewer.
  const int64_t count = FIndexOwner->GetMaxIndexBufferSize() / std::max(GetBufferSize(), 1);
  return static_cast<int32_t>(std::clamp<int64_t>(count, kMinBuffers, INT32_MAX));
}

int32_t TCVLIndexManager::CalculateMaxReadAheadBufferCount() {
  return kReadAheadPages;
}

int32_t TCVLIndexManager::GetBufferSize() {
  return GetIndexPageSize();
}

int32_t TCVLIndexManager::GetBufferStreamSize() {
  return GetIndexPageSize();
}

void TCVLIndexManager::CreateAndOpen() {
  // Both checks come before the base class creates the file, so a page size or index count that
  // cannot work stops the call first.
  CheckPageSize();
  CheckHeaderArea();
  TCVLTableFileManager::CreateAndOpen();
}

void TCVLIndexManager::Open() {
  CheckPageSize();
  CheckHeaderArea();
  TCVLTableFileManager::Open();
}

// ---- Pages and the free list -------------------------------------------------------------

std::unique_ptr<TCVLIndexPage> TCVLIndexManager::CreateNewPage() {
  return std::make_unique<TCVLIndexPage>(*this);
}

namespace {

// Raises the corrupt error. Kept out of GetPage, which every step of a
// descent calls: its own path is a check and the cache's lookup.
[[gnu::cold]] void InvalidPageNumber(TCVLIndexManager& Manager, int32_t Number) {
  Manager.PageCorruptError(
      FormatString(u"Invalid %s number (%s)", {Manager.GetBufferName(), IntToString(Number)}));
}

}  // namespace

TCVLIndexPage* TCVLIndexManager::GetPage(int32_t pageNumber, bool& foundChanges) {
  // A number read from a page or the header must lie within the file.
  if (pageNumber < 1 || pageNumber > GetLastNumber()) [[unlikely]]
    InvalidPageNumber(*this, pageNumber);
  return GetBuffer(pageNumber, false, 0, 1, foundChanges);
}

// A null from the cache is answered by one more try; only the second null is an error. Whether
// changes were found is not passed on to the caller.
TCVLIndexPage* TCVLIndexManager::GetPage(int32_t pageNumber) {
  bool foundChanges = false;
  TCVLIndexPage* page = GetPage(pageNumber, foundChanges);
  if (page == nullptr) page = GetPage(pageNumber, foundChanges);
  if (page == nullptr) CorruptError(u"Cannot find index page during retrieval from cache");
  return page;
}

void TCVLIndexManager::PutPage(TCVLIndexPage* page) {
  PutBuffer(page);
}

// The page returned is still in use: the caller gives it back with PutPage. The active index must
// be the one the page is for, because its page counts are raised.
TCVLIndexPage* TCVLIndexManager::GetNextFreePage(int32_t pageType) {
  const bool fromList = GetFreeListHead() != 0;
  TCVLIndexPage* page = nullptr;
  if (fromList) {
    page = GetPage(GetFreeListHead());
  } else {
    bool foundChanges = false;
    page = GetBuffer(GetNextNumber(), false, 0, 1, foundChanges);
  }
  // The link to the next free page lies in the page itself, so it must be read before Initialize
  // clears it.
  const int32_t next = page->GetNextNumber();
  // A damaged list must not send the next page beyond the file.
  if (fromList && (next < 0 || next >= GetNextNumber())) {
    // Given back before the error is raised, so that the page does not stay in use.
    PutPage(page);
    CorruptError(FormatString(u"Invalid next free %s pointer (%s)",
                              {GetBufferName(), IntToString(page->GetNumber())}));
  }
  // With a list 7, 3 the call takes page 7 and 3 becomes the head. An appended page means that the
  // list was empty, and it stays so.
  SetNextFreeNumber(fromList ? next : 0);
  // A page appended to the file comes out of the cache initialized for the
  // active index already (GetNewBuffer): it is not zeroed a second time.
  if (fromList) page->Initialize();
  page->SetPageType(pageType);
  page->SetModified(true);
  // A root page is in neither count; any type other than root and internal counts as external.
  // SetNextFreePage takes off by the same rule.
  if (pageType == kIndexPageInternal)
    IncInternalPages();
  else if (pageType != kIndexPageRoot)
    IncExternalPages();
  return page;
}

void TCVLIndexManager::SetNextFreePage(TCVLIndexPage* page) {
  // The type is read before Initialize resets the page, as it decides which count of the active
  // index goes down.
  const int32_t type = page->GetPageType();
  if (type == kIndexPageInternal)
    DecInternalPages();
  else if (type != kIndexPageRoot)
    DecExternalPages();
  // A free page keeps no entries: the list is shared by all indexes, and the
  // entries of one index need not load as a page of another.
  page->Initialize();
  // The page goes to the front: with head 3, freeing page 7 links 7 to 3 and makes 7 the head, so
  // it is the next one handed out.
  page->SetNextNumber(GetFreeListHead());
  page->SetModified(true);
  SetNextFreeNumber(page->GetNumber());
}

// ---- Indexes -------------------------------------------------------------------------------

void TCVLIndexManager::CreateIndex(int32_t indexNumber) {
  // The table's list must hold the new index already, since the blocks are sized by its count.
  // Resizing keeps the figures of the others.
  const int32_t count = GetIndexCount();
  FHeaders.resize(static_cast<size_t>(std::max(count, 1)));
  if (indexNumber >= 0 && indexNumber < count) FHeaders[static_cast<size_t>(indexNumber)] = {};
  CheckHeaderArea();
  SetModified(true);
  Write(true);
}

void TCVLIndexManager::AlterIndex(int32_t indexNumber) {
  SetActiveIndexNumber(indexNumber);
  // The tree is freed while its root is still in the block; resetting the block first would lose
  // the way to its pages. The index is left empty, and its keys are not added again here.
  FreeTree();
  Active() = {};
  SetModified(true);
  Write(true);
}

bool TCVLIndexManager::DropIndex(int32_t indexNumber) {
  SetActiveIndexNumber(indexNumber);
  // When the tree is not freed, the write is cancelled and the block stays, so the index keeps its
  // number.
  if (!FreeTree()) {
    CancelWrite();
    return false;
  }
  SetRootNumber(0);
  // The blocks behind move down by one: after dropping 1 of 0, 1, 2, the figures of 2 are found
  // under 1. The table's list of indexes has to be renumbered the same way.
  FHeaders.erase(FHeaders.begin() + indexNumber);
  if (FHeaders.empty()) FHeaders.resize(1);
  // The old number may now belong to another index or lie past the end.
  FActiveIndexNumber = 0;
  SetModified(true);
  Write(true);
  return true;
}

void TCVLIndexManager::ReadBlocks(int32_t indexCount) {
  FReadBlockCount = std::max(indexCount, 0);
  // Runs also when Read throws; a count left behind would go on replacing the table's own in
  // GetBlockCount.
  TCVLScopeExit undoOnExit([&] { FReadBlockCount = -1; });
  Read(false);
}

}  // namespace cvl
