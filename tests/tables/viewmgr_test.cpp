// View and routine managers and the database's three manager lists. Views
// run over a query double whose live result is the real manager of what the
// view reads (a table manager, or another view's manager), so that a view
// over a view is shown reaching the innermost table. Routine managers load
// the routines module built for the config tests.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/cvlmodules.h"
#include "config/cvlroutines.h"
#include "config/cvlschema.h"
#include "config/cvlviews.h"
#include "foundation/cvlutf.h"
#include "fuzz/neutral_cursor.h"
#include "support/cvltest.h"
#include "tablemgr_support.h"
#include "tables/cvlroutinemgr.h"
#include "tables/cvlschemaobjmgrs.h"
#include "tables/cvlviewmgr.h"
#include "tables/cvlviewquery.h"

namespace cvl {
namespace {

using test::ExpectEngineError;
using test::TFaultFileSystem;
using test::TScratchFolder;
using test::TSharedFileManager;
using test::TTableDb;

/// Counts the evaluator's contexts and records its token-tree steps with
/// the user current at each.
class TContextEvaluator : public TCVLLocalEvaluator {
 public:
  // Keeps the address of the user name, not a copy, so each recorded step shows who is current at
  // that moment. The string must outlive the evaluator.
  explicit TContextEvaluator(const std::u16string* User)
      : TCVLLocalEvaluator(kCharacterSetUnicode), FUser(User) {}
  // Each nested context gets the same saved-context address back, so Depth alone carries the
  // nesting: two calls without a restore leave it at 2.
  TCVLEvaluatorContext* NewContext(TCVLEvaluatorContext& /*Template*/) override {
    ++Depth;
    return &FPrevious;
  }
  // The check proves that the caller hands back the pointer NewContext gave it; the drop in Depth
  // closes the bracket.
  void RestoreContext(TCVLEvaluatorContext* Previous) override {
    EXPECT_EQ(Previous, &FPrevious);
    --Depth;
  }
  void InitializeTokens(TCVLExprToken* /*Tokens*/) override { Steps.push_back(Step(u"initialize")); }
  void ResetTokens(TCVLExprToken* /*Tokens*/) override { Steps.push_back(Step(u"reset")); }
  /// What, by whom, and whether inside a context.
  std::u16string Step(const std::u16string& What) const {
    // With the user Admin and Depth 1, the step "reset" becomes "reset as Admin in context"; at
    // Depth 0 the last part is left out.
    return What + u" as " + *FUser + (Depth > 0 ? u" in context" : u"");
  }

  // Returns to zero once each NewContext has had its RestoreContext, which is what
  // ExpectBracketsClosed relies on.
  int32_t Depth = 0;
  std::vector<std::u16string> Steps;

 private:
  const std::u16string* FUser;
  TCVLEvaluatorContext FPrevious;
};

/// The cursor a view's query answers: no rows.
class TViewCursor : public storagecheck::TNeutralCursor {
 public:
  using TNeutralCursor::TNeutralCursor;
  // The blob, evaluation and cached-update overrides do nothing; the tests look at which cursor
  // was made and how, not at its contents.
  void ReadBlobStream(int32_t, int32_t, TCVLMemoryStream&, bool) override {}
  void WriteBlobStream(int32_t, int32_t&, TCVLMemoryStream&, int32_t, int32_t&) override {}
  void Evaluate(TCVLExprToken*, TCVLRowValues&, TCVLValue&) override {}
  void Empty(bool) override {}
  TCVLCursor* StartCachedUpdates() override { return nullptr; }
  void ApplyCachedUpdates(TCVLApplyUpdatesOptions) override {}
  void CancelCachedUpdates() override {}
};

class TViewDb;

/// A view's query whose live result is the manager of the object the test
/// says the view reads, opened through the database's lists.
class TFakeViewQuery : public TCVLViewQuery {
 public:
  TFakeViewQuery(TViewDb& Db, TCVLViewManager& Owner);
  ~TFakeViewQuery() override;
  // This flag and the next are just stored, so that a test can read what the view manager asked
  // for before the query was prepared or opened.
  void SetWantLiveResult(bool Value) override { Live = Value; }
  void SetWantConstrained(bool Value) override { Constrained = Value; }
  void Prepare() override;
  void OpenResultTableManager(bool OpenReferenced) override;
  // Null until OpenResultTableManager has succeeded, and null again after CloseResultTableManager.
  TCVLVirtualTableManager* GetResultTableManager() override { return FResult; }
  void CloseResultTableManager() override;
  bool Execute(bool GenerateCursor, const std::u16string& ResultCursorName, bool ReadOnlyCursor,
               bool IndexedCursor, std::unique_ptr<TCVLCursor>& ResultCursor, bool& FoundChanges,
               bool ShowProgress) override;
  void NewFilterLayer(TCVLCursor& Cursor) override;

  bool Live = false;
  bool Constrained = false;

 private:
  void Note(const std::u16string& What);

  TViewDb& FDb;
  TCVLViewManager& FOwner;
  // Borrowed from the database's lists: this class closes it and sets it to null but does not
  // delete it.
  TCVLVirtualTableManager* FResult = nullptr;
};

/// The test database with the three lists, a second file system that
/// fails writes on request (for the table "Faulty"), and the sources of
/// its views.
class TViewDb : public TTableDb {
 public:
  // FaultFiles keeps working on FaultFs, so FaultFs has to stay declared before it: members are
  // built in declaration order, whatever the initializer list says.
  explicit TViewDb(const TScratchFolder& Folder) : TTableDb(Folder), FaultFiles(&FaultFs) {}

  TCVLLocalEvaluator& GetEvaluator() override { return Contexts; }
  std::unique_ptr<TCVLViewQuery> CreateViewQueryManager(TCVLViewManager& ViewManager) override {
    return std::make_unique<TFakeViewQuery>(*this, ViewManager);
  }
  // Counts the call, then names TCVLTableDatabase explicitly to get the real manager, so a test
  // can tell that this factory was used and still work with its result.
  std::unique_ptr<TCVLTableManager> CreateQueryResultTableManager(TCVLBaseTable& Result) override {
    ++ResultManagers;
    return TCVLTableDatabase::CreateQueryResultTableManager(Result);
  }
  // Chosen by table name, so a write failure armed on FaultFs reaches the table "Faulty" and
  // leaves the files of its neighbours alone.
  TCVLFileManager& GetFileManagerForSchema(TCVLBaseTable& Of) override {
    if (Of.GetName() == u"Faulty") return FaultFiles;
    return Files;
  }

  /// A table of Orders' columns.
  TCVLBaseTable& AddTable(const std::u16string& Name, int32_t Slot) {
    auto table = std::make_unique<TCVLBaseTable>(&Config, nullptr, &Catalog);
    table->SetName(Name);
    table->SetLockSlot(Slot);
    table->CreateSystemColumns();
    table->GetColumns().AddColumn(u"Amount", kTypeInteger);
    table->GetColumns().AddColumn(u"Quantity", kTypeInteger);
    // IDs run from 1 while indexes run from 0, and the loop includes the system columns as well as
    // Amount and Quantity. It has to follow the last AddColumn, or a later column would miss its
    // number.
    for (int32_t i = 0; i < table->GetColumns().GetCount(); ++i)
      table->GetColumns().GetColumn(i)->SetID(i + 1);
    table->GetColumns().SetupColumnInformation();
    Catalog.GetDefaultSchema().GetTables().Add(table.get());
    // The unique_ptr lets go only after Add has returned, so a table whose Add throws is still
    // freed here.
    return *table.release();
  }
  /// A view whose query reads Source.
  TCVLView& AddView(const std::u16string& Name, int32_t Slot, TCVLPrivilegedSchemaObject& Source) {
    auto view = std::make_unique<TCVLView>(&Config, nullptr, &Catalog);
    view->SetName(Name);
    view->SetLockSlot(Slot);
    Catalog.GetDefaultSchema().GetViews().Add(view.get());
    // Must be recorded before the view is opened: the query double looks its source up with at(),
    // which throws for a view that has no entry.
    Sources[view.get()] = &Source;
    return *view.release();
  }
  // The cast holds because this list makes view managers. A caller that wants the view shut again
  // pairs this with Close(false, true, true).
  TCVLViewManager& OpenView(TCVLView& View) {
    return static_cast<TCVLViewManager&>(Views.Open(View, TCVLLockType::ltShared));
  }
  // Fetches the manager without opening it, so checks made through it leave the table's use count
  // as it was.
  TCVLTableManager& TableManager(TCVLBaseTable& Of) { return static_cast<TCVLTableManager&>(Tables.Get(Of)); }

  // Given the address of the database's own User, so steps follow each push and pop of the current
  // user.
  TContextEvaluator Contexts{&User};
  TFaultFileSystem FaultFs;
  TSharedFileManager FaultFiles;
  std::map<const TCVLView*, TCVLPrivilegedSchemaObject*> Sources;
  /// The query doubles' steps, each with the view, the user and whether in
  /// a context.
  std::vector<std::u16string> Log;
  /// The step of the query doubles that fails ("prepare", "open result").
  std::u16string FailAt;
  int32_t ResultManagers = 0;
  // Addresses of the cursors that asked for a filter layer, kept for comparison; the cursors
  // belong to whoever received them from Execute.
  std::vector<TCVLCursor*> Layers;
  // The lists last, so that their managers go before what they use.
  TCVLTableManagers Tables{this};
  // Declared after Tables and so destroyed before it: a view left open at the end still has a
  // table manager to give back, and its query double still writes to Log.
  TCVLViewManagers Views{this};
  TCVLRoutineManagers Routines{this};
};

TFakeViewQuery::TFakeViewQuery(TViewDb& Db, TCVLViewManager& Owner) : FDb(Db), FOwner(Owner) {
  Note(u"create");
}
// FailAt must not be set to "free": Note would then throw out of a destructor, which ends the
// program.
TFakeViewQuery::~TFakeViewQuery() {
  Note(u"free");
}
void TFakeViewQuery::Note(const std::u16string& What) {
  // Logged before the failure is raised, so a failing step still shows. A typical entry is "Outer:
  // prepare as System in context".
  FDb.Log.push_back(FOwner.GetView().GetName() + u": " + FDb.Contexts.Step(What));
  // The whole step text has to match FailAt; an empty FailAt matches none of the steps, so
  // clearing it turns failures off.
  if (What == FDb.FailAt) throw ECVLException(1000, What + u" failed");
}
void TFakeViewQuery::Prepare() {
  Note(u"prepare");
}
void TFakeViewQuery::OpenResultTableManager(bool OpenReferenced) {
  EXPECT_TRUE(OpenReferenced);
  // Noted before the source is opened, which puts the outer view's entry ahead of those its inner
  // view makes while opening.
  Note(u"open result");
  TCVLPrivilegedSchemaObject& source = *FDb.Sources.at(&FOwner.GetView());
  // A view source goes back through OpenView, which builds another query double for it, and so on
  // down until a source is a table. For Outer over Inner over a table, Outer's FResult is Inner's
  // manager and Inner's is the table's. If an open throws, FResult stays null.
  if (auto* view = dynamic_cast<TCVLView*>(&source))
    FResult = &FDb.OpenView(*view);
  else
    FResult = static_cast<TCVLVirtualTableManager*>(&FDb.Tables.Open(source, TCVLLockType::ltShared));
}
void TFakeViewQuery::CloseResultTableManager() {
  // Reached with null when preparing or opening the result failed, or on a second call; there is
  // then nothing to give back.
  if (FResult == nullptr) return;
  // Closing an inner view's manager makes it close its own result in turn, so the chain unwinds
  // down to the table.
  FResult->Close(false, true, true);
  FResult = nullptr;
}
bool TFakeViewQuery::Execute(bool GenerateCursor, const std::u16string& ResultCursorName, bool ReadOnlyCursor,
                             bool IndexedCursor, std::unique_ptr<TCVLCursor>& ResultCursor,
                             bool& FoundChanges, bool ShowProgress) {
  // Each flag that is set adds a word, so one comparison of the log checks all of them: name C
  // with a cursor wanted and read-only gives "execute C cursor read-only".
  Note(u"execute " + ResultCursorName + (GenerateCursor ? u" cursor" : u"") +
       (ReadOnlyCursor ? u" read-only" : u"") + (IndexedCursor ? u" indexed" : u"") +
       (ShowProgress ? u" progress" : u""));
  ResultCursor = std::make_unique<TViewCursor>(ResultCursorName, kCharacterSetUnicode, ReadOnlyCursor, false);
  FoundChanges = true;
  return true;
}
void TFakeViewQuery::NewFilterLayer(TCVLCursor& Cursor) {
  // Keeps the address so that a test can show the layer was put on the very cursor the caller
  // received.
  FDb.Layers.push_back(&Cursor);
}

class ViewManagers : public ::testing::Test {
 protected:
  // Folder is declared before Db, so it exists when the database is built on it and is removed
  // after the database is gone.
  ViewManagers() : Db(std::make_unique<TViewDb>(Folder)) {}

  /// Inserts (RowID, Amount) through the checks and triggers; the row's
  /// number.
  static int32_t Insert(TCVLVirtualTableManager& Manager, int32_t RowID, int32_t Amount) {
    std::unique_ptr<TCVLRowsetRow> row = Manager.CreateNewRow();
    // Works as a window on the row, so SetRow has to come before the first GetItem. Item 0 is
    // RowID and item 1 is Amount; Quantity is left unset.
    TCVLRowsetRowValues values(kCharacterSetUnicode, Manager.GetColumns(), Manager.GetRowValuesOwner());
    values.SetRow(row.get());
    values.GetItem(0)->SetAsInteger(RowID);
    values.GetItem(1)->SetAsInteger(Amount);
    int32_t number = 0, version = 0, counter = 0;
    // Fills in the row's number, which the callers use to find the same row again through a
    // different manager.
    EXPECT_TRUE(Manager.Insert(values, number, version, counter, false));
    return number;
  }
  /// The Amount of a row, read through Manager.
  static int32_t Amount(TCVLVirtualTableManager& Manager, int32_t RowNumber) {
    TCVLRowsetRow* row = Manager.GetRow(RowNumber, 0);
    TCVLRowsetRowValues values(kCharacterSetUnicode, Manager.GetColumns(), Manager.GetRowValuesOwner());
    values.SetRow(row);
    // Copied out before PutRow, because the row is on loan from the manager and must not be used
    // once it has been given back.
    const int32_t amount = values.GetItem(1)->GetAsInteger();
    Manager.PutRow(row);
    return amount;
  }
  // Run after successes and failures alike: each evaluator context left, no pushed user remaining,
  // and the current user back to Admin.
  void ExpectBracketsClosed() {
    EXPECT_EQ(Db->Contexts.Depth, 0);
    EXPECT_TRUE(Db->PushedUsers.empty());
    EXPECT_EQ(Db->User, u"Admin");
  }

  TScratchFolder Folder;
  std::unique_ptr<TViewDb> Db;
};

TEST_F(ViewManagers, AViewOverAViewForwardsToTheInnermostTable) {
  TCVLView& inner = Db->AddView(u"Inner", 2, *Db->Table);
  TCVLView& outer = Db->AddView(u"Outer", 3, inner);
  // Set before the open, since the manager passes it to the query as SetWantConstrained at that
  // time. The inner view goes without it, which shows that the setting belongs to each view and is
  // not handed down.
  outer.SetWithCheck(true);
  TCVLViewManager& manager = Db->OpenView(outer);
  TCVLTableManager& table = Db->TableManager(*Db->Table);
  // Outer's query has already opened Inner, so this finds a manager in use.
  auto& innerManager = static_cast<TCVLViewManager&>(Db->Views.Get(inner));

  ASSERT_EQ(manager.GetBaseTableManager(), &table);
  EXPECT_EQ(innerManager.GetBaseTableManager(), &table);
  auto& query = static_cast<TFakeViewQuery&>(*manager.GetQueryManager());
  EXPECT_TRUE(query.Live);
  EXPECT_TRUE(query.Constrained) << "WITH CHECK";
  EXPECT_FALSE(static_cast<TFakeViewQuery&>(*innerManager.GetQueryManager()).Constrained);

  // The table's own columns, files and figures, not the view's.
  EXPECT_EQ(&manager.GetColumns(), &table.GetColumns());
  EXPECT_EQ(&manager.GetIndexes(), &table.GetIndexes());
  EXPECT_EQ(manager.RowsetManager(), table.RowsetManager());
  EXPECT_EQ(manager.IndexManager(), table.IndexManager());
  EXPECT_EQ(manager.GetBatchSize(), table.GetBatchSize());
  // A batch is as many rows as the row file may buffer, from the start.
  EXPECT_EQ(table.GetBatchSize(), table.RowsetManager()->GetMaxBufferCount());
  // Guards the comparison above from passing trivially with a batch of one row.
  EXPECT_GT(table.GetBatchSize(), 1);
  EXPECT_EQ(manager.GetRowSize(), table.GetRowSize());

  // Goes in through two views; the row number it returns must then find Amount 10 both in the
  // table itself and through the inner view.
  const int32_t first = Insert(manager, 1, 10);
  Insert(manager, 2, 20);
  EXPECT_EQ(table.GetRowCount(), 2) << "inserted through the outer view";
  EXPECT_EQ(manager.GetRowCount(), 2);
  EXPECT_EQ(manager.GetUpdateCounter(), table.GetUpdateCounter());
  EXPECT_EQ(Amount(table, first), 10);
  EXPECT_EQ(Amount(innerManager, first), 10);
  manager.Close(false, true, true);
  ExpectBracketsClosed();
}

TEST_F(ViewManagers, AViewManagerHoldsNothingBetweenUses) {
  TCVLView& inner = Db->AddView(u"Inner", 2, *Db->Table);
  TCVLView& outer = Db->AddView(u"Outer", 3, inner);
  TCVLViewManager& manager = Db->OpenView(outer);
  auto& innerManager = static_cast<TCVLViewManager&>(Db->Views.Get(inner));
  EXPECT_TRUE(outer.GetDefinition().GetCompiled());
  manager.Close(false, true, true);

  for (TCVLViewManager* each : {&manager, &innerManager}) {
    SCOPED_TRACE(UTF16ToUTF8(each->GetView().GetName()));
    EXPECT_FALSE(each->GetOpened());
    EXPECT_EQ(each->GetQueryManager(), nullptr);
    EXPECT_EQ(each->GetBaseTableManager(), nullptr);
    EXPECT_FALSE(each->GetView().GetDefinition().GetCompiled());
  }
  // Opening runs from the outside in, under System and inside a context; freeing runs from the
  // inside out, after the context has been left and Admin is current again.
  const std::vector<std::u16string> expected = {
      u"Outer: create as System in context",
      u"Outer: prepare as System in context",
      u"Outer: open result as System in context",
      u"Inner: create as System in context",
      u"Inner: prepare as System in context",
      u"Inner: open result as System in context",
      u"Inner: free as Admin",
      u"Outer: free as Admin",
  };
  EXPECT_EQ(Db->Log, expected);
  // Two entries, one for each view. Unlike the opening steps, the release runs as Admin, yet still
  // within a context.
  EXPECT_EQ(Db->Contexts.Steps,
            (std::vector<std::u16string>{u"reset as Admin in context", u"reset as Admin in context"}))
      << "each view's query tree released, in a context";
  ExpectBracketsClosed();

  // Used again, it opens afresh over the same table manager.
  TCVLViewManager& again = Db->OpenView(outer);
  // Same object as before: closing emptied the manager but left it in the list under its handle.
  EXPECT_EQ(&again, &manager);
  EXPECT_EQ(again.GetBaseTableManager(), &Db->TableManager(*Db->Table));
  again.Close(false, true, true);
}

// The inner view was used on its own first, so its manager comes before the
// outer one in the list; freeing the list while the outer view is open must
// not free the inner manager while the outer one still holds it.
TEST_F(ViewManagers, FreeingTheListWhileAnOuterViewIsOpenClosesBeforeItFrees) {
  TCVLView& inner = Db->AddView(u"Inner", 2, *Db->Table);
  TCVLView& outer = Db->AddView(u"Outer", 3, inner);
  // Opened and closed at once, just to give Inner its place in the list ahead of Outer.
  Db->OpenView(inner).Close(false, true, true);
  TCVLViewManager& manager = Db->OpenView(outer);
  // Checks the order this test depends on; with Outer first, freeing in list order would not meet
  // the case at all.
  ASSERT_LT(inner.GetManagerHandle(), outer.GetManagerHandle());
  ASSERT_EQ(manager.GetBaseTableManager(), &Db->TableManager(*Db->Table));

  Db->Views.FreeAll();
  // A handle of zero means that the view no longer has a manager in the list.
  EXPECT_EQ(inner.GetManagerHandle(), 0);
  EXPECT_EQ(outer.GetManagerHandle(), 0);
  EXPECT_FALSE(inner.GetDefinition().GetCompiled());
  EXPECT_FALSE(outer.GetDefinition().GetCompiled());
  EXPECT_EQ(Db->TableManager(*Db->Table).GetUseCount(), 0) << "the table given back";
  ExpectBracketsClosed();
}

TEST_F(ViewManagers, AFailedOpenIsUndoneAndTheManagerRemoved) {
  for (const std::u16string step : {u"prepare", u"open result"}) {
    SCOPED_TRACE(UTF16ToUTF8(step));
    // The step is part of the name, giving "Vprepare" and "Vopen result", so the second round does
    // not reuse the first round's view.
    TCVLView& view = Db->AddView(u"V" + step, 4, *Db->Table);
    Db->FailAt = step;
    ExpectEngineError([&] { Db->OpenView(view); }, 1000, step + u" failed");
    // Cleared at once, so that later steps, the freeing of queries included, run without a forced
    // failure.
    Db->FailAt.clear();
    // The manager made for this attempt is taken out of the list again, so a later open would
    // start with a new one.
    EXPECT_EQ(view.GetManagerHandle(), 0);
    EXPECT_FALSE(view.GetDefinition().GetCompiled()) << "the compiled definition released";
    // The query double is destroyed last, after the context and the System user have been undone,
    // hence Admin and no "in context".
    EXPECT_EQ(Db->Log.back(), u"V" + step + u": free as Admin");
    ExpectBracketsClosed();
  }
}

TEST_F(ViewManagers, AViewOfAStaticResultActsOnTheResultTable) {
  TCVLBaseTable& result = Db->AddTable(u"Result", 5);
  // Has to be set before the view is opened: it is what sends the making of the manager to
  // CreateQueryResultTableManager, counted below.
  result.SetResultSet(true);
  TCVLView& view = Db->AddView(u"Static", 6, result);
  TCVLViewManager& manager = Db->OpenView(view);
  EXPECT_EQ(Db->ResultManagers, 1) << "made by the query layer's factory";
  TCVLTableManager& resultManager = Db->TableManager(result);
  ASSERT_EQ(manager.GetBaseTableManager(), &resultManager);
  Insert(manager, 1, 30);
  EXPECT_EQ(resultManager.GetRowCount(), 1);
  manager.Close(false, true, true);
}

TEST_F(ViewManagers, ACursorRunsTheQueryAsTheSystemUserWithALayerOfItsOwn) {
  TCVLView& view = Db->AddView(u"V", 2, *Db->Table);
  // Get makes a manager for the view but does not open it, so asking it for a cursor raises 402
  // with the view's name and the operation.
  ExpectEngineError(
      [&] { static_cast<TCVLViewManager&>(Db->Views.Get(view)).CreateCursor(u"C", true, false, false); }, 402,
      u"The view V must be open in order to perform this operation (QUERY)");
  TCVLViewManager& manager = Db->OpenView(view);
  std::unique_ptr<TCVLCursor> cursor = manager.CreateCursor(u"C", true, true, false);
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(Db->Log.back(), u"V: execute C cursor read-only as System in context")
      << "exclusive not used, no progress";
  // Exactly one layer, on the cursor that was returned: the query double and the caller deal with
  // the same object.
  EXPECT_EQ(Db->Layers, std::vector<TCVLCursor*>{cursor.get()});
  ExpectBracketsClosed();
  manager.Close(false, true, true);
}

TEST_F(ViewManagers, TheTableListsCommitStopsAtTheFirstFailingManager) {
  // Tables marked as in a transaction hold their inserted rows back until commit, which gives
  // Commit something to write and Rollback something to discard.
  TCVLObjectStates inTransaction;
  inTransaction.Include(TCVLObjectState::osInTransaction);
  std::vector<TCVLTableManager*> managers;
  for (const std::u16string name : {u"First", u"Faulty", u"Last"}) {
    // The slot follows from the managers collected so far: First gets 2, Faulty 3 and Last 4.
    TCVLBaseTable& table = Db->AddTable(name, static_cast<int32_t>(managers.size()) + 2);
    table.SetObjectState(inTransaction);
    managers.push_back(static_cast<TCVLTableManager*>(&Db->Tables.Open(table, TCVLLockType::ltShared)));
    Insert(*managers.back(), 1, 10);
  }
  // Armed after the inserts, so that the failure falls in the commit and not in the setup.
  Db->FaultFs.FailWrite(1, TFaultFileSystem::TFault::fError);
  const ECVLException error = test::CatchCVL([&] { Db->Tables.Commit(false); });
  EXPECT_EQ(error.GetErrorCode(), 600);
  EXPECT_NE(error.GetMessage().find(u"Cannot write to the file "), std::u16string::npos);
  EXPECT_NE(error.GetMessage().find(u"Faulty"), std::u16string::npos) << "names the file";
  // Undoes what the stopped commit left pending. First keeps its row, having been committed
  // already; Last, which comes after the failing manager, loses its row.
  Db->Tables.Rollback();
  EXPECT_EQ(managers[0]->GetRowCount(), 1) << "committed before the failure";
  EXPECT_EQ(managers[2]->GetRowCount(), 0) << "never committed: rolled back";
}

TEST(SchemaObjectManagerLists, HoldAtMost4096Managers) {
  TScratchFolder folder;
  TViewDb db(folder);
  EXPECT_EQ(db.Tables.GetMaximumCapacity(), 4096);
  EXPECT_EQ(db.Views.GetMaximumCapacity(), 4096);
  EXPECT_EQ(db.Routines.GetMaximumCapacity(), 4096);
}

/// Routine managers over the routines module ("Calc") and a module
/// without a library ("Gone").
class RoutineManagers : public ::testing::Test {
 protected:
  void SetUp() override {
    // The same path that Calc is given. Loading a library twice yields the one loaded copy, so the
    // counters read through this handle are those that the routine managers' loads and unloads
    // change.
    Library = ::dlopen(CVL_TEST_MODULE_ROUTINES, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(Library, nullptr);
    HandleCounts = reinterpret_cast<void (*)(int32_t*, int32_t*)>(::dlsym(Library, "TestHandleCounts"));
    ASSERT_NE(HandleCounts, nullptr);
    Calc = &AddModule(u"Calc", UTF8ToUTF16(CVL_TEST_MODULE_ROUTINES));
    Gone = &AddModule(u"Gone", u"/nonexistent/module.so");
    // Taken as a baseline, because the counters live in the library and may carry over from an
    // earlier test if it stays loaded.
    HandleCounts(&OpensBefore, &ClosesBefore);
  }
  void TearDown() override {
    // Runs even when an assertion in SetUp failed, so Library can still be null here.
    if (Library != nullptr) ::dlclose(Library);
  }
  TCVLModule& AddModule(const std::u16string& Name, const std::u16string& Path) {
    auto module = std::make_unique<TCVLModule>(&Db.Config);
    module->SetName(Name);
    module->SetPath(Path);
    module->SetLockSlot(Db.Config.GetNewModuleLockSlot());
    Db.Config.GetModules().Add(module.get());
    return *module.release();
  }
  TCVLFunction& AddFunction(const std::u16string& Name, int32_t Implementation) {
    auto function = std::make_unique<TCVLFunction>(&Db.Config, nullptr, &Db.Catalog);
    function->SetName(Name);
    function->SetLockSlot(1);
    function->SetImplementationType(Implementation);
    // Other kinds of routine get no module, so opening them must leave the handle counts alone.
    if (Implementation == kRoutineExternal) function->SetModule(Calc);
    Db.Catalog.GetDefaultSchema().GetFunctions().Add(function.get());
    return *function.release();
  }
  std::pair<int32_t, int32_t> Handles() {
    int32_t opens = 0;
    int32_t closes = 0;
    HandleCounts(&opens, &closes);
    // Differences from the baseline: with 3 opens before the test and 4 now, the first figure is
    // 1.
    return {opens - OpensBefore, closes - ClosesBefore};
  }

  TScratchFolder Folder;
  TViewDb Db{Folder};
  void* Library = nullptr;
  // Points into the loaded library, so it must not be called after TearDown has closed Library.
  void (*HandleCounts)(int32_t*, int32_t*) = nullptr;
  TCVLModule* Calc = nullptr;
  TCVLModule* Gone = nullptr;
  int32_t OpensBefore = 0;
  int32_t ClosesBefore = 0;
};

TEST_F(RoutineManagers, AnExternalRoutineHoldsItsModuleFromOpenToClose) {
  TCVLFunction& tax = AddFunction(u"Tax", kRoutineExternal);
  TCVLSchemaObjectManager& manager = Db.Routines.Open(tax, TCVLLockType::ltNone);
  // One open and no close yet; after the Close below the pair becomes (1, 1), so the module is
  // held for just as long as the routine is open.
  EXPECT_EQ(Handles(), std::make_pair(1, 0));
  EXPECT_EQ(Calc->GetModuleInstanceCount(), 1);
  EXPECT_NE(tax.GetModuleHandle(), 0u);
  EXPECT_TRUE(Db.Contexts.Steps.empty()) << "no evaluator state for an external routine";

  manager.Close(false, true, true);
  EXPECT_FALSE(manager.GetOpened()) << "never kept open";
  EXPECT_EQ(Handles(), std::make_pair(1, 1));
  EXPECT_EQ(Calc->GetModuleInstanceCount(), 0);
  EXPECT_EQ(tax.GetModuleHandle(), 0u);
  // Nothing was passed to the error handler, so the unload went through without a failure being
  // swallowed.
  EXPECT_TRUE(Db.Handled.empty());
  EXPECT_TRUE(Db.PushedUsers.empty());
}

TEST_F(RoutineManagers, AnSQLRoutinePreparesItsBodyAsTheSystemUser) {
  TCVLFunction& total = AddFunction(u"Total", kRoutineSQL);
  TCVLSchemaObjectManager& manager = Db.Routines.Open(total, TCVLLockType::ltNone);
  manager.Close(false, true, true);
  // The body is set up as System and released as Admin, both inside a context, the same split that
  // views show.
  EXPECT_EQ(Db.Contexts.Steps,
            (std::vector<std::u16string>{u"initialize as System in context", u"reset as Admin in context"}));
  // An SQL body has no module behind it, so neither count moves.
  EXPECT_EQ(Handles(), std::make_pair(0, 0));
  EXPECT_EQ(Db.Contexts.Depth, 0);
  EXPECT_TRUE(Db.PushedUsers.empty());
}

TEST_F(RoutineManagers, AModuleThatCannotBeUnloadedIsLoggedAndTheCloseCompletes) {
  TCVLFunction& tax = AddFunction(u"Tax", kRoutineExternal);
  TCVLSchemaObjectManager& manager = Db.Routines.Open(tax, TCVLLockType::ltNone);
  tax.SetModule(Gone);  // the handle now points into a module that has no library
  // Unloading now goes through Gone and fails. Close must not throw for that: it hands the error
  // to the log, marks the manager closed and clears the routine's handle.
  manager.Close(false, true, true);
  EXPECT_FALSE(manager.GetOpened());
  EXPECT_EQ(Db.Handled, std::vector<int32_t>{0}) << "logged with function code 0";
  EXPECT_EQ(tax.GetModuleHandle(), 0u);
}

}  // namespace
}  // namespace cvl
