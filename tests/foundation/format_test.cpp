/*
 * Checks format patterns from compilation to use: GetDateFormat and GetTimeFormat turn a pattern
 * into components and a compiled text, which the readers and writers then take. Numbers and
 * booleans need no pattern and are given their separator or words directly. Output variables start
 * from odd values such as 99 or 7, so that a failed read shows whether it cleared the result or
 * left it alone. Dates, times, time stamps and decimals are set to 0 on failure, while floats and
 * booleans keep what they had.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "datetime_support.h"
#include "foundation/cvldatetime.h"
#include "foundation/cvlenv.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlformat.h"
#include "support/cvltest.h"

namespace cvl {
namespace {

using test::D;
using test::T;
using test::U8;

// A bad pattern's ECVLException passes through to the caller, which the tests of faulty formats
// rely on.
TCVLDateFormat DateFormat(std::u16string_view format) {
  TCVLDateFormat compiled;
  GetDateFormat(format, compiled);
  return compiled;
}

TCVLTimeFormat TimeFormat(std::u16string_view format, std::u16string_view am = u"AM",
                          std::u16string_view pm = u"PM") {
  TCVLTimeFormat compiled;
  GetTimeFormat(format, am, pm, compiled);
  return compiled;
}

TEST(FormatCompileTest, ComponentsAndCompiledText) {
  const TCVLDateFormat iso = DateFormat(u"yyyy-mm-dd");
  EXPECT_EQ(iso.Components[0], u"YYYY");
  EXPECT_EQ(iso.Components[1], u"MM");
  EXPECT_EQ(iso.Components[2], u"DD");
  // Each run of one letter becomes a single % mark whatever its length; the length survives only
  // in Components, which the writers need for padding.
  EXPECT_EQ(iso.FormatString, u"%Y-%M-%D");
  EXPECT_TRUE(iso.ContainsDelimiters);

  const TCVLDateFormat packed = DateFormat(u"yyyymmdd");
  EXPECT_EQ(packed.Components, iso.Components);
  EXPECT_EQ(packed.FormatString, u"%Y%M%D");
  EXPECT_FALSE(packed.ContainsDelimiters);

  const TCVLDateFormat repeated = DateFormat(u"dD/yy");  // case separates components
  EXPECT_EQ(repeated.Components[0], u"D");
  EXPECT_EQ(repeated.Components[1], u"D");
  EXPECT_EQ(repeated.FormatString, u"%D%D/%Y");
  // Three components are required, but not one of each kind, so a repeated day without a month
  // compiles.
  EXPECT_NO_THROW(DateFormat(u"dd/dd/yy"));

  const TCVLTimeFormat time = TimeFormat(u"hh:mm:ss.zzz n", u"am", u"pm");
  const std::u16string expected[] = {u"HH", u"MM", u"SS", u"ZZZ", u"N"};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(time.Components[i], expected[i]);
  EXPECT_EQ(time.FormatString, u"%H:%M:%S.%Z %N");
  EXPECT_EQ(time.AM, u"am");
  EXPECT_EQ(time.PM, u"pm");
  const TCVLTimeFormat shortTime = TimeFormat(u"h:m");
  // Seconds, milliseconds and the marker are optional in a time pattern, and their slots stay
  // empty.
  EXPECT_EQ(shortTime.Components[2], u"");
  EXPECT_EQ(shortTime.FormatString, u"%H:%M");
}

TEST(FormatCompileTest, BadFormatsRaise1400WithTheFirstFault) {
  struct Case {
    const char16_t* format;
    bool time;
    const char16_t* error;
  };
  // The number of components is judged before their lengths: yyyyy-mm-dd-dd has a bad year as
  // well, yet reports too many. Dates take exactly three components, times two to five.
  const Case cases[] = {
      {u"yyyy-mm", false, u"Missing year (y), month (m), or day (d) component"},
      {u"", false, u"Missing year (y), month (m), or day (d) component"},
      {u"yyyyy-mm-dd", false, u"Invalid year (y) component"},
      {u"y-mm-dd", false, u"Invalid year (y) component"},
      {u"yyyy-mmm-dd", false, u"Invalid month (m) component"},
      {u"yyyy-mm-ddd", false, u"Invalid day (d) component"},
      {u"dd-mm-yy-dd", false, u"Too many date components"},
      {u"yyyyy-mm-dd-dd", false, u"Too many date components"},
      {u"hh:mm:ss:zz", true, u"Invalid millisecond (z) component"},
      {u"hhh:mm", true, u"Invalid hour (h) component"},
      {u"hh:mmm", true, u"Invalid minute (m) component"},
      {u"hh:mm:sss", true, u"Invalid second (s) component"},
      {u"hh:mm nn", true, u"Invalid 12-hour (a) component"},
      {u"hh", true, u"Missing hour (h) or minute (m) component"},
      {u"h:m:s.z n h", true, u"Too many time components"},
  };
  for (const Case& c : cases) {
    try {
      if (c.time) {
        TimeFormat(c.format);
      } else {
        DateFormat(c.format);
      }
      // ADD_FAILURE lets the loop go on to the remaining rows, where FAIL would leave the test.
      ADD_FAILURE() << U8(c.format) << " compiled";
    } catch (const ECVLException& e) {
      EXPECT_EQ(e.GetErrorCode(), 1400) << U8(c.format);
      EXPECT_EQ(e.GetErrorMsg(),
                u"Error in the format string " + std::u16string(c.format) + u" (" + c.error + u")");
    }
  }
  try {
    DateFormat(u"yyyy-mm");
  } catch (const ECVLException& e) {
    EXPECT_EQ(
        e.GetMessage(),
        u"Corvalith Error #1400 Error in the format string yyyy-mm (Missing year (y), month (m), or day (d) "
        u"component)");
  }
  // The last argument says whether an empty component is allowed.
  EXPECT_NO_THROW(ValidateTimeComponent(u"f", u"", true));
  EXPECT_THROW(ValidateTimeComponent(u"f", u"", false), ECVLException);
  EXPECT_THROW(ValidateDateComponent(u"f", u"YyY", false), ECVLException);
}

TEST(FormatDateTest, ReadAndWrite) {
  TCVLEnvironment in2026;  // two-digit years read around 2026
  // A fixed clock keeps the two-digit years below from changing their meaning as real time passes.
  in2026.SetClockSource([](bool) { return TCVLParsedTimeStamp{2026, 6, 15, 12, 0, 0, 0}; });
  struct Case {
    const char16_t* format;
    const char16_t* text;
    int32_t date;  // 0 when the text does not fit
  };
  // The window for two-digit years runs from 2026 - 50 = 1976 to 2075, so 75 reads as 2075 and 76
  // as 1976. With delimiters a number may have fewer digits or leading zeros; without them each
  // component takes up to its own width, so 2024115 splits into 2024, 11 and 5. Text after the
  // last component is ignored, and a number too large for the type is refused.
  const Case cases[] = {
      {u"yyyy-mm-dd", u"2024-01-15", D(2024, 1, 15)},
      {u"yyyy-mm-dd", u"2024-1-5", D(2024, 1, 5)},
      {u"yyyy-mm-dd", u"0002024-01-05", D(2024, 1, 5)},
      {u"yyyy-mm-dd", u"2024-01-15 and more", D(2024, 1, 15)},
      {u"yyyy-mm-dd", u"2024-02-30", 0},
      {u"yyyy-mm-dd", u"2024/01/15", 0},
      {u"yyyy-mm-dd", u"2024-01", 0},
      {u"yyyy-mm-dd", u"99999999999-01-01", 0},
      {u"yyyy-mm-dd", u"", 0},
      {u"yyyymmdd", u"20240115", D(2024, 1, 15)},
      {u"yyyymmdd", u"2024115", D(2024, 11, 5)},
      {u"dd/mm/yy", u"01/02/75", D(2075, 2, 1)},
      {u"dd/mm/yy", u"01/02/76", D(1976, 2, 1)},
      {u"d/m/yy", u"5/1/24", D(2024, 1, 5)},
      {u"dd.mm.yyyy", u"05.01.2024", D(2024, 1, 5)},
      {u"yyyy%mm%dd", u"2024%01%05", 0},  // a "%" delimiter never reads
      {u"yyy-mm-dd", u"2024-01-05", 0},
  };
  for (const Case& c : cases) {
    int32_t date = 99;
    EXPECT_EQ(FormattedStrToDate(c.text, DateFormat(c.format), date, in2026), c.date != 0)
        << U8(c.format) << ' ' << U8(c.text);
    // The start value 99 shows that a failed read sets the date to 0 and does not just leave it.
    EXPECT_EQ(date, c.date) << U8(c.format) << ' ' << U8(c.text);
  }

  struct Write {
    const char16_t* format;
    const char16_t* text;
  };
  const int32_t date = D(2024, 1, 5);
  // The pattern's length sets the padding, so d gives 5 and dd gives 05. A repeated component is
  // written at each place.
  for (const Write& c : {Write{u"d/m/yy", u"5/1/24"}, Write{u"dd.mm.yyyy", u"05.01.2024"},
                         Write{u"yyyymmdd", u"20240105"}, Write{u"dd/dd/yy", u"05/05/24"},
                         Write{u"yyyy%mm%dd", u"2024%01%05"}, Write{u"yyy-mm-dd", u"%Y-01-05"}})
    EXPECT_EQ(DateToFormattedStr(date, DateFormat(c.format)), c.text) << U8(c.format);
}

TEST(FormatTimeTest, ReadAndWrite) {
  struct Case {
    const char16_t* format;
    const char16_t* text;
    // Midnight is time 0, the same value a failed read leaves, so success needs a flag of its own.
    bool ok;
    int32_t time;
  };
  // Components missing at the end of the text count as 0. Milliseconds are a plain number and not
  // a fraction: .5 means 5 ms, and 1000 is out of range. With a marker, 12 AM becomes hour 0 and
  // PM adds 12 to hours below 12, so 12 PM and 13 pm stay as they are. The marker may come before
  // the hour, so the shift cannot be made until both are read.
  const Case cases[] = {
      {u"hh:mm:ss.zzz", u"10:30", true, T(10, 30)},
      {u"hh:mm:ss.zzz", u"10:30:15.5", true, T(10, 30, 15, 5)},
      {u"hh:mm:ss.zzz", u"10:30:15.500", true, T(10, 30, 15, 500)},
      {u"hh:mm:ss.zzz", u"24:00", false, 0},
      {u"hh:mm:ss.zzz", u"10:30:15.1000", false, 0},
      {u"hh:mm:ss.zzz", u"10-30", false, 0},
      {u"hh:mm:ss.zzz", u"10:30:99999999999", false, 0},
      {u"hhmmss", u"103015", true, T(10, 30, 15)},
      {u"hh:mm n", u"12:15 am", true, T(0, 15)},
      {u"hh:mm n", u"01:00 PM", true, T(13, 0)},
      {u"hh:mm n", u"12:00 PM", true, T(12, 0)},
      {u"hh:mm n", u"13:00 pm", true, T(13, 0)},
      {u"hh:mm n", u"01:00 PMx", true, T(13, 0)},
      {u"hh:mm n", u"01:00 XM", false, 0},
      {u"hh:mm n", u"01:00 AP", false, 0},
      {u"n hh:mm", u"PM 01:30", true, T(13, 30)},  // the marker before the hour
      {u"n hh:mm", u"am 12:30", true, T(0, 30)},
  };
  for (const Case& c : cases) {
    int32_t time = 99;
    EXPECT_EQ(FormattedStrToTime(c.text, TimeFormat(c.format), time), c.ok)
        << U8(c.format) << ' ' << U8(c.text);
    EXPECT_EQ(time, c.time) << U8(c.format) << ' ' << U8(c.text);
  }
  int32_t time = 0;
  // The marker texts come from the format, so single letters work too, with no blank before them.
  EXPECT_TRUE(FormattedStrToTime(u"1:30p", TimeFormat(u"h:mmn", u"a", u"p"), time));
  EXPECT_EQ(time, T(13, 30));

  struct Write {
    int32_t time;
    const char16_t* format;
    const char16_t* text;
  };
  // The marker makes the hour run from 1 to 12: 0:15 is written 12:15 AM and 13:05 is 01:05 PM.
  // Milliseconds under zzz are padded to three digits, 45 giving 045.
  const Write writes[] = {
      {T(0, 15), u"hh:mm n", u"12:15 AM"},           {T(12, 0), u"hh:mm n", u"12:00 PM"},
      {T(13, 5), u"hh:mm n", u"01:05 PM"},           {T(11, 59), u"h:mm n", u"11:59 AM"},
      {T(1, 2, 3, 4), u"h:m:s.z", u"1:2:3.4"},       {T(1, 2, 3, 4), u"hh:mm:ss.zzz", u"01:02:03.004"},
      {T(23, 2, 3, 45), u"hhmmsszzz", u"230203045"},
  };
  for (const Write& c : writes)
    EXPECT_EQ(TimeToFormattedStr(c.time, TimeFormat(c.format)), c.text) << U8(c.format);
}

TEST(FormatTimeTest, TimeStamps) {
  const TCVLDateFormat date = DateFormat(u"dd.mm.yyyy");
  const TCVLTimeFormat time = TimeFormat(u"hh:mm n");
  // A time stamp is the date's time stamp plus the milliseconds since midnight, so 10:30 PM adds
  // 22 hours and 30 minutes.
  const int64_t expected = DateToTimeStamp(D(2024, 1, 15), false) + T(22, 30);
  int64_t timeStamp = 99;
  // No environment is passed, as a four-digit year does not depend on the clock.
  EXPECT_TRUE(FormattedStrToTimeStamp(u"15.01.2024 10:30 PM", date, time, timeStamp));
  EXPECT_EQ(timeStamp, expected);
  EXPECT_EQ(TimeStampToFormattedStr(expected, date, time), u"15.01.2024 10:30 PM");
  // Both halves must read, with a blank between them. A good date before a bad or missing time
  // still clears the whole result.
  for (const char16_t* bad :
       {u"15.01.2024", u"15.01.2024T10:30 PM", u"15.01.2024 25:30", u"32.01.2024 10:30"}) {
    timeStamp = 99;
    EXPECT_FALSE(FormattedStrToTimeStamp(bad, date, time, timeStamp)) << U8(bad);
    EXPECT_EQ(timeStamp, 0);
  }
}

TEST(FormatNumberTest, FloatsDecimalsAndBooleans) {
  struct Float {
    const char16_t* text;
    char16_t separator;
    bool ok;
    double value;
  };
  const Float floats[] = {
      {u" 1,5 ", u',', true, 1.5},
      {u"1,5e3", u',', true, 1500},
      {u"-0.25", u'.', true, -0.25},
      // With the reader's own separator: blanks and CR LF pairs at either
      // end are still trimmed, a foreign separator still refused.
      {u"2.5 ", u'.', true, 2.5},
      {u" 2.5", u'.', true, 2.5},
      {u"\r\n2.5\r\n", u'.', true, 2.5},
      {u"1,5", u'.', false, 7},
      {u"2.5x", u'.', false, 7},
      // No value is infinite or NaN.
      {u"-INF", u',', false, 7},
      {u"inf", u',', false, 7},
      {u" nan ", u',', false, 7},
      {u"abc", u',', false, 7},
      {u"1,5,5", u',', false, 7},
      {u"", u',', false, 7},
  };
  for (const Float& c : floats) {
    double value = 7;
    EXPECT_EQ(FormattedStrToFloat(c.text, c.separator, value), c.ok) << U8(c.text);
    // Refused rows expect the 7 from before the call: a failed float read leaves its output
    // untouched.
    EXPECT_EQ(value, c.value) << U8(c.text);
  }
  EXPECT_EQ(FloatToFormattedStr(1.5, u','), u"1,5");
  // The separator replaces the point in the mantissa, and the exponent has neither a plus sign nor
  // leading zeros.
  EXPECT_EQ(FloatToFormattedStr(-2.5e-10, u','), u"-2,5E-10");
  EXPECT_EQ(FloatToFormattedStr(1e20, u','), u"1E20");

  Currency value = Currency::FromRaw(7);
  EXPECT_TRUE(FormattedStrToDecimal(u"-12,5", u',', value));
  // A Currency holds ten-thousandths, so -12.5 is -125000 raw.
  EXPECT_EQ(value.Raw(), -125000);
  // Decimals are read more strictly than floats: a leading blank or an exponent is refused, and
  // failure sets the value to 0.
  for (const char16_t* bad : {u" 1,5", u"abc", u"1e3", u""}) {
    value = Currency::FromRaw(7);
    EXPECT_FALSE(FormattedStrToDecimal(bad, u',', value)) << U8(bad);
    EXPECT_EQ(value.Raw(), 0) << U8(bad);
  }
  EXPECT_EQ(DecimalToFormattedStr(Currency::FromRaw(125000), u','), u"12,5");
  EXPECT_EQ(DecimalToFormattedStr(Currency::FromRaw(-2500), u'.'), u"-0.25");

  bool flag = false;
  EXPECT_TRUE(FormattedStrToBoolean(u"yes", u"Yes", u"No", flag));
  EXPECT_TRUE(flag);
  // Case and trailing blanks do not matter when matching the two words.
  EXPECT_TRUE(FormattedStrToBoolean(u"NO  ", u"Yes", u"No", flag));
  EXPECT_FALSE(flag);
  // Set to true so that a failed read resetting the flag to false would be noticed.
  flag = true;
  EXPECT_FALSE(FormattedStrToBoolean(u"maybe", u"Yes", u"No", flag));
  EXPECT_TRUE(flag);
  EXPECT_EQ(BooleanToFormattedStr(true, u"Ja", u"Nein"), u"Ja");
  EXPECT_EQ(BooleanToFormattedStr(false, u"Ja", u"Nein"), u"Nein");
}

}  // namespace
}  // namespace cvl
