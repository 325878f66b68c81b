/*
 * Checks the text, position and UTF-8 form of an engine error, and that an abort is raised as a
 * type of its own, which a handler for engine errors does not catch.
 */
#include <gtest/gtest.h>

#include "foundation/cvlcommon.h"
#include "foundation/cvlerror.h"

namespace cvl {
namespace {

TEST(ECVLExceptionTest, MessageTextIsPrefixedForCodesOneTo9999) {
  struct Case {
    int32_t code;
    std::u16string msg;
    std::u16string text;
  };
  // GetMessage adds the prefix for 1 to 9999 only, even before empty text, where the blank after
  // the number remains. GetErrorMsg gives the bare text in each row.
  const Case cases[] = {
      {1, u"First", u"Corvalith Error #1 First"},
      {9999, u"Last", u"Corvalith Error #9999 Last"},
      {401, u"The parameter x does not exist", u"Corvalith Error #401 The parameter x does not exist"},
      {5, u"", u"Corvalith Error #5 "},
      {0, u"Zero", u"Zero"},
      {-1, u"Negative", u"Negative"},
      {10000, u"Beyond", u"Beyond"},
  };
  for (const Case& c : cases) {
    const ECVLException e(c.code, c.msg);
    EXPECT_EQ(e.GetMessage(), c.text) << c.code;
    EXPECT_EQ(e.GetErrorMsg(), c.msg) << c.code;
    EXPECT_EQ(e.GetErrorCode(), c.code);
    EXPECT_EQ(e.GetErrorLine(), 0);
    EXPECT_EQ(e.GetErrorColumn(), 0);
  }
}

TEST(ECVLExceptionTest, PositionAndUTF8Text) {
  try {
    throw ECVLException(700, u"Bad \u00e9", 3, 14);
  } catch (const Exception& e) {
    const auto& cvl = dynamic_cast<const ECVLException&>(e);
    EXPECT_EQ(cvl.GetErrorLine(), 3);
    EXPECT_EQ(cvl.GetErrorColumn(), 14);
    EXPECT_STREQ(e.what(), "Corvalith Error #700 Bad \xC3\xA9");
  }
}

TEST(ECVLAbortExceptionTest, RaiseAbortExceptionCarriesBareText) {
  try {
    RaiseAbortException(u"Invalid backup file");
    FAIL() << "RaiseAbortException returned";
  } catch (const ECVLException&) {
    FAIL() << "an abort is not an engine error";
  } catch (const ECVLAbortException& e) {
    EXPECT_EQ(e.GetMessage(), u"Invalid backup file");
  }
}

}  // namespace
}  // namespace cvl
