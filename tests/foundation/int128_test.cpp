// 128-bit intermediates: their decimal text and the narrowing that refuses
// a value beyond the bounds with the range error of the result's type.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "foundation/cvlint128.h"
#include "foundation/cvltype.h"
#include "support/cvltest.h"
#include "value_support.h"

namespace cvl {
namespace {

TEST(Int128, TextShowsEveryDigitWithTheScaleAndSign) {
  // Four times INT64_MAX is 36893488147419103228, too big for 64 bits; with scale 4 its last four
  // digits go behind the point.
  const Int128 big = static_cast<Int128>(INT64_MAX) * 4;
  // This is -2^127, the lowest value. It is built as -2^126 times 2 because 2^127 does not fit the
  // signed type, so its text cannot be made by first negating it in that type.
  const Int128 smallest = -static_cast<Int128>(static_cast<UInt128>(1) << 126) * 2;
  struct TCase {
    Int128 Value;
    int32_t Scale;
    const char* Text;
  };
  const TCase cases[] = {
      {0, 0, "0"},
      {0, 4, "0.0000"},
      {-5, 4, "-0.0005"},
      {123456, 4, "12.3456"},
      {-123456, 2, "-1234.56"},
      {static_cast<Int128>(INT64_MAX) + 1, 0, "9223372036854775808"},
      {big, 4, "3689348814741910.3228"},
      {smallest, 0, "-170141183460469231731687303715884105728"},
  };
  for (const TCase& c : cases) EXPECT_EQ(test::U8(Int128Text(c.Value, c.Scale)), c.Text) << c.Text;
}

TEST(Int128, NarrowingKeepsTheBoundsAndRefusesBeyondThem) {
  const auto integer = test::Typed(kTypeInteger);
  EXPECT_EQ(Checked64(INT32_MAX, *integer, 0, INT32_MIN, INT32_MAX), INT32_MAX);
  EXPECT_EQ(Checked64(INT32_MIN, *integer, 0, INT32_MIN, INT32_MAX), INT32_MIN);
  // Without explicit bounds the full 64-bit range applies, so its lowest value passes.
  EXPECT_EQ(Checked64(INT64_MIN, *integer, 0), INT64_MIN);
  const std::u16string above = test::ErrorText(
      [&] { Checked64(static_cast<Int128>(INT32_MAX) + 1, *integer, 0, INT32_MIN, INT32_MAX); });
  EXPECT_NE(above.find(u"2147483648"), std::u16string::npos) << test::U8(above);
  const auto decimal = test::Typed(kTypeDecimal, 0, 20, 4);
  // One below INT64_MIN is -9223372036854775809; the message must show it with the scale of 4
  // applied.
  const std::u16string below =
      test::ErrorText([&] { Checked64(static_cast<Int128>(INT64_MIN) - 1, *decimal, 4); });
  EXPECT_NE(below.find(u"-922337203685477.5809"), std::u16string::npos) << test::U8(below);
}

}  // namespace
}  // namespace cvl
