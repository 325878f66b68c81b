// Memory files.
#include "storage/cvlmemfilemgr.h"

#include <algorithm>
#include <cstring>

#include "foundation/cvlerror.h"

namespace cvl {

namespace {

/// Splits the Count bytes from Offset on at the chunk borders: Piece gets
/// each piece's chunk bytes, the bytes before it in the run and its length.
template <typename Chunks, typename Piece>
void ForEachPiece(const Chunks& chunks, int64_t offset, int64_t count, Piece piece) {
  constexpr int32_t kChunkSize = TCVLMemoryFile::kChunkSize;
  int64_t done = 0;
  while (done < count) {
    // With offset 16380 and count 10, the first piece is 4 bytes at 16380 in chunk 0 and the
    // second is 6 bytes at the start of chunk 1, with done at 4. The chunk index is not checked,
    // so callers must have the range covered first; a count of 0 makes no calls.
    const int64_t at = offset + done;
    const auto chunk = static_cast<size_t>(at / kChunkSize);
    const auto within = static_cast<int32_t>(at % kChunkSize);
    const auto step = static_cast<int32_t>(std::min<int64_t>(kChunkSize - within, count - done));
    piece(chunks[chunk].get() + within, done, step);
    done += step;
  }
}

}  // namespace

TCVLMemoryFile::TCVLMemoryFile(TCVLFileManager* owner, std::u16string_view fileName, TCVLFileOptions options)
    : TCVLFile(owner, fileName, options) {}

TCVLMemoryFile::~TCVLMemoryFile() {
  // Closes while the chunks still exist and calls still reach this class's overrides, which is no
  // longer so in the base destructor.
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
  // Shrinking leaves old bytes in the kept chunks. Going from 100 to 40 and then to 80 must
  // therefore clear bytes 40 to 79, after the chunks are there.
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
  // Rounds up: 16384 bytes need one chunk, 16385 need two.
  const auto chunks = static_cast<size_t>((newSize + kChunkSize - 1) / kChunkSize);
  FBuffers.reserve(chunks);
  while (FBuffers.size() < chunks) FBuffers.push_back(std::make_unique<uint8_t[]>(kChunkSize));
}

void TCVLMemoryFile::ZeroRange(int64_t from, int64_t to) {
  ForEachPiece(FBuffers, from, to - from, [](uint8_t* bytes, int64_t /*done*/, int32_t step) {
    std::memset(bytes, 0, static_cast<size_t>(step));
  });
}

int32_t TCVLMemoryFile::Read(int64_t offset, int32_t count, void* buffer) {
  TCVLSectionGuard guard(GetFileSection());
  if (offset < 0 || offset > FFileSize || count <= 0) return 0;
  // An offset equal to the size passes the check above and gives 0. With size 100, offset 90 and
  // count 50, the result is 10.
  const auto total = static_cast<int32_t>(std::min<int64_t>(count, FFileSize - offset));
  auto* target = static_cast<uint8_t*>(buffer);
  ForEachPiece(FBuffers, offset, total, [target](const uint8_t* bytes, int64_t done, int32_t step) {
    std::memcpy(target + done, bytes, static_cast<size_t>(step));
  });
  return total;
}

int32_t TCVLMemoryFile::Write(int64_t offset, int32_t count, const void* buffer) {
  TCVLSectionGuard guard(GetFileSection());
  // Subtracting count from the maximum avoids overflow in offset + count; the earlier test has
  // already ruled out a negative count.
  if (offset < 0 || count < 0 || offset > GetFileManager()->GetMaximumFileSizeValue() - count) return -1;
  // An empty write past the end does not grow the file.
  if (count == 0) return 0;
  const int64_t end = offset + count;
  if (end > FFileSize) {
    ResizeBuffers(end);
    // Needs the old size, so it comes before the update. Writing 20 bytes at 150 to a file of 100
    // clears 100 to 149, and the size becomes 170.
    if (offset > FFileSize) ZeroRange(FFileSize, offset);
    FFileSize = end;
  }
  const auto* source = static_cast<const uint8_t*>(buffer);
  ForEachPiece(FBuffers, offset, count, [source](uint8_t* bytes, int64_t done, int32_t step) {
    std::memcpy(bytes, source + done, static_cast<size_t>(step));
  });
  return count;
}

std::unique_ptr<TCVLFile> TCVLMemoryFileManager::CreateFileObject(std::u16string_view fileName,
                                                                  TCVLFileOptions options) {
  // The name is not looked up: two calls with one name give two separate, empty files.
  return std::make_unique<TCVLMemoryFile>(this, fileName, options);
}

}  // namespace cvl
