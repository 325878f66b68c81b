// The nodes of a sparse bitmap: tree steps, single bits, searches and runs.
#include <algorithm>
#include <utility>

#include "foundation/cvlbitmap.h"

namespace cvl {

namespace {

// Stores a sparse set of numbered bits as a tree of up to four levels, with 256-bit leaves at the
// bottom. Bit values, entries and array slots count from 1. On the way down each branch turns a
// value into an entry number and a value local to that child, and searches add the offsets back on
// the way up. An entry bit in a branch marks a child that holds set bits, so that bit, not the
// mere existence of a child, decides whether a subtree counts. Leaves can also keep one object
// pointer per bit, which the node deletes only when it owns its objects.
constexpr int32_t kLeafLevel = 3;
constexpr int32_t kNodeBits = 256;
// Bits per entry and entries in use, by level.
constexpr int64_t kEntryBits[4] = {int64_t{1} << 24, int64_t{1} << 16, 256, 1};
// The tables must agree: an entry is as wide as the whole range of a node one level down, for
// example 256 entries of 65536 bits make the 2^24 bits of one level 0 entry. At level 0, 128 such
// entries give 2^31 bits, one more than int32_t can hold, hence the int64_t values.
constexpr int32_t kEntries[4] = {128, 256, 256, 256};
// log2 of the bits per entry: entries are found by shifting, not dividing.
constexpr int kEntryShift[4] = {24, 16, 8, 0};

// Child and object arrays grow in blocks of 32 slots.
constexpr int32_t RoundUpBlock(int32_t slots) noexcept {
  // Callers pass the highest index plus one because slot 0 stays unused: entry 31 needs 32 slots,
  // entry 32 gets 64 and entry 256 gets 288.
  return (slots + 31) / 32 * 32;
}

}  // namespace

TCVLSparseBitmapNode::TCVLSparseBitmapNode(TCVLSparseBitmapNode* owner, int32_t nodeLevel, bool minimal,
                                           bool ownsObjects)
    : FLevel(std::clamp(nodeLevel, 0, kLeafLevel)),
      FUpperNode(owner),
      FMinimal(minimal),
      FOwnsObjects(ownsObjects) {
  // Every level gets the same 256-bit bitmap. In a branch its bits mark entries, in a leaf they
  // are the data, and level 0 uses only the first 128.
  FBitmap.SetBitCount(kNodeBits);
}

TCVLSparseBitmapNode::~TCVLSparseBitmapNode() {
  // Stored objects are raw pointers and need explicit deletion, while children go with their
  // unique_ptr slots.
  FreeObjects();
}

int64_t TCVLSparseBitmapNode::GetBranchEntryBits() const noexcept {
  return kEntryBits[FLevel];
}

int64_t TCVLSparseBitmapNode::Range() const noexcept {
  return kEntryBits[FLevel] * kEntries[FLevel];
}

bool TCVLSparseBitmapNode::Empty() const noexcept {
  int32_t v = 0;
  return !FBitmap.NextBitSet(v);
}

// Answers whether a child is allocated, even if its entry bit is clear. FNumNodes is one above the
// highest slot in use, so the test also covers an array not yet created.
TCVLSparseBitmapNode* TCVLSparseBitmapNode::Child(int32_t entry) const noexcept {
  return entry >= 1 && entry < FNumNodes ? FNodes[static_cast<size_t>(entry)].get() : nullptr;
}

TCVLSparseBitmapNode* TCVLSparseBitmapNode::PresentChild(int32_t entry) const noexcept {
  return FBitmap.BitSet(entry) ? Child(entry) : nullptr;
}

// Returns the child for an entry, creating it if needed, but leaves the entry bit clear. The
// caller sets that bit once the child holds something.
TCVLSparseBitmapNode* TCVLSparseBitmapNode::CheckNode(int32_t entry) {
  if (FLevel == kLeafLevel || entry < 1 || entry > kEntries[FLevel]) return nullptr;
  if (entry >= FNodeCapacity) {
    const int32_t capacity = RoundUpBlock(entry + 1);
    auto grown = std::make_unique<std::unique_ptr<TCVLSparseBitmapNode>[]>(static_cast<size_t>(capacity));
    // Slots from FNumNodes upward are empty, so only those below it have to move.
    for (int32_t i = 1; i < FNumNodes; ++i)
      grown[static_cast<size_t>(i)] = std::move(FNodes[static_cast<size_t>(i)]);
    FNodes = std::move(grown);
    FNodeCapacity = capacity;
  }
  auto& slot = FNodes[static_cast<size_t>(entry)];
  if (!slot) slot = std::make_unique<TCVLSparseBitmapNode>(this, FLevel + 1, FMinimal, FOwnsObjects);
  FNumNodes = std::max(FNumNodes, entry + 1);
  return slot.get();
}

void TCVLSparseBitmapNode::FreeNode(int32_t entry) noexcept {
  FBitmap.ClearBit(entry);
  TCVLSparseBitmapNode* child = Child(entry);
  if (child == nullptr) return;
  // A non-minimal tree keeps the emptied child allocated for reuse, which is why an allocated
  // child may hold no bits.
  if (!FMinimal) {
    child->ClearBits();
    return;
  }
  FreeAndNil(FNodes[static_cast<size_t>(entry)]);
  while (FNumNodes > 1 && !FNodes[static_cast<size_t>(FNumNodes - 1)]) --FNumNodes;
  // With slot 0 unused, a count of 1 means no children. It is stored as 0, the value ClearBits
  // tests to skip its walk over the entries.
  if (FNumNodes == 1) FNumNodes = 0;
}

void TCVLSparseBitmapNode::FreeNodes() noexcept {
  int32_t entry = 0;
  while (NavigateNextNode(entry)) FreeNode(entry);
}

void TCVLSparseBitmapNode::FreeObjects() noexcept {
  for (int32_t bit = 1; bit < FNumObjects; ++bit) {
    TCVLBaseObject*& slot = FObjects[static_cast<size_t>(bit)];
    // Objects that are not owned are only forgotten. The array itself stays allocated for later
    // use.
    if (slot != nullptr && FOwnsObjects) delete slot;
    slot = nullptr;
  }
  FNumObjects = 0;
}

// Changes only the slot, never the bit. Growth comes before any change, so a failed allocation
// leaves the old object in place. An old object that is not freed here is simply released from the
// slot.
void TCVLSparseBitmapNode::PutObject(int32_t bit, TCVLBaseObject* object, bool freeStoredObject) {
  if (FLevel != kLeafLevel || bit < 1 || bit > kNodeBits) return;
  TCVLBaseObject* old = GetObject(bit);
  if (old == object) return;  // storing the same object again must not free it
  if (bit >= FObjectCapacity) {
    if (object == nullptr) return;  // beyond the array every slot is empty already
    const int32_t capacity = RoundUpBlock(bit + 1);
    auto grown = std::make_unique<TCVLBaseObject*[]>(static_cast<size_t>(capacity));  // null
    std::copy(FObjects.get(), FObjects.get() + FNumObjects, grown.get());
    FObjects = std::move(grown);
    FObjectCapacity = capacity;
  }
  FObjects[static_cast<size_t>(bit)] = object;
  // The count is only an upper bound on used slots: storing null does not lower it, so readers
  // must still expect null below it.
  if (object != nullptr) FNumObjects = std::max(FNumObjects, bit + 1);
  if (old != nullptr && freeStoredObject && FOwnsObjects) delete old;  // last: the slot no longer holds it
}

TCVLBaseObject* TCVLSparseBitmapNode::GetObject(int32_t bit) const noexcept {
  return bit >= 1 && bit < FNumObjects ? FObjects[static_cast<size_t>(bit)] : nullptr;
}

bool TCVLSparseBitmapNode::NavigateNextNode(int32_t& entry) const noexcept {
  return FBitmap.NextBitSet(entry);
}

bool TCVLSparseBitmapNode::NavigatePriorNode(int32_t& entry) const noexcept {
  return FBitmap.PriorBitSet(entry);
}

// Restores the rule that a clear bit has no object after an operation that cleared bits in bulk.
// Storing null never grows the array, so nothing here allocates.
void TCVLSparseBitmapNode::DropClearedObjects() noexcept {
  for (int32_t bit = 1; bit < FNumObjects; ++bit) {
    if (FObjects[static_cast<size_t>(bit)] != nullptr && !FBitmap.BitSet(bit)) PutObject(bit, nullptr, true);
  }
}

bool TCVLSparseBitmapNode::BitSet(int64_t value, TCVLBaseObject** storedObject) const noexcept {
  const TCVLSparseBitmapNode* node = this;
  while (node->FLevel != kLeafLevel) {
    const int64_t width = kEntryBits[node->FLevel];
    const int shift = kEntryShift[node->FLevel];
    // Subtracting 1 first keeps the last bit of an entry inside it. Value 70000 at level 1 gives
    // (69999 >> 16) + 1 = entry 2 with 4464 left, then entry 18 at level 2 and bit 112 in the
    // leaf.
    const auto entry = static_cast<int32_t>(((value - 1) >> shift) + 1);
    node = node->PresentChild(entry);
    if (node == nullptr) return false;
    value -= (entry - 1) * width;
  }
  const auto bit = static_cast<int32_t>(value);
  if (!node->FBitmap.BitSet(bit)) return false;
  if (storedObject != nullptr) *storedObject = node->GetObject(bit);
  return true;
}

// Finds the leaf that covers a value, or null when an entry on the way is not marked. A leaf can
// thus be kept and asked again through LeafBitSet, which takes the bit local to the leaf, 1 to
// 256.
TCVLSparseBitmapNode* TCVLSparseBitmapNode::PresentLeaf(int64_t value) const noexcept {
  const TCVLSparseBitmapNode* node = this;
  while (node != nullptr && node->FLevel != kLeafLevel) {
    const int shift = kEntryShift[node->FLevel];
    const auto entry = static_cast<int32_t>(((value - 1) >> shift) + 1);
    node = node->PresentChild(entry);
    value -= int64_t{entry - 1} << shift;
  }
  return const_cast<TCVLSparseBitmapNode*>(node);
}

bool TCVLSparseBitmapNode::LeafBitSet(int32_t bit, TCVLBaseObject** storedObject) const noexcept {
  if (!FBitmap.BitSet(bit)) return false;
  if (storedObject != nullptr) *storedObject = GetObject(bit);
  return true;
}

TCVLSparseBitmapNode* TCVLSparseBitmapNode::SetBit(int64_t value, TCVLBaseObject* storedObject,
                                                   bool setObject, bool freeStoredObject) {
  // The entry bits on the way down are set only once the leaf holds the bit,
  // so a failed allocation never leaves an entry marked over an empty child.
  TCVLSparseBitmapNode* path[kLeafLevel];
  // Records the entry taken at each branch, so that the marks can be set afterwards without a
  // second descent.
  int32_t entries[kLeafLevel];
  int depth = 0;
  TCVLSparseBitmapNode* node = this;
  while (node->FLevel != kLeafLevel) {
    const int shift = kEntryShift[node->FLevel];
    const auto entry = static_cast<int32_t>(((value - 1) >> shift) + 1);
    path[depth] = node;
    entries[depth++] = entry;
    // An existing child is what CheckNode would answer, without its checks.
    TCVLSparseBitmapNode* child = node->Child(entry);
    node = child != nullptr ? child : node->CheckNode(entry);
    if (node == nullptr) return nullptr;  // not reached: the caller checked the range
    value -= int64_t{entry - 1} << shift;
  }
  node->SetLeafBit(static_cast<int32_t>(value), storedObject, setObject, freeStoredObject);
  while (depth > 0) {
    --depth;
    path[depth]->FBitmap.SetBit(entries[depth]);
  }
  // The leaf is handed back so that the caller can go on working in it without another descent.
  return node;
}

void TCVLSparseBitmapNode::SetLeafBit(int32_t bit, TCVLBaseObject* storedObject, bool setObject,
                                      bool freeStoredObject) {
  // Storing the object may allocate and throw, so it comes before the bit is set. Without
  // setObject, an object already in the slot stays.
  if (setObject) PutObject(bit, storedObject, freeStoredObject);
  FBitmap.SetBit(bit);
}

// Returns whether this node is now empty, which tells the parent to free the entry. The emptying
// thus moves upward until a node still has bits.
bool TCVLSparseBitmapNode::ClearBit(int64_t value, bool freeStoredObject) noexcept {
  if (FLevel == kLeafLevel) {
    const auto bit = static_cast<int32_t>(value);
    if (GetObject(bit) != nullptr) {
      TCVLBaseObject* old = FObjects[static_cast<size_t>(bit)];
      // The slot must be emptied even when the object is to survive, because freeing the emptied
      // leaf would otherwise delete an owned object.
      FObjects[static_cast<size_t>(bit)] = nullptr;
      if (freeStoredObject && FOwnsObjects) delete old;
    }
    FBitmap.ClearBit(bit);
    return Empty();
  }
  const int64_t width = kEntryBits[FLevel];
  const int shift = kEntryShift[FLevel];
  const auto entry = static_cast<int32_t>(((value - 1) >> shift) + 1);
  TCVLSparseBitmapNode* child = PresentChild(entry);
  // An absent child means the bit was clear already, and a child with bits left keeps its entry
  // marked. In both cases nothing changes further up.
  if (child == nullptr || !child->ClearBit(value - (entry - 1) * width, freeStoredObject)) return false;
  FreeNode(entry);
  return Empty();
}

int32_t TCVLSparseBitmapNode::TotalBitsSet() const noexcept {
  if (FLevel == kLeafLevel) return FBitmap.TotalBitsSet();
  int32_t total = 0;
  int32_t entry = 0;
  while (NavigateNextNode(entry)) {
    if (const TCVLSparseBitmapNode* child = Child(entry)) total += child->TotalBitsSet();
  }
  return total;
}

// Finds the first set bit strictly above value, so 0 starts a full scan and each result can be
// passed back in to continue. When nothing is found, value and the output pointers keep their
// contents.
bool TCVLSparseBitmapNode::NextBitSet(int64_t& value, TCVLBaseObject** storedObject,
                                      const TCVLSparseBitmapNode** foundLeaf) const noexcept {
  if (FLevel == kLeafLevel) {
    auto bit = static_cast<int32_t>(value);
    if (!FBitmap.NextBitSet(bit)) return false;
    if (storedObject != nullptr) *storedObject = GetObject(bit);
    if (foundLeaf != nullptr) *foundLeaf = this;
    value = bit;
    return true;
  }
  const int64_t width = kEntryBits[FLevel];
  const int shift = kEntryShift[FLevel];
  // This is the entry of bit value + 1, the first candidate. At level 2, value 256 gives entry 2
  // with local 0, so the search starts at the beginning of the second child.
  auto entry = static_cast<int32_t>((value >> shift) + 1);
  int64_t local = value - (entry - 1) * width;
  // A value at the end of the range leads one entry too far: 65536 at level 2 gives entry 257, and
  // there is nothing above it.
  if (entry > kEntries[FLevel]) return false;
  if (const TCVLSparseBitmapNode* child = PresentChild(entry);
      child && child->NextBitSet(local, storedObject, foundLeaf)) {
    value = (entry - 1) * width + local;
    return true;
  }
  while (NavigateNextNode(entry)) {
    local = 0;
    if (const TCVLSparseBitmapNode* child = Child(entry);
        child && child->NextBitSet(local, storedObject, foundLeaf)) {
      value = (entry - 1) * width + local;
      return true;
    }
  }
  return false;
}

// Looks only in the leaf that covers bit value + 1. A false result means no more bits in that
// leaf, not in the tree; NextBitSet is the search that crosses into later leaves.
bool TCVLSparseBitmapNode::NextBitSetInLeaf(int64_t& value, TCVLBaseObject** storedObject,
                                            const TCVLSparseBitmapNode** foundLeaf) const noexcept {
  const TCVLSparseBitmapNode* node = this;
  int64_t base = 0;
  int64_t local = value;
  while (node->FLevel != kLeafLevel) {
    const int shift = kEntryShift[node->FLevel];
    const auto entry = static_cast<int32_t>((local >> shift) + 1);
    // No entry-bit test: a child whose entry bit is clear holds no bits.
    node = node->Child(entry);
    if (node == nullptr) return false;
    const int64_t offset = int64_t{entry - 1} << shift;
    // Collects the offsets of the entries passed, to turn the leaf's bit back into a tree value.
    // From 70000 the base becomes 65536 + 4352 = 69888, so leaf bit 113 is reported as 70001.
    base += offset;
    local -= offset;
  }
  auto bit = static_cast<int32_t>(local);
  if (!node->FBitmap.NextBitSet(bit)) return false;
  if (storedObject != nullptr) *storedObject = node->GetObject(bit);
  if (foundLeaf != nullptr) *foundLeaf = node;
  value = base + bit;
  return true;
}

bool TCVLSparseBitmapNode::NextBitClear(int64_t& value) const noexcept {
  if (FLevel == kLeafLevel) {
    auto bit = static_cast<int32_t>(value);
    if (!FBitmap.NextBitClear(bit)) return false;
    value = bit;
    return true;
  }
  const int64_t width = kEntryBits[FLevel];
  const int shift = kEntryShift[FLevel];
  auto entry = static_cast<int32_t>((value >> shift) + 1);
  int64_t local = value - (entry - 1) * width;
  // Steps through every entry, not just the marked ones, because an unmarked entry is itself the
  // answer.
  for (; entry <= kEntries[FLevel]; ++entry, local = 0) {
    const TCVLSparseBitmapNode* child = PresentChild(entry);
    if (child == nullptr) {  // an absent entry is all clear
      // The next bit after the start is clear at once. At level 2 with entry 2 absent, value 300
      // gives local 44 and the result 256 + 44 + 1 = 301.
      value = (entry - 1) * width + local + 1;
      return true;
    }
    if (child->NextBitClear(local)) {
      value = (entry - 1) * width + local;
      return true;
    }
  }
  return false;
}

bool TCVLSparseBitmapNode::PriorBitSet(int64_t& value, TCVLBaseObject** storedObject) const noexcept {
  if (FLevel == kLeafLevel) {
    auto bit = static_cast<int32_t>(value);
    if (!FBitmap.PriorBitSet(bit)) return false;
    if (storedObject != nullptr) *storedObject = GetObject(bit);
    value = bit;
    return true;
  }
  // Nothing lies below bit 1, and the test keeps value - 2 from going negative in the shift below.
  if (value <= 1) return false;
  const int64_t width = kEntryBits[FLevel];
  const int shift = kEntryShift[FLevel];
  auto entry = static_cast<int32_t>(((value - 2) >> shift) + 1);  // the entry of bit value − 1
  // Local can be one past the child's last bit, since the search is strictly below it: value 257
  // at level 2 gives entry 1 and local 257, which covers the whole child.
  int64_t local = value - (entry - 1) * width;
  if (const TCVLSparseBitmapNode* child = PresentChild(entry);
      child && child->PriorBitSet(local, storedObject)) {
    value = (entry - 1) * width + local;
    return true;
  }
  while (NavigatePriorNode(entry)) {
    // Earlier children are searched from just past their last bit, so that the last bit is
    // included.
    local = width + 1;
    if (const TCVLSparseBitmapNode* child = Child(entry); child && child->PriorBitSet(local, storedObject)) {
      value = (entry - 1) * width + local;
      return true;
    }
  }
  return false;
}

bool TCVLSparseBitmapNode::PriorBitClear(int64_t& value) const noexcept {
  if (FLevel == kLeafLevel) {
    auto bit = static_cast<int32_t>(value);
    if (!FBitmap.PriorBitClear(bit)) return false;
    value = bit;
    return true;
  }
  if (value <= 1) return false;
  const int64_t width = kEntryBits[FLevel];
  const int shift = kEntryShift[FLevel];
  auto entry = static_cast<int32_t>(((value - 2) >> shift) + 1);
  int64_t local = value - (entry - 1) * width;
  for (; entry >= 1; --entry, local = width + 1) {
    const TCVLSparseBitmapNode* child = PresentChild(entry);
    if (child == nullptr) {
      // Mirrors NextBitClear: with entry 2 absent at level 2, value 300 gives 256 + 44 - 1 = 299.
      value = (entry - 1) * width + local - 1;
      return true;
    }
    if (child->PriorBitClear(local)) {
      value = (entry - 1) * width + local;
      return true;
    }
  }
  return false;
}

// Counts the unbroken run of set bits from start upward, at most maxBits. Unlike the searches
// above, it includes start itself, so a clear start gives 0.
int64_t TCVLSparseBitmapNode::NextBitsSet(int64_t start, int64_t maxBits) const noexcept {
  int64_t taken = 0;
  if (FLevel == kLeafLevel) {
    for (auto bit = static_cast<int32_t>(start); taken < maxBits && FBitmap.BitSet(bit); ++bit) ++taken;
    return taken;
  }
  const int64_t width = kEntryBits[FLevel];
  const int shift = kEntryShift[FLevel];
  auto entry = static_cast<int32_t>(((start - 1) >> shift) + 1);
  int64_t local = start - (entry - 1) * width;
  for (; taken < maxBits && entry <= kEntries[FLevel]; ++entry, local = 1) {
    const TCVLSparseBitmapNode* child = PresentChild(entry);
    if (child == nullptr) break;
    const int64_t got = child->NextBitsSet(local, maxBits - taken);
    taken += got;
    // The run goes on only if it reached the child's last bit. With width 256 and local 200, 57
    // bits end at 256 and the next entry is tried, while 50 end at 249 and stop the count.
    if (local + got - 1 < width) break;  // the run ended inside this child
  }
  return taken;
}

int64_t TCVLSparseBitmapNode::PriorBitsSet(int64_t start, int64_t maxBits) const noexcept {
  int64_t taken = 0;
  if (FLevel == kLeafLevel) {
    for (auto bit = static_cast<int32_t>(start); taken < maxBits && FBitmap.BitSet(bit); --bit) ++taken;
    return taken;
  }
  const int64_t width = kEntryBits[FLevel];
  const int shift = kEntryShift[FLevel];
  auto entry = static_cast<int32_t>(((start - 1) >> shift) + 1);
  int64_t local = start - (entry - 1) * width;
  for (; taken < maxBits && entry >= 1; --entry, local = width) {
    const TCVLSparseBitmapNode* child = PresentChild(entry);
    if (child == nullptr) break;
    const int64_t got = child->PriorBitsSet(local, maxBits - taken);
    taken += got;
    // There are exactly local bits from the start down to bit 1 of the child. For start 300 at
    // level 2 local is 44, so only a full 44 lets the run continue into entry 1 from its last bit.
    if (got < local) break;  // the run ended inside this child
  }
  return taken;
}

}  // namespace cvl
