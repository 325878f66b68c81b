/*
 * Reorders a date text by position: "2020-03-09" becomes "03/09/2020", and an empty text becomes
 * "//".
 */
#include "app/core/core.h"

namespace cvl::app {

namespace {

std::u16string_view Part(std::u16string_view text, size_t first, size_t count) {
  // substr throws when its start lies past the end.
  return first < text.size() ? text.substr(first, count) : std::u16string_view();
}

}  // namespace

std::u16string DecodeSQLDate(std::u16string_view text) {
  std::u16string result(Part(text, 5, 2));
  result += u'/';
  result += Part(text, 8, 2);
  result += u'/';
  result += Part(text, 0, 4);
  return result;
}

}  // namespace cvl::app
