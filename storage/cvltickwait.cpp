// Waits counted in centiseconds of the tick count.
#include "storage/internal/cvltickwait.h"

#include <algorithm>

#include "foundation/cvlenv.h"
#include "foundation/cvlthread.h"

namespace cvl::storage_detail {

namespace {

constexpr uint64_t kMillisecondsPerTick = 10;  // waits count centiseconds
constexpr uint32_t kLastSleep = 10;            // milliseconds

}  // namespace

TCVLTickWait::TCVLTickWait(const TCVLEnvironment& environment, int32_t wait)
    : FEnvironment(environment),
      // The tick counts whole milliseconds, so a reading can lag the real
      // time by up to one: one tick more makes sure the full wait has passed.
      FLimit(wait > 0 ? static_cast<uint64_t>(wait) * kMillisecondsPerTick + 1 : 0) {}

// The clock is first read when the first try has failed: nearly every try
// succeeds at once and reads none. The wait then counts from that reading,
// so it is never shorter than asked.
bool TCVLTickWait::Expired() {
  if (FLimit == 0 || WaitInterrupted()) return true;
  const uint32_t now = FEnvironment.GetTickCount();
  if (!FStarted) {
    FStarted = now;
    FElapsed = 0;
    return false;
  }
  FElapsed = TCVLEnvironment::CalcElapsedTime(*FStarted, now);
  return FElapsed >= FLimit;
}

void TCVLTickWait::Pause() {
  const uint64_t left = FLimit > FElapsed ? FLimit - FElapsed : 0;
  FEnvironment.Sleep(static_cast<uint32_t>(std::min<uint64_t>(FSleep, left)));
  FSleep = std::min(FSleep * 2, kLastSleep);
}

}  // namespace cvl::storage_detail
