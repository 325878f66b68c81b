// The filter optimizer: normalization of comparisons, the optimize types,
// counts and costs against a table with two indexes, the index threshold,
// the reordering of AND, branches turned into scans, and the plan text.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

#include "analysis_support.h"
#include "foundation/cvlnumtext.h"

namespace cvl::test {
namespace {

/// A filter on the table Items (1,000 rows of 100 bytes) with an index on
/// Qty and one on Note; Note also carries a text index. An index answers a
/// condition on its column with the rows set in IndexRows; a condition on
/// another column stays a scan and hints at its column.
class TFilterExpr : public TTestExpr {
 public:
  TFilterExpr(TFakeSession& Session, const std::u16string& Text) : TTestExpr(Session, Text) {
    TransformBooleans = true;
  }

  int32_t RowCount = 1000;
  int32_t RowSize = 100;
  std::map<std::u16string, int32_t> IndexRows = {{u"QTY", 10}, {u"NOTE", 20}};

  int32_t GetRowSize() override { return RowSize; }
  int32_t GetRowCount() override { return RowCount; }
  std::u16string GetRowTableName() override { return u"Items"; }
  bool TextIndexExists(TCVLExprToken* Token) override { return SameString(Token->GetName(), u"Note"); }

  void SetOptimization(TCVLExprToken* Token) override {
    const TCVLExprToken* column = Token->GetTokenType() == ttBINARY ? Token->GetLeftToken()
                                  : Token->GetNumArguments() > 0    ? Token->GetArgumentTokens(0)
                                                                    : nullptr;
    if (column == nullptr || column->GetTokenType() != ttCOLUMNREF) return TTestExpr::SetOptimization(Token);
    const auto index = IndexRows.find(UpperCaseString(column->GetName()));
    if (index == IndexRows.end()) {
      Token->SetOptimizeHintName(column->GetName());
      return;
    }
    Token->SetOptimizeType(2);
    Token->SetOptimizeNumber(index->first == u"QTY" ? 1 : 2);
    Token->SetOptimizeName(index->first == u"QTY" ? u"QtyIndex" : u"NoteIndex");
    Token->SetOptimizeCount(index->second);
    Token->SetOptimizeCost(int64_t{index->second} * RowSize);
  }
};

// SQL text of a subtree.
std::string Text(TTestExpr& Expr, const TCVLExprToken* Token) {
  return U8(Expr.Build(Token, false, false, false));
}

// "type count cost name last" of a token.
std::string Optimization(const TCVLExprToken* Token) {
  return std::to_string(Token->GetOptimizeType()) + " " + std::to_string(Token->GetOptimizeCount()) + " " +
         std::to_string(Token->GetOptimizeCost()) + " " + U8(Token->GetOptimizeName()) + " " +
         std::to_string(Token->GetLastOptimizeType());
}

TEST(FilterNormalize, ComparisonsAreBroughtIntoTheFormsAnIndexServes) {
  struct TCase {
    std::u16string Text;
    bool CaseInsensitive, NoPartialMatch;
    std::string Normalized;
    int32_t PartialLength;  // of the root
  };
  const TCase cases[] = {
      {u"Note = 'Smi*'", false, false, "\"Note\" = 'Smi'", 3},
      {u"Note = 'Smi**'", false, false, "\"Note\" = 'Smi'", 3},
      {u"Note = 'Smi*'", false, true, "\"Note\" = 'Smi*'", 0},
      {u"Note = 'S*i'", false, false, "\"Note\" = 'S*i'", 0},
      {u"'Smi*' = Note", false, false, "\"Note\" = 'Smi'", 3},
      {u"Note = '*'", false, false, "\"Note\" IS NOT NULL", 0},
      {u"Note <> '**'", false, false, "\"Note\" IS NULL", 0},
      {u"Note <> 'a*'", false, false, "\"Note\" <> 'a'", 1},
      {u"5 = Qty", false, false, "\"Qty\" = 5", 0},
      {u"5 < Qty", false, false, "\"Qty\" > 5", 0},
      {u"5 >= Qty + Small", false, false, "\"Qty\" + \"Small\" <= 5", 0},
      {u"Qty > Small", false, false, "\"Qty\" > \"Small\"", 0},
      {u"NOT (5 < Qty)", false, false, "(\"Qty\" <= 5)", 0},
      {u"NOT (Note = '*')", false, false, "(\"Note\" IS NULL)", 0},
  };
  TFakeSession session;
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.Text));
    TFilterExpr expr(session, c.Text);
    ASSERT_NO_THROW(expr.Compile());
    expr.Normalize(c.CaseInsensitive, c.NoPartialMatch);
    EXPECT_EQ(Text(expr, expr.GetTokens()), c.Normalized);
    EXPECT_EQ(expr.GetTokens()->GetPartialLength(), c.PartialLength);
  }
  // Nested conditions are normalized wherever they stand.
  TFilterExpr nested(session, u"Active AND (5 < Qty OR 'ab*' = Note)");
  nested.Compile();
  nested.Normalize(false, false);
  EXPECT_EQ(Text(nested, nested.GetTokens()), "\"Active\" = TRUE AND (\"Qty\" > 5 OR \"Note\" = 'ab')");
}

TEST(FilterNormalize, CaseInsensitiveMatchSetsTheIgnoreCaseBitOfComparedColumns) {
  TFakeSession session;
  for (const std::u16string text : {u"Note = 'abc'", u"'abc' <> Note", u"Note LIKE 'a%'", u"Note IN ('a')"}) {
    SCOPED_TRACE(U8(text));
    for (const bool insensitive : {false, true}) {
      TFilterExpr expr(session, text);
      expr.Compile();
      expr.Normalize(insensitive, false);
      const TCVLExprToken* root = expr.GetTokens();
      const TCVLExprToken* column =
          root->GetTokenType() == ttBINARY ? root->GetLeftToken() : root->GetArgumentTokens(0);
      EXPECT_EQ(column->GetIgnoreCase(), insensitive);
    }
  }
  // A number compared with a column leaves its collation alone.
  TFilterExpr number(session, u"Qty = 1");
  number.Compile();
  number.Normalize(true, false);
  EXPECT_FALSE(number.GetTokens()->GetLeftToken()->GetIgnoreCase());
  // Nothing happens before the expression is compiled.
  TFilterExpr uncompiled(session, u"5 < Qty");
  EXPECT_NO_THROW(uncompiled.Normalize(true, false));
  EXPECT_NO_THROW(uncompiled.Optimize());
}

// Compiles, normalizes and optimizes a filter.
void Prepare(TFilterExpr& Expr, bool Costs, double Threshhold) {
  Expr.Compile();
  Expr.SetCostOptimization(Costs);
  Expr.SetNoIndexThreshhold(Threshhold);
  Expr.Normalize(false, false);
  Expr.Optimize();
}

TEST(FilterOptimize, TheIndexThresholdGivesUpAnIndexThatTouchesTooManyRows) {
  struct TCase {
    int32_t IndexRows;
    double Threshhold;
    std::string Optimization;
  };
  const TCase cases[] = {
      {300, 0.25, "0 1000 100000 Items 2"},  // 300 > 250: scanned
      {200, 0.25, "2 200 20000 QtyIndex 0"},
      {250, 0.25, "2 250 25000 QtyIndex 0"},  // not above the share
      {1000, 2.0, "2 1000 100000 QtyIndex 0"},
  };
  TFakeSession session;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.IndexRows);
    TFilterExpr expr(session, u"5 < Qty");
    expr.IndexRows[u"QTY"] = c.IndexRows;
    Prepare(expr, true, c.Threshhold);
    EXPECT_EQ(Optimization(expr.GetTokens()), c.Optimization);
  }
  // Without costs the threshold decides nothing.
  TFilterExpr plain(session, u"Qty = 5");
  plain.IndexRows[u"QTY"] = 900;
  Prepare(plain, false, 0.25);
  EXPECT_EQ(plain.GetTokens()->GetOptimizeType(), 2);
}

TEST(FilterOptimize, ConditionsGetTheirTypesAndAndOrCombineThem) {
  struct TCase {
    std::u16string Text;
    std::string Root;  // optimization of the root after the rewrites
  };
  const TCase cases[] = {
      // One index each; an OR of two indexed conditions is indexed.
      {u"Qty = 5", "2 10 1000 QtyIndex 0"},
      {u"Code = 'a'", "0 1000 100000 Items 0"},
      {u"Qty BETWEEN 1 AND 2", "2 10 1000 QtyIndex 0"},
      {u"Qty BETWEEN 1 AND Small", "0 1000 100000 Items 0"},
      {u"Note LIKE 'a%' ESCAPE '\\'", "2 20 2000 NoteIndex 0"},
      {u"Note IS NULL", "2 20 2000 NoteIndex 0"},
      {u"Qty IN (1, 2)", "2 10 1000 QtyIndex 0"},
      {u"Qty + 1 = 5", "0 1000 100000 Items 0"},
      {u"Qty = 5 OR Note = 'x'", "2 30 3000  0"},
      {u"Qty = 5 OR Qty = 6", "2 20 2000 QtyIndex 0"},
      // An indexed and a scanned condition: OR scans, unless the indexed one
      // is a text test.
      {u"Qty = 5 OR Code = 'a'", "0 1000 101000  0"},
      {u"Note CONTAINS 'x' OR Code = 'a'", "1 1000 102000  0"},
      // A condition without columns costs nothing.
      {u"1 = 1", "0 0 0  0"},
  };
  TFakeSession session;
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.Text));
    TFilterExpr expr(session, c.Text);
    Prepare(expr, true, 2.0);
    EXPECT_EQ(Optimization(expr.GetTokens()), c.Root);
  }
}

TEST(FilterOptimize, TheCheapestConditionOfAnAndComesFirst) {
  struct TCase {
    std::u16string Text;
    bool Costs;
    std::string Rewritten;
  };
  const TCase cases[] = {
      // Without costs: the higher optimize type first; on a tie the right
      // operand moves first.
      {u"Code = 'a' AND Qty = 5", false, "\"Qty\" = 5 AND \"Code\" = 'a'"},
      {u"Qty = 5 AND Note = 'x'", false, "\"Note\" = 'x' AND \"Qty\" = 5"},
      {u"Code = 'a' AND Small = 1 AND Qty = 5", false, "\"Qty\" = 5 AND (\"Small\" = 1 AND \"Code\" = 'a')"},
      // With costs: the smaller cost first (Qty 1,000 before Note 2,000),
      // also from deep inside a nested AND.
      {u"Note = 'x' AND Qty = 5", true, "\"Qty\" = 5 AND \"Note\" = 'x'"},
      {u"Code = 'a' AND (Note = 'x' AND Qty = 5)", true,
       "\"Qty\" = 5 AND (\"Note\" = 'x' AND \"Code\" = 'a')"},
  };
  TFakeSession session;
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.Text));
    TFilterExpr expr(session, c.Text);
    Prepare(expr, c.Costs, 2.0);
    EXPECT_EQ(Text(expr, expr.GetTokens()), c.Rewritten);
  }
}

TEST(FilterOptimize, AnOperandDearerThanScanningItsPartnersRowsBecomesThatScan) {
  TFakeSession session;
  // Code (a scan of 100,000) after Qty (10 rows): Code is checked on the
  // 10 rows Qty yields.
  TFilterExpr expr(session, u"Code = 'a' AND Qty = 5");
  Prepare(expr, true, 2.0);
  const TCVLExprToken* root = expr.GetTokens();
  EXPECT_EQ(Text(expr, root), "\"Qty\" = 5 AND \"Code\" = 'a'");
  EXPECT_EQ(Optimization(root->GetLeftToken()), "2 10 1000 QtyIndex 0");
  EXPECT_EQ(Optimization(root->GetRightToken()), "0 10 1000 Items 0");
  EXPECT_EQ(Optimization(root), "1 10 2000  0");
  // An index that costs more than scanning the other index's rows is
  // given up for that scan.
  TFilterExpr indexes(session, u"Qty = 5 AND Note = 'x'");
  indexes.IndexRows[u"NOTE"] = 500;
  Prepare(indexes, true, 2.0);
  const TCVLExprToken* both = indexes.GetTokens();
  EXPECT_EQ(Optimization(both->GetRightToken()), "0 10 1000 Items 2");
  EXPECT_EQ(Optimization(both), "1 10 2000  0");
}

TEST(FilterOptimize, CountsAndCostsOfHugeTablesSaturate) {
  TFakeSession session;
  TFilterExpr expr(session, u"Qty = 5 OR Note = 'x' OR Qty = 6");
  expr.RowCount = INT32_MAX;
  expr.RowSize = INT32_MAX;
  expr.IndexRows = {{u"QTY", INT32_MAX}, {u"NOTE", INT32_MAX}};
  Prepare(expr, true, 2.0);
  EXPECT_EQ(expr.GetTokens()->GetOptimizeType(), 2);
  EXPECT_EQ(expr.GetTokens()->GetOptimizeCount(), INT32_MAX);
  EXPECT_EQ(expr.GetTokens()->GetOptimizeCost(), INT64_MAX);
}

TEST(FilterPlan, ThePlanNamesEachScanWithItsCounts) {
  TFakeSession session;
  TFilterExpr expr(session, u"Code = 'a' AND 5 < Qty");
  expr.IndexRows[u"QTY"] = 300;
  Prepare(expr, true, 0.25);
  EXPECT_EQ(U8(expr.GetPlan()),
            "\"Qty\" > 5 AND \"Code\" = 'a'\r\n   \r\n"
            "   Row scan with one or more index scans eliminated due to cost (Items): 1000 rows, 195.31KB "
            "estimated cost\r\n   \r\n"
            "   Hint: Create index(es) (Items) on column(s) Code for possible better performance");
  // Without costs the plan names the scan alone.
  TFilterExpr plain(session, u"Code = 'a'");
  Prepare(plain, false, 0);
  EXPECT_EQ(U8(plain.GetPlan()),
            "\"Code\" = 'a'\r\n   \r\n   Row scan (Items)\r\n   \r\n"
            "   Hint: Create index(es) (Items) on column(s) Code for possible better performance");
}

}  // namespace
}  // namespace cvl::test
