/*
 * Turns a caught exception into the one a component operation lets out. RaiseComponentError
 * rethrows the captured pointer to sort it by type, and the ECVLError constructor then probes the
 * exception through the small helpers for code, message, line and column. IsAbortException sorts
 * the same way but only answers.
 */
#include "components/cvlcomperrors.h"

#include "foundation/cvlerror.h"
#include "foundation/cvlutf.h"

namespace cvl {

namespace {

int32_t CodeOf(const std::exception& E) {
  // The pointer form of dynamic_cast yields null on a mismatch instead of throwing, so non-engine
  // exceptions fall through to the default.
  if (const auto* engine = dynamic_cast<const ECVLException*>(&E)) return engine->GetErrorCode();
  return kComponentErrorCodeOther;
}

std::u16string MsgOf(const std::exception& E) {
  if (const auto* engine = dynamic_cast<const ECVLException*>(&E)) return engine->GetErrorMsg();
  return ExceptionMessage(E);
}

int32_t LineOf(const std::exception& E) {
  const auto* engine = dynamic_cast<const ECVLException*>(&E);
  return engine ? engine->GetErrorLine() : 0;
}

int32_t ColumnOf(const std::exception& E) {
  const auto* engine = dynamic_cast<const ECVLException*>(&E);
  return engine ? engine->GetErrorColumn() : 0;
}

}  // namespace

std::u16string ExceptionMessage(const std::exception& E) {
  if (const auto* own = dynamic_cast<const Exception*>(&E)) return own->GetMessage();
  // what() is taken as UTF-8 bytes.
  return UTF8ToUTF16(E.what());
}

ECVLError::ECVLError(const std::exception& E)
    : db::EDatabaseError(ExceptionMessage(E)),
      FErrorCode(CodeOf(E)),
      FErrorMsg(MsgOf(E)),
      FErrorLine(LineOf(E)),
      FErrorColumn(ColumnOf(E)) {}

ECVLError::ECVLError(int32_t ErrorCode, std::u16string ErrorMsg, int32_t ErrorLine, int32_t ErrorColumn,
                     std::u16string DisplayText)
    : db::EDatabaseError(std::move(DisplayText)),
      FErrorCode(ErrorCode),
      FErrorMsg(std::move(ErrorMsg)),
      FErrorLine(ErrorLine),
      FErrorColumn(ErrorColumn) {}

// Error must not be null, as std::rethrow_exception requires. Handlers are tried in order, so the
// specific ones have to stay above std::exception.
void RaiseComponentError(std::exception_ptr Error) {
  try {
    std::rethrow_exception(Error);
  } catch (const ECVLAbortException&) {
    db::Abort();
  } catch (const db::EAbort&) {
    throw;
  } catch (const ECVLError&) {
    // Already converted by an inner boundary: its code must survive.
    throw;
  } catch (const std::exception& e) {
    throw ECVLError(e);
  } catch (...) {
    // Nothing can be read from a thrown object outside std::exception, hence the fixed text.
    throw ECVLError(kComponentErrorCodeOther, u"Unknown exception", 0, 0, u"Unknown exception");
  }
}

bool IsAbortException(std::exception_ptr Error) {
  try {
    std::rethrow_exception(Error);
  } catch (const ECVLAbortException&) {
    return true;
  } catch (const db::EAbort&) {
    return true;
  } catch (...) {
    // The rethrown exception ends here; the caller's Error still holds it.
    return false;
  }
}

}  // namespace cvl
