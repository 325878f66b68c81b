/*
 * Checks the SQL literal conversions in both directions: writers that turn native values into text
 * and readers that parse text back. Tables of inputs and expected results drive most checks, and
 * several tests end by feeding a writer's text to the matching reader, comparing against the start
 * value or against what is left of it once the text form has rounded or truncated it. Times,
 * timestamps and day-time intervals count milliseconds, year-month intervals count months, and
 * decimals are integers scaled by 10000. Readers signal failure by returning false; what the
 * output variable then holds differs by type, so the tables pin that too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "datetime_support.h"
#include "foundation/cvldatetime.h"
#include "foundation/cvlliteral.h"
#include "support/cvltest.h"

namespace cvl {
namespace {

using test::D;
using test::T;
using test::U8;

// Each unit owns one bit, and a range subtype is the sum of the bits from its leading unit down to
// its trailing one, so year to month is 4 + 2 = 6.
constexpr int32_t kMonth = 2, kYear = 4, kYearToMonth = 6;
// Day to minute is 128 + 64 + 32 = 224. A sum that skips a unit in between is not a subtype: the
// tests use 160, day plus minute without the hour, as an invalid value.
constexpr int32_t kDay = 128, kDayToHour = 192, kDayToMinute = 224, kDayToSecond = 240, kDayToMSecond = 248;
constexpr int32_t kHour = 64, kHourToMinute = 96, kHourToSecond = 112, kHourToMSecond = 120;
constexpr int32_t kMinute = 32, kMinuteToSecond = 48, kMinuteToMSecond = 56;
constexpr int32_t kSecond = 16, kSecondToMSecond = 24, kMSecond = 8;
// The round trip at the end of the DayTimeIntervals test walks this list, so a subtype left out
// here gets no round-trip coverage.
constexpr int32_t kDayTimeSubTypes[] = {
    kDay,          kDayToHour,       kDayToMinute,   kDayToSecond, kDayToMSecond,   kHour,
    kHourToMinute, kHourToSecond,    kHourToMSecond, kMinute,      kMinuteToSecond, kMinuteToMSecond,
    kSecond,       kSecondToMSecond, kMSecond};

// These build expected values from readable parts; 2 days 3 hours, for example, is 2 * kDayMs + 3
// * kHourMs.
constexpr int64_t kMinuteMs = 60000, kHourMs = 3600000, kDayMs = 86400000;

// ---- Writers ---------------------------------------------------------------------

TEST(LiteralWriterTest, BinaryDateAndBoolean) {
  // No bytes give empty text without prefix or quotes. Otherwise each byte takes two uppercase
  // digits, and the zero byte must not end the text early.
  EXPECT_EQ(BinaryToSQLStr({}), u"");
  EXPECT_EQ(BinaryToSQLStr({0x0A, 0xFF, 0x00}), u"0AFF00");
  // Date 1 is the first day of year 1. Years are padded to four digits but may grow beyond them,
  // as the six digits of kMaxDate show.
  EXPECT_EQ(DateToSQLStr(1), u"0001-01-01");
  EXPECT_EQ(DateToSQLStr(D(2024, 1, 5)), u"2024-01-05");
  EXPECT_EQ(DateToSQLStr(kMaxDate), u"100000-12-31");
  EXPECT_EQ(BooleanToSQLStr(true), u"TRUE");
  EXPECT_EQ(BooleanToSQLStr(false), u"FALSE");
}

// Seconds appear when seconds or milliseconds are not zero, so 13:05 plus 7 ms must print the zero
// seconds as well. On the 12-hour clock hour 0 becomes 12 AM, hour 12 stays 12 PM and hour 13
// becomes 01 PM.
TEST(LiteralWriterTest, TimesOnBothClocks) {
  struct Case {
    int32_t time;
    const char16_t* h24;
    const char16_t* h12;
  };
  const Case cases[] = {
      {0, u"00:00", u"12:00 AM"},
      {T(0, 0, 0, 1), u"00:00:00.001", u"12:00:00.001 AM"},
      {T(11, 59, 59), u"11:59:59", u"11:59:59 AM"},
      {T(12, 0), u"12:00", u"12:00 PM"},
      {T(13, 5, 0, 7), u"13:05:00.007", u"01:05:00.007 PM"},
      {T(13, 45, 30, 250), u"13:45:30.250", u"01:45:30.250 PM"},
      {T(23, 59, 59, 999), u"23:59:59.999", u"11:59:59.999 PM"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TimeToSQLStr(c.time, true), c.h24);
    EXPECT_EQ(TimeToSQLStr(c.time, false), c.h12);
  }
  // A timestamp is in milliseconds, so a time of day can be added to the midnight value directly.
  const int64_t midnight = DateToTimeStamp(D(2024, 1, 5), false);
  // Midnight still gets its time part; the writer does not shorten such a timestamp to a bare
  // date.
  EXPECT_EQ(TimeStampToSQLStr(midnight, true), u"2024-01-05 00:00");
  EXPECT_EQ(TimeStampToSQLStr(midnight + T(13, 45), false), u"2024-01-05 01:45 PM");
}

TEST(LiteralWriterTest, Intervals) {
  struct YM {
    int32_t interval, subType;
    const char16_t* text;
  };
  // 17 months are 1 * 12 + 5, written with the month padded to two digits. The sign is written
  // apart from the year, because for -5 the year field is 0 and could not carry it. A single-unit
  // subtype drops the rest, so -5 months as years is a plain 0 without sign. The unknown subtype
  // 99 gives empty text.
  const YM yearMonth[] = {
      {17, kYearToMonth, u"1-05"},
      {-17, kYearToMonth, u"-1-05"},
      {-5, kYearToMonth, u"-0-05"},
      {0, kYearToMonth, u"0-00"},
      {17, kYear, u"1"},
      {-5, kYear, u"0"},
      {17, kMonth, u"17"},
      {-17, kMonth, u"-17"},
      {17, 99, u""},
  };
  for (const YM& c : yearMonth)
    EXPECT_EQ(YearMonthIntervalToSQLStr(c.interval, c.subType), c.text) << c.interval << ' ' << c.subType;

  struct DT {
    int64_t interval;
    int32_t subType;
    const char16_t* text;
  };
  const int64_t v = 90061001;  // 1 day 1:01:01.001
  // The leading field takes in all larger units: the same value is 25 hours (24 + 1), 1501 minutes
  // (25 * 60 + 1) or 90061 seconds. Hours after a day are not padded, minutes and seconds are
  // padded to two digits and milliseconds to three. A minus survives a leading zero, as in -0:30,
  // but goes away when every written field is zero. Subtypes 160 and 0 give empty text.
  const DT dayTime[] = {
      {v, kDay, u"1"},
      {v, kDayToHour, u"1 1"},
      {v, kDayToMinute, u"1 1:01"},
      {v, kDayToSecond, u"1 1:01:01"},
      {v, kDayToMSecond, u"1 1:01:01.001"},
      {v, kHour, u"25"},
      {v, kHourToMinute, u"25:01"},
      {v, kHourToSecond, u"25:01:01"},
      {v, kHourToMSecond, u"25:01:01.001"},
      {v, kMinute, u"1501"},
      {v, kMinuteToSecond, u"1501:01"},
      {v, kMinuteToMSecond, u"1501:01.001"},
      {v, kSecond, u"90061"},
      {v, kSecondToMSecond, u"90061.001"},
      {v, kMSecond, u"90061001"},
      {2 * kDayMs + 3 * kHourMs + 4 * kMinuteMs + 5006, kDayToMSecond, u"2 3:04:05.006"},
      {-93600000, kDayToHour, u"-1 2"},
      {-90 * kMinuteMs, kHourToMinute, u"-1:30"},
      {-30 * kMinuteMs, kHourToMinute, u"-0:30"},
      {-30 * kMinuteMs, kDayToMinute, u"-0 0:30"},
      {-30000, kHourToMinute, u"0:00"},  // less than the trailing unit
      {v, 160, u""},
      {v, 0, u""},
  };
  for (const DT& c : dayTime)
    EXPECT_EQ(DayTimeIntervalToSQLStr(c.interval, c.subType), c.text) << c.interval << ' ' << c.subType;
}

TEST(LiteralWriterTest, FloatsInTheShortestForm) {
  struct Case {
    double value;
    const char16_t* text;
  };
  // Values are cut to 15 significant digits with trailing zeros dropped. Fixed notation covers
  // magnitudes from 1E-4 up to, but not including, 1E15; outside that an exponent is written
  // without a plus sign or padding. Negative zero loses its sign.
  const Case cases[] = {
      {0.1, u"0.1"},
      {1.0 / 3, u"0.333333333333333"},
      {-2.5E-10, u"-2.5E-10"},
      {100, u"100"},
      {0.0, u"0"},
      {-0.0, u"0"},
      {123.456, u"123.456"},
      {0.0001, u"0.0001"},
      {0.00001, u"1E-5"},
      {1.5e20, u"1.5E20"},
      {1e14, u"100000000000000"},
      {1e15, u"1E15"},
      {123456789012345678.0, u"1.23456789012346E17"},
      {-1.0 / 3 * 1e-7, u"-3.33333333333333E-8"},
      {std::numeric_limits<double>::quiet_NaN(), u"NAN"},
      {std::numeric_limits<double>::infinity(), u"INF"},
      {-std::numeric_limits<double>::infinity(), u"-INF"},
      {std::numeric_limits<double>::max(), u"1.79769313486232E308"},
      {std::numeric_limits<double>::denorm_min(), u"4.94065645841247E-324"},
  };
  for (const Case& c : cases) EXPECT_EQ(FloatToSQLStr(c.value), c.text) << c.value;
}

TEST(LiteralWriterTest, DecimalsWithScale) {
  struct Case {
    int64_t raw;
    int32_t scale;
    const char16_t* text;
  };
  // The scale is a minimum number of decimals, not a limit: raw 12345 with scale 2 still prints
  // 1.2345, while raw 30000 with scale 2 is padded to 3.00. The lowest int64 is included because
  // negating it to print its digits would overflow.
  const Case cases[] = {
      {30000, 2, u"3.00"},   {-5000, 0, u"-0.5"},
      {125000, 0, u"12.5"},  {125000, 2, u"12.50"},
      {12345, 2, u"1.2345"}, {1000000, 0, u"100"},
      {-2500, 0, u"-0.25"},  {0, 4, u"0.0000"},
      {0, 0, u"0"},          {std::numeric_limits<int64_t>::min(), 0, u"-922337203685477.5808"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DecimalToSQLStr(Currency::FromRaw(c.raw), c.scale), c.text) << c.raw << ' ' << c.scale;
}

// ---- Readers ---------------------------------------------------------------------

TEST(LiteralReaderTest, Integers) {
  struct Case {
    const char16_t* text;
    bool ok;
    int64_t value;
  };
  // The full int64 range is accepted, and the first value past the top is refused rather than
  // wrapped. Leading zeros are fine, but a plus sign, blanks or any trailing character are not.
  const Case cases[] = {
      {u"0", true, 0},
      {u"-0", true, 0},
      {u"123", true, 123},
      {u"007", true, 7},
      {u"9223372036854775807", true, std::numeric_limits<int64_t>::max()},
      {u"-9223372036854775808", true, std::numeric_limits<int64_t>::min()},
      {u"9223372036854775808", false, 0},
      {u"99999999999999999999", false, 0},
      {u"", false, 0},
      {u"-", false, 0},
      {u"+1", false, 0},
      {u" 1", false, 0},
      {u"1 ", false, 0},
      {u"1a", false, 0},
      {u"--1", false, 0},
  };
  for (const Case& c : cases) {
    // The start value 99 occurs in no row, so the expected 0 in the failing rows proves that the
    // reader clears the variable on failure.
    int64_t value = 99;
    EXPECT_EQ(SQLStrToLargeInt(c.text, value), c.ok) << U8(c.text);
    EXPECT_EQ(value, c.value) << U8(c.text);
    EXPECT_EQ(IsALargeInt(c.text), c.ok) << U8(c.text);
  }
  // The second argument says whether negative numbers are allowed. The test is on the value and
  // not on the minus sign, so -0 passes even when negatives are not allowed.
  EXPECT_FALSE(IsAnInteger(u"2147483648", true));
  EXPECT_TRUE(IsAnInteger(u"2147483647", false));
  EXPECT_TRUE(IsAnInteger(u"-2147483648", true));
  EXPECT_FALSE(IsAnInteger(u"-2147483649", true));
  EXPECT_FALSE(IsAnInteger(u"-5", false));
  EXPECT_TRUE(IsAnInteger(u"-5", true));
  EXPECT_TRUE(IsAnInteger(u"-0", false));

  // The check takes a character code with or without the leading #, while the reader below insists
  // on the #. Codes stop at 65535, the largest char16_t.
  EXPECT_TRUE(IsAnUnsignedChar(u"#65535"));
  EXPECT_TRUE(IsAnUnsignedChar(u"65"));
  EXPECT_FALSE(IsAnUnsignedChar(u"#65536"));
  EXPECT_FALSE(IsAnUnsignedChar(u"#-1"));
  EXPECT_FALSE(IsAnUnsignedChar(u"##5"));
  char16_t ch = u'x';
  EXPECT_TRUE(SQLStrToUnsignedChar(u"#65", ch));
  EXPECT_EQ(ch, u'A');
  EXPECT_FALSE(SQLStrToUnsignedChar(u"65", ch));
  EXPECT_FALSE(SQLStrToUnsignedChar(u"#", ch));
  // Both failed reads left the A from the earlier successful read in place, unlike the integer
  // reader, which clears its output.
  EXPECT_EQ(ch, u'A');
}

TEST(LiteralReaderTest, BinaryBooleanAndDecimal) {
  // Starting with content shows that a successful read replaces the bytes instead of appending to
  // them.
  TCVLBytes bytes{1, 2};
  EXPECT_TRUE(SQLStrToBinary(u"0aFf", bytes));
  EXPECT_EQ(bytes, (TCVLBytes{0x0A, 0xFF}));
  EXPECT_TRUE(SQLStrToBinary(u"", bytes));
  EXPECT_TRUE(bytes.empty());
  // Refused are non-hex characters in either half of a pair, an odd number of digits, a 0x prefix
  // and a leading blank.
  for (const char16_t* bad : {u"0G", u"ABC", u"0x0A", u" 0A", u"G0"})
    EXPECT_FALSE(SQLStrToBinary(bad, bytes)) << U8(bad);

  struct Bool {
    const char16_t* text;
    bool ok, value;
  };
  // Case does not matter and trailing blanks are ignored, but a leading blank is refused. The
  // failing rows expect true because that is the value the variable starts with.
  for (const Bool& c : {Bool{u"true  ", true, true}, Bool{u"FaLsE", true, false}, Bool{u" true", false, true},
                        Bool{u"yes", false, true}, Bool{u"", false, true}}) {
    bool value = true;
    EXPECT_EQ(SQLStrToBoolean(c.text, value), c.ok) << U8(c.text);
    EXPECT_EQ(value, c.value) << U8(c.text);
  }

  struct Dec {
    const char16_t* text;
    bool ok;
    int64_t raw;
  };
  // Raw units are 1/10000, so digits after the fourth decimal are rounded. 1.00005 is 10000.5
  // units and goes to 10000, while 1.00015 is 10001.5 units and goes to 10002. One unit above the
  // largest raw value is refused.
  const Dec decimals[] = {
      {u"12", true, 120000},
      {u"-0.5", true, -5000},
      {u".5", true, 5000},
      {u"5.", true, 50000},
      {u"1.23456", true, 12346},
      {u"1.00005", true, 10000},  // a tie goes to the even digit
      {u"1.00015", true, 10002},
      {u"922337203685477.5807", true, std::numeric_limits<int64_t>::max()},
      {u"-922337203685477.5808", true, std::numeric_limits<int64_t>::min()},
      {u"922337203685477.5808", false, 7},
      {u" 1.5", false, 7},
      {u"1.5 ", false, 7},
      {u"1e5", false, 7},
      {u"+1", false, 7},
      {u"", false, 7},
      {u".", false, 7},
      {u"-", false, 7},
      {u"1.2.3", false, 7},
      {u"1,5", false, 7},
  };
  for (const Dec& c : decimals) {
    // The failing rows expect this 7 back: a refused text leaves the variable as it was.
    Currency value = Currency::FromRaw(7);
    EXPECT_EQ(SQLStrToDecimal(c.text, value), c.ok) << U8(c.text);
    EXPECT_EQ(value.Raw(), c.raw) << U8(c.text);
  }
}

TEST(LiteralReaderTest, Floats) {
  struct Case {
    const char16_t* text;
    bool ok;
    double value;
  };
  // Blanks around the number and a plus in the exponent are allowed, a plus before the number is
  // not. The largest double is written as 1.79769313486232E308, which is slightly above it, so
  // that text has to read as the largest double; one more unit in the last digit is refused.
  const Case cases[] = {
      {u"  -1.5e+3 ", true, -1500},
      {u"1E-5", true, 1e-5},
      {u".5", true, 0.5},
      {u"5.", true, 5},
      {u"0.333333333333333", true, 0.333333333333333},
      {u"1e-400", true, 0},  // too small for a double reads as zero
      // No value is infinite or NaN.
      {u"inf", false, 7},
      {u"+INF", false, 7},
      {u"-inf", false, 7},
      {u" NaN ", false, 7},
      {u"Infinity", false, 7},
      {u"1e400", false, 7},
      {u"1.79769313486232E308", true, std::numeric_limits<double>::max()},
      {u"-1.79769313486232E308", true, -std::numeric_limits<double>::max()},
      {u"1.79769313486233E308", false, 7},
      {u"+1", false, 7},
      {u"1e", false, 7},
      {u".", false, 7},
      {u"-", false, 7},
      {u"", false, 7},
      {u"1e5.5", false, 7},
      {u"1e5-", false, 7},
      {u"1e+-5", false, 7},
      {u"1.5.2", false, 7},
      {u"1e5e5", false, 7},
      {u"1-5", false, 7},
      {u"1,5", false, 7},
      {u"0x10", false, 7},
      {u"- 1", false, 7},
  };
  for (const Case& c : cases) {
    // As with decimals, 7 marks a variable that a failed read must not touch.
    double value = 7;
    EXPECT_EQ(SQLStrToFloat(c.text, value), c.ok) << U8(c.text);
    EXPECT_EQ(value, c.value) << U8(c.text);
    EXPECT_EQ(IsAFloat(c.text), c.ok) << U8(c.text);
  }
  // The writer's text reads back as the value rounded to 15 digits.
  for (double x : {0.1, -2.5e-10, 1.5e20, 1e15, 123.456}) {
    double back = 0;
    ASSERT_TRUE(SQLStrToFloat(FloatToSQLStr(x), back)) << x;
    // Exact equality holds here because each of these numbers has at most 15 significant digits,
    // so the writer loses nothing.
    EXPECT_EQ(back, x);
  }
}

TEST(LiteralReaderTest, EveryFloatTextReadsBack) {
  // The writer rounds to 15 significant digits; its text must read back to
  // the double nearest to it (the largest double for the rounded-up text of
  // the largest), and writing that double gives the same text again.
  constexpr double kMax = std::numeric_limits<double>::max();
  // The smallest normal double; below it precision shrinks until denorm_min, the smallest positive
  // one.
  constexpr double kMin = std::numeric_limits<double>::min();
  constexpr double kTiny = std::numeric_limits<double>::denorm_min();
  const double values[] = {
      kMax,
      -kMax,
      std::nextafter(kMax, 0.0),  // rounds to the same text as the largest
      1.7976931348623e308,
      kMin,
      -kMin,
      std::nextafter(kMin, 0.0),  // the largest denormal
      kTiny,
      -kTiny,
      3 * kTiny,
      1e-310,
      9.999999999999995,        // 15 digits carry into a new leading digit
      999999999999999.5,        // and into scientific notation
      0.000099999999999999995,  // fixed notation from 1E-4 on
      999999999999999.0,
      2.0 / 3,
      0.1 + 0.2,
      123456789012345678.0,
  };
  for (const double x : values) {
    const std::u16string text = FloatToSQLStr(x);
    double back = 0;
    // An assertion, because the checks after it would compare against the start value 0 if the
    // read failed.
    ASSERT_TRUE(SQLStrToFloat(text, back)) << U8(text);
    EXPECT_EQ(FloatToSQLStr(back), text) << x;
    EXPECT_EQ(std::signbit(back), std::signbit(x)) << x;
    // Rounding to 15 digits moves a value by at most half a unit in the fifteenth digit, which is
    // 5e-15 of a number with leading digit 1 and less for others. For denormals that product
    // underflows toward zero, so one denormal step is allowed instead.
    EXPECT_LE(std::fabs(back - x), std::max(std::fabs(x) * 5e-15, kTiny)) << x << " read as " << back;
  }
  // The bound above would accept a close neighbour; the two extremes must come back exactly.
  double back = 0;
  ASSERT_TRUE(SQLStrToFloat(FloatToSQLStr(kMax), back));
  EXPECT_EQ(back, kMax);
  ASSERT_TRUE(SQLStrToFloat(FloatToSQLStr(kTiny), back));
  EXPECT_EQ(back, kTiny);
}

TEST(LiteralReaderTest, Dates) {
  struct Case {
    const char16_t* text;
    int32_t date;  // 0 when rejected
  };
  // Month and day need no padding, leading zeros in the year are skipped, and blanks or line
  // breaks may surround the date but not split it. Days are checked against the calendar, so
  // February 29 passes in 2024 and fails in 2023.
  const Case cases[] = {
      {u"1-1-1", 1},
      {u"2024-1-5", D(2024, 1, 5)},
      {u"  2024-01-05  ", D(2024, 1, 5)},
      {u"\r\n2024-01-05\r\n", D(2024, 1, 5)},
      {u"02024-01-05", D(2024, 1, 5)},
      {u"100000-12-31", kMaxDate},
      {u"100001-01-01", 0},
      {u"2023-02-29", 0},
      {u"2024-02-30", 0},
      {u"2024/01/05", 0},
      {u"2024-01-05x", 0},
      {u"2024-01-05-1", 0},
      {u"2024-01", 0},
      {u"-2024-01-05", 0},
      {u"2024- 01-05", 0},
      {u"", 0},
  };
  for (const Case& c : cases) {
    // A refused date sets the variable to 0, which no valid row uses, so the table can use 0 as
    // its mark for rejection.
    int32_t date = 99;
    EXPECT_EQ(SQLStrToDate(c.text, date), c.date != 0) << U8(c.text);
    EXPECT_EQ(date, c.date) << U8(c.text);
    EXPECT_EQ(IsADate(c.text), c.date != 0) << U8(c.text);
  }
  // The list spans the first date, a year end, a leap day and the last date, whose year has six
  // digits.
  for (int32_t date : {1, D(1999, 12, 31), D(2024, 2, 29), kMaxDate}) {
    int32_t back = 0;
    EXPECT_TRUE(SQLStrToDate(DateToSQLStr(date), back));
    EXPECT_EQ(back, date);
  }
}

TEST(LiteralReaderTest, TimesAndTimeStamps) {
  struct Case {
    const char16_t* text;
    bool ok;
    int32_t time;
  };
  // PM adds 12 except at hour 12, and AM turns hour 12 into 0. An hour of 13 is accepted with AM
  // and kept, but refused with PM. Digits after the dot count milliseconds and are not a decimal
  // fraction: 15.5 means 15 seconds and 5 ms. A marker needs at least minutes before it and
  // exactly one blank.
  const Case cases[] = {
      {u"12:30 am", true, T(0, 30)},
      {u"12:30 PM", true, T(12, 30)},
      {u"0:30 PM", true, T(12, 30)},
      {u"10:00 PM", true, T(22, 0)},
      {u"13:00 AM", true, T(13, 0)},
      {u"10:30:15.5", true, T(10, 30, 15, 5)},
      {u"10:30:15.500", true, T(10, 30, 15, 500)},
      {u"10:30:15 pm", true, T(22, 30, 15)},
      {u"10:30:15.5 AM", true, T(10, 30, 15, 5)},
      {u"10", true, T(10, 0)},
      {u" 010:05 ", true, T(10, 5)},
      {u"24:00", false, 0},
      {u"13:00 PM", false, 0},
      {u"10 PM", false, 0},
      {u"10:30  PM", false, 0},
      {u"10:30 XM", false, 0},
      {u"10:60", false, 0},
      {u"10:30:15.1000", false, 0},
      {u"-1:00", false, 0},
      {u"10:30.5", false, 0},
      {u"a:00", false, 0},
      {u"10:30:99999999999", false, 0},
  };
  for (const Case& c : cases) {
    // Failure gives 0, which is also midnight, so callers must go by the return value and not by
    // the time.
    int32_t time = 99;
    EXPECT_EQ(SQLStrToTime(c.text, time), c.ok) << U8(c.text);
    EXPECT_EQ(time, c.time) << U8(c.text);
    EXPECT_EQ(IsATime(c.text), c.ok) << U8(c.text);
  }
  for (int32_t time : {0, T(0, 0, 0, 1), T(12, 0), T(13, 45, 30, 250), T(23, 59, 59, 999)}) {
    for (bool clock24 : {true, false}) {
      // Midnight is 0, so the start value has to be something no time can be.
      int32_t back = -1;
      EXPECT_TRUE(SQLStrToTime(TimeToSQLStr(time, clock24), back)) << time;
      EXPECT_EQ(back, time) << U8(TimeToSQLStr(time, clock24));
    }
  }

  const int64_t day = DateToTimeStamp(D(2024, 1, 5), false);
  struct Stamp {
    const char16_t* text;
    bool ok;
    int64_t timeStamp;
  };
  // The time part is optional, the date is not. More than one blank may stand between them, and
  // the AM or PM marker works as it does for a plain time.
  const Stamp stamps[] = {
      {u"2024-01-05", true, day},
      {u" 2024-01-05  10:30 ", true, day + T(10, 30)},
      {u"2024-01-05 01:45:30.250 PM", true, day + T(13, 45, 30, 250)},
      {u"", false, 0},
      {u"2024-01-05 25:00", false, 0},
      {u"2024-13-05 10:00", false, 0},
      {u"10:30", false, 0},
  };
  for (const Stamp& c : stamps) {
    // A refused timestamp is set to 0, even when its date part alone was valid.
    int64_t timeStamp = 99;
    EXPECT_EQ(SQLStrToTimeStamp(c.text, timeStamp), c.ok) << U8(c.text);
    EXPECT_EQ(timeStamp, c.timeStamp) << U8(c.text);
    EXPECT_EQ(IsATimeStamp(c.text), c.ok) << U8(c.text);
  }
}

TEST(LiteralReaderTest, YearMonthIntervals) {
  struct Case {
    const char16_t* text;
    int32_t subType;
    bool ok;
    int32_t interval;
  };
  // A leading minus applies to the whole interval: -1-05 is -(12 + 5) = -17. Months are not
  // limited to 11, so 1-15 is 12 + 15 = 27. Each field of the subtype must be present, and a
  // second sign is refused.
  const Case cases[] = {
      {u"-1-05", kYearToMonth, true, -17},
      {u"1-05", kYearToMonth, true, 17},
      {u"-0-05", kYearToMonth, true, -5},
      {u"1-15", kYearToMonth, true, 27},
      {u" 2-0 ", kYearToMonth, true, 24},
      {u"1", kYearToMonth, false, 0},
      {u"1-", kYearToMonth, false, 0},
      {u"1--5", kYearToMonth, false, 0},
      {u"--1-05", kYearToMonth, false, 0},
      {u"", kYearToMonth, false, 0},
      {u"5", kYear, true, 60},
      {u"-5", kYear, true, -60},
      {u"2147483647", kYear, false, 0},  // does not fit as months
      {u"-5", kMonth, true, -5},
      {u"1-05", kMonth, false, 0},
      {u"5", 99, false, 0},
  };
  for (const Case& c : cases) {
    // Expected 0 after a failure shows that this reader clears its output too.
    int32_t interval = 99;
    EXPECT_EQ(SQLStrToYearMonthInterval(c.text, c.subType, interval), c.ok) << U8(c.text);
    EXPECT_EQ(interval, c.interval) << U8(c.text);
    EXPECT_EQ(IsAYearMonthInterval(c.text, c.subType), c.ok) << U8(c.text);
  }
  // Expected values come from splitting the months by subtype and joining the parts again, which
  // drops what the subtype cannot hold: 17 months as years gives 1 year, so 12. The largest int32
  // becomes 178956970 years, or 2147483640 months, and still fits.
  for (int32_t subType : {kYear, kYearToMonth, kMonth}) {
    for (int32_t months : {0, 5, -5, 17, -17, 1200, -1199, std::numeric_limits<int32_t>::max()}) {
      TCVLParsedYearMonthInterval parts;
      ParseYearMonthInterval(months, subType, parts);
      int32_t expected = 0;
      MakeYearMonthInterval(parts, expected);
      int32_t back = 99;
      const std::u16string text = YearMonthIntervalToSQLStr(months, subType);
      EXPECT_TRUE(SQLStrToYearMonthInterval(text, subType, back)) << U8(text);
      EXPECT_EQ(back, expected) << U8(text) << ' ' << subType;
    }
  }
}

TEST(LiteralReaderTest, DayTimeIntervals) {
  struct Case {
    const char16_t* text;
    int32_t subType;
    bool ok;
    int64_t interval;
  };
  // Fields after the first may exceed their usual range and simply add up, so 1 75:99 is a day
  // plus 75 hours plus 99 minutes. Separators must match the subtype exactly, and the sign may
  // stand only at the front. As with times, 1.5 is 1 second and 5 ms. The last row needs a 64-bit
  // sum, about 1.9E17 ms.
  const Case cases[] = {
      {u"-1 2", kDayToHour, true, -93600000},
      {u"1:2:3", kHourToSecond, true, 3723000},
      {u"1 75:99", kDayToMinute, true, kDayMs + 75 * kHourMs + 99 * kMinuteMs},
      {u"-0:30", kHourToMinute, true, -30 * kMinuteMs},
      {u"-0 0:30", kDayToMinute, true, -30 * kMinuteMs},
      {u"1.5", kSecondToMSecond, true, 1005},
      {u"5", kSecond, true, 5000},
      {u"2 03:04:05.006", kDayToMSecond, true, 2 * kDayMs + 3 * kHourMs + 4 * kMinuteMs + 5006},
      {u" 7 ", kMSecond, true, 7},
      {u"1  2", kDayToHour, false, 0},
      {u"1", kDayToHour, false, 0},
      {u"1:30", kHour, false, 0},
      {u"0:-30", kHourToMinute, false, 0},
      {u"1:2", kHourToSecond, false, 0},
      {u"5", 0, false, 0},
      {u"5", 160, false, 0},
      {u"2147483647 2147483647:2147483647:2147483647.2147483647", kDayToMSecond, true,
       2147483647LL * (kDayMs + kHourMs + kMinuteMs + 1000 + 1)},
  };
  for (const Case& c : cases) {
    int64_t interval = 99;
    EXPECT_EQ(SQLStrToDayTimeInterval(c.text, c.subType, interval), c.ok) << U8(c.text);
    EXPECT_EQ(interval, c.interval) << U8(c.text);
    EXPECT_EQ(IsADayTimeInterval(c.text, c.subType), c.ok) << U8(c.text);
  }
  // Writing and reading again gives the interval truncated to the subtype,
  // with its sign, also when the leading field is 0.
  const int64_t values[] = {0,
                            1,
                            -1,
                            999,
                            -1001,
                            30 * kMinuteMs,
                            -30 * kMinuteMs,
                            90061001,
                            -90061001,
                            -kDayMs + 1,
                            2147483647LL * kDayMs};
  // For example -90061001 as day to hour is written -1 1 and comes back as -90000000, while one
  // millisecond short of minus one day comes back as 0 when the subtype is day alone.
  for (int32_t subType : kDayTimeSubTypes) {
    for (int64_t value : values) {
      TCVLParsedDayTimeInterval parts;
      ParseDayTimeInterval(value, subType, parts);
      int64_t expected = 0;
      // An assertion, since without a valid joined value there is nothing to compare the reader's
      // result with.
      ASSERT_TRUE(MakeDayTimeInterval(parts, expected));
      const std::u16string text = DayTimeIntervalToSQLStr(value, subType);
      int64_t back = 99;
      EXPECT_TRUE(SQLStrToDayTimeInterval(text, subType, back)) << U8(text) << ' ' << subType;
      EXPECT_EQ(back, expected) << U8(text) << ' ' << subType;
    }
  }
}

}  // namespace
}  // namespace cvl
