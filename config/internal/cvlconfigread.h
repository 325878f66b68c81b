// Checked readers of configuration records. Every count, length and
// identifier read from a body is checked against what the stream holds
// before it is used: a record that ends early or carries an impossible
// count raises error 100 through the object being loaded, and nothing is
// allocated beyond what the stream holds.
#pragma once

#include <cstdint>
#include <string>

#include "config/cvlconfigobj.h"
#include "foundation/cvlstream.h"

namespace cvl::detail {

/// The message of error 100 for a truncated or inconsistent record.
inline constexpr char16_t kDamagedRecordMessage[] = u"The stored record is truncated or inconsistent";

/// Error 100 through Owner unless Count bytes remain at the position.
void RequireBytes(const TCVLConfigObject& Owner, TCVLMemoryStream& Stream, int64_t Count);
int32_t ReadCheckedInteger(const TCVLConfigObject& Owner, TCVLMemoryStream& Stream);
bool ReadCheckedBoolean(const TCVLConfigObject& Owner, TCVLMemoryStream& Stream);
/// A 4-byte character count, then the characters in the stream's set; a
/// negative count or one beyond the bytes left is error 100.
std::u16string ReadCheckedString(const TCVLConfigObject& Owner, TCVLMemoryStream& Stream);

}  // namespace cvl::detail
