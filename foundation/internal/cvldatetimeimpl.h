// Internal helpers shared by the date and time units (cvldatetime, cvlclock,
// cvlliteral, cvlformat): month lengths without range checks, day numbers of
// any year, floor division, and the interval subtypes and their units.
// Not for use outside those units. Pure functions; safe from any thread.
#pragma once

#include <cstdint>

#include "foundation/cvltype.h"

namespace cvl::datetime_impl {

/// Day-time fields in order Day, Hour, Minute, Second, MSecond: their subtype
/// bits and their units in milliseconds.
inline constexpr int32_t kDayTimeBits[5] = {kIntervalDay, kIntervalHour, kIntervalMinute, kIntervalSecond,
                                            kIntervalMSecond};
inline constexpr int64_t kDayTimeUnits[5] = {86400000, 3600000, 60000, 1000, 1};

bool IsLeap(int64_t year);
/// Days of month 1 to 12 in the year (any year, the Gregorian rule).
int32_t MonthLength(int64_t year, int32_t month);
/// Day number of a date in the proleptic calendar, without range checks;
/// year at least 1, month 1 to 12.
int64_t DayNumber(int64_t year, int32_t month, int64_t day);

int64_t FloorDiv(int64_t a, int64_t b);
int64_t FloorMod(int64_t a, int64_t b);

bool IsYearMonthSubType(int32_t subType);
bool IsDayTimeSubType(int32_t subType);
/// Index (0 Day … 4 MSecond) of the leading and trailing part of a valid
/// day-time subtype.
int LeadingDayTimeField(int32_t subType);
int TrailingDayTimeField(int32_t subType);

/// Splits milliseconds by the subtype: the leading field takes the whole
/// quotient, the rest below the trailing unit is dropped; all zero for an
/// invalid subtype.
void SplitDayTime(int64_t interval, int32_t subType, int64_t fields[5]);
/// The sum of the fields times their units; false when it overflows.
bool JoinDayTime(const int64_t fields[5], int64_t& interval);

/// The interval truncated toward zero to whole units of the subtype's
/// trailing part; 0 for an invalid subtype.
int64_t TruncateYearMonth(int64_t months, int32_t subType);
int64_t TruncateDayTime(int64_t interval, int32_t subType);

}  // namespace cvl::datetime_impl
