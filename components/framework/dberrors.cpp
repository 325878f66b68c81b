/*
 * Raises the framework's exceptions and keeps one handler for the whole process, which receives
 * those that may not travel further. The throwing functions format their text first and do not
 * return.
 */
#include "components/framework/dberrors.h"

#include <utility>

#include "components/framework/dbconsts.h"
#include "foundation/cvlmessage.h"

namespace cvl::db {

namespace {

// A local static is built on first use, so a handler can be installed even during static
// initialization.
TApplicationExceptionHandler& InstalledHandler() {
  static TApplicationExceptionHandler handler;
  return handler;
}

}  // namespace

EAbort::EAbort() : Exception(SOperationAborted) {}

void DatabaseError(std::u16string_view message) {
  throw EDatabaseError(std::u16string(message));
}

void DatabaseErrorFmt(std::u16string_view format, std::initializer_list<std::u16string_view> args) {
  throw EDatabaseError(FormatString(format, args));
}

void Abort() {
  throw EAbort();
}

void ConvertError(std::u16string_view format, std::initializer_list<std::u16string_view> args) {
  throw EConvertError(FormatString(format, args));
}

void SetApplicationExceptionHandler(TApplicationExceptionHandler handler) {
  InstalledHandler() = std::move(handler);
}

void HandleApplicationException() {
  std::exception_ptr current = std::current_exception();
  if (!current) return;
  try {
    // Rethrown only to learn its type: an EAbort ends here, anything else goes on to the handler.
    std::rethrow_exception(current);
  } catch (const EAbort&) {
    return;
  } catch (...) {
  }
  if (InstalledHandler()) InstalledHandler()(current);
}

}  // namespace cvl::db
