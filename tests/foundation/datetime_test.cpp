/*
 * Checks the date, time, timestamp and interval functions, largely through tables of inputs with
 * expected results. Dates are day numbers starting at 1 for 0001-01-01, times are milliseconds
 * since midnight, and a timestamp is the day number times 86,400,000 plus the time. The first
 * suites cover encoding, splitting and adjusting parts; the later ones add, subtract and scale
 * intervals under a subtype mask. Expected values there come from MakeDate and MakeTime through
 * the helpers, so a mistake in those two also shows up in the arithmetic tests. The tests share
 * constants but no changing state.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "datetime_support.h"
#include "foundation/cvldatetime.h"
#include "foundation/cvlerror.h"

namespace cvl {
namespace {

using test::D;
using test::T;

// Interval subtypes.
constexpr int32_t kMonth = 2, kYear = 4, kYearToMonth = 6;
// Each part has its own bit: day 128, hour 64, minute 32, second 16, millisecond 8. A range sets
// the bits of its first to its last part without a gap, so day to minute is 128 + 64 + 32 = 224.
constexpr int32_t kDay = 128, kDayToHour = 192, kDayToMinute = 224, kDayToMSecond = 248;
constexpr int32_t kHour = 64, kHourToMinute = 96, kHourToSecond = 112, kMinute = 32, kMinuteToSecond = 48;
constexpr int32_t kSecond = 16, kMSecond = 8;

// These are 64-bit so that products in the tables keep their value: 30 * kDayMs is 2,592,000,000,
// which is beyond int32_t.
constexpr int64_t kMinuteMs = 60000, kHourMs = 3600000, kDayMs = 86400000;

// Since the first day is number 1, a real date gives at least 86,400,000; a smaller value is a
// time without a date, which the arithmetic tests use as an input.
int64_t TS(int32_t y, int32_t m, int32_t d, int32_t h, int32_t mi, int32_t s = 0, int32_t ms = 0) {
  return DateToTimeStamp(D(y, m, d), false) + T(h, mi, s, ms);
}

::testing::AssertionResult SameDate(const TCVLParsedDate& p, int32_t y, int32_t m, int32_t d) {
  if (p.Year == y && p.Month == m && p.Day == d) return ::testing::AssertionSuccess();
  // The failure text carries the parts actually decoded, because the caller's own message names
  // only the input.
  return ::testing::AssertionFailure() << p.Year << '-' << p.Month << '-' << p.Day;
}

TEST(DateTest, DayNumbersRoundTripAcrossTheRange) {
  struct Case {
    int32_t y, m, d, date;
  };
  // Day numbers count leap days by the Gregorian rule. For 0004-02-29: three years of 365 days are
  // 1095, plus 31 + 29 gives 1155. Year 100 has no leap day, which the entry for its 1 March would
  // reveal.
  const Case cases[] = {
      {1, 1, 1, 1},
      {1, 12, 31, 365},
      {2, 1, 1, 366},
      {4, 2, 29, 1155},
      {100, 3, 1, 36219},
      {1899, 12, 30, 693594},
      {2000, 3, 1, 730180},
      {2020, 2, 29, 737484},
      {9999, 12, 31, 3652059},
      {100000, 12, 31, kMaxDate},
  };
  for (const Case& c : cases) {
    int32_t date = -1;
    ASSERT_TRUE(MakeDate(TCVLParsedDate{c.y, c.m, c.d}, date, false)) << c.y;
    EXPECT_EQ(date, c.date) << c.y << '-' << c.m << '-' << c.d;
    TCVLParsedDate parts;
    ParseDate(c.date, parts);
    EXPECT_TRUE(SameDate(parts, c.y, c.m, c.d)) << c.date;
  }
  // Every day of a 400-year cycle and the year 100,000 survives the round trip.
  for (int32_t date : {1, 730000, kMaxDate - 146097}) {
    // 146,097 days are 400 * 365 + 97 leap days, after which the calendar repeats. The last window
    // stops one day short of kMaxDate, which the table above covers.
    for (int32_t n = date; n < date + 146097; ++n) {
      TCVLParsedDate parts;
      ParseDate(n, parts);
      int32_t back = 0;
      // ASSERT ends the test at the first bad day; otherwise one mistake could print a message for
      // every day in the cycle.
      ASSERT_TRUE(MakeDate(parts, back, false)) << n;
      ASSERT_EQ(back, n);
    }
  }
}

TEST(DateTest, OutOfRangeDaysAndParts) {
  // Starting from 9s shows that ParseDate really writes zeros for a day below 1 instead of leaving
  // the record as it was.
  TCVLParsedDate parts{9, 9, 9};
  for (int32_t date : {0, -5, std::numeric_limits<int32_t>::min()}) {
    ParseDate(date, parts);
    EXPECT_TRUE(SameDate(parts, 0, 0, 0)) << date;
  }
  ParseDate(kMaxDate + 1, parts);  // decoded as it is
  EXPECT_TRUE(SameDate(parts, 100001, 1, 1));
  // This number is kMaxDate + 146,097, one 400-year cycle past the last valid day. So decoding
  // runs on for a while after kMaxDate, as the line above shows, but is pinned to the last date
  // from here on.
  ParseDate(36670347, parts);  // beyond the cycle of 100,000: the last date
  EXPECT_TRUE(SameDate(parts, 100000, 12, 31));
  ParseDate(std::numeric_limits<int32_t>::max(), parts);
  EXPECT_TRUE(SameDate(parts, 100000, 12, 31));

  const TCVLParsedDate invalid[] = {{100001, 1, 1}, {0, 1, 1},    {2021, 2, 29}, {2021, 13, 1},
                                    {2021, 0, 1},   {2021, 1, 0}, {2021, 4, 31}, {-1, 1, 1}};
  for (const auto& p : invalid) {
    // The 77 proves that a failed MakeDate sets its output to 0, the value that stands for no
    // date.
    int32_t date = 77;
    EXPECT_FALSE(MakeDate(p, date, false)) << p.Year << '-' << p.Month << '-' << p.Day;
    EXPECT_EQ(date, 0);
  }
}

TEST(DateTest, LeapYearsAndClampedDays) {
  struct Leap {
    int32_t year;
    bool leap;
  };
  // Century years are leap only when divisible by 400: 1900 and 100 are not, 2000 and 100,000 are.
  for (const Leap c : {Leap{1900, false}, Leap{2000, true}, Leap{2020, true}, Leap{2021, false},
                       Leap{4, true}, Leap{100, false}, Leap{100000, true}})
    EXPECT_EQ(IsLeapYear(c.year), c.leap) << c.year;

  struct Clamp {
    TCVLParsedDate in;
    int32_t y, m, d;
  };
  // With the last argument true, a day past the end of the month becomes the month's last day
  // instead of an error, however far past it is: April 99 gives April 30.
  const Clamp cases[] = {{{2021, 2, 30}, 2021, 2, 28},
                         {{2020, 2, 30}, 2020, 2, 29},
                         {{2021, 4, 99}, 2021, 4, 30},
                         {{1900, 2, 29}, 1900, 2, 28}};
  for (const Clamp& c : cases) {
    int32_t date = 0;
    ASSERT_TRUE(MakeDate(c.in, date, true));
    EXPECT_EQ(date, D(c.y, c.m, c.d));
  }
}

TEST(DateTest, TimeAndTimeStampEncodings) {
  EXPECT_EQ(DateToTimeStamp(1, false), 86400000);
  // The second argument selects the end of the day: day 1 starts at 86,400,000 and its last
  // millisecond is 2 * 86,400,000 - 1 = 172,799,999.
  EXPECT_EQ(DateToTimeStamp(1, true), 172799999);
  EXPECT_EQ(DateFromTimeStamp(172799999), 1);
  EXPECT_EQ(TimeFromTimeStamp(172799999), 86399999);
  EXPECT_EQ(TimeToTimeStamp(5), 5);
  // The month count uses a zero-based month, so March adds 2, and the day plays no part.
  EXPECT_EQ(DateToMonths(D(2021, 3, 15)), 2021 * 12 + 2);

  TCVLParsedTime t;
  ParseTime(T(13, 45, 30, 250), t);
  EXPECT_EQ(t.Hour, 13);
  EXPECT_EQ(t.Minute, 45);
  EXPECT_EQ(t.Second, 30);
  EXPECT_EQ(t.MSecond, 250);
  // Division truncates toward zero, so each part keeps the sign of the whole: -61,001 is -1
  // minute, -1 second and -1 millisecond.
  ParseTime(-61001, t);
  EXPECT_EQ(t.Minute, -1);
  EXPECT_EQ(t.Second, -1);
  EXPECT_EQ(t.MSecond, -1);

  for (const TCVLParsedTime& bad :
       {TCVLParsedTime{24, 0, 0, 0}, TCVLParsedTime{0, 60, 0, 0}, TCVLParsedTime{0, 0, 60, 0},
        TCVLParsedTime{0, 0, 0, 1000}, TCVLParsedTime{-1, 0, 0, 0}}) {
    // As with dates, a rejected time must overwrite the output with 0.
    int32_t time = 5;
    EXPECT_FALSE(MakeTime(bad, time));
    EXPECT_EQ(time, 0);
  }

  TCVLParsedTimeStamp p;
  ParseTimeStamp(TS(2024, 1, 5, 23, 59, 59, 999), p);
  int64_t back = 0;
  ASSERT_TRUE(MakeTimeStamp(p, back, false));
  EXPECT_EQ(back, TS(2024, 1, 5, 23, 59, 59, 999));
  EXPECT_FALSE(MakeTimeStamp(TCVLParsedTimeStamp{2021, 2, 29, 0, 0, 0, 0}, back, false));
  EXPECT_EQ(back, 0);
  // Clamping repairs only the day. The same flag does not rescue hour 24 below, which is still
  // refused.
  ASSERT_TRUE(MakeTimeStamp(TCVLParsedTimeStamp{2021, 2, 29, 1, 0, 0, 0}, back, true));
  EXPECT_EQ(back, TS(2021, 2, 28, 1, 0));
  EXPECT_FALSE(MakeTimeStamp(TCVLParsedTimeStamp{2021, 2, 1, 24, 0, 0, 0}, back, true));
}

TEST(IntervalSplitTest, SplitAndJoinBySubType) {
  struct Case {
    int64_t interval;
    int32_t subType;
    int64_t days;
    int64_t hours, minutes, seconds, mseconds;
  };
  const int64_t v = 90061001;  // 1 day 1:01:01.001
  // The largest part in the subtype absorbs everything above it, and parts below the smallest are
  // dropped. For v, hour to minute gives 25 hours 1 minute, and minute to second gives 1501
  // minutes 1 second. A negative interval makes every part it fills negative.
  const Case cases[] = {
      {v, kDayToMSecond, 1, 1, 1, 1, 1},
      {v, kDayToHour, 1, 1, 0, 0, 0},
      {v, kHourToMinute, 0, 25, 1, 0, 0},
      {v, kMSecond, 0, 0, 0, 0, v},
      {v, kMinuteToSecond, 0, 0, 1501, 1, 0},
      {-v, kDayToMinute, -1, -1, -1, 0, 0},
      {v, 0, 0, 0, 0, 0, 0},
      {v, 160, 0, 0, 0, 0, 0},                                              // 128 + 32: not contiguous
      {3000000000 * kMSecsPerDay + v, kDayToHour, 3000000001, 1, 0, 0, 0},  // beyond 32-bit days
      {-3000000000 * kMSecsPerDay, kDay, -3000000000, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    TCVLParsedDayTimeInterval p;
    ParseDayTimeInterval(c.interval, c.subType, p);
    EXPECT_EQ(p.Days, c.days) << c.subType;
    EXPECT_EQ(p.Hours, c.hours) << c.subType;
    EXPECT_EQ(p.Minutes, c.minutes) << c.subType;
    EXPECT_EQ(p.Seconds, c.seconds) << c.subType;
    EXPECT_EQ(p.MSeconds, c.mseconds) << c.subType;
  }
  int64_t joined = 0;
  EXPECT_TRUE(MakeDayTimeInterval(TCVLParsedDayTimeInterval{1, 1, 1, 1, 1}, joined));
  EXPECT_EQ(joined, v);
  // So many hours cannot be expressed in 64-bit milliseconds, so the join must report failure
  // rather than wrap.
  EXPECT_FALSE(MakeDayTimeInterval(TCVLParsedDayTimeInterval{0, std::numeric_limits<int64_t>::max(), 0, 0, 0},
                                   joined));

  TCVLParsedYearMonthInterval ym{7, 7};
  // Months split like the smaller units, truncating toward zero: -17 is -1 year and -5 months, not
  // -2 years and 7 months.
  ParseYearMonthInterval(-17, kYearToMonth, ym);
  EXPECT_EQ(ym.Years, -1);
  EXPECT_EQ(ym.Months, -5);
  ParseYearMonthInterval(17, kYear, ym);
  EXPECT_EQ(ym.Years, 1);
  EXPECT_EQ(ym.Months, 0);
  ParseYearMonthInterval(17, 99, ym);  // an invalid subtype leaves the record alone
  EXPECT_EQ(ym.Years, 1);
  int32_t months = 0;
  // The months part may exceed 11 when joining: 1 * 12 + 15 = 27.
  EXPECT_TRUE(MakeYearMonthInterval(TCVLParsedYearMonthInterval{1, 15}, months));
  EXPECT_EQ(months, 27);
  EXPECT_FALSE(
      MakeYearMonthInterval(TCVLParsedYearMonthInterval{std::numeric_limits<int32_t>::max(), 0}, months));
}

TEST(DateTimeAdjustTest, PartsReturnToTheirRanges) {
  struct DateCase {
    TCVLParsedDate in;
    bool clamp;
    TCVLParsedDate out;
  };
  // Months outside 1 to 12 carry into the year, and days outside the month are counted on from it.
  // Day 0 is therefore the last day of the month before, and 2020-01-400 runs past the 366 days of
  // 2020 to day 34 of 2021, 3 February. The flag decides whether 31 February becomes the 28th or
  // rolls over to 3 March.
  const DateCase dates[] = {
      {{2021, 3, 0}, false, {2021, 2, 28}},          {{2021, 1, -30}, false, {2020, 12, 1}},
      {{2021, 14, 1}, false, {2022, 2, 1}},          {{2021, 0, 15}, false, {2020, 12, 15}},
      {{2021, 2, 31}, true, {2021, 2, 28}},          {{2021, 2, 31}, false, {2021, 3, 3}},
      {{2020, 1, 400}, false, {2021, 2, 3}},         {{2021, 1, 146097 + 1}, false, {2421, 1, 1}},
      {{2021, 1, -146097 + 1}, false, {1621, 1, 1}},
  };
  for (const DateCase& c : dates) {
    // AdjustParsedDate works in place, so a copy keeps the input for the failure message.
    TCVLParsedDate p = c.in;
    AdjustParsedDate(p, c.clamp);
    EXPECT_TRUE(SameDate(p, c.out.Year, c.out.Month, c.out.Day))
        << c.in.Year << '-' << c.in.Month << '-' << c.in.Day;
  }

  // Carries run from the smallest unit up. Millisecond -1 becomes 999 and borrows a second; 74
  // seconds become 14 and carry a minute; that lifts minute -1 to 0, so the hour stays 10.
  TCVLParsedTime t{10, -1, 75, -1};
  AdjustParsedTime(t);
  EXPECT_EQ(t.Hour, 10);
  EXPECT_EQ(t.Minute, 0);
  EXPECT_EQ(t.Second, 14);
  EXPECT_EQ(t.MSecond, 999);
  t = TCVLParsedTime{23, 59, 59, 1000};
  AdjustParsedTime(t);
  EXPECT_EQ(t.Hour, 24);  // the hour is not wrapped
  EXPECT_EQ(t.Minute, 0);

  // The clamp flag must not swallow a carried day. Minute 75 makes hour 24, which becomes hour 0
  // of day 32, and that has to roll into 1 January 2022 instead of being held at the 31st.
  TCVLParsedTimeStamp s{2021, 12, 31, 23, 75, 0, 0};
  AdjustParsedTimeStamp(s, true);
  EXPECT_EQ(s.Year, 2022);
  EXPECT_EQ(s.Month, 1);
  EXPECT_EQ(s.Day, 1);
  EXPECT_EQ(s.Hour, 0);
  EXPECT_EQ(s.Minute, 15);
  // Borrowing works the same way backwards: minute -50 becomes 10 of hour -1, that is 23:10 on day
  // 0 of March, the 28th of February.
  s = TCVLParsedTimeStamp{2021, 3, 1, 0, -50, 0, 0};
  AdjustParsedTimeStamp(s, true);
  EXPECT_EQ(s.Month, 2);
  EXPECT_EQ(s.Day, 28);
  EXPECT_EQ(s.Hour, 23);
  EXPECT_EQ(s.Minute, 10);
  s = TCVLParsedTimeStamp{2021, 2, 31, 5, 0, 0, 0};  // day past the end, nothing carried: clamped
  AdjustParsedTimeStamp(s, true);
  EXPECT_EQ(s.Day, 28);
  EXPECT_EQ(s.Month, 2);
}

TEST(IntervalArithmeticTest, YearMonthIntervalsClampToTheMonthEnd) {
  struct Case {
    int32_t date;
    int32_t interval, subType;
    bool subtract;
    int32_t expected;
  };
  // The month is moved first and the day is then cut to the new month's length, so 31 January plus
  // a month is 28 February. Results before year 1 or after the last year are 0, as is a sum that
  // would overflow 32 bits.
  const Case cases[] = {
      {D(2021, 1, 31), 1, kMonth, false, D(2021, 2, 28)},
      {D(2021, 3, 31), 1, kMonth, true, D(2021, 2, 28)},
      {D(2020, 2, 29), 12, kYear, false, D(2021, 2, 28)},
      {D(2020, 1, 31), 13, kYearToMonth, false, D(2021, 2, 28)},
      {D(2020, 1, 31), 13, kYear, false, D(2021, 1, 31)},  // a Year interval adds whole years
      {D(2021, 5, 15), -25, kMonth, false, D(2019, 4, 15)},
      {D(2021, 5, 15), 7, 99, false, D(2021, 5, 15)},  // invalid subtype adds nothing
      {D(100000, 12, 1), 1, kMonth, false, 0},         // past the last year
      {D(1, 1, 31), 1, kMonth, true, 0},
      {0, 24, kMonth, false, 0},  // no date stays no date
      {D(2021, 1, 1), std::numeric_limits<int32_t>::max(), kMonth, false, 0},
  };
  for (const Case& c : cases) {
    const int32_t result = c.subtract ? SubtractYearMonthIntervalFromDate(c.date, c.interval, c.subType)
                                      : AddYearMonthIntervalToDate(c.date, c.interval, c.subType);
    EXPECT_EQ(result, c.expected) << c.date << (c.subtract ? " - " : " + ") << c.interval;
  }
  // Only the date half moves; the time of day must come through to the millisecond.
  EXPECT_EQ(AddYearMonthIntervalToTimeStamp(TS(2021, 1, 31, 10, 20, 30, 400), 1, kMonth),
            TS(2021, 2, 28, 10, 20, 30, 400));
  EXPECT_EQ(SubtractYearMonthIntervalFromTimeStamp(TS(2021, 3, 31, 23, 59), 1, kMonth),
            TS(2021, 2, 28, 23, 59));
  EXPECT_EQ(AddYearMonthIntervalToTimeStamp(T(6, 0), 1, kMonth), 0);  // a time without a date
}

TEST(IntervalArithmeticTest, DayTimeIntervalsAreElapsedTime) {
  struct Case {
    int64_t timeStamp, interval;
    int32_t subType;
    bool subtract;
    int64_t expected;
  };
  // Unlike months, these are fixed lengths, so 30 days after 31 January is 2 March with no
  // clamping. The interval is first cut to its subtype: 90 minutes as hours adds one hour.
  // 3,000,000,000 ms is 34 days 17:20:00, which 32-bit arithmetic would get wrong. Leaving the
  // date range, or overflowing 64 bits, gives 0.
  const Case cases[] = {
      {TS(2021, 12, 31, 23, 30), 45 * kMinuteMs, kMinute, false, TS(2022, 1, 1, 0, 15)},
      {TS(2021, 3, 1, 0, 10), 20 * kMinuteMs, kMinute, true, TS(2021, 2, 28, 23, 50)},
      {TS(2021, 1, 31, 0, 0), 30 * kDayMs, kDay, false, TS(2021, 3, 2, 0, 0)},
      {TS(2021, 1, 31, 0, 0), 90 * kMinuteMs, kHour, false, TS(2021, 1, 31, 1, 0)},  // whole hours only
      {TS(2000, 1, 1, 0, 0), 36500LL * kDayMs + 5, kMSecond, false, TS(2099, 12, 7, 0, 0, 0, 5)},
      {TS(2021, 1, 1, 0, 0), 3000000000LL, kMSecond, false, TS(2021, 2, 4, 17, 20)},  // beyond 32 bits
      {TS(100000, 12, 31, 23, 59), kMinuteMs, kMinute, false, 0},
      {TS(1, 1, 1, 0, 0), 1, kMSecond, true, 0},
      {T(6, 0), kDayMs, kDay, false, 0},  // a time without a date
      {TS(2021, 1, 1, 0, 0), std::numeric_limits<int64_t>::max(), kMSecond, false, 0},
  };
  for (const Case& c : cases) {
    const int64_t result = c.subtract
                               ? SubtractDayTimeIntervalFromTimeStamp(c.timeStamp, c.interval, c.subType)
                               : AddDayTimeIntervalToTimeStamp(c.timeStamp, c.interval, c.subType);
    EXPECT_EQ(result, c.expected) << c.timeStamp << (c.subtract ? " - " : " + ") << c.interval;
  }
}

TEST(IntervalArithmeticTest, TimeOfDayWrapsAroundMidnight) {
  struct Case {
    int32_t time;
    int64_t interval;
    int32_t subType;
    bool subtract;
    int32_t expected;
  };
  // Only the interval's remainder within a day matters, so huge values are fine. The 64-bit
  // minimum leaves 7:12:55.808 to go back, and 10:00 becomes 2:47:04.192. Its positive counterpart
  // does not fit in 64 bits, so code that negates it first would fail here. A negative time of day
  // gives 0.
  const Case cases[] = {
      {T(23, 30), 45 * kMinuteMs, kMinute, false, T(0, 15)},
      {T(0, 15), 45 * kMinuteMs, kMinute, true, T(23, 30)},
      {T(10, 0), 25 * kHourMs + 30 * kMinuteMs, kHourToMinute, false, T(11, 30)},
      {T(10, 0), kDayMs + kHourMs, kDayToHour, false, T(11, 0)},  // whole days change nothing
      {T(10, 0), 1500, kSecond, false, T(10, 0, 1)},
      {T(10, 0), 5000000000LL * 1000, kSecond, true, T(1, 6, 40)},  // 57,870 days 8:53:20 back
      {T(10, 0), std::numeric_limits<int64_t>::min(), kMSecond, false, T(2, 47, 4, 192)},
      {-1, kMinuteMs, kMinute, false, 0},
  };
  for (const Case& c : cases) {
    const int32_t result = c.subtract ? SubtractDayTimeIntervalFromTime(c.time, c.interval, c.subType)
                                      : AddDayTimeIntervalToTime(c.time, c.interval, c.subType);
    EXPECT_EQ(result, c.expected) << c.time << (c.subtract ? " - " : " + ") << c.interval;
  }
}

TEST(IntervalArithmeticTest, DifferencesTruncateToTheTrailingPart) {
  // The first argument minus the second gives -90 minutes; with hours as the smallest part this
  // truncates toward zero to -1 hour, not down to -2.
  EXPECT_EQ(SubtractTimeFromTimeAsDayTimeInterval(T(10, 0), T(11, 30), kHourToMinute), -5400000);
  EXPECT_EQ(SubtractTimeFromTimeAsDayTimeInterval(T(10, 0), T(11, 30), kHour), -3600000);
  EXPECT_EQ(SubtractTimeFromTimeAsDayTimeInterval(T(10, 0), T(11, 30), 0), 0);
  EXPECT_EQ(SubtractDateFromDateAsDayTimeInterval(D(2021, 3, 1), D(2021, 2, 1), kDay), 28 * kDayMs);
  // A subtype without a day part still holds whole days, as hours, so nothing is lost here.
  EXPECT_EQ(SubtractDateFromDateAsDayTimeInterval(D(2021, 2, 1), D(2021, 3, 1), kHourToSecond), -28 * kDayMs);
  // The real difference is 1:29:01, and the odd second is dropped because minute is the last part.
  EXPECT_EQ(SubtractTimeStampFromTimeStampAsDayTimeInterval(TS(2021, 1, 2, 0, 0), TS(2021, 1, 1, 22, 30, 59),
                                                            kDayToMinute),
            kHourMs + 29 * kMinuteMs);
  // Subtracting 1 from the 64-bit minimum would overflow, and the result is 0 instead.
  EXPECT_EQ(SubtractTimeStampFromTimeStampAsDayTimeInterval(std::numeric_limits<int64_t>::min(), 1, kMSecond),
            0);

  struct YM {
    int32_t d1, d2, subType, months;
  };
  // The difference compares year and month numbers and ignores the day, so 1 May minus 30 April is
  // a full month. With the year subtype the months left over are dropped: 25 becomes 24, and 1
  // becomes 0.
  const YM cases[] = {
      {D(2021, 5, 31), D(2021, 4, 30), kMonth, 1}, {D(2021, 5, 1), D(2021, 4, 30), kMonth, 1},
      {D(2021, 3, 1), D(2021, 2, 28), kYear, 0},   {D(2023, 3, 1), D(2021, 2, 28), kYearToMonth, 25},
      {D(2023, 3, 1), D(2021, 2, 28), kYear, 24},  {D(2021, 2, 28), D(2023, 3, 1), kYear, -24},
  };
  for (const YM& c : cases)
    EXPECT_EQ(SubtractDateFromDateAsYearMonthInterval(c.d1, c.d2, c.subType), c.months) << c.subType;
}

TEST(IntervalArithmeticTest, ScalingTruncatesToTheTrailingPart) {
  struct DT {
    int64_t interval;
    int32_t subType;
    int64_t factor;
    bool divide;
    int64_t expected;
  };
  // Truncation happens before scaling and again after it. 150 minutes as hours is 2 hours and
  // doubles to 4, not 5; 150 minutes divided by 4 is 37.5 and ends as 37 minutes.
  const DT dayTime[] = {
      {150 * kMinuteMs, kHourToMinute, 2, false, 300 * kMinuteMs},
      {150 * kMinuteMs, kMinute, 2, false, 300 * kMinuteMs},
      {150 * kMinuteMs, kHourToMinute, 4, true, 37 * kMinuteMs},
      {150 * kMinuteMs, kHour, 2, false, 4 * kHourMs},  // 2 whole hours, doubled
      {25 * kHourMs, kDayToHour, 2, true, 12 * kHourMs},
      {-7, kMSecond, 2, true, -3},
      {150 * kMinuteMs, 0, 2, false, 150 * kMinuteMs},  // invalid subtype: unchanged
  };
  for (const DT& c : dayTime) {
    const int64_t result = c.divide ? DivideDayTimeInterval(c.interval, c.subType, c.factor)
                                    : MultiplyDayTimeInterval(c.interval, c.subType, c.factor);
    EXPECT_EQ(result, c.expected) << c.interval << ' ' << c.subType;
  }
  struct YM {
    int32_t interval, subType;
    int64_t factor;
    bool divide;
    int32_t expected;
  };
  // The same two cuts apply to months: 17 as years is 12 and doubles to 24, while 60 / 8 is 7
  // months, which is no whole year.
  const YM yearMonth[] = {
      {17, kYearToMonth, 2, false, 34}, {17, kYear, 2, false, 24},        {17, kMonth, 3, true, 5},
      {60, kYear, 8, true, 0},          {-17, kYearToMonth, 2, true, -8},
  };
  for (const YM& c : yearMonth) {
    const int32_t result = c.divide ? DivideYearMonthInterval(c.interval, c.subType, c.factor)
                                    : MultiplyYearMonthInterval(c.interval, c.subType, c.factor);
    EXPECT_EQ(result, c.expected) << c.interval << ' ' << c.subType;
  }
}

TEST(IntervalArithmeticTest, ScalingFaultsRaiseTheValueError) {
  // Runs the call and demands an ECVLException with code 1011. An exception of another type is not
  // caught here, so gtest reports it as a failure of the test.
  const auto expect1011 = [](auto&& call, const char* what) {
    try {
      call();
      ADD_FAILURE() << what << " did not raise";
    } catch (const ECVLException& e) {
      EXPECT_EQ(e.GetErrorCode(), 1011) << what;
    }
  };
  expect1011([] { DivideDayTimeInterval(kHourMs, kHour, 0); }, "day-time / 0");
  expect1011([] { DivideYearMonthInterval(12, kYear, 0); }, "year-month / 0");
  expect1011([] { MultiplyDayTimeInterval(kDayMs * 1000000, kDay, 1000000000000LL); }, "day-time overflow");
  expect1011([] { MultiplyYearMonthInterval(1000000, kMonth, 10000); }, "year-month beyond 32 bits");
  // Dividing the minimum by -1 gives a quotient one above the maximum. In C++ that division is
  // undefined and can trap, so it has to be caught before it is carried out; the next line does
  // the same in 64 bits.
  expect1011([] { DivideYearMonthInterval(std::numeric_limits<int32_t>::min(), kMonth, -1); }, "-min / -1");
  expect1011([] { DivideDayTimeInterval(std::numeric_limits<int64_t>::min(), kMSecond, -1); }, "-min / -1");
  try {
    MultiplyYearMonthInterval(1000000, kYearToMonth, 10000);
  } catch (const ECVLException& e) {
    EXPECT_EQ(e.GetErrorMsg(),
              u"The value is out of the range of permissible values for the Interval Year To Month type");
  }
}

}  // namespace
}  // namespace cvl
