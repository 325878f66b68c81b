// The file stream: a user's position over a shared file object.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/cvlerror.h"
#include "storage/cvlfilemgr.h"
#include "storage/internal/cvltickwait.h"

namespace cvl {

namespace {

// The threads that force files beside the caller's own in FlushEach, kept
// waiting for the next call: a thread started and ended for each call cost
// more than the forced write of a small file (0.2 to 0.4 ms on a loaded
// machine, against about 12 µs to hand a flush to a waiting thread), and a
// forced commit makes one or two such calls. A set serves every session of
// the process; it starts a thread whenever more flushes wait than threads
// are idle, and its threads never end. A child process made by fork has
// none of its parent's threads: it starts a set of its own (the parent's is
// left alone, its lock perhaps held by a thread that is not there).
//
// No thread of the set runs anything but its wait when a call returns: a
// thread counts itself idle again before it reports its flush done, and a
// call waits until the threads it started are running (one of them may not
// be needed for its flushes and start only later). A process that forks
// after a call thus never forks while one of these threads is inside the
// allocator (starting, or taking its next flush), which would leave the
// child with a lock that no thread of its own will ever give back.
class TFlushThreads {
 public:
  static TFlushThreads& Get() {
    static std::atomic<TFlushThreads*> threads{nullptr};
    const pid_t pid = ::getpid();
    TFlushThreads* current = threads.load(std::memory_order_acquire);
    while (current == nullptr || current->FPid != pid) {
      auto* made = new TFlushThreads(pid);
      if (threads.compare_exchange_strong(current, made, std::memory_order_acq_rel)) return *made;
      delete made;
    }
    return *current;
  }

  /// Flushes streams[1..] on the set's threads and streams[0] on the
  /// caller's; returns when all have ended. failures[i]: the error of
  /// streams[i]. False, having flushed nothing, when no thread could be
  /// started.
  bool Run(const std::vector<TCVLFileStream*>& streams, std::vector<std::exception_ptr>& failures) {
    size_t left = streams.size() - 1;
    std::unique_lock<std::mutex> lock(FMutex);
    bool started = true;
    try {
      while (FIdle < FTasks.size() + left) {
        std::thread(&TFlushThreads::Work, this).detach();
        ++FIdle;
        ++FStarting;
      }
    } catch (...) {
      started = false;
    }
    if (!started) {
      FDone.wait(lock, [&] { return FStarting == 0; });
      return false;
    }
    for (size_t i = 1; i < streams.size(); ++i) FTasks.push_back({streams[i], &failures[i], &left});
    lock.unlock();
    FWork.notify_all();
    try {
      streams.front()->Flush();
    } catch (...) {
      failures.front() = std::current_exception();
    }
    lock.lock();
    FDone.wait(lock, [&] { return left == 0 && FStarting == 0; });
    return true;
  }

 private:
  struct TTask {
    TCVLFileStream* Stream;
    std::exception_ptr* Failure;
    size_t* Left;  // the flushes of the task's call not yet ended
  };

  explicit TFlushThreads(pid_t pid) : FPid(pid) {}

  void Work() {
    std::unique_lock<std::mutex> lock(FMutex);
    if (--FStarting == 0) FDone.notify_all();
    for (;;) {
      FWork.wait(lock, [&] { return !FTasks.empty(); });
      const TTask task = FTasks.front();
      FTasks.pop_front();
      --FIdle;
      lock.unlock();
      try {
        task.Stream->Flush();
      } catch (...) {
        *task.Failure = std::current_exception();
      }
      // Told under the set's lock: the caller leaves (and its count goes)
      // once it sees the count at 0, which it can only after this thread
      // let the lock go.
      lock.lock();
      ++FIdle;
      if (--*task.Left == 0) FDone.notify_all();
    }
  }

  const pid_t FPid;
  std::mutex FMutex;
  std::condition_variable FWork;  // a flush to take
  std::condition_variable FDone;  // a call's flushes ended, or a thread started
  std::deque<TTask> FTasks;
  size_t FIdle = 0;      // threads not running a flush
  size_t FStarting = 0;  // threads started that are not running yet
};

}  // namespace

TCVLFileStream::TCVLFileStream(TCVLFile* fileToUse) : FFileObject(fileToUse) {}

TCVLFileStream::~TCVLFileStream() {
  if (FFileObject == nullptr) return;
  {
    TCVLSectionGuard guard(FFileObject->FFileSection);
    auto& streams = FFileObject->FStreams;
    streams.erase(std::remove(streams.begin(), streams.end(), this), streams.end());
  }
  try {
    FFileObject->ReleaseLocks(this);
    FFileObject->GetFileManager()->CloseFile(FFileObject);
  } catch (...) {  // NOLINT(bugprone-empty-catch): a destructor cannot pass the error on
  }
}

TCVLFile& TCVLFileStream::File() const {
  if (FFileObject == nullptr) throw EGeneralException(u"The file of the stream was closed");
  return *FFileObject;
}

void TCVLFileStream::SetSize(int64_t value) {
  File().SetFileSize(value);
  if (FPosition > value) FPosition = value;
}

int64_t TCVLFileStream::Seek(int64_t offset, TCVLStreamOrigin origin) {
  switch (origin) {
    case TCVLStreamOrigin::orBeginning:
      FPosition = offset;
      break;
    case TCVLStreamOrigin::orCurrent:
      FPosition += offset;
      break;
    case TCVLStreamOrigin::orEnd:
      FPosition = File().GetFileSize() + offset;
      break;
  }
  return FPosition;
}

int32_t TCVLFileStream::Advance(int32_t result) noexcept {
  if (result >= 0) FPosition += result;
  return result;
}

int32_t TCVLFileStream::Read(TCVLBytes& buffer, int32_t offset, int32_t count) {
  return Advance(File().Read(FPosition, count, buffer, offset));
}

int32_t TCVLFileStream::Read(void* buffer, int32_t count) {
  return Advance(File().Read(FPosition, count, buffer));
}

int32_t TCVLFileStream::Write(const TCVLBytes& buffer, int32_t offset, int32_t count) {
  return Advance(File().Write(FPosition, count, buffer, offset));
}

int32_t TCVLFileStream::Write(const void* buffer, int32_t count) {
  return Advance(File().Write(FPosition, count, buffer));
}

std::u16string TCVLFileStream::GetLastWriteErrorText() const {
  std::u16string text = File().GetLastWriteErrorText();
  if (text.empty()) text = u"The write was cut short";
  return text;
}

void TCVLFileStream::Flush() {
  File().Flush(false);
}

void TCVLFileStream::StartFlush(int64_t offset, int64_t count) {
  File().StartFlush(offset, count);
}

void TCVLFileStream::FlushEach(const std::vector<TCVLFileStream*>& streams) {
  const bool atOnce = streams.size() > 1 &&
                      std::all_of(streams.begin(), streams.end(),
                                  [](TCVLFileStream* stream) { return stream->File().GetFlushesAtOnce(); });
  if (!atOnce) {
    for (TCVLFileStream* stream : streams) stream->Flush();
    return;
  }
  // No flush outlives this call. Without a thread to run them the flushes
  // run here one after the other.
  std::vector<std::exception_ptr> failures(streams.size());
  if (!TFlushThreads::Get().Run(streams, failures)) {
    for (TCVLFileStream* stream : streams) stream->Flush();
    return;
  }
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

bool TCVLFileStream::LockRegion(int64_t offset, int64_t lockLength) {
  return File().Lock(offset, lockLength, this);
}

bool TCVLFileStream::UnlockRegion(int64_t offset, int64_t lockLength) {
  const bool unlocked = File().Unlock(offset, lockLength, this);
  storage_detail::RangeReleased(File().GetFileName(), offset);
  return unlocked;
}

bool TCVLFileStream::UnlockRegionPart(int64_t offset, int64_t lockLength) {
  const bool unlocked = File().UnlockPart(offset, lockLength, this);
  storage_detail::RangeReleased(File().GetFileName(), offset);
  return unlocked;
}

bool TCVLFileStream::UnlockRegionParts(const std::vector<TCVLLockPart>& parts) {
  const bool unlocked = File().UnlockParts(parts, this);
  for (const TCVLLockPart& part : parts) storage_detail::RangeReleased(File().GetFileName(), part.Offset);
  return unlocked;
}

}  // namespace cvl
