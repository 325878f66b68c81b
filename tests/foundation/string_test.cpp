/*
 * Checks the free string functions on fixed inputs: formatting, comparing, searching, quoting, XML
 * escaping, changing case, replacing, trimming, padding and wrapping. Most tests hold a table of
 * inputs and expected results and run one loop over it, so a new edge case usually means a new
 * row. The tests share no state and can run in any order. Most functions hand back their result,
 * while Extract and AppendString change their arguments, so those two get fresh objects to work
 * on.
 */
#include <gtest/gtest.h>

#include "foundation/cvlstrbuilder.h"
#include "foundation/cvlstring.h"

namespace cvl {
namespace {

// Arguments fill the "%s" or "%S" placeholders from left to right. In "%%s" the first percent sign
// has no s behind it and stays as text, and the second one starts the placeholder, which gives
// "%x". Arguments without a placeholder are ignored.
TEST(FormatStringTest, Placeholders) {
  struct Case {
    std::u16string_view format;
    // An initializer_list does not own its elements. They live as long as the table because the
    // rows are initialised in place; a Case copied out to outlive the table would refer to dead
    // elements.
    std::initializer_list<std::u16string_view> args;
    std::u16string_view expected;
  };
  const Case cases[] = {
      {u"Table %s not found in %s", {u"A", u"B"}, u"Table A not found in B"},
      {u"100%% %s", {u"x"}, u"100%% x"},  // "%%" is no escape
      {u"%%s", {u"x"}, u"%x"},
      {u"%s", {u"%s"}, u"%s"},  // inserted text is not rescanned
      {u"%S", {u"y"}, u"y"},
      {u"%d and %s", {u"z"}, u"%d and z"},
      {u"end %", {u"z"}, u"end %"},
      {u"%s%s", {u"a", u"b"}, u"ab"},
      {u"no placeholder", {u"ignored"}, u"no placeholder"},
      {u"%s and %s", {u"one"}, u"one and %s"},  // a surplus placeholder stays as it is
      {u"%s", {}, u"%s"},
      {u"", {u"x"}, u""},
      {u"\u00e9%s\u0101", {u"\u20ac"}, u"\u00e9\u20ac\u0101"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatString(c.format, c.args), c.expected);
}

// Both pairs of functions ignore trailing blanks and differ only in how they treat case. In each
// row a "same" flag is true exactly when the matching comparison is 0, and a new row must keep to
// that.
TEST(SameStringTest, CaseAndTrailingBlanks) {
  struct Case {
    std::u16string_view s1;
    std::u16string_view s2;
    bool same;
    bool sameSensitive;
    int32_t compare;
    int32_t compareSensitive;
  };
  // The tab row shows that trailing blanks are dropped, not added to the shorter text: padding
  // "abc" with a blank would compare 9 with 32 and give -1, but 1 is expected. U+00FF folds to
  // U+009F, the same pair that UpperCaseString uses.
  const Case cases[] = {
      {u"abc", u"ABC   ", true, false, 0, 1},
      {u"abc", u"abc  ", true, true, 0, 0},
      {u" abc", u"abc", false, false, -1, -1},  // leading blanks count
      {u"", u"   ", true, true, 0, 0},
      {u"abc\t", u"abc", false, false, 1, 1},  // only U+0020 is a blank
      {u"a", u"_", false, false, -1, 1},       // 'A' (65) < '_' (95) < 'a' (97)
      {u"ab", u"abc", false, false, -1, -1},
      {u"\u00e9cole", u"\u00c9COLE", true, false, 0, 1},
      {u"\u0101", u"\u0100", false, false, 1, 1},  // above U+00FF nothing folds
      {u"\u00ff", u"\u009f", true, false, 0, 1},
      {u"abc", u"abd", false, false, -1, -1},    // one length, the last unit differs
      {u"Ab c ", u"aB C", true, false, 0, -1},   // inner blanks count, trailing ones not
      {u"ab  ", u"ab c", false, false, -1, -1},  // trailing blanks before a unit count
      {u"zzzzzzz", u"ZZZZZZZ  ", true, false, 0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameString(c.s1, c.s2), c.same);
    EXPECT_EQ(SameStringSensitive(c.s1, c.s2), c.sameSensitive);
    EXPECT_EQ(CompareString(c.s1, c.s2), c.compare);
    // Swapping the arguments must flip the sign, so each row also covers the opposite order
    // without a row of its own.
    EXPECT_EQ(CompareString(c.s2, c.s1), -c.compare);
    EXPECT_EQ(CompareStringSensitive(c.s1, c.s2), c.compareSensitive);
    EXPECT_EQ(CompareStringSensitive(c.s2, c.s1), -c.compareSensitive);
  }
}

}  // namespace
}  // namespace cvl

namespace cvl {
namespace {

// A result of 0 means "not found", which is free for that use because positions start at 1. An
// empty search text also counts as not found.
TEST(StringSearchTest, PositionsCountFromOne) {
  struct Case {
    std::u16string_view sub;
    std::u16string_view s;
    int32_t pos;
    int32_t rpos;
    int32_t occurs;
  };
  // The last position is found independently of the counting: in "aaa" the last "aa" starts at 2
  // and overlaps the first, yet only one occurrence is counted. RPos, too, counts from the start
  // of the text, so "an" in "banana" gives 4.
  const Case cases[] = {
      {u"a", u"banana", 2, 6, 3}, {u"an", u"banana", 2, 4, 2},
      {u"aa", u"aaaa", 1, 3, 2},  // occurrences do not overlap
      {u"aa", u"aaa", 1, 2, 1},   {u"x", u"banana", 0, 0, 0},
      {u"", u"banana", 0, 0, 0},  {u"banana!", u"banana", 0, 0, 0},
      {u"a", u"", 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StringPos(c.sub, c.s), c.pos) << std::u16string(c.sub).size();
    EXPECT_EQ(RPos(c.sub, c.s), c.rpos);
    EXPECT_EQ(Occurs(c.sub, c.s), c.occurs);
  }
}

// Lengths are in code units of the argument's type: the two bytes that encode one accented letter
// in UTF-8 count as 2. StringSize counts bytes instead, so three 16-bit units give 6.
TEST(StringSearchTest, LengthsAndTrailingBlanks) {
  EXPECT_EQ(StringLength(u"a\U0001F600"), 3);  // a surrogate pair is two code units
  EXPECT_EQ(UnicodeStringLength(u"ab"), 2);
  EXPECT_EQ(AnsiStringLength("\xC3\xA9"), 2);
  EXPECT_EQ(StringSize(u"abc"), 6);
  EXPECT_EQ(TrimmedStringLength(u"ab  "), 2);
  EXPECT_EQ(TrimmedStringLength(u"   "), 0);
  EXPECT_EQ(TrimmedStringLength(u"ab\t"), 3);  // only the blank is trimmed
  const char16_t wide[] = u"ab  cd";
  EXPECT_EQ(TrimmedStringLength(wide, 4), 2);  // a buffer is trimmed within the given length
  // With length 5 the trimming drops the last blank and stops at the NUL, which leaves 4, although
  // two more blanks stand before it. With length 3 both blanks go and 1 is left.
  const uint8_t bytes[] = {'a', 0x20, 0x20, 0x00, 0x20};
  EXPECT_EQ(TrimmedStringLength(bytes, 3), 1);
  EXPECT_EQ(TrimmedStringLength(bytes, 5), 4);  // NUL is not a blank
  // A negative length is treated as an empty buffer.
  EXPECT_EQ(TrimmedStringLength(bytes, -1), 0);
}

// QuotedString doubles the inner quotes and adds the outer pair, ExpandQuotes only doubles, and
// ConvertQuotes turns pairs back into single quotes.
TEST(QuotingTest, QuotesAndLiterals) {
  EXPECT_EQ(QuotedString(u"", u'\''), u"''");
  EXPECT_EQ(QuotedString(u"a'b", u'\''), u"'a''b'");
  EXPECT_EQ(QuotedString(u"it's", u'\''), u"'it''s'");
  EXPECT_EQ(QuotedString(u"a\"b", u'"'), u"\"a\"\"b\"");
  EXPECT_EQ(ExpandQuotes(u'\'', u"a'b"), u"a''b");
  EXPECT_EQ(ExpandQuotes(u'\'', u"''"), u"''''");

  struct Case {
    std::u16string_view in;
    std::u16string_view out;
  };
  // Pairs are taken from the left and an unpaired quote is kept: three quotes are one pair plus
  // one single, so two remain. One quote and two quotes both give one, so the input can't always
  // be told from the result.
  const Case convertQuotes[] = {
      {u"''''", u"''"},       {u"'''", u"''"}, {u"''", u"'"},    {u"'", u"'"},
      {u"a''b''c", u"a'b'c"}, {u"", u""},      {u"abc", u"abc"},
  };
  for (const Case& c : convertQuotes) EXPECT_EQ(ConvertQuotes(u'\'', c.in), c.out);

  // A control character closes the quoted part, is written as a decimal code and opens a new part,
  // which explains the empty quotes at either end. In the source, a hex escape swallows every hex
  // digit behind it; the x after \x01 is none, but a letter from a to f there would change the
  // character.
  const Case literals[] = {
      {u"", u"''"},
      {u"it's", u"'it''s'"},
      {u"a\tb", u"'a'+#9+'b'"},
      {u"\x01x", u"''+#1+'x'"},
      {u"x\x1f", u"'x'+#31+''"},
      {u"a\r\nb", u"'a\r\nb'"},  // CR and LF stay as they are
      {u"\x0b\x0c", u"''+#11+''+#12+''"},
      {u"\u00e9", u"'\u00e9'"},
  };
  for (const Case& c : literals) EXPECT_EQ(ConvertToLiteral(c.in), c.out);
}

// Five characters are escaped: ampersand, less-than, greater-than, quote and apostrophe. Others,
// such as a tab or an accented letter, pass through unchanged.
TEST(QuotingTest, XMLEscapes) {
  EXPECT_EQ(EscapeXMLString(u"a<b & 'c'"), u"a&lt;b &amp; &apos;c&apos;");
  EXPECT_EQ(EscapeXMLString(u"\"x\">"), u"&quot;x&quot;&gt;");
  EXPECT_EQ(EscapeXMLString(u"\u00e9\t"), u"\u00e9\t");

  struct Case {
    std::u16string_view in;
    std::u16string_view out;
  };
  // Once an entity name matches, one more unit is skipped whatever it is, so the x of "&ampx" is
  // lost. Names are matched in lower case only, and an ampersand that starts no known name is
  // copied as text.
  const Case cases[] = {
      {u"a&lt;b &amp; &apos;c&apos;", u"a<b & 'c'"},
      {u"&quot;&gt;", u"\">"},
      {u"&ampx", u"&"},  // the place of the semicolon is dropped unexamined
      {u"AT&T", u"AT&T"},
      {u"x&", u"x&"},
      {u"&lt", u"<"},  // an entity cut by the end of the text
      {u"&am", u"&am"},
      {u"&&amp;", u"&&"},
      {u"&amp;lt;", u"&lt;"},  // the replacement is not rescanned
      {u"&LT;", u"&LT;"},
  };
  for (const Case& c : cases) EXPECT_EQ(UnEscapeXMLString(c.in), c.out);

  // The text already contains an entity. Escaping turns its "&amp;" into "&amp;amp;", and one pass
  // of unescaping must take off exactly one level.
  const std::u16string_view roundTrip = u"<a b='1' c=\"&amp;\">\u00e9</a>";
  EXPECT_EQ(UnEscapeXMLString(EscapeXMLString(roundTrip)), roundTrip);
}

TEST(CaseStringTest, UpperAndProperCase) {
  // Units are mapped one to one, so the length stays the same: U+00DF does not grow into two
  // letters, and U+0101 lies outside the folded range.
  EXPECT_EQ(UpperCaseString(u"abc \u00e9\u00ff\u0101\u00df"), u"ABC \u00c9\u009f\u0101\u00df");

  struct Case {
    std::u16string_view in;
    std::u16string_view out;
  };
  // Only the first unit of each word is raised; the others keep their case, so "mIxed" becomes
  // "MIxed". A digit belongs to the word, which is why "3rd" stays as it is, while an underscore,
  // hyphen or slash starts a new one.
  const Case cases[] = {
      {u"lock_type", u"Lock_Type"},
      {u"3rd row", u"3rd Row"},
      {u"\u00c9COLE \u00e9lan", u"\u00c9COLE \u00c9lan"},
      {u"x-y/z", u"X-Y/Z"},
      {u"a\u0101b c", u"A\u0101b C"},  // units from 256 up are word characters
      {u"\u00d7a", u"\u00d7A"},        // the multiplication sign separates words
      {u"mIxed", u"MIxed"},
      {u"", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(ProperCaseString(c.in), c.out);
}

TEST(ReplaceTest, ReplaceStringAndWord) {
  struct Case {
    std::u16string_view s;
    std::u16string_view oldPattern;
    std::u16string_view newPattern;
    bool caseInsensitive;
    std::u16string_view out;
  };
  // The search goes on behind each replaced match, so "aaaa" holds two matches of "aa". Ignoring
  // case affects only the matching: the text around a match keeps its own case.
  const Case cases[] = {
      {u"a-b-c", u"-", u"+", false, u"a+b+c"},
      {u"aaa", u"a", u"aa", false, u"aaaaaa"},  // the replacement is not rescanned
      {u"aaaa", u"aa", u"b", false, u"bb"},
      {u"UNI_ci_Ai", u"_CI", u"", true, u"UNI_Ai"},
      {u"UNI_ci", u"_CI", u"", false, u"UNI_ci"},
      {u"abc", u"", u"x", false, u"abc"},  // an empty pattern changes nothing
      {u"", u"a", u"b", false, u""},
      {u"\u00e9t\u00c9", u"\u00e9", u"e", true, u"ete"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReplaceString(c.s, c.oldPattern, c.newPattern, c.caseInsensitive), c.out);

  // The old word only supplies the number of units to remove, and the position counts from 1. With
  // "zz" at 3 in "a.x+1", the two units "x+" go and "a.y1" remains.
  struct WordCase {
    std::u16string_view s;
    std::u16string_view oldWord;
    int32_t position;
    std::u16string_view newWord;
    std::u16string_view out;
  };
  const WordCase words[] = {
      {u"a.x+1", u"x", 3, u"yy", u"a.yy+1"},
      {u"a.x+1", u"zz", 3, u"y", u"a.y1"},  // the old text is not compared
      {u"abc", u"xyz", 3, u"Q", u"abQ"},    // cut at the end of the text
      {u"abc", u"x", 4, u"Q", u"abcQ"},     // just behind the end
      {u"abc", u"x", 1, u"", u"bc"},
      {u"abc", u"x", 0, u"Q", u"abc"},  // positions outside the text change nothing
      {u"abc", u"x", 5, u"Q", u"abc"},
      {u"abc", u"x", -7, u"Q", u"abc"},
  };
  for (const WordCase& c : words) EXPECT_EQ(ReplaceWord(c.s, c.oldWord, c.position, c.newWord), c.out);

  // A count of zero or less gives an empty text.
  EXPECT_EQ(Replicate(u"ab", 3), u"ababab");
  EXPECT_EQ(Replicate(u"ab", 0), u"");
  EXPECT_EQ(Replicate(u"ab", -2), u"");
}

TEST(TrimTest, CharactersAndPatterns) {
  EXPECT_EQ(LTrimString(u"xxxa", u'x'), u"a");
  EXPECT_EQ(LTrimString(u"xxx", u'x'), u"");
  EXPECT_EQ(RTrimString(u"axxx", u'x'), u"a");
  EXPECT_EQ(RTrimString(u"xxx", u'x'), u"");
  EXPECT_EQ(AllTrimString(u"xaxbx", u'x'), u"axb");

  struct Case {
    std::u16string_view s;
    std::u16string_view pattern;
    std::u16string_view left;
    std::u16string_view right;
    std::u16string_view all;
  };
  // The two ends are matched separately: "aab" does not start with "ab" but ends with it, so only
  // the right side shrinks. An empty pattern must count as no match, since removing it would never
  // shorten the text.
  const Case cases[] = {
      {u"ababx", u"ab", u"x", u"ababx", u"x"},
      {u"abab", u"ab", u"", u"", u""},
      {u"aab", u"ab", u"aab", u"a", u"a"},  // whole copies only
      {u"abxab", u"ab", u"xab", u"abx", u"x"},
      {u"abc", u"", u"abc", u"abc", u"abc"},
      {u"", u"ab", u"", u"", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LTrimString(c.s, c.pattern), c.left);
    EXPECT_EQ(RTrimString(c.s, c.pattern), c.right);
    EXPECT_EQ(AllTrimString(c.s, c.pattern), c.all);
  }
}

// The order matters: outer blanks go first, then whole CR LF pairs, however many there are. Blanks
// that come to light after the second step stay.
TEST(TrimTest, TrimStringTrimsBlanksThenLineBreaksOnce) {
  struct Case {
    std::u16string_view in;
    std::u16string_view out;
  };
  const Case cases[] = {
      {u"  \r\n\r\nabc\r\n  ", u"abc"},
      {u"\tabc", u"\tabc"},  // a tab is not trimmed
      {u"x \r\n", u"x "},    // a blank inside the line breaks survives
      {u"\r\n x \r\n", u" x "},
      {u"\rabc\n", u"\rabc\n"},  // a lone CR or LF is not trimmed
      {u"   ", u""},
      {u"", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(TrimString(c.in), c.out);
}

TEST(PadTest, PadsAndCopies) {
  // PadL gives exactly the requested length and keeps the left part when it cuts. PadInteger and
  // PadDecimal only ever add, so a longer number passes unchanged.
  EXPECT_EQ(PadL(u"abcdef", 3, u'0'), u"abc");
  EXPECT_EQ(PadL(u"ab", 4, u'*'), u"**ab");
  EXPECT_EQ(PadL(u"ab", 0, u'*'), u"");
  EXPECT_EQ(PadL(u"ab", -1, u'*'), u"");
  EXPECT_EQ(PadInteger(u"-5", 3), u"0-5");
  EXPECT_EQ(PadInteger(u"12345", 3), u"12345");
  EXPECT_EQ(PadInteger(u"7", -3), u"7");
  // Without a separator in the text, one is added before the zeros.
  EXPECT_EQ(PadDecimal(u"12", 2, u'.'), u"12.00");
  EXPECT_EQ(PadDecimal(u"1.2345", 2, u'.'), u"1.2345");
  EXPECT_EQ(PadDecimal(u"1.5", 3, u'.'), u"1.500");
  EXPECT_EQ(PadDecimal(u"1.2.5", 2, u'.'), u"1.2.50");  // the last separator counts
  EXPECT_EQ(PadDecimal(u"1,5", 2, u','), u"1,50");
  EXPECT_EQ(RCopy(u"abc", 5), u"abc");
  EXPECT_EQ(RCopy(u"abc", 2), u"bc");
  EXPECT_EQ(RCopy(u"abc", 0), u"");
  EXPECT_EQ(RCopy(u"abc", -1), u"");

  struct Case {
    std::u16string_view s;
    std::u16string_view separator;
    std::u16string_view head;
    std::u16string_view rest;
  };
  const Case cases[] = {
      {u"a-b-c", u"-", u"a", u"b-c"}, {u"abc", u"-", u"abc", u""}, {u"-x", u"-", u"", u"x"},
      {u"a::b", u"::", u"a", u"b"},   {u"", u"-", u"", u""},
  };
  for (const Case& c : cases) {
    // Extract cuts the head and the separator off its first argument, so it needs a copy that can
    // change. If the separator is absent, the whole text becomes the head and nothing is left.
    std::u16string s(c.s);
    // The old value shows that head is overwritten even when the extracted part is empty.
    std::u16string head = u"stale";
    Extract(s, c.separator, head);
    EXPECT_EQ(head, c.head);
    EXPECT_EQ(s, c.rest);
  }
}

TEST(WrapStringTest, BreaksAtTheLastBreakCharacter) {
  struct Case {
    std::u16string_view s;
    int32_t maxLength;
    bool forceBreak;
    std::u16string_view out;
  };
  // A break character is replaced by the break text, so it disappears from the output. A forced
  // break instead comes after limit plus one units and removes nothing: with limit 5, "abcdefgh"
  // splits into 6 and 2 units.
  const Case cases[] = {
      {u"aaa bbb ccc", 5, false, u"aaa|bbb|ccc"},
      {u"abcde fg", 5, false, u"abcde|fg"},  // the blank at the limit becomes the break
      {u"abcde fg", 5, true, u"abcde |fg"},
      {u"ab,cdefg", 5, false, u"ab|cdefg"},  // a comma is a break character too
      {u"abcdefgh", 5, false, u"abcdefgh"},  // no break character, no forced break
      {u"abcdefgh", 5, true, u"abcdef|gh"},
      {u"a b\ncccccccc", 5, false, u"a b\ncccccccc"},  // a break character of an earlier line is not used
      {u"abc", 5, false, u"abc"},
      {u"", 5, true, u""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WrapString(c.s, u"|", u" ,", c.maxLength, c.forceBreak), c.out) << c.maxLength;

  // The parentheses matter: with braces this would be a text of two characters, not 100. With
  // limit 80 the forced break leaves 81 and 19 units.
  const std::u16string hundred(100, u'x');
  EXPECT_EQ(WrapString(hundred, u"\r\n", u" ,", 80, false), hundred);
  EXPECT_EQ(WrapString(hundred, u"\r\n", u" ,", 80, true),
            std::u16string(81, u'x') + u"\r\n" + std::u16string(19, u'x'));
}

TEST(AppendStringTest, SeparatorOnlyBetweenItems) {
  TCVLStringBuilder builder;
  AppendString(u"a", builder, u", ");
  AppendString(u"b", builder, u", ");
  // An empty item still gets its separator, because the builder already holds text; hence the
  // trailing ", ".
  AppendString(u"", builder, u", ");
  EXPECT_EQ(builder.ToString(), u"a, b, ");
}

}  // namespace
}  // namespace cvl
