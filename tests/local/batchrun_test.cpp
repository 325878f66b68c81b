// The database statements that work through a store's files refuse, with
// an engine error and a failed status, a session whose manager of the
// database or of the temporary store is not the local one.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/cvlconfig.h"
#include "config/cvlstores.h"
#include "local/cvllocaldbmgr.h"
#include "local_support.h"
#include "support/cvltest.h"

namespace cvl {
namespace {

using test::CatchCVL;

/// A session database manager of another kind than the local one.
class TForeignDatabaseManager : public TCVLSessionDatabaseManager {
 public:
  // Pointer calls return null and void calls do nothing, so the class meets the interface without
  // holding a table, a statement or a transaction.
  TCVLCursor* OpenTable(const std::u16string&, const std::u16string&, bool, bool) override { return nullptr; }
  TCVLStatementManager* PrepareStatement(const std::u16string&) override { return nullptr; }
  TCVLProcedureManager* PrepareProcedure(const std::u16string&) override { return nullptr; }
  TCVLScriptManager* PrepareScript(const std::u16string&) override { return nullptr; }
  void FreeStatementManager(TCVLStatementManager*&) override {}
  void FreeProcedureManager(TCVLProcedureManager*&) override {}
  void FreeScriptManager(TCVLScriptManager*&) override {}
  void StartTransaction(const std::vector<std::u16string>&, int32_t) override {}
  void Commit(bool, bool) override {}
  void Rollback() override {}
  void Reset() override {}
  void CatalogChanged() override {}
  void RemoveSchemaObjectManager(TCVLConfigObject&) override {}
  // A reference must be returned and there is none to give, so this throws. It shares the code 402
  // with the refusal expected in the first test but has another text, so only the check of the
  // message there tells the two apart.
  TCVLConfigObjectManager& GetCatalogManager() override { throw ECVLException(402, u"No catalog"); }
  bool GetInTransaction() const override { return false; }
};

/// A test session whose manager of the database Foreign is of that kind.
class TForeignSession : public test::TTestLocalSession {
 public:
  using TTestLocalSession::TTestLocalSession;
  std::unique_ptr<TCVLSessionDatabaseManager> CreateDatabaseManager(TCVLDatabaseContainer& Database,
                                                                    TCVLFileManager& Files,
                                                                    bool BuildInformationSchema) override {
    // The database's name alone decides: only Foreign gets the inert manager, and other databases
    // keep the one the base session makes.
    if (Database.GetName() == u"Foreign") return std::make_unique<TForeignDatabaseManager>();
    return TTestLocalSession::CreateDatabaseManager(Database, Files, BuildInformationSchema);
  }
};

TEST(BatchStatements, ADatabaseManagerOfAnotherKindIsRefusedByEveryStatement) {
  test::TLocalEngine local;
  local.Engine.Open();
  // Built directly instead of through AdminSession, because only this class replaces the manager;
  // it therefore has to open and log in by itself.
  TForeignSession session(local.Engine);
  session.Open(u"Tests", u"Main", u"");
  session.Login(u"Administrator", u"Admin pw");
  test::AddDatabase(session, u"Foreign", u"", true);
  std::vector<std::string> status;
  session.SetOnStatusMessage([&](const std::u16string& Text) { status.push_back(UTF16ToUTF8(Text)); });

  struct TCase {
    const char* Name;
    std::function<void()> Statement;
  };
  // The closures hold the session by reference and run only in the loop below. The arguments vary
  // in store and file names, but the expected refusal names just the database.
  const TCase cases[] = {
      {"backup", [&] { session.BackupDatabase(u"Foreign", u"B", u"Temp", {}, u"", 0, false, false, true); }},
      {"restore", [&] { session.RestoreDatabase(u"Foreign", u"B", u"Temp", {}, false, false, false); }},
      {"publish", [&] { session.PublishDatabase(u"Foreign", {}, 1); }},
      {"unpublish", [&] { session.UnpublishDatabase(u"Foreign", {}); }},
      {"save updates",
       [&] { session.SaveDatabaseUpdates(u"Foreign", u"U", u"Temp", {}, false, u"", 0, false); }},
      {"load updates", [&] { session.LoadDatabaseUpdates(u"Foreign", u"U", u"Temp", {}, {}); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Without this, a statement that reported nothing would still pass on the failure message left
    // by the case before it.
    status.clear();
    const ECVLException error = CatchCVL(c.Statement);
    EXPECT_EQ(error.GetErrorCode(), 402);
    EXPECT_EQ(error.GetErrorMsg(), u"The database Foreign cannot be used for this operation by this session");
    // Stops the test here when nothing was reported, since back() on an empty vector is undefined.
    ASSERT_FALSE(status.empty());
    // Matching only this part of the text lets one check serve all the statements in the table.
    EXPECT_NE(status.back().find("did not complete"), std::string::npos) << status.back();
  }
}

// The test session's stores are memory doubles, so its temporary store has
// no files that a local operation could reach.
TEST(BatchStatements, ATemporaryStoreOfAnotherKindIsRefusedWhenUpdatesAreListed) {
  test::TLocalEngine local;
  std::unique_ptr<test::TTestLocalSession> session = local.AdminSession();
  TCVLDatabaseContainer& definition = test::AddDatabase(*session, u"Main", u"", true);
  // A cast to a reference throws if the type does not match, so the rest of the test surely runs
  // on a local database manager and the refusal concerns the store alone.
  auto& database = dynamic_cast<TCVLLocalDatabaseManager&>(session->GetDatabaseManager(definition));
  database.Open(TCVLLockType::ltShared);
  TCVLBaseTable& table = test::AddTestTable(database, *session, u"Listing");
  // Taken from the configuration so that the expected message follows whatever name the temporary
  // store has there.
  const std::u16string temporary = session->GetConfig()->GetTemporaryStore()->GetName();

  // The first argument is empty, so the refusal does not depend on there being updates to list.
  const ECVLException error = CatchCVL([&] { database.LoadPublishedUpdatesIntoTable({}, table); });
  EXPECT_EQ(error.GetErrorCode(), 1306);
  EXPECT_EQ(error.GetErrorMsg(), u"Error with the store " + temporary +
                                     u" (A remote store cannot be the target of a local operation)");
  // The error must leave the session with the user it had before the call, or later work would run
  // as somebody else.
  EXPECT_EQ(session->GetCurrentUser()->GetName(), u"Administrator") << "the system user popped";
  database.Close(false);
}

}  // namespace
}  // namespace cvl
