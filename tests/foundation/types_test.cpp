/*
 * Checks the functions that keep a type descriptor (type, subtype, length, size, scale, collation)
 * consistent when one part of it changes, and those that turn a type into display or SQL text. The
 * Assign functions hand their results back through their arguments, so small helpers run them on a
 * copy of a descriptor and return it; a table row can then state the start, the change and the
 * expected end. Apart from the overflow test, each test walks such a table and prints the row's
 * input on a mismatch. Rows share no changing state and can be added or reordered freely.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "foundation/cvlerror.h"
#include "foundation/cvltype.h"
#include "foundation/cvltypefunc.h"

namespace cvl {
namespace {

constexpr int32_t kANSI = kCharacterSetANSI;
constexpr int32_t kUni = kCharacterSetUnicode;

// A type descriptor as a typed value keeps it.
struct Desc {
  int32_t type = 0;
  int32_t sub = 0;
  int32_t length = 0;
  int32_t size = 0;
  int32_t scale = 0;
  int32_t collation = 0;
  // Compares all six fields, so a row also fails when an Assign function touches a field it has to
  // leave alone.
  bool operator==(const Desc&) const = default;
};

// GoogleTest finds this operator through the namespace of Desc and prints both descriptors with it
// when EXPECT_EQ fails; without it a failure would show only raw bytes.
std::ostream& operator<<(std::ostream& os, const Desc& d) {
  return os << "{type " << d.type << ", sub " << d.sub << ", length " << d.length << ", size " << d.size
            << ", scale " << d.scale << ", collation " << d.collation << "}";
}

// The fields of d are the old descriptor on entry and the new one on return. As d is a copy, the
// caller's descriptor stays as it was and many rows can start from one const Desc.
Desc WithType(Desc d, int32_t newType, int32_t charSet = kUni) {
  AssignDataType(charSet, newType, d.type, d.sub, d.length, d.size, d.scale, d.collation);
  return d;
}

// newSub is the requested subtype and d.sub the current one, which stays in place when the type
// does not accept the request.
Desc WithSubType(Desc d, int32_t newSub, int32_t charSet = kUni) {
  AssignSubType(charSet, d.type, newSub, d.sub, d.length, d.size, d.scale, d.collation);
  return d;
}

// Type and subtype only select the size formula here; length and size are the two fields that can
// come back changed.
Desc WithLength(Desc d, int32_t newLength, bool shortPrefix, int32_t charSet = kUni) {
  AssignLength(charSet, d.type, d.sub, newLength, d.length, d.size, shortPrefix);
  return d;
}

// One source meets every target type, so each row shows what survives. Fixed is kept by Bytes,
// which knows that subtype, and dropped by Blob. Collation 7 survives only for Char, and the stray
// scale 2 goes to 0. Char and Bytes keep length 10 and size 20 as they are: the size is not worked
// out again for Bytes, where 10 bytes would need 10. The types of fixed width get length 0 and
// their own size. The unknown types 0 and 99 replace the type and leave the rest alone.
TEST(AssignDataTypeTest, BringsTheDescriptorInLineWithEachType) {
  // A fixed Char(10) with a stray scale and a collation.
  const Desc from{kTypeChar, kSubTypeFixed, 10, 20, 2, 7};
  struct Case {
    int32_t type;
    Desc result;
  };
  const Case cases[] = {
      {kTypeChar, {kTypeChar, kSubTypeFixed, 10, 20, 0, 7}},
      {kTypeBytes, {kTypeBytes, kSubTypeFixed, 10, 20, 0, 0}},
      {kTypeBlob, {kTypeBlob, 0, 0, 0, 0, 0}},
      {kTypeBoolean, {kTypeBoolean, 0, 0, 1, 0, 0}},
      {kTypeSmallInt, {kTypeSmallInt, 0, 0, 2, 0, 0}},
      {kTypeInteger, {kTypeInteger, 0, 0, 4, 0, 0}},
      {kTypeBigInt, {kTypeBigInt, 0, 0, 8, 0, 0}},
      {kTypeFloat, {kTypeFloat, 0, 0, 8, 0, 0}},
      {kTypeDecimal, {kTypeDecimal, 0, 0, 8, 0, 0}},
      {kTypeDate, {kTypeDate, 0, 0, 4, 0, 0}},
      {kTypeTime, {kTypeTime, 0, 0, 4, 0, 0}},
      {kTypeTimeStamp, {kTypeTimeStamp, 0, 0, 8, 0, 0}},
      {kTypeYearMonthInterval, {kTypeYearMonthInterval, 0, 0, 4, 0, 0}},
      {kTypeDayTimeInterval, {kTypeDayTimeInterval, 0, 0, 8, 0, 0}},
      {0, {0, kSubTypeFixed, 10, 20, 2, 7}},
      {99, {99, kSubTypeFixed, 10, 20, 2, 7}},
  };
  for (const Case& c : cases) EXPECT_EQ(WithType(from, c.type), c.result) << "type " << c.type;
}

// Interval subtypes are sums of part bits: 240 is 128 + 64 + 32 + 16, Day to Second, and is kept.
// 144 is 128 + 16, Day and Second without Hour and Minute between them, so it falls back to 0 even
// though the type stays the same. A GUID moved from Char to Bytes keeps 38 and 76; the 16 bytes of
// a binary GUID come only from assigning the subtype.
TEST(AssignDataTypeTest, SubtypesThatTheNewTypeKnowsAreKept) {
  struct Case {
    Desc from;
    int32_t type;
    Desc result;
  };
  const Case cases[] = {
      // VarChar(40) to Integer and back: length and size stay those of Integer.
      {{kTypeChar, 0, 40, 84, 0, 3}, kTypeInteger, {kTypeInteger, 0, 0, 4, 0, 0}},
      {{kTypeInteger, 0, 0, 4, 0, 0}, kTypeChar, {kTypeChar, 0, 0, 4, 0, 0}},
      // A CLOB keeps its subtype and collation; a BLOB's collation is 0.
      {{kTypeBlob, kSubTypeCLOB, 100, 200, 0, 5}, kTypeBlob, {kTypeBlob, kSubTypeCLOB, 0, 0, 0, 5}},
      {{kTypeBlob, 0, 100, 100, 0, 5}, kTypeBlob, {kTypeBlob, 0, 0, 0, 0, 0}},
      {{kTypeChar, kSubTypeGUID, 38, 76, 0, 0}, kTypeBytes, {kTypeBytes, kSubTypeGUID, 38, 76, 0, 0}},
      {{kTypeChar, kSubTypeCLOB, 5, 10, 0, 1}, kTypeChar, {kTypeChar, 0, 5, 10, 0, 1}},
      {{kTypeYearMonthInterval, 6, 0, 4, 0, 0},
       kTypeYearMonthInterval,
       {kTypeYearMonthInterval, 6, 0, 4, 0, 0}},
      {{kTypeDayTimeInterval, 240, 0, 8, 0, 0},
       kTypeDayTimeInterval,
       {kTypeDayTimeInterval, 240, 0, 8, 0, 0}},
      // Interval subtypes do not cross between the two interval types.
      {{kTypeYearMonthInterval, 6, 0, 4, 0, 0}, kTypeDayTimeInterval, {kTypeDayTimeInterval, 0, 0, 8, 0, 0}},
      {{kTypeDayTimeInterval, 144, 0, 8, 0, 0}, kTypeDayTimeInterval, {kTypeDayTimeInterval, 0, 0, 8, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(WithType(c.from, c.type), c.result) << c.from << " to " << c.type;
}

// A subtype the type does not accept leaves the whole descriptor unchanged, but a type without
// subtypes goes to 0 whatever is asked: Integer with a stray 130 ends at 0, not at 130 or 99.
// Taking CLOB away from a Blob also clears its collation, since only character data has one.
TEST(AssignSubTypeTest, ValidSubtypesOnly) {
  struct Case {
    Desc from;
    int32_t sub;
    int32_t charSet;
    Desc result;
  };
  // Size 44 is 20 characters of 2 bytes plus a 4-byte length prefix. Changing this to Fixed keeps
  // 44, although a Char(20) takes 40, so the length has to be assigned after the subtype for the
  // size to fit. GUID is the exception that sets both at once: 38 characters, without a prefix.
  const Desc varChar{kTypeChar, 0, 20, 44, 0, 3};
  const Desc varByte{kTypeBytes, 0, 20, 24, 0, 0};
  const Desc clob{kTypeBlob, kSubTypeCLOB, 0, 0, 0, 3};
  const Desc integer{kTypeInteger, 0, 0, 4, 0, 0};
  // 128 is Day alone. From here 24 (Second 16 + MSecond 8) is a valid run, while 4 is a part of
  // the other interval type.
  const Desc dayTime{kTypeDayTimeInterval, 128, 0, 8, 0, 0};
  const Case cases[] = {
      {varChar, kSubTypeGUID, kUni, {kTypeChar, kSubTypeGUID, 38, 76, 0, 3}},
      {varChar, kSubTypeGUID, kANSI, {kTypeChar, kSubTypeGUID, 38, 38, 0, 3}},
      {varChar, kSubTypeFixed, kUni, {kTypeChar, kSubTypeFixed, 20, 44, 0, 3}},
      {varChar, 99, kUni, varChar},
      {varByte, kSubTypeGUID, kUni, {kTypeBytes, kSubTypeGUID, 16, 16, 0, 0}},
      {varByte, kSubTypeCLOB, kUni, varByte},
      {clob, 0, kUni, {kTypeBlob, 0, 0, 0, 0, 0}},
      {clob, kSubTypeFixed, kUni, clob},
      {{kTypeBlob, 0, 0, 0, 0, 0}, kSubTypeCLOB, kUni, {kTypeBlob, kSubTypeCLOB, 0, 0, 0, 0}},
      {integer, 99, kUni, integer},
      {{kTypeInteger, 130, 0, 4, 0, 0}, 99, kUni, integer},
      {{kTypeYearMonthInterval, 4, 0, 4, 0, 0}, 2, kUni, {kTypeYearMonthInterval, 2, 0, 4, 0, 0}},
      {{kTypeYearMonthInterval, 4, 0, 4, 0, 0}, 8, kUni, {kTypeYearMonthInterval, 4, 0, 4, 0, 0}},
      {dayTime, 24, kUni, {kTypeDayTimeInterval, 24, 0, 8, 0, 0}},
      {dayTime, 4, kUni, dayTime},
      {dayTime, 136, kUni, dayTime},  // Day and MSecond without the parts between
  };
  for (const Case& c : cases)
    EXPECT_EQ(WithSubType(c.from, c.sub, c.charSet), c.result) << c.from << " sub " << c.sub;
}

// The size is length times bytes per character, plus a prefix for the varying types only. VarChar
// 20 in Unicode gives 20 * 2 + 4 = 44, or 42 with the short 2-byte prefix, and 24 in ANSI. Fixed,
// GUID and Blob rows carry no prefix, so shortPrefix makes no difference to Char(20). A type
// without a length ignores the request: Integer gets length 0 and keeps size 4.
TEST(AssignLengthTest, SizeFollowsLengthCharacterSetAndPrefix) {
  struct Case {
    Desc from;
    int32_t length;
    int32_t charSet;
    bool shortPrefix;
    int32_t newLength;
    int32_t newSize;
  };
  const Desc varChar{kTypeChar, 0, 0, 0, 0, 0};
  const Desc fixedChar{kTypeChar, kSubTypeFixed, 0, 0, 0, 0};
  const Desc varByte{kTypeBytes, 0, 0, 0, 0, 0};
  const Desc guidBytes{kTypeBytes, kSubTypeGUID, 16, 16, 0, 0};
  const Desc clob{kTypeBlob, kSubTypeCLOB, 0, 0, 0, 0};
  const Desc blob{kTypeBlob, 0, 0, 0, 0, 0};
  const Case cases[] = {
      {varChar, 20, kUni, false, 20, 44},
      {varChar, 20, kUni, true, 20, 42},
      {varChar, 20, kANSI, false, 20, 24},
      {fixedChar, 20, kUni, false, 20, 40},
      {fixedChar, 20, kUni, true, 20, 40},
      {fixedChar, 20, kANSI, true, 20, 20},
      {varByte, 20, kUni, false, 20, 24},
      {varByte, 20, kUni, true, 20, 22},
      {guidBytes, 16, kUni, true, 16, 16},
      {clob, 100, kUni, false, 100, 200},
      {clob, 100, kANSI, false, 100, 100},
      {blob, 100, kUni, false, 100, 100},
      {{kTypeInteger, 0, 7, 4, 0, 0}, 20, kUni, false, 0, 4},
  };
  for (const Case& c : cases) {
    const Desc d = WithLength(c.from, c.length, c.shortPrefix, c.charSet);
    EXPECT_EQ(d.length, c.newLength) << c.from << " length " << c.length;
    EXPECT_EQ(d.size, c.newSize) << c.from << " length " << c.length << " set " << c.charSet;
  }
}

// The length is chosen so that only the last addition overflows: 1073741823 * 2 is 2147483646,
// which still fits in 32 bits, and the 4-byte prefix takes it past 2147483647. A check on the
// product alone would miss it.
TEST(AssignLengthTest, SizeBeyondTheIntegerRangeIsARangeErrorAndChangesNothing) {
  const Desc varChar{kTypeChar, 0, 10, 24, 0, 0};
  try {
    WithLength(varChar, std::numeric_limits<int32_t>::max() / 2, false);
    // FAIL returns from the test at once, so the checks below run only after the expected error
    // was raised.
    FAIL() << "no error";
  } catch (const ECVLException& e) {
    EXPECT_EQ(e.GetErrorCode(), 1011);
  }
  // WithLength works on a copy and could not show a partly written result, so AssignLength is
  // called on d directly. If it stored the length before finding the overflow, d would no longer
  // equal varChar.
  Desc d = varChar;
  EXPECT_THROW(AssignLength(kUni, kTypeBytes, 0, std::numeric_limits<int32_t>::max(), d.length, d.size, true),
               ECVLException);
  EXPECT_EQ(d, varChar);
  // No prefix is added here; doubling the length for Unicode is enough to leave the range.
  EXPECT_THROW(GetSizeForDataType(kUni, kTypeChar, std::numeric_limits<int32_t>::max()), ECVLException);
}

// The start values 9 and 2 differ from 0 and from the newValue of every row, so taken, cleared and
// kept cannot be confused. Types without a collation or scale have it cleared to 0. Decimal takes
// a scale from 0 to 4 and, given 5 or -1, keeps the old 2.
TEST(AssignCollationAndScaleTest, OnlyTheTypesThatHaveThem) {
  struct Case {
    int32_t type;
    int32_t sub;
    // Goes to both functions, so one row covers the collation and the scale of a type.
    int32_t newValue;
    int32_t collation;  // after AssignCollation from 9
    int32_t scale;      // after AssignScale from 2
  };
  const Case cases[] = {
      {kTypeChar, 0, 3, 3, 0},
      {kTypeChar, kSubTypeFixed, 3, 3, 0},
      {kTypeBlob, kSubTypeCLOB, 3, 3, 0},
      {kTypeBlob, 0, 3, 0, 0},
      {kTypeBytes, 0, 3, 0, 0},
      {kTypeDecimal, 0, 3, 0, 3},
      {kTypeDecimal, 0, 0, 0, 0},
      {kTypeDecimal, 0, 4, 0, 4},
      {kTypeDecimal, 0, 5, 0, 2},
      {kTypeDecimal, 0, -1, 0, 2},
      {kTypeFloat, 0, 3, 0, 0},
  };
  for (const Case& c : cases) {
    int32_t collation = 9;
    int32_t scale = 2;
    AssignCollation(c.type, c.sub, c.newValue, collation);
    AssignScale(c.type, c.sub, c.newValue, scale);
    EXPECT_EQ(collation, c.collation) << c.type << "/" << c.sub << " " << c.newValue;
    EXPECT_EQ(scale, c.scale) << c.type << "/" << c.sub << " " << c.newValue;
  }
}

// This is the size of the bare data: 10 Unicode characters give 20, with no length prefix as
// AssignLength would add. Length counts only for Char, Bytes and Blob, so a Boolean of length 10
// is still 1 byte. An unknown type, or Char in an unknown character set such as 5, gives 0 and
// raises no error.
TEST(GetSizeForDataTypeTest, SizeOfEachType) {
  struct Case {
    int32_t charSet;
    int32_t type;
    int32_t length;
    int32_t size;
  };
  const Case cases[] = {
      {kUni, kTypeChar, 10, 20},
      {kANSI, kTypeChar, 10, 10},
      {5, kTypeChar, 10, 0},
      {kUni, kTypeBytes, 10, 10},
      {kUni, kTypeBlob, 10, 10},
      {kUni, kTypeBoolean, 10, 1},
      {kUni, kTypeSmallInt, 0, 2},
      {kUni, kTypeInteger, 0, 4},
      {kUni, kTypeBigInt, 0, 8},
      {kUni, kTypeFloat, 0, 8},
      {kUni, kTypeDecimal, 0, 8},
      {kUni, kTypeDate, 0, 4},
      {kUni, kTypeTime, 0, 4},
      {kUni, kTypeTimeStamp, 0, 8},
      {kUni, kTypeYearMonthInterval, 0, 4},
      {kUni, kTypeDayTimeInterval, 0, 8},
      {kUni, 0, 10, 0},
      {kUni, 15, 10, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GetSizeForDataType(c.charSet, c.type, c.length), c.size) << c.type << " set " << c.charSet;
}

// The two texts treat a bad subtype differently. For Char 99 and Blob 7 the display text is
// Unknown while the SQL text falls back to the plain type; a bad interval or an unknown type gives
// empty SQL. A length or scale of 0 drops the parentheses, and GUID never shows its length.
TEST(DataTypeTextTest, DisplayAndSQLTextOfEachType) {
  struct Case {
    int32_t type;
    int32_t sub;
    int32_t length;
    int32_t scale;
    std::u16string display;
    std::u16string sql;
  };
  const Case cases[] = {
      {kTypeChar, 0, 40, 0, u"VarChar", u"VARCHAR(40)"},
      {kTypeChar, 0, 0, 0, u"VarChar", u"VARCHAR"},
      {kTypeChar, kSubTypeFixed, 10, 0, u"Char", u"CHAR(10)"},
      {kTypeChar, kSubTypeFixed, 0, 0, u"Char", u"CHAR"},
      {kTypeChar, kSubTypeGUID, 38, 0, u"GUID", u"GUID"},
      {kTypeChar, 99, 10, 0, u"Unknown", u"VARCHAR(10)"},
      {kTypeBytes, 0, 16, 0, u"VarByte", u"VARBYTE(16)"},
      {kTypeBytes, kSubTypeFixed, 8, 0, u"Byte", u"BYTE(8)"},
      {kTypeBytes, kSubTypeGUID, 16, 0, u"GUID", u"GUID"},
      {kTypeBlob, 0, 0, 0, u"BLOB", u"BLOB"},
      {kTypeBlob, kSubTypeCLOB, 0, 0, u"CLOB", u"CLOB"},
      {kTypeBlob, 7, 0, 0, u"Unknown", u"BLOB"},
      {kTypeBoolean, 0, 0, 0, u"Boolean", u"BOOLEAN"},
      {kTypeSmallInt, 0, 0, 0, u"SmallInt", u"SMALLINT"},
      {kTypeInteger, 0, 0, 0, u"Integer", u"INTEGER"},
      {kTypeBigInt, 0, 0, 0, u"BigInt", u"BIGINT"},
      {kTypeFloat, 0, 0, 0, u"Float", u"FLOAT"},
      {kTypeDecimal, 0, 0, 0, u"Decimal", u"DECIMAL"},
      {kTypeDecimal, 0, 0, 2, u"Decimal", u"DECIMAL(19,2)"},
      {kTypeDate, 0, 0, 0, u"Date", u"DATE"},
      {kTypeTime, 0, 0, 0, u"Time", u"TIME"},
      {kTypeTimeStamp, 0, 0, 0, u"Timestamp", u"TIMESTAMP"},
      {kTypeDayTimeInterval, 240, 0, 0, u"Interval Day To Second", u"INTERVAL DAY TO SECOND"},
      {kTypeDayTimeInterval, 100, 0, 0, u"Unknown", u""},
      {0, 0, 0, 0, u"Unknown", u""},
      {15, 0, 0, 0, u"Unknown", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DataTypeToString(c.type, c.sub), c.display) << c.type << "/" << c.sub;
    EXPECT_EQ(DataTypeToSQLString(c.type, c.sub, c.length, c.scale), c.sql) << c.type << "/" << c.sub;
  }
}

// Year is 4 and Month 2; Day, Hour, Minute, Second and MSecond are 128, 64, 32, 16 and 8. A
// subtype is valid when its bits form one unbroken run within its own type, and the text names the
// first and last part: 224 is 128 + 64 + 32, Day To Minute.
TEST(DataTypeTextTest, EveryIntervalSubtype) {
  struct Case {
    int32_t type;
    int32_t sub;
    std::u16string qualifier;  // mixed case; empty when invalid
  };
  const Case cases[] = {
      {kTypeYearMonthInterval, 4, u"Year"},
      {kTypeYearMonthInterval, 6, u"Year To Month"},
      {kTypeYearMonthInterval, 2, u"Month"},
      {kTypeDayTimeInterval, 128, u"Day"},
      {kTypeDayTimeInterval, 192, u"Day To Hour"},
      {kTypeDayTimeInterval, 224, u"Day To Minute"},
      {kTypeDayTimeInterval, 240, u"Day To Second"},
      {kTypeDayTimeInterval, 248, u"Day To MSecond"},
      {kTypeDayTimeInterval, 64, u"Hour"},
      {kTypeDayTimeInterval, 96, u"Hour To Minute"},
      {kTypeDayTimeInterval, 112, u"Hour To Second"},
      {kTypeDayTimeInterval, 120, u"Hour To MSecond"},
      {kTypeDayTimeInterval, 32, u"Minute"},
      {kTypeDayTimeInterval, 48, u"Minute To Second"},
      {kTypeDayTimeInterval, 56, u"Minute To MSecond"},
      {kTypeDayTimeInterval, 16, u"Second"},
      {kTypeDayTimeInterval, 24, u"Second To MSecond"},
      {kTypeDayTimeInterval, 8, u"MSecond"},
      // Invalid: none, gaps, foreign bits, the other interval type's parts.
      {kTypeYearMonthInterval, 0, u""},
      {kTypeYearMonthInterval, 128, u""},
      {kTypeYearMonthInterval, 1, u""},
      {kTypeDayTimeInterval, 0, u""},
      {kTypeDayTimeInterval, 144, u""},
      {kTypeDayTimeInterval, 6, u""},
      {kTypeDayTimeInterval, 256, u""},
      {kTypeDayTimeInterval, -8, u""},
      {kTypeInteger, 4, u""},
  };
  for (const Case& c : cases) {
    const std::u16string upper = DataTypeToSQLString(c.type, c.sub, 0, 0);
    if (c.qualifier.empty()) {
      EXPECT_EQ(IntervalTypeToSQLString(c.type, c.sub), u"") << c.type << "/" << c.sub;
      // Integer is no interval, so only the interval function returns an empty text for it; the
      // two general functions still name it as an ordinary type.
      if (c.type != kTypeInteger) {
        EXPECT_EQ(DataTypeToString(c.type, c.sub), u"Unknown") << c.type << "/" << c.sub;
        EXPECT_EQ(upper, u"") << c.type << "/" << c.sub;
      }
      continue;
    }
    EXPECT_EQ(DataTypeToString(c.type, c.sub), u"Interval " + c.qualifier);
    std::u16string sqlQualifier = c.qualifier;
    // Builds the SQL form from the display form, so each qualifier is written once in the table.
    // Lowercase ASCII letters lie 32 above their capitals, and blanks pass unchanged.
    for (char16_t& ch : sqlQualifier)
      if (ch >= u'a' && ch <= u'z') ch = static_cast<char16_t>(ch - 32);
    EXPECT_EQ(IntervalTypeToSQLString(c.type, c.sub), sqlQualifier);
    EXPECT_EQ(upper, u"INTERVAL " + sqlQualifier);
  }
}

}  // namespace
}  // namespace cvl
