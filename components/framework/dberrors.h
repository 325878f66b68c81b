// The framework's exceptions and the process-wide handler that receives the
// exceptions nobody may raise further.
//
// EDatabaseError is the database error: the framework's own checks raise
// it, and the dataset components derive their error from it. EAbort is the
// silent abort: an operation was abandoned on purpose and no message is
// shown. EConvertError is a value that cannot be read as the kind asked for.
// All three are foundation exceptions (cvl::Exception), so one handler
// catches any error of the engine and the framework.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>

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
