#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>

#include "foundation/cvlerror.h"
#include "sql/cvlexpr.h"
#include "sql/cvlexprparser.h"
#include "support/cvltest.h"
#include "support/cvltreedump.h"

namespace cvl {
namespace {

using test::DumpTree;
using test::U8;

// The parser with the data-type and formatting routines opened up.
class TQueryParser : public TCVLExprParser {
 public:
  using TCVLExprParser::ParseDataType;
  using TCVLExprParser::ParseFormatting;
  using TCVLExprParser::ParseProcRef;
};

// One parse: the tree and the token left after it, or the error.
struct TParsed {
  TCVLTokenTreePtr Tree;
  std::string Rest;   // the token current after the parse
  std::string Error;  // the message inside error 700; empty when none
  int32_t Line = 0;
  int32_t Column = 0;
};

TParsed Parse(std::u16string_view Text, const std::function<TCVLTokenTreePtr(TQueryParser&)>& Routine) {
  TQueryParser parser;
  TCVLCompiledExpr expr;
  expr.SetExpression(std::u16string(Text));
  TParsed result;
  try {
    parser.Initialize(expr);
    result.Tree = Routine(parser);
    result.Rest = U8(parser.GetTokenAsLiteral());
  } catch (const ECVLException& e) {
    EXPECT_EQ(e.GetErrorCode(), 700);
    const std::u16string text = e.GetErrorMsg();
    const size_t open = text.find(u" (");
    result.Error = open == std::u16string::npos ? U8(text) : U8(text.substr(open + 2, text.size() - open - 3));
    result.Line = e.GetErrorLine();
    result.Column = e.GetErrorColumn();
  }
  return result;
}

// The options of a statement prepared against a database.
const TCVLParseOptions kAll = TCVLExprParser::kDatabaseStatementOptions;

TParsed Query(std::u16string_view Text, TCVLParseOptions Options = kAll) {
  return Parse(Text, [Options](TQueryParser& p) { return p.ParseQuery(Options); });
}

// The dump of the node reached from Tree through the argument slots Path.
std::string Slot(const TCVLExprToken* Tree, std::initializer_list<int32_t> Path) {
  const TCVLExprToken* node = Tree;
  for (const int32_t index : Path) {
    if (node == nullptr || index >= node->GetNumArguments()) return "(no slot)";
    node = node->GetArgumentTokens(index);
  }
  return DumpTree(node);
}

// The shape of a whole query: the fixed slots 0 to 11 with an empty slot for
// every absent clause.
TEST(ParseQueryTest, FixedSlotsOfSelectAndTable) {
  const std::string selectAll =
      "QUERY [CLAUSE, CLAUSE, CLAUSE:ALL [SELECTCOLUMN '*' [COLUMNREF name=* [-, -]]], -, -, -, "
      "CLAUSE [TABLEREF name=t [-, CLAUSE, CLAUSE]], -, -, -, -, -]";
  EXPECT_EQ(DumpTree(Query(u"SELECT * FROM t").Tree.get()), selectAll);
  EXPECT_EQ(DumpTree(Query(u"select all * from t").Tree.get()), selectAll);
  EXPECT_EQ(DumpTree(Query(u"TABLE t").Tree.get()), selectAll);
  // TABLE reads a whole FROM item: a correlation name may follow.
  EXPECT_EQ(Slot(Query(u"TABLE db.t AS x").Tree.get(), {6}), "CLAUSE [TABLEREF db=db name=t as=x [-, CLAUSE, CLAUSE]]");

  const TParsed constant = Query(u"SELECT 1 ORDER BY 1");
  EXPECT_EQ(DumpTree(constant.Tree.get()),
            "QUERY [CLAUSE, CLAUSE, CLAUSE:ALL [SELECTCOLUMN '1 ' [CONST '1' dt=6]], -, -, -, -, -, -, -, -, -]");
  EXPECT_EQ(constant.Rest, "ORDER");  // a query without FROM takes no ORDER BY

  EXPECT_EQ(Slot(Query(u"SELECT DISTINCT a, b FROM t").Tree.get(), {2}),
            "CLAUSE:DISTINCT [SELECTCOLUMN 'a' [COLUMNREF name=a [-, -]], SELECTCOLUMN 'b ' [COLUMNREF name=b [-, -]]]");
}

TEST(ParseQueryTest, EveryClauseInItsSlot) {
  const TParsed parsed = Query(
      u"SELECT a FROM t WHERE a = 1 GROUP BY a COLLATE ANSI, b HAVING COUNT(*) > 1 ORDER BY 1 DESC, b "
      u"RANGE 1 TO 10 NOJOINOPTIMIZE JOINOPTIMIZECOSTS JOININDEXTHRESHHOLD 5");
  ASSERT_EQ(parsed.Error, "");
  EXPECT_EQ(parsed.Rest, "");
  const TCVLExprToken* q = parsed.Tree.get();
  EXPECT_EQ(q->GetNumArguments(), 16);
  EXPECT_EQ(Slot(q, {7}), "CLAUSE [BINARY:EQ dt=4 {COLUMNREF name=a [-, -], CONST '1' dt=6}]");
  EXPECT_EQ(Slot(q, {8}),
            "CLAUSE [SELECTCOLUMNREF [COLUMNREF name=a [-, -], CLAUSE:COLLATE [COLLATIONREF name=ANSI]], "
            "SELECTCOLUMNREF [COLUMNREF name=b [-, -], -]]");
  EXPECT_EQ(Slot(q, {9}), "BINARY:GT dt=4 {FUNCREF:COUNT [COLUMNREF name=* [-, -]], CONST '1' dt=6}");
  EXPECT_EQ(Slot(q, {10}), "-");
  EXPECT_EQ(Slot(q, {11}),
            "CLAUSE [SELECTCOLUMNREF [CONST '1' dt=6, -, CLAUSE:DESC], SELECTCOLUMNREF [COLUMNREF name=b [-, -], -, -]]");
  EXPECT_EQ(Slot(q, {12}), "CLAUSE:RANGE [CONST '1' dt=6, CONST '10' dt=6]");
  EXPECT_EQ(Slot(q, {13}), "CLAUSE:NOJOINOPTIMIZE");
  EXPECT_EQ(Slot(q, {14}), "CLAUSE:JOINOPTIMIZECOSTS");
  EXPECT_EQ(Slot(q, {15}), "CLAUSE:JOININDEXTHRESHHOLD [CONST '5' dt=6]");

  // Only the clauses present follow slot 11, in their fixed order; the RANGE
  // bounds may be parameters even where the query's own options forbid them.
  const TParsed range = Query(u"SELECT a FROM t RANGE ? JOININDEXTHRESHHOLD (2 + 3)", {});
  ASSERT_EQ(range.Error, "");
  EXPECT_EQ(range.Tree->GetNumArguments(), 14);
  EXPECT_EQ(Slot(range.Tree.get(), {12}), "CLAUSE:RANGE [DYNPARAMREF, -]");
  EXPECT_EQ(Slot(range.Tree.get(), {13}),
            "CLAUSE:JOININDEXTHRESHHOLD [BINARY:ADD dt=6 paren {CONST '2' dt=6, CONST '3' dt=6}]");
  // Out of order, a hint is left for the caller.
  EXPECT_EQ(Query(u"SELECT a FROM t JOINOPTIMIZECOSTS NOJOINOPTIMIZE").Rest, "NOJOINOPTIMIZE");

  // INTO reads single values: names and parameters.
  EXPECT_EQ(Slot(Query(u"SELECT a, b INTO x, ? FROM t").Tree.get(), {5}),
            "CLAUSE [COLUMNREF name=x [-, -], DYNPARAMREF]");
}

TEST(ParseQueryTest, SelectColumnsKeepTheirTextAndAlias) {
  const TParsed parsed =
      Query(u"SELECT a+1 /* one */ , b AS x, c \"y z\", d e, t.* FROM t WHERE a = 1");
  ASSERT_EQ(parsed.Error, "");
  EXPECT_EQ(Slot(parsed.Tree.get(), {2}),
            "CLAUSE:ALL [SELECTCOLUMN 'a+1 /* one */ ' [BINARY:ADD {COLUMNREF name=a [-, -], CONST '1' dt=6}], "
            "SELECTCOLUMN 'b ' as=x [COLUMNREF name=b [-, -]], "
            "SELECTCOLUMN 'c ' as=y z [COLUMNREF name=c [-, -]], "
            "SELECTCOLUMN 'd ' as=e [COLUMNREF name=d [-, -]], "
            "SELECTCOLUMN '*' [COLUMNREF src=t name=* [-, -]]]");
  // Words that go on with the query are no alias.
  EXPECT_EQ(Slot(Query(u"SELECT a FROM t WHERE x").Tree.get(), {6}), "CLAUSE [TABLEREF name=t [-, CLAUSE, CLAUSE]]");
  EXPECT_EQ(Slot(Query(u"SELECT a FROM t x WHERE y").Tree.get(), {6}),
            "CLAUSE [TABLEREF name=t as=x [-, CLAUSE, CLAUSE]]");
  for (const char16_t* text : {u"SELECT a INTO x", u"SELECT a FROM t", u"SELECT 1 UNION SELECT 2",
                               u"SELECT 1 INTERSECT SELECT 2", u"SELECT 1 EXCEPT SELECT 2"}) {
    SCOPED_TRACE(U8(text));
    EXPECT_EQ(Query(text).Tree->GetArgumentTokens(2)->GetArgumentTokens(0)->GetCorrelationName(), u"");
  }
}

// The FROM list: every table in slot 6 in order of appearance; each join in
// the join clause (slot 2) of the table parsed just before it; a comma item
// cross-joined from the previous comma item.
TEST(ParseQueryTest, FromListsAndJoins) {
  struct TCase {
    const char16_t* From;
    const char* Dump;
  };
  const TCase cases[] = {
      {u"a, b",
       "CLAUSE [TABLEREF name=a [-, CLAUSE, CLAUSE [JOIN:CROSSJOIN]], TABLEREF name=b [-, CLAUSE, CLAUSE]]"},
      {u"a JOIN b ON x JOIN c ON y",
       "CLAUSE [TABLEREF name=a [-, CLAUSE, CLAUSE [JOIN:INNERJOIN [COLUMNREF name=x [-, -]]]], "
       "TABLEREF name=b [-, CLAUSE, CLAUSE [JOIN:INNERJOIN [COLUMNREF name=y [-, -]]]], "
       "TABLEREF name=c [-, CLAUSE, CLAUSE]]"},
      {u"a JOIN b ON x, c",
       "CLAUSE [TABLEREF name=a [-, CLAUSE, CLAUSE [JOIN:INNERJOIN [COLUMNREF name=x [-, -]], JOIN:CROSSJOIN]], "
       "TABLEREF name=b [-, CLAUSE, CLAUSE], TABLEREF name=c [-, CLAUSE, CLAUSE]]"},
      {u"a x INNER JOIN b AS y ON 1 LEFT OUTER JOIN c ON 2 RIGHT JOIN d ON 3 LEFT JOIN e ON 4",
       "CLAUSE [TABLEREF name=a as=x [-, CLAUSE, CLAUSE [JOIN:INNERJOIN [CONST '1' dt=6]]], "
       "TABLEREF name=b as=y [-, CLAUSE, CLAUSE [JOIN:LEFTOUTERJOIN [CONST '2' dt=6]]], "
       "TABLEREF name=c [-, CLAUSE, CLAUSE [JOIN:RIGHTOUTERJOIN [CONST '3' dt=6]]], "
       "TABLEREF name=d [-, CLAUSE, CLAUSE [JOIN:LEFTOUTERJOIN [CONST '4' dt=6]]], "
       "TABLEREF name=e [-, CLAUSE, CLAUSE]]"},
      {u"Information.Tables, db1.t, d.Default.\"t 2\" \"Q\"",
       "CLAUSE [TABLEREF src=Information name=Tables [-, CLAUSE, CLAUSE [JOIN:CROSSJOIN]], "
       "TABLEREF db=db1 name=t [-, CLAUSE, CLAUSE [JOIN:CROSSJOIN]], "
       "TABLEREF db=d src=Default name=t 2 as=Q [-, CLAUSE, CLAUSE]]"},
      // A join condition may compare row values.
      {u"a JOIN b ON (a.x, a.y) = (b.x, b.y)",
       "CLAUSE [TABLEREF name=a [-, CLAUSE, CLAUSE [JOIN:INNERJOIN [BINARY:EQ dt=4 "
       "{ROWVALUE [COLUMNREF src=a name=x [-, -], COLUMNREF src=a name=y [-, -]], "
       "ROWVALUE [COLUMNREF src=b name=x [-, -], COLUMNREF src=b name=y [-, -]]}]]], "
       "TABLEREF name=b [-, CLAUSE, CLAUSE]]"},
      // A derived table keeps its text and may have its own ORDER BY.
      {u"(SELECT b FROM u ORDER BY b) AS d",
       "CLAUSE [TABLEREF:DERIVED 'SELECT b FROM u ORDER BY b' name=d as=d paren [QUERY [CLAUSE, CLAUSE, "
       "CLAUSE:ALL [SELECTCOLUMN 'b ' [COLUMNREF name=b [-, -]]], -, -, -, CLAUSE [TABLEREF name=u [-, CLAUSE, "
       "CLAUSE]], -, -, -, -, CLAUSE [SELECTCOLUMNREF [COLUMNREF name=b [-, -], -, -]]], CLAUSE, CLAUSE]]"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.From));
    const TParsed parsed = Query(u"SELECT * FROM " + std::u16string(c.From));
    ASSERT_EQ(parsed.Error, "");
    EXPECT_EQ(parsed.Rest, "");
    EXPECT_EQ(Slot(parsed.Tree.get(), {6}), c.Dump);
  }
}

TEST(ParseQueryTest, JoinsTargetTheJoinedTable) {
  const TParsed parsed = Query(u"SELECT * FROM a JOIN b ON x, c LEFT JOIN d ON y");
  ASSERT_EQ(parsed.Error, "");
  const TCVLExprToken* from = parsed.Tree->GetArgumentTokens(6);
  const TCVLExprToken* a = from->GetArgumentTokens(0);
  const TCVLExprToken* b = from->GetArgumentTokens(1);
  const TCVLExprToken* c = from->GetArgumentTokens(2);
  const TCVLExprToken* d = from->GetArgumentTokens(3);
  const TCVLExprToken* aJoins = a->GetArgumentTokens(2);
  ASSERT_EQ(aJoins->GetNumArguments(), 2);
  EXPECT_EQ(aJoins->GetArgumentTokens(0)->GetTargetToken(), b);
  EXPECT_EQ(aJoins->GetArgumentTokens(1)->GetTargetToken(), c);
  EXPECT_EQ(c->GetArgumentTokens(2)->GetArgumentTokens(0)->GetTargetToken(), d);
  EXPECT_EQ(b->GetArgumentTokens(2)->GetNumArguments(), 0);
  EXPECT_EQ(d->GetArgumentTokens(2)->GetNumArguments(), 0);
  EXPECT_EQ(aJoins->GetUpperToken(), a);
}

// A chain of set operations nests to the right; each next query keeps its
// text and carries the operator in its slot 1; only the last query reads the
// ORDER BY, which orders the combined result.
TEST(ParseQueryTest, SetOperationsNestToTheRight) {
  const TParsed parsed =
      Query(u"SELECT a FROM t UNION SELECT b FROM u EXCEPT ALL (SELECT c FROM v) ORDER BY 1");
  ASSERT_EQ(parsed.Error, "");
  EXPECT_EQ(parsed.Rest, "ORDER");  // the parenthesized last query ends before it
  const TCVLExprToken* q1 = parsed.Tree.get();
  const TCVLExprToken* q2 = q1->GetArgumentTokens(10);
  ASSERT_NE(q2, nullptr);
  const TCVLExprToken* q3 = q2->GetArgumentTokens(10);
  ASSERT_NE(q3, nullptr);
  EXPECT_EQ(Slot(q1, {1}), "CLAUSE");
  EXPECT_EQ(Slot(q2, {1}), "CLAUSE:UNION");
  EXPECT_EQ(Slot(q3, {1}), "CLAUSE:EXCEPTALL");
  EXPECT_EQ(q2->GetTokenConstant(), u"SELECT b FROM u EXCEPT ALL (SELECT c FROM v) ");
  EXPECT_FALSE(q2->GetParentheses());
  EXPECT_EQ(q3->GetTokenConstant(), u"SELECT c FROM v");
  EXPECT_TRUE(q3->GetParentheses());
  EXPECT_EQ(Slot(q3, {10}), "-");

  const TParsed ordered = Query(u"SELECT a FROM t UNION SELECT b FROM u ORDER BY 1");
  ASSERT_EQ(ordered.Error, "");
  EXPECT_EQ(Slot(ordered.Tree.get(), {11}), "-");
  EXPECT_EQ(Slot(ordered.Tree.get(), {10, 11}), "CLAUSE [SELECTCOLUMNREF [CONST '1' dt=6, -, -]]");

  for (const auto& [word, dump] : {std::pair{u"UNION ALL", "CLAUSE:UNIONALL"}, {u"INTERSECT", "CLAUSE:INTERSECT"},
                                   {u"INTERSECT ALL", "CLAUSE:INTERSECTALL"}, {u"EXCEPT", "CLAUSE:EXCEPT"}}) {
    const TParsed set = Query(u"SELECT 1 " + std::u16string(word) + u" TABLE t");
    ASSERT_EQ(set.Error, "");
    EXPECT_EQ(Slot(set.Tree.get(), {10, 1}), dump);
  }
}

// What each part of a query allows: the select list aggregates and "*",
// WHERE CONTAINS and row values, HAVING aggregates, the GROUP BY and ORDER BY
// items their own fixed options.
TEST(ParseQueryTest, OptionsOfTheQueryParts) {
  const TCVLParseOptions noParameters = kAll - TCVLParseOptions{poAllowParameters};
  struct TCase {
    const char16_t* Text;
    TCVLParseOptions Options;
    const char* Error;  // "" when the query parses
  };
  const TCase cases[] = {
      {u"SELECT COUNT(*), MAX(a) FROM t HAVING SUM(a) > 1", kAll, ""},
      {u"SELECT a FROM t WHERE COUNT(*) > 1", kAll, "Invalid expression COUNT found, aggregate functions not allowed"},
      {u"SELECT a FROM t JOIN u ON MAX(a) = 1", kAll, "Invalid expression MAX found, aggregate functions not allowed"},
      {u"SELECT a FROM t WHERE a CONTAINS 'x'", kAll, ""},
      {u"SELECT a FROM t HAVING a CONTAINS 'x'", kAll,
       "Invalid expression CONTAINS found, CONTAINS and DOES NOT CONTAIN operators not allowed"},
      {u"SELECT a FROM t WHERE (a, b) = (1, 2)", kAll, ""},
      // "?" in the select list only inside a sub-query.
      {u"SELECT ? FROM t", kAll, "Invalid expression ? found, dynamic parameter references not allowed"},
      {u"SELECT (SELECT a FROM u WHERE a = ?) FROM t", noParameters, ""},
      {u"SELECT a FROM t WHERE a = ?", noParameters,
       "Invalid expression ? found, dynamic parameter references not allowed"},
      // GROUP BY and ORDER BY: table qualifiers and sub-queries whatever the
      // caller's options, no parameters, COLLATE only as the item's option.
      {u"SELECT a FROM t GROUP BY t.a ORDER BY t.a", {}, ""},
      {u"SELECT a FROM t ORDER BY ?", kAll, "Invalid expression ? found, dynamic parameter references not allowed"},
      {u"SELECT a FROM t GROUP BY a DESC", kAll, "Expected end of expression but instead found DESC"},
      {u"SELECT a FROM t.u", {}, "Invalid expression . found, schema qualifier not allowed"},
      {u"SELECT a FROM t WHERE t.a = 1", {}, "Invalid expression . found, table qualifier not allowed"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.Text));
    const TCVLParseOptions options = c.Options + TCVLParseOptions{poAllowQueries};
    EXPECT_EQ(Parse(c.Text, [&](TQueryParser& p) { return p.ParseStatement(options); }).Error, c.Error);
  }
}

}  // namespace
}  // namespace cvl
