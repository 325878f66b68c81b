#include <gtest/gtest.h>

#include "foundation/cvlstring.h"

namespace cvl {
namespace {

TEST(FormatStringTest, Placeholders) {
  struct Case {
    std::u16string_view format;
    std::initializer_list<std::u16string_view> args;
    std::u16string_view expected;
  };
  const Case cases[] = {
      {u"Table %s not found in %s", {u"A", u"B"}, u"Table A not found in B"},
      {u"100%% %s", {u"x"}, u"100%% x"},                  // "%%" is no escape
      {u"%%s", {u"x"}, u"%x"},
      {u"%s", {u"%s"}, u"%s"},                            // inserted text is not rescanned
      {u"%S", {u"y"}, u"y"},
      {u"%d and %s", {u"z"}, u"%d and z"},
      {u"end %", {u"z"}, u"end %"},
      {u"%s%s", {u"a", u"b"}, u"ab"},
      {u"no placeholder", {u"ignored"}, u"no placeholder"},
      {u"%s and %s", {u"one"}, u"one and %s"},           // a surplus placeholder stays as it is
      {u"%s", {}, u"%s"},
      {u"", {u"x"}, u""},
      {u"\u00e9%s\u0101", {u"\u20ac"}, u"\u00e9\u20ac\u0101"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatString(c.format, c.args), c.expected);
}

TEST(SameStringTest, CaseAndTrailingBlanks) {
  struct Case {
    std::u16string_view s1;
    std::u16string_view s2;
    bool same;
    bool sameSensitive;
    int32_t compare;
    int32_t compareSensitive;
  };
  const Case cases[] = {
      {u"abc", u"ABC   ", true, false, 0, 1},
      {u"abc", u"abc  ", true, true, 0, 0},
      {u" abc", u"abc", false, false, -1, -1},            // leading blanks count
      {u"", u"   ", true, true, 0, 0},
      {u"abc\t", u"abc", false, false, 1, 1},             // only U+0020 is a blank
      {u"a", u"_", false, false, -1, 1},                  // 'A' (65) < '_' (95) < 'a' (97)
      {u"ab", u"abc", false, false, -1, -1},
      {u"\u00e9cole", u"\u00c9COLE", true, false, 0, 1},
      {u"\u0101", u"\u0100", false, false, 1, 1},         // above U+00FF nothing folds
      {u"\u00ff", u"\u009f", true, false, 0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameString(c.s1, c.s2), c.same);
    EXPECT_EQ(SameStringSensitive(c.s1, c.s2), c.sameSensitive);
    EXPECT_EQ(CompareString(c.s1, c.s2), c.compare);
    EXPECT_EQ(CompareString(c.s2, c.s1), -c.compare);
    EXPECT_EQ(CompareStringSensitive(c.s1, c.s2), c.compareSensitive);
    EXPECT_EQ(CompareStringSensitive(c.s2, c.s1), -c.compareSensitive);
  }
}

}  // namespace
}  // namespace cvl
