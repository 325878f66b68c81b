// Waits counted in centiseconds of the tick count.
#include "storage/internal/cvltickwait.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "foundation/cvlenv.h"
#include "foundation/cvlthread.h"

namespace cvl::storage_detail {

namespace {

constexpr uint64_t kMillisecondsPerTick = 10;  // waits count centiseconds
constexpr uint32_t kLastSleep = 10;            // milliseconds

// The releases of byte ranges in this process, counted in slots by a hash
// of the range's key. A releaser counts, then looks for waits paused on
// the slot; a wait registers, then looks at the count, both in one order of
// all threads: either the wait sees the new count, or the releaser sees the
// wait and notifies it under the lock it sleeps with.
struct TReleaseSlot {
  std::mutex Lock;
  std::condition_variable Changed;
  std::atomic<uint64_t> Count{0};
  std::atomic<int32_t> Paused{0};
};

constexpr size_t kReleaseSlots = 64;

// The waits paused on any slot: while there are none, a release (a row
// unlock among them) costs one load, not the hash of its key.
std::atomic<int32_t> gPausedAnywhere{0};

TReleaseSlot& SlotOf(const TCVLRangeKey& Range) {
  // Never destroyed: a thread may still wait while the process exits.
  static TReleaseSlot* slots = new TReleaseSlot[kReleaseSlots];
  uint64_t key = Range.File ^ (static_cast<uint64_t>(Range.Offset) * 0x9e3779b97f4a7c15ULL);
  key ^= key >> 29;
  key *= 0xbf58476d1ce4e5b9ULL;
  key ^= key >> 32;
  return slots[key % kReleaseSlots];
}

}  // namespace

TCVLRangeKey RangeKey(std::u16string_view FileName, int64_t Offset) noexcept {
  return {static_cast<uint64_t>(std::hash<std::u16string_view>{}(FileName)), Offset};
}

uint64_t RangeReleases(const TCVLRangeKey& Range) noexcept {
  return SlotOf(Range).Count.load();
}

void RangeReleased(std::u16string_view FileName, int64_t Offset) noexcept {
  // A wait that registers after this look pauses at most once for nothing.
  if (gPausedAnywhere.load() == 0) return;
  TReleaseSlot& slot = SlotOf(RangeKey(FileName, Offset));
  slot.Count.fetch_add(1);
  if (slot.Paused.load() == 0) return;
  std::lock_guard<std::mutex> lock(slot.Lock);
  slot.Changed.notify_all();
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

void TCVLTickWait::Pause(const TCVLRangeKey& Range, uint64_t ReleasesSeen) {
  const uint64_t left = FLimit > FElapsed ? FLimit - FElapsed : 0;
  const auto pause = std::chrono::milliseconds(std::min<uint64_t>(FSleep, left));
  TReleaseSlot& slot = SlotOf(Range);
  {
    std::unique_lock<std::mutex> lock(slot.Lock);
    gPausedAnywhere.fetch_add(1);
    slot.Paused.fetch_add(1);
    slot.Changed.wait_for(lock, pause, [&] { return slot.Count.load() != ReleasesSeen; });
    slot.Paused.fetch_sub(1);
    gPausedAnywhere.fetch_sub(1);
  }
  FSleep = std::min(FSleep * 2, kLastSleep);
}

}  // namespace cvl::storage_detail
