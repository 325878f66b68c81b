// Memory files.
#include "storage/cvlmemfilemgr.h"

#include <algorithm>
#include <cstring>

#include "foundation/cvlerror.h"

namespace cvl {

TCVLMemoryFile::TCVLMemoryFile(TCVLFileManager* owner, std::u16string_view fileName, TCVLFileOptions options)
    : TCVLFile(owner, fileName, options) {}

TCVLMemoryFile::~TCVLMemoryFile() {
  TCVLMemoryFile::Close(true);
}

int64_t TCVLMemoryFile::GetFileSize() {
  TCVLSectionGuard guard(GetFileSection());
  return FFileSize;
}

int64_t TCVLMemoryFile::GetTotalBufferSize() {
  TCVLSectionGuard guard(GetFileSection());
  return static_cast<int64_t>(FBuffers.size()) * kChunkSize;
}

void TCVLMemoryFile::SetFileSize(int64_t value) {
  TCVLSectionGuard guard(GetFileSection());
  if (value < 0 || value > GetFileManager()->GetMaximumFileSizeValue()) {
    throw EGeneralException(u"Invalid memory file size");
  }
  const int64_t oldSize = FFileSize;
  ResizeBuffers(value);
  if (value > oldSize) ZeroRange(oldSize, value);
  FFileSize = value;
}

int64_t TCVLMemoryFile::GetFileCreated() {
  return 0;
}

int64_t TCVLMemoryFile::GetFileModified() {
  return 0;
}

std::unique_ptr<TCVLFileStream> TCVLMemoryFile::CreateNew() {
  TCVLSectionGuard guard(GetFileSection());
  FFileSize = 0;
  ResizeBuffers(0);
  return TCVLFile::CreateNew();
}

void TCVLMemoryFile::ResizeBuffers(int64_t newSize) {
  if (newSize <= 0) {
    FBuffers.clear();
    FBuffers.shrink_to_fit();
    return;
  }
  const auto chunks = static_cast<size_t>((newSize + kChunkSize - 1) / kChunkSize);
  FBuffers.reserve(chunks);
  while (FBuffers.size() < chunks) FBuffers.push_back(std::make_unique<uint8_t[]>(kChunkSize));
}

void TCVLMemoryFile::ZeroRange(int64_t from, int64_t to) {
  while (from < to) {
    const auto chunk = static_cast<size_t>(from / kChunkSize);
    const auto at = static_cast<int32_t>(from % kChunkSize);
    const auto step = static_cast<int32_t>(std::min<int64_t>(kChunkSize - at, to - from));
    std::memset(FBuffers[chunk].get() + at, 0, static_cast<size_t>(step));
    from += step;
  }
}

int32_t TCVLMemoryFile::Read(int64_t offset, int32_t count, void* buffer) {
  TCVLSectionGuard guard(GetFileSection());
  if (offset < 0 || offset > FFileSize || count <= 0) return 0;
  const auto total = static_cast<int32_t>(std::min<int64_t>(count, FFileSize - offset));
  auto* target = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  while (done < total) {
    const int64_t at = offset + done;
    const auto chunk = static_cast<size_t>(at / kChunkSize);
    const auto within = static_cast<int32_t>(at % kChunkSize);
    const int32_t step = std::min(kChunkSize - within, total - done);
    std::memcpy(target + done, FBuffers[chunk].get() + within, static_cast<size_t>(step));
    done += step;
  }
  return total;
}

int32_t TCVLMemoryFile::Write(int64_t offset, int32_t count, const void* buffer) {
  TCVLSectionGuard guard(GetFileSection());
  if (offset < 0 || count < 0 || offset > GetFileManager()->GetMaximumFileSizeValue() - count) return -1;
  if (count == 0) return 0;
  const int64_t end = offset + count;
  if (end > FFileSize) {
    ResizeBuffers(end);
    if (offset > FFileSize) ZeroRange(FFileSize, offset);
    FFileSize = end;
  }
  const auto* source = static_cast<const uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count) {
    const int64_t at = offset + done;
    const auto chunk = static_cast<size_t>(at / kChunkSize);
    const auto within = static_cast<int32_t>(at % kChunkSize);
    const int32_t step = std::min(kChunkSize - within, count - done);
    std::memcpy(FBuffers[chunk].get() + within, source + done, static_cast<size_t>(step));
    done += step;
  }
  return count;
}

std::unique_ptr<TCVLFile> TCVLMemoryFileManager::CreateFileObject(std::u16string_view fileName,
                                                                  TCVLFileOptions options) {
  return std::make_unique<TCVLMemoryFile>(this, fileName, options);
}

}  // namespace cvl
