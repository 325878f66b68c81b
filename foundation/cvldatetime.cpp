/*
 * Converts between packed numbers and calendar fields. A date counts days, with day 1 as 1 January
 * of year 1; a time counts milliseconds within its day; a timestamp is the date times the
 * milliseconds of a day, plus the time. The Parse functions split a number into fields, and the
 * Make functions join fields and report failure by returning false. Timestamps are split into a
 * date and a time and handed to the functions for those.
 */
#include "foundation/cvldatetime.h"

#include <limits>

#include "foundation/internal/cvldatetimeimpl.h"

namespace cvl {

namespace {

// Holds an out-of-range value at the nearest limit: 3,000,000,000 becomes 2,147,483,647. A plain
// cast could turn a far future day negative, which ParseDate treats as no date.
int32_t Saturate32(int64_t value) {
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

}  // namespace

// ---------------------------------------------------------------------------
// Encodings

int64_t DateToTimeStamp(int32_t date, bool endOfDay) {
  // The end of a day is the next midnight less one millisecond. Widening before the addition keeps
  // the largest date from overflowing.
  return endOfDay ? (int64_t{date} + 1) * kMSecsPerDay - 1 : int64_t{date} * kMSecsPerDay;
}

int64_t TimeToTimeStamp(int32_t time) {
  return time;
}

int32_t DateFromTimeStamp(int64_t timeStamp) {
  // Division rounds toward zero, so a timestamp of -1 gives date 0 here and time -1 from
  // TimeFromTimeStamp.
  return Saturate32(timeStamp / kMSecsPerDay);
}

int32_t TimeFromTimeStamp(int64_t timeStamp) {
  return static_cast<int32_t>(timeStamp % kMSecsPerDay);
}

int32_t DateToMonths(int32_t date) {
  TCVLParsedDate parts;
  ParseDate(date, parts);
  return parts.Year * 12 + parts.Month - 1;
}

bool IsLeapYear(int32_t year) {
  return datetime_impl::IsLeap(year);
}

// ---------------------------------------------------------------------------
// Decomposing and composing

void ParseDate(int32_t date, TCVLParsedDate& parts) {
  parts = TCVLParsedDate{};
  if (date <= 0) return;
  int64_t d = date;
  // Past the 400-year cycle of the year 100,000 every date reads as the last.
  if ((d / 146097) * 400 > 100000) d = kMaxDate;
  // Counting from zero keeps the last day of a cycle inside it: day 146097 becomes 146096 and
  // stays in the first 400 years.
  d -= 1;
  int64_t year = 1 + (d / 146097) * 400;
  d %= 146097;
  int64_t c = d / 36524;
  d %= 36524;
  // The fourth century of a cycle is one day longer, so its last day divides to 4. Day 146097 is
  // put back into century 3 here and ends as 31 December 400.
  if (c == 4) {
    c = 3;
    d += 36524;
  }
  year += c * 100;
  c = d / 1461;
  d %= 1461;
  year += c * 4;
  c = d / 365;
  d %= 365;
  // Likewise for the leap day that ends a four-year group: day 1461 is 31 December of year 4, not
  // a day of year 5.
  if (c == 4) {
    c = 3;
    d += 365;
  }
  year += c;
  int32_t month = 1;
  while (datetime_impl::MonthLength(year, month) <= d) {
    d -= datetime_impl::MonthLength(year, month);
    ++month;
  }
  parts.Year = static_cast<int32_t>(year);
  parts.Month = month;
  parts.Day = static_cast<int32_t>(d + 1);
}

bool MakeDate(const TCVLParsedDate& parts, int32_t& date, bool clampDay) {
  date = 0;
  // The month must be checked before MonthLength is asked about it. A day below 1 is refused even
  // when clampDay is set.
  if (parts.Year < 1 || parts.Year > 100000 || parts.Month < 1 || parts.Month > 12 || parts.Day < 1)
    return false;
  int32_t day = parts.Day;
  const int32_t length = datetime_impl::MonthLength(parts.Year, parts.Month);
  if (day > length) {
    if (!clampDay) return false;
    // With clampDay, 31 February 2023 becomes 28 February.
    day = length;
  }
  date = static_cast<int32_t>(datetime_impl::DayNumber(parts.Year, parts.Month, day));
  return true;
}

void ParseTime(int32_t time, TCVLParsedTime& parts) {
  // For example, 45,296,789 gives 754 minutes and a rest of 56,789, which is 12:34:56.789.
  const int32_t minutes = time / 60000;
  const int32_t rest = time % 60000;
  parts.Hour = minutes / 60;
  parts.Minute = minutes % 60;
  parts.Second = rest / 1000;
  parts.MSecond = rest % 1000;
}

bool MakeTime(const TCVLParsedTime& parts, int32_t& time) {
  time = 0;
  if (parts.Hour < 0 || parts.Hour > 23 || parts.Minute < 0 || parts.Minute > 59 || parts.Second < 0 ||
      parts.Second > 59 || parts.MSecond < 0 || parts.MSecond > 999)
    return false;
  time = parts.Hour * 3600000 + parts.Minute * 60000 + parts.Second * 1000 + parts.MSecond;
  return true;
}

void ParseTimeStamp(int64_t timeStamp, TCVLParsedTimeStamp& parts) {
  TCVLParsedDate date;
  TCVLParsedTime time;
  ParseDate(DateFromTimeStamp(timeStamp), date);
  ParseTime(TimeFromTimeStamp(timeStamp), time);
  parts =
      TCVLParsedTimeStamp{date.Year, date.Month, date.Day, time.Hour, time.Minute, time.Second, time.MSecond};
}

bool MakeTimeStamp(const TCVLParsedTimeStamp& parts, int64_t& timeStamp, bool clampDay) {
  timeStamp = 0;
  int32_t date = 0;
  int32_t time = 0;
  if (!MakeDate(TCVLParsedDate{parts.Year, parts.Month, parts.Day}, date, clampDay)) return false;
  if (!MakeTime(TCVLParsedTime{parts.Hour, parts.Minute, parts.Second, parts.MSecond}, time)) return false;
  timeStamp = DateToTimeStamp(date, false) + time;
  return true;
}

void ParseYearMonthInterval(int32_t interval, int32_t subType, TCVLParsedYearMonthInterval& parts) {
  switch (subType) {
    case kIntervalMonth:
      // An interval of 30 months reads as 30 months here, as 2 years under kIntervalYear with the
      // rest dropped, and as 2 years 6 months under both. Another subtype leaves parts untouched.
      parts.Years = 0;
      parts.Months = interval;
      break;
    case kIntervalYear:
      parts.Years = interval / 12;
      parts.Months = 0;
      break;
    case kIntervalYear | kIntervalMonth:
      parts.Years = interval / 12;
      parts.Months = interval % 12;
      break;
    default:
      break;
  }
}

bool MakeYearMonthInterval(const TCVLParsedYearMonthInterval& parts, int32_t& interval) {
  const int64_t months = int64_t{parts.Years} * 12 + parts.Months;
  interval = 0;
  // The sum is made in 64 bits, so a total that does not survive the cast back is refused. Months
  // above 11 simply carry: 1 year 14 months is 26.
  if (months != static_cast<int32_t>(months)) return false;
  interval = static_cast<int32_t>(months);
  return true;
}

void ParseDayTimeInterval(int64_t interval, int32_t subType, TCVLParsedDayTimeInterval& parts) {
  int64_t fields[5];
  datetime_impl::SplitDayTime(interval, subType, fields);
  parts.Days = fields[0];
  parts.Hours = fields[1];
  parts.Minutes = fields[2];
  parts.Seconds = fields[3];
  parts.MSeconds = fields[4];
}

bool MakeDayTimeInterval(const TCVLParsedDayTimeInterval& parts, int64_t& interval) {
  // The order of the fields must match the one ParseDayTimeInterval reads back.
  const int64_t fields[5] = {parts.Days, parts.Hours, parts.Minutes, parts.Seconds, parts.MSeconds};
  return datetime_impl::JoinDayTime(fields, interval);
}

}  // namespace cvl
