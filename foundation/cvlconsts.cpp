#include "foundation/cvlconsts.h"

#include <algorithm>

#include "foundation/cvlstring.h"

namespace cvl {

namespace {

// Every word in upper case and strictly ascending by code unit: for upper-case
// words this is the order of CompareString, which the binary search needs.
template <size_t N>
constexpr bool IsUpperAndAscending(const std::array<std::u16string_view, N>& words) {
  for (size_t i = 0; i < N; ++i) {
    if (std::any_of(words[i].begin(), words[i].end(), [](char16_t c) { return c >= u'a' && c <= u'z'; }))
      return false;
    if (i > 0 && !(words[i - 1] < words[i])) return false;
  }
  return true;
}

static_assert(IsUpperAndAscending(StatementKeywords));
static_assert(IsUpperAndAscending(ControlKeywords));
static_assert(IsUpperAndAscending(FunctionKeywords));

}  // namespace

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
  const bool known = CharacterSet == 0 || CharacterSet == 1;
  return std::u16string(CharacterSetNames[known ? static_cast<size_t>(CharacterSet) + 1 : 0]);
}

}  // namespace cvl
