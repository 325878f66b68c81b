/*
 * Tests wildcard matching on UTF-16 text: patterns with SQL wildcards and an escape character,
 * star patterns with and without regard to case, and two helpers that deal with a run of wildcards
 * at the end of a pattern. Tables of cases fix the rules, and random short texts compare the
 * matcher with a slow but simple reference. Long texts then check that the matcher stays fast when
 * a pattern holds many multi wildcards.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "foundation/cvlcollation.h"
#include "foundation/cvllike.h"

namespace cvl {
namespace {

// Fixes the SQL wildcards, "_" for one character and "%" for a run of them that may be empty. The
// default escape of 0 means that there is none.
bool SqlLike(std::u16string_view value, std::u16string_view pattern, char16_t escape = 0) {
  return LikeString(0, value, pattern, escape, u'_', u'%');
}

TEST(LikeStringTest, SqlWildcardsEscapesCaseAndBlanks) {
  struct Case {
    std::u16string value;
    std::u16string pattern;
    char16_t escape;
    bool expected;
  };
  // The retry cases need the matcher to give up a first partial match. For "mississippi" and
  // "%iss%pi", "iss" is found at index 1; "pi" then starts to match at index 8 but meets a second
  // "p", so the search must go on from index 9, where "pi" ends the text.
  const Case cases[] = {
      // Wildcards at the start, inside and at the end.
      {u"abc", u"a%", 0, true},
      {u"abc", u"%c", 0, true},
      {u"abc", u"%b%", 0, true},
      {u"abc", u"a_c", 0, true},
      {u"abc", u"_bc", 0, true},
      {u"abc", u"ab_", 0, true},
      {u"abc", u"abc%", 0, true},
      {u"abc", u"%", 0, true},
      {u"abc", u"%%", 0, true},
      {u"abc", u"___", 0, true},
      {u"abc", u"_", 0, false},
      {u"abc", u"__", 0, false},
      {u"abc", u"____", 0, false},
      {u"abc", u"ab", 0, false},
      {u"abc", u"abcd", 0, false},
      {u"abc", u"%d", 0, false},
      {u"abc", u"a%b", 0, false},
      {u"ab", u"abc%", 0, false},
      {u"abc", u"a%_", 0, true},
      {u"ab", u"a%__", 0, false},
      {u"abcd", u"_%_", 0, true},
      {u"a", u"_%_", 0, false},
      // Retries: only a later position of the multi wildcard matches.
      {u"aXbXc", u"%X%c", 0, true},
      {u"aXbXc", u"%Xc", 0, true},
      {u"abcabd", u"%abd", 0, true},
      {u"abcabd", u"a%b%d", 0, true},
      {u"abcabc", u"a%b%d", 0, false},
      {u"mississippi", u"%iss%pi", 0, true},
      {u"mississippi", u"m%s_s%i", 0, true},
      {u"mississippi", u"%ss_pp%", 0, true},
      {u"mississippi", u"%pp_s%", 0, false},
      // Empty texts.
      {u"", u"%", 0, true},
      {u"", u"%%", 0, true},
      {u"", u"_", 0, false},
      {u"", u"a", 0, false},
      {u"", u"", 0, true},  // an empty pattern matches the empty text only
      {u"", u"", u'\\', true},
      {u"abc", u"", 0, false},
      {u" ", u"", 0, false},
      // Case and trailing blanks are significant.
      {u"ABC", u"abc", 0, false},
      {u"abc", u"ABC", 0, false},
      {u"\u00e9t\u00e9", u"\u00c9T\u00c9", 0, false},
      {u"abc ", u"abc", 0, false},
      {u"abc ", u"abc_", 0, true},
      {u"abc", u"abc ", 0, false},
      {u"abc ", u"abc%", 0, true},
      // Escapes make the next character literal, whatever it is.
      {u"a%b", u"a\\%b", u'\\', true},
      {u"axb", u"a\\%b", u'\\', false},
      {u"a_b", u"a\\_b", u'\\', true},
      {u"axb", u"a\\_b", u'\\', false},
      {u"a\\b", u"a\\\\b", u'\\', true},
      {u"ab", u"a\\b", u'\\', true},
      {u"100%", u"%\\%", u'\\', true},
      {u"100", u"%\\%", u'\\', false},
      {u"50% off", u"%!%%", u'!', true},
      {u"%", u"!%", u'!', true},
      {u"a\\", u"a\\", u'\\', true},  // a trailing escape character is a literal
      {u"a%b", u"a\\%b", 0, false},   // without ESCAPE the backslash is a literal
      {u"a\\xb", u"a\\%b", 0, true},
  };
  for (const Case& c : cases) {
    const std::string label = std::string(c.value.begin(), c.value.end()) + " LIKE " +
                              std::string(c.pattern.begin(), c.pattern.end());
    EXPECT_EQ(SqlLike(c.value, c.pattern, c.escape), c.expected) << label;
  }
}

TEST(LikeStringTest, NulIsAnOrdinaryCharacter) {
  using namespace std::string_literals;
  // The s suffix keeps the length of the literal; without it the text would be cut at the NUL and
  // these cases would compare only "a".
  EXPECT_TRUE(SqlLike(u"a\0b"s, u"a\0b"s));
  EXPECT_FALSE(SqlLike(u"a\0b"s, u"a\0c"s));
  EXPECT_FALSE(SqlLike(u"a\0b"s, u"a"s));
  EXPECT_FALSE(SqlLike(u"a"s, u"a\0"s));
  EXPECT_TRUE(SqlLike(u"a\0b"s, u"a_b"s));
  EXPECT_TRUE(SqlLike(u"\0\0x"s, u"%x"s));
  // Code unit 0 as escape or single wildcard means "none": a NUL in the
  // pattern then stands for itself.
  EXPECT_FALSE(SqlLike(u"a%"s, u"a\0%"s, 0));
  // If 0 were taken as a real escape, the NUL would turn "%" into a literal and this text would
  // not match.
  EXPECT_TRUE(SqlLike(u"a\0zz"s, u"a\0%"s, 0));
  EXPECT_FALSE(LikeString(0, u"axb"s, u"a\0b"s, 0, 0, u'*'));
  EXPECT_TRUE(LikeString(0, u"a\0b"s, u"a\0b"s, 0, 0, u'*'));
}

TEST(LikeStringTest, TextIndexWordsUseStarAndNoSingleWildcard) {
  const auto contains = [](std::u16string_view word, std::u16string_view search) {
    // The constant is a bit number, hence the shift. With 0 for both the escape and the single
    // wildcard, only "*" is special.
    return LikeString(1 << kCaseInsensitiveFlag, word, search, 0, 0, u'*');
  };
  EXPECT_TRUE(contains(u"database", u"data*"));
  EXPECT_TRUE(contains(u"database", u"*base"));
  EXPECT_TRUE(contains(u"database", u"d*b*e"));
  EXPECT_FALSE(contains(u"database", u"data"));
  EXPECT_FALSE(contains(u"data", u"dat_"));  // "_" is a literal here
  EXPECT_TRUE(contains(u"dat_", u"dat_"));
  EXPECT_TRUE(contains(u"da%a", u"da%a"));  // so is "%"
  EXPECT_FALSE(contains(u"daxa", u"da%a"));
  EXPECT_FALSE(contains(u"Database", u"data*"));  // the collation does not fold case
}

// A pattern that makes a naive backtracking matcher explode must finish
// quickly on a long text.
TEST(LikeStringTest, ManyMultiWildcardsOnALongTextFinish) {
  // The failing patterns are the costly ones. Trying every split of the text among five multi
  // wildcards would never finish in practice; going back only to the latest one is enough, since
  // moving an earlier one further right leaves less text for the rest and cannot help.
  const std::u16string text(200000, u'a');
  EXPECT_FALSE(SqlLike(text, u"%a%a%a%a%b"));
  EXPECT_TRUE(SqlLike(text, u"%a%a%a%a%"));
  EXPECT_TRUE(SqlLike(text + u"b", u"%a%a%a%a%b"));
  std::u16string many = u"%";
  // Builds 301 multi wildcards with 300 literals between them, which the text can supply many
  // times over.
  for (int i = 0; i < 300; ++i) many += u"a%";
  EXPECT_FALSE(SqlLike(text, many + u"b"));
  EXPECT_TRUE(SqlLike(text + u"b", many + u"b"));
  // Here each start position matches 50 characters before it fails, so a matcher that restarts one
  // further on makes about ten million comparisons.
  EXPECT_FALSE(SqlLike(text, u"%" + std::u16string(50, u'a') + u"b"));
}

// The greedy matcher against a plain dynamic-programming reference, on small
// random texts over the special characters.
bool ReferenceLike(const std::u16string& v, const std::u16string& p) {
  struct Token {
    int kind;  // 0 literal, 1 single, 2 multi
    char16_t c;
  };
  // Escapes are resolved first, so the table below knows only three kinds of token and an escaped
  // "%" is a plain literal in it.
  std::vector<Token> tokens;
  for (size_t i = 0; i < p.size(); ++i) {
    // A backslash at the very end has nothing to escape and falls through to the literal branch,
    // the rule the case table above expects.
    if (p[i] == u'\\' && i + 1 < p.size()) {
      tokens.push_back({0, p[++i]});
    } else if (p[i] == u'_') {
      tokens.push_back({1, 0});
    } else if (p[i] == u'%') {
      tokens.push_back({2, 0});
    } else {
      tokens.push_back({0, p[i]});
    }
  }
  // m[i][j]: the first i tokens match the first j value characters.
  std::vector<std::vector<bool>> m(tokens.size() + 1, std::vector<bool>(v.size() + 1, false));
  m[0][0] = true;
  for (size_t i = 1; i <= tokens.size(); ++i) {
    const Token& t = tokens[i - 1];
    for (size_t j = 0; j <= v.size(); ++j) {
      if (t.kind == 2) {
        // A multi wildcard either matches nothing (the row above) or takes one more character (the
        // cell to the left). For "a%" on "abc", m[1][1] is true, so m[2][1] follows from above,
        // and m[2][2] and m[2][3] from the left.
        m[i][j] = m[i - 1][j] || (j > 0 && m[i][j - 1]);
      } else if (j > 0) {
        // A literal or single wildcard uses up exactly one character, so column 0 stays false for
        // it.
        m[i][j] = m[i - 1][j - 1] && (t.kind == 1 || t.c == v[j - 1]);
      }
    }
  }
  return m[tokens.size()][v.size()];
}

TEST(LikeStringTest, AgreesWithReferenceOnRandomPatterns) {
  // The fixed seed gives the same texts on each run, so a mismatch can be repeated.
  std::mt19937 rng(20240611);
  // The values also hold wildcards and backslashes, so that escaped characters in a pattern have
  // something to match; the small alphabet makes matches frequent.
  const std::u16string valueChars = u"ab%_\\";
  const std::u16string patternChars = u"ab%_\\";
  auto randomText = [&](const std::u16string& alphabet, size_t maxLength) {
    std::u16string s(rng() % (maxLength + 1), u' ');
    for (char16_t& ch : s) ch = alphabet[rng() % alphabet.size()];
    return s;
  };
  for (int i = 0; i < 20000; ++i) {
    const std::u16string value = randomText(valueChars, 7);
    const std::u16string pattern = randomText(patternChars, 6);
    ASSERT_EQ(SqlLike(value, pattern, u'\\'), ReferenceLike(value, pattern))
        << std::string(value.begin(), value.end()) << " LIKE " << std::string(pattern.begin(), pattern.end());
  }
}

TEST(MatchStringTest, StarPatternsExactAndIgnoringCase) {
  struct Case {
    std::u16string value;
    std::u16string pattern;
    bool sensitive;
    bool insensitive;
  };
  // Unlike LikeString above, an empty pattern here matches nothing, not even the empty text.
  // Ignoring case folds letters up to U+00FF, so U+00C9 equals U+00E9, but U+0100 and U+0101 stay
  // different.
  const Case cases[] = {
      {u"data.TXT", u"*.txt", false, true},
      {u"data.txt", u"*.txt", true, true},
      {u"abc", u"a*c*", true, true},
      {u"abc", u"a*c", true, true},
      {u"abc", u"*b*", true, true},
      {u"abc", u"a**c", true, true},
      {u"abc", u"a*d", false, false},
      {u"abc", u"ab", false, false},
      {u"ab", u"abc", false, false},
      {u"abc", u"abc", true, true},
      {u"ABC", u"abc", false, true},
      {u"\u00c9t\u00e9", u"\u00e9T\u00c9", false, true},
      {u"\u0100", u"\u0101", false, false},  // no folding above U+00FF
      {u"192.168.1.7", u"192.168.*", true, true},
      {u"192.168.1.7", u"192.168.?.7", false, false},  // "?" is a literal
      {u"aXbXc", u"*X*c", true, true},
      {u"abcabd", u"*abd", true, true},
      {u"abc ", u"abc", false, false},
      {u"abc", u"abc ", false, false},
      {u"", u"*", true, true},
      {u"", u"**", true, true},
      {u"", u"a", false, false},
      {u"", u"", false, false},
      {u"abc", u"", false, false},
  };
  for (const Case& c : cases) {
    const std::string label =
        std::string(c.value.begin(), c.value.end()) + " ~ " + std::string(c.pattern.begin(), c.pattern.end());
    EXPECT_EQ(MatchString(c.value, c.pattern, 0, true), c.sensitive) << label;
    EXPECT_EQ(MatchString(c.value, c.pattern, 0, false), c.insensitive) << label;
  }
}

TEST(MatchStringTest, NulAndLongTexts) {
  using namespace std::string_literals;
  EXPECT_TRUE(MatchString(u"a\0b"s, u"a\0b"s, 0, true));
  EXPECT_FALSE(MatchString(u"a\0b"s, u"a"s, 0, true));
  EXPECT_TRUE(MatchString(u"a\0b"s, u"*b"s, 0, false));
  const std::u16string text(200000, u'a');
  EXPECT_FALSE(MatchString(text, u"*a*a*a*a*b", 0, false));
  EXPECT_TRUE(MatchString(text, u"*a*a*a*a*", 0, true));
}

TEST(EndsWithWildCardTest, TrailingRunIsTheOnlyUnescapedWildcard) {
  struct Case {
    std::u16string text;
    char16_t wildcard;
    char16_t escape;
    bool expected;
  };
  // An earlier unescaped wildcard spoils the answer: "abc%%%" passes but "a%b%" does not. The
  // escape decides too: "ab\%" ends in a wildcard when there is no escape character and in a
  // literal "%" when the backslash is one.
  const Case cases[] = {
      {u"abc%", u'%', 0, true},       {u"abc%%%", u'%', 0, true},
      {u"%%", u'%', 0, true},         {u"%", u'%', 0, true},
      {u"%%a%%", u'%', 0, false},     {u"a%b%", u'%', 0, false},
      {u"ab\\%", u'%', u'\\', false}, {u"ab\\%%", u'%', u'\\', false},
      {u"ab\\%", u'%', 0, true},  // no escape character: the backslash is a literal
      {u"a\\b%", u'%', u'\\', true},  {u"abc", u'%', 0, false},
      {u"abc%d", u'%', 0, false},     {u"", u'%', 0, false},
      {u"word*", u'*', 0, true},      {u"wo*rd*", u'*', 0, false},
      {u"word%", u'*', 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EndsWithWildCard(c.text, c.wildcard, c.escape), c.expected)
        << std::string(c.text.begin(), c.text.end());
  }
}

TEST(GetEndingWildCardLengthTest, LeavesTheUnescapedPrefix) {
  struct Case {
    std::u16string text;
    char16_t escape;
    int32_t length;
    std::u16string prefix;
  };
  // The function cuts the ending run, removes the escapes from what is left and returns the new
  // length: "\ab%" becomes "ab" with length 2. A result of 0 has two meanings that only the text
  // tells apart: "%%" is emptied because nothing stood before the run, while "ab%c" has no run at
  // its end and stays as it was.
  const Case cases[] = {
      {u"abc%%", 0, 3, u"abc"},
      {u"abc%", u'\\', 3, u"abc"},
      {u"ab\\%%", u'\\', 3, u"ab%"},
      {u"a\\_b%", u'\\', 3, u"a_b"},
      {u"a\\\\b%", u'\\', 3, u"a\\b"},
      {u"\\ab%", u'\\', 2, u"ab"},
      {u"ab\\%%", 0, 3, u"ab\\"},
      {u"%%", 0, 0, u""},
      {u"abc", u'\\', 0, u"abc"},
      {u"ab%c", u'\\', 0, u"ab%c"},
      {u"", u'\\', 0, u""},
  };
  for (const Case& c : cases) {
    // Works on a copy, because the call rewrites its argument and the cases are const.
    std::u16string text = c.text;
    EXPECT_EQ(GetEndingWildCardLength(text, u'%', c.escape), c.length)
        << std::string(c.text.begin(), c.text.end());
    EXPECT_EQ(text, c.prefix) << std::string(c.text.begin(), c.text.end());
  }
  std::u16string word = u"data**";
  EXPECT_EQ(GetEndingWildCardLength(word, u'*', 0), 4);
  EXPECT_EQ(word, u"data");
}

}  // namespace
}  // namespace cvl
