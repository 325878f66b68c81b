// Waits counted in centiseconds of the tick count.
#include "storage/internal/cvltickwait.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "foundation/cvlenv.h"
#include "foundation/cvlthread.h"

namespace cvl::storage_detail {

namespace {

constexpr uint64_t kMillisecondsPerTick = 10;  // waits count centiseconds
constexpr uint32_t kLastSleep = 10;            // milliseconds

// The releases of byte ranges in this process. A releaser counts, then
// looks for paused waits; a wait registers, then looks at the count, both
// in one order of all threads: either the wait sees the new count, or the
// releaser sees the wait and notifies it under the lock it sleeps with.
struct TReleaseSignal {
  std::mutex Lock;
  std::condition_variable Changed;
  std::atomic<uint64_t> Count{0};
  std::atomic<int32_t> Paused{0};
};

TReleaseSignal& Releases() {
  // Never destroyed: a thread may still wait while the process exits.
  static TReleaseSignal* signal = new TReleaseSignal;
  return *signal;
}

}  // namespace

uint64_t RangeReleases() noexcept {
  return Releases().Count.load();
}

void RangesReleased() noexcept {
  TReleaseSignal& signal = Releases();
  signal.Count.fetch_add(1);
  if (signal.Paused.load() == 0) return;
  std::lock_guard<std::mutex> lock(signal.Lock);
  signal.Changed.notify_all();
}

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

void TCVLTickWait::Pause(uint64_t ReleasesSeen) {
  const uint64_t left = FLimit > FElapsed ? FLimit - FElapsed : 0;
  const auto pause = std::chrono::milliseconds(std::min<uint64_t>(FSleep, left));
  TReleaseSignal& signal = Releases();
  {
    std::unique_lock<std::mutex> lock(signal.Lock);
    signal.Paused.fetch_add(1);
    signal.Changed.wait_for(lock, pause, [&] { return signal.Count.load() != ReleasesSeen; });
    signal.Paused.fetch_sub(1);
  }
  FSleep = std::min(FSleep * 2, kLastSleep);
}

}  // namespace cvl::storage_detail
