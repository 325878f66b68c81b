// TCVLValue: writing conversions from dates, times, timestamps, the native
// date-time and intervals.
#include <cstdint>

#include "foundation/cvlclock.h"
#include "foundation/cvldatetime.h"
#include "foundation/cvlliteral.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlvalue.h"

namespace cvl {

namespace {
// Stores dates, times, timestamps, native date-times and intervals into a typed value, converting
// by the type the value already has. The SetAs and interval setters share one ladder: the matching
// type, or a fixed byte value of the same width, takes the raw integer, a text value takes its SQL
// text, a few related types are converted, and the rest is reported as a conversion error with
// that text. The two ordinal setters work the other way round: they take a plain number and let
// the value's own subtype say which interval field it counts. The null state is cleared first
// throughout, so it has already changed when a conversion is refused.
constexpr int32_t kYearToMonth = kIntervalYear + kIntervalMonth;
// The SetAs interval setters receive no interval type, so they write text with these full field
// ranges.
constexpr int32_t kDayToMSecond =
    kIntervalDay + kIntervalHour + kIntervalMinute + kIntervalSecond + kIntervalMSecond;
}  // namespace

// ---- Dates and times ------------------------------------------------------------------------

void TCVLValue::SetAsDate(int32_t Value) {
  SetNull(false);
  // Width decides for byte values: dates, times and year-month intervals are 32-bit and need 4
  // bytes, while timestamps and day-time intervals are 64-bit and need 8.
  if (FDataType == kTypeDate || IsFixedBytes(4)) {
    SetInteger(Value);
  } else if (IsTextValue()) {
    SetString(DateToSQLStr(Value));
  } else if (FDataType == kTypeTimeStamp) {
    SetLargeInt(DateToTimeStamp(Value, false));
  } else {
    ReportConversion(DateToSQLStr(Value), true);
  }
}

void TCVLValue::SetAsTime(int32_t Value) {
  SetNull(false);
  if (FDataType == kTypeTime || IsFixedBytes(4)) {
    SetInteger(Value);
  } else if (IsTextValue()) {
    SetString(TimeToSQLStr(Value, true));
  } else if (FDataType == kTypeTimeStamp) {
    // A time alone becomes that time of today's local date.
    SetLargeInt(DateToTimeStamp(CurrentDate(false), false) + TimeToTimeStamp(Value));
  } else {
    ReportConversion(TimeToSQLStr(Value, true), true);
  }
}

void TCVLValue::SetAsTimeStamp(int64_t Value) {
  SetNull(false);
  if (FDataType == kTypeTimeStamp || IsFixedBytes(8)) {
    SetLargeInt(Value);
  } else if (IsTextValue()) {
    SetString(TimeStampToSQLStr(Value, true));
  } else if (FDataType == kTypeDate) {
    // Only the date part is kept here, and only the time part in the next branch; the other half
    // of the timestamp is dropped.
    SetInteger(DateFromTimeStamp(Value));
  } else if (FDataType == kTypeTime) {
    SetInteger(TimeFromTimeStamp(Value));
  } else {
    ReportConversion(TimeStampToSQLStr(Value, true), true);
  }
}

void TCVLValue::SetAsDateTime(double Value) {
  SetNull(false);
  // Converted once up front because the timestamp, text and error branches all use it; the date
  // and time branches convert the original double directly instead.
  const int64_t timeStamp = NativeDateTimeToTimeStamp(Value);
  if (FDataType == kTypeTimeStamp || IsFixedBytes(8)) {
    SetLargeInt(timeStamp);
  } else if (IsTextValue()) {
    SetString(TimeStampToSQLStr(timeStamp, true));
  } else if (FDataType == kTypeDate) {
    SetInteger(NativeDateToDate(Value));
  } else if (FDataType == kTypeTime) {
    SetInteger(NativeTimeToTime(Value));
  } else {
    ReportConversion(TimeStampToSQLStr(timeStamp, true), true);
  }
}

// ---- Intervals -----------------------------------------------------------------------------------

void TCVLValue::SetAsYearMonthInterval(int32_t Value) {
  SetNull(false);
  if (FDataType == kTypeYearMonthInterval || IsFixedBytes(4)) {
    SetInteger(Value);
  } else if (IsTextValue()) {
    SetString(YearMonthIntervalToSQLStr(Value, kYearToMonth));
  } else {
    ReportConversion(YearMonthIntervalToSQLStr(Value, kYearToMonth), true);
  }
}

void TCVLValue::SetAsDayTimeInterval(int64_t Value) {
  SetNull(false);
  if (FDataType == kTypeDayTimeInterval || IsFixedBytes(8)) {
    SetLargeInt(Value);
  } else if (IsTextValue()) {
    SetString(DayTimeIntervalToSQLStr(Value, kDayToMSecond));
  } else {
    ReportConversion(DayTimeIntervalToSQLStr(Value, kDayToMSecond), true);
  }
}

// Unlike SetAsYearMonthInterval, the caller names the interval type, which shapes the text and
// also lets a single-field interval go into a numeric value.
void TCVLValue::SetYearMonthInterval(int32_t Value, int32_t YearMonthIntervalType) {
  SetNull(false);
  if (FDataType == kTypeYearMonthInterval || IsFixedBytes(4)) {
    SetInteger(Value);
    return;
  }
  const std::u16string text = YearMonthIntervalToSQLStr(Value, YearMonthIntervalType);
  if (IsTextValue()) {
    SetString(text);
    return;
  }
  // A number can hold only one field, so a year-to-month interval falls through to the conversion
  // error even when the target is numeric.
  if (IsNumeric() && (YearMonthIntervalType == kIntervalMonth || YearMonthIntervalType == kIntervalYear)) {
    TCVLParsedYearMonthInterval parts;
    ParseYearMonthInterval(Value, YearMonthIntervalType, parts);
    // SetAsInteger is used rather than SetInteger because the target here is a numeric type that
    // still needs its own conversion.
    SetAsInteger(YearMonthIntervalType == kIntervalMonth ? parts.Months : parts.Years);
    return;
  }
  ReportConversion(text, true);
}

void TCVLValue::SetDayTimeInterval(int64_t Value, int32_t DayTimeIntervalType) {
  SetNull(false);
  if (FDataType == kTypeDayTimeInterval || IsFixedBytes(8)) {
    SetLargeInt(Value);
    return;
  }
  // Built before the type checks since both the text branch and the final error need it.
  const std::u16string text = DayTimeIntervalToSQLStr(Value, DayTimeIntervalType);
  if (IsTextValue()) {
    SetString(text);
    return;
  }
  if (IsNumeric()) {
    TCVLParsedDayTimeInterval parts;
    ParseDayTimeInterval(Value, DayTimeIntervalType, parts);
    switch (DayTimeIntervalType) {
      case kIntervalDay:
        SetAsLargeInt(parts.Days);
        return;
      case kIntervalHour:
        SetAsLargeInt(parts.Hours);
        return;
      case kIntervalMinute:
        SetAsLargeInt(parts.Minutes);
        return;
      case kIntervalSecond:
        SetAsLargeInt(parts.Seconds);
        return;
      case kIntervalMSecond:
        SetAsLargeInt(parts.MSeconds);
        return;
      // An interval type spanning several fields has no single number, so it leaves the switch and
      // reaches the conversion error below.
      default:
        break;
    }
  }
  ReportConversion(text, true);
}

void TCVLValue::SetOrdinalYearMonthInterval(int32_t Value) {
  SetNull(false);
  TCVLParsedYearMonthInterval parts;
  // The subtype picks the field: 5 goes into Months for a month interval but into Years for a year
  // interval.
  if (FDataType == kTypeYearMonthInterval && FSubType == kIntervalMonth) {
    parts.Months = Value;
  } else if (FDataType == kTypeYearMonthInterval && FSubType == kIntervalYear) {
    parts.Years = Value;
  } else {
    ReportConversion(ReportText(), false);
  }
  int32_t months = 0;
  // A failed build is reported with the number as passed in, together with this value's type and
  // subtype.
  if (!MakeYearMonthInterval(parts, months)) ReportRange(IntToString(Value), true, FDataType, FSubType);
  SetInteger(months);
}

void TCVLValue::SetOrdinalDayTimeInterval(int64_t Value) {
  SetNull(false);
  if (FDataType != kTypeDayTimeInterval) ReportConversion(ReportText(), false);
  TCVLParsedDayTimeInterval parts;
  switch (FSubType) {
    // For example, 2147483647 days pass this check and 2147483648 are refused; the other fields
    // take the full 64-bit number and are limited only by MakeDayTimeInterval.
    case kIntervalDay:
      // A day count written as a number is 32-bit: more is refused.
      if (Value < INT32_MIN || Value > INT32_MAX) ReportRange(IntToString(Value), true, FDataType, FSubType);
      parts.Days = Value;
      break;
    case kIntervalHour:
      parts.Hours = Value;
      break;
    case kIntervalMinute:
      parts.Minutes = Value;
      break;
    case kIntervalSecond:
      parts.Seconds = Value;
      break;
    case kIntervalMSecond:
      parts.MSeconds = Value;
      break;
    default:
      ReportConversion(ReportText(), false);
  }
  int64_t interval = 0;
  if (!MakeDayTimeInterval(parts, interval)) ReportRange(IntToString(Value), true, FDataType, FSubType);
  SetLargeInt(interval);
}

}  // namespace cvl
