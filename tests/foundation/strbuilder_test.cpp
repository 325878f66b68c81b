/*
 * Pins down how TCVLStringBuilder edits UTF-16 text in place and how its capacity follows its
 * length. The tests change a builder step by step and compare text, length and capacity along the
 * way, so later expectations in a test depend on the earlier edits. Bad positions must raise
 * EGeneralException, while counts that are too large, zero or negative are tolerated.
 */
#include <gtest/gtest.h>

#include "foundation/cvlerror.h"

#include "foundation/cvlstrbuilder.h"

namespace cvl {
namespace {

TEST(StringBuilderTest, InsertAndRemove) {
  TCVLStringBuilder b(u"abc");
  EXPECT_EQ(b.GetLength(), 3);
  EXPECT_EQ(b.GetCapacity(), 32);
  b.Insert(0, u"X");
  EXPECT_EQ(b.ToString(), u"Xabc");
  // An insert position equal to the length, here 4, is valid and appends.
  b.Insert(4, u'Y');
  EXPECT_EQ(b.ToString(), u"XabcY");
  b.Remove(1, 2);
  EXPECT_EQ(b.ToString(), u"XcY");
  b.Remove(2, 10);  // fewer remain: removes to the end
  EXPECT_EQ(b.ToString(), u"Xc");
  b.Remove(0, 0);
  b.Remove(0, -3);
  b.Insert(1, u"");
  b.Append(u"");
  EXPECT_EQ(b.ToString(), u"Xc");
  b.Remove(2, 5);  // at the end: nothing to remove
  EXPECT_EQ(b.ToString(), u"Xc");
  // Positions count UTF-16 units: the emoji takes two, at 2 and 3, so the final c ends up at 4.
  b.Insert(1, u"\u00e9\U0001F600");
  EXPECT_EQ(b.ToString(), u"X\u00e9\U0001F600c");
  b.SetChar(0, u'Z');
  EXPECT_EQ(b.GetChar(0), u'Z');
  EXPECT_EQ(b.GetChar(4), u'c');
}

TEST(StringBuilderTest, PositionsOutsideTheTextAreRefused) {
  TCVLStringBuilder b(u"abc");
  EXPECT_THROW(b.GetChar(3), EGeneralException);
  EXPECT_THROW(b.GetChar(-1), EGeneralException);
  EXPECT_THROW(b.SetChar(3, u'x'), EGeneralException);
  EXPECT_THROW(b.Insert(4, u"x"), EGeneralException);
  EXPECT_THROW(b.Insert(-1, u'x'), EGeneralException);
  EXPECT_THROW(b.Remove(4, 1), EGeneralException);
  EXPECT_THROW(b.Remove(-1, 1), EGeneralException);
  EXPECT_EQ(b.ToString(), u"abc");
  // A character beyond the length but within the capacity is not readable either.
  EXPECT_THROW(b.GetChar(10), EGeneralException);
}

TEST(StringBuilderTest, GrowthInBlocks) {
  TCVLStringBuilder b;
  EXPECT_EQ(b.GetCapacity(), 0);
  for (int i = 0; i < 1024; ++i) b.Append(static_cast<char16_t>(u'a' + i % 26));
  EXPECT_EQ(b.GetCapacity(), 1024);
  b.Append(u'z');  // the block is 32: the length 1,024 div 32
  EXPECT_EQ(b.GetCapacity(), 1056);

  TCVLStringBuilder big;
  big.SetLength(4096);
  big.Append(u'z');  // the block is 4,096 div 32 = 128
  EXPECT_EQ(big.GetCapacity(), 4096 + 128);
  EXPECT_EQ(big.GetLength(), 4097);
}

TEST(StringBuilderTest, ShrinkingAndRelease) {
  for (const bool shrink : {false, true}) {
    TCVLStringBuilder b;
    b.SetShrinkAllowed(shrink);
    b.SetLength(40);
    EXPECT_EQ(b.GetCapacity(), 64);
    b.SetLength(5);
    EXPECT_EQ(b.GetLength(), 5);
    // 40 rounds up to two blocks of 32; 5 needs one, but the second is given back only when
    // shrinking is allowed. A length of 0 frees the storage either way.
    EXPECT_EQ(b.GetCapacity(), shrink ? 32 : 64);
    b.SetLength(0);
    EXPECT_EQ(b.GetCapacity(), 0);
    EXPECT_EQ(b.ToString(), u"");

    TCVLStringBuilder c(u"text");
    c.SetShrinkAllowed(shrink);
    c.SetCapacity(0);
    EXPECT_EQ(c.GetCapacity(), 0);
    EXPECT_EQ(c.GetLength(), 0);
  }

  // Shrinking below the length cuts the text.
  TCVLStringBuilder d(std::u16string(100, u'x'));
  d.SetShrinkAllowed(true);
  d.SetCapacity(10);
  EXPECT_EQ(d.GetCapacity(), 32);
  EXPECT_EQ(d.GetLength(), 10);
  EXPECT_EQ(d.ToString(), std::u16string(10, u'x'));
}

TEST(StringBuilderTest, GrownCharactersAreZero) {
  TCVLStringBuilder b(u"ab");
  b.SetLength(5);
  // The explicit count keeps the three zero characters, where a plain literal would stop at the
  // first.
  EXPECT_EQ(b.ToString(), std::u16string(u"ab\0\0\0", 5));
  b.SetLength(-4);  // a negative length counts as 0
  EXPECT_EQ(b.GetLength(), 0);
}

}  // namespace
}  // namespace cvl
