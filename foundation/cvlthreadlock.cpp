// Atomic integers, the spinning and the blocking reader/writer locks, the
// critical section, the semaphore and the event.
#include "foundation/cvlthread.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>

#include "foundation/cvlenv.h"

namespace cvl {

// ---------------------------------------------------------------------------
// Interrupting waits

namespace {

thread_local const TCVLWaitInterrupt* tWaitInterrupt = nullptr;

}  // namespace

bool TCVLWaitInterrupt::Check() const noexcept {
  if (GetInterrupted()) return true;
  if (!FWatch) return false;
  try {
    return FWatch();
  } catch (...) {  // a watch that fails does not end the wait
    return false;
  }
}

bool WaitInterrupted() noexcept {
  return tWaitInterrupt != nullptr && tWaitInterrupt->Check();
}

TCVLWaitInterruptScope::TCVLWaitInterruptScope(const TCVLWaitInterrupt* Interrupt) noexcept
    : FPrevious(tWaitInterrupt) {
  tWaitInterrupt = Interrupt;
}

TCVLWaitInterruptScope::~TCVLWaitInterruptScope() {
  tWaitInterrupt = FPrevious;
}

// ---------------------------------------------------------------------------
// Atomic integer operations

int32_t LockedCompareExchange(int32_t& target, int32_t newValue, int32_t comparand) noexcept {
  std::atomic_ref<int32_t>(target).compare_exchange_strong(comparand, newValue);
  return comparand;  // holds the previous value whether or not the swap happened
}

void LockedIncrement(int32_t& target) noexcept {
  std::atomic_ref<int32_t>(target).fetch_add(1);
}

void LockedDecrement(int32_t& target) noexcept {
  std::atomic_ref<int32_t>(target).fetch_sub(1);
}

// ---------------------------------------------------------------------------
// Spinning reader/writer lock

namespace {

// Spins until lock holds a value that accepts(value) and the swap to
// next(value) succeeds, yielding while the value is refused; gives up once
// timeout ms have passed.
template <typename Accepts, typename Next>
bool SpinLock(int32_t& lock, uint32_t timeout, Accepts accepts, Next next) noexcept {
  const TCVLEnvironment& environment = Environment();
  const uint32_t start = environment.GetTickCount();
  uint32_t elapsed = 0;
  bool result = false;
  while (!result && elapsed < timeout) {
    const int32_t value = std::atomic_ref<int32_t>(lock).load();
    if (accepts(value)) {
      result = LockedCompareExchange(lock, next(value), value) == value;
    } else {
      environment.YieldThread();
      elapsed = TCVLEnvironment::CalcElapsedTime(start, environment.GetTickCount());
    }
  }
  return result;
}

}  // namespace

bool ReadLock(int32_t& lock, uint32_t timeout) noexcept {
  return SpinLock(
      lock, timeout, [](int32_t v) { return v >= 0; }, [](int32_t v) { return v + 1; });
}

bool ReadUnlock(int32_t& lock) noexcept {
  for (;;) {
    const int32_t value = std::atomic_ref<int32_t>(lock).load();
    if (value <= 0) return false;
    if (LockedCompareExchange(lock, value - 1, value) == value) return true;
  }
}

bool WriteLock(int32_t& lock, uint32_t timeout) noexcept {
  return SpinLock(
      lock, timeout, [](int32_t v) { return v == 0; }, [](int32_t) { return -1; });
}

bool WriteUnlock(int32_t& lock) noexcept {
  if (std::atomic_ref<int32_t>(lock).load() != -1) return false;
  return LockedCompareExchange(lock, 0, -1) == -1;
}

void TCVLReadWriteSpinLock::BeginRead() noexcept {
  ReadLock(FValue, kCVLInfinite);
}
void TCVLReadWriteSpinLock::EndRead() noexcept {
  ReadUnlock(FValue);
}
void TCVLReadWriteSpinLock::BeginWrite() noexcept {
  WriteLock(FValue, kCVLInfinite);
}
void TCVLReadWriteSpinLock::EndWrite() noexcept {
  WriteUnlock(FValue);
}

// ---------------------------------------------------------------------------
// Critical section: a POSIX mutex of the recursive type, whose unlock by a
// thread that does not hold it fails without effect.

struct TCVLCriticalSection::Handle {
  pthread_mutex_t mutex;
};

TCVLCriticalSection::TCVLCriticalSection() : FHandle(std::make_unique<Handle>()) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&FHandle->mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

TCVLCriticalSection::~TCVLCriticalSection() {
  pthread_mutex_destroy(&FHandle->mutex);
}

void TCVLCriticalSection::Enter() noexcept {
  pthread_mutex_lock(&FHandle->mutex);
}

void TCVLCriticalSection::Leave() noexcept {
  pthread_mutex_unlock(&FHandle->mutex);
}

// ---------------------------------------------------------------------------
// Semaphore and event

struct TCVLSemaphore::Handle {
  std::mutex lock;
  std::condition_variable available;
  int64_t count;
  int64_t maxCount;
};

TCVLSemaphore::TCVLSemaphore(int32_t AInitialCount, int32_t AMaxCount) : FHandle(std::make_unique<Handle>()) {
  FHandle->count = AInitialCount;
  FHandle->maxCount = AMaxCount;
}

TCVLSemaphore::~TCVLSemaphore() = default;

void TCVLSemaphore::Release() noexcept {
  // Notified under the lock: the count lets a waiter through as soon as the
  // lock is free, and that waiter may then destroy the semaphore (an event
  // signalled as the last thing its owner waits for); a notify after the
  // unlock would touch a freed condition variable.
  std::lock_guard guard(FHandle->lock);
  if (FHandle->count >= FHandle->maxCount) return;
  ++FHandle->count;
  FHandle->available.notify_one();
}

int32_t TCVLSemaphore::WaitFor(uint32_t Timeout) noexcept {
  std::unique_lock guard(FHandle->lock);
  const auto signalled = [this] { return FHandle->count > 0; };
  if (Timeout == kCVLInfinite) {
    FHandle->available.wait(guard, signalled);
  } else if (!FHandle->available.wait_for(guard, std::chrono::milliseconds(Timeout), signalled)) {
    return 0;
  }
  --FHandle->count;
  return 1;
}

TCVLEvent::TCVLEvent() : FHandle(0, std::numeric_limits<int32_t>::max()) {}

TCVLEvent::~TCVLEvent() = default;

void TCVLEvent::Signal() noexcept {
  FHandle.Release();
}

int32_t TCVLEvent::WaitFor(uint32_t Timeout) noexcept {
  return FHandle.WaitFor(Timeout);
}

// ---------------------------------------------------------------------------
// Reader/writer lock

struct TCVLReadWriteLock::Handle {
  std::mutex lock;
  std::condition_variable changed;
  int32_t readers = 0;
  bool writer = false;
};

namespace {

// Waits on Changed under Guard until Ready holds, at most Timeout ms
// (kCVLInfinite: forever); whether it holds.
template <typename TReady>
bool WaitUntilReady(std::condition_variable& Changed, std::unique_lock<std::mutex>& Guard, uint32_t Timeout,
                    TReady Ready) {
  if (Timeout == kCVLInfinite) {
    Changed.wait(Guard, Ready);
    return true;
  }
  return Changed.wait_for(Guard, std::chrono::milliseconds(Timeout), Ready);
}

}  // namespace

TCVLReadWriteLock::TCVLReadWriteLock() : FHandle(std::make_unique<Handle>()) {}

TCVLReadWriteLock::~TCVLReadWriteLock() = default;

bool TCVLReadWriteLock::EnterRead(uint32_t WaitTimeout) noexcept {
  std::unique_lock guard(FHandle->lock);
  // Readers are preferred: only a writer inside holds a reader back.
  if (!WaitUntilReady(FHandle->changed, guard, WaitTimeout, [this] { return !FHandle->writer; }))
    return false;
  ++FHandle->readers;
  return true;
}

bool TCVLReadWriteLock::LeaveRead() noexcept {
  // Notified under the lock, as a semaphore's release: a waiter let through
  // may free the lock at once.
  std::lock_guard guard(FHandle->lock);
  // A leave without a reader inside must not drive the count negative, which
  // would let a writer in beside the next reader.
  if (FHandle->readers > 0 && --FHandle->readers == 0) FHandle->changed.notify_all();
  return true;
}

bool TCVLReadWriteLock::EnterWrite(uint32_t WaitTimeout) noexcept {
  std::unique_lock guard(FHandle->lock);
  if (!WaitUntilReady(FHandle->changed, guard, WaitTimeout,
                      [this] { return !FHandle->writer && FHandle->readers == 0; }))
    return false;
  FHandle->writer = true;
  return true;
}

bool TCVLReadWriteLock::LeaveWrite() noexcept {
  std::lock_guard guard(FHandle->lock);
  if (!FHandle->writer) return true;
  FHandle->writer = false;
  FHandle->changed.notify_all();
  return true;
}

}  // namespace cvl
