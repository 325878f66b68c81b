#include <gtest/gtest.h>

#include "foundation/cvlutf.h"

namespace cvl {
namespace {

TEST(UTFTest, RoundTripsValidTextAndLoneSurrogates) {
  const std::u16string texts[] = {
      u"",
      u"plain ASCII",
      u"\u00e9\u00df\u20ac",                // two- and three-byte forms
      u"\U0001F600 pair",                   // a surrogate pair, four bytes
      std::u16string(1, char16_t(0xD800)),  // lone high surrogate
      std::u16string(1, char16_t(0xDC00)) + u"x",
      std::u16string{char16_t(0xDBFF), u'a', char16_t(0xDFFF)},
  };
  for (const auto& text : texts) {
    EXPECT_EQ(UTF8ToUTF16(UTF16ToUTF8(text)), text);
  }
  EXPECT_EQ(UTF16ToUTF8(u"\u20ac"), "\xE2\x82\xAC");
  EXPECT_EQ(UTF16ToUTF8(u"\U0001F600"), "\xF0\x9F\x98\x80");
}

TEST(UTFTest, InvalidBytesDecodeToReplacementCharacter) {
  struct Case {
    std::string bytes;
    std::u16string text;
  };
  const Case cases[] = {
      {"\x80", u"\uFFFD"},                                // stray continuation byte
      {"a\xC3", u"a\uFFFD"},                              // truncated sequence at the end
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong "/"
      {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},            // overlong three-byte form
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xFF"
       "b",
       u"\uFFFDb"},
      {"\xE2\x82x", u"\uFFFD\uFFFDx"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UTF8ToUTF16(c.bytes), c.text);
  }
}

// Runs of 7-bit bytes are decoded in blocks: a multi-byte form, a four-byte
// form or an invalid byte anywhere around a block boundary decodes as alone.
TEST(UTFTest, SequencesAtEveryOffsetOfLongASCIIRuns) {
  struct Piece {
    std::string bytes;
    std::u16string text;
  };
  const Piece pieces[] = {
      {"\xC3\xA9", u"\u00e9"}, {"\xE2\x82\xAC", u"\u20ac"}, {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xC3", u"\uFFFD"},  // truncated: the next byte is 7-bit
      {"\x80", u"\uFFFD"},
  };
  for (size_t before = 0; before <= 17; ++before) {
    for (const Piece& piece : pieces) {
      for (size_t after : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{9}}) {
        const std::string head(before, 'a');
        const std::string tail(after, 'z');
        const std::u16string expected =
            std::u16string(before, u'a') + piece.text + std::u16string(after, u'z');
        EXPECT_EQ(UTF8ToUTF16(head + piece.bytes + tail), expected) << before << " " << after;
      }
    }
  }
}

// Stored UTF-16 at an odd address is read through one buffer that keeps
// its room between calls: a shorter text after a longer one reads only its
// own characters, and an aligned text is read in place.
TEST(UTFTest, AlignedUTF16ReadsEachTextWholeThroughOneBuffer) {
  alignas(2) uint8_t bytes[2 + 2 * 8] = {};
  std::u16string buffer;
  const std::u16string texts[] = {u"longer text", u"ab", u"", u"\u20acz"};
  for (const std::u16string& text : texts) {
    for (const size_t offset : {size_t{1}, size_t{2}}) {
      const std::u16string stored = text.substr(0, 8);
      EncodeUTF16LE(bytes + offset, stored);
      const char16_t* chars = AlignedUTF16(bytes + offset, static_cast<int32_t>(stored.size()), buffer);
      EXPECT_EQ(std::u16string(chars, stored.size()), stored) << offset;
      if (offset == 2) {
        EXPECT_EQ(static_cast<const void*>(chars), static_cast<const void*>(bytes + offset));
      }
    }
  }
}

}  // namespace
}  // namespace cvl
