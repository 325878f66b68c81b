#include <gtest/gtest.h>

#include "foundation/cvlchars.h"

namespace cvl {
namespace {

TEST(CaseMapTest, PairsInBothDirections) {
  struct Pair {
    unsigned lower;
    unsigned upper;
  };
  const Pair pairs[] = {
      {'a', 'A'}, {'z', 'Z'}, {224, 192}, {246, 214}, {248, 216}, {254, 222},
      {154, 138}, {156, 140}, {158, 142}, {255, 159},  // the Windows-1252 letter pairs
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

TEST(CaseMapTest, ByteMapsAgreeWithCodeUnitMapsBelow256) {
  for (unsigned c = 0; c < 256; ++c) {
    EXPECT_EQ(UpperAnsiCharMap[c], UpperCharMap[c]) << c;
    EXPECT_EQ(LowerAnsiCharMap[c], LowerCharMap[c]) << c;
  }
}

}  // namespace
}  // namespace cvl
