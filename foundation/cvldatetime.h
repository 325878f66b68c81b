// Date, time and interval arithmetic.
//
// The engine keeps temporal values as plain integers and does all calendar
// arithmetic itself, in the proleptic Gregorian calendar:
//   Date                 32-bit day number, 0001-01-01 is day 1; valid for the
//                        years 1 to 100,000 (days 1 to 36,524,250); 0 = no date
//   Time                 32-bit milliseconds since midnight (0 to 86,399,999)
//   Timestamp            64-bit Date × 86,400,000 + Time
//   Year-month interval  32-bit number of months
//   Day-time interval    64-bit number of milliseconds
// An interval's subtype (cvltype.h) names its leading and trailing parts.
// Values are split into the Parsed records, combined part by part, brought
// back into range by the Adjust operations and composed again by Make.
//
// "div" and "mod" in the comments truncate toward zero. Every routine is a
// pure function without state; safe from any thread.
#pragma once

#include <cstdint>

namespace cvl {

/// A date split into its parts.
struct TCVLParsedDate {
  int32_t Year = 0;
  int32_t Month = 0;
  int32_t Day = 0;
};

/// A time of day split into its parts.
struct TCVLParsedTime {
  int32_t Hour = 0;
  int32_t Minute = 0;
  int32_t Second = 0;
  int32_t MSecond = 0;
};

/// A timestamp split into its parts.
struct TCVLParsedTimeStamp {
  int32_t Year = 0;
  int32_t Month = 0;
  int32_t Day = 0;
  int32_t Hour = 0;
  int32_t Minute = 0;
  int32_t Second = 0;
  int32_t MSecond = 0;
};

/// A year-month interval split by its subtype.
struct TCVLParsedYearMonthInterval {
  int32_t Years = 0;
  int32_t Months = 0;
};

/// A day-time interval split by its subtype; the leading part takes the
/// whole quotient, so it may exceed its usual range (25 hours). Days are
/// 64-bit like the other parts: an interval holds up to about 10^11 days.
struct TCVLParsedDayTimeInterval {
  int64_t Days = 0;
  int64_t Hours = 0;
  int64_t Minutes = 0;
  int64_t Seconds = 0;
  int64_t MSeconds = 0;
};

inline constexpr int64_t kMSecsPerDay = 86400000;
inline constexpr int32_t kMaxDate = 36524250;  ///< 100000-12-31

// Encodings.

/// Date × 86,400,000, or with endOfDay the day's last millisecond.
int64_t DateToTimeStamp(int32_t date, bool endOfDay);
int64_t TimeToTimeStamp(int32_t time);
/// TimeStamp div 86,400,000.
int32_t DateFromTimeStamp(int64_t timeStamp);
/// TimeStamp mod 86,400,000.
int32_t TimeFromTimeStamp(int64_t timeStamp);
/// Year × 12 + Month − 1 of the date.
int32_t DateToMonths(int32_t date);
bool IsLeapYear(int32_t year);

// Decomposing. A date of 0 or less gives all zeros; a negative time gives
// negative parts. An interval subtype that is not one of its kind's valid
// subtypes leaves a year-month record as it was and a day-time record zero.

void ParseDate(int32_t date, TCVLParsedDate& parts);
void ParseTime(int32_t time, TCVLParsedTime& parts);
void ParseTimeStamp(int64_t timeStamp, TCVLParsedTimeStamp& parts);
void ParseYearMonthInterval(int32_t interval, int32_t subType, TCVLParsedYearMonthInterval& parts);
void ParseDayTimeInterval(int64_t interval, int32_t subType, TCVLParsedDayTimeInterval& parts);

// Composing. Each clears its result first and answers whether the parts were
// valid. clampDay moves a day beyond the month's end to its last day.

bool MakeDate(const TCVLParsedDate& parts, int32_t& date, bool clampDay);
bool MakeTime(const TCVLParsedTime& parts, int32_t& time);
bool MakeTimeStamp(const TCVLParsedTimeStamp& parts, int64_t& timeStamp, bool clampDay);
/// False only when the interval does not fit in 32 bits.
bool MakeYearMonthInterval(const TCVLParsedYearMonthInterval& parts, int32_t& interval);
/// False only when the interval does not fit in 64 bits.
bool MakeDayTimeInterval(const TCVLParsedDayTimeInterval& parts, int64_t& interval);

// Normalising after part-by-part arithmetic.

void AdjustParsedDate(TCVLParsedDate& parts, bool clampDay);
/// Carries and borrows among milliseconds, seconds and minutes; the hour is
/// not brought into 0 to 23.
void AdjustParsedTime(TCVLParsedTime& parts);
void AdjustParsedTimeStamp(TCVLParsedTimeStamp& parts, bool clampDay);

// Arithmetic. The interval counts in whole units of its subtype's trailing
// part. A result outside the years 1 to 100,000 is 0, and so is any result
// computed from a date or timestamp that holds no date.

/// Year-month arithmetic keeps the day, clamped to the target month's end.
int32_t AddYearMonthIntervalToDate(int32_t date, int32_t interval, int32_t subType);
int64_t AddYearMonthIntervalToTimeStamp(int64_t timeStamp, int32_t interval, int32_t subType);
/// Wraps around midnight (23:30 plus 45 minutes is 00:15).
int32_t AddDayTimeIntervalToTime(int32_t time, int64_t interval, int32_t subType);
/// Elapsed time in milliseconds.
int64_t AddDayTimeIntervalToTimeStamp(int64_t timeStamp, int64_t interval, int32_t subType);
int32_t SubtractYearMonthIntervalFromDate(int32_t date, int32_t interval, int32_t subType);
int64_t SubtractYearMonthIntervalFromTimeStamp(int64_t timeStamp, int32_t interval, int32_t subType);
int32_t SubtractDayTimeIntervalFromTime(int32_t time, int64_t interval, int32_t subType);
int64_t SubtractDayTimeIntervalFromTimeStamp(int64_t timeStamp, int64_t interval, int32_t subType);

// Differences (first minus second), truncated toward zero to whole units of
// the wanted subtype's trailing part.

int64_t SubtractDateFromDateAsDayTimeInterval(int32_t date1, int32_t date2, int32_t subType);
/// Counts calendar months; the days of the month play no part.
int32_t SubtractDateFromDateAsYearMonthInterval(int32_t date1, int32_t date2, int32_t subType);
int64_t SubtractTimeFromTimeAsDayTimeInterval(int32_t time1, int32_t time2, int32_t subType);
int64_t SubtractTimeStampFromTimeStampAsDayTimeInterval(int64_t timeStamp1, int64_t timeStamp2,
                                                        int32_t subType);

// Scaling. The whole interval is scaled and truncated toward zero to its
// trailing part's unit; an invalid subtype returns the interval unchanged.
// Division by zero and a result that does not fit raise error 1011.

int32_t MultiplyYearMonthInterval(int32_t interval, int32_t subType, int64_t factor);
int32_t DivideYearMonthInterval(int32_t interval, int32_t subType, int64_t divisor);
int64_t MultiplyDayTimeInterval(int64_t interval, int32_t subType, int64_t factor);
int64_t DivideDayTimeInterval(int64_t interval, int32_t subType, int64_t divisor);

}  // namespace cvl
