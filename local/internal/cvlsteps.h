// Runs the steps of a close or an end one after the other: every step runs
// when an earlier one fails, and the first error is passed on at the end.
#pragma once

#include <exception>
#include <utility>

namespace cvl::local_detail {

class TCVLStepRunner {
 public:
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

}  // namespace cvl::local_detail
