// The row-lock list over a sparse bitmap whose stored objects are the
// entries.
#include "storage/cvlrowlocks.h"

#include <limits>

namespace cvl {

TCVLRowLocks::TCVLRowLocks() : FLocks(std::make_unique<TCVLSparseBitmapOf<TCVLRowLock>>(true, true, 0)) {
  FLocks->SetBitCount(std::numeric_limits<int32_t>::max());
}

TCVLRowLocks::~TCVLRowLocks() = default;

int32_t TCVLRowLocks::GetCount() const noexcept {
  return FCount;
}

void TCVLRowLocks::Add(TCVLBaseObject* LockOwner, int32_t RowNumber, bool KeepTrans) {
  if (RowNumber < 1 || Find(RowNumber)) return;
  auto entry = std::make_unique<TCVLRowLock>(LockOwner, KeepTrans);
  FLocks->SetBit(RowNumber, entry.get(), true);
  entry.release();  // the bitmap owns it now
  ++FCount;
}

void TCVLRowLocks::AddRowLock(int32_t RowNumber, TCVLRowLock* RowLockToAdd) {
  if (RowNumber < 1) return;
  if (!Find(RowNumber)) ++FCount;
  FLocks->SetBit(RowNumber, RowLockToAdd, false);
}

// An empty set (the usual case of a long run of inserts) answers at once.
bool TCVLRowLocks::Find(int32_t RowNumber) const noexcept {
  return FCount > 0 && FLocks->BitSet(RowNumber);
}

bool TCVLRowLocks::Find(int32_t RowNumber, TCVLRowLock*& RowLock) const noexcept {
  RowLock = nullptr;
  return FCount > 0 && FLocks->BitSet(RowNumber, RowLock);
}

bool TCVLRowLocks::FindNext(int32_t& RowNumber) const noexcept {
  return FLocks->NextBitSet(RowNumber);
}

bool TCVLRowLocks::FindNext(int32_t& RowNumber, TCVLRowLock*& RowLock) const noexcept {
  return FLocks->NextBitSet(RowNumber, RowLock);
}

void TCVLRowLocks::Delete(int32_t RowNumber) noexcept {
  if (!Find(RowNumber)) return;
  FLocks->ClearBit(RowNumber, false);
  --FCount;
}

void TCVLRowLocks::Remove(int32_t RowNumber) noexcept {
  if (!Find(RowNumber)) return;
  FLocks->ClearBit(RowNumber, true);
  --FCount;
}

void TCVLRowLocks::RemoveAll() noexcept {
  if (FLocks) FLocks->ClearBits();
  FCount = 0;
}

}  // namespace cvl
