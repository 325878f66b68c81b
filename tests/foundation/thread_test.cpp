#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/cvlerror.h"
#include "foundation/cvlthread.h"
#include "support/cvltest.h"

namespace cvl {
namespace {

using Clock = std::chrono::steady_clock;

// Generous bound for anything that should happen "soon" on a loaded machine.
constexpr uint32_t kPatience = 10000;

// Built with ThreadSanitizer (the tsan preset), which reports two misuses
// that tests here make on purpose.
#ifdef CVL_TSAN
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif

int64_t MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// ---------------------------------------------------------------------------
// Atomic integers and the spinning lock

TEST(ThreadAtomicTest, CompareExchangeReturnsThePreviousValue) {
  struct Case {
    int32_t target, newValue, comparand, result, after;
  };
  for (const Case& c : {Case{5, 7, 5, 5, 7}, Case{5, 7, 6, 5, 5}, Case{-1, 0, -1, -1, 0}}) {
    int32_t target = c.target;
    EXPECT_EQ(LockedCompareExchange(target, c.newValue, c.comparand), c.result);
    EXPECT_EQ(target, c.after);
  }
}

TEST(ThreadAtomicTest, IncrementsFromSeveralThreadsAreNotLost) {
  int32_t counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&counter, t] {
      for (int i = 0; i < 5000; ++i) {
        LockedIncrement(counter);
        if (t % 2 == 1) LockedDecrement(counter);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(counter, 10000);
}

TEST(ThreadSpinLockTest, StatesAndRefusals) {
  int32_t lock = 0;
  EXPECT_FALSE(WriteUnlock(lock));  // free
  EXPECT_FALSE(ReadUnlock(lock));
  EXPECT_FALSE(ReadLock(lock, 0));  // timeout 0: no attempt
  EXPECT_EQ(lock, 0);

  EXPECT_TRUE(ReadLock(lock, kPatience));
  EXPECT_TRUE(ReadLock(lock, kPatience));
  EXPECT_EQ(lock, 2);
  const Clock::time_point start = Clock::now();
  EXPECT_FALSE(WriteLock(lock, 0));
  EXPECT_FALSE(WriteUnlock(lock));  // held by readers, not by a writer
  EXPECT_TRUE(ReadUnlock(lock));
  EXPECT_TRUE(ReadUnlock(lock));
  EXPECT_LT(MillisecondsSince(start), kPatience);  // no wait for a patience

  EXPECT_TRUE(WriteLock(lock, kPatience));
  EXPECT_EQ(lock, -1);
  EXPECT_FALSE(ReadLock(lock, 20));  // gives up after about 20 ms
  EXPECT_FALSE(WriteLock(lock, 20));
  EXPECT_GE(MillisecondsSince(start), 35);
  EXPECT_FALSE(ReadUnlock(lock));
  EXPECT_TRUE(WriteUnlock(lock));
  EXPECT_EQ(lock, 0);
}

TEST(ThreadSpinLockTest, WriterExcludesEveryoneAcrossThreads) {
  TCVLReadWriteSpinLock lock;
  int32_t inside = 0;  // writers inside; checked by every holder
  int32_t violations = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        lock.BeginWrite();
        if (++inside != 1) ++violations;
        --inside;
        lock.EndWrite();
        lock.BeginRead();
        if (inside != 0) ++violations;
        lock.EndRead();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(violations, 0);
}

// ---------------------------------------------------------------------------
// Events, semaphores and locks

TEST(ThreadEventTest, SignalsAreCountedAndEachReleasesOneWait) {
  TCVLEvent event;
  event.Signal();
  event.Signal();
  EXPECT_EQ(event.WaitFor(0), 1);
  EXPECT_EQ(event.WaitFor(kCVLInfinite), 1);
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(event.WaitFor(10), 0);
  EXPECT_GE(MillisecondsSince(start), 9);

  // A wait forever is released by a signal from another thread.
  std::thread signaller([&event] { event.Signal(); });
  EXPECT_EQ(event.WaitFor(kCVLInfinite), 1);
  signaller.join();
  EXPECT_EQ(event.WaitFor(0), 0);
}

TEST(ThreadEventTest, WaiterMayFreeTheObjectOnceItsWaitReturns) {
  // The signalling thread must be done with the object by the time the wait
  // returns: the waiter frees it at once. Repeated, so that the signaller is
  // caught in every phase of Release (the sanitizer builds report a late
  // touch as a use after free or a race with the destruction).
  constexpr int kRounds = 300;
  for (int round = 0; round < kRounds; ++round) {
    auto event = std::make_unique<TCVLEvent>();
    std::thread signaller([target = event.get()] { target->Signal(); });
    ASSERT_EQ(event->WaitFor(kPatience), 1);
    event.reset();
    signaller.join();

    auto semaphore = std::make_unique<TCVLSemaphore>(0, 1);
    std::thread releaser([target = semaphore.get()] { target->Release(); });
    ASSERT_EQ(semaphore->WaitFor(kPatience), 1);
    semaphore.reset();
    releaser.join();
  }
}

TEST(ThreadEventTest, SemaphoreKeepsToItsMaximum) {
  TCVLSemaphore semaphore(1, 2);
  semaphore.Release();
  semaphore.Release();  // beyond the maximum of 2: dropped
  EXPECT_EQ(semaphore.WaitFor(0), 1);
  EXPECT_EQ(semaphore.WaitFor(0), 1);
  EXPECT_EQ(semaphore.WaitFor(0), 0);
}

TEST(ThreadReadWriteLockTest, ReaderBlocksWriterAndReadersShare) {
  TCVLReadWriteLock lock;
  ASSERT_TRUE(lock.EnterRead(0));
  Clock::time_point start = Clock::now();
  EXPECT_FALSE(lock.EnterWrite(100));
  EXPECT_GE(MillisecondsSince(start), 95);
  start = Clock::now();
  EXPECT_TRUE(lock.EnterRead(0));  // a second reader enters at once
  EXPECT_TRUE(lock.LeaveRead());
  EXPECT_FALSE(lock.EnterWrite(0));  // one reader still inside
  EXPECT_TRUE(lock.LeaveRead());
  EXPECT_TRUE(lock.EnterWrite(0));
  EXPECT_TRUE(lock.LeaveWrite());
}

TEST(ThreadReadWriteLockTest, FailedReadUnderAWriterLeavesNoReaderBehind) {
  TCVLReadWriteLock lock;
  ASSERT_TRUE(lock.EnterWrite(0));
  EXPECT_FALSE(lock.EnterRead(50));
  EXPECT_FALSE(lock.EnterWrite(0));  // not recursive
  EXPECT_TRUE(lock.LeaveWrite());
  // Had the failed reader stayed counted, this reader would enter without the
  // write side and the writer below would get in beside it.
  ASSERT_TRUE(lock.EnterRead(0));
  EXPECT_FALSE(lock.EnterWrite(0));
  EXPECT_TRUE(lock.LeaveRead());
  EXPECT_TRUE(lock.EnterWrite(0));
  EXPECT_TRUE(lock.LeaveWrite());
}

TEST(ThreadReadWriteLockTest, StrayLeavesAdmitNoSecondHolder) {
  TCVLReadWriteLock lock;
  EXPECT_TRUE(lock.LeaveWrite());
  EXPECT_TRUE(lock.LeaveRead());
  ASSERT_TRUE(lock.EnterWrite(0));
  EXPECT_FALSE(lock.EnterWrite(0));
  EXPECT_FALSE(lock.EnterRead(0));
  EXPECT_TRUE(lock.LeaveWrite());
  // Nor does a stray leave of the write side while a reader is inside.
  ASSERT_TRUE(lock.EnterRead(0));
  EXPECT_TRUE(lock.LeaveWrite());
  EXPECT_FALSE(lock.EnterWrite(0));
  EXPECT_TRUE(lock.LeaveRead());
  EXPECT_TRUE(lock.EnterWrite(0));
  EXPECT_TRUE(lock.LeaveWrite());
}

TEST(ThreadReadWriteLockTest, ReadersArePreferredAndTheWaitingWriterFollows) {
  TCVLReadWriteLock lock;
  ASSERT_TRUE(lock.EnterRead(0));
  TCVLEvent writerIn;
  std::thread writer([&] {
    if (lock.EnterWrite(kCVLInfinite)) {
      writerIn.Signal();
      lock.LeaveWrite();
    }
  });
  EXPECT_EQ(writerIn.WaitFor(30), 0);  // the writer waits behind the reader
  EXPECT_TRUE(lock.EnterRead(0));      // and does not hold back a new reader
  lock.LeaveRead();
  EXPECT_EQ(writerIn.WaitFor(30), 0);
  lock.LeaveRead();
  EXPECT_EQ(writerIn.WaitFor(kPatience), 1);
  writer.join();
}

TEST(ThreadCriticalSectionTest, IsRecursiveAndExcludesOtherThreads) {
  TCVLCriticalSection section;
  section.Enter();
  section.Enter();
  section.Leave();
  TCVLEvent otherIn;
  std::thread other([&] {
    // Not the holder: no effect. ThreadSanitizer reports the step itself.
    if (!kThreadSanitizer) section.Leave();
    section.Enter();
    otherIn.Signal();
    section.Leave();
  });
  EXPECT_EQ(otherIn.WaitFor(30), 0);  // still held once
  section.Leave();
  EXPECT_EQ(otherIn.WaitFor(kPatience), 1);
  other.join();
}

// ---------------------------------------------------------------------------
// Threads

// A thread whose body is a function; it reports its destruction.
class TestThread : public TCVLThread {
 public:
  explicit TestThread(std::function<void(TestThread&)> body, TCVLEvent* destroyed = nullptr)
      : TCVLThread(TCVLThreadPriority::tpNormal), FBody(std::move(body)), FDestroyed(destroyed) {}
  ~TestThread() override {
    StopThread();
    if (FDestroyed) FDestroyed->Signal();
  }
  using TCVLThread::GetFinished;
  using TCVLThread::GetStarted;
  using TCVLThread::GetTerminated;
  bool FExecuted = false;

 protected:
  void Execute() override {
    FExecuted = true;
    FBody(*this);
  }

 private:
  std::function<void(TestThread&)> FBody;
  TCVLEvent* FDestroyed;
};

TEST(ThreadTest, BodyRunsOnItsOwnThreadAndTerminationStepsFollow) {
  const std::thread::id mainThread = std::this_thread::get_id();
  std::thread::id bodyThread, terminateThread;
  TestThread thread([&](TestThread&) { bodyThread = std::this_thread::get_id(); });
  thread.SetOnTerminate([&](TCVLBaseObject* sender) {
    EXPECT_EQ(sender, &thread);
    terminateThread = std::this_thread::get_id();
  });
  EXPECT_EQ(thread.GetThreadID(), 0u);
  thread.Start();
  EXPECT_TRUE(thread.GetStarted());
  EXPECT_NE(thread.GetThreadID(), 0u);
  EXPECT_EQ(thread.WaitFor(), 0u);
  EXPECT_EQ(thread.GetThreadID(), 0u);
  EXPECT_TRUE(thread.GetFinished());
  EXPECT_NE(bodyThread, mainThread);
  EXPECT_EQ(terminateThread, bodyThread);
  EXPECT_EQ(thread.GetThreadHandle(), 0);
}

TEST(ThreadTest, FreeingARunningThreadTerminatesItAndWaits) {
  TCVLEvent running, destroyed;
  bool sawTermination = false;
  auto thread = std::make_unique<TestThread>(
      [&](TestThread& self) {
        running.Signal();
        while (!self.GetTerminated()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sawTermination = true;
      },
      &destroyed);
  thread->Start();
  ASSERT_EQ(running.WaitFor(kPatience), 1);
  thread.reset();
  EXPECT_TRUE(sawTermination);  // the body ended before the object went
  EXPECT_EQ(destroyed.WaitFor(0), 1);
}

TEST(ThreadTest, TerminatedBeforeStartSkipsTheBodyButNotTheEnd) {
  bool terminated = false;
  TestThread thread([](TestThread&) {});
  thread.SetOnTerminate([&](TCVLBaseObject*) { terminated = true; });
  thread.Terminate();
  thread.Start();
  thread.WaitFor();
  EXPECT_FALSE(thread.FExecuted);
  EXPECT_TRUE(terminated);
  EXPECT_TRUE(thread.GetFinished());
}

TEST(ThreadTest, ExceptionInTheBodyStopsThereAndTheEndStillRuns) {
  bool terminated = false;
  TestThread thread([](TestThread&) { throw std::runtime_error("body failed"); });
  thread.SetOnTerminate([&](TCVLBaseObject*) { terminated = true; });
  thread.Start();
  thread.WaitFor();
  EXPECT_TRUE(thread.FExecuted);
  EXPECT_TRUE(terminated);
}

TEST(ThreadTest, FreeOnTerminateFreesAfterOnTerminate) {
  TCVLEvent terminated, destroyed;
  auto* thread = new TestThread([](TestThread&) {}, &destroyed);
  thread->SetFreeOnTerminate(true);
  thread->SetOnTerminate([&](TCVLBaseObject*) {
    EXPECT_EQ(destroyed.WaitFor(0), 0);  // not yet freed
    terminated.Signal();
  });
  thread->Start();
  EXPECT_EQ(terminated.WaitFor(kPatience), 1);
  EXPECT_EQ(destroyed.WaitFor(kPatience), 1);
}

TEST(ThreadTest, WaitingForItselfRaisesTheThreadError) {
  if (kThreadSanitizer) GTEST_SKIP() << "ThreadSanitizer stops the process when a thread joins itself";
  std::u16string message;
  TCVLEvent tried;
  TestThread thread([&](TestThread& self) {
    try {
      self.WaitFor();
    } catch (const EGeneralException& e) {
      message = e.GetMessage();
    }
    tried.Signal();
  });
  thread.Start();
  ASSERT_EQ(tried.WaitFor(kPatience), 1);
  thread.WaitFor();
  const std::string text = test::U8(message);
  EXPECT_EQ(text.rfind("Thread error: ", 0), 0u) << text;
  EXPECT_NE(text.find(" (" + std::to_string(EDEADLK) + ")"), std::string::npos) << text;
}

// ---------------------------------------------------------------------------
// Timer

TEST(ThreadTimerTest, FiresAtItsIntervalOnItsOwnThreadOnlyWhenComplete) {
  TCVLThreadTimer timer;
  EXPECT_EQ(timer.GetInterval(), 1000u);
  EXPECT_FALSE(timer.GetEnabled());
  TCVLEvent ticked;
  std::vector<Clock::time_point> ticks;
  std::thread::id handlerThread;
  timer.SetInterval(0);
  timer.SetOnTimer([&](TCVLBaseObject* sender) {
    EXPECT_EQ(sender, &timer);
    handlerThread = std::this_thread::get_id();
    ticks.push_back(Clock::now());
    ticked.Signal();
  });
  timer.SetEnabled(true);  // interval 0: no ticks
  EXPECT_EQ(ticked.WaitFor(60), 0);
  timer.SetEnabled(false);
  timer.SetInterval(40);  // disabled: no ticks
  EXPECT_EQ(ticked.WaitFor(60), 0);

  const Clock::time_point start = Clock::now();
  timer.SetEnabled(true);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(ticked.WaitFor(kPatience), 1);
  timer.SetEnabled(false);
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(ticks[0] - start).count(), 38);
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(ticks[2] - ticks[1]).count(), 38);
  EXPECT_NE(handlerThread, std::this_thread::get_id());
  EXPECT_EQ(ticked.WaitFor(60), 0);  // disabled: no more ticks
}

TEST(ThreadTimerTest, HandlerMayChangeItsOwnTimer) {
  TCVLThreadTimer timer;
  TCVLEvent done;
  int calls = 0;
  timer.SetInterval(10);
  timer.SetOnTimer([&](TCVLBaseObject*) {
    ++calls;
    if (calls == 1) {
      timer.SetInterval(20);  // replaces the running thread from inside it
    } else if (calls == 2) {
      timer.SetOnTimer([&](TCVLBaseObject*) {
        timer.SetEnabled(false);
        done.Signal();
      });
    }
  });
  timer.SetEnabled(true);
  ASSERT_EQ(done.WaitFor(kPatience), 1);
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(timer.GetEnabled());
}

TEST(ThreadTimerTest, HandlerMayFreeItsOwnTimer) {
  auto timer = std::make_unique<TCVLThreadTimer>();
  TCVLEvent done;
  timer->SetInterval(10);
  timer->SetOnTimer([&](TCVLBaseObject* sender) {
    EXPECT_EQ(sender, timer.get());
    timer.reset();
    done.Signal();
  });
  timer->SetEnabled(true);
  ASSERT_EQ(done.WaitFor(kPatience), 1);
  EXPECT_EQ(timer, nullptr);
}

}  // namespace
}  // namespace cvl
