/*
 * Checks clock readings, the conversion between native floating-point date-times and engine
 * timestamps, and the calendar helpers against known numbers. Engine dates count days from
 * 0001-01-01 as day 1, times count milliseconds within a day, and a timestamp is day times
 * 86,400,000 plus time, with 0 standing for no value. The clock test swaps the process-wide source
 * through a scoped object, so code running at the same time would see the false readings. The
 * other tests feed tables of cases to functions that work on plain values.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>

#include "datetime_support.h"
#include "foundation/cvlclock.h"
#include "foundation/cvldatetime.h"
#include "foundation/cvlnumtext.h"

namespace cvl {
namespace {

using test::D;

// 64 bits wide so that products with it are too: a present-day date, near day 739,000, gives about
// 6.4e13 ms, far beyond 32 bits.
constexpr int64_t kDayMs = 86400000;

// Puts a fixed clock in place of the process-wide one for the lifetime of the
// object.
class FixedClock {
 public:
  // SetClockSource hands back the source it replaces, which is kept for the destructor. The lambda
  // captures both readings by value, so it does not depend on the arguments' lifetime.
  FixedClock(TCVLParsedTimeStamp local, TCVLParsedTimeStamp utc)
      : FPrevious(Environment().SetClockSource([local, utc](bool UTC) { return UTC ? utc : local; })) {}
  // Restores whatever was installed before, so nested instances have to end in reverse order of
  // their creation, as block scopes ensure.
  ~FixedClock() { Environment().SetClockSource(FPrevious); }
  // A copy would restore the saved source a second time, perhaps over one installed later.
  FixedClock(const FixedClock&) = delete;
  FixedClock& operator=(const FixedClock&) = delete;

 private:
  TCVLClockSource FPrevious;
};

TEST(ClockTest, ReadsTheInstalledSourceAndRestoresTheSystemClock) {
  {
    // Local time is an hour ahead and already past midnight, so confusing the two readings would
    // change the date from 1 March to 28 February.
    FixedClock clock({2026, 3, 1, 0, 30, 15, 250}, {2026, 2, 28, 23, 30, 15, 250});
    EXPECT_EQ(CurrentDate(false), D(2026, 3, 1));
    EXPECT_EQ(CurrentDate(true), D(2026, 2, 28));
    EXPECT_EQ(CurrentTime(false), 30 * 60000 + 15250);
    EXPECT_EQ(CurrentTimeStamp(true), D(2026, 2, 28) * kDayMs + 23 * 3600000 + 30 * 60000 + 15250);
    EXPECT_EQ(GetCurrentYear(), 2026);
  }
  {
    // A reading that cannot be composed (a leap second) gives 0.
    FixedClock clock({2016, 12, 31, 23, 59, 60, 0}, {2016, 12, 31, 23, 59, 60, 0});
    EXPECT_EQ(CurrentTime(false), 0);
    EXPECT_EQ(CurrentTimeStamp(false), 0);
    // The date needs just year, month and day, so it survives the second that turns time and
    // timestamp into 0.
    EXPECT_EQ(CurrentDate(false), D(2016, 12, 31));
  }
  // Back on the system clock: UTC now, from the Unix epoch (engine day 719,163).
  const int64_t unixMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
  const int64_t expected = int64_t{719163} * kDayMs + unixMs;
  // The two clocks are read one after the other, hence the tolerance of 2,000 ms. Values of this
  // size convert to double without loss.
  EXPECT_NEAR(static_cast<double>(CurrentTimeStamp(true)), static_cast<double>(expected), 2000.0);
  EXPECT_EQ(CurrentDate(true), DateFromTimeStamp(CurrentTimeStamp(true)));
}

TEST(NativeDateTimeTest, FromNative) {
  struct Case {
    double value;
    int64_t timeStamp;
  };
  // Day 693,594 is 1899-12-30, the zero of the native form.
  const int64_t epoch = int64_t{693594} * kDayMs;
  // The sign applies to the whole days, while the fraction always runs forwards from midnight:
  // -1.25 is one day back plus 6 hours, and -0.25 equals 0.25. Values that are not finite or lie
  // out of range give 0.
  const Case cases[] = {
      {0.0, epoch},
      {0.25, epoch + 21600000},
      {1.0, epoch + kDayMs},
      {-1.25, epoch - kDayMs + 21600000},  // 1899-12-29 06:00
      {-0.25, epoch + 21600000},           // 1899-12-30 06:00
      {-693593.0, kDayMs},                 // 0001-01-01
      {0.5 / kDayMs, epoch},               // half a millisecond: tie to even
      {1.5 / kDayMs, epoch + 2},
      {std::nan(""), 0},
      {std::numeric_limits<double>::infinity(), 0},
      {1e300, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NativeDateTimeToTimeStamp(c.value), c.timeStamp) << c.value;
    if (c.timeStamp != 0) {
      EXPECT_EQ(NativeDateToDate(c.value), DateFromTimeStamp(c.timeStamp)) << c.value;
      EXPECT_EQ(NativeTimeToTime(c.value), TimeFromTimeStamp(c.timeStamp)) << c.value;
    }
  }
  EXPECT_EQ(NativeDateToDate(-1.25), 693593);
  EXPECT_EQ(NativeTimeToTime(-1.25), 21600000);
}

TEST(NativeDateTimeTest, ToNativeAndInvalidValues) {
  EXPECT_EQ(TimeStampToNativeDateTime(21600000), 0.25);  // a time only
  // Before the native zero the fraction is subtracted from the day: day 693,593 is -1, and 06:00
  // makes it -1.25.
  EXPECT_EQ(TimeStampToNativeDateTime(int64_t{693593} * kDayMs + 21600000), -1.25);
  EXPECT_EQ(TimeStampToNativeDateTime(int64_t{693596} * kDayMs + 43200000), 2.5);
  EXPECT_EQ(DateToNativeDate(693595), 1.0);
  EXPECT_EQ(DateToNativeDate(1), -693593.0);
  EXPECT_EQ(TimeToNativeTime(64800000), 0.75);
  // Round trip through the native form keeps the millisecond.
  const int64_t t = int64_t{D(2024, 2, 29)} * kDayMs + 12345678;
  EXPECT_EQ(NativeDateTimeToTimeStamp(TimeStampToNativeDateTime(t)), t);

  // These conversions throw, whereas the opposite direction answers 0 for a value it cannot
  // convert.
  EXPECT_THROW(DateToNativeDate(0), EConvertError);
  EXPECT_THROW(DateToNativeDate(-3), EConvertError);
  EXPECT_THROW(TimeToNativeTime(kDayMs), EConvertError);
  EXPECT_THROW(TimeToNativeTime(-1), EConvertError);
  EXPECT_THROW(TimeStampToNativeDateTime(-5), EConvertError);
}

TEST(CalendarTest, MillisecondsAndSecondsBetween) {
  struct Ms {
    int32_t time, mseconds, expected;
  };
  const int32_t t = 10 * 3600000 + 20 * 60000 + 30456;
  // With 456 ms in t, setting 0 gives t - 456 and setting 999 gives t + 543. A count outside 0 to
  // 999, or a time of a full day, clears the whole time to 0.
  for (const Ms& c :
       {Ms{t, 0, t - 456}, Ms{t, 999, t + 543}, Ms{t, 1000, 0}, Ms{t, -1, 0}, Ms{kDayMs, 5, 0}}) {
    int32_t time = c.time;
    SetMilliSeconds(time, c.mseconds);
    EXPECT_EQ(time, c.expected) << c.mseconds;
  }
  const int64_t ts = int64_t{D(2024, 1, 1)} * kDayMs;
  EXPECT_EQ(GetSecondsBetween(ts, ts + 1999), 1);
  EXPECT_EQ(GetSecondsBetween(ts + 1999, ts), -1);
  // The distance, 2^64 - 1 ms, does not fit int64_t, but its thousandth does. Max / 500 truncates
  // to the same number.
  EXPECT_EQ(GetSecondsBetween(std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()),
            std::numeric_limits<int64_t>::max() / 500);
}

TEST(CalendarTest, WeekDaysMonthEndsAndOrdinalWeekDays) {
  EXPECT_EQ(ISODayOfWeek(1), 1);
  EXPECT_EQ(ISODayOfWeek(7), 7);
  EXPECT_EQ(ISODayOfWeek(D(2021, 1, 3)), 7);
  EXPECT_EQ(ISODayOfWeek(D(2024, 1, 5)), 5);
  EXPECT_EQ(ISODayOfYear(D(2020, 12, 31)), 366);
  EXPECT_EQ(ISODayOfYear(D(2021, 1, 1)), 1);
  EXPECT_EQ(ISODayOfYear(0), 0);

  struct Last {
    int32_t date, last;
  };
  for (const Last& c : {Last{D(2020, 2, 10), D(2020, 2, 29)}, Last{D(2021, 12, 5), D(2021, 12, 31)},
                        Last{D(2021, 2, 28), D(2021, 2, 28)}, Last{D(100000, 12, 5), kMaxDate}, Last{0, 0}})
    EXPECT_EQ(LastDayOfMonth(c.date), c.last) << c.date;

  struct Ordinal {
    int32_t date, occurrence, dayOfWeek;
    bool expected;
  };
  // Occurrence 5 means the last such weekday: the Tuesdays of May 2021 are 4, 11, 18 and 25, so
  // the 25th matches both 4 and 5. Occurrences 0 and 6 match nothing.
  const Ordinal cases[] = {
      {D(2021, 5, 11), 2, 2, true},  {D(2021, 5, 4), 2, 2, false},  {D(2021, 5, 25), 5, 2, true},
      {D(2021, 5, 25), 4, 2, true},  {D(2021, 5, 18), 5, 2, false}, {D(2021, 5, 4), 1, 2, true},
      {D(2021, 5, 11), 2, 3, false}, {D(2021, 5, 11), 0, 2, false}, {D(2021, 5, 11), 6, 2, false},
      {D(2021, 2, 22), 4, 1, true},  {D(2021, 2, 22), 5, 1, true},  {0, 1, 1, false},
  };
  for (const Ordinal& c : cases)
    EXPECT_EQ(IsDayofMonth(c.date, c.occurrence, c.dayOfWeek), c.expected)
        << c.date << ' ' << c.occurrence << ' ' << c.dayOfWeek;
}

TEST(CalendarTest, ISOWeeksAtYearBoundaries) {
  // An ISO year starts on the Monday of the week that holds 4 January, so 2020 begins on 30
  // December 2019.
  EXPECT_EQ(ISOBeginOfYear(2021), D(2021, 1, 4));
  EXPECT_EQ(ISOBeginOfYear(2020), D(2019, 12, 30));
  EXPECT_EQ(ISOBeginOfYear(1), 1);
  EXPECT_EQ(ISOBeginOfYear(0), 0);
  struct Week {
    int32_t date, week;
  };
  // Days around New Year can belong to the neighbouring ISO year. Day 365, 31 December of year 1,
  // is 52 * 7 + 1 and thus a Monday, which opens week 1 of year 2.
  const Week cases[] = {
      {D(2021, 1, 3), 53},
      {D(2021, 1, 4), 1},
      {D(2020, 12, 31), 53},
      {D(2024, 12, 30), 1},
      {D(2026, 1, 1), 1},
      {D(2016, 1, 3), 53},
      {D(2008, 12, 29), 1},
      {D(2010, 1, 3), 53},
      {D(1, 1, 1), 1},
      {D(1, 12, 31), 1},
      {D(9999, 12, 31), 52},
      {D(2020, 12, 28), 53},
      {0, 0},
  };
  for (const Week& c : cases) EXPECT_EQ(ISOWeekNumber(c.date), c.week) << c.date;

  // Weeks advance on Mondays and restart at 1 on the first day of each ISO
  // year, over a whole 400-year cycle and at the end of the range.
  for (int32_t start : {D(1999, 12, 1), kMaxDate - 800}) {
    // 400 Gregorian years are 146,097 days, exactly 20,871 weeks, after which weekdays and dates
    // repeat together.
    const int32_t end = start == kMaxDate - 800 ? kMaxDate : start + 146097;
    for (int32_t date = start + 1; date <= end; ++date) {
      TCVLParsedDate parts;
      ParseDate(date, parts);
      // The next year is asked too, because its first ISO week may begin in late December.
      const bool isoYearStarts = date == ISOBeginOfYear(parts.Year) || date == ISOBeginOfYear(parts.Year + 1);
      const int32_t previous = ISOWeekNumber(date - 1);
      const int32_t expected = isoYearStarts ? 1 : (ISODayOfWeek(date) == 1 ? previous + 1 : previous);
      ASSERT_EQ(ISOWeekNumber(date), expected) << date;
      ASSERT_LE(expected, 53);
    }
  }
}

}  // namespace
}  // namespace cvl
