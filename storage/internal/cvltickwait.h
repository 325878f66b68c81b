// A wait counted in centiseconds of an environment's tick count (the unit
// of the lock files' and the session registry's waits), with the pause
// between two tries: 1 ms, doubling up to 10 ms, never past the end. A
// wait for a byte range ends its pause early when a thread of this process
// gives a range back (another process's release is found by the next
// try after the pause).
//
// Thread-safety: none; a wait belongs to the thread that waits.
#pragma once

#include <cstdint>
#include <optional>

namespace cvl {
class TCVLEnvironment;
}

namespace cvl::storage_detail {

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
  /// Sleeps before the next try, or less once a byte range has been given
  /// back in this process since ReleasesSeen (RangeReleases, read before
  /// the try that failed: a release between the try and the pause is not
  /// missed).
  void Pause(uint64_t ReleasesSeen);

 private:
  const TCVLEnvironment& FEnvironment;
  std::optional<uint32_t> FStarted;  // the tick of the first Expired
  uint64_t FLimit;                   // milliseconds
  uint64_t FElapsed = 0;             // at the last Expired
  uint32_t FSleep = 1;               // the next pause
};

/// How many times a thread of this process has given byte ranges back.
uint64_t RangeReleases() noexcept;
/// Counts a release of byte ranges and wakes the waits paused for one.
void RangesReleased() noexcept;

}  // namespace cvl::storage_detail
