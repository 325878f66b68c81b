// The engine's own string routines, used everywhere instead of the
// platform's: the message formatter FormatString behind every error text
// (cvlmessage.h, included here);
// case-insensitive and case-sensitive equality and order of names, keywords
// and file names; quoting of SQL names and constants; the XML escapes; trims,
// pads and substring routines; case conversion; and line wrapping.
//
// All texts are UTF-16; positions and lengths count code units, from 1.
// Case folding uses the engine's case maps (cvlchars.h), which change only
// code units below 256; no routine depends on the platform's locale. None of
// these routines raises an error of its own (only running out of memory
// raises): a position outside the text leaves the text as it is. Pure
// functions; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/cvlmessage.h"  // FormatString, the message formatter

namespace cvl {

class TCVLStringBuilder;

// ---- Lengths and searches ----

/// The number of UTF-16 code units of S.
int32_t StringLength(std::u16string_view S) noexcept;
/// The same as StringLength.
int32_t UnicodeStringLength(std::u16string_view S) noexcept;
/// The number of bytes of an 8-bit text.
int32_t AnsiStringLength(std::string_view S) noexcept;
/// The bytes that S occupies: 2 per code unit.
int64_t StringSize(std::u16string_view S) noexcept;
/// The length of S without its trailing blanks (U+0020 only).
int32_t TrimmedStringLength(std::u16string_view S) noexcept;
/// Length reduced by the trailing bytes 20 hex of P (a negative Length is 0).
int32_t TrimmedStringLength(const uint8_t* P, int32_t Length) noexcept;
/// Length reduced by the trailing code units U+0020 of P.
int32_t TrimmedStringLength(const char16_t* P, int32_t Length) noexcept;
/// Position of the first occurrence of SubStr in S; 0 for none or an empty
/// SubStr.
int32_t StringPos(std::u16string_view SubStr, std::u16string_view S) noexcept;
/// Position of the last occurrence: the largest i at which the text of S
/// from i on, cut at the end of S, equals SubStr; 0 for none or an empty
/// SubStr.
int32_t RPos(std::u16string_view SubStr, std::u16string_view S) noexcept;
/// Non-overlapping occurrences, counted from the left; 0 for an empty SubStr.
int32_t Occurs(std::u16string_view SubStr, std::u16string_view S) noexcept;

// ---- Equality and order (trailing blanks never count) ----

/// Equal when both are folded through the engine's upper-case map.
bool SameString(std::u16string_view S1, std::u16string_view S2) noexcept;
/// Equal code unit by code unit.
bool SameStringSensitive(std::u16string_view S1, std::u16string_view S2) noexcept;
/// -1, 0 or 1, case-insensitive as SameString.
int32_t CompareString(std::u16string_view S1, std::u16string_view S2) noexcept;
/// -1, 0 or 1, case-sensitive.
int32_t CompareStringSensitive(std::u16string_view S1, std::u16string_view S2) noexcept;

// ---- Quoting and escapes ----

/// QuoteChar, S with every QuoteChar doubled, QuoteChar.
std::u16string QuotedString(std::u16string_view S, char16_t QuoteChar);
/// S with every QuoteChar doubled, without outer quotes.
std::u16string ExpandQuotes(char16_t QuoteChar, std::u16string_view S);
/// S with doubled QuoteChars made single, pairs collapsed from the right
/// (three quote characters give two).
std::u16string ConvertQuotes(char16_t QuoteChar, std::u16string_view S);
/// S as a quoted SQL string constant; control characters other than CR and
/// LF are spelled as concatenated character constants («'a'+#9+'b'»).
std::u16string ConvertToLiteral(std::u16string_view S);
/// S with < > ' " & written as the five XML entities.
std::u16string EscapeXMLString(std::u16string_view S);
/// The reverse of the five entities; the character in the place of an
/// entity's semicolon is dropped unexamined («&ampx» gives «&»).
std::u16string UnEscapeXMLString(std::u16string_view S);

// ---- Case ----

/// S through the engine's upper-case map.
std::u16string UpperCaseString(std::u16string_view S);
/// S with the first character of every word upper-cased; a word starts at
/// the beginning and after every word separator (a code unit below 256 that
/// is neither a letter nor a digit).
std::u16string ProperCaseString(std::u16string_view S);

// ---- Building and replacing ----

/// Appends Separator to Builder when Builder is not empty, then Value.
void AppendString(std::u16string_view Value, TCVLStringBuilder& Builder, std::u16string_view Separator);
/// S with every occurrence of OldPattern replaced by NewPattern, scanning
/// from the left and continuing behind each replacement; with
/// CaseInsensitive the matching folds case through the engine's upper-case
/// map. An empty OldPattern leaves S unchanged.
std::u16string ReplaceString(std::u16string_view S, std::u16string_view OldPattern,
                             std::u16string_view NewPattern, bool CaseInsensitive);
/// S with the Length(OldWord) characters at Position (from 1; fewer when S
/// ends first) replaced by NewWord, without comparing them with OldWord. A
/// Position outside 1 to Length(S) + 1 leaves S unchanged.
std::u16string ReplaceWord(std::u16string_view S, std::u16string_view OldWord, int32_t Position,
                           std::u16string_view NewWord);
/// S repeated Count times; empty for Count <= 0.
std::u16string Replicate(std::u16string_view S, int32_t Count);
/// S with LineBreak inserted in place of the last break character of every
/// line that has reached MaxLength characters; with ForceBreak a line without
/// break characters is broken behind the character that exceeds MaxLength.
std::u16string WrapString(std::u16string_view S, std::u16string_view LineBreak,
                          std::u16string_view BreakChars, int32_t MaxLength, bool ForceBreak);

// ---- Trims and pads ----

/// S without its leading (trailing, both) Ch characters.
std::u16string LTrimString(std::u16string_view S, char16_t Ch);
std::u16string RTrimString(std::u16string_view S, char16_t Ch);
std::u16string AllTrimString(std::u16string_view S, char16_t Ch);
/// S without its leading (trailing, both) whole copies of Pattern; S
/// unchanged for an empty Pattern.
std::u16string LTrimString(std::u16string_view S, std::u16string_view Pattern);
std::u16string RTrimString(std::u16string_view S, std::u16string_view Pattern);
std::u16string AllTrimString(std::u16string_view S, std::u16string_view Pattern);
/// Blanks trimmed from both ends, then CR LF pairs from both ends, once.
std::u16string TrimString(std::u16string_view S);
/// The part of S that TrimString answers, without a copy.
std::u16string_view TrimmedView(std::u16string_view S) noexcept;
/// S with PadChar in front up to Width characters; a longer S is cut to its
/// first Width characters (empty for Width <= 0).
std::u16string PadL(std::u16string_view S, int32_t Width, char16_t PadChar);
/// S with "0" in front up to Width characters; never cut.
std::u16string PadInteger(std::u16string_view S, int32_t Width);
/// S with "0" appended until Scale characters follow the last Separator;
/// without a Separator, Separator and Scale zeros are appended. Never cut.
std::u16string PadDecimal(std::u16string_view S, int32_t Scale, char16_t Separator);
/// The last Count characters of S (all of S for Count >= its length, empty
/// for Count <= 0).
std::u16string RCopy(std::u16string_view S, int32_t Count);
/// Splits S at the first Separator: Head gets the text before it and S the
/// text behind it; without a Separator Head gets S and S becomes empty.
void Extract(std::u16string& S, std::u16string_view Separator, std::u16string& Head);

}  // namespace cvl
