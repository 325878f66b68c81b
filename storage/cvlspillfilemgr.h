// Spill files: memory files that move to the disk once they outgrow a size.
// A small file never costs a system call; a large one costs no more memory
// than the size at which it moved. The disk file lies under the file's own
// name (its folder made when missing) and is unlinked as soon as it is
// made, so nothing of it outlives the process. Locks stay the file
// object's in-process locks, as for every memory file: the files are
// private to the process.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/cvlthread.h"
#include "storage/cvlmemfilemgr.h"

namespace cvl {

class TCVLFileSystem;
class TCVLSpillFileManager;

/// A memory file whose bytes move to a disk file when a write or a new size
/// would take it past the manager's spill size; from then on every transfer
/// goes to the disk file.
class TCVLSpillFile : public TCVLMemoryFile {
 public:
  TCVLSpillFile(TCVLSpillFileManager* owner, std::u16string_view fileName, TCVLFileOptions options);
  ~TCVLSpillFile() override;

  /// Whether the bytes are on the disk.
  bool GetSpilled();

  int64_t GetFileSize() override;
  void SetFileSize(int64_t value) override;
  /// Empties the file (a disk file stays, at size 0).
  std::unique_ptr<TCVLFileStream> CreateNew() override;
  int32_t Read(int64_t offset, int32_t count, void* buffer) override;
  int32_t Write(int64_t offset, int32_t count, const void* buffer) override;
  using TCVLFile::Read;
  using TCVLFile::Write;

 private:
  // Moves the bytes to a new disk file; raises when it cannot be made.
  void Spill();
  // Cuts the disk file to the size when it holds bytes past it; false when
  // it cannot.
  bool DropStaleBytes();

  TCVLSpillFileManager& FManager;
  TCVLCriticalSection FSpillSection;  // the disk state; taken before the memory file's own section
  int32_t FHandle = -1;
  int64_t FDiskSize = 0;
  // The bytes the disk file holds: a cut in size keeps them (SetFileSize).
  int64_t FDiskBytes = 0;
};

/// The manager of spill files (virtual-only: a name exists as a listed
/// object, as for memory files).
class TCVLSpillFileManager : public TCVLMemoryFileManager {
 public:
  /// Files move to the disk through FileSystem past SpillSize bytes.
  TCVLSpillFileManager(TCVLFileSystem& FileSystem, int64_t SpillSize);
  /// Frees the files while the manager they refer to is still whole.
  ~TCVLSpillFileManager() override;

  TCVLFileSystem& GetFileSystem() const noexcept { return FFileSystem; }
  int64_t GetSpillSize() const noexcept { return FSpillSize; }

  std::unique_ptr<TCVLFile> CreateFileObject(std::u16string_view fileName, TCVLFileOptions options) override;

 private:
  TCVLFileSystem& FFileSystem;
  int64_t FSpillSize;
};

}  // namespace cvl
