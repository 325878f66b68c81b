/*
 * Formats, orders and hashes the cells of a query as text. Sorting and hashing work on the printed
 * form, so 10 comes before 9.
 */
#include "slt/cvlsltresult.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "foundation/cvldigest.h"

namespace cvl::slt {
namespace {

int64_t Truncate(double Value) {
  if (std::isnan(Value)) return 0;
  // The largest double below 2^63 still converts; anything beyond clamps.
  constexpr double kLimit = 9223372036854775807.0;
  // Casting a double outside the 64-bit range is undefined in C++, hence the clamps. As a double,
  // kLimit rounds to exactly 2^63.
  if (Value >= kLimit) return std::numeric_limits<int64_t>::max();
  if (Value <= -kLimit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(Value);
}

std::string Fixed3(double Value) {
  // The largest double prints 309 digits; with a sign, the point, three decimals and the end mark
  // that is 315 characters.
  char text[400];
  std::snprintf(text, sizeof text, "%.3f", Value);
  return text;
}

}  // namespace

std::string FormatCell(char Type, const TCell& Cell) {
  if (Cell.Kind == TCell::TKind::Null) return "NULL";
  switch (Type) {
    case 'I':
      switch (Cell.Kind) {
        case TCell::TKind::Integer:
          return std::to_string(Cell.Integer);
        case TCell::TKind::Real:
          return std::to_string(Truncate(Cell.Real));
        default:
          // strtod reads as far as the text is a number: 12abc gives 12, abc gives 0.
          return std::to_string(Truncate(std::strtod(Cell.Text.c_str(), nullptr)));
      }
    case 'R':
      switch (Cell.Kind) {
        case TCell::TKind::Integer:
          return Fixed3(static_cast<double>(Cell.Integer));
        case TCell::TKind::Real:
          return Fixed3(Cell.Real);
        default:
          return Fixed3(std::strtod(Cell.Text.c_str(), nullptr));
      }
    default: {
      if (Cell.Text.empty()) return "(empty)";
      std::string text = Cell.Text;
      // The unsigned cast keeps UTF-8 bytes of 0x80 and above, which may be negative as char.
      for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '@';
      return text;
    }
  }
}

std::vector<std::string> Arrange(std::vector<std::string> Values, size_t Columns, std::string_view SortMode) {
  // An unknown mode, or values that do not fill whole rows in a rowsort, skips both branches and
  // keeps the given order.
  if (SortMode == "valuesort") {
    std::sort(Values.begin(), Values.end());
  } else if (SortMode == "rowsort" && Columns > 0 && Values.size() % Columns == 0) {
    std::vector<std::vector<std::string>> rows;
    for (size_t at = 0; at < Values.size(); at += Columns)
      rows.emplace_back(std::make_move_iterator(Values.begin() + static_cast<ptrdiff_t>(at)),
                        std::make_move_iterator(Values.begin() + static_cast<ptrdiff_t>(at + Columns)));
    std::sort(rows.begin(), rows.end());
    Values.clear();
    for (std::vector<std::string>& row : rows)
      for (std::string& value : row) Values.push_back(std::move(value));
  }
  return Values;
}

std::string HashValues(const std::vector<std::string>& Values) {
  std::string text;
  for (const std::string& value : Values) {
    text += value;
    // The line end after each value keeps the values ab, c apart from a, bc.
    text += '\n';
  }
  TCVLDigest digest;
  digest.SetAsAnsiString(text);
  std::string hex = digest.GetAsAnsiString();
  for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return hex;
}

}  // namespace cvl::slt
