// Text helpers shared by the application's commands.
#pragma once

#include <string>
#include <string_view>

namespace cvl::app {

/// "yyyy-mm-dd" as month "/" day "/" year, taken by position (characters 6-7,
/// 9-10 and 1-4 of Text); positions past the end of Text give nothing.
std::u16string DecodeSQLDate(std::u16string_view text);

}  // namespace cvl::app
