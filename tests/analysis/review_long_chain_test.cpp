// Validating a long left-nested chain of conditions over a column: every
// column reference asks for its nearest block and query, which must not
// cost a walk over all its ancestors.
#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <string>

#include "analysis_support.h"

namespace cvl::test {
namespace {

// The processor time this thread used, in milliseconds: unlike the wall
// clock it does not grow when other work shares the machine.
int64_t ThreadCpuMilliseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The processor time of validating a chain of Terms column conditions.
int64_t ValidationMilliseconds(int32_t Terms) {
  TFakeSession session;
  std::u16string text = u"Qty = 0";
  for (int32_t i = 1; i < Terms; ++i) text += u" OR Qty = " + UTF8ToUTF16(std::to_string(i % 1000));
  TTestExpr expr(session, text);
  expr.RequiredDataType = kTypeBoolean;
  const int64_t start = ThreadCpuMilliseconds();
  EXPECT_EQ(CompileError(expr).Code, 0);
  const int64_t elapsed = ThreadCpuMilliseconds() - start;
  EXPECT_NE(expr.GetTokens(), nullptr);
  if (expr.GetTokens() != nullptr) {
    EXPECT_EQ(expr.GetTokens()->GetDataType(), kTypeBoolean);
  }
  return elapsed;
}

TEST(ValidaterLongChain, AChainOfColumnConditionsValidatesInLinearTime) {
  // A climb over every ancestor of each reference made the work grow with
  // the square of the chain (about two minutes of processor time for
  // 100,000 terms in a debug build). The growth is measured, not the time,
  // so that neither a slow machine nor the sanitizers fail it: four times
  // the terms cost about four times the time when linear, sixteen when
  // quadratic.
  const int64_t small = std::max<int64_t>(ValidationMilliseconds(25000), 20);
  const int64_t large = ValidationMilliseconds(100000);
  EXPECT_LT(large, 10 * small) << small << " ms, then " << large << " ms";
}

}  // namespace
}  // namespace cvl::test
