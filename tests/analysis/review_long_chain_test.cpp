// Validating a long left-nested chain of conditions over a column: every
// column reference asks for its nearest block and query, which must not
// cost a walk over all its ancestors.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "analysis_support.h"

namespace cvl::test {
namespace {

TEST(ValidaterLongChain, AChainOfColumnConditionsValidatesInLinearTime) {
  TFakeSession session;
  constexpr int32_t kTerms = 100000;
  std::u16string text = u"Qty = 0";
  for (int32_t i = 1; i < kTerms; ++i) text += u" OR Qty = " + UTF8ToUTF16(std::to_string(i % 1000));
  TTestExpr expr(session, text);
  expr.RequiredDataType = kTypeBoolean;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(CompileError(expr).Code, 0);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_NE(expr.GetTokens(), nullptr);
  EXPECT_EQ(expr.GetTokens()->GetDataType(), kTypeBoolean);
  // A climb over every ancestor of each reference took about two minutes
  // for this chain in a debug build; linear work takes a second or two,
  // a few under the sanitizers on a busy machine.
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 30000);
}

}  // namespace
}  // namespace cvl::test
