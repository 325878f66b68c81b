// The sparse bitmap: bit numbers checked against the root's range, then
// handed to the root node.
#include <algorithm>
#include <limits>

#include "foundation/cvlbitmap.h"

namespace cvl {

namespace {

constexpr int64_t kMaxBit = std::numeric_limits<int32_t>::max();

}  // namespace

TCVLSparseBitmap::TCVLSparseBitmap(bool minimal, bool ownsObjects, int32_t initialLevel)
    : FRootNode(std::make_unique<TCVLSparseBitmapNode>(nullptr, initialLevel, minimal, ownsObjects)) {}

TCVLSparseBitmap::~TCVLSparseBitmap() = default;

int64_t TCVLSparseBitmap::Limit() const noexcept {
  return std::clamp<int64_t>(FBitCount, 0, FRootNode->Range());
}

// A lookup keeps the leaf it found for the next one: a walk in rising
// order then descends the tree once per 256 bits.
bool TCVLSparseBitmap::LastLeafHolds(int32_t value, int64_t& span) const noexcept {
  span = (int64_t{value} - 1) >> 8;
  if (FLastLeaf != nullptr && span == FLastLeafSpan) return true;
  TCVLSparseBitmapNode* leaf = FRootNode->PresentLeaf(value);
  if (leaf == nullptr) return false;
  FLastLeaf = leaf;
  FLastLeafSpan = span;
  return true;
}

bool TCVLSparseBitmap::BitSet(int32_t value) const noexcept {
  int64_t span = 0;
  return value > 0 && value <= FRootNode->Range() && LastLeafHolds(value, span) &&
         FLastLeaf->LeafBitSet(static_cast<int32_t>(value - (span << 8)), nullptr);
}

bool TCVLSparseBitmap::BitSet(int32_t value, TCVLBaseObject*& storedObject) const noexcept {
  storedObject = nullptr;
  int64_t span = 0;
  return value > 0 && value <= FRootNode->Range() && LastLeafHolds(value, span) &&
         FLastLeaf->LeafBitSet(static_cast<int32_t>(value - (span << 8)), &storedObject);
}

void TCVLSparseBitmap::SetBit(int32_t value) {
  SetBit(value, nullptr, false, false);
}

void TCVLSparseBitmap::SetBit(int32_t value, TCVLBaseObject* storedObject, bool freeStoredObject) {
  SetBit(value, storedObject, true, freeStoredObject);
}

void TCVLSparseBitmap::SetBit(int32_t value, TCVLBaseObject* storedObject, bool setObject,
                              bool freeStoredObject) {
  if (value <= 0 || value > FRootNode->Range()) return;
  const int64_t span = (int64_t{value} - 1) >> 8;
  if (FLastLeaf != nullptr && span == FLastLeafSpan) {
    FLastLeaf->SetLeafBit(static_cast<int32_t>(value - (span << 8)), storedObject, setObject,
                          freeStoredObject);
    return;
  }
  FLastLeaf = FRootNode->SetBit(value, storedObject, setObject, freeStoredObject);
  FLastLeafSpan = span;
}

void TCVLSparseBitmap::ClearBit(int32_t value, bool freeStoredObject) noexcept {
  FLastLeaf = nullptr;
  if (value > 0 && value <= FRootNode->Range()) FRootNode->ClearBit(value, freeStoredObject);
}

int32_t TCVLSparseBitmap::TotalBitsSet() const noexcept {
  return FRootNode->TotalBitsSet();
}

bool TCVLSparseBitmap::NextBitSet(int32_t& value) const noexcept {
  TCVLBaseObject* ignored = nullptr;
  return NextBitSet(value, ignored);
}

// A walk in rising order looks in the leaf of the bit it found last before
// it descends the tree: the leaf goes on from there, and only a leaf with no
// bit above value sends the search down from the root (past that leaf).
bool TCVLSparseBitmap::NextBitSet(int32_t& value, TCVLBaseObject*& storedObject) const noexcept {
  storedObject = nullptr;
  if (value >= FBitCount) return false;
  int64_t v = std::max(value, 0);
  if (v >= FRootNode->Range()) return false;
  TCVLBaseObject* object = nullptr;
  bool found = false;
  // The search answers the leaf it found the bit in: the next call starts
  // there without descending to it again.
  const TCVLSparseBitmapNode* leaf = nullptr;
  const int64_t span = v >> 8;  // the leaf of bit v + 1
  if (FLastLeaf != nullptr && span == FLastLeafSpan) {
    int64_t local = v - (span << 8);
    found = FLastLeaf->NextBitSet(local, &object);
    if (found) {
      v = (span << 8) + local;
      leaf = FLastLeaf;
    } else {
      found = NextBitSetAfterLeaf(span, v, object, leaf);
    }
  } else {
    found = FRootNode->NextBitSetInLeaf(v, &object, &leaf) || FRootNode->NextBitSet(v, &object, &leaf);
  }
  if (!found || v > FBitCount) return false;
  value = static_cast<int32_t>(v);
  storedObject = object;
  FLastLeaf = const_cast<TCVLSparseBitmapNode*>(leaf);
  FLastLeafSpan = (v - 1) >> 8;
  return true;
}

// The first set bit above the last leaf (which covers span): the leaves
// beside it under the same parent are found through the parent's entry
// bits, and only past the parent's last entry (or for a leaf that is the
// root) does the search descend from the root.
bool TCVLSparseBitmap::NextBitSetAfterLeaf(int64_t span, int64_t& value, TCVLBaseObject*& object,
                                           const TCVLSparseBitmapNode*& leaf) const noexcept {
  const TCVLSparseBitmapNode* parent = FLastLeaf->FUpperNode;
  auto entry = static_cast<int32_t>(span & 255) + 1;
  int64_t from = (span + 1) << 8;
  if (parent != nullptr) {
    if (parent->NavigateNextNode(entry)) {
      const TCVLSparseBitmapNode* child = parent->Child(entry);
      int64_t local = 0;
      if (child != nullptr && child->NextBitSet(local, &object)) {
        value = ((((span >> 8) << 8) + entry - 1) << 8) + local;
        leaf = child;
        return true;
      }
    } else {
      from = ((span >> 8) + 1) << 16;
    }
  }
  value = from;
  return value < FRootNode->Range() && FRootNode->NextBitSet(value, &object, &leaf);
}

bool TCVLSparseBitmap::NextBitClear(int32_t& value) const noexcept {
  if (value >= FBitCount) return false;
  int64_t v = std::max(value, 0);
  if (v >= FRootNode->Range() || !FRootNode->NextBitClear(v) || v > kMaxBit) return false;
  value = static_cast<int32_t>(v);
  return true;
}

bool TCVLSparseBitmap::PriorBitSet(int32_t& value) const noexcept {
  TCVLBaseObject* ignored = nullptr;
  return PriorBitSet(value, ignored);
}

bool TCVLSparseBitmap::PriorBitSet(int32_t& value, TCVLBaseObject*& storedObject) const noexcept {
  storedObject = nullptr;
  if (value <= 0) return false;
  int64_t v = std::min<int64_t>(value, FRootNode->Range() + 1);
  TCVLBaseObject* object = nullptr;
  if (!FRootNode->PriorBitSet(v, &object)) return false;
  value = static_cast<int32_t>(v);
  storedObject = object;
  return true;
}

bool TCVLSparseBitmap::PriorBitClear(int32_t& value) const noexcept {
  if (value <= 0) return false;
  int64_t v = std::min<int64_t>(value, FRootNode->Range() + 1);
  if (!FRootNode->PriorBitClear(v)) return false;
  value = static_cast<int32_t>(v);
  return true;
}

int32_t TCVLSparseBitmap::NextBitsSet(int32_t value, int32_t maxBits) const noexcept {
  if (value < 0 || value >= FBitCount || int64_t{value} >= FRootNode->Range()) return 1;
  const int64_t most = std::min<int64_t>({maxBits, int64_t{FBitCount} - value, FRootNode->Range() - value});
  if (most <= 0) return 1;
  return static_cast<int32_t>(std::max<int64_t>(FRootNode->NextBitsSet(int64_t{value} + 1, most), 1));
}

int32_t TCVLSparseBitmap::PriorBitsSet(int32_t value, int32_t maxBits) const noexcept {
  if (value <= 1 || int64_t{value} - 1 > FRootNode->Range() || maxBits <= 0) return 1;
  return static_cast<int32_t>(std::max<int64_t>(FRootNode->PriorBitsSet(int64_t{value} - 1, maxBits), 1));
}

const TCVLSparseBitmapNode* TCVLSparseBitmap::AlignedSource(const TCVLSparseBitmap& source) const noexcept {
  const TCVLSparseBitmapNode* node = source.FRootNode.get();
  // A source rooted higher up: its entry-1 branch covers this root's range.
  while (node != nullptr && node->GetLevel() < FRootNode->GetLevel()) node = node->PresentChild(1);
  return node;
}

void TCVLSparseBitmap::AndBits(const TCVLSparseBitmap& source) noexcept {
  FLastLeaf = nullptr;
  const int64_t limit = Limit();
  if (limit == 0) {
    FRootNode->ClearBits();
  } else if (&source == this) {
    FRootNode->Trim(limit);
  } else {
    FRootNode->AndBits(AlignedSource(source), limit);
  }
}

void TCVLSparseBitmap::OrBits(const TCVLSparseBitmap& source) {
  FLastLeaf = nullptr;
  const int64_t limit = Limit();
  if (limit == 0) {
    FRootNode->ClearBits();
  } else if (&source == this) {
    FRootNode->Trim(limit);
  } else {
    FRootNode->OrBits(AlignedSource(source), limit);
  }
}

void TCVLSparseBitmap::NotBits() {
  FLastLeaf = nullptr;
  const int64_t limit = Limit();
  if (limit == 0) {
    FRootNode->ClearBits();
  } else {
    FRootNode->NotBits(limit);
  }
}

void TCVLSparseBitmap::SetBits() {
  FLastLeaf = nullptr;
  const int64_t limit = Limit();
  if (limit == 0) {
    FRootNode->ClearBits();
  } else {
    FRootNode->SetBits(limit);
  }
}

void TCVLSparseBitmap::ClearBits() noexcept {
  FLastLeaf = nullptr;
  FRootNode->ClearBits();
}

void TCVLSparseBitmap::Assign(const TCVLSparseBitmap& source) {
  FLastLeaf = nullptr;
  if (&source == this) return;
  if (FRootNode->GetLevel() != source.FRootNode->GetLevel()) {
    FRootNode = std::make_unique<TCVLSparseBitmapNode>(nullptr, source.FRootNode->GetLevel(),
                                                       FRootNode->GetMinimal(), FRootNode->GetOwnsObjects());
  }
  FRootNode->Assign(*source.FRootNode);
  FBitCount = source.FBitCount;
}

}  // namespace cvl
