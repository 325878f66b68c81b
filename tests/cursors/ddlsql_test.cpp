// Catalog and configuration statements whose effect shows only when rows
// are read or written, run from their SQL text through a database's
// statement manager: CREATE TABLE ... AS a query and ... FROM [PUBLISHED]
// UPDATES (the structure from the query or the update records, the rows
// from running the query or reading the records), the switches of
// defaults, generated columns and triggers, privileges on tables, views
// and routines as a second user meets them (and rights changed by another
// process while his transaction is open), an update whose trigger
// changes the rows its walk reaches next, a column's type change over its
// rows, and a database named before the session has opened it.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/cvlcolumns.h"
#include "config/cvlindexes.h"
#include "config/cvlschema.h"
#include "config/cvltables.h"
#include "config/cvlusers.h"
#include "cursors/cvlcursorfactory.h"
#include "cursors/cvllocalcursor.h"
#include "evaluator/config_support.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlparam.h"
#include "foundation/cvlpath.h"
#include "foundation/cvlutf.h"
#include "storage/cvlprocmgr.h"
#include "storage/cvlscriptmgr.h"
#include "storage/cvlstmtmgr.h"
#include "support/cvltest.h"

namespace cvl {
namespace {

using test::U8;
using TRows = std::vector<std::vector<std::u16string>>;

/// An administrator session on disk whose evaluator runs queries, in the
/// database "Main" holding T (ID, Name) with three rows, and the local
/// store "Backups".
class FilledTables : public ::testing::Test {
 protected:
  void SetUp() override {
    Local.Engine.SetEvaluatorFactory(CursorEvaluatorFactory());
    Local.Engine.Open();
    Session = std::make_unique<test::TStoreSession>(Local.Engine);
    Session->Open(u"Tests", u"Main", u"");
    Session->Login(u"Administrator", u"Admin pw");
    Session->SetLocalObjectFactory(std::make_shared<TCVLLocalCursorFactory>());
    TCVLDatabaseContainer& definition =
        test::AddDatabase(*Session, u"Main", UTF8ToUTF16(Local.Folder.Bytes("Main")));
    // As CREATE DATABASE leaves it: the engine's own work (listing the
    // published updates) runs as the System user.
    Session->GetConfigManager()->BeginUpdate();
    definition.GrantDefaultPrivileges();
    Session->GetConfigManager()->EndUpdate();
    TCVLStore* store = BeginCreateStore(*Session, u"Backups");
    store->SetStoreType(kStoreTypeLocal);
    store->SetPath(UTF8ToUTF16(Local.Folder.Bytes("Store")));
    EndCreateStore(*Session, *store);
    Main = static_cast<TCVLLocalDatabaseManager*>(Session->OpenDatabase(u"Main", TCVLLockType::ltShared));
    Succeeds(u"CREATE TABLE T (ID INTEGER, Name VARCHAR(20), PRIMARY KEY (ID))");
    Succeeds(u"INSERT INTO T (ID, Name) VALUES (1, 'one'), (2, 'two'), (3, 'x')");
  }

  /// Prepares and runs Text in Database (Main when null; Param, when
  /// given, as its one parameter); answers the error it raised (code 0 for
  /// none). A cursor the statement gave is freed.
  ECVLException Run(const std::u16string& Text, const int32_t* Param = nullptr,
                    TCVLLocalDatabaseManager* Database = nullptr) {
    TCVLLocalDatabaseManager& database = Database != nullptr ? *Database : *Main;
    TCVLStatementManager* statement = nullptr;
    const ECVLException error = test::CatchCVL([&] {
      statement = database.PrepareStatement(Text);
      if (Param != nullptr) statement->GetParamValues().GetItem(0)->SetAsInteger(*Param);
      if (TCVLCursor* result = statement->Execute())
        database.FreePreparedObject(database.GetCursors(), result);
    });
    if (statement != nullptr) database.FreeStatementManager(statement);
    return error;
  }
  void Succeeds(const std::u16string& Text, const int32_t* Param = nullptr) {
    const ECVLException error = Run(Text, Param);
    ASSERT_EQ(error.GetErrorCode(), 0) << U8(Text) << ": " << U8(error.GetMessage());
  }

  TCVLBaseTable* Table(const std::u16string& Name) {
    return Main->GetCatalog().GetDefaultSchema().GetTables().FindByName(Name, false);
  }
  /// Closes Main and opens it again.
  void Reopen() {
    TCVLDatabaseManager* closing = Main;
    Session->CloseDatabase(closing);
    Main = static_cast<TCVLLocalDatabaseManager*>(Session->OpenDatabase(u"Main", TCVLLockType::ltShared));
  }
  /// The rows of a query's cursor: every column as text.
  static TRows CursorRows(TCVLCursor& Cursor) {
    TRows rows;
    std::unique_ptr<TCVLCursorRow> row = Cursor.CreateRow(false);
    for (Cursor.First(); !Cursor.GetEOF(); Cursor.Next()) {
      Cursor.GetCurrentRow(*row, false);
      TCVLRowValues& values = row->GetValues();
      std::vector<std::u16string> texts;
      for (int32_t i = 0; i < values.GetCount(); ++i)
        if (!values.GetRowValue(i).GetColumn().GetHidden())
          texts.push_back(values.GetItem(i)->GetNull() ? u"NULL" : values.GetItem(i)->GetAsString());
      rows.push_back(texts);
    }
    return rows;
  }
  /// The names of the table's visible columns.
  std::vector<std::u16string> Columns(const std::u16string& Name) {
    std::vector<std::u16string> names;
    if (Table(Name) == nullptr) return names;
    const TCVLColumns& columns = Table(Name)->GetColumns();
    for (int32_t i = 0; i < columns.GetCount(); ++i)
      if (!columns.GetColumn(i)->GetHidden()) names.push_back(columns.GetColumn(i)->GetName());
    return names;
  }
  /// The table's rows in physical order: the visible columns as text.
  TRows Rows(const std::u16string& Name) {
    TRows rows;
    TCVLLocalCursor cursor(Main->OpenTableManager(u"", Name, false), Name, true, false);
    std::unique_ptr<TCVLCursorRow> row = cursor.CreateRow(false);
    for (cursor.First(); !cursor.GetEOF(); cursor.Next()) {
      cursor.GetCurrentRow(*row, false);
      TCVLRowValues& values = row->GetValues();
      std::vector<std::u16string> texts;
      for (int32_t i = 0; i < values.GetCount(); ++i)
        if (!values.GetRowValue(i).GetColumn().GetHidden())
          texts.push_back(values.GetItem(i)->GetNull() ? u"NULL" : values.GetItem(i)->GetAsString());
      rows.push_back(texts);
    }
    return rows;
  }

  /// A session of the user Bob (added by the test), logged in.
  std::unique_ptr<test::TTestLocalSession> BobsSession() {
    auto bobs = Local.NewSession();
    bobs->Open(u"Tests", u"Bob's", u"");
    bobs->Login(u"Bob", u"Bob pw");
    bobs->SetLocalObjectFactory(std::make_shared<TCVLLocalCursorFactory>());
    return bobs;
  }
  static TCVLLocalDatabaseManager* OpenMain(test::TTestLocalSession& Other) {
    return static_cast<TCVLLocalDatabaseManager*>(Other.OpenDatabase(u"Main", TCVLLockType::ltShared));
  }

  test::TBasicLocalEngine<TCVLLocalEngineManager> Local;
  std::unique_ptr<test::TStoreSession> Session;
  TCVLLocalDatabaseManager* Main = nullptr;
};

// A session's temporary table keeps its rows from one statement to the
// next (each prepared, run and freed on its own) until it is dropped.
TEST_F(FilledTables, ATemporaryTableKeepsItsRowsBetweenStatements) {
  Succeeds(u"CREATE TEMPORARY TABLE Scratch (A INTEGER, B VARCHAR(10))");
  Succeeds(u"INSERT INTO Scratch (A, B) VALUES (1, 'x')");
  Succeeds(u"INSERT INTO Scratch (A, B) VALUES (2, 'y')");
  Succeeds(u"UPDATE Scratch SET B = 'z' WHERE A = 2");
  EXPECT_EQ(Rows(u"Scratch"), (TRows{{u"1", u"x"}, {u"2", u"z"}}));
  Succeeds(u"CREATE TABLE Kept AS SELECT A, B FROM Scratch WITH DATA");
  EXPECT_EQ(Rows(u"Kept"), (TRows{{u"1", u"x"}, {u"2", u"z"}}));
  TCVLBaseTable& scratch = *Main->GetCatalog().GetDefaultSchema().GetTemporaryTables().GetTable(0);
  const std::filesystem::path rowFile =
      U8(IncludeTrailingBackslash(Main->GetTablePath(scratch)) + scratch.GetInternalName() + u".CVLTbl");
  EXPECT_TRUE(std::filesystem::exists(rowFile)) << rowFile;
  Succeeds(u"DROP TABLE Scratch");
  EXPECT_FALSE(std::filesystem::exists(rowFile)) << rowFile;
  Succeeds(u"CREATE TEMPORARY TABLE Scratch (A INTEGER, B VARCHAR(10))");
  EXPECT_EQ(Rows(u"Scratch"), TRows{});
}

TEST_F(FilledTables, ATableMadeFromAQueryTakesItsColumnsAndWithDataItsRows) {
  struct TCase {
    const char16_t* Sql;
    const char16_t* Table;
    std::vector<std::u16string> Columns;
    TRows Rows;
  };
  const TCase cases[] = {
      {u"CREATE TABLE Big AS SELECT ID, ID * 10 AS Tenfold, Name FROM T WHERE ID > 1 WITH DATA",
       u"Big",
       {u"ID", u"Tenfold", u"Name"},
       {{u"2", u"20", u"two"}, {u"3", u"30", u"x"}}},
      {u"CREATE TABLE Shape AS SELECT ID, Name FROM T WITH NO DATA", u"Shape", {u"ID", u"Name"}, {}},
      {u"CREATE TABLE Counted AS SELECT COUNT(*) AS N FROM T WITH DATA", u"Counted", {u"N"}, {{u"3"}}},
      {u"CREATE TABLE Both AS (SELECT ID FROM T WHERE ID = 1 UNION SELECT ID FROM T WHERE ID = 3) WITH DATA",
       u"Both",
       {u"ID"},
       {{u"1"}, {u"3"}}},
  };
  for (const TCase& c : cases) {
    Succeeds(c.Sql);
    ASSERT_NE(Table(c.Table), nullptr) << U8(c.Sql);
    EXPECT_EQ(Columns(c.Table), c.Columns) << U8(c.Sql);
    EXPECT_EQ(Rows(c.Table), c.Rows) << U8(c.Sql);
  }
  // The source is untouched, and the new table is an ordinary one: it
  // takes further rows and keeps them after the database is reopened.
  EXPECT_EQ(Rows(u"T").size(), 3U);
  Succeeds(u"INSERT INTO Big (ID, Tenfold, Name) VALUES (9, 90, 'nine')");
  TCVLDatabaseManager* closing = Main;
  Session->CloseDatabase(closing);
  Main = static_cast<TCVLLocalDatabaseManager*>(Session->OpenDatabase(u"Main", TCVLLockType::ltShared));
  EXPECT_EQ(Rows(u"Big"), (TRows{{u"2", u"20", u"two"}, {u"3", u"30", u"x"}, {u"9", u"90", u"nine"}}));
}

TEST_F(FilledTables, TheQueryTakesTheStatementsParameters) {
  const int32_t above = 2;
  Succeeds(u"CREATE TABLE Above AS SELECT ID FROM T WHERE ID > ? WITH DATA", &above);
  EXPECT_EQ(Rows(u"Above"), (TRows{{u"3"}}));
}

TEST_F(FilledTables, AQueryThatFailsWhileItsRowsAreCopiedLeavesNoTable) {
  // The third row's name is no number.
  const ECVLException error = Run(u"CREATE TABLE Bad AS SELECT CAST(Name AS INTEGER) AS N FROM T WITH DATA");
  EXPECT_NE(error.GetErrorCode(), 0);
  EXPECT_EQ(Table(u"Bad"), nullptr);
  // The name is free again, also on disk.
  Succeeds(u"CREATE TABLE Bad AS SELECT ID AS N FROM T WITH DATA");
  EXPECT_EQ(Rows(u"Bad").size(), 3U);
}

// Each type change of a column converts that column's own values, in
// every row, and the converted values are what the reopened database holds.
TEST_F(FilledTables, AColumnsNewTypeConvertsItsOwnValuesWhichSurviveAReopen) {
  Succeeds(
      u"CREATE TABLE K (ID INTEGER, A VARCHAR(10), B INTEGER, C SMALLINT, D VARCHAR(10), E FLOAT, "
      u"PRIMARY KEY (ID))");
  Succeeds(
      u"INSERT INTO K (ID, A, B, C, D, E) VALUES (7, 'abc', 10, 5, '12', 1.5), (8, 'defgh', 20, NULL, "
      u"'34', -2.25), (9, NULL, -3, 6, NULL, 0)");
  struct TCase {
    const char16_t* Sql;
    TRows Rows;  // after the database was closed and opened again
  };
  const TCase cases[] = {
      {u"ALTER TABLE K ALTER COLUMN A AS VARCHAR(30)",
       {{u"7", u"abc", u"10", u"5", u"12", u"1.5"},
        {u"8", u"defgh", u"20", u"NULL", u"34", u"-2.25"},
        {u"9", u"NULL", u"-3", u"6", u"NULL", u"0"}}},
      {u"ALTER TABLE K ALTER COLUMN B AS BIGINT",
       {{u"7", u"abc", u"10", u"5", u"12", u"1.5"},
        {u"8", u"defgh", u"20", u"NULL", u"34", u"-2.25"},
        {u"9", u"NULL", u"-3", u"6", u"NULL", u"0"}}},
      {u"ALTER TABLE K ALTER COLUMN C AS INTEGER",
       {{u"7", u"abc", u"10", u"5", u"12", u"1.5"},
        {u"8", u"defgh", u"20", u"NULL", u"34", u"-2.25"},
        {u"9", u"NULL", u"-3", u"6", u"NULL", u"0"}}},
      {u"ALTER TABLE K ALTER COLUMN D AS INTEGER",
       {{u"7", u"abc", u"10", u"5", u"12", u"1.5"},
        {u"8", u"defgh", u"20", u"NULL", u"34", u"-2.25"},
        {u"9", u"NULL", u"-3", u"6", u"NULL", u"0"}}},
      {u"ALTER TABLE K ALTER COLUMN B AS VARCHAR(8)",
       {{u"7", u"abc", u"10", u"5", u"12", u"1.5"},
        {u"8", u"defgh", u"20", u"NULL", u"34", u"-2.25"},
        {u"9", u"NULL", u"-3", u"6", u"NULL", u"0"}}},
      {u"ALTER TABLE K ALTER COLUMN E AS VARCHAR(12), ALTER COLUMN C AS FLOAT",
       {{u"7", u"abc", u"10", u"5", u"12", u"1.5"},
        {u"8", u"defgh", u"20", u"NULL", u"34", u"-2.25"},
        {u"9", u"NULL", u"-3", u"6", u"NULL", u"0"}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.Sql));
    Succeeds(c.Sql);
    Reopen();
    EXPECT_EQ(Rows(u"K"), c.Rows);
  }
  EXPECT_EQ(Table(u"K")->GetColumns().FindColumn(u"D")->GetDataType(), kTypeInteger);
  EXPECT_EQ(Table(u"K")->GetColumns().FindColumn(u"B")->GetDataType(), kTypeChar);

  // A value its column's new type cannot hold fails the statement, and
  // the table stays as it was: its definition and every value.
  const TRows kept = Rows(u"K");
  for (const char16_t* sql : {u"ALTER TABLE K ALTER COLUMN A AS INTEGER",     // "abc" is no number
                              u"ALTER TABLE K ALTER COLUMN A AS VARCHAR(2)",  // "abc" is too long
                              u"ALTER TABLE K ALTER COLUMN D AS SMALLINT, ALTER COLUMN A AS INTEGER"}) {
    SCOPED_TRACE(U8(sql));
    EXPECT_EQ(Run(sql).GetErrorCode(), 1011);
    Reopen();
    EXPECT_EQ(Rows(u"K"), kept);
    const TCVLColumns& columns = Table(u"K")->GetColumns();
    EXPECT_EQ(columns.FindColumn(u"A")->GetDataType(), kTypeChar);
    EXPECT_EQ(columns.FindColumn(u"A")->GetLength(), 30);
    EXPECT_EQ(columns.FindColumn(u"D")->GetDataType(), kTypeInteger);
  }
}

// A database that a session has not opened yet is reached by its name: a
// table named with it in a query, and a script's USE.
TEST_F(FilledTables, ADatabaseTheSessionHasNotOpenedIsReachedByItsName) {
  test::AddDatabase(*Session, u"Other", UTF8ToUTF16(Local.Folder.Bytes("Other")));
  auto* other =
      static_cast<TCVLLocalDatabaseManager*>(Session->OpenDatabase(u"Other", TCVLLockType::ltShared));
  ASSERT_EQ(Run(u"CREATE TABLE Far (ID INTEGER, Name VARCHAR(10))", nullptr, other).GetErrorCode(), 0);
  ASSERT_EQ(Run(u"INSERT INTO Far (ID, Name) VALUES (5, 'five'), (6, 'six')", nullptr, other).GetErrorCode(),
            0);
  TCVLDatabaseManager* closing = other;
  Session->CloseDatabase(closing);

  struct TCase {
    const char* Name;
    std::u16string Sql;
    TRows Rows;
  };
  const TCase cases[] = {
      {"a qualified table", u"SELECT ID, Name FROM Other.Far ORDER BY ID", {{u"5", u"five"}, {u"6", u"six"}}},
      {"joined to a table of the current database",
       u"SELECT T.Name, F.Name FROM T INNER JOIN Other.Far F ON F.ID = T.ID + 4 ORDER BY T.ID",
       {{u"one", u"five"}, {u"two", u"six"}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A session of its own, which has opened Main alone.
    test::TStoreSession fresh(Local.Engine);
    fresh.Open(u"Fresh", u"Main", u"");
    fresh.Login(u"Administrator", u"Admin pw");
    fresh.SetLocalObjectFactory(std::make_shared<TCVLLocalCursorFactory>());
    auto* main = static_cast<TCVLLocalDatabaseManager*>(fresh.OpenDatabase(u"Main", TCVLLockType::ltShared));
    TCVLStatementManager* statement = nullptr;
    TRows rows;
    const ECVLException error = test::CatchCVL([&] {
      statement = main->PrepareStatement(c.Sql);
      TCVLCursor* cursor = statement->Execute();
      ASSERT_NE(cursor, nullptr);
      rows = CursorRows(*cursor);
      main->FreePreparedObject(main->GetCursors(), cursor);
    });
    if (statement != nullptr) main->FreeStatementManager(statement);
    EXPECT_EQ(error.GetErrorCode(), 0) << U8(error.GetMessage());
    EXPECT_EQ(rows, c.Rows);
  }

  test::TStoreSession fresh(Local.Engine);
  fresh.Open(u"Fresh", u"Main", u"");
  fresh.Login(u"Administrator", u"Admin pw");
  fresh.SetLocalObjectFactory(std::make_shared<TCVLLocalCursorFactory>());
  auto* main = static_cast<TCVLLocalDatabaseManager*>(fresh.OpenDatabase(u"Main", TCVLLockType::ltShared));
  TCVLScriptManager* script = nullptr;
  const ECVLException error = test::CatchCVL([&] {
    script = main->PrepareScript(
        u"SCRIPT (OUT N INTEGER)\r\nBEGIN\r\n  DECLARE c CURSOR FOR s;\r\n  USE Other;\r\n"
        u"  EXECUTE IMMEDIATE 'INSERT INTO Far (ID, Name) VALUES (7, ''seven'')';\r\n"
        u"  PREPARE s FROM 'SELECT COUNT(*) FROM Far';\r\n  OPEN c;\r\n  FETCH FIRST FROM c INTO N;\r\nEND");
    script->Execute();
    EXPECT_EQ(script->GetParamValues().GetItem(0)->GetAsInteger(), 3);
  });
  if (script != nullptr) main->FreeScriptManager(script);
  EXPECT_EQ(error.GetErrorCode(), 0) << U8(error.GetMessage());
}

// The statistics of a query's plan show the result's BLOB file only when
// the result has a BLOB column.
TEST_F(FilledTables, APlanShowsTheBlobBufferOnlyForAResultWithBlobColumns) {
  Succeeds(u"CREATE TABLE Notes (ID INTEGER, Body CLOB)");
  Succeeds(u"INSERT INTO Notes (ID, Body) VALUES (1, 'first')");
  struct TCase {
    const char16_t* Sql;
    bool Blob;
  };
  const TCase cases[] = {
      {u"SELECT ID, Name FROM T ORDER BY Name", false},
      {u"SELECT COUNT(*) FROM T", false},
      {u"SELECT ID FROM Notes ORDER BY ID", false},
      {u"SELECT ID, Body FROM Notes ORDER BY ID", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.Sql));
    TCVLStatementManager* statement = nullptr;
    std::string plan;
    const ECVLException error = test::CatchCVL([&] {
      statement = Main->PrepareStatement(c.Sql);
      statement->SetWantExecutionPlan(true);
      if (TCVLCursor* result = statement->Execute()) Main->FreePreparedObject(Main->GetCursors(), result);
      plan = U8(statement->GetExecutionPlan());
    });
    if (statement != nullptr) Main->FreeStatementManager(statement);
    ASSERT_EQ(error.GetErrorCode(), 0) << U8(error.GetMessage());
    EXPECT_NE(plan.find("Row buffer manager\r\n"), std::string::npos) << plan;
    EXPECT_NE(plan.find("Index Page buffer manager\r\n"), std::string::npos) << plan;
    EXPECT_EQ(plan.find("BLOB Block buffer manager") != std::string::npos, c.Blob) << plan;
  }
}

TEST_F(FilledTables, UpdateRecordsAreListedIntoTheNewTable) {
  Succeeds(u"PUBLISH DATABASE Main TABLES T");
  Succeeds(u"INSERT INTO T (ID, Name) VALUES (4, 'four')");
  Succeeds(u"DELETE FROM T WHERE ID = 1");
  const TRows kinds = {{u"T", u"Insert"}, {u"T", u"Delete"}};
  const auto listed = [&](const std::u16string& Name) {
    TRows rows;
    for (const std::vector<std::u16string>& row : Rows(Name)) rows.push_back({row.at(0), row.at(1)});
    return rows;
  };

  Succeeds(u"CREATE TABLE Pending FROM PUBLISHED UPDATES TABLES T");
  const std::vector<std::u16string> columns = {u"TableName", u"UpdateType", u"UpdateTimeStamp",
                                               u"Manifest",  u"KeyData",    u"RowData"};
  EXPECT_EQ(Columns(u"Pending"), columns);
  EXPECT_EQ(listed(u"Pending"), kinds);
  Succeeds(u"CREATE TABLE AllPending FROM PUBLISHED UPDATES");
  EXPECT_EQ(listed(u"AllPending"), kinds);

  Succeeds(u"SAVE UPDATES FOR DATABASE Main AS Daily TO STORE Backups TABLES T");
  Succeeds(u"CREATE TABLE Saved FROM UPDATES Daily IN STORE Backups");
  EXPECT_EQ(listed(u"Saved"), kinds);

  // An update file is named by a bare name inside its store; a missing
  // file fails too. Neither leaves a table.
  for (const char16_t* sql : {u"CREATE TABLE Outside FROM UPDATES \"../Daily\" IN STORE Backups",
                              u"CREATE TABLE Outside FROM UPDATES Missing IN STORE Backups"}) {
    EXPECT_NE(Run(sql).GetErrorCode(), 0) << U8(sql);
    EXPECT_EQ(Table(u"Outside"), nullptr) << U8(sql);
  }
  EXPECT_EQ(Run(u"CREATE TABLE Outside FROM UPDATES \"../Daily\" IN STORE Backups").GetErrorCode(),
            kInvalidFileNameError);
}

TEST_F(FilledTables, SwitchedOffDefaultsGeneratedColumnsAndTriggersDoNotActUntilSwitchedOnAgain) {
  Succeeds(u"CREATE TABLE W (ID INTEGER, D INTEGER DEFAULT 5, G INTEGER GENERATED ALWAYS AS ID * 2)");
  Succeeds(
      u"CREATE TRIGGER Refuse BEFORE INSERT ON W WHEN NEWROW.ID > 100 "
      u"BEGIN RAISE ERROR CODE 10001 MESSAGE 'refused'; END");
  struct TCase {
    const char16_t* Switch;
    int32_t ID;                       // inserted after the switch
    std::vector<std::u16string> Row;  // the row it gives; empty: the trigger refused it
  };
  const TCase cases[] = {
      {nullptr, 1, {u"1", u"5", u"2"}},
      {nullptr, 101, {}},
      {u"DISABLE DEFAULTS ON W", 2, {u"2", u"NULL", u"4"}},
      {u"DISABLE GENERATED ON W", 3, {u"3", u"NULL", u"NULL"}},
      {u"DISABLE TRIGGER Refuse ON W", 104, {u"104", u"NULL", u"NULL"}},
      {u"ENABLE TRIGGERS ON W", 105, {}},
      {u"DISABLE TRIGGERS ON W", 106, {u"106", u"NULL", u"NULL"}},
      {u"ENABLE TRIGGER Refuse ON W", 107, {}},
      {u"ENABLE DEFAULTS ON W", 8, {u"8", u"5", u"NULL"}},
      {u"ENABLE GENERATED ON W", 9, {u"9", u"5", u"18"}},
  };
  for (const TCase& c : cases) {
    if (c.Switch != nullptr) Succeeds(c.Switch);
    const std::u16string id = IntToString(c.ID);
    const ECVLException error = Run(u"INSERT INTO W (ID) VALUES (" + id + u")");
    const TRows rows = Rows(u"W");
    ASSERT_FALSE(rows.empty());
    if (c.Row.empty()) {
      EXPECT_EQ(error.GetErrorCode(), 10001) << U8(id);
      EXPECT_NE(rows.back().front(), id);
    } else {
      EXPECT_EQ(error.GetErrorCode(), 0) << U8(id) << ": " << U8(error.GetMessage());
      EXPECT_EQ(rows.back(), c.Row) << U8(id);
    }
  }
}

TEST_F(FilledTables, PrivilegesOnTablesViewsAndRoutinesDecideAnotherUsersNextStatement) {
  Succeeds(u"CREATE VIEW V AS SELECT ID FROM T");
  Succeeds(u"CREATE FUNCTION Twice(IN N INTEGER) RETURNS INTEGER BEGIN RETURN N * 2; END");
  Succeeds(u"CREATE PROCEDURE Touch() BEGIN END");
  test::AddUser(*Session, u"Bob");
  Session->GrantPrivilege(u"Bob", u"Main", TCVLPrivilegedConfigObjectType::otDatabase, kPrivilegeAll);
  auto bobs = BobsSession();
  auto* bobsMain = OpenMain(*bobs);
  struct TCase {
    const char16_t* Grant;
    const char16_t* Revoke;
    const char16_t* BobsStatement;
  };
  const TCase cases[] = {
      {u"GRANT SELECT ON TABLE T TO Bob", u"REVOKE SELECT ON TABLE T FROM Bob", u"SELECT ID FROM T"},
      {u"GRANT SELECT ON VIEW V TO Bob", u"REVOKE SELECT ON VIEW V FROM Bob", u"SELECT ID FROM V"},
      {u"GRANT EXECUTE ON FUNCTION Twice TO Bob", u"REVOKE EXECUTE ON FUNCTION Twice FROM Bob",
       u"SELECT Twice(2)"},
      {u"GRANT EXECUTE ON PROCEDURE Touch TO Bob", u"REVOKE EXECUTE ON PROCEDURE Touch FROM Bob", nullptr},
  };
  // A procedure is prepared by its name, as a client calls it.
  const auto callTouch = [&] {
    TCVLProcedureManager* procedure = nullptr;
    const ECVLException error = test::CatchCVL([&] {
      procedure = bobsMain->PrepareProcedure(u"Touch");
      procedure->Execute();
    });
    if (procedure != nullptr) bobsMain->FreeProcedureManager(procedure);
    return error;
  };
  for (const TCase& c : cases) {
    const auto bobRuns = [&] {
      return c.BobsStatement != nullptr ? Run(c.BobsStatement, nullptr, bobsMain) : callTouch();
    };
    const std::string what = c.BobsStatement != nullptr ? U8(c.BobsStatement) : "Touch";
    const ECVLException before = bobRuns();
    // Without a privilege the object is not even visible to him.
    EXPECT_NE(before.GetErrorCode(), 0) << what;
    EXPECT_NE(before.GetMessage().find(u"does not exist"), std::u16string::npos) << U8(before.GetMessage());
    Succeeds(c.Grant);
    const ECVLException granted = bobRuns();
    EXPECT_EQ(granted.GetErrorCode(), 0) << what << ": " << U8(granted.GetMessage());
    Succeeds(c.Revoke);
    const ECVLException revoked = bobRuns();
    EXPECT_EQ(revoked.GetErrorCode(), before.GetErrorCode()) << what;
  }
  // A table he sees, but may no longer change.
  Succeeds(u"GRANT SELECT, INSERT ON TABLE T TO Bob");
  const std::u16string insert = u"INSERT INTO T (ID, Name) VALUES (50, 'Bob')";
  const ECVLException inserted = Run(insert, nullptr, bobsMain);
  EXPECT_EQ(inserted.GetErrorCode(), 0) << U8(inserted.GetMessage());
  Succeeds(u"REVOKE INSERT ON TABLE T FROM Bob");
  EXPECT_EQ(Run(insert, nullptr, bobsMain).GetErrorCode(), 503);
  EXPECT_EQ(Run(u"SELECT ID FROM T", nullptr, bobsMain).GetErrorCode(), 0);
  EXPECT_EQ(Rows(u"T").size(), 4U);
}

// The privileges on the database, the roles and their members are the
// configuration's: what another session grants or revokes there decides a
// logged-in user's next statement as well, his database staying open.
TEST_F(FilledTables, DatabasePrivilegesRolesAndMembersChangedElsewhereDecideTheNextStatement) {
  test::AddUser(*Session, u"Bob");
  Session->GrantPrivilege(u"Bob", u"Main", TCVLPrivilegedConfigObjectType::otDatabase, kPrivilegeAll);
  auto bobs = BobsSession();
  auto* bobsMain = OpenMain(*bobs);
  struct TCase {
    const char16_t* Change;  // the administrator's
    const char16_t* BobsStatement;
    bool Allowed;
  };
  const TCase cases[] = {
      {u"REVOKE CREATE ON DATABASE Main FROM Bob", u"CREATE TABLE B1 (ID INTEGER)", false},
      {u"GRANT CREATE ON DATABASE Main TO Bob", u"CREATE TABLE B1 (ID INTEGER)", true},
      {u"REVOKE CREATE ON DATABASE Main FROM Bob", u"CREATE TABLE B2 (ID INTEGER)", false},
      {u"CREATE ROLE Clerks", u"CREATE TABLE B2 (ID INTEGER)", false},
      {u"GRANT CREATE ON DATABASE Main TO Clerks", u"CREATE TABLE B2 (ID INTEGER)", false},
      {u"GRANT Clerks TO Bob", u"CREATE TABLE B2 (ID INTEGER)", true},
      {u"REVOKE CREATE ON DATABASE Main FROM Clerks", u"CREATE TABLE B3 (ID INTEGER)", false},
      {u"GRANT SELECT, INSERT ON TABLE T TO Clerks", u"INSERT INTO T (ID, Name) VALUES (60, 'Bob')", true},
      {u"REVOKE Clerks FROM Bob", u"INSERT INTO T (ID, Name) VALUES (61, 'Bob')", false},
      {u"GRANT Clerks TO Bob", u"INSERT INTO T (ID, Name) VALUES (62, 'Bob')", true},
  };
  for (const TCase& c : cases) {
    Succeeds(c.Change);
    const ECVLException error = Run(c.BobsStatement, nullptr, bobsMain);
    if (c.Allowed) {
      EXPECT_EQ(error.GetErrorCode(), 0) << U8(c.Change) << ": " << U8(error.GetMessage());
    } else {
      EXPECT_NE(error.GetErrorCode(), 0) << U8(c.Change) << " / " << U8(c.BobsStatement);
    }
  }
  EXPECT_EQ(Rows(u"T").size(), 5U);
}

// Rights that another process changes while a user's transaction is open
// reach him when it ends: inside it the rights read at its start decide
// every statement, prepared before it or in it; his next statement outside
// a transaction, or his next transaction from its start, meets the change.
TEST_F(FilledTables, RightsChangedByAnotherProcessHoldFromTheEndOfTheUsersTransaction) {
  test::AddUser(*Session, u"Bob");
  Session->GrantPrivilege(u"Bob", u"Main", TCVLPrivilegedConfigObjectType::otDatabase, kPrivilegeAll);
  Succeeds(u"CREATE ROLE Clerks");
  Succeeds(u"GRANT SELECT, INSERT ON TABLE T TO Clerks");
  Succeeds(u"GRANT Clerks TO Bob");
  auto bobs = BobsSession();
  auto* bobsMain = OpenMain(*bobs);
  // An administrator in another process takes Bob out of Clerks, puts him
  // back and takes him out again, each time when told.
  const std::u16string config = Local.Engine.GetSettings().GetConfigPath();
  test::TChild other([&](test::TChild& Self) {
    test::WithOtherProcessAdmin(config, [&](test::TTestLocalSession& Admin) {
      for (const bool grant : {false, true, false}) {
        Self.AwaitParent();
        if (grant) {
          Admin.GrantRole(u"Bob", u"Clerks");
        } else {
          Admin.RevokeRole(u"Bob", u"Clerks");
        }
        Self.Report(grant ? 'G' : 'R');
      }
    });
  });
  const auto change = [&](char Done) {
    other.Release();
    EXPECT_EQ(other.AwaitReport(), Done);
  };
  TCVLStatementManager* insert = bobsMain->PrepareStatement(u"INSERT INTO T (ID, Name) VALUES (?, 'Bob')");
  TCVLScopeExit freeInsert([&] { bobsMain->FreeStatementManager(insert); });
  const auto prepared = [&](int32_t Id) {
    return test::CatchCVL([&] {
             insert->GetParamValues().GetItem(0)->SetAsInteger(Id);
             insert->Execute();
           })
        .GetErrorCode();
  };
  const auto fresh = [&](int32_t Id) {
    return Run(u"INSERT INTO T (ID, Name) VALUES (?, 'New')", &Id, bobsMain).GetErrorCode();
  };
  bobsMain->StartTransaction({}, -1);
  EXPECT_EQ(prepared(60), 0);
  change('R');
  EXPECT_EQ(prepared(61), 0);
  EXPECT_EQ(fresh(62), 0);
  bobsMain->Commit(false, false);
  EXPECT_EQ(prepared(63), 503);
  // No statement between the grant and the start of the transaction.
  change('G');
  bobsMain->StartTransaction({}, -1);
  EXPECT_EQ(prepared(64), 0);
  change('R');
  EXPECT_EQ(fresh(65), 0);
  bobsMain->Rollback();
  bobsMain->StartTransaction({}, -1);
  EXPECT_EQ(prepared(66), 503);
  EXPECT_NE(fresh(67), 0);  // T is not even found
  bobsMain->Rollback();
  EXPECT_EQ(other.Join(), 0);
  std::vector<std::u16string> ids;
  for (const std::vector<std::u16string>& row : Rows(u"T")) ids.push_back(row.at(0));
  EXPECT_EQ(ids, (std::vector<std::u16string>{u"1", u"2", u"3", u"60", u"61", u"62"}));
}

// An update's trigger changes the row the update reaches next: the walk
// writes that row from the trigger's values, not from those it held before
// (the rows of the range are locked ahead of the walk, and the trigger's
// own update of the next row takes its lock within them).
TEST_F(FilledTables, AnUpdateWritesTheRowsItsTriggerChangedAheadOfItsWalk) {
  Succeeds(u"CREATE TABLE N (ID INTEGER, X INTEGER, Y INTEGER)");
  Succeeds(
      u"INSERT INTO N (ID, X, Y) VALUES (1, 0, 0), (2, 0, 0), (3, 0, 0), (4, 0, 0), (5, 0, 0), (6, 0, 0)");
  Succeeds(
      u"CREATE TRIGGER Ahead AFTER UPDATE ON N WHEN NEWROW.Y = OLDROW.Y "
      u"BEGIN EXECUTE IMMEDIATE 'UPDATE N SET Y = Y + 10 WHERE ID = ?' USING OLDROW.ID + 1; END");
  Succeeds(u"UPDATE N SET X = X + 1 WHERE ID BETWEEN 2 AND 5");
  EXPECT_EQ(Rows(u"N"), (TRows{{u"1", u"0", u"0"},
                               {u"2", u"1", u"0"},
                               {u"3", u"1", u"10"},
                               {u"4", u"1", u"10"},
                               {u"5", u"1", u"10"},
                               {u"6", u"0", u"10"}}));
}

}  // namespace
}  // namespace cvl
