// The local evaluator: its contexts, the runtime values of the procedural
// language, USE inside a routine and a configuration statement's bracket.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/cvlcolumns.h"
#include "config/cvljobs.h"
#include "config/cvlprivileges.h"
#include "config/cvlusers.h"
#include "evaluator/cvlevalvalues.h"
#include "evaluator/cvllocalengine.h"
#include "evaluator/cvllocaleval.h"
#include "evaluator/evaluator_support.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvltype.h"
#include "local/local_support.h"
#include "sql/cvlexprslots.h"
#include "sql/cvlexprtoken.h"
#include "storage/cvlrow.h"
#include "storage/row_support.h"

namespace cvl {
namespace {

using test::CatchCVL;
using test::ExpectEngineError;

/// Token trees built by hand; the nodes are freed with the pool (a node
/// never frees its children).
class TTokens {
 public:
  // Builds a token and hands out a raw pointer to it while FPool keeps ownership. Args become the
  // children in order; they are linked, not owned, so they should come from the same TTokens or
  // outlive the new token.
  TCVLExprToken* Make(TCVLTokenType Type, TCVLTokenOperator Op = toNONE,
                      std::initializer_list<TCVLExprToken*> Args = {}) {
    auto token = std::make_unique<TCVLExprToken>();
    token->SetTokenType(Type);
    token->SetTokenOperator(Op);
    // Null entries are added too, because the evaluator finds a statement's parts by position. In
    // {clause, nullptr, Integer(3)} the 3 has to stay at index 2 even though nothing stands at
    // index 1.
    for (TCVLExprToken* arg : Args) token->AddArgument(arg);
    FPool.push_back(std::move(token));
    return FPool.back().get();
  }
  // The constant is stored as text and the data type says how to read it: Integer(3) holds u"3"
  // typed as kTypeInteger.
  TCVLExprToken* Integer(int32_t Value) {
    TCVLExprToken* token = Make(ttCONST);
    token->SetDataType(kTypeInteger);
    token->SetTokenConstant(IntToString(Value));
    return token;
  }
  // The length is the number of UTF-16 code units in Value, so u"Dave pw" gets length 7.
  TCVLExprToken* Text(const std::u16string& Value) {
    TCVLExprToken* token = Make(ttCONST);
    token->SetDataType(kTypeChar);
    token->SetLength(static_cast<int32_t>(Value.size()));
    token->SetTokenConstant(Value);
    return token;
  }
  // Sets no data type or length. A test that needs a typed variable, parameter or array sets them
  // on the returned token before asking the evaluator for its value.
  TCVLExprToken* Named(TCVLTokenType Type, const std::u16string& Name) {
    TCVLExprToken* token = Make(Type);
    token->SetName(Name);
    return token;
  }
  // Links a reference to its declaration and takes over the declaration's type. AssignType runs
  // once, here, so give Source its data type before calling this; a type set on Source later has
  // no second call to carry it over.
  TCVLExprToken* RefTo(TCVLTokenType Type, TCVLExprToken* Source,
                       std::initializer_list<TCVLExprToken*> Args = {}) {
    TCVLExprToken* token = Make(Type, toNONE, Args);
    token->SetSourceToken(Source);
    token->AssignType(*Source);
    return token;
  }

 private:
  // Holding pointers rather than tokens keeps the addresses Make returned valid when the vector
  // grows: reallocation moves the unique_ptrs, not the tokens they own.
  std::vector<std::unique_ptr<TCVLExprToken>> FPool;
};

// ---- Runtime values ---------------------------------------------------------------------------

TEST(EvaluatorValues, AnArrayCountsFromOneAndCardinalityIsItsHighestElementMade) {
  TTokens tokens;
  TCVLExprToken* array = tokens.Named(ttARRAY, u"Scores");
  array->SetDataType(kTypeInteger);
  // The declaration's own pointer is dropped because the pool keeps it alive. It matters as the
  // parent of the array: the 3 given here is the only place the upper bound appears, and it makes
  // 4 the first index refused.
  tokens.Make(ttCONTROL, toDECLARE, {tokens.Make(ttCLAUSE, toNONE, {array}), nullptr, tokens.Integer(3)});
  // Builds a new reference token for each call, with the index as a constant inside a clause, so
  // references to different elements do not share a value object.
  const auto element = [&](int32_t Index) {
    return tokens.RefTo(ttARRAYELEMENTREF, array, {tokens.Make(ttCLAUSE, toNONE, {tokens.Integer(Index)})});
  };
  TCVLExprToken* cardinality = tokens.Make(ttFUNCREF, toCARDINALITY, {tokens.RefTo(ttARRAYREF, array)});
  cardinality->SetDataType(kTypeInteger);

  TCVLLocalExprEvaluator evaluator(kCharacterSetUnicode);
  // 0 and 4 are the neighbours of the valid range 1 to 3. Evaluate stands outside
  // ExpectEngineError, so a bad index must not raise there; the error has to come when the value
  // is read.
  for (int32_t outside : {0, 4}) {
    TCVLExprToken* reference = element(outside);
    evaluator.Evaluate(reference);
    ExpectEngineError([&] { (void)reference->GetValue()->GetNull(); }, 1011,
                      u"An error occurred with the array Scores (The value " + IntToString(outside) +
                          u" is out of the range of permissible index values)");
  }
  // The two refused accesses must not have made an element, so the count is still 0.
  evaluator.Evaluate(cardinality);
  EXPECT_EQ(cardinality->GetValue()->GetAsInteger(), 0);

  // Reading an element that was never written makes it as null. Reaching for element 2 is enough
  // to move the cardinality from 0 to 2, with no write at all.
  TCVLExprToken* second = element(2);
  evaluator.Evaluate(second);
  EXPECT_TRUE(second->GetValue()->GetNull());
  // The function is evaluated again because its value object holds the result of the last
  // evaluation, which was 0.
  evaluator.Evaluate(cardinality);
  EXPECT_EQ(cardinality->GetValue()->GetAsInteger(), 2);

  // A write through the reference lands in the element the array holds.
  second->GetValue()->SetAsInteger(7);
  auto& values = dynamic_cast<TCVLArrayValuesValue&>(*array->GetValue());
  EXPECT_EQ(values.GetValue(2)->GetAsInteger(), 7);
  // Asking the array itself for element 3 makes that element as well, which is why the cardinality
  // checked on the next line is 3 and no longer 2. Swapping the two lines would change the
  // expected number.
  EXPECT_TRUE(values.GetValue(3)->GetNull());
  EXPECT_EQ(values.Cardinality(), 3);
}

// AddValue reports whether the value was new, which is separate from whether it was stored. With
// Unique false the second b is kept and the call still returns false.
TEST(EvaluatorValues, ADistinctSetKeepsItsValuesSortedAndUniqueOnlyWhenAsked) {
  struct TCase {
    bool Unique;
    std::u16string Held;
    std::vector<bool> Added;
  };
  // Both cases add b, a, b. The first two are new and return true; the last returns false in both.
  // The unique set ends as a,b and the other as a,b,b, sorted although b came first.
  for (const TCase& c :
       {TCase{true, u"a,b", {true, true, false}}, TCase{false, u"a,b,b", {true, true, false}}}) {
    TCVLAggregateValues set(kCharacterSetUnicode);
    TCVLContainedValue value(kCharacterSetUnicode);
    value.SetDataType(kTypeChar);
    value.SetLength(10);
    std::vector<bool> added;
    for (const char16_t* text : {u"b", u"a", u"b"}) {
      value.SetAsString(text);
      added.push_back(set.AddValue(value, c.Unique));
    }
    EXPECT_EQ(set.GetValuesAsString(u","), c.Held) << c.Unique;
    EXPECT_EQ(added, c.Added) << c.Unique;
    // With two values held, the insert positions tried are -1 and 3 and the read position is 2.
    // Reading stops one earlier than inserting, since the last item has index count - 1. The final
    // count shows that the refused inserts left nothing behind.
    const int32_t count = set.NumValues();
    for (int32_t outside : {-1, count + 1})
      EXPECT_THROW(set.InsertValue(outside, value), EGeneralException) << outside;
    EXPECT_THROW((void)set.GetItem(count), EGeneralException);
    EXPECT_EQ(set.NumValues(), count);
  }
}

TEST(EvaluatorValues, EachTokenTypeGetsItsValueObject) {
  using TIs = bool (*)(const TCVLValue*);
  struct TCase {
    TCVLTokenType Type;
    TCVLTokenOperator Op;
    TIs Is;
  };
  // Turns a type into a check. The typed null pointer passed in only lets the compiler deduce T
  // and is never dereferenced. The inner lambda captures nothing, so it converts to the plain
  // function pointer TIs.
  const auto is = []<typename T>(T*) -> TIs {
    return [](const TCVLValue* Value) { return dynamic_cast<const T*>(Value) != nullptr; };
  };
  // Accepts an ordinary value: one that exists but is neither a reference nor a variable. The null
  // test is needed because dynamic_cast on a null pointer also gives null, which would let a
  // missing value pass.
  const auto plain = [](const TCVLValue* Value) {
    return Value != nullptr && dynamic_cast<const TCVLReferenceValue*>(Value) == nullptr &&
           dynamic_cast<const TCVLVariableValue*>(Value) == nullptr;
  };
  // The column, linked column and row column references share one value class, while a select
  // column reference has its own. For ttFUNCREF the operator decides: the aggregates get the
  // aggregate class and toUPPER gets a plain value. Since dynamic_cast accepts derived classes, a
  // row also passes if the evaluator returns a subclass of the one named.
  const std::vector<TCase> cases = {
      {ttVARIABLE, toNONE, is(static_cast<TCVLVariableValue*>(nullptr))},
      {ttARRAY, toNONE, is(static_cast<TCVLArrayValuesValue*>(nullptr))},
      {ttPARAM, toINPUT, is(static_cast<TCVLRoutineParamValue*>(nullptr))},
      {ttDYNPARAM, toINPUT, is(static_cast<TCVLDynamicParamValue*>(nullptr))},
      {ttROWVARIABLE, toNONE, is(static_cast<TCVLRowVariableValue*>(nullptr))},
      {ttROWVALUE, toNONE, is(static_cast<TCVLRowValueValue*>(nullptr))},
      {ttVARIABLEREF, toNONE, is(static_cast<TCVLVariableReferenceValue*>(nullptr))},
      {ttARRAYREF, toNONE, is(static_cast<TCVLArrayValuesReferenceValue*>(nullptr))},
      {ttARRAYELEMENTREF, toNONE, is(static_cast<TCVLArrayElementReferenceValue*>(nullptr))},
      {ttPARAMREF, toNONE, is(static_cast<TCVLRoutineParamReferenceValue*>(nullptr))},
      {ttDYNPARAMREF, toNONE, is(static_cast<TCVLDynamicParamReferenceValue*>(nullptr))},
      {ttCOLUMNREF, toNONE, is(static_cast<TCVLColumnReferenceValue*>(nullptr))},
      {ttLINKEDCOLUMNREF, toNONE, is(static_cast<TCVLColumnReferenceValue*>(nullptr))},
      {ttROWCOLUMNREF, toNONE, is(static_cast<TCVLColumnReferenceValue*>(nullptr))},
      {ttSELECTCOLUMNREF, toNONE, is(static_cast<TCVLSelectColumnReferenceValue*>(nullptr))},
      {ttCURSORREF, toNONE, is(static_cast<TCVLCursorReferenceValue*>(nullptr))},
      {ttSTATEMENTREF, toNONE, is(static_cast<TCVLStatementReferenceValue*>(nullptr))},
      {ttFUNCREF, toAVG, is(static_cast<TCVLAggregateFunctionReferenceValue*>(nullptr))},
      {ttFUNCREF, toCOUNT, is(static_cast<TCVLAggregateFunctionReferenceValue*>(nullptr))},
      {ttFUNCREF, toLIST, is(static_cast<TCVLAggregateFunctionReferenceValue*>(nullptr))},
      {ttFUNCREF, toMAX, is(static_cast<TCVLAggregateFunctionReferenceValue*>(nullptr))},
      {ttFUNCREF, toMIN, is(static_cast<TCVLAggregateFunctionReferenceValue*>(nullptr))},
      {ttFUNCREF, toSTDDEV, is(static_cast<TCVLAggregateFunctionReferenceValue*>(nullptr))},
      {ttFUNCREF, toSUM, is(static_cast<TCVLAggregateFunctionReferenceValue*>(nullptr))},
      {ttFUNCREF, toSUMSQUARE, is(static_cast<TCVLAggregateFunctionReferenceValue*>(nullptr))},
      {ttFUNCREF, toUPPER, plain},
  };
  TTokens tokens;
  TCVLLocalExprEvaluator evaluator(kCharacterSetUnicode);
  for (const TCase& c : cases) {
    // The reference tokens get no source token here, so creating a value object must work without
    // following the reference. Only the type and the operator differ between rows.
    TCVLExprToken* token = tokens.Named(c.Type, u"Name");
    token->SetTokenOperator(c.Op);
    token->SetDataType(kTypeInteger);
    EXPECT_TRUE(c.Is(evaluator.GetTokenValue(token))) << c.Type << " " << c.Op;
  }
}

// Each write fails for its own reason, but the evaluator reports all of them as error 1011, naming
// the variable and putting the reason in parentheses.
TEST(EvaluatorValues, AVariableKeepsItsDefinedLengthAndItsErrorsNameIt) {
  struct TCase {
    int32_t DataType;
    int32_t Length;
    std::function<void(TCVLValue&)> Write;
    std::u16string Message;
  };
  // u"abcd" has four characters for a length of 3, 100000 lies above the SmallInt maximum of
  // 32767, and u"x1" is not a number. The length is 0 for the two integer types, where it plays no
  // part in the error.
  const std::vector<TCase> cases = {
      {kTypeChar, 3, [](TCVLValue& V) { V.SetAsString(u"abcd"); },
       u"An error occurred with the variable Name (The value abcd would result in truncation)"},
      {kTypeSmallInt, 0, [](TCVLValue& V) { V.SetAsInteger(100000); },
       u"An error occurred with the variable Name (The value 100000 is out of the range of permissible "
       u"values "
       u"for the SmallInt type)"},
      {kTypeInteger, 0, [](TCVLValue& V) { V.SetAsString(u"x1"); },
       u"An error occurred with the variable Name (A conversion error occurred with the value x1)"},
  };
  TTokens tokens;
  TCVLLocalExprEvaluator evaluator(kCharacterSetUnicode);
  for (const TCase& c : cases) {
    TCVLExprToken* variable = tokens.Named(ttVARIABLE, u"Name");
    variable->SetDataType(c.DataType);
    variable->SetLength(c.Length);
    // The type and length are set on the token first, because the value object is made from them
    // when it is asked for.
    TCVLValue& value = *evaluator.GetTokenValue(variable);
    ExpectEngineError([&] { c.Write(value); }, 1011, c.Message);
  }
}

TEST(EvaluatorValues, AParameterIsNamedAndTypedByItsToken) {
  struct TCase {
    TCVLTokenOperator Op;
    int32_t ParamType;
  };
  TTokens tokens;
  TCVLLocalExprEvaluator evaluator(kCharacterSetUnicode);
  // The parameter type reported by the value follows from the token's operator: input is 1, output
  // 2, input and output 3, result 4.
  for (const TCase& c :
       {TCase{toINPUT, 1}, TCase{toOUTPUT, 2}, TCase{toINPUTOUTPUT, 3}, TCase{toRESULT, 4}}) {
    for (TCVLTokenType type : {ttPARAM, ttDYNPARAM}) {
      TCVLExprToken* param = tokens.Named(type, u"Total");
      param->SetTokenOperator(c.Op);
      param->SetDataType(kTypeChar);
      param->SetLength(12);
      const auto& value = dynamic_cast<const TCVLParamValue&>(*evaluator.GetTokenValue(param));
      EXPECT_EQ(value.GetParamType(), c.ParamType) << c.Op;
      EXPECT_EQ(value.GetName(), u"Total");
      EXPECT_TRUE(value.GetNull());
      // The reference token is made with toNONE as its operator, so the parameter type it reports
      // has to come from the parameter it points to.
      if (type == ttPARAM) {
        auto& reference = dynamic_cast<TCVLRoutineParamReferenceValue&>(
            *evaluator.GetTokenValue(tokens.RefTo(ttPARAMREF, param)));
        EXPECT_EQ(reference.GetParamType(), c.ParamType);
      }
    }
  }
}

TEST(EvaluatorValues, AReferenceReadsAndWritesTheValueItsSourceHoldsNow) {
  TTokens tokens;
  TCVLExprToken* variable = tokens.Named(ttVARIABLE, u"Count");
  variable->SetDataType(kTypeInteger);
  TCVLExprToken* reference = tokens.RefTo(ttVARIABLEREF, variable);
  TCVLLocalExprEvaluator evaluator(kCharacterSetUnicode);
  // The reference is resolved at each access, not when its value object is made. That is what lets
  // this one object be used below before, during and after the variable's value is stacked.
  TCVLValue& read = *evaluator.GetTokenValue(reference);
  read.SetAsInteger(5);
  // The variable was never evaluated itself; writing 5 through the reference is what gave it a
  // value. The pointer is kept to prove later that the same object comes back.
  TCVLValue* outer = variable->GetValue();
  EXPECT_EQ(outer->GetAsInteger(), 5);

  // A re-entered declaration: the outer value is stacked, the reference
  // sees a fresh one, and the outer one comes back unchanged.
  evaluator.PushValue(variable);
  // Pushing leaves the token with no value at all. The next read through the reference makes a new
  // one, which starts as null and not as 5.
  EXPECT_EQ(variable->GetValue(), nullptr);
  EXPECT_TRUE(read.GetNull());
  read.SetAsInteger(6);
  EXPECT_EQ(evaluator.GetValueStackCount(), 1);
  // Popping puts the outer object back on the token, so the 6 written to the inner value is gone
  // and the reference reads 5 again.
  evaluator.PopValue(variable);
  EXPECT_EQ(variable->GetValue(), outer);
  EXPECT_EQ(read.GetAsInteger(), 5);
  evaluator.PopValue(variable);  // an empty stack gives nothing back
  EXPECT_EQ(variable->GetValue(), outer);

  // A dynamic parameter's reference takes the parameter's type again when
  // asked.
  TCVLExprToken* param = tokens.Named(ttDYNPARAM, u"P");
  // The type must be in place before RefTo copies it to the reference, otherwise there would be no
  // kTypeInteger for the reference to keep below.
  param->SetDataType(kTypeInteger);
  auto& dynamic = dynamic_cast<TCVLDynamicParamReferenceValue&>(
      *evaluator.GetTokenValue(tokens.RefTo(ttDYNPARAMREF, param)));
  // Changes the type of the parameter's value, not of its token. The reference holds type
  // information of its own, so it still says kTypeInteger until UpdateTypeInformation takes it
  // from the parameter again.
  param->GetValue()->SetDataType(kTypeChar);
  EXPECT_EQ(dynamic.GetDataType(), kTypeInteger);
  dynamic.UpdateTypeInformation();
  EXPECT_EQ(dynamic.GetDataType(), kTypeChar);
}

TEST(EvaluatorValues, ARowValueWorksPartByPartAndClearingKeepsItsConstants) {
  TTokens tokens;
  // Builds the row (1, Name): a constant followed by an integer variable. Both tokens are returned
  // because the tests go on to set the variable directly and look at the row through its own
  // value.
  const auto row = [&](const std::u16string& Name) {
    TCVLExprToken* part = tokens.Named(ttVARIABLE, Name);
    part->SetDataType(kTypeInteger);
    TCVLExprToken* value = tokens.Make(ttROWVALUE, toNONE, {tokens.Integer(1), part});
    return std::pair{value, part};
  };
  const auto [left, x] = row(u"X");
  const auto [right, y] = row(u"Y");
  TCVLLocalExprEvaluator evaluator(kCharacterSetUnicode);
  // Evaluating a row gives its parts their values. X has not been written yet, so the row counts
  // as having a null even though its first part is the constant 1.
  evaluator.Evaluate(left);
  evaluator.Evaluate(right);
  auto& l = dynamic_cast<TCVLRowValueValue&>(*left->GetValue());
  auto& r = dynamic_cast<TCVLRowValueValue&>(*right->GetValue());
  EXPECT_TRUE(l.GetAnyNull());
  x->GetValue()->SetAsInteger(5);
  y->GetValue()->SetAsInteger(7);
  EXPECT_FALSE(l.GetAnyNull());
  // Rows compare from the first part on. The constants tie at 1, so the second parts decide: 5
  // against 7 makes the left row smaller, and the reverse call must give the opposite sign.
  EXPECT_LT(l.Compare(r, 0, false, 0), 0);
  EXPECT_GT(r.Compare(l, 0, false, 0), 0);

  // The row has no storage apart from its parts, so assigning to it writes into the variable X,
  // which now reads 7. Both rows are then (1, 7) and compare as equal.
  l.Assign(r);
  EXPECT_EQ(x->GetValue()->GetAsInteger(), 7);
  EXPECT_EQ(l.Compare(r, 0, false, 0), 0);

  // Clearing passes over the constant part: X reads as 0 while the first part still reads 1.
  // Wiping the constant would damage the expression for its next evaluation.
  l.Clear();
  EXPECT_EQ(x->GetValue()->GetAsInteger(), 0);
  EXPECT_EQ(left->GetArgumentTokens(0)->GetValue()->GetAsInteger(), 1);
}

TEST(EvaluatorValues, AnAggregateReadsItsColumnOfTheResultRowAndANewGroupEmptiesItsSet) {
  TTokens tokens;
  TCVLExprToken* list = tokens.Make(ttFUNCREF, toLIST);
  list->SetDataType(kTypeChar);
  TCVLExprToken* first = tokens.Make(ttSELECTCOLUMN, toNONE, {tokens.Integer(0)});
  first->SetPosition(0);
  first->SetDataType(kTypeInteger);
  // Being the child of the select column at position 1 is what ties the aggregate to its column in
  // the result row; the LIST token has no position set on it.
  TCVLExprToken* second = tokens.Make(ttSELECTCOLUMN, toNONE, {list});
  second->SetPosition(1);
  TCVLExprToken* firstRef = tokens.RefTo(ttSELECTCOLUMNREF, first);

  // Column 0 of the row is RowID, so select position p is found at item p + 1: position 0 reads
  // item 1 and position 1 reads item 2.
  std::unique_ptr<TCVLColumns> columns = test::MakeColumns(kCharacterSetUnicode);
  for (const char16_t* name : {u"RowID", u"First", u"List"}) columns->AddColumn(name, kTypeInteger);
  test::LayOut(*columns);
  test::TTestRowValues result(kCharacterSetUnicode, *columns, false);
  result.GetItem(1)->SetAsInteger(10);

  TCVLLocalExprEvaluator evaluator(kCharacterSetUnicode);
  TCVLEvaluatorContext context;
  context.SetResultRowValues(&result);
  // The result row reaches the evaluator only through the installed context, so it must be set on
  // the context before the guard is made.
  TCVLEvaluatorContextGuard bracket(evaluator, context);
  EXPECT_EQ(evaluator.GetTokenValue(firstRef)->GetAsInteger(), 10);
  auto& aggregate = dynamic_cast<TCVLAggregateFunctionReferenceValue&>(*evaluator.GetTokenValue(list));
  EXPECT_EQ(aggregate.GetValue(), result.GetItem(2));

  // One value object is overwritten for each add. The expected a,c shows that the set keeps copies
  // and does not hold on to this object.
  TCVLContainedValue value(kCharacterSetUnicode);
  value.SetDataType(kTypeChar);
  value.SetLength(4);
  // Adds with Unique set, as for a DISTINCT list, and returns whether the text was new to the
  // group.
  const auto add = [&](const char16_t* Text) {
    value.SetAsString(Text);
    return aggregate.AddValue(value, true);
  };
  // The aggregate tells a new group by the null in its own result column. Until that column gets a
  // value, each add would start by emptying the set, so the next line must come before the second
  // add.
  EXPECT_TRUE(add(u"a"));
  result.GetItem(2)->SetAsInteger(1);  // the aggregate's column has a value: the group goes on
  EXPECT_TRUE(add(u"c"));
  EXPECT_FALSE(add(u"a"));
  EXPECT_EQ(aggregate.GetValuesAsString(u","), u"a,c");
  result.GetItem(2)->SetAsNull(true);  // a new group
  // The column is null again, so a and c are dropped before b goes in. Had the set been kept, the
  // list would read a,b,c.
  EXPECT_TRUE(add(u"b"));
  EXPECT_EQ(aggregate.GetValuesAsString(u","), u"b");
}

// ---- Contexts ----------------------------------------------------------------------------------

TEST(EvaluatorContext, ARowVariableWithoutARowRaisesNamingTheOperationAndTheCallersContextComesBack) {
  struct TCase {
    TCVLTableOperation Operation;
    const char16_t* Word;
  };
  TTokens tokens;
  TCVLExprToken* old = tokens.Named(ttROWVARIABLE, u"OLD");
  TCVLExprToken* column = tokens.RefTo(ttROWCOLUMNREF, old);
  column->SetPosition(0);

  TCVLLocalExprEvaluator evaluator(kCharacterSetUnicode);
  TCVLEvaluatorContext outer;
  // Gives the caller's context a state that differs from the default, so that a context not
  // restored properly would be noticed after the error.
  outer.SetEvaluationState(TCVLEvaluationState::esStepInto);
  TCVLEvaluatorContextGuard bracket(evaluator, outer);
  TCVLEvaluatorContext* installed = evaluator.GetContext();
  // Set on the installed context after the guard has copied outer. It can only survive if the
  // evaluator returns to this very object and does not build it again from the template.
  installed->SetLoadingUpdates(true);

  for (const TCase& c :
       {TCase{TCVLTableOperation::toInsertRow, u"INSERT"}, TCase{TCVLTableOperation::toUpdateRow, u"UPDATE"},
        TCase{TCVLTableOperation::toDeleteRow, u"DELETE"}, TCase{TCVLTableOperation::toLoadRow, u"All"}}) {
    // The template, the row and the target are new in each round, so nothing can carry over from
    // one operation to the next.
    TCVLEvaluatorContext trigger;
    trigger.SetOperationType(c.Operation);
    TCVLContainedValue target(kCharacterSetUnicode);
    std::unique_ptr<TCVLColumns> columns = test::MakeColumns(kCharacterSetUnicode);
    test::TTestRowValues row(kCharacterSetUnicode, *columns, false);
    ExpectEngineError(
        [&] { evaluator.EvaluateRowExpression(trigger, row, column, target); }, 1011,
        std::u16string(u"An error occurred with the row OLD (The row value cannot be referenced in an ") +
            c.Word + u" operation)");
    // An ASSERT, because the checks below are about the installed context as the evaluator's
    // current one and say nothing if another has taken its place.
    ASSERT_EQ(evaluator.GetContext(), installed);
    EXPECT_EQ(installed->GetEvaluationState(), TCVLEvaluationState::esStepInto);
    EXPECT_TRUE(installed->GetLoadingUpdates());
    EXPECT_EQ(installed->GetCurrentRowValues(), nullptr);
    // Nothing sets an operation type on outer, so this is its default. The UPDATE, DELETE and load
    // rounds would show a trigger operation that leaked into it; the INSERT round could not.
    EXPECT_EQ(installed->GetOperationType(), TCVLTableOperation::toInsertRow);
  }
  // Ends the bracket by hand, before the guard goes out of scope, so that the state without a
  // context can be checked.
  bracket.End();
  EXPECT_EQ(evaluator.GetContext(), nullptr);
}

TEST(EvaluatorContext, AContextInstalledAgainCarriesItsTemplatesEventsAsTheyAreNow) {
  // The evaluator keeps ended contexts for the next installation, which
  // hold the events they were given: each installation must carry the
  // template's events as they are then (changed, cleared, or another
  // template's), and leave the template's own alone.
  TCVLLocalExprEvaluator evaluator(kCharacterSetUnicode);
  std::vector<std::u16string> heard;
  // The name is captured by value and the list by reference, so each event keeps its own label
  // while all write to the same list in the order they are called.
  const auto logTo = [&](std::u16string Name) {
    return [&heard, Name](const std::u16string& Message) { heard.push_back(Name + u":" + Message); };
  };
  TCVLEvaluatorContext first;
  TCVLEvaluatorContext second;
  second.SetOnLogMessage(logTo(u"second"));
  // Installs the template, sends one message through whatever event the installed copy carries,
  // and ends the bracket on return. An empty event is skipped, which is why messages 1 and 7 leave
  // no trace.
  const auto logThrough = [&](TCVLEvaluatorContext& Template, const std::u16string& Message) {
    TCVLEvaluatorContextGuard bracket(evaluator, Template);
    const TCVLContextLogMessageEvent& event = evaluator.GetContext()->GetOnLogMessage();
    if (event) event(Message);
    // Set inside the installed copy only: the template keeps its own.
    evaluator.GetContext()->SetOnLogMessage(logTo(u"inner"));
  };
  logThrough(first, u"1");  // none yet
  first.SetOnLogMessage(logTo(u"a"));
  logThrough(first, u"2");
  logThrough(first, u"3");
  first.SetOnLogMessage(logTo(u"b"));
  logThrough(first, u"4");
  // Another template is used between two installations of first. Message 6 must go to b again, not
  // to the event that second left in a context kept for use.
  logThrough(second, u"5");
  logThrough(first, u"6");
  TCVLEvaluatorContext copy;
  // Taken while first still has event b. Clearing first afterwards must not reach the copy, so
  // message 8 is heard and message 7 is not.
  copy.Assign(first);
  first.SetOnLogMessage(nullptr);
  logThrough(first, u"7");  // cleared
  logThrough(copy, u"8");   // the copy keeps what it was given
  // The label inner is missing from the list: an event set on an installed context must reach
  // neither its template nor a later installation.
  EXPECT_EQ(heard, (std::vector<std::u16string>{u"a:2", u"a:3", u"b:4", u"second:5", u"b:6", u"b:8"}));
}

/// A session with the local evaluator and two databases in memory, "Main"
/// open.
class EvaluatorSession : public test::TEvaluatorSessionTest {
 protected:
  // Delegates so that one raw pointer can be used twice: the base takes ownership of the file
  // system for the engine, and Faults keeps the address for injecting write errors.
  EvaluatorSession() : EvaluatorSession(new test::TFaultFileSystem()) {}
  explicit EvaluatorSession(test::TFaultFileSystem* FileSystem)
      : TEvaluatorSessionTest(std::unique_ptr<TCVLFileSystem>(FileSystem)), Faults(FileSystem) {}

  test::TFaultFileSystem* Faults;  // owned by the engine
  // Initialised after the base class, whose constructor has already opened the session this call
  // needs. Main comes first in the list, so it is the database that gets opened and set on
  // Context; Other is only added.
  TCVLDatabaseManager* Main = UseDatabases({u"Main", u"Other"});
  TTokens Tokens;
};

TEST_F(EvaluatorSession, NestedContextsLeaveTheOuterDatabaseRowAndStateAlone) {
  TCVLLocalExprEvaluator& evaluator = Evaluator();
  std::unique_ptr<TCVLColumns> columns = test::MakeColumns(kCharacterSetUnicode);
  test::TTestRowValues outerRow(kCharacterSetUnicode, *columns, false);
  test::TTestRowValues innerRow(kCharacterSetUnicode, *columns, false);
  Context.SetCurrentRowValues(&outerRow);
  TCVLEvaluatorContextGuard outer(evaluator, Context);
  TCVLEvaluatorContext* installed = evaluator.GetContext();
  // Set on the installed context, not on the template, so it has to survive on the object itself.
  // The nested context must start without it.
  installed->SetAborted(true);
  // The nested bracket is left once normally and once by an exception. In the second round only
  // the guard's destructor can bring the outer context back.
  for (bool raise : {false, true}) {
    TCVLEvaluatorContext inner;
    inner.SetDatabaseManager(nullptr);
    inner.SetCurrentRowValues(&innerRow);
    inner.SetEvaluationState(TCVLEvaluationState::esStop);
    try {
      TCVLEvaluatorContextGuard nested(evaluator, inner);
      EXPECT_EQ(evaluator.GetContext()->GetCurrentRowValues(), &innerRow);
      EXPECT_FALSE(evaluator.GetContext()->GetAborted());
      if (raise) throw ECVLException(900, u"inner");
    } catch (const ECVLException&) {
      EXPECT_TRUE(raise);
    }
    ASSERT_EQ(evaluator.GetContext(), installed) << raise;
    EXPECT_EQ(installed->GetDatabaseManager(), Main);
    EXPECT_EQ(installed->GetCurrentDatabaseManager(), Main);
    EXPECT_EQ(installed->GetCurrentRowValues(), &outerRow);
    // Context never sets a state, so esRun is the default. Finding esStop here would mean the
    // nested context's state had leaked out.
    EXPECT_EQ(installed->GetEvaluationState(), TCVLEvaluationState::esRun);
    EXPECT_TRUE(installed->GetAborted());
  }
}

TEST_F(EvaluatorSession, UseInsideARoutineEndsWithTheMainDatabaseCurrentAndTheOtherClosed) {
  TCVLLocalExprEvaluator& evaluator = Evaluator();
  for (bool raise : {false, true}) {
    // Makes a new token on each call, so the two USE statements in the block are separate nodes.
    const auto use = [&] { return Tokens.Make(ttCONTROL, toUSEDB, {Tokens.Named(ttDATABASE, u"Other")}); };
    TCVLExprToken* statements = Tokens.Make(ttBLOCKCLAUSE, toNONE, {use(), use()});
    // A statement without a handler raises after the USE.
    if (raise) statements->AddArgument(Tokens.Make(ttCONTROL, toCLOSE));
    // The statements stand at index 1 of the block, and the body at index 5 of the routine below.
    // The nulls keep those places, so they cannot be dropped.
    TCVLExprToken* body = Tokens.Make(ttBLOCK, toNONE, {nullptr, statements, nullptr, nullptr});
    TCVLExprToken* routine =
        Tokens.Make(ttPROCEDURE, toNONE, {nullptr, nullptr, nullptr, nullptr, nullptr, body});

    // Each statement notes the database it runs against.
    std::vector<TCVLDatabaseManager*> seen;
    Context.SetOnNotification([&](TCVLExprToken*, const std::exception_ptr* Error) {
      if (Error == nullptr) seen.push_back(evaluator.GetContext()->GetCurrentDatabaseManager());
    });
    // The guard copies Context, so the notification has to be set before this line. Setting it
    // later would leave the installed context with the event of the round before, or none.
    TCVLEvaluatorContextGuard bracket(evaluator, Context);
    // An error code of 0 from CatchCVL means that nothing was raised, so one comparison covers
    // both rounds.
    const ECVLException error = CatchCVL([&] { evaluator.EvaluateRoutine(routine); });
    EXPECT_EQ(error.GetErrorCode(), raise ? 900 : 0);
    // A statement without a handler is notified before it raises.
    ASSERT_EQ(seen.size(), raise ? 3U : 2U) << raise;
    // A statement is notified before it runs. The first USE is therefore still seen against Main,
    // and only the second is seen against Other.
    EXPECT_EQ(seen[0], Main);
    TCVLDatabaseManager* other = seen[1];
    ASSERT_NE(other, Main);
    EXPECT_EQ(static_cast<TCVLLocalDatabaseManager*>(other)->GetDatabase().GetName(), u"Other");
    // The routine has to undo the USE on both ways out, by its normal end and by error 900, and it
    // must close the database it switched to while leaving Main open.
    EXPECT_EQ(evaluator.GetContext()->GetCurrentDatabaseManager(), Main) << raise;
    EXPECT_EQ(evaluator.GetContext()->GetDatabaseManager(), Main) << raise;
    EXPECT_FALSE(other->GetOpened()) << raise;
    EXPECT_TRUE(Main->GetOpened());
  }
}

TEST_F(EvaluatorSession, AStoppedRoutineSkipsItsStatementsAndAFailureIsNotifiedBeforeItGoesOn) {
  TCVLLocalExprEvaluator& evaluator = Evaluator();
  struct TNote {
    TCVLTokenOperator Op;
    bool Error;
    bool operator==(const TNote&) const = default;
  };
  struct TCase {
    bool Stop;  // the debugger stops at the first statement
    std::vector<TNote> Notes;
    int32_t Error;
  };
  // When stopped, the USE is notified but does not run, the CLOSE is never reached and no error is
  // raised. When it runs on, the CLOSE is notified twice, first before it runs and then with its
  // error, and 900 leaves the routine.
  for (const TCase& c : {TCase{true, {{toUSEDB, false}}, 0},
                         TCase{false, {{toUSEDB, false}, {toCLOSE, false}, {toCLOSE, true}}, 900}}) {
    TCVLExprToken* statements =
        Tokens.Make(ttBLOCKCLAUSE, toNONE,
                    {Tokens.Make(ttCONTROL, toUSEDB, {Tokens.Named(ttDATABASE, u"Other")}),
                     Tokens.Make(ttCONTROL, toCLOSE)});
    TCVLExprToken* body = Tokens.Make(ttBLOCK, toNONE, {nullptr, statements, nullptr, nullptr});
    TCVLExprToken* routine =
        Tokens.Make(ttPROCEDURE, toNONE, {nullptr, nullptr, nullptr, nullptr, nullptr, body});
    std::vector<TNote> notes;
    TCVLDatabaseManager* current = nullptr;
    // Stops through the installed context, from inside the notification. That is early enough to
    // keep the statement being notified from running. The database is noted at each call, so the
    // last call decides what current holds.
    Context.SetOnNotification([&](TCVLExprToken* Token, const std::exception_ptr* Error) {
      notes.push_back({Token->GetTokenOperator(), Error != nullptr});
      current = evaluator.GetContext()->GetCurrentDatabaseManager();
      if (c.Stop) evaluator.GetContext()->SetEvaluationState(TCVLEvaluationState::esStop);
    });
    TCVLEvaluatorContextGuard bracket(evaluator, Context);
    const ECVLException error = CatchCVL([&] { evaluator.EvaluateRoutine(routine); });
    EXPECT_EQ(error.GetErrorCode(), c.Error) << c.Stop;
    EXPECT_EQ(notes, c.Notes) << c.Stop;
    // When it runs on, the last notification is the one for the failing CLOSE, and Other is still
    // current then: the return to Main comes after the error is notified. When stopped, the only
    // notification sees Main.
    EXPECT_EQ(current != Main, !c.Stop) << "the USE ran";
  }
}

TEST_F(EvaluatorSession, CreateUserCommitsOrCancelsAndTheSessionSeesTheFunctionCode) {
  TCVLLocalExprEvaluator& evaluator = Evaluator();
  TCVLEvaluatorContextGuard bracket(evaluator, Context);
  // The failing round comes first on purpose. Its cancelled change must leave no Dave behind,
  // since the second round creates a user of the same name and expects no error.
  for (bool fail : {true, false}) {
    TCVLExprToken* statement = Tokens.Make(
        ttDYNSTATEMENT, toCREATE,
        {Tokens.Named(ttUSER, u"Dave"), Tokens.Text(u"Dave pw"), Tokens.Text(u"Reviews"), nullptr});
    // CREATE carries the same operator for a user and a role; the kind in the token ID tells the
    // evaluator which one is meant.
    statement->SetTokenID(kKindUser);
    if (fail) Faults->FailWrite(1, test::TFaultFileSystem::TFault::fError);
    const ECVLException error = CatchCVL([&] { evaluator.EvaluateStatement(statement); });
    EXPECT_EQ(error.GetErrorCode() != 0, fail);
    // Checked in both rounds: whether the change is committed or cancelled, the configuration must
    // not be left in its updating state.
    EXPECT_FALSE(Session->GetConfigManager()->GetUpdating());
    const auto* user = static_cast<TCVLUser*>(Session->GetConfig()->GetUsers()->FindByName(u"Dave", false));
    ASSERT_EQ(user != nullptr, !fail);
    if (!fail) {
      EXPECT_EQ(user->GetDescription(), u"Reviews");
    }
    bool logged = false;
    for (const test::TLogged& event : test::ReadLog(*Session))
      if (event.FunctionCode == TCVLLocalExprEvaluator::kCreateUserFunction &&
          event.ErrorCode == error.GetErrorCode())
        logged = true;
    // Matching on the error code as well as the function code matters in the second round. The
    // code sought is then 0, so the failure logged in the first round cannot be taken for it.
    EXPECT_EQ(logged, fail);
  }
}

/// Statement tokens of the user and role statements, as the parser lays
/// them out.
class ConfigStatements : public EvaluatorSession {
 protected:
  // Kind goes into the token ID because CREATE, ALTER, RENAME and DROP use the same operators for
  // users and roles.
  TCVLExprToken* Statement(TCVLTokenOperator Op, int32_t Kind, std::initializer_list<TCVLExprToken*> Args) {
    TCVLExprToken* token = Tokens.Make(ttDYNSTATEMENT, Op, Args);
    token->SetTokenID(Kind);
    return token;
  }
  // Lays out a grant or revoke as two clauses, the roles first and the users second. The operator
  // alone identifies the statement, so no kind is set.
  TCVLExprToken* Roles(TCVLTokenOperator Op, const std::u16string& Role, const std::u16string& User) {
    return Tokens.Make(ttDYNSTATEMENT, Op,
                       {Tokens.Make(ttCLAUSE, toNONE, {Tokens.Named(ttROLE, Role)}),
                        Tokens.Make(ttCLAUSE, toNONE, {Tokens.Named(ttUSER, User)})});
  }
  // Looks the user up anew on each call and gives null for an unknown name. Keeping the pointer
  // across a statement would not do, as the statements under test rename and drop users.
  TCVLUser* User(const std::u16string& Name) {
    return static_cast<TCVLUser*>(Session->GetConfig()->GetUsers()->FindByName(Name, false));
  }
  TCVLRole* Role(const std::u16string& Name) {
    return static_cast<TCVLRole*>(Session->GetConfig()->GetRoles()->FindByName(Name, false));
  }
  /// Whether the session's log holds an error with FunctionCode and Error.
  bool Logged(int32_t FunctionCode, int32_t Error) {
    // Searches the whole log, so an event from an earlier round counts too; the pair of function
    // code and error code has to be specific enough to tell them apart.
    for (const test::TLogged& event : test::ReadLog(*Session))
      if (event.FunctionCode == FunctionCode && event.ErrorCode == Error) return true;
    return false;
  }
};

TEST_F(ConfigStatements, UserAndRoleStatementsChangeTheConfigurationAndKeepWhatTheyDoNotName) {
  TCVLLocalExprEvaluator& evaluator = Evaluator();
  TCVLEvaluatorContextGuard bracket(evaluator, Context);
  struct TStep {
    TCVLExprToken* Statement;
    std::function<void()> Check;
  };
  // The statement tokens are all built here, before the first one runs, while the checks wait
  // inside lambdas so that their lookups see the configuration as it is after their own step. The
  // order is fixed: each step works on what the earlier ones left.
  const std::vector<TStep> steps = {
      {Statement(toCREATE, kKindRole, {Tokens.Named(ttROLE, u"Clerks"), Tokens.Text(u"Front desk"), nullptr}),
       [&] {
         // Inside a lambda an ASSERT leaves only the lambda. It protects the line below from a
         // null role, but the loop goes on to the next step.
         ASSERT_NE(Role(u"Clerks"), nullptr);
         EXPECT_EQ(Role(u"Clerks")->GetDescription(), u"Front desk");
       }},
      // Only the attributes are given: the description stays.
      {Statement(toALTER, kKindRole, {Tokens.Named(ttROLE, u"Clerks"), nullptr, Tokens.Text(u"a=1")}),
       [&] {
         EXPECT_EQ(Role(u"Clerks")->GetDescription(), u"Front desk");
         EXPECT_EQ(Role(u"Clerks")->GetAttributes(), u"a=1");
       }},
      {Statement(toCREATE, kKindUser,
                 {Tokens.Named(ttUSER, u"Dave"), Tokens.Text(u"Dave pw"), Tokens.Text(u"Reviews"), nullptr}),
       [&] {
         ASSERT_NE(User(u"Dave"), nullptr);
         EXPECT_TRUE(User(u"Dave")->Login(u"Dave pw"));
       }},
      // A new password; the description is not named and stays.
      {Statement(toALTER, kKindUser,
                 {Tokens.Named(ttUSER, u"Dave"), Tokens.Text(u"New pw"), nullptr, nullptr}),
       [&] {
         EXPECT_TRUE(User(u"Dave")->Login(u"New pw"));
         // The old password has to stop working; checking only the new one would not show that it
         // was replaced.
         EXPECT_FALSE(User(u"Dave")->Login(u"Dave pw"));
         EXPECT_EQ(User(u"Dave")->GetDescription(), u"Reviews");
       }},
      {Roles(toGRANTROLES, u"Clerks", u"Dave"),
       [&] { EXPECT_TRUE(User(u"Dave")->HasBeenGrantedRole(Role(u"Clerks"))); }},
      {Statement(toRENAME, kKindUser, {Tokens.Named(ttUSER, u"Dave"), Tokens.Named(ttUSER, u"Eve")}),
       [&] {
         EXPECT_EQ(User(u"Dave"), nullptr);
         ASSERT_NE(User(u"Eve"), nullptr);
         // The grant belongs to the user and not to the name, so Eve still has the role granted to
         // Dave. The next step asks the same of a renamed role.
         EXPECT_TRUE(User(u"Eve")->HasBeenGrantedRole(Role(u"Clerks")));
       }},
      {Statement(toRENAME, kKindRole, {Tokens.Named(ttROLE, u"Clerks"), Tokens.Named(ttROLE, u"Tellers")}),
       [&] {
         EXPECT_EQ(Role(u"Clerks"), nullptr);
         ASSERT_NE(Role(u"Tellers"), nullptr);
         EXPECT_TRUE(User(u"Eve")->HasBeenGrantedRole(Role(u"Tellers")));
       }},
      {Roles(toREVOKEROLES, u"Tellers", u"Eve"),
       [&] { EXPECT_FALSE(User(u"Eve")->HasBeenGrantedRole(Role(u"Tellers"))); }},
      {Statement(toDROP, kKindUser, {Tokens.Named(ttUSER, u"Eve")}),
       [&] { EXPECT_EQ(User(u"Eve"), nullptr); }},
      {Statement(toDROP, kKindRole, {Tokens.Named(ttROLE, u"Tellers")}),
       [&] { EXPECT_EQ(Role(u"Tellers"), nullptr); }},
  };
  for (const TStep& step : steps) {
    const ECVLException error = CatchCVL([&] { evaluator.EvaluateStatement(step.Statement); });
    // Stops the whole sequence at the first statement that fails, since the later steps depend on
    // it and would only report errors that follow from it.
    ASSERT_EQ(error.GetErrorCode(), 0) << test::U8(error.GetMessage());
    EXPECT_FALSE(Session->GetConfigManager()->GetUpdating());
    step.Check();
  }
}

TEST_F(ConfigStatements, AFailingWriteCancelsTheChangeAndTheSessionSeesTheFunctionCode) {
  TCVLLocalExprEvaluator& evaluator = Evaluator();
  TCVLEvaluatorContextGuard bracket(evaluator, Context);
  // Gives Dave the password that the check at the end of each round logs in with, which is how an
  // ALTER that got through would be noticed.
  test::AddUser(*Session, u"Dave");
  struct TCase {
    TCVLExprToken* Statement;
    int32_t FunctionCode;
  };
  // Each case aims at the same untouched Dave, which works only because the case before it was
  // cancelled. A rename or drop that got through would make the later cases fail for want of the
  // user.
  for (const TCase& c :
       {TCase{Statement(toCREATE, kKindRole, {Tokens.Named(ttROLE, u"Clerks"), nullptr, nullptr}),
              TCVLLocalExprEvaluator::kCreateRoleFunction},
        TCase{Statement(toALTER, kKindUser,
                        {Tokens.Named(ttUSER, u"Dave"), Tokens.Text(u"New pw"), Tokens.Text(u"x"), nullptr}),
              TCVLLocalExprEvaluator::kAlterUserFunction},
        TCase{Statement(toRENAME, kKindUser, {Tokens.Named(ttUSER, u"Dave"), Tokens.Named(ttUSER, u"Eve")}),
              TCVLLocalExprEvaluator::kRenameUserFunction},
        TCase{Statement(toDROP, kKindUser, {Tokens.Named(ttUSER, u"Dave")}),
              TCVLLocalExprEvaluator::kDropUserFunction}}) {
    // Armed again for each case, directly before the statement, so that the failing write is one
    // the statement itself makes.
    Faults->FailWrite(1, test::TFaultFileSystem::TFault::fError);
    const ECVLException error = CatchCVL([&] { evaluator.EvaluateStatement(c.Statement); });
    ASSERT_NE(error.GetErrorCode(), 0) << c.FunctionCode;
    EXPECT_TRUE(Logged(c.FunctionCode, error.GetErrorCode())) << c.FunctionCode;
    EXPECT_FALSE(Session->GetConfigManager()->GetUpdating());
    // Nothing changed.
    EXPECT_EQ(Role(u"Clerks"), nullptr);
    // Protects the checks on Dave below. It also covers the rename and the drop, after which he
    // must still be found under his old name.
    ASSERT_NE(User(u"Dave"), nullptr) << c.FunctionCode;
    EXPECT_EQ(User(u"Eve"), nullptr);
    EXPECT_TRUE(User(u"Dave")->Login(u"Dave pw"));
    EXPECT_EQ(User(u"Dave")->GetDescription(), u"");
  }
}

TEST_F(ConfigStatements, AUserWithoutRightsIsRefusedAndNothingChanges) {
  test::AddUser(*Session, u"Bob");
  test::AddUser(*Session, u"Dave");
  // Bob may work in the database, but the configuration is the
  // administrators'.
  Session->GrantPrivilege(u"Bob", u"Main", TCVLPrivilegedConfigObjectType::otDatabase, kPrivilegeAll);
  // A second session on the same engine, logged in as Bob, so that the statements are judged by
  // his rights while the fixture's own session stays the administrator's.
  auto bobs = Local.NewSession();
  bobs->Open(u"Tests", u"Bob's", u"");
  bobs->Login(u"Bob", u"Bob pw");
  // Uses a context of its own, because the fixture's Context holds the database opened by the
  // administrator's session.
  TCVLEvaluatorContext context;
  context.SetDatabaseManager(bobs->OpenDatabase(u"Main", TCVLLockType::ltShared));
  // Taken from Bob's session. The fixture's Evaluator() would give the administrator's evaluator,
  // for which these statements are allowed.
  auto& evaluator = dynamic_cast<TCVLLocalExprEvaluator&>(*bobs->GetEvaluator());
  TCVLEvaluatorContextGuard bracket(evaluator, context);
  for (TCVLExprToken* statement :
       {Statement(toCREATE, kKindRole, {Tokens.Named(ttROLE, u"Clerks"), nullptr, nullptr}),
        Statement(toALTER, kKindUser,
                  {Tokens.Named(ttUSER, u"Dave"), Tokens.Text(u"Bob's pw"), nullptr, nullptr}),
        Statement(toDROP, kKindUser, {Tokens.Named(ttUSER, u"Dave")})}) {
    const ECVLException error = CatchCVL([&] { evaluator.EvaluateStatement(statement); });
    // All three statements end in the same code, 502, whichever kind of object or operation they
    // name.
    EXPECT_EQ(error.GetErrorCode(), 502) << test::U8(error.GetMessage());
    // The refusal names the statement, never the password it carried.
    EXPECT_EQ(error.GetMessage().find(u"Bob's pw"), std::u16string::npos);
  }
  // These lookups go through the administrator's session, so they show the state of the
  // configuration itself and not what Bob is allowed to see.
  EXPECT_EQ(Role(u"Clerks"), nullptr);
  ASSERT_NE(User(u"Dave"), nullptr);
  EXPECT_TRUE(User(u"Dave")->Login(u"Dave pw"));
}

TEST_F(EvaluatorSession, AJobRunsThroughTheEvaluatorAndItsErrorLeavesNoContextOrDatabaseBehind) {
  struct TCase {
    const char16_t* Name;
    const char16_t* Body;
    int32_t Error;
  };
  // The three runs cover an empty body, a body that raises 404, and one that switches the database
  // and ends normally.
  for (const TCase& c : {TCase{u"Quiet", u"", 0}, TCase{u"Failing", u"COMMIT;\r\n", 404},
                         TCase{u"Elsewhere", u"USE Other;\r\n", 0}}) {
    const std::u16string name = c.Name;
    TCVLJob* job = Session->BeginCreateJob(name);
    // The job's name is part of its text as well. For the first case the whole text is JOB Quiet,
    // BEGIN and END on three lines, with nothing between the last two.
    job->GetDefinition().SetExpression(u"JOB " + name + u"\r\nBEGIN\r\n" + c.Body + u"END");
    Session->EndCreateJob(*job);
    TCVLJob* prepared = Session->PrepareJob(name);
    ASSERT_NE(prepared, nullptr) << test::U8(name);
    // Called without CatchCVL: an error inside the job must not come out of this call. It is to be
    // found in the log instead.
    Session->ExecuteJob(*prepared);
    // The run's outcome is the last event of the job function.
    test::TLogged last{};
    // The log still holds the runs of the earlier rounds, so the loop goes through to the end and
    // keeps the last match rather than stopping at the first.
    for (const test::TLogged& event : test::ReadLog(*Session))
      if (event.FunctionCode == 94) last = event;
    EXPECT_EQ(last.Category, c.Error == 0 ? kLogInformation : kLogError) << test::U8(last.Description);
    if (c.Error != 0) {
      EXPECT_EQ(last.ErrorCode, c.Error) << test::U8(last.Description);
    }
    // The run has to take away the context it installed, after an error as well as after a normal
    // end.
    EXPECT_EQ(Evaluator().GetContext(), nullptr);
    // No use of the other database is left behind by the run.
    auto* other =
        static_cast<TCVLLocalDatabaseManager*>(Session->OpenDatabase(u"Other", TCVLLockType::ltShared));
    // The one use counted is the one just opened here. If the USE in the job had not been undone,
    // the count would be 2.
    EXPECT_EQ(other->GetUseCount(), 1) << test::U8(name);
    // Gives that use back, so that the next round again starts with none and can expect exactly 1.
    other->Close(false);
  }
}

}  // namespace
}  // namespace cvl
