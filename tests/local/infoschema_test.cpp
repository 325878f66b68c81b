// The Information schema of a database: its 25 tables, what each lists for
// an administrator and for another user, and when a table is filled again.
// Tables are filled and read through real table managers over the
// database's memory files.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/catalog_support.h"
#include "config/cvlcatalog.h"
#include "config/cvlconstraints.h"
#include "config/cvldatabases.h"
#include "config/cvlroutines.h"
#include "config/cvlschema.h"
#include "config/cvlusers.h"
#include "config/cvlviews.h"
#include "local/cvlinfoschema.h"
#include "local_support.h"
#include "tables/cvlrowfile.h"
#include "tables/cvltablemgr.h"

namespace cvl {
namespace {

using test::AddUser;

using test::TLocalEngine;
using test::TTestDatabaseManager;
using test::U8;

/// One row: column name to text (no value: NULL).
using TRow = std::map<std::u16string, std::optional<std::u16string>>;

// Adds an in-memory database to the session's configuration and returns it. The reference stays
// valid after release() because the databases collection then owns the object.
TCVLDatabaseContainer& AddMemoryDatabase(TCVLLocalSessionManager& Session, const std::u16string& Name) {
  // The change is bracketed by BeginUpdate and EndUpdate of the configuration manager, with the
  // finished object added in between.
  Session.GetConfigManager()->BeginUpdate();
  std::unique_ptr<TCVLConfigObject> made(
      Session.GetConfig()->GetDatabases().GetNewObject(Session.GetCurrentUser()));
  auto& database = static_cast<TCVLDatabaseContainer&>(*made);
  database.SetName(Name);
  database.SetInMemory(true);
  Session.GetConfig()->GetDatabases().Add(made.release());
  Session.GetConfigManager()->EndUpdate();
  return database;
}

/// Gives each appended row the next row ID when the insert leaves it
/// empty, as the table manager's full row operations do.
class TNumberingManager : public TCVLTableManager {
 public:
  using TCVLTableManager::TCVLTableManager;
  // Item 0 is the row ID. Only a null one is replaced, counting from 1; a row that brings its own
  // ID keeps it and does not move the counter.
  void InsertRow(TCVLRowValues& NewRowValues, int32_t& NewRowNumber, int32_t& NewRowVersion,
                 int32_t& NewRowUpdateCounter, bool KeepExistingValues) override {
    if (NewRowValues.GetItem(0)->GetNull()) NewRowValues.GetItem(0)->SetAsInteger(++FLastRowID);
    TCVLTableManager::InsertRow(NewRowValues, NewRowNumber, NewRowVersion, NewRowUpdateCounter,
                                KeepExistingValues);
  }

 private:
  // Belongs to one manager, so a table opened again through a new manager starts once more at 1.
  int32_t FLastRowID = 0;
};

// Opens an in-memory database "Sales" as administrator and reads its Information tables through
// managers of its own, so a test decides exactly when the change check runs.
class InformationSchema : public ::testing::Test {
 protected:
  // The order matters: the database must exist before its manager is asked for, and the manager is
  // opened before its catalog and Information schema are used.
  InformationSchema() : Session(Engine.AdminSession()) {
    TCVLDatabaseContainer& database = AddMemoryDatabase(*Session, u"Sales");
    Manager = &static_cast<TTestDatabaseManager&>(Session->GetDatabaseManager(database));
    Manager->Open(TCVLLockType::ltShared);
    Catalog = database.GetCatalog();
    Info = &Manager->GetInformationSchema();
  }
  // The table managers were built on the database manager, so they are closed and destroyed here
  // while the session behind it still lives.
  ~InformationSchema() override {
    for (auto& [name, manager] : Managers) manager->Close(true, false, false);
    Managers.clear();
  }

  TCVLBaseTable& InformationTable(const std::u16string& Name) {
    return *static_cast<TCVLBaseTable*>(Catalog->GetInformationSchema().GetTables().FindByName(Name, true));
  }

  /// The table's manager, opened once and kept.
  TCVLTableManager& Open(const std::u16string& Name) {
    // The map's operator[] adds an empty slot for a new name; the reference lets the code below
    // fill that slot, so later calls find the same manager.
    std::unique_ptr<TCVLTableManager>& manager = Managers[Name];
    if (!manager) {
      TCVLBaseTable& table = InformationTable(Name);
      // An Information table has no columns until it is first looked up. They must be built before
      // a manager is opened on it.
      table.CheckDynamicCreation();
      manager = std::make_unique<TNumberingManager>(Manager, &table);
      manager->Open(false);
    }
    return *manager;
  }

  /// The table's rows after the change check of a query.
  std::vector<TRow> Query(const std::u16string& Name) {
    TCVLTableManager& manager = Open(Name);
    // The fill happens here, not in Open: the check loads the table when it is not marked as
    // loaded or the user has changed, and otherwise leaves the rows alone.
    Info->CheckInformationLoad(manager, true);
    std::vector<TRow> rows;
    test::ForEachLiveRow(manager, [&](TCVLRowsetRowValues& Values) {
      TRow read;
      // Starts at 1 because column 0 is the row ID, which the tests do not compare.
      for (int32_t i = 1; i < manager.GetColumns().GetCount(); ++i) {
        const TCVLValue& value = *Values.GetItem(i);
        read[manager.GetColumns().GetColumn(i)->GetName()] =
            value.GetNull() ? std::nullopt : std::optional<std::u16string>(value.GetAsString());
      }
      rows.push_back(read);
    });
    return rows;
  }

  /// The rows whose Column holds Value.
  std::vector<TRow> Where(const std::u16string& Table, const std::u16string& Column,
                          const std::u16string& Value) {
    // Filters after reading the whole table. A NULL equals no text, so such rows drop out; a
    // misspelled column name also reads as NULL and gives an empty result, not an error.
    std::vector<TRow> found;
    for (TRow& row : Query(Table))
      if (row[Column] == Value) found.push_back(row);
    return found;
  }

  /// "Orders" (ID Integer, Note VarChar(20), Amount Decimal(19,2)) with a
  /// primary key on ID, an index on Note and a check on Amount.
  TCVLBaseTable& AddOrders() {
    // AddTable supplies the ID column. With the row ID at position 0, ID is column 1, Note 2 and
    // Amount 3, which are the positions used below.
    TCVLBaseTable& orders = test::AddTable(*Catalog, u"Orders", {u"ID"});
    orders.GetColumns().AddColumn(u"Note", kTypeChar, kSubTypeNone, 20);
    orders.GetColumns().AddColumn(u"Amount", kTypeDecimal, kSubTypeNone, 0, 2);
    std::unique_ptr<TCVLConstraint> key =
        orders.GetConstraints().NewConstraint(u"Key", kConstraintTypePrimaryKey);
    key->GetConstraintColumns()->AddConstraintColumn(orders.GetColumns().GetColumn(1));
    // Add gets the plain pointer and release() follows only once it has returned, so the
    // unique_ptr still frees the constraint if Add throws. The check and the index below are
    // handed over in the same way.
    orders.GetConstraints().Add(key.get());
    key.release();
    std::unique_ptr<TCVLConstraint> check =
        orders.GetConstraints().NewConstraint(u"Positive", kConstraintTypeCheck);
    check->GetCheckExpr()->SetExpression(u"Amount > 0");
    orders.GetConstraints().Add(check.get());
    check.release();
    std::unique_ptr<TCVLIndex> index = orders.GetIndexes().NewIndex(u"ByNote", kIndexTypeOrdinary);
    // Column 2 is Note.
    index->GetColumns().AddIndexColumn(orders.GetColumns().GetColumn(2));
    orders.GetIndexes().Add(index.get());
    index.release();
    return orders;
  }

  // Declared first and so destroyed last, after the session and the table managers that depend on
  // it.
  TLocalEngine Engine;
  std::unique_ptr<test::TTestLocalSession> Session;
  // This pointer and the next two refer to objects reached through the session; the fixture does
  // not free them.
  TTestDatabaseManager* Manager = nullptr;
  TCVLCatalog* Catalog = nullptr;
  TCVLInformationSchema* Info = nullptr;
  std::map<std::u16string, std::unique_ptr<TCVLTableManager>> Managers;
};

TEST_F(InformationSchema, TheTwentyFiveTablesAreReadOnlySystemTablesInCreationOrder) {
  const std::vector<std::u16string> expected = {u"SchemaObjects",       u"SchemaDifference",
                                                u"Dependencies",        u"Tables",
                                                u"TemporaryTables",     u"TablePrivileges",
                                                u"TableColumns",        u"Constraints",
                                                u"ConstraintColumns",   u"Indexes",
                                                u"IndexColumns",        u"Triggers",
                                                u"TriggerColumns",      u"Views",
                                                u"TemporaryViews",      u"ViewPrivileges",
                                                u"ViewColumns",         u"ViewIndexes",
                                                u"ViewIndexColumns",    u"Procedures",
                                                u"ProcedurePrivileges", u"ProcedureParams",
                                                u"Functions",           u"FunctionPrivileges",
                                                u"FunctionParams"};
  // The lookup by name would pass in any order, so the names are compared as a list to fix the
  // creation order too.
  EXPECT_EQ(test::Names(Catalog->GetInformationSchema().GetTables()), expected);
  for (const std::u16string& name : expected) {
    TCVLBaseTable& table = InformationTable(name);
    EXPECT_TRUE(table.GetSystemObject() && table.GetTemporary() && table.GetReadOnly()) << U8(name);
    // Asking for a table's flags does not load it.
    EXPECT_FALSE(table.GetTableLoaded());
    EXPECT_EQ(table.GetColumns().GetCount(), 0) << "built only when first looked up";
  }
  // A second build adds nothing; a database without the schema gets none.
  Info->CreateInformationSchema();
  EXPECT_EQ(Catalog->GetInformationSchema().GetTables().GetCount(), 25);
  TCVLCatalog other(Session->GetConfig());
  // The last argument is what differs: with false, the create call leaves the catalog without
  // tables and the created mark unset.
  TCVLInformationSchema none(*Session, other, false);
  none.CreateInformationSchema();
  EXPECT_EQ(other.GetInformationSchema().GetTables().GetCount(), 0);
  EXPECT_FALSE(none.GetInformationSchemaCreated());
}

TEST_F(InformationSchema, ATableShowsAfterTheCatalogChangedAndAnUnchangedCatalogIsNotReread) {
  // The catalog has no tables yet, but this query still fills and marks the table: an empty result
  // counts as loaded.
  EXPECT_TRUE(Query(u"Tables").empty());
  TCVLBaseTable& tables = InformationTable(u"Tables");
  EXPECT_TRUE(tables.GetTableLoaded());
  EXPECT_TRUE(Open(u"Tables").GetKeepOpenValue());
  // Changes the catalog objects directly, without telling the Information schema, so the next
  // query still answers from the old fill.
  AddOrders();
  EXPECT_TRUE(Query(u"Tables").empty()) << "still loaded: not filled again";
  // Takes the loaded mark away, so the next query fills the table again and finds Orders.
  Info->CatalogChanged();
  const std::vector<TRow> rows = Query(u"Tables");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at(u"Name"), u"Orders");
  EXPECT_EQ(rows[0].at(u"Description"), std::nullopt);
  EXPECT_EQ(rows[0].at(u"PublishID"), std::nullopt) << "not published";
  EXPECT_EQ(rows[0].at(u"Published"), u"FALSE");
  EXPECT_NE(rows[0].at(u"CreateSQL")->find(u"Orders"), std::u16string::npos);
  // Closing the manager clears the mark: the rows do not outlive it.
  Managers.at(u"Tables")->Close(true, false, false);
  Managers.erase(u"Tables");
  EXPECT_FALSE(tables.GetTableLoaded());
  // Open makes a new manager here, since the old one was erased. One row, not two, shows that the
  // fill started from an empty table.
  EXPECT_EQ(Query(u"Tables").size(), 1u);
}

TEST_F(InformationSchema, ColumnsCountFromOneWithoutTheRowIDWhileIndexColumnsCountFromZero) {
  AddOrders();
  const std::vector<TRow> columns = Where(u"TableColumns", u"TableName", u"Orders");
  // Three rows for four columns: the row ID is left out. The size is asserted because the loop
  // below indexes both lists together.
  ASSERT_EQ(columns.size(), 3u);
  struct TExpected {
    const char16_t* Name;
    const char16_t* Type;
    std::optional<std::u16string> Length, Precision, Scale, Collation;
    const char16_t* OrdinalPos;
  };
  // What does not apply to a type is NULL, not zero: an Integer has scale 0 but no precision, a
  // VarChar has only length and collation, a Decimal(19,2) has precision 19 and scale 2.
  const TExpected expected[] = {
      {u"ID", u"Integer", std::nullopt, std::nullopt, u"0", std::nullopt, u"1"},
      {u"Note", u"VarChar", u"20", std::nullopt, std::nullopt, Session->GetCollationName(0), u"2"},
      {u"Amount", u"Decimal", std::nullopt, u"19", u"2", std::nullopt, u"3"},
  };
  // Compares by position, so the rows must also come out in column order.
  for (size_t i = 0; i < columns.size(); ++i) {
    SCOPED_TRACE(U8(expected[i].Name));
    EXPECT_EQ(columns[i].at(u"Name"), expected[i].Name);
    EXPECT_EQ(columns[i].at(u"Type"), expected[i].Type);
    EXPECT_EQ(columns[i].at(u"Length"), expected[i].Length);
    EXPECT_EQ(columns[i].at(u"Precision"), expected[i].Precision);
    EXPECT_EQ(columns[i].at(u"Scale"), expected[i].Scale);
    EXPECT_EQ(columns[i].at(u"Collation"), expected[i].Collation);
    EXPECT_EQ(columns[i].at(u"OrdinalPos"), expected[i].OrdinalPos);
    EXPECT_EQ(columns[i].at(u"Nullable"), u"TRUE");
  }
  const std::vector<TRow> indexColumns = Where(u"IndexColumns", u"IndexName", u"ByNote");
  ASSERT_EQ(indexColumns.size(), 1u);
  EXPECT_EQ(indexColumns[0].at(u"ColumnName"), u"Note");
  // Note is the second column of its table (position 2 above) but the first of this index, counted
  // as 0.
  EXPECT_EQ(indexColumns[0].at(u"OrdinalPos"), u"0");
  const std::vector<TRow> keyColumns = Where(u"ConstraintColumns", u"ConstraintName", u"Key");
  ASSERT_EQ(keyColumns.size(), 1u);
  // The key's only column, ID, likewise has 0 here and 1 in TableColumns.
  EXPECT_EQ(keyColumns[0].at(u"OrdinalPos"), u"0");
}

TEST_F(InformationSchema, ACheckConstraintHasItsExpressionAndNoConstraintColumns) {
  AddOrders();
  const std::vector<TRow> checks = Where(u"Constraints", u"Name", u"Positive");
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_EQ(checks[0].at(u"Type"), u"Check");
  EXPECT_EQ(checks[0].at(u"CheckExpr"), u"Amount > 0");
  // A check is not backed by an index, so this column is NULL.
  EXPECT_EQ(checks[0].at(u"EnforcingIndex"), std::nullopt);
  EXPECT_TRUE(Where(u"ConstraintColumns", u"ConstraintName", u"Positive").empty());
  const std::vector<TRow> keys = Where(u"Constraints", u"Name", u"Key");
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].at(u"Type"), u"Primary Key");
  // The reverse case: a primary key has no expression, and that shows as NULL rather than as empty
  // text.
  EXPECT_EQ(keys[0].at(u"CheckExpr"), std::nullopt);
}

TEST_F(InformationSchema, AFunctionsScaleIsOnlyShownForADecimalResult) {
  TCVLSchema& schema = Catalog->GetDefaultSchema();
  // Two functions that differ in their result type: Integer here and Decimal(19,2) below.
  test::CreateRoutine<TCVLFunction>(
      *Catalog, schema.GetFunctions(), u"Twice",
      u"FUNCTION \"Twice\" (IN \"A\" INTEGER) RETURNS INTEGER BEGIN RETURN A * 2; END");
  test::CreateRoutine<TCVLFunction>(
      *Catalog, schema.GetFunctions(), u"Half",
      u"FUNCTION \"Half\" (IN \"A\" DECIMAL(19,2)) RETURNS DECIMAL(19,2) BEGIN RETURN A / 2; END");
  const std::vector<TRow> twice = Where(u"Functions", u"Name", u"Twice");
  ASSERT_EQ(twice.size(), 1u);
  EXPECT_EQ(twice[0].at(u"Type"), u"Integer");
  // The same Integer type gives NULL here as a result but 0 below as a parameter; the two tables
  // treat scale differently.
  EXPECT_EQ(twice[0].at(u"Scale"), std::nullopt);
  EXPECT_EQ(twice[0].at(u"NumParams"), u"1");
  EXPECT_EQ(twice[0].at(u"Implementation"), u"SQL");
  EXPECT_EQ(Where(u"Functions", u"Name", u"Half")[0].at(u"Scale"), u"2");
  const std::vector<TRow> param = Where(u"FunctionParams", u"FunctionName", u"Twice");
  ASSERT_EQ(param.size(), 1u);
  EXPECT_EQ(param[0].at(u"Scale"), u"0") << "a parameter shows an Integer's scale";
  EXPECT_EQ(param[0].at(u"Mode"), u"In");
  // Parameters count from zero, like index columns and unlike table columns.
  EXPECT_EQ(param[0].at(u"OrdinalPos"), u"0");
}

TEST_F(InformationSchema, AnotherUserSeesOnlyWhatTheyMaySelectAndNoBodiesTheyDoNotOwn) {
  TCVLUser& bob = AddUser(*Session, u"Bob");
  TCVLBaseTable& orders = AddOrders();
  // Gets no grant for Bob, so it must be missing from his lists.
  test::AddTable(*Catalog, u"Secret", {u"X"});
  // Builds the table's columns before the privilege is granted on it.
  orders.CheckDynamicCreation();
  orders.GrantPrivilege(nullptr, &bob, kPrivilegeSelect);
  TCVLView& view = test::AddView(*Catalog, u"Big", u"SELECT \"ID\" FROM \"Orders\" WHERE \"Amount\" > 100");
  view.GrantPrivilege(nullptr, &bob, kPrivilegeSelect);
  // The administrator's queries come first on purpose: both tables are now loaded with his rows,
  // so Bob's results depend on a new fill.
  ASSERT_EQ(Query(u"Views").at(0).at(u"Definition"), view.GetDefinition().GetExpression())
      << "the administrator sees the body";
  ASSERT_EQ(Query(u"Tables").size(), 2u);

  Session->SetCurrentUser(&bob);
  // The effective user changed: every table is filled again for Bob.
  const std::vector<TRow> tables = Query(u"Tables");
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].at(u"Name"), u"Orders");
  EXPECT_TRUE(Where(u"TableColumns", u"TableName", u"Secret").empty());
  // This loop would also pass with no rows at all, so the next line checks that Bob does see a
  // privilege on Orders.
  for (const TRow& privilege : Query(u"TablePrivileges")) EXPECT_EQ(privilege.at(u"GrantedTo"), u"Bob");
  EXPECT_FALSE(Where(u"TablePrivileges", u"Name", u"Orders").empty());
  const std::vector<TRow> views = Query(u"Views");
  ASSERT_EQ(views.size(), 1u);
  // The view is still listed, since Bob may select from it, but its body and both SQL texts are
  // NULL because he does not own it.
  EXPECT_EQ(views[0].at(u"Definition"), std::nullopt);
  EXPECT_EQ(views[0].at(u"CreateSQL"), std::nullopt);
  EXPECT_EQ(views[0].at(u"DropSQL"), std::nullopt);
  EXPECT_EQ(Session->GetCurrentUser(), &bob) << "the System user is popped after the fill";
}

TEST_F(InformationSchema, DependenciesNameBothSidesAndHideWhatTheUserMayNotSee) {
  TCVLUser& bob = AddUser(*Session, u"Bob");
  TCVLBaseTable& orders = AddOrders();
  orders.CheckDynamicCreation();
  orders.GrantPrivilege(nullptr, &bob, kPrivilegeSelect);
  // Bob may select from Orders but gets nothing on this view, so a dependency between the two has
  // one side hidden from him.
  test::AddView(*Catalog, u"Big", u"SELECT \"ID\" FROM \"Orders\" WHERE \"Amount\" > 100");
  bool viewRow = false;
  for (const TRow& row : Where(u"Dependencies", u"Name", u"Orders")) {
    EXPECT_EQ(row.at(u"Type"), u"Table");
    // Orders may have other dependents; only the row for Big sets the flag, and only when its type
    // is View.
    if (row.at(u"DependentName") == u"Big") viewRow = row.at(u"DependentType") == u"View";
  }
  EXPECT_TRUE(viewRow);
  const std::vector<TRow> objects = Where(u"SchemaObjects", u"Name", u"Big");
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0].at(u"Type"), u"View");
  EXPECT_NE(objects[0].at(u"DropSQL")->find(u"DROP VIEW"), std::u16string::npos);

  Session->SetCurrentUser(&bob);
  EXPECT_TRUE(Where(u"Dependencies", u"DependentName", u"Big").empty());
  EXPECT_TRUE(Where(u"SchemaObjects", u"Name", u"Big").empty());
  // Shows that the empty results above come from the missing privilege and not from an empty
  // table.
  EXPECT_EQ(Where(u"SchemaObjects", u"Name", u"Orders").size(), 1u);
}

TEST_F(InformationSchema, AFailedFillLeavesTheTableNotLoadedEmptyAndTheUserRestored) {
  // A session's temporary table whose name does not fit "Name".
  const std::u16string longName(50, u'T');
  auto temporary = std::make_unique<TCVLBaseTable>(Session->GetConfig(), nullptr, Catalog);
  temporary->SetTemporary(true);
  temporary->SetTemporaryForSession(true);
  temporary->SetName(longName);
  temporary->CreateSystemColumns();
  Catalog->GetDefaultSchema().GetTemporaryTables().Add(temporary.get());
  // The collection now owns the table; the reference is kept so that the name can be changed
  // further down.
  TCVLBaseTable& table = *temporary.release();
  // Only opens the manager. The fill is started separately below, so its error can be caught and
  // the state looked at afterwards.
  TCVLTableManager& manager = Open(u"TemporaryTables");
  TCVLUser* admin = Session->GetCurrentUser();
  // The fill fails on the long name. The checks that follow cover what it must undo: the loaded
  // mark, the rows and the switched user.
  EXPECT_THROW(Info->CheckInformationLoad(manager, true), ECVLException);
  EXPECT_FALSE(InformationTable(u"TemporaryTables").GetTableLoaded());
  // The failure does not undo keeping the manager open, so the same manager serves the next
  // attempt.
  EXPECT_TRUE(manager.GetKeepOpenValue());
  EXPECT_EQ(manager.GetRowCount(), 0);
  EXPECT_EQ(Session->GetCurrentUser(), admin);
  // With a name that fits, nothing stands in the way of the next fill, and the missing mark makes
  // the next query start one.
  table.SetName(u"Scratch");
  const std::vector<TRow> rows = Query(u"TemporaryTables");
  ASSERT_EQ(rows.size(), 1u) << "the next check fills it from empty";
  EXPECT_EQ(rows[0].at(u"Name"), u"Scratch");
}

/// The rows of an Information table opened through the database manager
/// (its change check fills it), as names in the "Name" column.
std::vector<std::u16string> NamesThroughManager(TCVLLocalDatabaseManager& Database,
                                                const std::u16string& Table) {
  // OpenTableManager runs the change check itself, so unlike in the fixture there is no separate
  // load call.
  auto& manager = static_cast<TCVLTableManager&>(Database.OpenTableManager(u"Information", Table, false));
  std::vector<std::u16string> names;
  // A private copy of each row is read, because the row that GetRow returns has to be given back
  // with PutRow first.
  std::unique_ptr<TCVLRowsetRow> copy = manager.CreateNewRow();
  TCVLRowsetRowValues values(kCharacterSetUnicode, manager.GetColumns(), &manager);
  values.SetRow(copy.get());
  const int32_t name = manager.GetColumns().FindByName(u"Name", true)->GetPosition();
  // Row numbers start at 1, and the physical count includes deleted rows, so these are passed over
  // by their status.
  for (int32_t number = 1; number <= manager.GetPhysicalRowCount(); ++number) {
    TCVLRowsetRow* row = manager.GetRow(number, 0);
    const bool live = row->GetStatus() != TCVLRowsetRow::kDeleted;
    if (live) copy->Assign(*row);
    // Comes before the test for deleted rows, so that a skipped row is given back as well.
    manager.PutRow(row);
    if (!live) continue;
    // The values stay bound to the same copy, whose content has just changed, so they are reset
    // before being read.
    values.Reset();
    names.push_back(values.GetItem(name)->GetAsString());
  }
  manager.Close(false, true, true);
  return names;
}

TEST(InformationSchemaOfADatabase, ATableCreatedInThisSessionShowsAtTheNextOpen) {
  TLocalEngine engine;
  auto session = engine.AdminSession();
  TCVLDatabaseContainer& database = AddMemoryDatabase(*session, u"Sales");
  auto& manager = static_cast<TCVLLocalDatabaseManager&>(session->GetDatabaseManager(database));
  manager.Open(TCVLLockType::ltShared);
  TCVLCatalog& catalog = manager.GetCatalog();
  ASSERT_TRUE(manager.GetInformationSchemaCreated());
  ASSERT_EQ(catalog.GetInformationSchema().GetTables().GetCount(), 25);
  // Loads the table while the database is still empty; without a later change of the mark, Orders
  // would stay invisible.
  EXPECT_TRUE(NamesThroughManager(manager, u"Tables").empty());
  TCVLBaseTable& tables =
      *static_cast<TCVLBaseTable*>(catalog.GetInformationSchema().GetTables().FindByName(u"Tables", true));
  // The rows lie below the session's own memory path, in a folder for the database and one for the
  // schema.
  EXPECT_EQ(manager.GetTablePath(tables), session->GetSessionMemoryPath() + u"Sales/Information/");

  // This session's DDL writes the catalog, which clears every loaded mark.
  manager.GetCatalogManager().BeginUpdate();
  test::AddTable(catalog, u"Orders", {u"ID"});
  manager.GetCatalogManager().EndUpdate();
  EXPECT_FALSE(tables.GetTableLoaded());
  // Each call opens and closes the table manager, so the new table shows at this open with no
  // further step.
  EXPECT_EQ(NamesThroughManager(manager, u"Tables"), std::vector<std::u16string>{u"Orders"});
  // Closing the database closes its table managers: the rows go with them.
  manager.Close(true);
  EXPECT_FALSE(tables.GetTableLoaded());

  // The cursor cache database gets no Information schema.
  auto& cache = static_cast<TCVLLocalDatabaseManager&>(
      session->GetDatabaseManager(*session->GetConfig()->GetCacheDatabase()));
  cache.Open(TCVLLockType::ltShared);
  EXPECT_FALSE(cache.GetInformationSchemaCreated());
  EXPECT_EQ(cache.GetCatalog().GetInformationSchema().GetTables().GetCount(), 0);
  cache.Close(true);
}

}  // namespace
}  // namespace cvl
