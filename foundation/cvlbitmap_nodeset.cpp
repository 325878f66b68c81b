// The nodes of a sparse bitmap: whole-set operations and copying.
#include <algorithm>

#include "foundation/cvlbitmap.h"

namespace cvl {

namespace {

using Node = TCVLSparseBitmapNode;

constexpr int32_t kLeafLevel = 3;

// The part of source that lines up with entry `entry` of a node of `level`:
// the present child of a source node of the same level or, for a source that
// is the root of a smaller tree, the source itself at entry 1.
const Node* SourcePart(const Node* source, int32_t level, int32_t entry) noexcept {
  if (source == nullptr) return nullptr;
  if (source->GetLevel() > level) return entry == 1 ? source : nullptr;
  return source->GetBitmap().BitSet(entry) ? source->GetNode(entry) : nullptr;
}

// The next entry above `entry` at which source has something (see SourcePart).
bool NextSourceEntry(const Node* source, int32_t level, int32_t& entry) noexcept {
  if (source == nullptr) return false;
  if (source->GetLevel() > level) {
    if (entry >= 1) return false;
    entry = 1;
    return true;
  }
  return source->GetBitmap().NextBitSet(entry);
}

}  // namespace

void TCVLSparseBitmapNode::Trim(int64_t limit) noexcept {
  if (limit >= Range()) return;
  if (FLevel == kLeafLevel) {
    auto bit = static_cast<int32_t>(limit);
    while (FBitmap.NextBitSet(bit)) FBitmap.ClearBit(bit);
    DropClearedObjects();
    return;
  }
  const int64_t width = GetBranchEntryBits();
  auto last = static_cast<int32_t>(limit == 0 ? 0 : (limit - 1) / width + 1);
  int32_t entry = last;
  while (NavigateNextNode(entry)) FreeNode(entry);
  if (Node* child = PresentChild(last)) {
    child->Trim(limit - (last - 1) * width);
    if (child->Empty()) FreeNode(last);
  }
}

void TCVLSparseBitmapNode::AndBits(const Node* source, int64_t limit) noexcept {
  if (FLevel == kLeafLevel) {
    if (source != nullptr) {
      FBitmap.AndBits(source->FBitmap);
    } else {
      FBitmap.ClearBits();
    }
    Trim(limit);
    DropClearedObjects();
    return;
  }
  const int64_t width = GetBranchEntryBits();
  const auto last = static_cast<int32_t>((limit - 1) / width + 1);
  int32_t entry = 0;
  while (NavigateNextNode(entry)) {
    const Node* part = entry <= last ? SourcePart(source, FLevel, entry) : nullptr;
    Node* child = Child(entry);
    if (part != nullptr && child != nullptr) {
      child->AndBits(part, entry < last ? width : limit - (last - 1) * width);
      if (!child->Empty()) continue;
    }
    FreeNode(entry);
  }
}

void TCVLSparseBitmapNode::OrBits(const Node* source, int64_t limit) {
  if (FLevel == kLeafLevel) {
    if (source != nullptr) FBitmap.OrBits(source->FBitmap);
    Trim(limit);
    return;
  }
  const int64_t width = GetBranchEntryBits();
  const auto last = static_cast<int32_t>((limit - 1) / width + 1);
  int32_t entry = 0;
  while (NextSourceEntry(source, FLevel, entry) && entry <= last) {
    const Node* part = SourcePart(source, FLevel, entry);
    if (part == nullptr) continue;
    Node* child = CheckNode(entry);
    child->OrBits(part, entry < last ? width : limit - (last - 1) * width);
    if (child->Empty()) {
      FreeNode(entry);
    } else {
      FBitmap.SetBit(entry);
    }
  }
  Trim(limit);
}

void TCVLSparseBitmapNode::NotBits(int64_t limit) {
  if (FLevel == kLeafLevel) {
    FBitmap.NotBits();
    Trim(limit);
    DropClearedObjects();
    return;
  }
  const int64_t width = GetBranchEntryBits();
  const auto last = static_cast<int32_t>((limit - 1) / width + 1);
  for (int32_t entry = 1; entry <= last; ++entry) {
    Node* child = CheckNode(entry);  // an absent entry is a cleared child
    child->NotBits(entry < last ? width : limit - (last - 1) * width);
    if (child->Empty()) {
      FreeNode(entry);
    } else {
      FBitmap.SetBit(entry);
    }
  }
  Trim(limit);
}

void TCVLSparseBitmapNode::SetBits(int64_t limit) {
  if (FLevel == kLeafLevel) {
    FBitmap.SetBits();
    Trim(limit);
    return;
  }
  const int64_t width = GetBranchEntryBits();
  const auto last = static_cast<int32_t>((limit - 1) / width + 1);
  for (int32_t entry = 1; entry <= last; ++entry) {
    CheckNode(entry)->SetBits(entry < last ? width : limit - (last - 1) * width);
    FBitmap.SetBit(entry);
  }
  Trim(limit);
}

void TCVLSparseBitmapNode::ClearBits() noexcept {
  if (FLevel == kLeafLevel) {
    FreeObjects();
    FBitmap.ClearBits();
    return;
  }
  // Without children there is nothing to free: an entry bit is all the
  // walk over the set entries would clear (a cleared filter's bitmap comes
  // here at every row a cursor writes).
  if (FNumNodes == 0) {
    FBitmap.ClearBits();
    return;
  }
  FreeNodes();
}

void TCVLSparseBitmapNode::Assign(const Node& source) {
  if (FLevel == kLeafLevel) {
    FreeObjects();
    FBitmap.Assign(source.FBitmap);
    if (!FOwnsObjects) {
      for (int32_t bit = 1; bit < source.FNumObjects; ++bit) {
        if (FBitmap.BitSet(bit)) PutObject(bit, source.FObjects[static_cast<size_t>(bit)], false);
      }
    }
    return;
  }
  int32_t entry = 0;
  while (NavigateNextNode(entry)) {
    if (SourcePart(&source, FLevel, entry) == nullptr) FreeNode(entry);
  }
  entry = 0;
  while (source.NavigateNextNode(entry)) {
    const Node* part = SourcePart(&source, FLevel, entry);
    if (part == nullptr) continue;
    CheckNode(entry)->Assign(*part);
    FBitmap.SetBit(entry);
  }
}

}  // namespace cvl
