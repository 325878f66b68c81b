// Helpers shared by the test suites.
//
// GoogleTest prints std::u16string values itself (as u"..." with escapes);
// U8 turns UTF-16 text into UTF-8 for messages written by the tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "foundation/cvlutf.h"

namespace cvl::test {

inline std::string U8(const std::u16string& text) {
  return UTF16ToUTF8(text);
}

}  // namespace cvl::test
