// The dataset components' error and the rule by which engine exceptions
// reach the application.
//
// ECVLError is the framework's database error with the engine's error code,
// bare message, line and column. A component operation that calls into the
// engine runs the call through CVLCall (or catches and calls
// RaiseComponentError): the engine's abort becomes the framework's silent
// abort, any other exception an ECVLError made from it. The components'
// own checks (a closed session, a missing name) raise the framework's
// database error directly.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

#include "components/framework/dberrors.h"

namespace cvl {

class ECVLError : public db::EDatabaseError {
 public:
  /// The error that stands for E: an engine error's code, message, line and
  /// column; for any other exception code 9999, E's message, line and
  /// column 0. The displayed text is E's.
  explicit ECVLError(const std::exception& E);
  ECVLError(int32_t ErrorCode, std::u16string ErrorMsg, int32_t ErrorLine, int32_t ErrorColumn,
            std::u16string DisplayText);

  int32_t GetErrorCode() const noexcept { return FErrorCode; }
  const std::u16string& GetErrorMsg() const noexcept { return FErrorMsg; }
  int32_t GetErrorLine() const noexcept { return FErrorLine; }
  int32_t GetErrorColumn() const noexcept { return FErrorColumn; }

 private:
  int32_t FErrorCode;
  std::u16string FErrorMsg;
  int32_t FErrorLine;
  int32_t FErrorColumn;
};

/// The code an exception that is not an engine error gets.
inline constexpr int32_t kComponentErrorCodeOther = 9999;

/// The displayed text of any exception (UTF-16).
std::u16string ExceptionMessage(const std::exception& E);

/// Raises what Error becomes at the component boundary: the engine's abort
/// (and the framework's own) as the silent abort, an ECVLError as it is,
/// anything else as a new ECVLError. Call it inside a catch block with
/// std::current_exception().
[[noreturn]] void RaiseComponentError(std::exception_ptr Error);

/// Runs Call and turns its exception as RaiseComponentError does.
template <typename F>
decltype(auto) CVLCall(F&& Call) {
  try {
    return std::forward<F>(Call)();
  } catch (...) {
    RaiseComponentError(std::current_exception());
  }
}

/// True when Error is the engine's abort or the framework's silent abort.
bool IsAbortException(std::exception_ptr Error);

}  // namespace cvl
