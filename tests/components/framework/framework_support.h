// What the framework tests share: the message of the error an action
// raised.
#pragma once

#include <string>

#include "components/framework/dberrors.h"
#include "foundation/cvlerror.h"

namespace cvl::db::test {

/// The message of the error of class E (the foundation's exception, of
/// which every framework error derives, by default) that Action raised;
/// "(no error)" when it raised none.
template <typename E = Exception, typename F>
std::u16string ErrorOf(F&& Action) {
  try {
    Action();
  } catch (const E& e) {
    return e.GetMessage();
  }
  return u"(no error)";
}

}  // namespace cvl::db::test
