// A run of steps that must all run, as the steps of a close or an end do:
// every step runs even when an earlier one failed, and the first error is
// passed on at the end. Where only one undo ends a bracket, a guard of
// cvlguard.h is the shape; this runner is for a list of such ends.
//
// Thread-safety: a runner belongs to the scope, and so the thread, that made
// it.
#pragma once

#include <exception>
#include <utility>

namespace cvl {

class TCVLStepRunner {
 public:
  /// Runs Step; its error is kept when it is the first, dropped otherwise.
  template <typename F>
  void Run(F&& Step) {
    try {
      std::forward<F>(Step)();
    } catch (...) {
      if (!FFirst) FFirst = std::current_exception();
    }
  }
  /// Raises the first error of the steps run, if any.
  void Finish() {
    if (FFirst) std::rethrow_exception(FFirst);
  }

 private:
  std::exception_ptr FFirst;
};

}  // namespace cvl
