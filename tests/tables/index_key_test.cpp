#include <gtest/gtest.h>

#include "index_support.h"

namespace cvl::test {
namespace {

TEST(IndexKey, Smoke) {
  TIndexFixture f(u"Ordinary");
  f.Insert(u"abc", 1, 3);
  EXPECT_EQ(f.Page->GetKeyCount(), 1);
}

}  // namespace
}  // namespace cvl::test
