// The store manager base: a session's access to one store (a named place
// for backups, update files and other files). It keeps whether the store is
// open and the list of the store's files; the local and remote stores
// implement listing, reading, writing, copying, renaming and deleting.
//
// A store file entry and the list have a stream form in which a server
// sends a listing to its clients (docs/formats/store-files-list.md). A
// listing read from a stream is checked: a count or text that the stream
// cannot hold raises error 1011 before anything is allocated for it.
//
// Thread-safety: none; a store manager belongs to one session.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/cvllockable.h"
#include "foundation/cvlcommon.h"
#include "foundation/cvltype.h"

namespace cvl {

class TCVLMemoryStream;

inline constexpr int32_t kStoreFileOther = 0;
inline constexpr int32_t kStoreFileBackup = 1;
inline constexpr int32_t kStoreFileUpdate = 2;

/// One file of a store's listing.
class TCVLStoreFile : public TCVLBaseObject {
 public:
  /// Copies every field, the description and the table names included.
  void Assign(const TCVLStoreFile& Source);
  /// The entry's stream form (without the description).
  void Save(TCVLMemoryStream& Stream) const;
  /// Reads the stream form; the description is left as it was. A stream
  /// that cannot hold an entry raises 1011 (fields already read stay read).
  void Load(TCVLMemoryStream& Stream);

  /// 1 backup file, 2 update file, 0 any other file.
  int32_t GetFileType() const noexcept { return FType; }
  void SetFileType(int32_t Value) noexcept { FType = Value; }
  const std::u16string& GetName() const noexcept { return FName; }
  void SetName(const std::u16string& Value) { FName = Value; }
  const std::u16string& GetDescription() const noexcept { return FDescription; }
  void SetDescription(const std::u16string& Value) { FDescription = Value; }
  const std::u16string& GetDatabaseName() const noexcept { return FDatabaseName; }
  void SetDatabaseName(const std::u16string& Value) { FDatabaseName = Value; }
  const std::u16string& GetDatabasePath() const noexcept { return FDatabasePath; }
  void SetDatabasePath(const std::u16string& Value) { FDatabasePath = Value; }
  int64_t GetCreatedOn() const noexcept { return FCreatedOn; }
  void SetCreatedOn(int64_t Value) noexcept { FCreatedOn = Value; }
  const std::u16string& GetCreatedBy() const noexcept { return FCreatedBy; }
  void SetCreatedBy(const std::u16string& Value) { FCreatedBy = Value; }
  int32_t GetCompressionLevel() const noexcept { return FCompressionLevel; }
  void SetCompressionLevel(int32_t Value) noexcept { FCompressionLevel = Value; }
  int64_t GetSize() const noexcept { return FSize; }
  void SetSize(int64_t Value) noexcept { FSize = Value; }
  int64_t GetModifiedOn() const noexcept { return FModifiedOn; }
  void SetModifiedOn(int64_t Value) noexcept { FModifiedOn = Value; }
  bool GetIncludesCatalog() const noexcept { return FIncludesCatalog; }
  void SetIncludesCatalog(bool Value) noexcept { FIncludesCatalog = Value; }
  Currency GetCatalogVersion() const noexcept { return FCatalogVersion; }
  void SetCatalogVersion(Currency Value) noexcept { FCatalogVersion = Value; }
  int32_t GetNumTables() const noexcept { return static_cast<int32_t>(FTables.size()); }
  /// Resizes the table names to Value texts (new ones empty; below 0: none).
  void SetNumTables(int32_t Value);
  const std::u16string& GetTable(int32_t Index) const;
  void SetTable(int32_t Index, const std::u16string& Value);

 private:
  int32_t FType = kStoreFileOther;
  std::u16string FName;
  std::u16string FDescription;
  std::u16string FDatabaseName;
  std::u16string FDatabasePath;
  int64_t FCreatedOn = 0;
  std::u16string FCreatedBy;
  int32_t FCompressionLevel = 0;
  int64_t FSize = 0;
  int64_t FModifiedOn = 0;
  bool FIncludesCatalog = false;
  Currency FCatalogVersion;
  std::vector<std::u16string> FTables;
};

/// A store's listing: owned entries, in order.
class TCVLStoreFilesList : public TCVLBaseObject {
 public:
  /// The capacity's step.
  static constexpr int32_t kCapacityStep = 64;

  TCVLStoreFilesList() = default;
  ~TCVLStoreFilesList() override;

  /// Frees every entry, last to first; the capacity stays.
  void Clear() noexcept;
  /// Appends StoreFile (the list takes it over), growing the capacity by 64.
  void AddStoreFile(std::unique_ptr<TCVLStoreFile> StoreFile);
  /// Raises the capacity to Value rounded up to a multiple of 64; never
  /// lowers it.
  void SetStoreFilesCapacity(int32_t Value);
  /// Empties the list, then appends a copy of each source entry.
  void Assign(const TCVLStoreFilesList& Source);
  /// The count (32-bit), then each entry's stream form.
  void Save(TCVLMemoryStream& Stream) const;
  /// Empties the list, then reads what Save wrote. A stream that cannot hold
  /// it raises 1011; the entries read before the fault stay.
  void Load(TCVLMemoryStream& Stream);

  int32_t GetNumStoreFiles() const noexcept { return static_cast<int32_t>(FStoreFiles.size()); }
  int32_t GetStoreFilesCapacity() const noexcept { return FStoreFilesCapacity; }
  /// The entry at Index (0 to the count − 1); outside raises.
  TCVLStoreFile& GetStoreFile(int32_t Index) const;

 private:
  std::vector<std::unique_ptr<TCVLStoreFile>> FStoreFiles;
  int32_t FStoreFilesCapacity = 0;
};

/// A session's access to one store.
class TCVLStoreManager : public TCVLHandleObject {
 public:
  TCVLStoreManager();
  ~TCVLStoreManager() override;

  /// Sets Opened.
  virtual void Open(TCVLLockType StoreLockType);
  /// Clears Opened.
  virtual void Close(bool ForceClose);
  /// Rebuilds FilesList for a name mask.
  virtual void RefreshFiles(const std::u16string& FilesToList) = 0;
  /// Begins reading a file; answers its size.
  virtual int64_t BeginReadFile(const std::u16string& FileToRead) = 0;
  /// Appends up to BytesToRead bytes to DestStream; answers the bytes read.
  virtual int32_t ReadFile(TCVLMemoryStream& DestStream, int32_t BytesToRead) = 0;
  virtual void CancelReadFile() = 0;
  virtual void EndReadFile() = 0;
  virtual void BeginWriteFile(const std::u16string& FileToWrite) = 0;
  /// Writes BytesToWrite bytes of SourceStream; answers the bytes written.
  virtual int32_t WriteFile(TCVLMemoryStream& SourceStream, int32_t BytesToWrite) = 0;
  virtual void CancelWriteFile() = 0;
  virtual void EndWriteFile() = 0;
  virtual void CopyFile(const std::u16string& FileToCopy, const std::u16string& NewFileName) = 0;
  virtual void RenameFile(const std::u16string& FileToRename, const std::u16string& NewFileName) = 0;
  virtual void DeleteFile(const std::u16string& FileToDelete) = 0;

  bool GetOpened() const noexcept { return FOpened; }
  TCVLStoreFilesList& GetFilesList() const noexcept { return *FFilesList; }

 private:
  bool FOpened = false;
  std::unique_ptr<TCVLStoreFilesList> FFilesList;
};

}  // namespace cvl
