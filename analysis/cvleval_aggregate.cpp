// The aggregates computed from hidden arguments that the aggregate
// machinery keeps up to date: AVG from the running sum and count, STDDEV
// (the sample standard deviation) from the running sum, sum of squares and
// count, and RUNSUM, a running total over the rows in the order they come.
// A count of 0 never divides; integer and Decimal results never wrap.
#include <cmath>

#include "analysis/cvleval.h"
#include "analysis/internal/cvlevalnum.h"
#include "analysis/internal/cvltokenslots.h"
#include "foundation/cvlnumtext.h"

namespace cvl {

using analysis::EncodedCount;
using analysis::IntegerOf;

namespace {

constexpr int64_t kScale = Currency::kScale;

// A count argument: 0 when it is NULL or missing.
int64_t CountOf(const TCVLValue* Count) {
  return Count == nullptr || Count->GetNull() ? 0 : IntegerOf(*Count);
}

// A year-month count, refused with the range error beyond 32 bits.
int32_t Months(Int128 V, const TCVLValue& Result) {
  if (V < INT32_MIN || V > INT32_MAX) Result.RangeError(Int128Text(V, 0), false, kTypeYearMonthInterval, 0);
  return static_cast<int32_t>(V);
}

}  // namespace

void TCVLExprEvaluator::EvaluateAVG(TCVLExprToken* Token) {
  const TCVLValue* sum = Argument(Token, analysis::kAvgSumSlot);
  const int64_t n = CountOf(Argument(Token, analysis::kAvgCountSlot));
  TCVLValue& result = *Token->GetValue();
  if (sum == nullptr || sum->GetNull()) {
    result.SetAsNull(true);
    return;
  }
  // Integer division truncates toward zero; a Decimal quotient rounds half
  // to even.
  const auto quotient = [n](Int128 Total) { return n == 0 ? Int128{0} : Total / n; };
  if (analysis::IsTemporalType(result.GetDataType())) {
    // Dates, times and timestamps average their encoded counts (day
    // numbers, milliseconds); no rows have no average.
    if (n == 0) {
      result.SetAsNull(true);
      return;
    }
    const int64_t average = Checked64(quotient(EncodedCount(*sum)), result, 0);
    if (result.GetDataType() == kTypeTimeStamp)
      result.SetAsTimeStamp(average);
    else if (average < INT32_MIN || average > INT32_MAX)
      result.RangeError(IntToString(average), false, result.GetDataType(), 0);
    else if (result.GetDataType() == kTypeDate)
      result.SetAsDate(static_cast<int32_t>(average));
    else
      result.SetAsTime(static_cast<int32_t>(average));
    return;
  }
  switch (sum->GetDataType()) {
    case kTypeSmallInt:
    case kTypeInteger:
    case kTypeBigInt:
      analysis::StoreInteger(result, Checked64(quotient(IntegerOf(*sum)), result, 0));
      break;
    case kTypeFloat:
      result.SetAsDouble(n == 0 ? 0.0 : sum->GetAsDouble() / static_cast<double>(n));
      break;
    case kTypeDecimal: {
      const int64_t raw = sum->GetAsCurrency().Raw();
      result.SetAsCurrency(
          Currency::FromRaw(n == 0 ? 0 : Checked64(analysis::DivideRounded(raw, n), result, 4)));
      break;
    }
    case kTypeYearMonthInterval:
      result.SetAsYearMonthInterval(Months(quotient(sum->GetAsYearMonthInterval()), result));
      break;
    case kTypeDayTimeInterval:
      result.SetAsDayTimeInterval(Checked64(quotient(sum->GetAsDayTimeInterval()), result, 0));
      break;
    default:
      result.SetAsNull(true);
      break;
  }
}

void TCVLExprEvaluator::EvaluateSTDDEV(TCVLExprToken* Token) {
  const TCVLValue* sum = Argument(Token, analysis::kStdDevSumSlot);
  const TCVLValue* squares = Argument(Token, analysis::kStdDevSumSquareSlot);
  const int64_t n = CountOf(Argument(Token, analysis::kStdDevCountSlot));
  TCVLValue& result = *Token->GetValue();
  if (sum == nullptr || squares == nullptr || sum->GetNull() || squares->GetNull()) {
    result.SetAsNull(true);
    return;
  }
  // The sum as a number: Decimals unscaled, intervals as their counts (the
  // sum of squares is of the same numbers).
  Extended s = 0;
  switch (sum->GetDataType()) {
    case kTypeFloat:
      s = sum->GetAsDouble();
      break;
    case kTypeDecimal:
      s = static_cast<Extended>(sum->GetAsCurrency().Raw()) / kScale;
      break;
    case kTypeYearMonthInterval:
      s = sum->GetAsYearMonthInterval();
      break;
    case kTypeDayTimeInterval:
      s = static_cast<Extended>(sum->GetAsDayTimeInterval());
      break;
    default:
      s = static_cast<Extended>(IntegerOf(*sum));
      break;
  }
  if (n <= 1) {
    result.SetAsDouble(0.0);
    return;
  }
  const Extended mean = s * s / static_cast<Extended>(n);
  // Rounding can leave a variance a little below 0: it is 0.
  const Extended variance =
      (static_cast<Extended>(squares->GetAsDouble()) - mean) / static_cast<Extended>(n - 1);
  result.SetAsDouble(variance > 0 ? static_cast<double>(std::sqrt(variance)) : 0.0);
}

void TCVLExprEvaluator::EvaluateRUNSUM(TCVLExprToken* Token) {
  const TCVLValue* add = Argument(Token, analysis::kRunSumValueSlot);
  if (add == nullptr || add->GetNull()) return;  // the total stays as it is
  // The total starts from the NULL value the call's value object was made
  // with, and starts again when Reset frees it.
  TCVLValue& total = *Token->GetValue();
  const bool first = total.GetNull();
  switch (add->GetDataType()) {
    case kTypeSmallInt:
    case kTypeInteger:
    case kTypeBigInt: {
      const Int128 before = first ? 0 : IntegerOf(total);
      analysis::StoreInteger(total, Checked64(before + IntegerOf(*add), total, 0));
      break;
    }
    case kTypeFloat:
      total.SetAsDouble((first ? 0.0 : total.GetAsDouble()) + add->GetAsDouble());
      break;
    case kTypeDecimal: {
      const Int128 before = first ? 0 : total.GetAsCurrency().Raw();
      total.SetAsCurrency(Currency::FromRaw(Checked64(before + add->GetAsCurrency().Raw(), total, 4)));
      break;
    }
    case kTypeYearMonthInterval: {
      const Int128 before = first ? 0 : total.GetAsYearMonthInterval();
      total.SetAsYearMonthInterval(Months(before + add->GetAsYearMonthInterval(), total));
      break;
    }
    case kTypeDayTimeInterval: {
      const Int128 before = first ? 0 : total.GetAsDayTimeInterval();
      total.SetAsDayTimeInterval(Checked64(before + add->GetAsDayTimeInterval(), total, 0));
      break;
    }
    default:  // dates, times and timestamps have no total
      break;
  }
}

}  // namespace cvl
