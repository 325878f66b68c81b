// Memory files: files held in the process as a list of 16,384-byte chunks.
// The manager has no disk behind it (virtual-only): a name exists only as a
// listed file object, which keeps its contents after its last user closes it
// and goes only when it is deleted or the manager is reset. Locks between
// sessions are the file object's in-process locks (the manager reports
// exclusive access). Memory files are private to the process.
//
// Thread-safety: every operation of a file runs under its file section.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "storage/cvlfilemgr.h"

namespace cvl {

/// A file held in memory.
class TCVLMemoryFile : public TCVLFile {
 public:
  /// The size of one chunk.
  static constexpr int32_t kChunkSize = 16384;

  TCVLMemoryFile(TCVLFileManager* owner, std::u16string_view fileName, TCVLFileOptions options);
  ~TCVLMemoryFile() override;

  int64_t GetFileSize() override;
  /// Chunks are added to cover the size and never given back, except that a
  /// size of 0 frees them all. Bytes between the old size and a larger one
  /// read as zeros.
  void SetFileSize(int64_t value) override;
  /// 0: nothing stamps a memory file.
  int64_t GetFileCreated() override;
  int64_t GetFileModified() override;
  /// Empties the file, then answers a new stream.
  std::unique_ptr<TCVLFileStream> CreateNew() override;
  /// 0 for an offset outside the file, else the bytes up to its end.
  int32_t Read(int64_t offset, int32_t count, void* buffer) override;
  /// Count; the file grows (zeros in any gap). −1 for a negative offset or
  /// count, or an end beyond the manager's maximum file size.
  int32_t Write(int64_t offset, int32_t count, const void* buffer) override;
  using TCVLFile::Read;
  using TCVLFile::Write;

  /// Bytes held by all chunks (a multiple of the chunk size).
  int64_t GetTotalBufferSize();

 private:
  // Covers newSize with chunks (newSize ≤ 0: frees them all).
  void ResizeBuffers(int64_t newSize);
  // Zeros the bytes from `from` up to `to` (both within the chunks).
  void ZeroRange(int64_t from, int64_t to);

  int64_t FFileSize = 0;
  std::vector<std::unique_ptr<uint8_t[]>> FBuffers;
};

/// The manager of memory files.
class TCVLMemoryFileManager : public TCVLFileManager {
 public:
  std::unique_ptr<TCVLFile> CreateFileObject(std::u16string_view fileName, TCVLFileOptions options) override;
};

}  // namespace cvl
