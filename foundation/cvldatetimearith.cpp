// Normalisation of split values and the interval arithmetic of cvldatetime.h.
#include <limits>
#include <string>

#include "foundation/cvldatetime.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlstring.h"
#include "foundation/cvltypefunc.h"
#include "foundation/internal/cvldatetimeimpl.h"

namespace cvl {

using datetime_impl::FloorDiv;
using datetime_impl::FloorMod;
using datetime_impl::MonthLength;

namespace {

constexpr int64_t kCycleDays = 146097;  // days of 400 Gregorian years (4,800 months)

// A date being normalised, wide enough that no part overflows.
struct WideDate {
  int64_t Year;
  int64_t Month;
  int64_t Day;

  // Month must already lie in 1 to 12, because it indexes the month length table directly.
  // NormaliseMonth therefore runs before the day routines.
  int32_t Length() const { return MonthLength(Year, static_cast<int32_t>(Month)); }
  void NextMonth() {
    if (++Month > 12) {
      Month = 1;
      ++Year;
    }
  }
  void PreviousMonth() {
    if (--Month < 1) {
      Month = 12;
      --Year;
    }
  }
  // Month into 1 to 12, carrying whole years.
  void NormaliseMonth() {
    // Shifting to a zero-based month makes December stay in its own year. Month 0 gives
    // FloorDiv(-1, 12) = -1 and FloorMod = 11, so it becomes month 12 of the year before; month 14
    // becomes month 2 of the year after. Year must be updated first, since the next line
    // overwrites Month.
    Year += FloorDiv(Month - 1, 12);
    Month = FloorMod(Month - 1, 12) + 1;
  }
  // A day below 1 borrows the lengths of the months before. 4,800 months
  // always hold 146,097 days, so whole cycles are taken at once.
  void BorrowDays() {
    // Taking whole cycles first bounds the loop below to about 4,800 months. Day -300,000 gives 2
    // cycles, so Day becomes -7,806 and Year drops by 800; month lengths repeat every 400 years,
    // so Month needs no change.
    if (Day < -kCycleDays) {
      const int64_t cycles = -Day / kCycleDays;
      Day += cycles * kCycleDays;
      Year -= cycles * 400;
    }
    while (Day < 1) {
      // The step back comes first because the borrowed days belong to the earlier month: day 0 of
      // March becomes the last day of February.
      PreviousMonth();
      Day += Length();
    }
  }
  // A day beyond the month's end is clamped, or carried into the months after.
  void CarryDays(bool clampDay) {
    if (Day > Length() && clampDay) {
      Day = Length();
      return;
    }
    // The margin of 31 keeps Day at 31 or more after the cycles are removed, so this shortcut
    // can't push it below 1. Day 146,129 gives one cycle and leaves 32.
    if (Day > kCycleDays + 31) {
      const int64_t cycles = (Day - 31) / kCycleDays;
      Day -= cycles * kCycleDays;
      Year += cycles * 400;
    }
    while (Day > Length()) {
      Day -= Length();
      NextMonth();
    }
  }
  // Adds days one at a time: a day that passes the month's end moves into the
  // next month, so a day already past the end is not clamped afterwards.
  void AddCarriedDays(int64_t count) {
    while (count > 0) {
      const int64_t length = Length();
      if (Day > length) {
        // Uses up one day of the count and keeps the excess over the month's end: 31 February of a
        // 28-day year plus one day becomes 31 + 1 - 28 = 4 March.
        Day = Day + 1 - length;
        --count;
        NextMonth();
        continue;
      }
      if (count <= length - Day) {
        Day += count;
        return;
      }
      // Reaching the first of the next month costs the days left in this month plus one. For 30
      // January plus 5 days that is 2, leaving 3 to add to 1 February, which ends on 4 February.
      count -= length - Day + 1;
      Day = 1;
      NextMonth();
      // Day is 1 here, so skipping whole 400-year cycles lands on the same day of the same month,
      // and the loop then walks less than one cycle.
      if (count >= kCycleDays) {
        const int64_t cycles = count / kCycleDays;
        count -= cycles * kCycleDays;
        Year += cycles * 400;
      }
    }
  }
};

// Time parts into their ranges with floor carries; returns the hour, which
// is left unbounded.
int64_t NormaliseTime(int64_t hour, int64_t& minute, int64_t& second, int64_t& msecond) {
  // The order runs from the smallest part up, since each carry feeds the next part. With all other
  // parts zero, -1 ms becomes 999 ms, second 59, minute 59 and hour -1.
  second += FloorDiv(msecond, 1000);
  msecond = FloorMod(msecond, 1000);
  minute += FloorDiv(second, 60);
  second = FloorMod(second, 60);
  hour += FloorDiv(minute, 60);
  minute = FloorMod(minute, 60);
  return hour;
}

// Takes 64 bits so that a day number too large for a Date can be tested before it is narrowed.
bool ValidDate(int64_t date) {
  return date >= 1 && date <= kMaxDate;
}

// The date moved by a number of months, the day clamped to the target
// month's end; 0 when there is no date or the result leaves the range.
int32_t ShiftDateByMonths(int32_t date, int64_t months) {
  if (date < 1) return 0;
  TCVLParsedDate parts;
  ParseDate(date, parts);
  // Counts months from year 0, so January of year 1 is 12 and December of year 100,000 is
  // 1,200,011. The range test on this total comes before the narrowing casts and keeps it
  // positive, which lets plain division split it. 2024-01-31 plus one month gives 24,289, which is
  // year 2024, month 2, and the day is clamped to 29.
  const int64_t total = int64_t{parts.Year} * 12 + (parts.Month - 1) + months;
  if (total < 12 || total > int64_t{100000} * 12 + 11) return 0;
  const TCVLParsedDate moved{static_cast<int32_t>(total / 12), static_cast<int32_t>(total % 12 + 1),
                             parts.Day};
  int32_t result = 0;
  MakeDate(moved, result, true);
  return result;
}

int64_t ShiftTimeStampByMonths(int64_t timeStamp, int64_t months) {
  const int32_t date = DateFromTimeStamp(timeStamp);
  if (date < 1) return 0;
  const int32_t moved = ShiftDateByMonths(date, months);
  if (moved == 0) return 0;
  // Only the date part moves; the time of day is carried over unchanged.
  return DateToTimeStamp(moved, false) + TimeFromTimeStamp(timeStamp);
}

int32_t ShiftTime(int32_t time, int64_t delta) {
  if (time < 0 || time >= kMSecsPerDay) return 0;
  // Reducing delta first keeps the sum from overflowing, and FloorMod lifts a negative sum into
  // the previous day's range: 00:15 less 45 minutes is -1,800,000 ms, which becomes 84,600,000, or
  // 23:30.
  return static_cast<int32_t>(FloorMod(time + delta % kMSecsPerDay, kMSecsPerDay));
}

int64_t ShiftTimeStamp(int64_t timeStamp, int64_t delta, bool subtract) {
  if (DateFromTimeStamp(timeStamp) < 1) return 0;
  int64_t result = 0;
  // Subtraction has its own branch because negating the smallest 64-bit delta would overflow.
  if (subtract ? __builtin_sub_overflow(timeStamp, delta, &result)
               : __builtin_add_overflow(timeStamp, delta, &result))
    return 0;
  // The quotient is checked in 64 bits, without going through the 32-bit DateFromTimeStamp, so a
  // far-off result can't wrap into a valid date.
  return ValidDate(result / kMSecsPerDay) ? result : 0;
}

[[noreturn]] void IntervalRangeError(int32_t dataType, int32_t subType) {
  throw ECVLException(1011,
                      FormatString(u"The value is out of the range of permissible values for the %s type",
                                   {DataTypeToString(dataType, subType)}));
}

[[noreturn]] void DivisionByZeroError() {
  throw ECVLException(1011, u"Division by zero");
}

int64_t CheckedProduct(int64_t value, int64_t factor, int32_t dataType, int32_t subType) {
  int64_t result = 0;
  if (__builtin_mul_overflow(value, factor, &result)) IntervalRangeError(dataType, subType);
  return result;
}

int64_t CheckedQuotient(int64_t value, int64_t divisor, int32_t dataType, int32_t subType) {
  if (divisor == 0) DivisionByZeroError();
  // The smallest 64-bit value divided by -1 is the one quotient that does not fit in 64 bits, and
  // computing it would be undefined behaviour.
  if (divisor == -1 && value == std::numeric_limits<int64_t>::min()) IntervalRangeError(dataType, subType);
  return value / divisor;
}

int32_t CheckedYearMonth(int64_t months, int32_t subType) {
  // A value that changes when narrowed to 32 bits and widened again does not fit the interval.
  if (months != static_cast<int32_t>(months)) IntervalRangeError(kTypeYearMonthInterval, subType);
  return static_cast<int32_t>(months);
}

}  // namespace

// ---------------------------------------------------------------------------
// Normalising

void AdjustParsedDate(TCVLParsedDate& parts, bool clampDay) {
  WideDate d{parts.Year, parts.Month, parts.Day};
  d.NormaliseMonth();
  // After the borrow Day is at least 1, so the carry only has to deal with the upper end. For 31
  // February 2023 it gives 28 February with clampDay and 3 March without.
  d.BorrowDays();
  d.CarryDays(clampDay);
  parts = TCVLParsedDate{static_cast<int32_t>(d.Year), static_cast<int32_t>(d.Month),
                         static_cast<int32_t>(d.Day)};
}

void AdjustParsedTime(TCVLParsedTime& parts) {
  int64_t minute = parts.Minute;
  int64_t second = parts.Second;
  int64_t msecond = parts.MSecond;
  const int64_t hour = NormaliseTime(parts.Hour, minute, second, msecond);
  parts = TCVLParsedTime{static_cast<int32_t>(hour), static_cast<int32_t>(minute),
                         static_cast<int32_t>(second), static_cast<int32_t>(msecond)};
}

void AdjustParsedTimeStamp(TCVLParsedTimeStamp& parts, bool clampDay) {
  int64_t minute = parts.Minute;
  int64_t second = parts.Second;
  int64_t msecond = parts.MSecond;
  int64_t hour = NormaliseTime(parts.Hour, minute, second, msecond);
  // Hours below zero borrow a day: hour -1 gives -1 carried day and hour 23.
  const int64_t carriedDays = FloorDiv(hour, 24);
  hour = FloorMod(hour, 24);
  WideDate d{parts.Year, parts.Month, parts.Day};
  d.NormaliseMonth();
  // Negative and positive day carries take different paths. A negative one joins Day before the
  // borrow. A positive one must not simply be added, because clampDay would then pull 31 January
  // plus one day back to 31 January; AddCarriedDays moves it to 1 February instead.
  if (carriedDays < 0) d.Day += carriedDays;
  d.BorrowDays();
  if (carriedDays > 0) d.AddCarriedDays(carriedDays);
  d.CarryDays(clampDay);
  parts = TCVLParsedTimeStamp{static_cast<int32_t>(d.Year), static_cast<int32_t>(d.Month),
                              static_cast<int32_t>(d.Day),  static_cast<int32_t>(hour),
                              static_cast<int32_t>(minute), static_cast<int32_t>(second),
                              static_cast<int32_t>(msecond)};
}

// ---------------------------------------------------------------------------
// Adding and subtracting intervals

int32_t AddYearMonthIntervalToDate(int32_t date, int32_t interval, int32_t subType) {
  // An invalid subtype truncates the interval to 0 months, so a valid date comes back unchanged.
  return ShiftDateByMonths(date, datetime_impl::TruncateYearMonth(interval, subType));
}

int32_t SubtractYearMonthIntervalFromDate(int32_t date, int32_t interval, int32_t subType) {
  // The truncated interval is 64-bit, so negating the smallest 32-bit interval can't overflow.
  return ShiftDateByMonths(date, -datetime_impl::TruncateYearMonth(interval, subType));
}

int64_t AddYearMonthIntervalToTimeStamp(int64_t timeStamp, int32_t interval, int32_t subType) {
  return ShiftTimeStampByMonths(timeStamp, datetime_impl::TruncateYearMonth(interval, subType));
}

int64_t SubtractYearMonthIntervalFromTimeStamp(int64_t timeStamp, int32_t interval, int32_t subType) {
  return ShiftTimeStampByMonths(timeStamp, -datetime_impl::TruncateYearMonth(interval, subType));
}

int32_t AddDayTimeIntervalToTime(int32_t time, int64_t interval, int32_t subType) {
  return ShiftTime(time, datetime_impl::TruncateDayTime(interval, subType) % kMSecsPerDay);
}

int32_t SubtractDayTimeIntervalFromTime(int32_t time, int64_t interval, int32_t subType) {
  // The remainder is taken before the sign is changed; it is always smaller than a day, so the
  // negation can't overflow.
  return ShiftTime(time, -(datetime_impl::TruncateDayTime(interval, subType) % kMSecsPerDay));
}

int64_t AddDayTimeIntervalToTimeStamp(int64_t timeStamp, int64_t interval, int32_t subType) {
  return ShiftTimeStamp(timeStamp, datetime_impl::TruncateDayTime(interval, subType), false);
}

int64_t SubtractDayTimeIntervalFromTimeStamp(int64_t timeStamp, int64_t interval, int32_t subType) {
  return ShiftTimeStamp(timeStamp, datetime_impl::TruncateDayTime(interval, subType), true);
}

// ---------------------------------------------------------------------------
// Differences

int64_t SubtractDateFromDateAsDayTimeInterval(int32_t date1, int32_t date2, int32_t subType) {
  // Widening before the subtraction keeps both the difference and its product with the day length
  // inside 64 bits.
  return datetime_impl::TruncateDayTime((int64_t{date1} - date2) * kMSecsPerDay, subType);
}

int32_t SubtractDateFromDateAsYearMonthInterval(int32_t date1, int32_t date2, int32_t subType) {
  // The result stays in months even for a year subtype: a difference of 23 months becomes 12, not
  // 1. From 31 January to 1 February counts as one month.
  return static_cast<int32_t>(
      datetime_impl::TruncateYearMonth(int64_t{DateToMonths(date1)} - DateToMonths(date2), subType));
}

int64_t SubtractTimeFromTimeAsDayTimeInterval(int32_t time1, int32_t time2, int32_t subType) {
  return datetime_impl::TruncateDayTime(int64_t{time1} - time2, subType);
}

int64_t SubtractTimeStampFromTimeStampAsDayTimeInterval(int64_t timeStamp1, int64_t timeStamp2,
                                                        int32_t subType) {
  int64_t difference = 0;
  // A difference too large for 64 bits gives 0 rather than an error, unlike the scaling functions.
  if (__builtin_sub_overflow(timeStamp1, timeStamp2, &difference)) return 0;
  return datetime_impl::TruncateDayTime(difference, subType);
}

// ---------------------------------------------------------------------------
// Scaling

int32_t MultiplyYearMonthInterval(int32_t interval, int32_t subType, int64_t factor) {
  if (!datetime_impl::IsYearMonthSubType(subType)) return interval;
  // Parts below the subtype's unit are dropped before scaling, so they can't add up to a whole
  // unit in the product. A whole factor keeps the product on the unit, so no second truncation is
  // needed.
  const int64_t whole = datetime_impl::TruncateYearMonth(interval, subType);
  return CheckedYearMonth(CheckedProduct(whole, factor, kTypeYearMonthInterval, subType), subType);
}

int32_t DivideYearMonthInterval(int32_t interval, int32_t subType, int64_t divisor) {
  // Tested ahead of the subtype, so a zero divisor raises the error even where the interval would
  // be returned unchanged.
  if (divisor == 0) DivisionByZeroError();
  if (!datetime_impl::IsYearMonthSubType(subType)) return interval;
  const int64_t whole = datetime_impl::TruncateYearMonth(interval, subType);
  const int64_t quotient = CheckedQuotient(whole, divisor, kTypeYearMonthInterval, subType);
  // A quotient can fall between units: 3 years divided by 2 is 18 months, which a year subtype
  // cuts to 12. The narrowing check also catches the smallest 32-bit interval divided by -1.
  return CheckedYearMonth(datetime_impl::TruncateYearMonth(quotient, subType), subType);
}

int64_t MultiplyDayTimeInterval(int64_t interval, int32_t subType, int64_t factor) {
  if (!datetime_impl::IsDayTimeSubType(subType)) return interval;
  return CheckedProduct(datetime_impl::TruncateDayTime(interval, subType), factor, kTypeDayTimeInterval,
                        subType);
}

int64_t DivideDayTimeInterval(int64_t interval, int32_t subType, int64_t divisor) {
  if (divisor == 0) DivisionByZeroError();
  if (!datetime_impl::IsDayTimeSubType(subType)) return interval;
  const int64_t whole = datetime_impl::TruncateDayTime(interval, subType);
  // Truncated again because the quotient may hold a fraction of the trailing unit: 3 hours divided
  // by 2 is 90 minutes, which is cut to 1 hour when hours are the trailing part.
  return datetime_impl::TruncateDayTime(CheckedQuotient(whole, divisor, kTypeDayTimeInterval, subType),
                                        subType);
}

}  // namespace cvl
