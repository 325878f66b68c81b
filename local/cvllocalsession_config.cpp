// The local session: its database and store managers, the configuration's
// callbacks into the session (catalog brackets, removed objects, modules,
// collation names, changes of the configuration and the log).
#include <cstring>

#include "config/cvlcatalog.h"
#include "config/cvlconfig.h"
#include "config/cvlmodules.h"
#include "foundation/cvlcollation.h"
#include "foundation/cvlenv.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlhandles.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlstring.h"
#include "foundation/cvlutf.h"
#include "local/cvllocalsession.h"
#include "storage/cvlconfiglock.h"
#include "storage/cvlstoremgr.h"

namespace cvl {

namespace {

// Connects a configuration to the session that uses it and keeps the session's database and store
// managers. ConnectConfigEvents registers callbacks, through which the configuration asks the
// session to open or close a catalog, drop the manager of a removed object, lock a module or name
// a collation. Managers are made on first use and found again through a handle kept in the
// database or store definition, where 0 means there is none, so whatever frees a manager also
// resets that handle. The catalog brackets must be paired: a begin leaves the database manager
// open, and the matching end or cancel closes it.
constexpr int32_t kCallbackConfigPath = 1;
constexpr int32_t kCallbackTempPath = 2;
constexpr int32_t kCallbackProgress = 3;
constexpr int32_t kCallbackStatusMessage = 4;
constexpr int32_t kCallbackLogMessage = 5;

}  // namespace

// The callbacks capture this as a plain pointer, so the configuration must not fire one after the
// session is destroyed.
void TCVLLocalSessionManager::ConnectConfigEvents() {
  TCVLConfig& config = *FConfig;
  config.SetOnObjectRemoved([this](TCVLConfigObject& Object) { ObjectRemoved(Object); });
  config.SetOnBeginReadCatalog([this](TCVLDatabaseContainer& D) { BeginReadCatalog(D); });
  config.SetOnEndReadCatalog([this](TCVLDatabaseContainer& D) { EndReadCatalog(D); });
  config.SetOnBeginUpdateCatalog([this](TCVLDatabaseContainer& D) { BeginUpdateCatalog(D); });
  config.SetOnCancelUpdateCatalog([this](TCVLDatabaseContainer& D) { CancelUpdateCatalog(D); });
  config.SetOnEndUpdateCatalog([this](TCVLDatabaseContainer& D) { EndUpdateCatalog(D); });
  config.SetOnModuleLoad([this](TCVLModule& Module) { ModuleLoad(Module); });
  config.SetOnModuleLoadError([this](TCVLModule& Module, const Exception& E) { ModuleLoadError(Module, E); });
  // DataSize stays a reference all the way through, because ModuleCallback returns its answer to
  // the module in it.
  config.SetOnModuleCallback([this](TCVLModule& Module, int32_t Kind, uintptr_t Data, int32_t& DataSize) {
    ModuleCallback(Module, Kind, Data, DataSize);
  });
  config.SetOnModuleUnload([this](TCVLModule& Module) { ModuleUnload(Module); });
  config.SetOnGetCollationName([this](int32_t ID) { return GetCollationName(ID); });
  config.SetOnGetInformationCollationName([this](int32_t ID) { return GetInformationCollationName(ID); });
}

// ---- Database and store managers -------------------------------------------------------------

// CreateDatabaseManager makes the local database manager; it is defined with
// it (local/cvllocaldbmgr.cpp). CreateStoreManager makes the local store manager; it is defined with the
// store statements (local/cvlstorestmts.cpp).

TCVLSessionDatabaseManager* TCVLLocalSessionManager::FindDatabaseManager(
    TCVLDatabaseContainer& Database) const {
  // Looks a manager up without making one and returns null when there is none, which lets the
  // removal paths ask without creating a manager by accident. GetDatabaseManager is the variant
  // that creates.
  if (Database.GetManagerHandle() == 0) return nullptr;
  return GetSessionDatabaseManagers().FindObject(Database.GetManagerHandle());
}

TCVLSessionDatabaseManager& TCVLLocalSessionManager::GetDatabaseManager(TCVLDatabaseContainer& Database) {
  if (TCVLSessionDatabaseManager* found = FindDatabaseManager(Database)) return *found;
  // True for every database whose name differs from that of the configuration's cache database.
  const bool information = !SameString(Database.GetName(), FConfig->GetCacheDatabase()->GetName());
  std::unique_ptr<TCVLSessionDatabaseManager> manager =
      CreateDatabaseManager(Database, GetEngineManager()->GetFileManagerForDatabase(Database), information);
  // The unique_ptr keeps ownership until the manager is registered and its handle is stored, so an
  // exception in between frees the manager. The handle is read after AddObject, and release then
  // leaves the manager to the session's list.
  GetSessionDatabaseManagers().AddObject(manager.get(), false);
  Database.SetManagerHandle(manager->GetHandle());
  return *manager.release();
}

TCVLStoreManager& TCVLLocalSessionManager::GetStoreManager(TCVLStore& Store) {
  // A handle that no longer finds a manager is treated like 0: a new manager is made and its
  // handle overwrites the old one.
  if (Store.GetManagerHandle() != 0) {
    if (TCVLStoreManager* found = GetStoreManagers().FindObject(Store.GetManagerHandle())) return *found;
  }
  std::unique_ptr<TCVLStoreManager> manager = CreateStoreManager(Store);
  GetStoreManagers().AddObject(manager.get(), false);
  Store.SetManagerHandle(manager->GetHandle());
  return *manager.release();
}

void TCVLLocalSessionManager::RemoveDatabaseManager(TCVLDatabaseContainer& Database) {
  if (TCVLSessionDatabaseManager* manager = FindDatabaseManager(Database)) {
    // The session keeps a second pointer to the configuration's database manager, which would
    // dangle after the delete below.
    if (manager == FConfigDatabaseManager) FConfigDatabaseManager = nullptr;
    // Passing false takes the manager off the list without freeing it, so the delete that follows
    // is the single one.
    GetSessionDatabaseManagers().RemoveObject(manager, false);
    delete manager;
  }
  // Reset even when no manager was found, so that a stale handle does not stay in the definition.
  Database.SetManagerHandle(0);
}

void TCVLLocalSessionManager::RemoveStoreManager(TCVLStore& Store) {
  if (Store.GetManagerHandle() == 0) return;
  if (TCVLStoreManager* manager = GetStoreManagers().FindObject(Store.GetManagerHandle())) {
    // As with the configuration's database manager, the shortcut to the temporary store's manager
    // must go before the object it points to.
    if (manager == FTemporaryStoreManager) FTemporaryStoreManager = nullptr;
    GetStoreManagers().RemoveObject(manager, false);
    delete manager;
  }
  Store.SetManagerHandle(0);
}

void TCVLLocalSessionManager::ForEachDatabaseManager(
    const std::function<void(TCVLSessionDatabaseManager&)>& Action) {
  // NextObject advances both the handle and the pointer, starting from handle 0, and ends the loop
  // by returning false.
  int32_t handle = 0;
  TCVLSessionDatabaseManager* manager = nullptr;
  while (GetSessionDatabaseManagers().NextObject(handle, manager))
    if (manager != nullptr) Action(*manager);
}

void TCVLLocalSessionManager::ResetDatabaseManagers() {
  ForEachDatabaseManager([](TCVLSessionDatabaseManager& Manager) { Manager.Reset(); });
}

void TCVLLocalSessionManager::CloseDatabaseManagers() {
  ForEachDatabaseManager([](TCVLSessionDatabaseManager& Manager) { Manager.Close(true); });
}

void TCVLLocalSessionManager::CloseStoreManagers() {
  int32_t handle = 0;
  TCVLStoreManager* manager = nullptr;
  while (GetStoreManagers().NextObject(handle, manager)) manager->Close(true);
}

// The definitions keep the handles of their managers: they are cleared so
// that a later session's lookup makes a new manager.
void TCVLLocalSessionManager::FreeDatabaseManagers() noexcept {
  if (FConfig) {
    for (int32_t i = 0; i < FConfig->GetDatabases().GetCount(); ++i)
      FConfig->GetDatabases().GetDatabase(i)->SetManagerHandle(0);
  }
  // Cleared before FreeObjects destroys the manager it may point to.
  FConfigDatabaseManager = nullptr;
  GetSessionDatabaseManagers().FreeObjects();
}

void TCVLLocalSessionManager::FreeStoreManagers() noexcept {
  if (FConfig) {
    for (int32_t i = 0; i < FConfig->GetStores().GetCount(); ++i)
      FConfig->GetStores().GetStore(i)->SetManagerHandle(0);
  }
  FTemporaryStoreManager = nullptr;
  GetStoreManagers().FreeObjects();
}

// A remote store is refused for a local-only operation before it is opened;
// every failure is logged as "Open Store".
TCVLStoreManager* TCVLLocalSessionManager::OpenStore(const std::u16string& StoreName, TCVLLockType LockType,
                                                     bool LocalOnly) {
  constexpr int32_t kOpenStoreFunction = 38;
  try {
    // Inside the try, so that a refusal for want of a login is also logged before it is rethrown.
    CheckLoggedIn(FormatString(u"OPEN STORE %s", {StoreName}));
    FConfigManager->BeginRead();
    TCVLStoreManager* manager = nullptr;
    // The read bracket lasts until the function is left, so it covers the manager's Open as well
    // as the lookup of the store. The guard is set after BeginRead, hence a BeginRead that throws
    // is not matched by an EndRead.
    TCVLScopeExit endReadOnExit([&] { FConfigManager->EndRead(); });
    TCVLStore* store = FConfig->GetStores().FindByName(StoreName, FCurrentUser, true);
    if (LocalOnly && store->GetStoreType() == kStoreTypeRemote)
      StoreStreamError(store->GetName(), u"A remote store cannot be the target of a local operation");
    manager = &GetStoreManager(*store);
    manager->Open(LockType);
    return manager;
  } catch (const std::exception& E) {
    HandleException(E, kOpenStoreFunction);
    throw;
  }
}

// FreeCachedStatementManagers and FreeCachedProcedureManagers are defined with the database
// manager's caches (local/cvllocaldbmgr_monitor.cpp).

// ---- Collations ----------------------------------------------------------------------------------

std::u16string TCVLLocalSessionManager::GetInformationCollationName(int32_t CollationID) {
  // With no information collation set, the name is simply that of the given collation.
  if (FInformationCollation.empty()) return GetCollationName(CollationID);
  // The result combines two identifiers: the locale comes from the information collation and the
  // flags from the requested one, so the flags of CollationID are kept while its locale is
  // replaced.
  int32_t id = FInformationCollationID;
  CopyLocaleFlags(CollationID, id);
  // ANSI and UNI are not looked up as collations; they choose the character set. For "UNI",
  // SetInformationCollation stored identifier 0, and the name is built from 0 with the copied
  // flags and character set 1.
  int32_t characterSet = GetCharacterSet();
  if (SameString(FInformationCollation, u"ANSI")) {
    characterSet = 0;
  } else if (SameString(FInformationCollation, u"UNI")) {
    characterSet = 1;
  }
  return GetEngineManager()->GetEnvironment().GetCollationName(id, characterSet);
}

void TCVLLocalSessionManager::SetInformationCollation(const std::u16string& CollationName) {
  FConfigManager->BeginRead();
  int32_t id = 0;
  {
    // The lookup runs under the read bracket and before any field changes, so an unknown name that
    // raises an error leaves the previous information collation in force. An empty name, ANSI and
    // UNI skip the lookup and keep identifier 0.
    TCVLScopeExit endReadOnExit([&] { FConfigManager->EndRead(); });
    if (!CollationName.empty() && !SameString(CollationName, u"ANSI") && !SameString(CollationName, u"UNI"))
      id = FConfig->GetCollations()->FindByName(CollationName, true)->GetID();
  }
  FInformationCollation = CollationName;
  FInformationCollationID = id;
  // The database managers are told after both fields are set, so that whatever they build again
  // from the catalog sees the new collation.
  ForEachDatabaseManager([](TCVLSessionDatabaseManager& Manager) { Manager.CatalogChanged(); });
  FStatusMessages.SetStatus(u"information collation");
}

// ---- Configuration and log changes ------------------------------------------------------------------

// The tables of the Configuration database are filled when first read: a
// change of the configuration (or of the log, for the log-event table)
// marks them to be filled again.
void TCVLLocalSessionManager::MarkConfigTablesNotLoaded(std::u16string_view TableName) {
  // Changes can be reported before a login or without a configuration; there is then nothing to
  // mark.
  if (FCurrentUser == nullptr || !FConfig) return;
  TCVLCatalog* catalog = FConfig->GetConfigDatabase()->GetCatalog();
  if (catalog == nullptr) return;
  TCVLVirtualTables& tables = catalog->GetDefaultSchema().GetVirtualTables();
  for (int32_t i = 0; i < tables.GetCount(); ++i) {
    auto* table = dynamic_cast<TCVLBaseTable*>(tables.GetVirtualTable(i));
    if (table == nullptr) continue;
    // An empty TableName matches every base table. The tables are merely marked here, and the
    // filling waits for the next read.
    if (TableName.empty() || SameString(table->GetName(), TableName)) table->SetTableLoaded(false);
  }
}

void TCVLLocalSessionManager::ConfigChanged() {
  MarkConfigTablesNotLoaded();
}

void TCVLLocalSessionManager::LogChanged() {
  // A new log entry leaves the other configuration tables valid, so just this one is marked.
  MarkConfigTablesNotLoaded(u"LogEvents");
}

// The configuration writes its body in its own version, the one it reads
// back; the engine's version (2.31) is not a body version and stays out.
void TCVLLocalSessionManager::SaveConfig() {}

// ---- Catalog brackets ---------------------------------------------------------------------------------

void TCVLLocalSessionManager::BeginReadCatalog(TCVLDatabaseContainer& Database) {
  TCVLSessionDatabaseManager& manager = GetDatabaseManager(Database);
  manager.Open(TCVLLockType::ltShared);
  // Covers the gap between Open and BeginRead: if BeginRead throws, the manager is closed again,
  // because no EndReadCatalog will follow. After success the guard is released and the manager
  // stays open for the reader.
  TCVLScopeExit closeOnFailure([&] { manager.Close(false); });
  manager.GetCatalogManager().BeginRead();
  closeOnFailure.Release();
}

void TCVLLocalSessionManager::EndReadCatalog(TCVLDatabaseContainer& Database) {
  TCVLSessionDatabaseManager& manager = GetDatabaseManager(Database);
  // Undoes BeginReadCatalog in reverse order, as the catalog manager is used through the database
  // manager that Close shuts.
  manager.GetCatalogManager().EndRead();
  manager.Close(false);
}

void TCVLLocalSessionManager::BeginUpdateCatalog(TCVLDatabaseContainer& Database) {
  TCVLSessionDatabaseManager& manager = GetDatabaseManager(Database);
  // The database is opened with a shared lock for an update too; the update itself is bracketed by
  // the catalog manager's BeginUpdate.
  manager.Open(TCVLLockType::ltShared);
  TCVLScopeExit closeOnFailure([&] { manager.Close(false); });
  manager.GetCatalogManager().BeginUpdate();
  closeOnFailure.Release();
}

void TCVLLocalSessionManager::CancelUpdateCatalog(TCVLDatabaseContainer& Database) {
  TCVLSessionDatabaseManager& manager = GetDatabaseManager(Database);
  // An update ends either here or in EndUpdateCatalog, never in both, since each closes the
  // manager that BeginUpdateCatalog opened once.
  manager.GetCatalogManager().CancelUpdate();
  manager.Close(false);
}

void TCVLLocalSessionManager::EndUpdateCatalog(TCVLDatabaseContainer& Database) {
  TCVLSessionDatabaseManager& manager = GetDatabaseManager(Database);
  manager.GetCatalogManager().EndUpdate();
  manager.Close(false);
}

void TCVLLocalSessionManager::ObjectRemoved(TCVLConfigObject& Object) {
  // Runs for every kind of object, before the casts below select the manager to drop.
  RunningJobRemoved(Object);
  if (auto* database = dynamic_cast<TCVLDatabaseContainer*>(&Object)) {
    RemoveDatabaseManager(*database);
  } else if (auto* store = dynamic_cast<TCVLStore*>(&Object)) {
    RemoveStoreManager(*store);
  } else if (auto* schemaObject = dynamic_cast<TCVLPrivilegedSchemaObject*>(&Object)) {
    // A schema object has no handle of its own here: the way to its manager leads through its
    // catalog to the database that owns it. Each step may yield null, and then nothing is removed.
    auto* catalog = dynamic_cast<TCVLCatalog*>(schemaObject->GetCatalog());
    auto* owner = catalog ? dynamic_cast<TCVLDatabaseContainer*>(catalog->GetDatabase()) : nullptr;
    // FindDatabaseManager rather than GetDatabaseManager, as a database without a manager holds no
    // schema object manager to remove.
    TCVLSessionDatabaseManager* manager = owner ? FindDatabaseManager(*owner) : nullptr;
    if (manager != nullptr) manager->RemoveSchemaObjectManager(Object);
  }
}

// ---- Modules ---------------------------------------------------------------------------------------------

void TCVLLocalSessionManager::ModuleError(TCVLModule& Module, const std::u16string& Text) {
  // The text is put together from the module's type name, its name and the given detail in
  // brackets, and raised as error 202; the method does not return.
  throw ECVLException(202, FormatString(u"An error occurred with the %s %s (%s)",
                                        {Module.GetTypeName(), Module.GetName(), Text}));
}

void TCVLLocalSessionManager::LockModule(TCVLModule& Module, bool Lock) {
  // An exclusive lock already covers what the shared one would give, so neither loading nor
  // unloading touches the lock while a statement holds the module exclusively.
  if (Module.GetLockState().Contains(TCVLLockState::lsExclusiveLocked)) return;
  TCVLConfigObjectLock lock(Module);
  if (Lock) {
    FLockManager->LockObject(lock, TCVLObjectLockType::ltShared, -1);
  } else if (Module.GetLockState().Contains(TCVLLockState::lsSharedLocked)) {
    FLockManager->UnlockObject(lock, TCVLObjectLockType::ltShared);
  }
}

void TCVLLocalSessionManager::ModuleLoad(TCVLModule& Module) {
  LockModule(Module, true);
}

void TCVLLocalSessionManager::ModuleUnload(TCVLModule& Module) {
  LockModule(Module, false);
}

namespace {

// A path in the configuration's character set, without terminator: its size
// is answered without a buffer; a buffer at least that large receives it.
void AnswerPath(const std::u16string& Path, int32_t CharacterSet, uintptr_t Data, int32_t& DataSize) {
  // Character set 0 is answered in UTF-8, the others in UTF-16, and sizes are in bytes. A path of
  // 5 ASCII characters thus takes 5 bytes in the first case and 10 in the second.
  const std::string ansi = CharacterSet == 0 ? UTF16ToUTF8(Path) : std::string();
  const int64_t size = CharacterSet == 0 ? static_cast<int64_t>(ansi.size())
                                         : static_cast<int64_t>(Path.size()) * int64_t{sizeof(char16_t)};
  // DataSize is 32 bits wide; a larger size cannot be reported, so the answer is left out and
  // DataSize stays as it was.
  if (size > INT32_MAX) return;
  if (Data == 0) {
    DataSize = static_cast<int32_t>(size);
    return;
  }
  // Too small a buffer receives nothing, not even a part of the path. DataSize is not changed here
  // or after a copy, so a module learns the size by asking without a buffer first.
  if (DataSize < size) return;
  auto* buffer = reinterpret_cast<void*>(Data);
  if (CharacterSet == 0) {
    std::memcpy(buffer, ansi.data(), ansi.size());
  } else {
    std::memcpy(buffer, Path.data(), static_cast<size_t>(size));
  }
}

// A zero-terminated text in the character set.
std::u16string ModuleText(int32_t CharacterSet, uintptr_t Data) {
  // A null pointer counts as an empty text. Otherwise reading runs up to the terminator, which the
  // module has to supply.
  if (Data == 0) return {};
  if (CharacterSet == 0) return UTF8ToUTF16(std::string(reinterpret_cast<const char*>(Data)));
  return std::u16string(reinterpret_cast<const char16_t*>(Data));
}

}  // namespace

void TCVLLocalSessionManager::ModuleCallback(TCVLModule&, int32_t Kind, uintptr_t Data, int32_t& DataSize) {
  // Decides how the paths are written and how the module's texts are read, so both directions use
  // the same encoding.
  const int32_t characterSet = FConfig->GetCharacterSet();
  switch (Kind) {
    case kCallbackConfigPath:
      AnswerPath(FSettings->GetConfigPath(), characterSet, Data, DataSize);
      break;
    case kCallbackTempPath:
      AnswerPath(FSettings->GetTempTablesPath(), characterSet, Data, DataSize);
      break;
    case kCallbackProgress:
      // Here Data is the progress value itself and not an address. The result of SetProgress goes
      // back as 1 or 0 in DataSize.
      DataSize = SetProgress(static_cast<int32_t>(Data)) ? 1 : 0;
      break;
    case kCallbackStatusMessage:
      StatusMessage(ModuleText(characterSet, Data), true);
      break;
    case kCallbackLogMessage:
      LogMessage(ModuleText(characterSet, Data));
      break;
    default:
      // An unknown kind is ignored and leaves DataSize unchanged.
      break;
  }
}

}  // namespace cvl
