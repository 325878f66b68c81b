// Helpers shared by the test suites.
//
// GoogleTest prints std::u16string values itself (as u"..." with escapes);
// U8 turns UTF-16 text into UTF-8 for messages written by the tests;
// CatchCVL answers the engine error that an action raised.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "foundation/cvlerror.h"
#include "foundation/cvlutf.h"

namespace cvl::test {

inline std::string U8(const std::u16string& text) {
  return UTF16ToUTF8(text);
}

/// Runs Action and returns the ECVLException it raised (code 0 when none).
template <typename F>
ECVLException CatchCVL(F&& Action) {
  try {
    Action();
  } catch (const ECVLException& e) {
    return e;
  }
  return ECVLException(0, u"");
}

}  // namespace cvl::test
