// A table as its files see it, for the programs that drive table files
// without a table manager: the storage fuzzers and their regression tests,
// and the benchmarks. Every answer is a public field; logs and status
// messages are counted, progress always goes on, no other process changes
// the files and there is no redo journal.
//
// Header-only. Thread-safety: none.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "config/cvlcolumns.h"
#include "foundation/cvlerror.h"
#include "storage/cvlcompressmgr.h"
#include "storage/cvlenginesettings.h"
#include "tables/cvltablefile.h"

namespace cvl::tablescheck {

class TStandInTable : public TCVLTableFileOwner {
 public:
  TStandInTable(TCVLFileManager& Files, int32_t CharacterSet, std::u16string TableName,
                std::u16string TablePath)
      : Name(std::move(TableName)),
        Path(std::move(TablePath)),
        Settings(nullptr),
        Columns(std::make_unique<TCVLColumns>(nullptr, nullptr)),
        FFiles(Files) {
    Settings.SetCharacterSet(CharacterSet);
    Columns->SetCatalogCharacterSet(CharacterSet);
  }

  std::u16string GetTableName() const override { return Name; }
  std::u16string GetTableTypeName() const override { return u"table"; }
  std::u16string GetInternalName() const override { return Name; }
  std::u16string GetTablePath() const override { return Path; }
  uint32_t GetTableCheckSum() const override { return CheckSum; }
  bool GetTableEncrypted() const override { return Encrypted; }
  bool GetTableSystemObject() const override { return SystemObject; }
  bool GetTableTemporary() const override { return false; }
  bool GetTableTemporaryForSession() const override { return false; }
  bool GetSuppressCreateWarning() const override { return true; }
  bool GetTableReadOnly() const override { return false; }
  void SetTableReadOnly(bool) override {}
  TCVLObjectLockStates GetTableLockState() const override { return LockState; }
  TCVLObjectStates GetTableObjectState() const override { return States; }
  TCVLColumns& GetTableColumns() const override { return *Columns; }
  int64_t GetMaxRowBufferSize() const override { return MaxRowBufferSize; }
  int32_t GetBlobBlockSize() const override { return BlockSize; }
  int64_t GetMaxBlobBufferSize() const override { return 4096; }
  int32_t GetPublishBlockSize() const override { return BlockSize; }
  int64_t GetMaxPublishBufferSize() const override { return 4096; }
  [[noreturn]] void RowDeletedError() override {
    throw ECVLException(1007, u"The row has been deleted since last cached for the table " + Name);
  }
  void SetTimeStamp(int64_t) override {}
  TCVLFileManager& GetTableFileManager() const override { return FFiles; }
  const TCVLEngineManagerSettings& GetTableSettings() const override { return Settings; }
  TCVLCompressionManager& GetTableCompressionManager() const override { return Compression; }
  TCVLRedoJournal* GetRedoJournal() const override { return nullptr; }
  bool CheckForChanges() override { return false; }
  void LogEvent(TCVLLogCategory, int32_t, int32_t, const std::u16string&) override {}
  void LogMessage(const std::u16string&) override { ++Messages; }
  void StatusMessage(const std::u16string&) override {}
  void StartProgress() override {}
  bool CheckProgressInterval(int32_t) override { return true; }
  void EndProgress() override {}

  std::u16string Name;
  std::u16string Path;
  uint32_t CheckSum = 77;
  bool Encrypted = false;
  bool SystemObject = true;
  int64_t MaxRowBufferSize = 4096;
  /// The block size of the BLOB and published-update files.
  int32_t BlockSize = 64;
  TCVLObjectLockStates LockState;
  TCVLObjectStates States;
  int32_t Messages = 0;
  mutable TCVLEngineManagerSettings Settings;
  mutable TCVLCompressionManager Compression;
  std::unique_ptr<TCVLColumns> Columns;

 private:
  TCVLFileManager& FFiles;
};

}  // namespace cvl::tablescheck
