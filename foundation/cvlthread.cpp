// The thread base class and the timer.
#include "foundation/cvlthread.h"

#include <pthread.h>

#include <cstring>

#include "foundation/cvlenv.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlrandom.h"
#include "foundation/cvlstring.h"

namespace cvl {

namespace {

static_assert(sizeof(pthread_t) <= sizeof(uintptr_t), "a thread identifier must fit an unsigned pointer");

uintptr_t ToThreadID(pthread_t thread) noexcept {
  uintptr_t id = 0;
  std::memcpy(&id, &thread, sizeof thread);
  return id;
}

pthread_t ToPlatformThread(uintptr_t id) noexcept {
  pthread_t thread;
  std::memcpy(&thread, &id, sizeof thread);
  return thread;
}

bool IsCallingThread(uintptr_t id) {
  return id != 0 && id == Environment().GetThreadID();
}

}  // namespace

// ---------------------------------------------------------------------------
// Thread

TCVLThread::TCVLThread(TCVLThreadPriority /*ThreadPriority: not applied*/) {}

TCVLThread::~TCVLThread() {
  StopThread();
  const uintptr_t id = FThreadID.exchange(0);
  if (id != 0) pthread_detach(ToPlatformThread(id));
  FThreadHandle = 0;
}

void TCVLThread::CheckThreadError(int32_t ErrorCode) {
  if (ErrorCode == 0) return;
  throw EGeneralException(FormatString(u"Thread error: %s (%s)",
                                       {Environment().ErrorMessage(ErrorCode), IntToString(ErrorCode)}));
}

void TCVLThread::Start() {
  if (FStarted) return;
  FThreadHandle = 0;
  pthread_t thread;
  CheckThreadError(pthread_create(&thread, nullptr, &TCVLThread::ThreadProc, this));
  FThreadID = ToThreadID(thread);
  // The new thread waits for this store before it runs the body: from here
  // on it may finish and free this object, so Start touches nothing more.
  FStarted.store(true);
}

void* TCVLThread::ThreadProc(void* argument) {
  auto* thread = static_cast<TCVLThread*>(argument);
  while (!thread->FStarted.load()) Environment().YieldThread();
  try {
    if (!thread->FTerminated) thread->Execute();
  } catch (...) {
    // An exception that escaped the body ends the thread quietly.
  }
  ReleaseThreadRandomState();
  const bool freeThread = thread->FFreeOnTerminate;
  try {
    thread->DoTerminate();
  } catch (...) {
    // Nor does one from the termination handler go further.
  }
  // Once finished, the owner may free the object: touch it no more unless
  // the thread frees it itself.
  thread->FFinished = true;
  if (freeThread) delete thread;
  return nullptr;
}

void TCVLThread::Terminate() {
  FTerminated = true;
}

void TCVLThread::DoTerminate() {
  if (FOnTerminate) FOnTerminate(this);
}

uint32_t TCVLThread::WaitFor() {
  const uintptr_t id = FThreadID.exchange(0);
  if (id != 0) {
    const int error = pthread_join(ToPlatformThread(id), nullptr);
    if (error != 0) {
      FThreadID = id;  // still joinable: a later detach releases it
      CheckThreadError(error);
    }
  }
  return 0;
}

void TCVLThread::StopThread() {
  if (!FStarted || FFinished) return;
  Terminate();
  WaitFor();
}

// ---------------------------------------------------------------------------
// Timer thread

TCVLTimerThread::TCVLTimerThread(TCVLThreadTimer* ATimer, uint32_t IntervalToUse)
    : TCVLThread(TCVLThreadPriority::tpLower), FTimer(ATimer), FInterval(IntervalToUse) {}

TCVLTimerThread::~TCVLTimerThread() {
  StopThread();
}

void TCVLTimerThread::Stop() {
  Terminate();
  FEvent.Signal();
}

void TCVLTimerThread::Execute() {
  while (!GetTerminated()) {
    const bool signalled = FEvent.WaitFor(FInterval) != 0;
    if (GetTerminated()) break;
    if (signalled) {
      Terminate();
    } else {
      FTimer->FireTimer();  // may free this thread's timer: touch it no more
    }
  }
}

// ---------------------------------------------------------------------------
// Timer

TCVLThreadTimer::TCVLThreadTimer() = default;

TCVLThreadTimer::~TCVLThreadTimer() {
  FEnabled = false;
  UpdateTimer();
}

void TCVLThreadTimer::SetEnabled(bool value) {
  if (value == FEnabled) return;
  StopTimerThread();
  FEnabled = value;
  UpdateTimer();
}

void TCVLThreadTimer::SetInterval(uint32_t value) {
  if (value == FInterval) return;
  StopTimerThread();
  FInterval = value;
  UpdateTimer();
}

void TCVLThreadTimer::SetOnTimer(TCVLNotifyEvent value) {
  // The old thread is gone (or is the caller) before the handler changes.
  StopTimerThread();
  FOnTimer = std::move(value);
  UpdateTimer();
}

void TCVLThreadTimer::StopTimerThread() {
  if (!FThread) return;
  FThread->Stop();
  if (IsCallingThread(FThread->GetThreadID())) {
    // Changed from its own handler: the thread cannot wait for itself; it
    // ends when the handler returns and frees itself.
    FThread->SetFreeOnTerminate(true);
    [[maybe_unused]] TCVLTimerThread* ownedByItself = FThread.release();
  } else {
    FThread->WaitFor();
    FThread.reset();
  }
}

void TCVLThreadTimer::UpdateTimer() {
  StopTimerThread();
  if (FInterval != 0 && FEnabled && FOnTimer) {
    // Set before the thread runs, so that its handler finds it.
    FThread = std::make_unique<TCVLTimerThread>(this, FInterval);
    TCVLScopeExit freeOnFailure([&] { FThread.reset(); });
    FThread->Start();
    freeOnFailure.Release();
  }
}

void TCVLThreadTimer::FireTimer() {
  // A copy: the handler may replace itself or free the timer while it runs.
  const TCVLNotifyEvent handler = FOnTimer;
  if (handler) handler(this);
}

}  // namespace cvl
