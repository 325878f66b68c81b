// A local engine in memory with a mixed session logged in as the
// administrator and one in-memory database, and a dataset over one of its
// tables (the table component comes later; this one opens a table cursor).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client_server/cvlmixed.h"
#include "components/cvldataset.h"
#include "config/cvlconfig.h"
#include "config/cvldatabases.h"
#include "foundation/cvlguard.h"
#include "storage/cvlcursor.h"
#include "storage/cvldbmgr.h"
#include "storage/cvlenginemgr.h"
#include "storage/cvlstmtmgr.h"

namespace cvl::test {

class TMemoryDatabase {
 public:
  TMemoryDatabase() {
    FEngine = CreateLocalEngineManager();
    FEngine->GetSettings().SetConfigMemory(true);
    FEngine->GetSettings().SetConfigMemorySessionIsolation(true);
    FEngine->Open();
    FSession = std::make_unique<TCVLMixedSessionManager>(FEngine.get(), false);
    TCVLSecuritySettings security;  // a fast password hash
    security.PasswordIterations = 1000;
    security.AdminPassword = u"Admin pw";
    FSession->SetSecuritySettings(security);
    FSession->Open(u"components", u"Components", u"");
    FSession->Login(u"Administrator", u"Admin pw");
    TCVLUpdateGuard update(*FSession->GetConfigManager());
    std::unique_ptr<TCVLConfigObject> made(
        FSession->GetConfig()->GetDatabases().GetNewObject(FSession->GetCurrentUser()));
    auto& database = static_cast<TCVLDatabaseContainer&>(*made);
    database.SetName(u"Test");
    database.SetInMemory(true);
    database.GrantAllPrivileges(FSession->GetConfig()->GetSystemUser(), FSession->GetCurrentUser());
    FSession->GetConfig()->GetDatabases().Add(made.release());
    update.End();
    FDatabase = FSession->OpenDatabase(u"Test", TCVLLockType::ltShared);
  }
  ~TMemoryDatabase() {
    FSession.reset();
    FEngine->Close();
  }
  TMemoryDatabase(const TMemoryDatabase&) = delete;
  TMemoryDatabase& operator=(const TMemoryDatabase&) = delete;

  /// Runs a statement that returns no rows.
  void Execute(const std::u16string& Sql) {
    TCVLStatementManager* statement = FDatabase->PrepareStatement(Sql);
    TCVLScopeExit freeStatement([&] { FDatabase->FreeStatementManager(statement); });
    statement->Execute();
  }

  TCVLDatabaseManager& Database() const { return *FDatabase; }

 private:
  std::unique_ptr<TCVLEngineManager> FEngine;
  std::unique_ptr<TCVLMixedSessionManager> FSession;
  TCVLDatabaseManager* FDatabase = nullptr;
};

/// A dataset over one table of a database, with the protected hooks the
/// tests look at made public.
class TTableDataSet : public TCVLDataSet {
 public:
  TTableDataSet(TCVLDatabaseManager& Database, std::u16string TableName)
      : FDatabase(&Database), FTableName(std::move(TableName)) {}
  ~TTableDataSet() override { Close(); }

  /// GetRecord of the current row into the spare buffer.
  db::TGetResult GetCurrent() { return GetRecord(TempBuffer(), db::TGetMode::gmCurrent, false); }
  /// GetRecord of the next row into the spare buffer.
  db::TGetResult GetNext() { return GetRecord(TempBuffer(), db::TGetMode::gmNext, false); }
  bool HasActiveRecordBuffer() { return GetActiveRecordBuffer() != nullptr; }
  /// The bookmark of the record in the spare buffer.
  db::TBookmark SpareBookmark() { return TempBuffer()->Bookmark; }

 protected:
  TCVLCursor* CreateHandle() override { return FDatabase->OpenTable(u"", FTableName, false, false); }
  void DestroyHandle(TCVLCursor* Handle) override {
    if (FDatabase->GetCursors().FindObject(Handle->GetHandle()) == Handle)
      FDatabase->GetCursors().RemoveObject(Handle, false);
    delete Handle;
  }

 private:
  TCVLDatabaseManager* FDatabase;
  std::u16string FTableName;
};

}  // namespace cvl::test
