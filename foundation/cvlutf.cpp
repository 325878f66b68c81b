/*
 * Converts text between UTF-16 strings, UTF-8 bytes and little-endian UTF-16 buffers, and cuts
 * UTF-8 to a byte limit. Encoding joins surrogate pairs into code points and writes each as one to
 * four bytes; decoding checks each sequence from its lead byte and splits large code points back
 * into pairs. The functions share no state and need no order of calls.
 */
#include "foundation/cvlutf.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "foundation/cvlendian.h"

namespace cvl {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char32_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char32_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

// Surrogates are not singled out, so a lone one takes the three-byte branch: 0xD800 gives ED A0
// 80.
void AppendUTF8(std::string& out, char32_t c) {
  auto put = [&out](uint32_t b) { out.push_back(static_cast<char>(b)); };
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xC0 | (c >> 6));
    put(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    put(0xE0 | (c >> 12));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  } else {
    put(0xF0 | (c >> 18));
    put(0x80 | ((c >> 12) & 0x3F));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string UTF16ToUTF8(std::u16string_view text) {
  std::string out;
  // This is a lower bound: a single unit gives at least one byte and a pair gives four.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      // Example: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    AppendUTF8(out, c);
  }
  return out;
}

std::u16string UTF8ToUTF16(std::string_view bytes) {
  // Every byte gives at most one code unit (a four-byte sequence gives two),
  // so the result is written into a string of the input's length, which is
  // cut to what was written at the end.
  std::u16string out(bytes.size(), u'\0');
  char16_t* const first = out.data();
  char16_t* dest = first;
  const auto* const src = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    // Runs of 7-bit bytes (most SQL text) are widened eight at a time.
    while (n - i >= 8) {
      uint64_t word;
      std::memcpy(&word, src + i, 8);
      // The mask tests the top bit of all eight bytes at once, so the host's byte order does not
      // matter.
      if ((word & 0x8080808080808080ULL) != 0) break;
      for (size_t k = 0; k < 8; ++k) dest[k] = src[i + k];
      dest += 8;
      i += 8;
    }
    if (i >= n) break;
    const uint8_t lead = src[i];
    if (lead < 0x80) {
      *dest++ = lead;
      ++i;
      continue;
    }
    int extra;
    char32_t c;
    char32_t min;
    // C0 and C1 could start only overlong forms, so they fall to the replacement branch below.
    if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1, c = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2, c = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3, c = lead & 0x07, min = 0x10000;
    } else {
      *dest++ = kReplacement;
      ++i;
      continue;
    }
    // Tested before the loop reads a continuation byte, which keeps those reads inside the input.
    bool ok = i + static_cast<size_t>(extra) < n;
    for (int k = 1; ok && k <= extra; ++k) {
      const uint8_t b = src[i + static_cast<size_t>(k)];
      if ((b & 0xC0) != 0x80) {
        ok = false;
      } else {
        c = (c << 6) | (b & 0x3F);
      }
    }
    // The minimum catches overlong forms: E0 80 80 gives 0, below 0x800. Only the lead byte is
    // skipped, so in E2 41 the letter after the broken lead is still decoded.
    if (!ok || c < min || c > 0x10FFFF) {
      *dest++ = kReplacement;
      ++i;
      continue;
    }
    if (c < 0x10000) {
      *dest++ = static_cast<char16_t>(c);
    } else {
      // Example: 0x1F600 leaves 0xF600, which splits into D83D and DE00.
      c -= 0x10000;
      *dest++ = static_cast<char16_t>(0xD800 + (c >> 10));
      *dest++ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
    i += static_cast<size_t>(extra) + 1;
  }
  out.resize(static_cast<size_t>(dest - first));
  return out;
}

std::u16string ASCIIToUTF16(std::string_view ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

std::u16string DecodeUTF16LE(const uint8_t* Bytes, int32_t Units) {
  std::u16string text(static_cast<size_t>(Units), u'\0');
  for (int32_t i = 0; i < Units; ++i) text[static_cast<size_t>(i)] = LoadLE<char16_t>(Bytes + 2 * i);
  return text;
}

void EncodeUTF16LE(uint8_t* Out, std::u16string_view Text) {
  for (size_t i = 0; i < Text.size(); ++i) StoreLE<char16_t>(Out + 2 * i, Text[i]);
}

const char16_t* AlignedUTF16(const uint8_t* Chars, int32_t Units, std::u16string& Buffer) {
  // On this path Buffer is left alone, and the result lives only as long as Chars.
  if (reinterpret_cast<uintptr_t>(Chars) % alignof(char16_t) == 0)
    return reinterpret_cast<const char16_t*>(static_cast<const void*>(Chars));
  // Decoded into the buffer's own room, which it keeps between calls: a
  // search comparing such texts allocates nothing.
  const auto units = static_cast<size_t>(std::max(Units, 0));
  Buffer.resize(units);
  for (size_t i = 0; i < units; ++i) Buffer[i] = LoadLE<char16_t>(Chars + 2 * i);
  return Buffer.data();
}

size_t CutUTF8(std::string_view Bytes, size_t Limit) {
  if (Bytes.size() <= Limit) return Bytes.size();
  size_t end = Limit;
  // A sequence has at most three continuation bytes, so three steps reach the lead of a
  // well-formed one. For C3 A9 with Limit 1 the cut moves to 0.
  for (int back = 0; back < 3 && end > 0 && (static_cast<uint8_t>(Bytes[end]) & 0xC0) == 0x80; ++back) --end;
  if ((static_cast<uint8_t>(Bytes[end]) & 0xC0) == 0x80) return Limit;
  return end;
}

size_t CutStoredUTF8(std::string_view Text, size_t Limit) {
  if (Text.size() <= Limit) return Text.size();
  // The steps back are not bounded here, so a long run of continuation bytes at the start of the
  // text is cut to 0.
  size_t cut = Limit;
  while (cut > 0 && (static_cast<uint8_t>(Text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

}  // namespace cvl
