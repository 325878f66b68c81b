/*
 * Finds a word in a sorted list by halving the range, and names a character set from its number.
 */
#include "foundation/cvlconsts.h"

#include "foundation/cvlstring.h"

namespace cvl {

int32_t FindKeyword(std::span<const std::u16string_view> Keywords, std::u16string_view Word) noexcept {
  int32_t low = 0;
  int32_t high = static_cast<int32_t>(Keywords.size()) - 1;
  while (low <= high) {
    const int32_t middle = low + (high - low) / 2;
    const int32_t order = CompareString(Keywords[static_cast<size_t>(middle)], Word);
    if (order == 0) return middle;
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return -1;
}

std::u16string CharSetToString(int32_t CharacterSet) {
  // Tested before the shift by one, so that no other number, such as -5 or 7, can index outside
  // the names.
  const bool known = CharacterSet == 0 || CharacterSet == 1;
  return std::u16string(CharacterSetNames[known ? static_cast<size_t>(CharacterSet) + 1 : 0]);
}

}  // namespace cvl
