// The number and Boolean conversions of cvlformat.h.
#include "foundation/cvlformat.h"

#include <algorithm>

#include "foundation/cvlnumtext.h"
#include "foundation/cvlstring.h"

namespace cvl {

namespace {

// One character for another, in place; nothing to do when they are the
// same (the common case: every column of numbers of an export).
std::u16string ReplaceSeparator(std::u16string text, char16_t from, char16_t to) {
  if (from != to) std::replace(text.begin(), text.end(), from, to);
  return text;
}

}  // namespace

bool FormattedStrToFloat(std::u16string_view text, char16_t decimalSeparator, double& value) {
  SetDecimalSeparator();
  // A text with nothing to trim at its ends (TrimString takes blanks, then
  // CR LF pairs) and written with the reader's own separator is read as it
  // stands: no copies for the common case of a column of numbers.
  const bool asItStands = !text.empty() && text.front() != u' ' && text.front() != u'\r' &&
                          text.back() != u' ' && text.back() != u'\n' &&
                          decimalSeparator == GetFloatDecimalSeparator();
  std::u16string copy;
  if (!asItStands) copy = ReplaceSeparator(TrimString(text), decimalSeparator, GetFloatDecimalSeparator());
  try {
    value = StringToFloat(asItStands ? text : std::u16string_view(copy));
  } catch (const EConvertError&) {
    return false;
  }
  return true;
}

bool FormattedStrToDecimal(std::u16string_view text, char16_t decimalSeparator, Currency& value) {
  SetDecimalSeparator();
  try {
    value = StringToDecimal(
        ReplaceSeparator(std::u16string(text), decimalSeparator, GetDecimalDecimalSeparator()));
  } catch (const EConvertError&) {
    value = Currency{};
    return false;
  }
  return true;
}

bool FormattedStrToBoolean(std::u16string_view text, std::u16string_view trueText,
                           std::u16string_view falseText, bool& value) {
  if (SameString(text, trueText)) {
    value = true;
  } else if (SameString(text, falseText)) {
    value = false;
  } else {
    return false;
  }
  return true;
}

std::u16string FloatToFormattedStr(double value, char16_t decimalSeparator) {
  SetDecimalSeparator();
  return ReplaceSeparator(FloatToString(value), GetFloatDecimalSeparator(), decimalSeparator);
}

std::u16string DecimalToFormattedStr(Currency value, char16_t decimalSeparator) {
  SetDecimalSeparator();
  return ReplaceSeparator(DecimalToString(value), GetDecimalDecimalSeparator(), decimalSeparator);
}

std::u16string BooleanToFormattedStr(bool value, std::u16string_view trueText,
                                     std::u16string_view falseText) {
  return std::u16string(value ? trueText : falseText);
}

}  // namespace cvl
