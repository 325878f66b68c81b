// The message formatter: FormatString fills a "%s" template with texts. Every
// error text of the engine and the plan lines are made with it. It stands
// below the string routines, the string builder and the number texts, so
// that each of them can word its own errors; cvlstring.h includes it.
//
// A pure function; safe from any thread.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace cvl {

/// Format with each "%s" or "%S", from the left, replaced by the next
/// argument. Inserted text is not scanned again; every other "%" stays as it
/// is ("%%s" gives "%" and the argument). A placeholder left over when the
/// arguments run out stays "%s" literally; surplus arguments are ignored.
std::u16string FormatString(std::u16string_view Format, std::initializer_list<std::u16string_view> Args);

}  // namespace cvl
