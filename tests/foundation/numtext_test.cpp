/*
 * Pins the plain text helpers: identifier rules, character classes, and conversion between text
 * and integers, decimals, floats, booleans and byte sizes. Unlike the SQL literal readers, these
 * return the value and raise EConvertError on bad text, so each reader has a table of accepted
 * inputs and a list that must throw. They also differ in what they accept: a leading plus is
 * allowed and surrounding blanks are not. Where a writer and a reader belong together, the
 * writer's text is read back as a further check.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "foundation/cvlnumtext.h"
#include "support/cvltest.h"

namespace cvl {
namespace {

using test::U8;

// The two rules share the first character, a letter or underscore, and differ later on: # is
// accepted only by the plain rule and a dot only by the security rule. Blanks, hyphens and
// parentheses may follow in both.
TEST(IdentifierTest, ValidIdentifierAndSecurityIdentifier) {
  struct Case {
    std::u16string text;
    bool valid, validSecurity;
  };
  const Case cases[] = {
      {u"Order Details", true, true},
      {u"_x", true, true},
      {u"Gr\u00f6\u00dfe", true, true},
      {u"a-(b)", true, true},
      {u"a#b", true, false},
      {u"a.b", false, true},
      {u"1abc", false, false},
      {u" abc", false, false},  // a blank may follow, not lead
      {u"-a", false, false},
      {u"", false, false},
      {u"a\u0100", false, false},  // nothing from U+0100 up
      {u"\u00d7x", false, false},  // 215, the multiplication sign, is no letter
      {u"\u00ffx9", true, true},   // 255 is a letter
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ValidIdentifier(c.text), c.valid) << U8(c.text);
    EXPECT_EQ(ValidSecurityIdentifier(c.text), c.validSecurity) << U8(c.text);
  }
}

TEST(IdentifierTest, MakeValidIdentifierKeepsTheLength) {
  struct Case {
    std::u16string text, made;
  };
  // Each character that is not allowed at its place becomes one underscore, so nothing is inserted
  // or removed. A leading digit is replaced and not prefixed: 1a.b becomes _a_b. A # is kept
  // inside the name but replaced at its start. Different texts can end up as the same identifier.
  const Case cases[] = {
      {u"1a.b", u"_a_b"},
      {u"\u03a9", u"_"},
      {u"", u""},
      {u"Order Details #2", u"Order Details #2"},
      {u"a/b\\c:d", u"a_b_c_d"},
      {u"__", u"__"},
      {u"#x", u"_x"},
  };
  for (const Case& c : cases) {
    const std::u16string made = MakeValidIdentifier(c.text);
    EXPECT_EQ(made, c.made) << U8(c.text);
    // Empty text stays empty, and that is not a valid identifier, so the check has to skip it.
    if (!made.empty()) {
      EXPECT_TRUE(ValidIdentifier(made)) << U8(made);
    }
  }
}

TEST(CharacterTestsTest, Classes) {
  struct Case {
    char16_t c;
    bool alpha, numeric, nonPrintable, lineFeed, sign, exponent;
  };
  // Classes may overlap: E is both a letter and an exponent mark, and a line feed is also
  // non-printable. The blank counts as non-printable here. Letters include the underscore and
  // 0xC0, but U+0100 belongs to no class.
  const Case cases[] = {
      {u'_', true, false, false, false, false, false},
      {u'a', true, false, false, false, false, false},
      {u'E', true, false, false, false, false, true},
      {u'e', true, false, false, false, false, true},
      {u'7', false, true, false, false, false, false},
      {u' ', false, false, true, false, false, false},
      {u'\0', false, false, true, false, false, false},
      {u'\n', false, false, true, true, false, false},
      {u'\r', false, false, true, true, false, false},
      {u'+', false, false, false, false, true, false},
      {u'-', false, false, false, false, true, false},
      {u'!', false, false, false, false, false, false},
      {char16_t(0xC0), true, false, false, false, false, false},
      {char16_t(0x100), false, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    // As an int the failure message shows the character's code, which stays readable for control
    // characters.
    const int code = c.c;
    EXPECT_EQ(IsAlpha(c.c), c.alpha) << code;
    EXPECT_EQ(IsNumeric(c.c), c.numeric) << code;
    // No column of its own: the combined test must be exactly the union of the other two.
    EXPECT_EQ(IsAlphaNumeric(c.c), c.alpha || c.numeric) << code;
    EXPECT_EQ(IsNonPrintable(c.c), c.nonPrintable) << code;
    EXPECT_EQ(IsLineFeed(c.c), c.lineFeed) << code;
    EXPECT_EQ(IsSign(c.c), c.sign) << code;
    EXPECT_EQ(IsExponent(c.c), c.exponent) << code;
  }
}

TEST(NumberTextTest, IntegerAndHexWriters) {
  // Written as a subtraction because 2147483648 does not fit in an int, so negating that literal
  // would not have type int32_t. The lowest values matter since they have no positive counterpart.
  EXPECT_EQ(IntToString(int32_t{-2147483647 - 1}), u"-2147483648");
  EXPECT_EQ(IntToString(int32_t{0}), u"0");
  EXPECT_EQ(IntToString(int32_t{42}), u"42");
  EXPECT_EQ(IntToString(std::numeric_limits<int64_t>::min()), u"-9223372036854775808");
  EXPECT_EQ(IntToString(std::numeric_limits<int64_t>::max()), u"9223372036854775807");
  // Always two digits, with a leading zero where needed, so that joined bytes stay aligned.
  EXPECT_EQ(ByteToHexString(0x0A), u"0A");
  EXPECT_EQ(ByteToHexString(0xFF), u"FF");
  EXPECT_EQ(ByteToHexString(0x00), u"00");
}

TEST(NumberTextTest, IntegerReaders) {
  struct Case {
    std::u16string text;
    int64_t value;
    bool fits32;
  };
  // Hexadecimal may start with $ or with 0x in either case, and a sign goes before that prefix:
  // -$10 is -16.
  const Case cases[] = {
      {u"0", 0, true},
      {u"-5", -5, true},
      {u"+17", 17, true},
      {u"007", 7, true},
      {u"2147483647", 2147483647, true},
      {u"-2147483648", -2147483648LL, true},
      {u"2147483648", 2147483648LL, false},
      {u"$FF", 255, true},
      {u"0xff", 255, true},
      {u"0X1a", 26, true},
      {u"-$10", -16, true},
      {u"9223372036854775807", std::numeric_limits<int64_t>::max(), false},
      {u"-9223372036854775808", std::numeric_limits<int64_t>::min(), false},
      {u"$7FFFFFFFFFFFFFFF", std::numeric_limits<int64_t>::max(), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StringToLargeInt(c.text), c.value) << U8(c.text);
    if (c.fits32) {
      EXPECT_EQ(StringToInt(c.text), c.value) << U8(c.text);
    } else {
      // The 32-bit reader must refuse what the 64-bit one accepts, rather than cut off the upper
      // half.
      EXPECT_THROW(StringToInt(c.text), EConvertError) << U8(c.text);
    }
  }
  // A sign or prefix without digits is refused, as are numbers one past either end of the int64
  // range. The last entry is a full-width digit 1, which is not an ASCII digit.
  const std::u16string bad[] = {u"",
                                u"-",
                                u"+",
                                u"$",
                                u"0x",
                                u" 1",
                                u"1 ",
                                u"1.0",
                                u"12a",
                                u"0xG",
                                u"9223372036854775808",
                                u"-9223372036854775809",
                                u"99999999999999999999",
                                u"\uff11"};
  for (const auto& text : bad) EXPECT_THROW(StringToLargeInt(text), EConvertError) << U8(text);
  try {
    StringToInt(u"x1");
    FAIL() << "no error";
  } catch (const EConvertError& e) {
    // The message quotes the whole input, not just the character that failed.
    EXPECT_EQ(e.GetMessage(), u"'x1' is not a valid integer value");
  }
  EXPECT_EQ(HexStringToByte(u"0x00"), 0);
  EXPECT_EQ(HexStringToByte(u"0xFF"), 255);
  EXPECT_EQ(HexStringToByte(u"0x7f"), 127);
}

TEST(NumberTextTest, DecimalText) {
  struct Case {
    int64_t raw;
    std::u16string text;
  };
  // Each row is used in both directions, so the written text must also read back to the same raw
  // value, including both ends of the range.
  const Case writes[] = {
      {0, u"0"},
      {125000, u"12.5"},
      {-2500, u"-0.25"},
      {1000000, u"100"},
      {1, u"0.0001"},
      {-1, u"-0.0001"},
      {12345, u"1.2345"},
      {std::numeric_limits<int64_t>::min(), u"-922337203685477.5808"},
      {std::numeric_limits<int64_t>::max(), u"922337203685477.5807"},
  };
  for (const Case& c : writes) {
    EXPECT_EQ(DecimalToString(Currency::FromRaw(c.raw)), c.text) << c.raw;
    EXPECT_EQ(StringToDecimal(c.text).Raw(), c.raw) << U8(c.text);
  }
  struct Read {
    std::u16string text;
    int64_t raw;
  };
  // Digits past the fourth decimal decide the rounding. 1.23455 is 12345.5 units and goes up to
  // 12346, while 1.23445 is 12344.5 and goes down to 12344. Any further digit breaks the tie, so
  // 1.234451 gives 12345.
  const Read reads[] = {
      {u"1.23456", 12346},  {u"1.23455", 12346},
      {u"1.23445", 12344},  // a tie goes to even
      {u"1.234451", 12345}, {u"-1.23456", -12346},
      {u"+3", 30000},       {u".5", 5000},
      {u"5.", 50000},       {u"0.00005", 0},
      {u"0.000051", 1},     {u"922337203685477.58074", std::numeric_limits<int64_t>::max()},
  };
  for (const Read& c : reads) EXPECT_EQ(StringToDecimal(c.text).Raw(), c.raw) << U8(c.text);
  // The limit applies after rounding: 922337203685477.58075 is a tie whose even neighbour ends in
  // 5808, one unit too large, whereas the same number ending in 58074 rounds down and is accepted
  // above.
  const std::u16string bad[] = {u"",
                                u".",
                                u"-",
                                u" 1.5",
                                u"1.5 ",
                                u"1,5",
                                u"1e2",
                                u"1.2.3",
                                u"922337203685477.5808",
                                u"922337203685477.58075",
                                u"-922337203685477.5809"};
  for (const auto& text : bad) EXPECT_THROW(StringToDecimal(text), EConvertError) << U8(text);
}

TEST(NumberTextTest, FloatWriterUsesFifteenSignificantDigits) {
  struct Case {
    double value;
    std::u16string text;
  };
  // Fifteen digits hide binary noise, so 0.1 + 0.2 prints as 0.3. Rounding can carry into a new
  // leading digit, as 9.999999999999999 becomes 10. From 1E15 up and below 1E-4 the text switches
  // to an exponent.
  const Case cases[] = {
      {0.1, u"0.1"},
      {1.0 / 3.0, u"0.333333333333333"},
      {-2.5e-10, u"-2.5E-10"},
      {100, u"100"},
      {0.0001, u"0.0001"},
      {0.00001, u"1E-5"},
      {123.456, u"123.456"},
      {1.5e20, u"1.5E20"},
      {1e15, u"1E15"},
      {1e14, u"100000000000000"},
      {123456789012345.0, u"123456789012345"},
      {0.1 + 0.2, u"0.3"},
      {-0.0, u"0"},
      {9.999999999999999, u"10"},
      {std::numeric_limits<double>::quiet_NaN(), u"NAN"},
      {std::numeric_limits<double>::infinity(), u"INF"},
      {-std::numeric_limits<double>::infinity(), u"-INF"},
      {5e-324, u"4.94065645841247E-324"},
  };
  for (const Case& c : cases) EXPECT_EQ(FloatToString(c.value), c.text) << c.value;
}

TEST(NumberTextTest, FloatReader) {
  struct Case {
    std::u16string text;
    double value;
  };
  // Too small a number reads as zero but keeps its sign, and zero digits stay zero whatever the
  // exponent. The last two rows move the decimal point of numbers at or just under the writer's
  // largest text, so the limit has to be judged on the value and not on the spelling.
  const Case cases[] = {
      {u"-1.5e+3", -1500},
      {u"1E15", 1e15},
      {u"0.333333333333333", 0.333333333333333},
      {u"+2", 2},
      {u".5", 0.5},
      {u"5.", 5},
      {u"1e-400", 0},
      {u"-1e-400", -0.0},
      {u"0e999999999", 0},
      {u"1.7976931348623157E308", std::numeric_limits<double>::max()},
      // The writer's text of the largest double lies beyond it and reads as it.
      {u"1.79769313486232E308", std::numeric_limits<double>::max()},
      {u"-1.79769313486232e+308", -std::numeric_limits<double>::max()},
      {u"179769313486232000.000E291", std::numeric_limits<double>::max()},
      {u"0.0000179769313486231999E313", std::numeric_limits<double>::max()},
  };
  for (const Case& c : cases) {
    const double value = StringToFloat(c.text);
    EXPECT_EQ(value, c.value) << U8(c.text);
    // -0.0 equals 0.0, so the comparison above cannot notice a lost sign.
    EXPECT_EQ(std::signbit(value), std::signbit(c.value)) << U8(c.text);
  }
  // 1.797693134862321E308 is just above the writer's text of the largest double and already fails,
  // so the allowance ends exactly at that text. The names the writer uses for NaN and infinity
  // cannot be read back.
  const std::u16string bad[] = {u"",
                                u"-",
                                u".",
                                u"1e",
                                u"1e5.5",
                                u"1e5-",
                                u"inf",
                                u"NAN",
                                u" 1",
                                u"1 ",
                                u"1,5",
                                u"e5",
                                u"1e400",
                                u"--1",
                                u"1..2",
                                u"0x10",
                                u"1.797693134862321E308",
                                u"-1.79769313486233E308",
                                u"1.8E308"};
  for (const auto& text : bad) EXPECT_THROW(StringToFloat(text), EConvertError) << U8(text);
  // The writer's text reads back to the same value at 15 digits.
  for (double value : {0.1, -2.5e-10, 123.456, 1.5e20}) {
    EXPECT_EQ(StringToFloat(FloatToString(value)), value) << value;
  }
}

TEST(NumberTextTest, BooleanReader) {
  struct Case {
    std::u16string text;
    bool value;
  };
  // The two words are matched in any case; other text is read as a number, and anything but zero
  // is true, including 0.5 and -2.
  const Case cases[] = {
      {u"True", true}, {u"tRUE", true}, {u"FALSE", false}, {u"false", false}, {u"0", false},
      {u"1", true},    {u"-2", true},   {u"0.0", false},   {u"0.5", true},
  };
  for (const Case& c : cases) EXPECT_EQ(StringToBool(c.text), c.value) << U8(c.text);
  // A shortened word or a trailing blank is refused, and so is a number too large for a double.
  for (const std::u16string text : {u"", u"yes", u"True ", u"T", u"1e999"}) {
    EXPECT_THROW(StringToBool(text), EConvertError) << U8(text);
  }
}

TEST(NumberTextTest, TrimIntegerAndSeparators) {
  struct Case {
    std::u16string text, trimmed;
  };
  // Leading zeros go, but the last digit stays, so 000 becomes 0. After a minus sign they are
  // kept, so -05 is unchanged.
  const Case cases[] = {
      {u"007", u"7"}, {u"000", u"0"}, {u"0", u"0"}, {u"", u""}, {u"-05", u"-05"}, {u"100", u"100"},
  };
  for (const Case& c : cases) EXPECT_EQ(TrimInteger(c.text), c.trimmed) << U8(c.text);
  // Both separators must be a point after this call, whatever they were before.
  SetDecimalSeparator();
  EXPECT_EQ(GetFloatDecimalSeparator(), u'.');
  EXPECT_EQ(GetDecimalDecimalSeparator(), u'.');
}

TEST(NumberTextTest, BytesToString) {
  struct Case {
    int64_t value;
    std::u16string text;
  };
  // The unit is picked from the size before rounding, so 1048575 bytes stays in KB and shows as
  // 1024KB instead of 1MB. At most two decimals are written, and trailing zeros are dropped. TB is
  // the largest unit, so bigger sizes just get larger numbers: 2^63 - 1 bytes is about 2^23, or
  // 8388608TB.
  const Case cases[] = {
      {0, u"0B"},
      {512, u"512B"},
      {1023, u"1023B"},
      {1024, u"1KB"},
      {1536, u"1.5KB"},
      {1048575, u"1024KB"},  // 1023.999... rounds up
      {1048576, u"1MB"},
      {1024 * 1024 + 5243, u"1.01MB"},  // 1.0050001... to 1.0050 then to 1.01
      {3LL << 30, u"3GB"},
      {(9LL << 30) / 4, u"2.25GB"},
      {1LL << 40, u"1TB"},
      {5LL << 50, u"5120TB"},
      {std::numeric_limits<int64_t>::max(), u"8388608TB"},
  };
  for (const Case& c : cases) EXPECT_EQ(BytesToString(c.value), c.text) << c.value;
}

}  // namespace
}  // namespace cvl
