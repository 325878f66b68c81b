// A query's result as a logic-test script compares it: each value printed
// by its column's type letter, the values arranged by the sort mode, and
// the MD5 of a long result.
//
// Thread-safety: none needed (values only).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cvl::slt {

/// One value of a result row, as the engine gave it.
struct TCell {
  enum class TKind { Null, Integer, Real, Text };
  TKind Kind = TKind::Null;
  int64_t Integer = 0;
  double Real = 0;
  /// Text: the value; also the engine's text of a number (used by "T").
  std::string Text;
};

/// The printed form of Cell in a column of type Type: "NULL" for a null;
/// "I" an integer (a real truncated towards zero, a text's leading
/// integer, else 0); "R" "%.3f" of the number (a text's leading number);
/// "T" the text, "(empty)" for an empty one, each control character as "@".
std::string FormatCell(char Type, const TCell& Cell);

/// Values (Columns per row, row after row) in the order of SortMode:
/// "nosort" as given, "rowsort" rows ordered by their values compared
/// bytewise column by column, "valuesort" every value ordered bytewise.
std::vector<std::string> Arrange(std::vector<std::string> Values, size_t Columns, std::string_view SortMode);

/// Lower-case hexadecimal MD5 of every value followed by "\n".
std::string HashValues(const std::vector<std::string>& Values);

}  // namespace cvl::slt
