// Reports of results that cannot be stored. A token's value object keeps
// the previous row's result until the next one is stored, and a refused
// write names the value written into: these reports name the operand read
// from the current row instead ("An error occurred with the value
// 2147483647 (The value 2147483648 is out of the range ...)" for i + 1).
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "foundation/cvlerror.h"
#include "foundation/cvlint128.h"
#include "foundation/cvltype.h"
#include "foundation/cvlvalue.h"

namespace cvl::analysis {

/// A value that names a given text in its range and truncation reports
/// (a conversion report names the text converted already).
class TOperandNamedValue final : public TCVLContainedValue {
 public:
  TOperandNamedValue(int32_t CharacterSetToUse, std::u16string Name)
      : TCVLContainedValue(CharacterSetToUse), FName(std::move(Name)) {}

  [[noreturn]] void RangeError(const std::u16string& Value, bool Quote, int32_t RangeDataType,
                               int32_t RangeSubType) const override {
    RaiseValueError(u"value", FName, RangeMessage(Value, Quote, RangeDataType, RangeSubType));
  }
  [[noreturn]] void TruncationError(const std::u16string& Value, bool Quote) const override {
    RaiseValueError(u"value", FName, TruncationMessage(Value, Quote));
  }

 private:
  std::u16string FName;
};

/// The text an operand is named by in a report; empty when it has none.
inline std::u16string OperandText(const TCVLValue& Operand) {
  if (Operand.GetNull()) return {};
  try {
    return Operand.GetAsString();
  } catch (const ECVLException&) {
    return {};
  }
}

/// V (read with Scale decimals) when it fits Result's type (the units of a
/// SmallInt, an Integer or a BigInt, a Decimal's ten-thousandths); else the
/// range error of Result's type naming Operand.
inline int64_t CheckedResult(Int128 V, int32_t Scale, const TCVLValue& Result, const TCVLValue& Operand) {
  Int128 low = INT64_MIN;
  Int128 high = INT64_MAX;
  if (Result.GetDataType() == kTypeSmallInt) {
    low = INT16_MIN;
    high = INT16_MAX;
  } else if (Result.GetDataType() == kTypeInteger) {
    low = INT32_MIN;
    high = INT32_MAX;
  }
  if (V < low || V > high)
    TOperandNamedValue(Result.GetCharacterSet(), OperandText(Operand))
        .RangeError(Int128Text(V, Scale), true, Result.GetDataType(), Result.GetSubType());
  return static_cast<int64_t>(V);
}

}  // namespace cvl::analysis
