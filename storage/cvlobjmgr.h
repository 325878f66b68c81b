// The configuration-file manager: the engine's configuration (users, roles,
// databases, stores, jobs, modules) and each database's catalog live in
// memory as one object tree saved whole in one file, a 56-byte header and the
// saved tree (docs/formats/config-file.md), both encrypted when the master
// settings say so. The manager writes and reads that file for one root,
// checks the header against the engine (encryption status, password,
// character set, signature), reloads the root when another session or
// process saved a newer version (the header's update counter), and brackets
// every read and every change with the root's locks in its lock file:
// the read lock for reading, the transaction lock for a whole change, the
// write lock around the rewrite.
//
// A rewrite is atomic: the new file is written as "<name>.Tmp", forced to
// disk and renamed over the file, and the folder is synced; the previous
// file stays as the backup copy. A reader opens the file afresh at each
// check, so it never reads a half-written file; where files are shared
// with other processes, it keeps the file it read open (outside the file
// manager's list, so that a rewrite can still replace it) and reads it again
// only when the name reaches another file by now, since the file under a
// name is only ever replaced whole; for the same reason a refresh (the check
// before each statement) takes no lock while the name reaches that file
// unchanged. That look at the name (a system call with a path look-up) is
// spared while the change signal says nothing was replaced: a counter in the
// first 8 bytes of the root's lock file, mapped shared by every process
// (where the file system keeps one page cache for all of them), that each
// rewrite makes odd before it puts its file in place and even after. A
// reader trusts an even value that it read before its last look at the name
// for a second at most; an odd one (a rewrite under way, or one that died
// between) is never trusted, nor a signal where there is none: the name is
// then looked at as before. At open, a file whose length
// does not match its header or whose body does not load is damaged: it is
// restored from the backup copy only when the copy holds the same version
// (the header's update counter), which it does after a rewrite that failed;
// otherwise the open is refused with an error that names the file, and the
// file is left as it is. Either is also reported as a warning.
//
// Descendants (the configuration's and each catalog's file) supply the
// master settings and the file names.
//
// Thread-safety: none; a manager belongs to one session.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/cvlcommon.h"
#include "foundation/cvldigest.h"
#include "foundation/cvlstream.h"
#include "storage/cvlfilemgr.h"
#include "storage/cvlobjectlock.h"

namespace cvl {

class TCVLLockManager;

/// What the manager needs of the root object it keeps in a file (the
/// configuration root or a catalog).
class TCVLManagedRoot : public TCVLLockableObject {
 public:
  /// 0 ANSI, 1 Unicode: the character set of the body and of the digests.
  virtual int32_t GetRootCharacterSet() const = 0;
  virtual bool GetRootModified() const = 0;
  virtual void SetRootModified(bool value) = 0;
  /// Writes the root's saved form at the stream's position.
  virtual void SaveRoot(TCVLMemoryStream& stream) = 0;
  /// Reads the saved form, replacing the root's content; raises when it is
  /// damaged.
  virtual void LoadRoot(TCVLMemoryStream& stream) = 0;
  /// Checks the loaded root; raises when it does not hold together.
  virtual void ValidateRoot() = 0;
  /// Marks the root loaded.
  virtual void SetRootLoaded() = 0;
  /// Drops what an update left behind (compiled references and the like).
  virtual void ResetRoot() = 0;
};

/// Called with the root.
using TCVLConfigObjectNotifyEvent = std::function<void(TCVLManagedRoot& root)>;
/// Called with a warning's text (a damaged file restored from its backup
/// copy, or left as it is).
using TCVLConfigWarningEvent = std::function<void(const std::u16string& message)>;

/// The file of one configuration or catalog root.
class TCVLConfigObjectManager : public TCVLBaseObject {
 public:
  static constexpr int32_t kHeaderSize = 56;
  /// What is added to the file name while the new version is written.
  static constexpr std::u16string_view kTemporaryExtension = u".Tmp";

  TCVLConfigObjectManager(TCVLManagedRoot* configObjectToManage, TCVLLockManager* lockManagerToUse,
                          TCVLFileManager* fileManagerToUse);
  ~TCVLConfigObjectManager() override;

  TCVLManagedRoot* GetConfigObject() const noexcept { return FConfigObject; }
  TCVLLockManager* GetLockManager() const noexcept { return FLockManager; }
  TCVLFileManager* GetFileManager() const noexcept { return FFileManager; }
  const std::u16string& GetFileName() const noexcept { return FFileName; }
  void SetFileName(std::u16string_view value) { FFileName = value; }
  const std::u16string& GetBackupCopyFileName() const noexcept { return FBackupCopyFileName; }
  void SetBackupCopyFileName(std::u16string_view value) { FBackupCopyFileName = value; }
  int32_t GetHeaderSize() const noexcept { return kHeaderSize; }
  bool GetEncrypted() const noexcept { return FEncrypted; }
  const TCVLDigest& GetSignatureDigest() const noexcept { return FSignatureDigest; }
  int32_t GetCharacterSet() const noexcept { return FCharacterSet; }
  const TCVLDigest& GetPasswordDigest() const noexcept { return FPasswordDigest; }
  bool GetOpened() const noexcept { return FOpened; }
  int32_t GetUpdateCounter() const noexcept { return FUpdateCounter; }
  int32_t GetCompressionLevel() const noexcept { return FCompressionLevel; }
  void SetCompressionLevel(int32_t value) noexcept { FCompressionLevel = value; }
  bool GetUpdating() const noexcept { return FUpdating; }
  void SetConfigObjectChanged(TCVLConfigObjectNotifyEvent value) { FConfigObjectChanged = std::move(value); }
  void SetOnLoadConfigObject(TCVLConfigObjectNotifyEvent value) { FOnLoadConfigObject = std::move(value); }
  void SetOnSaveConfigObject(TCVLConfigObjectNotifyEvent value) { FOnSaveConfigObject = std::move(value); }
  void SetOnWarning(TCVLConfigWarningEvent value) { FOnWarning = std::move(value); }

  /// Takes the master settings: signature and password digests, encryption,
  /// and the root's character set. Called before Open and whenever the
  /// settings change.
  void Initialize();
  /// The first time: creates the file (counter 1) or loads it; later: a read
  /// bracket, which reloads the root when the file changed.
  void Open();
  void Close();

  /// The read bracket (nests; the outermost takes the root's read lock and
  /// reloads when the update counter moved). Nothing while updating.
  void BeginRead();
  void EndRead();
  /// Brings the root up to date with the file as a read bracket does, but
  /// without the read lock while the kept file is still the file under the
  /// name, unchanged, and its header still passes the engine's checks: a
  /// file is only ever replaced whole, so the version loaded is the newest
  /// saved. Otherwise (a new file, nothing kept, a lock of the root held) a
  /// read bracket. Nothing while updating.
  void Refresh();
  /// The change bracket: takes the transaction lock and reloads when needed;
  /// a read-only root raises 101.
  void BeginUpdate();
  /// Writes a modified root (backup copy, new file) under the write lock and
  /// ends the bracket. When the write fails the file stays as it was, the
  /// error passes on and the bracket stays open: call CancelUpdate.
  void EndUpdate();
  /// Ends the bracket, reloading a modified root from the file.
  void CancelUpdate();

  /// Copies the file to the backup copy (nothing for memory files).
  void CreateBackupCopy();
  /// Puts the backup copy in the place of the file, in one step.
  void RestoreBackupCopy();
  /// The version (update counter) of the backup copy when its header passes
  /// the engine's checks and matches its length; 0 otherwise.
  int32_t BackupCopyVersion();
  void DropBackupCopy();
  /// Makes a backup copy, closes and deletes the file; errors are ignored.
  void Drop();
  /// Deletes the temporary file of a rewrite that never reached its rename
  /// (a writer ended by a kill), under the transaction lock that every
  /// writer holds while it has one; nothing for a read-only root.
  void DropStaleTemporaryFile();

  // ---- Virtual operations ----------------------------------------------------

  /// Re-reads the header; when the update counter moved, reloads the body
  /// and answers true.
  virtual bool CheckForChanges();
  virtual std::u16string GetFullFileName();
  virtual std::u16string GetFullBackupCopyFileName();
  /// Raises 100 "There is an error in the metadata for the %s %s (%s)".
  [[noreturn]] virtual void ValidateError(std::u16string_view message);
  /// Raises 101 "There was an error updating the %s %s (%s)" with "The file
  /// is read-only".
  [[noreturn]] virtual void UpdateError();
  /// Hooks: the file is missing and is about to be created (a descendant
  /// raises when it must not be); the file was created; an update began
  /// (nothing here).
  virtual void CheckMissingFile();
  virtual void ConfigObjectCreated();
  virtual void ConfigObjectUpdating();
  /// Hook: an update is about to begin, under the transaction lock; a
  /// descendant raises when the file must not be written now (nothing
  /// here).
  virtual void CheckUpdateAllowed();
  virtual void InternalOpen();
  virtual void InternalClose();
  virtual const TCVLDigest& GetMasterSignatureDigest() = 0;
  /// Whether a header's signature digest is accepted (the current or the
  /// default signature's).
  virtual bool ValidateMasterSignatureDigest(const TCVLDigest& digest) = 0;
  virtual bool GetMasterEncrypted() = 0;
  virtual const TCVLDigest& GetMasterPasswordDigest() = 0;

 private:
  std::u16string GetTemporaryFileName();
  std::unique_ptr<TCVLFileStream> OpenConfigFile();
  void OpenExisting();
  // Loads the file again after a failed load, restoring it from the backup
  // copy when it is still damaged and the copy holds the same version
  // (under the transaction and write locks); otherwise raises 100.
  void RecoverDamagedFile();
  void ReadHeader(TCVLFileStream& stream);
  // Takes the header's fields from the bytes in FHeaderStream, checked
  // against the engine and against the file's size.
  void LoadHeader(int64_t fileSize);
  // Raises when the engine encrypts but the stored header bytes are a
  // header in clear.
  void CheckNotStoredInClear(const uint8_t* bytes);
  // LoadHeader after the decryption: the fields from the header in clear in
  // FHeaderStream, checked.
  void ParseHeader(int64_t fileSize);
  // Remembers the header in clear that FHeaderStream holds after a load of
  // the kept bytes, with the engine's encryption settings it was read with.
  void KeepClearHeader();
  // LoadHeader of the kept bytes; while the engine's encryption status and
  // password are those they were decrypted with, from the header in clear
  // kept then, checked again but not decrypted again.
  void LoadKeptHeader();
  void ValidateHeader();
  // Whether the file is kept open between checks (see the header comment).
  bool KeepsFileBetweenChecks() const;
  // Whether the kept file is still the file under the name, unchanged:
  // then the header read last is its header still.
  bool KeptFileUnchanged();
  // KeptFileUnchanged, and the kept header, loaded again, passes the checks
  // and gives the version loaded (else the version is left as it was).
  bool KeptVersionCurrent();
  void ReleaseKeptFile() noexcept;
  // The change signal's word, mapped on first use; null where there is none.
  uint64_t* ChangeSignal();
  // The signal's value now; 1 (odd: not to be trusted) where there is none.
  uint64_t ReadChangeSignal();
  // Records that the name was looked at after the signal read Signal.
  void NoteChangeSignal(uint64_t Signal);
  // Whether the signal still reads what it read before the last look at the
  // name, even and no more than a second ago: the name reaches the kept
  // file still.
  bool ChangeSignalCurrent();
  // Puts the file written as temporaryName in place, the change signal odd
  // meanwhile.
  void PutFileInPlace(const std::u16string& temporaryName, TCVLFileOptions options);
  void ReadConfigObject(TCVLFileStream& stream);
  void ReloadAll();
  // Writes the root as a new file and puts it in the place of the old one.
  void WriteFile();
  void SaveHeader();
  void CopyFile(std::u16string_view fromName, std::u16string_view toName, TCVLFileOptions toOptions);
  void WriteAt(TCVLFileStream& stream, int64_t offset, const void* buffer, int32_t count);
  [[noreturn]] void DamagedError(std::u16string_view message);
  void Warning(const std::u16string& message);

  TCVLManagedRoot* FConfigObject;
  TCVLLockManager* FLockManager;
  TCVLFileManager* FFileManager;
  std::u16string FFileName;
  std::u16string FBackupCopyFileName;
  TCVLMemoryStream FHeaderStream;
  int32_t FConfigObjectSize = 0;
  TCVLMemoryStream FConfigObjectStream;
  TCVLDigest FSignatureDigest;
  TCVLDigest FPasswordDigest;
  int32_t FCharacterSet = 1;
  bool FEncrypted = false;
  bool FOpened = false;
  int32_t FReadLockCounter = 0;
  int32_t FUpdateCounter = 0;
  int32_t FCompressionLevel = 0;
  bool FUpdating = false;
  bool FDamaged = false;  // the last load failed on the file's length or body
  // Of the last header read: its version (0 until its fields are loaded);
  // of the last damaged file: its version (0: unknown) and what is wrong.
  int32_t FReadVersion = 0;
  int32_t FDamagedVersion = 0;
  std::u16string FDamage;
  // The file the last check read, kept open, with its header's bytes as read
  // and its size; the stream goes before its file object.
  std::unique_ptr<TCVLFile> FKeptFile;
  std::unique_ptr<TCVLFileStream> FKeptStream;
  std::array<uint8_t, kHeaderSize> FKeptHeader{};
  int64_t FKeptFileSize = 0;
  // The kept header in clear, and the engine's encryption status and
  // password digest it was decrypted with (while FKeptClearValid).
  std::array<uint8_t, kHeaderSize> FKeptClear{};
  bool FKeptClearValid = false;
  bool FKeptClearEncrypted = false;
  TCVLDigest FKeptClearPassword;
  // The change signal (see the header comment), tried once while open, and
  // the value read before the last look at the name with when (coarse ticks).
  std::unique_ptr<TCVLSharedBytes> FChangeSignal;
  bool FChangeSignalTried = false;
  bool FSignalNoted = false;
  uint64_t FNotedSignal = 0;
  uint32_t FNotedSignalTicks = 0;
  TCVLConfigObjectNotifyEvent FConfigObjectChanged;
  TCVLConfigObjectNotifyEvent FOnLoadConfigObject;
  TCVLConfigObjectNotifyEvent FOnSaveConfigObject;
  TCVLConfigWarningEvent FOnWarning;
};

}  // namespace cvl
