// The errors that name a configuration object by its type and name and
// end with the caller's detail: "The %s %s … (%s)".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "config/cvlconfigobj.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlmessage.h"

namespace cvl::local_detail {

/// Raises Code with Format filled with the object's type name, its name and
/// Detail.
[[noreturn]] inline void RaiseObjectError(int32_t Code, std::u16string_view Format,
                                          const TCVLConfigObject& Object, const std::u16string& Detail) {
  throw ECVLException(Code, FormatString(Format, {Object.GetTypeName(), Object.GetName(), Detail}));
}

/// 402 "The %s %s cannot be opened by this session": the session lacks the
/// factory (or the factory the part) that the operation needs.
[[noreturn]] inline void NotOpenableError(const TCVLConfigObject& Object) {
  throw ECVLException(402, FormatString(u"The %s %s cannot be opened by this session",
                                        {Object.GetTypeName(), Object.GetName()}));
}

}  // namespace cvl::local_detail
