// Locked byte ranges held inside the process: the sorted list of ranges that
// a file object keeps (each range with the stream that holds it), and the
// process-wide table that keeps such a list per file on disk, so that two
// streams of one process exclude each other on a shared descriptor exactly
// as two processes do.
//
// A range is refused when it overlaps any held range, whoever holds it. The
// list takes a range at either end without moving the others: a caller that
// locks many ranges from the highest down, or releases them from the lowest
// up, pays for the search alone. Not thread-safe by itself: a file object guards its list with its lock
// section; the process table has a mutex of its own.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "foundation/cvlcommon.h"

namespace cvl {

/// Bytes [Offset, Offset + Length − 1] to be given back.
struct TCVLLockPart {
  int64_t Offset = 0;
  int64_t Length = 0;
};

/// One locked byte range.
struct TCVLFileLock {
  int64_t BeginOffset = 0;
  int64_t EndOffset = 0;  ///< inclusive: BeginOffset + ByteLength − 1
  int64_t ByteLength = 0;
  const void* Owner = nullptr;  ///< the stream that holds it (null: no owner)
};

/// Held ranges sorted by their first byte; no two overlap.
class TCVLFileLocks {
 public:
  /// Adds the range unless it overlaps a held one; false when refused. A
  /// negative offset, a length below 1 or a range past the 64-bit end is
  /// refused.
  bool Lock(int64_t offset, int64_t length, const void* owner);
  /// Removes the range that begins at offset (its length is not compared);
  /// false when none begins there, or when owner is given and the range is
  /// another owner's.
  bool Unlock(int64_t offset, const void* owner);
  /// Removes the bytes [offset, offset + length − 1] from the one held range
  /// that covers them all, keeping what lies before and after them as
  /// ranges of their own; false when no range of owner (when given) covers
  /// them or the length is below 1.
  bool UnlockPart(int64_t offset, int64_t length, const void* owner);
  /// Removes every range of owner, appending each removed one to released
  /// when given.
  void ReleaseOwner(const void* owner, std::vector<TCVLFileLock>* released);
  void Clear() noexcept { FLocks.clear(); }
  /// Whether any held range has a byte in [first, last] (false when last
  /// lies before first).
  bool HoldsAnyIn(int64_t first, int64_t last) const noexcept;
  /// The range that begins at offset; null when none does.
  const TCVLFileLock* LockAt(int64_t offset) const noexcept;

  int32_t GetNumLocks() const noexcept { return static_cast<int32_t>(FLocks.size()); }
  const TCVLFileLock& GetLock(int32_t index) const { return FLocks.at(static_cast<size_t>(index)); }

 private:
  // The index of the first range beginning at or after offset.
  size_t Find(int64_t offset) const noexcept;

  std::deque<TCVLFileLock> FLocks;
};

/// The ranges that this process holds on operating-system files, by file
/// (device and inode). Process-wide; every operation is serialised.
class TCVLProcessLockTable {
 public:
  bool Lock(uint64_t device, uint64_t inode, int64_t offset, int64_t length, const void* owner);
  bool Unlock(uint64_t device, uint64_t inode, int64_t offset, const void* owner,
              TCVLFileLock* released = nullptr);
  bool UnlockPart(uint64_t device, uint64_t inode, int64_t offset, int64_t length, const void* owner);
  /// UnlockPart for each part in turn, under one hold of the table; the
  /// answer of each goes to released (resized to the parts).
  void UnlockParts(uint64_t device, uint64_t inode, const std::vector<TCVLLockPart>& parts, const void* owner,
                   std::vector<bool>& released);
  void ReleaseOwner(uint64_t device, uint64_t inode, const void* owner, std::vector<TCVLFileLock>* released);
  /// The number of ranges held on a file (for tests and statistics).
  int32_t GetNumLocks(uint64_t device, uint64_t inode);

  /// The table of this process.
  static TCVLProcessLockTable& Instance();

 private:
  std::mutex FMutex;
  std::map<std::pair<uint64_t, uint64_t>, TCVLFileLocks> FFiles;
};

}  // namespace cvl
