/*
 * Pins the numeric helpers: wrapping counters, minimum and maximum, trigonometry, logarithm and
 * power, integer parts, and rounding of floats and decimals. Tables cover ordinary values, ties
 * and the edges of each range. Out-of-range results must raise ECVLException, and where code and
 * text are checked, the code is 1011 and the message quotes the offending value. Float cases use
 * Extended literals because several depend on more bits than a double has.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>

#include "foundation/cvlerror.h"
#include "foundation/cvlmath.h"

namespace cvl {
namespace {

// The L suffix matters: without it the constant would be rounded to double before it reached the
// Extended functions.
constexpr Extended kPi = 3.14159265358979323846264338327950288L;

TEST(WrapIncIntegerTest, RestartsAtTheIncrementAfterMaxInt) {
  struct Case {
    int32_t value;
    int32_t increment;
    int32_t result;
  };
  // When the sum would leave the int32 range, the result is the increment itself and not the
  // wrapped sum: MaxInt - 3 plus 10 gives 10. The same holds downwards, where the lowest value
  // plus -1 gives -1.
  const Case cases[] = {
      {5, 1, 6},
      {MaxInt, 1, 1},
      {MaxInt, 10, 10},
      {MaxInt - 1, 1, MaxInt},
      {MaxInt - 3, 10, 10},  // the sum would pass MaxInt
      {-5, 1, -4},
      {std::numeric_limits<int32_t>::min(), -1, -1},
  };
  for (const Case& c : cases) {
    int32_t value = c.value;
    EXPECT_EQ(WrapIncInteger(value, c.increment), c.result) << c.value << " + " << c.increment;
    // The new value is returned and also stored in the argument, and both must agree.
    EXPECT_EQ(value, c.result);
  }
}

TEST(LockedWrapIncIntegerTest, WrapsToTheRestartValue) {
  // Starting at MaxInt makes the very first call wrap, and the second shows that counting goes on
  // from the restart value.
  std::atomic<int32_t> counter{MaxInt};
  EXPECT_EQ(LockedWrapIncInteger(counter, 1), 1);
  EXPECT_EQ(counter.load(), 1);
  EXPECT_EQ(LockedWrapIncInteger(counter, 1), 2);
}

TEST(LockedWrapIncIntegerTest, NoIncrementIsLostBetweenThreads) {
  std::atomic<int32_t> counter{0};
  std::atomic<int64_t> sumOfResults{0};
  // Two threads make 1000 calls each on one counter. If the read and the write were separate
  // steps, both could return the same number and the totals would come out too low.
  auto work = [&] {
    for (int i = 0; i < 1000; ++i) sumOfResults += LockedWrapIncInteger(counter, 1);
  };
  std::thread a(work);
  std::thread b(work);
  // Both joins must come before the checks, so that all 2000 calls are finished, and before the
  // thread objects are destroyed.
  a.join();
  b.join();
  EXPECT_EQ(counter.load(), 2000);
  // Each call returned a distinct value: 1 + 2 + ... + 2000.
  EXPECT_EQ(sumOfResults.load(), 2000 * 2001 / 2);
}

TEST(MinMaxTest, BothWidths) {
  EXPECT_EQ(Min(3, -4), -4);
  EXPECT_EQ(Max(3, -4), 3);
  // 1 << 40 has no bits in its low 32, so a version narrowed to 32 bits would see 0 and return it
  // as the minimum.
  EXPECT_EQ(Min(int64_t{1} << 40, int64_t{5}), 5);
  EXPECT_EQ(Max(int64_t{1} << 40, int64_t{5}), int64_t{1} << 40);
}

TEST(FloatFunctionsTest, Trigonometry) {
  struct Case {
    Extended value;
    Extended expected;
  };
  // EXPECT_NEAR compares doubles, whose spacing around 1 is far wider than this, so for results of
  // that size both sides must round to the same double.
  const Extended tolerance = 1e-17L;
  EXPECT_NEAR(static_cast<double>(Tan(kPi / 4)), 1.0, 1e-15);
  EXPECT_NEAR(static_cast<double>(Cotan(kPi / 4)), 1.0, 1e-15);
  EXPECT_NEAR(static_cast<double>(Cotan(kPi / 2)), 0.0, 1e-15);
  const Case arcCos[] = {{1, 0}, {0, kPi / 2}, {-1, kPi}, {0.5L, kPi / 3}};
  for (const Case& c : arcCos)
    EXPECT_NEAR(ArcCos(c.value), c.expected, tolerance) << static_cast<double>(c.value);
  const Case arcSin[] = {{0, 0}, {1, kPi / 2}, {-1, -kPi / 2}, {0.5L, kPi / 6}};
  for (const Case& c : arcSin)
    EXPECT_NEAR(ArcSin(c.value), c.expected, tolerance) << static_cast<double>(c.value);
  EXPECT_NEAR(ArcTan2(1, -1), 3 * kPi / 4, tolerance);
  EXPECT_NEAR(ArcTan2(-1, -1), -3 * kPi / 4, tolerance);
  EXPECT_NEAR(RadToDeg(kPi), 180, 1e-15L);
  EXPECT_NEAR(DegToRad(180), kPi, tolerance);
  // An argument outside -1 to 1 gives NaN and raises nothing, unlike the cotangent of zero.
  EXPECT_TRUE(std::isnan(ArcCos(2)));
}

TEST(FloatFunctionsTest, CotangentOfZeroIsARangeError) {
  // Both zeros compare equal, so the message check below has to use signbit to tell which text to
  // expect.
  for (Extended x : {0.0L, -0.0L}) {
    try {
      Cotan(x);
      FAIL() << "no error";
    } catch (const ECVLException& e) {
      EXPECT_EQ(e.GetErrorCode(), 1011);
      EXPECT_EQ(e.GetErrorMsg(), x == 0 && !std::signbit(x) ? u"The cotangent of 0 is undefined"
                                                            : u"The cotangent of -0 is undefined");
    }
  }
}

TEST(FloatFunctionsTest, LogarithmAndPower) {
  // Exact to the precision of the format (as the SQL function's double).
  EXPECT_EQ(static_cast<double>(Log10(1000)), 3.0);
  EXPECT_EQ(static_cast<double>(Log10(0.001L)), -3.0);
  EXPECT_EQ(Log10(1), 0);
  EXPECT_NEAR(Log10(2), 0.30102999566398119521L, 1e-18L);
  // The logarithm of 0 is an infinity and not an error.
  EXPECT_TRUE(std::isinf(Log10(0)));
  EXPECT_EQ(Power(2, 10), 1024);
  EXPECT_EQ(Power(9, 0.5L), 3);
  EXPECT_EQ(Power(2, -2), 0.25L);
}

TEST(CeilFloorTest, IntegerParts) {
  struct Case {
    Extended value;
    int64_t ceil;
    int64_t floor;
  };
  // Negative values show the difference from cutting: -1.2 has ceiling -1 and floor -2. The row
  // with 2^62 + 0.5 needs a 64-bit significand, since a double would lose the half. -2^63 is the
  // lowest int64 and still valid.
  const Case cases[] = {
      {1.2L, 2, 1},
      {-1.2L, -1, -2},
      {1.0L, 1, 1},
      {-1.0L, -1, -1},
      {0.0L, 0, 0},
      {-0.5L, 0, -1},
      {3e9L, 3000000000, 3000000000},  // beyond 32 bits
      {-3e9L - 0.5L, -3000000000, -3000000001},
      {0x1p62L + 0.5L, (int64_t{1} << 62) + 1, int64_t{1} << 62},
      {-0x1p63L, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::min()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Ceil(c.value), c.ceil) << static_cast<double>(c.value);
    EXPECT_EQ(Floor(c.value), c.floor) << static_cast<double>(c.value);
  }
}

TEST(CeilFloorTest, ResultsBeyondSixtyFourBitsAreRangeErrors) {
  // 2^63 is one past the largest int64, and -2^63 - 1 is one below the smallest. Infinity and NaN
  // have no integer part and must be refused as well.
  const Extended outside[] = {0x1p63L, -0x1p63L - 1, 1e30L, std::numeric_limits<Extended>::infinity(),
                              std::numeric_limits<Extended>::quiet_NaN()};
  for (Extended x : outside) {
    EXPECT_THROW(Ceil(x), ECVLException) << static_cast<double>(x);
    EXPECT_THROW(Floor(x), ECVLException) << static_cast<double>(x);
  }
  // Inside the range after cutting, but the step would leave it.
  EXPECT_THROW(Ceil(0x1p63L - 0.5L), ECVLException);
  // 2^63 - 0.5 has floor 2^63 - 1, exactly the largest int64, while its ceiling would be 2^63.
  EXPECT_EQ(Floor(0x1p63L - 0.5L), std::numeric_limits<int64_t>::max());
  const struct {
    int64_t (*function)(Extended);
    std::u16string message;
  } messages[] = {{Ceil, u"The ceiling of 1e+30 is out of range"},
                  {Floor, u"The floor of 1e+30 is out of range"}};
  // The two functions share the error code, so the wording shows which one raised it.
  for (const auto& m : messages) {
    try {
      m.function(1e30L);
      FAIL() << "no error";
    } catch (const ECVLException& e) {
      EXPECT_EQ(e.GetErrorCode(), 1011);
      EXPECT_EQ(e.GetErrorMsg(), m.message);
    }
  }
}

TEST(RoundFloatTest, HalfAwayFromZeroWithoutPush) {
  struct Case {
    Extended value;
    int32_t decimals;
    Extended result;
  };
  // A negative number of decimals counts as 0, so 123.456 with -1 gives 123.
  const Case cases[] = {
      {2.5L, 0, 3},        {-2.5L, 0, -3},         {1.005, 2, 1.0L},  // the double lies just below 1.005
      {123.456L, -1, 123}, {123.456L, 2, 123.46L}, {-123.455L, 2, -123.46L},
      {0.0L, 3, 0},        {1e30L, 2, 1e30L},  // no fraction left to round
      {-1e30L, 0, -1e30L},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(RoundFloat(c.value, c.decimals), c.result, std::fabs(c.result) * 1e-18L)
        << static_cast<double>(c.value) << " " << c.decimals;
  EXPECT_EQ(RoundFloat(2.5L, 0), 3);
  EXPECT_EQ(RoundFloat(0.125L, 25), RoundFloat(0.125L, 20));  // more than 20 counts as 20
}

TEST(TruncateFloatTest, CutsTowardZeroWithPush) {
  struct Case {
    Extended value;
    int32_t decimals;
    Extended result;
  };
  // The double nearest 0.29 lies slightly below it, and a plain cut to two places would give 0.28.
  const Case cases[] = {
      {0.29, 2, 0.29L},  // the double 0.28999… keeps its last place
      {-1.999L, 2, -1.99L}, {1.5L, 0, 1},          {-1.5L, 0, -1},
      {123.456L, -1, 123},  {1.23456L, 3, 1.234L}, {1e25L, 3, 1e25L},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(TruncateFloat(c.value, c.decimals), c.result, std::fabs(c.result) * 1e-18L)
        << static_cast<double>(c.value) << " " << c.decimals;
  EXPECT_EQ(TruncateFloat(0, 2), 0);
}

TEST(CurrencyRoundingTest, RoundAndTruncateOnTheScaledInteger) {
  struct Case {
    int64_t raw;
    int32_t decimals;
    int64_t rounded;
    int64_t truncated;
  };
  // Raw units are 1/10000, so two decimals mean multiples of 100. Raw 12350 is a tie and rounds
  // away from zero to 12400, while cutting gives 12300. Four or more decimals change nothing, and
  // a negative count acts as 0.
  const Case cases[] = {
      {12345, 2, 12300, 12300},    {12350, 2, 12400, 12300},    {-12350, 2, -12400, -12300},
      {-12349, 2, -12300, -12300}, {12345, 4, 12345, 12345},    {12345, 7, 12345, 12345},
      {25000, 0, 30000, 20000},    {-25000, 0, -30000, -20000}, {-12399, 2, -12400, -12300},
      {99999, 0, 100000, 90000},   {99999, -2, 100000, 90000},  {12345, 3, 12350, 12340},
      {12345, 1, 12000, 12000},    {15000, 1, 15000, 15000},    {0, 2, 0, 0},
  };
  for (const Case& c : cases) {
    const Currency value = Currency::FromRaw(c.raw);
    EXPECT_EQ(RoundCurr(value, c.decimals).Raw(), c.rounded) << c.raw << " " << c.decimals;
    EXPECT_EQ(TruncateCurr(value, c.decimals).Raw(), c.truncated) << c.raw << " " << c.decimals;
  }
}

TEST(CurrencyRoundingTest, EdgesOfTheRange) {
  const int64_t top = std::numeric_limits<int64_t>::max();
  const int64_t bottom = std::numeric_limits<int64_t>::min();
  // The largest decimal ends in .5807 and the lowest in .5808; cutting moves toward zero, so it
  // cannot leave the range.
  EXPECT_EQ(TruncateCurr(Currency::FromRaw(top), 0).Raw(), top - 5807);
  EXPECT_EQ(TruncateCurr(Currency::FromRaw(bottom), 0).Raw(), bottom + 5808);
  // A value that is already whole must round to itself, even this close to the limit.
  EXPECT_EQ(RoundCurr(Currency::FromRaw(top - 5807), 0).Raw(), top - 5807);
  try {
    RoundCurr(Currency::FromRaw(top), 0);
    FAIL() << "no error";
  } catch (const ECVLException& e) {
    EXPECT_EQ(e.GetErrorCode(), 1011);
    EXPECT_EQ(e.GetErrorMsg(), u"The rounded value of 922337203685477.5807 is out of range");
  }
  // The fraction .5808 rounds away from zero, below the lowest decimal.
  EXPECT_THROW(RoundCurr(Currency::FromRaw(bottom), 0), ECVLException);
}

}  // namespace
}  // namespace cvl
