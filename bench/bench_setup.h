// The set-up the engine benchmarks share: a local engine configured in a
// folder, a session logged in as the administrator, the database "Bench"
// (in Folder/Bench) open for shared use, and tables begun from a list of
// columns with a cache budget; the table of member rows that the cursor
// and component benchmarks read. The session is the mixed session a program
// makes, which runs SQL text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>

#include "client_server/cvlmixed.h"
#include "config/cvlcolumns.h"
#include "config/cvlconfig.h"
#include "config/cvlconstraints.h"
#include "config/cvldatabases.h"
#include "config/cvlindexes.h"
#include "config/cvltables.h"
#include "foundation/cvlenv.h"
#include "foundation/cvltype.h"
#include "foundation/cvlutf.h"
#include "local/cvllocaldbmgr.h"
#include "local/cvllocalsession.h"
#include "tables/cvltablemgr.h"

namespace cvl::bench {

/// A local session with a fast password hash, so that logging in costs
/// nothing measurable.
class TBenchSession : public TCVLMixedSessionManager {
 public:
  explicit TBenchSession(TCVLEngineManager& Engine) : TCVLMixedSessionManager(&Engine, false) {
    TCVLSecuritySettings security;
    security.PasswordIterations = 1000;
    security.AdminPassword = u"Admin pw";
    SetSecuritySettings(security);
  }
};

/// One user column of a benchmark table.
struct TBenchColumn {
  std::u16string Name;
  int32_t DataType = kTypeInteger;
  int32_t Length = 0;
};

/// A local engine configured in Folder with the database Bench (in
/// Folder/Bench) open; closed when this ends.
class TBenchDatabase {
 public:
  explicit TBenchDatabase(const std::string& Folder) {
    OpenEngine(Folder);
    FSession->GetConfigManager()->BeginUpdate();
    std::unique_ptr<TCVLConfigObject> made(
        FSession->GetConfig()->GetDatabases().GetNewObject(FSession->GetCurrentUser()));
    auto& database = static_cast<TCVLDatabaseContainer&>(*made);
    database.SetName(u"Bench");
    database.SetPath(UTF8ToUTF16(Folder + "/Bench"));
    database.GrantAllPrivileges(FSession->GetConfig()->GetSystemUser(), FSession->GetCurrentUser());
    FSession->GetConfig()->GetDatabases().Add(made.release());
    FSession->GetConfigManager()->EndUpdate();
    std::filesystem::create_directories(Folder + "/Bench");
    FManager = &static_cast<TCVLLocalDatabaseManager&>(FSession->GetDatabaseManager(database));
    FManager->Open(TCVLLockType::ltShared);
  }
  /// Opens the database Bench made in Folder before (by the constructor
  /// above, in another engine): what a new process does.
  struct TExisting {};
  TBenchDatabase(const std::string& Folder, TExisting) {
    OpenEngine(Folder);
    FManager =
        static_cast<TCVLLocalDatabaseManager*>(FSession->OpenDatabase(u"Bench", TCVLLockType::ltShared));
  }
  ~TBenchDatabase() { FManager->Close(true); }
  TBenchDatabase(const TBenchDatabase&) = delete;
  TBenchDatabase& operator=(const TBenchDatabase&) = delete;

  TCVLLocalDatabaseManager& Manager() { return *FManager; }
  TCVLLocalSessionManager& Session() { return *FSession; }

  /// Begins the table Name: the system columns, then Columns, every column
  /// numbered from 1 in order; CacheBytes (when positive) is split evenly
  /// between the row and the index file. The caller adds its keys and
  /// indexes and ends it with Manager().EndCreateTable.
  TCVLBaseTable& BeginTable(const std::u16string& Name, std::initializer_list<TBenchColumn> Columns,
                            int32_t CacheBytes = 0) {
    TCVLBaseTable* table = FManager->BeginCreateTable(Name);
    table->CreateSystemColumns();
    for (const TBenchColumn& column : Columns)
      table->GetColumns().AddColumn(column.Name, column.DataType, kSubTypeNone, column.Length);
    for (int32_t i = 0; i < table->GetColumns().GetCount(); ++i)
      table->GetColumns().GetColumn(i)->SetID(i + 1);
    table->GetColumns().SetupColumnInformation();
    if (CacheBytes > 0) {
      table->SetMaxRowBufferSize(CacheBytes / 2);
      table->SetMaxIndexBufferSize(CacheBytes / 2);
    }
    return *table;
  }

  /// Adds to a begun table the primary key KeyName on its column
  /// ColumnName with an enforcing index of the same name, as CREATE TABLE
  /// makes it: every insert checks the key.
  static void AddPrimaryKey(TCVLBaseTable& Table, const std::u16string& KeyName,
                            const std::u16string& ColumnName) {
    TCVLColumn& column = *Table.GetColumns().FindColumn(ColumnName);
    // Each object is added before another refers to it by the ID that its
    // list gives it.
    std::unique_ptr<TCVLConstraint> key =
        Table.GetConstraints().NewConstraint(KeyName, kConstraintTypePrimaryKey);
    key->GetConstraintColumns()->AddConstraintColumn(&column);
    Table.GetConstraints().Add(key.get());
    std::unique_ptr<TCVLIndex> index = Table.GetIndexes().NewIndex(KeyName, kIndexTypePrimaryKey);
    index->GetColumns().AddIndexColumn(&column, false);
    index->SetOwnerConstraintID(key->GetID());
    Table.GetIndexes().Add(index.get());
    key.release()->SetEnforcingIndex(index.release());
  }

 private:
  void OpenEngine(const std::string& Folder) {
    FEngine = CreateLocalEngineManager();
    FEngine->GetSettings().SetConfigPath(UTF8ToUTF16(Folder));
    FEngine->Open();
    FSession = std::make_unique<TBenchSession>(*FEngine);
    FSession->Open(u"Bench", u"Bench", u"");
    FSession->Login(u"Administrator", u"Admin pw");
  }

  std::unique_ptr<TCVLEngineManager> FEngine;
  std::unique_ptr<TBenchSession> FSession;
  TCVLLocalDatabaseManager* FManager = nullptr;
};

/// Makes in Folder the database Bench with the table Rows of Count rows,
/// committed: ID (the primary key, 1 to Count), Amount (ID mod 1000) and
/// Name (CHAR(20), "Member <ID>").
inline void MakeMemberRows(const std::string& Folder, int32_t Count) {
  TBenchDatabase db(Folder);
  TCVLLocalDatabaseManager& database = db.Manager();
  TCVLBaseTable& table = db.BeginTable(u"Rows", {{u"ID"}, {u"Amount"}, {u"Name", kTypeChar, 20}});
  TBenchDatabase::AddPrimaryKey(table, u"Rows_PK", u"ID");
  database.EndCreateTable(table);
  auto& manager = static_cast<TCVLTableManager&>(database.OpenTableManager(u"", u"Rows", false));
  std::unique_ptr<TCVLRowsetRow> slot = manager.CreateNewRow();
  TCVLRowsetRowValues values(kCharacterSetUnicode, manager.GetColumns(), &manager);
  values.SetRow(slot.get());
  database.StartTransaction({}, -1);
  for (int32_t key = 1; key <= Count; ++key) {
    values.GetItem(1)->SetAsInteger(key);
    values.GetItem(2)->SetAsInteger(key % 1000);
    values.GetItem(3)->SetAsString(u"Member " + UTF8ToUTF16(std::to_string(key)));
    int32_t number = 0, version = 0, counter = 0;
    manager.InsertRow(values, number, version, counter, false);
  }
  database.Commit(false, false);
  manager.Close(false, true, true);
}

}  // namespace cvl::bench
