// The keyword vocabulary of the SQL dialect: the words that name built-in
// functions, that begin SQL statements and that begin procedural (control)
// statements, each leading to one operation code. Private to sql/.
//
// Everything here is derived from one table (sql/cvlexprkeywords.cpp) that
// holds, for every operation code of the three keyword ranges and in code
// order, the words that lead to it, the parse routine that reads it and, for
// a function, the word the SQL text builder writes for a call. The parser's
// lookups, its handler tables and the builder's words all come from that
// table; the table's completeness and order are checked at compile time.
//
// Lookups compare case-insensitively (CompareString) by binary search over
// lists sorted at compile time; nothing allocates. Constant data; safe from
// any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "sql/cvlexprtoken.h"

namespace cvl {

/// The three keyword lists: a word may lead to different operations in
/// different lists (SET is toSETDYN as a statement, toSET as a control
/// statement).
enum class TCVLKeywordRange : uint8_t { Function, Statement, Control };

/// The words of Range in ascending order under CompareString (all upper
/// case, so "_" sorts after the letters and a word precedes its longer
/// forms: "LOG" before "LOG10").
std::span<const std::u16string_view> KeywordWords(TCVLKeywordRange Range) noexcept;

/// The operation code that Word (any letter case) leads to in Range, or
/// toNONE when Range holds no such word.
TCVLTokenOperator LookupKeyword(TCVLKeywordRange Range, std::u16string_view Word) noexcept;

/// The word the SQL text builder writes for a call of the function code
/// Operation ("TRIM" for toTRIMLEADING, "EXTRACT" for toEXTRACTDAY); empty
/// for the codes that never head a call (the CASE lists, toEXTRACT, toTRIM,
/// toUDF) and for codes outside the function range.
std::u16string_view FunctionCallWord(TCVLTokenOperator Operation) noexcept;

}  // namespace cvl
