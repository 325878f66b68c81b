// Doubles of the local tests: a database manager that opens only its lock
// and catalog files, a local session that makes such managers and a store
// kept in memory, and an engine whose configuration lives in a scratch
// folder (or in memory) with quick password hashing.
#pragma once

#include <atomic>
#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/cvlcatalog.h"
#include "config/cvlconfig.h"
#include "config/cvldatabases.h"
#include "config/cvlschema.h"
#include "config/cvltables.h"
#include "config/cvlusers.h"
#include "foundation/cvlenv.h"
#include "foundation/cvlerror.h"
#include "foundation/cvltype.h"
#include "foundation/cvlvalue.h"
#include "local/cvldbfiles.h"
#include "local/cvllocaldbmgr.h"
#include "local/cvllocalsession.h"
#include "storage/cvlcursor.h"
#include "storage/cvlenginemgr.h"
#include "storage/cvlfilesystem.h"
#include "storage/cvllogmgr.h"
#include "storage/cvlprocmgr.h"
#include "storage/cvlscriptmgr.h"
#include "storage/session_support.h"
#include "storage/storage_support.h"
#include "support/cvltest.h"
#include "tables/cvlrowfile.h"
#include "tables/cvltablemgr.h"

namespace cvl::test {

/// The local database manager counting the calls the session makes.
class TTestDatabaseManager : public TCVLLocalDatabaseManager {
 public:
  using TCVLLocalDatabaseManager::TCVLLocalDatabaseManager;

  void Reset() override {
    ++Resets;
    TCVLLocalDatabaseManager::Reset();
  }
  void CatalogChanged() override {
    ++CatalogChanges;
    TCVLLocalDatabaseManager::CatalogChanged();
  }
  void ClearCachedManagers(bool FreeManagers) override {
    ++CacheClears;
    TCVLLocalDatabaseManager::ClearCachedManagers(FreeManagers);
  }
  void RemoveSchemaObjectManager(TCVLConfigObject& Object) override {
    ++RemovedObjects;
    TCVLLocalDatabaseManager::RemoveSchemaObjectManager(Object);
  }

  int32_t Resets = 0;
  int32_t CatalogChanges = 0;
  int32_t CacheClears = 0;
  int32_t RemovedObjects = 0;
};

/// An object factory that makes statements alone: no procedures, scripts
/// or cursors.
class TStatementOnlyFactory : public TCVLLocalObjectFactory {
 public:
  std::unique_ptr<TCVLProcedureManager> CreateProcedureManager(TCVLLocalDatabaseManager&) override {
    return nullptr;
  }
  std::unique_ptr<TCVLScriptManager> CreateScriptManager(TCVLLocalDatabaseManager&) override {
    return nullptr;
  }
  std::unique_ptr<TCVLCursor> CreateCursor(TCVLLocalDatabaseManager&, TCVLVirtualTableManager&,
                                           const std::u16string&, bool, bool, bool) override {
    return nullptr;
  }
  void ResetCursor(TCVLCursor&) override {}
};

/// A local session with the test's database managers and stores in memory.
class TTestLocalSession : public TCVLLocalSessionManager {
 public:
  explicit TTestLocalSession(TCVLEngineManager& Engine, bool CreateConfigInformation = true)
      : TCVLLocalSessionManager(&Engine, false, CreateConfigInformation) {
    TCVLSecuritySettings security;
    security.PasswordIterations = 1000;
    security.AdminPassword = u"Admin pw";
    SetSecuritySettings(security);
  }
  std::unique_ptr<TCVLSessionDatabaseManager> CreateDatabaseManager(TCVLDatabaseContainer& Database,
                                                                    TCVLFileManager& Files,
                                                                    bool BuildInformationSchema) override {
    ++CreatedDatabaseManagers;
    return std::make_unique<TTestDatabaseManager>(this, &Database, &Files, BuildInformationSchema);
  }
  std::unique_ptr<TCVLStoreManager> CreateStoreManager(TCVLStore&) override {
    return std::make_unique<TMemoryStore>();
  }
  int32_t CreatedDatabaseManagers = 0;
};

/// Adds the user Name (password Name + " pw") through the configuration
/// file.
inline TCVLUser& AddUser(TCVLLocalSessionManager& Session, const std::u16string& Name) {
  Session.GetConfigManager()->BeginUpdate();
  auto user = std::make_unique<TCVLUser>(Session.GetConfig());
  user->SetName(Name);
  user->SetPassword(Name + u" pw");
  user->SetLockSlot(Session.GetConfig()->GetNewUserLockSlot());
  Session.GetConfig()->GetUsers()->Add(user.get());
  Session.GetConfigManager()->EndUpdate();
  return *user.release();
}

/// Calls Each with the values of every live row of the open table, in row
/// order.
inline void ForEachLiveRow(TCVLTableManager& Manager, const std::function<void(TCVLRowsetRowValues&)>& Each) {
  std::unique_ptr<TCVLRowsetRow> copy = Manager.CreateNewRow();
  TCVLRowsetRowValues values(kCharacterSetUnicode, Manager.GetColumns(), &Manager);
  values.SetRow(copy.get());
  for (int32_t number = 1; number <= Manager.GetPhysicalRowCount(); ++number) {
    TCVLRowsetRow* row = Manager.GetRow(number, 0);
    const bool live = row->GetStatus() != TCVLRowsetRow::kDeleted;
    if (live) copy->Assign(*row);
    Manager.PutRow(row);
    if (!live) continue;
    values.Reset();
    Each(values);
  }
}

inline constexpr char16_t kNull[] = u"<NULL>";

/// The Configuration tables of a session, opened through table managers
/// over the database's memory files; Check runs the change check an open
/// makes.
class TConfigTables {
 public:
  explicit TConfigTables(TCVLLocalSessionManager& Session) : FSession(Session) {}
  ~TConfigTables() {
    for (auto& entry : FManagers) entry.second->Close(true, false, false);
  }

  TCVLBaseTable& Table(const std::u16string& Name) {
    TCVLCatalog& catalog = *FSession.GetConfig()->GetConfigDatabase()->GetCatalog();
    return *static_cast<TCVLBaseTable*>(
        catalog.GetDefaultSchema().GetTables().FindByName(Name, nullptr, true));
  }
  TCVLTableManager& Manager(const std::u16string& Name) {
    auto found = FManagers.find(Name);
    if (found != FManagers.end()) return *found->second;
    auto* database = dynamic_cast<TCVLTableDatabase*>(FSession.GetConfigDatabaseManager());
    auto manager = std::make_unique<TCVLTableManager>(database, &Table(Name));
    manager->Open(false);
    return *FManagers.emplace(Name, std::move(manager)).first->second;
  }
  /// The change check of an open; true when the table was filled.
  bool Check(const std::u16string& Name) { return FSession.CheckConfigLoad(Manager(Name), true); }
  /// The column's values of the live rows, in row order (kNull for NULL).
  std::vector<std::u16string> Column(const std::u16string& Name, const std::u16string& ColumnName) {
    Check(Name);
    TCVLTableManager& manager = Manager(Name);
    const int32_t index = manager.GetColumns().FindByName(ColumnName, true)->GetPosition();
    std::vector<std::u16string> result;
    ForEachLiveRow(manager, [&](TCVLRowsetRowValues& Values) {
      TCVLValue& value = *Values.GetItem(index);
      result.push_back(value.GetNull() ? std::u16string(kNull) : value.GetAsString());
    });
    return result;
  }
  int32_t Rows(const std::u16string& Name) {
    Check(Name);
    return Manager(Name).GetRowCount();
  }

 private:
  TCVLLocalSessionManager& FSession;
  std::map<std::u16string, std::unique_ptr<TCVLTableManager>> FManagers;
};

/// A locale list of its own: "DEU" twice (the second is left out) and
/// "FRA".
class TLocaleEnvironment : public TCVLEnvironment {
 public:
  void PopulateLocales() override {
    AddLocale(1031, u"DEU", u"German");
    AddLocale(2055, u"DEU", u"German (Switzerland)");
    AddLocale(1036, u"FRA", u"French");
  }
};

/// A tick count that runs 2.5 seconds a reading: a lock-file wait of 1000
/// ticks runs out after a few tries instead of ten seconds.
class TFastClockEnvironment : public TLocaleEnvironment {
 public:
  uint32_t GetTickCount() const override { return FTicks += 2500; }
  uint32_t GetCoarseTickCount() const override { return GetTickCount(); }

 private:
  mutable std::atomic<uint32_t> FTicks{0};
};

/// An engine whose configuration lives in a scratch folder (on FileSystem
/// when one is given).
/// The POSIX file system whose first write to a file whose name ends in
/// the armed suffix fails (once). With After, the fault is armed only once a
/// file whose name ends in After was written or renamed into place, and it
/// fails the file's creation too.
class TSuffixFaultFileSystem : public TFaultFileSystem {
 public:
  void FailFirstWriteTo(const std::string& Suffix, const std::string& After = {}) {
    FSuffix = Suffix;
    FAfter = After;
    FCreates = !After.empty();
  }
  bool GetFired() const { return FSuffix.empty(); }
  int32_t Open(const std::string& path, bool readOnly, bool create) override {
    if (create && FCreates && FAfter.empty() && EndsWith(path, FSuffix)) {
      FSuffix.clear();
      return -EIO;
    }
    const int32_t handle = TFaultFileSystem::Open(path, readOnly, create);
    if (handle >= 0) FPaths[handle] = path;
    return handle;
  }
  int64_t PWrite(int32_t handle, const void* buffer, int64_t count, int64_t offset) override {
    const std::string& path = FPaths[handle];
    if (FAfter.empty() && EndsWith(path, FSuffix)) {
      FSuffix.clear();
      return -EIO;
    }
    if (EndsWith(path, FAfter)) FAfter.clear();
    return TFaultFileSystem::PWrite(handle, buffer, count, offset);
  }
  int32_t Rename(const std::string& path, const std::string& newPath) override {
    if (EndsWith(newPath, FAfter)) FAfter.clear();
    return TFaultFileSystem::Rename(path, newPath);
  }

 private:
  static bool EndsWith(const std::string& Path, const std::string& Suffix) {
    return !Suffix.empty() && Path.size() >= Suffix.size() &&
           Path.compare(Path.size() - Suffix.size(), Suffix.size(), Suffix) == 0;
  }
  std::string FSuffix;
  std::string FAfter;
  bool FCreates = false;
  std::map<int32_t, std::string> FPaths;
};

/// An engine (of class TEngine) on a scratch configuration folder.
template <typename TEngine = TCVLEngineManager>
struct TBasicLocalEngine {
  explicit TBasicLocalEngine(std::unique_ptr<TCVLFileSystem> FileSystem = nullptr,
                             std::unique_ptr<TCVLEnvironment> Environment = MakeEnvironment())
      : Engine(std::move(Environment), std::move(FileSystem)) {
    Engine.GetSettings().SetConfigPath(UTF8ToUTF16(Folder.Path()));
  }
  static std::unique_ptr<TCVLEnvironment> MakeEnvironment() {
    auto environment = std::make_unique<TLocaleEnvironment>();
    environment->Initialize();
    return environment;
  }
  /// Opens the engine (its settings are fixed from then on) and makes a
  /// session with a copy of them.
  std::unique_ptr<TTestLocalSession> NewSession() {
    if (!Engine.GetOpened()) Engine.Open();
    return std::make_unique<TTestLocalSession>(Engine);
  }
  /// A new session opened and logged in as the administrator.
  std::unique_ptr<TTestLocalSession> AdminSession(const std::u16string& Name = u"Main") {
    auto session = NewSession();
    session->Open(u"Tests", Name, u"");
    session->Login(u"Administrator", u"Admin pw");
    return session;
  }

  TScratchFolder Folder;
  TEngine Engine;
};
using TLocalEngine = TBasicLocalEngine<>;

/// In a child process: an engine of its own on the configuration in
/// ConfigPath and a session "Other" logged in as the administrator, with
/// the database DatabaseName open (shared).
struct TOtherProcessSession {
  TOtherProcessSession(const std::u16string& ConfigPath, const std::u16string& DatabaseName) {
    Engine.GetSettings().SetConfigPath(ConfigPath);
    Engine.Open();
    Session = std::make_unique<TTestLocalSession>(Engine);
    Session->Open(u"Other", u"Other", u"");
    Session->Login(u"Administrator", u"Admin pw");
    Database =
        static_cast<TCVLLocalDatabaseManager*>(Session->OpenDatabase(DatabaseName, TCVLLockType::ltShared));
  }

  TCVLEngineManager Engine;
  std::unique_ptr<TTestLocalSession> Session;
  TCVLLocalDatabaseManager* Database = nullptr;
};

/// Adds a database definition Name (in Path, or in memory) through the
/// configuration file, with every privilege for the session's user.
inline TCVLDatabaseContainer& AddDatabase(TCVLLocalSessionManager& Session, const std::u16string& Name,
                                          const std::u16string& Path, bool InMemory = false) {
  Session.GetConfigManager()->BeginUpdate();
  std::unique_ptr<TCVLConfigObject> made(
      Session.GetConfig()->GetDatabases().GetNewObject(Session.GetCurrentUser()));
  auto& database = static_cast<TCVLDatabaseContainer&>(*made);
  database.SetName(Name);
  database.SetPath(Path);
  database.SetInMemory(InMemory);
  database.GrantAllPrivileges(Session.GetConfig()->GetSystemUser(), Session.GetCurrentUser());
  Session.GetConfig()->GetDatabases().Add(made.release());
  Session.GetConfigManager()->EndUpdate();
  return database;
}

/// For a child process: a new engine on the configuration in ConfigPath
/// and an administrator's session of it, with which Body runs.
inline void WithOtherProcessAdmin(const std::u16string& ConfigPath,
                                  const std::function<void(TTestLocalSession&)>& Body) {
  TCVLEngineManager engine;
  engine.GetSettings().SetConfigPath(ConfigPath);
  engine.Open();
  TTestLocalSession admin(engine);
  admin.Open(u"Other", u"Other", u"");
  admin.Login(u"Administrator", u"Admin pw");
  Body(admin);
}

/// The same with the session's manager of the database Name, opened
/// shared.
inline void WithOtherProcessDatabase(const std::u16string& ConfigPath, const std::u16string& Name,
                                     const std::function<void(TCVLLocalDatabaseManager&)>& Body) {
  WithOtherProcessAdmin(ConfigPath, [&](TTestLocalSession& Admin) {
    auto* database =
        static_cast<TCVLDatabaseContainer*>(Admin.GetConfig()->GetDatabases().FindByName(Name, true));
    auto& manager = static_cast<TCVLLocalDatabaseManager&>(Admin.GetDatabaseManager(*database));
    manager.Open(TCVLLockType::ltShared);
    Body(manager);
  });
}

/// Adds a table Name with an integer column "Amount" to the catalog of the
/// open database Manager, with every privilege for the session's user.
inline TCVLBaseTable& AddTestTable(TCVLLocalDatabaseManager& Manager, TCVLLocalSessionManager& Session,
                                   const std::u16string& Name, bool Published = false) {
  TCVLCatalog& catalog = Manager.GetCatalog();
  Manager.GetCatalogManager().BeginUpdate();
  auto table = std::make_unique<TCVLBaseTable>(Session.GetConfig(), nullptr, &catalog);
  table->SetName(Name);
  table->SetLockSlot(catalog.GetNewVirtualTableLockSlot());
  table->CreateSystemColumns();
  table->GrantAllPrivileges(Session.GetConfig()->GetSystemUser(), Session.GetCurrentUser());
  table->GetColumns().AddColumn(u"Amount", kTypeInteger);
  table->SetPublished(Published);
  TCVLBaseTable* added = table.get();
  catalog.GetDefaultSchema().GetTables().Add(table.release());
  for (int32_t i = 0; i < added->GetColumns().GetCount(); ++i) added->GetColumns().GetColumn(i)->SetID(i + 1);
  added->GetColumns().SetupColumnInformation();
  Manager.GetCatalogManager().EndUpdate();
  return *added;
}

/// What the tests read of a logged event.
struct TLogged {
  int32_t Category;
  int32_t FunctionCode;
  int32_t ErrorCode;
  std::u16string Description;
  std::u16string UserName;
};

/// Every event of a session's log, oldest first.
inline std::vector<TLogged> ReadLog(TCVLLocalSessionManager& Session) {
  std::vector<TLogged> events;
  TCVLLogManager& log = *Session.GetLogManager();
  log.BeginRead();
  TCVLLogEvent event;
  for (bool more = log.First(event); more; more = log.Next(event))
    events.push_back(
        {event.Category, event.FunctionCode, event.ErrorCode, event.Description, event.UserName});
  log.EndRead();
  return events;
}

}  // namespace cvl::test
