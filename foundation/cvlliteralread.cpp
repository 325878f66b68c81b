// Literal readers and tests of cvlliteral.h.
#include <cmath>
#include <limits>
#include <string>

#include "foundation/cvldatetime.h"
#include "foundation/cvlliteral.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstring.h"
#include "foundation/internal/cvldatetimeimpl.h"

namespace cvl {

namespace {

// Parses SQL literal text back into engine values and answers whether a text is acceptable. Date,
// time and interval readers cut the text at its separators, read the pieces as integers through
// SQLStrToLargeInt, and hand the fields to a Make or Join routine whose answer decides the result.
// Float and decimal readers check the shape of the text themselves, then let the engine's number
// conversion do the work with its own separator. The tests run the matching reader and drop the
// value, while IsAnInteger also serves the readers as their 32-bit range check.
bool IsDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// The part read as a 32-bit integer (IsAnInteger), into value.
bool ReadInteger(std::u16string_view part, bool allowNegative, int64_t& value) {
  // IsAnInteger goes first, so a true result means the number lies within 32 bits and callers may
  // narrow it without loss.
  return IsAnInteger(part, allowNegative) && SQLStrToLargeInt(part, value);
}

bool ReadInteger32(std::u16string_view part, int32_t& value) {
  // Reading into a wide local keeps the caller's field unchanged when the part is rejected.
  int64_t wide = 0;
  if (!ReadInteger(part, true, wide)) return false;
  value = static_cast<int32_t>(wide);
  return true;
}

// Reads checked number text, whose decimal point is ".", with Parse once the
// point is the engine's separator of the kind (Separator); false when Parse
// raises a conversion error.
template <typename Number>
bool ParseWithSeparator(std::u16string_view text, char16_t (*Separator)(),
                        Number (*Parse)(std::u16string_view), Number& value) {
  // The separator must be set before Separator() is asked for it and before Parse runs, so that
  // the text and the conversion agree on it.
  SetDecimalSeparator();
  std::u16string platform(text);
  for (char16_t& c : platform)
    if (c == u'.') c = Separator();
  try {
    // The assignment happens only once Parse has returned, so a conversion error leaves value as
    // it was.
    value = Parse(platform);
  } catch (const EConvertError&) {
    return false;
  }
  return true;
}

// Reads the fields of a clock time; absent (empty) parts count as 0.
bool ReadTimeParts(std::u16string text, TCVLParsedTime& parts) {
  std::u16string hour, minute, second, msecond;
  // The pieces are peeled off from the left, and text keeps the remainder: «13:45:30.250» gives
  // 13, 45, 30 and 250, while «01:45 PM» gives 01 and 45 and leaves «PM».
  Extract(text, u":", hour);
  if (text.find(u':') != std::u16string::npos) {
    Extract(text, u":", minute);
    if (text.find(u'.') != std::u16string::npos) {
      Extract(text, u".", second);
      Extract(text, u" ", msecond);
    } else {
      Extract(text, u" ", second);
    }
  } else {
    Extract(text, u" ", minute);
  }
  // What follows the blank is the clock marker.
  const bool am = SameString(text, u"AM");
  const bool pm = !am && SameString(text, u"PM");
  // An empty remainder means the 24-hour clock; anything else but the two markers rejects the
  // text.
  if (!text.empty() && !am && !pm) return false;

  int32_t* const targets[4] = {&parts.Hour, &parts.Minute, &parts.Second, &parts.MSecond};
  const std::u16string* const texts[4] = {&hour, &minute, &second, &msecond};
  for (int i = 0; i < 4; ++i) {
    *targets[i] = 0;
    if (!texts[i]->empty() && !ReadInteger32(TrimInteger(*texts[i]), *targets[i])) return false;
  }
  // Hour 12 is the exception on both halves of the day: «12:30 AM» is 0:30 and «12:30 PM» stays
  // 12:30, while «01:45 PM» becomes 13:45.
  if (am && parts.Hour == 12) parts.Hour = 0;
  if (pm && parts.Hour != 12) parts.Hour += 12;
  return true;
}

// Year To Month text: [-]years-months.
bool ReadYearToMonth(const std::u16string& text, TCVLParsedYearMonthInterval& parts) {
  if (text.empty()) return false;
  const bool negative = text[0] == u'-';
  // The sign has to come off before the split, because the separator is the same character;
  // otherwise «-1-05» would be cut at its first hyphen.
  std::u16string rest = negative ? text.substr(1) : text;
  std::u16string yearText;
  Extract(rest, u"-", yearText);
  if (negative) yearText.insert(0, 1, u'-');
  int64_t years = 0;
  int64_t months = 0;
  if (!ReadInteger(yearText, true, years) || !ReadInteger(TrimInteger(rest), false, months)) return false;
  parts.Years = static_cast<int32_t>(years);
  // Months take the sign from the text and not from years, since «-0-05» reads as 0 years and
  // would lose it; the result is 0 and -5. Both numbers passed the 32-bit check, so the casts are
  // exact.
  parts.Months = static_cast<int32_t>(negative ? -months : months);
  return true;
}

// The separator that ends each day-time field before the last.
constexpr const char16_t* kFieldEnds[4] = {u" ", u":", u":", u"."};

}  // namespace

// ---------------------------------------------------------------------------
// Readers

bool SQLStrToLargeInt(std::u16string_view text, int64_t& value) {
  value = 0;
  const bool negative = !text.empty() && text[0] == u'-';
  const size_t start = negative ? 1 : 0;
  // Rejects the empty text and a lone «-».
  if (text.size() <= start) return false;
  // Accumulate toward the sign so that the most negative value fits.
  int64_t result = 0;
  // For «-128» the result runs -1, -12, -128. The digits 9223372036854775808 are accepted after a
  // «-» but overflow without one.
  for (size_t i = start; i < text.size(); ++i) {
    if (!IsDigit(text[i])) return false;
    const int digit = text[i] - u'0';
    if (__builtin_mul_overflow(result, 10, &result)) return false;
    // The builtins return true on overflow; the wrapped result is dropped, as value is written
    // only after the loop.
    if (negative ? __builtin_sub_overflow(result, digit, &result)
                 : __builtin_add_overflow(result, digit, &result))
      return false;
  }
  value = result;
  return true;
}

bool SQLStrToBinary(std::u16string_view text, TCVLBytes& value) {
  value.clear();
  // An even length keeps the read of text[i + 1] inside the text. Empty text passes and gives no
  // bytes.
  if (text.size() % 2 != 0) return false;
  value.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = HexValue(text[i]);
    const int low = HexValue(text[i + 1]);
    // A bad digit may turn up after some bytes were stored, so these are cleared too.
    if (high < 0 || low < 0) {
      value.clear();
      return false;
    }
    value.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  return true;
}

bool SQLStrToDate(std::u16string_view text, int32_t& date) {
  date = 0;
  std::u16string rest = TrimString(text);
  std::u16string year, month;
  Extract(rest, u"-", year);
  Extract(rest, u"-", month);
  TCVLParsedDate parts;
  if (!ReadInteger32(TrimInteger(year), parts.Year) || !ReadInteger32(TrimInteger(month), parts.Month) ||
      !ReadInteger32(TrimInteger(rest), parts.Day))
    return false;
  // Only the 32-bit range of the fields was checked so far; whether they form a date is MakeDate's
  // answer.
  return MakeDate(parts, date, false);
}

bool SQLStrToTime(std::u16string_view text, int32_t& time) {
  time = 0;
  TCVLParsedTime parts;
  if (!ReadTimeParts(TrimString(text), parts)) return false;
  return MakeTime(parts, time);
}

bool SQLStrToTimeStamp(std::u16string_view text, int64_t& timeStamp) {
  timeStamp = 0;
  std::u16string rest = TrimString(text);
  std::u16string datePart;
  Extract(rest, u" ", datePart);
  int32_t date = 0;
  int32_t time = 0;
  if (datePart.empty() || !SQLStrToDate(datePart, date)) return false;
  // A date alone is accepted and leaves time at 0, the start of the day.
  if (!rest.empty() && !SQLStrToTime(rest, time)) return false;
  timeStamp = DateToTimeStamp(date, false) + time;
  return true;
}

bool SQLStrToYearMonthInterval(std::u16string_view text, int32_t subType, int32_t& interval) {
  interval = 0;
  const std::u16string trimmed = TrimString(text);
  TCVLParsedYearMonthInterval parts;
  int64_t value = 0;
  switch (subType) {
    case kIntervalYear:
      if (!ReadInteger(trimmed, true, value)) return false;
      parts.Years = static_cast<int32_t>(value);
      break;
    case kIntervalMonth:
      if (!ReadInteger(trimmed, true, value)) return false;
      parts.Months = static_cast<int32_t>(value);
      break;
    case kIntervalYear | kIntervalMonth:
      if (!ReadYearToMonth(trimmed, parts)) return false;
      break;
    default:
      return false;
  }
  return MakeYearMonthInterval(parts, interval);
}

bool SQLStrToDayTimeInterval(std::u16string_view text, int32_t subType, int64_t& interval) {
  interval = 0;
  if (!datetime_impl::IsDayTimeSubType(subType)) return false;
  const int lead = datetime_impl::LeadingDayTimeField(subType);
  const int trail = datetime_impl::TrailingDayTimeField(subType);
  std::u16string rest = TrimString(text);
  // The sign is taken from the text before the loop consumes it, because a leading «-0» reads as
  // plain 0. With hour and minute fields, «-0:30» becomes 0 and -30.
  const bool negative = !rest.empty() && rest[0] == u'-';
  int64_t fields[5] = {0, 0, 0, 0, 0};
  for (int i = lead; i <= trail; ++i) {
    std::u16string field;
    if (i < trail) {
      Extract(rest, kFieldEnds[i], field);
    } else {
      // The last field takes everything that remains, so surplus text makes the integer read fail
      // instead of being ignored.
      field.swap(rest);
    }
    if (i == lead) {
      // The leading field takes the whole quotient, which may pass 32 bits
      // (an interval of 30 days in milliseconds), so it reads as 64 bits.
      if (!SQLStrToLargeInt(field, fields[i])) return false;
    } else {
      // Following fields are read as non-negative 32-bit numbers, so changing their sign in 64
      // bits cannot overflow.
      if (!ReadInteger(TrimInteger(field), false, fields[i])) return false;
      // The sign of the leading field applies to the whole interval.
      if (negative) fields[i] = -fields[i];
    }
  }
  return datetime_impl::JoinDayTime(fields, interval);
}

bool SQLStrToUnsignedChar(std::u16string_view text, char16_t& value) {
  int64_t number = 0;
  if (text.empty() || text[0] != u'#' || !SQLStrToLargeInt(text.substr(1), number)) return false;
  // Larger and negative numbers are cut, not rejected: «#65537» gives 1 and «#-1» gives 65535.
  value = static_cast<char16_t>(number & 0xFFFF);
  return true;
}

bool SQLStrToBoolean(std::u16string_view text, bool& value) {
  if (SameString(text, u"TRUE")) {
    value = true;
  } else if (SameString(text, u"FALSE")) {
    value = false;
  } else {
    return false;
  }
  return true;
}

bool SQLStrToFloat(std::u16string_view text, double& value) {
  // No SQL value is infinite or NaN: "INF", "NAN" and the like are not
  // numbers, and StringToFloat reads finite values only.
  const std::u16string trimmed = TrimString(text);
  // [-]digits[.digits][(E|e)[+|-]digits], at least one digit in the number
  // and in the exponent.
  size_t i = trimmed.empty() || trimmed[0] != u'-' ? 0 : 1;
  size_t digits = 0;
  for (; i < trimmed.size() && IsDigit(trimmed[i]); ++i) ++digits;
  if (i < trimmed.size() && trimmed[i] == u'.')
    for (++i; i < trimmed.size() && IsDigit(trimmed[i]); ++i) ++digits;
  // Digits are counted on both sides of the point, so «5.» and «.5» pass this check and «.» does
  // not.
  if (digits == 0) return false;
  if (i < trimmed.size() && (trimmed[i] == u'E' || trimmed[i] == u'e')) {
    ++i;
    if (i < trimmed.size() && (trimmed[i] == u'+' || trimmed[i] == u'-')) ++i;
    size_t exponentDigits = 0;
    for (; i < trimmed.size() && IsDigit(trimmed[i]); ++i) ++exponentDigits;
    // «1E» and «1E+» are rejected here.
    if (exponentDigits == 0) return false;
  }
  // The scan stops at the first character that does not fit, so stopping early means foreign text;
  // «1,5» fails even when the engine's separator is a comma.
  if (i != trimmed.size()) return false;
  return ParseWithSeparator(trimmed, GetFloatDecimalSeparator, StringToFloat, value);
}

bool SQLStrToDecimal(std::u16string_view text, Currency& value) {
  // The text is not trimmed, so a blank at either end rejects it.
  size_t i = text.empty() || text[0] != u'-' ? 0 : 1;
  size_t digits = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    if (IsDigit(text[i])) {
      ++digits;
    } else if (text[i] == u'.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  if (digits == 0) return false;
  return ParseWithSeparator(text, GetDecimalDecimalSeparator, StringToDecimal, value);
}

// ---------------------------------------------------------------------------
// Tests

bool IsAnInteger(std::u16string_view text, bool allowNegative) {
  int64_t value = 0;
  if (!SQLStrToLargeInt(text, value)) return false;
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    return false;
  // The value is tested, not the sign character, so «-0» passes even when negatives are not
  // allowed.
  return allowNegative || value >= 0;
}

bool IsALargeInt(std::u16string_view text) {
  int64_t value = 0;
  return SQLStrToLargeInt(text, value);
}

bool IsAnUnsignedChar(std::u16string_view text) {
  // Only the local view is shortened, and by one character: in «##5» the second «#» is not a digit
  // and fails.
  if (!text.empty() && text[0] == u'#') text.remove_prefix(1);
  int64_t value = 0;
  return SQLStrToLargeInt(text, value) && value >= 0 && value <= 65535;
}

bool IsAFloat(std::u16string_view text) {
  double value = 0;
  return SQLStrToFloat(text, value);
}

bool IsADate(std::u16string_view text) {
  int32_t value = 0;
  return SQLStrToDate(text, value);
}

bool IsATime(std::u16string_view text) {
  int32_t value = 0;
  return SQLStrToTime(text, value);
}

bool IsATimeStamp(std::u16string_view text) {
  int64_t value = 0;
  return SQLStrToTimeStamp(text, value);
}

bool IsAYearMonthInterval(std::u16string_view text, int32_t subType) {
  int32_t value = 0;
  // The subtype decides which form is accepted: «1-05» passes for years and months together but
  // not for years alone.
  return SQLStrToYearMonthInterval(text, subType, value);
}

bool IsADayTimeInterval(std::u16string_view text, int32_t subType) {
  int64_t value = 0;
  return SQLStrToDayTimeInterval(text, subType, value);
}

}  // namespace cvl
