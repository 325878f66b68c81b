// The file stream: a user's position over a shared file object.
#include "storage/cvlfilemgr.h"

namespace cvl {

TCVLFileStream::TCVLFileStream(TCVLFile* fileToUse) : FFileObject(fileToUse) {}

TCVLFileStream::~TCVLFileStream() {
  try {
    FFileObject->ReleaseLocks(this);
    FFileObject->GetFileManager()->CloseFile(FFileObject);
  } catch (...) {  // NOLINT(bugprone-empty-catch): a destructor cannot pass the error on
  }
}

void TCVLFileStream::SetSize(int64_t value) {
  FFileObject->SetFileSize(value);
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
      FPosition = FFileObject->GetFileSize() + offset;
      break;
  }
  return FPosition;
}

int32_t TCVLFileStream::Advance(int32_t result) noexcept {
  if (result >= 0) FPosition += result;
  return result;
}

int32_t TCVLFileStream::Read(TCVLBytes& buffer, int32_t offset, int32_t count) {
  return Advance(FFileObject->Read(FPosition, count, buffer, offset));
}

int32_t TCVLFileStream::Read(void* buffer, int32_t count) {
  return Advance(FFileObject->Read(FPosition, count, buffer));
}

int32_t TCVLFileStream::Write(const TCVLBytes& buffer, int32_t offset, int32_t count) {
  return Advance(FFileObject->Write(FPosition, count, buffer, offset));
}

int32_t TCVLFileStream::Write(const void* buffer, int32_t count) {
  return Advance(FFileObject->Write(FPosition, count, buffer));
}

void TCVLFileStream::Flush() {
  FFileObject->Flush(false);
}

bool TCVLFileStream::LockRegion(int64_t offset, int64_t lockLength) {
  return FFileObject->Lock(offset, lockLength, this);
}

bool TCVLFileStream::UnlockRegion(int64_t offset, int64_t lockLength) {
  return FFileObject->Unlock(offset, lockLength, this);
}

}  // namespace cvl
