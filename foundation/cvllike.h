// Pattern matching of text: the SQL LIKE predicate (also the wildcard words
// of text-index searches), simple "*" patterns for names (file names, address
// lists, per-file settings), and the tests that let an index search serve a
// pattern of the form prefix-then-wildcards.
//
// Texts are UTF-16 and are read over their full lengths: a NUL code unit is
// an ordinary character. A special-character argument (escape, single or
// multi wildcard) of code unit 0 means "none": no pattern character takes
// that role. Matching never raises and stays polynomial in the lengths of
// text and pattern whatever the pattern (only the last multi wildcard is ever
// retried). Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cvl {

/// True when Value matches Pattern. MultiWildcard matches any run (runs of it
/// act as one), SingleWildcard exactly one character, EscapeChar makes the
/// next pattern character literal. Literal characters compare exactly, so
/// the match is case-sensitive under every collation (Collation is accepted
/// and ignored) and trailing blanks are significant. An empty pattern
/// matches the empty value and nothing else.
bool LikeString(int32_t Collation, std::u16string_view Value, std::u16string_view Pattern,
                char16_t EscapeChar, char16_t SingleWildcard, char16_t MultiWildcard);

/// True when Value matches Pattern, in which "*" matches any run of
/// characters (the empty run included) and every other character itself,
/// exactly or ignoring case through the engine's upper-case map. EscapeChar
/// is accepted for the callers' sake and has no effect (they all pass 0). An
/// empty pattern matches nothing.
bool MatchString(std::u16string_view Value, std::u16string_view Pattern, char16_t EscapeChar,
                 bool CaseSensitive);

/// True when Text ends in a run of Wildcard that is its only use of Wildcard
/// (a text of wildcards only included) and that run is not preceded by
/// EscapeChar: «abc%» is True, «a%b%» and «ab\%» are False.
bool EndsWithWildCard(std::u16string_view Text, char16_t Wildcard, char16_t EscapeChar);

/// When Text ends in Wildcard: cuts Text to the literal prefix before its
/// trailing wildcards, with the escape characters removed (an escaped
/// character stays as a literal), and returns the prefix's length; otherwise
/// returns 0 and leaves Text as it is. Callers test EndsWithWildCard first.
int32_t GetEndingWildCardLength(std::u16string& Text, char16_t Wildcard, char16_t EscapeChar);

}  // namespace cvl
