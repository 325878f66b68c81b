// Validating a long left-nested chain of conditions over a column: every
// column reference asks for its nearest block and query, which must not
// cost a walk over all its ancestors.
#include <gtest/gtest.h>

#include <time.h>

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

TEST(ValidaterLongChain, AChainOfColumnConditionsValidatesInLinearTime) {
  TFakeSession session;
  constexpr int32_t kTerms = 100000;
  std::u16string text = u"Qty = 0";
  for (int32_t i = 1; i < kTerms; ++i) text += u" OR Qty = " + UTF8ToUTF16(std::to_string(i % 1000));
  TTestExpr expr(session, text);
  expr.RequiredDataType = kTypeBoolean;
  const int64_t start = ThreadCpuMilliseconds();
  EXPECT_EQ(CompileError(expr).Code, 0);
  const int64_t elapsed = ThreadCpuMilliseconds() - start;
  ASSERT_NE(expr.GetTokens(), nullptr);
  EXPECT_EQ(expr.GetTokens()->GetDataType(), kTypeBoolean);
  // A climb over every ancestor of each reference took about two minutes
  // of processor time for this chain in a debug build; linear work takes a
  // second or two, a few under the sanitizers. Processor time, not the wall
  // clock, so that a busy machine does not fail it.
  EXPECT_LT(elapsed, 30000);
}

}  // namespace
}  // namespace cvl::test
