// The configuration-file manager's file: the header and the body, the
// atomic rewrite and the backup copy.
#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/cvlendian.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "storage/cvllockmgr.h"
#include "storage/cvlobjmgr.h"

namespace cvl {
namespace {

// Offsets of the header's fields.
constexpr int32_t kCharacterSetOffset = 16;
// The signature digest fills bytes 0 to 15 and the character set bytes 16 to 19, so the flag sits
// at 20. SaveHeader and ParseHeader go through the fields in sequence, so these offsets must move
// with any change to that sequence.
constexpr int32_t kEncryptedOffset = 20;
constexpr int32_t kCopyChunk = 65536;

constexpr std::u16string_view kEncryptionStatusText =
    u"The encryption status does not match the encryption status in the configuration or catalog";
constexpr std::u16string_view kPasswordText =
    u"The encryption password does not match the default or current engine encryption password, which may be "
    u"caused by the character set not matching the character set in use by the engine";
constexpr std::u16string_view kCharacterSetText =
    u"The character set does not match the character set in use by the engine";
constexpr std::u16string_view kSignatureText =
    u"The signature does not match the default or current engine signature";

// Whether a header's bytes (decrypted) could have been written by any
// engine: a character set of 0 or 1, an encrypted flag of 0 or 1 and a
// signature digest that is not all zeros. A header that could not is damage
// (zeros or other bytes written over it), not a file of another engine.
bool HeaderPlausible(const uint8_t* header) {
  const auto characterSet = LoadLE<int32_t>(header + kCharacterSetOffset);
  const uint8_t encrypted = header[kEncryptedOffset];
  bool digestZero = true;
  for (int32_t i = 0; i < kCharacterSetOffset; ++i) digestZero = digestZero && header[i] == 0;
  return (characterSet == 0 || characterSet == 1) && encrypted <= 1 && !digestZero;
}

}  // namespace

// ---- Reading ----------------------------------------------------------------------------

void TCVLConfigObjectManager::ReadHeader(TCVLFileStream& stream) {
  // Zero stands for an unknown version until ParseHeader has accepted the fields, so a file too
  // short to hold a header is not credited with the version of an earlier read.
  FReadVersion = 0;
  const int64_t fileSize = stream.GetSize();
  if (fileSize < kHeaderSize) DamagedError(u"The file is shorter than its header");
  FHeaderStream.SetSize(kHeaderSize);
  stream.SetPosition(0);
  if (stream.Read(FHeaderStream.GetMemory(), kHeaderSize) != kHeaderSize)
    DamagedError(u"The file is shorter than its header");
  // Cleared before the raw bytes are replaced: if LoadHeader raises, the clear copy of the
  // previous header must not be paired with the new bytes.
  FKeptClearValid = false;
  // LoadHeader decrypts FHeaderStream in place, so the bytes as stored have to be copied first.
  std::memcpy(FKeptHeader.data(), FHeaderStream.GetMemory(), kHeaderSize);
  FKeptFileSize = fileSize;
  LoadHeader(fileSize);
  KeepClearHeader();
}

// The check for a header in clear needs the bytes as stored, so it runs before the decryption
// overwrites them.
void TCVLConfigObjectManager::LoadHeader(int64_t fileSize) {
  if (GetMasterEncrypted()) {
    CheckNotStoredInClear(FHeaderStream.GetMemory());
    FHeaderStream.InitEncryption(GetMasterPasswordDigest());
    FHeaderStream.SetPosition(0);
    FHeaderStream.Decrypt(kHeaderSize);
  }
  ParseHeader(fileSize);
}

// A header in clear, with an accepted signature and its flag clear, was
// written without encryption.
void TCVLConfigObjectManager::CheckNotStoredInClear(const uint8_t* bytes) {
  // A nonzero flag rules out a header written without encryption. An encrypted header can have a
  // zero here by chance, so the signature digest has to match as well before the header is
  // refused.
  if (bytes[kEncryptedOffset] != 0) return;
  TCVLDigest clearSignature;
  clearSignature.Read(bytes);
  if (ValidateMasterSignatureDigest(clearSignature)) ValidateError(kEncryptionStatusText);
}

// Reads the fields in the order SaveHeader writes them. They go straight into the members before
// any check, so after a raise the members, FUpdateCounter included, hold the values of the refused
// header.
void TCVLConfigObjectManager::ParseHeader(int64_t fileSize) {
  FHeaderStream.SetPosition(0);
  FSignatureDigest.Load(FHeaderStream);
  FCharacterSet = FHeaderStream.ReadInteger();
  FEncrypted = FHeaderStream.ReadBoolean();
  FPasswordDigest.Load(FHeaderStream);
  FUpdateCounter = FHeaderStream.ReadInteger();
  FCompressionLevel = FHeaderStream.ReadInteger();
  FConfigObjectSize = FHeaderStream.ReadInteger();
  ValidateHeader();
  // Set after the header checks and before the length check: a file that was cut short still has a
  // known version, which can be compared with that of the backup copy.
  FReadVersion = FUpdateCounter;
  // With a body size of 1000 the file must be exactly 1056 bytes long. The sum is done in 64 bits
  // because a damaged size near the 32-bit maximum would overflow.
  if (FConfigObjectSize < 0 || kHeaderSize + static_cast<int64_t>(FConfigObjectSize) != fileSize)
    DamagedError(u"The length of the file does not match the body size in its header");
}

void TCVLConfigObjectManager::KeepClearHeader() {
  std::memcpy(FKeptClear.data(), FHeaderStream.GetMemory(), kHeaderSize);
  FKeptClearEncrypted = GetMasterEncrypted();
  FKeptClearPassword.Assign(GetMasterPasswordDigest());
  FKeptClearValid = true;
}

// Goes through the same checks as a fresh read, since the engine's settings may have changed after
// the file was read; only the decryption is spared. If the encryption status or the password
// differs, the stored bytes are decrypted anew and the clear copy is replaced.
void TCVLConfigObjectManager::LoadKeptHeader() {
  FHeaderStream.SetSize(kHeaderSize);
  const bool masterEncrypted = GetMasterEncrypted();
  if (FKeptClearValid && masterEncrypted == FKeptClearEncrypted &&
      (!masterEncrypted || FKeptClearPassword.Compare(GetMasterPasswordDigest()))) {
    // The bytes in clear are what decrypting them again would give.
    if (masterEncrypted) CheckNotStoredInClear(FKeptHeader.data());
    std::memcpy(FHeaderStream.GetMemory(), FKeptClear.data(), kHeaderSize);
    ParseHeader(FKeptFileSize);
    return;
  }
  FKeptClearValid = false;
  std::memcpy(FHeaderStream.GetMemory(), FKeptHeader.data(), kHeaderSize);
  LoadHeader(FKeptFileSize);
  KeepClearHeader();
}

// The order decides which error is raised. Encryption status and password come first, because a
// header decrypted with the wrong password is garbage and would otherwise pass for damage.
// Plausibility comes before character set and signature: in an engine without encryption, a header
// of 56 zeros passes the flag test and is then reported as damaged, not as written under another
// signature.
void TCVLConfigObjectManager::ValidateHeader() {
  const bool masterEncrypted = GetMasterEncrypted();
  if (masterEncrypted != FEncrypted) ValidateError(kEncryptionStatusText);
  if (masterEncrypted && !FPasswordDigest.Compare(GetMasterPasswordDigest())) ValidateError(kPasswordText);
  if (!HeaderPlausible(FHeaderStream.GetMemory())) DamagedError(u"The header is damaged");
  if (FCharacterSet != FConfigObject->GetRootCharacterSet()) ValidateError(kCharacterSetText);
  if (!ValidateMasterSignatureDigest(FSignatureDigest)) ValidateError(kSignatureText);
}

// Needs FConfigObjectSize from a header that has just passed its checks. The root is marked
// loaded, and the change event called, only once the body has been both loaded and validated.
void TCVLConfigObjectManager::ReadConfigObject(TCVLFileStream& stream) {
  // The size was checked against the file's length by ReadHeader.
  FConfigObjectStream.SetSize(FConfigObjectSize);
  stream.SetPosition(kHeaderSize);
  if (FConfigObjectSize > 0 &&
      stream.Read(FConfigObjectStream.GetMemory(), FConfigObjectSize) != FConfigObjectSize) {
    FConfigObjectStream.SetSize(0);
    DamagedError(u"The body cannot be read whole");
  }
  if (GetMasterEncrypted()) {
    FConfigObjectStream.InitEncryption(GetMasterPasswordDigest());
    FConfigObjectStream.SetPosition(0);
    FConfigObjectStream.Decrypt(0);
  }
  FConfigObjectStream.SetPosition(0);
  // An Exception from the load event, the load or the validation is turned into damage, so a
  // handler that raises makes the file count as damaged.
  try {
    if (FOnLoadConfigObject) FOnLoadConfigObject(*FConfigObject);
    FConfigObject->LoadRoot(FConfigObjectStream);
    FConfigObject->ValidateRoot();
  } catch (const Exception& e) {
    FConfigObjectStream.SetSize(0);
    DamagedError(e.GetMessage());
  }
  FConfigObject->SetRootLoaded();
  if (FConfigObjectChanged) FConfigObjectChanged(*FConfigObject);
  FConfigObjectStream.SetSize(0);
}

// ---- Writing ----------------------------------------------------------------------------

void TCVLConfigObjectManager::WriteAt(TCVLFileStream& stream, int64_t offset, const void* buffer,
                                      int32_t count) {
  stream.SetPosition(offset);
  if (stream.Write(buffer, count) != count) FFileManager->WriteError(stream);
}

// The stream is extended to the full 56 bytes before encryption, so the reserved bytes are
// encrypted along with the fields.
void TCVLConfigObjectManager::SaveHeader() {
  FHeaderStream.SetSize(0);
  FHeaderStream.SetPosition(0);
  FSignatureDigest.Save(FHeaderStream);
  FHeaderStream.WriteInteger(FCharacterSet);
  FHeaderStream.WriteBoolean(GetMasterEncrypted());
  FPasswordDigest.Save(FHeaderStream);
  FHeaderStream.WriteInteger(FUpdateCounter);
  FHeaderStream.WriteInteger(FCompressionLevel);
  FHeaderStream.WriteInteger(FConfigObjectSize);
  FHeaderStream.SetSize(kHeaderSize);  // the reserved bytes are zeros
  FHeaderStream.SetPosition(kHeaderSize);
  if (GetMasterEncrypted()) {
    FHeaderStream.InitEncryption(GetMasterPasswordDigest());
    FHeaderStream.SetPosition(0);
    FHeaderStream.Encrypt(kHeaderSize);
  }
}

// Builds body and header in memory, writes them under the temporary name and then swaps the file
// in. Until the guard is released, a failure at any step puts the counter and body size back and
// removes the temporary file, so the manager still describes the file on disk.
void TCVLConfigObjectManager::WriteFile() {
  const int32_t counter = FUpdateCounter;
  const int32_t size = FConfigObjectSize;
  const std::u16string temporaryName = GetTemporaryFileName();
  const TCVLFileOptions options{TCVLFileOption::foLockable};
  TCVLScopeExit undoWriteOnFailure([&] {
    FConfigObjectStream.SetSize(0);
    FUpdateCounter = counter;
    FConfigObjectSize = size;
    try {
      if (FFileManager->FileExists(temporaryName, options)) FFileManager->DeleteFile(temporaryName, options);
    } catch (const Exception&) {
      // The error of the write passes on; a stale temporary file is emptied
      // by the next write.
    }
  });
  // The body.
  FConfigObjectStream.SetSize(0);
  // The previous body's size serves as a first guess at the space needed.
  FConfigObjectStream.SetCapacity(std::max(FConfigObjectSize, 0));
  FConfigObjectStream.SetPosition(0);
  if (FOnSaveConfigObject) FOnSaveConfigObject(*FConfigObject);
  FConfigObject->SaveRoot(FConfigObjectStream);
  if (FConfigObjectChanged) FConfigObjectChanged(*FConfigObject);
  // Rounds up to a multiple of 8: 1001 bytes become 1008, while 1000 stay 1000. The padded size
  // goes into the header, because the length check on reading counts the padding.
  const int64_t padded = (FConfigObjectStream.GetSize() + 7) / 8 * 8;
  FConfigObjectStream.SetSize(padded);  // padding bytes are zeros
  FConfigObjectSize = static_cast<int32_t>(padded);
  if (GetMasterEncrypted()) {
    FConfigObjectStream.InitEncryption(GetMasterPasswordDigest());
    FConfigObjectStream.SetPosition(0);
    FConfigObjectStream.Encrypt(0);
  }
  // The header describes the body before it.
  FSignatureDigest.Assign(GetMasterSignatureDigest());
  FPasswordDigest.Assign(GetMasterPasswordDigest());
  FCharacterSet = FConfigObject->GetRootCharacterSet();
  FEncrypted = GetMasterEncrypted();
  // Version 41 becomes 42. After the 32-bit maximum the count restarts at 1, not 0, since 0 means
  // that no version is known.
  FUpdateCounter = FUpdateCounter >= INT32_MAX || FUpdateCounter < 0 ? 1 : FUpdateCounter + 1;
  SaveHeader();
  {
    // The inner block closes the stream before the file is renamed into place, and the flush comes
    // first so that the name never reaches contents still waiting to be written.
    std::unique_ptr<TCVLFileStream> stream = FFileManager->CreateFile(temporaryName, options);
    if (FConfigObjectSize > 0)
      WriteAt(*stream, kHeaderSize, FConfigObjectStream.GetMemory(), FConfigObjectSize);
    WriteAt(*stream, 0, FHeaderStream.GetMemory(), kHeaderSize);
    stream->Flush();
  }
  FConfigObjectStream.SetSize(0);
  PutFileInPlace(temporaryName, options);
  // Released last, so that a failed replacement is undone too.
  undoWriteOnFailure.Release();
}

// ---- The backup copy ------------------------------------------------------------------------

void TCVLConfigObjectManager::CopyFile(std::u16string_view fromName, std::u16string_view toName,
                                       TCVLFileOptions toOptions) {
  std::unique_ptr<TCVLFileStream> from =
      FFileManager->OpenFile(fromName, TCVLFileOptions{TCVLFileOption::foLockable});
  std::unique_ptr<TCVLFileStream> to = FFileManager->CreateFile(toName, toOptions);
  std::vector<uint8_t> buffer(kCopyChunk);
  const int64_t size = from->GetSize();
  int64_t offset = 0;
  while (offset < size) {
    // A file of 150000 bytes is copied in pieces of 65536, 65536 and 18928. The size is taken once
    // at the start, so a source that shrinks meanwhile ends in an error, not in a short copy.
    const auto count = static_cast<int32_t>(std::min<int64_t>(kCopyChunk, size - offset));
    from->SetPosition(offset);
    if (from->Read(buffer.data(), count) != count)
      FFileManager->FileError(FormatString(u"Cannot read the file %s", {fromName}));
    WriteAt(*to, offset, buffer.data(), count);
    offset += count;
  }
  to->Flush();
}

// The bytes are copied as stored, so the copy of an encrypted file stays encrypted with the
// password in force when that file was written. An empty backup name means that no copy is kept.
void TCVLConfigObjectManager::CreateBackupCopy() {
  if (FFileManager->GetVirtualOnlyValue()) return;
  const std::u16string backup = GetFullBackupCopyFileName();
  if (backup.empty()) return;
  CopyFile(GetFullFileName(), backup,
           TCVLFileOptions{TCVLFileOption::foExclusive, TCVLFileOption::foLockable});
}

// Copies to the temporary name first, so the file in place is untouched if the copying fails, and
// the backup copy itself remains. Versions are not compared here; a caller that must not go back
// to an older one checks BackupCopyVersion beforehand.
void TCVLConfigObjectManager::RestoreBackupCopy() {
  if (FFileManager->GetVirtualOnlyValue()) return;
  const std::u16string backup = GetFullBackupCopyFileName();
  if (backup.empty() || !FFileManager->FileExists(backup, TCVLFileOptions())) return;
  const TCVLFileOptions options{TCVLFileOption::foLockable};
  const std::u16string temporaryName = GetTemporaryFileName();
  CopyFile(backup, temporaryName, options);
  PutFileInPlace(temporaryName, options);
}

void TCVLConfigObjectManager::DropBackupCopy() {
  if (FFileManager->GetVirtualOnlyValue()) return;
  const std::u16string backup = GetFullBackupCopyFileName();
  if (!backup.empty() && FFileManager->FileExists(backup, TCVLFileOptions()))
    FFileManager->DeleteFile(backup);
}

// While this session is updating, the temporary file may be its own, so nothing is done then.
void TCVLConfigObjectManager::DropStaleTemporaryFile() {
  if (FFileManager->GetVirtualOnlyValue() || FConfigObject->GetTemporary() || FConfigObject->GetReadOnly() ||
      FUpdating)
    return;
  const std::u16string temporaryName = GetTemporaryFileName();
  const TCVLFileOptions options{TCVLFileOption::foLockable};
  // This look without a lock spares the transaction lock in the usual case, where there is nothing
  // to delete.
  if (!FFileManager->FileExists(temporaryName, options)) return;
  FLockManager->LockObject(*FConfigObject, TCVLObjectLockType::ltTransaction);
  TCVLScopeExit unlockOnExit(
      [&] { FLockManager->UnlockObject(*FConfigObject, TCVLObjectLockType::ltTransaction); });
  // Looked at again under the lock: the file seen before may have belonged to a live writer that
  // has since renamed it. One that still exists now has no writer.
  if (FFileManager->FileExists(temporaryName, options)) FFileManager->DeleteFile(temporaryName, options);
}

// The steps share one try block, so a failure skips those after it: when the backup copy cannot be
// made, the file is neither closed nor deleted, and the caller is not told.
void TCVLConfigObjectManager::Drop() {
  if (FConfigObject->GetTemporary()) return;
  try {
    CreateBackupCopy();
    Close();
    FFileManager->DeleteFile(GetFullFileName(), TCVLFileOptions{TCVLFileOption::foLockable});
  } catch (const Exception&) {
    // Dropping goes on whatever the file system says.
  }
}

}  // namespace cvl
