// The compiled expression: compiling on demand, the text and its
// comparison, persistence, the tree services, and the error position.
#include <gtest/gtest.h>

#include <string>

#include "analysis_support.h"
#include "foundation/cvlstream.h"
#include "sql/cvlexprops.h"

namespace cvl::test {
namespace {

// A nonzero start line or start column replaces that coordinate of the error, each independently
// of the other; a zero leaves the position counted in the text itself.
TEST(CompiledExpr, AnErrorIsReportedAtItsPositionOrAtTheStartPositionOfAnEmbeddedText) {
  struct TCase {
    int32_t StartLine, StartColumn, Line, Column;
  };
  const TCase cases[] = {{0, 0, 1, 5}, {12, 5, 12, 5}, {12, 0, 12, 5}, {0, 9, 1, 9}};
  TFakeSession session;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.StartLine * 100 + c.StartColumn);
    TTestExpr expr(session, u"NOT 5");
    expr.SetStartLine(c.StartLine);
    expr.SetStartColumn(c.StartColumn);
    const TCompileError error = CompileError(expr);
    EXPECT_EQ(error.Code, 700);
    EXPECT_EQ(error.Message, Error700(c.Line, c.Column, u"Expected Boolean expression but instead found 5"));
    EXPECT_EQ(error.Line, c.Line);
    EXPECT_EQ(error.Column, c.Column);
    // A failed compile must leave neither the compiled flag nor a partial tree behind.
    EXPECT_FALSE(expr.GetCompiled());
    EXPECT_EQ(expr.GetTokens(), nullptr);
  }
}

// The session logs the calls the expression makes into Calls, so the test checks the order of
// binding and unbinding as well as the resulting state.
TEST(CompiledExpr, CompilesOnDemandAndDropsTheTreeWhenTheTextChanges) {
  TFakeSession session;
  TTestExpr expr(session, u"Qty + 1");
  EXPECT_FALSE(expr.GetCompiled());
  EXPECT_EQ(expr.GetExpressionLength(), 7);
  expr.Compile();
  ASSERT_TRUE(expr.GetCompiled());
  EXPECT_EQ(DumpTree(expr.GetTokens()), "BINARY:ADD dt=6 {COLUMNREF dt=6 name=Qty [-, -], CONST '1' dt=6}");
  // The column is bound while the tree is validated, and "Compiled" comes last; the constant 1
  // causes no call.
  EXPECT_EQ(session.Calls, (std::vector<std::string>{"Bind QTY", "Found QTY", "Compiled"}));

  // The same text keeps the tree; a text differing in letter case drops it
  // (unbinding every token first).
  const TCVLExprToken* tree = expr.GetTokens();
  expr.SetExpression(u"Qty + 1");
  EXPECT_EQ(expr.GetTokens(), tree);
  // Emptying the log here leaves just the calls caused by dropping the tree for the comparison
  // below.
  session.Calls.clear();
  // SetExpression is stricter than Compare, which would call these two texts equal: the tree keeps
  // names as they were written, so a change of case must drop it.
  expr.SetExpression(u"QTY + 1");
  EXPECT_FALSE(expr.GetCompiled());
  EXPECT_EQ(expr.GetTokens(), nullptr);
  EXPECT_EQ(session.Calls, (std::vector<std::string>{"Unbind QTY", "Decompiled"}));

  // A failing compile keeps nothing, and the next text compiles again.
  expr.SetExpression(u"Qty + 'x'");
  EXPECT_EQ(CompileError(expr).Code, 700);
  EXPECT_FALSE(expr.GetCompiled());
  expr.SetExpression(u"Qty");
  expr.Compile();
  EXPECT_TRUE(expr.GetCompiled());
  expr.Decompile();
  EXPECT_EQ(expr.GetTokens(), nullptr);
}

// Uses the base class directly, without a session. Its compile yields no tree, so a true
// GetCompiled does not promise that GetTokens is non-null.
TEST(CompiledExpr, ABareExpressionParsesNothingAndCountsAsCompiled) {
  TCVLCompiledExpr expr;
  expr.SetExpression(u"1 + 1");
  expr.Compile();
  EXPECT_TRUE(expr.GetCompiled());
  EXPECT_EQ(expr.GetTokens(), nullptr);
  EXPECT_EQ(expr.GetPlan(), u"");
  EXPECT_EQ(expr.GetLineTerm(), u';');
  EXPECT_FALSE(expr.GetCostOptimization());
  EXPECT_EQ(expr.GetNoIndexThreshhold(), 0.0);
  // Neutral answers of the contract.
  TCVLExprToken column;
  column.SetTokenType(ttCOLUMNREF);
  // An operator is set beforehand so that the reset to toNONE can be seen; a fresh token might
  // pass without any reset.
  column.SetTokenOperator(toADD);
  expr.CheckForRowColumn(&column);
  EXPECT_EQ(column.GetTokenOperator(), toNONE);
  EXPECT_EQ(expr.GetFunctionParamToken(u"F", 0), nullptr);
  EXPECT_FALSE(expr.ColumnExists(nullptr, &column));
  EXPECT_FALSE(expr.TextIndexExists(&column));
  EXPECT_EQ(expr.DefaultTableName(&column), u"");
  // Likewise filled in first, so that SetOptimization has to clear both the type and the name.
  column.SetOptimizeType(2);
  column.SetOptimizeName(u"ByQty");
  expr.SetOptimization(&column);
  EXPECT_EQ(column.GetOptimizeType(), 0);
  EXPECT_EQ(column.GetOptimizeName(), u"");
}

TEST(CompiledExpr, CompareIgnoresCaseTrailingBlanksAndLineEndsOnly) {
  struct TCase {
    std::u16string A, B;
    bool Equal;
  };
  // The cases fit one pass over trailing blanks followed by one over line ends. "Qty + 1\n  "
  // loses its blanks, then the \n, and matches; "Qty + 1 \r\n" ends in no blank, loses the line
  // end, and keeps the blank before it.
  const TCase cases[] = {
      {u"Qty + 1", u"QTY + 1", true},         {u"Qty + 1   ", u"Qty + 1", true},
      {u"Qty + 1\r\n\r\n", u"Qty + 1", true}, {u"Qty + 1\n  ", u"Qty + 1", true},
      {u"Qty + 1 \r\n", u"Qty + 1", false},  // a blank before the line end stays
      {u"Qty  + 1", u"Qty + 1", false},       {u" Qty + 1", u"Qty + 1", false},
      {u"Qty + 1\r\nX", u"Qty + 1", false},   {u"", u"\r\n ", true},
  };
  TFakeSession session;
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.A));
    TTestExpr a(session, c.A);
    TTestExpr b(session, c.B);
    // Compared both ways, since it must not matter which side carries the trailing characters.
    EXPECT_EQ(a.Compare(b), c.Equal);
    EXPECT_EQ(b.Compare(a), c.Equal);
  }
}

TEST(CompiledExpr, SaveAndLoadKeepTheTextOnlyAndLoadingLeavesItUncompiled) {
  TFakeSession session;
  TTestExpr source(session, u"Qty * 2\r\n");
  source.Compile();
  TCVLMemoryStream stream(1);
  source.Save(stream);

  // Starts with another text and a compiled tree, so that Load has something to replace and drop.
  TTestExpr loaded(session, u"Price");
  loaded.Compile();
  // Saving left the position behind the written text; reading starts from the beginning.
  stream.SetPosition(0);
  loaded.Load(stream);
  EXPECT_EQ(loaded.GetExpression(), u"Qty * 2\r\n");
  // Seven characters plus \r\n: the line end is stored unchanged, although Compare ignores it.
  EXPECT_EQ(loaded.GetExpressionLength(), 9);
  EXPECT_FALSE(loaded.GetCompiled());
  EXPECT_EQ(loaded.GetTokens(), nullptr);
  loaded.Compile();
  EXPECT_TRUE(CompareTokens(loaded.GetTokens(), source.GetTokens()));

  // Loading the text it already has keeps the tree.
  const TCVLExprToken* tree = loaded.GetTokens();
  stream.SetPosition(0);
  loaded.Load(stream);
  EXPECT_EQ(loaded.GetTokens(), tree);
}

// Without the references Assign drops the target's old tree and takes just the text. With them it
// also supplies a tree, even though the text already matches from the first call.
TEST(CompiledExpr, AssignTakesTheTextAndTheTreeOnlyWithTheReferences) {
  TFakeSession session;
  TTestExpr source(session, u"Qty + 1");
  source.Compile();
  TTestExpr target(session, u"Price");
  target.Compile();
  target.Assign(source, false);
  EXPECT_EQ(target.GetExpression(), u"Qty + 1");
  EXPECT_FALSE(target.GetCompiled());
  EXPECT_EQ(target.GetTokens(), nullptr);
  target.Assign(source, true);
  EXPECT_TRUE(target.GetCompiled());
  ASSERT_NE(target.GetTokens(), nullptr);
  // The target gets a tree of its own, not the source's pointer, yet its column still refers to
  // the same session table.
  EXPECT_NE(target.GetTokens(), source.GetTokens());
  EXPECT_EQ(target.GetTokens()->GetLeftToken()->GetSourceToken(), &session.Table);
}

TEST(CompiledExpr, SetTokensTakesAValidatedTreeAndTheTextItsClauseKeeps) {
  TFakeSession session;
  TTestExpr source(session, u"Qty + 1");
  source.Compile();
  TCVLExprToken clause;
  clause.SetTokenConstant(u"Qty + 1");
  // The text is expected from the constant of the root's upper token, so the clause must be linked
  // before SetTokens runs.
  source.GetTokens()->SetUpperToken(&clause);
  TTestExpr target(session);
  target.SetTokens(source.GetTokens());
  // The clause is declared after source and so destroyed before it; unlinking keeps the source's
  // root from pointing at a dead token.
  source.GetTokens()->SetUpperToken(nullptr);
  EXPECT_TRUE(target.GetCompiled());
  EXPECT_EQ(target.GetExpression(), u"Qty + 1");
  EXPECT_TRUE(CompareTokens(target.GetTokens(), source.GetTokens()));
  target.SetTokens(nullptr);
  EXPECT_FALSE(target.GetCompiled());
  EXPECT_EQ(target.GetExpression(), u"");
}

// No Compile precedes the rename, yet the expression ends up compiled, even when no name matches
// as in "Price + 1". Old names match regardless of case, and a quoted name stays quoted.
TEST(CompiledExpr, RenameSymbolsFollowsARenamedColumnInTreeAndText) {
  struct TCase {
    std::u16string Text, Renamed;
  };
  const TCase cases[] = {
      {u"Qty + qty * 2", u"Quantity + Quantity * 2"},
      {u"\"Qty\" + 1", u"\"Quantity\" + 1"},
      {u"Price + 1", u"Price + 1"},
  };
  TFakeSession session;
  // The new name must be known to the session, or the fresh compile of the renamed text could not
  // bind it.
  session.Columns[u"QUANTITY"] = {kTypeInteger};
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.Text));
    TTestExpr expr(session, c.Text);
    expr.RenameSymbols(ttCOLUMNREF, u"QTY", u"Quantity");
    EXPECT_EQ(expr.GetExpression(), c.Renamed);
    EXPECT_TRUE(expr.GetCompiled());
    // Compiling the expected text from scratch gives the reference tree, which proves that the
    // tree and the text were renamed alike.
    TTestExpr fresh(session, c.Renamed);
    fresh.Compile();
    EXPECT_TRUE(CompareTokens(expr.GetTokens(), fresh.GetTokens()));
  }
}

// The new name replaces exactly the old name's span and is quoted unless it
// is a plain identifier (or the old one was quoted), so the stored text
// keeps its meaning: Qty renamed to "Qty - 1" must not make Qty * 2 read
// Qty - 1 * 2.
TEST(CompiledExpr, RenameSymbolsQuotesANewNameThatIsNoPlainIdentifier) {
  struct TCase {
    std::u16string Text, NewName, Renamed;
  };
  // In "2*Qty+qty" the first replacement grows from 3 to 9 characters, moving the second name from
  // offset 6 to 12, so later spans must allow for earlier ones. A quote inside a name is doubled,
  // and Qtyx stays because whole names are matched.
  const TCase cases[] = {
      {u"Qty * 2", u"Qty - 1", u"\"Qty - 1\" * 2"}, {u"2*Qty+qty", u"Qty - 1", u"2*\"Qty - 1\"+\"Qty - 1\""},
      {u"\"Qty\" * 2", u"Q2", u"\"Q2\" * 2"},       {u"Qty * 2", u"A\"B", u"\"A\"\"B\" * 2"},
      {u"Qty * 2", u"Amount", u"Amount * 2"},       {u"Qtyx + Qty", u"N", u"Qtyx + N"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.Text + u" -> " + c.NewName));
    // A new session for each case keeps one case's added columns from being visible to the next.
    TFakeSession session;
    session.Columns[UpperCaseString(c.NewName)] = {kTypeInteger};
    session.Columns[u"QTYX"] = {kTypeInteger};
    TTestExpr expr(session, c.Text);
    expr.RenameSymbols(ttCOLUMNREF, u"qty", c.NewName);
    EXPECT_EQ(expr.GetExpression(), c.Renamed);
    TTestExpr fresh(session, c.Renamed);
    fresh.Compile();
    EXPECT_TRUE(CompareTokens(expr.GetTokens(), fresh.GetTokens()));
  }
}

// Columns bound to a table other than the target become linked references; passing their own
// table, or nullptr, turns them back into plain ones.
TEST(CompiledExpr, LinkedColumnsFollowTheTargetTableAndBitmapsAreReset) {
  TFakeSession session;
  TTestExpr expr(session, u"Qty + 1 > Price");
  expr.Compile();
  expr.SetupLinkedColumns(&session.OtherTable);
  EXPECT_EQ(DumpTree(expr.GetTokens()),
            "BINARY:GT dt=4 {BINARY:ADD dt=6 {LINKEDCOLUMNREF dt=6 name=Qty [-, -], CONST '1' dt=6}, "
            "LINKEDCOLUMNREF dt=9 sc=2 name=Price [-, -]}");
  expr.SetupLinkedColumns(&session.Table);
  EXPECT_EQ(DumpTree(expr.GetTokens()).find("LINKED"), std::string::npos);
  // Linked again first, so that the nullptr call has something to undo.
  expr.SetupLinkedColumns(&session.OtherTable);
  expr.SetupLinkedColumns(nullptr);
  EXPECT_EQ(DumpTree(expr.GetTokens()).find("LINKED"), std::string::npos);

  // Both the root and its left child are prepared, so the checks show that ResetBitmaps reaches
  // below the root.
  expr.GetTokens()->CheckBitmap();
  expr.GetTokens()->GetLeftToken()->CheckBitmap();
  expr.ResetBitmaps();
  EXPECT_EQ(expr.GetTokens()->GetBitmap(), nullptr);
  EXPECT_EQ(expr.GetTokens()->GetLeftToken()->GetBitmap(), nullptr);
}

}  // namespace
}  // namespace cvl::test
