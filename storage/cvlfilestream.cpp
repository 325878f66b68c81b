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
    TBatch batch;
    batch.Left = streams.size() - 1;
    {
      std::lock_guard<std::mutex> lock(FMutex);
      try {
        while (FIdle < FTasks.size() + batch.Left) {
          std::thread(&TFlushThreads::Work, this).detach();
          ++FIdle;
        }
      } catch (...) {
        return false;
      }
      for (size_t i = 1; i < streams.size(); ++i) FTasks.push_back({streams[i], &failures[i], &batch});
    }
    FWork.notify_all();
    try {
      streams.front()->Flush();
    } catch (...) {
      failures.front() = std::current_exception();
    }
    std::unique_lock<std::mutex> lock(batch.Mutex);
    batch.Done.wait(lock, [&] { return batch.Left == 0; });
    return true;
  }

 private:
  struct TBatch {
    std::mutex Mutex;
    std::condition_variable Done;
    size_t Left = 0;
  };
  struct TTask {
    TCVLFileStream* Stream;
    std::exception_ptr* Failure;
    TBatch* Batch;
  };

  explicit TFlushThreads(pid_t pid) : FPid(pid) {}

  void Work() {
    std::unique_lock<std::mutex> lock(FMutex);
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
      {
        // Told under its lock: the caller frees the batch once it sees the
        // count at 0, which it can only after this thread let the lock go.
        std::lock_guard<std::mutex> done(task.Batch->Mutex);
        if (--task.Batch->Left == 0) task.Batch->Done.notify_all();
      }
      lock.lock();
      ++FIdle;
    }
  }

  const pid_t FPid;
  std::mutex FMutex;
  std::condition_variable FWork;
  std::deque<TTask> FTasks;
  size_t FIdle = 0;  // threads not running a flush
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
  return File().Unlock(offset, lockLength, this);
}

bool TCVLFileStream::UnlockRegionPart(int64_t offset, int64_t lockLength) {
  return File().UnlockPart(offset, lockLength, this);
}

}  // namespace cvl
