// The evaluator's frame: value objects and their life cycle, the walks,
// the data-access operations and the sorted IN set.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "eval_support.h"

namespace cvl::test {
namespace {

TEST(EvalFrame, AConstantIsConvertedOncePerInitializeAndReset) {
  TEvalFixture f;
  f.Evaluator.Row = {{u"QTY", u"1"}};
  TCVLExprToken* tree = f.Compile(u"QTY + 1");
  f.Evaluator.Initialize(tree);
  EXPECT_EQ(f.Evaluate(tree).Text, u"2");
  const TCVLValue* result = tree->GetValue();
  f.Evaluator.Row = {{u"QTY", u"41"}};
  EXPECT_EQ(f.Evaluate(tree).Text, u"42");
  EXPECT_EQ(f.Evaluator.ConstantsConverted, 1);
  EXPECT_EQ(tree->GetValue(), result);  // reused, not made again
  f.Evaluator.Reset(tree);
  EXPECT_EQ(f.Evaluator.ValuesFreed, 3);
  EXPECT_EQ(tree->GetValue(), nullptr);
  EXPECT_EQ(tree->GetRightToken()->GetValue(), nullptr);
  EXPECT_EQ(f.Evaluate(tree).Text, u"42");
  EXPECT_EQ(f.Evaluator.ConstantsConverted, 2);
}

TEST(EvalFrame, ALiteralThatDoesNotConvertRaisesAtEveryEvaluation) {
  TEvalFixture f;
  TCVLExprToken* tree = f.Compile(u"1 + 2");
  tree->GetRightToken()->SetTokenConstant(u"x");
  EXPECT_EQ(f.Evaluate(tree).Code, 1011);
  EXPECT_EQ(tree->GetRightToken()->GetValue(), nullptr);
  EXPECT_EQ(f.Evaluate(tree).Code, 1011);
}

TEST(EvalFrame, ANullConstantIsNullWhateverItsType) {
  TEvalFixture f;
  for (const char16_t* text : {u"1", u"1.5", u"DATE '2024-01-01'", u"TRUE"}) {
    SCOPED_TRACE(U8(text));
    TCVLExprToken* tree = f.Compile(text);
    tree->SetTokenConstant(u"NULL");
    EXPECT_EQ(f.Evaluate(tree).Text, u"NULL");
  }
}

TEST(EvalFrame, EntryPointsWithoutATokenDoNothing) {
  TTestEvaluator evaluator;
  evaluator.Initialize(nullptr);
  evaluator.Evaluate(nullptr);
  evaluator.Reset(nullptr);
  EXPECT_EQ(evaluator.ConstantVisits + evaluator.ValuesFreed, 0);
}

// Initialisation and reset handle children before their parent.
TEST(EvalFrame, TheWalksVisitChildrenFirst) {
  class TOrderEvaluator : public TTestEvaluator {
   public:
    std::vector<std::u16string> Order;
    void InitializeValue(TCVLExprToken* Token) override {
      Order.push_back(Token->GetName().empty() ? Token->GetTokenConstant() : Token->GetName());
    }
  };
  TEvalFixture f;
  TCVLExprToken* tree = f.Compile(u"QTY + 1 > SMALL");
  tree->SetName(u"GT");
  tree->GetLeftToken()->SetName(u"ADD");
  TOrderEvaluator evaluator;
  evaluator.Initialize(tree);
  EXPECT_EQ(evaluator.Order, (std::vector<std::u16string>{u"QTY", u"1", u"ADD", u"SMALL", u"GT"}));
}

// Data from outside the tree is the local evaluator's: here column values,
// session values and aggregates are NULL, ABORTED is False, and an override
// is what the handler table reaches.
TEST(EvalFrame, DataAccessIsLeftToDescendants) {
  TEvalFixture f;
  EXPECT_EQ(f.Run(u"CURRENT_USER").Text, u"NULL");
  TCVLExprToken aborted;
  aborted.SetTokenType(ttFUNCREF);
  aborted.SetTokenOperator(toABORTED);
  aborted.SetDataType(kTypeBoolean);
  EXPECT_EQ(f.Evaluate(&aborted).Text, u"FALSE");

  class TSessionEvaluator : public TTestEvaluator {
   public:
    void EvaluateCURUSER(TCVLExprToken* Token) override { Token->GetValue()->SetAsString(u"admin"); }
  };
  TSessionEvaluator session;
  TCVLExprToken* tree = f.Compile(u"CURRENT_USER");
  session.Evaluate(tree);
  EXPECT_EQ(tree->GetValue()->GetAsString(), u"admin");
}

// CONTAINS asks the text index through the evaluator's slots; the NOT forms
// negate what the slot wrote and keep a NULL it left.
TEST(EvalFrame, ContainsIsAnsweredByTheTextIndexSlots) {
  class TIndexEvaluator : public TTestEvaluator {
   public:
    bool Answer = false;
    void EvaluateContainsText(TCVLExprToken*, TCVLExprToken*, TCVLExprToken* Result) override {
      Result->GetValue()->SetAsBoolean(Answer);
    }
    void EvaluateContainsAnyText(TCVLExprToken*, TCVLExprToken*, TCVLExprToken* Result) override {
      Result->GetValue()->SetAsBoolean(!Answer);
    }
  };
  const auto text = [](const char16_t* Constant) {
    auto token = std::make_unique<TCVLExprToken>();
    token->SetTokenType(ttCONST);
    token->SetDataType(kTypeChar);
    token->SetTokenConstant(Constant);
    return token;
  };
  struct TCase {
    TCVLTokenOperator Operator;
    const char16_t* Base;     // the base class's result
    const char16_t* Indexed;  // with the slots answering
  };
  const TCase cases[] = {{toCONTAINS, u"NULL", u"TRUE"},
                         {toCONTAINSANY, u"NULL", u"FALSE"},
                         {toNOTCONTAINS, u"NULL", u"FALSE"},
                         {toNOTCONTAINSANY, u"NULL", u"TRUE"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Operator));
    TCVLExprToken contains;
    contains.SetTokenType(ttEXTBINARY);
    contains.SetTokenOperator(c.Operator);
    contains.SetDataType(kTypeBoolean);
    const auto column = text(u"a b c");
    const auto words = text(u"b");
    contains.AddArgument(column.get());
    contains.AddArgument(words.get());
    TTestEvaluator base;
    base.Evaluate(&contains);
    EXPECT_EQ(contains.GetValue()->GetNull() ? u"NULL" : contains.GetValue()->GetAsString(), c.Base);
    base.Reset(&contains);
    TIndexEvaluator indexed;
    indexed.Answer = true;
    indexed.Evaluate(&contains);
    EXPECT_EQ(contains.GetValue()->GetAsString(), c.Indexed);
    // A NULL column is NULL without asking the index.
    indexed.Reset(&contains);
    column->SetTokenConstant(u"NULL");
    column->SetDataType(kTypeInteger);
    indexed.Evaluate(&contains);
    EXPECT_TRUE(contains.GetValue()->GetNull());
    indexed.Reset(&contains);
    contains.SetNumArguments(0);
  }
}

// An IN over constants sorts its items once and answers by binary search.
TEST(EvalFrame, AnInOverConstantsBuildsItsSetOnce) {
  TEvalFixture f;
  TCVLExprToken* tree = f.Compile(u"QTY IN (9, 3, 7, 1, 5, 3)");
  f.Evaluator.Initialize(tree);
  for (int32_t qty = 0; qty <= 10; ++qty) {
    SCOPED_TRACE(qty);
    f.Evaluator.Row = {{u"QTY", UTF8ToUTF16(std::to_string(qty))}};
    EXPECT_EQ(f.Evaluate(tree).Text, qty % 2 == 1 ? u"TRUE" : u"FALSE");
    if (qty == 0) {
      EXPECT_EQ(f.Evaluator.ConstantVisits, 6);
    }
  }
  EXPECT_EQ(f.Evaluator.ConstantVisits, 6);  // items visited at the first evaluation only
  auto* set = dynamic_cast<TCVLInContainedValue*>(tree->GetValue());
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->GetNumValues(), 6);
  f.Evaluator.Reset(tree);
  f.Evaluator.Row = {{u"QTY", u"3"}};
  EXPECT_EQ(f.Evaluate(tree).Text, u"TRUE");
  EXPECT_EQ(f.Evaluator.ConstantVisits, 12);  // rebuilt after Reset
}

// An item that fails to convert leaves no partial set behind.
TEST(EvalFrame, AnInSetCutShortByAnErrorIsNotSearched) {
  TEvalFixture f;
  TCVLExprToken* tree = f.Compile(u"QTY IN (1, 2, 3)");
  tree->GetArgumentTokens(3)->SetTokenConstant(u"x");
  f.Evaluator.Row = {{u"QTY", u"1"}};
  EXPECT_EQ(f.Evaluate(tree).Code, 1011);
  EXPECT_EQ(f.Evaluate(tree).Code, 1011);
  EXPECT_EQ(dynamic_cast<TCVLInContainedValue&>(*tree->GetValue()).GetNumValues(), 0);
}

// A list with a column reference compares item by item at each evaluation.
TEST(EvalFrame, AnInOverColumnsComparesEveryTime) {
  TEvalFixture f;
  TCVLExprToken* tree = f.Compile(u"QTY IN (1, SMALL)");
  EXPECT_EQ(dynamic_cast<TCVLInContainedValue*>(f.Evaluator.CreateContainedValue(tree).get()), nullptr);
  f.Evaluator.Initialize(tree);
  f.Evaluator.Row = {{u"QTY", u"4"}, {u"SMALL", u"4"}};
  EXPECT_EQ(f.Evaluate(tree).Text, u"TRUE");
  f.Evaluator.Row = {{u"QTY", u"4"}, {u"SMALL", u"5"}};
  EXPECT_EQ(f.Evaluate(tree).Text, u"FALSE");
}

// With a parameter among the items, a prepared statement run again with a
// new value answers for the new value.
TEST(EvalFrame, AnInSetFollowsItsParameters) {
  TEvalFixture f;
  TCVLExprToken* tree = f.Compile(u"QTY IN (1, 2, 3)");
  TCVLExprToken* param = tree->GetArgumentTokens(2);
  param->SetTokenType(ttDYNPARAMREF);
  f.Evaluator.Initialize(tree);
  ASSERT_NE(dynamic_cast<TCVLInContainedValue*>(f.Evaluator.CreateContainedValue(tree).get()), nullptr);

  struct TStep {
    const char16_t* Param;  // null: NULL
    const char16_t* Qty;
    const char16_t* Expected;
  };
  const TStep steps[] = {{u"7", u"7", u"TRUE"},  {u"7", u"2", u"FALSE"}, {u"0", u"0", u"TRUE"},
                         {u"8", u"7", u"FALSE"}, {u"8", u"8", u"TRUE"},  {nullptr, u"8", u"FALSE"},
                         {u"2", u"2", u"TRUE"},  {u"2", u"3", u"TRUE"}};
  for (const TStep& step : steps) {
    SCOPED_TRACE(U8(std::u16string(step.Param ? step.Param : u"NULL") + u"/" + step.Qty));
    f.Evaluator.Params[param] = step.Param ? std::optional<std::u16string>(step.Param) : std::nullopt;
    f.Evaluator.Row = {{u"QTY", step.Qty}};
    EXPECT_EQ(f.Evaluate(tree).Text, step.Expected);
  }
  // An unchanged parameter keeps the set: the constants are not visited.
  const int32_t visits = f.Evaluator.ConstantVisits;
  EXPECT_EQ(f.Evaluate(tree).Text, u"TRUE");
  EXPECT_EQ(f.Evaluator.ConstantVisits, visits);
}

}  // namespace
}  // namespace cvl::test
