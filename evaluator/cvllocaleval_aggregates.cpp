// The aggregates: each call adds one source row to the aggregate's column of
// the result row being built (the token's value is a reference to it).
// NULL arguments never count (COUNT turns a NULL count into 0); DISTINCT
// arguments count once per group through the aggregate's value set. Sums
// never wrap: a total beyond its type raises the range error of that type,
// as the arithmetic operators do.
#include <cmath>
#include <string>
#include <typeinfo>

#include "analysis/cvlevalints.h"
#include "evaluator/cvlevalvalues.h"
#include "evaluator/cvllocaleval.h"
#include "foundation/cvlcollation.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlint128.h"
#include "foundation/cvltype.h"
#include "foundation/cvlvalue.h"
#include "sql/cvlexprslots.h"
#include "sql/cvlexprtoken.h"

namespace cvl {

using analysis::EncodedCount;
using analysis::IntegerOf;
using analysis::IsIntegerType;
using analysis::IsTemporalType;

namespace {

/// The DISTINCT bit of an aggregate's mode; LIST adds ORDERED as bit 2.
constexpr int32_t kDistinctMode = 1;
constexpr int32_t kOrderedMode = 2;
constexpr int64_t kCurrencyScale = 10000;

/// A number as a currency's scaled integer, rounded to the nearest unit of
/// the fourth decimal place (halves away from zero).
Int128 ScaledOf(const TCVLValue& V, const TCVLValue& Result) {
  if (V.GetDataType() == kTypeDecimal) return V.GetAsCurrency().Raw();
  if (IsIntegerType(V.GetDataType())) return static_cast<Int128>(IntegerOf(V)) * kCurrencyScale;
  const double scaled = std::round(V.GetAsDouble() * static_cast<double>(kCurrencyScale));
  if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.2e18)
    Result.RangeError(V.GetAsString(), true, Result.GetDataType(), Result.GetSubType());
  return static_cast<Int128>(scaled);
}

/// A double total, refused with the range error when it is no longer finite.
void StoreDouble(TCVLValue& Result, double Total) {
  if (!std::isfinite(Total))
    Result.RangeError(std::u16string(), false, Result.GetDataType(), Result.GetSubType());
  Result.SetAsDouble(Total);
}

bool CaseInsensitive(int32_t Collation) {
  return GetLocaleFlag(Collation, kCaseInsensitiveFlag);
}

}  // namespace

TCVLAggregateFunctionReferenceValue& TCVLLocalExprEvaluator::AggregateOf(TCVLExprToken* Token) {
  GetValue(Token);
  // Read for every row of every group: the class is final, so its exact type
  // is the test, which costs less than a dynamic_cast.
  TCVLValue* value = Token->GetValue();
  auto* aggregate = value != nullptr && typeid(*value) == typeid(TCVLAggregateFunctionReferenceValue)
                        ? static_cast<TCVLAggregateFunctionReferenceValue*>(value)
                        : nullptr;
  if (aggregate == nullptr)
    throw ECVLException(1011, u"The aggregate has no column of a result row to accumulate into",
                        Token->GetLine(), Token->GetCol());
  return *aggregate;
}

TCVLValue* TCVLLocalExprEvaluator::AggregateArgument(TCVLExprToken* Token) {
  TCVLValue* argument = Argument(Token, kCallValue);
  if (argument == nullptr || argument->GetNull()) return nullptr;
  if ((Token->GetTokenID() & kDistinctMode) != 0 && !AggregateOf(Token).AddValue(*argument, true))
    return nullptr;
  return argument;
}

void TCVLLocalExprEvaluator::EvaluateCOUNT(TCVLExprToken* Token) {
  TCVLAggregateFunctionReferenceValue& count = AggregateOf(Token);
  const TCVLExprToken* argument =
      Token->GetNumArguments() > kCallValue ? Token->GetArgumentTokens(kCallValue) : nullptr;
  const bool everyRow =
      argument != nullptr && argument->GetTokenType() == ttCOLUMNREF && argument->GetName() == u"*";
  if (!everyRow) {
    const TCVLValue* value = Argument(Token, kCallValue);
    if (value == nullptr || value->GetNull()) {
      if (count.GetNull()) {
        // The group starts here: its DISTINCT set starts empty too, before
        // the count stops being NULL (which is what tells a new group).
        if ((Token->GetTokenID() & kDistinctMode) != 0) count.GetValues().FreeValues();
        count.SetAsInteger(0);
      }
      return;
    }
    if ((Token->GetTokenID() & kDistinctMode) != 0 && !count.AddValue(*value, true)) return;
  }
  const int64_t before = count.GetNull() ? 0 : count.GetAsLargeInt();
  count.SetAsLargeInt(Checked64(static_cast<Int128>(before) + 1, count, 0));
}

void TCVLLocalExprEvaluator::EvaluateExtreme(TCVLExprToken* Token, bool Greatest) {
  TCVLAggregateFunctionReferenceValue& extreme = AggregateOf(Token);
  const TCVLValue* value = AggregateArgument(Token);
  if (value == nullptr) return;
  if (!extreme.GetNull()) {
    const int32_t collation = Token->GetArgumentTokens(kCallValue)->GetCollation();
    const int32_t order = value->Compare(extreme, 0, CaseInsensitive(collation), collation);
    if (Greatest ? order <= 0 : order >= 0) return;
  }
  extreme.Assign(*value);
}

void TCVLLocalExprEvaluator::EvaluateMAX(TCVLExprToken* Token) {
  EvaluateExtreme(Token, true);
}

void TCVLLocalExprEvaluator::EvaluateMIN(TCVLExprToken* Token) {
  EvaluateExtreme(Token, false);
}

void TCVLLocalExprEvaluator::EvaluateSUM(TCVLExprToken* Token) {
  TCVLAggregateFunctionReferenceValue& sum = AggregateOf(Token);
  const TCVLValue* value = AggregateArgument(Token);
  if (value == nullptr) return;
  const bool first = sum.GetNull();
  const int32_t type = value->GetDataType();
  switch (sum.GetDataType()) {
    case kTypeSmallInt:
    case kTypeInteger: {
      if (!IsIntegerType(type) && type != kTypeFloat && type != kTypeDecimal) return;
      const Int128 total = static_cast<Int128>(first ? 0 : sum.GetAsLargeInt()) + IntegerOf(*value);
      // The converting setter refuses a total beyond the sum's own type.
      sum.SetAsLargeInt(Checked64(total, sum, 0, INT32_MIN, INT32_MAX));
      break;
    }
    case kTypeBigInt: {
      if (!IsIntegerType(type) && !IsTemporalType(type)) return;
      const Int128 total = static_cast<Int128>(first ? 0 : sum.GetAsLargeInt()) + EncodedCount(*value);
      sum.SetAsLargeInt(Checked64(total, sum, 0));
      break;
    }
    case kTypeFloat:
      StoreDouble(sum, (first ? 0.0 : sum.GetAsDouble()) + value->GetAsDouble());
      break;
    case kTypeDecimal: {
      const Int128 total = (first ? Int128{0} : sum.GetAsCurrency().Raw()) + ScaledOf(*value, sum);
      sum.SetAsCurrency(Currency::FromRaw(Checked64(total, sum, 4)));
      break;
    }
    case kTypeYearMonthInterval: {
      const Int128 total =
          static_cast<Int128>(first ? 0 : sum.GetAsYearMonthInterval()) + value->GetAsYearMonthInterval();
      sum.SetAsYearMonthInterval(static_cast<int32_t>(Checked64(total, sum, 0, INT32_MIN, INT32_MAX)));
      break;
    }
    case kTypeDayTimeInterval: {
      const Int128 total =
          static_cast<Int128>(first ? 0 : sum.GetAsDayTimeInterval()) + value->GetAsDayTimeInterval();
      sum.SetAsDayTimeInterval(Checked64(total, sum, 0));
      break;
    }
    default:  // no other type has a sum
      break;
  }
}

void TCVLLocalExprEvaluator::EvaluateSUMSQUARE(TCVLExprToken* Token) {
  TCVLAggregateFunctionReferenceValue& sum = AggregateOf(Token);
  const TCVLValue* value = AggregateArgument(Token);
  if (value == nullptr) return;
  double number = 0;
  switch (value->GetDataType()) {
    case kTypeSmallInt:
    case kTypeInteger:
    case kTypeBigInt:
      number = static_cast<double>(IntegerOf(*value));
      break;
    case kTypeFloat:
      number = value->GetAsDouble();
      break;
    case kTypeDecimal:
      number = static_cast<double>(value->GetAsCurrency().Raw()) / static_cast<double>(kCurrencyScale);
      break;
    default:  // no other type has a square
      return;
  }
  StoreDouble(sum, (sum.GetNull() ? 0.0 : sum.GetAsDouble()) + number * number);
}

void TCVLLocalExprEvaluator::EvaluateLIST(TCVLExprToken* Token) {
  TCVLAggregateFunctionReferenceValue& list = AggregateOf(Token);
  const TCVLValue* value = Argument(Token, kCallValue);
  if (value == nullptr || value->GetNull()) return;
  const std::u16string separator =
      Token->GetNumArguments() > kListSeparator ? ArgumentText(Token, kListSeparator) : std::u16string(u",");
  const int32_t mode = Token->GetTokenID();
  if ((mode & kOrderedMode) != 0) {
    // The sorted set is the list: unique in DISTINCT ORDERED, a bag else.
    const bool unique = (mode & kDistinctMode) != 0;
    if (!list.AddValue(*value, unique) && unique) return;
    list.SetAsString(list.GetValuesAsString(separator));
    return;
  }
  if ((mode & kDistinctMode) != 0 && !list.AddValue(*value, true)) return;
  const std::u16string text = value->GetAsString();
  list.SetAsString(list.GetNull() ? text : list.GetAsString() + separator + text);
}

}  // namespace cvl
