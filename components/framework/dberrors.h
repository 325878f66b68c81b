// The framework's exceptions and the process-wide handler that receives the
// exceptions nobody may raise further.
//
// EDatabaseError is the database error: the framework's own checks raise
// it, and the dataset components derive their error from it. EAbort is the
// silent abort: an operation was abandoned on purpose and no message is
// shown. EConvertError is a value that cannot be read as the kind asked for.
// EUpdateError is a database error that a provider reports for an update it
// could not apply. All are foundation exceptions (cvl::Exception), so one handler
// catches any error of the engine and the framework.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/cvlerror.h"

namespace cvl::db {

class EDatabaseError : public Exception {
 public:
  using Exception::Exception;
};

class EAbort : public Exception {
 public:
  EAbort();
};

class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

/// An update that a provider could not apply through a dataset
/// (TDataSet::PSGetUpdateException): the error's code, the code of the
/// update error before it (0 for the first), and the exception it stands
/// for.
class EUpdateError : public EDatabaseError {
 public:
  EUpdateError(std::u16string message, std::u16string context, int32_t errorCode, int32_t previousError,
               std::exception_ptr originalException)
      : EDatabaseError(std::move(message)),
        FContext(std::move(context)),
        FErrorCode(errorCode),
        FPreviousError(previousError),
        FOriginalException(std::move(originalException)) {}

  const std::u16string& Context() const noexcept { return FContext; }
  int32_t ErrorCode() const noexcept { return FErrorCode; }
  int32_t PreviousError() const noexcept { return FPreviousError; }
  const std::exception_ptr& OriginalException() const noexcept { return FOriginalException; }

 private:
  std::u16string FContext;
  int32_t FErrorCode;
  int32_t FPreviousError;
  std::exception_ptr FOriginalException;
};

/// Raises EDatabaseError with message.
[[noreturn]] void DatabaseError(std::u16string_view message);
/// Raises EDatabaseError with format ("%s" placeholders) filled with args.
[[noreturn]] void DatabaseErrorFmt(std::u16string_view format,
                                   std::initializer_list<std::u16string_view> args);
/// Raises the silent abort.
[[noreturn]] void Abort();
/// Raises EConvertError with format filled with args.
[[noreturn]] void ConvertError(std::u16string_view format, std::initializer_list<std::u16string_view> args);

/// What the application does with an exception that an event handler let
/// escape where the operation must go on (a filter callback, a deferred
/// data event). The handler gets the exception in flight.
using TApplicationExceptionHandler = std::function<void(std::exception_ptr)>;

/// Installs handler for the process (none: such exceptions are dropped).
/// Set it once at start-up, before datasets are used on other threads.
void SetApplicationExceptionHandler(TApplicationExceptionHandler handler);
/// Hands the current exception (call it inside a catch block) to the
/// installed handler; an EAbort is always dropped silently.
void HandleApplicationException();

}  // namespace cvl::db
