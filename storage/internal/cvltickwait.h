// A wait counted in centiseconds of an environment's tick count (the unit
// of the lock files' and the session registry's waits), with the pause
// between two tries: 1 ms, doubling up to 10 ms, never past the end.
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

 private:
  const TCVLEnvironment& FEnvironment;
  std::optional<uint32_t> FStarted;  // the tick of the first Expired
  uint64_t FLimit;                   // milliseconds
  uint64_t FElapsed = 0;             // at the last Expired
  uint32_t FSleep = 1;               // the next pause
};

}  // namespace cvl::storage_detail
