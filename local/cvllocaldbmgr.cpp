// The local database manager: construction, the views that the database's
// files and schema object managers have of it, paths, errors and checks,
// and the trace text.
#include "local/cvllocaldbmgr.h"

#include "config/cvlcatalog.h"
#include "config/cvlconfig.h"
#include "config/cvldatabases.h"
#include "config/cvlschema.h"
#include "config/cvltables.h"
#include "config/cvlviews.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlpath.h"
#include "foundation/cvlstring.h"
#include "local/cvlinfoschema.h"
#include "local/internal/cvlobjerrors.h"
#include "storage/cvlcursor.h"
#include "storage/cvlmemfilemgr.h"
#include "storage/cvlosfilemgr.h"
#include "storage/cvlprocmgr.h"
#include "storage/cvlscriptmgr.h"
#include "storage/cvlspillfilemgr.h"
#include "storage/cvlstmtmgr.h"
#include "tables/cvlredojournal.h"
#include "tables/cvltablemgr.h"
#include "tables/cvlviewquery.h"

namespace cvl {

// ---- The factory ------------------------------------------------------------------------------

std::unique_ptr<TCVLViewQuery> TCVLLocalObjectFactory::CreateViewQueryManager(TCVLLocalDatabaseManager&,
                                                                              TCVLViewManager&) {
  // A factory that does not override this supplies no view query, and the database manager passes
  // the null on to its own caller.
  return nullptr;
}

// Unlike the view query's null, this one is not final: the database manager then turns to the
// implementation in TCVLTableDatabase.
std::unique_ptr<TCVLTableManager> TCVLLocalObjectFactory::CreateQueryResultTableManager(
    TCVLLocalDatabaseManager&, TCVLBaseTable&) {
  return nullptr;
}

// ---- The session's side ------------------------------------------------------------------------

std::unique_ptr<TCVLSessionDatabaseManager> TCVLLocalSessionManager::CreateDatabaseManager(
    TCVLDatabaseContainer& Database, TCVLFileManager& FileManager, bool BuildInformationSchema) {
  // The new manager receives plain pointers to this session manager, the database and the file
  // manager. It uses them up to its destructor, so all three must outlive it.
  return std::make_unique<TCVLLocalDatabaseManager>(this, &Database, &FileManager, BuildInformationSchema);
}

std::unique_ptr<TCVLSessionCachedUpdatesManager> TCVLLocalSessionManager::CreateCachedUpdatesManager() {
  // The result is null in two cases: the session has no factory, or its factory does not override
  // the method. Callers cannot tell them apart.
  TCVLLocalObjectFactory* factory = FLocalObjectFactory.get();
  return factory != nullptr ? factory->CreateCachedUpdatesManager(*this) : nullptr;
}

std::unique_ptr<TCVLSessionCachedUpdatesManager> TCVLLocalObjectFactory::CreateCachedUpdatesManager(
    TCVLLocalSessionManager&) {
  // Null stands for no cached updates support; a derived factory overrides this to supply it.
  return nullptr;
}

// ---- Construction ---------------------------------------------------------------------------------

TCVLLocalDatabaseManager::TCVLLocalDatabaseManager(TCVLLocalSessionManager* SessionManagerToUse,
                                                   TCVLDatabaseContainer* DatabaseToUse,
                                                   TCVLFileManager* FileManagerToUse,
                                                   bool CreateSchemaInformation)
    : FSessionManager(SessionManagerToUse),
      FDatabase(DatabaseToUse),
      FCreateSchemaInformation(CreateSchemaInformation),
      FFileManager(FileManagerToUse) {
  // A database that already has a catalog keeps it. Otherwise a new one takes its name and its
  // system and temporary marks from the database, and FOwnsCatalog records that the destructor has
  // to take it away again.
  if (FDatabase->GetCatalog() == nullptr) {
    auto catalog = std::make_unique<TCVLCatalog>(FSessionManager->GetConfig());
    catalog->SetName(FDatabase->GetName());
    catalog->SetSystemObject(FDatabase->GetSystemObject());
    catalog->SetTemporary(FDatabase->GetTemporary());
    // Comes after the setters, so that filling in a new catalog does not leave it marked as
    // changed.
    catalog->SetModified(false);
    FDatabase->SetCatalog(std::move(catalog));
    FOwnsCatalog = true;
  }
  // Read back from the database for both cases; the local pointer above has been moved from and is
  // null by now.
  FCatalog = FDatabase->GetCatalog();
  // The order matters: the catalog manager takes the lock manager's pointer, and the Information
  // schema further down takes the catalog.
  FLockManager = std::make_unique<TCVLDatabaseLockManager>(FDatabase, FFileManager, this);
  FCatalogManager = std::make_unique<TCVLCatalogManager>(FCatalog, FLockManager.get(), FFileManager, this);
  FCatalogManager->Initialize();
  // The two callbacks are attached after Initialize, which therefore runs without reporting a
  // change or asking for a save through them. They capture this, and the destructor drops the
  // catalog manager while this object still exists.
  FCatalogManager->SetConfigObjectChanged([this](TCVLManagedRoot&) { CatalogChanged(); });
  FCatalogManager->SetOnSaveConfigObject([this](TCVLManagedRoot&) { SaveCatalog(); });
  FTableManagers = std::make_unique<TCVLTableManagers>(this);
  FViewManagers = std::make_unique<TCVLViewManagers>(this);
  FRoutineManagers = std::make_unique<TCVLRoutineManagers>(this);
  FInformationSchema =
      std::make_unique<TCVLInformationSchema>(*FSessionManager, *FCatalog, FCreateSchemaInformation);
  ConnectTemporaryViewEvents();
  // System databases get no statement or procedure cache, and a cache size of zero leaves the
  // matching pointer null. Code that uses either cache has to allow for that.
  if (!FDatabase->GetSystemObject()) {
    if (FSessionManager->GetStatementCacheSize() > 0)
      FCachedStatementManagers =
          std::make_unique<TCVLCachedStatementManagers>(this, FSessionManager->GetStatementCacheSize());
    if (FSessionManager->GetProcedureCacheSize() > 0)
      FCachedProcedureManagers =
          std::make_unique<TCVLCachedProcedureManagers>(this, FSessionManager->GetProcedureCacheSize());
  }
}

// Takes the manager apart in dependency order. What is built on other members goes before them,
// and the database's catalog goes last.
TCVLLocalDatabaseManager::~TCVLLocalDatabaseManager() {
  try {
    // An exception leaving a destructor would end the program, so one from Close stops here and
    // the steps below run whether or not closing succeeded.
    Close(true);
  } catch (...) {  // NOLINT(bugprone-empty-catch): the session logged it; the manager goes anyway
  }
  // The prepared objects and cursors go first: they hold table managers.
  GetScriptManagers().FreeObjects();
  GetProcedureManagers().FreeObjects();
  GetStatementManagers().FreeObjects();
  GetCursors().FreeObjects();
  FCachedProcedureManagers.reset();
  FCachedStatementManagers.reset();
  // The routine, view and table managers go in the reverse of the order in which the constructor
  // made them.
  FRoutineManagers.reset();
  FViewManagers.reset();
  FTableManagers.reset();
  FInformationSchema.reset();
  FRedoJournal.reset();
  // The catalog manager holds a plain pointer to the lock manager, so it must be gone before the
  // lock manager is.
  FCatalogManager.reset();
  FLockManager.reset();
  // Must come before the catalog is taken away, since the temporary views whose events are
  // disconnected belong to it.
  DisconnectTemporaryViewEvents();
  // Only a catalog made by this manager is removed. One that the database had before stays, ready
  // for the next manager.
  if (FOwnsCatalog) FDatabase->SetCatalog(nullptr);
}

// For callers that cannot go on without a factory: a missing one is an error here, and
// NotOpenableError is relied on not to return. The two Create methods further down read the
// session's factory themselves because they accept its absence.
TCVLLocalObjectFactory& TCVLLocalDatabaseManager::GetObjectFactory() {
  TCVLLocalObjectFactory* factory = FSessionManager->GetLocalObjectFactory().get();
  if (factory == nullptr) local_detail::NotOpenableError(*FDatabase);
  return *factory;
}

// ---- Paths and file managers ------------------------------------------------------------------------

std::u16string TCVLLocalDatabaseManager::GetFullPath() {
  // The definition's path is the administrator's to choose: a relative one
  // (with its subfolders) lies below the configuration's folder.
  std::u16string path = FDatabase->GetPath();
  // An absolute path is left as it is. A relative one gets a separator between the configuration's
  // folder and itself, and both end with one, so a file name can be appended directly.
  if (IsRelativePath(path))
    path = IncludeTrailingBackslash(FSessionManager->GetSettings().GetConfigPath()) + path;
  return IncludeTrailingBackslash(path);
}

// An empty name and "Default" both mean the database's own file manager, while "Information" means
// that of the configuration database. Any other name gives null, which the caller has to handle.
TCVLFileManager* TCVLLocalDatabaseManager::GetFileManagerForSchema(const std::u16string& SchemaName) {
  if (SchemaName.empty() || SameString(SchemaName, u"Default")) return FFileManager;
  if (SameString(SchemaName, u"Information"))
    return &FSessionManager->GetEngineManager()->GetFileManagerForDatabase(
        *FSessionManager->GetConfig()->GetConfigDatabase());
  return nullptr;
}

namespace {

// A result file moves to the disk past this size: a small result never
// costs a system call, a large one little memory.
constexpr int64_t kResultSpillSize = 256 * 1024;

}  // namespace

// Picks the file manager for one table: result tables first, the rest by the name of their schema.
// In contrast to the overload by name it always returns a manager, as an unknown schema falls back
// to the database's own.
TCVLFileManager& TCVLLocalDatabaseManager::GetFileManagerForSchema(TCVLBaseTable& Table) {
  // A query's result table is this session's alone: its files are spill
  // files under their usual names, on the disk only once they grow. A
  // database in memory keeps them in its own memory files.
  if (Table.GetResultSet() && Table.GetTemporary()) {
    // The spill manager is made for the first result table and kept for later ones. When the
    // database's file manager is not an operating system one, the cast gives null, nothing is
    // made, and the table goes on to the lookup by schema.
    if (!FResultFileManager)
      if (auto* disk = dynamic_cast<TCVLOSFileManager*>(FFileManager)) {
        // The limit works out at 256 * 1024 = 262144. The spill manager shares the disk manager's
        // file system, and is initialized before its first use.
        FResultFileManager = std::make_unique<TCVLSpillFileManager>(disk->GetFileSystem(), kResultSpillSize);
        FResultFileManager->Initialize();
      }
    if (FResultFileManager) return *FResultFileManager;
  }
  TCVLConfigObject* schema = Table.GetSchema();
  // A table without a schema passes an empty name and is so treated like one in the default
  // schema.
  TCVLFileManager* files = GetFileManagerForSchema(schema != nullptr ? schema->GetName() : std::u16string());
  return files != nullptr ? *files : *FFileManager;
}

// Information tables lie under the session's memory path. Temporary tables
// (a maintenance copy only when it is marked so) lie in the session's
// temporary-tables folder, or with memory files below the process and the
// database, so that no two databases share their files.
std::u16string TCVLLocalDatabaseManager::GetTablePath(TCVLBaseTable& Table) {
  // Tested first, so an Information table never reaches the temporary rules below. The database's
  // name is part of the path, which keeps the Information tables of two databases in one session
  // apart.
  if (FInformationSchema->IsInformationTable(Table))
    return FSessionManager->GetSessionMemoryPath() + SafeJoinFileName(FDatabase->GetName(), u"Information") +
           u'/';
  // GetTemporary alone is enough, whatever the other marks say. A table that is temporary only for
  // the session depends on maintenance too: as an ordinary table it counts as temporary, as a
  // maintenance copy without the TemporaryMaintenance mark it does not and lies in the database's
  // own folder, and with that mark it counts again.
  const bool temporary =
      Table.GetTemporary() ||
      (Table.GetTemporaryForSession() && (!Table.GetMaintenance() || Table.GetTemporaryMaintenance()));
  if (!temporary) return GetFullPath();
  // With memory files there is no folder on disk to use, so the path is built from names alone:
  // process, database, then "Temporary".
  if (FFileManager->GetVirtualOnly())
    return SafeJoinFileName(SafeJoinFileName(FSessionManager->GetProcessName(), FDatabase->GetName()),
                            u"Temporary") +
           u"/";
  return IncludeTrailingBackslash(GetSessionSettings().GetTempTablesPath());
}

// Null covers both a journal that was never made and one that exists but is not open, so callers
// need only test the pointer.
TCVLRedoJournal* TCVLLocalDatabaseManager::GetRedoJournal() {
  return FRedoJournal && FRedoJournal->GetOpen() ? FRedoJournal.get() : nullptr;
}

// ---- Errors and checks -----------------------------------------------------------------------------

void TCVLLocalDatabaseManager::NotOpenError(const std::u16string& Operation) {
  local_detail::RaiseObjectError(402, u"The %s %s must be open in order to perform this operation (%s)",
                                 *FDatabase, Operation);
}

void TCVLLocalDatabaseManager::ReadOnlyError(const std::u16string& Operation) {
  local_detail::RaiseObjectError(403, u"The %s %s is read-only and this operation cannot be performed (%s)",
                                 *FDatabase, Operation);
}

void TCVLLocalDatabaseManager::PathError(const std::u16string& Path) {
  local_detail::RaiseObjectError(401, u"The path specified for the %s %s does not exist (%s)", *FDatabase,
                                 Path);
}

namespace {

// Gives all transaction errors the code 404 and the same opening words. The text goes in as an
// argument and not as a format, so a percent sign in a database name is not read as a placeholder
// in this second pass.
[[noreturn]] void RaiseTransactionError(const std::u16string& Text) {
  throw ECVLException(404, FormatString(u"Transaction error: %s", {Text}));
}

}  // namespace

void TCVLLocalDatabaseManager::TransactionError(const std::u16string& Text) {
  RaiseTransactionError(Text);
}

void TCVLLocalDatabaseManager::InTransactionError(const std::u16string& Operation) {
  // The message is built in two steps: type, name and operation are filled in here, then
  // RaiseTransactionError puts "Transaction error: " in front.
  RaiseTransactionError(
      FormatString(u"This operation cannot be performed while the %s %s has an active transaction (%s)",
                   {FDatabase->GetTypeName(), FDatabase->GetName(), Operation}));
}

void TCVLLocalDatabaseManager::NotInTransactionError(const std::u16string& Operation) {
  RaiseTransactionError(
      FormatString(u"This operation cannot be performed without an active transaction on the %s %s (%s)",
                   {FDatabase->GetTypeName(), FDatabase->GetName(), Operation}));
}

// Like the other checks below, this returns quietly when the condition holds and throws otherwise.
// The operation text serves only to complete the message.
void TCVLLocalDatabaseManager::CheckOpened(const std::u16string& Operation) {
  if (!GetOpened()) NotOpenError(Operation);
}

// Looks at the read-only mark alone; it does not find out whether the database is open, which is
// left to CheckOpened.
void TCVLLocalDatabaseManager::CheckNotReadOnly(const std::u16string& Operation) {
  if (FDatabase->GetReadOnly()) ReadOnlyError(Operation);
}

bool TCVLLocalDatabaseManager::GetInTransaction() const {
  // The transaction state is kept on the database object and not in this manager, so both
  // transaction checks below follow that one mark.
  return FDatabase->GetObjectState().Contains(TCVLObjectState::osInTransaction);
}

void TCVLLocalDatabaseManager::CheckNotInTransaction(const std::u16string& Operation) {
  if (GetInTransaction()) InTransactionError(Operation);
}

void TCVLLocalDatabaseManager::CheckInTransaction(const std::u16string& Operation) {
  if (!GetInTransaction()) NotInTransactionError(Operation);
}

// ---- Trace ---------------------------------------------------------------------------------------

std::u16string TCVLLocalDatabaseManager::GetTraceData() {
  constexpr std::u16string_view kBreak = u"\r\n\r\n";
  // The headings are written even when there is nothing to list under them, and each entry ends
  // with an empty line.
  std::u16string text = u"Database Objects";
  text += kBreak;
  // Serves all four collections. NextObject moves both the handle and the pointer forward,
  // starting from handle 0, until it returns false. FindObject appears only inside decltype to
  // name the pointer type, so it is never run.
  auto registry = [&](auto& Objects, std::u16string_view Label, auto&& Describe) {
    int32_t handle = 0;
    decltype(Objects.FindObject(0)) object = nullptr;
    while (Objects.NextObject(handle, object)) {
      text += Label;
      text += Describe(object);
      text += kBreak;
    }
  };
  // Takes the common base pointer, so one function describes scripts, procedures and statements
  // alike. Cursors have no prepared text here and show their name instead.
  auto prepared = [this](TCVLHandleObject* Object) { return PreparedOf(Object).GetTraceText(); };
  registry(GetScriptManagers(), u"Script: ", prepared);
  registry(GetProcedureManagers(), u"Procedure: ", prepared);
  registry(GetStatementManagers(), u"Statement: ", prepared);
  registry(GetCursors(), u"Cursor: ", [](TCVLCursor* Cursor) { return Cursor->GetName(); });
  text += u"Temporary Views/Tables";
  text += kBreak;
  // Temporary views and tables are taken from the default schema and walked by index, as they are
  // not handle collections.
  TCVLSchema& schema = FCatalog->GetDefaultSchema();
  for (int32_t i = 0; i < schema.GetTemporaryViews().GetCount(); ++i) {
    text += u"View: " + schema.GetTemporaryViews().GetObject(i)->GetName();
    text += kBreak;
  }
  for (int32_t i = 0; i < schema.GetTemporaryTables().GetCount(); ++i) {
    text += u"Table: " + schema.GetTemporaryTables().GetObject(i)->GetName();
    text += kBreak;
  }
  return text;
}

// ---- The views of the files and schema object managers ----------------------------------------------

TCVLLockManager& TCVLLocalDatabaseManager::GetLockManager() {
  // The constructor makes the lock manager and the destructor resets it, so the reference is good
  // only while this manager lives.
  return *FLockManager;
}

TCVLSessionManager& TCVLLocalDatabaseManager::GetSessionManager() {
  return *FSessionManager;
}

TCVLLocalEvaluator& TCVLLocalDatabaseManager::GetEvaluator() {
  return *FSessionManager->GetEvaluator();
}

const TCVLEngineManagerSettings& TCVLLocalDatabaseManager::GetSessionSettings() const {
  return FSessionManager->GetSettings();
}

std::u16string TCVLLocalDatabaseManager::GetSessionMemoryPath() const {
  return FSessionManager->GetSessionMemoryPath();
}

TCVLEnvironment* TCVLLocalDatabaseManager::GetEnvironment() const {
  // The environment belongs to the engine manager; callers get a pointer to it and must not delete
  // it.
  return &FSessionManager->GetEngineManager()->GetEnvironment();
}

// Reports the session's lock slot through the two reference parameters. When it returns false they
// are left untouched, so callers must not read them then.
bool TCVLLocalDatabaseManager::GetSessionSlot(int32_t& Slot, bool& Checked) const {
  const TCVLEngineManagerSettings& settings = FSessionManager->GetSettings();
  TCVLConfigLockManager* locks = FSessionManager->GetLockManager();
  // There is no slot to report without a lock manager, or when the configuration is in memory and
  // its sessions are not isolated. A configuration in memory with isolation still reports one.
  if ((settings.GetConfigMemory() && !settings.GetConfigMemorySessionIsolation()) || locks == nullptr)
    return false;
  Slot = locks->GetSessionLockSlot();
  Checked = locks->GetSessionChecked();
  return true;
}

void TCVLLocalDatabaseManager::LogEvent(int32_t Category, int32_t FunctionCode, int32_t ErrorCode,
                                        const std::u16string& Text) {
  FSessionManager->LogEvent(Category, FunctionCode, ErrorCode, Text);
}

void TCVLLocalDatabaseManager::Warning(int32_t FunctionCode, const std::u16string& Text) {
  FSessionManager->Warning(FunctionCode, Text);
}

void TCVLLocalDatabaseManager::CheckPrivilege(TCVLPrivilegedConfigObject& Object, int32_t Privilege,
                                              const std::u16string& Operation) {
  FSessionManager->CheckPrivilege(Object, Privilege, Operation);
}

// The current user is saved before it is replaced, and each call needs a matching PopUser to bring
// that user back, also when the work in between throws.
void TCVLLocalDatabaseManager::PushSystemUser() {
  FSessionManager->PushCurrentUser();
  FSessionManager->SetCurrentUser(FSessionManager->GetConfig()->GetSystemUser());
}

// The owner is looked up before anything is pushed. If the lookup throws, the current user is
// unchanged and no PopUser is due.
void TCVLLocalDatabaseManager::PushOwnerUser(TCVLPrivilegedConfigObject& Object) {
  TCVLUser* owner = FSessionManager->OwnerRightsUser(Object);
  FSessionManager->PushCurrentUser();
  FSessionManager->SetCurrentUser(owner);
}

void TCVLLocalDatabaseManager::PopUser() {
  FSessionManager->PopCurrentUser();
}

void TCVLLocalDatabaseManager::HandleException(const std::exception& E, int32_t FunctionCode) {
  FSessionManager->HandleException(E, FunctionCode);
}

TCVLCompressionManager& TCVLLocalDatabaseManager::GetTableCompressionManager() {
  return *FSessionManager->GetCompressionManager();
}

// May return null, either because the session has no factory or because the factory supplies no
// view query, so the caller has to test the result.
std::unique_ptr<TCVLViewQuery> TCVLLocalDatabaseManager::CreateViewQueryManager(
    TCVLViewManager& ViewManager) {
  TCVLLocalObjectFactory* factory = FSessionManager->GetLocalObjectFactory().get();
  return factory != nullptr ? factory->CreateViewQueryManager(*this, ViewManager) : nullptr;
}

std::unique_ptr<TCVLTableManager> TCVLLocalDatabaseManager::CreateQueryResultTableManager(
    TCVLBaseTable& Table) {
  // The factory is tried first. A missing factory and one that returns null both lead to the base
  // class below.
  if (TCVLLocalObjectFactory* factory = FSessionManager->GetLocalObjectFactory().get())
    if (std::unique_ptr<TCVLTableManager> manager = factory->CreateQueryResultTableManager(*this, Table))
      return manager;
  return TCVLTableDatabase::CreateQueryResultTableManager(Table);
}

// An Information table is filled by the database's Information schema; a
// table of the session's Configuration database by the session (its loaded
// mark, user and refresh rules).
bool TCVLLocalDatabaseManager::CheckTableLoad(TCVLBaseTable& Table, bool ManualRefresh) {
  // The Information test comes first and rules out the second kind, so at most one of the two is
  // true. A configuration table also needs a load method other than zero. For all other tables the
  // method returns false before it fetches a table manager.
  const bool information = FInformationSchema->IsInformationTable(Table);
  const bool configuration = !information && Table.GetTableLoadMethod() != 0 &&
                             FDatabase == FSessionManager->GetConfig()->GetConfigDatabase();
  if (!information && !configuration) return false;
  TCVLTableManager* manager = &FTableManagers->Get(Table);
  if (configuration) return FSessionManager->CheckConfigLoad(*manager, ManualRefresh);
  // The callback is a catalog read with nothing between its start and end, so its effect comes
  // from BeginRead and EndRead themselves. Whether and when it runs is up to CheckInformationLoad.
  return FInformationSchema->CheckInformationLoad(*manager, ManualRefresh, [this] {
    FCatalogManager->BeginRead();
    FCatalogManager->EndRead();
  });
}

bool TCVLLocalDatabaseManager::GetInformationSchemaCreated() const {
  return FInformationSchema->GetInformationSchemaCreated();
}

}  // namespace cvl
