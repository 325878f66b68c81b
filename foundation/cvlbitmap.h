// Bitmaps of the common unit: numbered bits from 1 upwards.
//
// TCVLBitmap is a dense array of a fixed number of bits (handles in use,
// members of a character set, free lock slots). TCVLSparseBitmap covers every
// positive 32-bit number with a four-level tree of 256-bit nodes that exists
// only where bits are set, and can keep an object with each set bit (row sets,
// row locks, buffer indexes).
//
// Bit number 0 and negative numbers denote no bit: single-bit operations on
// them (or beyond the bitmap's range) do nothing and answer False.
//
// Not thread-safe: a bitmap is used by one thread at a time, or under its
// owner's lock.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/cvlcommon.h"

namespace cvl {

/// The words of a dense bitmap (unsigned 32-bit, least significant bit first).
using TCVLLongWordArray = std::unique_ptr<uint32_t[]>;

/// A dense bitmap of BitCount bits; bit v lies in word (v − 1) div 32 at
/// position (v − 1) mod 32. The bits of the last word above the bit count are
/// always 0.
class TCVLBitmap : public TCVLBaseObject {
 public:
  TCVLBitmap() = default;

  int32_t GetBitCount() const noexcept { return FBitCount; }
  /// Resizes; kept bits stay, added bits are clear. A negative count is 0.
  void SetBitCount(int32_t value);

  /// Words in use, words allocated (a multiple of 8), the bit count rounded
  /// up to whole words, and the bits in use of a partial last word.
  int32_t GetWordCount() const noexcept { return FWordCount; }
  int32_t GetCapacity() const noexcept { return FCapacity; }
  int64_t GetAllocatedBitCount() const noexcept { return FAllocatedBitCount; }
  int32_t GetEdgeBitCount() const noexcept { return FEdgeBitCount; }

  /// False for a value outside 1..BitCount.
  bool BitSet(int32_t value) const noexcept {
    if (value < 1 || value > FBitCount) return false;
    const auto i = static_cast<uint32_t>(value - 1);
    return (FWords[i >> 5] & (1u << (i & 31))) != 0;
  }
  /// Both do nothing for a value outside 1..BitCount.
  void SetBit(int32_t value) noexcept {
    if (value < 1 || value > FBitCount) return;
    const auto i = static_cast<uint32_t>(value - 1);
    FWords[i >> 5] |= 1u << (i & 31);
  }
  void ClearBit(int32_t value) noexcept {
    if (value < 1 || value > FBitCount) return;
    const auto i = static_cast<uint32_t>(value - 1);
    FWords[i >> 5] &= ~(1u << (i & 31));
  }
  int32_t TotalBitsSet() const noexcept;

  /// The nearest set (clear) bit above value, never above the bit count; value
  /// is left alone when there is none.
  bool NextBitSet(int32_t& value) const noexcept;
  bool NextBitClear(int32_t& value) const noexcept;
  /// The nearest set (clear) bit below value, never below 1; value is left
  /// alone when there is none.
  bool PriorBitSet(int32_t& value) const noexcept;
  bool PriorBitClear(int32_t& value) const noexcept;

  /// Takes the set bits from value + 1 upwards, one at a time: each moves
  /// value onto it and adds 1 to resultValue; stops at a clear bit, at the bit
  /// count or when resultValue reaches maxBits. True when a bit was taken.
  bool NextBitsSet(int32_t& value, int32_t& resultValue, int32_t maxBits) const noexcept;
  /// The same downwards from value − 1.
  bool PriorBitsSet(int32_t& value, int32_t& resultValue, int32_t maxBits) const noexcept;

  /// Combine word by word with a source of the same bit count; where the
  /// source is shorter its missing bits count as clear, and source bits above
  /// this bit count are ignored.
  void AndBits(const TCVLBitmap& source) noexcept;
  void OrBits(const TCVLBitmap& source) noexcept;
  void XorBits(const TCVLBitmap& source) noexcept;
  /// Invert, clear or set every bit from 1 to the bit count.
  void NotBits() noexcept;
  void ClearBits() noexcept;
  void SetBits() noexcept;
  /// Takes the source's bit count and bits.
  void Assign(const TCVLBitmap& source);

 private:
  // Clears the bits of the last word above the bit count.
  void ClearEdge() noexcept;
  // NextBitSet and PriorBitSet of the words XORed with flip: 0 finds set
  // bits, all ones finds clear bits.
  bool NextBitOf(int32_t& value, uint32_t flip) const noexcept;
  bool PriorBitOf(int32_t& value, uint32_t flip) const noexcept;

  static constexpr int32_t kInlineWords = 8;

  // The words: FInlineWords while the capacity is at most 8 words (every node
  // of a sparse bitmap, which saves an allocation per node), else FBitmap.
  uint32_t* FWords = FInlineWords;
  TCVLLongWordArray FBitmap;
  uint32_t FInlineWords[kInlineWords] = {};
  int32_t FWordCount = 0;
  int32_t FCapacity = 0;
  int32_t FBitCount = 0;
  // 64-bit: the largest bit count rounds up to 2^31.
  int64_t FAllocatedBitCount = 0;
  int32_t FEdgeBitCount = 0;
};

class TCVLSparseBitmap;
class TCVLSparseBitmapNode;

/// Child nodes of an inner node, indexed by entry 1 to 256 (slot 0 unused).
using TCVLSparseBitmapNodes = std::unique_ptr<std::unique_ptr<TCVLSparseBitmapNode>[]>;
/// Objects stored with the bits of a leaf, indexed by bit 1 to 256 (slot 0
/// unused); references, owned only when the node owns its objects.
using TCVLSparseBitmapObjects = std::unique_ptr<TCVLBaseObject*[]>;

/// One node of a sparse bitmap's tree. Level 3 is a leaf of 256 bits; an
/// entry of an inner node covers 256 (level 2), 65,536 (level 1) or
/// 16,777,216 (level 0, entries 1 to 128) bits, and its bit in the node's
/// bitmap says that the entry has a child holding at least one set bit.
/// A child whose entry bit is clear is either absent or, in a non-minimal
/// tree, kept cleared for reuse. Only TCVLSparseBitmap works on nodes; the
/// public members let the tree be inspected.
class TCVLSparseBitmapNode : public TCVLBaseObject {
 public:
  /// A node of level nodeLevel (clamped to 0..3) under owner (null for a root).
  TCVLSparseBitmapNode(TCVLSparseBitmapNode* owner, int32_t nodeLevel, bool minimal, bool ownsObjects);
  /// Frees the children and, when the node owns them, the stored objects.
  ~TCVLSparseBitmapNode() override;

  int32_t GetLevel() const noexcept { return FLevel; }
  TCVLSparseBitmapNode* GetUpperNode() const noexcept { return FUpperNode; }
  const TCVLBitmap& GetBitmap() const noexcept { return FBitmap; }
  bool GetMinimal() const noexcept { return FMinimal; }
  bool GetOwnsObjects() const noexcept { return FOwnsObjects; }
  /// The child at entry (present or kept), null when there is none.
  const TCVLSparseBitmapNode* GetNode(int32_t entry) const noexcept { return Child(entry); }
  int32_t GetNumNodes() const noexcept { return FNumNodes; }
  int32_t GetNodeCapacity() const noexcept { return FNodeCapacity; }
  int32_t GetNumObjects() const noexcept { return FNumObjects; }
  int32_t GetObjectCapacity() const noexcept { return FObjectCapacity; }
  /// Bits covered by one entry of this node (1 in a leaf).
  int64_t GetBranchEntryBits() const noexcept;

 private:
  friend class TCVLSparseBitmap;

  // Bits covered by the whole node.
  int64_t Range() const noexcept;
  bool Empty() const noexcept;
  TCVLSparseBitmapNode* Child(int32_t entry) const noexcept;
  // The child of a present entry, null for an absent one.
  TCVLSparseBitmapNode* PresentChild(int32_t entry) const noexcept;

  // Tree steps.
  TCVLSparseBitmapNode* CheckNode(int32_t entry);
  void FreeNode(int32_t entry) noexcept;
  void FreeNodes() noexcept;
  void FreeObjects() noexcept;
  void PutObject(int32_t bit, TCVLBaseObject* object, bool freeStoredObject);
  TCVLBaseObject* GetObject(int32_t bit) const noexcept;
  bool NavigateNextNode(int32_t& entry) const noexcept;
  bool NavigatePriorNode(int32_t& entry) const noexcept;
  void DropClearedObjects() noexcept;

  // The operations on bit numbers relative to the node (1 to Range()).
  bool BitSet(int64_t value, TCVLBaseObject** storedObject) const noexcept;
  // The leaf that holds the bit when the entries above it are present
  // (the node itself at the leaf level), else null.
  TCVLSparseBitmapNode* PresentLeaf(int64_t value) const noexcept;
  // BitSet in a leaf (bit 1 to 256).
  bool LeafBitSet(int32_t bit, TCVLBaseObject** storedObject) const noexcept;
  // Returns the leaf that holds the bit (null when value is out of range).
  TCVLSparseBitmapNode* SetBit(int64_t value, TCVLBaseObject* storedObject, bool setObject,
                               bool freeStoredObject);
  // The part of SetBit in the leaf (bit 1 to 256).
  void SetLeafBit(int32_t bit, TCVLBaseObject* storedObject, bool setObject, bool freeStoredObject);
  // True when the node became empty.
  bool ClearBit(int64_t value, bool freeStoredObject) noexcept;
  int32_t TotalBitsSet() const noexcept;
  // Searches above value (0 to Range() − 1) and below value (2 to Range() + 1).
  // A forward search found gives the leaf that holds the bit in foundLeaf
  // (when not null): a walk goes on there without a descent of its own.
  bool NextBitSet(int64_t& value, TCVLBaseObject** storedObject,
                  const TCVLSparseBitmapNode** foundLeaf = nullptr) const noexcept;
  // The quick first step of a forward scan: a set bit above value in the leaf
  // that holds bit value + 1, without unwinding to the neighbouring entries.
  bool NextBitSetInLeaf(int64_t& value, TCVLBaseObject** storedObject,
                        const TCVLSparseBitmapNode** foundLeaf = nullptr) const noexcept;
  bool NextBitClear(int64_t& value) const noexcept;
  bool PriorBitSet(int64_t& value, TCVLBaseObject** storedObject) const noexcept;
  bool PriorBitClear(int64_t& value) const noexcept;
  // Length of the run of set bits from start upwards (downwards), at most maxBits.
  int64_t NextBitsSet(int64_t start, int64_t maxBits) const noexcept;
  int64_t PriorBitsSet(int64_t start, int64_t maxBits) const noexcept;
  // Whole-node operations over bits 1 to limit (1 to Range()); bits above
  // limit are cleared. A source is a node of the same level, a node of a
  // lower level that stands at entry 1, or null for an empty one.
  void AndBits(const TCVLSparseBitmapNode* source, int64_t limit) noexcept;
  void OrBits(const TCVLSparseBitmapNode* source, int64_t limit);
  void NotBits(int64_t limit);
  void SetBits(int64_t limit);
  void ClearBits() noexcept;
  // Clears the bits above limit (0 to Range()).
  void Trim(int64_t limit) noexcept;
  // Copies a node of the same level.
  void Assign(const TCVLSparseBitmapNode& source);

  int32_t FLevel;
  TCVLBitmap FBitmap;
  TCVLSparseBitmapNode* FUpperNode;
  bool FMinimal;
  bool FOwnsObjects;
  TCVLSparseBitmapNodes FNodes;
  int32_t FNumNodes = 0;
  int32_t FNodeCapacity = 0;
  TCVLSparseBitmapObjects FObjects;
  int32_t FNumObjects = 0;
  int32_t FObjectCapacity = 0;
};

/// A sparse bitmap over the bit numbers 1 to 2,147,483,647 (a root of level 0;
/// a root of level n > 0 addresses only the bits of one level-n node). Bits can
/// be set, cleared and tested anywhere in that range; the bit count bounds the
/// forward searches and the whole-set operations.
///
/// Stored objects: with OwnsObjects an object stays the bitmap's until it is
/// freed on request, replaced with freeing requested, or dropped with its bit
/// by ClearBits, AndBits, NotBits, SetBits, Assign or destruction (all of which
/// free it). Assign gives the target references to the source's objects only
/// when the target does not own its objects; a target that owns its objects
/// takes the bits alone, so no object can end up owned twice. A bitmap that
/// holds references must not outlive the objects.
class TCVLSparseBitmap : public TCVLBaseObject {
 public:
  /// An empty bitmap whose root has initialLevel (clamped to 0..3).
  TCVLSparseBitmap(bool minimal, bool ownsObjects, int32_t initialLevel);
  ~TCVLSparseBitmap() override;

  int32_t GetBitCount() const noexcept { return FBitCount; }
  void SetBitCount(int32_t value) noexcept { FBitCount = value; }
  const TCVLSparseBitmapNode& GetRootNode() const noexcept { return *FRootNode; }

  /// False for a value ≤ 0 or beyond the root's range.
  bool BitSet(int32_t value) const noexcept;
  /// The same, also giving the object stored with the bit (null when none).
  bool BitSet(int32_t value, TCVLBaseObject*& storedObject) const noexcept;
  /// Nothing for a value ≤ 0 or beyond the root's range (the object is then
  /// not taken: it stays the caller's).
  void SetBit(int32_t value);
  void SetBit(int32_t value, TCVLBaseObject* storedObject, bool freeStoredObject);
  void ClearBit(int32_t value, bool freeStoredObject) noexcept;
  int32_t TotalBitsSet() const noexcept;

  /// The smallest set bit above value, not above the bit count; False when
  /// value ≥ the bit count or there is none. Value is left alone on False.
  bool NextBitSet(int32_t& value) const noexcept;
  bool NextBitSet(int32_t& value, TCVLBaseObject*& storedObject) const noexcept;
  /// The smallest clear bit above value (which may lie above the bit count);
  /// False when value ≥ the bit count.
  bool NextBitClear(int32_t& value) const noexcept;
  /// The largest set (clear) bit below value; False when value ≤ 0.
  bool PriorBitSet(int32_t& value) const noexcept;
  bool PriorBitSet(int32_t& value, TCVLBaseObject*& storedObject) const noexcept;
  bool PriorBitClear(int32_t& value) const noexcept;

  /// Length of the run of set bits from value + 1 upwards, at most maxBits
  /// and not beyond the bit count; 1 when there is no such run.
  int32_t NextBitsSet(int32_t value, int32_t maxBits) const noexcept;
  /// Length of the run of set bits from value − 1 downwards, at most maxBits;
  /// 1 when there is no such run.
  int32_t PriorBitsSet(int32_t value, int32_t maxBits) const noexcept;

  /// Whole-set operations over bits 1 to the bit count; afterwards no bit
  /// above the bit count is set.
  void AndBits(const TCVLSparseBitmap& source) noexcept;
  void OrBits(const TCVLSparseBitmap& source);
  void NotBits();
  void SetBits();
  /// Clears every bit and drops every object; the root stays.
  void ClearBits() noexcept;
  /// Takes the source's bit count, root level, bits and (see the class
  /// comment) stored object references.
  void Assign(const TCVLSparseBitmap& source);

 private:
  // The bit count clamped to 0..the root's range.
  int64_t Limit() const noexcept;
  // The part of source that lines up with this bitmap's root.
  const TCVLSparseBitmapNode* AlignedSource(const TCVLSparseBitmap& source) const noexcept;
  void SetBit(int32_t value, TCVLBaseObject* storedObject, bool setObject, bool freeStoredObject);

  int32_t FBitCount = 0;
  std::unique_ptr<TCVLSparseBitmapNode> FRootNode;
  // The present leaf that the last SetBit, BitSet or NextBitSet went to, and the bits
  // it covers ((value - 1) / 256). SetBit only ever adds bits, so while
  // nothing else changed the tree that leaf still exists with the entry
  // bits above it set, and a bit of the same leaf is set or tested in it
  // straight away (bits visited in rising order stay in one leaf for 256
  // of them). Every other change forgets the leaf.
  bool LastLeafHolds(int32_t value, int64_t& span) const noexcept;
  bool NextBitSetAfterLeaf(int64_t span, int64_t& value, TCVLBaseObject*& object,
                           const TCVLSparseBitmapNode*& leaf) const noexcept;
  mutable TCVLSparseBitmapNode* FLastLeaf = nullptr;
  mutable int64_t FLastLeafSpan = 0;
};

/// A sparse bitmap whose stored objects are all of the class TObject:
/// BitSet and NextBitSet answer TObject, so that its users need no cast to
/// get their objects back. Nothing is stored beyond what the base stores.
template <typename TObject>
class TCVLSparseBitmapOf : public TCVLSparseBitmap {
 public:
  using TCVLSparseBitmap::BitSet;
  using TCVLSparseBitmap::NextBitSet;
  using TCVLSparseBitmap::TCVLSparseBitmap;

  bool BitSet(int32_t value, TObject*& storedObject) const noexcept {
    TCVLBaseObject* stored = nullptr;
    const bool set = TCVLSparseBitmap::BitSet(value, stored);
    storedObject = static_cast<TObject*>(stored);
    return set;
  }
  bool NextBitSet(int32_t& value, TObject*& storedObject) const noexcept {
    TCVLBaseObject* stored = nullptr;
    const bool set = TCVLSparseBitmap::NextBitSet(value, stored);
    storedObject = set ? static_cast<TObject*>(stored) : nullptr;
    return set;
  }
};

}  // namespace cvl
