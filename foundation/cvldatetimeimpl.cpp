/*
 * Provides the calendar and interval arithmetic that the public date routines build on. Day
 * numbers and month lengths come from two tables with a common-year and a leap-year row. Interval
 * subtypes are treated as bit sets: the highest and lowest parts present decide where splitting
 * starts and where truncation cuts. Functions that take an interval subtype check it first.
 */
#include "foundation/internal/cvldatetimeimpl.h"

namespace cvl::datetime_impl {

namespace {

constexpr int32_t kMonthLengths[2][12] = {
    {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};
constexpr int32_t kDaysBeforeMonth[2][12] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335},
};

}  // namespace

bool IsLeap(int64_t year) {
  // Century years are leap only when divisible by 400: 1900 is not, 2000 is.
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int32_t MonthLength(int64_t year, int32_t month) {
  return kMonthLengths[IsLeap(year) ? 1 : 0][month - 1];
}

int64_t DayNumber(int64_t year, int32_t month, int64_t day) {
  const int64_t y = year - 1;
  // Whole years before this one, plus their leap days, plus the days before the month. 2000-03-01
  // gives 730,119 + 60 + 1 = 730,180. The divisions truncate, so year must be at least 1.
  return y * 365 + y / 4 - y / 100 + y / 400 + kDaysBeforeMonth[IsLeap(year) ? 1 : 0][month - 1] + day;
}

int64_t FloorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  // Division truncates toward zero, so an inexact quotient of operands with opposite signs is one
  // too high: -1 / 12 gives 0 and becomes -1.
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

int64_t FloorMod(int64_t a, int64_t b) {
  return a - FloorDiv(a, b) * b;
}

bool IsYearMonthSubType(int32_t subType) {
  return subType == kIntervalYear || subType == kIntervalMonth || subType == (kIntervalYear | kIntervalMonth);
}

bool IsDayTimeSubType(int32_t subType) {
  // Contiguous runs of the five day-time bits.
  if (subType <= 0 || subType > 248 || subType % 8 != 0) return false;
  const int32_t bits = subType >> 3;  // 1 to 31
  const int32_t low = bits & -bits;   // trailing part
  // Adding the lowest bit carries through an unbroken run and clears it: 3 + 1 = 4 shares no bit
  // with 3. With a gap, 5 + 1 = 6 still shares bit 4 with 5, so the subtype is refused.
  return ((bits + low) & bits) == 0;  // no gap above it
}

int LeadingDayTimeField(int32_t subType) {
  for (int i = 0; i < 5; ++i)
    if (subType & kDayTimeBits[i]) return i;
  return 4;
}

int TrailingDayTimeField(int32_t subType) {
  for (int i = 4; i >= 0; --i)
    if (subType & kDayTimeBits[i]) return i;
  return 0;
}

void SplitDayTime(int64_t interval, int32_t subType, int64_t fields[5]) {
  for (int i = 0; i < 5; ++i) fields[i] = 0;
  if (!IsDayTimeSubType(subType)) return;
  const int lead = LeadingDayTimeField(subType);
  const int trail = TrailingDayTimeField(subType);
  int64_t rest = interval;
  for (int i = lead; i <= trail; ++i) {
    // The leading part is not limited, and what is smaller than the trailing unit is dropped. A
    // negative interval gives parts that are negative or zero.
    fields[i] = rest / kDayTimeUnits[i];
    rest %= kDayTimeUnits[i];
  }
}

bool JoinDayTime(const int64_t fields[5], int64_t& interval) {
  interval = 0;
  int64_t sum = 0;
  for (int i = 0; i < 5; ++i) {
    int64_t part = 0;
    if (__builtin_mul_overflow(fields[i], kDayTimeUnits[i], &part)) return false;
    if (__builtin_add_overflow(sum, part, &sum)) return false;
  }
  interval = sum;
  return true;
}

int64_t TruncateYearMonth(int64_t months, int32_t subType) {
  if (subType == kIntervalYear) return months / 12 * 12;
  if (IsYearMonthSubType(subType)) return months;
  return 0;
}

int64_t TruncateDayTime(int64_t interval, int32_t subType) {
  if (!IsDayTimeSubType(subType)) return 0;
  const int64_t unit = kDayTimeUnits[TrailingDayTimeField(subType)];
  // The remainder has the interval's sign, so this moves toward zero: -90 minutes cut to hours is
  // -60 minutes.
  return interval - interval % unit;
}

}  // namespace cvl::datetime_impl
