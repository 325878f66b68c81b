// Function and procedure DDL of the local database manager: the checks in
// front of the catalog, DROP of a routine that others call, RENAME through
// callers and the routine's own text, system routines, routines that
// another process holds open, and the module of an external routine.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/catalog_support.h"
#include "config/cvlcatalog.h"
#include "config/cvlconfig.h"
#include "config/cvldatabases.h"
#include "config/cvlmodules.h"
#include "config/cvlroutines.h"
#include "config/cvlschema.h"
#include "config/cvlviews.h"
#include "config/migrator_support.h"
#include "local_support.h"
#include "storage/storage_support.h"
#include "support/cvltest.h"

namespace cvl {
namespace {

using test::TChild;
using test::TLocalEngine;
using test::U8;

// Drives the routine statements of a local database manager against a database Sales and checks
// each outcome from several sides. The fixture opens the database, and its helpers take a routine
// from Begin through compilation to End, or to Cancel when a step throws. Status messages gather
// in one list, so a test can compare the last one with the error code it caught. Reopening the
// database then tells what reached the catalog file from what was only in memory.
const std::u16string kTwice =
    u"FUNCTION \"Twice\" (IN \"A\" INTEGER) RETURNS INTEGER BEGIN RETURN A * 2; END";
const std::u16string kLog = u"PROCEDURE \"Log\" () BEGIN END";
const std::u16string kRun = u"PROCEDURE \"Run\" () BEGIN CALL Log(); END";

class RoutineDDL : public ::testing::Test {
 protected:
  // The members are built in declaration order: Local, then Session from it, then Definition from
  // the session. The database is added before the status callback is installed, so that step
  // leaves nothing in Status.
  RoutineDDL()
      : Session(Local.AdminSession()),
        Definition(&test::AddDatabase(*Session, u"Sales", UTF8ToUTF16(Local.Folder.Bytes("Sales")))) {
    Session->SetWantStatusMessages(true);
    Session->SetOnStatusMessage([this](const std::u16string& Text) { Status.push_back(U8(Text)); });
    Manager().Open(TCVLLockType::ltShared);
  }
  // Closes the database while Session and Local still exist; members are destroyed only after this
  // body has run.
  ~RoutineDDL() override { Manager().Close(true); }

  TCVLLocalDatabaseManager& Manager() {
    return static_cast<TCVLLocalDatabaseManager&>(Session->GetDatabaseManager(*Definition));
  }
  TCVLSchema& Schema() { return Manager().GetCatalog().GetDefaultSchema(); }
  // Gives null when no function has the name, which the tests use to check that a function is
  // gone.
  TCVLFunction* FindFunction(const std::u16string& Name) {
    return static_cast<TCVLFunction*>(Schema().GetFunctions().FindByName(Name, false));
  }
  TCVLProcedure* FindProcedure(const std::u16string& Name) {
    return static_cast<TCVLProcedure*>(Schema().GetProcedures().FindByName(Name, false));
  }

  // The evaluator's part between Begin and End: the compiled body gives
  // the parameters and the result.
  static void Fill(TCVLRoutine& Routine, const std::u16string& Text) {
    // The order matters: Compile works on the text just set, and the three Build calls read the
    // tokens it leaves in the definition. Without them a routine would reach End with a text but
    // without the parameters, result or module taken from it.
    Routine.GetDefinition().SetExpression(Text);
    Routine.Compile();
    const TCVLExprToken& tokens = *Routine.GetDefinition().GetTokens();
    Routine.BuildParams(tokens);
    Routine.BuildResultParam(tokens);
    Routine.BuildModule(tokens);
  }
  TCVLFunction& CreateFunction(const std::u16string& Name, const std::u16string& Text) {
    // Begin stays outside the try block because a Begin that throws hands back no function to
    // cancel. From Fill onward a failure has to go through Cancel, which ends the catalog update
    // that Begin opened; the exception then goes on to the test.
    TCVLFunction* function = Manager().BeginCreateFunction(Name);
    try {
      Fill(*function, Text);
      Manager().EndCreateFunction(*function);
    } catch (...) {
      Manager().CancelCreateFunction(function);
      throw;
    }
    return *function;
  }
  TCVLProcedure& CreateProcedure(const std::u16string& Name, const std::u16string& Text) {
    TCVLProcedure* procedure = Manager().BeginCreateProcedure(Name);
    try {
      Fill(*procedure, Text);
      Manager().EndCreateProcedure(*procedure);
    } catch (...) {
      Manager().CancelCreateProcedure(procedure);
      throw;
    }
    return *procedure;
  }

  /// Changes the catalog directly inside its update bracket.
  void ChangeCatalog(const std::function<void(TCVLCatalog&)>& Change) {
    // The change goes through none of the manager's routine statements, so a test can set up what
    // they do not offer here, such as a system flag or a view over a new table. It still needs the
    // bracket for the result to last beyond a Reopen.
    Manager().GetCatalogManager().BeginUpdate();
    Change(Manager().GetCatalog());
    Manager().GetCatalogManager().EndUpdate();
  }

  void Reopen() {
    // Tests look routines up by name again after this call instead of keeping pointers from before
    // it, since the catalog is read anew.
    Manager().Close(true);
    Manager().Open(TCVLLockType::ltShared);
  }

  // The fast clock: a lock wait runs out after a few tries.
  static std::unique_ptr<TCVLEnvironment> FastClock() {
    auto environment = std::make_unique<test::TFastClockEnvironment>();
    environment->Initialize();
    return environment;
  }

  // Must stay the first data member: Session is made from it and has to be destroyed before it.
  TLocalEngine Local{nullptr, FastClock()};
  std::unique_ptr<test::TTestLocalSession> Session;
  // Points at the container that AddDatabase returned; the fixture does not own it.
  TCVLDatabaseContainer* Definition;
  std::vector<std::string> Status;
};

TEST_F(RoutineDDL, CreatedRoutinesAreWrittenAndACancelledCreateLeavesNoTrace) {
  TCVLFunction& twice = CreateFunction(u"Twice", kTwice);
  EXPECT_GT(twice.GetLockSlot(), 0);
  // The front of the list is the first message since the fixture was set up, so this check only
  // works for the first statement of a test.
  EXPECT_EQ(Status.front(), "Creating the function Twice...");
  EXPECT_EQ(Status.back(), "The function Twice was created successfully");

  TCVLProcedure* broken = Manager().BeginCreateProcedure(u"Broken");
  Manager().CancelCreateProcedure(broken);
  // Cancel takes the pointer by reference and sets it to null, so the caller is not left with a
  // routine that no longer exists.
  EXPECT_EQ(broken, nullptr);
  EXPECT_EQ(Status.back(), "The creation of the procedure Broken did not complete");
  // A name that a routine of the other kind carries is refused when added.
  EXPECT_EQ(test::CatchCVL([&] { CreateProcedure(u"twice", kLog); }).GetErrorCode(), 400);
  EXPECT_FALSE(Manager().GetCatalogManager().GetUpdating());

  Reopen();
  ASSERT_NE(FindFunction(u"Twice"), nullptr);
  EXPECT_EQ(FindFunction(u"Twice")->GetDefinition().GetExpression(), kTwice);
  EXPECT_EQ(FindFunction(u"Twice")->GetParams().GetCount(), 1);
  // Neither the cancelled Broken nor the refused twice reached the catalog file.
  EXPECT_EQ(Schema().GetProcedures().GetCount(), 0);
}

// Every statement checks the transaction before it opens the bracket: no
// status is sent and the catalog stays as it was.
TEST_F(RoutineDDL, StatementsInsideATransactionFailWith404BeforeTheCatalogIsTouched) {
  // Log has to exist so that ALTER, DROP and RENAME have a target and can fail only because of the
  // transaction.
  CreateProcedure(u"Log", kLog);
  const size_t sent = Status.size();
  Manager().StartTransaction({}, -1);
  struct TCase {
    std::function<void()> Statement;
    std::string Text;
  };
  const TCase cases[] = {
      {[&] { Manager().BeginCreateFunction(u"Twice"); }, "CREATE FUNCTION Twice"},
      {[&] { Manager().BeginAlterProcedure(u"Log"); }, "ALTER PROCEDURE Log"},
      {[&] { Manager().DropProcedure(u"Log"); }, "DROP PROCEDURE Log"},
      {[&] { Manager().RenameProcedure(u"Log", u"Trace"); }, "RENAME PROCEDURE Log TO Trace"},
  };
  for (const TCase& c : cases) {
    const ECVLException error = test::CatchCVL(c.Statement);
    EXPECT_EQ(error.GetErrorCode(), 404) << c.Text;
    // The message quotes the refused statement in parentheses, for example "(RENAME PROCEDURE Log
    // TO Trace)".
    EXPECT_NE(U8(error.GetErrorMsg()).find("(" + c.Text + ")"), std::string::npos) << U8(error.GetErrorMsg());
    EXPECT_FALSE(Manager().GetCatalogManager().GetUpdating()) << c.Text;
  }
  Manager().Rollback();
  // Counted after the rollback, so this also requires that neither StartTransaction nor Rollback
  // sends a status.
  EXPECT_EQ(Status.size(), sent);
  EXPECT_EQ(Schema().GetFunctions().GetCount(), 0);
  EXPECT_NE(FindProcedure(u"Log"), nullptr);
}

TEST_F(RoutineDDL, DroppingAProcedureThatAnotherRoutineCallsFailsWith201AndChangesNothing) {
  CreateProcedure(u"Log", kLog);
  // Log comes first because the body of Run calls it and is compiled while Run is being created.
  CreateProcedure(u"Run", kRun);
  const ECVLException error = test::CatchCVL([&] { Manager().DropProcedure(u"Log"); });
  EXPECT_EQ(error.GetErrorCode(), 201);
  EXPECT_EQ(U8(error.GetErrorMsg()),
            "The procedure Log in the schema Default cannot be dropped because it is still referenced by "
            "the procedure Run in the schema Default");
  // Unlike the refusal in a transaction, this one is reported as a failed drop, and the update
  // bracket must be closed again afterwards.
  EXPECT_EQ(Status.back(), "The drop of the procedure Log did not complete");
  EXPECT_FALSE(Manager().GetCatalogManager().GetUpdating());
  EXPECT_NE(FindProcedure(u"Log"), nullptr);
  Reopen();
  ASSERT_NE(FindProcedure(u"Log"), nullptr);
  EXPECT_NE(FindProcedure(u"Run"), nullptr);

  // Once the caller is gone the procedure goes too, for good.
  Manager().DropProcedure(u"Run");
  Manager().DropProcedure(u"Log");
  EXPECT_EQ(Status.back(), "The procedure Log was dropped successfully");
  Reopen();
  EXPECT_EQ(Schema().GetProcedures().GetCount(), 0);
  EXPECT_EQ(test::CatchCVL([&] { Manager().DropProcedure(u"Log"); }).GetErrorCode(), 401);
}

TEST_F(RoutineDDL, RenamingAFunctionRewritesItsCallersAndItsOwnText) {
  // The recursive call compiles once the function is in its list.
  const std::u16string recursive =
      u"FUNCTION \"Twice\" (IN \"A\" INTEGER) RETURNS INTEGER BEGIN IF A > 10 THEN RETURN A * 2; END IF; "
      u"RETURN Twice(A + 1); END";
  CreateFunction(u"Twice", kTwice);
  TCVLFunction* twice = Manager().BeginAlterFunction(u"Twice");
  Fill(*twice, recursive);
  Manager().EndAlterFunction(*twice);
  CreateFunction(u"Quad",
                 u"FUNCTION \"Quad\" (IN \"A\" INTEGER) RETURNS INTEGER BEGIN RETURN Twice(Twice(A)); END");
  // The view gives the rename a caller that is not a routine; it calls Twice on a column of
  // Orders.
  ChangeCatalog([](TCVLCatalog& Catalog) {
    test::AddTable(Catalog, u"Orders", {u"Amount"});
    test::AddView(Catalog, u"Big", u"SELECT Twice(Amount) AS Doubled FROM Orders");
  });

  Manager().RenameFunction(u"Twice", u"Double");
  // Success is reported under the new name, while a failed rename, as with Quad below, is reported
  // under the old one.
  EXPECT_EQ(Status.back(), "The function Double was renamed successfully");
  Reopen();
  EXPECT_EQ(FindFunction(u"Twice"), nullptr);
  TCVLFunction* renamed = FindFunction(u"Double");
  ASSERT_NE(renamed, nullptr);
  EXPECT_EQ(renamed->GetInternalName(), u"Double");
  // Both places change: the name in the heading and the recursive call. The rest of the text stays
  // as it was written.
  EXPECT_EQ(
      renamed->GetDefinition().GetExpression(),
      u"FUNCTION \"Double\" (IN \"A\" INTEGER) RETURNS INTEGER BEGIN IF A > 10 THEN RETURN A * 2; END IF; "
      u"RETURN Double(A + 1); END");
  EXPECT_EQ(FindFunction(u"Quad")->GetDefinition().GetExpression(),
            u"FUNCTION \"Quad\" (IN \"A\" INTEGER) RETURNS INTEGER BEGIN RETURN Double(Double(A)); END");
  auto* view = static_cast<TCVLView*>(Schema().GetViews().FindByName(u"Big", true));
  EXPECT_EQ(view->GetDefinition().GetExpression(), u"SELECT Double(Amount) AS Doubled FROM Orders");
  // The renamed texts compile against the renamed function.
  renamed->Compile();
  view->Compile();
  // Compiling fills the view's list of referenced functions; its first entry must be the renamed
  // object itself, not just one with an equal name.
  EXPECT_EQ(view->GetReferencedFunctions().GetObject(0), renamed);

  // A name that any routine carries is refused, whatever its kind.
  CreateProcedure(u"Log", kLog);
  // "log" in lower case still clashes with the procedure Log.
  EXPECT_EQ(test::CatchCVL([&] { Manager().RenameFunction(u"Quad", u"log"); }).GetErrorCode(), 400);
  EXPECT_EQ(Status.back(), "The rename of the function Quad did not complete");
  EXPECT_NE(FindFunction(u"Quad"), nullptr);
}

// ALTER makes no system-object check; DROP and RENAME refuse a system
// routine (200) unless the System user runs them.
TEST_F(RoutineDDL, ASystemRoutineIsAlteredButDroppedOrRenamedOnlyByTheSystemUser) {
  CreateProcedure(u"Log", kLog);
  ChangeCatalog([&](TCVLCatalog&) { FindProcedure(u"Log")->SetSystemObject(true); });

  TCVLProcedure* log = Manager().BeginAlterProcedure(u"Log");
  log->SetDescription(u"Writes nothing");
  Manager().EndAlterProcedure(*log);
  EXPECT_EQ(Status.back(), "The procedure Log was altered successfully");

  EXPECT_EQ(test::CatchCVL([&] { Manager().DropProcedure(u"Log"); }).GetErrorCode(), 200);
  EXPECT_EQ(test::CatchCVL([&] { Manager().RenameProcedure(u"Log", u"Trace"); }).GetErrorCode(), 200);
  Reopen();
  ASSERT_NE(FindProcedure(u"Log"), nullptr);
  EXPECT_EQ(FindProcedure(u"Log")->GetDescription(), u"Writes nothing");

  // The System user with the database's privileges.
  TCVLUser* system = Session->GetConfig()->GetSystemUser();
  Session->GetConfigManager()->BeginUpdate();
  Definition->GrantAllPrivileges(system, system);
  Session->GetConfigManager()->EndUpdate();
  // Kept so that the reopen below and the fixture's close run as the administrator again.
  TCVLUser* administrator = Session->GetCurrentUser();
  Session->SetCurrentUser(system);
  Manager().RenameProcedure(u"Log", u"Trace");
  Manager().DropProcedure(u"Trace");
  Session->SetCurrentUser(administrator);
  Reopen();
  EXPECT_EQ(Schema().GetProcedures().GetCount(), 0);
}

// Another process runs the routine (holds it open): ALTER, DROP and RENAME
// fail at the routine's exclusive lock and the catalog stays as it was.
TEST_F(RoutineDDL, ARoutineAnotherProcessHoldsOpenCannotBeAlteredDroppedOrRenamed) {
  CreateFunction(u"Twice", kTwice);
  // The child opens the database for itself from this path, so its hold on the routine belongs to
  // another process and not to this session.
  const std::u16string configPath = Local.Engine.GetSettings().GetConfigPath();
  TChild other([&](TChild& self) {
    test::WithOtherProcessDatabase(configPath, u"Sales", [&](TCVLLocalDatabaseManager& Database) {
      Database.OpenRoutine(u"", u"Twice");
      // Reported only after the routine is open. The parent waits for this letter, so the lock is
      // already held when the first statement runs; AwaitParent then keeps it held until the
      // parent joins.
      self.Report('O');
      self.AwaitParent();
    });
  });
  ASSERT_EQ(other.AwaitReport(), 'O');
  struct TCase {
    std::function<void()> Statement;
    std::string Failed;
  };
  const TCase cases[] = {
      {[&] {
         // Begin is expected to throw here. Cancel runs only if the lock was granted after all,
         // and then closes the alteration so that the next cases start clean.
         TCVLFunction* twice = Manager().BeginAlterFunction(u"Twice");
         Manager().CancelAlterFunction(twice);
       },
       "The alteration of the function Twice did not complete"},
      {[&] { Manager().DropFunction(u"Twice"); }, "The drop of the function Twice did not complete"},
      {[&] { Manager().RenameFunction(u"Twice", u"Double"); },
       "The rename of the function Twice did not complete"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(test::CatchCVL(c.Statement).GetErrorCode(), 300) << c.Failed;
    EXPECT_EQ(Status.back(), c.Failed);
    EXPECT_FALSE(Manager().GetCatalogManager().GetUpdating());
    EXPECT_NE(FindFunction(u"Twice"), nullptr);
  }
  other.Join();
  Reopen();
  ASSERT_NE(FindFunction(u"Twice"), nullptr);
  EXPECT_EQ(FindFunction(u"Twice")->GetDefinition().GetExpression(), kTwice);
  // With the other process gone, the lock is free again.
  Manager().RenameFunction(u"Twice", u"Double");
  EXPECT_NE(FindFunction(u"Double"), nullptr);
}

// Stands in for the module's own validation entry, and accepts the routine module type alone.
CVLBool RoutinesModule(int32_t Type) {
  return Type == kModuleTypeRoutines;
}

// The module that an external function names cannot be dropped (201 naming
// the function), and its rename reaches the function in the catalog file.
TEST_F(RoutineDDL, AnExternalRoutineHoldsItsModuleAndFollowsItsRename) {
  test::TFakeModuleLoader loader;
  loader.Entries = {{"ValidateCVLModule", test::ModuleEntry(&RoutinesModule)}};
  // The configuration keeps a plain pointer to a loader on this test's stack, which is why the
  // last line sets it back to null.
  Session->GetConfig()->SetModuleLoader(&loader);
  TCVLModule* module = Session->BeginCreateModule(u"Calc");
  module->SetPath(u"/x/calc");
  Session->EndCreateModule(*module);
  // An external function has no BEGIN body; its text names the module instead, which ties Tax to
  // Calc.
  CreateFunction(u"Tax", u"FUNCTION \"Tax\" () RETURNS INTEGER EXTERNAL NAME \"Calc\"");

  const ECVLException error = test::CatchCVL([&] { Session->DropModule(u"Calc"); });
  EXPECT_EQ(error.GetErrorCode(), 201);
  EXPECT_EQ(U8(error.GetErrorMsg()),
            "The module Calc in the configuration CVLConfig cannot be dropped because it is still referenced "
            "by the function Tax in the schema Default");
  EXPECT_NE(Session->GetConfig()->GetModules().FindByName(u"Calc", false), nullptr);

  Session->RenameModule(u"Calc", u"Reckoner");
  Reopen();
  ASSERT_NE(FindFunction(u"Tax"), nullptr);
  EXPECT_EQ(FindFunction(u"Tax")->GetModuleName(), u"Reckoner");
  // The generated SQL is checked besides the stored module name, since both must show the new
  // name.
  EXPECT_NE(FindFunction(u"Tax")->GetCreateSQL(false, false, false).find(u"EXTERNAL NAME \"Reckoner\""),
            std::u16string::npos);
  // The function goes first: while Tax names the module, dropping the module fails with 201 as
  // above.
  Manager().DropFunction(u"Tax");
  Session->DropModule(u"Reckoner");
  EXPECT_EQ(Session->GetConfig()->GetModules().GetCount(), 0);
  Session->GetConfig()->SetModuleLoader(nullptr);
}

}  // namespace
}  // namespace cvl
