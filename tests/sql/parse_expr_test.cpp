#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "sql/cvlexprops.h"
#include "sql/cvlexprtoken.h"
#include "support/cvltest.h"
#include "support/cvltreedump.h"

namespace cvl {
namespace {

using test::DumpTree;

// The tree printer itself: every field it shows, empty slots, operands and
// a tree deeper than any recursion could print.
TEST(ParseExprTest, TreeDumpShowsFieldsSlotsAndOperands) {
  EXPECT_EQ(DumpTree(nullptr), "-");

  TCVLTokenTreePtr add(new TCVLExprToken());
  add->SetTokenType(ttBINARY);
  add->SetTokenOperator(toADD);
  add->SetParentheses(true);
  add->SetLine(2);
  add->SetCol(7);
  TCVLExprToken* column = new TCVLExprToken();
  column->SetTokenType(ttCOLUMNREF);
  column->SetName(u"a");
  column->SetSourceName(u"t");
  add->SetLeftToken(column);
  column->SetNumArguments(2);
  TCVLExprToken* constant = new TCVLExprToken();
  constant->SetTokenType(ttCONST);
  constant->SetTokenConstant(u"it's");
  constant->SetDataType(1);
  constant->SetLength(4);
  constant->SetTokenID(3);
  add->SetRightToken(constant);
  EXPECT_EQ(DumpTree(add.get()),
            "BINARY:ADD paren {COLUMNREF src=t name=a [-, -], CONST 'it''s' dt=1 len=4 id=3}");
  EXPECT_EQ(DumpTree(add.get(), true).substr(0, 15), "BINARY:ADD@2:7 ");

  // Only a right operand; then arguments after the operands.
  TCVLTokenTreePtr neg(new TCVLExprToken());
  neg->SetTokenType(ttUNARY);
  neg->SetTokenOperator(toNEGATE);
  neg->SetRightToken(new TCVLExprToken());
  neg->AddArgument(nullptr);
  neg->SetPosition(4);
  EXPECT_EQ(DumpTree(neg.get()), "UNARY:NEGATE pos=4 {-, NONE} [-]");

  // A chain of 100,000 NOT nodes prints without deep recursion.
  TCVLTokenTreePtr chain(new TCVLExprToken());
  TCVLExprToken* tail = chain.get();
  for (int i = 0; i < 100000; ++i) {
    TCVLExprToken* next = new TCVLExprToken();
    next->SetTokenType(ttUNARY);
    next->SetTokenOperator(toNOT);
    tail->SetLeftToken(next);
    tail = next;
  }
  const std::string text = DumpTree(chain.get());
  EXPECT_EQ(text.substr(0, 24), "NONE {UNARY:NOT {UNARY:N");
  EXPECT_EQ(std::count(text.begin(), text.end(), '{'), 100000);
  EXPECT_NE(text.find("UNARY:NOT, -}, -}"), std::string::npos);
  EXPECT_TRUE(text.ends_with(", -}, -}"));
}

}  // namespace
}  // namespace cvl
