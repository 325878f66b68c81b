/*
 * Checks the trees and the error messages that the parser builds for queries, data types, format
 * options and procedure references. Parse gives each text its own parser and expression and runs
 * one grammar routine through test::RunParse, which turns a raised error into fields; Query is the
 * short form for ParseQuery. Trees are mostly compared as DumpTree strings, with Slot walking from
 * the query node to one clause, and the current token left in Rest shows where the routine
 * stopped. Most tests are tables of text and expected result, and pointers, positions and counts
 * are checked directly where the dump does not show them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>

#include "foundation/cvlerror.h"
#include "parse_support.h"
#include "sql/cvlexpr.h"
#include "sql/cvlexprparser.h"
#include "sql/cvlexprslots.h"
#include "sql/internal/cvlexprgrammar.h"
#include "support/cvltest.h"
#include "support/cvltreedump.h"

namespace cvl {
namespace {

using test::DumpTree;
using test::U8;

// The parser with the data-type and formatting routines opened up.
class TQueryParser : public TCVLExprGrammar {
 public:
  using TCVLExprGrammar::ParseDataType;
  using TCVLExprGrammar::ParseFormatting;
  using TCVLExprGrammar::ParseProcRef;
};

// One parse: the tree and the token left after it, or the error.
struct TParsed : test::TParseError {
  // Stays null when the parse raised an error, because the assignment from the routine is never
  // reached. Tests that dereference it check Error first.
  TCVLTokenTreePtr Tree;
  // Empty both when the whole text was read and when the parse failed, so an empty Rest proves
  // something only together with an empty Error.
  std::string Rest;  // the token current after the parse
};

// Runs Routine on a fresh parser, so no test sees state left by another. The tree is returned
// after the parser and the expression are gone, which means that callers own it through Tree
// alone.
TParsed Parse(std::u16string_view Text, const std::function<TCVLTokenTreePtr(TQueryParser&)>& Routine) {
  TQueryParser parser;
  TCVLTextExpr expr;
  expr.SetExpression(std::u16string(Text));
  TParsed result;
  // result is passed as its TParseError base: RunParse fills in the error fields, while the lambda
  // fills in Tree and Rest. An error thrown by Routine skips both lambda assignments.
  test::RunParse(parser, expr, result, [&] {
    result.Tree = Routine(parser);
    // Must be read here, while the parser still exists and stands on the token that the routine
    // did not consume.
    result.Rest = U8(parser.GetTokenAsLiteral());
  });
  return result;
}

// The options of a statement prepared against a database.
const TCVLParseOptions kAll = TCVLExprParser::kDatabaseStatementOptions;

// Does not require the text to be used up: ParseQuery leaves tokens it cannot use for its caller,
// and they show up in Rest. For example "SELECT 1 ORDER BY 1" succeeds with Rest "ORDER".
TParsed Query(std::u16string_view Text, TCVLParseOptions Options = kAll) {
  return Parse(Text, [Options](TQueryParser& p) { return p.ParseQuery(Options); });
}

// The dump of the node reached from Tree through the argument slots Path.
std::string Slot(const TCVLExprToken* Tree, std::initializer_list<int32_t> Path) {
  // An empty slot at the end of Path dumps as "-", while "(no slot)" means that the path went
  // through an empty slot or past the last argument. So "-" proves that the slot exists but holds
  // nothing. The result is a string of its own, which lets callers pass the tree of a temporary.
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
  // Twelve entries, slots 0 to 11: the select list is slot 2 and FROM is slot 6. Leaving out ALL,
  // writing it, and the TABLE form must give exactly the same tree, so code that reads the tree
  // need not know which spelling was used.
  const std::string selectAll =
      "QUERY [CLAUSE, CLAUSE, CLAUSE:ALL [SELECTCOLUMN '*' [COLUMNREF name=* [-, -]]], -, -, -, "
      "CLAUSE [TABLEREF name=t [-, CLAUSE, CLAUSE]], -, -, -, -, -]";
  EXPECT_EQ(DumpTree(Query(u"SELECT * FROM t").Tree.get()), selectAll);
  EXPECT_EQ(DumpTree(Query(u"select all * from t").Tree.get()), selectAll);
  EXPECT_EQ(DumpTree(Query(u"TABLE t").Tree.get()), selectAll);
  // TABLE reads a whole FROM item: a correlation name may follow.
  EXPECT_EQ(Slot(Query(u"TABLE db.t AS x").Tree.get(), {kQueryFrom}),
            "CLAUSE [TABLEREF db=db name=t as=x [-, CLAUSE, CLAUSE]]");

  // The column text is '1 ' with a blank, since it runs up to the next token, ORDER. Slots 3 to 11
  // are empty but still present, which keeps the slot numbers valid for a query without FROM.
  const TParsed constant = Query(u"SELECT 1 ORDER BY 1");
  EXPECT_EQ(
      DumpTree(constant.Tree.get()),
      "QUERY [CLAUSE, CLAUSE, CLAUSE:ALL [SELECTCOLUMN '1 ' [CONST '1' dt=6]], -, -, -, -, -, -, -, -, -]");
  EXPECT_EQ(constant.Rest, "ORDER");  // a query without FROM takes no ORDER BY

  // The text of 'a' ends at the comma that follows it directly, while 'b ' takes in the blank
  // before FROM.
  EXPECT_EQ(Slot(Query(u"SELECT DISTINCT a, b FROM t").Tree.get(), {kQuerySelectList}),
            "CLAUSE:DISTINCT [SELECTCOLUMN 'a' [COLUMNREF name=a [-, -]], SELECTCOLUMN 'b ' [COLUMNREF "
            "name=b [-, -]]]");
}

// Uses one query with nearly all clauses to pin which slot each one lands in, then a shorter one
// to show that the hints after the fixed slots move up when others are absent.
TEST(ParseQueryTest, EveryClauseInItsSlot) {
  const TParsed parsed = Query(
      u"SELECT a FROM t WHERE a = 1 GROUP BY a COLLATE ANSI, b HAVING COUNT(*) > 1 ORDER BY 1 DESC, b "
      u"RANGE 1 TO 10 NOJOINOPTIMIZE JOINOPTIMIZECOSTS JOININDEXTHRESHHOLD 5");
  // ASSERT rather than EXPECT, because a failed parse leaves Tree null and the lines below
  // dereference it.
  ASSERT_EQ(parsed.Error, "");
  EXPECT_EQ(parsed.Rest, "");
  // q only borrows the node; parsed owns it and has to stay in scope for as long as q is used.
  const TCVLExprToken* q = parsed.Tree.get();
  // The 12 fixed slots plus the four hints RANGE, NOJOINOPTIMIZE, JOINOPTIMIZECOSTS and
  // JOININDEXTHRESHHOLD.
  EXPECT_EQ(q->GetNumArguments(), 16);
  EXPECT_EQ(Slot(q, {kQueryWhere}), "CLAUSE [BINARY:EQ dt=4 {COLUMNREF name=a [-, -], CONST '1' dt=6}]");
  // A GROUP BY item has two slots, the expression and its COLLATE clause. An ORDER BY item below
  // has a third slot for the direction, which holds DESC for the first item and stays empty for b,
  // where no direction is written.
  EXPECT_EQ(Slot(q, {kQueryGroupBy}),
            "CLAUSE [SELECTCOLUMNREF [COLUMNREF name=a [-, -], CLAUSE:COLLATE [COLLATIONREF name=ANSI]], "
            "SELECTCOLUMNREF [COLUMNREF name=b [-, -], -]]");
  // Unlike WHERE, whose condition is wrapped in a CLAUSE node, the HAVING slot holds the condition
  // itself. Code that walks both slots has to allow for the extra level.
  EXPECT_EQ(Slot(q, {kQueryHaving}),
            "BINARY:GT dt=4 {FUNCREF:COUNT [COLUMNREF name=* [-, -]], CONST '1' dt=6}");
  EXPECT_EQ(Slot(q, {kQueryNext}), "-");
  EXPECT_EQ(Slot(q, {kQueryOrderBy}),
            "CLAUSE [SELECTCOLUMNREF [CONST '1' dt=6, -, CLAUSE:DESC], SELECTCOLUMNREF [COLUMNREF name=b [-, "
            "-], -, -]]");
  EXPECT_EQ(Slot(q, {kQueryFirstHint}), "CLAUSE:RANGE [CONST '1' dt=6, CONST '10' dt=6]");
  EXPECT_EQ(Slot(q, {kQueryFirstHint + 1}), "CLAUSE:NOJOINOPTIMIZE");
  EXPECT_EQ(Slot(q, {kQueryFirstHint + 2}), "CLAUSE:JOINOPTIMIZECOSTS");
  EXPECT_EQ(Slot(q, {kQueryFirstHint + 3}), "CLAUSE:JOININDEXTHRESHHOLD [CONST '5' dt=6]");

  // Only the clauses present follow slot 11, in their fixed order; the RANGE
  // bounds may be parameters even where the query's own options forbid them.
  const TParsed range = Query(u"SELECT a FROM t RANGE ? JOININDEXTHRESHHOLD (2 + 3)", {});
  ASSERT_EQ(range.Error, "");
  // 12 fixed slots plus two hints. JOININDEXTHRESHHOLD is the second hint here but the fourth in
  // the query above, so a hint has to be found by its operator and not by a fixed index.
  EXPECT_EQ(range.Tree->GetNumArguments(), 14);
  // Without TO the second bound is an empty slot rather than a missing one, so RANGE has two
  // arguments either way.
  EXPECT_EQ(Slot(range.Tree.get(), {kQueryFirstHint}), "CLAUSE:RANGE [DYNPARAMREF, -]");
  EXPECT_EQ(Slot(range.Tree.get(), {kQueryFirstHint + 1}),
            "CLAUSE:JOININDEXTHRESHHOLD [BINARY:ADD dt=6 paren {CONST '2' dt=6, CONST '3' dt=6}]");
  // Out of order, a hint is left for the caller.
  EXPECT_EQ(Query(u"SELECT a FROM t JOINOPTIMIZECOSTS NOJOINOPTIMIZE").Rest, "NOJOINOPTIMIZE");

  // INTO reads single values: names and parameters.
  EXPECT_EQ(Slot(Query(u"SELECT a, b INTO x, ? FROM t").Tree.get(), {kQueryInto}),
            "CLAUSE [COLUMNREF name=x [-, -], DYNPARAMREF]");
}

TEST(ParseQueryTest, SelectColumnsKeepTheirTextAndAlias) {
  const TParsed parsed = Query(u"SELECT a+1 /* one */ , b AS x, c \"y z\", d e, t.* FROM t WHERE a = 1");
  ASSERT_EQ(parsed.Error, "");
  EXPECT_EQ(
      Slot(parsed.Tree.get(), {kQuerySelectList}),
      "CLAUSE:ALL [SELECTCOLUMN 'a+1 /* one */ ' [BINARY:ADD {COLUMNREF name=a [-, -], CONST '1' dt=6}], "
      "SELECTCOLUMN 'b ' as=x [COLUMNREF name=b [-, -]], "
      "SELECTCOLUMN 'c ' as=y z [COLUMNREF name=c [-, -]], "
      "SELECTCOLUMN 'd ' as=e [COLUMNREF name=d [-, -]], "
      "SELECTCOLUMN '*' [COLUMNREF src=t name=* [-, -]]]");
  // Words that go on with the query are no alias.
  EXPECT_EQ(Slot(Query(u"SELECT a FROM t WHERE x").Tree.get(), {kQueryFrom}),
            "CLAUSE [TABLEREF name=t [-, CLAUSE, CLAUSE]]");
  EXPECT_EQ(Slot(Query(u"SELECT a FROM t x WHERE y").Tree.get(), {kQueryFrom}),
            "CLAUSE [TABLEREF name=t as=x [-, CLAUSE, CLAUSE]]");
  // In each text a query word stands directly after the first column, exactly where a bare alias
  // such as "d e" would stand. If one of them were taken as the alias, the correlation name would
  // not be empty and the clause it starts would be lost.
  for (const char16_t* text : {u"SELECT a INTO x", u"SELECT a FROM t", u"SELECT 1 UNION SELECT 2",
                               u"SELECT 1 INTERSECT SELECT 2", u"SELECT 1 EXCEPT SELECT 2"}) {
    SCOPED_TRACE(U8(text));
    EXPECT_EQ(
        Query(text).Tree->GetArgumentTokens(kQuerySelectList)->GetArgumentTokens(0)->GetCorrelationName(),
        u"");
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
  // In "a JOIN b ON x, c" the comma joins c to a, the previous comma item, and not to b. So the
  // join clause of a holds INNERJOIN and CROSSJOIN, and that of b is empty. In "a JOIN b ON x JOIN
  // c ON y" the second join hangs on b instead, because b was parsed just before it. The dump does
  // not show which table a join leads to; JoinsTargetTheJoinedTable checks that.
  const TCase cases[] = {
      {u"a, b",
       "CLAUSE [TABLEREF name=a [-, CLAUSE, CLAUSE [JOIN:CROSSJOIN]], TABLEREF name=b [-, CLAUSE, CLAUSE]]"},
      {u"a JOIN b ON x JOIN c ON y",
       "CLAUSE [TABLEREF name=a [-, CLAUSE, CLAUSE [JOIN:INNERJOIN [COLUMNREF name=x [-, -]]]], "
       "TABLEREF name=b [-, CLAUSE, CLAUSE [JOIN:INNERJOIN [COLUMNREF name=y [-, -]]]], "
       "TABLEREF name=c [-, CLAUSE, CLAUSE]]"},
      {u"a JOIN b ON x, c",
       "CLAUSE [TABLEREF name=a [-, CLAUSE, CLAUSE [JOIN:INNERJOIN [COLUMNREF name=x [-, -]], "
       "JOIN:CROSSJOIN]], "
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
       "CLAUSE:ALL [SELECTCOLUMN 'b ' [COLUMNREF name=b [-, -]]], -, -, -, CLAUSE [TABLEREF name=u [-, "
       "CLAUSE, "
       "CLAUSE]], -, -, -, -, CLAUSE [SELECTCOLUMNREF [COLUMNREF name=b [-, -], -, -]]], CLAUSE, CLAUSE]]"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.From));
    const TParsed parsed = Query(u"SELECT * FROM " + std::u16string(c.From));
    ASSERT_EQ(parsed.Error, "");
    // Shows that the whole list was read. A list cut short at a join or comma would leave that
    // token here.
    EXPECT_EQ(parsed.Rest, "");
    EXPECT_EQ(Slot(parsed.Tree.get(), {kQueryFrom}), c.Dump);
  }
}

TEST(ParseQueryTest, JoinsTargetTheJoinedTable) {
  // Gives the joins a to b, a to c and c to d: c is a comma item and hangs on a, while d follows c
  // and hangs on c. The tables b and d start no join, so their join clauses are empty.
  const TParsed parsed = Query(u"SELECT * FROM a JOIN b ON x, c LEFT JOIN d ON y");
  ASSERT_EQ(parsed.Error, "");
  const TCVLExprToken* from = parsed.Tree->GetArgumentTokens(kQueryFrom);
  const TCVLExprToken* a = from->GetArgumentTokens(0);
  const TCVLExprToken* b = from->GetArgumentTokens(1);
  const TCVLExprToken* c = from->GetArgumentTokens(2);
  const TCVLExprToken* d = from->GetArgumentTokens(3);
  const TCVLExprToken* aJoins = a->GetArgumentTokens(kTableJoins);
  ASSERT_EQ(aJoins->GetNumArguments(), 2);
  // Compares addresses: the target is the very node that stands in the FROM list, not a copy of
  // it.
  EXPECT_EQ(aJoins->GetArgumentTokens(0)->GetTargetToken(), b);
  EXPECT_EQ(aJoins->GetArgumentTokens(1)->GetTargetToken(), c);
  EXPECT_EQ(c->GetArgumentTokens(kTableJoins)->GetArgumentTokens(0)->GetTargetToken(), d);
  EXPECT_EQ(b->GetArgumentTokens(kTableJoins)->GetNumArguments(), 0);
  EXPECT_EQ(d->GetArgumentTokens(kTableJoins)->GetNumArguments(), 0);
  // The upper token of the join clause leads back to the table that holds it.
  EXPECT_EQ(aJoins->GetUpperToken(), a);
}

// A chain of set operations nests to the right; each next query keeps its
// text and carries the operator in its slot 1. The ORDER BY after the chain
// belongs to its last query, or, when that one is parenthesized, to the one
// before it.
TEST(ParseQueryTest, SetOperationsNestToTheRight) {
  // Forms the chain q1 to q2 to q3. The last query is parenthesized and so already closed when
  // ORDER BY comes, which leaves the clause to q2, the query that read q3 as its next one.
  const TParsed parsed =
      Query(u"SELECT a FROM t UNION SELECT b FROM u EXCEPT ALL (SELECT c FROM v) ORDER BY 1");
  ASSERT_EQ(parsed.Error, "");
  EXPECT_EQ(parsed.Rest, "");
  const TCVLExprToken* q1 = parsed.Tree.get();
  const TCVLExprToken* q2 = q1->GetArgumentTokens(kQueryNext);
  ASSERT_NE(q2, nullptr);
  const TCVLExprToken* q3 = q2->GetArgumentTokens(kQueryNext);
  ASSERT_NE(q3, nullptr);
  // The first query has no operator, but its slot 1 still holds a plain CLAUSE rather than being
  // empty.
  EXPECT_EQ(Slot(q1, {kQuerySetOperation}), "CLAUSE");
  EXPECT_EQ(Slot(q2, {kQuerySetOperation}), "CLAUSE:UNION");
  EXPECT_EQ(Slot(q3, {kQuerySetOperation}), "CLAUSE:EXCEPTALL");
  // q2 contains q3, so its text runs to the end of the chain, including the ORDER BY that it read
  // itself. The text of q3 leaves out its parentheses, which are recorded only in the flag.
  EXPECT_EQ(q2->GetTokenConstant(), u"SELECT b FROM u EXCEPT ALL (SELECT c FROM v) ORDER BY 1");
  EXPECT_FALSE(q2->GetParentheses());
  EXPECT_EQ(q3->GetTokenConstant(), u"SELECT c FROM v");
  EXPECT_TRUE(q3->GetParentheses());
  EXPECT_EQ(Slot(q3, {kQueryNext}), "-");
  EXPECT_EQ(Slot(q3, {kQueryOrderBy}), "-");
  EXPECT_EQ(Slot(q2, {kQueryOrderBy}), "CLAUSE [SELECTCOLUMNREF [CONST '1' dt=6, -, -]]");
  EXPECT_EQ(Slot(q1, {kQueryOrderBy}), "-");

  const TParsed ordered = Query(u"SELECT a FROM t UNION SELECT b FROM u ORDER BY 1");
  ASSERT_EQ(ordered.Error, "");
  EXPECT_EQ(Slot(ordered.Tree.get(), {kQueryOrderBy}), "-");
  // Here the last query has no parentheses, so the ORDER BY sits on it and the first query's slot
  // stays empty. Code that sorts the combined result has to look down the chain for it.
  EXPECT_EQ(Slot(ordered.Tree.get(), {kQueryNext, kQueryOrderBy}),
            "CLAUSE [SELECTCOLUMNREF [CONST '1' dt=6, -, -]]");
  // Queries without FROM read no ORDER BY.
  EXPECT_EQ(Query(u"SELECT 1 UNION SELECT 2 ORDER BY 1").Rest, "ORDER");
  // A query inside parentheses reads its own.
  const TParsed inner = Query(u"SELECT a FROM t UNION (SELECT b FROM u ORDER BY b)");
  ASSERT_EQ(inner.Error, "");
  EXPECT_EQ(Slot(inner.Tree.get(), {kQueryNext, kQueryOrderBy}),
            "CLAUSE [SELECTCOLUMNREF [COLUMNREF name=b [-, -], -, -]]");
  EXPECT_EQ(Slot(inner.Tree.get(), {kQueryOrderBy}), "-");

  // The first entry has to name std::pair: the element type of the list is deduced from it, and
  // the plain brace lists after it are then converted to that type.
  for (const auto& [word, dump] : {std::pair{u"UNION ALL", "CLAUSE:UNIONALL"},
                                   {u"INTERSECT", "CLAUSE:INTERSECT"},
                                   {u"INTERSECT ALL", "CLAUSE:INTERSECTALL"},
                                   {u"EXCEPT", "CLAUSE:EXCEPT"}}) {
    const TParsed set = Query(u"SELECT 1 " + std::u16string(word) + u" TABLE t");
    ASSERT_EQ(set.Error, "");
    EXPECT_EQ(Slot(set.Tree.get(), {kQueryNext, kQuerySetOperation}), dump);
  }
}

// What each part of a query allows: the select list aggregates and "*",
// WHERE CONTAINS and row values, HAVING aggregates, the GROUP BY and ORDER BY
// items their own fixed options.
TEST(ParseQueryTest, OptionsOfTheQueryParts) {
  // Everything in kAll except parameters. The same set accepts "?" inside a sub-query of the
  // select list and refuses it in WHERE, which shows that the sub-query does not simply take over
  // the options of the query around it.
  const TCVLParseOptions noParameters = kAll - TCVLParseOptions{poAllowParameters};
  struct TCase {
    const char16_t* Text;
    TCVLParseOptions Options;
    const char* Error;  // "" when the query parses
  };
  const TCase cases[] = {
      {u"SELECT COUNT(*), MAX(a) FROM t HAVING SUM(a) > 1", kAll, ""},
      {u"SELECT a FROM t WHERE COUNT(*) > 1", kAll,
       "Invalid expression COUNT found, aggregate functions not allowed"},
      {u"SELECT a FROM t JOIN u ON MAX(a) = 1", kAll,
       "Invalid expression MAX found, aggregate functions not allowed"},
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
      {u"SELECT a FROM t ORDER BY ?", kAll,
       "Invalid expression ? found, dynamic parameter references not allowed"},
      {u"SELECT a FROM t GROUP BY a DESC", kAll, "Expected end of expression but instead found DESC"},
      {u"SELECT a FROM t.u", {}, "Invalid expression . found, schema qualifier not allowed"},
      {u"SELECT a FROM t WHERE t.a = 1", {}, "Invalid expression . found, table qualifier not allowed"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.Text));
    // Adds query support to every row, so a row with {} tests a query with no other option
    // granted. Such a row still accepts t.a in GROUP BY and ORDER BY but refuses it in WHERE.
    const TCVLParseOptions options = c.Options + TCVLParseOptions{poAllowQueries};
    // Goes through ParseStatement, which, unlike ParseQuery, refuses leftover tokens. That is why
    // "GROUP BY a DESC" fails here with "Expected end of expression" instead of leaving DESC in
    // Rest.
    EXPECT_EQ(Parse(c.Text, [&](TQueryParser& p) { return p.ParseStatement(options); }).Error, c.Error);
  }
}

TEST(ParseQueryTest, Refusals) {
  struct TCase {
    const char16_t* Text;
    TCVLParseOptions Options;
    const char* Error;
    int32_t Line;
    int32_t Column;
  };
  // Query calls ParseQuery directly, so even without this option the outer SELECT is read. The
  // refusal comes only at the nested SELECT, in column 16.
  const TCVLParseOptions noQueries = kAll - TCVLParseOptions{poAllowQueries};
  const TCVLParseOptions noInto = kAll - TCVLParseOptions{poAllowInto};
  // Lines and columns count from 1. An "Expected" or "Invalid" error points at the first character
  // of the offending token, while a "Missing" error points at the last character of the text:
  // "SELECT a FROM" has 13 characters and reports column 13. Empty text reports 1, 1. INTO is
  // accepted in the outermost first query only, so the derived table and the second query of a
  // UNION refuse it even with kAll. poNoRange is added, not taken away, because it forbids a
  // clause.
  const TCase cases[] = {
      {u"", kAll, "Missing SELECT, TABLE", 1, 1},
      {u"UPDATE t", kAll, "Expected SELECT, TABLE but instead found UPDATE", 1, 1},
      {u"SELECT a FROM", kAll, "Missing table name", 1, 13},
      {u"SELECT a FROM 't'", kAll, "Expected table name but instead found 't'", 1, 15},
      {u"SELECT a FROM t FULL JOIN u ON a = b", kAll,
       "Invalid expression FULL found, FULL OUTER JOINs not supported", 1, 17},
      {u"SELECT a FROM t x\nFULL OUTER JOIN u ON a = b", kAll,
       "Invalid expression FULL found, FULL OUTER JOINs not supported", 2, 1},
      {u"SELECT a FROM t LEFT u ON a = b", kAll, "Expected JOIN but instead found u", 1, 22},
      {u"SELECT a FROM t RIGHT OUTER u", kAll, "Expected JOIN but instead found u", 1, 29},
      {u"SELECT a FROM t INNER", kAll, "Missing JOIN", 1, 21},
      {u"SELECT a FROM t JOIN u WHERE a = b", kAll, "Expected ON but instead found WHERE", 1, 24},
      {u"SELECT a FROM (SELECT b FROM u)", kAll, "Missing table or query correlation name", 1, 31},
      {u"SELECT a FROM (SELECT b FROM u) WHERE b = 1", kAll,
       "Expected table or query correlation name but instead found WHERE", 1, 33},
      {u"SELECT a FROM t AS", kAll, "Missing table or query correlation name", 1, 18},
      {u"SELECT a FROM (TABLE u) x", kAll, "Expected SELECT but instead found TABLE", 1, 16},
      {u"SELECT a FROM (SELECT b FROM u) x", noQueries,
       "Invalid expression SELECT found, query expression not allowed", 1, 16},
      {u"SELECT a FROM (SELECT b FROM u x", kAll, "Missing )", 1, 32},
      {u"SELECT a FROM (SELECT b INTO c FROM u) x", kAll,
       "Invalid expression INTO found, INTO clause not allowed", 1, 25},
      {u"SELECT a INTO b FROM t", noInto, "Invalid expression INTO found, INTO clause not allowed", 1, 10},
      {u"SELECT a FROM t UNION SELECT b INTO c FROM u", kAll,
       "Invalid expression INTO found, INTO clause not allowed", 1, 32},
      {u"SELECT a FROM t UNION (SELECT b FROM u", kAll, "Missing )", 1, 38},
      {u"SELECT a FROM t UNION", kAll, "Missing SELECT, TABLE", 1, 21},
      {u"SELECT a FROM t GROUP a", kAll, "Expected BY but instead found a", 1, 23},
      {u"SELECT a FROM t ORDER a", kAll, "Expected BY but instead found a", 1, 23},
      {u"SELECT a FROM t ORDER BY 1 RANGE 1 TO 2", kAll + TCVLParseOptions{poNoRange},
       "Invalid expression RANGE found, RANGE clause not allowed", 1, 28},
      {u"SELECT * AS x FROM t", kAll, "Invalid expression AS found, columns wildcard (*) not allowed", 1, 10},
      {u"SELECT a AS 'x' FROM t", kAll, "Expected column correlation name but instead found 'x'", 1, 13},
      {u"SELECT a,", kAll, "Missing expression", 1, 9},
      {u"SELECT a FROM t WHERE", kAll, "Missing expression", 1, 21},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.Text));
    const TParsed parsed = Query(c.Text, c.Options);
    EXPECT_EQ(parsed.Error, c.Error);
    EXPECT_EQ(parsed.Line, c.Line);
    EXPECT_EQ(parsed.Column, c.Column);
    // No partial tree may come out of a failed parse.
    EXPECT_EQ(parsed.Tree, nullptr);
  }
}

// Queries nested in derived tables, sub-queries and set operations count
// towards the parser's nesting limit: too deep is error 700, not a crash.
TEST(ParseQueryTest, DeepNestingIsRefused) {
  // Builds "SELECT a FROM (SELECT a FROM ( ... t) x) x", closing each level with the correlation
  // name that a derived table must have. Without it the text would be refused for a reason other
  // than its depth.
  std::u16string derived = u"SELECT a FROM ";
  for (int i = 0; i < 2000; ++i) derived += u"(SELECT a FROM ";
  derived += u"t";
  for (int i = 0; i < 2000; ++i) derived += u") x";
  // Compares only the end of the message, since the token named at its start depends on where the
  // limit is reached.
  EXPECT_TRUE(Query(derived).Error.ends_with(" found, expression nested too deeply"));

  // The text looks flat, but each next query is read inside the one before it, so a long chain
  // uses up nesting depth just as parentheses do.
  std::u16string chain = u"SELECT 1";
  for (int i = 0; i < 2000; ++i) chain += u" UNION SELECT 1";
  EXPECT_TRUE(Query(chain).Error.ends_with(" found, expression nested too deeply"));

  // A modest depth parses.
  std::u16string modest = u"SELECT a FROM ";
  // Guards the other side: a limit set too low would refuse these 20 levels.
  for (int i = 0; i < 20; ++i) modest += u"(SELECT a FROM ";
  modest += u"t";
  for (int i = 0; i < 20; ++i) modest += u") x";
  EXPECT_EQ(Query(modest).Error, "");
}

TEST(ParseQueryTest, NodesTakeThePositionOfTheirFirstToken) {
  const TParsed parsed = Query(u"SELECT a\nFROM t AS x\n  JOIN u ON a = b\nWHERE a > 1");
  ASSERT_EQ(parsed.Error, "");
  const TCVLExprToken* q = parsed.Tree.get();
  // The second argument adds positions to the dump. Nine characters are exactly the length of
  // "QUERY@1:1".
  EXPECT_EQ(DumpTree(q, true).substr(0, 9), "QUERY@1:1");
  EXPECT_EQ(Slot(q, {kQueryFrom}).substr(0, 6), "CLAUSE");
  const TCVLExprToken* t = q->GetArgumentTokens(6)->GetArgumentTokens(0);
  EXPECT_EQ(t->GetLine(), 2);
  EXPECT_EQ(t->GetCol(), 6);
  const TCVLExprToken* join = t->GetArgumentTokens(2)->GetArgumentTokens(0);
  EXPECT_EQ(join->GetLine(), 3);
  EXPECT_EQ(join->GetCol(), 3);
  const TCVLExprToken* u = q->GetArgumentTokens(6)->GetArgumentTokens(1);
  EXPECT_EQ(u->GetLine(), 3);
  EXPECT_EQ(u->GetCol(), 8);
}

// ---- Data types ----

std::function<TCVLTokenTreePtr(TQueryParser&)> DataType(bool TypeOptional, bool LengthRequired) {
  // Captures by value, since the returned function runs after DataType has ended and its
  // parameters are gone.
  return [=](TQueryParser& p) {
    TCVLTokenTreePtr node(new TCVLExprToken());
    node->SetTokenType(ttDATATYPE);
    // ParseDataType fills in a node made by its caller and returns false when an optional type is
    // absent. The marker name makes that result visible in the dump, where it could otherwise pass
    // for a type without details.
    if (!p.ParseDataType(*node, {}, TypeOptional, LengthRequired)) node->SetName(u"(no type)");
    return node;
  };
}

TEST(ParseQueryTest, DataTypes) {
  struct TCase {
    const char16_t* Text;
    const char* Dump;
  };
  // The node keeps only the first word of the type, as written: 'DOUBLE' for DOUBLE PRECISION,
  // 'bool' for bool. "paren" marks a length given in the text, so a bare CHAR has the length 1 but
  // no paren. Character types have a slot for the length and one for the collation, byte types
  // only the length. A bare DECIMAL has two empty slots, yet DECIMAL(10) has just one argument, so
  // check the count before reading the scale.
  const TCase cases[] = {
      {u"BOOLEAN", "DATATYPE 'BOOLEAN' dt=4"},
      {u"bool", "DATATYPE 'bool' dt=4"},
      {u"SMALLINT", "DATATYPE 'SMALLINT' dt=5"},
      {u"Integer", "DATATYPE 'Integer' dt=6"},
      {u"INT", "DATATYPE 'INT' dt=6"},
      {u"BIGINT", "DATATYPE 'BIGINT' dt=7"},
      {u"DECIMAL", "DATATYPE 'DECIMAL' dt=9 [-, -]"},
      {u"DECIMAL(10)", "DATATYPE 'DECIMAL' dt=9 paren [CONST '10' dt=6]"},
      {u"NUMERIC ( 10 , 2 )", "DATATYPE 'NUMERIC' dt=9 paren [CONST '10' dt=6, CONST '2' dt=6]"},
      {u"FLOAT", "DATATYPE 'FLOAT' dt=8"},
      {u"FLOAT(8, 2)", "DATATYPE 'FLOAT' dt=8 paren [CONST '8' dt=6, CONST '2' dt=6]"},
      {u"DOUBLE PRECISION", "DATATYPE 'DOUBLE' dt=8"},
      {u"VARCHAR", "DATATYPE 'VARCHAR' dt=1 [-, -]"},
      {u"VARCHAR(20) COLLATE ANSI_CI",
       "DATATYPE 'VARCHAR' dt=1 paren [CONST '20' dt=6, COLLATIONREF name=ANSI_CI]"},
      {u"CHARACTER VARYING(5)", "DATATYPE 'CHARACTER' dt=1 paren [CONST '5' dt=6, -]"},
      {u"char varying", "DATATYPE 'char' dt=1 [-, -]"},
      {u"CHAR", "DATATYPE 'CHAR' dt=1 st=130 [CONST '1' dt=6, -]"},
      {u"CHARACTER(10) COLLATE \"UNI\"",
       "DATATYPE 'CHARACTER' dt=1 st=130 paren [CONST '10' dt=6, COLLATIONREF name=UNI]"},
      {u"CHARACTER LARGE OBJECT", "DATATYPE 'CHARACTER' dt=3 st=150 [-, -]"},
      {u"CLOB COLLATE UNI", "DATATYPE 'CLOB' dt=3 st=150 [-, COLLATIONREF name=UNI]"},
      {u"GUID", "DATATYPE 'GUID' dt=1 st=140 len=38 [-, -]"},
      {u"VARBYTE", "DATATYPE 'VARBYTE' dt=2 [-]"},
      {u"BYTE VARYING(16)", "DATATYPE 'BYTE' dt=2 paren [CONST '16' dt=6]"},
      {u"BYTE", "DATATYPE 'BYTE' dt=2 st=130 [CONST '1' dt=6]"},
      {u"BYTE(4)", "DATATYPE 'BYTE' dt=2 st=130 paren [CONST '4' dt=6]"},
      {u"BINARY LARGE OBJECT", "DATATYPE 'BINARY' dt=3"},
      {u"BLOB", "DATATYPE 'BLOB' dt=3"},
      {u"DATE", "DATATYPE 'DATE' dt=10"},
      {u"TIME", "DATATYPE 'TIME' dt=11"},
      {u"TIMESTAMP", "DATATYPE 'TIMESTAMP' dt=12"},
      {u"INTERVAL YEAR TO MONTH", "DATATYPE 'INTERVAL' dt=13 st=6"},
      {u"INTERVAL DAY TO SECOND", "DATATYPE 'INTERVAL' dt=14 st=240"},
      {u"interval msecond", "DATATYPE 'interval' dt=14 st=8"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.Text));
    const TParsed parsed = Parse(c.Text, DataType(false, false));
    EXPECT_EQ(parsed.Error, "");
    EXPECT_EQ(DumpTree(parsed.Tree.get()), c.Dump);
    EXPECT_EQ(parsed.Rest, "");
  }
  // Table definitions require the length of the variable-length types only.
  EXPECT_EQ(DumpTree(Parse(u"CHAR", DataType(false, true)).Tree.get()),
            "DATATYPE 'CHAR' dt=1 st=130 [CONST '1' dt=6, -]");
  EXPECT_EQ(DumpTree(Parse(u"VARCHAR(3)", DataType(false, true)).Tree.get()),
            "DATATYPE 'VARCHAR' dt=1 paren [CONST '3' dt=6, -]");
  // An optional type reads nothing when no type word is current.
  for (const char16_t* text : {u"MONEY", u"\"INTEGER\"", u"1"}) {
    const TParsed parsed = Parse(text, DataType(true, false));
    EXPECT_EQ(DumpTree(parsed.Tree.get()), "DATATYPE name=(no type)");
    EXPECT_EQ(parsed.Rest, U8(text));
  }
}

TEST(ParseQueryTest, DataTypeRefusals) {
  struct TCase {
    const char16_t* Text;
    bool LengthRequired;
    const char* Error;
    int32_t Column;
  };
  // With LengthRequired the parenthesis must follow the type at once, so COLLATE in its place is
  // refused. After INTERVAL DAY TO only smaller units are offered, which is why YEAR is refused
  // there although it may start an interval. As above, a "Missing" error reports the last
  // character: column 7 for VARCHAR.
  const TCase cases[] = {
      {u"MONEY", false, "Expected data type but instead found MONEY", 1},
      {u"\"INTEGER\"", false, "Expected data type but instead found \"INTEGER\"", 1},
      {u"", false, "Missing data type", 1},
      {u"VARCHAR", true, "Missing (", 7},
      {u"VARCHAR COLLATE ANSI", true, "Expected ( but instead found COLLATE", 9},
      {u"CHARACTER VARYING", true, "Missing (", 17},
      {u"VARBYTE", true, "Missing (", 7},
      {u"BYTE VARYING", true, "Missing (", 12},
      {u"CHARACTER LARGE TEXT", false, "Expected OBJECT but instead found TEXT", 17},
      {u"BINARY OBJECT", false, "Expected LARGE but instead found OBJECT", 8},
      {u"BINARY LARGE", false, "Missing OBJECT", 12},
      {u"DOUBLE", false, "Missing PRECISION", 6},
      {u"INTERVAL", false, "Missing YEAR, MONTH, DAY, HOUR, MINUTE, SECOND, MSECOND", 8},
      {u"INTERVAL WEEK", false,
       "Expected YEAR, MONTH, DAY, HOUR, MINUTE, SECOND, MSECOND but instead found WEEK", 10},
      {u"INTERVAL DAY TO YEAR", false, "Expected HOUR, MINUTE, SECOND, MSECOND but instead found YEAR", 17},
      {u"DECIMAL(10, 2", false, "Missing )", 13},
      {u"VARCHAR(20", false, "Missing )", 10},
      {u"VARCHAR()", false, "Expected expression but instead found )", 9},
      {u"VARCHAR COLLATE 'x'", false, "Expected collation name but instead found 'x'", 17},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.Text));
    const TParsed parsed = Parse(c.Text, DataType(false, c.LengthRequired));
    EXPECT_EQ(parsed.Error, c.Error);
    EXPECT_EQ(parsed.Column, c.Column);
  }
}

TEST(ParseQueryTest, FormatOptions) {
  // ParseFormatting adds its slots to a node it is given, so a bare CAST node is made by hand
  // here, without the operand and type that a real one would have.
  const auto formatting = [](TQueryParser& p) {
    TCVLTokenTreePtr node(new TCVLExprToken());
    node->SetTokenType(ttFUNCREF);
    node->SetTokenOperator(toCAST);
    p.ParseFormatting(*node);
    return node;
  };
  struct TCase {
    const char16_t* Text;
    const char* Dump;
  };
  // The node gets four slots, for the date format, the time format, the decimal character and the
  // boolean words, and absent options leave theirs empty. The AM and PM texts are not slots of
  // their own but the two arguments of the time format constant, and these exist even when neither
  // is given.
  const TCase cases[] = {
      {u"", "FUNCREF:CAST [-, -, -, -]"},
      {u"DATE FORMAT 'yyyy-mm-dd' TIME FORMAT 'hh:nn' AM LITERAL 'am' PM LITERAL 'pm' DECIMAL CHAR ',' "
       u"BOOLEAN TRUE LITERAL 'Y' FALSE LITERAL 'N'",
       "FUNCREF:CAST [CONST 'yyyy-mm-dd' dt=1 len=10, CONST 'hh:nn' dt=1 len=5 [CONST 'am' dt=1 len=2, "
       "CONST 'pm' dt=1 len=2], CONST ',' dt=1 len=1, CLAUSE [CONST 'Y' dt=1 len=1, CONST 'N' dt=1 len=1]]"},
      {u"TIME FORMAT 'hh'", "FUNCREF:CAST [-, CONST 'hh' dt=1 len=2 [-, -], -, -]"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.Text));
    const TParsed parsed = Parse(c.Text, formatting);
    EXPECT_EQ(parsed.Error, "");
    EXPECT_EQ(DumpTree(parsed.Tree.get()), c.Dump);
  }
  // Out of order an option is left for the caller.
  EXPECT_EQ(Parse(u"TIME FORMAT 'hh' DATE FORMAT 'd'", formatting).Rest, "DATE");

  struct TRefusal {
    const char16_t* Text;
    const char* Error;
  };
  // AM needs PM and TRUE needs FALSE: giving just the first of a pair is an error, not half an
  // option.
  const TRefusal refusals[] = {
      {u"DATE 'x'", "Expected FORMAT but instead found 'x'"},
      {u"TIME FORMAT 'h' AM 'a'", "Expected LITERAL but instead found 'a'"},
      {u"TIME FORMAT 'h' AM LITERAL 'a'", "Missing PM"},
      {u"TIME FORMAT 'h' AM LITERAL 'a' PM 'p'", "Expected LITERAL but instead found 'p'"},
      {u"DECIMAL ','", "Expected CHAR but instead found ','"},
      // The values are read without options.
      {u"DECIMAL CHAR ?", "Invalid expression ? found, dynamic parameter references not allowed"},
      {u"BOOLEAN LITERAL 'y'", "Expected TRUE but instead found LITERAL"},
      {u"BOOLEAN TRUE 'y'", "Expected LITERAL but instead found 'y'"},
      {u"BOOLEAN TRUE LITERAL 'y'", "Missing FALSE"},
      {u"BOOLEAN TRUE LITERAL 'y' FALSE 'n'", "Expected LITERAL but instead found 'n'"},
  };
  for (const TRefusal& r : refusals) {
    SCOPED_TRACE(U8(r.Text));
    EXPECT_EQ(Parse(r.Text, formatting).Error, r.Error);
  }
}

TEST(ParseQueryTest, ProcedureReferences) {
  // Passes kAll, so the arguments may be whole expressions with parameters, as in a + ?. The
  // wildcard is refused all the same.
  const auto proc = [](TQueryParser& p) { return p.ParseProcRef(kAll); };
  EXPECT_EQ(DumpTree(Parse(u"p(1, a + ?)", proc).Tree.get()),
            "PROCREF name=p [CONST '1' dt=6, BINARY:ADD {COLUMNREF name=a [-, -], DYNPARAMREF}]");
  EXPECT_EQ(DumpTree(Parse(u"\"my proc\"()", proc).Tree.get()), "PROCREF name=my proc");
  // The parentheses are optional, and a name without them dumps like one with an empty pair: no
  // arguments. The x after the name is not read as one and stays for the caller.
  const TParsed bare = Parse(u"p x", proc);
  EXPECT_EQ(DumpTree(bare.Tree.get()), "PROCREF name=p");
  EXPECT_EQ(bare.Rest, "x");
  EXPECT_EQ(Parse(u"p(1", proc).Error, "Missing )");
  EXPECT_EQ(Parse(u"p(*)", proc).Error, "Invalid expression * found, columns wildcard (*) not allowed");
  EXPECT_EQ(Parse(u"'p'", proc).Error, "Expected procedure name but instead found 'p'");
}

}  // namespace
}  // namespace cvl
