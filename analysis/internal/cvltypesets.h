// The named sets of data types and subtypes from which the validater's
// compatibility tables are built, and small questions about subtypes.
#pragma once

#include <cstdint>

#include "analysis/cvlevalints.h"
#include "analysis/cvlexprtypeset.h"
#include "foundation/cvltype.h"

namespace cvl::analysis {

inline constexpr TCVLTypeSet kNoSubType = {0};
/// Variable, fixed and GUID subtypes of character and bytes.
inline constexpr TCVLTypeSet kStrings = {kSubTypeNone, kSubTypeFixed, kSubTypeGUID};
inline constexpr TCVLTypeSet kIntegers = {kTypeSmallInt, kTypeInteger, kTypeBigInt};
inline constexpr TCVLTypeSet kNumbers = {kTypeSmallInt, kTypeInteger, kTypeBigInt, kTypeFloat, kTypeDecimal};
/// Interval subtypes of one field.
inline constexpr TCVLTypeSet kSingleIntervals = {2, 4, 8, 16, 32, 64, 128};
inline constexpr TCVLTypeSet kYearMonth = {2, 4, 6};
inline constexpr TCVLTypeSet kDayTime = {8, 16, 24, 32, 48, 56, 64, 96, 112, 120, 128, 192, 224, 240, 248};
inline constexpr TCVLTypeSet kDayTimeWithoutDay = {8, 16, 24, 32, 48, 56, 64, 96, 112, 120};
inline constexpr TCVLTypeSet kAllIntervals = kYearMonth + kDayTime;
/// The data types from Boolean to day-time interval, and from SmallInt on.
inline constexpr TCVLTypeSet kAllDataTypes = TCVLTypeSet::Range(kTypeChar, kTypeDayTimeInterval);
/// Every subtype.
inline constexpr TCVLTypeSet kAnySubType = TCVLTypeSet::Range(0, TCVLTypeSet::kSize - 1);

/// The longest character value whose size (two bytes a character and the
/// length prefix) a type descriptor can hold.
inline constexpr int64_t kLongestText = (INT32_MAX - 4) / 2;
/// The length of a character or bytes select column whose length is
/// unknown (0).
inline constexpr int32_t kUnknownSelectColumnLength = 60;

/// Whether an interval subtype names a single field.
constexpr bool IsSingleField(int32_t SubType) noexcept {
  return SubType > 0 && (SubType & (SubType - 1)) == 0;
}
/// Whether a day-time subtype includes the Day field.
constexpr bool HasDayField(int32_t SubType) noexcept {
  return (SubType & kIntervalDay) != 0;
}
constexpr bool IsInterval(int32_t DataType) noexcept {
  return DataType == kTypeYearMonthInterval || DataType == kTypeDayTimeInterval;
}

}  // namespace cvl::analysis
