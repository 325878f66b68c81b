#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "catalog_support.h"
#include "config/cvlconstraints.h"
#include "config/cvlroutines.h"
#include "config/cvlviews.h"
#include "foundation/cvlstream.h"
#include "sql/cvlexprslots.h"

namespace cvl::test {
namespace {

// The tables t(a, b) and u(a) in the Sales catalog.
struct TViewDb {
  // The order of the members matters: the catalog comes from Config, and both tables are added to
  // the catalog.
  TCatalogConfig Config;
  TCVLCatalog& Catalog = Config.Sales();
  TCVLBaseTable& T = AddTable(Catalog, u"t", {u"a", u"b"});
  TCVLBaseTable& U = AddTable(Catalog, u"u", {u"a"});

  // A view of the Default schema (see AddView).
  TCVLView& AddView(const std::u16string& Name, const std::u16string& Query) {
    // The qualifier is needed: inside the struct the plain name would find this member, which
    // hides the free function and takes other arguments.
    return test::AddView(Catalog, Name, Query);
  }
};

// Leaves out hidden columns such as the row identifier, so the result can be compared with a
// query's select list.
std::vector<std::u16string> VisibleColumns(const TCVLVirtualTable& Table) {
  std::vector<std::u16string> names;
  for (int32_t i = 0; i < Table.GetColumns().GetCount(); ++i)
    if (!Table.GetColumns().GetColumn(i)->GetHidden())
      names.push_back(Table.GetColumns().GetColumn(i)->GetName());
  return names;
}

// Unlike VisibleColumns this keeps hidden entries, because the tests look for generated indexes
// such as __GroupBy.
std::vector<std::u16string> IndexNames(const TCVLVirtualTable& Table) {
  std::vector<std::u16string> names;
  for (int32_t i = 0; i < Table.GetIndexes().GetCount(); ++i)
    names.push_back(Table.GetIndexes().GetIndex(i)->GetName());
  return names;
}

TEST(Views, ASingleTableQueryWithoutAggregatesIsUpdateableAndRefusesIndexes) {
  struct TCase {
    std::u16string Query;
    bool Updateable;
    std::vector<std::u16string> Columns;
    std::vector<std::u16string> Indexes;
  };
  // The hidden indexes follow from the query: GROUP BY gives __GroupBy, UNION needs __Distinct to
  // drop duplicates as well as __OrderBy, and UNION ALL keeps duplicates and needs only __OrderBy.
  // A plain query on one table has none.
  const TCase cases[] = {
      {u"SELECT a, b FROM t", true, {u"a", u"b"}, {}},
      {u"SELECT a, b * 2 AS c FROM t WHERE a > 1", true, {u"a", u"c"}, {}},
      {u"SELECT a, COUNT(*) AS n FROM t GROUP BY a", false, {u"a", u"n"}, {u"__GroupBy"}},
      {u"SELECT a FROM t UNION SELECT a FROM u", false, {u"a"}, {u"__Distinct", u"__OrderBy"}},
      {u"SELECT a FROM t UNION ALL SELECT a FROM u", false, {u"a"}, {u"__OrderBy"}},
      {u"SELECT t.a FROM t, u", false, {u"a"}, {u"__OrderBy"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.Query));
    // A new database for each case, so the name V is free again.
    TViewDb db;
    TCVLView& view = db.AddView(u"V", c.Query);
    EXPECT_EQ(view.GetUpdateable(), c.Updateable);
    EXPECT_EQ(VisibleColumns(view), c.Columns);
    // The row identifier comes first in updateable views and in the others, so the query's own
    // columns start at index 1.
    EXPECT_EQ(view.GetColumns().GetColumn(0)->GetName(), kRowIDColumnName);
    EXPECT_EQ(IndexNames(view), c.Indexes);
    // CatchCVL gives error code 0 when nothing was raised, which is how the other branch tests for
    // success.
    const ECVLException error = CatchCVL([&] { view.CheckIndexable(); });
    if (c.Updateable) {
      EXPECT_EQ(error.GetErrorCode(), 902);
      EXPECT_EQ(error.GetErrorMsg(),
                u"An error occurred with the view V (You cannot create an index on an updateable view)");
    } else {
      EXPECT_EQ(error.GetErrorCode(), 0) << U8(error.GetErrorMsg());
    }
  }
}

TEST(Views, ResultColumnsNameTheirOriginAndTheKeyTheyComeFrom) {
  TViewDb db;
  std::unique_ptr<TCVLConstraint> key = db.T.GetConstraints().NewConstraint(u"PK", kConstraintTypePrimaryKey);
  // Column 0 is the row identifier, so index 1 is a.
  key->GetConstraintColumns()->AddConstraintColumn(db.T.GetColumns().GetColumn(1));
  // The list takes ownership of the constraint, hence the release.
  db.T.GetConstraints().Add(key.release());
  TCVLView& live = db.AddView(u"L", u"SELECT a, b + 1 AS c FROM t");
  TCVLView& grouped = db.AddView(u"G", u"SELECT a, COUNT(*) AS n FROM t GROUP BY a");
  ASSERT_TRUE(live.GetUpdateable());
  // A column taken straight from the table names its origin and whether it belongs to the key,
  // even through a GROUP BY. A computed column has an empty origin.
  EXPECT_EQ(live.GetColumns().FindColumn(u"a")->GetOrigin(), u"t.a");
  EXPECT_TRUE(live.GetColumns().FindColumn(u"a")->GetOriginKey());
  EXPECT_EQ(live.GetColumns().FindColumn(u"c")->GetOrigin(), u"");
  EXPECT_EQ(grouped.GetColumns().FindColumn(u"a")->GetOrigin(), u"t.a");
  EXPECT_TRUE(grouped.GetColumns().FindColumn(u"a")->GetOriginKey());

  // The computed column of an updateable view binds after the base
  // table's columns ("__RowID", a, b); a plain one binds to its base
  // column.
  EXPECT_EQ(live.GetColumns().FindColumn(u"c")->GetOriginPosition(), 3);
  // A plain column leads to the column object of t itself, while a computed one has no counterpart
  // there and leads back to the view's own column.
  EXPECT_EQ(live.GetBaseColumn(u"a"), db.T.GetColumns().FindColumn(u"a"));
  EXPECT_EQ(live.GetBaseColumn(u"c"), live.GetColumns().FindColumn(u"c"));
  auto statement = std::make_unique<TCVLCatalogStatement>(nullptr);
  statement->SetCatalog(&db.Catalog);
  // The columns are selected in reverse, so their positions cannot be right just by following the
  // order of the list.
  statement->SetExpression(u"SELECT c, a FROM L");
  statement->Compile();
  const TCVLExprToken* query = statement->GetTokens();
  const TCVLExprToken* list = query->GetArgumentTokens(kQuerySelectList);
  // Within the view c has index 2, after __RowID and a. The bound position is 3, which shows that
  // the statement counts by the base table's columns.
  EXPECT_EQ(list->GetArgumentTokens(0)->GetArgumentTokens(0)->GetPosition(), 3);
  EXPECT_EQ(list->GetArgumentTokens(1)->GetArgumentTokens(0)->GetPosition(), 1);
  // An updateable view is followed to its live source; another is not.
  EXPECT_EQ(db.Catalog.GetLiveSourceTable(query, true), &db.T);
  // With false the search stops at the view itself; with true it goes on to the table behind it.
  EXPECT_EQ(db.Catalog.GetLiveSourceTable(query, false), &live);
  statement->SetExpression(u"SELECT a FROM G");
  // Compiling again replaces the statement's tokens, so they are fetched anew below and the
  // earlier query pointer is not used.
  statement->Compile();
  EXPECT_EQ(db.Catalog.GetLiveSourceTable(statement->GetTokens(), true), &grouped);
}

TEST(Views, RecompilingLeavesTheStructureAndTheCatalogsModifiedMarkAlone) {
  TViewDb db;
  TCVLView& view = db.AddView(u"V", u"SELECT a, b FROM t");
  // The address is kept, not just the name: finding the same object later shows that the column
  // was not rebuilt.
  const TCVLColumn* before = view.GetColumns().FindColumn(u"b");
  // Both values are tried, since compiling must neither set the mark nor clear one that was
  // already set.
  for (const bool modified : {false, true}) {
    db.Catalog.SetModified(modified);
    view.Decompile();
    view.Compile();
    EXPECT_EQ(view.GetColumns().FindColumn(u"b"), before);
    EXPECT_EQ(db.Catalog.GetModified(), modified);
  }
  // A changed base column rebuilds the view's columns, still without
  // marking the catalog.
  TCVLColumn& b = *db.T.GetColumns().FindColumn(u"b");
  b.SetDataType(kTypeChar);
  b.SetLength(20);
  // Cleared after the base column was changed, so that only the compilation could set it again.
  db.Catalog.SetModified(false);
  view.Decompile();
  view.Compile();
  // Looked up again because the rebuild may have replaced the column that the earlier pointer
  // refers to.
  const TCVLColumn* after = view.GetColumns().FindColumn(u"b");
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->GetDataType(), kTypeChar);
  EXPECT_EQ(after->GetLength(), 20);
  EXPECT_FALSE(db.Catalog.GetModified());

  // A query that no longer compiles is error 700 naming the view.
  view.Decompile();
  // Table t has no column x, so the new query fails when it is compiled and not when it is set.
  view.GetDefinition().SetExpression(u"SELECT x FROM t");
  const ECVLException error = CatchCVL([&] { view.Compile(); });
  EXPECT_EQ(error.GetErrorCode(), 700);
  // Only the start of the message is compared; the details after the position are left open.
  EXPECT_EQ(error.GetErrorMsg().rfind(u"An error was found in the V view at line 1", 0), 0u)
      << U8(error.GetErrorMsg());
}

TEST(Views, CreateAlterAndDropText) {
  TViewDb db;
  TCVLView& view = db.AddView(u"V", u"SELECT a, COUNT(*) AS n FROM t GROUP BY a");
  EXPECT_EQ(view.GetCreateSQL(true, false, false),
            u"CREATE VIEW \"V\" AS\r\nSELECT a, COUNT(*) AS n FROM t GROUP BY a\r\nVERSION 1.00");
  view.SetWithCheck(true);
  view.SetDescription(u"It's");
  view.SetAttributes(u"x=1");
  // Raw values have four decimals: 12500 is 1.25, and the text shows two of them.
  view.SetUserVersion(Currency::FromRaw(12500));
  EXPECT_EQ(view.GetCreateSQL(true, false, false),
            u"CREATE VIEW \"V\" AS\r\nSELECT a, COUNT(*) AS n FROM t GROUP BY a\r\nWITH CHECK OPTION\r\n"
            u"DESCRIPTION 'It''s'\r\nVERSION 1.25\r\nATTRIBUTES 'x=1'");
  EXPECT_EQ(view.GetDropSQL(true, false), u"DROP VIEW \"V\"");

  TCVLView other(db.Catalog.GetConfig(), nullptr, &db.Catalog);
  // The copy starts out equal to the view, so each ALTER text below comes from the changes made to
  // it afterwards.
  other.Assign(view, false);
  other.SetWithCheck(false);
  // Called on the present view with the wanted state as its argument. The query is repeated even
  // though only the check option differs, while the unchanged description, version and attributes
  // are left out.
  view.BuildAlterSQL(TCVLConfigChangeKind::ckAlter, &other, u';');
  EXPECT_EQ(view.GetAlterSQL(),
            u"ALTER VIEW \"V\" AS\r\nSELECT a, COUNT(*) AS n FROM t GROUP BY a\r\nWITHOUT CHECK OPTION");
  other.SetWithCheck(true);
  // The two views are equal again, so the text is empty; nothing remains of the previous call.
  view.BuildAlterSQL(TCVLConfigChangeKind::ckAlter, &other, u';');
  EXPECT_EQ(view.GetAlterSQL(), u"");

  // A new query: the new view's own indexes are created again.
  std::unique_ptr<TCVLIndex> index = other.GetIndexes().NewIndex(u"ByA", kIndexTypeOrdinary);
  index->GetColumns().AddIndexColumn(other.GetColumns().FindColumn(u"a"));
  // The list owns the index from here on.
  other.GetIndexes().Add(index.release());
  // The changed query makes the script create the indexes of the new view again after the ALTER,
  // with the given separator between the statements.
  other.GetDefinition().SetExpression(u"SELECT a, COUNT(*) AS n FROM t WHERE b > 0 GROUP BY a");
  view.BuildAlterSQL(TCVLConfigChangeKind::ckAlter, &other, u';');
  const std::u16string alter = view.GetAlterSQL();
  EXPECT_EQ(
      alter.rfind(u"ALTER VIEW \"V\" AS\r\nSELECT a, COUNT(*) AS n FROM t WHERE b > 0 GROUP BY a;\r\n\r\n"
                  u"CREATE INDEX \"ByA\"",
                  0),
      0u)
      << U8(alter);
  // The generated index is derived from the query whenever it is compiled, so it must not appear
  // in the script.
  EXPECT_EQ(alter.find(u"__GroupBy"), std::u16string::npos);
  // A drop needs no second view, hence the null pointer.
  view.BuildAlterSQL(TCVLConfigChangeKind::ckDrop, nullptr, u';');
  EXPECT_EQ(view.GetAlterSQL(), u"DROP VIEW \"V\"");
}

// Rewinds the stream first, so callers can pass one they have just written. The view is not added
// to the catalog and belongs to the caller; if Load throws, the unique_ptr frees it.
std::unique_ptr<TCVLView> LoadView(TCVLCatalog& Catalog, TCVLMemoryStream& Stream) {
  auto view = std::make_unique<TCVLView>(Catalog.GetConfig(), nullptr, &Catalog);
  Stream.SetPosition(0);
  view->Load(Stream);
  return view;
}

TEST(Views, TheRecordKeepsTheDefinitionTheFlagsAndTheDerivedStructure) {
  TViewDb db;
  TCVLView& view = db.AddView(u"V", u"SELECT a, b FROM t");
  view.SetWithCheck(true);
  view.SetUserVersion(Currency::FromRaw(20000));
  TCVLMemoryStream stream(db.Catalog.GetCharacterSet());
  view.Save(stream, false);
  std::unique_ptr<TCVLView> loaded = LoadView(db.Catalog, stream);
  // The record must be read to its last byte, since a record left half read would put whatever
  // follows it out of step.
  EXPECT_EQ(stream.GetPosition(), stream.GetSize());
  EXPECT_TRUE(loaded->Compare(view, true));
  EXPECT_TRUE(loaded->GetWithCheck());
  // The view was not compiled after loading, so this flag and the columns below come from the
  // record.
  EXPECT_TRUE(loaded->GetUpdateable());
  EXPECT_EQ(loaded->GetDefinition().GetExpression(), u"SELECT a, b FROM t");
  EXPECT_EQ(VisibleColumns(*loaded), VisibleColumns(view));
  EXPECT_EQ(loaded->GetLockSlot(), view.GetLockSlot());
  EXPECT_EQ(loaded->GetUserVersion(), Currency::FromInt(2));
  // Records cut off after 0, 5, 10 and so on bytes, always short of the full size, must each raise
  // error 100 and not load in part.
  for (int64_t size = 0; size < stream.GetSize(); size += 5) {
    TCVLMemoryStream cut(db.Catalog.GetCharacterSet());
    cut.Write(stream.GetMemory(), static_cast<int32_t>(size));
    EXPECT_EQ(CatchCVL([&] { LoadView(db.Catalog, cut); }).GetErrorCode(), 100) << size;
  }

  // Before 2.04 the user version follows the lock slot.
  db.Catalog.SetVersion(Currency::FromRaw(20300));
  TCVLMemoryStream old(db.Catalog.GetCharacterSet());
  old.WriteInteger(77);
  old.WriteString(u"Old", 0, false, 0);
  old.WriteString(u"", 0, false, 0);
  old.WriteBoolean(false);
  old.WriteBoolean(false);
  old.WriteString(u"System", 0, false, 0);
  for (const int32_t count : {0, 0, 0, 0}) old.WriteInteger(count);  // privileges, columns, indexes, triggers
  old.WriteInteger(9);                                               // lock slot
  // Here the user version stands between the lock slot and the query. Reading it in another place
  // would shift every field after it.
  old.WriteCurrency(Currency::FromInt(3));
  old.WriteString(u"SELECT a FROM u", 0, false, 0);
  old.WriteBoolean(false);
  // The second of the two closing flags is the one read back as Updateable.
  old.WriteBoolean(true);
  std::unique_ptr<TCVLView> v203 = LoadView(db.Catalog, old);
  EXPECT_EQ(old.GetPosition(), old.GetSize());
  EXPECT_EQ(v203->GetLockSlot(), 9);
  EXPECT_EQ(v203->GetUserVersion(), Currency::FromInt(3));
  EXPECT_EQ(v203->GetDefinition().GetExpression(), u"SELECT a FROM u");
  EXPECT_TRUE(v203->GetUpdateable());
}

TEST(Views, AGroupedViewsIndexesAreCopiedOntoItsResultTable) {
  TViewDb db;
  TCVLView& view = db.AddView(u"V", u"SELECT a, COUNT(*) AS n FROM t GROUP BY a");
  std::unique_ptr<TCVLIndex> index = view.GetIndexes().NewIndex(u"ByN", kIndexTypeOrdinary);
  // The second argument asks for a descending column, which the copy must keep.
  index->GetColumns().AddIndexColumn(view.GetColumns().FindColumn(u"n"), true);
  view.GetIndexes().Add(index.release());
  // The result table is built by hand with the same column names as the view, because the names
  // are what ties the copied index to it.
  TCVLBaseTable result(db.Catalog.GetConfig(), nullptr, &db.Catalog);
  result.CreateSystemColumns();
  result.GetColumns().AddColumn(u"a", kTypeInteger);
  result.GetColumns().AddColumn(u"n", kTypeInteger);
  view.CreateResultTableIndexes(result);
  ASSERT_EQ(IndexNames(result), std::vector<std::u16string>{u"ByN"});  // not the hidden __GroupBy
  const TCVLIndexColumn* column = result.GetIndexes().GetIndex(0)->GetColumns().GetIndexColumn(0);
  // The copied index must refer to the result table's own column and not to the view's.
  EXPECT_EQ(column->GetSourceColumn(), result.GetColumns().FindColumn(u"n"));
  EXPECT_TRUE(column->GetDescending());

  // A result table without the column keeps what was added before.
  TCVLBaseTable narrow(db.Catalog.GetConfig(), nullptr, &db.Catalog);
  narrow.CreateSystemColumns();
  // This table has only its system columns, so n cannot be found. The error comes before the index
  // is added, and the table is left without one.
  EXPECT_EQ(CatchCVL([&] { view.CreateResultTableIndexes(narrow); }).GetErrorCode(), 401);
  EXPECT_EQ(narrow.GetIndexes().GetCount(), 0);
}

TEST(Views, RenamingAReadTableRewritesTheQueryAndDependenciesFollowIt) {
  TViewDb db;
  TCVLView& view = db.AddView(u"V", u"SELECT a FROM t");
  ASSERT_EQ(view.GetReferencedTables().GetCount(), 1);
  EXPECT_EQ(view.GetReferencedTables().GetObject(0), &db.T);
  // Only the view's query is rewritten; the table itself still has its old name, as the caller
  // does that part.
  view.RenameDependenciesToObject(db.T, u"t2");
  EXPECT_EQ(view.GetDefinition().GetExpression(), u"SELECT a FROM t2");
  // The view does not read u, so its rename must leave the text alone.
  view.RenameDependenciesToObject(db.U, u"u2");
  EXPECT_EQ(view.GetDefinition().GetExpression(), u"SELECT a FROM t2");
}

TEST(Views, OnlyTheFunctionsTheQueryCallsReachItsFunctionReferences) {
  // A user of the configuration numbered like a function of the catalog
  // is no function: its dependencies and its rename leave the view alone.
  TViewDb db;
  // The function is compiled and gets its parameters from the compiled tokens before the view is
  // added, because the view's query calls it.
  TCVLFunction& function =
      AddRoutine<TCVLFunction>(db.Catalog, db.Catalog.GetDefaultSchema().GetFunctions(), u"Fn");
  function.GetDefinition().SetExpression(
      u"FUNCTION \"Fn\" (IN \"X\" INTEGER) RETURNS INTEGER BEGIN RETURN X; END");
  function.Compile();
  function.BuildParams(*function.GetDefinition().GetTokens());
  function.BuildResultParam(*function.GetDefinition().GetTokens());
  TCVLView& view = db.AddView(u"V", u"SELECT Fn(a) AS f FROM t");
  ASSERT_EQ(view.GetReferencedFunctions().GetCount(), 1);
  const int32_t id = function.GetID();
  TCVLUser& user = db.Config.AddUser(u"Fn");
  // The user now has both the name and the ID of the function, so nothing but the kind of object
  // tells them apart.
  user.SetID(id);
  // Cleared after the setup, so that the last check of this part sees only what the three calls
  // below do.
  db.Catalog.SetModified(false);

  view.AddDependenciesToObject(user);
  EXPECT_EQ(user.GetDependencies().GetCount(), 0);
  // This would give references to the old ID a new one; the function must not be touched by a
  // change to the user's.
  view.ResetDependenciesToObject(user, id + 100);
  EXPECT_EQ(function.GetID(), id);
  // Taken for the function, the user would have turned the call into Other(a).
  view.RenameDependenciesToObject(user, u"Other");
  EXPECT_EQ(view.GetDefinition().GetExpression(), u"SELECT Fn(a) AS f FROM t");
  EXPECT_FALSE(db.Catalog.GetModified());

  // The function itself is followed.
  view.AddDependenciesToObject(function);
  ASSERT_EQ(function.GetDependencies().GetCount(), 1);
  EXPECT_EQ(function.GetDependencies().GetObject(0), &view);
  view.RenameDependenciesToObject(function, u"Fn2");
  EXPECT_EQ(view.GetDefinition().GetExpression(), u"SELECT Fn2(a) AS f FROM t");
}

TEST(Views, ADerivedTablesDuplicateNamesItsInternalName) {
  TViewDb db;
  TCVLTemporaryViews& views = db.Catalog.GetDefaultSchema().GetTemporaryViews();
  std::unique_ptr<TCVLView> view(static_cast<TCVLView*>(views.GetNewObject()));
  // The name collides with the table t, but the error must show the internal name, which is the
  // one set below.
  view->SetName(u"t");
  view->SetInternalName(u"Inner");
  EXPECT_EQ(view->GetTypeName(), u"derived table");
  // Add is expected to refuse the view, so it gets the bare pointer and the unique_ptr keeps
  // ownership.
  const ECVLException error = CatchCVL([&] { views.Add(view.get()); });
  EXPECT_EQ(error.GetErrorCode(), 400);
  EXPECT_EQ(error.GetErrorMsg(), u"The derived table Inner already exists");
}

TEST(Views, ResultTablesAndTheUpdatesTableGetTheirStructure) {
  TViewDb db;
  TCVLBaseTable updates(db.Catalog.GetConfig(), nullptr, &db.Catalog);
  db.Catalog.BuildUpdatesTable(updates);
  EXPECT_EQ(VisibleColumns(updates),
            (std::vector<std::u16string>{u"TableName", u"UpdateType", u"UpdateTimeStamp", u"Manifest",
                                         u"KeyData", u"RowData"}));
  EXPECT_EQ(IndexNames(updates), (std::vector<std::u16string>{kSystemPrimaryKeyName, u"TableName",
                                                              u"UpdateType", u"UpdateTimeStamp"}));
  EXPECT_TRUE(updates.GetColumns().FindColumn(u"Manifest")->GetIgnoreCase());

  // A query without ORDER BY is ordered by the source's key columns it
  // selects, else by the row identifier.
  std::unique_ptr<TCVLIndex> key = db.T.GetIndexes().NewIndex(u"PK", kIndexTypePrimaryKey);
  // Index 2 is b, after __RowID and a. It is made descending to show that the direction of the key
  // is carried over.
  key->GetColumns().AddIndexColumn(db.T.GetColumns().GetColumn(2), true);
  db.T.GetIndexes().Add(key.release());
  struct TCase {
    std::u16string Query;
    std::u16string OrderColumn;
  };
  // The first query selects the key column b and is ordered by it; the second leaves b out and
  // falls back to the row identifier.
  const TCase cases[] = {{u"SELECT a, b FROM t, u", u"b"}, {u"SELECT a FROM t, u", kRowIDColumnName}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.Query));
    // Both views live in the same catalog, so the second one needs a name of its own.
    TCVLView& view =
        db.AddView(db.Catalog.GetDefaultSchema().GetVirtualTables().GetUniqueName(u"V"), c.Query);
    const TCVLIndex* order = view.GetIndexes().GetIndex(0);
    ASSERT_EQ(order->GetName(), u"__OrderBy");
    EXPECT_TRUE(order->GetHidden());
    ASSERT_EQ(order->GetColumns().GetCount(), 1);
    EXPECT_EQ(order->GetColumns().GetIndexColumn(0)->GetName(), c.OrderColumn);
    // Only the order taken from the key is descending; the row identifier is ascending.
    EXPECT_EQ(order->GetColumns().GetIndexColumn(0)->GetDescending(), c.OrderColumn == u"b");
  }
}

TEST(Views, InformationTablesGetTheirColumnsAndIndexes) {
  struct TCase {
    // Pointers to static functions, so one loop can run the builders of unrelated classes.
    void (*Build)(TCVLBaseTable&);
    const TCVLInformationTableStructure& Structure;
    std::u16string Name;
    std::vector<std::u16string> Indexes;
  };
  const TCase cases[] = {
      {&TCVLViews::BuildTableStructure, TCVLViews::GetTableStructure(), u"Views", {u"Name"}},
      {&TCVLTemporaryViews::BuildTableStructure,
       TCVLTemporaryViews::GetTableStructure(),
       u"TemporaryViews",
       {u"Name"}},
      {&TCVLViewColumns::BuildTableStructure,
       TCVLViewColumns::GetTableStructure(),
       u"ViewColumns",
       {u"ViewName", u"Name"}},
      {&TCVLViewIndexes::BuildTableStructure,
       TCVLViewIndexes::GetTableStructure(),
       u"ViewIndexes",
       {u"ViewName", u"Name"}},
      {&TCVLViewIndexColumns::BuildTableStructure,
       TCVLViewIndexColumns::GetTableStructure(),
       u"ViewIndexColumns",
       {u"ViewName", u"IndexName", u"ColumnName"}},
      {&TCVLViewPrivileges::BuildTableStructure,
       TCVLViewPrivileges::GetTableStructure(),
       u"ViewPrivileges",
       {u"Name", u"GrantedTo"}},
  };
  const std::vector<std::u16string> viewColumns = {u"Name",      u"Description", u"Attributes",
                                                   u"Version",   u"Definition",  u"Updateable",
                                                   u"WithCheck", u"CreateSQL",   u"DropSQL"};
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.Name));
    EXPECT_EQ(c.Structure.TableName, c.Name);
    // Built without a configuration or catalog, so the builders must get by with the table alone.
    TCVLBaseTable table(nullptr, nullptr, nullptr);
    table.CreateSystemColumns();
    c.Build(table);
    // The extra column is the row identifier from CreateSystemColumns, which the published
    // structure does not list.
    EXPECT_EQ(table.GetColumns().GetCount(), static_cast<int32_t>(c.Structure.Columns.size()) + 1);
    EXPECT_EQ(IndexNames(table), c.Indexes);
    // Only the Views table is compared name by name; for the others the number of columns and the
    // index names are checked.
    if (c.Name == u"Views") {
      EXPECT_EQ(VisibleColumns(table), viewColumns);
    }
  }
}

}  // namespace
}  // namespace cvl::test
