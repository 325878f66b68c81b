#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "foundation/cvlchars.h"

namespace cvl {
namespace {

TEST(CharSetTest, NewSetIsEmpty) {
  const TCVLCharSet set;
  EXPECT_EQ(set.GetBitCount(), 256);
  EXPECT_EQ(set.GetAsString(), u"");
  for (unsigned c = 0; c < 65536; c += 97) EXPECT_FALSE(set.CharInSet(static_cast<char16_t>(c))) << c;
  EXPECT_FALSE(set.CharInSet(u'\xffff'));
  EXPECT_FALSE(set.CharInSet('\xff'));
}

TEST(CharSetTest, AddRemoveAndGrowth) {
  TCVLCharSet set;
  set.AddChar(1000);
  EXPECT_GE(set.GetBitCount(), 1001);
  EXPECT_TRUE(set.CharInSet(u'\u03e8'));
  EXPECT_FALSE(set.CharInSet(u'\u03e7'));
  set.AddChar(0);
  set.AddChar(0xFFFF);
  EXPECT_TRUE(set.CharInSet(u'\0'));
  EXPECT_TRUE(set.CharInSet(u'\xffff'));
  EXPECT_EQ(set.GetAsString(), std::u16string(u"\0\u03e8\uffff", 3));
  set.RemoveChar(1000);
  EXPECT_FALSE(set.CharInSet(u'\u03e8'));
  EXPECT_EQ(set.GetBitCount(), 65536);  // the bit count never shrinks

  TCVLCharSet range;
  range.AddCharRange(u'A', u'C');
  EXPECT_EQ(range.GetAsString(), u"ABC");
  range.AddCharRange(u'z', u'x');  // reversed: nothing is added
  EXPECT_EQ(range.GetAsString(), u"ABC");
  range.RemoveChar(700);  // beyond the bit count: nothing changes
  EXPECT_EQ(range.GetBitCount(), 256);
  EXPECT_EQ(range.GetAsString(), u"ABC");
  range.RemoveChar(u'B');
  EXPECT_EQ(range.GetAsString(), u"AC");

  TCVLCharSet high;
  high.AddChar(0xE9);
  EXPECT_TRUE(high.CharInSet('\xE9'));  // a single-byte character is taken as its unsigned code
  EXPECT_FALSE(high.CharInSet('\x69'));
}

// The members of an engine-wide set below 256, as text.
std::u16string Members(const TCVLCharSet& set) {
  std::u16string result;
  for (unsigned c = 0; c < 256; ++c)
    if (set.CharInSet(static_cast<char16_t>(c))) result += static_cast<char16_t>(c);
  return result;
}

std::u16string Range(unsigned from, unsigned to) {
  std::u16string result;
  for (unsigned c = from; c <= to; ++c) result += static_cast<char16_t>(c);
  return result;
}

TEST(EngineCharSetTest, Members) {
  const std::u16string lettersAbove127 = u"\u0083\u008a\u008c\u008e\u009a\u009c\u009e\u009f" +
                                         Range(192, 214) + Range(216, 246) + Range(248, 255);
  const std::u16string letters = Range('A', 'Z') + Range('a', 'z');
  struct Case {
    const TCVLCharSet& set;
    std::u16string members;
  };
  const Case cases[] = {
      {DateFormatChars(), u"DMYdmy"},
      {TimeFormatChars(), u"HMNSZhmnsz"},
      {AMPMChars(), u"AMPamp"},
      {NonPrintableChars(), Range(0, 32)},
      {IdentifierChars(),
       u" #()-" + Range('0', '9') + Range('A', 'Z') + u"_" + Range('a', 'z') + lettersAbove127},
      {SecurityIdentifierChars(),
       u" ()-." + Range('0', '9') + Range('A', 'Z') + u"_" + Range('a', 'z') + lettersAbove127},
      {AlphaChars(), Range('A', 'Z') + u"_" + Range('a', 'z') + lettersAbove127},
      {LowerCaseChars(), Range('a', 'z') + Range(224, 246) + Range(248, 254)},
      {UpperCaseChars(), Range('A', 'Z') + Range(192, 214) + Range(216, 222)},
      {NumericChars(), Range('0', '9')},
      {WordChars(), letters + lettersAbove127},
      {LineFeedChars(), u"\n\r"},
      {ExponentChars(), u"Ee"},
      {SignChars(), u"+-"},
      {FormatSpecifierChars(), u"Ss"},
      {CommaTextChars(), Range(0, 32) + u","},
      {XMLTagChars(), u"/<>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Members(c.set), c.members);
    EXPECT_FALSE(c.set.CharInSet(u'\u0100'));  // nothing from U+0100 up
    EXPECT_FALSE(c.set.CharInSet(u'\uffff'));
  }
}

TEST(EngineCharSetTest, EveryCodeBelow256IsWordDigitOrSeparator) {
  for (unsigned c = 0; c < 256; ++c) {
    const auto ch = static_cast<char16_t>(c);
    const int kinds = int{WordChars().CharInSet(ch)} + int{NumericChars().CharInSet(ch)} +
                      int{WordSeparatorChars().CharInSet(ch)};
    EXPECT_EQ(kinds, 1) << c;
  }
  for (const unsigned c : {0u, 47u, 64u, 96u, 130u, 215u, 247u})
    EXPECT_TRUE(WordSeparatorChars().CharInSet(static_cast<char16_t>(c))) << c;
  EXPECT_FALSE(WordSeparatorChars().CharInSet(u'\u0100'));
}

TEST(EngineCharSetTest, CaseClassesAgreeWithTheMaps) {
  for (unsigned c = 0; c < 256; ++c) {
    const auto ch = static_cast<char16_t>(c);
    if (UpperCaseChars().CharInSet(ch)) {
      EXPECT_EQ(LowerCharMap[c], c + 32) << c;
    }
    if (LowerCaseChars().CharInSet(ch)) {
      EXPECT_EQ(UpperCharMap[c], c - 32) << c;
    }
  }
}

TEST(CaseMapTest, PairsInBothDirections) {
  struct Pair {
    unsigned lower;
    unsigned upper;
  };
  const Pair pairs[] = {
      {'a', 'A'}, {'z', 'Z'}, {224, 192}, {246, 214}, {248, 216},
      {254, 222}, {154, 138}, {156, 140}, {158, 142}, {255, 159},  // the Windows-1252 letter pairs
  };
  for (const Pair& p : pairs) {
    EXPECT_EQ(UpperCharMap[p.lower], p.upper) << p.lower;
    EXPECT_EQ(LowerCharMap[p.upper], p.lower) << p.upper;
    EXPECT_EQ(UpperAnsiCharMap[p.lower], p.upper) << p.lower;
    EXPECT_EQ(LowerAnsiCharMap[p.upper], p.lower) << p.upper;
    // An upper-case letter stays upper, a lower-case one stays lower.
    EXPECT_EQ(UpperCharMap[p.upper], p.upper) << p.upper;
    EXPECT_EQ(LowerCharMap[p.lower], p.lower) << p.lower;
  }
}

TEST(CaseMapTest, CodesWithoutPartnerMapToThemselves) {
  // Micro sign, multiplication and division signs, sharp s, the digits, the
  // underscore, and the neighbours of the letter ranges.
  const unsigned same[] = {181, 215, 223, 247, '0', '9', '_', '@', '[', '`', '{', 191, 137, 139, 160};
  for (unsigned c : same) {
    EXPECT_EQ(UpperCharMap[c], c) << c;
    EXPECT_EQ(LowerCharMap[c], c) << c;
    EXPECT_EQ(UpperAnsiCharMap[c], c) << c;
    EXPECT_EQ(LowerAnsiCharMap[c], c) << c;
  }
}

TEST(CaseMapTest, CodeUnitsFrom256UpAreNeverMapped) {
  for (unsigned c = 256; c < 65536; ++c) {
    ASSERT_EQ(UpperCharMap[c], c) << c;
    ASSERT_EQ(LowerCharMap[c], c) << c;
  }
}

// Searches ignoring case through an index kept in the order of the exact
// texts rely on this: the code units that one code unit equals ignoring
// case run from its upper-case form to its lower-case form, so every text
// equal to x ignoring case lies between x with its letters upper-cased and
// x with them lower-cased. (The byte maps agree with these below 256.)
TEST(CaseMapTest, EachCaseClassRunsFromItsUpperToItsLowerForm) {
  std::vector<unsigned> lowest(65536, 65536);
  std::vector<unsigned> highest(65536, 0);
  for (unsigned c = 0; c < 65536; ++c) {
    const unsigned folded = UpperCharMap[c];
    lowest[folded] = std::min(lowest[folded], c);
    highest[folded] = std::max(highest[folded], c);
  }
  for (unsigned c = 0; c < 65536; ++c) {
    const unsigned folded = UpperCharMap[c];
    ASSERT_EQ(lowest[folded], folded) << c;
    ASSERT_EQ(highest[folded], LowerCharMap[c]) << c;
  }
}

TEST(CaseMapTest, ByteMapsAgreeWithCodeUnitMapsBelow256) {
  for (unsigned c = 0; c < 256; ++c) {
    EXPECT_EQ(UpperAnsiCharMap[c], UpperCharMap[c]) << c;
    EXPECT_EQ(LowerAnsiCharMap[c], LowerCharMap[c]) << c;
  }
}

}  // namespace
}  // namespace cvl
