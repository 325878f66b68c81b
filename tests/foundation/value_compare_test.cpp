/*
 * Checks the ordering that Compare gives two typed values: -1, 0 or 1 for the left value against
 * the right one. Small builders create a value of one type and fill it through a setter, and
 * tables of such pairs go through Check. The tests move from nulls and equal types to conversions
 * between types, exact comparison of Decimal with Float, and conversions that must fail. The last
 * test drops the tables and compares a mixed set of numbers in all combinations, to show that the
 * separate rules add up to one order that can be sorted by.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cvlerror.h"
#include "foundation/cvltype.h"
#include "foundation/cvlvalue.h"
#include "support/cvltest.h"

namespace cvl {
namespace {

constexpr int32_t kANSI = kCharacterSetANSI;
constexpr int32_t kUnicode = kCharacterSetUnicode;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

using ValuePtr = std::shared_ptr<TCVLContainedValue>;

// Leaves the value without data, so each builder assigns its content afterwards. The type goes in
// first because it decides which subtypes are valid.
ValuePtr Make(int32_t dataType, int32_t subType = 0, int32_t characterSet = kUnicode) {
  auto value = std::make_shared<TCVLContainedValue>(characterSet);
  value->SetDataType(dataType);
  value->SetSubType(subType);
  // A Char needs a declared length; at 5, the two letters of "ab" leave room for the padding that
  // one row compares with a VarChar.
  if (dataType == kTypeChar && subType == kSubTypeFixed) value->SetLength(5);
  // Scale 4 matches the raw numbers in the tables, which count ten-thousandths.
  if (dataType == kTypeDecimal) value->SetScale(4);
  return value;
}

// Relies on a value being null until something is assigned to it.
ValuePtr Null(int32_t dataType) {
  return Make(dataType);
}

ValuePtr Text(const std::u16string& text, int32_t subType = 0, int32_t characterSet = kUnicode) {
  auto value = Make(kTypeChar, subType, characterSet);
  value->SetAsString(text);
  return value;
}

ValuePtr Clob(const std::u16string& text) {
  auto value = Make(kTypeBlob, kSubTypeCLOB);
  value->SetAsString(text);
  return value;
}

ValuePtr Bytes(const TCVLBytes& bytes, int32_t dataType = kTypeBytes) {
  auto value = Make(dataType);
  value->SetAsBytes(bytes);
  return value;
}

ValuePtr Bool(bool b) {
  auto value = Make(kTypeBoolean);
  value->SetAsBoolean(b);
  return value;
}

// Serves SmallInt, Integer and BigInt alike, so the number passed has to fit the chosen type.
ValuePtr Int(int32_t dataType, int64_t number) {
  auto value = Make(dataType);
  value->SetAsLargeInt(number);
  return value;
}

ValuePtr Float(double number) {
  auto value = Make(kTypeFloat);
  value->SetAsDouble(number);
  return value;
}

// raw is the number times 10000: 15000 is 1.5 and 29999 is 2.9999.
ValuePtr Decimal(int64_t raw) {
  auto value = Make(kTypeDecimal);
  value->SetAsCurrency(Currency::FromRaw(raw));
  return value;
}

// A date, time or timestamp value from its SQL text.
ValuePtr Temporal(int32_t dataType, const std::u16string& text) {
  auto value = Make(dataType);
  value->SetAsString(text);
  return value;
}

// A value holding the stored number as it is: a day number, a timestamp,
// the months or milliseconds of an interval.
ValuePtr Stored(int32_t dataType, int32_t subType, int64_t stored) {
  // Goes round the conversions of the SetAs functions, which lets a row hold an exact count such
  // as 14 months.
  auto value = Make(dataType, subType);
  // These three types are stored in 4 bytes and the others used here in 8, so the setter has to
  // match the width; stored must fit in 32 bits for them.
  if (dataType == kTypeDate || dataType == kTypeTime || dataType == kTypeYearMonthInterval)
    value->SetInteger(static_cast<int32_t>(stored));
  else
    value->SetLargeInt(stored);
  // Clears the null mark explicitly. A value still marked null would sort before the other side
  // and the stored number would never count.
  value->SetNull(false);
  return value;
}

struct Case {
  const char* what;
  ValuePtr left, right;
  int32_t expected;
  // 0 compares the whole text; a positive number limits the comparison to that many characters.
  int32_t partialLength = 0;
  bool caseInsensitive = false;
};

// Compares in one direction only, so a rule that has to hold both ways needs a second row with the
// sides swapped. A failed row does not stop the rows after it.
void Check(const std::vector<Case>& cases) {
  for (const Case& c : cases)
    EXPECT_EQ(c.left->Compare(*c.right, c.partialLength, c.caseInsensitive, 0), c.expected) << c.what;
}

// Nulls are settled before types: a null Char equals a null Float with no conversion. Empty text
// is not null and comes after it.
TEST(TCVLValueCompareTest, NullComesFirstAndEqualsNull) {
  Check({
      {"null, null", Null(kTypeInteger), Null(kTypeInteger), 0},
      {"null, null of another type", Null(kTypeChar), Null(kTypeFloat), 0},
      {"null, empty text", Null(kTypeChar), Text(u""), -1},
      {"empty text, null", Text(u""), Null(kTypeChar), 1},
      {"null, number", Null(kTypeFloat), Int(kTypeInteger, -100), -1},
  });
}

// Trailing blanks do not count in text, but in bytes each position does: {1, 2} comes before {1,
// 2, 0}. The first differing byte decides before the length, so {2} is above {1, 9}, and bytes are
// unsigned, which puts 0x80 above 0x7F.
TEST(TCVLValueCompareTest, SameTypeComparesStoredData) {
  // The two extremes rule out a result taken from a subtraction: their difference does not fit in
  // 64 bits.
  const int64_t minBig = std::numeric_limits<int64_t>::min();
  const int64_t maxBig = std::numeric_limits<int64_t>::max();
  Check({
      {"trailing blanks", Text(u"abc"), Text(u"abc  "), 0},
      {"empty and blank", Text(u""), Text(u" "), 0},
      {"case", Text(u"ABC"), Text(u"abc"), -1},
      {"case ignored", Text(u"ABC"), Text(u"abc"), 0, 0, true},
      {"partial length", Text(u"abX"), Text(u"abY"), 0, 2},
      {"beyond partial length", Text(u"abX"), Text(u"abY"), -1, 3},
      {"ANSI", Text(u"b", 0, kANSI), Text(u"a", 0, kANSI), 1},
      {"ANSI blanks", Text(u"\u00e9", 0, kANSI), Text(u"\u00e9 ", 0, kANSI), 0},
      {"Char padding against VarChar", Text(u"ab", kSubTypeFixed), Text(u"ab"), 0},
      {"ANSI and Unicode text", Text(u"\u00e9", 0, kANSI), Text(u"\u00e9"), 0},
      {"CLOB", Clob(u"abc"), Clob(u"abd"), -1},
      {"bytes prefix", Bytes({1, 2}), Bytes({1, 2, 0}), -1},
      {"bytes unsigned", Bytes({0x80}), Bytes({0x7F}), 1},
      {"bytes empty", Bytes({}), Bytes({}), 0},
      {"BLOB", Bytes({2}, kTypeBlob), Bytes({1, 9}, kTypeBlob), 1},
      {"Boolean", Bool(false), Bool(true), -1},
      {"SmallInt", Int(kTypeSmallInt, -1), Int(kTypeSmallInt, 1), -1},
      {"Integer", Int(kTypeInteger, 7), Int(kTypeInteger, 7), 0},
      {"BigInt extremes", Int(kTypeBigInt, minBig), Int(kTypeBigInt, maxBig), -1},
      {"Float", Float(-0.5), Float(0.25), -1},
      {"Float signed zeros", Float(-0.0), Float(0.0), 0},
      {"Decimal", Decimal(15000), Decimal(14999), 1},
      {"Date", Temporal(kTypeDate, u"2024-01-05"), Temporal(kTypeDate, u"2023-12-31"), 1},
      {"Time", Temporal(kTypeTime, u"09:00"), Temporal(kTypeTime, u"13:00"), -1},
      {"day-time interval", Stored(kTypeDayTimeInterval, 64, -1), Stored(kTypeDayTimeInterval, 64, 0), -1},
  });
}

// Under IEEE rules NaN is neither below, above nor equal to anything, which would leave a sort
// without a consistent order. Here it equals itself and follows every other number, +INF included.
TEST(TCVLValueCompareTest, NaNHasAPlaceInTheOrder) {
  Check({
      {"NaN, NaN", Float(kNaN), Float(kNaN), 0},
      {"NaN after +INF", Float(kNaN), Float(kInf), 1},
      {"+INF before NaN", Float(kInf), Float(kNaN), -1},
      {"-INF, NaN", Float(-kInf), Float(kNaN), -1},
      {"NaN against an integer", Float(kNaN), Int(kTypeBigInt, std::numeric_limits<int64_t>::max()), 1},
      {"integer against NaN", Int(kTypeInteger, 0), Float(kNaN), -1},
      {"Decimal against NaN", Decimal(1), Float(kNaN), -1},
      {"NaN against a Decimal", Float(kNaN), Decimal(1), 1},
  });
}

// The right value is generally read as the type of the left one, so true equals 5 and a date
// equals noon of that day. Text on either side makes it a text comparison with an integer: "10" is
// below "9". Numbers are not rounded to fit: 2^53 + 1 has no exact double, and rounding would make
// it equal to 9007199254740992. An interval of a single part counts in that part, so 24 months as
// Year equal 2.
TEST(TCVLValueCompareTest, DifferentTypesConvertTheOtherValue) {
  auto date = Temporal(kTypeDate, u"2024-01-05");
  const int64_t day = date->GetAsInteger();
  // Timestamps count milliseconds. day is 64-bit so that the product is too; 25 days already
  // exceed the 32-bit range.
  const int64_t noon = day * 86400000 + 12 * 3600000;
  Check({
      {"text against an integer compares texts", Text(u"10"), Int(kTypeInteger, 9), -1},
      {"an integer against text compares texts too", Int(kTypeInteger, 9), Text(u"10"), 1},
      {"CLOB against an integer", Clob(u"5"), Int(kTypeInteger, 5), 0},
      {"integer against Float", Int(kTypeInteger, 3), Float(3.0), 0},
      {"integer against Decimal", Int(kTypeInteger, 3), Decimal(29999), 1},
      {"Decimal against integer", Decimal(29999), Int(kTypeSmallInt, 3), -1},
      {"negative integer against Decimal", Int(kTypeInteger, -1), Decimal(-5000), -1},
      {"zero against negative Decimal", Int(kTypeInteger, 0), Decimal(-5000), 1},
      {"largest BigInt against largest Decimal", Int(kTypeBigInt, std::numeric_limits<int64_t>::max()),
       Decimal(std::numeric_limits<int64_t>::max()), 1},
      {"BigInt beyond double precision", Int(kTypeBigInt, (int64_t{1} << 53) + 1), Float(9007199254740992.0),
       1},
      {"Float against such a BigInt", Float(9007199254740992.0), Int(kTypeBigInt, (int64_t{1} << 53) + 1),
       -1},
      {"Float fraction below a Decimal unit", Float(1.00004), Decimal(10000), 1},
      {"Decimal against that Float", Decimal(10000), Float(1.00004), -1},
      {"Float against text", Float(2.5), Text(u"2.5"), 0},
      {"SmallInt against BigInt", Int(kTypeSmallInt, -5), Int(kTypeBigInt, -6), 1},
      {"Boolean against integer", Bool(true), Int(kTypeInteger, 5), 0},
      {"bytes against integer", Bytes({5, 0, 0, 0}), Int(kTypeInteger, 5), 0},
      {"timestamp at noon against its date", Stored(kTypeTimeStamp, 0, noon), date, 0},
      {"date against a timestamp at noon", date, Stored(kTypeTimeStamp, 0, noon), 0},
      {"timestamp against the next date", Stored(kTypeTimeStamp, 0, noon), Stored(kTypeDate, 0, day + 1), -1},
      {"date against text", date, Text(u"2024-01-06"), -1},
      {"time against a timestamp", Temporal(kTypeTime, u"12:00"), Stored(kTypeTimeStamp, 0, noon), 0},
      {"month interval against an integer", Stored(kTypeYearMonthInterval, 2, 14), Int(kTypeInteger, 14), 0},
      {"integer against a month interval", Int(kTypeInteger, 15), Stored(kTypeYearMonthInterval, 2, 14), 1},
      {"year interval against an integer", Stored(kTypeYearMonthInterval, 4, 24), Int(kTypeInteger, 2), 0},
      {"hour interval against a BigInt", Stored(kTypeDayTimeInterval, 64, 3 * 3600000), Int(kTypeBigInt, 3),
       0},
  });
}

// A Float compares with a Decimal as the shortest decimal number that reads
// back as the same double: 0.3 is 0.3, not the binary 0.29999999999999998.
TEST(TCVLValueCompareTest, DecimalAgainstFloatComparesTheDecimalTheFloatStandsFor) {
  // As a Decimal this is 922337203685477.5807. Doubles of that size lie 0.125 apart, and the
  // nearest one reads back as 922337203685477.6, which is above it, so even the closest Float must
  // not compare as equal. In the same way 0.00005 stays below 0.0001 and is not rounded up to it.
  const int64_t maxRaw = std::numeric_limits<int64_t>::max();
  Check({
      {"Decimal 0.30 against Float 0.3", Decimal(3000), Float(0.3), 0},
      {"Float 0.3 against Decimal 0.30", Float(0.3), Decimal(3000), 0},
      {"Decimal 2.65 against Float 2.65", Decimal(26500), Float(2.65), 0},
      {"Decimal -7.59 against Float -7.59", Decimal(-75900), Float(-7.59), 0},
      {"Decimal 19.99 against Float 19.99", Decimal(199900), Float(19.99), 0},
      {"Float a unit of the last place above 2.65", Float(2.6500000000000004), Decimal(26500), 1},
      {"Float a unit of the last place below 2.65", Float(2.6499999999999995), Decimal(26500), -1},
      {"Float beyond the Decimal's four places", Float(0.30001), Decimal(3000), 1},
      {"Decimal against a negative Float beyond four places", Decimal(-3000), Float(-0.30001), 1},
      {"Float half a ten-thousandth", Float(0.00005), Decimal(1), -1},
      {"tiny Float against Decimal 0", Float(1e-7), Decimal(0), 1},
      {"Decimal 0 against a tiny negative Float", Decimal(0), Float(-1e-300), 1},
      {"smallest Decimal against a tiny Float", Decimal(1), Float(1e-7), 1},
      {"Float 0 against Decimal 0", Float(-0.0), Decimal(0), 0},
      {"large Float against a large Decimal", Float(123456789012.25), Decimal(1234567890122500), 0},
      {"largest Decimal against the nearest Float", Decimal(maxRaw), Float(922337203685477.6), -1},
      {"Float beyond every Decimal", Float(1e15), Decimal(maxRaw), 1},
      {"-INF against a Decimal", Float(-kInf), Decimal(std::numeric_limits<int64_t>::min()), -1},
  });
}

// A comparison that cannot convert raises an error and gives no order at all. A single-part
// interval can be read as an integer, but Year To Month has two parts and is refused.
TEST(TCVLValueCompareTest, FailedConversionRaises) {
  struct Refusal {
    const char* what;
    ValuePtr left, right;
  };
  const Refusal refusals[] = {
      {"date against a word", Temporal(kTypeDate, u"2024-01-05"), Text(u"x")},
      {"Float against a word", Float(1), Text(u"abc")},
      {"integer against a date", Int(kTypeInteger, 3), Temporal(kTypeDate, u"2024-01-05")},
      {"integer against a year-to-month interval", Int(kTypeInteger, 3),
       Stored(kTypeYearMonthInterval, 6, 3)},
  };
  for (const Refusal& r : refusals) {
    try {
      r.left->Compare(*r.right, 0, false, 0);
      // Unlike FAIL, this records the failure and lets the remaining refusals run.
      ADD_FAILURE() << r.what << ": no error";
    } catch (const ECVLException& e) {
      EXPECT_EQ(e.GetErrorCode(), 1011) << r.what;
    }
  }
}

// Numbers of every numeric type form one consistent order: each equals
// itself, the two directions agree, and the order is transitive.
TEST(TCVLValueCompareTest, NumbersFormOneConsistentOrder) {
  // Holds equal numbers in different types (0 and -0.0, 3 and 3.0) and close neighbours (0.3 and
  // 0.30001, 2^53 and 2^53 + 1), where the separate rules for integers, Decimal and Float could
  // contradict each other. Every value here must convert to the others, since an error would end
  // the test.
  const std::vector<ValuePtr> values = {
      Int(kTypeSmallInt, -5),
      Decimal(-50000),
      Float(-kInf),
      Int(kTypeInteger, 0),
      Float(-0.0),
      Decimal(29999),
      Int(kTypeInteger, 3),
      Float(3.0),
      Float(1.00004),
      Decimal(10000),
      Float(0.3),
      Decimal(3000),
      Float(0.30001),
      Float(2.65),
      Decimal(26500),
      Float(1e-7),
      Decimal(1),
      Float(-1e-300),
      Float(922337203685477.6),
      Int(kTypeBigInt, (int64_t{1} << 53) + 1),
      Float(9007199254740992.0),
      Decimal(std::numeric_limits<int64_t>::max()),
      Int(kTypeBigInt, std::numeric_limits<int64_t>::max()),
      Float(kInf),
      Float(kNaN),
  };
  // Tries every triple, 25 * 25 * 25 = 15625 for this list, so the work grows with the cube of its
  // length.
  for (const auto& a : values) {
    EXPECT_EQ(a->Compare(*a, 0, false, 0), 0) << test::U8(a->GetAsString());
    for (const auto& b : values) {
      const int32_t ab = a->Compare(*b, 0, false, 0);
      // Negating works as a check because the results are -1, 0 and 1 in both directions.
      EXPECT_EQ(ab, -b->Compare(*a, 0, false, 0))
          << test::U8(a->GetAsString()) << " / " << test::U8(b->GetAsString());
      for (const auto& c : values) {
        // If a is not above b and b is not above c, a must not be above c. Using <= also covers
        // ties: Float 0.3 equals Decimal 0.3, which is below Float 0.30001, so the first must not
        // come after the last.
        if (ab <= 0 && b->Compare(*c, 0, false, 0) <= 0) {
          EXPECT_LE(a->Compare(*c, 0, false, 0), 0);
        }
      }
    }
  }
}

}  // namespace
}  // namespace cvl
