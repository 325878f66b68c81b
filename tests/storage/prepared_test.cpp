// The prepared-object and database-manager bases: the wishes of new
// objects, parameter values made once by the implementation, and Close
// freeing everything registered with a database.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/cvlerror.h"
#include "storage/cvldbmgr.h"
#include "storage/cvlprocmgr.h"
#include "storage/cvlscriptmgr.h"
#include "storage/cvlstmtmgr.h"
#include "tests/storage/dbmgr_support.h"

namespace cvl {
namespace {

/// Records the order in which the registered objects die.
std::vector<std::string>* gFreed = nullptr;

// Counts in Made how often a parameter list is created, so a test can tell a list that is kept
// from one built anew on a second request. Its destructor, like those of the other registered
// classes here, adds its name to the list gFreed points to, and stays silent while gFreed is null.
class TStatement : public test::TIdleStatementManager {
 public:
  int Made = 0;
  std::unique_ptr<TCVLParamValues> CreateParamValues() override {
    ++Made;
    return std::make_unique<TCVLParamValues>(1);
  }
  ~TStatement() override {
    if (gFreed) gFreed->push_back("statement");
  }
};

class TProcedure : public TCVLProcedureManager {
 public:
  std::unique_ptr<TCVLParamValues> CreateParamValues() override {
    return std::make_unique<TCVLParamValues>(1);
  }
  uint32_t GetElapsedTime() override { return 0; }
  TCVLCursor* Execute() override { return nullptr; }
  ~TProcedure() override {
    if (gFreed) gFreed->push_back("procedure");
  }
};

class TScript : public TCVLScriptManager {
 public:
  // Returning null stands for an implementation that has no parameter list. GetParamValues hands
  // out a reference and so has nothing to return; it must raise EGeneralException instead.
  std::unique_ptr<TCVLParamValues> CreateParamValues() override { return nullptr; }
  uint32_t GetElapsedTime() override { return 0; }
  TCVLCursor* Execute() override { return nullptr; }
  bool SetBreakpoint(int32_t) override { return false; }
  bool BreakpointSet(int32_t) override { return false; }
  bool RemoveBreakpoint(int32_t) override { return false; }
  void Debug() override {}
  TCVLCursor* GetDebugCursor() override { return nullptr; }
  void Pause() override {}
  void StepOver() override {}
  void StepInto() override {}
  void Resume() override {}
  void Stop() override {}
  void GetVariableNames(TCVLStringsList&) override {}
  const TCVLVariableData* GetVariableData(const std::u16string&) override { return nullptr; }
  ~TScript() override {
    if (gFreed) gFreed->push_back("script");
  }
};

/// Stands in for a cursor in the cursor registry.
class TRegisteredCursor : public TCVLHandleObject {
 public:
  ~TRegisteredCursor() override {
    if (gFreed) gFreed->push_back("cursor");
  }
};

using TDatabase = test::TIdleDatabaseManager<TCVLDatabaseManager>;

TEST(PreparedObjects, NewObjectsWantALiveResultAndNothingElse) {
  TStatement statement;
  EXPECT_TRUE(statement.GetWantLiveResult());
  EXPECT_FALSE(statement.GetWantConstrained());
  EXPECT_FALSE(statement.GetWantExecutionPlan());
  EXPECT_FALSE(statement.GetWantProgress());
  EXPECT_FALSE(statement.GetWantStatusMessages());
  EXPECT_FALSE(statement.GetWantLogMessages());
  TScript script;
  EXPECT_FALSE(script.GetWantDebug());
  EXPECT_FALSE(script.GetWantDebugExceptions());
  EXPECT_FALSE(script.GetWantProgress());
}

TEST(PreparedObjects, ParameterValuesAreMadeOnceByTheImplementation) {
  TStatement statement;
  TCVLParamValues& first = statement.GetParamValues();
  TCVLParamValues& second = statement.GetParamValues();
  // Equal addresses show that the second call returned the same object, and Made at 1 that
  // CreateParamValues ran once for both calls.
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(statement.Made, 1);
  TScript script;  // makes none
  EXPECT_THROW(script.GetParamValues(), EGeneralException);
}

TEST(DatabaseManager, CloseFreesEveryRegisteredObjectScriptsFirst) {
  // A forced and an unforced Close must free the same objects in the same order, so the whole
  // scenario runs once for each with a fresh list and database.
  for (bool force : {false, true}) {
    SCOPED_TRACE(force);
    std::vector<std::string> freed;
    gFreed = &freed;
    TDatabase database;
    database.Open(TCVLLockType::ltShared);
    EXPECT_TRUE(database.GetOpened());
    // The raw pointers are handed over to the registries and the test deletes none of them; Close
    // has to. They go in cursor first and script last, and are expected to die the other way
    // round.
    database.GetCursors().AddObject(new TRegisteredCursor, false);
    database.GetStatementManagers().AddObject(new TStatement, false);
    database.GetProcedureManagers().AddObject(new TProcedure, false);
    database.GetScriptManagers().AddObject(new TScript, false);
    database.Close(force);
    EXPECT_FALSE(database.GetOpened());
    EXPECT_EQ(freed, (std::vector<std::string>{"script", "procedure", "statement", "cursor"}));
    EXPECT_FALSE(database.GetCursors().ObjectExists(1));
    // The list dies at the end of this pass, so the global must stop pointing to it before the
    // next pass or another test destroys an object.
    gFreed = nullptr;
  }
}

TEST(DatabaseManager, DestroyingFreesWhatIsStillRegistered) {
  std::vector<std::string> freed;
  gFreed = &freed;
  {
    // The database lives in a block of its own, so its destructor runs while the list still
    // exists. Neither Open nor Close is called: the freeing checked below is the destructor's work
    // alone.
    TDatabase database;
    database.GetCursors().AddObject(new TRegisteredCursor, false);
    database.GetScriptManagers().AddObject(new TScript, false);
  }
  EXPECT_EQ(freed, (std::vector<std::string>{"script", "cursor"}));
  gFreed = nullptr;
}

}  // namespace
}  // namespace cvl
