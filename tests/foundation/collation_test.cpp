/*
 * Checks string comparison, case mapping, the flag bits of a collation identifier, collation names
 * and the lookup of locales. An identifier is one 32-bit number: bits 20 to 23 hold the
 * insensitivity flags, and the bits that remain once these are cleared select the locale.
 * Comparison yields -1, 0 or 1 from code units or bytes, whatever the identifier says. Names are
 * built from a locale's name plus flag suffixes and taken apart again, and lookups treat locale 0
 * as present even when the list passed in is empty.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "foundation/cvlcollation.h"
#include "foundation/cvlconsts.h"

namespace cvl {
namespace {

// A partial length of 0 compares whole strings and ignores trailing blanks. A positive one looks
// at no more than that many units of each string and counts blanks: at 3, "abcx" equals "abcy",
// while "ab" is shorter than "abc" and sorts first.
TEST(CompareStringsTest, OrdinalWithPartialLengthAndCase) {
  struct Case {
    std::u16string_view s1;
    std::u16string_view s2;
    int32_t partialLength;
    bool caseInsensitive;
    int32_t expected;
  };
  // A literal converts to a view that ends at its first NUL, so the plain u"a\0" is just "a"; the
  // explicit length of 2 is what brings the NUL into the comparison.
  const Case cases[] = {
      {u"ABC", u"abc", 0, true, 0},
      {u"ABC", u"abc", 0, false, -1},
      {u"a", u"_", 0, true, -1},  // folded 'A' (65) before '_' (95)
      {u"a", u"_", 0, false, 1},  // 'a' (97) after '_'
      {u"abc", u"abc   ", 0, false, 0},
      {u"abc", u"abc   ", 6, false, -1},  // trailing blanks count in a partial comparison
      {u"abc", u"abd", 2, false, 0},
      {u"ab", u"abc", 3, false, -1},
      {u"abc", u"ab", 3, false, 1},
      {u"abcx", u"abcy", 3, false, 0},
      {u"", u"   ", 0, false, 0},
      {u" a", u"a", 0, false, -1},  // leading blanks always count
      {u"a\t", u"a", 0, false, 1},  // only U+0020 is a blank
      {u"a\0", u"a", 0, false, 0},
      {std::u16string_view(u"a\0", 2), u"a", 0, false, 1},  // nor is NUL
      {u"\u00e9", u"\u00c9", 0, true, 0},
      {u"\u00e9", u"\u00c9", 0, false, 1},
      {u"\u0101", u"\u0100", 0, true, 1},  // nothing above U+00FF folds
      {u"\u00ff", u"\u009f", 0, true, 0},  // the Windows-1252 pair
      {u"\u00df", u"SS", 0, true, 1},
      {u"\uffff", u"a", 0, false, 1},  // code units compare unsigned
      {u"abc", u"abcd", 0, true, -1},
      {u"abc", u"abd", -1, false, 0},  // a negative partial length compares nothing
  };
  for (const Case& c : cases) {
    const auto l1 = static_cast<int32_t>(c.s1.size());
    const auto l2 = static_cast<int32_t>(c.s2.size());
    EXPECT_EQ(CompareStringsOrdinal(c.s1, c.s2, c.partialLength, c.caseInsensitive), c.expected)
        << c.partialLength;
    // The overload with pointers and lengths has to agree with the one that takes views.
    EXPECT_EQ(CompareStringsOrdinal(c.s1.data(), l1, c.s2.data(), l2, c.partialLength, c.caseInsensitive),
              c.expected);
    // The collation never changes a result.
    for (const int32_t collation : {0, 1 << 20, 0x00F00000, 12345})
      EXPECT_EQ(CompareStrings(collation, c.s1, c.s2, c.partialLength, c.caseInsensitive), c.expected);
    // Exchanging the operands must negate the result; otherwise sorting with this comparison would
    // have no consistent order.
    if (c.partialLength == 0) {
      EXPECT_EQ(CompareStringsOrdinal(c.s2, c.s1, 0, c.caseInsensitive), -c.expected);
    }
  }
}

TEST(CompareStringsTest, ByteStringsUseTheByteMap) {
  struct Case {
    std::string_view s1;
    std::string_view s2;
    int32_t partialLength;
    bool caseInsensitive;
    int32_t expected;
  };
  const Case cases[] = {
      {"ABC", "abc", 0, true, 0},  {"ABC", "abc", 0, false, -1}, {"ab  ", "ab", 0, false, 0},
      {"ab  ", "ab", 4, false, 1}, {"\xE9", "\xC9", 0, true, 0}, {"\xFF", "\x9F", 0, true, 0},
      {"\xE9", "a", 0, false, 1},  // bytes compare unsigned
  };
  for (const Case& c : cases) {
    // As uint8_t the byte 0xE9 is 233 and sorts after 'a' (97); as a signed char it would be -23
    // and sort before it.
    const auto* p1 = reinterpret_cast<const uint8_t*>(c.s1.data());
    const auto* p2 = reinterpret_cast<const uint8_t*>(c.s2.data());
    const auto l1 = static_cast<int32_t>(c.s1.size());
    const auto l2 = static_cast<int32_t>(c.s2.size());
    EXPECT_EQ(CompareStringsOrdinal(p1, l1, p2, l2, c.partialLength, c.caseInsensitive), c.expected);
    EXPECT_EQ(CompareStrings(7, p1, l1, p2, l2, c.partialLength, c.caseInsensitive), c.expected);
  }
}

// Long texts are passed eight bytes at a time: a difference at any place,
// of case or of a unit, in either kind of text, decides as a comparison
// unit by unit does.
TEST(CompareStringsTest, LongTextsDecideAtTheirFirstDifference) {
  // A plain model of the comparison: the first differing unit decides, and with an equal common
  // part the longer text is greater. It has no rule for trailing blanks because no text built
  // below contains a blank.
  const auto expected = [](const auto& S1, const auto& S2, bool CaseInsensitive, const auto& Fold) {
    const size_t n = std::min(S1.size(), S2.size());
    for (size_t i = 0; i < n; ++i) {
      const auto c1 = CaseInsensitive ? Fold(S1[i]) : S1[i];
      const auto c2 = CaseInsensitive ? Fold(S2[i]) : S2[i];
      if (c1 != c2) return c1 > c2 ? 1 : -1;
    }
    return S1.size() == S2.size() ? 0 : (S1.size() > S2.size() ? 1 : -1);
  };
  const std::u16string base = u"/tmp/cvlbench/closing/Bench/orders.CVLTbl-and-some-more";
  const std::string bytes = "/tmp/cvlbench/closing/Bench/orders.CVLTbl-and-some-more";
  // Eight bytes are four UTF-16 units or eight byte characters. Taking each length with each place
  // puts the difference at every offset inside such a step, and also in the shorter rest after the
  // last full one.
  for (size_t length = 1; length <= base.size(); ++length) {
    for (size_t at = 0; at < length; ++at) {
      for (const bool caseInsensitive : {false, true}) {
        SCOPED_TRACE(testing::Message() << length << " " << at << " " << caseInsensitive);
        std::u16string changed = base.substr(0, length);
        std::u16string upper = changed;
        // Raises one unit by 1, so the case-sensitive answer must come from exactly this place.
        changed[at] = static_cast<char16_t>(changed[at] + 1);
        // Differs from the base in the case of one unit at most, so the texts are equal once case
        // is ignored. Where the unit is no lower-case letter, nothing changes and both answers are
        // 0.
        upper[at] = UpperStringOrdinal(upper.substr(at, 1))[0];
        // A true prefix of the base, empty when the place is 0, which lets the lengths decide.
        const std::u16string shorter = base.substr(0, at);
        const auto fold = [](char16_t c) { return UpperStringOrdinal(std::u16string(1, c))[0]; };
        for (const std::u16string& other : {changed, upper, shorter}) {
          const std::u16string same = base.substr(0, length);
          EXPECT_EQ(CompareStringsOrdinal(same, other, 0, caseInsensitive),
                    expected(same, other, caseInsensitive, fold));
          EXPECT_EQ(CompareStringsOrdinal(other, same, 0, caseInsensitive),
                    expected(other, same, caseInsensitive, fold));
        }
        std::string changedBytes = bytes.substr(0, length);
        // Lowers the byte by 1, the opposite direction to the UTF-16 variant, so the changed text
        // sorts first when case counts.
        changedBytes[at] = static_cast<char>(changedBytes[at] - 1);
        const std::string sameBytes = bytes.substr(0, length);
        // Folding ASCII is enough here, as no byte exceeds 127. For the same reason the model may
        // compare plain char, whose sign differs between platforms.
        const auto foldByte = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
        EXPECT_EQ(CompareStringsOrdinal(reinterpret_cast<const uint8_t*>(sameBytes.data()),
                                        static_cast<int32_t>(length),
                                        reinterpret_cast<const uint8_t*>(changedBytes.data()),
                                        static_cast<int32_t>(length), 0, caseInsensitive),
                  expected(sameBytes, changedBytes, caseInsensitive, foldByte));
      }
    }
  }
}

TEST(CompareStringsTest, BuffersAreComparedWithinTheirLengths) {
  // Both arrays go on after the third unit with text that differs, so reading past the given
  // lengths would spoil the equality expected first.
  const char16_t row[] = u"abcXYZ";
  const char16_t key[] = u"ABCdef";
  EXPECT_EQ(CompareStrings(0, row, 3, key, 3, 0, true), 0);
  EXPECT_EQ(CompareStrings(0, row, 3, key, 6, 0, true), -1);
  EXPECT_EQ(CompareStrings(0, row, -5, key, 0, 0, false), 0);  // a negative length counts as 0
  // The cast selects the UTF-16 overload, since a bare nullptr would suit the byte overload as
  // well. With a length of 0 a null pointer is accepted.
  EXPECT_EQ(CompareStringsOrdinal(static_cast<const char16_t*>(nullptr), 0, nullptr, 0, 0, false), 0);
}

// Mapping replaces unit by unit: sharp s stays one unit instead of becoming "SS", units above
// U+00FF stay as they are, and U+00D7, the multiplication sign, is left alone although it stands
// among the accented capitals.
TEST(CaseMappingTest, UpperAndLowerStrings) {
  EXPECT_EQ(UpperStringOrdinal(u"abc\u00e9\u00ff\u0101\u00df"), u"ABC\u00c9\u009f\u0101\u00df");
  EXPECT_EQ(LowerStringOrdinal(u"ABC\u00c9\u009f\u0100\u00d7"), u"abc\u00e9\u00ff\u0100\u00d7");
  EXPECT_EQ(UpperString(0x00F00000, u"x\u00e0"), u"X\u00c0");
  EXPECT_EQ(LowerString(1 << 20, u"X\u00c0"), u"x\u00e0");
  EXPECT_EQ(UpperStringOrdinal(u""), u"");
}

TEST(CollationFlagTest, FlagRoutines) {
  int32_t id = 0;
  // The constant is a bit number, not a mask: bit 20 gives 1 << 20 = 1,048,576.
  SetLocaleFlag(id, kCaseInsensitiveFlag);
  EXPECT_EQ(id, 1048576);
  EXPECT_TRUE(GetLocaleFlag(id, 20));
  EXPECT_FALSE(GetLocaleFlag(id, 21));
  // Bit 31 is the sign bit, so setting it turns the identifier negative; the flag routines must
  // still read and clear it.
  SetLocaleFlag(id, 31);
  EXPECT_TRUE(GetLocaleFlag(id, 31));
  EXPECT_LT(id, 0);
  ClearLocaleFlag(id, 31);
  EXPECT_EQ(id, 1048576);

  // Bit numbers outside 0..31 are ignored.
  SetLocaleFlag(id, 32);
  SetLocaleFlag(id, -1);
  ClearLocaleFlag(id, 40);
  EXPECT_EQ(id, 1048576);
  EXPECT_FALSE(GetLocaleFlag(id, 32));
  // In -1 every bit is set, so the false answer can come only from the check of the bit number.
  EXPECT_FALSE(GetLocaleFlag(-1, -1));

  int32_t dest = 1 << 20;
  // Copying adds the source's flags to those already set and does not replace them.
  CopyLocaleFlags(1 << 21, dest);
  EXPECT_EQ(dest, (1 << 20) | (1 << 21));
  int32_t other = 5;
  CopyLocaleFlags(0x7FFFFFFF, other);  // only bits 20 to 23 are copied
  EXPECT_EQ(other, 5 | 0x00F00000);

  // Bit 24 and locale 7 have to survive when bits 20 to 23 are cleared.
  int32_t withLocale = 0x01F00007;
  ClearLocaleFlags(withLocale);
  EXPECT_EQ(withLocale, 0x01000007);  // no other bits are masked
}

// Bits 20 to 23 add _CI, _AI, _KI and _WI in this order after the locale's name. A flag keeps its
// suffix even where an unknown character set leaves the name empty.
TEST(CollationNameTest, NamesFromIdentifiers) {
  const TCVLLocaleList none;
  struct Case {
    int32_t id;
    int32_t characterSet;
    std::u16string_view name;
  };
  const Case cases[] = {
      {0, 1, u"UNI"},
      {0, 0, u"ANSI"},
      {(1 << 20) | (1 << 21), 1, u"UNI_CI_AI"},
      {(1 << 20) | (1 << 21), 0, u"ANSI_CI_AI"},
      {0x00F00000, 1, u"UNI_CI_AI_KI_WI"},
      {(1 << 23) | (1 << 20), 1, u"UNI_CI_WI"},
      {1 << 22, 0, u"ANSI_KI"},
      {0, 2, u""},  // no built-in name for an unknown character set
      {1 << 20, 2, u"_CI"},
      {7, 1, u""},  // an unknown locale has no name
  };
  for (const Case& c : cases) EXPECT_EQ(GetCollationName(none, c.id, c.characterSet), c.name) << c.id;
}

// Each suffix is removed wherever it occurs, in any case and order, and what is left is the locale
// in its original spelling. Taking "_CI" out of "UN_CII" joins "UN" and "I" to "UNI".
TEST(CollationNameTest, ParseCollation) {
  struct Case {
    std::u16string_view text;
    std::u16string_view locale;
    bool ci, ai, ki, wi;
  };
  const Case cases[] = {
      {u"UNI_WI_CI", u"UNI", true, false, false, true},
      {u"UNI", u"UNI", false, false, false, false},
      {u"uni_ai_ci", u"uni", true, true, false, false},
      {u"ANSI_CI_AI_KI_WI", u"ANSI", true, true, true, true},
      {u"UN_CII", u"UNI", true, false, false, false},  // a suffix is found anywhere
      {u"UNI_CI_ci", u"UNI", true, false, false, false},
      {u"", u"", false, false, false, false},
      {u"XYZ_KI", u"XYZ", false, false, true, false},
  };
  for (const Case& c : cases) {
    // The outputs start with wrong values, so one that the call fails to write shows up: ai and wi
    // must be cleared when their suffix is absent.
    std::u16string locale = u"stale";
    bool ci = false, ai = true, ki = false, wi = true;
    ParseCollation(c.text, locale, ci, ai, ki, wi);
    EXPECT_EQ(locale, c.locale);
    EXPECT_EQ(ci, c.ci);
    EXPECT_EQ(ai, c.ai);
    EXPECT_EQ(ki, c.ki);
    EXPECT_EQ(wi, c.wi);
  }
}

// The built-in locale has the identifier 0 and is called UNI or ANSI depending on the character
// set. Names match in any case and with trailing blanks, but not with leading ones.
TEST(LocaleLookupTest, BuiltInLocaleOnly) {
  const TCVLLocaleList none;
  EXPECT_TRUE(ValidLocale(none, 0));
  EXPECT_FALSE(ValidLocale(none, 1));
  EXPECT_TRUE(ValidLocaleName(none, u"uni", 1));
  EXPECT_TRUE(ValidLocaleName(none, u"UNI  ", 1));
  EXPECT_FALSE(ValidLocaleName(none, u"UNI", 0));
  EXPECT_TRUE(ValidLocaleName(none, u"Ansi", 0));
  EXPECT_FALSE(ValidLocaleName(none, u"ANSI", 1));
  // An unknown character set has no built-in name, and an empty name must not pass as a match for
  // that.
  EXPECT_FALSE(ValidLocaleName(none, u"", 5));
  EXPECT_FALSE(ValidLocaleName(none, u" UNI", 1));
  EXPECT_EQ(ConvertLocaleNameToID(none, u"UNI", 1), 0);
  // An unknown name gives 0 as well, the same as the built-in locale, so callers need
  // ValidLocaleName to tell the two apart.
  EXPECT_EQ(ConvertLocaleNameToID(none, u"other", 1), 0);
  EXPECT_EQ(ConvertIDToLocaleName(none, 0, 0), u"ANSI");
  EXPECT_EQ(ConvertIDToLocaleName(none, 3, 1), u"");
  std::vector<std::u16string> names{u"stale"};
  GetLocaleNames(none, names, 1);
  EXPECT_EQ(names, std::vector<std::u16string>{u"UNI"});
  // The vector is emptied before it is filled, so no earlier names remain when there is nothing to
  // list.
  GetLocaleNames(none, names, 9);
  EXPECT_TRUE(names.empty());
}

TEST(LocaleLookupTest, ListedLocalesAfterTheBuiltInOne) {
  TCVLLocaleList list;
  list.push_back(std::make_unique<TCVLLocale>(1033, u"EN_US", u"enu"));
  list.push_back(std::make_unique<TCVLLocale>(1031, u"DE_DE", u"deu"));
  EXPECT_TRUE(ValidLocale(list, 1031));
  EXPECT_FALSE(ValidLocale(list, 1034));
  // A listed locale is found under either character set, unlike the two built-in names.
  EXPECT_TRUE(ValidLocaleName(list, u"de_de", 0));
  EXPECT_EQ(ConvertLocaleNameToID(list, u"de_de", 1), 1031);
  EXPECT_EQ(ConvertIDToLocaleName(list, 1033, 1), u"EN_US");
  // The flag bits are split off before the lookup, which then sees 1031.
  EXPECT_EQ(GetCollationName(list, 1031 | (1 << 20), 1), u"DE_DE_CI");
  std::vector<std::u16string> names;
  GetLocaleNames(list, names, 0);
  // The built-in name comes first and the others follow in list order, unsorted.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"ANSI", u"EN_US", u"DE_DE"}));
}

TEST(CharacterSetTest, SizesAndNames) {
  struct Case {
    int32_t characterSet;
    int32_t size;
    std::u16string_view name;
  };
  // Size is in bytes per character; an unknown set gives 0, so code that divides by it has to
  // check first.
  const Case cases[] = {{0, 1, u"ANSI"}, {1, 2, u"Unicode"}, {2, 0, u"Unknown"}, {-1, 0, u"Unknown"}};
  for (const Case& c : cases) {
    EXPECT_EQ(CharSize(c.characterSet), c.size);
    EXPECT_EQ(CharSetToString(c.characterSet), c.name);
  }
}

}  // namespace
}  // namespace cvl
