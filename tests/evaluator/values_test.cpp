// Values in expressions: the aggregates accumulating into a result row, the
// session values and flags, and CONTAINS over text indexes.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/cvlcolumns.h"
#include "evaluator/cvlevalvalues.h"
#include "evaluator/cvllocaleval.h"
#include "foundation/cvlcollation.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvltype.h"
#include "foundation/cvltypefunc.h"
#include "sql/cvlexprslots.h"
#include "sql/cvlexprtoken.h"
#include "storage/cvlrow.h"
#include "storage/row_support.h"
#include "support/cvltest.h"

namespace cvl {
namespace {

using test::CatchCVL;

/// Hand-built token trees; the pool frees the nodes (a node never frees
/// its children).
class TTree {
 public:
  TCVLExprToken* Make(TCVLTokenType Type, TCVLTokenOperator Op = toNONE,
                      std::initializer_list<TCVLExprToken*> Args = {}) {
    auto token = std::make_unique<TCVLExprToken>();
    token->SetTokenType(Type);
    token->SetTokenOperator(Op);
    for (TCVLExprToken* arg : Args) token->AddArgument(arg);
    FPool.push_back(std::move(token));
    return FPool.back().get();
  }
  TCVLExprToken* Constant(int32_t DataType, const std::u16string& Text) {
    TCVLExprToken* token = Make(ttCONST);
    token->SetDataType(DataType);
    if (DataType == kTypeChar) token->SetLength(static_cast<int32_t>(Text.size()));
    if (DataType == kTypeDecimal) token->SetScale(4);
    token->SetTokenConstant(Text);
    return token;
  }
  /// A column of the context's current row.
  TCVLExprToken* Column(int32_t Position, int32_t DataType, int32_t Length = 0, int32_t Collation = 0) {
    TCVLExprToken* token = Make(ttCOLUMNREF);
    token->SetName(u"c" + IntToString(Position));
    token->SetPosition(Position);
    token->SetDataType(DataType);
    token->SetLength(Length);
    token->SetCollation(Collation);
    return token;
  }

 private:
  std::vector<std::unique_ptr<TCVLExprToken>> FPool;
};

// ---- Aggregates ---------------------------------------------------------------------------------

/// A query being grouped by hand: a source row (n Integer, t Char) and a
/// result row (RowID, then one column per aggregate, each the argument of a
/// select column at its position).
class Aggregates : public ::testing::Test {
 protected:
  Aggregates()
      : Source(test::MakeColumns(kCharacterSetUnicode)), Result(test::MakeColumns(kCharacterSetUnicode)) {
    Source->AddColumn(u"n", kTypeInteger);
    Source->AddColumn(u"t", kTypeChar, 0, 10);
    test::LayOut(*Source);
    SourceRow = std::make_unique<test::TTestRowValues>(kCharacterSetUnicode, *Source, false);
    Result->AddColumn(u"RowID", kTypeInteger);
  }

  /// An aggregate call of Op over Argument (null: COUNT(*)), typed Type,
  /// with Mode and an optional separator.
  TCVLExprToken* Add(TCVLTokenOperator Op, TCVLExprToken* Argument, int32_t Type, int32_t Mode = 0,
                     TCVLExprToken* Separator = nullptr, int32_t Length = 0) {
    if (Argument == nullptr) {
      Argument = Tree.Make(ttCOLUMNREF);
      Argument->SetName(u"*");
    }
    TCVLExprToken* call = Tree.Make(ttFUNCREF, Op, {Argument});
    if (Separator != nullptr) call->AddArgument(Separator);
    call->SetTokenID(Mode);
    call->SetDataType(Type);
    call->SetLength(Length);
    // Decimal sums keep four places.
    const int32_t scale = Type == kTypeDecimal ? 4 : 0;
    call->SetScale(scale);
    TCVLExprToken* column = Tree.Make(ttSELECTCOLUMN, toNONE, {call});
    column->SetPosition(static_cast<int32_t>(Calls.size()));
    Result->AddColumn(u"a" + IntToString(static_cast<int32_t>(Calls.size())), Type, 0, Length, scale);
    Calls.push_back(call);
    return call;
  }
  /// Lays out the result row once every aggregate is added, and installs
  /// the context.
  void Start() {
    test::LayOut(*Result);
    ResultRow = std::make_unique<test::TTestRowValues>(kCharacterSetUnicode, *Result, false);
    Context.SetCurrentRowValues(SourceRow.get());
    Context.SetResultRowValues(ResultRow.get());
    Bracket.emplace(Evaluator, Context);
  }
  /// A new group: every aggregate column NULL again (the result row's key
  /// stays the same, as it does until the query layer numbers its rows).
  void NewGroup() {
    for (size_t i = 0; i < Calls.size(); ++i)
      ResultRow->GetItem(static_cast<int32_t>(i) + 1)->SetAsNull(true);
  }
  void Row(std::optional<int32_t> N, std::optional<std::u16string> T) {
    TCVLValue& n = *SourceRow->GetItem(0);
    TCVLValue& t = *SourceRow->GetItem(1);
    if (N)
      n.SetAsInteger(*N);
    else
      n.SetAsNull(true);
    if (T)
      t.SetAsString(*T);
    else
      t.SetAsNull(true);
    for (TCVLExprToken* call : Calls) Evaluator.Evaluate(call);
  }
  /// Aggregate I's column as text, "NULL" when it is NULL.
  std::u16string Text(size_t I) const {
    const TCVLValue& value = *ResultRow->GetItem(static_cast<int32_t>(I) + 1);
    return value.GetNull() ? u"NULL" : value.GetAsString();
  }
  TCVLValue& Column(size_t I) { return *ResultRow->GetItem(static_cast<int32_t>(I) + 1); }

  TTree Tree;
  std::unique_ptr<TCVLColumns> Source;
  std::unique_ptr<TCVLColumns> Result;
  std::unique_ptr<test::TTestRowValues> SourceRow;
  std::unique_ptr<test::TTestRowValues> ResultRow;
  std::vector<TCVLExprToken*> Calls;
  TCVLLocalExprEvaluator Evaluator{kCharacterSetUnicode};
  TCVLEvaluatorContext Context;
  std::optional<TCVLEvaluatorContextGuard> Bracket;
};

TEST_F(Aggregates, EachGroupCountsItsOwnNonNullValuesAndListsThemInItsMode) {
  const auto n = [&] { return Tree.Column(0, kTypeInteger); };
  const auto t = [&] { return Tree.Column(1, kTypeChar, 10); };
  Add(toCOUNT, n(), kTypeInteger);
  Add(toCOUNT, nullptr, kTypeInteger);
  Add(toCOUNT, n(), kTypeInteger, 1);
  Add(toSUM, n(), kTypeBigInt);
  Add(toLIST, t(), kTypeChar, 0, nullptr, 100);
  Add(toLIST, t(), kTypeChar, 1, Tree.Constant(kTypeChar, u";"), 100);
  Add(toLIST, t(), kTypeChar, 2, nullptr, 100);
  Add(toLIST, t(), kTypeChar, 3, nullptr, 100);
  Add(toMIN, t(), kTypeChar, 0, nullptr, 10);
  Add(toMAX, n(), kTypeInteger);
  Start();

  struct TGroup {
    std::vector<std::pair<std::optional<int32_t>, std::optional<std::u16string>>> Rows;
    std::vector<std::u16string> Expected;  // in the order of the calls
  };
  const std::vector<TGroup> groups = {
      // n is always NULL: COUNT 0, SUM and MAX NULL.
      {{{std::nullopt, u"b"}, {std::nullopt, u"a"}, {std::nullopt, u"b"}},
       {u"0", u"3", u"0", u"NULL", u"b,a,b", u"b;a", u"a,b,b", u"a,b", u"a", u"NULL"}},
      {{{5, std::nullopt}, {7, u"x"}, {5, u"y"}},
       {u"3", u"3", u"2", u"17", u"x,y", u"x;y", u"x,y", u"x,y", u"x", u"7"}},
      // The group begins with a NULL n and then meets the values of the
      // group before it: they count again.
      {{{std::nullopt, u"b"}, {5, u"b"}, {7, u"a"}},
       {u"2", u"3", u"2", u"12", u"b,b,a", u"b;a", u"a,b,b", u"a,b", u"a", u"7"}},
  };
  for (size_t g = 0; g < groups.size(); ++g) {
    NewGroup();
    for (const auto& [number, text] : groups[g].Rows) Row(number, text);
    for (size_t i = 0; i < Calls.size(); ++i)
      EXPECT_EQ(test::U8(Text(i)), test::U8(groups[g].Expected[i])) << "group " << g << ", call " << i;
  }
}

TEST_F(Aggregates, MinMaxAndDistinctFollowTheArgumentsCollation) {
  int32_t insensitive = 0;
  SetLocaleFlag(insensitive, kCaseInsensitiveFlag);
  for (const int32_t collation : {0, insensitive}) {
    Add(toMIN, Tree.Column(1, kTypeChar, 10, collation), kTypeChar, 0, nullptr, 10);
    Add(toMAX, Tree.Column(1, kTypeChar, 10, collation), kTypeChar, 0, nullptr, 10);
    Add(toCOUNT, Tree.Column(1, kTypeChar, 10, collation), kTypeInteger, 1);
  }
  Start();
  for (const char16_t* text : {u"a", u"B", u"A"}) Row(1, text);
  // By code unit "A" < "B" < "a"; without case "a" = "A" < "B", and the
  // first of equals stays.
  const std::vector<std::u16string> expected = {u"A", u"a", u"3", u"a", u"B", u"2"};
  for (size_t i = 0; i < Calls.size(); ++i) EXPECT_EQ(test::U8(Text(i)), test::U8(expected[i])) << i;
}

TEST_F(Aggregates, ASumPastItsTypeRaisesTheOperatorsRangeErrorAndKeepsItsTotal) {
  struct TCase {
    TCVLTokenOperator Op;
    int32_t SumType;
    int32_t ArgumentType;
    const char16_t* Start;  // the sum so far
    const char16_t* Fits;   // added: lands on the edge
    const char16_t* Past;   // added then: one step beyond
  };
  const std::vector<TCase> cases = {
      {toSUM, kTypeInteger, kTypeSmallInt, u"2147483646", u"1", u"1"},
      {toSUM, kTypeInteger, kTypeSmallInt, u"-2147483647", u"-1", u"-1"},
      {toSUM, kTypeBigInt, kTypeInteger, u"9223372036854775806", u"1", u"1"},
      {toSUM, kTypeBigInt, kTypeBigInt, u"-9223372036854775807", u"-1", u"-1"},
      {toSUM, kTypeDecimal, kTypeDecimal, u"922337203685476.5807", u"1", u"0.0001"},
      {toSUM, kTypeFloat, kTypeFloat, u"1e308", u"7e307", u"1e308"},
      {toSUMSQUARE, kTypeFloat, kTypeFloat, u"0", u"1e154", u"1e160"},
  };
  std::vector<TCVLExprToken*> arguments;
  for (const TCase& c : cases) {
    arguments.push_back(Tree.Constant(c.ArgumentType, c.Fits));
    Add(c.Op, arguments.back(), c.SumType);
  }
  Start();
  for (size_t i = 0; i < cases.size(); ++i) {
    const TCase& c = cases[i];
    SCOPED_TRACE(i);
    Column(i).SetAsString(c.Start);
    Evaluator.Evaluate(Calls[i]);
    const std::u16string edge = Column(i).GetAsString();
    arguments[i]->SetValue(nullptr);  // the constant is read again from its text
    arguments[i]->SetTokenConstant(c.Past);
    const ECVLException error = CatchCVL([&] { Evaluator.Evaluate(Calls[i]); });
    EXPECT_EQ(error.GetErrorCode(), 1011);
    EXPECT_NE(error.GetErrorMsg().find(u"is out of the range of permissible values for the " +
                                       DataTypeToString(c.SumType, 0) + u" type"),
              std::u16string::npos)
        << test::U8(error.GetErrorMsg());
    EXPECT_EQ(test::U8(Column(i).GetAsString()), test::U8(edge)) << "the total did not wrap";
  }
}

TEST_F(Aggregates, AnIntegerSumOverflowsWithTheSameReportAsAnAddition) {
  Add(toSUM, Tree.Constant(kTypeBigInt, u"1"), kTypeBigInt);
  Start();
  TCVLExprToken* add = Tree.Make(ttBINARY, toADD);
  add->SetLeftToken(Tree.Constant(kTypeBigInt, u"9223372036854775807"));
  add->SetRightToken(Tree.Constant(kTypeBigInt, u"1"));
  add->SetDataType(kTypeBigInt);
  const ECVLException added = CatchCVL([&] { Evaluator.Evaluate(add); });

  Column(0).SetAsLargeInt(std::numeric_limits<int64_t>::max());
  const ECVLException summed = CatchCVL([&] { Evaluator.Evaluate(Calls[0]); });
  ASSERT_EQ(added.GetErrorCode(), 1011);
  EXPECT_EQ(summed.GetErrorCode(), added.GetErrorCode());
  // The detail names the total and the type alike.
  const auto detail = [](const std::u16string& Message) { return Message.substr(Message.find(u'(')); };
  EXPECT_EQ(test::U8(detail(summed.GetErrorMsg())), test::U8(detail(added.GetErrorMsg())));
}

}  // namespace
}  // namespace cvl
