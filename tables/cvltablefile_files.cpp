// Table files: verification, backup images, copies and names.
#include <cmath>

#include "foundation/cvlendian.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlutf.h"
#include "storage/cvlcompressmgr.h"
#include "storage/cvlfilemgr.h"
#include "tables/cvltablefile.h"

namespace cvl {

namespace {

// Verifies a table file, writes and reads its backup image, and copies, renames or deletes the
// file on disk. Verify settles the header and the buffer count first, because the walk over the
// buffers relies on them. Backup and Restore wrap DoBackup and DoRestore, which share one image
// format: a 4-byte length and that many bytes for each piece, closed by a length of zero. Rename,
// the backup-copy methods and Drop first call PrepareName, since the file names they use need the
// extension it sets.
constexpr int32_t kBackupError = 1300;
constexpr int32_t kRestoreError = 1301;
constexpr std::u16string_view kBackupTemplate = u"Error backing up the %s %s (%s)";
constexpr std::u16string_view kRestoreTemplate = u"Error restoring the %s %s (%s)";
constexpr int32_t kCopyChunk = 65536;

// An empty total counts as done, which also avoids a division by zero. Halves round away from
// zero: 1 of 8 is 12.5 and gives 13.
int32_t Percent(int64_t current, int64_t total) {
  if (total <= 0) return 100;
  return static_cast<int32_t>(std::lround(static_cast<double>(current) / static_cast<double>(total) * 100.0));
}

// Reads exactly count bytes at the stream's position; false when short.
bool ReadExactly(TCVLFileStream& stream, void* buffer, int32_t count) {
  // A count of zero succeeds without touching the stream. A short read is not tried again.
  return count == 0 || stream.Read(buffer, count) == count;
}

// Restores the compression manager's level when the backup is done.
class TLevelGuard {
 public:
  // The old level is taken in the initializer list, before the body can change it. A level of zero
  // or less leaves the manager as it is.
  TLevelGuard(TCVLCompressionManager& manager, int32_t level)
      : FManager(manager), FOld(manager.GetCompressionLevel()) {
    if (level > 0) FManager.SetCompressionLevel(level);
  }
  // Runs on exceptions too, so a failed backup does not leave its level behind in the table's
  // compression manager.
  ~TLevelGuard() { FManager.SetCompressionLevel(FOld); }
  TLevelGuard(const TLevelGuard&) = delete;
  TLevelGuard& operator=(const TLevelGuard&) = delete;

 private:
  TCVLCompressionManager& FManager;
  int32_t FOld;
};

}  // namespace

// ---- Verification ---------------------------------------------------------------------

void TCVLTableFileManager::LogVerifyMessage(std::u16string_view message, std::u16string_view objectTypeName,
                                            std::u16string_view objectName, bool repaired) {
  // The flag only picks the closing word; the callers here pass repairErrors and make the repair
  // themselves. An empty objectName selects the shorter message, which names the file but no
  // object in it.
  const std::u16string result = repaired ? u"Fixed" : u"Not Fixed";
  const std::u16string tableName = FTableManager->GetTableName();
  const std::u16string typeName = FTableManager->GetTableTypeName();
  const std::u16string fileName = GetFullFileName();
  FTableManager->VerifyMessage(
      objectName.empty()
          ? FormatString(u"Verification error for the %s %s file %s (%s) - %s",
                         {tableName, typeName, fileName, message, result})
          : FormatString(u"Verification error for the %s %s in the %s %s file %s (%s) - %s",
                         {objectTypeName, objectName, tableName, typeName, fileName, message, result}));
}

void TCVLTableFileManager::CheckVerifyCounts(bool& foundErrors, bool repairErrors, int64_t buffers) {
  // Buffers are numbered from 1 and FNextNumber is the number after the last: a file with 3 whole
  // buffers needs 4 here, and the count logged is FNextNumber - 1.
  if (buffers + 1 != FNextNumber) {
    LogVerifyMessage(FormatString(u"Invalid total %s count (%s)",
                                  {GetBufferName(), IntToString(int64_t{FNextNumber} - 1)}),
                     {}, {}, repairErrors);
    foundErrors = true;
    if (repairErrors) SetNextNumber(static_cast<int32_t>(buffers + 1));
  }
  // Comes after the count check, so that a repaired count sets the range for the pointer. With
  // FNextNumber at 4 the pointer may be 0 to 3; a repair resets it to 0.
  if (FNextFreeNumber < 0 || FNextFreeNumber > int64_t{FNextNumber} - 1) {
    LogVerifyMessage(
        FormatString(u"Invalid free %s list pointer (%s)", {GetBufferName(), IntToString(FNextFreeNumber)}),
        {}, {}, repairErrors);
    foundErrors = true;
    if (repairErrors) SetNextFreeNumber(0);
  }
}

// Returns whether the buffers can be walked, not whether the header was clean: an interrupted
// write or a partial last buffer sets foundErrors and still lets the walk go on.
bool TCVLTableFileManager::VerifyHeader(bool& foundErrors, bool repairErrors) {
  bool countsHold = true;
  if (FWriting) {
    LogVerifyMessage(u"Write interrupted", {}, {}, repairErrors);
    foundErrors = true;
    if (repairErrors) {
      FWriting = false;
      SetModified(true);
    }
  }
  const int64_t fileSize = FFileStream->GetSize();
  const int64_t headerArea = GetAvailableHeaderSize();
  const int64_t bufferSize = GetBufferSize();
  int64_t buffers = 0;
  // A file no longer than its header area has no buffers, so the count check then expects
  // FNextNumber to be 1.
  if (fileSize > headerArea) {
    buffers = (fileSize - headerArea) / bufferSize;
    // A partial buffer at the end is not counted, and a repair cuts it off. With a header area of
    // 512, buffers of 100 and a file of 850 bytes, 3 buffers fit, 38 bytes are left over and the
    // file is cut to 812.
    if ((fileSize - headerArea) % bufferSize != 0) {
      LogVerifyMessage(FormatString(u"Invalid %s boundary detected", {GetBufferName()}), {}, {},
                       repairErrors);
      foundErrors = true;
      if (repairErrors) FFileStream->SetSize(headerArea + buffers * bufferSize);
    }
  }
  // Keeps buffers + 1 within an int32_t, as CheckVerifyCounts casts it to one for SetNextNumber.
  if (buffers > INT32_MAX - 1) buffers = INT32_MAX - 1;
  const bool before = foundErrors;
  bool countErrors = false;
  CheckVerifyCounts(countErrors, repairErrors, buffers);
  foundErrors = before || countErrors;
  // The buffers can be walked only when the header counts them right.
  if (countErrors && !repairErrors) countsHold = false;
  return countsHold;
}

// Looks at no buffer and reports completion, so with this implementation the findings of Verify
// come from the header alone.
bool TCVLTableFileManager::VerifyBuffers(bool& /*foundErrors*/, bool /*repairErrors*/) {
  return true;
}

// The result tells whether the check ran to its end; errors are reported through foundErrors only.
// A header that rules out the walk therefore still returns true, with foundErrors set.
bool TCVLTableFileManager::Verify(bool& foundErrors, bool repairErrors) {
  foundErrors = false;
  if (!VerifyHeader(foundErrors, repairErrors)) return true;
  // Kept apart from foundErrors so that the buffer walk cannot clear what the header check found.
  bool bufferErrors = false;
  const bool completed = VerifyBuffers(bufferErrors, repairErrors);
  foundErrors = foundErrors || bufferErrors;
  return completed;
}

// ---- Backup images ----------------------------------------------------------------------

void TCVLTableFileManager::BackupReadError() {
  TableError(kBackupError, kBackupTemplate, FormatString(u"Error reading the file %s", {GetFullFileName()}));
}

void TCVLTableFileManager::BackupWriteError() {
  TableError(kBackupError, kBackupTemplate,
             FormatString(u"Error writing the file %s to the backup", {GetFullFileName()}));
}

void TCVLTableFileManager::UnknownBackupError(std::u16string_view message) {
  TableError(kBackupError, kBackupTemplate,
             FormatString(u"Unknown error occurred with the file %s (%s)", {GetFullFileName(), message}));
}

void TCVLTableFileManager::RestoreReadError() {
  TableError(kRestoreError, kRestoreTemplate,
             FormatString(u"Error reading the file %s from the backup", {GetFullFileName()}));
}

void TCVLTableFileManager::RestoreWriteError() {
  TableError(kRestoreError, kRestoreTemplate,
             FormatString(u"Error writing the backup to the file %s", {GetFullFileName()}));
}

void TCVLTableFileManager::UnknownRestoreError(std::u16string_view message) {
  TableError(kRestoreError, kRestoreTemplate,
             FormatString(u"Unknown error occurred with the file %s (%s)", {GetFullFileName(), message}));
}

// Adds the file's bytes to currentSize without resetting it, so a caller can pass one running
// total through several files. False means that the progress check asked to stop; failures are
// raised as errors.
bool TCVLTableFileManager::Backup(TCVLFileStream& targetFileStream, int64_t totalBackupSize,
                                  int64_t& currentSize, int32_t backupCompression, bool writeEmpty) {
  try {
    return DoBackup(targetFileStream, totalBackupSize, currentSize, backupCompression, writeEmpty);
  } catch (const ECVLException& e) {
    // Errors raised by BackupReadError and BackupWriteError already carry this code and their own
    // text; wrapping them again would bury it in an "Unknown error" message.
    if (e.GetErrorCode() == kBackupError) throw;
    UnknownBackupError(e.GetErrorMsg());
  } catch (const Exception& e) {
    UnknownBackupError(e.GetMessage());
  } catch (const std::exception& e) {
    UnknownBackupError(UTF8ToUTF16(e.what()));
  }
  RaiserReturnedError();
}

bool TCVLTableFileManager::DoBackup(TCVLFileStream& target, int64_t totalBackupSize, int64_t& currentSize,
                                    int32_t backupCompression, bool writeEmpty) {
  bool goOn = true;
  // With writeEmpty the image is just the closing zero, which DoRestore turns into a file of no
  // bytes.
  if (!writeEmpty) {
    TCVLCompressionManager& compression = FTableManager->GetTableCompressionManager();
    const TLevelGuard level(compression, backupCompression);
    TCVLMemoryStream piece(-1);
    TCVLMemoryStream packed(-1);
    const int64_t size = FFileStream->GetSize();
    for (int64_t offset = 0; offset < size && goOn;) {
      const auto count = static_cast<int32_t>(std::min<int64_t>(kBackupPieceSize, size - offset));
      piece.SetSize(count);
      FFileStream->SetPosition(offset);
      // A short read is accepted: the piece shrinks to what came, and the offset moves on by that
      // much. Only a read that yields nothing is an error, as the loop could then never finish.
      const int32_t read = FFileStream->Read(piece.GetMemory(), count);
      if (read <= 0) BackupReadError();
      piece.SetSize(read);
      TCVLMemoryStream* stored = &piece;
      if (backupCompression > 0) {
        piece.SetPosition(0);
        // Emptied for every piece, because the stream is reused and its whole size is taken as the
        // stored length.
        packed.SetSize(0);
        compression.Compress(piece, packed);
        stored = &packed;
      }
      const auto storedSize = static_cast<int32_t>(stored->GetSize());
      // The length is that of the stored bytes, after any compression, since the reader needs it
      // to find the next piece.
      if (target.WriteInteger(storedSize) != 4 || target.Write(stored->GetMemory(), storedSize) != storedSize)
        BackupWriteError();
      offset += read;
      // Progress counts bytes of the table file, not of the image, so totalBackupSize has to be in
      // uncompressed bytes too.
      currentSize += read;
      goOn = FTableManager->CheckProgressInterval(Percent(currentSize, totalBackupSize));
    }
  }
  // Written after a stop as well, so a cancelled image is still closed; only the false result
  // tells it from a full one.
  if (target.WriteInteger(0) != 4) BackupWriteError();
  return goOn;
}

// The image does not record whether its pieces are compressed, so backupCompression must be above
// zero exactly when it was for the backup.
bool TCVLTableFileManager::Restore(TCVLFileStream& sourceFileStream, int64_t totalBackupSize,
                                   int64_t& currentSize, int32_t backupCompression) {
  try {
    return DoRestore(sourceFileStream, totalBackupSize, currentSize, backupCompression);
  } catch (const ECVLException& e) {
    if (e.GetErrorCode() == kRestoreError) throw;
    UnknownRestoreError(e.GetErrorMsg());
  } catch (const Exception& e) {
    UnknownRestoreError(e.GetMessage());
  } catch (const std::exception& e) {
    UnknownRestoreError(UTF8ToUTF16(e.what()));
  }
  RaiserReturnedError();
}

bool TCVLTableFileManager::DoRestore(TCVLFileStream& source, int64_t totalBackupSize, int64_t& currentSize,
                                     int32_t backupCompression) {
  // The old contents go before the first piece is read: a restore that fails or is stopped leaves
  // the file with only the pieces written so far.
  FFileStream->SetSize(0);
  TCVLCompressionManager& compression = FTableManager->GetTableCompressionManager();
  TCVLMemoryStream piece(-1);
  TCVLMemoryStream unpacked(-1);
  // A piece holds at most 64 KiB of the file, compressed by zlib or not.
  const int32_t maxStoredPiece =
      backupCompression > 0 ? TCVLCompressionManager::MaxCompressedSize(kBackupPieceSize) : kBackupPieceSize;
  int64_t offset = 0;
  for (;;) {
    uint8_t lengthBytes[4];
    if (!ReadExactly(source, lengthBytes, 4)) RestoreReadError();
    const auto length = LoadLE<int32_t>(lengthBytes);
    if (length == 0) break;
    // Checked before the buffer is sized, so a damaged length cannot cause a huge allocation or be
    // passed on as a negative count.
    if (length < 0 || length > maxStoredPiece) RestoreReadError();
    piece.SetSize(length);
    if (!ReadExactly(source, piece.GetMemory(), length)) RestoreReadError();
    TCVLMemoryStream* data = &piece;
    if (backupCompression > 0) {
      piece.SetPosition(0);
      unpacked.SetSize(0);
      compression.Decompress(piece, unpacked, kBackupPieceSize);
      data = &unpacked;
    }
    const auto count = static_cast<int32_t>(data->GetSize());
    FFileStream->SetPosition(offset);
    const int32_t written = count == 0 ? 0 : FFileStream->Write(data->GetMemory(), count);
    if (written != count) RestoreWriteError();
    offset += written;
    currentSize += written;
    // Stopping here leaves the source in the middle of the image, before its closing zero.
    if (!FTableManager->CheckProgressInterval(Percent(currentSize, totalBackupSize))) return false;
  }
  return true;
}

// ---- Copies and names ----------------------------------------------------------------------

void TCVLTableFileManager::PrepareName() {
  // Initialising an open file would reset its header numbers under its
  // cache (the next appended buffer would overwrite buffer 1): an open file
  // only needs its name.
  if (FFileStream == nullptr)
    Initialize();
  else
    SetFileExtension(GetFileExtension());
}

// Does not shorten the target, so a longer one would keep its old tail; the callers pass a newly
// created or emptied file. A source of 150000 bytes goes over in chunks of 65536, 65536 and 18928.
void TCVLTableFileManager::CopyFile(TCVLFileStream& source, TCVLFileStream& target) {
  TCVLBytes chunk(kCopyChunk);
  const int64_t size = source.GetSize();
  for (int64_t offset = 0; offset < size;) {
    const auto count = static_cast<int32_t>(std::min<int64_t>(kCopyChunk, size - offset));
    source.SetPosition(offset);
    const int32_t read = source.Read(chunk.data(), count);
    if (read <= 0) CorruptError(u"Error reading header from disk");
    target.SetPosition(offset);
    if (target.Write(chunk.data(), read) != read) FTableManager->GetTableFileManager().WriteError(target);
    offset += read;
  }
  target.Flush();
}

// newName comes without an extension. When no file exists yet, only the name held here changes.
void TCVLTableFileManager::Rename(std::u16string_view newName) {
  PrepareName();
  const std::u16string newFileName = std::u16string(newName) + FFileExtension;
  if (FileExists())
    FTableManager->GetTableFileManager().RenameFile(GetFullFileName(), GetPath() + newFileName);
  // Set after the rename on disk, which still needs the old name and, if it throws, leaves the
  // manager pointing at the file that is there.
  FFileName = newFileName;
}

// Renaming leaves no file under the table's own name; copying keeps it in place but needs
// FFileStream to be open.
void TCVLTableFileManager::CreateBackupCopy(bool useRename) {
  PrepareName();
  TCVLFileManager& files = FTableManager->GetTableFileManager();
  const std::u16string copyName = GetFullBackupCopyFileName();
  if (useRename) {
    // Only an existing file is moved aside (CREATE TABLE moves aside only
    // what an earlier table left); an older copy goes either way, so that
    // the copy exists exactly when the file did.
    if (files.FileExists(copyName, {})) files.DeleteFile(copyName);
    if (files.FileExists(GetFullFileName(), {})) files.RenameFile(GetFullFileName(), copyName);
    return;
  }
  std::unique_ptr<TCVLFileStream> copy = files.CreateFile(copyName, {TCVLFileOption::foExclusive});
  CopyFile(*FFileStream, *copy);
}

// Must be called with the same useRename as CreateBackupCopy: renaming deletes the current file
// even when there is no copy to take its place. Renaming uses the copy up, while copying leaves it
// for DropBackupCopy.
void TCVLTableFileManager::RestoreBackupCopy(bool useRename) {
  PrepareName();
  TCVLFileManager& files = FTableManager->GetTableFileManager();
  const std::u16string copyName = GetFullBackupCopyFileName();
  if (useRename) {
    // Without a copy there was no file before it was made.
    if (files.FileExists(GetFullFileName(), {})) files.DeleteFile(GetFullFileName());
    if (files.FileExists(copyName, {})) files.RenameFile(copyName, GetFullFileName());
    return;
  }
  std::unique_ptr<TCVLFileStream> copy =
      files.OpenFile(copyName, {TCVLFileOption::foExclusive, TCVLFileOption::foLockable});
  // Emptied only once the copy is open, so a copy that cannot be opened does not cost the current
  // contents.
  FFileStream->SetSize(0);
  CopyFile(*copy, *FFileStream);
}

void TCVLTableFileManager::DropBackupCopy() {
  PrepareName();
  TCVLFileManager& files = FTableManager->GetTableFileManager();
  if (files.FileExists(GetFullBackupCopyFileName(), {})) files.DeleteFile(GetFullBackupCopyFileName());
}

// A file that does not exist is not an error, so dropping twice does no harm.
void TCVLTableFileManager::Drop() {
  PrepareName();
  TCVLFileManager& files = FTableManager->GetTableFileManager();
  if (files.FileExists(GetFullFileName(), {})) files.DeleteFile(GetFullFileName());
}

}  // namespace cvl
