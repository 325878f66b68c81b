/*
 * Checks how an expression object holds its token tree and its text. The tests of TCVLExpr set,
 * replace, assign, compare and clear small trees made by SmallTree, both for an expression that
 * owns its tree and for one that borrows it. The tests of TCVLTextExpr look at the defaults of a
 * fresh object, the length of a text and the position and message of the error it raises. Trees
 * built here stay with the test, which frees them or holds them in a smart pointer, while an
 * owning expression works on a copy.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/cvlerror.h"
#include "foundation/cvlstream.h"
#include "foundation/cvltype.h"
#include "sql/cvlexpr.h"
#include "sql/cvlexprops.h"
#include "sql/cvlexprtoken.h"

namespace cvl {
namespace {

// a = 'x'
TCVLTokenTreePtr SmallTree(const std::u16string& text = u"x") {
  TCVLExprToken* col = new TCVLExprToken();
  col->SetTokenType(ttCOLUMNREF);
  col->SetName(u"a");
  TCVLExprToken* constant = new TCVLExprToken();
  constant->SetTokenType(ttCONST);
  constant->SetTokenConstant(text);
  // The column becomes the left child and the constant the right one, so the tests read the text
  // through GetRightToken and the name through GetLeftToken.
  return CreateBinaryToken(toEQ, col, constant);
}

// A compiled expression of another kind, as the layers above define them.
class TestViewExpr : public TCVLTextExpr {
 public:
  std::u16string GetTypeName() const override { return u"view"; }
};

// An expression that refers to a tree owned elsewhere.
class BorrowingExpr : public TCVLExpr {
 public:
  // Clear runs while the object is still a BorrowingExpr, so GetOwnsTokens answers false. Once the
  // base destructor runs, virtual calls no longer reach this override.
  ~BorrowingExpr() override { Clear(); }
  bool GetOwnsTokens() const override { return false; }
};

TEST(TCVLExprTest, SetTokensKeepsACopyThatOutlivesTheArgument) {
  TCVLExpr expr;
  TCVLExprToken* tree = SmallTree().release();
  expr.SetTokens(tree);
  ASSERT_NE(expr.GetTokens(), nullptr);
  EXPECT_NE(expr.GetTokens(), tree);
  // The argument is freed before the copy is read, so a shared node would show up as a read of
  // freed memory.
  FreeTokens(tree);
  EXPECT_EQ(expr.GetTokens()->GetRightToken()->GetTokenConstant(), u"x");
  // Setting again frees the previous tree; clearing frees the current one.
  auto other = SmallTree(u"y");
  expr.SetTokens(other.get());
  EXPECT_EQ(expr.GetTokens()->GetRightToken()->GetTokenConstant(), u"y");
  expr.Clear();
  EXPECT_EQ(expr.GetTokens(), nullptr);
  expr.SetTokens(nullptr);
  EXPECT_EQ(expr.GetTokens(), nullptr);
}

TEST(TCVLExprTest, AssignCopiesOnlyWithReferencesAndCompareIsStructural) {
  TCVLExpr source;
  // The temporary tree dies at the end of this statement, so the pointer is good only during the
  // call.
  source.SetTokens(SmallTree().get());
  TCVLExpr target;
  target.SetTokens(SmallTree(u"other").get());
  // Without references the target keeps its old tree; it is neither replaced nor cleared.
  target.Assign(source, false);
  EXPECT_EQ(target.GetTokens()->GetRightToken()->GetTokenConstant(), u"other");
  EXPECT_FALSE(target.Compare(source));
  target.Assign(source, true);
  EXPECT_NE(target.GetTokens(), source.GetTokens());
  EXPECT_TRUE(target.Compare(source));
  TCVLExpr upper;
  upper.SetTokens(SmallTree(u"X").get());
  EXPECT_TRUE(upper.Compare(source));  // constant texts ignore case
  target.Assign(target, true);         // assigning itself keeps the tree
  EXPECT_TRUE(target.Compare(source));
  TCVLExpr empty;
  EXPECT_FALSE(empty.Compare(source));
  EXPECT_TRUE(empty.Compare(TCVLExpr()));
}

TEST(TCVLExprTest, SaveAndLoadTransferNoTree) {
  TCVLExpr source;
  source.SetTokens(SmallTree().get());
  TCVLMemoryStream stream(kCharacterSetUnicode);
  source.Save(stream);
  EXPECT_EQ(stream.GetSize(), 0);
  TCVLExpr target;
  target.Load(stream);
  EXPECT_EQ(target.GetTokens(), nullptr);
  EXPECT_NE(source.GetTokens(), nullptr);
}

TEST(TCVLExprTest, ExpressionThatDoesNotOwnItsTreeLeavesItAlone) {
  // Declared outside the block so that the tree outlives the expression, whose destructor runs at
  // the closing brace.
  auto tree = SmallTree();
  {
    BorrowingExpr expr;
    expr.SetTokens(tree.get());
    EXPECT_EQ(expr.GetTokens(), tree.get());
    EXPECT_EQ(expr.GetMemorySize(), static_cast<int32_t>(sizeof(BorrowingExpr)));
  }
  // Still intact (the sanitized build reports a use after free otherwise).
  EXPECT_EQ(tree->GetLeftToken()->GetName(), u"a");
}

TEST(TCVLExprTest, MemorySizeAddsTheOwnedTree) {
  TCVLExpr expr;
  const int32_t bare = expr.GetMemorySize();
  EXPECT_EQ(bare, static_cast<int32_t>(sizeof(TCVLExpr)));
  expr.SetTokens(SmallTree().get());
  EXPECT_EQ(expr.GetMemorySize(), bare + expr.GetTokens()->GetMemorySize());
  // The base expression reports errors nowhere.
  EXPECT_NO_THROW(expr.ExpressionError(u"ignored", 1, 1));
  EXPECT_EQ(expr.GetTypeName(), u"expression");
}

TEST(TCVLTextExprTest, TextTerminatorAndDefaults) {
  TCVLTextExpr expr;
  EXPECT_EQ(expr.GetLineTerm(), u';');
  EXPECT_EQ(expr.GetExpressionLength(), 0);
  EXPECT_EQ(expr.GetStartLine(), 0);
  EXPECT_EQ(expr.GetStartColumn(), 0);
  EXPECT_FALSE(expr.IsRemoteColumn());
  // Seven units for the word and its blank plus two for the pair give 9.
  expr.SetExpression(u"SELECT \U0001F600");  // a surrogate pair counts two
  EXPECT_EQ(expr.GetExpressionLength(), 9);
  expr.SetLineTerm(u'!');
  EXPECT_EQ(expr.GetLineTerm(), u'!');
}

TEST(TCVLTextExprTest, ExpressionErrorRaises700AtItsPosition) {
  struct Case {
    int32_t startLine, startColumn, line, column;
    int32_t wantLine, wantColumn;
  };
  const Case cases[] = {
      {0, 0, 3, 14, 3, 14},
      {10, 0, 3, 14, 10, 14},
      {0, 7, 3, 14, 3, 7},
      {10, 7, 3, 14, 10, 7},
  };
  for (const Case& c : cases) {
    TCVLTextExpr expr;
    expr.SetStartLine(c.startLine);
    expr.SetStartColumn(c.startColumn);
    try {
      expr.ExpressionError(u"Expected ) but instead found ,", c.line, c.column);
      ADD_FAILURE() << "no exception";
    } catch (const ECVLException& e) {
      EXPECT_EQ(e.GetErrorCode(), 700);
      EXPECT_EQ(e.GetErrorLine(), c.wantLine);
      EXPECT_EQ(e.GetErrorColumn(), c.wantColumn);
      EXPECT_EQ(e.GetErrorMsg(), u"An error was found in the expression at line " +
                                     std::u16string(c.wantLine == 3 ? u"3" : u"10") + u" and column " +
                                     std::u16string(c.wantColumn == 14 ? u"14" : u"7") +
                                     u" (Expected ) but instead found ,)");
    }
  }
  // A descendant names its own kind of text; calls through the base class
  // reach the raising override.
  TestViewExpr view;
  TCVLExpr& base = view;
  try {
    // The %s must come out unchanged, since the message is plain text and not a format.
    base.ExpressionError(u"Missing %s", 1, 2);
    ADD_FAILURE() << "no exception";
  } catch (const ECVLException& e) {
    EXPECT_EQ(e.GetErrorMsg(), u"An error was found in the view at line 1 and column 2 (Missing %s)");
  }
}

}  // namespace
}  // namespace cvl
