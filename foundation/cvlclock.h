// Clock, native date-time and calendar helpers.
//
// The current date and time come from the clock of an environment
// (cvlenv.h): the one an engine hands down, or the process-wide Environment()
// for code that has none. A clock is the operating system's unless a test has
// put a fixed source in its place.
// The native date-time is the floating day count that the dataset components
// use: days since 1899-12-30 (engine day 693,594), the fraction being the time
// of day; a negative value counts days before that date, and its fraction,
// taken without sign, is still the time of day (−1.25 is 1899-12-29 06:00).
// Days of the week are numbered 1 Monday to 7 Sunday; engine day 1
// (0001-01-01) is a Monday.
//
// Every routine is safe from any thread.
#pragma once

#include <cstdint>

#include "foundation/cvldatetime.h"
#include "foundation/cvlenv.h"

namespace cvl {

// The current value of Env's clock; a reading that cannot be composed
// gives 0.

int32_t CurrentDate(bool UTC, const TCVLEnvironment& Env = Environment());
int32_t CurrentTime(bool UTC, const TCVLEnvironment& Env = Environment());
int64_t CurrentTimeStamp(bool UTC, const TCVLEnvironment& Env = Environment());
/// The year of today's local date.
int32_t GetCurrentYear(const TCVLEnvironment& Env = Environment());

// Native date-time to engine values: the value is rounded to whole
// milliseconds (a tie to even); a value that is not a finite number or lies
// beyond the 64-bit millisecond range gives 0.

int64_t NativeDateTimeToTimeStamp(double value);
int32_t NativeDateToDate(double value);
int32_t NativeTimeToTime(double value);

// Engine values to native date-time. A timestamp that holds a time only is
// taken on 1899-12-30. A date of 0 or less, or a time outside 0 to
// 86,399,999, raises EConvertError.

double TimeStampToNativeDateTime(int64_t timeStamp);
double DateToNativeDate(int32_t date);
double TimeToNativeTime(int32_t time);

/// Replaces the milliseconds of time; an mseconds outside 0 to 999 (or a time
/// outside the day) leaves time at 0.
void SetMilliSeconds(int32_t& time, int32_t mseconds);
/// (timeStamp2 − timeStamp1) div 1,000: positive when the second is later.
int64_t GetSecondsBetween(int64_t timeStamp1, int64_t timeStamp2);

// Calendar helpers; a date outside 1 to 36,524,250 gives 0 (False for
// IsDayofMonth); ISODayOfWeek follows its formula for any day number.

/// The last date of the date's month.
int32_t LastDayOfMonth(int32_t date);
/// Whether date is the occurrence-th dayOfWeek of its month; occurrence 1 to
/// 4 counts from the start of the month, 5 means the last one.
bool IsDayofMonth(int32_t date, int32_t occurrence, int32_t dayOfWeek);
/// 1 Monday to 7 Sunday.
int32_t ISODayOfWeek(int32_t date);
/// The ordinal day of the calendar year (1 to 366).
int32_t ISODayOfYear(int32_t date);
/// The Monday of the week that holds January 4 of the year: the first day of
/// ISO week 1. Years 1 to 100,001; 0 for any other year.
int32_t ISOBeginOfYear(int32_t year);
/// The ISO week (1 to 53) in which the date lies.
int32_t ISOWeekNumber(int32_t date);

}  // namespace cvl
