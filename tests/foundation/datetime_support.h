// Helpers shared by the date and time tests: day and time numbers built from
// their parts (a test fails when the parts are not a valid date or time).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "foundation/cvldatetime.h"

namespace cvl::test {

/// The day number of y-m-d.
inline int32_t D(int32_t y, int32_t m, int32_t d) {
  int32_t date = -1;
  EXPECT_TRUE(MakeDate(TCVLParsedDate{y, m, d}, date, false)) << y << '-' << m << '-' << d;
  return date;
}

/// The milliseconds since midnight of h:mi:s.ms.
inline int32_t T(int32_t h, int32_t mi, int32_t s = 0, int32_t ms = 0) {
  int32_t time = -1;
  EXPECT_TRUE(MakeTime(TCVLParsedTime{h, mi, s, ms}, time)) << h << ':' << mi << ':' << s << '.' << ms;
  return time;
}

}  // namespace cvl::test
