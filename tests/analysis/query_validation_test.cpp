// Query validation: the rules a query must keep, the names of its select
// columns, the hidden columns it gets, and the shape execution reads
// afterwards (joins at their drivers, conditions at their tables).
#include <gtest/gtest.h>

#include <string>

#include "catalog_support.h"

namespace cvl::test {
namespace {

TEST(QueryValidation, QueriesThatBreakARuleAreRefusedWithTheRule) {
  struct TCase {
    std::u16string Text;
    std::u16string Detail;  // of error 700
  };
  const TCase cases[] = {
      {u"SELECT a, COUNT(*) FROM t",
       u"Invalid expression \"a\" found, GROUP BY clause required for any column references"},
      {u"SELECT COUNT(*), x + 1 FROM t",
       u"Invalid expression \"x\" found, GROUP BY clause required for any column references"},
      {u"SELECT a FROM t HAVING a > 1",
       u"Invalid expression \"a\" > 1 found, GROUP BY clause required for any column references"},
      {u"SELECT COUNT(*) FROM t ORDER BY x", u"Invalid expression \"x\" found, ORDER BY clause not allowed"},
      {u"SELECT SUM(COUNT(x)) FROM t",
       u"Invalid expression SUM(COUNT(\"x\")) found, nested aggregate functions not allowed"},
      {u"SELECT a, x FROM t UNION SELECT k FROM u",
       u"Invalid expression \"k\" found, column counts do not match"},
      {u"SELECT note FROM docs UNION SELECT note FROM docs",
       u"Invalid expression \"note\" found, BLOB expressions not allowed"},
      {u"SELECT DISTINCT body FROM docs", u""},
      {u"SELECT t.a FROM t JOIN u ON u.k = docs.k JOIN docs ON docs.k = t.k",
       u"Invalid expression \"u\".\"k\" = \"docs\".\"k\" found, this expression refers to a table or column "
       u"that is not in "
       u"scope yet"},
      {u"SELECT a FROM t WHERE y", u""},
      {u"SELECT a FROM t WHERE a IN (SELECT k, x FROM u)", u""},
      // A column holds one value.
      {u"SELECT (SELECT k, x FROM u) FROM t", u"found, row values not allowed"},
      {u"SELECT a, (SELECT 'a', 'b') FROM t", u"found, row values not allowed"},
      {u"SELECT (a, x) FROM t", u"found, row values not allowed"},
  };
  TFakeCatalog catalog;
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.Text));
    TCatalogExpr expr(catalog, c.Text);
    const std::u16string message = CompileMessage(expr);
    if (c.Detail.empty()) {
      EXPECT_NE(message, u"");  // refused, by a rule of its own
    } else {
      EXPECT_NE(message.find(c.Detail), std::u16string::npos) << U8(message);
    }
    EXPECT_EQ(catalog.OpenReads, 0) << U8(message);
  }
}

TEST(QueryValidation, QueriesThatKeepTheRulesPass) {
  const std::u16string texts[] = {
      u"SELECT a, COUNT(*) FROM t GROUP BY a",
      u"SELECT COUNT(*) FROM t GROUP BY a ORDER BY a",
      u"SELECT a FROM t GROUP BY a HAVING COUNT(*) > 1",
      u"SELECT COUNT(*) FROM t HAVING COUNT(*) > 1",
      u"SELECT note FROM docs UNION ALL SELECT note FROM docs",
      u"SELECT a FROM t UNION SELECT k FROM u ORDER BY 1",
      u"SELECT d.k, d.x FROM (SELECT k, x FROM u) d WHERE d.x > 1",
      u"SELECT a FROM t WHERE a IN (SELECT k FROM u WHERE u.x = t.x)",
      u"SELECT a, (SELECT MAX(k) FROM u) FROM t",
  };
  TFakeCatalog catalog;
  for (const std::u16string& text : texts) {
    SCOPED_TRACE(U8(text));
    TCatalogExpr expr(catalog, text);
    EXPECT_EQ(U8(CompileMessage(expr)), "");
    expr.Unlock();
    EXPECT_EQ(catalog.OpenReads, 0);
  }
}

TEST(QueryValidation, SelectColumnsAreNamedUniquelyAndAggregatesGetTheirHiddenParts) {
  struct TCase {
    std::u16string Text;
    std::string Columns;  // hidden ones in brackets
  };
  const TCase cases[] = {
      {u"SELECT COUNT(*), SUM(x), AVG(x) FROM t", "COUNT of ALL, SUM of x, AVG of x, [COUNT of x]"},
      {u"SELECT AVG(x) FROM t", "AVG of x, [SUM of x], [COUNT of x]"},
      {u"SELECT STDDEV(x), MIN(y), MAX(a + 1) FROM t",
       "STDDEV of x, MIN of y, MAX of Expression, [SUM of x], [SUM SQUARES of x], [COUNT of x]"},
      {u"SELECT x + 1, x + 2, x + 3 FROM t", "Expression, Expression1, Expression2"},
      {u"SELECT x AS y, z AS y, y FROM t", "y, y1, y2"},
      {u"SELECT a AS __RowID, a * 2 FROM t", "__RowID1, Expression"},
      {u"SELECT SUM(x) / 2 FROM t", "Expression, [SUM of x]"},
      {u"SELECT a FROM t ORDER BY x", "a, [x]"},
      {u"SELECT a FROM t ORDER BY a", "a"},
      {u"SELECT COUNT(*) FROM t GROUP BY a, k", "COUNT of ALL, [a], [k]"},
      {u"SELECT * FROM t, u", "a, x, y, z, k, k1, x1"},
      {u"SELECT u.*, t.a FROM t, u", "k, x, a"},
      // A star over a table without columns stands for nothing; the column
      // after it is still validated and named.
      {u"SELECT bare.*, t.a FROM t, bare", "a"},
      {u"SELECT bare.*, u.*, t.a FROM t, u, bare", "k, x, a"},
  };
  TFakeCatalog catalog;
  catalog.Tables.push_back({u"bare", {}});
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.Text));
    TCatalogExpr expr(catalog, c.Text);
    ASSERT_EQ(U8(CompileMessage(expr)), "");
    EXPECT_EQ(SelectColumns(expr.GetTokens()), c.Columns);
  }
}

TEST(QueryValidation, AggregatesAndItemsReferToTheSelectColumnsThatComputeThem) {
  TFakeCatalog catalog;
  TCatalogExpr avg(catalog, u"SELECT AVG(x) FROM t");
  ASSERT_EQ(U8(CompileMessage(avg)), "");
  const TCVLExprToken* list = avg.GetTokens()->GetArgumentTokens(2);
  const TCVLExprToken* call = list->GetArgumentTokens(0)->GetArgumentTokens(0);
  ASSERT_EQ(call->GetNumArguments(), 3);
  // The average is computed from its hidden SUM (BigInt over an Integer)
  // and COUNT (Integer).
  EXPECT_EQ(call->GetArgumentTokens(1)->GetTokenType(), ttSELECTCOLUMNREF);
  EXPECT_EQ(call->GetArgumentTokens(1)->GetSourceToken(), list->GetArgumentTokens(1));
  EXPECT_EQ(call->GetArgumentTokens(2)->GetSourceToken(), list->GetArgumentTokens(2));
  EXPECT_EQ(list->GetArgumentTokens(1)->GetDataType(), kTypeBigInt);
  EXPECT_EQ(list->GetArgumentTokens(2)->GetDataType(), kTypeInteger);
  EXPECT_EQ(list->GetArgumentTokens(0)->GetDataType(), kTypeInteger);

  // Inside a larger expression the aggregate itself becomes a reference to
  // a column computing it. GROUP BY (first) and HAVING add theirs; the
  // select list's aggregate finds HAVING's.
  TCatalogExpr half(catalog, u"SELECT SUM(x) / 2 FROM t GROUP BY a HAVING SUM(x) > 10");
  ASSERT_EQ(U8(CompileMessage(half)), "");
  list = half.GetTokens()->GetArgumentTokens(2);
  EXPECT_EQ(SelectColumns(half.GetTokens()), "Expression, [a], [SUM of x]");
  const TCVLExprToken* division = list->GetArgumentTokens(0)->GetArgumentTokens(0);
  EXPECT_EQ(division->GetLeftToken()->GetTokenType(), ttSELECTCOLUMNREF);
  EXPECT_EQ(division->GetLeftToken()->GetSourceToken(), list->GetArgumentTokens(2));
  const TCVLExprToken* having = half.GetTokens()->GetArgumentTokens(9);
  EXPECT_EQ(having->GetLeftToken()->GetSourceToken(), list->GetArgumentTokens(2));
  const TCVLExprToken* group = half.GetTokens()->GetArgumentTokens(8)->GetArgumentTokens(0);
  EXPECT_EQ(group->GetArgumentTokens(0)->GetTokenType(), ttSELECTCOLUMNREF);
  EXPECT_EQ(group->GetArgumentTokens(0)->GetSourceToken(), list->GetArgumentTokens(1));
}

std::u16string RepeatedItems(const char16_t* Head, int Count) {
  std::u16string text = Head;
  for (int i = 0; i < Count; ++i) text += i == 0 ? u" a" : u", a";
  return text;
}

TEST(QueryValidation, GroupByAndOrderByTakeAtMost256Items) {
  TFakeCatalog catalog;
  for (const char16_t* head : {u"SELECT a FROM t GROUP BY", u"SELECT a FROM t ORDER BY"}) {
    const std::string clause =
        std::u16string(head).find(u"GROUP") != std::u16string::npos ? "GROUP" : "ORDER";
    SCOPED_TRACE(clause);
    TCatalogExpr most(catalog, RepeatedItems(head, 256));
    EXPECT_EQ(U8(CompileMessage(most)), "");
    TCatalogExpr over(catalog, RepeatedItems(head, 257));
    EXPECT_EQ(
        U8(CompileMessage(over)),
        "An error was found in the expression at line 1 and column 26 (Invalid expression \"a\" found, the "
        "maximum number of " +
            clause + " BY columns (256) exceeded)");
  }
}

TEST(QueryValidation, JoinsStandAtTheirDriversAndConditionsAtTheirTables) {
  struct TCase {
    std::u16string From;  // after "SELECT t.a FROM "
    std::string Shape;    // DescribeFrom
  };
  const TCase cases[] = {
      // RIGHT OUTER is executed as LEFT OUTER the other way round.
      {u"t RIGHT OUTER JOIN u ON t.k = u.k", "u LEFTOUTERJOIN t ON u.k = t.k; t"},
      // A condition on the inner side of a LEFT OUTER JOIN stays in WHERE;
      // one on the outer side moves to its table.
      {u"t LEFT OUTER JOIN u ON t.k = u.k WHERE u.x = 1", "t LEFTOUTERJOIN u ON t.k = u.k; u WHERE u.x = 1"},
      {u"t LEFT OUTER JOIN u ON t.k = u.k WHERE u.x = 1 AND t.a = 2",
       "t {t.a = 2} LEFTOUTERJOIN u ON t.k = u.k; u WHERE u.x = 1"},
      // With an inner join both move.
      {u"t JOIN u ON t.k = u.k WHERE u.x = 1 AND t.a = 2",
       "t {t.a = 2} INNERJOIN u ON t.k = u.k; u {u.x = 1}"},
      // A join condition in WHERE stays there; several conditions of one
      // table are folded into one AND chain, operands put column first.
      {u"t, u WHERE t.k = u.k AND 1 = u.x AND t.a = 2 AND t.x > 3",
       "t {t.a = 2 AND t.x > 3} CROSSJOIN u; u {u.x = 1} WHERE t.k = u.k"},
      // An ON condition on one table of an inner join moves to that table;
      // the join, left without conditions, becomes a cross join.
      {u"t JOIN u ON u.x = 1", "t CROSSJOIN u; u {u.x = 1}"},
      // So it does beside other joins.
      {u"t JOIN u ON u.x = 1 JOIN docs ON docs.k = t.k",
       "t INNERJOIN docs ON docs.k = t.k CROSSJOIN u; u {u.x = 1}; docs"},
      {u"t JOIN u ON t.k = u.k AND u.x = 1", "t INNERJOIN u ON t.k = u.k; u {u.x = 1}"},
      // Of an outer join it stays.
      {u"t LEFT JOIN u ON t.k = u.k AND u.x = 1", "t LEFTOUTERJOIN u ON t.k = u.k AND u.x = 1; u"},
      // A join written after another moves to the table its condition needs
      // (to the front of its list when it needs none of the tables there).
      {u"t JOIN u ON u.k = t.k JOIN docs ON docs.k = t.k",
       "t INNERJOIN docs ON docs.k = t.k INNERJOIN u ON u.k = t.k; u; docs"},
      {u"t JOIN u ON u.k = t.k JOIN docs ON docs.k = u.k",
       "t INNERJOIN u ON u.k = t.k; u INNERJOIN docs ON docs.k = u.k; docs"},
      // A condition that needs several tables stays in WHERE.
      {u"t, u WHERE t.x + u.x = 2", "t CROSSJOIN u; u WHERE t.x + u.x = 2"},
      // NOT is pushed down before the conditions are placed.
      {u"t WHERE NOT (t.a = 1 OR t.x <> 2)", "t {(t.a <> 1 AND t.x = 2)}"},
  };
  TFakeCatalog catalog;
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.From));
    TCatalogExpr expr(catalog, u"SELECT t.a FROM " + c.From);
    ASSERT_EQ(U8(CompileMessage(expr)), "");
    EXPECT_EQ(DescribeFrom(expr, expr.GetTokens()), c.Shape);
  }
}

TEST(QueryValidation, CorrelatedConditionsStayInWhereAndInSubQueriesAreOrdered) {
  TFakeCatalog catalog;
  // A condition is rewritten into a comparison with TRUE; the correlated
  // one cannot be evaluated while t alone is read.
  TCatalogExpr exists(
      catalog,
      u"SELECT * FROM t WHERE EXISTS (SELECT k FROM u WHERE u.k = t.k) AND EXISTS (SELECT k FROM "
      u"u WHERE u.x = 1)");
  ASSERT_EQ(U8(CompileMessage(exists)), "");
  EXPECT_EQ(
      DescribeFrom(exists, exists.GetTokens()),
      "t {EXISTS (SELECT ALL k AS k FROM u WHERE u.x = 1) = TRUE} WHERE EXISTS (SELECT ALL k AS k FROM u "
      "WHERE u.k = t.k) = TRUE");
  exists.Unlock();

  struct TCase {
    std::u16string Text;
    bool Ordered;
  };
  const TCase cases[] = {
      {u"SELECT x FROM t WHERE a IN (SELECT k FROM u)", true},
      {u"SELECT x FROM t WHERE a NOT IN (SELECT k FROM u)", true},
      {u"SELECT x FROM t WHERE a IN (SELECT MAX(k) FROM u)", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.Text));
    TCatalogExpr expr(catalog, c.Text);
    ASSERT_EQ(U8(CompileMessage(expr)), "");
    // The IN condition moved to t.
    const TCVLExprToken* in =
        expr.GetTokens()->GetArgumentTokens(6)->GetArgumentTokens(0)->GetArgumentTokens(1);
    const TCVLExprToken* sub = in->GetArgumentTokens(0)->GetArgumentTokens(1);
    ASSERT_EQ(sub->GetTokenType(), ttQUERY);
    const TCVLExprToken* order = sub->GetArgumentTokens(11);
    ASSERT_EQ(order != nullptr, c.Ordered);
    if (!c.Ordered) continue;
    ASSERT_EQ(order->GetNumArguments(), 1);
    const TCVLExprToken* item = order->GetArgumentTokens(0)->GetArgumentTokens(0);
    EXPECT_EQ(item->GetTokenType(), ttSELECTCOLUMNREF);
    EXPECT_EQ(item->GetSourceToken(), sub->GetArgumentTokens(2)->GetArgumentTokens(0));
  }
}

TEST(QueryValidation, CharacterColumnsOfUnknownLengthGet60AndOverlongOnesBecomeLargeObjects) {
  TFakeCatalog catalog;
  TCatalogExpr expr(catalog, u"SELECT '' AS e, y || y AS s, z || z AS c, y FROM t");
  ASSERT_EQ(U8(CompileMessage(expr)), "");
  const TCVLExprToken* list = expr.GetTokens()->GetArgumentTokens(2);
  struct TExpected {
    int32_t DataType, SubType, Length;
  };
  const TExpected expected[] = {
      {kTypeChar, kSubTypeNone, 60},
      {kTypeChar, kSubTypeNone, 40},
      {kTypeBlob, kSubTypeCLOB, -1},
      {kTypeChar, kSubTypeNone, 20},
  };
  for (int32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const TCVLExprToken* column = list->GetArgumentTokens(i);
    EXPECT_EQ(column->GetDataType(), expected[i].DataType);
    EXPECT_EQ(column->GetSubType(), expected[i].SubType);
    if (expected[i].Length >= 0) {
      EXPECT_EQ(column->GetLength(), expected[i].Length);
    }
  }
}

TEST(QueryValidation, UnlockingEndsEveryCatalogReadTheQueryBegan) {
  TFakeCatalog catalog;
  TCatalogExpr expr(
      catalog,
      u"SELECT (SELECT MAX(k) FROM u), d.x FROM t JOIN (SELECT k, x FROM u) d ON d.k = t.k WHERE "
      u"EXISTS (SELECT * FROM docs) UNION SELECT k, x FROM u");
  ASSERT_EQ(U8(CompileMessage(expr)), "");
  EXPECT_EQ(catalog.OpenReads, 6);
  expr.Unlock();
  EXPECT_EQ(catalog.OpenReads, 0);
}

}  // namespace
}  // namespace cvl::test
