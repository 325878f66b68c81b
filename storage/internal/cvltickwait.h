// A wait counted in centiseconds of an environment's tick count (the unit
// of the lock files' and the session registry's waits), with the pause
// between two tries: 1 ms, doubling up to 10 ms, never past the end. A
// wait for a byte range ends its pause early when a thread of this process
// gives back a range of the same file that begins at the same offset
// (another process's release, or one of a range that only overlaps, is
// found by the next try after the pause).
//
// Thread-safety: none; a wait belongs to the thread that waits.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace cvl {
class TCVLEnvironment;
}

namespace cvl::storage_detail {

/// A byte range as its waits and releases name it: a hash of its file's
/// name (the file objects of one file may differ between the engines of a
/// process) and the offset it begins at.
struct TCVLRangeKey {
  uint64_t File;
  int64_t Offset;
};
/// The key of the range of the file FileName that begins at Offset.
TCVLRangeKey RangeKey(std::u16string_view FileName, int64_t Offset) noexcept;

class TCVLTickWait {
 public:
  /// A wait of 0 or below is over after the first try; a longer one
  /// starts at the first Expired (after the first failed try).
  TCVLTickWait(const TCVLEnvironment& environment, int32_t wait);

  /// Whether the whole wait has passed, or the interrupt the thread
  /// watches was set (TCVLWaitInterrupt).
  bool Expired();
  /// Sleeps before the next try (call when not expired).
  void Pause();
  /// Sleeps before the next try, or less once Range has been given back in
  /// this process since ReleasesSeen (RangeReleases, read before the try
  /// that failed: a release between the try and the pause is not missed).
  void Pause(const TCVLRangeKey& Range, uint64_t ReleasesSeen);

 private:
  const TCVLEnvironment& FEnvironment;
  std::optional<uint32_t> FStarted;  // the tick of the first Expired
  uint64_t FLimit;                   // milliseconds
  uint64_t FElapsed = 0;             // at the last Expired
  uint32_t FSleep = 1;               // the next pause
};

/// A count of the releases of Range by the threads of this process while
/// some wait was paused (ranges of other keys may share it: a wait may end
/// its pause for nothing; a release just before a wait pauses may go
/// unseen, and the wait then tries again after its pause, as without it).
uint64_t RangeReleases(const TCVLRangeKey& Range) noexcept;
/// Counts a release of the range of FileName that begins at Offset and
/// wakes the waits paused for it; nothing while no wait is paused.
void RangeReleased(std::u16string_view FileName, int64_t Offset) noexcept;

}  // namespace cvl::storage_detail
