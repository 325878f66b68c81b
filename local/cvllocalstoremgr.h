// The local store manager: a session's access to one store whose files lie
// in a folder on this machine. It opens and closes the store under a lock on
// the store definition in the configuration lock file (shared for every
// operation, exclusive to drop or rename it), lists the store's files with
// what the headers of backup and update files say, reads and writes one file
// at a time in pieces, copies, renames and deletes files, drops the store's
// folder and names temporary update files.
//
// Every file name given to it is one name inside the store's folder: a name
// with "/" or NUL, or "." or "..", raises 409 before any file is touched
// (foundation/cvlpath.h). Dropping a store deletes only the files the engine
// writes into stores (backup, update and ".Tmp" files) and the folder when
// it is then empty, so that files of other owners sharing the folder stay.
//
// A listing never fails on a file: a file that cannot be opened is left
// out, and a backup or update file whose header cannot be read is listed as
// an ordinary file. Header readers check every count and length against the
// header's bytes before using it.
//
// Thread-safety: none; a store manager belongs to one session.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "storage/cvlstoremgr.h"

namespace cvl {

class TCVLDigest;
class TCVLFileManager;
class TCVLFileStream;
class TCVLLocalSessionManager;
class TCVLMemoryStream;
class TCVLStore;
class TCVLStream;

/// The most tables a backup header may list.
inline constexpr int32_t kMaxBackupTables = 4096;
/// The extension of files being written into a store.
inline constexpr char16_t kStoreTempExtension[] = u".Tmp";

/// A copy's percentage, Copied of Size bytes, rounded to the nearest whole
/// number (100 for an empty file).
int32_t StoreCopyPercent(int64_t Copied, int64_t Size) noexcept;

/// A backup table entry's smallest size: a name's count, the version, the
/// image's offset and the table's size.
inline constexpr int32_t kBackupEntrySize = 4 + 4 + 8 + 8;

/// Writes a backup header's fields from its start (the signature digest)
/// up to the catalog size, which it writes as 0, from the listing entry's
/// fields that LoadStoreFileHeader reads back (description, database name
/// and path, time stamp, user, compression, catalog included); answers the
/// position of the catalog size, for the caller to fill once the catalog
/// follows. Header's character set decides the texts' width.
int32_t WriteBackupHeaderFields(TCVLMemoryStream& Header, const TCVLDigest& Signature,
                                const TCVLStoreFile& Fields);
/// Writes one table entry of a backup header.
void WriteBackupTableEntry(TCVLMemoryStream& Header, const std::u16string& Name, uint32_t Version,
                           int64_t Offset, int64_t Size);

/// An update table entry's smallest size: a name's count, the offset of its
/// first item and the size of its items.
inline constexpr int32_t kUpdateEntrySize = 4 + 8 + 8;

/// Writes an update header's fields from its start (the signature digest)
/// up to the compression level, from the listing entry's fields
/// (description, database name and path, time stamp, user, compression);
/// the table count and the entries follow.
void WriteUpdateHeaderFields(TCVLMemoryStream& Header, const TCVLDigest& Signature,
                             const TCVLStoreFile& Fields);
/// Writes one table entry of an update header.
void WriteUpdateTableEntry(TCVLMemoryStream& Header, const std::u16string& Name, int64_t Offset,
                           int64_t Size);

/// One table entry of an update file's header.
struct TCVLUpdateTableEntry {
  std::u16string Name;
  int64_t Offset = 0;  // absolute
  int64_t Size = 0;    // 0: the table has no items
};

/// What a header read found.
enum class TCVLHeaderRead { hrRead, hrDamaged, hrForeign };

/// Reads an update file's header from File's start into Fields and its
/// table entries into Entries: hrForeign when it is signed with another
/// signature than Signature, hrDamaged (no entries) when it cannot be read,
/// lists more than 4096 tables, or an entry's items do not lie between the
/// header's end and the file's end.
TCVLHeaderRead ReadUpdateFileHeader(TCVLStream& File, int32_t CharacterSet, const TCVLDigest& Signature,
                                    TCVLStoreFile& Fields, std::vector<TCVLUpdateTableEntry>& Entries);

/// One table entry of a backup header.
struct TCVLBackupTableEntry {
  std::u16string Name;
  uint32_t Version = 0;
  int64_t Offset = 0;  // absolute, in the file
  int64_t Size = 0;    // the table's raw size; 0: no image
};

/// What a restore keeps of a backup header.
struct TCVLBackupContents {
  int32_t CompressionLevel = 0;  // of the table images
  bool IncludesCatalog = false;
  int32_t CatalogStart = 0;  // the catalog image's position in the header
  int32_t CatalogSize = 0;
  std::vector<TCVLBackupTableEntry> Tables;
};

/// Reads a backup header held in Header (its H bytes, from the signature
/// digest on) from Header's position, which is just after the digest.
/// Answers false when a count or a text does not fit in what is left of
/// the header, when it lists more than kMaxBackupTables tables, or when an
/// entry's size is negative or its image does not start between
/// ImagesStart (4 + H) and FileSize.
bool ReadBackupHeader(TCVLMemoryStream& Header, int64_t ImagesStart, int64_t FileSize,
                      TCVLBackupContents& Contents);

/// Reads the header of a backup (Update false) or update file from File's
/// start into StoreFile: file type, description, database, time stamp, user,
/// compression, catalog and tables. Answers false when the header is
/// damaged, signed with another signature than Signature, or lists more
/// than 4096 tables; the fields read before then keep their
/// values. CharacterSet is the session's (texts: 0 one byte, 1 two bytes a
/// character). Size and times are left to the caller.
bool LoadStoreFileHeader(TCVLStream& File, int32_t CharacterSet, const TCVLDigest& Signature, bool Update,
                         TCVLStoreFile& StoreFile);

/// A local store opened by a session.
/// A local store's folder (FullPath, existing or not) may be neither the
/// configuration's folder (ConfigPath) nor one that holds it: the store's
/// readers would read the configuration file and the log, and a drop would
/// delete them. 409 for such a folder; the system's own stores pass.
void CheckLocalStoreFolder(TCVLFileManager& Files, TCVLStore& Store, const std::u16string& FullPath,
                           const std::u16string& ConfigPath);

class TCVLLocalStoreManager : public TCVLStoreManager {
 public:
  TCVLLocalStoreManager(TCVLStore* Store, TCVLFileManager* FileManager,
                        TCVLLocalSessionManager* SessionManager);
  /// Closes with force first.
  ~TCVLLocalStoreManager() override;

  /// Takes the store lock; the first open creates the folder when missing.
  /// The first open also deletes the ".Tmp" files that a backup or a save
  /// of updates killed while writing left behind, when no other session
  /// has the store open (the exclusive store lock had without waiting): a
  /// write in progress keeps its store open.
  void Open(TCVLLockType LockType) override;
  /// Counts down; closes at 0 or with ForceClose (file cancelled, lock
  /// released).
  void Close(bool ForceClose) override;
  void RefreshFiles(const std::u16string& Mask) override;
  int64_t BeginReadFile(const std::u16string& FileName) override;
  int32_t ReadFile(TCVLMemoryStream& Buffer, int32_t Count) override;
  void CancelReadFile() override;
  void EndReadFile() override;
  /// Creates the file for this manager alone, under a temporary name that
  /// EndWriteFile renames to FileName (replacing one of that name).
  void BeginWriteFile(const std::u16string& FileName) override;
  int32_t WriteFile(TCVLMemoryStream& Buffer, int32_t Count) override;
  /// Closes the file and deletes it.
  void CancelWriteFile() override;
  void EndWriteFile() override;
  /// A copy inside the store, in pieces of 65,536 bytes with progress and
  /// status messages; a copy stopped by the progress handler leaves no
  /// target.
  void CopyFile(const std::u16string& FileName, const std::u16string& NewFileName) override;
  void RenameFile(const std::u16string& FileName, const std::u16string& NewFileName) override;
  /// Puts the file FileName in the place of NewFileName in one step (an
  /// older file of that name goes with it) and syncs the folder.
  void ReplaceFile(const std::u16string& FileName, const std::u16string& NewFileName);
  /// A missing file is no error.
  void DeleteFile(const std::u16string& FileName) override;

  /// 402 "The %s %s must be open in order to perform this operation (%s)".
  [[noreturn]] virtual void NotOpenError(const std::u16string& Operation);
  /// 403 "The %s %s is read-only and this operation cannot be performed (%s)".
  [[noreturn]] virtual void ReadOnlyError(const std::u16string& Operation);
  /// 401 "The path specified for the %s %s does not exist (%s)".
  [[noreturn]] virtual void PathError(const std::u16string& Path);
  /// Creates the folder when missing; a folder that is the configuration's
  /// or holds it is refused (CheckLocalStoreFolder).
  virtual void InternalOpen();
  /// Cancels the file being read or written.
  virtual void InternalClose();
  /// Under the exclusive store lock: unless KeepContents, the local store's
  /// backup, update and ".Tmp" files, then its folder when empty.
  virtual void Drop(bool KeepContents);
  /// Under the exclusive store lock: the definition's new name.
  virtual void Rename(const std::u16string& NewName);

  /// The store's folder (relative paths below the configuration folder),
  /// without a trailing "/".
  std::u16string GetFullPath() const;
  /// False without locking for ltNone.
  bool LockStore(TCVLLockType LockType);
  void UnlockStore(TCVLLockType LockType);
  /// Fills StoreFile from the open file; always true.
  bool LoadFileInformation(TCVLStoreFile& StoreFile, TCVLFileStream& FileStream);
  /// Cancels a read, else a write, in progress.
  void CheckFileStream();
  /// A valid identifier of this computer, process, thread, tick count, Name
  /// and a number, such that no file Root + Extension is in the store.
  void GetUniqueFileRoot(const std::u16string& Name, const std::u16string& Extension, std::u16string& Root);

  TCVLStore& GetStore() const noexcept { return *FStore; }
  int32_t GetUseCount() const noexcept { return FUseCount; }
  bool GetReading() const noexcept { return FReading; }
  bool GetWriting() const noexcept { return FWriting; }
  /// The file being read or written; null when none is.
  TCVLFileStream* GetFileStream() const noexcept { return FFileStream.get(); }

 private:
  // The store's folder joined with one checked file name.
  std::u16string FullFileName(const std::u16string& FileName) const;
  // FullFileName of a file to be read: when the name is a symbolic link,
  // its target must lie inside the store's folder (409 otherwise).
  std::u16string ReadFileName(const std::u16string& FileName) const;
  // Closes and frees the open file, clearing both marks.
  void FreeFileStream() noexcept;
  // The copy loop of CopyFile; answers false when the progress handler
  // stopped it.
  bool CopyPieces(TCVLFileStream& Source, TCVLFileStream& Target, const std::u16string& FileName,
                  const std::u16string& NewFileName);
  // Whether a file of this name is one the engine writes into stores.
  bool IsStoreWrittenFile(const std::u16string& FileName) const;
  // Deletes the ".Tmp" files of writes whose process died, while no other
  // session has the store open (see Open).
  void RemoveLeftTemporaryFiles();

  TCVLLocalSessionManager* FSessionManager;
  TCVLStore* FStore;
  int32_t FUseCount = 0;
  bool FClosing = false;
  bool FReading = false;
  bool FWriting = false;
  TCVLFileManager* FFileManager;
  std::unique_ptr<TCVLFileStream> FFileStream;
  // The name the file being written takes at EndWriteFile (empty: it is
  // written under its own name).
  std::u16string FWriteTarget;
};

}  // namespace cvl
