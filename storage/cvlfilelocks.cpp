// Locked byte ranges held inside the process.
#include "storage/cvlfilelocks.h"

#include <algorithm>
#include <limits>

namespace cvl {

// Binary search over the sorted begin offsets. A held range that starts earlier but reaches past
// offset is not returned; it sits at index − 1, which is why the overlap checks look at that
// neighbour too.
size_t TCVLFileLocks::Find(int64_t offset) const noexcept {
  return static_cast<size_t>(
      std::lower_bound(FLocks.begin(), FLocks.end(), offset,
                       [](const TCVLFileLock& lock, int64_t value) { return lock.BeginOffset < value; }) -
      FLocks.begin());
}

// The pointer goes into the deque, so it is good only until the next change to the list.
const TCVLFileLock* TCVLFileLocks::LockAt(int64_t offset) const noexcept {
  const size_t index = Find(offset);
  return index < FLocks.size() && FLocks[index].BeginOffset == offset ? &FLocks[index] : nullptr;
}

bool TCVLFileLocks::HoldsAnyIn(int64_t first, int64_t last) const noexcept {
  if (last < first) return false;
  const size_t index = Find(first);
  // Ranges never overlap, so of those beginning before first the nearest one reaches furthest; if
  // it ends short of first, the earlier ones do too.
  if (index > 0 && FLocks[index - 1].EndOffset >= first) return true;
  return index < FLocks.size() && FLocks[index].BeginOffset <= last;
}

// Checking the two neighbours of the insertion point is enough, and inserting there keeps the
// order. With [10, 19] and [30, 39] held, Lock(20, 10) gives last = 29 and index 1: 30 lies past
// 29 and 19 before 20, so it is accepted between them. A length of 11 would reach byte 30 and be
// refused.
bool TCVLFileLocks::Lock(int64_t offset, int64_t length, const void* owner) {
  if (offset < 0 || length < 1 || length - 1 > std::numeric_limits<int64_t>::max() - offset) return false;
  const int64_t last = offset + length - 1;
  const size_t index = Find(offset);
  if (index < FLocks.size() && FLocks[index].BeginOffset <= last) return false;
  if (index > 0 && FLocks[index - 1].EndOffset >= offset) return false;
  FLocks.insert(FLocks.begin() + static_cast<std::ptrdiff_t>(index),
                TCVLFileLock{offset, last, length, owner});
  return true;
}

bool TCVLFileLocks::Unlock(int64_t offset, const void* owner) {
  const size_t index = Find(offset);
  if (index >= FLocks.size() || FLocks[index].BeginOffset != offset) return false;
  // A null owner skips this comparison, so it may remove a range whoever holds it.
  if (owner != nullptr && FLocks[index].Owner != owner) return false;
  FLocks.erase(FLocks.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

// Freeing 30 bytes at 120 from a held [100, 199] gives last = 149 and leaves [100, 119] of 20
// bytes and [150, 199] of 50. Bytes spread over two adjacent held ranges are refused, because one
// range has to cover them all.
bool TCVLFileLocks::UnlockPart(int64_t offset, int64_t length, const void* owner) {
  if (offset < 0 || length < 1 || length - 1 > std::numeric_limits<int64_t>::max() - offset) return false;
  const int64_t last = offset + length - 1;
  // The range beginning at or before offset is the only one that can cover it.
  size_t index = Find(offset);
  if (index >= FLocks.size() || FLocks[index].BeginOffset != offset) {
    if (index == 0) return false;
    --index;
  }
  // A copy, since the entry is overwritten with the front part before the back part is worked out
  // from the old bounds.
  const TCVLFileLock held = FLocks[index];
  if (held.EndOffset < last || (owner != nullptr && held.Owner != owner)) return false;
  const auto at = FLocks.begin() + static_cast<std::ptrdiff_t>(index);
  // What is left of the range takes its place: its front part where it
  // was, its back part after that.
  if (held.BeginOffset < offset) {
    *at = TCVLFileLock{held.BeginOffset, offset - 1, offset - held.BeginOffset, held.Owner};
    if (last < held.EndOffset)
      FLocks.insert(at + 1, TCVLFileLock{last + 1, held.EndOffset, held.EndOffset - last, held.Owner});
  } else if (last < held.EndOffset) {
    *at = TCVLFileLock{last + 1, held.EndOffset, held.EndOffset - last, held.Owner};
  } else {
    FLocks.erase(at);
  }
  return true;
}

// Compacts the list in one pass: kept ranges move down over the removed ones, so their order
// stays. Here a null owner matches only ranges locked without an owner, unlike in Unlock, where
// null matches any.
void TCVLFileLocks::ReleaseOwner(const void* owner, std::vector<TCVLFileLock>* released) {
  auto kept = FLocks.begin();
  for (auto it = FLocks.begin(); it != FLocks.end(); ++it) {
    if (it->Owner == owner) {
      if (released != nullptr) released->push_back(*it);
    } else {
      *kept++ = *it;
    }
  }
  FLocks.erase(kept, FLocks.end());
}

bool TCVLProcessLockTable::Lock(uint64_t device, uint64_t inode, int64_t offset, int64_t length,
                                const void* owner) {
  std::lock_guard guard(FMutex);
  // operator[] creates the file's list on its first lock; the other operations use find, so asking
  // about an unknown file adds nothing.
  return FFiles[{device, inode}].Lock(offset, length, owner);
}

bool TCVLProcessLockTable::Unlock(uint64_t device, uint64_t inode, int64_t offset, const void* owner,
                                  TCVLFileLock* released) {
  std::lock_guard guard(FMutex);
  const auto it = FFiles.find({device, inode});
  if (it == FFiles.end()) return false;
  TCVLFileLocks& locks = it->second;
  // The range is copied before Unlock erases it, because the pointer would not survive the erase.
  // The copy is made before the owner is compared, so released means something only when the
  // result is true.
  if (const TCVLFileLock* lock = locks.LockAt(offset); lock != nullptr && released != nullptr)
    *released = *lock;
  const bool result = locks.Unlock(offset, owner);
  // A file without ranges leaves the table, which ends the life of locks; the result is therefore
  // taken beforehand.
  if (locks.GetNumLocks() == 0) FFiles.erase(it);
  return result;
}

bool TCVLProcessLockTable::UnlockPart(uint64_t device, uint64_t inode, int64_t offset, int64_t length,
                                      const void* owner) {
  std::lock_guard guard(FMutex);
  const auto it = FFiles.find({device, inode});
  if (it == FFiles.end()) return false;
  const bool result = it->second.UnlockPart(offset, length, owner);
  if (it->second.GetNumLocks() == 0) FFiles.erase(it);
  return result;
}

void TCVLProcessLockTable::UnlockParts(uint64_t device, uint64_t inode,
                                       const std::vector<TCVLLockPart>& parts, const void* owner,
                                       std::vector<bool>& released) {
  // Sized and set to false first, so a file without an entry answers false for every part.
  released.assign(parts.size(), false);
  std::lock_guard guard(FMutex);
  const auto it = FFiles.find({device, inode});
  if (it == FFiles.end()) return;
  // Each part works on what the earlier ones left, and a refused part does not stop the rest. From
  // a held [0, 99], freeing 10–19 and then 50–59 leaves [0, 9], [20, 49] and [60, 99].
  for (size_t i = 0; i < parts.size(); ++i)
    released[i] = it->second.UnlockPart(parts[i].Offset, parts[i].Length, owner);
  if (it->second.GetNumLocks() == 0) FFiles.erase(it);
}

void TCVLProcessLockTable::ReleaseOwner(uint64_t device, uint64_t inode, const void* owner,
                                        std::vector<TCVLFileLock>* released) {
  std::lock_guard guard(FMutex);
  const auto it = FFiles.find({device, inode});
  if (it == FFiles.end()) return;
  it->second.ReleaseOwner(owner, released);
  if (it->second.GetNumLocks() == 0) FFiles.erase(it);
}

int32_t TCVLProcessLockTable::GetNumLocks(uint64_t device, uint64_t inode) {
  std::lock_guard guard(FMutex);
  const auto it = FFiles.find({device, inode});
  return it == FFiles.end() ? 0 : it->second.GetNumLocks();
}

TCVLProcessLockTable& TCVLProcessLockTable::Instance() {
  // Built on the first call; the language makes that initialisation safe when several threads
  // arrive together.
  static TCVLProcessLockTable table;
  return table;
}

}  // namespace cvl
