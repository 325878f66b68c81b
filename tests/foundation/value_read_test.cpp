// Reading conversions of typed values: every data type read as every host
// type, the exact error texts, the interval readers, the variant reader and
// emptiness.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "foundation/cvlerror.h"
#include "foundation/cvlliteral.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlstring.h"
#include "foundation/cvlvalue.h"
#include "support/cvltest.h"
#include "value_support.h"

namespace cvl {
namespace {

using test::ErrorText;
using test::Typed;
using test::U8;

// A multi-field interval subtype is the sum of its field constants, so a test can widen one by
// adding a further field, as kDayToSecond + kIntervalMSecond does below.
constexpr int32_t kYearToMonth = kIntervalYear + kIntervalMonth;
constexpr int32_t kDayToSecond = kIntervalDay + kIntervalHour + kIntervalMinute + kIntervalSecond;
// Dates are day numbers with 0001-01-01 as day 1, which is why a Date holding 5 reads as
// 0001-01-05 further down.
constexpr int32_t kDay20240105 = 738890;  // 2024-01-05
// Times are milliseconds since midnight: 13 * 3600000 = 46800000.
constexpr int32_t kOnePM = 46800000;
// A timestamp is the day number times 86400000 plus the time of day, here 63840142800000. The
// widening must come before the multiplication, because the product does not fit in 32 bits.
constexpr int64_t kTimeStamp = int64_t{kDay20240105} * 86400000 + kOnePM;

// The declared size is 100 whatever the text, so it suits the short, non-fixed texts used here.
// The padding of a fixed-size type is tested with a value built directly through Typed.
std::unique_ptr<TCVLValue> Text(const std::u16string& text, int32_t type = kTypeChar, int32_t subType = 0) {
  auto value = Typed(type, subType, 100);
  value->SetString(text);
  return value;
}

// The declared size follows the byte count, so the bytes given also decide which Byte(n) is built;
// with kSubTypeFixed that width selects the host types that can read it. Mind the argument order:
// subType comes before type here, the reverse of Text.
std::unique_ptr<TCVLValue> Bytes(const TCVLBytes& bytes, int32_t subType, int32_t type = kTypeBytes) {
  auto value = Typed(type, subType, static_cast<int32_t>(bytes.size()));
  value->SetBytes(bytes);
  return value;
}

// Builds a value from the raw number its type stores, not from the number a reader shows:
// ten-thousandths for Decimal, days for Date, milliseconds for Time, Timestamp and day-time
// intervals, months for year-month intervals. An interval of two years is therefore passed as 24,
// and 12.5 as 125000.
std::unique_ptr<TCVLValue> Int(int32_t type, int64_t number, int32_t subType = 0, int32_t scale = 0) {
  auto value = Typed(type, subType, 0, scale);
  switch (type) {
    case kTypeBoolean:
      // Any nonzero number becomes True.
      value->SetBoolean(number != 0);
      break;
    case kTypeSmallInt:
      value->SetSmallInt(static_cast<int16_t>(number));
      break;
    case kTypeBigInt:
    case kTypeTimeStamp:
    case kTypeDayTimeInterval:
      value->SetLargeInt(number);
      break;
    case kTypeDecimal:
      // The number is taken as already scaled by 10000, so 29999 gives 2.9999. The scale argument
      // only goes into the declaration and does not shift the number.
      value->SetCurrency(Currency::FromRaw(number));
      break;
    default:
      // Integer, Date, Time and year-month intervals end up here and are cut to 32 bits, so a type
      // that stores 64 bits needs a case of its own above.
      value->SetInteger(static_cast<int32_t>(number));
      break;
  }
  return value;
}

std::unique_ptr<TCVLValue> Float(double number) {
  auto value = Typed(kTypeFloat);
  value->SetDouble(number);
  return value;
}

/// The host types a value is read as.
enum Reader {
  // The order of the enumerators is the column order of MatrixRow::expected, and kReaderCount must
  // stay last because it sizes that array and bounds the loop over it. A reader added in the
  // middle shifts the columns of every row.
  rString,
  rBytes,
  rBoolean,
  rSmallInt,
  rInteger,
  rLargeInt,
  rCurrency,
  rDouble,
  rDate,
  rTime,
  rTimeStamp,
  rDateTime,
  rYearMonth,
  rDayTime,
  kReaderCount
};

// The 64-bit parameter lets one helper print the result of each integer reader without loss, from
// SmallInt to LargeInt and raw Currency.
std::u16string Dec(int64_t number) {
  return ASCIIToUTF16(std::to_string(number));
}

// Gives the text that an error report is expected to name. A value without a string form, such as
// one of kTypeUnknown, counts as empty text, which matches its report; exceptions other than
// ECVLException pass through.
std::u16string TextOrEmpty(const TCVLValue& value) {
  try {
    return value.GetAsString();
  } catch (const ECVLException&) {
    return std::u16string();
  }
}

/// An error 1011 of a read as "conv" or "range:<type>" when its text is the
/// one a read gives (naming the value's text); anything else verbatim.
std::u16string Classify(const TCVLValue& value, const ECVLException& e) {
  if (e.GetErrorCode() != 1011) return u"code " + Dec(e.GetErrorCode()) + u": " + e.GetErrorMsg();
  // The text is read again after the failed read, which works because a failed read leaves the
  // content alone. The expected message is then rebuilt in full around it, so a report naming the
  // wrong value does not classify as "conv".
  const std::u16string name = TextOrEmpty(value);
  if (e.GetErrorMsg() ==
      FormatString(u"An error occurred with the value %s (A conversion error occurred with the value)",
                   {name})) {
    return u"conv";
  }
  // Only these four type names get the short form. A range error for another type, such as
  // Interval Year, would come back as its whole text.
  for (const char16_t* type : {u"SmallInt", u"Integer", u"BigInt", u"Decimal"}) {
    if (e.GetErrorMsg() ==
        FormatString(u"An error occurred with the value %s (The value is out of the range of "
                     u"permissible values for the %s type)",
                     {name, type})) {
      return std::u16string(u"range:") + type;
    }
  }
  // Returning the unmatched text makes a wrong message visible in the output of the failed
  // comparison.
  return e.GetErrorMsg();
}

// Brings the result of each reader, or its failure, into one text form, so that a matrix cell can
// be a plain string. A failure goes through Classify: reading 40000 as SmallInt gives
// "range:SmallInt", reading "4x" gives "conv".
std::u16string Read(const TCVLValue& value, Reader reader) {
  try {
    switch (reader) {
      case rString:
        return value.GetAsString();
      case rBytes:
        // Bytes are compared as hexadecimal digits in storage order.
        return BinaryToSQLStr(value.GetAsBytes());
      case rBoolean:
        return BooleanToSQLStr(value.GetAsBoolean());
      case rSmallInt:
        return Dec(value.GetAsSmallInt());
      case rInteger:
        return Dec(value.GetAsInteger());
      case rLargeInt:
        return Dec(value.GetAsLargeInt());
      case rCurrency:
        // The raw ten-thousandths are compared, so a Currency of 12.5 appears as 125000 and
        // rounding in the last digit shows up exactly.
        return Dec(value.GetAsCurrency().Raw());
      case rDouble:
        return FloatToSQLStr(value.GetAsDouble());
      case rDate:
        return Dec(value.GetAsDate());
      case rTime:
        return Dec(value.GetAsTime());
      case rTimeStamp:
        return Dec(value.GetAsTimeStamp());
      case rDateTime:
        return FloatToSQLStr(value.GetAsDateTime());
      case rYearMonth:
        return Dec(value.GetAsYearMonthInterval());
      case rDayTime:
        return Dec(value.GetAsDayTimeInterval());
      default:
        // Only a number that is not a reader gets here; the matrix loop stops before kReaderCount.
        return u"?";
    }
  } catch (const ECVLException& e) {
    return Classify(value, e);
  }
}

struct MatrixRow {
  const char* name;
  // A factory instead of a value keeps the rows copyable and builds each value only when the loop
  // reaches its row.
  std::function<std::unique_ptr<TCVLValue>()> make;
  // String, Bytes, Boolean, SmallInt, Integer, LargeInt, Currency, Double,
  // Date, Time, TimeStamp, DateTime, YearMonth, DayTime; nullptr: not checked.
  const char16_t* expected[kReaderCount];
};

// One letter keeps the rows of the matrix readable. Cells are compared by content, since the
// actual side is a std::u16string.
const char16_t* const C = u"conv";

// The matrix fixes the conversion rules by example. Fractions are cut towards zero for integer
// readers (2.9 gives 2, -2.9 gives -2), while Currency rounds: 0.03125 is 312.5 ten-thousandths
// and gives 312, -0.09375 is -937.5 and gives -938. A plain number read as an interval counts
// months or days, so -5 becomes -432000000 milliseconds. NaN is a conversion error, 1E30 a range
// error.
TEST(TCVLValueReadTest, EveryTypeAsEveryHostType) {
  // Some expected cells follow from the storage units. 1000000000000000 overflows Currency because
  // 10^15 * 10000 exceeds the 64-bit maximum of about 9.22 * 10^18. A Time read as a timestamp
  // falls on day 0 and keeps its 46800000 milliseconds. DateTime counts days from another origin,
  // 693594 days later than Date, so 738890 becomes 45296.
  const MatrixRow rows[] = {
      {"VarChar 40000",
       [] { return Text(u"40000"); },
       {u"40000", u"34003000300030003000", C, u"range:SmallInt", u"40000", u"40000", u"400000000", u"40000",
        C, nullptr, nullptr, nullptr, nullptr, nullptr}},
      {"VarChar 4x", [] { return Text(u"4x"); }, {u"4x", nullptr, C, C, C, C, C, C, C, C, C, C, C, C}},
      {"VarChar TRUE",
       [] { return Text(u"true"); },
       {u"true", nullptr, u"TRUE", C, C, C, C, C, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}},
      {"VarChar date",
       [] { return Text(u"2024-01-05"); },
       {nullptr, nullptr, C, C, C, C, nullptr, nullptr, u"738890", nullptr, u"63840096000000", u"45296",
        nullptr, nullptr}},
      {"VarChar time",
       [] { return Text(u"13:00"); },
       {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, u"46800000", nullptr,
        nullptr, nullptr, nullptr}},
      {"VarChar interval",
       [] { return Text(u"2-03"); },
       {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
        nullptr, u"27", nullptr}},
      {"VarChar day-time interval",
       [] { return Text(u"1 02:03:04.005"); },
       {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
        nullptr, nullptr, u"93784005"}},
      {"CLOB 12.5",
       [] { return Text(u"12.5", kTypeBlob, kSubTypeCLOB); },
       {u"12.5", nullptr, C, C, C, C, u"125000", u"12.5", C, nullptr, nullptr, nullptr, nullptr, nullptr}},
      {"Byte(1) 01",
       [] { return Bytes({0x01}, kSubTypeFixed); },
       {u"01", u"01", u"TRUE", C, C, C, C, C, C, C, C, C, C, C}},
      {"Byte(2) FB FF",
       [] {
         // Fixed bytes are read as a little-endian number of exactly their width: FB FF is 0xFFFB,
         // which is -5 in 16 bits. Wider readers refuse it instead of extending it.
         return Bytes({0xFB, 0xFF}, kSubTypeFixed);
       },
       {u"FBFF", u"FBFF", C, u"-5", C, C, C, C, C, C, C, C, C, C}},
      {"Byte(4) 0A 00 00 00",
       [] {
         // Four bytes match the readers with 32-bit storage, so Integer, Date, Time and YearMonth
         // all give 10 while the 16-bit and 64-bit readers fail.
         return Bytes({0x0A, 0, 0, 0}, kSubTypeFixed);
       },
       {u"0A000000", u"0A000000", C, C, u"10", C, C, C, u"10", u"10", C, C, u"10", C}},
      {"Byte(8) 10 27 ...",
       [] {
         // Eight bytes serve the 64-bit readers: 0x2710 is 10000 for LargeInt, TimeStamp and
         // DayTime, and for Currency it is the raw amount, not ten thousand units.
         return Bytes({0x10, 0x27, 0, 0, 0, 0, 0, 0}, kSubTypeFixed);
       },
       {u"1027000000000000", u"1027000000000000", C, C, C, u"10000", u"10000", nullptr, C, C, u"10000",
        nullptr, C, u"10000"}},
      {"VarByte 0A 00 00 00",
       [] {
         // The same four bytes as in the Byte(4) row, but not of fixed size: no numeric reader
         // accepts them, even though the length would fit an Integer.
         return Bytes({0x0A, 0, 0, 0}, kSubTypeNone);
       },
       {u"0A000000", u"0A000000", C, C, C, C, C, C, C, C, C, C, C, C}},
      {"BLOB 01 02",
       [] {
         // Two bytes would fit a SmallInt, yet a BLOB offers only its hexadecimal text and its
         // bytes.
         return Bytes({0x01, 0x02}, kSubTypeNone, kTypeBlob);
       },
       {u"0102", u"0102", C, C, C, C, C, C, C, C, C, C, C, C}},
      {"Boolean True",
       [] { return Int(kTypeBoolean, 1); },
       {u"TRUE", u"01", u"TRUE", u"1", u"1", u"1", u"10000", u"1", C, C, C, C, C, C}},
      {"Boolean False",
       [] { return Int(kTypeBoolean, 0); },
       {u"FALSE", u"00", u"FALSE", u"0", u"0", u"0", u"0", u"0", C, C, C, C, C, C}},
      {"SmallInt -5",
       [] { return Int(kTypeSmallInt, -5); },
       {u"-5", u"FBFF", u"TRUE", u"-5", u"-5", u"-5", u"-50000", u"-5", C, C, C, C, u"-5", u"-432000000"}},
      {"Integer 40000",
       [] { return Int(kTypeInteger, 40000); },
       {u"40000", u"409C0000", u"TRUE", u"range:SmallInt", u"40000", u"40000", u"400000000", u"40000", C, C,
        C, C, u"40000", u"3456000000000"}},
      {"BigInt 5000000000",
       [] { return Int(kTypeBigInt, 5000000000); },
       {u"5000000000", u"00F2052A01000000", u"TRUE", u"range:SmallInt", u"range:Integer", u"5000000000",
        u"50000000000000", u"5000000000", C, C, C, C, u"range:Integer", u"range:Integer"}},
      {"BigInt beyond Currency",
       [] { return Int(kTypeBigInt, 1000000000000000); },
       {nullptr, nullptr, nullptr, nullptr, nullptr, u"1000000000000000", u"range:Decimal", nullptr, nullptr,
        nullptr, nullptr, nullptr, nullptr, nullptr}},
      {"Float 2.9",
       [] { return Float(2.9); },
       {u"2.9", u"3333333333330740", u"TRUE", u"2", u"2", u"2", u"29000", u"2.9", C, C, C, C, u"2",
        u"172800000"}},
      {"Float -2.9",
       [] { return Float(-2.9); },
       {u"-2.9", nullptr, u"TRUE", u"-2", u"-2", u"-2", u"-29000", u"-2.9", nullptr, nullptr, nullptr,
        nullptr, u"-2", nullptr}},
      // Ten-thousandths are rounded to the nearest, a tie to even.
      {"Float 0.03125",
       [] { return Float(0.03125); },
       {nullptr, nullptr, u"TRUE", u"0", nullptr, nullptr, u"312", nullptr, nullptr, nullptr, nullptr,
        nullptr, nullptr, nullptr}},
      {"Float -0.09375",
       [] { return Float(-0.09375); },
       {nullptr, nullptr, u"TRUE", u"0", nullptr, nullptr, u"-938", nullptr, nullptr, nullptr, nullptr,
        nullptr, nullptr, nullptr}},
      {"Float 1E30",
       [] { return Float(1e30); },
       {u"1E30", nullptr, u"TRUE", u"range:SmallInt", u"range:Integer", u"range:BigInt", u"range:Decimal",
        u"1E30", C, C, C, C, u"range:Integer", u"range:Integer"}},
      {"Float NaN",
       [] { return Float(std::numeric_limits<double>::quiet_NaN()); },
       {u"NAN", nullptr, u"TRUE", C, C, C, C, u"NAN", C, C, C, C, C, C}},
      {"Decimal(2) 12.5",
       [] { return Int(kTypeDecimal, 125000, 0, 2); },
       {u"12.5", u"48E8010000000000", u"TRUE", u"12", u"12", u"12", u"125000", u"12.5", C, C, C, C, u"12",
        u"1036800000"}},
      {"Decimal 2.9999",
       [] { return Int(kTypeDecimal, 29999, 0, 4); },
       {u"2.9999", nullptr, u"TRUE", u"2", u"2", u"2", u"29999", u"2.9999", nullptr, nullptr, nullptr,
        nullptr, nullptr, nullptr}},
      {"Decimal -2.9999",
       [] { return Int(kTypeDecimal, -29999, 0, 4); },
       {u"-2.9999", nullptr, u"TRUE", u"-2", u"-2", u"-2", u"-29999", u"-2.9999", nullptr, nullptr, nullptr,
        nullptr, nullptr, nullptr}},
      {"Date",
       [] { return Int(kTypeDate, kDay20240105); },
       {u"2024-01-05", u"4A460B00", C, C, u"738890", C, C, C, u"738890", C, u"63840096000000", u"45296", C,
        C}},
      {"Time",
       [] { return Int(kTypeTime, kOnePM); },
       {u"13:00", u"801CCA02", C, C, u"46800000", C, C, C, C, u"46800000", u"46800000", u"0.541666666666667",
        C, C}},
      {"Timestamp",
       [] { return Int(kTypeTimeStamp, kTimeStamp); },
       {u"2024-01-05 13:00", nullptr, C, C, C, u"63840142800000", C, C, u"738890", u"46800000",
        u"63840142800000", u"45296.5416666667", C, C}},
      {"Interval Month 14",
       [] { return Int(kTypeYearMonthInterval, 14, kIntervalMonth); },
       {u"14", u"0E000000", C, u"14", u"14", u"14", C, C, C, C, C, C, u"14", C}},
      {"Interval Year 2",
       [] { return Int(kTypeYearMonthInterval, 24, kIntervalYear); },
       {u"2", nullptr, C, u"2", u"2", u"2", C, C, C, C, C, C, u"24", C}},
      {"Interval Year To Month 14",
       [] { return Int(kTypeYearMonthInterval, 14, kYearToMonth); },
       {u"1-02", nullptr, C, C, C, C, C, C, C, C, C, C, u"14", C}},
      {"Interval Day 3",
       [] { return Int(kTypeDayTimeInterval, 3 * int64_t{86400000}, kIntervalDay); },
       {u"3", u"0014730F00000000", C, u"3", u"3", u"3", C, C, C, C, C, C, C, u"259200000"}},
      // Beyond 32-bit days: the exact count, or the narrower type's range error.
      {"Interval Day 3000000000",
       [] { return Int(kTypeDayTimeInterval, 3000000000 * int64_t{86400000}, kIntervalDay); },
       {u"3000000000", nullptr, C, u"range:SmallInt", u"range:Integer", u"3000000000", C, C, C, C, C, C, C,
        u"259200000000000000"}},
      {"Interval Day -3000000000",
       [] { return Int(kTypeDayTimeInterval, -3000000000 * int64_t{86400000}, kIntervalDay); },
       {u"-3000000000", nullptr, C, u"range:SmallInt", u"range:Integer", u"-3000000000", C, C, C, C, C, C, C,
        u"-259200000000000000"}},
      {"Interval Hour 100000",
       [] { return Int(kTypeDayTimeInterval, 100000 * int64_t{3600000}, kIntervalHour); },
       {u"100000", nullptr, C, u"range:SmallInt", u"100000", u"100000", C, C, C, C, C, C, C,
        u"360000000000"}},
      {"Interval Day To Second",
       [] { return Int(kTypeDayTimeInterval, 93784000, kDayToSecond); },
       {u"1 2:03:04", nullptr, C, C, C, C, C, C, C, C, C, C, C, u"93784000"}},
      {"type 0", [] { return Typed(kTypeUnknown); }, {C, C, C, C, C, C, C, C, C, C, C, C, C, C}},
  };
  for (const MatrixRow& row : rows) {
    // All readers of a row share this one value, so a reader that altered it would also be exposed
    // by the readers after it.
    const auto value = row.make();
    const std::u16string before = TextOrEmpty(*value);
    for (int reader = 0; reader < kReaderCount; ++reader) {
      // The read happens even where the cell is nullptr, so that the checks below for unchanged
      // content and null flag cover every pairing of row and reader.
      const std::u16string got = Read(*value, static_cast<Reader>(reader));
      if (row.expected[reader] != nullptr) {
        EXPECT_EQ(got, row.expected[reader]) << row.name << ", reader " << reader;
      }
      // A read, failed or not, leaves the value as it was.
      EXPECT_EQ(TextOrEmpty(*value), before) << row.name << ", reader " << reader;
      // Guards against a failed read that marks the value as null.
      EXPECT_FALSE(value->GetNull()) << row.name;
    }
  }
}

// Spells out the messages literally, independent of FormatString, which Classify uses to build its
// expectations. The named value is its full text, also when that text is itself the source of the
// failed conversion.
TEST(TCVLValueReadTest, ErrorTextsOfReads) {
  const auto integer = Int(kTypeInteger, 40000);
  EXPECT_EQ(
      ErrorText([&] { integer->GetAsSmallInt(); }),
      u"An error occurred with the value 40000 (The value is out of the range of permissible values for the "
      u"SmallInt type)");
  const auto abc = Text(u"abc");
  EXPECT_EQ(ErrorText([&] { abc->GetAsInteger(); }),
            u"An error occurred with the value abc (A conversion error occurred with the value)");
  const auto text40000 = Text(u"40000");
  EXPECT_EQ(
      ErrorText([&] { text40000->GetAsSmallInt(); }),
      u"An error occurred with the value 40000 (The value is out of the range of permissible values for the "
      u"SmallInt type)");
  const auto huge = Float(1e30);
  EXPECT_EQ(
      ErrorText([&] { huge->GetAsInteger(); }),
      u"An error occurred with the value 1E30 (The value is out of the range of permissible values for the "
      u"Integer type)");
  // A fixed Char(3) pads "ab" to three characters, and the report shows the padded text. That is
  // why two spaces precede the parenthesis in the expected message.
  const auto chars = Typed(kTypeChar, kSubTypeFixed, 3);
  chars->SetString(u"ab");
  EXPECT_EQ(ErrorText([&] { chars->GetAsBlob(); }),
            u"An error occurred with the value ab  (A conversion error occurred with the value)");
  // An untyped value has no text to name, so the message keeps an empty place between its two
  // spaces.
  const auto untyped = Typed(kTypeUnknown);
  EXPECT_EQ(ErrorText([&] { untyped->GetAsString(); }),
            u"An error occurred with the value  (A conversion error occurred with the value)");
}

TEST(TCVLValueReadTest, NullValueReadsItsClearedContent) {
  // A nonzero start value is needed to see that SetAsNull(true) really cleared the content.
  const auto number = Int(kTypeInteger, 77);
  number->SetAsNull(true);
  EXPECT_TRUE(number->GetNull());
  EXPECT_EQ(number->GetAsInteger(), 0);
  EXPECT_EQ(number->GetAsString(), u"0");
  // The typed readers return the cleared 0 or empty text without an error, so here only the
  // variant, or GetNull itself, tells a null from a real zero.
  EXPECT_TRUE(number->GetAsVariant().IsNull());
  // Making it non-null again keeps the cleared content.
  number->SetAsNull(false);
  EXPECT_EQ(number->GetAsVariant(), Variant(int32_t{0}));

  const auto text = Text(u"abc");
  text->SetAsNull(true);
  EXPECT_EQ(text->GetAsString(), u"");
  EXPECT_TRUE(text->GetAsVariant().IsNull());
}

// The variant takes its kind from the data type: text for CLOB as for VarChar, bytes for BLOB as
// for VarByte. An interval comes out as its stored count, 14 months or 93784000 milliseconds, and
// an untyped value as Null even though it was not set to null.
TEST(TCVLValueReadTest, VariantKindsByDataType) {
  struct Case {
    const char* name;
    std::unique_ptr<TCVLValue> value;
    // Date, Time and Timestamp are expected as day counts with the time as a fraction: 2024-01-05
    // is 45296, noon alone is 43200000 / 86400000 = 0.5, and both together are 45296.5.
    Variant expected;
  };
  const Case cases[] = {
      {"VarChar", Text(u"ab"), Variant(u"ab")},
      {"CLOB", Text(u"ab", kTypeBlob, kSubTypeCLOB), Variant(u"ab")},
      {"VarByte", Bytes({1, 2}, kSubTypeNone), Variant(TCVLBytes{1, 2})},
      {"BLOB", Bytes({1, 2}, kSubTypeNone, kTypeBlob), Variant(TCVLBytes{1, 2})},
      {"Boolean", Int(kTypeBoolean, 1), Variant(true)},
      {"SmallInt", Int(kTypeSmallInt, -5), Variant(int16_t{-5})},
      {"Integer", Int(kTypeInteger, 7), Variant(int32_t{7})},
      {"BigInt", Int(kTypeBigInt, 7), Variant(int64_t{7})},
      {"Float", Float(0.5), Variant(0.5)},
      {"Decimal", Int(kTypeDecimal, 15000, 0, 4), Variant(Currency::FromRaw(15000))},
      {"Date", Int(kTypeDate, kDay20240105), Variant(TCVLNativeDateTime{45296.0})},
      {"Time", Int(kTypeTime, 43200000), Variant(TCVLNativeDateTime{0.5})},
      {"Timestamp", Int(kTypeTimeStamp, int64_t{kDay20240105} * 86400000 + 43200000),
       Variant(TCVLNativeDateTime{45296.5})},
      {"Interval Year To Month", Int(kTypeYearMonthInterval, 14, kYearToMonth), Variant(int32_t{14})},
      {"Interval Day To Second", Int(kTypeDayTimeInterval, 93784000, kDayToSecond),
       Variant(int64_t{93784000})},
      {"type 0", Typed(kTypeUnknown), Variant::Null()},
  };
  // The loop must bind by reference, because the unique_ptr makes Case impossible to copy.
  for (const Case& c : cases) EXPECT_EQ(c.value->GetAsVariant(), c.expected) << c.name;
}

// A plain number carries no fields, so it can be read only under a single-field subtype, which
// supplies its unit. Under a combined subtype such as kYearToMonth it is a conversion error.
TEST(TCVLValueReadTest, IntervalsReadUnderARequestedSubtype) {
  const auto five = Int(kTypeInteger, 5);
  EXPECT_EQ(five->GetYearMonthInterval(kIntervalMonth), 5);
  // Years are returned as months: 5 * 12 = 60. The same factor makes 200000000 years fail at the
  // end of this test, since 2400000000 months exceed the 32-bit maximum of 2147483647.
  EXPECT_EQ(five->GetYearMonthInterval(kIntervalYear), 60);
  EXPECT_EQ(ErrorText([&] { five->GetYearMonthInterval(kYearToMonth); }),
            u"An error occurred with the value 5 (A conversion error occurred with the value)");

  const auto three = Int(kTypeBigInt, 3);
  // The result is in milliseconds whatever the unit: 3 * 3600000 for hours, 3 * 86400000 for days,
  // and an unchanged 3 for milliseconds.
  EXPECT_EQ(three->GetDayTimeInterval(kIntervalHour), 10800000);
  EXPECT_EQ(three->GetDayTimeInterval(kIntervalDay), 259200000);
  EXPECT_EQ(three->GetDayTimeInterval(kIntervalMSecond), 3);
  EXPECT_EQ(ErrorText([&] { three->GetDayTimeInterval(kDayToSecond); }),
            u"An error occurred with the value 3 (A conversion error occurred with the value)");

  // A stored interval keeps only the parts of the requested subtype.
  const auto fourteenMonths = Int(kTypeYearMonthInterval, 14, kYearToMonth);
  EXPECT_EQ(fourteenMonths->GetYearMonthInterval(kYearToMonth), 14);
  // Fourteen months hold one whole year, so 12 months remain and the other two are dropped.
  EXPECT_EQ(fourteenMonths->GetYearMonthInterval(kIntervalYear), 12);
  const auto dayToSecond = Int(kTypeDayTimeInterval, 93784005, kDayToSecond + kIntervalMSecond);
  // 93784005 is 1 day 02:03:04.005. Keeping days and hours leaves 26 * 3600000 = 93600000.
  EXPECT_EQ(dayToSecond->GetDayTimeInterval(kIntervalDay + kIntervalHour), 93600000);
  // The day count is beyond 32 bits, so a narrower intermediate would spoil the result. The extra
  // 5 milliseconds prove that the value is really cut down to whole days.
  const auto manyDays = Int(kTypeDayTimeInterval, 3000000000 * int64_t{86400000} + 5, kIntervalMSecond);
  EXPECT_EQ(manyDays->GetDayTimeInterval(kIntervalDay), 3000000000 * int64_t{86400000});

  // Text is read in the requested subtype's form.
  EXPECT_EQ(Text(u"3")->GetYearMonthInterval(kIntervalYear), 36);
  // The subtype decides how the text is understood: as hours and minutes, "2:30" is 2 * 3600000 +
  // 30 * 60000 = 9000000.
  EXPECT_EQ(Text(u"2:30")->GetDayTimeInterval(kIntervalHour + kIntervalMinute), 9000000);
  EXPECT_EQ(ErrorText([] { Int(kTypeDate, 5)->GetYearMonthInterval(kIntervalMonth); }),
            u"An error occurred with the value 0001-01-05 (A conversion error occurred with the value)");

  // A number of years beyond the 32-bit month count is a range error.
  EXPECT_EQ(
      ErrorText([] { Int(kTypeInteger, 200000000)->GetYearMonthInterval(kIntervalYear); }),
      u"An error occurred with the value 200000000 (The value is out of the range of permissible values "
      u"for the Interval Year type)");
}

// The ordinal is the stored interval divided by the unit of its only field, with the remainder
// dropped: two days plus 5 milliseconds give 2. With more than one field there is no single unit,
// hence a conversion error.
TEST(TCVLValueReadTest, OrdinalOfSingleFieldIntervals) {
  struct Case {
    int32_t subType;
    int64_t interval;
    // Because -1 marks an expected error, a row whose true ordinal is -1 cannot be written in this
    // table.
    int64_t ordinal;  // −1: conversion error
  };
  const Case dayTime[] = {
      {kIntervalDay, 2 * int64_t{86400000} + 5, 2},
      {kIntervalDay, 3000000000 * int64_t{86400000}, 3000000000},
      {kIntervalDay, -106751991167 * int64_t{86400000}, -106751991167},  // the most days that fit
      {kIntervalHour, 26 * int64_t{3600000}, 26},
      {kIntervalMinute, -90 * int64_t{60000}, -90},
      {kIntervalSecond, 3723000, 3723},
      {kIntervalMSecond, 1234, 1234},
      {kIntervalHour + kIntervalMinute, 3600000, -1},
  };
  for (const Case& c : dayTime) {
    const auto value = Int(kTypeDayTimeInterval, c.interval, c.subType);
    if (c.ordinal == -1) {
      // Only the presence of an error is checked here, "(no error)" being the result of ErrorText
      // when nothing was thrown. The exact text is compared for the year-month case below.
      EXPECT_NE(ErrorText([&] { value->GetOrdinalDayTimeInterval(); }), u"(no error)") << c.subType;
    } else {
      EXPECT_EQ(value->GetOrdinalDayTimeInterval(), c.ordinal) << c.subType;
    }
  }
  // Thirty months contain two whole years; the six left over are dropped. The same 30 under
  // kIntervalMonth stays 30.
  EXPECT_EQ(Int(kTypeYearMonthInterval, 30, kIntervalYear)->GetOrdinalYearMonthInterval(), 2);
  EXPECT_EQ(Int(kTypeYearMonthInterval, 30, kIntervalMonth)->GetOrdinalYearMonthInterval(), 30);
  EXPECT_EQ(ErrorText([] { Int(kTypeYearMonthInterval, 30, kYearToMonth)->GetOrdinalYearMonthInterval(); }),
            u"An error occurred with the value 2-06 (A conversion error occurred with the value)");
  // Only an interval value has an ordinal.
  EXPECT_EQ(ErrorText([] { Int(kTypeInteger, 30)->GetOrdinalYearMonthInterval(); }),
            u"An error occurred with the value 30 (A conversion error occurred with the value)");
}

// Empty means zero length for text and bytes and zero for numbers, dates and intervals. A blank, a
// NaN, the smallest Decimal step of 0.0001 and an untyped value are all not empty.
TEST(TCVLValueReadTest, EmptyByType) {
  struct Case {
    const char* name;
    std::unique_ptr<TCVLValue> value;
    bool empty;
  };
  const Case cases[] = {
      {"VarChar empty", Text(u""), true},
      {"VarChar blank", Text(u" "), false},
      {"VarByte empty", Bytes({}, kSubTypeNone), true},
      {"BLOB empty", Bytes({}, kSubTypeNone, kTypeBlob), true},
      {"BLOB", Bytes({0}, kSubTypeNone, kTypeBlob), false},
      {"CLOB empty", Text(u"", kTypeBlob, kSubTypeCLOB), true},
      {"Boolean False", Int(kTypeBoolean, 0), true},
      {"Boolean True", Int(kTypeBoolean, 1), false},
      {"SmallInt 0", Int(kTypeSmallInt, 0), true},
      {"Date 0", Int(kTypeDate, 0), true},
      {"Timestamp 1", Int(kTypeTimeStamp, 1), false},
      {"Interval 0", Int(kTypeDayTimeInterval, 0, kIntervalDay), true},
      {"Float 0", Float(0.0), true},
      {"Float NaN", Float(std::numeric_limits<double>::quiet_NaN()), false},
      {"Decimal 0.0001", Int(kTypeDecimal, 1, 0, 4), false},
      {"type 0", Typed(kTypeUnknown), false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value->GetEmpty(), c.empty) << c.name;
  // The null flag plays no part.
  const auto cleared = Int(kTypeInteger, 5);
  // The value turns empty because setting it to null clears the 5 to 0, and that 0 is what
  // GetEmpty sees.
  cleared->SetAsNull(true);
  EXPECT_TRUE(cleared->GetEmpty());
}

TEST(TCVLValueReadTest, EightBitAndUTF16Text) {
  const auto ansi = Typed(kTypeChar, 0, 20, 0, kCharacterSetANSI);
  ansi->SetString(u"gr\u00FC\u00DF");
  // Even for a value with the ANSI character set the 8-bit string is UTF-8: the two non-ASCII
  // letters take two bytes each, so four characters give six bytes.
  EXPECT_EQ(ansi->GetAsAnsiString(), "gr\xC3\xBC\xC3\x9F");
  EXPECT_EQ(ansi->GetAsUnicodeString(), u"gr\u00FC\u00DF");
  const auto number = Int(kTypeInteger, -12);
  EXPECT_EQ(number->GetAsAnsiString(), "-12");
  EXPECT_EQ(number->GetAsUnicodeString(), u"-12");
}

TEST(TCVLValueReadTest, BlobReadIsTheValuesOwnStream) {
  const auto blob = Bytes({1, 2, 3}, kSubTypeNone, kTypeBlob);
  // The pointer refers to the stream inside the value: the caller must not delete it, nor use it
  // after the value is gone.
  TCVLMemoryStream* stream = blob->GetAsBlob();
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->GetSize(), 3);
  // Shrinking the stream changes the value itself, so the next read returns only the first byte.
  stream->SetSize(1);
  EXPECT_EQ(blob->GetAsBytes(), TCVLBytes{1});
  EXPECT_EQ(ErrorText([] { Int(kTypeInteger, 4)->GetAsBlob(); }),
            u"An error occurred with the value 4 (A conversion error occurred with the value)");
}

/// A value that names itself like a parameter in its reports.
class NamedValue : public TCVLContainedValue {
 public:
  // The base class needs a character set; the data type is set later by the test.
  NamedValue() : TCVLContainedValue(kCharacterSetUnicode) {}
  // Keeps the standard wording through RangeMessage and replaces only the subject, so a report
  // says "parameter Qty" where a plain value would give its text. The signature, const included,
  // must match the base method for the override to take effect.
  void RangeError(const std::u16string& Value, bool Quote, int32_t RangeDataType,
                  int32_t RangeSubType) const override {
    RaiseValueError(u"parameter", u"Qty", RangeMessage(Value, Quote, RangeDataType, RangeSubType));
  }
  void ConversionError(const std::u16string& Value, bool Quote) const override {
    RaiseValueError(u"parameter", u"Qty", ConversionMessage(Value, Quote));
  }
};

// Checks that the readers report through the virtual methods: one read fails by range, the other
// by conversion, and both messages must carry the name from NamedValue.
TEST(TCVLValueReadTest, ReportsAreTheOverridableOnes) {
  NamedValue value;
  // This value does not come from Typed, so its type and null flag are set by hand before its
  // content.
  value.SetDataType(kTypeInteger);
  value.SetNull(false);
  value.SetInteger(40000);
  EXPECT_EQ(
      ErrorText([&] { value.GetAsSmallInt(); }),
      u"An error occurred with the parameter Qty (The value is out of the range of permissible values for "
      u"the SmallInt type)");
  EXPECT_EQ(ErrorText([&] { value.GetAsDate(); }),
            u"An error occurred with the parameter Qty (A conversion error occurred with the value)");
}

}  // namespace
}  // namespace cvl
