// The node of a token tree: fields, argument slots, type descriptor and the
// node's own copy, comparison and size.
#include "sql/cvlexprtoken.h"

#include <algorithm>
#include <new>
#include <vector>

#include "foundation/cvlbitmap.h"
#include "foundation/cvlcollation.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstring.h"
#include "foundation/cvltype.h"
#include "foundation/cvltypefunc.h"
#include "foundation/cvlvalue.h"

namespace cvl {

namespace {

// Argument slots are allocated in steps of this many.
constexpr int32_t kArgumentBlock = 8;

// Byte size of a text at two bytes a code unit.
int32_t TextSize(const std::u16string& s) {
  return static_cast<int32_t>(s.size()) * 2;
}

#if defined(__SANITIZE_ADDRESS__)
// With the address sanitizer the cache is off, so each freed node really goes back to the heap and
// a later use of it can be reported; a recycled block would hide that.
#define CVL_NODE_CACHE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CVL_NODE_CACHE 0
#endif
#endif
#ifndef CVL_NODE_CACHE
#define CVL_NODE_CACHE 1
#endif

#if CVL_NODE_CACHE
// The most freed nodes a thread keeps for reuse (about 600 KB).
constexpr int32_t kCachedNodes = 1024;

// A freed node's block, linked to the next one through its first bytes.
struct TFreeNode {
  TFreeNode* Next;
};

// The freed node blocks a thread keeps; returned to the heap when the
// thread ends. Blocks freed after that go to the heap directly.
struct TNodeCache {
  TFreeNode* First = nullptr;
  int32_t Count = 0;
  ~TNodeCache();
};

// Kept apart from the cache because a plain bool has no destructor and stays readable while the
// thread's other objects are torn down. Both operators test it before touching tNodeCache, which
// may already be destroyed.
thread_local bool tNodeCacheGone = false;
thread_local TNodeCache tNodeCache;

TNodeCache::~TNodeCache() {
  while (First) {
    TFreeNode* block = First;
    // The link lies inside the block itself, so it has to be read before the block is released.
    First = block->Next;
    ::operator delete(block);
  }
  Count = 0;
  tNodeCacheGone = true;
}
#endif

}  // namespace

// Takes the most recently freed block from this thread's list if there is one, else asks the heap.
// The list needs no lock because it is thread-local. The block's old content is left in place for
// the constructor to overwrite.
void* TCVLExprToken::operator new(size_t Size) {
#if CVL_NODE_CACHE
  // The list holds blocks of exactly one size, so a request of another size, such as one for a
  // larger derived class, goes to the heap.
  if (Size == sizeof(TCVLExprToken) && !tNodeCacheGone) {
    TNodeCache& cache = tNodeCache;
    if (TFreeNode* block = cache.First) {
      cache.First = block->Next;
      --cache.Count;
      return block;
    }
  }
#endif
  return ::operator new(Size);
}

// The node's destructor has already run, so the block is raw storage here. It joins the list of
// the thread that frees it, whichever thread allocated it; that works because every cached block
// came from the global operator new.
void TCVLExprToken::operator delete(void* Block, [[maybe_unused]] size_t Size) noexcept {
#if CVL_NODE_CACHE
  if (Block && Size == sizeof(TCVLExprToken) && !tNodeCacheGone) {
    TNodeCache& cache = tNodeCache;
    if (cache.Count < kCachedNodes) {
      // The old head is read into the new link before First is overwritten, which pushes the block
      // on the front of the list.
      cache.First = new (Block) TFreeNode{cache.First};
      ++cache.Count;
      return;
    }
  }
#endif
  ::operator delete(Block);
}

TCVLExprToken::TCVLExprToken() = default;

// Operands and arguments are held by plain pointers, so destroying a node does not destroy the
// nodes it links to.
TCVLExprToken::~TCVLExprToken() = default;

// ---- Size ----

int32_t TCVLExprToken::GetMemorySize() const {
  // The size of a node adds the sizes of its operands and arguments; walk
  // the subtree with an explicit stack so that deep trees cannot exhaust the
  // call stack.
  int64_t total = 0;
  std::vector<const TCVLExprToken*> pending{this};
  while (!pending.empty()) {
    const TCVLExprToken* node = pending.back();
    pending.pop_back();
    total += static_cast<int64_t>(sizeof(TCVLExprToken));
    total += TextSize(node->FTokenConstant) + TextSize(node->FDatabaseName) + TextSize(node->FSourceName) +
             TextSize(node->FName) + TextSize(node->FCorrelationName);
    if (const TRareFields* rare = node->FRare.get())
      total += TextSize(rare->OptimizeName) + TextSize(rare->OptimizeHintName) + TextSize(rare->OriginName) +
               TextSize(rare->CorrelationDescription);
    // Counts four bytes a slot of the rounded capacity, not the pointer size or the slots really
    // allocated: 9 arguments give a capacity of 16 and add 64 bytes.
    total += 4 * static_cast<int64_t>(node->FArgumentCapacity);
    if (node->FValue) total += node->FValue->GetMemorySize();
    if (node->FLeftToken) pending.push_back(node->FLeftToken);
    if (node->FRightToken) pending.push_back(node->FRightToken);
    for (int32_t i = 0; i < node->FNumArguments; ++i)
      if (node->FArguments[i]) pending.push_back(node->FArguments[i]);
  }
  // The sum is kept in 64 bits and capped here, so a huge tree reports INT32_MAX instead of
  // wrapping to a negative size.
  return total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
}

// ---- Assign and compare ----

void TCVLExprToken::Assign(const TCVLExprToken& Source, bool CopyReferences) {
  // Without this, assigning a node to itself with CopyReferences false would wipe its own links.
  if (&Source == this) return;
  FTokenConstant = Source.FTokenConstant;
  FTokenType = Source.FTokenType;
  FTokenOperator = Source.FTokenOperator;
  FTokenID = Source.FTokenID;
  // The descriptor fields are written directly, not through SetDataType and its siblings, so the
  // copy takes them exactly as they stand in Source.
  FDataType = Source.FDataType;
  FSubType = Source.FSubType;
  FLength = Source.FLength;
  FScale = Source.FScale;
  FCollation = Source.FCollation;
  FPartialLength = Source.FPartialLength;
  FOptimizeType = Source.FOptimizeType;
  FLastOptimizeType = Source.FLastOptimizeType;
  FOptimizeCount = Source.FOptimizeCount;
  FOptimizeCost = Source.FOptimizeCost;
  // The rare texts go through accessors because they live in the separate FRare block, which
  // either node may lack.
  SetOptimizeName(Source.GetOptimizeName());
  SetOptimizeHintName(Source.GetOptimizeHintName());
  FOptimizeNumber = Source.FOptimizeNumber;
  FOptimizeWhere = Source.FOptimizeWhere;
  FOptimizeWhereSource = Source.FOptimizeWhereSource;
  FLevel = Source.FLevel;
  FParentheses = Source.FParentheses;
  FLine = Source.FLine;
  FCol = Source.FCol;
  FExprPos = Source.FExprPos;
  FBreakpoint = Source.FBreakpoint;
  FDatabaseName = Source.FDatabaseName;
  FDatabaseOpen = Source.FDatabaseOpen;
  FSourceName = Source.FSourceName;
  FName = Source.FName;
  SetOriginName(Source.GetOriginName());
  FCorrelationName = Source.FCorrelationName;
  SetCorrelationDescription(Source.GetCorrelationDescription());
  FID = Source.FID;
  FPosition = Source.FPosition;
  FHidden = Source.FHidden;
  // The copy names the same upper token as Source, but that token's own links are not changed to
  // point to the copy.
  FUpperToken = Source.FUpperToken;

  // Must come before the arguments are copied, since SetArgument checks its index against
  // FNumArguments.
  SetNumArguments(Source.FNumArguments);
  if (CopyReferences) {
    // The setters also redirect each operand's and argument's FUpperToken to this node, although
    // Source still links to the same tokens.
    SetLeftToken(Source.FLeftToken);
    SetRightToken(Source.FRightToken);
    for (int32_t i = 0; i < Source.FNumArguments; ++i) SetArgument(i, Source.FArguments[i]);
  } else {
    FLeftToken = nullptr;
    FRightToken = nullptr;
    // SetNumArguments keeps the old entries below the new count, so they have to be cleared here.
    for (int32_t i = 0; i < FNumArguments; ++i) FArguments[i] = nullptr;
  }
  FSourceToken = Source.FSourceToken;
  FTargetToken = Source.FTargetToken;
  FFilterObject = Source.FFilterObject;
  // Remembers which node this one was copied from. The attached value and the bitmaps are not
  // copied; this node keeps its own.
  FAssignedToken = const_cast<TCVLExprToken*>(&Source);
}

// Compares this node alone: operands, arguments, position and optimizer fields play no part, so a
// caller that wants whole trees compared must walk them itself.
bool TCVLExprToken::Compare(const TCVLExprToken& Other, bool IncludeConstant) const {
  if (FTokenType != Other.FTokenType || FTokenOperator != Other.FTokenOperator ||
      FTokenID != Other.FTokenID || FDataType != Other.FDataType || FSubType != Other.FSubType ||
      FLength != Other.FLength || FScale != Other.FScale || FCollation != Other.FCollation ||
      FPartialLength != Other.FPartialLength)
    return false;
  if (!SameString(FDatabaseName, Other.FDatabaseName) || !SameString(FSourceName, Other.FSourceName) ||
      !SameString(FCorrelationName, Other.FCorrelationName) || !SameString(FName, Other.FName))
    return false;
  // With IncludeConstant false, the constants 1 and 2 compare equal if their descriptors and names
  // match.
  if (FTokenType == ttCONST && IncludeConstant && !SameString(FTokenConstant, Other.FTokenConstant))
    return false;
  return true;
}

// ---- Arguments ----

void TCVLExprToken::RaiseArgumentIndex(int32_t Index) {
  throw EGeneralException(FormatString(u"Argument index out of range (%s)", {IntToString(Index)}));
}

// Limit is exclusive. InsertArgument passes the count plus one, so that the position just past the
// last argument is accepted.
void TCVLExprToken::CheckArgumentIndex(int32_t Index, int32_t Limit) {
  if (Index < 0 || Index >= Limit) RaiseArgumentIndex(Index);
}

// Keeps two sizes: FArgumentCapacity, the count rounded up to a block, which GetMemorySize
// reports, and FArgumentSlots, the slots really there. Capacity never shrinks. With 16 slots, a
// count of 17 gives capacity 24 and allocates 32; a later count of 25 gives capacity 32 without
// allocating.
void TCVLExprToken::GrowArguments(int32_t Count) {
  if (Count <= FArgumentCapacity) return;
  // Rounds up to a multiple of 8, so 9 becomes 16 / 8 * 8 = 16. It is done in 64 bits because
  // rounding a count near INT32_MAX would overflow 32.
  const int64_t rounded =
      (static_cast<int64_t>(Count) + kArgumentBlock - 1) / kArgumentBlock * kArgumentBlock;
  const auto capacity = static_cast<int32_t>(std::min<int64_t>(rounded, INT32_MAX));
  if (capacity > FArgumentSlots) {
    // The allocation at least doubles, so that appending one slot at a time
    // copies each slot a bounded number of times. Slots beyond the count are
    // null already; the new ones start null too.
    const auto allocated = static_cast<int32_t>(
        std::min<int64_t>(std::max<int64_t>(capacity, 2 * int64_t{FArgumentSlots}), INT32_MAX));
    auto slots = std::make_unique<TCVLExprToken*[]>(static_cast<size_t>(allocated));
    // Copy before the move below: FArguments may point into the old heap array, which is freed
    // when FHeapArguments takes the new one.
    std::copy_n(FArguments, FNumArguments, slots.get());
    FHeapArguments = std::move(slots);
    FArguments = FHeapArguments.get();
    FArgumentSlots = allocated;
  }
  // Set last, so that a failed allocation leaves the node as it was.
  FArgumentCapacity = capacity;
}

// Sets the count, with new slots null. Shrinking keeps the capacity, and tokens that drop out keep
// their FUpperToken.
void TCVLExprToken::SetNumArguments(int32_t Value) {
  if (Value < 0) throw EGeneralException(FormatString(u"Invalid argument count (%s)", {IntToString(Value)}));
  GrowArguments(Value);
  // Slots beyond the new count are emptied so that growing again shows
  // empty slots, never stale references.
  for (int32_t i = Value; i < FNumArguments; ++i) FArguments[i] = nullptr;
  FNumArguments = Value;
}

void TCVLExprToken::InsertArgument(int32_t InsertPos, TCVLExprToken* Value) {
  // Checked first because FNumArguments + 1 below would overflow.
  if (FNumArguments == INT32_MAX) throw EGeneralException(u"Too many arguments");
  CheckArgumentIndex(InsertPos, FNumArguments + 1);
  GrowArguments(FNumArguments + 1);
  // Moves from the end down so that no entry is overwritten before it is copied: inserting at 1 in
  // A, B, C moves C to 3, then B to 2.
  for (int32_t i = FNumArguments; i > InsertPos; --i) FArguments[i] = FArguments[i - 1];
  FArguments[InsertPos] = Value;
  ++FNumArguments;
  // A null argument is allowed and leaves an empty slot that still counts.
  if (Value) Value->FUpperToken = this;
}

void TCVLExprToken::DeleteArgument(int32_t DeletePos) {
  CheckArgumentIndex(DeletePos, FNumArguments);
  for (int32_t i = DeletePos; i < FNumArguments - 1; ++i) FArguments[i] = FArguments[i + 1];
  --FNumArguments;
  // The shift leaves the last entry twice (deleting 0 from A, B, C gives B, C, C), so the spare
  // one is cleared to keep slots beyond the count null.
  FArguments[FNumArguments] = nullptr;
}

// Replaces an existing slot only; it does not extend the list. The token that was there keeps its
// FUpperToken.
void TCVLExprToken::SetArgument(int32_t SetPos, TCVLExprToken* Value) {
  CheckArgumentIndex(SetPos, FNumArguments);
  FArguments[SetPos] = Value;
  if (Value) Value->FUpperToken = this;
}

// ---- Links ----

void TCVLExprToken::SetLeftToken(TCVLExprToken* Value) noexcept {
  FLeftToken = Value;
  if (Value) Value->FUpperToken = this;
}

void TCVLExprToken::SetRightToken(TCVLExprToken* Value) noexcept {
  FRightToken = Value;
  if (Value) Value->FUpperToken = this;
}

// ---- Type descriptor ----

void TCVLExprToken::SetDataType(int32_t Value) {
  if (Value == FDataType) return;
  // The helper wants a place for a size, but the node stores none, so the result is dropped.
  // SetSubType and SetLength do the same.
  int32_t size = 0;
  AssignDataType(kCharacterSetUnicode, Value, FDataType, FSubType, FLength, size, FScale, FCollation);
}

void TCVLExprToken::SetSubType(int32_t Value) {
  if (Value == FSubType) return;
  int32_t size = 0;
  AssignSubType(kCharacterSetUnicode, FDataType, Value, FSubType, FLength, size, FScale, FCollation);
}

void TCVLExprToken::SetLength(int32_t Value) {
  if (Value == FLength) return;
  int32_t size = 0;
  AssignLength(kCharacterSetUnicode, FDataType, FSubType, Value, FLength, size, false);
}

void TCVLExprToken::SetScale(int32_t Value) {
  if (Value == FScale) return;
  AssignScale(FDataType, FSubType, Value, FScale);
}

// The four ignore settings are bits of FCollation, not fields of their own, so they travel with it
// in Assign and AssignType and count in Compare.
bool TCVLExprToken::GetIgnoreCase() const noexcept {
  return GetLocaleFlag(FCollation, kCaseInsensitiveFlag);
}
bool TCVLExprToken::GetIgnoreAccent() const noexcept {
  return GetLocaleFlag(FCollation, kAccentInsensitiveFlag);
}
bool TCVLExprToken::GetIgnoreKana() const noexcept {
  return GetLocaleFlag(FCollation, kKanaInsensitiveFlag);
}
bool TCVLExprToken::GetIgnoreWidth() const noexcept {
  return GetLocaleFlag(FCollation, kWidthInsensitiveFlag);
}

namespace {
void PutLocaleFlag(int32_t& locale, int32_t flag, bool value) noexcept {
  if (value)
    SetLocaleFlag(locale, flag);
  else
    ClearLocaleFlag(locale, flag);
}
}  // namespace

void TCVLExprToken::SetIgnoreCase(bool Value) noexcept {
  PutLocaleFlag(FCollation, kCaseInsensitiveFlag, Value);
}
void TCVLExprToken::SetIgnoreAccent(bool Value) noexcept {
  PutLocaleFlag(FCollation, kAccentInsensitiveFlag, Value);
}
void TCVLExprToken::SetIgnoreKana(bool Value) noexcept {
  PutLocaleFlag(FCollation, kKanaInsensitiveFlag, Value);
}
void TCVLExprToken::SetIgnoreWidth(bool Value) noexcept {
  PutLocaleFlag(FCollation, kWidthInsensitiveFlag, Value);
}

// Takes over the type descriptor alone, without the setters and so without their adjustments.
void TCVLExprToken::AssignType(const TCVLExprToken& Source) {
  FDataType = Source.FDataType;
  FSubType = Source.FSubType;
  FScale = Source.FScale;
  FCollation = Source.FCollation;
  // Tests this node's token type but the data type just copied from Source. A dynamic parameter
  // given a plain character type of length 20 gets length 0; another kind of node gets 20.
  if (FTokenType == ttDYNPARAM && (FDataType == kTypeChar || FDataType == kTypeBytes) &&
      FSubType == kSubTypeNone)
    FLength = 0;
  else
    FLength = Source.FLength;
}

// Reduces a character type with a subtype to the plain one, leaving length and collation alone.
void TCVLExprToken::AdjustCharType() noexcept {
  if (FDataType == kTypeChar && FSubType != kSubTypeNone) FSubType = kSubTypeNone;
}

void TCVLExprToken::AssignPos(const TCVLExprToken& Source) noexcept {
  FLine = Source.FLine;
  FCol = Source.FCol;
  FExprPos = Source.FExprPos;
}

bool TCVLExprToken::GetNullConstant() const {
  // The data type tells the null constant from a character constant whose text happens to be NULL.
  return FTokenType == ttCONST && FDataType != kTypeChar && SameString(FTokenConstant, u"NULL");
}

// ---- Attached objects ----

void TCVLExprToken::SetValue(std::unique_ptr<TCVLValue> Value) noexcept {
  // The node takes ownership, and a value it held before is destroyed.
  FValue = std::move(Value);
}

// Hands ownership to the caller and leaves the node without a value.
std::unique_ptr<TCVLValue> TCVLExprToken::ReleaseValue() noexcept {
  return std::move(FValue);
}

// Makes sure the node has a bitmap and returns true only if it had to supply one, so the caller
// can tell a fresh bitmap from one already in place.
bool TCVLExprToken::CheckBitmap() {
  if (GetBitmap()) return false;
  TRareFields& rare = Rare();
  // A spare parked by FreeBitmap is reused only while its root node is at level 0; otherwise it is
  // dropped and a new bitmap built.
  if (rare.SpareBitmap && rare.SpareBitmap->GetRootNode().GetLevel() == 0) {
    rare.Bitmap = std::move(rare.SpareBitmap);
    rare.Bitmap->SetBitCount(0);
  } else {
    rare.SpareBitmap.reset();
    rare.Bitmap = std::make_unique<TCVLSparseBitmap>(false, true, 0);
  }
  return true;
}

void TCVLExprToken::FreeBitmap() noexcept {
  if (!FRare || !FRare->Bitmap) return;
  // Cleared before it is parked, so that the bitmap CheckBitmap may hand out again carries no old
  // bits.
  FRare->Bitmap->ClearBits();
  FRare->SpareBitmap = std::move(FRare->Bitmap);
}

void TCVLExprToken::SetBitmapValue(std::unique_ptr<TCVLContainedValue> Value) {
  // Storing null in a node without rare fields does nothing, which avoids creating the block just
  // to hold null; if the block exists, null removes the former value.
  if (FRare || Value) Rare().BitmapValue = std::move(Value);
}

// ---- Rare fields ----

TCVLExprToken::TRareFields& TCVLExprToken::Rare() {
  // Created on first need, so nodes that never use these fields pay only for the pointer. Code
  // that merely reads should test FRare instead of calling this.
  if (!FRare) FRare = std::make_unique<TRareFields>();
  return *FRare;
}

const std::u16string& TCVLExprToken::EmptyText() noexcept {
  // One shared static string, so a reference to it stays valid after the call returns.
  static const std::u16string empty;
  return empty;
}

}  // namespace cvl
