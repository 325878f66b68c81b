// What a dataset answers a provider, the SQL routines behind it, and the
// string lists of the components.
#include "components/framework/dbprovider.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/framework/dbconsts.h"
#include "components/framework/dbstrings.h"
#include "tests/components/framework/framework_support.h"
#include "tests/components/framework/memdataset.h"

namespace cvl::db {
namespace {

using test::ErrorOf;
using test::TMemDataSet;

// Fields a (integer), b (text), c (float) and two records.
std::unique_ptr<TMemDataSet> MakeDataSet() {
  auto dataSet = std::make_unique<TMemDataSet>();
  dataSet->AddColumn(u"a", TFieldType::ftInteger);
  dataSet->AddColumn(u"b", TFieldType::ftWideString, 20);
  // There are three fields, so the ORDER BY cases can use 1 as the position of a and 4 as a
  // position past the end.
  dataSet->AddColumn(u"c", TFieldType::ftFloat);
  dataSet->AddRow({1, u"one", 0.5});
  dataSet->AddRow({2, u"two", 1.0});
  return dataSet;
}

TEST(ProviderTest, TheBaseAnswersAsADataSetWithoutStatements) {
  auto ds = MakeDataSet();
  EXPECT_FALSE(ds->PSIsSQLSupported());
  // Both ways of running a statement must raise an error rather than return a row count; the text
  // and parameters passed here play no part in the answer.
  EXPECT_EQ(ErrorOf([&] { ds->PSExecuteStatement(u"delete from t", nullptr); }),
            u"This dataset cannot execute statements");
  EXPECT_EQ(ErrorOf([&] { ds->PSExecute(); }), u"This dataset cannot execute statements");

  // Reset posts a pending change and goes back to the first record.
  ds->Open();
  // The edit is made on the second record so that both effects of the reset show: the change is
  // posted, and the cursor leaves this record for the first.
  ds->Next();
  ds->Edit();
  ds->FieldByName(u"b").SetAsString(u"TWO");
  ds->PSReset();
  EXPECT_EQ(ds->State(), TDataSetState::dsBrowse);
  EXPECT_EQ(ds->FieldByName(u"a").AsInteger(), 1);
  // The stored rows are read directly, with index 1 for the second record, because the cursor
  // already stands on the first one. A reset that cancelled the edit would leave "two" here.
  EXPECT_EQ(ds->Rows[1].Values[1], TVariant(u"TWO"));

  // An update error keeps the message, the previous error's code and the
  // original exception.
  EUpdateError first(u"first", u"", 7, 0, nullptr);
  // The message comes from the new exception and not from first, whose code 7 becomes the previous
  // error. An EDatabaseError brings no code of its own, so the error code is 0.
  EUpdateError error =
      ds->PSGetUpdateException(std::make_exception_ptr(EDatabaseError(u"key violation")), &first);
  EXPECT_EQ(error.GetMessage(), u"key violation");
  EXPECT_EQ(error.ErrorCode(), 0);
  EXPECT_EQ(error.PreviousError(), 7);
  EXPECT_THROW(std::rethrow_exception(error.OriginalException()), EDatabaseError);
  // A standard exception is accepted too, its narrow text turned into UTF-16, and the previous
  // error may be null.
  EXPECT_EQ(ds->PSGetUpdateException(std::make_exception_ptr(std::runtime_error("disk full")), nullptr)
                .GetMessage(),
            u"disk full");
}

TEST(ProviderTest, TheTableOfASelectFromOneTable) {
  struct Case {
    const char16_t* sql;
    const char16_t* table;
  };
  // An empty table name means that the text is not a select from one plain table. The word from
  // inside a literal, a comment or a subquery must not be taken for the clause: in the second case
  // 'from x' is passed over, the quoted name loses its quotes but keeps its blank, and the alias p
  // is left out.
  const Case cases[] = {
      {u"select * from People", u"People"},
      {u"SELECT a, 'from x' FROM \"My Table\" p WHERE b = 'from y' ORDER BY a", u"My Table"},
      {u"-- from x\nselect * from /* from y */ [T 2] where a in (select a from u, v)", u"T 2"},
      {u"select (select max(a) from u) from t group by a", u"t"},
      {u"select * from a, b", u""},
      {u"select * from a inner join b on a.x = b.x", u""},
      {u"select * from a left outer join b on a.x = b.x", u""},
      {u"select * from (select * from a) s", u""},
      {u"update a set x = 1", u""},
      {u"select 1", u""},
      {u"", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(GetTableNameFromSQL(c.sql), c.table);
}

TEST(ProviderTest, TheOrderByOfASelectAsAnIndexDefinition) {
  auto ds = MakeDataSet();
  ds->Open();
  struct Case {
    const char16_t* sql;
    const char16_t* fields;  // nullptr: no definition
    const char16_t* descFields;
  };
  // In the second case the qualifier t is dropped, C takes the field's own spelling c, and
  // position 1 stands for a, giving "c;a" with only a descending. A collation is ignored. An
  // unknown field, a position past the last field, an expression or an ORDER BY found only in a
  // subquery gives no definition.
  const Case cases[] = {
      {u"select * from t order by b desc, a", u"b;a", u"b"},
      {u"select * from t order by t.C asc, 1 DESC", u"c;a", u"a"},
      {u"select * from t order by \"b\" collate ansi_ci", u"b", u""},
      {u"select * from t", nullptr, nullptr},
      {u"select * from t order by zz", nullptr, nullptr},
      {u"select * from t order by 4", nullptr, nullptr},
      {u"select * from t order by upper(b)", nullptr, nullptr},
      {u"select * from t where a in (select a from u order by a)", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TIndexDef> def = GetIndexForOrderBy(c.sql, *ds);
    if (!c.fields) {
      EXPECT_EQ(def, nullptr);
      continue;
    }
    // A fatal check, since the next lines dereference the definition.
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->Fields, c.fields);
    EXPECT_EQ(def->DescFields, c.descFields);
  }
}

TEST(ProviderTest, IndexDefinitionsOfChosenTypesOverTheDataSetsFields) {
  auto ds = MakeDataSet();
  ds->Open();
  TIndexDefs defs(ds.get());
  defs.Add(u"Primary", u"a", ixPrimary | ixUnique);
  defs.Add(u"Names", u"b;a", 0);
  // The dataset has no field zz, so this definition must be missing from every result below, even
  // when its option matches.
  defs.Add(u"Gone", u"zz", ixUnique);
  auto names = [](const std::vector<TIndexDef>& found) {
    std::u16string joined;
    for (const TIndexDef& def : found) joined += def.Name + u" ";
    return joined;
  };
  // Options of 0 set no condition on the type, so the definitions whose fields exist come back in
  // the order they were added.
  EXPECT_EQ(names(FilterIndexDefs(defs, 0, *ds)), u"Primary Names ");
  // Primary also carries ixPrimary, which does not exclude it; one definition lacks ixUnique and
  // the other lacks its field.
  EXPECT_EQ(names(FilterIndexDefs(defs, ixUnique, *ds)), u"Primary ");
  EXPECT_EQ(names(FilterIndexDefs(defs, ixDescending, *ds)), u"");
}

TEST(StringsTest, TextLinesAndChangeReports) {
  TStrings list;
  int changes = 0;
  list.OnChange = [&] { ++changes; };
  // The text mixes three line ends. CR LF counts as one break, an empty line in the middle is
  // kept, and the break at the very end adds no empty line.
  list.SetText(u"select *\r\nfrom t\rwhere a = 1\n\norder by a\n");
  EXPECT_EQ(list.Items(),
            (std::vector<std::u16string>{u"select *", u"from t", u"where a = 1", u"", u"order by a"}));
  EXPECT_EQ(list.Text(), u"select *\nfrom t\nwhere a = 1\n\norder by a");
  EXPECT_EQ(changes, 1);

  // Without the bracket the three changes inside it could each call the handler; the count below
  // expects a single call for them all.
  list.BeginUpdate();
  list.Clear();
  list.Add(u"Alpha");
  list.Insert(0, u"beta");
  list.EndUpdate();
  EXPECT_EQ(changes, 2);  // one report for the bracket
  EXPECT_EQ(list.Text(), u"beta\nAlpha");
  // The search ignores case, and Alpha is at 1 because beta was inserted before it.
  EXPECT_EQ(list.IndexOf(u"ALPHA"), 1);
  EXPECT_EQ(list.IndexOf(u"gamma"), -1);

  // With two lines the valid indexes for Delete are 0 and 1, so 2 is the first one refused.
  EXPECT_EQ(ErrorOf([&] { list.Delete(2); }), u"List index out of range");
  EXPECT_EQ(ErrorOf([&] { list.Insert(-1, u"x"); }), u"List index out of range");
  // Refused calls leave the list as it was and report no change.
  EXPECT_EQ(changes, 2);

  TStrings copy(list);
  EXPECT_EQ(copy.Text(), list.Text());
  copy.SetStrings(0, u"changed");  // the copy has no handler
  EXPECT_EQ(changes, 2);
}

}  // namespace
}  // namespace cvl::db
