// TCVLValue: reading conversions to dates, times, timestamps, the native
// date-time and intervals.
#include "foundation/cvlclock.h"
#include "foundation/cvldatetime.h"
#include "foundation/cvlliteral.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlvalue.h"

namespace cvl {

// Text is parsed, a timestamp gives up its date part, and a time is reported because it has no
// date to give.
int32_t TCVLValue::GetAsDate() const {
  if (IsTextValue()) {
    const std::u16string text = GetString();
    int32_t date = 0;
    if (!SQLStrToDate(text, date)) ReportConversion(text, false);
    return date;
  }
  // The stored number is returned as it is, from a date or from bytes of matching length, with no
  // parsing in between.
  if (FDataType == kTypeDate || IsFixedBytes(4)) return GetInteger();
  if (FDataType == kTypeTimeStamp) return DateFromTimeStamp(GetLargeInt());
  ReadConversionError();
}

// Mirrors GetAsDate with the other half of a timestamp. A date is a conversion error here,
// although GetAsTimeStamp does accept one.
int32_t TCVLValue::GetAsTime() const {
  if (IsTextValue()) {
    const std::u16string text = GetString();
    int32_t time = 0;
    if (!SQLStrToTime(text, time)) ReportConversion(text, false);
    return time;
  }
  if (FDataType == kTypeTime || IsFixedBytes(4)) return GetInteger();
  if (FDataType == kTypeTimeStamp) return TimeFromTimeStamp(GetLargeInt());
  ReadConversionError();
}

int64_t TCVLValue::GetAsTimeStamp() const {
  if (IsTextValue()) {
    const std::u16string text = GetString();
    int64_t timeStamp = 0;
    if (!SQLStrToTimeStamp(text, timeStamp)) ReportConversion(text, false);
    return timeStamp;
  }
  switch (FDataType) {
    case kTypeDate:
      return DateToTimeStamp(GetInteger(), false);
    case kTypeTime:
      return GetInteger();  // a date part of 0
    case kTypeTimeStamp:
      return GetLargeInt();
    default:
      // Tested last, after the types with a meaning of their own; whatever is neither a date, a
      // time, a timestamp, text nor eight fixed bytes is reported.
      if (IsFixedBytes(8)) return GetLargeInt();
      ReadConversionError();
  }
}

double TCVLValue::GetAsDateTime() const {
  // The native form has no day 0 and no time outside the day: a datum that
  // it cannot hold is a conversion error of the value.
  try {
    // Text is always parsed as a timestamp, and its conversion to the native form stays inside the
    // try, so a text that parses but has no native form is reported like a stored datum.
    if (IsTextValue()) {
      const std::u16string text = GetString();
      int64_t timeStamp = 0;
      if (!SQLStrToTimeStamp(text, timeStamp)) ReportConversion(text, false);
      return TimeStampToNativeDateTime(timeStamp);
    }
    switch (FDataType) {
      case kTypeDate:
        return DateToNativeDate(GetInteger());
      case kTypeTime:
        return TimeToNativeTime(GetInteger());
      case kTypeTimeStamp:
        return TimeStampToNativeDateTime(GetLargeInt());
      default:
        if (IsFixedBytes(8)) return TimeStampToNativeDateTime(GetLargeInt());
        break;
    }
  } catch (const EConvertError&) {
  }
  // Reached by two ways: a native conversion that threw, and a type with no date-time form. It
  // stands outside the try so that its own error leaves the method instead of being caught above.
  ReadConversionError();
}

// ---- Intervals ----------------------------------------------------------------------------

int32_t TCVLValue::GetAsYearMonthInterval() const {
  if (IsTextValue()) {
    const std::u16string text = GetString();
    int32_t months = 0;
    // Both field kinds are requested because no interval type is given by the caller;
    // GetYearMonthInterval is the variant that reads by a given type.
    if (!SQLStrToYearMonthInterval(text, kIntervalYear + kIntervalMonth, months))
      ReportConversion(text, false);
    return months;
  }
  if (FDataType == kTypeYearMonthInterval || IsFixedBytes(4)) return GetInteger();
  // GetAsInteger drops a fraction and reports a number beyond 32 bits. 14 therefore means 14
  // months, that is 1 year and 2 months.
  if (IsNumeric()) return GetAsInteger();  // the number of months
  ReadConversionError();
}

int64_t TCVLValue::GetAsDayTimeInterval() const {
  if (IsTextValue()) {
    const std::u16string text = GetString();
    int64_t interval = 0;
    const int32_t dayToMSecond =
        kIntervalDay + kIntervalHour + kIntervalMinute + kIntervalSecond + kIntervalMSecond;
    if (!SQLStrToDayTimeInterval(text, dayToMSecond, interval)) ReportConversion(text, false);
    return interval;
  }
  if (FDataType == kTypeDayTimeInterval || IsFixedBytes(8)) return GetLargeInt();
  // A bare number counts days here, while GetAsYearMonthInterval takes it as the smaller unit,
  // months.
  if (IsNumeric()) {
    TCVLParsedDayTimeInterval parts;
    parts.Days = GetAsInteger();
    int64_t interval = 0;
    MakeDayTimeInterval(parts, interval);  // 32-bit days always fit
    return interval;
  }
  ReadConversionError();
}

// Reads the value as an interval of the requested type. ConvertAndCompare passes its own sub type,
// so that both operands are expressed in the same fields before their months are compared.
int32_t TCVLValue::GetYearMonthInterval(int32_t YearMonthIntervalType) const {
  if (FDataType == kTypeYearMonthInterval || IsFixedBytes(4)) {
    // The stored months are split into the fields of the requested type and put together again, so
    // the result holds only what those fields can express.
    TCVLParsedYearMonthInterval parts;
    ParseYearMonthInterval(GetInteger(), YearMonthIntervalType, parts);
    int32_t months = 0;
    MakeYearMonthInterval(parts, months);  // never more than the stored months
    return months;
  }
  if (IsTextValue()) {
    const std::u16string text = GetString();
    int32_t months = 0;
    if (!SQLStrToYearMonthInterval(text, YearMonthIntervalType, months)) ReportConversion(text, false);
    return months;
  }
  if (IsNumeric()) {
    TCVLParsedYearMonthInterval parts;
    // The requested type gives a number its unit: 3 becomes 3 months for kIntervalMonth and 36
    // months for kIntervalYear. A type with both fields does not say which one is meant, so it is
    // an error.
    if (YearMonthIntervalType == kIntervalMonth) {
      parts.Months = GetAsInteger();
    } else if (YearMonthIntervalType == kIntervalYear) {
      parts.Years = GetAsInteger();
    } else {
      ReadConversionError();
    }
    int32_t months = 0;
    // Unlike the rebuild above, this can fail: 200,000,000 years pass GetAsInteger but would be
    // 2,400,000,000 months, more than 32 bits hold.
    if (!MakeYearMonthInterval(parts, months)) {
      ReportRange(GetAsString(), false, kTypeYearMonthInterval, YearMonthIntervalType);
    }
    return months;
  }
  ReadConversionError();
}

// The same three ways as GetYearMonthInterval: stored data is split and rebuilt, text is parsed by
// the requested type, and a number counts units of it.
int64_t TCVLValue::GetDayTimeInterval(int32_t DayTimeIntervalType) const {
  if (FDataType == kTypeDayTimeInterval || IsFixedBytes(8)) {
    TCVLParsedDayTimeInterval parts;
    ParseDayTimeInterval(GetLargeInt(), DayTimeIntervalType, parts);
    int64_t interval = 0;
    MakeDayTimeInterval(parts, interval);  // never more than the stored interval
    return interval;
  }
  if (IsTextValue()) {
    const std::u16string text = GetString();
    int64_t interval = 0;
    if (!SQLStrToDayTimeInterval(text, DayTimeIntervalType, interval)) ReportConversion(text, false);
    return interval;
  }
  if (IsNumeric()) {
    TCVLParsedDayTimeInterval parts;
    switch (DayTimeIntervalType) {
      case kIntervalDay:
        // Days are read as 32 bits and the smaller units as 64 bits, so a day count that is too
        // large is already reported by GetAsInteger.
        parts.Days = GetAsInteger();
        break;
      case kIntervalHour:
        parts.Hours = GetAsLargeInt();
        break;
      case kIntervalMinute:
        parts.Minutes = GetAsLargeInt();
        break;
      case kIntervalSecond:
        parts.Seconds = GetAsLargeInt();
        break;
      case kIntervalMSecond:
        parts.MSeconds = GetAsLargeInt();
        break;
      default:
        ReadConversionError();
    }
    int64_t interval = 0;
    // A 64-bit count of hours, minutes or seconds can exceed the interval once converted to its
    // unit, so the result is checked here.
    if (!MakeDayTimeInterval(parts, interval)) {
      ReportRange(GetAsString(), false, kTypeDayTimeInterval, DayTimeIntervalType);
    }
    return interval;
  }
  ReadConversionError();
}

// Gives the count in the interval's only field, for ReadWholeNumber: 36 stored months with sub
// type kIntervalYear give 3. An interval of years and months has no single count and is reported.
int32_t TCVLValue::GetOrdinalYearMonthInterval() const {
  if (FDataType != kTypeYearMonthInterval) ReadConversionError();
  TCVLParsedYearMonthInterval parts;
  ParseYearMonthInterval(GetInteger(), FSubType, parts);
  if (FSubType == kIntervalMonth) return parts.Months;
  if (FSubType == kIntervalYear) return parts.Years;
  ReadConversionError();
}

int64_t TCVLValue::GetOrdinalDayTimeInterval() const {
  // Fixed bytes are not accepted, unlike in GetDayTimeInterval: the unit comes from FSubType,
  // which has to be that of an interval.
  if (FDataType != kTypeDayTimeInterval) ReadConversionError();
  TCVLParsedDayTimeInterval parts;
  ParseDayTimeInterval(GetLargeInt(), FSubType, parts);
  switch (FSubType) {
    case kIntervalDay:
      return parts.Days;
    case kIntervalHour:
      return parts.Hours;
    case kIntervalMinute:
      return parts.Minutes;
    case kIntervalSecond:
      return parts.Seconds;
    case kIntervalMSecond:
      return parts.MSeconds;
    // Sub types that combine several fields end here, since no one field stands for the whole
    // interval.
    default:
      ReadConversionError();
  }
}

}  // namespace cvl
