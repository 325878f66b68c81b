// Writing conversions of typed values: every host type written into every
// data type, text and byte parsing, the exact error texts, the variant
// writer, Clear and the assignments.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cvlclock.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlliteral.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlstring.h"
#include "foundation/cvltypefunc.h"
#include "foundation/cvlutf.h"
#include "foundation/cvlvalue.h"
#include "support/cvltest.h"
#include "value_support.h"

namespace cvl {
namespace {

using test::ErrorText;
using test::Typed;
// The subtype of an interval with several fields is the sum of its single-field constants.
constexpr int32_t kYearToMonth = kIntervalYear + kIntervalMonth;
constexpr int32_t kDayToSecond = kIntervalDay + kIntervalHour + kIntervalMinute + kIntervalSecond;
// Days are counted with 0001-01-01 as day 1.
constexpr int32_t kDay20240105 = 738890;  // 2024-01-05
constexpr int32_t kOnePM = 46800000;
// Milliseconds on the same day count: days times 86400000 plus the time of day. The day number is
// widened first, because the product does not fit in 32 bits.
constexpr int64_t kTimeStamp = int64_t{kDay20240105} * 86400000 + kOnePM;
// Native date-times count days from another origin, 693594 days later than the one above, and hold
// the time as a fraction of a day, so .5 is noon.
constexpr double kNativeNoon = 45296.5;  // 2024-01-05 12:00

// Turns a refused read into empty text, so that the text before and after a write can be compared
// even for a type that has no text form.
std::u16string TextOrEmpty(const TCVLValue& value) {
  try {
    return value.GetAsString();
  } catch (const ECVLException&) {
    return std::u16string();
  }
}

/// Puts a fixed clock in place for one test: 2030-06-15 10:00 local time.
class FixedClock {
 public:
  // SetClockSource returns the source it replaces. That one is kept and put back by the
  // destructor, so later tests get the former clock even if this one leaves early. The replacement
  // ignores its bool argument and gives the same moment each time.
  FixedClock()
      : FPrevious(Environment().SetClockSource([](bool) {
          TCVLParsedTimeStamp now;
          now.Year = 2030;
          now.Month = 6;
          now.Day = 15;
          now.Hour = 10;
          return now;
        })) {}
  ~FixedClock() { Environment().SetClockSource(FPrevious); }
  // Copying is ruled out because a second object would also restore the clock, at a time of its
  // own.
  FixedClock(const FixedClock&) = delete;
  FixedClock& operator=(const FixedClock&) = delete;

 private:
  TCVLClockSource FPrevious;
};

// ---- The conversion matrix --------------------------------------------------------------------

/// The host types written, each with the one input the matrix writes.
enum Writer {
  // The order matters: these numbers index kInputText and the expected columns of TargetRow, and
  // kWriterCount at the end sizes both arrays.
  wBoolean,
  wSmallInt,
  wInteger,
  wLargeInt,
  wCurrency,
  wDouble,
  wDate,
  wTime,
  wTimeStamp,
  wDateTime,
  wYearMonth,
  wDayTime,
  kWriterCount
};

/// The text a refusal of each input quotes.
const char16_t* const kInputText[kWriterCount] = {
    u"TRUE", u"-5",           u"40000", u"5000000000",       u"2.9999",
    u"2.5",  u"2024-01-05",   u"13:00", u"2024-01-05 13:00", u"2024-01-05 12:00",
    u"1-02", u"1 2:03:04.005"};

// Each input must agree with its entry in kInputText, since a conversion refusal is recognised by
// that text.
void Write(TCVLValue& value, Writer writer) {
  switch (writer) {
    case wBoolean:
      value.SetAsBoolean(true);
      break;
    case wSmallInt:
      value.SetAsSmallInt(-5);
      break;
    case wInteger:
      // Too large for a SmallInt but not for an Integer, so the two rows differ.
      value.SetAsInteger(40000);
      break;
    case wLargeInt:
      // Beyond 32 bits, so it fits BigInt, while SmallInt and Integer report a range error.
      value.SetAsLargeInt(5000000000);
      break;
    case wCurrency:
      // Raw 29999 is 2.9999. It separates cutting from rounding: integer types end up with 2,
      // Decimal(2) with 3.
      value.SetAsCurrency(Currency::FromRaw(29999));
      break;
    case wDouble:
      value.SetAsDouble(2.5);
      break;
    case wDate:
      value.SetAsDate(kDay20240105);
      break;
    case wTime:
      value.SetAsTime(kOnePM);
      break;
    case wTimeStamp:
      value.SetAsTimeStamp(kTimeStamp);
      break;
    case wDateTime:
      value.SetAsDateTime(kNativeNoon);
      break;
    case wYearMonth:
      // Fourteen months, one year and two months, shown as 1-02.
      value.SetAsYearMonthInterval(14);
      break;
    case wDayTime:
      // 86400000 + 2 * 3600000 + 3 * 60000 + 4 * 1000 + 5 milliseconds: one day, 2:03:04.005.
      value.SetAsDayTimeInterval(93784005);
      break;
    default:
      break;
  }
}

/// The stored value's own text after a write; a refusal as "conv" (quoting
/// the input), "self" (naming only the value), "range:<number quoted>" (the
/// value's own type named); anything else verbatim.
std::u16string WriteAndRead(TCVLValue& value, Writer writer) {
  // Taken before the write because the "self" and "range" messages quote the value's old text, not
  // the input.
  const std::u16string before = TextOrEmpty(value);
  try {
    Write(value, writer);
    // Reading back happens inside the same try, so an error raised by GetAsString is sorted in the
    // same way as one raised by the write.
    return value.GetAsString();
  } catch (const ECVLException& e) {
    // A refused write leaves the value non-null with its datum.
    EXPECT_FALSE(value.GetNull());
    // Holds for all kinds of refusal: whichever message was raised, the datum must read as it did
    // before.
    EXPECT_EQ(TextOrEmpty(value), before);
    const std::u16string& msg = e.GetErrorMsg();
    const std::u16string input = kInputText[writer];
    if (msg ==
        FormatString(u"An error occurred with the value %s (A conversion error occurred with the value %s)",
                     {input, input})) {
      return u"conv";
    }
    if (msg ==
        FormatString(u"An error occurred with the value %s (A conversion error occurred with the value)",
                     {before})) {
      return u"self";
    }
    const std::u16string head = FormatString(u"An error occurred with the value %s (The value ", {before});
    const std::u16string tail = FormatString(u" is out of the range of permissible values for the %s type)",
                                             {DataTypeToString(value.GetDataType(), value.GetSubType())});
    // Both parts must fit without sharing characters. The message without a number, "(The value is
    // out of ...", begins with head and ends with tail too, but they overlap in one space; without
    // the size check the length given to substr would wrap around.
    if (msg.size() > head.size() + tail.size() && msg.starts_with(head) && msg.ends_with(tail)) {
      return u"range:" + msg.substr(head.size(), msg.size() - head.size() - tail.size());
    }
    // An unexpected message is returned whole, so that the failing comparison prints it.
    return msg;
  }
}

// One target type with the outcome for all twelve inputs, written either as the stored text or as
// one of the short codes of WriteAndRead.
struct TargetRow {
  const char* name;
  int32_t type, subType, length, scale;
  // Boolean, SmallInt, Integer, LargeInt, Currency, Double, Date, Time,
  // TimeStamp, DateTime, YearMonth, DayTime; nullptr: not checked.
  const char16_t* expected[kWriterCount];
};

// Short for the commonest outcome, which keeps the table rows narrow.
const char16_t* const C = u"conv";

TEST(TCVLValueWriteTest, EveryHostTypeIntoEveryType) {
  // Needed by the Timestamp row: a time written alone takes today's date, here 2030-06-15.
  const FixedClock clock;
  // A fixed byte value takes a host type only when its length equals that type's size: Byte(4)
  // holds Integer 40000, 0x9C40, as 409C0000 and refuses the 64-bit number. Integers go into dates
  // and times as raw counts: 40000 is day 40000 for a Date and 40 seconds for a Time, and
  // 5000000000 milliseconds come to 0001-02-26 20:53:20. An interval of several fields answers a
  // plain integer with "self", because no single unit applies, unless the number already fails the
  // 32-bit range check, as 5000000000 does for Year To Month.
  const TargetRow rows[] = {
      {"VarChar",
       kTypeChar,
       0,
       100,
       0,
       {u"TRUE", u"-5", u"40000", u"5000000000", u"2.9999", u"2.5", u"2024-01-05", u"13:00",
        u"2024-01-05 13:00", u"2024-01-05 12:00", u"1-02", u"1 2:03:04.005"}},
      {"CLOB",
       kTypeBlob,
       kSubTypeCLOB,
       0,
       0,
       {u"TRUE", u"-5", u"40000", u"5000000000", u"2.9999", u"2.5", u"2024-01-05", u"13:00",
        u"2024-01-05 13:00", u"2024-01-05 12:00", u"1-02", u"1 2:03:04.005"}},
      {"Byte(1)", kTypeBytes, kSubTypeFixed, 1, 0, {u"01", C, C, C, C, C, C, C, C, C, C, C}},
      {"Byte(2)", kTypeBytes, kSubTypeFixed, 2, 0, {C, u"FBFF", C, C, C, C, C, C, C, C, C, C}},
      {"Byte(4)",
       kTypeBytes,
       kSubTypeFixed,
       4,
       0,
       {C, C, u"409C0000", C, C, C, u"4A460B00", u"801CCA02", C, C, u"0E000000", C}},
      {"Byte(8)",
       kTypeBytes,
       kSubTypeFixed,
       8,
       0,
       {C, C, C, u"00F2052A01000000", u"2F75000000000000", u"0000000000000440", C, C, u"80B408F10F3A0000",
        u"00C6D1F00F3A0000", C, u"C507970500000000"}},
      {"VarByte", kTypeBytes, 0, 10, 0, {C, C, C, C, C, C, C, C, C, C, C, C}},
      {"BLOB", kTypeBlob, 0, 0, 0, {C, C, C, C, C, C, C, C, C, C, C, C}},
      // Only positive numbers are True.
      {"Boolean",
       kTypeBoolean,
       0,
       0,
       0,
       {u"TRUE", u"FALSE", u"TRUE", u"TRUE", u"TRUE", u"TRUE", C, C, C, C, C, C}},
      {"SmallInt",
       kTypeSmallInt,
       0,
       0,
       0,
       {u"1", u"-5", u"range:40000", u"range:5000000000", u"2", u"2", C, C, C, C, C, C}},
      {"Integer",
       kTypeInteger,
       0,
       0,
       0,
       {u"1", u"-5", u"40000", u"range:5000000000", u"2", u"2", C, C, C, C, C, C}},
      {"BigInt", kTypeBigInt, 0, 0, 0, {u"1", u"-5", u"40000", u"5000000000", u"2", u"2", C, C, C, C, C, C}},
      {"Float",
       kTypeFloat,
       0,
       0,
       0,
       {u"1", u"-5", u"40000", u"5000000000", u"2.9999", u"2.5", C, C, C, C, C, C}},
      {"Decimal(2)",
       kTypeDecimal,
       0,
       0,
       2,
       {u"1", u"-5", u"40000", u"5000000000", u"3", u"2.5", C, C, C, C, C, C}},
      {"Date",
       kTypeDate,
       0,
       0,
       0,
       {C, C, u"0110-07-08", C, C, C, u"2024-01-05", C, u"2024-01-05", u"2024-01-05", C, C}},
      {"Time", kTypeTime, 0, 0, 0, {C, C, u"00:00:40", C, C, C, C, u"13:00", u"13:00", u"12:00", C, C}},
      // A time alone is taken on today's date.
      {"Timestamp",
       kTypeTimeStamp,
       0,
       0,
       0,
       {C, C, C, u"0001-02-26 20:53:20", C, C, u"2024-01-05 00:00", u"2030-06-15 13:00", u"2024-01-05 13:00",
        u"2024-01-05 12:00", C, C}},
      {"Interval Month",
       kTypeYearMonthInterval,
       kIntervalMonth,
       0,
       0,
       {C, u"-5", u"40000", u"range:5000000000", C, C, C, C, C, C, u"14", C}},
      {"Interval Year",
       kTypeYearMonthInterval,
       kIntervalYear,
       0,
       0,
       {C, u"-5", u"40000", u"range:5000000000", C, C, C, C, C, C, u"1", C}},
      {"Interval Year To Month",
       kTypeYearMonthInterval,
       kYearToMonth,
       0,
       0,
       {C, u"self", u"self", u"range:5000000000", C, C, C, C, C, C, u"1-02", C}},
      {"Interval Day",
       kTypeDayTimeInterval,
       kIntervalDay,
       0,
       0,
       {C, u"-5", u"40000", u"range:5000000000", C, C, C, C, C, C, C, u"1"}},
      {"Interval Hour",
       kTypeDayTimeInterval,
       kIntervalHour,
       0,
       0,
       {C, u"-5", u"40000", u"5000000000", C, C, C, C, C, C, C, u"26"}},
      {"Interval Day To Second",
       kTypeDayTimeInterval,
       kDayToSecond,
       0,
       0,
       {C, u"self", u"self", u"self", C, C, C, C, C, C, C, nullptr}},
      {"type 0", kTypeUnknown, 0, 0, 0, {C, C, C, C, C, C, C, C, C, C, C, C}},
  };
  for (const TargetRow& row : rows) {
    for (int writer = 0; writer < kWriterCount; ++writer) {
      // A new value for each input, so that no result depends on what an earlier write left
      // behind.
      const auto value = Typed(row.type, row.subType, row.length, row.scale);
      const std::u16string got = WriteAndRead(*value, static_cast<Writer>(writer));
      // A nullptr cell is still written, so the checks on refused writes apply; just its text is
      // not compared.
      if (row.expected[writer] != nullptr) {
        EXPECT_EQ(got, row.expected[writer]) << row.name << ", writer " << writer;
      }
    }
  }
}

TEST(TCVLValueWriteTest, IntegerWritersIntoIntervalsAndDates) {
  // Interval Year takes years, stored as months.
  const auto years = Typed(kTypeYearMonthInterval, kIntervalYear);
  years->SetAsLargeInt(14);
  // Year intervals are kept in months: 14 years are 168.
  EXPECT_EQ(years->GetInteger(), 168);
  const auto hours = Typed(kTypeDayTimeInterval, kIntervalHour);
  hours->SetAsSmallInt(-2);
  // Day-time intervals are kept in milliseconds, so two negative hours are -7200000.
  EXPECT_EQ(hours->GetLargeInt(), -7200000);
  // Dates and times take non-negative numbers only.
  const auto date = Typed(kTypeDate);
  EXPECT_EQ(ErrorText([&] { date->SetAsInteger(-3); }),
            u"An error occurred with the value -3 (A conversion error occurred with the value -3)");
  // Zero is accepted although it lies before day 1; the limit is the sign, not whether a calendar
  // day exists.
  date->SetAsInteger(0);
  EXPECT_EQ(date->GetInteger(), 0);
  const auto timeStamp = Typed(kTypeTimeStamp);
  EXPECT_EQ(ErrorText([&] { timeStamp->SetAsLargeInt(-1); }),
            u"An error occurred with the value -1 (A conversion error occurred with the value -1)");
  // A Timestamp takes the integer as its millisecond count without any scaling.
  timeStamp->SetAsLargeInt(kTimeStamp);
  EXPECT_EQ(timeStamp->GetLargeInt(), kTimeStamp);
  // A BigInt beyond the Currency range does not wrap.
  const auto decimal = Typed(kTypeDecimal, 0, 0, 2);
  EXPECT_EQ(
      ErrorText([&] { decimal->SetAsLargeInt(1000000000000000); }),
      u"An error occurred with the value 0 (The value 1000000000000000 is out of the range of permissible "
      u"values for the Decimal type)");
}

struct TextCase {
  const char* name;
  int32_t type, subType, scale;
  const char16_t* input;
  const char16_t* expected;  // the value's text afterwards, or the error text
};

// The input is parsed according to the target type, and the expected column holds either the text
// read back or the full error text.
TEST(TCVLValueWriteTest, TextIntoEveryType) {
  // Byte values take pairs of hexadecimal digits, so the three digits "abc" are refused. A number
  // outside the range of an integer type is reported without being quoted, beside the value's
  // present text, 0. Decimals round half away from zero: 12.345 gives 12.35 and -12.345 gives
  // -12.35. The largest double prints with 15 digits as 1.79769313486232E308, slightly more than
  // it really is; that text must be accepted again, while the next one, ending in 33, is refused.
  const TextCase cases[] = {
      {"VarChar", kTypeChar, 0, 0, u"abc", u"abc"},
      {"CLOB", kTypeBlob, kSubTypeCLOB, 0, u"abc", u"abc"},
      {"VarByte", kTypeBytes, 0, 0, u"0aff", u"0AFF"},
      {"VarByte odd", kTypeBytes, 0, 0, u"abc",
       u"An error occurred with the value abc (A conversion error occurred with the value abc)"},
      {"BLOB", kTypeBlob, 0, 0, u"0102", u"0102"},
      {"Boolean", kTypeBoolean, 0, 0, u"false", u"FALSE"},
      {"Boolean yes", kTypeBoolean, 0, 0, u"yes",
       u"An error occurred with the value yes (A conversion error occurred with the value yes)"},
      {"SmallInt", kTypeSmallInt, 0, 0, u"-32768", u"-32768"},
      {"SmallInt range", kTypeSmallInt, 0, 0, u"32768",
       u"An error occurred with the value 0 (The value is out of the range of permissible values for the "
       u"SmallInt type)"},
      {"Integer", kTypeInteger, 0, 0, u"abc",
       u"An error occurred with the value abc (A conversion error occurred with the value abc)"},
      {"Integer range", kTypeInteger, 0, 0, u"2147483648",
       u"An error occurred with the value 0 (The value is out of the range of permissible values for the "
       u"Integer type)"},
      {"BigInt", kTypeBigInt, 0, 0, u"-9223372036854775808", u"-9223372036854775808"},
      {"Float", kTypeFloat, 0, 0, u"1.5E3", u"1500"},
      // A stored largest double comes back through its own text.
      {"Float largest", kTypeFloat, 0, 0, u"1.79769313486232E308", u"1.79769313486232E308"},
      {"Float largest negative", kTypeFloat, 0, 0, u"-1.79769313486232E308", u"-1.79769313486232E308"},
      {"Float beyond the largest", kTypeFloat, 0, 0, u"1.79769313486233E308",
       u"An error occurred with the value 1.79769313486233E308 (A conversion error occurred with the value "
       u"1.79769313486233E308)"},
      {"Float denormal", kTypeFloat, 0, 0, u"4.94065645841247E-324", u"4.94065645841247E-324"},
      {"Decimal(2)", kTypeDecimal, 0, 2, u"12.345", u"12.35"},
      {"Decimal(2) negative", kTypeDecimal, 0, 2, u"-12.345", u"-12.35"},
      {"Decimal(4)", kTypeDecimal, 0, 4, u"12.345", u"12.345"},
      {"Decimal(0)", kTypeDecimal, 0, 0, u"2.5", u"3"},
      {"Decimal text", kTypeDecimal, 0, 2, u"1e5",
       u"An error occurred with the value 1e5 (A conversion error occurred with the value 1e5)"},
      {"Date", kTypeDate, 0, 0, u"2024-01-05", u"2024-01-05"},
      {"Time", kTypeTime, 0, 0, u"13:00:30", u"13:00:30"},
      {"Timestamp", kTypeTimeStamp, 0, 0, u"2024-01-05 13:00", u"2024-01-05 13:00"},
      {"Interval Month", kTypeYearMonthInterval, kIntervalMonth, 0, u"14", u"14"},
      {"Interval Year To Month", kTypeYearMonthInterval, kYearToMonth, 0, u"-1-02", u"-1-02"},
      {"Interval Day To Second", kTypeDayTimeInterval, kDayToSecond, 0, u"1 2:03:04", u"1 2:03:04"},
      {"Interval Day To Second bad", kTypeDayTimeInterval, kDayToSecond, 0, u"1 2:03",
       u"An error occurred with the value 1 2:03 (A conversion error occurred with the value 1 2:03)"},
      {"type 0", kTypeUnknown, 0, 0, u"x",
       u"An error occurred with the value x (A conversion error occurred with the value x)"},
  };
  for (const TextCase& c : cases) {
    // All rows get length 10, enough for the short texts used with the character and byte types.
    const auto value = Typed(c.type, c.subType, 10, c.scale);
    std::u16string got;
    // The error text lands in the same variable as the result, so one comparison serves both kinds
    // of row.
    try {
      value->SetAsString(c.input);
      got = value->GetAsString();
    } catch (const ECVLException& e) {
      got = e.GetErrorMsg();
    }
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST(TCVLValueWriteTest, EightBitAndUTF16TextWriters) {
  const auto ansi = Typed(kTypeChar, 0, 20, 0, kCharacterSetANSI);
  // Set to null first to show that writing text clears the flag.
  ansi->SetAsNull(true);
  // 8-bit text is read as UTF-8: C3 BC is U+00FC and C3 9F is U+00DF.
  ansi->SetAsAnsiString("gr\xC3\xBC\xC3\x9F");
  EXPECT_FALSE(ansi->GetNull());
  EXPECT_EQ(ansi->GetAsString(), u"gr\u00FC\u00DF");
  const auto number = Typed(kTypeInteger);
  // For other types the 8-bit text goes through the same parsing as UTF-16 text, sign included.
  number->SetAsAnsiString("-17");
  EXPECT_EQ(number->GetInteger(), -17);
  number->SetAsUnicodeString(u"18");
  EXPECT_EQ(number->GetInteger(), 18);
  const auto date = Typed(kTypeDate);
  // The error quotes the decoded character, one U+00FC, and not the two bytes that were passed.
  EXPECT_EQ(ErrorText([&] { date->SetAsAnsiString("\xC3\xBC"); }),
            u"An error occurred with the value \u00FC (A conversion error occurred with the value \u00FC)");
}

struct BytesCase {
  const char* name;
  int32_t type, subType, length, scale;
  // The raw content handed to SetAsBytes; refusals quote it in hexadecimal.
  TCVLBytes input;
  const char16_t* expected;
};

TEST(TCVLValueWriteTest, BytesIntoEveryType) {
  // Bytes are taken as the little-endian form of the target type. Extra bytes are ignored: FB FF
  // 09 into a SmallInt gives -5. Too few are refused, even seven of the eight that a Timestamp
  // needs. The Decimal row holds 0x3039, raw 12345, which is 1.2345 before rounding.
  const BytesCase cases[] = {
      {"VarChar", kTypeChar, 0, 10, 0, {0x61, 0, 0x62, 0}, u"ab"},
      {"VarByte", kTypeBytes, 0, 10, 0, {1, 2, 3}, u"010203"},
      {"BLOB", kTypeBlob, 0, 0, 0, {1, 2, 3}, u"010203"},
      {"Boolean", kTypeBoolean, 0, 0, 0, {0}, u"FALSE"},
      {"SmallInt", kTypeSmallInt, 0, 0, 0, {0xFB, 0xFF, 9}, u"-5"},
      {"Integer", kTypeInteger, 0, 0, 0, {1, 0, 0, 0}, u"1"},
      {"Date", kTypeDate, 0, 0, 0, {0x4A, 0x46, 0x0B, 0}, u"2024-01-05"},
      {"BigInt", kTypeBigInt, 0, 0, 0, {0, 0xF2, 5, 0x2A, 1, 0, 0, 0}, u"5000000000"},
      {"Float", kTypeFloat, 0, 0, 0, {0, 0, 0, 0, 0, 0, 4, 0x40}, u"2.5"},
      // 1.2345 rounded to the value's two places.
      {"Decimal(2)", kTypeDecimal, 0, 0, 2, {0x39, 0x30, 0, 0, 0, 0, 0, 0}, u"1.23"},
      // Shorter than the type: refused, never read beyond.
      {"Integer short",
       kTypeInteger,
       0,
       0,
       0,
       {1, 0},
       u"An error occurred with the value 0100 (A conversion error occurred with the value 0100)"},
      {"Boolean empty",
       kTypeBoolean,
       0,
       0,
       0,
       {},
       u"An error occurred with the value  (A conversion error occurred with the value )"},
      {"Timestamp short",
       kTypeTimeStamp,
       0,
       0,
       0,
       {1, 2, 3, 4, 5, 6, 7},
       u"An error occurred with the value 01020304050607 (A conversion error occurred with the value "
       u"01020304050607)"},
      {"type 0",
       kTypeUnknown,
       0,
       0,
       0,
       {1},
       u"An error occurred with the value 01 (A conversion error occurred with the value 01)"},
  };
  for (const BytesCase& c : cases) {
    const auto value = Typed(c.type, c.subType, c.length, c.scale);
    std::u16string got;
    try {
      value->SetAsBytes(c.input);
      got = value->GetAsString();
    } catch (const ECVLException& e) {
      got = e.GetErrorMsg();
    }
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST(TCVLValueWriteTest, ErrorTextsOfWrites) {
  const auto small = Typed(kTypeSmallInt);
  // The 7 stands for the value's present content; the range errors below quote it first and the
  // rejected number second.
  small->SetAsSmallInt(7);
  EXPECT_EQ(ErrorText([&] { small->SetAsInteger(40000); }),
            u"An error occurred with the value 7 (The value 40000 is out of the range of permissible values "
            u"for the "
            u"SmallInt type)");
  EXPECT_EQ(
      ErrorText([&] { small->SetAsString(u"40000"); }),
      u"An error occurred with the value 7 (The value is out of the range of permissible values for the "
      u"SmallInt type)");
  // 40,000.5 is truncated before the check; the report quotes the integer.
  EXPECT_EQ(ErrorText([&] { small->SetAsCurrency(Currency::FromRaw(400005000)); }),
            u"An error occurred with the value 7 (The value 40000 is out of the range of permissible values "
            u"for the "
            u"SmallInt type)");
  EXPECT_EQ(
      ErrorText([&] { small->SetAsDouble(-40000.9); }),
      u"An error occurred with the value 7 (The value -40000 is out of the range of permissible values for "
      u"the SmallInt type)");
  // Four refused writes in a row have left the datum untouched.
  EXPECT_EQ(small->GetAsSmallInt(), 7);

  const auto integer = Typed(kTypeInteger);
  // A conversion error quotes the input in both places and not the stored value, unlike the range
  // errors above.
  EXPECT_EQ(ErrorText([&] { integer->SetAsString(u"abc"); }),
            u"An error occurred with the value abc (A conversion error occurred with the value abc)");
  const auto months = Typed(kTypeYearMonthInterval, kIntervalMonth);
  EXPECT_EQ(
      ErrorText([&] { months->SetAsLargeInt(5000000000); }),
      u"An error occurred with the value 0 (The value 5000000000 is out of the range of permissible values "
      u"for the Interval Month type)");
  const auto chars = Typed(kTypeChar, 0, 10);
  chars->SetAsString(u"old");
  // A missing stream has no text of its own to quote, so the message falls back on the stored
  // "old" in both places.
  EXPECT_EQ(ErrorText([&] { chars->SetAsBlob(nullptr); }),
            u"An error occurred with the value old (A conversion error occurred with the value old)");
}

TEST(TCVLValueWriteTest, FailedWriteLeavesValueNonNullWithItsDatum) {
  const auto value = Typed(kTypeInteger);
  value->SetAsInteger(12);
  value->SetAsNull(true);
  // SetNull changes just the flag, which makes it possible to store 12 and then hide it under a
  // null.
  value->SetNull(false);
  value->SetInteger(12);  // a storage that kept its datum under the null flag
  value->SetNull(true);
  // Any message will do here; what matters is the state of the value afterwards.
  EXPECT_NE(ErrorText([&] { value->SetAsString(u"x"); }), u"(no error)");
  // The refused write still turns the null flag off, so the 12 kept beneath it becomes visible
  // again.
  EXPECT_FALSE(value->GetNull());
  EXPECT_EQ(value->GetInteger(), 12);
}

TEST(TCVLValueWriteTest, DoublesAndCurrencyIntoNumbers) {
  struct Case {
    int32_t type, scale;
    double input;
    const char16_t* expected;
  };
  // Decimals round half away from zero at their own scale: 0.125 gives 0.13 at two places and
  // 0.00005 gives 0.0001 at four. Integers cut the fraction, so 2.9 gives 2 and -2.9 gives -2. For
  // a Boolean -0.5 is False, while NaN, which compares neither above nor below zero, comes out
  // True.
  const Case cases[] = {
      {kTypeDecimal, 0, 1.5, u"2"},
      {kTypeDecimal, 0, -1.5, u"-2"},
      {kTypeDecimal, 2, 0.125, u"0.13"},
      {kTypeDecimal, 4, 0.00005, u"0.0001"},
      {kTypeInteger, 0, 2.9, u"2"},
      {kTypeInteger, 0, -2.9, u"-2"},
      {kTypeBigInt, 0, -1e15, u"-1000000000000000"},
      {kTypeBoolean, 0, -0.5, u"FALSE"},
      {kTypeBoolean, 0, std::numeric_limits<double>::quiet_NaN(), u"TRUE"},
  };
  for (const Case& c : cases) {
    const auto value = Typed(c.type, 0, 0, c.scale);
    value->SetAsDouble(c.input);
    EXPECT_EQ(value->GetAsString(), c.expected) << c.input << " into type " << c.type;
  }
  const auto bigInt = Typed(kTypeBigInt);
  EXPECT_EQ(
      ErrorText([&] { bigInt->SetAsDouble(1e30); }),
      u"An error occurred with the value 0 (The value 1E30 is out of the range of permissible values for the "
      u"BigInt type)");
  EXPECT_EQ(ErrorText([&] { bigInt->SetAsDouble(std::numeric_limits<double>::quiet_NaN()); }),
            u"An error occurred with the value NAN (A conversion error occurred with the value NAN)");
  const auto decimal = Typed(kTypeDecimal, 0, 0, 2);
  EXPECT_EQ(ErrorText([&] { decimal->SetAsDouble(1e300); }),
            u"An error occurred with the value 0 (The value 1E300 is out of the range of permissible values "
            u"for the "
            u"Decimal type)");
  // Currency into a byte value of width 8 is not rounded.
  const auto bytes = Typed(kTypeBytes, kSubTypeFixed, 8);
  // Raw 12345 is 1.2345. All four places survive, since the byte value receives the 64-bit number
  // as it is.
  bytes->SetAsCurrency(Currency::FromRaw(12345));
  EXPECT_EQ(bytes->GetAsCurrency().Raw(), 12345);
}

TEST(TCVLValueWriteTest, IntervalWritersWithAnExplicitSubtype) {
  struct Case {
    const char* name;
    // The type and subtype of the target; the subtype of the interval being written is passed
    // inside write.
    int32_t type, subType;
    std::function<void(TCVLValue&)> write;
    const char16_t* expected;
  };
  // A single-field interval goes into a number as whole units: 30 months as years are 2, and
  // 9000000 milliseconds as hours are 2 even in a Float, although they make 2.5. Year To Month and
  // Day To Second have no single unit and are refused by numbers, but text accepts them. The
  // ordinal writers count in the target's own unit. Their limits guard against wrapping:
  // 4294967297 is 2^32 + 1 and would become 1 in 32 bits, and 200000000 years are 2400000000
  // months, more than a 32-bit count holds.
  const Case cases[] = {
      {"months into Integer", kTypeInteger, 0,
       [](TCVLValue& v) { v.SetYearMonthInterval(30, kIntervalMonth); }, u"30"},
      {"years into Integer", kTypeInteger, 0, [](TCVLValue& v) { v.SetYearMonthInterval(30, kIntervalYear); },
       u"2"},
      {"year to month into Integer", kTypeSmallInt, 0,
       [](TCVLValue& v) { v.SetYearMonthInterval(14, kYearToMonth); },
       u"An error occurred with the value 1-02 (A conversion error occurred with the value 1-02)"},
      {"year to month into text", kTypeChar, 0,
       [](TCVLValue& v) { v.SetYearMonthInterval(14, kYearToMonth); }, u"1-02"},
      {"months into a Date", kTypeDate, 0, [](TCVLValue& v) { v.SetYearMonthInterval(14, kIntervalMonth); },
       u"An error occurred with the value 14 (A conversion error occurred with the value 14)"},
      {"hours into Float", kTypeFloat, 0, [](TCVLValue& v) { v.SetDayTimeInterval(9000000, kIntervalHour); },
       u"2"},
      {"days into Decimal", kTypeDecimal, 0,
       [](TCVLValue& v) { v.SetDayTimeInterval(3 * int64_t{86400000}, kIntervalDay); }, u"3"},
      {"days beyond 32 bits into BigInt", kTypeBigInt, 0,
       [](TCVLValue& v) { v.SetDayTimeInterval(3000000000 * int64_t{86400000}, kIntervalDay); },
       u"3000000000"},
      {"days beyond 32 bits into Integer", kTypeInteger, 0,
       [](TCVLValue& v) { v.SetDayTimeInterval(3000000000 * int64_t{86400000}, kIntervalDay); },
       u"An error occurred with the value 0 (The value 3000000000 is out of the range of permissible values "
       u"for the Integer type)"},
      {"milliseconds into BigInt", kTypeBigInt, 0,
       [](TCVLValue& v) { v.SetDayTimeInterval(93784005, kIntervalMSecond); }, u"93784005"},
      {"day to second into BigInt", kTypeBigInt, 0,
       [](TCVLValue& v) { v.SetDayTimeInterval(93784000, kDayToSecond); },
       u"An error occurred with the value 1 2:03:04 (A conversion error occurred with the value 1 2:03:04)"},
      {"stored unchanged", kTypeDayTimeInterval, kIntervalDay,
       [](TCVLValue& v) { v.SetDayTimeInterval(93784005, kIntervalMSecond); }, u"1"},
      {"days into Interval Day", kTypeDayTimeInterval, kIntervalDay,
       [](TCVLValue& v) { v.SetOrdinalDayTimeInterval(4); }, u"4"},
      {"days beyond 32 bits", kTypeDayTimeInterval, kIntervalDay,
       [](TCVLValue& v) { v.SetOrdinalDayTimeInterval(4294967297); },
       u"An error occurred with the value 0 (The value 4294967297 is out of the range of permissible values "
       u"for "
       u"the Interval Day type)"},
      {"ordinal of Day To Second", kTypeDayTimeInterval, kDayToSecond,
       [](TCVLValue& v) { v.SetOrdinalDayTimeInterval(4); },
       u"An error occurred with the value 0 0:00:00 (A conversion error occurred with the value)"},
      {"years beyond the month count", kTypeYearMonthInterval, kIntervalYear,
       [](TCVLValue& v) { v.SetOrdinalYearMonthInterval(200000000); },
       u"An error occurred with the value 0 (The value 200000000 is out of the range of permissible values "
       u"for "
       u"the Interval Year type)"},
  };
  for (const Case& c : cases) {
    const auto value = Typed(c.type, c.subType, 20);
    std::u16string got;
    try {
      c.write(*value);
      got = value->GetAsString();
    } catch (const ECVLException& e) {
      got = e.GetErrorMsg();
    }
    EXPECT_EQ(got, c.expected) << c.name;
  }
  // The table showed this value as "1" because its type displays days. The rest is not lost: all
  // the milliseconds are still stored.
  const auto stored = Typed(kTypeDayTimeInterval, kIntervalDay);
  stored->SetDayTimeInterval(93784005, kIntervalMSecond);
  EXPECT_EQ(stored->GetLargeInt(), 93784005);
}

// ---- Variant ------------------------------------------------------------------------------------------

TEST(TCVLValueWriteTest, VariantIntoValues) {
  // type and subType describe the target; the kind of the input is fixed by which Variant
  // constructor is called.
  struct Case {
    const char* name;
    int32_t type, subType;
    Variant input;
    const char16_t* expected;
  };
  // The kind held by the variant and the target type together decide the path. A double is a
  // native date-time for a Date or Timestamp but a plain number for a Float. Text goes into byte
  // values as its stored bytes, 61006200 for UTF-16 and 6162 for 8-bit, whereas an Integer parses
  // it. UInt64 is refused even for 1. Bytes into an Integer are refused as well, although
  // SetAsBytes accepts the same four.
  const Case cases[] = {
      {"ShortInt", kTypeInteger, 0, Variant(int8_t{-8}), u"-8"},
      {"Byte", kTypeSmallInt, 0, Variant(uint8_t{200}), u"200"},
      {"Word into SmallInt", kTypeSmallInt, 0, Variant(uint16_t{40000}),
       u"An error occurred with the value 0 (The value 40000 is out of the range of permissible values for "
       u"the "
       u"SmallInt type)"},
      {"LongWord", kTypeBigInt, 0, Variant(uint32_t{4000000000}), u"4000000000"},
      {"Int64", kTypeChar, 0, Variant(int64_t{-1}), u"-1"},
      {"UInt64", kTypeBigInt, 0, Variant(uint64_t{1}),
       u"An error occurred with the value  (A conversion error occurred with the value )"},
      {"Single", kTypeFloat, 0, Variant(0.5f), u"0.5"},
      {"Double into Timestamp", kTypeTimeStamp, 0, Variant(kNativeNoon), u"2024-01-05 12:00"},
      {"Double into Date", kTypeDate, 0, Variant(kNativeNoon), u"2024-01-05"},
      {"Double into Float", kTypeFloat, 0, Variant(kNativeNoon), u"45296.5"},
      {"DateTime into text", kTypeChar, 0, Variant(TCVLNativeDateTime{kNativeNoon}), u"2024-01-05 12:00"},
      {"Currency", kTypeFloat, 0, Variant(Currency::FromRaw(15000)), u"1.5"},
      {"Boolean", kTypeInteger, 0, Variant(true), u"1"},
      {"UTF-16 into VarByte", kTypeBytes, 0, Variant(u"ab"), u"61006200"},
      {"UTF-16 into BLOB", kTypeBlob, 0, Variant(u"ab"), u"61006200"},
      {"UTF-16 into Integer", kTypeInteger, 0, Variant(u"12"), u"12"},
      {"UTF-16 into CLOB", kTypeBlob, kSubTypeCLOB, Variant(u"ab"), u"ab"},
      {"8-bit into VarByte", kTypeBytes, 0, Variant(std::string("ab")), u"6162"},
      {"8-bit into VarChar", kTypeChar, 0, Variant(std::string("\xC3\xBC")), u"\u00FC"},
      {"bytes into CLOB", kTypeBlob, kSubTypeCLOB, Variant(TCVLBytes{0x61, 0}), u"a"},
      {"bytes into Integer", kTypeInteger, 0, Variant(TCVLBytes{1, 0, 0, 0}),
       u"An error occurred with the value 01000000 (A conversion error occurred with the value)"},
  };
  for (const Case& c : cases) {
    const auto value = Typed(c.type, c.subType, 20);
    std::u16string got;
    try {
      value->SetAsVariant(c.input);
      got = value->GetAsString();
    } catch (const ECVLException& e) {
      got = e.GetErrorMsg();
    }
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST(TCVLValueWriteTest, VariantNullAndUnassignedMakeTheValueNull) {
  // Both a default-constructed variant and an explicit null must have the same effect.
  for (const Variant& input : {Variant(), Variant::Null()}) {
    const auto value = Typed(kTypeInteger);
    value->SetAsInteger(9);
    value->SetAsVariant(input);
    EXPECT_TRUE(value->GetNull());
    // The old 9 is gone and not merely hidden by the flag.
    EXPECT_EQ(value->GetInteger(), 0);
    // A later variant with a number makes the value non-null again.
    value->SetAsVariant(Variant(int16_t{3}));
    EXPECT_FALSE(value->GetNull());
    EXPECT_EQ(value->GetInteger(), 3);
  }
}

// ---- Clear and assignment -----------------------------------------------------------------------------

TEST(TCVLValueWriteTest, ClearStoresTheEmptyContentAndKeepsTheNullFlag) {
  const auto number = Typed(kTypeInteger);
  number->SetAsNull(true);
  number->Clear();
  // Clearing resets the datum but does not turn a null into a non-null zero.
  EXPECT_TRUE(number->GetNull());
  EXPECT_EQ(number->GetInteger(), 0);
  struct Case {
    // The pointer is const inside the const table, but the value it points to is not, so the loop
    // may still fill and clear it.
    std::unique_ptr<TCVLValue> value;
    // Writes something other than the type's empty content.
    std::function<void(TCVLValue&)> fill;
  };
  const Case cases[] = {
      {Typed(kTypeChar, 0, 10), [](TCVLValue& v) { v.SetAsString(u"x"); }},
      {Typed(kTypeBytes, 0, 10), [](TCVLValue& v) { v.SetAsString(u"01"); }},
      {Typed(kTypeBlob, kSubTypeCLOB), [](TCVLValue& v) { v.SetAsString(u"x"); }},
      {Typed(kTypeBlob), [](TCVLValue& v) { v.SetAsString(u"01"); }},
      {Typed(kTypeBoolean), [](TCVLValue& v) { v.SetAsBoolean(true); }},
      {Typed(kTypeSmallInt), [](TCVLValue& v) { v.SetAsSmallInt(3); }},
      {Typed(kTypeTime), [](TCVLValue& v) { v.SetAsTime(3); }},
      {Typed(kTypeTimeStamp), [](TCVLValue& v) { v.SetAsLargeInt(3); }},
      {Typed(kTypeFloat), [](TCVLValue& v) { v.SetAsDouble(3); }},
      {Typed(kTypeDecimal, 0, 0, 2), [](TCVLValue& v) { v.SetAsDouble(3); }},
      {Typed(kTypeYearMonthInterval, kIntervalMonth), [](TCVLValue& v) { v.SetAsInteger(3); }},
  };
  for (const Case& c : cases) {
    c.fill(*c.value);
    // Without this check a fill that left the value empty would let the test pass even if Clear
    // did nothing.
    ASSERT_FALSE(c.value->GetEmpty()) << c.value->GetDataType();
    c.value->Clear();
    EXPECT_TRUE(c.value->GetEmpty()) << c.value->GetDataType();
    EXPECT_FALSE(c.value->GetNull());
  }
}

// Assign takes the source's null flag and converts its datum to the target's type. A refused
// conversion leaves the target non-null.
TEST(TCVLValueWriteTest, AssignCopiesNullFlagAndDatum) {
  const auto source = Typed(kTypeInteger);
  source->SetAsNull(true);
  const auto target = Typed(kTypeInteger);
  target->SetAsInteger(5);
  target->Assign(*source);
  EXPECT_TRUE(target->GetNull());
  // A null source also resets the 5 to zero.
  EXPECT_EQ(target->GetInteger(), 0);

  struct Case {
    const char* name;
    std::unique_ptr<TCVLValue> from;
    std::unique_ptr<TCVLValue> to;
    const char16_t* expected;
  };
  // Builds a source by parsing text. Length 10 matters for the fixed Char row, where "ab" is
  // filled up with eight spaces.
  auto make = [](int32_t type, int32_t subType, int32_t scale, const std::u16string& text) {
    auto value = Typed(type, subType, 10, scale);
    value->SetAsString(text);
    return value;
  };
  // The target's rules apply: 1.2345 becomes 1.23 in Decimal(2), while 2.9999 is cut to 2 in an
  // Integer. The padding of a fixed Char is carried into a VarChar. Year To Month 1-02 becomes 14
  // months in a Month interval but is refused by a SmallInt. A VarByte is read as the raw bytes of
  // an Integer and a CLOB is parsed as text, whereas a BLOB into an Integer is refused.
  const Case cases[] = {
      {"VarChar into Integer", make(kTypeChar, 0, 0, u"12"), Typed(kTypeInteger), u"12"},
      {"Char into VarChar", make(kTypeChar, kSubTypeFixed, 0, u"ab"), Typed(kTypeChar, 0, 20), u"ab        "},
      {"Decimal into Decimal(2)", make(kTypeDecimal, 0, 4, u"1.2345"), Typed(kTypeDecimal, 0, 0, 2), u"1.23"},
      {"Decimal into Integer", make(kTypeDecimal, 0, 4, u"2.9999"), Typed(kTypeInteger), u"2"},
      {"Date into Timestamp", make(kTypeDate, 0, 0, u"2024-01-05"), Typed(kTypeTimeStamp),
       u"2024-01-05 00:00"},
      {"Timestamp into Time", make(kTypeTimeStamp, 0, 0, u"2024-01-05 13:00"), Typed(kTypeTime), u"13:00"},
      {"Year To Month into Month", make(kTypeYearMonthInterval, kYearToMonth, 0, u"1-02"),
       Typed(kTypeYearMonthInterval, kIntervalMonth), u"14"},
      {"Year To Month into SmallInt", make(kTypeYearMonthInterval, kYearToMonth, 0, u"1-02"),
       Typed(kTypeSmallInt),
       u"An error occurred with the value 1-02 (A conversion error occurred with the value 1-02)"},
      {"Hour into Integer", make(kTypeDayTimeInterval, kIntervalHour, 0, u"26"), Typed(kTypeInteger), u"26"},
      {"Boolean into Float", make(kTypeBoolean, 0, 0, u"TRUE"), Typed(kTypeFloat), u"1"},
      {"BigInt into Char", make(kTypeBigInt, 0, 0, u"-77"), Typed(kTypeChar, 0, 10), u"-77"},
      {"VarByte into Integer", make(kTypeBytes, 0, 0, u"01000000"), Typed(kTypeInteger), u"1"},
      {"CLOB into Integer", make(kTypeBlob, kSubTypeCLOB, 0, u"42"), Typed(kTypeInteger), u"42"},
      {"CLOB into VarChar", make(kTypeBlob, kSubTypeCLOB, 0, u"abc"), Typed(kTypeChar, 0, 10), u"abc"},
      {"BLOB into VarByte", make(kTypeBlob, 0, 0, u"0102"), Typed(kTypeBytes, 0, 10), u"0102"},
      {"BLOB into Integer", make(kTypeBlob, 0, 0, u"0102"), Typed(kTypeInteger),
       u"An error occurred with the value 0 (A conversion error occurred with the value)"},
      // A byte value receives a text's characters as bytes.
      {"VarChar into VarByte", make(kTypeChar, 0, 0, u"ab"), Typed(kTypeBytes, 0, 10), u"61006200"},
      {"VarChar into BLOB", make(kTypeChar, 0, 0, u"ab"), Typed(kTypeBlob), u"61006200"},
  };
  for (const Case& c : cases) {
    std::u16string got;
    try {
      c.to->Assign(*c.from);
      got = c.to->GetAsString();
    } catch (const ECVLException& e) {
      got = e.GetErrorMsg();
    }
    EXPECT_EQ(got, c.expected) << c.name;
    // True for the refused rows as well as for the successful ones.
    EXPECT_FALSE(c.to->GetNull()) << c.name;
  }
}

TEST(TCVLValueWriteTest, CharacterIntoByteValueReplacesItsBytes) {
  const auto ansi = Typed(kTypeChar, 0, 10, 0, kCharacterSetANSI);
  ansi->SetAsString(u"\u00FCx");
  const auto bytes = Typed(kTypeBytes, 0, 10);
  // Four bytes go in first, so that any left over after the three new ones would show up.
  bytes->SetAsString(u"FFFFFFFF");
  bytes->Assign(*ansi);
  // The ANSI value hands over its 8-bit form, in which U+00FC takes two bytes; a Unicode source
  // would give two bytes for each of the characters.
  EXPECT_EQ(bytes->GetAsBytes(), (TCVLBytes{0xC3, 0xBC, 0x78}));
}

TEST(TCVLValueWriteTest, AssignOfLargeObjectsCopiesTheContent) {
  const auto source = Typed(kTypeBlob);
  source->SetAsBytes({1, 2, 3});
  const auto target = Typed(kTypeBlob);
  // The target starts null, so the assignment has to clear the flag as well as copy the content.
  target->SetAsNull(true);
  target->Assign(*source);
  EXPECT_FALSE(target->GetNull());
  EXPECT_EQ(target->GetAsBytes(), (TCVLBytes{1, 2, 3}));
  // Changing the source afterwards proves that the target holds its own copy and does not share
  // the stream.
  source->SetAsBytes({9});
  EXPECT_EQ(target->GetAsBytes(), (TCVLBytes{1, 2, 3}));
  // Assigning a value to itself keeps its content.
  target->Assign(*target);
  EXPECT_EQ(target->GetAsBytes(), (TCVLBytes{1, 2, 3}));
  // Source and destination are the same stream here. Emptying the destination before reading the
  // source would lose the content.
  target->SetAsBlob(target->GetAsBlob());
  EXPECT_EQ(target->GetAsBytes(), (TCVLBytes{1, 2, 3}));

  TCVLMemoryStream stream(kCharacterSetUnicode);
  const TCVLBytes content{4, 5, 6, 7};
  // Writing leaves the position at the end, yet all four bytes must arrive: SetAsBlob takes the
  // whole content, not just what follows the position.
  stream.Write(content, 0, 4);
  target->SetAsBlob(&stream);
  EXPECT_EQ(target->GetAsBytes(), content);
}

}  // namespace
}  // namespace cvl

namespace cvl {
namespace {

// A number assigned for a search: the side it lies on when the target type
// cannot hold it as it is, and what the target holds then.
TEST(TCVLValueWriteTest, AssignSearchNumberTellsWhereACutNumberLies) {
  struct TCase {
    int32_t TargetType;
    int32_t TargetScale;
    std::function<void(TCVLValue&)> SetSource;
    int32_t SourceType;
    // The sign of source minus held value: 1 when the source lies above what the target now holds,
    // -1 when below, 0 when they are equal.
    int32_t Side;
    // Text of the target after the assignment.
    std::u16string Held;
  };
  const auto number = [](double Value) { return [Value](TCVLValue& V) { V.SetAsDouble(Value); }; };
  // Writes a 64-bit integer, which reaches the limits of the integer types without passing through
  // a double.
  const auto whole = [](int64_t Value) { return [Value](TCVLValue& V) { V.SetAsLargeInt(Value); }; };
  // The side refers to the number actually held. 1.5 is held as 1 and lies above it; -1.5 is held
  // as -1 and lies below. Rounding can reverse the side: 1.16 is held as 1.2 in one decimal place
  // and so lies below, while 1.14 is held as 1.1 and lies above. Numbers out of range are not
  // refused but held at the nearest limit, so 100000 into a SmallInt gives 32767 with side 1.
  const std::vector<TCase> cases{
      {kTypeInteger, 0, number(2.0), kTypeFloat, 0, u"2"},
      {kTypeInteger, 0, number(1.5), kTypeFloat, 1, u"1"},
      {kTypeInteger, 0, number(-1.5), kTypeFloat, -1, u"-1"},
      {kTypeSmallInt, 0, number(2.5), kTypeFloat, 1, u"2"},
      {kTypeSmallInt, 0, whole(100000), kTypeBigInt, 1, u"32767"},
      {kTypeSmallInt, 0, number(-100000.5), kTypeFloat, -1, u"-32768"},
      {kTypeInteger, 0, whole(int64_t{1} << 40), kTypeBigInt, 1, u"2147483647"},
      {kTypeBigInt, 0, number(-0.25), kTypeFloat, -1, u"0"},
      {kTypeBigInt, 0, number(1e30), kTypeFloat, 1, u"9223372036854775807"},
      {kTypeDecimal, 1, number(1.16), kTypeFloat, -1, u"1.2"},
      {kTypeDecimal, 1, number(1.14), kTypeFloat, 1, u"1.1"},
      {kTypeDecimal, 1, number(1.5), kTypeFloat, 0, u"1.5"},
      {kTypeFloat, 0, whole(7), kTypeInteger, 0, u"7"},
      // Integers into a type as wide or wider.
      {kTypeInteger, 0, whole(-2147483647 - 1), kTypeInteger, 0, u"-2147483648"},
      {kTypeBigInt, 0, whole(32767), kTypeSmallInt, 0, u"32767"},
      {kTypeBigInt, 0, whole(2147483647), kTypeInteger, 0, u"2147483647"},
  };
  for (const TCase& c : cases) {
    std::unique_ptr<TCVLValue> source = test::Typed(c.SourceType);
    c.SetSource(*source);
    std::unique_ptr<TCVLValue> target = test::Typed(c.TargetType, 0, 0, c.TargetScale);
    const int32_t side = AssignSearchNumber(*target, *source);
    // Adds the source's text to any failure below, since these rows have no names.
    SCOPED_TRACE(UTF16ToUTF8(source->GetAsString()));
    EXPECT_EQ(side, c.Side);
    EXPECT_EQ(target->GetAsString(), c.Held);
  }
  // Not both numbers, or a NULL source: assigned as Assign does.
  std::unique_ptr<TCVLValue> text = test::Typed(kTypeChar, 0, 8);
  std::unique_ptr<TCVLValue> integer = test::Typed(kTypeInteger);
  integer->SetAsInteger(3);
  // The target is text, so there is no side to report; the 3 is simply converted.
  EXPECT_EQ(AssignSearchNumber(*text, *integer), 0);
  EXPECT_EQ(text->GetAsString(), u"3");
  std::unique_ptr<TCVLValue> null = test::Typed(kTypeFloat);
  null->SetNull(true);
  // The target still holds 3 here, so the assignment itself must make it null, and the side is 0
  // because there is no number to place.
  EXPECT_EQ(AssignSearchNumber(*integer, *null), 0);
  EXPECT_TRUE(integer->GetNull());
}

}  // namespace
}  // namespace cvl
