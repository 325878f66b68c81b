// The engine's fixed word lists: the names of the character sets, and the
// binary search over a sorted keyword list (FindKeyword). The SQL keywords
// themselves (function, statement and control words) live in the SQL unit's
// keyword vocabulary, which maps each to its operation code.
//
// A keyword list for FindKeyword is in ascending order under the engine's
// case-insensitive CompareString; with all words upper case, "_" sorts after
// the letters ("CHARACTER_LENGTH" before "CHAR_LENGTH") and a word precedes
// its longer forms ("LOG" before "LOG10").
//
// Constant data, and two look-ups over it (FindKeyword, CharSetToString);
// safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace cvl {

/// Names of the character sets: character set c (0 ANSI, 1 Unicode) is at
/// position c + 1; position 0 names every other value.
inline constexpr std::array<std::u16string_view, 3> CharacterSetNames = {u"Unknown", u"ANSI", u"Unicode"};
/// The name of a character set: "ANSI" for 0, "Unicode" for 1, "Unknown"
/// otherwise.
std::u16string CharSetToString(int32_t CharacterSet);

/// The position of Word in a keyword list (compared case-insensitively with
/// CompareString, by binary search), or −1 when the list does not hold it.
int32_t FindKeyword(std::span<const std::u16string_view> Keywords, std::u16string_view Word) noexcept;

}  // namespace cvl
