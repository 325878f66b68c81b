// The validater's frame: the saved state around nested compiles, the
// rewriting of Boolean conditions, the lists in its messages, and the
// common typing of a list of alternatives.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "analysis_support.h"
#include "sql/cvlexprops.h"

namespace cvl::test {
namespace {

// A compile nested in another (a view compiled while a column of the outer
// expression is bound) leaves the outer validation's whole state as it was.
TEST(ValidaterFrame, ANestedCompileGivesTheOuterStateBack) {
  // The expressions of this test share the session's one validater, so a nested compile works on
  // the very object that is in the middle of the outer validation.
  TFakeSession session;
  TCVLExprValidater& validater = session.Validater;
  TTestExpr outer(session, u"Active");
  outer.RequiredDataType = kTypeBoolean;
  outer.TransformBooleans = true;

  // A callback that is not run leaves defaults such as a null Expr, which the expectations below
  // refuse.
  struct TSeen {
    TCVLCompiledExpr* Expr = nullptr;
    int32_t RequiredDataType = -1;
    bool TransformBooleans = false;
    TCVLTokenOperator ParamOperator = toNONE;
    int32_t ParamNum = 0;
  } before, after;
  bool nestedFailed = false;
  // Runs while the column Active is being bound, so the outer validation is under way. The nested
  // expressions have no OnBind set and do not come back here.
  outer.OnBind = [&](TCVLExprToken&) {
    // Initialize sets toINPUT, so a different value is needed to see whether the outer one comes
    // back.
    validater.SetParamOperator(toOUTPUT);
    before = {validater.GetExpr(), validater.GetRequiredDataType(), validater.GetTransformBooleans(),
              validater.GetParamOperator(), validater.GetParamNum()};
    TTestExpr view(session, u"Qty * 2");
    view.Compile();  // required type 0, no rewriting, placeholders from 1
    // This compile fails, so the state must be given back after an error too. The second reading
    // is taken once both compiles are over and thus covers both ways out.
    TTestExpr broken(session, u"NOT 'x'");
    nestedFailed = CompileError(broken).Code == 700;
    after = {validater.GetExpr(), validater.GetRequiredDataType(), validater.GetTransformBooleans(),
             validater.GetParamOperator(), validater.GetParamNum()};
  };
  outer.Compile();
  EXPECT_TRUE(nestedFailed);
  EXPECT_EQ(before.Expr, &outer);
  EXPECT_EQ(after.Expr, &outer);
  EXPECT_EQ(after.RequiredDataType, kTypeBoolean);
  EXPECT_TRUE(after.TransformBooleans);
  EXPECT_EQ(after.ParamOperator, toOUTPUT);
  EXPECT_EQ(after.ParamNum, before.ParamNum);
  // The outer validation went on with its own settings: the condition was
  // rewritten, and nothing is left current afterwards.
  EXPECT_EQ(DumpTree(outer.GetTokens()),
            "BINARY:EQ dt=4 {COLUMNREF dt=4 name=Active [-, -], CONST 'TRUE' dt=4}");
  EXPECT_EQ(validater.GetExpr(), nullptr);
  EXPECT_EQ(validater.GetParamOperator(), toINPUT);
}

TEST(ValidaterFrame, InitializeStartsANewNumberingAndUnlockEndsIt) {
  TFakeSession session;
  TCVLExprValidater& validater = session.Validater;
  TTestExpr first(session, u"1");
  TTestExpr second(session, u"2");
  // Initialize and Unlock work as a stack: the second Initialize puts the first expression's state
  // aside and starts from defaults, and each Unlock takes back the state before it. The first
  // state gets values unlike those defaults, so that both the reset and the return can be seen.
  validater.Initialize(first);
  validater.SetTransformBooleans(true);
  validater.SetParamOperator(toINPUTOUTPUT);
  validater.Initialize(second);
  EXPECT_EQ(validater.GetExpr(), &second);
  EXPECT_FALSE(validater.GetTransformBooleans());
  EXPECT_EQ(validater.GetParamOperator(), toINPUT);
  EXPECT_EQ(validater.GetParamNum(), 1);
  validater.Unlock();
  EXPECT_EQ(validater.GetExpr(), &first);
  EXPECT_TRUE(validater.GetTransformBooleans());
  EXPECT_EQ(validater.GetParamOperator(), toINPUTOUTPUT);
  validater.Unlock();
  EXPECT_EQ(validater.GetExpr(), nullptr);
}

TEST(ValidaterFrame, BooleanAndIntegerConditionsAreRewrittenIntoComparisonsWithTrue) {
  struct TCase {
    std::u16string Text;
    std::string Dump;
  };
  // A bare column is rewritten where it stands as a condition, also under NOT, while comparisons
  // are left alone, so Active = FALSE is not wrapped again. An Integer column keeps its type,
  // dt=6; the comparison made around it is Boolean, dt=4.
  const TCase cases[] = {
      {u"Active", "BINARY:EQ dt=4 {COLUMNREF dt=4 name=Active [-, -], CONST 'TRUE' dt=4}"},
      {u"Qty", "BINARY:EQ dt=4 {COLUMNREF dt=6 name=Qty [-, -], CONST 'TRUE' dt=4}"},
      {u"NOT Active AND Qty > 1",
       "BINARY:AND dt=4 {UNARY:NOT dt=4 {BINARY:EQ dt=4 {COLUMNREF dt=4 name=Active [-, -], CONST 'TRUE' "
       "dt=4}, "
       "-}, BINARY:GT dt=4 {COLUMNREF dt=6 name=Qty [-, -], CONST '1' dt=6}}"},
      {u"Active = FALSE", "BINARY:EQ dt=4 {COLUMNREF dt=4 name=Active [-, -], CONST 'FALSE' dt=4}"},
      {u"Price > 1", "BINARY:GT dt=4 {COLUMNREF dt=9 sc=2 name=Price [-, -], CONST '1' dt=6}"},
  };
  TFakeSession session;
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.Text));
    TTestExpr expr(session, c.Text);
    expr.RequiredDataType = kTypeBoolean;
    expr.TransformBooleans = true;
    expr.Compile();
    EXPECT_EQ(DumpTree(expr.GetTokens()), c.Dump);
    // The rewritten tree must still be one that Build can turn into text.
    EXPECT_EQ(expr.Build(expr.GetTokens(), false, false, false).empty(), false);
  }
  // Without the setting nothing is rewritten.
  TTestExpr plain(session, u"Active");
  plain.Compile();
  EXPECT_EQ(DumpTree(plain.GetTokens()), "COLUMNREF dt=4 name=Active [-, -]");
}

TEST(ValidaterFrame, TypeAndTokenKindListsAreJoinedWithOrBeforeTheLastItem) {
  struct TCase {
    TCVLTypeSet DataTypes, SubTypes;
    std::u16string List;
  };
  // Two items are joined by "or" alone; with three, commas are used and one also stands before the
  // "or". The subtype set serves all types of a case and can change a type's name: Blob with
  // kSubTypeCLOB is listed as CLOB.
  const TCase cases[] = {
      {{kTypeInteger}, {0}, u"Integer expression"},
      {{kTypeDate, kTypeTime}, {0}, u"Date or Time expression"},
      {{kTypeSmallInt, kTypeInteger, kTypeBigInt}, {0}, u"SmallInt, Integer, or BigInt expression"},
      {{kTypeChar, kTypeBytes}, {kSubTypeFixed}, u"Char or Byte expression"},
      {{kTypeBlob, kTypeYearMonthInterval},
       {kSubTypeCLOB, 2, 6},
       u"CLOB or Interval Year To Month expression"},
      {{kTypeUnknown, kTypeDayTimeInterval},
       {24, 248},
       u"NULL, Interval Day To MSecond, or Interval Second To "
       u"MSecond expression"},
  };
  for (const TCase& c : cases) EXPECT_EQ(TCVLExprValidater::GetTypeLiterals(c.DataTypes, c.SubTypes), c.List);
  // The order of the list is not that of the braces: ttCONST is given first below and comes last.
  // ttROWCOLUMNREF adds no item beside ttCOLUMNREF, so three kinds give two names.
  EXPECT_EQ(TCVLExprValidater::GetTokenTypeLiterals({ttCOLUMNREF}), u"column name expression");
  EXPECT_EQ(TCVLExprValidater::GetTokenTypeLiterals({ttCONST, ttCOLUMNREF, ttROWCOLUMNREF}),
            u"column name or constant value expression");
  EXPECT_EQ(TCVLExprValidater::GetTokenTypeLiterals({ttVARIABLEREF, ttARRAYREF, ttQUERY}),
            u"array variable name, query, or variable name expression");
}

// A function-shaped token over typed constants, to run the list typing on.
TCVLTokenTreePtr Alternatives(std::initializer_list<std::pair<int32_t, int32_t>> Types,
                              std::initializer_list<int32_t> Lengths = {}) {
  // Lengths go to the alternatives in order and may be fewer than the types; the rest keep the
  // length of a new token. Only a Decimal is given a scale, 3, so a scale in the result comes from
  // it.
  TCVLTokenTreePtr list(new TCVLExprToken());
  list->SetTokenType(ttFUNCREF);
  list->SetTokenOperator(toCOALESCE);
  auto length = Lengths.begin();
  for (const auto& [dataType, subType] : Types) {
    auto* arg = new TCVLExprToken();
    arg->SetTokenType(ttCONST);
    arg->SetTokenConstant(dataType == kTypeUnknown ? u"NULL" : u"1");
    arg->SetDataType(dataType);
    arg->SetSubType(subType);
    if (length != Lengths.end()) arg->SetLength(*length++);
    if (dataType == kTypeDecimal) arg->SetScale(3);
    list->AddArgument(arg);
  }
  return list;
}

TEST(ValidaterFrame, AListOfAlternativesTakesTheWidestType) {
  TFakeSession session;
  TTestExpr expr(session, u"x");
  TCVLExprValidater& validater = session.Validater;
  // The list typing is called directly, without a compile, so the validater must first be given a
  // current expression. The text x is not parsed.
  validater.Initialize(expr);
  struct TCase {
    TCVLTokenTreePtr List;
    int32_t DataType, SubType, Length, Scale;
  };
  // Varying length wins over fixed in either order and the larger length is kept: 5 and 20 give
  // 20, 8 and 3 give 8. Beside SmallInt the Decimal passes on its scale 3; beside Float the result
  // is Float with scale 0. A NULL among other types does not influence the result.
  TCase cases[] = {
      {Alternatives({{kTypeSmallInt, 0}, {kTypeDecimal, 0}}), kTypeDecimal, 0, 0, 3},
      {Alternatives({{kTypeUnknown, 0}, {kTypeInteger, 0}, {kTypeBigInt, 0}}), kTypeBigInt, 0, 0, 0},
      {Alternatives({{kTypeChar, kSubTypeFixed}, {kTypeChar, 0}}, {5, 20}), kTypeChar, 0, 20, 0},
      {Alternatives({{kTypeChar, 0}, {kTypeChar, kSubTypeFixed}}, {8, 3}), kTypeChar, 0, 8, 0},
      {Alternatives({{kTypeDecimal, 0}, {kTypeFloat, 0}}), kTypeFloat, 0, 0, 0},
  };
  for (TCase& c : cases) {
    validater.ValidateMultipleExpressions(0, c.List.get());
    EXPECT_EQ(c.List->GetDataType(), c.DataType);
    EXPECT_EQ(c.List->GetSubType(), c.SubType);
    EXPECT_EQ(c.List->GetLength(), c.Length);
    EXPECT_EQ(c.List->GetScale(), c.Scale);
  }
  // All NULL: refused at the first alternative.
  auto nulls = Alternatives({{kTypeUnknown, 0}, {kTypeUnknown, 0}});
  // The error is expected at position 0, 0 because these tokens are built by hand and given no
  // line or column.
  try {
    validater.ValidateMultipleExpressions(0, nulls.get());
    ADD_FAILURE() << "no error";
  } catch (const ECVLException& e) {
    EXPECT_EQ(
        e.GetErrorMsg(),
        Error700(0, 0,
                 u"Invalid expression NULL found, at least one of the result expressions must be non-NULL"));
  }
  // Alternatives that cannot share a type.
  auto mixed = Alternatives({{kTypeDate, 0}, {kTypeTime, 0}});
  // The first alternative limits the next: after a Date only NULL or a Date will do, so the error
  // names the Time.
  try {
    validater.ValidateMultipleExpressions(0, mixed.get());
    ADD_FAILURE() << "no error";
  } catch (const ECVLException& e) {
    EXPECT_EQ(e.GetErrorMsg(),
              Error700(0, 0, u"Expected NULL or Date expression but instead found TIME '1'"));
  }
  validater.Unlock();
}

TEST(ValidaterFrame, CastSourcesAndDataTypeDeclarationsAreChecked) {
  TFakeSession session;
  TTestExpr expr(session, u"x");
  TCVLExprValidater& validater = session.Validater;
  validater.Initialize(expr);
  const auto token = [](int32_t dataType, int32_t subType) {
    auto t = std::make_unique<TCVLExprToken>();
    t->SetTokenType(ttCONST);
    t->SetTokenConstant(u"v");
    t->SetDataType(dataType);
    t->SetSubType(subType);
    return t;
  };
  struct TCase {
    int32_t SourceType, SourceSubType, TargetType, TargetSubType;
    bool Accepted;
  };
  // The types alone do not decide. From a year-month interval to Integer, subtype 2 passes and 6
  // does not; from Integer to a day-time interval, 128 passes and 240 does not. A GUID may become
  // Char but not Integer.
  const TCase cases[] = {
      {kTypeChar, kSubTypeGUID, kTypeInteger, 0, false},
      {kTypeChar, kSubTypeGUID, kTypeChar, 0, true},
      {kTypeDate, 0, kTypeChar, 0, true},
      {kTypeUnknown, 0, kTypeChar, 0, false},
      {kTypeYearMonthInterval, 2, kTypeInteger, 0, true},
      {kTypeYearMonthInterval, 6, kTypeInteger, 0, false},
      {kTypeInteger, 0, kTypeDayTimeInterval, 240, false},
      {kTypeInteger, 0, kTypeDayTimeInterval, 128, true},
      {kTypeTime, 0, kTypeDate, 0, false},
      {kTypeTimeStamp, 0, kTypeTime, 0, true},
  };
  for (const TCase& c : cases) {
    // The number shows the two types only, so cases that differ just in subtype print the same
    // one.
    SCOPED_TRACE(c.SourceType * 1000 + c.TargetType);
    auto source = token(c.SourceType, c.SourceSubType);
    auto target = token(c.TargetType, c.TargetSubType);
    if (c.Accepted)
      EXPECT_NO_THROW(validater.CheckCastTypes(source.get(), target.get()));
    else
      EXPECT_THROW(validater.CheckCastTypes(source.get(), target.get()), ECVLException);
  }
  // A character type of length 0 and an unknown type are refused.
  TCVLTokenTreePtr varchar(token(kTypeChar, 0).release());  // frees its length argument too
  varchar->SetTokenType(ttDATATYPE);
  // After AddArgument this token belongs to varchar. The plain pointer stays usable while varchar
  // lives, and the text is changed through it below.
  auto* length = token(kTypeInteger, 0).release();
  length->SetTokenConstant(u"0");
  varchar->AddArgument(length);
  try {
    validater.ValidateDataType(varchar.get());
    ADD_FAILURE() << "no error";
  } catch (const ECVLException& e) {
    EXPECT_EQ(e.GetErrorMsg(),
              Error700(0, 0, u"Invalid expression 0 found, an invalid length was specified"));
  }
  // The length is read from the argument's text and written on the type token, so the declaration
  // refused with 0 passes with 30 on a second call.
  length->SetTokenConstant(u"30");
  validater.ValidateDataType(varchar.get());
  EXPECT_EQ(varchar->GetLength(), 30);
  auto unknown = token(kTypeUnknown, 0);
  EXPECT_THROW(validater.ValidateDataType(unknown.get()), ECVLException);
  validater.Unlock();
}

}  // namespace
}  // namespace cvl::test
