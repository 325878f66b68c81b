// The local database manager: update files. SAVE UPDATES writes the
// published-update records of chosen tables into one file of a local store;
// LOAD UPDATES applies the records of such a file to the tables of this
// database, all tables' records merged in time-stamp order, in one
// transaction; the records can also be listed into a table. SAVE UPDATES and
// LOAD UPDATES of the session are defined here too.
//
// The file is written as "<name>.Tmp" and renamed to "<name><update
// extension>" when complete. The tables' records are removed (RemoveUpdates)
// only once the file has its final name, so that a failure in between
// leaves them in the tables, to be saved again. A load that fails or is
// stopped rolls back every record it applied.
//
// Format: docs/formats/update-file.md.
#include <cmath>
#include <limits>
#include <unordered_map>

#include "config/cvlcatalog.h"
#include "config/cvldatabases.h"
#include "config/cvlschema.h"
#include "config/cvlstores.h"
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
#include "tables/cvlpublishfile.h"
#include "tables/cvltablemgr.h"

namespace cvl {

using local_detail::Bracketed;
using local_detail::CloseBatchTable;
using local_detail::ForEachBatchTable;
using local_detail::OpenBatchTable;
using local_detail::OpenedStoreFile;
using local_detail::TStoreWrite;
using local_detail::WriteHeaderAtStart;
using local_detail::WriteStoreFile;

namespace {

constexpr int32_t kMaintainPrivilege = 7;
constexpr int64_t kNoMoreRecords = std::numeric_limits<int64_t>::max();
// Loading into a table flushes its batch every so many rows.
constexpr int64_t kLoadFlushRows = 65536;
constexpr char16_t kHeaderWriteError[] = u"Error writing the header to the update file";

int32_t Percent(int64_t Done, int64_t Total) {
  if (Total <= 0) return 100;
  return static_cast<int32_t>(std::lround(static_cast<double>(Done) / static_cast<double>(Total) * 100.0));
}

// The bytes of the records a table holds now: its published-update file's
// used blocks.
int64_t PublishedUpdatesSize(TCVLTableManager& Manager) {
  TCVLPublishedUpdatesManager* updates = Manager.PublishedUpdatesManager();
  if (updates == nullptr) return 0;
  return static_cast<int64_t>(updates->GetLastNumber()) * updates->GetBufferSize();
}

// What the save knows while it runs.
struct TSaveRun {
  TCVLStoreFile Fields;  // the header's fields; CreatedOn is the time-stamp field
  TCVLReferencedTables* Tables = nullptr;
  int64_t TotalSize = 0;
};

void BuildHeader(TCVLMemoryStream& Header, const TCVLDigest& Signature, const TSaveRun& Run) {
  Header.SetSize(0);
  Header.SetPosition(0);
  WriteUpdateHeaderFields(Header, Signature, Run.Fields);
  Header.WriteInteger(Run.Tables->GetCount());
  for (int32_t i = 0; i < Run.Tables->GetCount(); ++i) {
    const TCVLBaseTable& table = *Run.Tables->GetTable(i);
    WriteUpdateTableEntry(Header, table.GetName(), table.GetBatchOffset(), table.GetBatchSize());
  }
}

void WriteHeader(TCVLLocalDatabaseManager& Database, TCVLFileStream& File, TCVLMemoryStream& Header) {
  if (!WriteHeaderAtStart(File, Header)) Database.SaveUpdatesError(kHeaderWriteError);
}

// Each table's records, checked for other processes' changes, and their sum.
void MeasureUpdates(TCVLLocalDatabaseManager& Database, TSaveRun& Run) {
  ForEachBatchTable(Database, *Run.Tables, [&](TCVLBaseTable&, TCVLTableManager& Manager) {
    Manager.BeginBatchRead();
    Run.TotalSize += PublishedUpdatesSize(Manager);
    return true;
  });
}

// The tables' items after the header; false when the progress handler
// stopped them. LastTimeStamp becomes the stamp of the last record written.
bool WriteItems(TCVLLocalDatabaseManager& Database, TCVLFileStream& File, TSaveRun& Run,
                int64_t& LastTimeStamp) {
  int64_t done = 0;
  return ForEachBatchTable(Database, *Run.Tables, [&](TCVLBaseTable& Table, TCVLTableManager& Manager) {
    Table.SetBatchOperation(true);
    Table.SetBatchOffset(File.GetPosition());
    const bool saved =
        Manager.SaveUpdates(File, Run.TotalSize, done, LastTimeStamp, Run.Fields.GetCompressionLevel());
    Table.SetBatchSize(File.GetPosition() - Table.GetBatchOffset());
    return saved;
  });
}

// The header, the items and the header again into the file begun; nothing
// when there is no record and OnlyIfNotEmpty is set.
TStoreWrite WriteContents(TCVLLocalDatabaseManager& Database, TCVLFileStream& File, TSaveRun& Run,
                          bool OnlyIfNotEmpty) {
  TCVLLocalSessionManager& session = Database.GetLocalSessionManager();
  const TCVLDigest& signature = session.GetSettings().GetSignatureDigest();
  MeasureUpdates(Database, Run);
  if (Run.TotalSize == 0 && OnlyIfNotEmpty) return TStoreWrite::swNothing;
  TCVLMemoryStream header(session.GetCharacterSet());
  BuildHeader(header, signature, Run);
  const int64_t length = header.GetSize();
  WriteHeader(Database, File, header);
  int64_t lastTimeStamp = Run.Fields.GetCreatedOn();
  session.StartProgress();
  if (!Bracketed([&] { return WriteItems(Database, File, Run, lastTimeStamp); },
                 [&] { session.EndProgress(); }))
    return TStoreWrite::swStopped;
  Run.Fields.SetCreatedOn(lastTimeStamp);
  BuildHeader(header, signature, Run);
  // A longer header would overwrite the first items.
  if (header.GetSize() != length) Database.SaveUpdatesError(kHeaderWriteError);
  WriteHeader(Database, File, header);
  return TStoreWrite::swCompleted;
}

// Empties the records of every table saved.
void RemoveSavedUpdates(TCVLLocalDatabaseManager& Database, TCVLReferencedTables& Tables) {
  ForEachBatchTable(Database, Tables, [](TCVLBaseTable&, TCVLTableManager& Manager) {
    Manager.EmptyUpdates();
    return true;
  });
}

// ---- Reading an update file ----------------------------------------------------------------------

// An update file being read: the tables with records to load (the batch
// list, in time-stamp order while loading), their open managers and the
// next record of each.
class TUpdatesReader {
 public:
  TUpdatesReader(TCVLLocalDatabaseManager& Database, TCVLFileStream& File, bool NoTriggers)
      : FDatabase(Database), FFile(File), FNoTriggers(NoTriggers) {}

  // The header; the batch list keeps the tables of TablesToLoad that have
  // records in the file.
  void ReadHeader(const TCVLStringsArray& TablesToLoad) {
    TCVLLocalSessionManager& session = FDatabase.GetLocalSessionManager();
    std::vector<TCVLUpdateTableEntry> entries;
    const TCVLHeaderRead read = ReadUpdateFileHeader(
        FFile, session.GetCharacterSet(), session.GetSettings().GetSignatureDigest(), FFields, entries);
    if (read == TCVLHeaderRead::hrForeign)
      FDatabase.LoadUpdatesError(u"Invalid update file header signature");
    if (read != TCVLHeaderRead::hrRead)
      FDatabase.LoadUpdatesError(u"Error reading the header from the update file");
    FDatabase.SetupBatchTables(TablesToLoad);
    TCVLReferencedTables& list = Tables();
    for (const TCVLUpdateTableEntry& entry : entries) {
      if (entry.Size == 0) continue;
      for (int32_t i = 0; i < list.GetCount(); ++i) {
        TCVLBaseTable& table = *list.GetTable(i);
        if (!SameString(table.GetName(), entry.Name)) continue;
        FTotal += entry.Size - table.GetBatchSize();
        table.SetBatchOffset(entry.Offset);
        table.SetBatchPos(entry.Offset);
        table.SetBatchSize(entry.Size);
      }
    }
    for (int32_t i = list.GetCount() - 1; i >= 0; --i)
      if (list.GetTable(i)->GetBatchSize() == 0) list.Delete(i);
  }

  // Opens every table's manager, begins its load and reads its first record.
  void Begin() {
    TCVLReferencedTables& list = Tables();
    for (int32_t i = 0; i < list.GetCount(); ++i) {
      TCVLBaseTable& table = *list.GetTable(i);
      FManagers[&table] = &OpenBatchTable(FDatabase, table);
    }
    for (int32_t i = 0; i < list.GetCount(); ++i) {
      TCVLBaseTable& table = *list.GetTable(i);
      Manager(table).BeginLoadUpdates(FNoTriggers);
      FBegun.push_back(&table);
      ReadNext(table);
    }
  }

  // The table whose pending record comes first; null when none is left.
  TCVLBaseTable* NextTable() {
    TCVLReferencedTables& list = Tables();
    if (list.GetCount() == 0) return nullptr;
    list.SortByTimeStamp();
    TCVLBaseTable* table = list.GetTable(0);
    return table->GetBatchTimeStamp() == kNoMoreRecords ? nullptr : table;
  }

  // After Table's pending record was used: its next record, if any.
  void Advance(TCVLBaseTable& Table) {
    if (Table.GetBatchSize() > 0) {
      ReadNext(Table);
    } else {
      Table.SetBatchTimeStamp(kNoMoreRecords);
    }
  }

  // Ends every load begun and closes every manager, whatever fails.
  void End() {
    TCVLStepRunner steps;
    Tables().SortByID();
    for (TCVLBaseTable* table : FBegun) steps.Run([&] { Manager(*table).EndLoadUpdates(FNoTriggers); });
    for (auto& entry : FManagers) steps.Run([&] { CloseBatchTable(*entry.second); });
    FBegun.clear();
    FManagers.clear();
    steps.Finish();
  }

  TCVLTableManager& Manager(TCVLBaseTable& Table) { return *FManagers.at(&Table); }
  TCVLReferencedTables& Tables() { return FDatabase.GetCatalog().GetDefaultSchema().GetBatchTables(); }
  int32_t GetPercent() const { return Percent(FDone, FTotal); }
  int64_t GetTimeStamp() const { return FFields.GetCreatedOn(); }

 private:
  // Reads Table's next item, which must lie inside what is left of the
  // table's items.
  void ReadNext(TCVLBaseTable& Table) {
    TCVLTableManager& manager = Manager(Table);
    FFile.SetPosition(Table.GetBatchPos());
    int32_t size = 0;
    if (FFile.ReadInteger(size) != 4 || size < 0 || static_cast<int64_t>(size) + 4 > Table.GetBatchSize())
      manager.LoadUpdatesReadError();
    FFile.SetPosition(Table.GetBatchPos());
    const int32_t consumed = manager.LoadNextUpdate(FFile, FTotal, FDone, FFields.GetCompressionLevel());
    Table.SetBatchPos(FFile.GetPosition());
    Table.SetBatchSize(Table.GetBatchSize() - consumed);
    Table.SetBatchTimeStamp(manager.GetNextUpdateTimestamp());
  }

  TCVLLocalDatabaseManager& FDatabase;
  TCVLFileStream& FFile;
  bool FNoTriggers;
  TCVLStoreFile FFields;
  int64_t FTotal = 0;
  int64_t FDone = 0;
  std::unordered_map<TCVLBaseTable*, TCVLTableManager*> FManagers;
  std::vector<TCVLBaseTable*> FBegun;
};

// Reads the update file UpdatesName of the local store StoreName and runs
// Body on the reader once every table's first record is read; the store,
// the file, the batch list and the tables' loads are ended whatever
// happens.
template <typename F>
bool ReadUpdatesFile(TCVLLocalDatabaseManager& Database, const std::u16string& UpdatesName,
                     const std::u16string& StoreName, const TCVLStringsArray& TablesToLoad, bool NoTriggers,
                     F&& Body) {
  // The name is one file's inside the store: never ".", ".." or a path.
  CheckSafeFileNamePart(AllTrimString(UpdatesName, u' '));
  TCVLLocalSessionManager& session = Database.GetLocalSessionManager();
  TCVLStoreManager* store = session.OpenStore(StoreName, TCVLLockType::ltShared, true);
  return Bracketed(
      [&] {
        store->BeginReadFile(AllTrimString(UpdatesName, u' ') + session.GetSettings().GetUpdateExtension());
        return Bracketed(
            [&] {
              TUpdatesReader reader(Database, OpenedStoreFile(session, *store, StoreName), NoTriggers);
              return Bracketed(
                  [&] {
                    reader.ReadHeader(TablesToLoad);
                    if (reader.Tables().GetCount() == 0) return true;
                    return Bracketed(
                        [&] {
                          reader.Begin();
                          return Body(reader);
                        },
                        [&] { reader.End(); });
                  },
                  [&] { Database.ClearBatchTables(); });
            },
            [&] { store->EndReadFile(); });
      },
      [&] { session.CloseStore(store); });
}

}  // namespace

// ---- SaveUpdates ------------------------------------------------------------------------------

bool TCVLLocalDatabaseManager::SaveUpdates(const std::u16string& UpdatesName, const std::u16string& StoreName,
                                           const TCVLStringsArray& TablesToSave, bool RemoveUpdates,
                                           const std::u16string& UpdatesDescription,
                                           int32_t UpdatesCompression, bool OnlyIfNotEmpty) {
  const std::u16string operation = FormatString(u"SAVE UPDATES TO DATABASE %s", {FDatabase->GetName()});
  FSessionManager->CheckPrivilege(*FDatabase, kMaintainPrivilege, operation);
  CheckNotInTransaction(operation);
  CheckSafeFileNamePart(AllTrimString(UpdatesName, u' '));
  Open(TCVLLockType::ltShared);
  return Bracketed(
      [&] {
        return RunOnLockedTables(TablesToSave, true, [&] {
          TCVLReferencedTables& batch = FCatalog->GetDefaultSchema().GetBatchTables();
          TSaveRun run;
          run.Fields.SetDescription(UpdatesDescription);
          run.Fields.SetDatabaseName(FDatabase->GetName());
          run.Fields.SetDatabasePath(FDatabase->GetPath());
          run.Fields.SetCreatedOn(CurrentTimeStamp(false, *GetEnvironment()));
          run.Fields.SetCreatedBy(FSessionManager->GetCurrentUserName());
          run.Fields.SetCompressionLevel(UpdatesCompression);
          run.Tables = &batch;
          TCVLStoreManager* store = FSessionManager->OpenStore(StoreName, TCVLLockType::ltShared, true);
          const TStoreWrite written = Bracketed(
              [&] {
                return WriteStoreFile(
                    *FSessionManager, *store, StoreName, AllTrimString(UpdatesName, u' '),
                    FSessionManager->GetSettings().GetUpdateExtension(),
                    [&](TCVLFileStream& File) { return WriteContents(*this, File, run, OnlyIfNotEmpty); });
              },
              [&] { FSessionManager->CloseStore(store); });
          // Only once the file has its final name: a failure before leaves
          // every record in its table.
          if (written == TStoreWrite::swCompleted && RemoveUpdates) RemoveSavedUpdates(*this, batch);
          return written != TStoreWrite::swStopped;
        });
      },
      [&] { Close(false); });
}

// ---- LoadUpdates ------------------------------------------------------------------------------

bool TCVLLocalDatabaseManager::LoadUpdates(const std::u16string& UpdatesName, const std::u16string& StoreName,
                                           const TCVLStringsArray& TablesToLoad,
                                           TCVLSet<TCVLLoadUpdatesOption> LoadOptions) {
  const std::u16string operation = FormatString(u"LOAD UPDATES FOR DATABASE %s", {FDatabase->GetName()});
  FSessionManager->CheckPrivilege(*FDatabase, kMaintainPrivilege, operation);
  CheckNotInTransaction(operation);
  Open(TCVLLockType::ltShared);
  return Bracketed(
      [&] {
        return ReadUpdatesFile(
            *this, UpdatesName, StoreName, TablesToLoad,
            LoadOptions.Contains(TCVLLoadUpdatesOption::loDisableTriggers), [&](TUpdatesReader& Reader) {
              FSessionManager->StartProgress();
              return Bracketed(
                  [&] {
                    StartTransaction(TablesToLoad, -1);
                    TCVLScopeExit rollbackOnFailure([&] {
                      if (GetInTransaction()) Rollback();
                    });
                    for (TCVLBaseTable* table = Reader.NextTable(); table != nullptr;
                         table = Reader.NextTable()) {
                      Reader.Manager(*table).LoadUpdate(LoadOptions);
                      Reader.Advance(*table);
                      // A stop leaves nothing applied: a part of the
                      // updates would break their order in the next load.
                      if (!FSessionManager->CheckProgressInterval(Reader.GetPercent())) {
                        Rollback();
                        rollbackOnFailure.Release();
                        return false;
                      }
                    }
                    Commit(true, false);
                    rollbackOnFailure.Release();
                    if (FSessionManager->GetEngineManager() != nullptr)
                      FSessionManager->GetEngineManager()->SetTimeStamp(Reader.GetTimeStamp());
                    return true;
                  },
                  [&] { FSessionManager->EndProgress(); });
            });
      },
      [&] { Close(false); });
}

// ---- Listing updates into a table -------------------------------------------------------------

void TCVLLocalDatabaseManager::LoadUpdatesIntoTable(const std::u16string& UpdatesName,
                                                    const std::u16string& StoreName,
                                                    const TCVLStringsArray& TablesToLoad,
                                                    TCVLBaseTable& TableToUse) {
  Open(TCVLLockType::ltShared);
  Bracketed(
      [&] {
        TCVLTableManager& target = OpenBatchTable(*this, TableToUse);
        return Bracketed(
            [&] {
              return ReadUpdatesFile(*this, UpdatesName, StoreName, TablesToLoad, false,
                                     [&](TUpdatesReader& Reader) {
                                       target.BeginBatchUpdate();
                                       TCVLScopeExit abortOnFailure([&] { target.AbortBatchUpdate(); });
                                       int64_t rows = 0;
                                       for (TCVLBaseTable* table = Reader.NextTable(); table != nullptr;
                                            table = Reader.NextTable()) {
                                         Reader.Manager(*table).LoadUpdatesIntoTable(target);
                                         Reader.Advance(*table);
                                         if (++rows % kLoadFlushRows == 0) target.FlushBatchUpdate();
                                       }
                                       target.EndBatchUpdate();
                                       abortOnFailure.Release();
                                       return true;
                                     });
            },
            [&] { CloseBatchTable(target); });
      },
      [&] { Close(false); });
}

void TCVLLocalDatabaseManager::LoadPublishedUpdatesIntoTable(const TCVLStringsArray& TablesToLoad,
                                                             TCVLBaseTable& TableToUse) {
  PushSystemUser();
  Bracketed(
      [&] {
        TCVLStore& temporary = *FSessionManager->GetConfig()->GetTemporaryStore();
        TCVLStoreManager* store =
            FSessionManager->OpenStore(temporary.GetName(), TCVLLockType::ltShared, true);
        const std::u16string extension = FSessionManager->GetSettings().GetUpdateExtension();
        std::u16string root;
        Bracketed(
            [&] {
              local_detail::LocalStoreManager(*FSessionManager, *store, temporary.GetName())
                  .GetUniqueFileRoot(FDatabase->GetName(), extension, root);
              return true;
            },
            [&] { FSessionManager->CloseStore(store); });
        return Bracketed(
            [&] {
              if (SaveUpdates(root, temporary.GetName(), TablesToLoad, false, u"", 6, false))
                LoadUpdatesIntoTable(root, temporary.GetName(), TablesToLoad, TableToUse);
              return true;
            },
            [&] {
              TCVLStoreManager* cleanup =
                  FSessionManager->OpenStore(temporary.GetName(), TCVLLockType::ltShared, true);
              Bracketed(
                  [&] {
                    cleanup->DeleteFile(root + extension);
                    return true;
                  },
                  [&] { FSessionManager->CloseStore(cleanup); });
            });
      },
      [&] { PopUser(); });
}

// ---- SAVE UPDATES and LOAD UPDATES of the session ---------------------------------------------

void TCVLLocalSessionManager::SaveDatabaseUpdates(
    const std::u16string& DatabaseName, const std::u16string& UpdatesName, const std::u16string& StoreName,
    const std::vector<std::u16string>& TablesToSave, bool RemoveUpdates,
    const std::u16string& UpdatesDescription, int32_t UpdatesCompression, bool OnlyIfNotEmpty) {
  CheckLoggedIn(FormatString(u"SAVE UPDATES TO DATABASE %s", {DatabaseName}));
  local_detail::RunDatabaseStatement<TCVLLocalDatabaseManager>(
      *this, DatabaseName, &TCVLStatusMessages::SaveUpdatesStatus, [&](TCVLLocalDatabaseManager& Manager) {
        return Manager.SaveUpdates(UpdatesName, StoreName, TablesToSave, RemoveUpdates, UpdatesDescription,
                                   UpdatesCompression, OnlyIfNotEmpty);
      });
}

void TCVLLocalSessionManager::LoadDatabaseUpdates(const std::u16string& DatabaseName,
                                                  const std::u16string& UpdatesName,
                                                  const std::u16string& StoreName,
                                                  const std::vector<std::u16string>& TablesToLoad,
                                                  TCVLSet<TCVLLoadUpdatesOption> LoadOptions) {
  CheckLoggedIn(FormatString(u"LOAD UPDATES FOR DATABASE %s", {DatabaseName}));
  local_detail::RunDatabaseStatement<TCVLLocalDatabaseManager>(
      *this, DatabaseName, &TCVLStatusMessages::LoadUpdatesStatus, [&](TCVLLocalDatabaseManager& Manager) {
        return Manager.LoadUpdates(UpdatesName, StoreName, TablesToLoad, LoadOptions);
      });
}

}  // namespace cvl
