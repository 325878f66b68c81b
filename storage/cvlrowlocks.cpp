// The row-lock list over a sparse bitmap whose stored objects are the
// entries; a list of one row keeps it beside the empty bitmap.
#include "storage/cvlrowlocks.h"

#include <limits>

namespace cvl {

TCVLRowLocks::TCVLRowLocks() : FLocks(std::make_unique<TCVLSparseBitmapOf<TCVLRowLock>>(true, true, 0)) {
  FLocks->SetBitCount(std::numeric_limits<int32_t>::max());
}

TCVLRowLocks::~TCVLRowLocks() {
  delete FOneLock;
}

int32_t TCVLRowLocks::GetCount() const noexcept {
  return FCount;
}

void TCVLRowLocks::SpillOneRow() {
  if (FOneRow == 0) return;
  FLocks->SetBit(FOneRow, FOneLock, false);  // the bitmap owns it now
  FOneRow = 0;
  FOneLock = nullptr;
}

void TCVLRowLocks::Add(TCVLBaseObject* LockOwner, int32_t RowNumber, bool KeepTrans) {
  if (RowNumber < 1 || Find(RowNumber)) return;
  auto entry = std::make_unique<TCVLRowLock>(LockOwner, KeepTrans);
  if (FCount == 0) {
    FOneLock = entry.release();
    FOneRow = RowNumber;
  } else {
    SpillOneRow();
    FLocks->SetBit(RowNumber, entry.get(), true);
    entry.release();  // the bitmap owns it now
  }
  ++FCount;
}

void TCVLRowLocks::AddRowLock(int32_t RowNumber, TCVLRowLock* RowLockToAdd) {
  if (RowNumber < 1) return;
  if (FOneRow == RowNumber) {
    FOneLock = RowLockToAdd;  // the entry stored before has been moved elsewhere
    return;
  }
  if (FCount == 0) {
    FOneLock = RowLockToAdd;
    FOneRow = RowNumber;
    ++FCount;
    return;
  }
  SpillOneRow();
  if (!Find(RowNumber)) ++FCount;
  FLocks->SetBit(RowNumber, RowLockToAdd, false);
}

// An empty set (the usual case of a long run of inserts) answers at once.
bool TCVLRowLocks::Find(int32_t RowNumber) const noexcept {
  if (FCount == 0 || RowNumber < 1) return false;
  if (FOneRow != 0) return FOneRow == RowNumber;
  return FLocks->BitSet(RowNumber);
}

bool TCVLRowLocks::Find(int32_t RowNumber, TCVLRowLock*& RowLock) const noexcept {
  RowLock = nullptr;
  if (FCount == 0 || RowNumber < 1) return false;
  if (FOneRow != 0) {
    if (FOneRow != RowNumber) return false;
    RowLock = FOneLock;
    return true;
  }
  return FLocks->BitSet(RowNumber, RowLock);
}

bool TCVLRowLocks::FindNext(int32_t& RowNumber) const noexcept {
  TCVLRowLock* lock = nullptr;
  return FindNext(RowNumber, lock);
}

bool TCVLRowLocks::FindNext(int32_t& RowNumber, TCVLRowLock*& RowLock) const noexcept {
  if (FOneRow == 0) return FLocks->NextBitSet(RowNumber, RowLock);
  RowLock = nullptr;
  if (FOneRow <= RowNumber) return false;
  RowNumber = FOneRow;
  RowLock = FOneLock;
  return true;
}

void TCVLRowLocks::Delete(int32_t RowNumber) noexcept {
  if (!Find(RowNumber)) return;
  if (FOneRow == RowNumber) {
    FOneRow = 0;
    FOneLock = nullptr;  // moved elsewhere: not freed
  } else {
    FLocks->ClearBit(RowNumber, false);
  }
  --FCount;
}

void TCVLRowLocks::Remove(int32_t RowNumber) noexcept {
  if (!Find(RowNumber)) return;
  if (FOneRow == RowNumber) {
    FOneRow = 0;
    delete FOneLock;
    FOneLock = nullptr;
  } else {
    FLocks->ClearBit(RowNumber, true);
  }
  --FCount;
}

void TCVLRowLocks::RemoveAll() noexcept {
  if (FLocks) FLocks->ClearBits();
  FOneRow = 0;
  delete FOneLock;
  FOneLock = nullptr;
  FCount = 0;
}

}  // namespace cvl
