// Errors of the engine.
//
// Every failure the engine reports is an exception derived from Exception,
// whose message is the text a handler displays. ECVLException carries the
// engine's numeric error code (its hundreds name the kind of failure), the
// bare message and, for errors in SQL text, a line and a column.
// ECVLAbortException marks an operation abandoned without an error (raised by
// RaiseAbortException in cvlcommon.h). EGeneralException is the general
// exception of the foundation's common objects (threads, handle registry,
// memory stream) and of the environment's RaiseLastError.
//
// Exceptions are immutable after construction and may be passed between
// threads.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace cvl {

/// Root of every exception of the system; its message is the displayed text.
class Exception : public std::exception {
 public:
  explicit Exception(std::u16string message);

  /// The displayed text (UTF-16).
  const std::u16string& GetMessage() const noexcept { return FMessage; }
  /// The displayed text as UTF-8.
  const char* what() const noexcept override { return FMessageUTF8.c_str(); }

 private:
  std::u16string FMessage;
  std::string FMessageUTF8;
};

/// The general exception of the foundation's common objects.
class EGeneralException : public Exception {
 public:
  using Exception::Exception;
};

/// The engine's error: code, bare message and position in SQL text.
class ECVLException : public Exception {
 public:
  /// An error without a position (line and column 0).
  ECVLException(int32_t code, const std::u16string& msg);
  /// An error at a line and column of SQL text (both counted from 1).
  ECVLException(int32_t code, const std::u16string& msg, int32_t line, int32_t column);

  int32_t GetErrorCode() const noexcept { return FErrorCode; }
  /// The message exactly as the raiser gave it, without the code prefix.
  const std::u16string& GetErrorMsg() const noexcept { return FErrorMsg; }
  int32_t GetErrorLine() const noexcept { return FErrorLine; }
  int32_t GetErrorColumn() const noexcept { return FErrorColumn; }

 private:
  int32_t FErrorCode;
  std::u16string FErrorMsg;
  int32_t FErrorLine;
  int32_t FErrorColumn;
};

/// An operation abandoned rather than failed; carries only its message.
class ECVLAbortException : public Exception {
 public:
  using Exception::Exception;
};

/// The displayed text of an engine error: "Corvalith Error #<code> <msg>" for
/// codes 1 to 9999, the bare message otherwise.
std::u16string CVLErrorMessageText(int32_t code, const std::u16string& msg);

}  // namespace cvl
