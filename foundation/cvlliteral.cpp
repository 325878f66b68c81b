// Literal writers of cvlliteral.h.
#include "foundation/cvlliteral.h"

#include <cstdlib>

#include "foundation/cvldatetime.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstring.h"
#include "foundation/internal/cvldatetimeimpl.h"

namespace cvl {

namespace {

// Turns engine values into the bare text of SQL literals, without quotes or type keywords. The
// date, time and interval writers first split the encoded number into fields and then join the
// fields with fixed punctuation; the timestamp writer puts the date and time writers together. The
// float and decimal writers go through the engine's number conversion and then swap its separator
// for a point, so the separator has to be set before the conversion runs.
constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";

std::u16string Padded(int64_t value, int32_t width) {
  return PadInteger(IntToString(value), width);
}

// Every occurrence of the engine's separator replaced by ".".
std::u16string WithDecimalPoint(std::u16string text, char16_t separator) {
  for (char16_t& c : text)
    if (c == separator) c = u'.';
  return text;
}

}  // namespace

std::u16string BinaryToSQLStr(const TCVLBytes& value) {
  std::u16string text;
  text.reserve(value.size() * 2);
  for (uint8_t b : value) {
    text += kHexDigits[b >> 4];
    text += kHexDigits[b & 0x0F];
  }
  return text;
}

std::u16string DateToSQLStr(int32_t date) {
  TCVLParsedDate parts;
  ParseDate(date, parts);
  return Padded(parts.Year, 4) + u'-' + Padded(parts.Month, 2) + u'-' + Padded(parts.Day, 2);
}

std::u16string TimeToSQLStr(int32_t time, bool use24HourClock) {
  TCVLParsedTime parts;
  ParseTime(time, parts);
  bool afternoon = false;
  if (!use24HourClock) {
    // The flag must be taken before Hour changes: 13 becomes 1 PM, 12 stays 12 PM, and 0 becomes
    // 12 AM.
    afternoon = parts.Hour >= 12;
    if (afternoon) parts.Hour -= 12;
    if (parts.Hour == 0) parts.Hour = 12;
  }
  std::u16string text = Padded(parts.Hour, 2) + u':' + Padded(parts.Minute, 2);
  // Milliseconds need a seconds field in front of them, so 0 seconds with 250 milliseconds still
  // gives «:00.250».
  if (parts.Second != 0 || parts.MSecond != 0) text += u':' + Padded(parts.Second, 2);
  if (parts.MSecond != 0) text += u'.' + Padded(parts.MSecond, 3);
  if (!use24HourClock) text += afternoon ? u" PM" : u" AM";
  return text;
}

std::u16string TimeStampToSQLStr(int64_t timeStamp, bool use24HourClock) {
  return DateToSQLStr(DateFromTimeStamp(timeStamp)) + u' ' +
         TimeToSQLStr(TimeFromTimeStamp(timeStamp), use24HourClock);
}

std::u16string YearMonthIntervalToSQLStr(int32_t interval, int32_t subType) {
  TCVLParsedYearMonthInterval parts;
  ParseYearMonthInterval(interval, subType, parts);
  switch (subType) {
    case kIntervalYear:
      return IntToString(parts.Years);
    case kIntervalMonth:
      return IntToString(parts.Months);
    case kIntervalYear | kIntervalMonth: {
      // A negative interval of less than a year keeps its sign: «-0-05».
      std::u16string text = interval < 0 && parts.Years == 0 ? u"-" : u"";
      // Years carries the sign when it is not 0, so the months are written without theirs: -1 and
      // -5 give «-1-05».
      return text + IntToString(parts.Years) + u'-' + Padded(std::abs(parts.Months), 2);
    }
    default:
      return {};
  }
}

std::u16string DayTimeIntervalToSQLStr(int64_t interval, int32_t subType) {
  if (!datetime_impl::IsDayTimeSubType(subType)) return {};
  int64_t fields[5];
  datetime_impl::SplitDayTime(interval, subType, fields);
  const int lead = datetime_impl::LeadingDayTimeField(subType);
  const int trail = datetime_impl::TrailingDayTimeField(subType);
  // A negative interval whose leading field is 0 keeps its sign: «-0:30».
  std::u16string text =
      fields[lead] == 0 && datetime_impl::TruncateDayTime(interval, subType) < 0 ? u"-" : u"";
  text += IntToString(fields[lead]);
  // The separator stands before a field and depends on the field's index, so the leading field
  // gets none; fields 1 to 3 holding -1, -30 and -5 give «-1:30:05».
  for (int i = lead + 1; i <= trail; ++i) {
    const int64_t value = fields[i] < 0 ? -fields[i] : fields[i];
    switch (i) {
      case 1:
        text += u' ' + IntToString(value);
        break;
      case 2:
      case 3:
        text += u':' + Padded(value, 2);
        break;
      default:
        text += u'.' + Padded(value, 3);
        break;
    }
  }
  return text;
}

std::u16string BooleanToSQLStr(bool value) {
  return value ? u"TRUE" : u"FALSE";
}

std::u16string FloatToSQLStr(double value) {
  SetDecimalSeparator();
  return WithDecimalPoint(FloatToString(value), GetFloatDecimalSeparator());
}

std::u16string DecimalToSQLStr(Currency value, int32_t scale) {
  SetDecimalSeparator();
  std::u16string text = WithDecimalPoint(DecimalToString(value), GetDecimalDecimalSeparator());
  // Padding comes after the point is in place, because PadDecimal is given «.» as the separator.
  return scale > 0 ? PadDecimal(text, scale, u'.') : text;
}

}  // namespace cvl
