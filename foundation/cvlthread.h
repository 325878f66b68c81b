// Threads, locks, events and timers: the engine's process-local
// synchronisation.
//
// TCVLThread is the base of every thread the engine creates (timer threads,
// the script debugger's thread, the server's threads). A thread object is
// constructed first and started by an explicit Start(): C++ does not dispatch
// to a descendant's Execute from a constructor. TCVLThreadTimer calls a
// handler at an interval on a thread of its own. The locks are a recursive
// mutex (TCVLCriticalSection), a blocking reader/writer lock with timeouts
// that prefers readers (TCVLReadWriteLock), a spinning reader/writer lock on
// one integer (TCVLReadWriteSpinLock and ReadLock ... WriteUnlock), a counted
// event (TCVLEvent) and a counting semaphore (TCVLSemaphore), beside the
// atomic integer operations. A thread's lock waits can be ended early
// through the interrupt it watches (TCVLWaitInterrupt).
//
// Timeouts are milliseconds; kCVLInfinite (FFFFFFFF hex) waits forever.
// Every class here except TCVLThreadTimer may be shared between threads; a
// timer belongs to one thread at a time (its owner, or its own handler).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "foundation/cvlcommon.h"

namespace cvl {

/// The timeout that waits forever.
inline constexpr uint32_t kCVLInfinite = 0xFFFFFFFFu;

/// An event handler that receives the object that raised it.
using TCVLNotifyEvent = std::function<void(TCVLBaseObject* sender)>;

/// Scheduling priorities; accepted by threads and not applied on this platform.
enum class TCVLThreadPriority : int32_t {
  tpIdle = 0,
  tpLowest = 1,
  tpLower = 2,
  tpNormal = 3,
  tpHigher = 4,
  tpHighest = 5,
  tpTimeCritical = 6,
};

// ---------------------------------------------------------------------------
// Atomic integer operations (full ordering)

/// Stores newValue into target when target equals comparand; returns the
/// previous value of target in every case.
int32_t LockedCompareExchange(int32_t& target, int32_t newValue, int32_t comparand) noexcept;
/// Adds 1 to target atomically.
void LockedIncrement(int32_t& target) noexcept;
/// Subtracts 1 from target atomically.
void LockedDecrement(int32_t& target) noexcept;

// ---------------------------------------------------------------------------
// Spinning reader/writer lock on one integer: 0 free, n > 0 held by n
// readers, −1 held by a writer. Not recursive. The waits yield the processor
// and give up once timeout milliseconds have passed (timeout 0: no attempt).

/// Takes the lock for reading; False when the time ran out.
bool ReadLock(int32_t& lock, uint32_t timeout) noexcept;
/// Releases one reader; False when no reader held the lock.
bool ReadUnlock(int32_t& lock) noexcept;
/// Takes the lock for writing (only a free lock); False when the time ran out.
bool WriteLock(int32_t& lock, uint32_t timeout) noexcept;
/// Releases the writer; False when no writer held the lock.
bool WriteUnlock(int32_t& lock) noexcept;

/// The spinning reader/writer lock as an object; Begin waits forever.
class TCVLReadWriteSpinLock : public TCVLBaseObject {
 public:
  void BeginRead() noexcept;
  void EndRead() noexcept;
  void BeginWrite() noexcept;
  void EndWrite() noexcept;

 private:
  int32_t FValue = 0;  // the lock integer
};

// ---------------------------------------------------------------------------
// Blocking primitives

/// A recursive mutex: the holder may enter again and leaves as often as it
/// entered. Leave by a thread that does not hold it does nothing.
class TCVLCriticalSection : public TCVLBaseObject {
 public:
  TCVLCriticalSection();
  ~TCVLCriticalSection() override;
  void Enter() noexcept;
  void Leave() noexcept;

 private:
  struct Handle;
  std::unique_ptr<Handle> FHandle;
};

/// A counting semaphore with timed waits. Its count never exceeds the maximum
/// given to the constructor: a Release at the maximum does nothing.
class TCVLSemaphore : public TCVLBaseObject {
 public:
  TCVLSemaphore(int32_t AInitialCount, int32_t AMaxCount);
  ~TCVLSemaphore() override;
  /// Adds one count (up to the maximum), letting one wait through.
  void Release() noexcept;
  /// Takes one count, waiting up to Timeout ms (kCVLInfinite: forever).
  /// 1 when a count was taken, 0 when the time ran out.
  int32_t WaitFor(uint32_t Timeout) noexcept;

 private:
  struct Handle;
  std::unique_ptr<Handle> FHandle;
};

/// A counted event: it starts unsignalled; each Signal lets exactly one wait
/// through, now or later (signals are never lost; there is no reset).
class TCVLEvent : public TCVLBaseObject {
 public:
  TCVLEvent();
  ~TCVLEvent() override;
  void Signal() noexcept;
  /// 1 when a signal was taken, 0 when Timeout ms (kCVLInfinite: forever) ran out.
  int32_t WaitFor(uint32_t Timeout) noexcept;

 private:
  TCVLSemaphore FHandle;
};

/// A reader/writer lock with timeouts. Readers share it and are preferred: a
/// reader arriving while readers hold it enters even when a writer waits. No
/// owner and no recursion: asking again for either side while holding the
/// write side waits until the timeout.
class TCVLReadWriteLock : public TCVLBaseObject {
 public:
  TCVLReadWriteLock();
  /// True when the lock was had for reading within WaitTimeout ms.
  bool EnterRead(uint32_t WaitTimeout) noexcept;
  /// Releases one reader; always True.
  bool LeaveRead() noexcept;
  /// True when the lock was had for writing within WaitTimeout ms.
  bool EnterWrite(uint32_t WaitTimeout) noexcept;
  /// Releases the writer; always True.
  bool LeaveWrite() noexcept;

  ~TCVLReadWriteLock() override;

 private:
  // The readers inside and whether a writer is: one short critical section
  // per enter or leave, so that many readers at once never queue behind
  // each other.
  struct Handle;
  std::unique_ptr<Handle> FHandle;
};

// ---------------------------------------------------------------------------
// Interrupting waits for locks

/// A flag that ends the lock waits of the threads that watch it: a thread
/// installs one for a stretch of work (TCVLWaitInterruptScope), and once any
/// thread sets it, the retries of lock files, row locks, the session
/// registry and the in-process read/write locks give up at their next look
/// instead of waiting out their time (the lock then fails as when the time
/// ran out). A lock that is free is still taken.
///
/// A watch, when set, is asked too by the thread that watches the interrupt
/// at each look: its waits also end once it answers true (a server
/// connection's waits end when its client has gone). It is set while no
/// thread watches the interrupt, and asked on the watching thread only.
class TCVLWaitInterrupt {
 public:
  void Interrupt() noexcept { FInterrupted.store(true); }
  bool GetInterrupted() const noexcept { return FInterrupted.load(); }
  void SetWatch(std::function<bool()> Watch) { FWatch = std::move(Watch); }
  /// Set, or the watch answers true.
  bool Check() const noexcept;

 private:
  std::atomic<bool> FInterrupted{false};
  std::function<bool()> FWatch;
};

/// Whether the interrupt the calling thread watches is set (false when it
/// watches none).
bool WaitInterrupted() noexcept;

/// Makes the calling thread watch Interrupt (null: none) until the scope
/// ends, then the one it watched before.
class TCVLWaitInterruptScope {
 public:
  explicit TCVLWaitInterruptScope(const TCVLWaitInterrupt* Interrupt) noexcept;
  ~TCVLWaitInterruptScope();
  TCVLWaitInterruptScope(const TCVLWaitInterruptScope&) = delete;
  TCVLWaitInterruptScope& operator=(const TCVLWaitInterruptScope&) = delete;

 private:
  const TCVLWaitInterrupt* FPrevious;
};

// ---------------------------------------------------------------------------
// Threads

/// Base of the engine's threads. A descendant implements Execute, which
/// polls GetTerminated. Start runs the thread; when Execute returns (or
/// raises: the exception is dropped) the thread calls DoTerminate (the
/// OnTerminate handler, on the thread itself), marks itself finished and, with
/// FreeOnTerminate, frees its own object. Freeing a running thread object
/// terminates it and waits for it. A descendant whose Execute uses members of
/// its own must call StopThread in its destructor, before those members go.
class TCVLThread : public TCVLHandleObject {
 public:
  /// The priority is accepted and ignored. The thread does not run until Start.
  explicit TCVLThread(TCVLThreadPriority ThreadPriority);
  ~TCVLThread() override;

  /// Creates the platform thread running Execute; a failure raises
  /// EGeneralException "Thread error: <text> (<code>)". Nothing when started.
  void Start();
  /// Asks the body to end (sets the flag that Execute polls).
  virtual void Terminate();
  /// Waits for the platform thread to end and releases it; always 0. A join
  /// that fails (such as a thread waiting for itself) raises like Start.
  uint32_t WaitFor();

  bool GetFreeOnTerminate() const noexcept { return FFreeOnTerminate; }
  void SetFreeOnTerminate(bool value) noexcept { FFreeOnTerminate = value; }
  /// Always 0 on this platform.
  int32_t GetThreadHandle() const noexcept { return FThreadHandle; }
  /// The platform thread's identifier; 0 before Start and once joined or detached.
  uintptr_t GetThreadID() const noexcept { return FThreadID; }
  const TCVLNotifyEvent& GetOnTerminate() const noexcept { return FOnTerminate; }
  void SetOnTerminate(TCVLNotifyEvent value) { FOnTerminate = std::move(value); }

 protected:
  /// Calls OnTerminate with the thread as sender, when assigned.
  virtual void DoTerminate();
  /// The thread body.
  virtual void Execute() = 0;

  bool GetTerminated() const noexcept { return FTerminated; }
  bool GetStarted() const noexcept { return FStarted; }
  bool GetFinished() const noexcept { return FFinished; }
  /// Raises the thread error for a platform error code (nothing for 0).
  static void CheckThreadError(int32_t ErrorCode);
  /// When the thread runs: Terminate (the descendant's, when called from its
  /// destructor) and WaitFor.
  void StopThread();

 private:
  static void* ThreadProc(void* argument);

  int32_t FThreadHandle = 0;
  std::atomic<uintptr_t> FThreadID{0};
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFreeOnTerminate{false};
  std::atomic<bool> FStarted{false};  // also releases the new thread once Start is done
  std::atomic<bool> FFinished{false};
  int32_t FReturnValue = 0;  // handed to the platform when the thread ends
  TCVLNotifyEvent FOnTerminate;
};

class TCVLThreadTimer;

/// The thread of a timer: waits for the interval, calls the timer's handler,
/// and repeats until stopped.
class TCVLTimerThread : public TCVLThread {
 public:
  TCVLTimerThread(TCVLThreadTimer* ATimer, uint32_t IntervalToUse);
  /// Terminates and waits, which lasts until the current interval ran out
  /// unless Stop was called first.
  ~TCVLTimerThread() override;
  /// Terminates the thread and wakes it at once.
  void Stop();

  TCVLThreadTimer* GetTimer() const noexcept { return FTimer; }
  uint32_t GetInterval() const noexcept { return FInterval; }

 protected:
  void Execute() override;

 private:
  TCVLEvent FEvent;
  TCVLThreadTimer* FTimer;  // not owned
  uint32_t FInterval;
};

/// Calls OnTimer on a thread of its own every Interval ms once enabled: the
/// first call one interval after enabling, each later one an interval after
/// the previous handler returned. Each change of Enabled, Interval or OnTimer
/// replaces the thread. A handler may change or free its own timer: its
/// thread then ends and frees itself after the handler returns.
class TCVLThreadTimer : public TCVLBaseObject {
 public:
  TCVLThreadTimer();
  ~TCVLThreadTimer() override;

  bool GetEnabled() const noexcept { return FEnabled; }
  void SetEnabled(bool value);
  uint32_t GetInterval() const noexcept { return FInterval; }
  void SetInterval(uint32_t value);
  const TCVLNotifyEvent& GetOnTimer() const noexcept { return FOnTimer; }
  void SetOnTimer(TCVLNotifyEvent value);

 private:
  friend class TCVLTimerThread;
  /// Stops the current thread: joined from another thread, left to end and
  /// free itself when called from the timer's own thread.
  void StopTimerThread();
  /// Replaces the thread after a change (the handler is assigned in between).
  void UpdateTimer();
  /// Runs on the timer thread: calls OnTimer with the timer as sender.
  void FireTimer();

  uint32_t FInterval = 1000;
  std::unique_ptr<TCVLTimerThread> FThread;
  TCVLNotifyEvent FOnTimer;
  bool FEnabled = false;
};

}  // namespace cvl
