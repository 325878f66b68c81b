// The engine's own string routines, used everywhere instead of the
// platform's: the message formatter FormatString behind every error text;
// case-insensitive and case-sensitive equality and order of names, keywords
// and file names; quoting of SQL names and constants; the XML escapes; trims,
// pads and substring routines; case conversion; and line wrapping.
//
// All texts are UTF-16; positions and lengths count code units, from 1.
// Case folding uses the engine's case maps (cvlchars.h), which change only
// code units below 256; no routine depends on the platform's locale. None of
// these routines raises an error: a position outside the text leaves the text
// as it is. Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace cvl {

class TCVLStringBuilder;

// ---- Message formatting ----

/// Format with each "%s" or "%S", from the left, replaced by the next
/// argument. Inserted text is not scanned again; every other "%" stays as it
/// is ("%%s" gives "%" and the argument). A placeholder left over when the
/// arguments run out stays "%s" literally; surplus arguments are ignored.
std::u16string FormatString(std::u16string_view Format, std::initializer_list<std::u16string_view> Args);

// ---- Equality and order (trailing blanks never count) ----

/// Equal when both are folded through the engine's upper-case map.
bool SameString(std::u16string_view S1, std::u16string_view S2) noexcept;
/// Equal code unit by code unit.
bool SameStringSensitive(std::u16string_view S1, std::u16string_view S2) noexcept;
/// -1, 0 or 1, case-insensitive as SameString.
int32_t CompareString(std::u16string_view S1, std::u16string_view S2) noexcept;
/// -1, 0 or 1, case-sensitive.
int32_t CompareStringSensitive(std::u16string_view S1, std::u16string_view S2) noexcept;

// ---- Building and replacing ----

/// S with every occurrence of OldPattern replaced by NewPattern, scanning
/// from the left and continuing behind each replacement; with
/// CaseInsensitive the matching folds case through the engine's upper-case
/// map. An empty OldPattern leaves S unchanged.
std::u16string ReplaceString(std::u16string_view S, std::u16string_view OldPattern,
                             std::u16string_view NewPattern, bool CaseInsensitive);

}  // namespace cvl
