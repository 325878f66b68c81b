// The local database manager: opening, closing, resetting, dropping and
// renaming the database, its lock, the catalog callbacks and the catalog
// facts read without opening.
#include <exception>

#include "config/cvlcatalog.h"
#include "config/cvldatabases.h"
#include "config/cvlroutines.h"
#include "config/cvlschema.h"
#include "config/cvltables.h"
#include "config/cvlviews.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlpath.h"
#include "foundation/cvlsteprunner.h"
#include "foundation/cvlstring.h"
#include "foundation/cvlutf.h"
#include "local/cvldropmarker.h"
#include "local/cvlinfoschema.h"
#include "local/cvllocaldbmgr.h"
#include "storage/cvlcursor.h"
#include "storage/cvlfilesystem.h"
#include "storage/cvlosfilemgr.h"
#include "tables/cvlfileintent.h"
#include "tables/cvlredojournal.h"
#include "tables/cvltablefile.h"
#include "tables/cvltablemgr.h"

namespace cvl {

// ---- Open -------------------------------------------------------------------------------------

void TCVLLocalDatabaseManager::Open(TCVLLockType DatabaseLockType) {
  // Opened again while this session holds the database locked (every table
  // reference of a statement opens it once more): the folder was there at
  // the open that took the lock, and a drop or rename, the only ways that
  // remove it, needs the exclusive lock that this one keeps out.
  if (GetOpened() && FUseCount > 0 && HoldsDatabaseLock() && DatabaseLockType != TCVLLockType::ltExclusive) {
    OpenFiles(DatabaseLockType);
    return;
  }
  const std::u16string path = GetFullPath();
  if (!FFileManager->PathExists(path)) {
    if (!FFileManager->CreatePath(path)) PathError(path);
    if (!FDatabase->GetSystemObject() && !FDatabase->GetTemporary())
      LogEvent(kLogWarning, kOpenDatabaseFunction, 0,
               FormatString(u"The database path %s was not present on disk and was automatically created",
                            {path}));
  }
  if (DatabaseLockType == TCVLLockType::ltExclusive) ClearCachedManagers(true);
  TCVLScopeExit closeOnFailure([&] {
    if (FUseCount == 0) CloseFiles();
  });
  OpenFiles(DatabaseLockType);
  closeOnFailure.Release();
}

void TCVLLocalDatabaseManager::OpenFiles(TCVLLockType DatabaseLockType) {
  FLockManager->Open();
  FCatalogManager->Initialize();
  FCatalogManager->Open();
  const bool locked = LockDatabase(DatabaseLockType);
  TCVLScopeExit unlockOnFailure([&] {
    if (locked) UnlockDatabase(DatabaseLockType);
  });
  if (!GetOpened()) {
    if (!FDatabase->GetReadOnly() && FCatalog->GetReadOnly()) FDatabase->SetReadOnly(true);
    FInformationSchema->CreateInformationSchema();
    OpenJournal();
    RecoverFileIntents();
    TCVLDatabaseManager::Open(DatabaseLockType);
  }
  unlockOnFailure.Release();
  ++FUseCount;
}

// The journal is opened (and a commit left by a crash replayed) before any
// table is opened, under the journal's own lock, so that a transaction of
// another session does not keep the open waiting. A read-only database
// writes nothing and has none.
void TCVLLocalDatabaseManager::OpenJournal() {
  if (FDatabase->GetReadOnly()) return;
  if (!FRedoJournal) {
    FRedoJournal = std::make_unique<TCVLRedoJournal>(
        FFileManager, SafeJoinFileName(GetFullPath(), FCatalog->GetName() +
                                                          std::u16string(TCVLRedoJournal::kRedoExtension)));
    // The commit stands and its statement succeeds: the log and the caller
    // learn that its files lag behind.
    FRedoJournal->SetOnCommitHeld([this](const std::u16string& Text) { Warning(0, Text); });
  }
  FRedoJournal->Open();
}

namespace {

// The database manager's answers to a recovery.
class TIntentHost : public TCVLFileIntentHost {
 public:
  std::function<int32_t()> Version;
  std::function<bool(const TCVLFileIntentContent&)> Carries;
  std::function<bool(const TCVLFileIntentContent&)> Restore;
  std::function<void(const std::u16string&)> Tell;
  int32_t IntentCatalogVersion() override { return Version(); }
  bool IntentTableFilesCarry(const TCVLFileIntentContent& Intent) override { return Carries(Intent); }
  bool IntentRestoreCatalog(const TCVLFileIntentContent& Intent) override { return Restore(Intent); }
  void IntentWarning(const std::u16string& Text) override { Tell(Text); }
};

}  // namespace

// A read-only database changes nothing, as it replays no journal. The
// catalog's temporary file is removed under the catalog's transaction
// lock, which every writer of the catalog holds while it writes one.
void TCVLLocalDatabaseManager::RecoverFileIntents() {
  auto* disk = dynamic_cast<TCVLOSFileManager*>(FFileManager);
  if (disk == nullptr || FDatabase->GetReadOnly()) return;
  TIntentHost host;
  host.Version = [this] { return FCatalogManager->GetUpdateCounter(); };
  host.Carries = [this](const TCVLFileIntentContent& Intent) { return IntentTableFilesCarry(Intent); };
  host.Restore = [this](const TCVLFileIntentContent& Intent) { return IntentRestoreCatalog(Intent); };
  host.Tell = [this](const std::u16string& Text) { Warning(kOpenDatabaseFunction, Text); };
  FCatalogManager->SetRecoveringIntents(true);
  TCVLScopeExit recovered([&] { FCatalogManager->SetRecoveringIntents(false); });
  TCVLFileIntent::RecoverFolder(*FFileManager, disk->GetFileSystem(), IncludeTrailingBackslash(GetFullPath()),
                                host);
  const std::u16string temporary =
      FCatalogManager->GetFullFileName() + std::u16string(TCVLConfigObjectManager::kTemporaryExtension);
  if (FCatalog->GetReadOnly() || !FFileManager->FileExists(temporary, {})) return;
  FCatalogManager->BeginUpdate();
  TCVLScopeExit cancel([&] { FCatalogManager->CancelUpdate(); });
  if (FFileManager->FileExists(temporary, {})) FFileManager->DeleteFile(temporary);
}

// The row file's header begins with the checksum of the structure that
// the table's files were last written with: an index statement's one
// commit writes it with the others. Where the structure stays (an index's
// direction turned) the index file's header update counter, which that
// commit moves on, tells the two sides apart.
bool TCVLLocalDatabaseManager::IntentTableFilesCarry(const TCVLFileIntentContent& Intent) {
  TCVLBaseTables& tables = FCatalog->GetDefaultSchema().GetTables();
  TCVLBaseTable* table = nullptr;
  for (int32_t i = 0; i < tables.GetCount() && table == nullptr; ++i)
    if (tables.GetTable(i)->GetInternalName() == Intent.Table) table = tables.GetTable(i);
  if (table == nullptr) return false;
  const TCVLEngineManagerSettings& settings = GetSessionSettings();
  TCVLMemoryStream header(settings.GetCharacterSet());
  if (!ReadTableFileHeader(*table, Intent.Table + settings.GetRowExtension(), header) ||
      header.ReadLongWord() != static_cast<uint32_t>(Intent.Structure))
    return false;
  if (Intent.CounterFile.empty()) return true;
  int32_t counter = 0;
  return ReadTableFileCounter(*table, Intent.CounterFile, counter) && counter != Intent.CounterBefore;
}

// Of an encrypted header the first blocks are deciphered alone (their
// chain starts at zero).
bool TCVLLocalDatabaseManager::ReadTableFileHeader(TCVLBaseTable& Table, const std::u16string& Name,
                                                   TCVLMemoryStream& Header) {
  const std::u16string fileName = SafeJoinFileName(GetTablePath(Table), Name);
  if (!FFileManager->FileExists(fileName, {})) return false;
  Header.SetSize(kTableHeaderStart);
  {
    std::unique_ptr<TCVLFileStream> file = FFileManager->OpenFile(fileName, {});
    file->SetPosition(0);
    if (file->Read(Header.GetMemory(), kTableHeaderStart) != kTableHeaderStart) return false;
  }
  Header.SetPosition(0);
  if (Table.GetEncrypted()) {
    Header.InitEncryption(GetSessionSettings().GetEncryptionPasswordDigest());
    Header.Decrypt(kTableHeaderStart);
    Header.SetPosition(0);
  }
  return true;
}

bool TCVLLocalDatabaseManager::ReadTableFileCounter(TCVLBaseTable& Table, const std::u16string& Name,
                                                    int32_t& Counter) {
  static_assert(TCVLTableFileManager::kUpdateCounterOffset + 4 <= kTableHeaderStart);
  TCVLMemoryStream header(GetSessionSettings().GetCharacterSet());
  if (!ReadTableFileHeader(Table, Name, header)) return false;
  header.SetPosition(TCVLTableFileManager::kUpdateCounterOffset);
  Counter = header.ReadInteger();
  return true;
}

// The catalog is put back only from a backup copy that holds the version
// before the statement's write, under the catalog's transaction lock, and
// read again at once (the tables open with it next). A catalog that the
// statement never wrote is already that version.
bool TCVLLocalDatabaseManager::IntentRestoreCatalog(const TCVLFileIntentContent& Intent) {
  const int32_t before = Intent.CatalogVersion - 1;
  if (FCatalogManager->GetUpdateCounter() == before) return true;
  if (FCatalogManager->GetUpdateCounter() != Intent.CatalogVersion || FCatalog->GetReadOnly()) return false;
  FCatalogManager->BeginUpdate();
  {
    TCVLScopeExit cancel([&] { FCatalogManager->CancelUpdate(); });
    if (FCatalogManager->GetUpdateCounter() == before) return true;
    if (FCatalogManager->GetUpdateCounter() != Intent.CatalogVersion ||
        FCatalogManager->BackupCopyVersion() != before)
      return false;
    FCatalogManager->RestoreBackupCopy();
  }
  FCatalogManager->Open();
  return FCatalogManager->GetUpdateCounter() == before;
}

std::unique_ptr<TCVLFileIntent> TCVLLocalDatabaseManager::NewFileIntent(const std::u16string& Name) {
  auto* disk = dynamic_cast<TCVLOSFileManager*>(FFileManager);
  if (disk == nullptr || GetFullPath().empty()) return nullptr;
  return std::make_unique<TCVLFileIntent>(*FFileManager, disk->GetFileSystem(),
                                          IncludeTrailingBackslash(GetFullPath()), Name);
}

bool TCVLLocalDatabaseManager::LockDatabase(TCVLLockType DatabaseLockType) {
  if (DatabaseLockType == TCVLLockType::ltNone) return false;
  TCVLConfigObjectLock lock(*FDatabase);
  return FLockManager->LockObject(lock, static_cast<TCVLObjectLockType>(DatabaseLockType), -1);
}

bool TCVLLocalDatabaseManager::HoldsDatabaseLock() const {
  const TCVLLockStates state = FDatabase->GetLockState();
  return state.Contains(TCVLLockState::lsSharedLocked) || state.Contains(TCVLLockState::lsExclusiveLocked);
}

void TCVLLocalDatabaseManager::UnlockDatabase(TCVLLockType DatabaseLockType) {
  if (DatabaseLockType == TCVLLockType::ltNone) return;
  TCVLConfigObjectLock lock(*FDatabase);
  FLockManager->UnlockObject(lock, static_cast<TCVLObjectLockType>(DatabaseLockType));
}

// ---- Close ------------------------------------------------------------------------------------

void TCVLLocalDatabaseManager::Close(bool ForceClose) {
  if (FClosing || !GetOpened()) return;
  TCVLFlagGuard closing(FClosing);
  if (FUseCount > 0) --FUseCount;
  if (FResetting || !(ForceClose || FUseCount == 0)) return;
  try {
    InternalCloseDatabase(ForceClose);
  } catch (const std::exception& E) {
    HandleException(E, kCloseDatabaseFunction);
    throw;
  }
}

// Every step runs even when an earlier one fails (a manager whose files are
// closed must not stay marked open); the first error is passed on.
void TCVLLocalDatabaseManager::InternalCloseDatabase(bool ForceClose) {
  TCVLStepRunner steps;
  steps.Run([&] {
    if (GetInTransaction()) Rollback();
  });
  steps.Run([&] { Reset(); });
  steps.Run([&] { FTableManagers->CloseAll(); });
  steps.Run([&] { FTableManagers->CloseParkedFiles(); });
  steps.Run([&] { FViewManagers->CloseAll(); });
  steps.Run([&] { FRoutineManagers->CloseAll(); });
  steps.Run([&] { ClearCachedManagers(false); });
  steps.Run([&] { TCVLDatabaseManager::Close(ForceClose); });
  steps.Run([&] { DropTemporaryObjects(); });
  steps.Run([&] {
    if (FLockManager->GetOpened())
      UnlockDatabase(FDatabase->GetLockState().Contains(TCVLLockState::lsExclusiveLocked)
                         ? TCVLLockType::ltExclusive
                         : TCVLLockType::ltShared);
  });
  steps.Run([&] { CloseFiles(); });
  steps.Finish();
}

void TCVLLocalDatabaseManager::CloseFiles() {
  TCVLStepRunner steps;
  steps.Run([&] { FCatalogManager->Close(); });
  steps.Run([&] {
    if (FRedoJournal) FRedoJournal->Close();
  });
  steps.Run([&] {
    if (FDatabase->GetInMemory() && FDatabase->GetSessionIsolation()) {
      FLockManager->Drop();
    } else {
      FLockManager->Close();
    }
  });
  FUseCount = 0;
  const TCVLEngineManagerSettings& settings = FSessionManager->GetSettings();
  if (settings.GetConfigMemory() && !settings.GetConfigMemorySessionIsolation()) {
    FLockManager->SetSessionLockSlot(0);
    FLockManager->SetSessionChecked(false);
  }
  steps.Finish();
}

// Every object of List, last to first: its manager (a table's drops a
// session temporary table's files), then the object itself.
template <typename TList>
void TCVLLocalDatabaseManager::DropListObjects(TList& List, TCVLSchemaObjectManagers& Managers) {
  for (int32_t i = List.GetCount() - 1; i >= 0; --i) {
    auto* object = List.GetObject(i);
    Managers.Remove(*object);
    List.Remove(object);
    delete object;
  }
}

// The session's temporary views and temporary tables of this database.
void TCVLLocalDatabaseManager::DropTemporaryObjects() {
  TCVLStepRunner steps;
  steps.Run([&] { DropAllTemporaryViews(); });
  steps.Run([&] { DropAllTemporaryTables(); });
  steps.Finish();
}

// ---- Reset --------------------------------------------------------------------------------------

void TCVLLocalDatabaseManager::Reset() {
  if (FResetting) return;
  TCVLFlagGuard resetting(FResetting);
  for (TCVLHandleObjects* registry :
       {&GetScriptManagers(), &GetProcedureManagers(), &GetStatementManagers()}) {
    int32_t handle = 0;
    TCVLHandleObject* object = nullptr;
    while (registry->NextObject(handle, object)) PreparedOf(object).Reset();
  }
  int32_t handle = 0;
  TCVLCursor* cursor = nullptr;
  while (GetCursors().NextObject(handle, cursor)) GetObjectFactory().ResetCursor(*cursor);
}

// ---- Drop and rename ----------------------------------------------------------------------------------

template <typename F>
void TCVLLocalDatabaseManager::WithExclusiveFiles(F&& Action) {
  TCVLStepRunner steps;
  bool locked = false;
  steps.Run([&] {
    FLockManager->Open();
    FCatalogManager->Initialize();
    FCatalogManager->Open();
    locked = LockDatabase(TCVLLockType::ltExclusive);
    Action();
  });
  steps.Run([&] {
    if (locked) UnlockDatabase(TCVLLockType::ltExclusive);
  });
  steps.Finish();
}

void TCVLLocalDatabaseManager::Drop(bool KeepContents) {
  DropDecided(KeepContents, {});
}

namespace {

std::u16string PlainDropName(const std::u16string& FullName) {
  return FullName.substr(FullName.rfind(u'/') + 1);
}

}  // namespace

// The files of the folder that are the database's: its catalog, lock,
// journal and intents, and its tables' files (with their copies), named
// after the catalog or a table's internal name.
std::vector<std::u16string> TCVLLocalDatabaseManager::OwnedFileNames(TCVLFileSystem& Disk) {
  const std::u16string catalogFile = PlainDropName(FCatalogManager->GetFullFileName());
  const std::u16string catalogCopy = PlainDropName(FCatalogManager->GetFullBackupCopyFileName());
  std::vector<std::u16string> owners{FCatalog->GetName(), catalogFile.substr(0, catalogFile.find(u'.'))};
  TCVLBaseTables& tables = FCatalog->GetDefaultSchema().GetTables();
  for (int32_t i = 0; i < tables.GetCount(); ++i) owners.push_back(tables.GetTable(i)->GetInternalName());
  std::vector<std::string> names;
  std::u16string folder = GetFullPath();
  folder.pop_back();
  Disk.List(UTF16ToUTF8(folder), names);
  std::vector<std::u16string> owned;
  for (const std::string& name : names) {
    // The catalog stays as its backup copy (see TCVLDropMark).
    if (UTF8ToUTF16(name) == catalogFile || UTF8ToUTF16(name) == catalogCopy) continue;
    const std::u16string plain = UTF8ToUTF16(name.starts_with('.') ? name.substr(1) : name);
    for (const std::u16string& owner : owners)
      if (plain.size() > owner.size() && plain[owner.size()] == u'.' &&
          SameString(plain.substr(0, owner.size()), owner)) {
        owned.push_back(UTF8ToUTF16(name));
        break;
      }
  }
  return owned;
}

void TCVLLocalDatabaseManager::DropDecided(bool KeepContents, const std::function<void()>& Decide) {
  const std::u16string path = GetFullPath();
  if (KeepContents || !FFileManager->PathExists(path)) {
    if (Decide) Decide();
    return;
  }
  ClearCachedManagers(true);
  std::unique_ptr<TCVLDropMarker> marker;
  // Nothing is deleted unless the database could be locked exclusively: a
  // database another session has open keeps its catalog and journal.
  WithExclusiveFiles([&] {
    if (Decide) {
      auto* disk = dynamic_cast<TCVLOSFileManager*>(FFileManager);
      const TCVLEngineManagerSettings& settings = FSessionManager->GetSettings();
      if (disk != nullptr && !settings.GetConfigMemory()) {
        TCVLDropMark mark{FDatabase->GetName(), path, OwnedFileNames(disk->GetFileSystem()),
                          PlainDropName(FCatalogManager->GetFullFileName()),
                          PlainDropName(FCatalogManager->GetFullBackupCopyFileName())};
        marker = std::make_unique<TCVLDropMarker>(disk->GetFileSystem(),
                                                  IncludeTrailingBackslash(settings.GetConfigPath()), mark);
        marker->Write();
      }
      TCVLScopeExit abandonOnFailure([&] {
        if (marker) marker->Abandon();
      });
      Decide();
      abandonOnFailure.Release();
    }
    DropSchemaObjects();
  });
  TCVLStepRunner steps;
  steps.Run([&] { FCatalogManager->Drop(); });
  steps.Run([&] { FLockManager->Drop(); });
  steps.Run([&] {
    const std::u16string journal =
        SafeJoinFileName(path, FCatalog->GetName() + std::u16string(TCVLRedoJournal::kRedoExtension));
    FRedoJournal.reset();
    const TCVLFileOptions hidden{TCVLFileOption::foHidden};
    if (FFileManager->FileExists(journal, hidden)) FFileManager->DeleteFile(journal, hidden);
  });
  steps.Run([&] { FFileManager->DeletePath(path); });
  if (marker) steps.Run([&] { marker->Complete(); });
  steps.Finish();
}

// Tables (their files with them), views, procedures and functions of the
// Default schema, each list last to first.
void TCVLLocalDatabaseManager::DropSchemaObjects() {
  TCVLSchema& schema = FCatalog->GetDefaultSchema();
  TCVLBaseTables& tables = schema.GetTables();
  for (int32_t i = tables.GetCount() - 1; i >= 0; --i) {
    TCVLBaseTable* table = tables.GetTable(i);
    FTableManagers->Get(*table).Drop(true);
    FTableManagers->Remove(*table);
    tables.Remove(table);
    delete table;
  }
  DropListObjects(schema.GetViews(), *FViewManagers);
  DropListObjects(schema.GetProcedures(), *FRoutineManagers);
  DropListObjects(schema.GetFunctions(), *FRoutineManagers);
}

// The journal is named after the database: a commit left by a crash is
// replayed under the old name before the name changes.
void TCVLLocalDatabaseManager::Rename(const std::u16string& NewName) {
  if (!FFileManager->PathExists(GetFullPath())) return;
  ClearCachedManagers(true);
  TCVLStepRunner steps;
  steps.Run([&] {
    WithExclusiveFiles([&] {
      if (!GetOpened() && !FDatabase->GetReadOnly()) {
        OpenJournal();
        const std::u16string journal = FRedoJournal->GetFileName();
        FRedoJournal.reset();
        FFileManager->DeleteFile(journal, TCVLFileOptions{TCVLFileOption::foHidden});
      }
      FCatalog->SetName(NewName);
    });
  });
  steps.Run([&] {
    if (!GetOpened()) {
      FCatalogManager->Close();
      FLockManager->Close();
    }
  });
  steps.Finish();
}

// ---- Catalog callbacks and facts ------------------------------------------------------------------------

void TCVLLocalDatabaseManager::CatalogChanged() {
  FInformationSchema->CatalogChanged();
}

void TCVLLocalDatabaseManager::SaveCatalog() {
  FCatalog->SetVersion(kCatalogVersion);
}

void TCVLLocalDatabaseManager::RemoveSchemaObjectManager(TCVLConfigObject& Object) {
  if (auto* table = dynamic_cast<TCVLBaseTable*>(&Object)) {
    FTableManagers->Remove(*table);
  } else if (auto* view = dynamic_cast<TCVLView*>(&Object)) {
    FViewManagers->Remove(*view);
  } else if (auto* routine = dynamic_cast<TCVLRoutine*>(&Object)) {
    FRoutineManagers->Remove(*routine);
  }
}

Currency TCVLLocalDatabaseManager::ReadCatalogVersion() {
  return FCatalog->GetVersion();
}

int32_t TCVLLocalDatabaseManager::ReadCatalogCharacterSet() {
  return FCatalogManager->GetCharacterSet();
}

// Read under the catalog's read bracket when open; else with the lock and
// catalog files opened for the read alone. 0 when the folder is missing or
// anything fails.
template <typename T>
T TCVLLocalDatabaseManager::ReadCatalogFact(T (TCVLLocalDatabaseManager::*Read)()) {
  try {
    if (GetOpened()) {
      FCatalogManager->BeginRead();
      T value{};
      TCVLScopeExit endReadOnExit([&] { FCatalogManager->EndRead(); });
      value = (this->*Read)();
      return value;
    }
    if (!FFileManager->PathExists(GetFullPath())) return T{};
    T value{};
    TCVLScopeExit closeOnExit([&] {
      FCatalogManager->Close();
      FLockManager->Close();
    });
    FLockManager->Open();
    FCatalogManager->Initialize();
    FCatalogManager->Open();
    value = (this->*Read)();
    return value;
  } catch (const std::exception&) {
    return T{};
  }
}

Currency TCVLLocalDatabaseManager::GetCatalogVersion() {
  return ReadCatalogFact(&TCVLLocalDatabaseManager::ReadCatalogVersion);
}

int32_t TCVLLocalDatabaseManager::GetCatalogCharacterSet() {
  return ReadCatalogFact(&TCVLLocalDatabaseManager::ReadCatalogCharacterSet);
}

}  // namespace cvl
