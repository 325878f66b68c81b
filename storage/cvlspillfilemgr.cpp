// Spill files.
#include "storage/cvlspillfilemgr.h"

#include <algorithm>
#include <vector>

#include "foundation/cvlerror.h"
#include "foundation/cvlpath.h"
#include "foundation/cvlutf.h"
#include "storage/cvlfilesystem.h"
#include "storage/cvlosfilemgr.h"

namespace cvl {

namespace {

// Bytes copied to the disk file at a time when the file moves.
constexpr int32_t kSpillCopySize = TCVLMemoryFile::kChunkSize;

}  // namespace

TCVLSpillFile::TCVLSpillFile(TCVLSpillFileManager* owner, std::u16string_view fileName,
                             TCVLFileOptions options)
    : TCVLMemoryFile(owner, fileName, options), FManager(*owner) {}

TCVLSpillFile::~TCVLSpillFile() {
  if (FHandle >= 0) FManager.GetFileSystem().Close(FHandle);
}

bool TCVLSpillFile::GetSpilled() {
  TCVLSectionGuard guard(FSpillSection);
  return FHandle >= 0;
}

void TCVLSpillFile::Spill() {
  TCVLFileSystem& files = FManager.GetFileSystem();
  const std::string path = UTF16ToUTF8(GetFileName());
  int32_t handle = files.Open(path, false, true);
  if (handle < 0) {
    // The folder is made on first use, as a disk table's would be.
    files.MakeFolder(UTF16ToUTF8(ExcludeTrailingBackslash(ExtractFilePath(GetFileName()))));
    handle = files.Open(path, false, true);
  }
  if (handle < 0) CreateError(OSErrorText(handle));
  // Only the descriptor keeps the disk file.
  files.Unlink(path);
  const int64_t size = TCVLMemoryFile::GetFileSize();
  int32_t result = files.Truncate(handle, 0);
  std::vector<uint8_t> bytes(static_cast<size_t>(kSpillCopySize));
  for (int64_t at = 0; result >= 0 && at < size; at += kSpillCopySize) {
    const auto count = static_cast<int32_t>(std::min<int64_t>(kSpillCopySize, size - at));
    if (TCVLMemoryFile::Read(at, count, bytes.data()) != count ||
        files.PWrite(handle, bytes.data(), count, at) != count)
      result = -1;
  }
  if (result < 0) {
    files.Close(handle);
    CreateError(u"The file could not be moved to the disk");
  }
  FHandle = handle;
  FDiskSize = size;
  FDiskBytes = size;
  TCVLMemoryFile::SetFileSize(0);
}

bool TCVLSpillFile::DropStaleBytes() {
  if (FDiskBytes <= FDiskSize) return true;
  if (FManager.GetFileSystem().Truncate(FHandle, FDiskSize) < 0) return false;
  FDiskBytes = FDiskSize;
  return true;
}

int64_t TCVLSpillFile::GetFileSize() {
  TCVLSectionGuard guard(FSpillSection);
  return FHandle >= 0 ? FDiskSize : TCVLMemoryFile::GetFileSize();
}

void TCVLSpillFile::SetFileSize(int64_t value) {
  TCVLSectionGuard guard(FSpillSection);
  if (FHandle < 0 && value > FManager.GetSpillSize()) Spill();
  if (FHandle < 0) {
    TCVLMemoryFile::SetFileSize(value);
    return;
  }
  if (value < 0 || value > FManager.GetMaximumFileSizeValue())
    throw EGeneralException(u"Invalid memory file size");
  if (value <= FDiskSize) {
    // Cut in the size alone: the disk file keeps its bytes, which the
    // writes after the cut overwrite in place (a file emptied and filled
    // again, a query's result built anew, gives no pages back to the system
    // only to take them again). Nothing reads past the size.
    FDiskSize = value;
    return;
  }
  // Grown: the bytes past the old size read as zeros.
  if (!DropStaleBytes()) CreateError(u"The file could not be resized");
  const int32_t result = FManager.GetFileSystem().Truncate(FHandle, value);
  if (result < 0) CreateError(OSErrorText(result));
  FDiskSize = value;
  FDiskBytes = value;
}

std::unique_ptr<TCVLFileStream> TCVLSpillFile::CreateNew() {
  {
    TCVLSectionGuard guard(FSpillSection);
    if (FHandle >= 0) {
      const int32_t result = FManager.GetFileSystem().Truncate(FHandle, 0);
      if (result < 0) CreateError(OSErrorText(result));
      FDiskSize = 0;
      FDiskBytes = 0;
    }
  }
  return TCVLMemoryFile::CreateNew();
}

int32_t TCVLSpillFile::Read(int64_t offset, int32_t count, void* buffer) {
  TCVLSectionGuard guard(FSpillSection);
  if (FHandle < 0) return TCVLMemoryFile::Read(offset, count, buffer);
  if (offset < 0 || offset > FDiskSize || count <= 0) return 0;
  const int64_t total = std::min<int64_t>(count, FDiskSize - offset);
  const int64_t read = FManager.GetFileSystem().PRead(FHandle, buffer, total, offset);
  return read < 0 ? -1 : static_cast<int32_t>(read);
}

int32_t TCVLSpillFile::Write(int64_t offset, int32_t count, const void* buffer) {
  TCVLSectionGuard guard(FSpillSection);
  if (offset < 0 || count < 0 || offset > FManager.GetMaximumFileSizeValue() - count) return -1;
  if (FHandle < 0 && offset + count > FManager.GetSpillSize()) Spill();
  if (FHandle < 0) return TCVLMemoryFile::Write(offset, count, buffer);
  if (count == 0) return 0;
  // The bytes between the size and a write past it read as zeros.
  if (offset > FDiskSize && !DropStaleBytes()) return -1;
  const int64_t written = FManager.GetFileSystem().PWrite(FHandle, buffer, count, offset);
  if (written != count) return -1;
  FDiskSize = std::max(FDiskSize, offset + count);
  FDiskBytes = std::max(FDiskBytes, FDiskSize);
  return count;
}

TCVLSpillFileManager::TCVLSpillFileManager(TCVLFileSystem& FileSystem, int64_t SpillSize)
    : FFileSystem(FileSystem), FSpillSize(SpillSize) {}

TCVLSpillFileManager::~TCVLSpillFileManager() {
  Reset();
}

std::unique_ptr<TCVLFile> TCVLSpillFileManager::CreateFileObject(std::u16string_view fileName,
                                                                 TCVLFileOptions options) {
  return std::make_unique<TCVLSpillFile>(this, fileName, options);
}

}  // namespace cvl
