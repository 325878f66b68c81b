// The engine's fixed word lists: the names of the character sets, the words
// that begin SQL statements and procedural (control) statements, and the
// names of the built-in functions.
//
// The parser finds a word by binary search (FindKeyword) and maps its
// position to an operation code and a parsing method, so a word's position
// is part of the parser's tables: inserting or moving a word means moving
// their entries with it. The keyword lists are in ascending order under the
// engine's case-insensitive CompareString; all words are upper case, so "_"
// sorts after the letters ("CHARACTER_LENGTH" before "CHAR_LENGTH") and a
// word precedes its longer forms ("LOG" before "LOG10").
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

/// The words that can begin an SQL statement.
inline constexpr std::array<std::u16string_view, 32> StatementKeywords = {
    u"ALTER",   u"BACKUP",   u"COMPARE", u"COPY",   u"CREATE", u"DELETE",    u"DISABLE", u"DISCONNECT",
    u"DROP",    u"EMPTY",    u"ENABLE",  u"EXPORT", u"GRANT",  u"IMPORT",    u"INSERT",  u"LOAD",
    u"MIGRATE", u"OPTIMIZE", u"PUBLISH", u"REMOVE", u"RENAME", u"REPAIR",    u"RESET",   u"RESTORE",
    u"REVOKE",  u"SAVE",     u"SELECT",  u"SET",    u"TABLE",  u"UNPUBLISH", u"UPDATE",  u"VERIFY"};

/// The words that can begin a procedural statement in a routine or script.
inline constexpr std::array<std::u16string_view, 28> ControlKeywords = {
    u"ABORT",    u"CALL",  u"CASE",    u"CLOSE",     u"COMMIT",  u"DECLARE", u"DELETE",
    u"EXECUTE",  u"FETCH", u"IF",      u"INSERT",    u"ITERATE", u"LEAVE",   u"LOG",
    u"LOOP",     u"OPEN",  u"PREPARE", u"RAISE",     u"REFRESH", u"REPEAT",  u"RETRY",
    u"ROLLBACK", u"SET",   u"START",   u"UNPREPARE", u"UPDATE",  u"USE",     u"WHILE"};

/// The names of the built-in functions (several names may lead to one
/// function, such as CEIL and CEILING).
inline constexpr std::array<std::u16string_view, 89> FunctionKeywords = {u"ABORTED",
                                                                         u"ABS",
                                                                         u"ACOS",
                                                                         u"ALLTRIM",
                                                                         u"ASIN",
                                                                         u"ATAN",
                                                                         u"ATAN2",
                                                                         u"AVG",
                                                                         u"BOF",
                                                                         u"CARDINALITY",
                                                                         u"CASE",
                                                                         u"CAST",
                                                                         u"CEIL",
                                                                         u"CEILING",
                                                                         u"CHARACTER_LENGTH",
                                                                         u"CHAR_LENGTH",
                                                                         u"COALESCE",
                                                                         u"COLUMNCOUNT",
                                                                         u"COLUMNNAME",
                                                                         u"CONCAT",
                                                                         u"COS",
                                                                         u"COT",
                                                                         u"COUNT",
                                                                         u"CURRENT_COMPUTER",
                                                                         u"CURRENT_DATABASE",
                                                                         u"CURRENT_DATE",
                                                                         u"CURRENT_GUID",
                                                                         u"CURRENT_SESSIONID",
                                                                         u"CURRENT_TIME",
                                                                         u"CURRENT_TIMESTAMP",
                                                                         u"CURRENT_USER",
                                                                         u"CURRENT_VERSION",
                                                                         u"DEGREES",
                                                                         u"EOF",
                                                                         u"ERRORCODE",
                                                                         u"ERRORMSG",
                                                                         u"EXISTS",
                                                                         u"EXP",
                                                                         u"EXTRACT",
                                                                         u"FLOOR",
                                                                         u"IF",
                                                                         u"IFNULL",
                                                                         u"INTRANSACTION",
                                                                         u"LASTIDENTITY",
                                                                         u"LCASE",
                                                                         u"LEFT",
                                                                         u"LENGTH",
                                                                         u"LIST",
                                                                         u"LN",
                                                                         u"LOADINGUPDATES",
                                                                         u"LOG",
                                                                         u"LOG10",
                                                                         u"LOWER",
                                                                         u"LTRIM",
                                                                         u"MAX",
                                                                         u"MIN",
                                                                         u"NULLIF",
                                                                         u"OCCURS",
                                                                         u"OPERATION",
                                                                         u"PI",
                                                                         u"POS",
                                                                         u"POSITION",
                                                                         u"POWER",
                                                                         u"QUOTEDSTR",
                                                                         u"RADIANS",
                                                                         u"RAND",
                                                                         u"REPEAT",
                                                                         u"REPLACE",
                                                                         u"RIGHT",
                                                                         u"ROUND",
                                                                         u"ROWCOUNT",
                                                                         u"ROWSAFFECTED",
                                                                         u"RTRIM",
                                                                         u"RUNSUM",
                                                                         u"SENSITIVE",
                                                                         u"SIGN",
                                                                         u"SIN",
                                                                         u"SQRT",
                                                                         u"STDDEV",
                                                                         u"STMTRESULT",
                                                                         u"SUBSTR",
                                                                         u"SUBSTRING",
                                                                         u"SUM",
                                                                         u"TAN",
                                                                         u"TRIM",
                                                                         u"TRUNC",
                                                                         u"TRUNCATE",
                                                                         u"UCASE",
                                                                         u"UPPER"};

/// The position of Word in a keyword list (compared case-insensitively with
/// CompareString, by binary search), or −1 when the list does not hold it.
int32_t FindKeyword(std::span<const std::u16string_view> Keywords, std::u16string_view Word) noexcept;

}  // namespace cvl
