/*
 * Builds the displayed text of an exception once, in its constructor, in both UTF-16 and UTF-8, so
 * that what() has nothing left to convert.
 */
#include "foundation/cvlerror.h"

#include <utility>

#include "foundation/cvlutf.h"

namespace cvl {

// FMessage is declared before FMessageUTF8, so it is already filled when the UTF-8 copy is made
// from it.
Exception::Exception(std::u16string message)
    : FMessage(std::move(message)), FMessageUTF8(UTF16ToUTF8(FMessage)) {}

std::u16string CVLErrorMessageText(int32_t code, const std::u16string& msg) {
  if (code < 1 || code > 9999) return msg;
  std::u16string text = u"Corvalith Error #";
  text += ASCIIToUTF16(std::to_string(code));
  text += u' ';
  text += msg;
  return text;
}

ECVLException::ECVLException(int32_t code, const std::u16string& msg) : ECVLException(code, msg, 0, 0) {}

ECVLException::ECVLException(int32_t code, const std::u16string& msg, int32_t line, int32_t column)
    : Exception(CVLErrorMessageText(code, msg)),
      FErrorCode(code),
      FErrorMsg(msg),
      FErrorLine(line),
      FErrorColumn(column) {}

}  // namespace cvl
