// The variant value: every kind kept distinct, null apart from unassigned,
// byte arrays recognised.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "foundation/cvlvariant.h"

namespace cvl {
namespace {

// Each row pairs a value of one host type with the kind it must report. The braced forms such as
// int8_t{1} fix the argument's type; a bare 1 would be an int and test the same kind again.
TEST(VariantTest, EachHostTypeIsItsOwnKind) {
  struct Case {
    Variant value;
    TCVLVariantKind kind;
  };
  const Case cases[] = {
      {Variant(), TCVLVariantKind::vkUnassigned},
      {Variant::Null(), TCVLVariantKind::vkNull},
      {Variant(u"a"), TCVLVariantKind::vkUnicodeString},
      {Variant(std::u16string(u"a")), TCVLVariantKind::vkUnicodeString},
      {Variant(std::string("a")), TCVLVariantKind::vkAnsiString},
      {Variant(TCVLBytes{1}), TCVLVariantKind::vkBytes},
      {Variant(true), TCVLVariantKind::vkBoolean},
      {Variant(int8_t{1}), TCVLVariantKind::vkShortInt},
      {Variant(uint8_t{1}), TCVLVariantKind::vkByte},
      {Variant(int16_t{1}), TCVLVariantKind::vkSmallInt},
      {Variant(uint16_t{1}), TCVLVariantKind::vkWord},
      {Variant(int32_t{1}), TCVLVariantKind::vkInteger},
      {Variant(uint32_t{1}), TCVLVariantKind::vkLongWord},
      {Variant(int64_t{1}), TCVLVariantKind::vkInt64},
      {Variant(uint64_t{1}), TCVLVariantKind::vkUInt64},
      {Variant(1.0f), TCVLVariantKind::vkSingle},
      {Variant(1.0), TCVLVariantKind::vkDouble},
      {Variant(Currency::FromRaw(10000)), TCVLVariantKind::vkCurrency},
      {Variant(TCVLNativeDateTime{1.0}), TCVLVariantKind::vkDateTime},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.value.Kind(), c.kind) << static_cast<int>(c.kind);
    // Checked in both directions: true for the TCVLBytes row and false for the others, both string
    // kinds included. The streamed kind number tells which row failed.
    EXPECT_EQ(VarIsByteArray(c.value), c.kind == TCVLVariantKind::vkBytes) << static_cast<int>(c.kind);
  }
}

// Equality does not convert between kinds: 7 as int16_t differs from 7 as int32_t, and 1.0 as a
// double differs from a date-time holding 1.0.
TEST(VariantTest, EqualityNeedsTheSameKindAndValue) {
  EXPECT_EQ(Variant(int16_t{7}), Variant(int16_t{7}));
  EXPECT_NE(Variant(int16_t{7}), Variant(int32_t{7}));
  EXPECT_NE(Variant(1.0), Variant(TCVLNativeDateTime{1.0}));
  EXPECT_NE(Variant(u"ab"), Variant(std::string("ab")));
  // A default-constructed value is unassigned, which is neither equal to null nor reported by
  // IsNull.
  EXPECT_NE(Variant(), Variant::Null());
  EXPECT_TRUE(Variant::Null().IsNull());
  EXPECT_FALSE(Variant().IsNull());
  EXPECT_TRUE(Variant().IsUnassigned());
}

TEST(VariantTest, ReadingAnotherKindIsRefused) {
  const Variant value(int32_t{5});
  EXPECT_TRUE(value.Holds<int32_t>());
  EXPECT_EQ(value.Get<int32_t>(), 5);
  // Get wants the exact stored type. The 5 would fit an int64_t without loss, yet the read throws,
  // so a caller has to know the kind first, for instance through Holds.
  EXPECT_THROW(value.Get<int64_t>(), std::bad_variant_access);
}

}  // namespace
}  // namespace cvl
