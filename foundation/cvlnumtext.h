// Identifiers, character tests and number text.
//
// The rules for the names of configuration and catalog objects, users and
// roles (ValidIdentifier, ValidSecurityIdentifier, MakeValidIdentifier); the
// one-character class tests of the SQL lexer (IsAlpha and its siblings), which
// read the engine-wide character sets of cvlchars.h and so know only code
// units below 256; and the engine's internal conversions between numbers and
// text.
//
// Number text never depends on a locale: the decimal separator is always ".",
// and both engine-wide separators (the one for floating-point text and the one
// for decimal text) stay "." whatever SetDecimalSeparator is asked. The
// readers accept an optional sign and decimal digits; the integer readers also
// "$" or "0x" followed by hexadecimal digits; the decimal and float readers
// also one "."; the float reader also an exponent. No blanks are skipped. Any
// other text, and a value that does not fit, raises EConvertError.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/cvlerror.h"
#include "foundation/cvltype.h"

namespace cvl {

/// A text that a number reader cannot read, or whose value does not fit.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// ---- Identifiers ---------------------------------------------------------------

/// Not empty, first character in AlphaChars, every further one in IdentifierChars.
bool ValidIdentifier(std::u16string_view S);
/// Not empty, first character in AlphaChars, every further one in
/// SecurityIdentifierChars (which admits "." but not "#").
bool ValidSecurityIdentifier(std::u16string_view S);
/// S with a first character outside AlphaChars and every further character
/// outside IdentifierChars replaced by "_"; the length never changes.
std::u16string MakeValidIdentifier(std::u16string_view S);

// ---- Character tests -------------------------------------------------------------

/// "_", A to Z, a to z and the letters above 127.
bool IsAlpha(char16_t C);
/// 0 to 9.
bool IsNumeric(char16_t C);
bool IsAlphaNumeric(char16_t C);
/// The code units 0 to 32.
bool IsNonPrintable(char16_t C);
/// LF and CR.
bool IsLineFeed(char16_t C);
/// "+" and "-".
bool IsSign(char16_t C);
/// "E" and "e".
bool IsExponent(char16_t C);

// ---- Decimal separators ---------------------------------------------------------

/// Refreshes the two engine-wide decimal separators; they are always ".".
void SetDecimalSeparator();
/// The decimal separator of floating-point text.
char16_t GetFloatDecimalSeparator();
/// The decimal separator of decimal (fixed-point) text.
char16_t GetDecimalDecimalSeparator();

// ---- Number text -------------------------------------------------------------------

/// Decimal digits, "-" in front of a negative value.
std::u16string IntToString(int32_t Value);
std::u16string IntToString(int64_t Value);
/// Two upper-case hexadecimal digits.
std::u16string ByteToHexString(uint8_t Value);
/// The integer that StringToInt reads from S («0xFF» gives 255).
int32_t HexStringToByte(std::u16string_view S);
/// Fixed notation: sign, integer digits and, when there is a fraction, "." and
/// at most four digits without trailing zeros.
std::u16string DecimalToString(Currency Value);
/// The general form with 15 significant digits: fixed notation for decimal
/// exponents from -3 to 15, else scientific («1.5E20», «1E-5»); "NAN", "INF",
/// "-INF"; «0» for either zero.
std::u16string FloatToString(double Value);
int32_t StringToInt(std::u16string_view S);
int64_t StringToLargeInt(std::u16string_view S);
/// Rounded to four decimal places, a tie to even.
Currency StringToDecimal(std::u16string_view S);
/// The nearest double; a value too small for a double reads as zero. A value
/// above the largest double up to «1.79769313486232E308» (FloatToString's
/// text of it) reads as the largest double; beyond it is a conversion error.
double StringToFloat(std::u16string_view S);
/// "True" or "False" in any case, or a number (0 is False, anything else True).
bool StringToBool(std::u16string_view S);
/// S without its leading "0" characters, never shorter than one character; a
/// sign stops the stripping.
std::u16string TrimInteger(std::u16string_view S);
/// A byte count as a size text: «512B», «1.5KB», «1024KB», «3MB», «2.25GB», «1TB».
std::u16string BytesToString(int64_t Value);

}  // namespace cvl
