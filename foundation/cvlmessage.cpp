#include "foundation/cvlmessage.h"

namespace cvl {

std::u16string FormatString(std::u16string_view Format, std::initializer_list<std::u16string_view> Args) {
  // One allocation: the result is never longer than the format and all
  // arguments together.
  size_t total = Format.size();
  for (const std::u16string_view a : Args) total += a.size();
  std::u16string result;
  result.reserve(total);
  const std::u16string_view* arg = Args.begin();
  size_t i = 0;
  while (i < Format.size()) {
    const char16_t c = Format[i];
    if (c == u'%' && arg != Args.end() && i + 1 < Format.size() &&
        (Format[i + 1] == u's' || Format[i + 1] == u'S')) {
      result += *arg++;
      i += 2;
    } else {
      result += c;
      ++i;
    }
  }
  return result;
}

}  // namespace cvl
