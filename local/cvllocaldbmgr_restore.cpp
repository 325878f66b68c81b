// The local database manager: the restore of a database from a backup file
// in a local store, and RESTORE DATABASE of the session.
//
// The backup's header is read and checked (signature, every count and
// offset against the header and the file, the catalog when one is asked
// for) before the database is opened exclusively, so that a wrong or
// damaged file is refused without taking the database from other sessions.
// Each restored table's images are written under the internal name of a
// maintenance copy of the table and forced to disk, all of them before the first file is
// put in place; an intent file written before the first of them (see
// tables/cvlfileintent.h) lets the next open delete them after a kill, or,
// once the restore is decided (the intent decided forward, or the catalog
// written when it is restored), finish putting them in place. The table's
// former files stay as their backup copies (".Old"). A failure before the
// decision deletes the written images: the database (the catalog too) is
// as it was before the restore.
#include <array>
#include <climits>
#include <cstddef>
#include <functional>
#include <memory>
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
#include "foundation/cvlutf.h"
#include "local/cvllocaldbmgr.h"
#include "local/cvllocalstoremgr.h"
#include "local/internal/cvlbatchrun.h"
#include "storage/cvlfilemgr.h"
#include "storage/cvlfilesystem.h"
#include "storage/cvlosfilemgr.h"
#include "tables/cvlfileintent.h"
#include "tables/cvlredojournal.h"
#include "tables/cvltablemgr.h"

namespace cvl {

namespace {

using local_detail::Bracketed;

constexpr int32_t kRestorePrivilege = 9;
constexpr int32_t kRestoreError = 1301;
constexpr char16_t kHeaderReadText[] = u"Error reading the header from the backup";
constexpr char16_t kSignatureText[] = u"Invalid backup header signature";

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

// A table whose images this restore writes, and its maintenance copy (in
// the temporary-table list, which owns it), under whose internal name the
// images are written.
struct TRestoredTable {
  TCVLBaseTable* Table = nullptr;
  TCVLBaseTable* Copy = nullptr;
};

// The table's files by kind (rows, indexes, BLOBs, published updates):
// Name plus each kind's extension.
std::array<std::u16string, 4> RestoredFileNames(const TCVLEngineManagerSettings& Settings,
                                                const std::u16string& Name) {
  return {Name + Settings.GetRowExtension(), Name + Settings.GetIndexExtension(),
          Name + Settings.GetBlobExtension(), Name + Settings.GetPublishExtension()};
}

// Forces the file Name (full) to disk when it exists.
void ForceToDisk(TCVLFileManager& Files, const std::u16string& Name) {
  if (!Files.FileExists(Name, {})) return;
  auto* disk = dynamic_cast<TCVLOSFileManager*>(&Files);
  if (disk == nullptr) return;
  TCVLFileSystem& system = disk->GetFileSystem();
  const int32_t handle = system.Open(UTF16ToUTF8(Name), false, false);
  if (handle < 0) Files.OpenError(Name, OSErrorText(handle));
  const int32_t synced = system.Sync(handle);
  system.Close(handle);
  if (synced < 0) Files.FlushError(Name, OSErrorText(synced));
}

// The moves of a swap without an intent file (a database in memory, which
// no kill leaves half swapped): each copy's file in the place of the
// table's, the table's kept as its backup copy.
void MoveInPlace(TCVLFileManager& Files, const std::u16string& Folder, const TCVLFileIntentContent& Content) {
  for (const TCVLFileMove& move : Content.Moves) {
    const std::u16string source = Folder + move.Source;
    if (!Files.FileExists(source, {})) continue;
    const std::u16string target = Folder + move.Target;
    if (!move.Backup.empty() && Files.FileExists(target, {}))
      Files.ReplaceFile(target, Folder + move.Backup, {});
    Files.ReplaceFile(source, target, {});
  }
}

// Deletes the copy's files that exist.
void DeleteCopyFiles(TCVLFileManager& Files, const std::u16string& Folder,
                     const TCVLFileIntentContent& Content) {
  for (const std::u16string& name : Content.CopyFiles)
    if (Files.FileExists(Folder + name, {})) Files.DeleteFile(Folder + name);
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
  if (!RestoreCatalog)
    return RestoreCatalogOnly || RestoreBatchTables(File, Contents, TablesToRestore, nullptr);
  // The catalog's write is the restore's decision: the bracket stays open
  // while the tables' images are written (their definitions are the
  // backup's), and a failure before the write cancels it.
  TCVLUpdateGuard update(*FCatalogManager);
  LoadCatalogImage(Header, Contents, ResetPublishedTables);
  if (RestoreCatalogOnly) {
    update.End();
    return true;
  }
  return RestoreBatchTables(File, Contents, TablesToRestore, [&] { update.End(); });
}

void TCVLLocalDatabaseManager::LoadCatalogImage(TCVLMemoryStream& Header, const TCVLBackupContents& Contents,
                                                bool ResetPublishedTables) {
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
}

// The order that leaves the tables as before or as after at every kill:
// the intent (undecided, naming the copy's files) first; then each table's
// images under the copy's name, closed and forced to disk; the journal
// settled, so that no commit it holds is replayed after the swap; then the
// decision (the intent decided forward, or the catalog's write under an
// intent that this write decides); then the moves, each table's former
// files kept as its backup copies. Until the decision every failure
// deletes the copy's files and the intent, and the database is as before.
bool TCVLLocalDatabaseManager::RestoreBatchTables(TCVLFileStream& File, const TCVLBackupContents& Contents,
                                                  const TCVLStringsArray& TablesToRestore,
                                                  const std::function<void()>& WriteCatalog) {
  TCVLReferencedTables& batch = FCatalog->GetDefaultSchema().GetBatchTables();
  // An unknown name leaves the list part filled: cleared below too.
  TCVLScopeExit clearBatch([&] {
    TCVLStepRunner steps;
    steps.Run([&] { ClearBatchTables(); });
    steps.Run([&] { ClearCachedManagers(true); });
    steps.Finish();
  });
  SetupBatchTables(TablesToRestore);
  const int64_t total = MatchEntries(*this, batch, Contents);
  const TCVLEngineManagerSettings& settings = FSessionManager->GetSettings();
  const std::u16string folder = IncludeTrailingBackslash(GetFullPath());
  std::unique_ptr<TCVLFileIntent> intent = NewFileIntent(FCatalog->GetName());
  // What the intent holds at each of its writes.
  TCVLFileIntentContent content;
  content.Statement = u"RESTORE DATABASE";
  content.Subject = FDatabase->GetName();
  std::vector<TRestoredTable> restored;
  for (int32_t i = 0; i < batch.GetCount(); ++i) {
    TCVLBaseTable& table = *batch.GetTable(i);
    if (table.GetBatchSize() == 0) continue;
    const std::u16string name = table.GetInternalName().empty() ? table.GetName() : table.GetInternalName();
    restored.push_back({&table, CreateMaintenanceTable(table)});
    const std::array<std::u16string, 4> sources =
        RestoredFileNames(settings, restored.back().Copy->GetInternalName());
    const std::array<std::u16string, 4> targets = RestoredFileNames(settings, name);
    for (size_t kind = 0; kind < sources.size(); ++kind) {
      content.CopyFiles.push_back(sources[kind]);
      content.Moves.push_back({sources[kind], targets[kind], targets[kind] + settings.GetCopyExtension()});
    }
  }
  // Nothing to swap: the catalog's write (if any) is the whole restore.
  if (restored.empty()) intent.reset();
  // What the journal still keeps for the tables' files is written now: a
  // failure below drops the journal, which then holds only the copies'.
  if (FRedoJournal && !restored.empty()) FRedoJournal->Settle();
  // Until the decision: the copies go, their files and the intent too.
  bool decided = false;
  TCVLScopeExit undoOnFailure([&] {
    TCVLStepRunner steps;
    steps.Run([&] { FCatalog->Reset(); });
    for (TRestoredTable& table : restored) steps.Run([&] { RemoveTemporaryTable(table.Copy); });
    steps.Run([&] { FTableManagers->CloseParkedFiles(); });
    if (!decided) {
      steps.Run([&] { DiscardJournal(); });
      steps.Run([&] { DeleteCopyFiles(*FFileManager, folder, content); });
      if (intent) steps.Run([&] { intent->Delete(); });
    }
    try {
      steps.Finish();
    } catch (...) {  // NOLINT(bugprone-empty-catch): the restore's error is the one passed on
    }
  });
  if (intent) {
    intent->GetContent() = content;
    intent->Write();
  }
  TCVLLocalSessionManager& session = *FSessionManager;
  bool completed = true;
  {
    TCVLProgressGuard progress(session);
    int64_t done = 0;
    for (TRestoredTable& table : restored) {
      table.Copy->SetBatchOperation(true);
      table.Copy->SetSuppressCreateWarning(true);
      TCVLTableManager& manager = FTableManagers->Open(*table.Copy, TCVLLockType::ltExclusive);
      const bool written = Bracketed(
          [&] {
            File.SetPosition(table.Table->GetBatchOffset());
            return manager.Restore(File, total, done, Contents.CompressionLevel);
          },
          [&] { manager.Close(false, true, true); });
      if (!written) {
        // Stopped inside this table's images: it keeps its former files;
        // the tables before it are restored.
        completed = false;
        const size_t first = static_cast<size_t>(&table - restored.data()) * 4;
        content.Moves.erase(content.Moves.begin() + static_cast<std::ptrdiff_t>(first), content.Moves.end());
        break;
      }
    }
  }
  FTableManagers->CloseParkedFiles();
  if (FRedoJournal) FRedoJournal->Settle();
  for (const TCVLFileMove& move : content.Moves) ForceToDisk(*FFileManager, folder + move.Source);
  if (WriteCatalog) {
    if (intent) {
      const int32_t counter = FCatalogManager->GetUpdateCounter();
      content.CatalogVersion = counter >= INT32_MAX || counter < 0 ? 1 : counter + 1;
      intent->GetContent() = content;
      intent->Decide(TCVLIntentDecision::dCatalogVersion);
    }
    WriteCatalog();
  } else if (intent) {
    intent->GetContent() = content;
    intent->Decide(TCVLIntentDecision::dForward);
  }
  // From here a failure leaves the intent for the next open to complete;
  // the copies go either way (their files are in place by then).
  decided = true;
  if (intent) {
    intent->Forward();
    intent->Delete();
  } else {
    MoveInPlace(*FFileManager, folder, content);
    DeleteCopyFiles(*FFileManager, folder, content);
  }
  undoOnFailure.Release();
  FCatalog->Reset();
  for (TRestoredTable& table : restored) RemoveTemporaryTable(table.Copy);
  return completed;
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
