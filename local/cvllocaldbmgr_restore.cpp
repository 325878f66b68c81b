// The local database manager: the restore of a database from a backup file
// in a local store, and RESTORE DATABASE of the session.
//
// The backup's header is read and checked (signature, every count and
// offset against the header and the file, the catalog when one is asked
// for) before the database is opened exclusively, so that a wrong or
// damaged file is refused without taking the database from other sessions.
// Each restored table's files are first renamed to their backup copies
// (".Old"); when a table fails, those copies are put back for it and for
// every table restored before it in the same call, and a catalog restored
// by the call is put back from its own backup copy: the database is as it
// was before the restore.
#include <array>
#include <vector>

#include "config/cvlcatalog.h"
#include "config/cvlconfig.h"
#include "config/cvldatabases.h"
#include "config/cvlschema.h"
#include "config/cvltables.h"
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
#include "tables/cvlredojournal.h"
#include "tables/cvltablemgr.h"

namespace cvl {

namespace {

using local_detail::Bracketed;

constexpr int32_t kRestorePrivilege = 9;
constexpr int32_t kRestoreError = 1301;
constexpr char16_t kHeaderReadText[] = u"Error reading the header from the backup";
constexpr char16_t kSignatureText[] = u"Invalid backup header signature";

// A table whose files this restore moved aside: which of its four kinds of
// file (rows, indexes, BLOBs, published updates) have their backup copy.
struct TMovedTable {
  TCVLBaseTable* Table = nullptr;
  std::array<bool, 4> Moved{};
};

// The header's H bytes into Header, its signature checked and its fields,
// catalog bounds and table entries read into Contents.
void ReadHeader(TCVLLocalDatabaseManager& Database, TCVLFileStream& File, TCVLMemoryStream& Header,
                TCVLBackupContents& Contents) {
  const int64_t fileSize = File.GetSize();
  File.SetPosition(0);
  int32_t length = 0;
  if (File.ReadInteger(length) != 4 || length < 0 || length > fileSize - 4)
    Database.RestoreError(kHeaderReadText);
  Header.SetSize(length);
  Header.SetPosition(0);
  if (Header.CopyFromStream(File, length) != length) Database.RestoreError(kHeaderReadText);
  Header.SetPosition(0);
  if (length < TCVLDigest::kDigestSize) Database.RestoreError(kSignatureText);
  TCVLDigest digest;
  digest.Load(Header);
  if (!digest.Compare(Database.GetLocalSessionManager().GetSettings().GetSignatureDigest()))
    Database.RestoreError(kSignatureText);
  // A header that does not hold together is a damaged one.
  if (!ReadBackupHeader(Header, 4 + static_cast<int64_t>(length), fileSize, Contents))
    Database.RestoreError(kSignatureText);
}

// Sets the batch offset and size of each listed table from its entry, the
// versions checked; answers the sum of the sizes.
int64_t MatchEntries(TCVLLocalDatabaseManager& Database, TCVLReferencedTables& Batch,
                     const TCVLBackupContents& Contents) {
  int64_t total = 0;
  for (const TCVLBackupTableEntry& entry : Contents.Tables) {
    TCVLBaseTable* table = Batch.FindByName(entry.Name, false);
    if (table == nullptr) continue;
    if (entry.Version != table->GetCheckSum())
      Database.RestoreError(
          FormatString(u"The %s %s version in the backup does not match the version in the database catalog",
                       {table->GetTypeName(), table->GetName()}));
    table->SetBatchOffset(entry.Offset);
    table->SetBatchSize(entry.Size);
    total += entry.Size;
  }
  return total;
}

// Renames each of the table's files to its backup copy, one kind at a
// time, noting each kind done in Moved.
void MoveFilesAside(TCVLTableManager& Manager, TMovedTable& Moved) {
  for (size_t kind = 0; kind < Moved.Moved.size(); ++kind) {
    Manager.CreateBackupCopy(true, kind == 0, kind == 1, kind == 2, kind == 3, false);
    Moved.Moved[kind] = true;
  }
}

// The table's files that were moved aside put back in place of what the
// restore built.
void PutBackTable(TCVLTableManagers& Managers, const TMovedTable& Moved) {
  TCVLTableManager& manager = Managers.Get(*Moved.Table);
  manager.RestoreBackupCopy(true, Moved.Moved[0], Moved.Moved[1], Moved.Moved[2], Moved.Moved[3]);
}

// Every table in Moved put back, last first; each is tried, and errors of
// the put-back give way to the restore's own.
void PutBackTables(TCVLTableManagers& Managers, const std::vector<TMovedTable>& Moved) {
  for (auto it = Moved.rbegin(); it != Moved.rend(); ++it) {
    try {
      PutBackTable(Managers, *it);
    } catch (...) {  // NOLINT(bugprone-empty-catch): the restore's error is the one passed on
    }
  }
}

// One table: its files moved aside and dropped, then built from its images
// at its batch offset. False when a progress handler stopped it.
bool RestoreTable(TCVLTableManagers& Managers, TCVLFileStream& File, TCVLBaseTable& Table, int64_t Total,
                  int64_t& Done, int32_t Compression, std::vector<TMovedTable>& Moved) {
  Table.SetBatchOperation(true);
  Table.SetSuppressCreateWarning(true);
  return Bracketed(
      [&] {
        TCVLTableManager& manager = Managers.Get(Table);
        Moved.push_back(TMovedTable{&Table, {}});
        MoveFilesAside(manager, Moved.back());
        manager.Drop(false);
        Managers.Open(Table, TCVLLockType::ltShared);
        return Bracketed(
            [&] {
              File.SetPosition(Table.GetBatchOffset());
              return manager.Restore(File, Total, Done, Compression);
            },
            [&] { manager.Close(false, true, true); });
      },
      [&] { Table.SetSuppressCreateWarning(false); });
}

}  // namespace

void TCVLLocalDatabaseManager::RestoreError(const std::u16string& Msg) {
  throw ECVLException(kRestoreError, FormatString(u"Error restoring the %s %s (%s)",
                                                  {u"database", FDatabase->GetName(), Msg}));
}

// ---- Restore ----------------------------------------------------------------------------------

bool TCVLLocalDatabaseManager::Restore(const std::u16string& BackupName, const std::u16string& StoreName,
                                       const TCVLStringsArray& TablesToRestore, bool RestoreCatalog,
                                       bool RestoreCatalogOnly, bool ResetPublishedTables) {
  const std::u16string operation = FormatString(u"RESTORE DATABASE %s", {FDatabase->GetName()});
  FSessionManager->CheckPrivilege(*FDatabase, kRestorePrivilege, operation);
  CheckNotInTransaction(operation);
  CheckSafeFileNamePart(AllTrimString(BackupName, u' '));
  if (!TablesToRestore.empty() && RestoreCatalog)
    RestoreError(
        u"Restoration of individual tables is not permitted when also restoring the database catalog");
  TCVLStoreManager* store = FSessionManager->OpenStore(StoreName, TCVLLockType::ltShared, true);
  return Bracketed(
      [&] {
        store->BeginReadFile(AllTrimString(BackupName, u' ') +
                             FSessionManager->GetSettings().GetBackupExtension());
        return Bracketed(
            [&] {
              TCVLFileStream& file = local_detail::OpenedStoreFile(*FSessionManager, *store, StoreName);
              TCVLMemoryStream header(FSessionManager->GetCharacterSet());
              TCVLBackupContents contents;
              ReadHeader(*this, file, header, contents);
              if (RestoreCatalog && !contents.IncludesCatalog)
                RestoreError(u"Cannot restore the catalog, the backup does not contain a catalog");
              Open(TCVLLockType::ltExclusive);
              return Bracketed(
                  [&] {
                    return RestoreOpened(file, header, contents, TablesToRestore, RestoreCatalog,
                                         RestoreCatalogOnly, ResetPublishedTables);
                  },
                  [&] { Close(false); });
            },
            [&] { store->EndReadFile(); });
      },
      [&] { FSessionManager->CloseStore(store); });
}

bool TCVLLocalDatabaseManager::RestoreOpened(TCVLFileStream& File, TCVLMemoryStream& Header,
                                             const TCVLBackupContents& Contents,
                                             const TCVLStringsArray& TablesToRestore, bool RestoreCatalog,
                                             bool RestoreCatalogOnly, bool ResetPublishedTables) {
  if (RestoreCatalog) RestoreCatalogImage(Header, Contents, ResetPublishedTables);
  if (RestoreCatalogOnly) return true;
  TCVLScopeExit putBackCatalogOnFailure([&] {
    if (RestoreCatalog) PutBackCatalog();
  });
  const bool restored = Bracketed(
      [&] {
        // An unknown name leaves the list part filled: cleared below too.
        SetupBatchTables(TablesToRestore);
        return RestoreBatchTables(File, Contents);
      },
      [&] {
        TCVLStepRunner steps;
        steps.Run([&] { ClearBatchTables(); });
        steps.Run([&] { ClearCachedManagers(true); });
        steps.Finish();
      });
  putBackCatalogOnFailure.Release();
  return restored;
}

void TCVLLocalDatabaseManager::RestoreCatalogImage(TCVLMemoryStream& Header,
                                                   const TCVLBackupContents& Contents,
                                                   bool ResetPublishedTables) {
  TCVLUpdateGuard update(*FCatalogManager);
  // The catalog reads its image alone: it cannot read on into the
  // table entries.
  TCVLMemoryStream image(Header.GetCharacterSet());
  image.SetSize(Contents.CatalogSize);
  image.SetPosition(0);
  Header.SetPosition32(Contents.CatalogStart);
  if (image.CopyFromStream(Header, Contents.CatalogSize) != Contents.CatalogSize)
    RestoreError(kSignatureText);
  image.SetPosition(0);
  FCatalog->Load(image);
  if (ResetPublishedTables) FCatalog->GetDefaultSchema().GetTables().ResetPublishIDs();
  FCatalog->Validate();
  FCatalog->SetModified(true);
  CatalogChanged();
  update.End();
}

void TCVLLocalDatabaseManager::PutBackCatalog() {
  FCatalogManager->RestoreBackupCopy();
  // The update bracket reloads the catalog: the file's update counter is
  // the former one again.
  FCatalogManager->BeginUpdate();
  FCatalogManager->CancelUpdate();
}

bool TCVLLocalDatabaseManager::RestoreBatchTables(TCVLFileStream& File, const TCVLBackupContents& Contents) {
  TCVLReferencedTables& batch = FCatalog->GetDefaultSchema().GetBatchTables();
  const int64_t total = MatchEntries(*this, batch, Contents);
  TCVLLocalSessionManager& session = *FSessionManager;
  TCVLProgressGuard progress(session);
  std::vector<TMovedTable> moved;
  // On failure the journal goes, then the tables moved so far come back.
  TCVLScopeExit putBackOnFailure([&] { PutBackTables(*FTableManagers, moved); });
  TCVLScopeExit discardJournalOnFailure([&] { DiscardJournal(); });
  auto finished = [&](bool Restored) {
    discardJournalOnFailure.Release();
    putBackOnFailure.Release();
    return Restored;
  };
  int64_t done = 0;
  for (int32_t i = 0; i < batch.GetCount(); ++i) {
    TCVLBaseTable& table = *batch.GetTable(i);
    if (table.GetBatchSize() == 0) continue;
    if (!RestoreTable(*FTableManagers, File, table, total, done, Contents.CompressionLevel, moved)) {
      // Stopped inside this table's images: it keeps its former files; the
      // tables before it stay restored.
      PutBackTable(*FTableManagers, moved.back());
      return finished(false);
    }
  }
  return finished(true);
}

void TCVLLocalDatabaseManager::DiscardJournal() {
  if (!FRedoJournal) return;
  const std::u16string journal = FRedoJournal->GetFileName();
  FRedoJournal.reset();
  const TCVLFileOptions hidden{TCVLFileOption::foHidden};
  if (FFileManager->FileExists(journal, hidden)) FFileManager->DeleteFile(journal, hidden);
  OpenJournal();
}

// ---- RESTORE DATABASE of the session ----------------------------------------------------------

void TCVLLocalSessionManager::RestoreDatabase(const std::u16string& DatabaseName,
                                              const std::u16string& BackupName,
                                              const std::u16string& StoreName,
                                              const std::vector<std::u16string>& TablesToRestore,
                                              bool RestoreCatalog, bool RestoreCatalogOnly,
                                              bool ResetPublishedTables) {
  CheckLoggedIn(FormatString(u"RESTORE DATABASE %s", {DatabaseName}));
  local_detail::RunDatabaseStatement<TCVLLocalDatabaseManager>(
      *this, DatabaseName, &TCVLStatusMessages::RestoreStatus, [&](TCVLLocalDatabaseManager& Database) {
        return Database.Restore(BackupName, StoreName, TablesToRestore, RestoreCatalog, RestoreCatalogOnly,
                                ResetPublishedTables);
      });
}

}  // namespace cvl
