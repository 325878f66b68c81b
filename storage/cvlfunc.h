// Function codes: the fixed number of every operation a session can ask of
// the engine, stored in log events and used as the operation codes of the
// client/server requests, and the display name of each.
#pragma once

#include <cstdint>
#include <string>

namespace cvl {

/// The first code of the user functions.
inline constexpr int32_t kFirstUserFunctionCode = 10000;

/// The name of a function code: the listed name, "None" for an unlisted
/// code below 10,000, "User Function [n]" for an unlisted code from 10,000
/// up.
std::u16string GetFunctionNameForCode(int32_t code);

}  // namespace cvl
