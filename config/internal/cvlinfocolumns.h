// The makers of information-table columns that the table descriptions use.
// Private to config/.
#pragma once

#include <string_view>

#include "config/cvlinfotables.h"
#include "foundation/cvltype.h"

namespace cvl::infocolumns {

/// VARCHAR(Length), compared ignoring case unless told otherwise.
inline TCVLInformationColumn VarChar(std::u16string_view Name, int32_t Length, bool IgnoreCase = true) {
  return {Name, kTypeChar, kSubTypeNone, Length, 0, IgnoreCase, false};
}

inline TCVLInformationColumn Clob(std::u16string_view Name, bool IgnoreCase = false) {
  return {Name, kTypeBlob, kSubTypeCLOB, 0, 0, IgnoreCase, false};
}

/// A column of a type without length, compared with regard to case.
inline TCVLInformationColumn Plain(std::u16string_view Name, int32_t DataType, int32_t Scale = 0) {
  return {Name, DataType, kSubTypeNone, 0, Scale, false, false};
}

/// DECIMAL with scale 2.
inline TCVLInformationColumn Decimal2(std::u16string_view Name) {
  return Plain(Name, kTypeDecimal, 2);
}

}  // namespace cvl::infocolumns
