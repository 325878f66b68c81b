// The local database manager: the backup of a database into one file of a
// local store, and the batch-table list that backups, restores and update
// files work on. BACKUP DATABASE of the session is defined here too, so that
// the session unit stays free of the database manager.
//
// The file is written as "<name>.Tmp" and renamed to "<name><backup
// extension>" only when complete: the header (built in memory, its table
// offsets still 0), the table images one after the other, then the header
// again with the real offsets. Every offset is a fixed 8-byte field, so the
// second header has the length of the first.
#include "config/cvlcatalog.h"
#include "config/cvlconfig.h"
#include "config/cvldatabases.h"
#include "config/cvlschema.h"
#include "config/cvltables.h"
#include "foundation/cvlclock.h"
#include "foundation/cvldigest.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlpath.h"
#include "foundation/cvlsteprunner.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlstring.h"
#include "local/cvllocaldbmgr.h"
#include "local/cvllocalstoremgr.h"
#include "local/internal/cvlbatchrun.h"
#include "storage/cvlfilemgr.h"
#include "tables/cvltablemgr.h"

namespace cvl {

using local_detail::Bracketed;
using local_detail::ForEachBatchTable;
using local_detail::TStoreWrite;
using local_detail::WriteHeaderAtStart;
using local_detail::WriteStoreFile;

namespace {

constexpr int32_t kBackupPrivilege = 8;
constexpr int32_t kBackupError = 1300;

// What the backup knows while it runs.
struct TBackupRun {
  TCVLStoreFile Fields;            // the header's fields
  TCVLCatalog* Catalog = nullptr;  // null: the catalog is not included
  TCVLReferencedTables* Tables = nullptr;
  int64_t TotalSize = 0;
};

// The header in Header from its start: the fields, the catalog image and
// the table entries with their current offsets and sizes.
void BuildHeader(TCVLMemoryStream& Header, const TCVLDigest& Signature, const TBackupRun& Run) {
  Header.SetSize(0);
  Header.SetPosition(0);
  const int32_t catalogSizePosition = WriteBackupHeaderFields(Header, Signature, Run.Fields);
  if (Run.Catalog != nullptr) {
    const int32_t start = Header.GetPosition32();
    Run.Catalog->Save(Header, false);
    const int32_t end = Header.GetPosition32();
    Header.SetPosition32(catalogSizePosition);
    Header.WriteInteger(end - start);
    Header.SetPosition32(end);
  }
  Header.WriteInteger(Run.Tables->GetCount());
  for (int32_t i = 0; i < Run.Tables->GetCount(); ++i) {
    const TCVLBaseTable& table = *Run.Tables->GetTable(i);
    WriteBackupTableEntry(Header, table.GetName(), table.GetCheckSum(), table.GetBatchOffset(),
                          table.GetBatchSize());
  }
}

void ClearBatchFields(TCVLBaseTable& Table) {
  Table.SetBatchOffset(0);
  Table.SetBatchSize(0);
  Table.SetBatchPos(0);
  Table.SetBatchTimeStamp(0);
  Table.SetBatchOperation(false);
}

// Each table's size, taken at the start, and their sum.
void MeasureTables(TCVLLocalDatabaseManager& Database, TBackupRun& Run, bool BackupUpdates) {
  ForEachBatchTable(Database, *Run.Tables, [&](TCVLBaseTable& Table, TCVLTableManager& Manager) {
    Table.SetBatchSize(Manager.GetSize(BackupUpdates));
    Run.TotalSize += Table.GetBatchSize();
    return true;
  });
}

void WriteHeader(TCVLLocalDatabaseManager& Database, TCVLFileStream& File, TCVLMemoryStream& Header) {
  if (!WriteHeaderAtStart(File, Header)) Database.BackupError(u"Error writing the header to the backup");
}

// The tables' images after the header; false when the progress handler
// stopped them.
bool WriteImages(TCVLLocalDatabaseManager& Database, TCVLFileStream& File, const TBackupRun& Run,
                 bool BackupUpdates) {
  int64_t done = 0;
  return ForEachBatchTable(Database, *Run.Tables, [&](TCVLBaseTable& Table, TCVLTableManager& Manager) {
    Table.SetBatchOperation(true);
    Table.SetBatchOffset(File.GetPosition());
    return Manager.Backup(File, Run.TotalSize, done, Run.Fields.GetCompressionLevel(), BackupUpdates);
  });
}

// The header, the images and the header again into the file begun;
// false when the progress handler stopped the images.
bool WriteContents(TCVLLocalDatabaseManager& Database, TCVLFileStream& File, TBackupRun& Run,
                   bool BackupUpdates) {
  TCVLLocalSessionManager& session = Database.GetLocalSessionManager();
  const TCVLDigest& signature = session.GetSettings().GetSignatureDigest();
  MeasureTables(Database, Run, BackupUpdates);
  if (Run.Catalog != nullptr) Database.SaveCatalog();
  TCVLMemoryStream header(session.GetCharacterSet());
  BuildHeader(header, signature, Run);
  const int64_t length = header.GetSize();
  WriteHeader(Database, File, header);
  session.StartProgress();
  if (!Bracketed([&] { return WriteImages(Database, File, Run, BackupUpdates); },
                 [&] { session.EndProgress(); }))
    return false;
  BuildHeader(header, signature, Run);
  // A longer header would overwrite the first image.
  if (header.GetSize() != length) Database.BackupError(u"Error writing the header to the backup");
  WriteHeader(Database, File, header);
  return true;
}

}  // namespace

// ---- The batch-table list -------------------------------------------------------------------

void TCVLLocalDatabaseManager::SetupBatchTables(const TCVLStringsArray& TablesToUse) {
  TCVLReferencedTables& list = FCatalog->GetDefaultSchema().GetBatchTables();
  SelectSchemaTables(list, TablesToUse);
  list.SortByID();
  list.RemoveDuplicates();
  for (int32_t i = 0; i < list.GetCount(); ++i) ClearBatchFields(*list.GetTable(i));
}

void TCVLLocalDatabaseManager::ClearBatchTables() {
  TCVLReferencedTables& list = FCatalog->GetDefaultSchema().GetBatchTables();
  for (int32_t i = list.GetCount() - 1; i >= 0; --i) ClearBatchFields(*list.GetTable(i));
  list.Clear();
}

void TCVLLocalDatabaseManager::BackupError(const std::u16string& Msg) {
  throw ECVLException(kBackupError, FormatString(u"Error backing up the %s %s (%s)",
                                                 {u"database", FDatabase->GetName(), Msg}));
}

// ---- Backup -----------------------------------------------------------------------------------

bool TCVLLocalDatabaseManager::Backup(const std::u16string& BackupName, const std::u16string& StoreName,
                                      const TCVLStringsArray& TablesToBackup,
                                      const std::u16string& BackupDescription, int32_t BackupCompression,
                                      bool BackupCatalog, bool BackupCatalogOnly, bool BackupUpdates) {
  const std::u16string operation = FormatString(u"BACKUP DATABASE %s", {FDatabase->GetName()});
  FSessionManager->CheckPrivilege(*FDatabase, kBackupPrivilege, operation);
  CheckNotInTransaction(operation);
  CheckSafeFileNamePart(AllTrimString(BackupName, u' '));
  Open(TCVLLockType::ltShared);
  return Bracketed(
      [&] {
        return BackupOpened(BackupName, StoreName, TablesToBackup, BackupDescription, BackupCompression,
                            BackupCatalog, BackupCatalogOnly, BackupUpdates);
      },
      [&] { Close(false); });
}

// Under transaction locks on the tables (other sessions may read them, not
// write them), with the batch tables set up, into the store opened shared.
bool TCVLLocalDatabaseManager::BackupOpened(const std::u16string& BackupName, const std::u16string& StoreName,
                                            const TCVLStringsArray& TablesToBackup,
                                            const std::u16string& BackupDescription,
                                            int32_t BackupCompression, bool BackupCatalog,
                                            bool BackupCatalogOnly, bool BackupUpdates) {
  return RunOnLockedTables(TablesToBackup, !BackupCatalogOnly, [&] {
    TBackupRun run;
    run.Fields.SetDescription(BackupDescription);
    run.Fields.SetDatabaseName(FDatabase->GetName());
    run.Fields.SetDatabasePath(FDatabase->GetPath());
    run.Fields.SetCreatedOn(CurrentTimeStamp(false, *GetEnvironment()));
    run.Fields.SetCreatedBy(FSessionManager->GetCurrentUserName());
    run.Fields.SetCompressionLevel(BackupCompression);
    run.Fields.SetIncludesCatalog(BackupCatalog);
    run.Catalog = BackupCatalog ? FCatalog : nullptr;
    run.Tables = &FCatalog->GetDefaultSchema().GetBatchTables();
    TCVLStoreManager* store = FSessionManager->OpenStore(StoreName, TCVLLockType::ltShared, true);
    return Bracketed(
        [&] {
          // Written as the name plus ".Tmp", renamed when complete.
          return WriteStoreFile(
                     *FSessionManager, *store, StoreName, AllTrimString(BackupName, u' '),
                     FSessionManager->GetSettings().GetBackupExtension(), [&](TCVLFileStream& File) {
                       return WriteContents(*this, File, run, BackupUpdates) ? TStoreWrite::swCompleted
                                                                             : TStoreWrite::swStopped;
                     }) == TStoreWrite::swCompleted;
        },
        [&] { FSessionManager->CloseStore(store); });
  });
}

bool TCVLLocalDatabaseManager::RunOnLockedTables(const TCVLStringsArray& Tables, bool SetupBatch,
                                                 const std::function<bool()>& Run) {
  {
    TCVLReadGuard read(*FCatalogManager);
    SetupTransactionTables(Tables);
    TCVLScopeExit clearOnFailure([&] { ClearTransactionTables(); });
    LockTransactionTables(TCVLLockType::ltTransaction, -1);
    clearOnFailure.Release();
  }
  return Bracketed(
      [&] {
        FCatalog->GetDefaultSchema().GetBatchTables().Clear();
        if (SetupBatch) SetupBatchTables(Tables);
        return Bracketed(Run, [&] { ClearBatchTables(); });
      },
      [&] {
        TCVLStepRunner steps;
        steps.Run([&] { UnlockTransactionTables(TCVLLockType::ltTransaction); });
        ClearTransactionTables();
        steps.Finish();
      });
}

// ---- BACKUP DATABASE of the session -----------------------------------------------------------

void TCVLLocalSessionManager::BackupDatabase(
    const std::u16string& DatabaseName, const std::u16string& BackupName, const std::u16string& StoreName,
    const std::vector<std::u16string>& TablesToBackup, const std::u16string& BackupDescription,
    int32_t BackupCompression, bool BackupCatalog, bool BackupCatalogOnly, bool BackupUpdates) {
  CheckLoggedIn(u"BACKUP DATABASE " + DatabaseName);
  local_detail::RunDatabaseStatement<TCVLLocalDatabaseManager>(
      *this, DatabaseName, &TCVLStatusMessages::BackupStatus, [&](TCVLLocalDatabaseManager& Manager) {
        return Manager.Backup(BackupName, StoreName, TablesToBackup, BackupDescription, BackupCompression,
                              BackupCatalog, BackupCatalogOnly, BackupUpdates);
      });
}

}  // namespace cvl
