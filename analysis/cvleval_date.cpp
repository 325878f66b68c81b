// Date and time functions: the current date, time and timestamp (local or
// UTC) from the environment's clock, a new GUID, and the EXTRACT fields of
// dates, times, timestamps and intervals.
#include <optional>

#include "analysis/cvleval.h"
#include "analysis/internal/cvlevalnum.h"
#include "foundation/cvlclock.h"
#include "foundation/cvldatetime.h"
#include "foundation/cvlenv.h"
#include "sql/cvlexprslots.h"

namespace cvl {

namespace {

// A field of a date; nothing for the fields of a time.
std::optional<int64_t> DateField(TCVLTokenOperator Field, int32_t Date) {
  TCVLParsedDate parts;
  switch (Field) {
    case toEXTRACTYEAR:
      ParseDate(Date, parts);
      return parts.Year;
    case toEXTRACTMONTH:
      ParseDate(Date, parts);
      return parts.Month;
    case toEXTRACTDAY:
      ParseDate(Date, parts);
      return parts.Day;
    case toEXTRACTDAYOFWEEK:
      return ISODayOfWeek(Date);
    case toEXTRACTDAYOFYEAR:
      return ISODayOfYear(Date);
    case toEXTRACTWEEK:
      return ISOWeekNumber(Date);
    default:
      return std::nullopt;
  }
}

// A field of a time of day; nothing for the fields of a date.
std::optional<int64_t> TimeField(TCVLTokenOperator Field, int32_t Time) {
  TCVLParsedTime parts;
  ParseTime(Time, parts);
  switch (Field) {
    case toEXTRACTHOUR:
      return parts.Hour;
    case toEXTRACTMINUTE:
      return parts.Minute;
    case toEXTRACTSECOND:
      return parts.Second;
    case toEXTRACTMSECOND:
      return parts.MSecond;
    default:
      return std::nullopt;
  }
}

// A field of an interval, split by its subtype.
std::optional<int64_t> IntervalField(TCVLTokenOperator Field, const TCVLValue& Interval) {
  if (Interval.GetDataType() == kTypeYearMonthInterval) {
    TCVLParsedYearMonthInterval parts;
    ParseYearMonthInterval(Interval.GetAsYearMonthInterval(), Interval.GetSubType(), parts);
    if (Field == toEXTRACTYEAR) return parts.Years;
    if (Field == toEXTRACTMONTH) return parts.Months;
    return std::nullopt;
  }
  TCVLParsedDayTimeInterval parts;
  ParseDayTimeInterval(Interval.GetAsDayTimeInterval(), Interval.GetSubType(), parts);
  switch (Field) {
    case toEXTRACTDAY:
      return parts.Days;
    case toEXTRACTHOUR:
      return parts.Hours;
    case toEXTRACTMINUTE:
      return parts.Minutes;
    case toEXTRACTSECOND:
      return parts.Seconds;
    case toEXTRACTMSECOND:
      return parts.MSeconds;
    default:
      return std::nullopt;
  }
}

}  // namespace

void TCVLExprEvaluator::EvaluateCurrentDateTime(TCVLExprToken* Token) {
  // The UTC option is the call's only argument.
  const bool utc = Token->GetNumArguments() > 0;
  TCVLValue& result = *Token->GetValue();
  switch (Token->GetTokenOperator()) {
    case toCURDATE:
      result.SetAsDate(CurrentDate(utc));
      break;
    case toCURTIME:
      result.SetAsTime(CurrentTime(utc));
      break;
    default:
      result.SetAsTimeStamp(CurrentTimeStamp(utc));
      break;
  }
}

void TCVLExprEvaluator::EvaluateCURGUID(TCVLExprToken* Token) {
  Token->GetValue()->SetAsString(GUIDAsString());
}

void TCVLExprEvaluator::EvaluateEXTRACT(TCVLExprToken* Token) {
  const TCVLValue* x = FirstArgumentOrNull(Token);
  if (x == nullptr) return;
  const TCVLTokenOperator field = Token->GetTokenOperator();
  std::optional<int64_t> answer;
  switch (x->GetDataType()) {
    case kTypeDate:
      answer = DateField(field, x->GetAsDate());
      break;
    case kTypeTime:
      answer = TimeField(field, x->GetAsTime());
      break;
    case kTypeTimeStamp: {
      const int64_t stamp = x->GetAsTimeStamp();
      answer = DateField(field, DateFromTimeStamp(stamp));
      if (!answer) answer = TimeField(field, TimeFromTimeStamp(stamp));
      break;
    }
    case kTypeYearMonthInterval:
    case kTypeDayTimeInterval:
      answer = IntervalField(field, *x);
      break;
    default:
      break;
  }
  TCVLValue& result = *Token->GetValue();
  if (answer)
    analysis::StoreInteger(result, *answer);
  else
    result.SetAsNull(true);
}

}  // namespace cvl
