#include "foundation/cvlnumtext.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "foundation/cvlchars.h"
#include "foundation/cvlmath.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlutf.h"

namespace cvl {

// ---- Identifiers and character tests ---------------------------------------------

namespace {

bool IdentifierWith(std::u16string_view S, const TCVLCharSet& further) {
  if (S.empty() || !AlphaChars().CharInSet(S[0])) return false;
  for (size_t i = 1; i < S.size(); ++i) {
    if (!further.CharInSet(S[i])) return false;
  }
  return true;
}

}  // namespace

bool ValidIdentifier(std::u16string_view S) {
  return IdentifierWith(S, IdentifierChars());
}

bool ValidSecurityIdentifier(std::u16string_view S) {
  return IdentifierWith(S, SecurityIdentifierChars());
}

std::u16string MakeValidIdentifier(std::u16string_view S) {
  std::u16string result(S);
  if (result.empty()) return result;
  if (!AlphaChars().CharInSet(result[0])) result[0] = u'_';
  const TCVLCharSet& allowed = IdentifierChars();
  for (size_t i = 1; i < result.size(); ++i) {
    if (!allowed.CharInSet(result[i])) result[i] = u'_';
  }
  return result;
}

bool IsAlpha(char16_t C) {
  return AlphaChars().CharInSet(C);
}
bool IsNumeric(char16_t C) {
  return NumericChars().CharInSet(C);
}
bool IsAlphaNumeric(char16_t C) {
  return IsAlpha(C) || IsNumeric(C);
}
bool IsNonPrintable(char16_t C) {
  return NonPrintableChars().CharInSet(C);
}
bool IsLineFeed(char16_t C) {
  return LineFeedChars().CharInSet(C);
}
bool IsSign(char16_t C) {
  return SignChars().CharInSet(C);
}
bool IsExponent(char16_t C) {
  return ExponentChars().CharInSet(C);
}

// ---- Decimal separators -----------------------------------------------------------

// Number text is the same in every locale, so the separators never change.
void SetDecimalSeparator() {}
char16_t GetFloatDecimalSeparator() {
  return u'.';
}
char16_t GetDecimalDecimalSeparator() {
  return u'.';
}

// ---- Writers --------------------------------------------------------------------------

namespace {

// Digits of an unsigned magnitude, with "-" in front when negative.
std::u16string SignedDigits(bool negative, uint64_t magnitude) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude);
  std::u16string text = negative ? u"-" : u"";
  text += ASCIIToUTF16(std::string_view(buffer, static_cast<size_t>(result.ptr - buffer)));
  return text;
}

uint64_t Magnitude(int64_t value) {
  return value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

// Currency from a sign and a magnitude in ten-thousandths (fits by contract).
Currency SignedCurrency(bool negative, uint64_t magnitude) {
  return Currency::FromRaw(negative ? static_cast<int64_t>(uint64_t{0} - magnitude)
                                    : static_cast<int64_t>(magnitude));
}

}  // namespace

std::u16string IntToString(int32_t Value) {
  return IntToString(static_cast<int64_t>(Value));
}

std::u16string IntToString(int64_t Value) {
  return SignedDigits(Value < 0, Magnitude(Value));
}

std::u16string ByteToHexString(uint8_t Value) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  return std::u16string{kHex[Value >> 4], kHex[Value & 0x0F]};
}

std::u16string DecimalToString(Currency Value) {
  const uint64_t magnitude = Magnitude(Value.Raw());
  std::u16string text = SignedDigits(Value.Raw() < 0, magnitude / Currency::kScale);
  uint64_t fraction = magnitude % Currency::kScale;
  if (fraction != 0) {
    std::u16string digits(4, u'0');
    for (size_t i = 4; i-- > 0; fraction /= 10) digits[i] = static_cast<char16_t>(u'0' + fraction % 10);
    digits.erase(digits.find_last_not_of(u'0') + 1);
    text += GetDecimalDecimalSeparator();
    text += digits;
  }
  return text;
}

std::u16string FloatToString(double Value) {
  if (std::isnan(Value)) return u"NAN";
  if (std::isinf(Value)) return Value > 0 ? u"INF" : u"-INF";
  if (Value == 0) return u"0";
  // Round to 15 significant digits: d.dddddddddddddde±x.
  char buffer[40];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, std::fabs(Value), std::chars_format::scientific, 14);
  const std::string_view scientific(buffer, static_cast<size_t>(result.ptr - buffer));
  const size_t e = scientific.find('e');
  std::string digits;
  digits += scientific[0];
  digits += scientific.substr(2, e - 2);
  digits.erase(digits.find_last_not_of('0') + 1);
  int exponent = 0;
  std::from_chars(scientific.data() + e + (scientific[e + 1] == '+' ? 2 : 1), scientific.end(), exponent);
  // The value is 0.d1d2... x 10^E.
  const int E = exponent + 1;
  std::string text = Value < 0 ? "-" : "";
  const char separator = static_cast<char>(GetFloatDecimalSeparator());
  if (E >= -3 && E <= 15) {
    if (E <= 0) {
      text += '0';
      text += separator;
      text.append(static_cast<size_t>(-E), '0');
      text += digits;
    } else {
      const size_t whole = static_cast<size_t>(E);
      if (digits.size() <= whole) {
        text += digits;
        text.append(whole - digits.size(), '0');
      } else {
        text += digits.substr(0, whole);
        text += separator;
        text += digits.substr(whole);
      }
    }
  } else {
    text += digits[0];
    if (digits.size() > 1) {
      text += separator;
      text += digits.substr(1);
    }
    text += 'E';
    if (E - 1 < 0) text += '-';
    text += std::to_string(std::abs(E - 1));
  }
  return ASCIIToUTF16(text);
}

std::u16string TrimInteger(std::u16string_view S) {
  size_t start = 0;
  while (start + 1 < S.size() && S[start] == u'0') ++start;
  return std::u16string(S.substr(start));
}

std::u16string BytesToString(int64_t Value) {
  static constexpr const char16_t* kUnits[] = {u"KB", u"MB", u"GB", u"TB"};
  if (Value < 1024) return IntToString(Value) + u"B";
  int unit = 0;
  while (unit < 3 && Value >= (int64_t{1} << (10 * (unit + 2)))) ++unit;
  // Value / 1024^(unit + 1) in ten-thousandths, a tie to even, then rounded
  // to two decimal places.
  const int shift = 10 * (unit + 1);
  const uint64_t value = static_cast<uint64_t>(Value);
  const uint64_t remainder = value & ((uint64_t{1} << shift) - 1);
  const uint64_t scaled = remainder * Currency::kScale;  // below 2^54
  uint64_t raw = (value >> shift) * Currency::kScale + (scaled >> shift);
  const uint64_t rest = scaled & ((uint64_t{1} << shift) - 1);
  const uint64_t half = uint64_t{1} << (shift - 1);
  if (rest > half || (rest == half && (raw & 1) != 0)) ++raw;
  return DecimalToString(RoundCurr(Currency::FromRaw(static_cast<int64_t>(raw)), 2)) + kUnits[unit];
}

// ---- Readers -----------------------------------------------------------------------------

namespace {

[[noreturn]] void ConvertError(const char16_t* format, std::u16string_view S) {
  throw EConvertError(FormatString(format, {S}));
}

constexpr const char16_t* kNotInteger = u"'%s' is not a valid integer value";
constexpr const char16_t* kNotFloat = u"'%s' is not a valid floating point value";
constexpr const char16_t* kNotBoolean = u"'%s' is not a valid Boolean value";

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// Reads an integer whose magnitude may be at most limit (after the sign).
// Returns the sign and the magnitude.
uint64_t ReadIntegerMagnitude(std::u16string_view S, uint64_t positiveLimit, bool& negative) {
  size_t i = 0;
  negative = false;
  if (i < S.size() && (S[i] == u'+' || S[i] == u'-')) negative = S[i++] == u'-';
  unsigned base = 10;
  if (i < S.size() && S[i] == u'$') {
    base = 16;
    ++i;
  } else if (i + 1 < S.size() && S[i] == u'0' && (S[i + 1] == u'x' || S[i + 1] == u'X')) {
    base = 16;
    i += 2;
  }
  if (i >= S.size()) ConvertError(kNotInteger, S);
  const uint64_t limit = negative ? positiveLimit + 1 : positiveLimit;
  uint64_t magnitude = 0;
  for (; i < S.size(); ++i) {
    const int digit = base == 16 ? HexDigit(S[i]) : (S[i] >= u'0' && S[i] <= u'9' ? S[i] - u'0' : -1);
    if (digit < 0) ConvertError(kNotInteger, S);
    if (magnitude > (limit - static_cast<uint64_t>(digit)) / base) ConvertError(kNotInteger, S);
    magnitude = magnitude * base + static_cast<uint64_t>(digit);
  }
  return magnitude;
}

template <typename T>
T ReadInteger(std::u16string_view S) {
  bool negative = false;
  const uint64_t magnitude =
      ReadIntegerMagnitude(S, static_cast<uint64_t>(std::numeric_limits<T>::max()), negative);
  if (!negative) return static_cast<T>(magnitude);
  return static_cast<T>(static_cast<int64_t>(uint64_t{0} - magnitude));
}

// The parts of a decimal number text: sign, the digits before and after the
// point, and the exponent (0 when the text has none).
struct NumberParts {
  bool negative = false;
  std::u16string_view whole;
  std::u16string_view fraction;
  int64_t exponent = 0;
};

// Splits S by the grammar [+-]digits[.digits][(E|e)[+-]digits] with at
// least one digit before the exponent; false when S does not follow it.
bool SplitNumber(std::u16string_view S, bool allowExponent, NumberParts& parts) {
  auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
  size_t i = 0;
  if (i < S.size() && (S[i] == u'+' || S[i] == u'-')) parts.negative = S[i++] == u'-';
  size_t start = i;
  while (i < S.size() && isDigit(S[i])) ++i;
  parts.whole = S.substr(start, i - start);
  if (i < S.size() && S[i] == u'.') {
    start = ++i;
    while (i < S.size() && isDigit(S[i])) ++i;
    parts.fraction = S.substr(start, i - start);
  }
  if (parts.whole.empty() && parts.fraction.empty()) return false;
  if (i < S.size() && allowExponent && (S[i] == u'E' || S[i] == u'e')) {
    ++i;
    bool negativeExponent = false;
    if (i < S.size() && (S[i] == u'+' || S[i] == u'-')) negativeExponent = S[i++] == u'-';
    if (i >= S.size()) return false;
    int64_t exponent = 0;
    for (; i < S.size() && isDigit(S[i]); ++i) {
      if (exponent < 1000000) exponent = exponent * 10 + (S[i] - u'0');  // far beyond any double
    }
    parts.exponent = negativeExponent ? -exponent : exponent;
  }
  return i == S.size();
}

}  // namespace

int32_t StringToInt(std::u16string_view S) {
  return ReadInteger<int32_t>(S);
}

int64_t StringToLargeInt(std::u16string_view S) {
  return ReadInteger<int64_t>(S);
}

int32_t HexStringToByte(std::u16string_view S) {
  return StringToInt(S);
}

Currency StringToDecimal(std::u16string_view S) {
  NumberParts parts;
  if (!SplitNumber(S, false, parts)) ConvertError(kNotFloat, S);
  // The magnitude in ten-thousandths: the whole digits, then four fraction
  // digits; the rest of the fraction decides the rounding (a tie to even).
  const uint64_t limit =
      static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + (parts.negative ? 1 : 0);
  uint64_t raw = 0;
  auto append = [&](char16_t digit) {
    const auto d = static_cast<uint64_t>(digit - u'0');
    if (raw > (limit - d) / 10) ConvertError(kNotFloat, S);
    raw = raw * 10 + d;
  };
  for (char16_t c : parts.whole) append(c);
  for (size_t k = 0; k < 4; ++k) append(k < parts.fraction.size() ? parts.fraction[k] : u'0');
  if (parts.fraction.size() > 4) {
    const std::u16string_view rest = parts.fraction.substr(4);
    const bool aboveHalf =
        rest[0] > u'5' || (rest[0] == u'5' && rest.find_first_not_of(u'0', 1) != rest.npos);
    const bool tie = rest[0] == u'5' && !aboveHalf;
    if (aboveHalf || (tie && (raw & 1) != 0)) {
      if (raw == limit) ConvertError(kNotFloat, S);
      ++raw;
    }
  }
  return SignedCurrency(parts.negative, raw);
}

namespace {

// FloatToString rounds the largest double (1.7976931348623157E308) up to
// «1.79769313486232E308», beyond it: texts up to that one read as the largest
// double, so that every text the writer makes reads back.
constexpr std::u16string_view kLargestDoubleDigits = u"179769313486232";
constexpr int64_t kLargestDoubleExponent = 308;

// True when the number of parts, whose leading digit has the decimal
// exponent leadingExponent, is at most the writer's text of the largest double.
bool AtMostLargestDoubleText(const NumberParts& parts, int64_t leadingExponent) {
  if (leadingExponent != kLargestDoubleExponent) return leadingExponent < kLargestDoubleExponent;
  // With equal exponents the significant digits (no leading or trailing
  // zeros) compare as texts.
  std::u16string digits(parts.whole);
  digits += parts.fraction;
  digits.erase(0, digits.find_first_not_of(u'0'));
  digits.erase(digits.find_last_not_of(u'0') + 1);
  return std::u16string_view(digits) <= kLargestDoubleDigits;
}

}  // namespace

double StringToFloat(std::u16string_view S) {
  NumberParts parts;
  if (!SplitNumber(S, true, parts)) ConvertError(kNotFloat, S);
  // from_chars reads the same grammar without the leading sign.
  const std::string text = UTF16ToUTF8(S.substr(S[0] == u'+' || S[0] == u'-' ? 1 : 0));
  double value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ptr != text.data() + text.size()) ConvertError(kNotFloat, S);
  if (result.ec == std::errc::result_out_of_range) {
    // Too small for a double reads as zero; too large does not fit, except up
    // to the writer's text of the largest double. The decimal exponent of the
    // leading non-zero digit tells which.
    int64_t leading = 0;
    const size_t firstWhole = parts.whole.find_first_not_of(u'0');
    if (firstWhole != parts.whole.npos) {
      leading = static_cast<int64_t>(parts.whole.size() - firstWhole) - 1;
    } else {
      leading = -static_cast<int64_t>(parts.fraction.find_first_not_of(u'0')) - 1;
    }
    if (leading + parts.exponent < 0) {
      value = 0;
    } else if (AtMostLargestDoubleText(parts, leading + parts.exponent)) {
      value = std::numeric_limits<double>::max();
    } else {
      ConvertError(kNotFloat, S);
    }
  } else if (result.ec != std::errc()) {
    ConvertError(kNotFloat, S);
  }
  return parts.negative ? -value : value;
}

bool StringToBool(std::u16string_view S) {
  auto sameASCII = [S](std::u16string_view word) {
    if (S.size() != word.size()) return false;
    for (size_t i = 0; i < S.size(); ++i) {
      const char16_t c = S[i] >= u'a' && S[i] <= u'z' ? static_cast<char16_t>(S[i] - 32) : S[i];
      if (c != word[i]) return false;
    }
    return true;
  };
  if (sameASCII(u"TRUE")) return true;
  if (sameASCII(u"FALSE")) return false;
  NumberParts parts;
  if (!SplitNumber(S, true, parts)) ConvertError(kNotBoolean, S);
  try {
    return StringToFloat(S) != 0;
  } catch (const EConvertError&) {
    ConvertError(kNotBoolean, S);
  }
}

}  // namespace cvl
