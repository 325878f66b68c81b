/*
 * Converts a tagged value between kinds and translates day numbers to and from calendar dates and
 * texts. Each reader switches on the held kind, takes the alternative out of FData, and hands text
 * to the parsing helpers above it; a pair without a conversion ends in CastError. AsInt64 is the
 * base for AsInteger and for the integer cases of the other numeric readers. Date texts are parsed
 * into separate parts that EncodeDateTime checks and joins, and the formatting functions start
 * from DecodeDateTime.
 */
#include "components/framework/dbvariant.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "components/framework/dbconsts.h"
#include "components/framework/dberrors.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstring.h"
#include "foundation/cvlutf.h"

namespace cvl::db {

namespace {

constexpr double kMsPerDay = 86400000.0;
// Days from 0000-03-01 (proleptic Gregorian) to 1899-12-30.
constexpr int64_t kEpochShift = 693899;

// This does not return, which is why branches of the value-returning readers can end with it and
// need no result.
[[noreturn]] void CastError(TVarType from, TVarType to) {
  ConvertError(SInvalidVarCast, {VarTypeName(from), VarTypeName(to)});
}

// Days since 0000-03-01 of a civil date (the era-based day count).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Counting years from March puts the leap day at the end of the year, so month offsets don't
  // depend on leap years. For 1899-12-30 this gives era 4, year of era 299 and day of year 304,
  // hence 4 * 146097 + 109511 = 693899, which is kEpochShift.
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe;
}

void CivilFromDays(int64_t z, int32_t& year, int32_t& month, int32_t& day) {
  // Integer division truncates toward zero, so negative day counts are shifted first to get the
  // era below; doe then stays within 0 to 146096.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // The three corrections take out the leap days before dividing by 365. On the last day of an
  // era, doe 146096, they give 145999 / 365 = 399 rather than a year 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // mp counts months from March as 0. Day of year 304 gives mp 9, which is December, and day 304 -
  // 275 + 1 = 30.
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int32_t>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

bool IsLeap(int32_t y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int32_t DaysInMonth(int32_t y, int32_t m) {
  static constexpr int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must already be 1 to 12, because it indexes the table directly.
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

std::u16string Pad(int64_t value, int width) {
  std::u16string text = IntToString(value);
  while (static_cast<int>(text.size()) < width) text.insert(text.begin(), u'0');
  return text;
}

// Reads an unsigned decimal number of 1 to maxDigits digits at pos.
bool ReadNumber(std::u16string_view text, size_t& pos, int maxDigits, int32_t& value) {
  size_t start = pos;
  value = 0;
  // Reading stops after maxDigits even when more digits follow; the leftover digit then fails the
  // caller's next separator or its end-of-text check.
  while (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9' &&
         static_cast<int>(pos - start) < maxDigits) {
    value = value * 10 + (text[pos] - u'0');
    ++pos;
  }
  return pos > start;
}

bool Expect(std::u16string_view text, size_t& pos, char16_t c) {
  if (pos < text.size() && text[pos] == c) {
    ++pos;
    return true;
  }
  return false;
}

bool ReadTime(std::u16string_view text, size_t& pos, int32_t& h, int32_t& n, int32_t& s, int32_t& ms) {
  s = ms = 0;
  if (!ReadNumber(text, pos, 2, h) || !Expect(text, pos, u':') || !ReadNumber(text, pos, 2, n)) return false;
  if (Expect(text, pos, u':')) {
    if (!ReadNumber(text, pos, 2, s)) return false;
    if (Expect(text, pos, u'.')) {
      size_t start = pos;
      if (!ReadNumber(text, pos, 3, ms)) return false;
      // The digits are a decimal fraction of a second, so short ones are scaled up: ".5" becomes
      // 500 ms and ".05" becomes 50 ms.
      for (size_t digits = pos - start; digits < 3; ++digits) ms *= 10;
    }
  }
  return true;
}

bool ReadDate(std::u16string_view text, size_t& pos, int32_t& y, int32_t& m, int32_t& d) {
  size_t start = pos;
  int32_t first = 0;
  if (!ReadNumber(text, pos, 4, first)) return false;
  // The digit count of the first number selects the format: exactly four digits mean a year, fewer
  // mean a month. Ranges are not checked here but in EncodeDateTime.
  if (pos - start == 4) {  // yyyy-mm-dd
    y = first;
    return Expect(text, pos, u'-') && ReadNumber(text, pos, 2, m) && Expect(text, pos, u'-') &&
           ReadNumber(text, pos, 2, d);
  }
  m = first;  // m/d/yyyy
  return Expect(text, pos, u'/') && ReadNumber(text, pos, 2, d) && Expect(text, pos, u'/') &&
         ReadNumber(text, pos, 4, y);
}

std::u16string_view Trim(std::u16string_view text) {
  while (!text.empty() && text.front() <= u' ') text.remove_prefix(1);
  while (!text.empty() && text.back() <= u' ') text.remove_suffix(1);
  return text;
}

int64_t StringToInt64(std::u16string_view text) {
  std::u16string_view trimmed = Trim(text);
  std::string ascii;
  for (char16_t c : trimmed) {
    // Refusing anything beyond ASCII keeps the narrowing cast below from turning another character
    // into a digit.
    if (c > 0x7F) ConvertError(SInvalidInteger, {text});
    ascii.push_back(static_cast<char>(c));
  }
  // std::from_chars accepts a minus sign but no plus sign, so a leading plus is dropped first.
  if (!ascii.empty() && ascii.front() == '+') ascii.erase(0, 1);
  int64_t value = 0;
  auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
  // The whole text must be used up, so "12.5" is refused and not cut to 12. Overflow arrives
  // through ec.
  if (ascii.empty() || ec != std::errc() || end != ascii.data() + ascii.size())
    ConvertError(SInvalidInteger, {text});
  return value;
}

double StringToDouble(std::u16string_view text) {
  std::u16string_view trimmed = Trim(text);
  if (trimmed.empty()) ConvertError(SInvalidFloat, {text});
  for (char16_t c : trimmed) {
    // Only characters of a plain decimal number pass, so words such as "inf" or "nan" are refused
    // before StringToFloat sees them.
    bool allowed = (c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u'+' || c == u'e' || c == u'E';
    if (!allowed) ConvertError(SInvalidFloat, {text});
  }
  try {
    return StringToFloat(trimmed);
  } catch (const Exception&) {
    ConvertError(SInvalidFloat, {text});
  }
}

int64_t RoundToInt64(double value, TVarType to) {
  double rounded = std::nearbyint(value);
  // The upper bound is exclusive because 2^63 is exact as a double but one too large for int64_t,
  // whereas -2^63 fits. The finite test also catches NaN, which would pass both comparisons.
  if (!std::isfinite(rounded) || rounded < -9.2233720368547758e18 || rounded >= 9.2233720368547758e18)
    CastError(TVarType::varDouble, to);
  return static_cast<int64_t>(rounded);
}

}  // namespace

const std::vector<TVariant>& TVariant::Elements() const {
  if (!IsArray()) CastError(Type(), TVarType::varArray);
  return std::get<std::vector<TVariant>>(FData);
}

bool TVariant::AsBoolean() const {
  switch (Type()) {
    case TVarType::varNull:
      return false;
    case TVarType::varBoolean:
      return std::get<bool>(FData);
    case TVarType::varString: {
      const std::u16string& text = std::get<std::u16string>(FData);
      std::u16string upper = UpperCaseString(Trim(text));
      if (upper == u"TRUE") return true;
      if (upper == u"FALSE") return false;
      try {
        // Other text counts as an integer, so "2" is true and "0" is false. Empty text raises an
        // error, unlike Null, which reads as false.
        return StringToInt64(text) != 0;
      } catch (const EConvertError&) {
        ConvertError(SInvalidBoolean, {text});
      }
    }
    case TVarType::varInteger:
    case TVarType::varInt64:
      return AsInt64() != 0;
    case TVarType::varDouble:
      return AsDouble() != 0.0;
    case TVarType::varCurrency:
      // Testing the raw count keeps small amounts true: 0.0001 has raw value 1, although AsInt64
      // would round it to 0.
      return AsCurrency().Raw() != 0;
    default:
      CastError(Type(), TVarType::varBoolean);
  }
}

int32_t TVariant::AsInteger() const {
  // Rounding comes before the range check, so a double of 2147483647.4 still fits while
  // 2147483647.5 becomes 2147483648 and raises an error.
  int64_t value = AsInt64();
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    ConvertError(SIntegerRange, {IntToString(value)});
  return static_cast<int32_t>(value);
}

int64_t TVariant::AsInt64() const {
  switch (Type()) {
    case TVarType::varNull:
      return 0;
    case TVarType::varBoolean:
      return std::get<bool>(FData) ? 1 : 0;
    case TVarType::varInteger:
      return std::get<int32_t>(FData);
    case TVarType::varInt64:
      return std::get<int64_t>(FData);
    case TVarType::varDouble:
      return RoundToInt64(std::get<double>(FData), TVarType::varInt64);
    case TVarType::varCurrency: {
      int64_t raw = std::get<Currency>(FData).Raw();
      int64_t whole = raw / Currency::kScale;
      // The remainder has the sign of raw, so at most one of the two adjustments applies. Raw
      // 25000 (2.5) stays at 2, 35000 (3.5) goes to 4, and -35000 goes to -4.
      int64_t rest = raw % Currency::kScale;
      // Ties to even, as a double rounds.
      if (rest * 2 > Currency::kScale || (rest * 2 == Currency::kScale && whole % 2 != 0)) ++whole;
      if (rest * 2 < -Currency::kScale || (rest * 2 == -Currency::kScale && whole % 2 != 0)) --whole;
      return whole;
    }
    case TVarType::varString:
      return StringToInt64(std::get<std::u16string>(FData));
    case TVarType::varDate:
      return RoundToInt64(std::get<TDateTime>(FData).Value, TVarType::varInt64);
    default:
      CastError(Type(), TVarType::varInt64);
  }
}

double TVariant::AsDouble() const {
  switch (Type()) {
    case TVarType::varNull:
      return 0.0;
    case TVarType::varBoolean:
    case TVarType::varInteger:
    case TVarType::varInt64:
      // Integers beyond 2^53 in magnitude may lose their low digits here.
      return static_cast<double>(AsInt64());
    case TVarType::varDouble:
      return std::get<double>(FData);
    case TVarType::varCurrency:
      return static_cast<double>(std::get<Currency>(FData).Raw()) / Currency::kScale;
    case TVarType::varString:
      return StringToDouble(std::get<std::u16string>(FData));
    case TVarType::varDate:
      return std::get<TDateTime>(FData).Value;
    default:
      CastError(Type(), TVarType::varDouble);
  }
}

Currency TVariant::AsCurrency() const {
  switch (Type()) {
    case TVarType::varCurrency:
      return std::get<Currency>(FData);
    case TVarType::varNull:
    case TVarType::varBoolean:
    case TVarType::varInteger:
    case TVarType::varInt64: {
      int64_t units = AsInt64();
      // The limits are divided rather than units multiplied, so the check itself cannot overflow.
      // The largest whole amount accepted is 922337203685477.
      if (units > std::numeric_limits<int64_t>::max() / Currency::kScale ||
          units < std::numeric_limits<int64_t>::min() / Currency::kScale)
        CastError(Type(), TVarType::varCurrency);
      return Currency::FromInt(units);
    }
    case TVarType::varString: {
      try {
        // Text goes straight to a decimal and not through AsDouble, which avoids binary rounding
        // of the fraction.
        return StringToDecimal(Trim(std::get<std::u16string>(FData)));
      } catch (const Exception&) {
        ConvertError(SInvalidFloat, {std::get<std::u16string>(FData)});
      }
    }
    case TVarType::varDouble:
    case TVarType::varDate: {
      // The value is rounded to the nearest ten-thousandth after scaling, so 0.125 is stored as
      // 1250. The range is tested on the scaled value, since that is what must fit into 64 bits.
      double scaled = std::nearbyint(AsDouble() * Currency::kScale);
      if (!std::isfinite(scaled) || scaled < -9.2233720368547758e18 || scaled >= 9.2233720368547758e18)
        CastError(Type(), TVarType::varCurrency);
      return Currency::FromRaw(static_cast<int64_t>(scaled));
    }
    default:
      CastError(Type(), TVarType::varCurrency);
  }
}

std::u16string TVariant::AsString() && {
  // The variant still has the text kind after the move, but its content is unspecified, so it
  // should only be destroyed or assigned to.
  if (Type() == TVarType::varString) return std::move(std::get<std::u16string>(FData));
  return static_cast<const TVariant&>(*this).AsString();
}

std::u16string TVariant::AsString() const& {
  switch (Type()) {
    case TVarType::varNull:
      return std::u16string();
    case TVarType::varBoolean:
      return std::get<bool>(FData) ? u"True" : u"False";
    case TVarType::varInteger:
    case TVarType::varInt64:
      return IntToString(AsInt64());
    case TVarType::varDouble:
      return FloatToString(std::get<double>(FData));
    case TVarType::varCurrency:
      return DecimalToString(std::get<Currency>(FData));
    case TVarType::varString:
      return std::get<std::u16string>(FData);
    case TVarType::varDate:
      return DateTimeToString(std::get<TDateTime>(FData));
    case TVarType::varBytes: {
      const TBytes& bytes = std::get<TBytes>(FData);
      // The length is passed along with the pointer, so a zero byte inside the data does not end
      // the text.
      return UTF8ToUTF16(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    default:
      CastError(Type(), TVarType::varString);
  }
}

TDateTime TVariant::AsDateTime() const {
  switch (Type()) {
    case TVarType::varDate:
      return std::get<TDateTime>(FData);
    case TVarType::varString:
      // Text is read as a date text, not as a day number: the integer 45000 is day 45000, but the
      // text "45000" raises an error.
      return StringToDateTime(std::get<std::u16string>(FData));
    case TVarType::varNull:
    case TVarType::varInteger:
    case TVarType::varInt64:
    case TVarType::varDouble:
    case TVarType::varCurrency:
      return TDateTime{AsDouble()};
    default:
      CastError(Type(), TVarType::varDate);
  }
}

TBytes TVariant::AsBytes() const {
  switch (Type()) {
    case TVarType::varNull:
      return TBytes();
    case TVarType::varBytes:
      return std::get<TBytes>(FData);
    case TVarType::varString: {
      std::string utf8 = UTF16ToUTF8(std::get<std::u16string>(FData));
      return TBytes(utf8.begin(), utf8.end());
    }
    default:
      CastError(Type(), TVarType::varBytes);
  }
}

TVariant VarArrayOf(std::initializer_list<TVariant> values) {
  return TVariant(std::vector<TVariant>(values));
}

std::u16string VarTypeName(TVarType type) {
  switch (type) {
    case TVarType::varNull:
      return u"Null";
    case TVarType::varBoolean:
      return u"Boolean";
    case TVarType::varInteger:
      return u"Integer";
    case TVarType::varInt64:
      return u"Int64";
    case TVarType::varDouble:
      return u"Double";
    case TVarType::varCurrency:
      return u"Currency";
    case TVarType::varString:
      return u"String";
    case TVarType::varDate:
      return u"Date";
    case TVarType::varBytes:
      return u"Bytes";
    case TVarType::varArray:
      return u"Array";
  }
  return u"Unknown";
}

TDateTime EncodeDateTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                         int32_t second, int32_t millisecond) {
  // The order of the tests matters: the month is checked before DaysInMonth uses it as an index.
  // Year 1 to 9999 also keeps the year within four digits.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) ||
      hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || millisecond < 0 ||
      millisecond > 999) {
    std::u16string shown = Pad(year, 4) + u"-" + Pad(month, 2) + u"-" + Pad(day, 2) + u" " + Pad(hour, 2) +
                           u":" + Pad(minute, 2) + u":" + Pad(second, 2) + u"." + Pad(millisecond, 3);
    ConvertError(SInvalidDateTime, {shown});
  }
  double days = static_cast<double>(DaysFromCivil(year, month, day) - kEpochShift);
  // The time is counted in milliseconds and then divided into a day: 6:00 is 21600000 / 86400000 =
  // 0.25.
  double time = ((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + millisecond;
  // Before day 0 the fraction still counts forward from midnight, so the
  // time is subtracted from the negative day.
  return TDateTime{days >= 0 ? days + time / kMsPerDay : days - time / kMsPerDay};
}

void DecodeDateTime(TDateTime value, int32_t& year, int32_t& month, int32_t& day, int32_t& hour,
                    int32_t& minute, int32_t& second, int32_t& millisecond) {
  // Truncation splits off the day on both sides of zero, and the size of the fraction is the time:
  // -1.25 gives day -1 and 6:00. Rounding to whole milliseconds hides the small binary error of
  // the fraction.
  double whole = std::trunc(value.Value);
  int64_t ms = std::llround(std::fabs(value.Value - whole) * kMsPerDay);
  if (ms >= static_cast<int64_t>(kMsPerDay)) {
    ms -= static_cast<int64_t>(kMsPerDay);
    whole += value.Value >= 0 ? 1 : -1;
  }
  CivilFromDays(static_cast<int64_t>(whole) + kEpochShift, year, month, day);
  millisecond = static_cast<int32_t>(ms % 1000);
  second = static_cast<int32_t>(ms / 1000 % 60);
  minute = static_cast<int32_t>(ms / 60000 % 60);
  hour = static_cast<int32_t>(ms / 3600000);
}

std::u16string DateToString(TDateTime value) {
  int32_t y, m, d, h, n, s, ms;
  DecodeDateTime(value, y, m, d, h, n, s, ms);
  return Pad(y, 4) + u"-" + Pad(m, 2) + u"-" + Pad(d, 2);
}

std::u16string ShortDateText(TDateTime value) {
  int32_t y, m, d, h, n, s, ms;
  DecodeDateTime(value, y, m, d, h, n, s, ms);
  return IntToString(m) + u"/" + IntToString(d) + u"/" + Pad(y, 4);
}

std::u16string TimeToString(TDateTime value) {
  int32_t y, m, d, h, n, s, ms;
  DecodeDateTime(value, y, m, d, h, n, s, ms);
  std::u16string text = Pad(h, 2) + u":" + Pad(n, 2) + u":" + Pad(s, 2);
  if (ms != 0) text += u"." + Pad(ms, 3);
  return text;
}

std::u16string DateTimeToString(TDateTime value) {
  int32_t y, m, d, h, n, s, ms;
  DecodeDateTime(value, y, m, d, h, n, s, ms);
  std::u16string text = DateToString(value);
  // The parts are tested after rounding, so a value less than half a millisecond past midnight
  // shows the date alone. 0.25 gives "1899-12-30 06:00:00".
  if (h != 0 || n != 0 || s != 0 || ms != 0) text += u" " + TimeToString(value);
  return text;
}

TDateTime StringToDateTime(std::u16string_view text) {
  std::u16string_view trimmed = Trim(text);
  size_t pos = 0;
  // The starting values are day 0 at midnight, so a time alone yields just its fraction and a date
  // alone yields a whole number.
  int32_t y = 1899, m = 12, d = 30, h = 0, n = 0, s = 0, ms = 0;
  bool ok;
  // A colon without a date separator marks a time alone; everything else must begin with a date.
  if (trimmed.find(u':') != std::u16string_view::npos && trimmed.find(u'-') == std::u16string_view::npos &&
      trimmed.find(u'/') == std::u16string_view::npos) {
    ok = ReadTime(trimmed, pos, h, n, s, ms);
  } else {
    ok = ReadDate(trimmed, pos, y, m, d);
    // Exactly one blank may stand between date and time, because ReadTime expects a digit at once.
    if (ok && pos < trimmed.size()) ok = Expect(trimmed, pos, u' ') && ReadTime(trimmed, pos, h, n, s, ms);
  }
  if (!ok || pos != trimmed.size()) ConvertError(SInvalidDateTime, {text});
  try {
    // Well-formed but impossible dates such as "2/30/2024" fail only here. The error is raised
    // again so that it shows the caller's text and not the rebuilt one.
    return EncodeDateTime(y, m, d, h, n, s, ms);
  } catch (const EConvertError&) {
    ConvertError(SInvalidDateTime, {text});
  }
}

}  // namespace cvl::db
