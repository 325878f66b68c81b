// The file stream: a user's position over a shared file object.
#include <algorithm>
#include <exception>
#include <future>
#include <vector>

#include "foundation/cvlerror.h"
#include "storage/cvlfilemgr.h"

namespace cvl {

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
  // The futures of std::async wait for their thread when destroyed, so no
  // flush outlives this call, also when launching one fails.
  std::vector<std::future<void>> others;
  others.reserve(streams.size() - 1);
  for (size_t i = 1; i < streams.size(); ++i)
    others.push_back(std::async(std::launch::async, [stream = streams[i]] { stream->Flush(); }));
  std::exception_ptr failure;
  try {
    streams.front()->Flush();
  } catch (...) {
    failure = std::current_exception();
  }
  for (std::future<void>& other : others) {
    try {
      other.get();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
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
