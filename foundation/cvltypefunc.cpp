/*
 * Keeps the fields of a type descriptor consistent as they are set one at a time, and turns
 * descriptors into type names and SQL text. The assign functions write straight into the caller's
 * fields and share no state. Data type comes first, since it resets what the new type cannot
 * carry, then subtype, then length, because the byte size of character and bytes types depends on
 * all three. Interval subtypes are checked and named by one routine, so what the assign functions
 * accept and what the text functions can print are the same set.
 */
#include "foundation/cvltypefunc.h"

#include <bit>
#include <string>

#include "foundation/cvlcollation.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlstring.h"
#include "foundation/cvltype.h"
#include "foundation/cvlutf.h"

namespace cvl {

namespace {

std::u16string Decimal(int64_t value) {
  return ASCIIToUTF16(std::to_string(value));
}

// A computed size must fit the descriptor's 32-bit field.
int32_t CheckedSize(int64_t size, int32_t length) {
  // The product is formed in 64 bits before this test, so it cannot wrap first: 1,500,000,000
  // two-byte characters give 3,000,000,000, which is above 2,147,483,647 and throws.
  if (size < INT32_MIN || size > INT32_MAX)
    throw ECVLException(1011, FormatString(u"The length %s is out of range", {Decimal(length)}));
  return static_cast<int32_t>(size);
}

// False for kSubTypeNone as well, so callers have to treat the variable-length form separately.
bool IsCharOrBytesSubType(int32_t SubType) {
  return SubType == kSubTypeFixed || SubType == kSubTypeGUID;
}

// The interval parts of a type from the leading one, as bit and name.
struct IntervalPart {
  int32_t bit;
  const char16_t* name;
};
// In both tables the order runs from the leading part down and each bit is half the one before.
// Finding the leading and trailing part relies on the order, and the gap test relies on the
// neighbouring bits.
constexpr IntervalPart kYearMonthParts[] = {{kIntervalYear, u"Year"}, {kIntervalMonth, u"Month"}};
constexpr IntervalPart kDayTimeParts[] = {{kIntervalDay, u"Day"},
                                          {kIntervalHour, u"Hour"},
                                          {kIntervalMinute, u"Minute"},
                                          {kIntervalSecond, u"Second"},
                                          {kIntervalMSecond, u"MSecond"}};

// The interval qualifier in mixed case ("Day To Second"), or empty when
// SubType is not a run of adjacent parts of the interval type.
template <size_t N>
std::u16string IntervalQualifier(const IntervalPart (&parts)[N], int32_t SubType) {
  int32_t all = 0;
  for (const IntervalPart& p : parts) all |= p.bit;
  // Zero has to leave here too: countr_zero would return 32 for it, and shifting a 32-bit value by
  // 32 is undefined.
  if (SubType <= 0 || (SubType & ~all) != 0) return {};
  // Shifting out the trailing zeros leaves a solid run of ones exactly when the parts are
  // adjacent. Hour to Second is 112, shifted by 4 gives 7, and 7 & 8 is 0. Day with Minute is 160,
  // shifted by 5 gives 5, and 5 & 6 is 4, so it is refused.
  const auto bits = static_cast<uint32_t>(SubType) >> std::countr_zero(static_cast<uint32_t>(SubType));
  if ((bits & (bits + 1)) != 0) return {};  // a gap between the parts
  // N stands for no part found yet; the first match fixes the leading part, while each later match
  // moves the trailing one.
  size_t leading = N;
  size_t trailing = 0;
  for (size_t i = 0; i < N; ++i) {
    if ((SubType & parts[i].bit) == 0) continue;
    if (leading == N) leading = i;
    trailing = i;
  }
  if (leading == N) return {};
  std::u16string text = parts[leading].name;
  if (trailing != leading) {
    text += u" To ";
    text += parts[trailing].name;
  }
  return text;
}

std::u16string IntervalQualifierOf(int32_t DataType, int32_t SubType) {
  if (DataType == kTypeYearMonthInterval) return IntervalQualifier(kYearMonthParts, SubType);
  if (DataType == kTypeDayTimeInterval) return IntervalQualifier(kDayTimeParts, SubType);
  return {};
}

// No part has an empty name, so an empty qualifier can only mean a refused subtype or a type that
// is not an interval.
bool IsValidIntervalSubType(int32_t DataType, int32_t SubType) {
  return !IntervalQualifierOf(DataType, SubType).empty();
}

// "Name(length)", or the bare name for length 0.
std::u16string WithLength(const char16_t* name, int32_t Length) {
  std::u16string text = name;
  if (Length != 0) text += u"(" + Decimal(Length) + u")";
  return text;
}

}  // namespace

// Character and bytes types keep the old Length and Size, so AssignLength must follow to bring
// Size in line. A code outside the known types is stored in DataType and leaves the other fields
// as they were.
void AssignDataType(int32_t /*CharacterSet*/, int32_t NewDataType, int32_t& DataType, int32_t& SubType,
                    int32_t& Length, int32_t& Size, int32_t& Scale, int32_t& Collation) {
  DataType = NewDataType;
  switch (NewDataType) {
    case kTypeChar:
      if (!IsCharOrBytesSubType(SubType)) SubType = kSubTypeNone;
      Scale = 0;
      break;
    case kTypeBytes:
      if (!IsCharOrBytesSubType(SubType)) SubType = kSubTypeNone;
      Scale = 0;
      Collation = 0;
      break;
    case kTypeBlob:
      if (SubType != kSubTypeCLOB) {
        SubType = kSubTypeNone;
        Collation = 0;
      }
      Length = 0;
      Size = 0;
      Scale = 0;
      break;
    case kTypeYearMonthInterval:
    case kTypeDayTimeInterval:
      // An unsuitable subtype is cleared here, whereas AssignSubType ignores one and keeps the
      // current value.
      if (!IsValidIntervalSubType(NewDataType, SubType)) SubType = kSubTypeNone;
      Length = 0;
      Size = NewDataType == kTypeYearMonthInterval ? 4 : 8;
      Scale = 0;
      Collation = 0;
      break;
    default:
      // Relies on the codes from Boolean to TimeStamp being consecutive, with only fixed-size
      // types among them.
      if (NewDataType >= kTypeBoolean && NewDataType <= kTypeTimeStamp) {
        SubType = kSubTypeNone;
        Length = 0;
        Scale = 0;
        Collation = 0;
        // The character set passed has no effect, as none of these types has a size that depends
        // on it.
        Size = GetSizeForDataType(kCharacterSetUnicode, NewDataType, 0);
      }
      break;
  }
}

// A subtype that does not suit a character, bytes, large object or interval type is ignored
// without an error.
void AssignSubType(int32_t CharacterSet, int32_t DataType, int32_t NewSubType, int32_t& SubType,
                   int32_t& Length, int32_t& Size, int32_t& /*Scale*/, int32_t& Collation) {
  switch (DataType) {
    case kTypeChar:
    case kTypeBytes:
      if (NewSubType != kSubTypeNone && !IsCharOrBytesSubType(NewSubType)) return;
      SubType = NewSubType;
      // Only a GUID dictates its own length. Changing between fixed and variable length leaves
      // Size alone, so the length prefix is added or dropped at the next AssignLength.
      if (NewSubType == kSubTypeGUID) {
        Length = DataType == kTypeChar ? 38 : 16;
        Size = DataType == kTypeChar ? 38 * CharSize(CharacterSet) : 16;
      }
      break;
    case kTypeBlob:
      if (NewSubType == kSubTypeCLOB) {
        SubType = NewSubType;
      } else if (NewSubType == kSubTypeNone) {
        SubType = NewSubType;
        Collation = 0;
      }
      break;
    case kTypeYearMonthInterval:
    case kTypeDayTimeInterval:
      if (IsValidIntervalSubType(DataType, NewSubType)) SubType = NewSubType;
      break;
    default:
      SubType = kSubTypeNone;
      break;
  }
}

// Only variable-length values carry the prefix in Size. With two-byte characters and the short
// prefix, VarChar(20) takes 2 * 20 + 2 = 42 bytes and Char(20) takes 40.
void AssignLength(int32_t CharacterSet, int32_t DataType, int32_t SubType, int32_t NewLength, int32_t& Length,
                  int32_t& Size, bool ShortLengthPrefix) {
  const int64_t prefix = ShortLengthPrefix ? 2 : 4;
  int64_t size = 0;
  switch (DataType) {
    case kTypeChar:
      size = int64_t{CharSize(CharacterSet)} * NewLength + (SubType == kSubTypeNone ? prefix : 0);
      break;
    case kTypeBytes:
      size = int64_t{NewLength} + (SubType == kSubTypeNone ? prefix : 0);
      break;
    case kTypeBlob:
      size = SubType == kSubTypeCLOB ? int64_t{CharSize(CharacterSet)} * NewLength : NewLength;
      break;
    default:
      // Size is left as AssignDataType set it, since these types do not take a length.
      Length = 0;
      return;
  }
  // The check may throw, so it runs before Length is written; a refused length leaves both fields
  // unchanged.
  Size = CheckedSize(size, NewLength);
  Length = NewLength;
}

void AssignCollation(int32_t DataType, int32_t SubType, int32_t NewCollation, int32_t& Collation) {
  const bool collated = DataType == kTypeChar || (DataType == kTypeBlob && SubType == kSubTypeCLOB);
  Collation = collated ? NewCollation : 0;
}

// For a decimal, a scale outside 0 to 4 is ignored and the earlier one stays.
void AssignScale(int32_t DataType, int32_t /*SubType*/, int32_t NewScale, int32_t& Scale) {
  if (DataType != kTypeDecimal) {
    Scale = 0;
  } else if (NewScale >= 0 && NewScale <= 4) {
    Scale = NewScale;
  }
}

// Gives the bare data size without the length prefix that AssignLength adds. With no subtype to
// tell CLOB from BLOB, a large object's Length is returned unscaled.
int32_t GetSizeForDataType(int32_t CharacterSet, int32_t DataType, int32_t Length) {
  switch (DataType) {
    case kTypeChar:
      return CheckedSize(int64_t{CharSize(CharacterSet)} * Length, Length);
    case kTypeBytes:
    case kTypeBlob:
      return Length;
    case kTypeBoolean:
      return 1;
    case kTypeSmallInt:
      return 2;
    case kTypeInteger:
    case kTypeDate:
    case kTypeTime:
    case kTypeYearMonthInterval:
      return 4;
    case kTypeBigInt:
    case kTypeFloat:
    case kTypeDecimal:
    case kTypeTimeStamp:
    case kTypeDayTimeInterval:
      return 8;
    default:
      return 0;
  }
}

// A subtype that does not fit its character, bytes, large object or interval type ends in
// "Unknown"; for the scalar types the subtype is not looked at.
std::u16string DataTypeToString(int32_t DataType, int32_t SubType) {
  switch (DataType) {
    case kTypeChar:
    case kTypeBytes: {
      const bool chars = DataType == kTypeChar;
      if (SubType == kSubTypeNone) return chars ? u"VarChar" : u"VarByte";
      if (SubType == kSubTypeFixed) return chars ? u"Char" : u"Byte";
      if (SubType == kSubTypeGUID) return u"GUID";
      break;
    }
    case kTypeBlob:
      if (SubType == kSubTypeNone) return u"BLOB";
      if (SubType == kSubTypeCLOB) return u"CLOB";
      break;
    case kTypeBoolean:
      return u"Boolean";
    case kTypeSmallInt:
      return u"SmallInt";
    case kTypeInteger:
      return u"Integer";
    case kTypeBigInt:
      return u"BigInt";
    case kTypeFloat:
      return u"Float";
    case kTypeDecimal:
      return u"Decimal";
    case kTypeDate:
      return u"Date";
    case kTypeTime:
      return u"Time";
    case kTypeTimeStamp:
      return u"Timestamp";
    case kTypeYearMonthInterval:
    case kTypeDayTimeInterval: {
      const std::u16string qualifier = IntervalQualifierOf(DataType, SubType);
      if (!qualifier.empty()) return u"Interval " + qualifier;
      break;
    }
    default:
      break;
  }
  return u"Unknown";
}

// Unlike DataTypeToString, an unrecognised type or an invalid interval gives empty text, and an
// unrecognised character or bytes subtype is written as the variable-length form.
std::u16string DataTypeToSQLString(int32_t DataType, int32_t SubType, int32_t Length, int32_t Scale) {
  std::u16string text;
  switch (DataType) {
    case kTypeChar:
    case kTypeBytes: {
      const bool chars = DataType == kTypeChar;
      if (SubType == kSubTypeFixed) {
        text = WithLength(chars ? u"Char" : u"Byte", Length);
      } else if (SubType == kSubTypeGUID) {
        text = u"GUID";
      } else {
        text = WithLength(chars ? u"VarChar" : u"VarByte", Length);
      }
      break;
    }
    case kTypeBlob:
      text = SubType == kSubTypeCLOB ? u"CLOB" : u"BLOB";
      break;
    case kTypeDecimal:
      text = u"Decimal";
      // The precision is fixed at 19, so scale 2 gives "DECIMAL(19,2)" and scale 0 the bare name.
      if (Scale != 0) text += u"(19," + Decimal(Scale) + u")";
      break;
    case kTypeYearMonthInterval:
    case kTypeDayTimeInterval: {
      const std::u16string qualifier = IntervalQualifierOf(DataType, SubType);
      if (!qualifier.empty()) text = u"Interval " + qualifier;
      break;
    }
    default:
      if (DataType >= kTypeBoolean && DataType <= kTypeTimeStamp) text = DataTypeToString(DataType, SubType);
      break;
  }
  return UpperStringOrdinal(text);
}

// Gives the qualifier without the word INTERVAL, so subtype 112 of a day-time interval becomes
// "HOUR TO SECOND"; empty for anything that is not a valid interval.
std::u16string IntervalTypeToSQLString(int32_t DataType, int32_t SubType) {
  return UpperStringOrdinal(IntervalQualifierOf(DataType, SubType));
}

}  // namespace cvl
