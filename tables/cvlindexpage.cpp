// Index pages: the buffer's fields, loading with its checks, and the
// searches.
#include "tables/cvlindexpage.h"

#include <algorithm>
#include <cstring>

#include "config/cvlindexes.h"
#include "foundation/cvlendian.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstream.h"
#include "tables/cvlindexkey.h"

namespace cvl {

namespace {

// Keeps one tree node as raw bytes plus fields derived from them, and finds entries in it. Loading
// takes the key layout from the host's active index, then checks the counts against the page size
// before a search relies on them. Searches bisect the keys, leave the caller's key on an entry and
// return the last comparison: -1 when the stored key is below the values, 1 when above. Leaves
// then step on to the wanted entry, while root and internal pages step to the entry whose child is
// to be searched next.
constexpr int32_t kInternalHeaderSize = 7;
constexpr int32_t kExternalHeaderSize = 11;
constexpr int32_t kTypeOffset = 4;
constexpr int32_t kPriorOffset = 5;

bool IsExternalType(int32_t PageType) noexcept {
  return PageType == kIndexPageExternal || PageType == kIndexPageRootExternal;
}

}  // namespace

// ---- Life cycle ----------------------------------------------------------------------

TCVLIndexPage::TCVLIndexPage(TCVLIndexPageHost& Host, TCVLTableFileManager* File)
    : TCVLTableFileBuffer(File, Host.GetCharacterSet(), 0),
      FHost(&Host),
      FOwnerIndex(&Host.GetActiveIndex()),
      FPageSize(Host.GetIndexPageSize()) {
  FPageStream = &GetBufferStream();
  if (FPageSize < kExternalHeaderSize)
    throw EGeneralException(FormatString(u"Invalid index page size %s", {IntToString(FPageSize)}));
  // Room for the entry that overflows a full page until its split: one
  // block, not a second one for each page that fills.
  GetBufferStream().SetCapacity(FPageSize + IndexKeySize(*FOwnerIndex, Host.GetCharacterSet()) + 4 +
                                kIndexRowEntrySize);
  InitializePage(true);
}

TCVLIndexPage::~TCVLIndexPage() = default;

void TCVLIndexPage::RaiseCorrupt(const std::u16string& Message) const {
  FHost->PageCorruptError(Message);
}

// Must follow each change of page type, key size or uniqueness, since all offsets come from these
// sizes. A key size of 8 gives 12 and 0 bytes for unique keys, 10 and 8 otherwise.
void TCVLIndexPage::SetupSizes() {
  FHeaderSize = IsExternalType(FPageType) ? kExternalHeaderSize : kInternalHeaderSize;
  FKeyStreamSize = FKeySize + (FUniqueKeys ? 4 : 2);
  FRowStreamSize = FUniqueKeys ? 0 : kIndexRowEntrySize;
}

void TCVLIndexPage::Initialize() {
  InitializePage(false);
}

void TCVLIndexPage::InitializePage(bool FreshBlock) {
  // Zeroes the stream as it stands (a page that overflowed before its split
  // has grown it).
  TCVLTableFileBuffer::Initialize();
  // A shorter stream (a new page's is empty) takes the page size; the bytes
  // past its old size are zeroed unless the block is fresh.
  const int64_t size = GetBufferStream().GetSize();
  if (size != FPageSize) {
    GetBufferStream().SetSize(FPageSize);
    if (size < FPageSize && !FreshBlock)
      std::memset(Memory() + size, 0, static_cast<size_t>(FPageSize - size));
  }
  FOwnerIndex = &FHost->GetActiveIndex();
  FUniqueKeys = FOwnerIndex->GetUniqueKeys();
  FTextIndex = FOwnerIndex->GetIndexType() == kIndexTypeText;
  FKeySize = IndexKeySize(*FOwnerIndex, GetBufferStream().GetCharacterSet());
  FPageType = kIndexPageRootExternal;
  SetupSizes();
  FPriorNumber = 0;
  FKeyCount = 0;
  FRowCount = 0;
  FKeyRowCounts.clear();
  // One more than fits, for the entry that overflows the page until its split.
  FKeyRowCounts.reserve(static_cast<size_t>(GetMaxKeyCount()) + 1);
  FTotalPageSize = FHeaderSize;
  SetModified(false);
}

// Counts keys with one row each: 4096 bytes less a header of 11 hold 340 unique keys of 12 bytes,
// or 226 keys of 10 bytes with an 8-byte row entry.
int32_t TCVLIndexPage::GetMaxKeyCount() const noexcept {
  return (FPageSize - FHeaderSize) / (FKeyStreamSize + FRowStreamSize);
}

// ---- Fields ----------------------------------------------------------------------------

void TCVLIndexPage::SetPageType(int32_t Value) {
  if (Value == FPageType) return;
  if (Value < kIndexPageRoot || Value > kIndexPageRootExternal)
    throw EGeneralException(FormatString(u"Invalid index page type %s", {IntToString(Value)}));
  const int32_t oldHeader = FHeaderSize;
  FPageType = Value;
  SetupSizes();
  // The entries follow the header: a header of another size moves them.
  if (FHeaderSize != oldHeader) {
    // Going from an external type to an internal one with 111 bytes in use moves 100 bytes down by
    // 4 and leaves 107 in use. The ranges overlap, hence memmove.
    const int32_t used = FTotalPageSize - oldHeader;
    Reserve(FHeaderSize + used);
    std::memmove(Memory() + FHeaderSize, Memory() + oldHeader, static_cast<size_t>(used));
    FTotalPageSize = FHeaderSize + used;
  }
  SetModified(true);
}

void TCVLIndexPage::SetPriorNumber(int32_t Value) {
  if (Value == FPriorNumber) return;
  FPriorNumber = Value;
  SetModified(true);
}

// The keys must already be in the stream, as their row counts are read from it. The limit is the
// stream's size, not the page's, because a page may be overflowed at this point.
void TCVLIndexPage::SetKeyCount(int32_t Value) {
  if (Value == FKeyCount) return;
  FKeyCount = Value;
  Recalculate(static_cast<int32_t>(GetBufferStream().GetSize()));
  SetModified(true);
}

void TCVLIndexPage::Reserve(int32_t Size) {
  if (Size > GetBufferStream().GetSize()) GetBufferStream().SetSize(Size);
}

// ---- Stored form -------------------------------------------------------------------------

void TCVLIndexPage::Recalculate(int32_t Limit) {
  const std::u16string number = IntToString(GetNumber());
  // Checked before the loop, so that reading the row counts stays within the limit.
  if (FKeyCount < 0 || SizeFor(FKeyCount, 0) > Limit)
    CorruptError(FormatString(u"Invalid index page %s key count (%s)", {number, IntToString(FKeyCount)}));
  FKeyRowCounts.resize(static_cast<size_t>(FKeyCount));
  if (FUniqueKeys) {
    FRowCount = FKeyCount;
  } else {
    const uint8_t* memory = Memory();
    int32_t rows = 0;
    for (int32_t k = 0; k < FKeyCount; ++k) {
      const int32_t count = LoadLE<uint16_t>(memory + FHeaderSize + k * FKeyStreamSize + FKeySize);
      if (count == 0)
        CorruptError(FormatString(u"Invalid index page %s key row count (%s)", {number, IntToString(k)}));
      FKeyRowCounts[static_cast<size_t>(k)] = rows;
      rows += count;
    }
    FRowCount = rows;
  }
  FTotalPageSize = SizeFor(FKeyCount, FRowCount);
  if (FTotalPageSize > Limit)
    CorruptError(FormatString(u"Invalid index page %s row count (%s)", {number, IntToString(FRowCount)}));
}

void TCVLIndexPage::Load() {
  if (GetBufferStream().GetSize() < FPageSize) Reserve(FPageSize);
  const uint8_t* memory = Memory();
  SetNextNumber(LoadLE<int32_t>(memory));
  const int32_t type = memory[kTypeOffset];
  if (type > kIndexPageRootExternal)
    CorruptError(
        FormatString(u"Invalid index page %s type (%s)", {IntToString(GetNumber()), IntToString(type)}));
  // The page's own index must be the active one when it is loaded; nothing in the page's bytes
  // names its index.
  FOwnerIndex = &FHost->GetActiveIndex();
  FUniqueKeys = FOwnerIndex->GetUniqueKeys();
  FTextIndex = FOwnerIndex->GetIndexType() == kIndexTypeText;
  FKeySize = IndexKeySize(*FOwnerIndex, GetBufferStream().GetCharacterSet());
  FPageType = type;
  SetupSizes();
  // Internal pages have no prior number: their key count sits at this same offset.
  FPriorNumber = IsExternalType(type) ? LoadLE<int32_t>(memory + kPriorOffset) : 0;
  // The key count is the header's last field, at offset 5 or 9, so SetupSizes has to run first.
  FKeyCount = LoadLE<uint16_t>(memory + FHeaderSize - 2);
  Recalculate(FPageSize);
  SetModified(false);
}

void TCVLIndexPage::Save() {
  // Only the page goes to the file, also after an overflow grew the stream.
  if (GetBufferStream().GetSize() > FPageSize && FTotalPageSize <= FPageSize)
    GetBufferStream().SetSize(FPageSize);
  uint8_t* memory = Memory();
  StoreLE<int32_t>(memory, GetNextNumber());
  memory[kTypeOffset] = static_cast<uint8_t>(FPageType);
  // On an internal page these four bytes would cover the key count and the start of the first key.
  if (GetExternal()) StoreLE<int32_t>(memory + kPriorOffset, FPriorNumber);
  StoreLE<uint16_t>(memory + FHeaderSize - 2, static_cast<uint16_t>(FKeyCount));
}

// Source must be an index page; the cast does not check it.
void TCVLIndexPage::Assign(const TCVLTableFileBuffer& Source) {
  if (&Source == this) return;
  TCVLTableFileBuffer::Assign(Source);
  AssignFields(static_cast<const TCVLIndexPage&>(Source));
}

void TCVLIndexPage::AssignInUse(const TCVLIndexPage& Source) {
  if (&Source == this) return;
  AssignPrefix(Source, Source.FTotalPageSize);
  AssignFields(Source);
}

// Derived values are copied rather than recounted, so they must match the bytes copied before. The
// host stays this page's own.
void TCVLIndexPage::AssignFields(const TCVLIndexPage& Page) {
  SetModified(Page.GetModified());
  FOwnerIndex = Page.FOwnerIndex;
  FUniqueKeys = Page.FUniqueKeys;
  FTextIndex = Page.FTextIndex;
  FKeySize = Page.FKeySize;
  FPageSize = Page.FPageSize;
  FPageType = Page.FPageType;
  FHeaderSize = Page.FHeaderSize;
  FKeyStreamSize = Page.FKeyStreamSize;
  FRowStreamSize = Page.FRowStreamSize;
  FPriorNumber = Page.FPriorNumber;
  FKeyCount = Page.FKeyCount;
  FRowCount = Page.FRowCount;
  FKeyRowCounts = Page.FKeyRowCounts;
  FTotalPageSize = Page.FTotalPageSize;
}

bool TCVLIndexPage::Compare(const TCVLTableFileBuffer& Other) const {
  const auto* Page = dynamic_cast<const TCVLIndexPage*>(&Other);
  return Page != nullptr && TCVLTableFileBuffer::Compare(Other) && FPageType == Page->FPageType &&
         FPriorNumber == Page->FPriorNumber && FKeyCount == Page->FKeyCount && FRowCount == Page->FRowCount;
}

// ---- Searches ----------------------------------------------------------------------------

void TCVLIndexPage::CheckNotEmpty() const {
  // Without keys a bisection would return -1 and leave the key on no entry.
  if (FKeyCount == 0) CorruptError(FormatString(u"The %s is empty", {u"index page"}));
}

// The key ends on the last one compared, a neighbour of the place sought: with keys 10, 20, 30,
// 40, the value 25 ends on 30 with 1, and 50 ends on 40 with -1. Among equal keys, Stop takes the
// first one met, Left closes in on the first and Right on the last.
int32_t TCVLIndexPage::Bisect(const TCVLKeyValues& Values, TCVLIndexKey& Key, int32_t PartialLength,
                              bool CaseInsensitive, TEqualRule Rule) {
  Key.SetIndexPage(this);
  int32_t result = -1;
  if (BisectTyped(Values, Key, Rule, result)) return result;
  return BisectCompared(Values, Key, PartialLength, CaseInsensitive, Rule);
}

int32_t TCVLIndexPage::BisectCompared(const TCVLKeyValues& Values, TCVLIndexKey& Key, int32_t PartialLength,
                                      bool CaseInsensitive, TEqualRule Rule) {
  int32_t result = -1;
  int32_t low = 0;
  int32_t high = FKeyCount - 1;
  while (low <= high) {
    const int32_t middle = (low + high) / 2;
    Key.MoveTo(middle);
    result = Key.Compare(Values, PartialLength, CaseInsensitive);
    if (Narrow(result, Rule, middle, low, high)) break;
  }
  return result;
}

// StopAt 0 ends on the first key equal to or above the values, 1 on the first above them. If no
// key qualifies, the key stays on the last one with its result.
int32_t TCVLIndexPage::Sequential(const TCVLKeyValues& Values, TCVLIndexKey& Key, int32_t PartialLength,
                                  bool CaseInsensitive, int32_t StopAt) {
  Key.SetIndexPage(this);
  int32_t result = -1;
  for (int32_t k = 0; k < FKeyCount; ++k) {
    Key.MoveTo(k);
    result = Key.Compare(Values, PartialLength, CaseInsensitive);
    if (result >= StopAt) break;
  }
  return result;
}

// Skips the current key's remaining rows, since they share the values already compared. A return
// of -1 can thus mean that the page has ended.
int32_t TCVLIndexPage::CompareNext(const TCVLKeyValues& Values, TCVLIndexKey& Key, int32_t PartialLength,
                                   bool CaseInsensitive) const {
  Key.LastRow();
  // At the page's end the caller goes on in the next leaf.
  if (!Key.Next()) return -1;
  return Key.Compare(Values, PartialLength, CaseInsensitive);
}

int32_t TCVLIndexPage::Search(const TCVLKeyValues& Values, TCVLIndexKey& Key, bool CaseInsensitive) {
  CheckNotEmpty();
  int32_t result = Bisect(Values, Key, 0, CaseInsensitive, TEqualRule::Stop);
  if (GetExternal()) {
    // The bisection stopped on the greatest key below the values, so the next entry is the first
    // candidate.
    if (result == -1) result = CompareNext(Values, Key, 0, CaseInsensitive);
  } else {
    Descend(Key, result == 1);
  }
  return result;
}

int32_t TCVLIndexPage::SearchKey(const TCVLKeyValues& Values, TCVLIndexKey& Key) {
  CheckNotEmpty();
  int32_t result = Bisect(Values, Key, 0, false, TEqualRule::Stop);
  if (result == 0) {
    result = Key.SearchRow(Values.GetRowID());
    // A leaf moves on to the first row past the row ID, an internal page back to the last one at
    // or below it. The result still tells of the row compared, not of the entry moved to.
    if (GetExternal() ? result == -1 : result == 1) {
      if (GetExternal())
        Key.Next();
      else
        Key.Prior();
    }
  } else if (GetExternal()) {
    if (result == -1) result = CompareNext(Values, Key, 0, false);
  } else {
    Descend(Key, result == 1);
  }
  return result;
}

// Leaves Key where the new entry belongs and tells through KeyFound whether only a row entry is
// needed. In an empty page that is position 0.
int32_t TCVLIndexPage::FindInsertPosition(const TCVLKeyValues& Values, TCVLIndexKey& Key, bool& KeyFound) {
  KeyFound = false;
  Key.SetIndexPage(this);
  if (FKeyCount == 0) {
    Key.MoveTo(0);
    return 1;
  }
  const int32_t result = Bisect(Values, Key, 0, false, TEqualRule::Stop);
  if (result == 0) {
    KeyFound = true;
    return Key.SearchRowForInsert(Values.GetRowID());
  }
  // The key found is below the values, so the new one goes after it; past the last key this gives
  // FKeyCount, an append.
  if (result == -1) Key.MoveTo(Key.GetKeyIndex() + 1);
  return result;
}

int32_t TCVLIndexPage::SearchKeyForInsert(const TCVLKeyValues& Values, TCVLIndexKey& Key) {
  CheckNotEmpty();
  bool found = false;
  return FindInsertPosition(Values, Key, found);
}

int32_t TCVLIndexPage::SearchPartial(const TCVLKeyValues& Values, TCVLIndexKey& Key, int32_t PartialLength,
                                     bool CaseInsensitive, bool SequentialSearch) {
  CheckNotEmpty();
  int32_t result = SequentialSearch ? Sequential(Values, Key, PartialLength, CaseInsensitive, 0)
                                    : Bisect(Values, Key, PartialLength, CaseInsensitive, TEqualRule::Left);
  if (GetExternal()) {
    // Left can end just before the first match. With AB, BA, BC and the prefix B, BA compares
    // equal, then AB gives -1 and ends the search; stepping on finds BA.
    if (result == -1) result = CompareNext(Values, Key, PartialLength, CaseInsensitive);
  } else {
    // An equal entry also sends the search to the child before it, because matches may begin
    // there: with children starting at A1 and B3, B1 lies under A1.
    Descend(Key, result >= 0);
  }
  return result;
}

int32_t TCVLIndexPage::SearchNext(const TCVLKeyValues& Values, TCVLIndexKey& Key, bool CaseInsensitive) {
  CheckNotEmpty();
  int32_t result = Bisect(Values, Key, 0, CaseInsensitive, TEqualRule::Stop);
  if (GetExternal()) {
    // Equal values are passed over too, since the entry wanted is the first one after them.
    if (result <= 0) result = CompareNext(Values, Key, 0, CaseInsensitive);
  } else {
    Descend(Key, result == 1);
  }
  return result;
}

int32_t TCVLIndexPage::SearchNextPartial(const TCVLKeyValues& Values, TCVLIndexKey& Key,
                                         int32_t PartialLength, bool CaseInsensitive, bool SequentialSearch) {
  CheckNotEmpty();
  // Both ways aim past the last match: the scan stops only at a greater key, and Right treats
  // equal keys as lower.
  int32_t result = SequentialSearch ? Sequential(Values, Key, PartialLength, CaseInsensitive, 1)
                                    : Bisect(Values, Key, PartialLength, CaseInsensitive, TEqualRule::Right);
  if (GetExternal()) {
    if (result <= 0) result = CompareNext(Values, Key, 0, CaseInsensitive);
  } else {
    Descend(Key, result == 1);
  }
  return result;
}

int32_t TCVLIndexPage::SearchRangeStartKey(const TCVLKeyValues& Values, TCVLIndexKey& Key) {
  CheckNotEmpty();
  int32_t result = Bisect(Values, Key, 0, false, TEqualRule::Left);
  if (GetExternal()) {
    if (result == -1) result = CompareNext(Values, Key, 0, false);
  } else {
    // Rows of an equal key may already begin in the child before, so equality goes left here as
    // well.
    Descend(Key, result >= 0);
  }
  return result;
}

// Ends a leaf search on the last entry at or below the values, with all rows of an equal key
// included. A result of 1 is returned unchanged although the key has moved back.
int32_t TCVLIndexPage::SearchRangeEndKey(const TCVLKeyValues& Values, TCVLIndexKey& Key) {
  CheckNotEmpty();
  const int32_t result = Bisect(Values, Key, 0, false, TEqualRule::Right);
  if (GetExternal() && result <= 0) Key.LastRow();
  if (GetExternal()) {
    if (result == 1) Key.Prior();
  } else {
    Descend(Key, result == 1);
  }
  return result;
}

void TCVLIndexPage::Descend(TCVLIndexKey& Key, bool Before) {
  // The child to descend to is the last entry at or below the values: the
  // entry before a greater key, else the last row entry of the key found.
  if (Before)
    Key.Prior();
  else
    Key.LastRow();
}

// ---- Positions ----------------------------------------------------------------------------

int32_t TCVLIndexPage::GetRowCountForKey(const TCVLIndexKey& Key) const {
  if (FUniqueKeys) return Key.GetKeyIndex();
  return GetKeyFirstRow(Key.GetKeyIndex()) + Key.GetRowIndex();
}

void TCVLIndexPage::GetPositionForRowCount(int32_t RowCountToFind, int32_t& KeyIndex,
                                           int32_t& RowIndex) const {
  if (FUniqueKeys || FKeyCount == 0) {
    KeyIndex = FUniqueKeys ? RowCountToFind : 0;
    RowIndex = 0;
    return;
  }
  // The last key whose first row is at or before the ordinal.
  const auto after = std::upper_bound(FKeyRowCounts.begin(), FKeyRowCounts.end(), RowCountToFind);
  // Reverses GetRowCountForKey: with first rows 0, 3, 4, ordinal 5 gives key 2, row 1, and ordinal
  // 3 gives key 1, row 0. The lower bound of 0 catches an ordinal before the first row.
  KeyIndex = std::max(static_cast<int32_t>(after - FKeyRowCounts.begin()) - 1, 0);
  RowIndex = RowCountToFind - FKeyRowCounts[static_cast<size_t>(KeyIndex)];
}

// Numbers 7, 8, 9, 12 read upwards from 7 give 3 and leave the key on 9. The starting entry always
// counts, so the result is at least 1.
int32_t TCVLIndexPage::GetReadAhead(TCVLIndexKey& Key, int32_t Direction, int32_t MaximumCount) {
  CheckNotEmpty();
  int32_t count = 1;
  // 64 bits wide, so that adding the step cannot overflow at the ends of the 32-bit range.
  int64_t last = Key.GetNumber();
  const int64_t step = Direction == 1 ? 1 : -1;
  while (count < MaximumCount) {
    if (!(Direction == 1 ? Key.Next() : Key.Prior())) break;
    const int64_t number = Key.GetNumber();
    if (number != last + step) {
      // Back on the last entry of the run.
      if (Direction == 1)
        Key.Prior();
      else
        Key.Next();
      break;
    }
    ++count;
    last = number;
  }
  return count;
}

// ---- TCVLIndexLevel ------------------------------------------------------------------------------

TCVLIndexLevel::TCVLIndexLevel(int32_t CharacterSetToUse, TCVLIndex& OwnerIndex)
    : FKey(std::make_unique<TCVLIndexKey>(CharacterSetToUse, OwnerIndex)) {}

TCVLIndexLevel::~TCVLIndexLevel() = default;

// Holds the page without releasing the one before; giving pages back is the navigator's task. The
// key gets its page before First, which needs one to stand on.
void TCVLIndexLevel::SetPage(TCVLIndexPage* Value) {
  FPage = Value;
  FKey->SetIndexPage(Value);
  if (Value != nullptr) FKey->First();
}

}  // namespace cvl
