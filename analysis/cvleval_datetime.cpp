// Date, time, timestamp and interval arithmetic: + and − with intervals,
// differences of dates and times, intervals scaled by integers, and the
// parenthesized difference with an interval qualifier. The calendar work is
// the foundation's; a date or timestamp moved beyond the years 1 to 100,000
// raises the range error; a time plus or minus an interval wraps around
// midnight.
#include "analysis/cvleval.h"
#include "analysis/internal/cvlevalnum.h"
#include "analysis/internal/cvltypesets.h"
#include "foundation/cvldatetime.h"
#include "foundation/cvlnumtext.h"

namespace cvl {

using analysis::IntegerOf;
using analysis::IsIntegerType;
using analysis::IsInterval;

namespace {

bool IsDateTime(int32_t Type) {
  return Type == kTypeDate || Type == kTypeTime || Type == kTypeTimeStamp;
}

// Month counts added or subtracted; the sum must stay a 32-bit count.
void YearMonthSum(bool Subtract, const TCVLValue& L, const TCVLValue& R, TCVLValue& Result) {
  const int64_t l = L.GetAsYearMonthInterval();
  const int64_t r = R.GetAsYearMonthInterval();
  const int64_t months = Subtract ? l - r : l + r;
  if (months < INT32_MIN || months > INT32_MAX)
    Result.RangeError(IntToString(months), true, kTypeYearMonthInterval, Result.GetSubType());
  Result.SetAsYearMonthInterval(static_cast<int32_t>(months));
}

// The calendar helpers answer 0 for a date or timestamp moved beyond the
// years 1 to 100,000 (and pass on the 0 of an operand that holds no date):
// moving a date out of the calendar is the range error of the result's type.
template <typename T>
T InCalendar(T Moved, bool HadDate, const TCVLValue& From, const TCVLValue& Result) {
  if (Moved == 0 && HadDate)
    Result.RangeError(From.GetAsString(), false, Result.GetDataType(), Result.GetSubType());
  return Moved;
}

// Millisecond counts added or subtracted.
void DayTimeSum(bool Subtract, const TCVLValue& L, const TCVLValue& R, TCVLValue& Result) {
  const Int128 l = L.GetAsDayTimeInterval();
  const Int128 r = R.GetAsDayTimeInterval();
  Result.SetAsDayTimeInterval(Checked64(Subtract ? l - r : l + r, Result, 0));
}

}  // namespace

bool TCVLExprEvaluator::TemporalAddSub(TCVLExprToken* Token, bool Subtract, const TCVLValue& L,
                                       const TCVLValue& R, TCVLValue& Result) {
  const int32_t lt = L.GetDataType();
  const int32_t rt = R.GetDataType();
  const int32_t sub = R.GetSubType();  // the interval operand's subtype
  const int32_t own = Token->GetSubType();
  switch (lt) {
    case kTypeDate:
      if (rt == kTypeYearMonthInterval) {
        const int32_t date = L.GetAsDate();
        const int32_t months = R.GetAsYearMonthInterval();
        Result.SetAsDate(InCalendar(Subtract ? SubtractYearMonthIntervalFromDate(date, months, sub)
                                             : AddYearMonthIntervalToDate(date, months, sub),
                                    date >= 1, L, Result));
        return true;
      }
      if (rt == kTypeDayTimeInterval) {
        const int32_t date = L.GetAsDate();
        const int64_t midnight = DateToTimeStamp(date, false);
        const int64_t interval = R.GetAsDayTimeInterval();
        Result.SetAsTimeStamp(InCalendar(Subtract
                                             ? SubtractDayTimeIntervalFromTimeStamp(midnight, interval, sub)
                                             : AddDayTimeIntervalToTimeStamp(midnight, interval, sub),
                                         date >= 1, L, Result));
        return true;
      }
      if (rt == kTypeDate && Subtract) {
        Result.SetAsDayTimeInterval(SubtractDateFromDateAsDayTimeInterval(L.GetAsDate(), R.GetAsDate(), own));
        return true;
      }
      return false;
    case kTypeTime:
      if (rt == kTypeDayTimeInterval) {
        const int32_t time = L.GetAsTime();
        const int64_t interval = R.GetAsDayTimeInterval();
        Result.SetAsTime(Subtract ? SubtractDayTimeIntervalFromTime(time, interval, sub)
                                  : AddDayTimeIntervalToTime(time, interval, sub));
        return true;
      }
      if (rt == kTypeTime && Subtract) {
        Result.SetAsDayTimeInterval(SubtractTimeFromTimeAsDayTimeInterval(L.GetAsTime(), R.GetAsTime(), own));
        return true;
      }
      return false;
    case kTypeTimeStamp:
      if (rt == kTypeYearMonthInterval) {
        const int64_t stamp = L.GetAsTimeStamp();
        const int32_t months = R.GetAsYearMonthInterval();
        Result.SetAsTimeStamp(InCalendar(Subtract ? SubtractYearMonthIntervalFromTimeStamp(stamp, months, sub)
                                                  : AddYearMonthIntervalToTimeStamp(stamp, months, sub),
                                         DateFromTimeStamp(stamp) >= 1, L, Result));
        return true;
      }
      if (rt == kTypeDayTimeInterval) {
        const int64_t stamp = L.GetAsTimeStamp();
        const int64_t interval = R.GetAsDayTimeInterval();
        Result.SetAsTimeStamp(InCalendar(Subtract ? SubtractDayTimeIntervalFromTimeStamp(stamp, interval, sub)
                                                  : AddDayTimeIntervalToTimeStamp(stamp, interval, sub),
                                         DateFromTimeStamp(stamp) >= 1, L, Result));
        return true;
      }
      if ((rt == kTypeTimeStamp || rt == kTypeDate) && Subtract) {
        // A Date counts as that date at midnight.
        const int64_t other = rt == kTypeDate ? DateToTimeStamp(R.GetAsDate(), false) : R.GetAsTimeStamp();
        Result.SetAsDayTimeInterval(
            SubtractTimeStampFromTimeStampAsDayTimeInterval(L.GetAsTimeStamp(), other, own));
        return true;
      }
      return false;
    case kTypeYearMonthInterval:
    case kTypeDayTimeInterval:
      // An interval plus a date, time or timestamp is that value plus the
      // interval.
      if (IsDateTime(rt)) return !Subtract && TemporalAddSub(Token, false, R, L, Result);
      if (lt == kTypeYearMonthInterval)
        YearMonthSum(Subtract, L, R, Result);
      else
        DayTimeSum(Subtract, L, R, Result);
      return true;
    default:
      return false;
  }
}

bool TCVLExprEvaluator::IntervalScale(bool Divide, const TCVLValue& L, const TCVLValue& R,
                                      TCVLValue& Result) {
  if (!IsInterval(L.GetDataType()) || !IsIntegerType(R.GetDataType())) return false;
  const int64_t factor = IntegerOf(R);
  if (Divide && factor == 0) {
    Result.SetAsNull(true);  // as for numbers
    return true;
  }
  const int32_t sub = L.GetSubType();
  if (L.GetDataType() == kTypeYearMonthInterval) {
    const int32_t months = L.GetAsYearMonthInterval();
    Result.SetAsYearMonthInterval(Divide ? DivideYearMonthInterval(months, sub, factor)
                                         : MultiplyYearMonthInterval(months, sub, factor));
  } else {
    const int64_t interval = L.GetAsDayTimeInterval();
    Result.SetAsDayTimeInterval(Divide ? DivideDayTimeInterval(interval, sub, factor)
                                       : MultiplyDayTimeInterval(interval, sub, factor));
  }
  return true;
}

void TCVLExprEvaluator::EvaluateSUBINTERVAL(TCVLExprToken* Token) {
  TCVLValue* L = nullptr;
  TCVLValue* R = nullptr;
  if (!EvaluateArithmeticOperands(Token, L, R)) return;
  TCVLValue& result = *Token->GetValue();
  const int32_t lt = L->GetDataType();
  const int32_t rt = R->GetDataType();
  const int32_t sub = Token->GetSubType();
  const bool yearMonth = Token->GetDataType() == kTypeYearMonthInterval;
  if (lt == kTypeTime && rt == kTypeTime) {
    result.SetAsDayTimeInterval(SubtractTimeFromTimeAsDayTimeInterval(L->GetAsTime(), R->GetAsTime(), sub));
  } else if (lt == kTypeTimeStamp && rt == kTypeTimeStamp && !yearMonth) {
    result.SetAsDayTimeInterval(
        SubtractTimeStampFromTimeStampAsDayTimeInterval(L->GetAsTimeStamp(), R->GetAsTimeStamp(), sub));
  } else if ((lt == kTypeDate || lt == kTypeTimeStamp) && (rt == kTypeDate || rt == kTypeTimeStamp) &&
             !(lt == kTypeDate && rt == kTypeTimeStamp)) {
    // Dates, or timestamps read as their dates.
    const int32_t l = L->GetAsDate();
    const int32_t r = R->GetAsDate();
    if (yearMonth)
      result.SetAsYearMonthInterval(SubtractDateFromDateAsYearMonthInterval(l, r, sub));
    else
      result.SetAsDayTimeInterval(SubtractDateFromDateAsDayTimeInterval(l, r, sub));
  } else {
    result.SetAsNull(true);
  }
}

}  // namespace cvl
