// View and trigger DDL of the local database manager: trigger order, the
// system-table rules of CREATE and ALTER TRIGGER, DISABLE TRIGGERS that
// holds for this session only, defaults and generated switches, views that
// another process holds open, dependent views, and the temporary views that
// the catalog hands over.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/cvlcatalog.h"
#include "config/cvlconfig.h"
#include "config/cvldatabases.h"
#include "config/cvlschema.h"
#include "config/cvltables.h"
#include "config/cvltriggers.h"
#include "config/cvlviews.h"
#include "local/cvlinfoschema.h"
#include "local_support.h"
#include "storage/cvlevaluator.h"
#include "storage/storage_support.h"
#include "support/cvltest.h"
#include "tables/cvltablemgr.h"
#include "tables/cvlviewmgr.h"

namespace cvl {
namespace {

namespace fs = std::filesystem;
using test::TChild;
using test::TLocalEngine;
using test::U8;

/// Counts the triggers that the table managers ask it to run.
class TCountingEvaluator : public TCVLLocalEvaluator {
 public:
  using TCVLLocalEvaluator::TCVLLocalEvaluator;
  bool RunTrigger(TCVLEvaluatorContext& /*Template*/, TCVLTriggerRun& Run) override {
    Ran.push_back(U8(Run.Trigger->GetName()));
    return true;
  }
  std::vector<std::string> Ran;
};

/// A session logged in as the administrator whose evaluator counts the
/// triggers it runs, and its manager of the database Sales.
struct TSalesSession {
  TSalesSession(TLocalEngine& Local, const std::u16string& Name) : Session(Local.NewSession()) {
    Session->SetEvaluatorFactory([this](int32_t CharacterSet) {
      auto evaluator = std::make_unique<TCountingEvaluator>(CharacterSet);
      Evaluator = evaluator.get();
      return evaluator;
    });
    Session->Open(u"Tests", Name, u"");
    Session->Login(u"Administrator", u"Admin pw");
    Session->SetWantStatusMessages(true);
    Session->SetOnStatusMessage([this](const std::u16string& Text) { Status.push_back(U8(Text)); });
  }
  TCVLLocalDatabaseManager& Open() {
    auto* sales =
        static_cast<TCVLDatabaseContainer*>(Session->GetConfig()->GetDatabases().FindByName(u"Sales", true));
    auto& database = static_cast<TCVLLocalDatabaseManager&>(Session->GetDatabaseManager(*sales));
    database.Open(TCVLLockType::ltShared);
    return database;
  }
  /// A row of Orders (its row ID), through this session's table manager.
  void Insert(TCVLLocalDatabaseManager& Database, int32_t RowID) {
    auto& table = static_cast<TCVLTableManager&>(Database.OpenTableManager(u"", u"Orders", false));
    std::unique_ptr<TCVLRowsetRow> row = table.CreateNewRow();
    TCVLRowsetRowValues values(kCharacterSetUnicode, table.GetColumns(), &table);
    values.SetRow(row.get());
    values.GetItem(0)->SetAsInteger(RowID);
    int32_t number = 0, version = 0, counter = 0;
    ASSERT_TRUE(table.Insert(values, number, version, counter, false));
    table.Close(false, true, true);
  }

  std::unique_ptr<test::TTestLocalSession> Session;
  TCountingEvaluator* Evaluator = nullptr;
  std::vector<std::string> Status;
};

class ViewTriggerDDL : public ::testing::Test {
 protected:
  ViewTriggerDDL() : Main(Local, u"Main") {
    test::AddDatabase(*Main.Session, u"Sales", UTF8ToUTF16(Folder));
    Manager().Open(TCVLLockType::ltShared);
    CreateOrders();
  }
  ~ViewTriggerDDL() override { Manager().Close(true); }

  TCVLLocalDatabaseManager& Manager() {
    auto* sales = static_cast<TCVLDatabaseContainer*>(
        Main.Session->GetConfig()->GetDatabases().FindByName(u"Sales", true));
    return static_cast<TCVLLocalDatabaseManager&>(Main.Session->GetDatabaseManager(*sales));
  }
  TCVLSchema& Schema() { return Manager().GetCatalog().GetDefaultSchema(); }
  TCVLBaseTable& Orders() {
    return *static_cast<TCVLBaseTable*>(Schema().GetTables().FindByName(u"Orders", true));
  }
  std::vector<std::string>& Status() { return Main.Status; }

  /// The table Orders with its row ID column.
  void CreateOrders() {
    TCVLBaseTable* table = Manager().BeginCreateTable(u"Orders");
    table->CreateSystemColumns();
    table->GetColumns().GetColumn(0)->SetID(1);
    table->GetColumns().SetupColumnInformation();
    Manager().EndCreateTable(*table);
  }

  /// CREATE TRIGGER Name ON Orders BEFORE INSERT, at Position when given.
  void CreateTrigger(const std::u16string& Name, std::optional<int32_t> Position = std::nullopt) {
    TCVLBaseTable* table = nullptr;
    TCVLTrigger* trigger = Manager().BeginCreateTrigger(u"Orders", table, Name);
    try {
      trigger->SetActionTime(kTriggerBefore);
      trigger->SetActionType(kTriggerInsert);
      trigger->GetDefinition().SetExpression(u"TRIGGER \"" + Name + u"\"\r\nBEGIN\r\nEND");
      if (Position) {
        trigger->SetPositionChanged(true);
        trigger->SetPosition(*Position);
      }
      Manager().EndCreateTrigger(*table, *trigger);
    } catch (...) {
      Manager().CancelCreateTrigger(table, trigger);
      throw;
    }
  }

  /// ALTER TRIGGER Name ON Orders, moved to Position.
  void MoveTrigger(const std::u16string& Name, int32_t Position) {
    TCVLBaseTable* table = nullptr;
    TCVLTrigger* trigger = nullptr;
    try {
      trigger = Manager().BeginAlterTrigger(u"Orders", table, Name);
      trigger->SetPositionChanged(true);
      trigger->SetOldPosition(trigger->GetPosition());
      trigger->SetPosition(Position);
      Manager().EndAlterTrigger(*table, *trigger);
    } catch (...) {
      Manager().CancelAlterTrigger(table, trigger);
      throw;
    }
  }

  /// The triggers of Orders in the main session's catalog or in Schema.
  std::vector<std::string> TriggerNames(TCVLSchema* Schema = nullptr) {
    std::vector<std::string> names;
    TCVLSchema& schema = Schema != nullptr ? *Schema : this->Schema();
    TCVLTriggers& triggers =
        static_cast<TCVLBaseTable*>(schema.GetTables().FindByName(u"Orders", true))->GetTriggers();
    for (int32_t i = 0; i < triggers.GetCount(); ++i) {
      EXPECT_EQ(triggers.GetTrigger(i)->GetPosition(), i);
      names.push_back(U8(triggers.GetTrigger(i)->GetName()));
    }
    return names;
  }

  /// CREATE VIEW Name AS Query.
  void CreateView(const std::u16string& Name, const std::u16string& Query) {
    TCVLView* view = Manager().BeginCreateView(Name);
    try {
      view->GetDefinition().SetExpression(Query);
      view->Compile();
      Manager().EndCreateView(*view);
    } catch (...) {
      Manager().CancelCreateView(view);
      throw;
    }
  }
  TCVLView* FindView(const std::u16string& Name, TCVLSchema* Schema = nullptr) {
    return static_cast<TCVLView*>(
        (Schema != nullptr ? *Schema : this->Schema()).GetViews().FindByName(Name, false));
  }

  /// Runs Read on the Default schema of another session's catalog, read
  /// from the catalog file.
  void ReadStored(const std::function<void(TCVLSchema&)>& Read) {
    TSalesSession reader(Local, u"Reader");
    TCVLLocalDatabaseManager& database = reader.Open();
    Read(database.GetCatalog().GetDefaultSchema());
    database.Close(true);
  }
  std::string CatalogFile() {
    std::string found;
    for (const auto& entry : fs::directory_iterator(Folder))
      if (entry.path().extension() == U8(Main.Session->GetSettings().GetCatalogExtension()))
        found = entry.path().string();
    return found;
  }

  TLocalEngine Local;
  TSalesSession Main;
  std::string Folder = Local.Folder.Bytes("Sales");
};

// ---- Triggers ---------------------------------------------------------------------------------

TEST_F(ViewTriggerDDL, TriggersTakeTheirGivenPositionsAndKeepThemInTheCatalog) {
  CreateTrigger(u"A");
  CreateTrigger(u"B");
  Main.Insert(Manager(), 1);
  CreateTrigger(u"Last", 10);   // past the end: appended
  CreateTrigger(u"First", -3);  // a negative position counts as the first
  CreateTrigger(u"Middle", 2);
  EXPECT_EQ(TriggerNames(), (std::vector<std::string>{"First", "A", "Middle", "B", "Last"}));
  MoveTrigger(u"Last", 1);
  MoveTrigger(u"First", 4);
  EXPECT_EQ(TriggerNames(), (std::vector<std::string>{"Last", "A", "Middle", "B", "First"}));
  EXPECT_EQ(Status().back(), "The trigger First was altered successfully");
  // The triggers run in list order, also through the table's manager that
  // ran the first two.
  Main.Insert(Manager(), 2);
  EXPECT_EQ(Main.Evaluator->Ran, (std::vector<std::string>{"A", "B", "Last", "A", "Middle", "B", "First"}));
  ReadStored([&](TCVLSchema& Stored) {
    EXPECT_EQ(TriggerNames(&Stored), (std::vector<std::string>{"Last", "A", "Middle", "B", "First"}));
  });
}

TEST_F(ViewTriggerDDL, DropAndRenameTriggerChangeTheListAndRefuseDuplicates) {
  CreateTrigger(u"A");
  CreateTrigger(u"B");
  // The refused trigger is freed, also when a position was given.
  EXPECT_EQ(test::CatchCVL([&] { CreateTrigger(u"A"); }).GetErrorCode(), 400);
  EXPECT_EQ(test::CatchCVL([&] { CreateTrigger(u"B", 0); }).GetErrorCode(), 400);
  EXPECT_EQ(Status().back(), "The creation of the trigger B did not complete");
  EXPECT_EQ(test::CatchCVL([&] { Manager().RenameTrigger(u"Orders", u"A", u"B"); }).GetErrorCode(), 400);
  EXPECT_EQ(Status().back(), "The rename of the trigger A did not complete");
  EXPECT_FALSE(Manager().GetCatalogManager().GetUpdating());
  Manager().RenameTrigger(u"Orders", u"A", u"C");
  Manager().DropTrigger(u"Orders", u"B");
  EXPECT_EQ(Status().back(), "The trigger B was dropped successfully");
  EXPECT_EQ(TriggerNames(), (std::vector<std::string>{"C"}));
  ReadStored([&](TCVLSchema& Stored) { EXPECT_EQ(TriggerNames(&Stored), (std::vector<std::string>{"C"})); });
  EXPECT_EQ(test::CatchCVL([&] { Manager().DropTrigger(u"Orders", u"B"); }).GetErrorCode(), 401);
}

// A system table's triggers may be altered by anyone with Alter; only the
// System user adds triggers to it.
TEST_F(ViewTriggerDDL, OnASystemTableOnlySystemCreatesTriggersButAlterIsAllowed) {
  Manager().GetCatalogManager().BeginUpdate();
  Orders().SetSystemObject(true);
  Manager().GetCatalogManager().EndUpdate();
  const ECVLException refused = test::CatchCVL([&] { CreateTrigger(u"A"); });
  EXPECT_EQ(refused.GetErrorCode(), 200);
  EXPECT_FALSE(Manager().GetCatalogManager().GetUpdating());
  Manager().PushSystemUser();
  CreateTrigger(u"A");
  CreateTrigger(u"B");
  Manager().PopUser();
  MoveTrigger(u"B", 0);
  EXPECT_EQ(TriggerNames(), (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(test::CatchCVL([&] { Manager().DropTrigger(u"Orders", u"A"); }).GetErrorCode(), 200);
  EXPECT_EQ(test::CatchCVL([&] { Manager().DisableTriggers(u"Orders"); }).GetErrorCode(), 200);
}

// DISABLE TRIGGERS changes this session's catalog objects only: another
// session's inserts still run every trigger, and the catalog file does not
// change, so that a reopen enables them again.
TEST_F(ViewTriggerDDL, DisableTriggersHoldsForThisSessionOnly) {
  CreateTrigger(u"A");
  CreateTrigger(u"B");
  CreateTrigger(u"C");
  TSalesSession other(Local, u"Other");
  TCVLLocalDatabaseManager& otherDatabase = other.Open();
  const std::string catalog = CatalogFile();
  ASSERT_FALSE(catalog.empty());
  const std::string before = test::ReadDisk(catalog);
  Status().clear();
  Manager().DisableTriggers(u"Orders");
  EXPECT_EQ(Status(), (std::vector<std::string>{"The trigger A was disabled successfully",
                                                "The trigger B was disabled successfully",
                                                "The trigger C was disabled successfully"}));
  EXPECT_EQ(test::ReadDisk(catalog), before);
  Main.Insert(Manager(), 1);
  EXPECT_TRUE(Main.Evaluator->Ran.empty());
  other.Insert(otherDatabase, 2);
  EXPECT_EQ(other.Evaluator->Ran, (std::vector<std::string>{"A", "B", "C"}));

  Manager().EnableTrigger(u"Orders", u"B");
  EXPECT_EQ(Status().back(), "The trigger B was enabled successfully");
  Main.Insert(Manager(), 3);
  EXPECT_EQ(Main.Evaluator->Ran, (std::vector<std::string>{"B"}));
  otherDatabase.Close(true);
  // A session that reads the catalog now finds them enabled.
  ReadStored([&](TCVLSchema& Stored) {
    TCVLTriggers& triggers =
        static_cast<TCVLBaseTable*>(Stored.GetTables().FindByName(u"Orders", true))->GetTriggers();
    ASSERT_EQ(triggers.GetCount(), 3);
    for (int32_t i = 0; i < 3; ++i) EXPECT_TRUE(triggers.GetTrigger(i)->GetEnabled()) << i;
  });
}

TEST_F(ViewTriggerDDL, DefaultsAndGeneratedSwitchesReportTheTable) {
  struct TCase {
    std::function<void()> Statement;
    bool Defaults;
    bool Generated;
    std::string Text;
  };
  const TCase cases[] = {
      {[&] { Manager().DisableDefaults(u"Orders"); }, false, true,
       "The table Orders was defaults disabled successfully"},
      {[&] { Manager().DisableGenerated(u"Orders"); }, false, false,
       "The table Orders was generated disabled successfully"},
      {[&] { Manager().EnableDefaults(u"Orders"); }, true, false,
       "The table Orders was defaults enabled successfully"},
      {[&] { Manager().EnableGenerated(u"Orders"); }, true, true,
       "The table Orders was generated enabled successfully"},
  };
  for (const TCase& c : cases) {
    c.Statement();
    EXPECT_EQ(Orders().GetDefaultsEnabled(), c.Defaults) << c.Text;
    EXPECT_EQ(Orders().GetGeneratedEnabled(), c.Generated) << c.Text;
    EXPECT_EQ(Status().back(), c.Text);
  }
  EXPECT_EQ(test::CatchCVL([&] { Manager().DisableDefaults(u"Nothing"); }).GetErrorCode(), 401);
}

// ---- Views ------------------------------------------------------------------------------------

TEST_F(ViewTriggerDDL, ViewsAreRefusedInATransactionAndDependentsBlockADrop) {
  CreateView(u"Recent", u"SELECT * FROM Orders");
  CreateView(u"Latest", u"SELECT * FROM Recent");
  Manager().StartTransaction({}, -1);
  const ECVLException inTransaction = test::CatchCVL([&] { CreateView(u"Other", u"SELECT * FROM Orders"); });
  EXPECT_EQ(inTransaction.GetErrorCode(), 404);
  EXPECT_EQ(test::CatchCVL([&] { Manager().DropView(u"Latest"); }).GetErrorCode(), 404);
  Manager().Rollback();
  EXPECT_EQ(FindView(u"Other"), nullptr);

  EXPECT_EQ(test::CatchCVL([&] { Manager().DropView(u"Recent"); }).GetErrorCode(), 201);
  EXPECT_EQ(Status().back(), "The drop of the view Recent did not complete");
  EXPECT_FALSE(Manager().GetCatalogManager().GetUpdating());
  Manager().DropView(u"Latest");
  Manager().DropView(u"Recent");
  ReadStored([&](TCVLSchema& Stored) { EXPECT_EQ(Stored.GetViews().GetCount(), 0); });
}

TEST_F(ViewTriggerDDL, RenameViewLeavesTheViewsThatReadItUnchanged) {
  CreateView(u"Recent", u"SELECT * FROM Orders");
  CreateView(u"Latest", u"SELECT * FROM Recent");
  // Views and tables share their names.
  for (const std::u16string taken : {u"Latest", u"Orders"})
    EXPECT_EQ(test::CatchCVL([&] { Manager().RenameView(u"Recent", taken); }).GetErrorCode(), 400)
        << U8(taken);
  Manager().RenameView(u"Recent", u"Newest");
  EXPECT_EQ(Status().back(), "The view Newest was renamed successfully");
  ReadStored([&](TCVLSchema& Stored) {
    ASSERT_NE(FindView(u"Newest", &Stored), nullptr);
    EXPECT_EQ(FindView(u"Newest", &Stored)->GetInternalName(), u"Newest");
    EXPECT_EQ(FindView(u"Recent", &Stored), nullptr);
    EXPECT_EQ(FindView(u"Latest", &Stored)->GetDefinition().GetExpression(), u"SELECT * FROM Recent");
  });
}

// Another process holds the view's open lock, as an open does: DROP VIEW
// fails at the view's exclusive lock and changes nothing.
TEST_F(ViewTriggerDDL, AViewThatAnotherProcessHasOpenIsNotDropped) {
  CreateView(u"Recent", u"SELECT * FROM Orders");
  const std::u16string configPath = Local.Engine.GetSettings().GetConfigPath();
  TChild other([&](TChild& self) {
    test::TOtherProcessSession admin(configPath, u"Sales");
    TCVLLocalDatabaseManager& database = *admin.Database;
    auto* view = static_cast<TCVLView*>(
        database.GetCatalog().GetDefaultSchema().GetViews().FindByName(u"Recent", true));
    database.GetViewManagers().Get(*view).LockObject(TCVLLockType::ltShared);
    self.Report('O');
    self.AwaitParent();
  });
  ASSERT_EQ(other.AwaitReport(), 'O');
  EXPECT_EQ(test::CatchCVL([&] { Manager().DropView(u"Recent"); }).GetErrorCode(), 300);
  EXPECT_EQ(Status().back(), "The drop of the view Recent did not complete");
  EXPECT_FALSE(Manager().GetCatalogManager().GetUpdating());
  other.Join();
  ReadStored([&](TCVLSchema& Stored) { EXPECT_NE(FindView(u"Recent", &Stored), nullptr); });
}

// ALTER VIEW holds the view's exclusive lock from Begin to End; a Begin
// that cannot have it (here the session's own open lock is in the way, so
// that the lock fails at once) reports and closes the bracket itself.
TEST_F(ViewTriggerDDL, AlterViewTakesTheViewsLockFromBeginToEnd) {
  CreateView(u"Recent", u"SELECT * FROM Orders");
  TCVLSchemaObjectManager& manager = Manager().GetViewManagers().Get(*FindView(u"Recent"));
  manager.LockObject(TCVLLockType::ltShared);
  EXPECT_EQ(test::CatchCVL([&] { Manager().BeginAlterView(u"Recent"); }).GetErrorCode(), 300);
  EXPECT_EQ(Status().back(), "The alteration of the view Recent did not complete");
  EXPECT_FALSE(Manager().GetCatalogManager().GetUpdating());
  manager.UnlockObject(TCVLLockType::ltShared);

  TCVLView* view = Manager().BeginAlterView(u"Recent");
  EXPECT_TRUE(view->GetLockState().Contains(TCVLLockState::lsExclusiveLocked));
  view->SetDescription(u"Orders of the week");
  Manager().EndAlterView(*view);
  EXPECT_FALSE(view->GetLockState().Contains(TCVLLockState::lsExclusiveLocked));
  EXPECT_EQ(Status().back(), "The view Recent was altered successfully");
  ReadStored([&](TCVLSchema& Stored) {
    EXPECT_EQ(FindView(u"Recent", &Stored)->GetDescription(), u"Orders of the week");
  });
}

// The catalog hands derived tables to the manager: a let-go one leaves the
// list at once, the others go when the database closes.
TEST_F(ViewTriggerDDL, TemporaryViewsLeaveWhenLetGoOrAtClose) {
  TCVLTemporaryViews& views = Schema().GetTemporaryViews();
  TCVLCatalog& catalog = Manager().GetCatalog();
  for (const std::u16string name : {u"Derived1", u"Derived2"}) {
    std::unique_ptr<TCVLView> view(
        static_cast<TCVLView*>(views.GetNewObject(Main.Session->GetCurrentUser())));
    view->SetTemporary(true);
    view->SetName(name);
    views.Add(view.get());
    catalog.GetOnAddTemporaryView()(*view.release());
  }
  Manager().GetViewManagers().Get(*views.GetView(1));
  catalog.GetOnRemoveTemporaryView()(*views.GetView(1));
  ASSERT_EQ(views.GetCount(), 1);
  EXPECT_EQ(views.GetView(0)->GetName(), u"Derived1");
  Manager().Close(true);
  EXPECT_EQ(views.GetCount(), 0);
  Manager().Open(TCVLLockType::ltShared);
}

}  // namespace
}  // namespace cvl
