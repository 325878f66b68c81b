// The database maintenance statements run from their SQL text: what each
// passes to its manager (seen in the information event it logs, and in the
// rows a backup brings back), the current database after a transfer of
// another database's table, and a failure that the session logs under the
// statement's function code with no information event.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/cvlcatalog.h"
#include "config/cvldatabases.h"
#include "config/cvlstores.h"
#include "evaluator/cvllocalengine.h"
#include "evaluator/cvllocaleval.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlpath.h"
#include "local/cvllocaldbmgr.h"
#include "local/cvllocalstoremgr.h"
#include "local/cvlstorestmts.h"
#include "local/local_support.h"
#include "sql/cvlexpr.h"
#include "sql/cvlexprparser.h"
#include "storage/storage_support.h"
#include "tables/cvltablemgr.h"

namespace cvl {
namespace {

using test::CatchCVL;
using TAmounts = std::vector<int32_t>;

/// A session whose stores are local store managers over the disk.
class TStoreSession : public test::TTestLocalSession {
 public:
  using TTestLocalSession::TTestLocalSession;
  // The qualified call goes straight to TCVLLocalSessionManager's version, past any override in
  // TTestLocalSession, so BACKUP and RESTORE reach real files under the store's path.
  std::unique_ptr<TCVLStoreManager> CreateStoreManager(TCVLStore& Store) override {
    return TCVLLocalSessionManager::CreateStoreManager(Store);
  }
};

/// An administrator session of the local evaluator's engine on disk: "Main"
/// is the statements' database, "Work" holds tables A and B, and the store
/// "Backups" takes the files.
class MaintenanceStatements : public ::testing::Test {
 protected:
  // The order matters: the engine is opened before a session is made on it, the session logs in
  // before it creates anything, and both databases and the store exist before a test runs a
  // statement. Work is closed again at the end while Main stays open, and the tests count on that
  // state.
  void SetUp() override {
    Local.Engine.Open();
    Session = std::make_unique<TStoreSession>(Local.Engine);
    Session->Open(u"Tests", u"Main", u"");
    Session->Login(u"Administrator", u"Admin pw");
    test::AddDatabase(*Session, u"Main", UTF8ToUTF16(Local.Folder.Bytes("Main")));
    // The returned reference is kept as a pointer because WorkDatabase() looks the manager up from
    // it on each call.
    Work = &test::AddDatabase(*Session, u"Work", UTF8ToUTF16(Local.Folder.Bytes("Work")));
    TCVLStore* store = BeginCreateStore(*Session, u"Backups");
    store->SetStoreType(kStoreTypeLocal);
    store->SetPath(UTF8ToUTF16(Local.Folder.Bytes("Store")));
    EndCreateStore(*Session, *store);
    // Work has to be open while its tables are added and while Insert runs, since Insert does not
    // open the database itself. A starts with the rows 1 and 2; B stays without rows.
    WorkDatabase().Open(TCVLLockType::ltShared);
    for (const char16_t* name : {u"A", u"B"}) test::AddTestTable(WorkDatabase(), *Session, name);
    Insert(u"A", {1, 2});
    WorkDatabase().Close(false);
    // Main is the current database for each statement run through Context, so a statement about
    // Work has to name it, or the test has to point Context elsewhere.
    Main = Session->OpenDatabase(u"Main", TCVLLockType::ltShared);
    Context.SetDatabaseManager(Main);
  }

  // The cast to a reference throws std::bad_cast if the session's evaluator is of another class,
  // so a wrong setup shows at once.
  TCVLLocalExprEvaluator& Evaluator() {
    return dynamic_cast<TCVLLocalExprEvaluator&>(*Session->GetEvaluator());
  }
  // The cast is unchecked: it relies on this session making local database managers, and on SetUp
  // having set Work.
  TCVLLocalDatabaseManager& WorkDatabase() {
    return static_cast<TCVLLocalDatabaseManager&>(Session->GetDatabaseManager(*Work));
  }

  /// Parses Text as one statement and runs it through the evaluator;
  /// answers the error it raised (code 0 for none).
  ECVLException Run(const std::u16string& Text) {
    // Only EvaluateStatement runs inside CatchCVL. An exception from parsing or from
    // InitializeTokens leaves Run as an exception and is not returned as a code, so a mistyped
    // statement can't pass for an expected failure.
    TCVLExprParser parser;
    TCVLTextExpr expr;
    expr.SetExpression(Text);
    parser.Initialize(expr);
    TCVLTokenTreePtr statement = parser.ParseStatement(TCVLExprParser::kDatabaseStatementOptions);
    TCVLLocalExprEvaluator& evaluator = Evaluator();
    // Binds the evaluator to the fixture's Context until Run returns, which covers the ResetTokens
    // call as well.
    TCVLEvaluatorContextGuard bracket(evaluator, Context);
    evaluator.InitializeTokens(statement.get());
    const ECVLException error = CatchCVL([&] { evaluator.EvaluateStatement(statement.get()); });
    // Reached after a failed statement too, because CatchCVL has already turned the error into a
    // value; the tree must still be alive here.
    evaluator.ResetTokens(statement.get());
    return error;
  }

  // Work must already be open: callers bracket this with Open and Close. The function returns void
  // because ASSERT_TRUE needs that.
  void Insert(const std::u16string& Table, const TAmounts& Amounts) {
    auto& table = static_cast<TCVLTableManager&>(WorkDatabase().OpenTableManager(u"", Table, false));
    for (const int32_t amount : Amounts) {
      std::unique_ptr<TCVLRowsetRow> row = table.CreateNewRow();
      TCVLRowsetRowValues values(kCharacterSetUnicode, table.GetColumns(), &table);
      // The values object is only a view on a row, so the fresh row has to be attached before its
      // Amount is set, and must outlive the Insert call.
      values.SetRow(row.get());
      values.GetItem(table.GetColumns().FindByName(u"Amount", true)->GetPosition())->SetAsInteger(amount);
      int32_t number = 0, version = 0, counter = 0;
      ASSERT_TRUE(table.Insert(values, number, version, counter, false));
    }
    table.Close(false, true, true);
  }
  /// The "Amount" of each live row of Table, in row order.
  TAmounts Amounts(const std::u16string& Table) {
    // Unlike Insert, this opens and closes Work itself, so the tests call it once they have closed
    // Work.
    WorkDatabase().Open(TCVLLockType::ltShared);
    TAmounts amounts;
    auto& table = static_cast<TCVLTableManager&>(WorkDatabase().OpenTableManager(u"", Table, false));
    // The position is looked up once, before the walk, and serves for each row.
    const int32_t amount = table.GetColumns().FindByName(u"Amount", true)->GetPosition();
    test::ForEachLiveRow(table, [&](TCVLRowsetRowValues& Values) {
      amounts.push_back(Values.GetItem(amount)->GetAsInteger());
    });
    table.Close(false, true, true);
    WorkDatabase().Close(false);
    return amounts;
  }
  /// The descriptions of the events logged with FunctionCode in Category.
  std::vector<std::u16string> Events(int32_t Category, int32_t FunctionCode) {
    // The log is read from its start on each call, so the result holds the events of all earlier
    // statements in the same test, oldest first where ReadLog gives them so. Counts and
    // comparisons in the tests allow for this.
    std::vector<std::u16string> texts;
    for (const test::TLogged& event : test::ReadLog(*Session))
      if (event.Category == Category && event.FunctionCode == FunctionCode)
        texts.push_back(event.Description);
    return texts;
  }

  // Members are destroyed in reverse order, so the session goes before the engine it was built on.
  // Work and Main are plain pointers to objects owned elsewhere and are not deleted here.
  test::TBasicLocalEngine<TCVLLocalEngineManager> Local;
  std::unique_ptr<TStoreSession> Session;
  TCVLDatabaseContainer* Work = nullptr;
  TCVLDatabaseManager* Main = nullptr;
  TCVLEvaluatorContext Context;
};

TEST_F(MaintenanceStatements, EachDatabaseStatementLogsTheArgumentsItPassedOn) {
  using E = TCVLLocalExprEvaluator;
  struct TCase {
    const char16_t* Text;
    int32_t Function;
    const char16_t* Logged;
  };
  // The cases run in this order against the same Work. The first BACKUP leaves out the optional
  // clauses and shows their defaults, such as "All Tables" and compression 6; the second sets them
  // all to something else, such as compression 2, so an argument that is dropped would show in the
  // text.
  const TCase cases[] = {
      {u"BACKUP DATABASE Work AS Nightly TO STORE Backups", E::kBackupDatabaseFunction,
       u"Database: Work Backup Name: Nightly Destination: Backups Tables: All Tables Description:  "
       u"Compression: 6 Catalog Included: No Published Updates Excluded: No"},
      {u"BACKUP DATABASE Work AS Part TO STORE Backups TABLES A, B DESCRIPTION 'Two' COMPRESSION 2 "
       u"INCLUDE CATALOG EXCLUDE PUBLISHED UPDATES",
       E::kBackupDatabaseFunction,
       u"Database: Work Backup Name: Part Destination: Backups Tables: A, B Description: Two "
       u"Compression: 2 Catalog Included: Yes Published Updates Excluded: Yes"},
      {u"PUBLISH DATABASE Work TABLES A", E::kPublishDatabaseFunction, u"Database: Work Tables: A"},
      {u"SAVE UPDATES FOR DATABASE Work AS Daily TO STORE Backups TABLES A DESCRIPTION 'Day'",
       E::kSaveUpdatesFunction,
       u"Database: Work Updates Name: Daily Destination: Backups Tables: A Description: Day "
       u"Compression: 6"},
      {u"UNPUBLISH DATABASE Work", E::kUnpublishDatabaseFunction, u"Database: Work Tables: All Tables"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(test::U8(c.Text));
    const ECVLException error = Run(c.Text);
    ASSERT_EQ(error.GetErrorCode(), 0) << test::U8(error.GetMessage());
    const std::vector<std::u16string> logged = Events(kLogInformation, c.Function);
    // Guards the back() below, which is undefined on an empty vector.
    ASSERT_FALSE(logged.empty());
    // The two BACKUP cases share a function code, so after the second one the list holds both
    // events; the last is the one this case logged.
    EXPECT_EQ(test::U8(logged.back()), test::U8(c.Logged));
  }
}

TEST_F(MaintenanceStatements, ABackupRestoredBringsItsRowsBackAndAFailedRestoreLogsOnlyTheError) {
  ASSERT_EQ(Run(u"BACKUP DATABASE Work AS Nightly TO STORE Backups").GetErrorCode(), 0);
  WorkDatabase().Open(TCVLLockType::ltShared);
  Insert(u"A", {7});
  WorkDatabase().Close(false);
  // Shows that 7 really was added after the backup. Without this, finding 1 and 2 after the
  // restore would prove nothing.
  ASSERT_EQ(Amounts(u"A"), (TAmounts{1, 2, 7}));

  const ECVLException restored = Run(u"RESTORE DATABASE Work FROM Nightly IN STORE Backups TABLES A");
  ASSERT_EQ(restored.GetErrorCode(), 0) << test::U8(restored.GetMessage());
  EXPECT_EQ(Amounts(u"A"), (TAmounts{1, 2}));
  // Comparing the whole list also checks that exactly one event was logged, and its two "No"
  // values are the defaults of the clauses left out.
  EXPECT_EQ(Events(kLogInformation, TCVLLocalExprEvaluator::kRestoreDatabaseFunction),
            std::vector<std::u16string>{u"Database: Work Backup Name: Nightly Destination: Backups Tables: A "
                                        u"Catalog Included: No Published Tables Reset: No"});

  // A backup that is not there: the session logs the error under RESTORE's
  // function code, and no information event follows.
  const ECVLException missing = Run(u"RESTORE DATABASE Work FROM Weekly IN STORE Backups");
  ASSERT_NE(missing.GetErrorCode(), 0);
  const std::vector<std::u16string> errors =
      Events(kLogError, TCVLLocalExprEvaluator::kRestoreDatabaseFunction);
  ASSERT_EQ(errors.size(), 1U);
  // The one event is that of the successful restore above; a second would mean the failed one had
  // logged its own.
  EXPECT_EQ(Events(kLogInformation, TCVLLocalExprEvaluator::kRestoreDatabaseFunction).size(), 1U);
  EXPECT_EQ(Amounts(u"A"), (TAmounts{1, 2}));
}

TEST_F(MaintenanceStatements, ATransferOfAnotherDatabasesTableLeavesTheCurrentDatabaseAsItWas) {
  // Main has no table A: the two statements fail differently only when the
  // table is looked up in Work (this engine's sessions make no cursors, so
  // even the found table's transfer stops there).
  TCVLLocalExprEvaluator& evaluator = Evaluator();
  // Run is not used here because its guard ends before it returns, while the check of the current
  // database below needs the evaluator's context still bound after the statement.
  TCVLEvaluatorContextGuard bracket(evaluator, Context);
  std::vector<int32_t> codes;
  for (const char16_t* text : {u"EXPORT TABLE Work.A TO \"a.txt\" IN STORE Backups INCLUDE HEADERS",
                               u"IMPORT TABLE Work.Missing FROM \"a.txt\" IN STORE Backups"}) {
    SCOPED_TRACE(test::U8(text));
    TCVLExprParser parser;
    TCVLTextExpr expr;
    expr.SetExpression(text);
    parser.Initialize(expr);
    TCVLTokenTreePtr statement = parser.ParseStatement(TCVLExprParser::kDatabaseStatementOptions);
    evaluator.InitializeTokens(statement.get());
    codes.push_back(CatchCVL([&] { evaluator.EvaluateStatement(statement.get()); }).GetErrorCode());
    evaluator.ResetTokens(statement.get());
    EXPECT_EQ(evaluator.GetContext()->GetCurrentDatabaseManager(), Main);
    // SetUp left Work closed, so a statement that opened it to find the table must have closed it
    // again, even though it failed.
    EXPECT_FALSE(WorkDatabase().GetOpened());
  }
  EXPECT_NE(codes[0], 0);
  EXPECT_NE(codes[1], 0);
  EXPECT_NE(codes[0], codes[1]);
  EXPECT_EQ(Events(kLogError, TCVLLocalExprEvaluator::kExportTableFunction).size(), 1U);
  EXPECT_EQ(Events(kLogError, TCVLLocalExprEvaluator::kImportTableFunction).size(), 1U);
}

TEST_F(MaintenanceStatements, TableChecksReachTheCurrentDatabaseAndAnUnknownTableIsLoggedWithItsCode) {
  using E = TCVLLocalExprEvaluator;
  struct TCase {
    const char16_t* Table;
    const char16_t* Options;
    int32_t Function;
    int32_t OnA;  // the error on table A: OPTIMIZE needs an order
  };
  // These statements give a table name without a database, so Context is switched from Main to
  // Work, which stays open for the whole loop.
  Context.SetDatabaseManager(Session->OpenDatabase(u"Work", TCVLLockType::ltShared));
  for (const TCase& c : {TCase{u"VERIFY TABLE ", u" STRUCTURE ONLY", E::kVerifyTableFunction, 0},
                         TCase{u"REPAIR TABLE ", u"", E::kRepairTableFunction, 0},
                         TCase{u"OPTIMIZE TABLE ", u" NO BACKUP FILES", E::kOptimizeTableFunction, 100}}) {
    SCOPED_TRACE(test::U8(c.Table));
    // The pieces join to, for example, "VERIFY TABLE A STRUCTURE ONLY". Converting the middle one
    // to a string is needed, as two character pointers can't be added.
    const ECVLException done = Run(c.Table + std::u16string(u"A") + c.Options);
    EXPECT_EQ(done.GetErrorCode(), c.OnA) << test::U8(done.GetMessage());
    EXPECT_NE(Run(c.Table + std::u16string(u"Z") + c.Options).GetErrorCode(), 0);
    // Table Z fails for each statement and logs one error. OPTIMIZE also fails on A with code 100,
    // which makes two under its function code.
    EXPECT_EQ(Events(kLogError, c.Function).size(), c.OnA == 0 ? 1U : 2U);
  }
  // Ends the opening made before the loop, so that Amounts starts from a closed Work.
  Context.GetDatabaseManager()->Close(false);
  EXPECT_EQ(Amounts(u"A"), (TAmounts{1, 2}));
}

// A backup or update file's name stays one name inside the store: a path,
// ".", ".." or an absolute name is refused before any file is touched.
TEST_F(MaintenanceStatements, BackupAndUpdateFileNamesThatArePathsAreRefused) {
  ASSERT_EQ(Run(u"BACKUP DATABASE Work AS Nightly TO STORE Backups").GetErrorCode(), 0);
  ASSERT_EQ(Run(u"PUBLISH DATABASE Work TABLES A").GetErrorCode(), 0);
  ASSERT_EQ(Run(u"SAVE UPDATES FOR DATABASE Work AS Daily TO STORE Backups TABLES A").GetErrorCode(), 0);
  // The root holds the folders of Main, Work and the store, so a file that "../Nightly" put beside
  // the store folder would be found too.
  const std::filesystem::path root(Local.Folder.Bytes(""));
  const auto entries = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
      names.push_back(entry.path().string());
    // Directory iteration has no fixed order, so the names are sorted to make two listings
    // comparable. Only paths are compared, not contents.
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = entries();
  // An absolute path, but still below root, so that a file created there would appear in the
  // second listing.
  const std::u16string outside = UTF8ToUTF16((root / "Outside").string());
  const std::u16string statements[] = {
      u"BACKUP DATABASE Work AS %s TO STORE Backups",
      u"RESTORE DATABASE Work FROM %s IN STORE Backups",
      u"SAVE UPDATES FOR DATABASE Work AS %s TO STORE Backups TABLES A",
      u"LOAD UPDATES FOR DATABASE Work FROM %s IN STORE Backups",
  };
  for (const std::u16string& statement : statements) {
    for (const std::u16string& name : {std::u16string(u"../Nightly"), std::u16string(u"Sub/Nightly"),
                                       std::u16string(u".."), std::u16string(u"."), outside}) {
      // The double quotes make the parser take the path as one name: the first text becomes BACKUP
      // DATABASE Work AS "../Nightly" TO STORE Backups.
      const std::u16string text = FormatString(statement, {u"\"" + name + u"\""});
      SCOPED_TRACE(test::U8(text));
      const ECVLException error = Run(text);
      // The exact code matters: a RESTORE or LOAD from a name with no file behind it could fail
      // for that reason alone, and a check for any error would not tell the two apart.
      EXPECT_EQ(error.GetErrorCode(), kInvalidFileNameError) << test::U8(error.GetMessage());
    }
  }
  EXPECT_EQ(entries(), before);
  EXPECT_EQ(Amounts(u"A"), (TAmounts{1, 2}));
}

}  // namespace
}  // namespace cvl
