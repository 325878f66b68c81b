#include "foundation/cvlchars.h"

namespace cvl {
namespace {

// Membership of the two case classes below 256, shared by the character sets
// and the case maps so that both always agree.
constexpr bool IsUpperCaseCode(unsigned c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 192 && c <= 214) || (c >= 216 && c <= 222);
}
constexpr bool IsLowerCaseCode(unsigned c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 224 && c <= 246) || (c >= 248 && c <= 254);
}

// The lower-case form of a code below 256.
constexpr unsigned LowerOf(unsigned c) noexcept {
  if (IsUpperCaseCode(c)) return c + 32;
  switch (c) {
    case 138: return 154;
    case 140: return 156;
    case 142: return 158;
    case 159: return 255;
    default: return c;
  }
}

// The upper-case form of a code below 256.
constexpr unsigned UpperOf(unsigned c) noexcept {
  if (IsLowerCaseCode(c)) return c - 32;
  switch (c) {
    case 154: return 138;
    case 156: return 140;
    case 158: return 142;
    case 255: return 159;
    default: return c;
  }
}

template <unsigned (*Map)(unsigned)>
constexpr std::array<uint8_t, 256> BuildAnsiCharMap() {
  std::array<uint8_t, 256> m{};
  for (unsigned c = 0; c < 256; ++c) m[c] = static_cast<uint8_t>(Map(c));
  return m;
}

template <unsigned (*Map)(unsigned)>
constexpr std::array<char16_t, 65536> BuildCharMap() {
  std::array<char16_t, 65536> m{};
  for (unsigned c = 0; c < 65536; ++c) m[c] = static_cast<char16_t>(c < 256 ? Map(c) : c);
  return m;
}

}  // namespace

// Constant-initialised: usable from any other unit's start-up code.
constinit const std::array<uint8_t, 256> LowerAnsiCharMap = BuildAnsiCharMap<LowerOf>();
constinit const std::array<char16_t, 65536> LowerCharMap = BuildCharMap<LowerOf>();
constinit const std::array<uint8_t, 256> UpperAnsiCharMap = BuildAnsiCharMap<UpperOf>();
constinit const std::array<char16_t, 65536> UpperCharMap = BuildCharMap<UpperOf>();

}  // namespace cvl
