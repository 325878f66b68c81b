// Name binding inside routines: the order in which a name finds a
// variable, a parameter, a trigger row or a column; nested blocks; cursors
// and statements; the targets of ITERATE, LEAVE and RETRY; names declared
// twice; and the messages of names that bind to nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "analysis/internal/cvltreewalk.h"
#include "routine_support.h"
#include "sql/cvlexprshapes.h"
#include "sql/cvlexprslots.h"

namespace cvl::test {
namespace {

// The references and jumps of a tree in text order, each as "name: what it
// is bound to", the target given by its kind and line ("VARIABLE@3",
// "PARAM@1", "TABLEREF t", "BLOCK L@2", "WHILE@4").
std::string Bindings(TCVLExprToken* Root) {
  // Pointers into the tree under Root, which keeps ownership: the list is good only while that
  // tree stands. The tokens are gathered first and put in order afterwards, so the result does not
  // rest on the order in which the walk visits the tree.
  std::vector<TCVLExprToken*> found;
  analysis::WalkTokens(Root, analysis::TWalkShape::kWholeTree, [&](TCVLExprToken* token) {
    // Only kinds that refer to something are kept. Declarations are left out here and show up just
    // as the target of a reference, so a variable that nobody uses adds nothing to the text. A new
    // kind of reference has to be added to this list, or the tests will not see it.
    switch (token->GetTokenType()) {
      case ttVARIABLEREF:
      case ttARRAYREF:
      case ttARRAYELEMENTREF:
      case ttPARAMREF:
      case ttCOLUMNREF:
      case ttROWCOLUMNREF:
      case ttCURSORREF:
      case ttSTATEMENTREF:
        found.push_back(token);
        break;
      case ttCONTROL:
        // Jumps share the type ttCONTROL with other control statements, so the operator has to
        // tell them apart. An IF around a LEAVE, for instance, must not get an entry of its own.
        if (token->GetTokenOperator() == toLEAVE || token->GetTokenOperator() == toITERATE ||
            token->GetTokenOperator() == toRETRY)
          found.push_back(token);
        break;
      default:
        break;
    }
  });
  // Orders by line and then by column, so the expected strings can be read off the SQL text. For
  // "RETURN v[n] + p" that gives v (column 8), n (column 10), p (column 15). Tokens at the same
  // position keep the order of the walk.
  std::stable_sort(found.begin(), found.end(), [](const TCVLExprToken* a, const TCVLExprToken* b) {
    return a->GetLine() != b->GetLine() ? a->GetLine() < b->GetLine() : a->GetCol() < b->GetCol();
  });
  std::string text;
  for (const TCVLExprToken* token : found) {
    if (!text.empty()) text += ", ";
    // A jump is written with its operator alone. Its label, if it has one, can be seen on the
    // other side of the colon as the name of the target: "LEAVE: WHILE inner@4".
    if (token->GetTokenType() == ttCONTROL)
      text += TokenOperatorName(token->GetTokenOperator());
    else
      text += TokenTypeName(token->GetTokenType()) + " " + U8(token->GetName());
    text += ": ";
    const TCVLExprToken* source = token->GetSourceToken();
    // An unbound reference ends as "name: -" and the loop moves on, because the lines below read
    // through source. The entry stays in the text, so a missing binding makes the comparison fail
    // instead of going unnoticed.
    if (source == nullptr) {
      text += "-";
      continue;
    }
    if (source->GetTokenType() == ttCONTROL)
      text += TokenOperatorName(source->GetTokenOperator());
    else
      text += TokenTypeName(source->GetTokenType());
    // Targets without a name, such as a loop that has no label, are written as kind and line only:
    // "WHILE@5" as against "WHILE inner@4".
    if (!source->GetName().empty()) text += " " + U8(source->GetName());
    // The line is what separates two declarations of the same name, as in "VARIABLE x@2" and
    // "VARIABLE x@4". A table is identified by its name alone.
    if (source->GetTokenType() != ttTABLEREF) text += "@" + std::to_string(source->GetLine());
  }
  return text;
}

// A routine that must compile, and the complete text Bindings() has to give for it. The match is
// exact, so each reference and jump of the routine has to be listed, including those the case is
// not about.
struct TBindingCase {
  std::u16string Text;
  std::string Bindings;
};

// Compiles each text against one shared catalog, with an expression of its own that is gone before
// the next case starts. Names are bound while compiling, so the tree is read only afterwards.
void ExpectBindings(std::initializer_list<TBindingCase> Cases) {
  TFakeCatalog catalog;
  for (const TBindingCase& c : Cases) {
    SCOPED_TRACE(U8(c.Text));
    TRoutineExpr expr(catalog, c.Text);
    // An empty message stands for success. On a failure ASSERT_EQ leaves this helper, which skips
    // the remaining cases of the list, but the test that called it carries on.
    ASSERT_EQ(U8(CompileMessage(expr)), "");
    EXPECT_EQ(Bindings(expr.GetTokens()), c.Bindings);
  }
}

TEST(BlockBinding, AVariableHidesAParameterAndBothHideAColumn) {
  ExpectBindings({
      // The column x of t, then the parameter x, then a variable x.
      {u"FUNCTION f() RETURNS INTEGER BEGIN\n"
       u"RETURN (SELECT MAX(k) FROM t WHERE a = x); END",
       "COLUMNREF k: TABLEREF t, COLUMNREF a: TABLEREF t, COLUMNREF x: TABLEREF t"},
      {u"FUNCTION f(x INTEGER) RETURNS INTEGER BEGIN\n"
       u"RETURN (SELECT MAX(k) FROM t WHERE a = x); END",
       "COLUMNREF k: TABLEREF t, COLUMNREF a: TABLEREF t, PARAMREF x: PARAM x@1"},
      {u"FUNCTION f() RETURNS INTEGER BEGIN\n"
       u"DECLARE x INTEGER DEFAULT 1;\n"
       u"RETURN (SELECT MAX(k) FROM t WHERE a = x); END",
       "COLUMNREF k: TABLEREF t, COLUMNREF a: TABLEREF t, VARIABLEREF x: VARIABLE x@2"},
      // A qualified name is a column whatever is declared.
      {u"FUNCTION f(x INTEGER) RETURNS INTEGER BEGIN\n"
       u"RETURN (SELECT MAX(t.x) FROM t); END",
       "COLUMNREF x: TABLEREF t"},
      // Parameters and arrays outside queries; an array with an index is an
      // element, without one the whole array.
      {u"FUNCTION f(p INTEGER) RETURNS INTEGER BEGIN\n"
       u"DECLARE v INTEGER ARRAY [3] DEFAULT p;\n"
       u"DECLARE n INTEGER DEFAULT CARDINALITY(v);\n"
       u"RETURN v[n] + p; END",
       "PARAMREF p: PARAM p@1, ARRAYREF v: ARRAY v@2, ARRAYELEMENTREF v: ARRAY v@2, VARIABLEREF n: VARIABLE "
       "n@3, PARAMREF p: PARAM p@1"},
  });
}

TEST(BlockBinding, TheInnermostBlockThatDeclaresANameWins) {
  ExpectBindings({
      {u"FUNCTION f() RETURNS INTEGER BEGIN\n"
       u"DECLARE x INTEGER DEFAULT 1;\n"
       u"BEGIN\n"
       u"  DECLARE x INTEGER DEFAULT 2;\n"
       u"  WHILE x > 0 DO LEAVE; END WHILE;\n"
       u"END;\n"
       u"WHILE x > 0 DO LEAVE; END WHILE;\n"
       u"RETURN x; END",
       "VARIABLEREF x: VARIABLE x@4, LEAVE: WHILE@5, VARIABLEREF x: VARIABLE x@2, LEAVE: WHILE@7, "
       "VARIABLEREF x: VARIABLE x@2"},
      // A block sees the names of the blocks around it, not those of a
      // block beside it.
      {u"FUNCTION f() RETURNS INTEGER BEGIN\n"
       u"DECLARE y INTEGER DEFAULT 1;\n"
       u"BEGIN\n"
       u"  DECLARE x INTEGER DEFAULT y;\n"
       u"END;\n"
       u"RETURN (SELECT MAX(k) FROM t WHERE k = x); END",
       "VARIABLEREF y: VARIABLE y@2, COLUMNREF k: TABLEREF t, COLUMNREF k: TABLEREF t, COLUMNREF x: TABLEREF "
       "t"},
  });
}

TEST(BlockBinding, CursorsAndStatementsBindToTheirDeclarations) {
  ExpectBindings({
      // The statement a cursor is declared FOR is the one ROWSAFFECTED
      // names; an inner block's cursor hides an outer one.
      {u"PROCEDURE p() BEGIN\n"
       u"DECLARE c CURSOR FOR s;\n"
       u"DECLARE s2 STATEMENT;\n"
       u"WHILE NOT EOF(c) AND ROWSAFFECTED(s) > 0 AND STMTRESULT(s2) = 0 DO\n"
       u"  BEGIN\n"
       u"    DECLARE c CURSOR FOR s3;\n"
       u"    WHILE EOF(c) DO LEAVE; END WHILE;\n"
       u"  END;\n"
       u"END WHILE; END",
       "CURSORREF c: CURSOR c@2, STATEMENTREF s: STATEMENT s@2, STATEMENTREF s2: STATEMENT s2@3, CURSORREF "
       "c: "
       "CURSOR c@6, LEAVE: WHILE@7"},
  });
}

TEST(BlockBinding, JumpsBindToTheirLabelOrTheInnermostBlockOrLoop) {
  ExpectBindings({
      {u"PROCEDURE p() BEGIN\n"
       u"LEAVE; END",
       "LEAVE: BLOCK@1"},
      // Labels compare without regard to case; a label reaches past inner
      // loops. (The label of the first statement of a loop's body is the
      // parser's to drop, so the inner loop stands second.)
      {u"PROCEDURE p() BEGIN\n"
       u"outer: LOOP\n"
       u"  IF FALSE THEN LEAVE; END IF;\n"
       u"  inner: WHILE TRUE DO\n"
       u"    ITERATE OUTER;\n"
       u"    LEAVE inner;\n"
       u"  END WHILE;\n"
       u"END LOOP; END",
       "LEAVE: LOOP outer@2, ITERATE: LOOP outer@2, LEAVE: WHILE inner@4"},
      // Without a label: the innermost labelled block or loop, whichever
      // comes first.
      {u"PROCEDURE p() BEGIN\n"
       u"WHILE TRUE DO\n"
       u"  IF TRUE THEN ITERATE; END IF;\n"
       u"  lbl: BEGIN\n"
       u"    LEAVE;\n"
       u"  END;\n"
       u"END WHILE; END",
       "ITERATE: WHILE@2, LEAVE: BLOCK lbl@4"},
      {u"PROCEDURE p() BEGIN\n"
       u"blk: BEGIN\n"
       u"  REPEAT LEAVE blk; UNTIL TRUE END REPEAT;\n"
       u"END; END",
       "LEAVE: BLOCK blk@2"},
      // RETRY goes back to the outermost block, however deep it stands.
      {u"TRIGGER tr BEGIN\n"
       u"EXCEPTION\n"
       u"  BEGIN\n"
       u"    LOOP RETRY; END LOOP;\n"
       u"  END; END",
       "RETRY: BLOCK@1"},
  });
}

TEST(BlockBinding, TriggerRowsBindWhereTheTriggerHasThem) {
  ExpectBindings({
      {u"TRIGGER tr BEGIN\n"
       u"IF OldRow.x > NewRow.a THEN LEAVE; END IF; END",
       "ROWCOLUMNREF x: ROWVARIABLE@1, ROWCOLUMNREF a: ROWVARIABLE@1, LEAVE: BLOCK@1"},
  });
  // Both rows are written as "ROWVARIABLE@1" above, since they have no name to show, so that text
  // cannot tell one from the other. The second half therefore compares the tokens themselves.
  TFakeCatalog catalog;
  TRoutineExpr expr(catalog, u"TRIGGER tr BEGIN IF OldRow.x > NewRow.a THEN LEAVE; END IF; END");
  ASSERT_EQ(U8(CompileMessage(expr)), "");
  const TCVLExprToken* rows = expr.GetTokens()->GetArgumentTokens(kRoutineRows);
  std::vector<const TCVLExprToken*> sources;
  // Collected in the order of the walk and not sorted, which is why the checks below search the
  // list instead of expecting a row at a fixed index.
  analysis::WalkTokens(expr.GetTokens(), analysis::TWalkShape::kWholeTree, [&](TCVLExprToken* token) {
    if (token->GetTokenType() == ttROWCOLUMNREF) sources.push_back(token->GetSourceToken());
  });
  // With exactly two references, and both rows required among their targets, the two references
  // cannot share one row.
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_NE(std::find(sources.begin(), sources.end(), rows->GetArgumentTokens(0)), sources.end());
  EXPECT_NE(std::find(sources.begin(), sources.end(), rows->GetArgumentTokens(1)), sources.end());
}

TEST(BlockBinding, NamesThatBindToNothingAndNamesDeclaredTwiceAreRefused) {
  // Each text holds at most one mistake, so the message and its position belong to that mistake
  // alone.
  struct TCase {
    std::u16string Text;
    std::u16string Message;  // of error 700; empty: compiles
    // Handed to the routine expression as it is; cases that do not depend on it leave it out. With
    // 1 the trigger has a NewRow but no OldRow, which the pair of cases with that value shows.
    int32_t TriggerOperation = 2;
  };
  // Positions point at the offending name, not at its statement: in "DECLARE y, X" the error is at
  // column 12, the X. For duplicates it is the later declaration that is refused. A block may
  // declare a variable of an outer block again, but not a parameter of the routine. In the label
  // messages the two blanks after "expression" belong to the expected text, as nothing is written
  // for the jump there.
  const TCase cases[] = {
      // Names that bind to nothing.
      {u"FUNCTION f() RETURNS INTEGER BEGIN\n"
       u"RETURN y; END",
       u"An error was found in the routine at line 2 and column 8 (Expected array variable name, array "
       u"variable element name, or variable name expression but instead found \"y\")"},
      {u"FUNCTION f() RETURNS INTEGER BEGIN\n"
       u"RETURN (SELECT MAX(k) FROM t WHERE a = w); END",
       u"An error was found in the routine at line 2 and column 40 (The column w does not exist)"},
      {u"FUNCTION f(x INTEGER) RETURNS INTEGER BEGIN\n"
       u"RETURN (SELECT MAX(k) FROM t WHERE a = w.x); END",
       u"An error was found in the routine at line 2 and column 40 (Expected column name expression but "
       u"instead found \"w\".\"x\")"},
      // An index on a scalar variable does not bind to it.
      {u"FUNCTION f() RETURNS INTEGER BEGIN\n"
       u"DECLARE x INTEGER;\n"
       u"RETURN x[1]; END",
       u"An error was found in the routine at line 3 and column 8 (Invalid expression \"x\" [1] found, the "
       u"referenced variable does not exist)"},
      {u"PROCEDURE p() BEGIN\n"
       u"WHILE EOF(c) DO LEAVE; END WHILE; END",
       u"An error was found in the routine at line 2 and column 11 (Invalid expression c found, the "
       u"referenced cursor does not exist)"},
      {u"PROCEDURE p() BEGIN\n"
       u"WHILE ROWSAFFECTED(s) > 0 DO LEAVE; END WHILE; END",
       u"An error was found in the routine at line 2 and column 20 (Invalid expression s found, the "
       u"referenced statement does not exist)"},
      // Labels.
      {u"PROCEDURE p() BEGIN\n"
       u"LOOP LEAVE lbl; END LOOP; END",
       u"An error was found in the routine at line 2 and column 6 (Invalid expression  found, the referenced "
       u"label does not exist)"},
      {u"PROCEDURE p() BEGIN\n"
       u"WHILE TRUE DO BEGIN ITERATE; END; END WHILE; END",
       u"An error was found in the routine at line 2 and column 21 (Invalid expression  found, ITERATE not "
       u"allowed in non-looping statement block)"},
      {u"PROCEDURE p() BEGIN\n"
       u"lbl: BEGIN LOOP ITERATE lbl; END LOOP; END; END",
       u"An error was found in the routine at line 2 and column 17 (Invalid expression  found, ITERATE not "
       u"allowed in non-looping statement block)"},
      // Trigger rows: outside a trigger OldRow is an unknown table; a row
      // the trigger's operation does not have, and a bare column, need
      // their row.
      {u"FUNCTION f() RETURNS INTEGER BEGIN\n"
       u"RETURN OldRow.x; END",
       u"An error was found in the routine at line 2 and column 8 (Expected column name expression but "
       u"instead found \"OldRow\".\"x\")"},
      {u"TRIGGER tr BEGIN\n"
       u"IF OldRow.x > 0 THEN LEAVE; END IF; END",
       u"An error was found in the routine at line 2 and column 4 (Invalid expression \"OldRow\".\"x\" "
       u"found, "
       u"the column reference must be prefaced with a row identifier)",
       1},
      {u"TRIGGER tr BEGIN\n"
       u"IF NewRow.x > 0 THEN LEAVE; END IF; END",
       u"", 1},
      {u"TRIGGER tr BEGIN\n"
       u"IF x > 0 THEN LEAVE; END IF; END",
       u"An error was found in the routine at line 2 and column 4 (Invalid expression \"x\" found, the "
       u"column "
       u"reference must be prefaced with a row identifier)"},
      // Names declared twice in one scope.
      {u"PROCEDURE p() BEGIN\n"
       u"DECLARE x INTEGER;\n"
       u"DECLARE y, X VARCHAR(10); END",
       u"An error was found in the routine at line 3 and column 12 (Invalid expression X found, duplicate "
       u"variable declaration X found)"},
      {u"PROCEDURE p() BEGIN\n"
       u"DECLARE x INTEGER;\n"
       u"BEGIN DECLARE x VARCHAR(10); END; END",
       u""},
      {u"PROCEDURE p(x INTEGER) BEGIN\n"
       u"BEGIN DECLARE x INTEGER ARRAY [2]; END; END",
       u"An error was found in the routine at line 2 and column 15 (Invalid expression x [0] found, "
       u"duplicate variable declaration x found)"},
      {u"PROCEDURE p(x INTEGER, X INTEGER) BEGIN END",
       u"An error was found in the routine at line 1 and column 24 (Invalid expression X found, duplicate "
       u"variable declaration X found)"},
      {u"PROCEDURE p() BEGIN\n"
       u"DECLARE c CURSOR FOR s1;\n"
       u"DECLARE c CURSOR FOR s2; END",
       u"An error was found in the routine at line 3 and column 9 (Invalid expression c found, duplicate "
       u"cursor declaration c found)"},
      // A cursor declares the statement it is FOR, in either order.
      {u"PROCEDURE p() BEGIN\n"
       u"DECLARE c CURSOR FOR s;\n"
       u"DECLARE s STATEMENT; END",
       u"An error was found in the routine at line 3 and column 9 (Invalid expression s found, duplicate "
       u"statement declaration s found)"},
      {u"PROCEDURE p() BEGIN\n"
       u"DECLARE s STATEMENT;\n"
       u"DECLARE c CURSOR FOR s; END",
       u"An error was found in the routine at line 3 and column 22 (Invalid expression s found, duplicate "
       u"statement declaration s found)"},
      // One result cursor per routine, also across blocks.
      {u"PROCEDURE p() BEGIN\n"
       u"DECLARE c1 CURSOR WITH RETURN FOR s1;\n"
       u"BEGIN DECLARE c2 CURSOR WITH RETURN FOR s2; END; END",
       u"An error was found in the routine at line 3 and column 15 (Invalid expression c2 found, duplicate "
       u"result cursor declaration c2 found)"},
      {u"PROCEDURE p() BEGIN\n"
       u"DECLARE c1 CURSOR WITH RETURN FOR s1;\n"
       u"DECLARE c2 CURSOR WITH RETURN FOR s2; END",
       u"An error was found in the routine at line 3 and column 9 (Invalid expression c2 found, duplicate "
       u"result cursor declaration c2 found)"},
  };
  // Refused and accepted routines take turns on one catalog, so a failed compile must leave
  // nothing behind that would change the outcome of the next case.
  TFakeCatalog catalog;
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.Text));
    TRoutineExpr expr(catalog, c.Text, c.TriggerOperation);
    // EXPECT_EQ lets the remaining cases run after a mismatch. The whole message is compared,
    // including line and column, so any change of wording has to be made here too.
    EXPECT_EQ(U8(CompileMessage(expr)), U8(c.Message));
  }
}

TEST(BlockBinding, DeclarationsAreTypedAndDefaultsMustFit) {
  struct TCase {
    std::u16string Text;
    std::u16string Message;
  };
  const TCase cases[] = {
      {u"FUNCTION f(p VARCHAR(5)) RETURNS VARCHAR(20) BEGIN\n"
       u"DECLARE v VARCHAR(10) DEFAULT p;\n"
       u"RETURN v + p; END",
       u""},
      {u"FUNCTION f() RETURNS INTEGER BEGIN\n"
       u"DECLARE v INTEGER DEFAULT 'x';\n"
       u"RETURN v; END",
       u"An error was found in the routine at line 2 and column 27 (Expected NULL, SmallInt, Integer, "
       u"BigInt, "
       u"Float, Decimal, Interval Year, Interval Day, Interval Hour, Interval Minute, Interval Second, or "
       u"Interval MSecond expression but instead found 'x')"},
      {u"FUNCTION f() RETURNS INTEGER BEGIN\n"
       u"DECLARE v VARCHAR(10);\n"
       u"RETURN v; END",
       u"An error was found in the routine at line 3 and column 8 (Expected NULL, SmallInt, Integer, BigInt, "
       u"Float, Decimal, Interval Year, Interval Day, Interval Hour, Interval Minute, Interval Second, or "
       u"Interval MSecond expression but instead found v)"},
  };
  TFakeCatalog catalog;
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.Text));
    TRoutineExpr expr(catalog, c.Text);
    EXPECT_EQ(U8(CompileMessage(expr)), U8(c.Message));
  }
}

TEST(BlockBinding, AResultCursorBecomesTheRoutinesResultStatement) {
  TFakeCatalog catalog;
  TRoutineExpr expr(catalog, u"PROCEDURE p() BEGIN DECLARE c CURSOR WITH RETURN FOR s; END");
  ASSERT_EQ(U8(CompileMessage(expr)), "");
  const TCVLExprToken* routine = expr.GetTokens();
  // The text names no result statement on the routine itself; this argument has to be filled from
  // the cursor declared WITH RETURN. The check for null below is an ASSERT because the following
  // lines read through the pointer.
  const TCVLExprToken* result = routine->GetArgumentTokens(3);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->GetTokenType(), ttSTATEMENTREF);
  // The way down to the cursor c: the body of the routine, its declarations, the first DECLARE,
  // its list of names, the first name. It holds only while the cursor is the first thing the text
  // declares.
  const TCVLExprToken* cursor = routine->GetArgumentTokens(kRoutineBody)
                                    ->GetArgumentTokens(kBlockDeclarations)
                                    ->GetArgumentTokens(0)
                                    ->GetArgumentTokens(kDeclareNames)
                                    ->GetArgumentTokens(0);
  // Compares pointers, not names: the result must refer to the very token s that the cursor holds,
  // not to another one spelled alike.
  EXPECT_EQ(result->GetSourceToken(), cursor->GetArgumentTokens(kCursorStatement));
}

// A call of a stored function holds a catalog read until the routine is
// unlocked, after a compile that succeeds or fails.
TEST(BlockBinding, CatalogReadsInARoutineAreEnded) {
  TFakeCatalog catalog;
  {
    TRoutineExpr expr(catalog,
                      u"FUNCTION f() RETURNS INTEGER BEGIN DECLARE v INTEGER DEFAULT g(); WHILE g() > 0 DO "
                      u"LEAVE; END WHILE; RETURN g(); END");
    ASSERT_EQ(U8(CompileMessage(expr)), "");
    // One read for each call, though all name the same function g: the DEFAULT, the WHILE
    // condition and the RETURN make 3. A successful compile leaves them open.
    EXPECT_EQ(catalog.OpenReads, 3);
    expr.Unlock();
    // Checked while expr still exists, so it is Unlock that ended the reads and not the
    // destructor.
    EXPECT_EQ(catalog.OpenReads, 0);
  }
  // The label nowhere does not exist, so the compile fails in a routine that also calls g. Unlock
  // is not called here: the count has to be back at 0 once the failed compile returns, with the
  // expression still alive.
  TRoutineExpr failing(catalog,
                       u"FUNCTION f() RETURNS INTEGER BEGIN IF g() > 0 THEN LEAVE nowhere; END IF; END");
  EXPECT_NE(U8(CompileMessage(failing)), "");
  EXPECT_EQ(catalog.OpenReads, 0);
}

}  // namespace
}  // namespace cvl::test
