// Compiling date and time formats, and the date, time and timestamp
// conversions of cvlformat.h.
#include "foundation/cvlformat.h"

#include <limits>

#include "foundation/cvlclock.h"
#include "foundation/cvldatetime.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstring.h"

namespace cvl {

namespace {

// The letter m counts here and in IsTimeLetter: whether it means month or minute depends on which
// kind of format is compiled.
bool IsDateLetter(char16_t c) {
  return c == u'd' || c == u'D' || c == u'm' || c == u'M' || c == u'y' || c == u'Y';
}

bool IsTimeLetter(char16_t c) {
  switch (c) {
    case u'h':
    case u'H':
    case u'm':
    case u'M':
    case u's':
    case u'S':
    case u'z':
    case u'Z':
    case u'n':
    case u'N':
      return true;
    default:
      return false;
  }
}

// The letters that can make up a marker in a text being read. Reading stops at the first other
// character, so an AM or PM text is found only if it consists of these letters.
bool IsMarkerLetter(char16_t c) {
  switch (c) {
    case u'a':
    case u'A':
    case u'm':
    case u'M':
    case u'p':
    case u'P':
      return true;
    default:
      return false;
  }
}

bool IsDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}

char16_t UpperLetter(char16_t c) {
  return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
}

std::u16string UpperText(std::u16string_view text) {
  std::u16string upper(text);
  for (char16_t& c : upper) c = UpperLetter(c);
  return upper;
}

// Splits a format into its components (runs of one letter, case counting)
// and delimiters, and builds the compiled text.
template <size_t N>
void CompileFormat(std::u16string_view formatStr, bool (*isLetter)(char16_t), const char16_t* tooMany,
                   std::array<std::u16string, N>& components, std::u16string& compiled, bool& delimiters) {
  // A component closes at a delimiter, at a change of letter or at the end. "dd/mm/yyyy" gives DD,
  // MM and YYYY, the compiled text "%D/%M/%Y" and delimiters true. "yyyymmdd" gives "%Y%M%D" and
  // leaves delimiters as it was, so the caller must pass it in as false; compiled is appended to
  // and has to come in empty.
  size_t next = 0;
  std::u16string pending;
  auto close = [&] {
    // Tested before the store, so one component too many raises an error instead of writing past
    // the array.
    if (next >= N) FormatError(formatStr, tooMany);
    components[next++] = UpperText(pending);
    compiled += u'%';
    compiled += UpperLetter(pending[0]);
    pending.clear();
  };
  for (char16_t c : formatStr) {
    if (!isLetter(c)) {
      if (!pending.empty()) close();
      compiled += c;
      delimiters = true;
    } else {
      // The letters are compared as written, so "Mm" makes two components of one letter each,
      // though both are stored in upper case.
      if (!pending.empty() && c != pending.back()) close();
      pending += c;
    }
  }
  if (!pending.empty()) close();
}

struct ComponentRule {
  char16_t letter;
  size_t minLength, maxLength;
  bool twoOrThree;  // only the lengths 1 and 3
  const char16_t* error;
};

void ValidateComponent(std::u16string_view formatStr, std::u16string_view component, bool allowEmpty,
                       const ComponentRule* rules, size_t ruleCount, const char16_t* missing) {
  if (component.empty()) {
    if (!allowEmpty) FormatError(formatStr, missing);
    return;
  }
  const char16_t first = UpperLetter(component[0]);
  for (size_t r = 0; r < ruleCount; ++r) {
    const ComponentRule& rule = rules[r];
    if (rule.letter != first) continue;
    const size_t length = component.size();
    bool valid = length >= rule.minLength && length <= rule.maxLength && !(rule.twoOrThree && length == 2);
    // Components from CompileFormat are runs of one letter already. The test matters for a
    // component passed in directly, such as "YYMM", whose length fits the year rule but whose
    // letters are mixed.
    for (char16_t c : component) valid = valid && c == component[0];
    if (!valid) FormatError(formatStr, rule.error);
    return;
  }
  FormatError(formatStr, missing);
}

constexpr const char16_t* kMissingDate = u"Missing year (y), month (m), or day (d) component";
constexpr const char16_t* kMissingTime = u"Missing hour (h) or minute (m) component";

// Takes the digits of one component from text at pos: all of them when the
// format has delimiters, else at most maxDigits. False when there are none or
// the number passes 32 bits.
bool TakeNumber(std::u16string_view text, size_t& pos, bool delimited, size_t maxDigits, int32_t& number) {
  // 64 bits hold the largest step, 2147483647 * 10 + 9, so the range test after it sees the true
  // number. Without delimiters, "20240315" read under YYYY, MM and DD gives 2024, 3 and 15,
  // because maxDigits stops each run; with delimiters, both "7" and "07" fit an MM slot. On
  // success pos stands behind the digits taken, where the next slot or delimiter is read.
  int64_t value = 0;
  size_t taken = 0;
  while (pos < text.size() && IsDigit(text[pos]) && (delimited || taken < maxDigits)) {
    value = value * 10 + (text[pos] - u'0');
    if (value > std::numeric_limits<int32_t>::max()) return false;
    ++pos;
    ++taken;
  }
  number = static_cast<int32_t>(value);
  return taken > 0;
}

// A two-digit year in the hundred years from 50 years before this year of
// Env's clock.
int32_t WindowYear(int32_t twoDigits, const TCVLEnvironment& Env) {
  // With 2024 as the current year the base is 1974: 74 gives 1974, while 73 first gives 1973,
  // which lies below the base and becomes 2073. The window moves with the environment's clock, so
  // a fixed clock source gives repeatable years.
  const int32_t base = GetCurrentYear(Env) - 50;
  int32_t year = twoDigits + 100 * (base / 100);
  if (year < base) year += 100;
  return year;
}

int32_t ComponentCount(const std::u16string* components, size_t size) {
  int32_t count = 0;
  while (static_cast<size_t>(count) < size && !components[count].empty()) ++count;
  return count;
}

// Walks text along a compiled format: a delimiter of the format must stand
// in text as it is, and each "%" slot goes to Take with its component and the
// reading position. False at a delimiter that differs, at a "%" with no
// component left, or when Take refuses; the walk ends with either string.
template <typename Format, typename Take>
bool MatchFormat(std::u16string_view text, const Format& compiled, Take take) {
  const std::u16string& format = compiled.FormatString;
  const int32_t slots = ComponentCount(compiled.Components.data(), compiled.Components.size());
  size_t i = 0;
  size_t j = 0;
  int32_t slot = 0;
  while (i < format.size() && j < text.size()) {
    if (format[i] != u'%') {
      if (format[i] != text[j]) return false;
      ++i;
      ++j;
      continue;
    }
    // A "%" that is a delimiter takes a slot that does not exist.
    if (slot >= slots) return false;
    if (!take(compiled.Components[slot], j)) return false;
    ++slot;
    i += 2;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Compiling

[[noreturn]] void FormatError(std::u16string_view formatStr, std::u16string_view errorText) {
  throw ECVLException(1400, FormatString(u"Error in the format string %s (%s)", {formatStr, errorText}));
}

void ValidateDateComponent(std::u16string_view formatStr, std::u16string_view component, bool allowEmpty) {
  static constexpr ComponentRule kRules[] = {
      {u'Y', 2, 4, false, u"Invalid year (y) component"},
      {u'M', 1, 2, false, u"Invalid month (m) component"},
      {u'D', 1, 2, false, u"Invalid day (d) component"},
  };
  ValidateComponent(formatStr, component, allowEmpty, kRules, std::size(kRules), kMissingDate);
}

void ValidateTimeComponent(std::u16string_view formatStr, std::u16string_view component, bool allowEmpty) {
  // A millisecond component is z or zzz; "zz" fits the limits 1 to 3 and is refused by the extra
  // flag. The marker N has to be a single letter.
  static constexpr ComponentRule kRules[] = {
      {u'H', 1, 2, false, u"Invalid hour (h) component"},
      {u'M', 1, 2, false, u"Invalid minute (m) component"},
      {u'S', 1, 2, false, u"Invalid second (s) component"},
      {u'Z', 1, 3, true, u"Invalid millisecond (z) component"},
      {u'N', 1, 1, false, u"Invalid 12-hour (a) component"},
  };
  ValidateComponent(formatStr, component, allowEmpty, kRules, std::size(kRules), kMissingTime);
}

void GetDateFormat(std::u16string_view formatStr, TCVLDateFormat& dateFormat) {
  // CompileFormat appends its text and never sets the delimiter flag back to false, so what an
  // earlier format left must go first. For the same reason formatStr must not be a view into
  // dateFormat.
  dateFormat = TCVLDateFormat{};
  CompileFormat(formatStr, IsDateLetter, u"Too many date components", dateFormat.Components,
                dateFormat.FormatString, dateFormat.ContainsDelimiters);
  for (const std::u16string& component : dateFormat.Components)
    ValidateDateComponent(formatStr, component, false);
}

void GetTimeFormat(std::u16string_view formatStr, std::u16string_view amText, std::u16string_view pmText,
                   TCVLTimeFormat& timeFormat) {
  timeFormat = TCVLTimeFormat{};
  timeFormat.AM = amText;
  timeFormat.PM = pmText;
  CompileFormat(formatStr, IsTimeLetter, u"Too many time components", timeFormat.Components,
                timeFormat.FormatString, timeFormat.ContainsDelimiters);
  // Only the first two slots are required: "hh:mm" compiles, "hh" alone is reported as missing a
  // component, and what follows, such as seconds or the marker, is optional.
  for (size_t slot = 0; slot < timeFormat.Components.size(); ++slot)
    ValidateTimeComponent(formatStr, timeFormat.Components[slot], slot >= 2);
}

// ---------------------------------------------------------------------------
// Reading

bool FormattedStrToDate(std::u16string_view text, const TCVLDateFormat& dateFormat, int32_t& date,
                        const TCVLEnvironment& Env) {
  date = 0;
  TCVLParsedDate parts;
  const bool matched = MatchFormat(text, dateFormat, [&](const std::u16string& component, size_t& j) {
    int32_t number = 0;
    if (!TakeNumber(text, j, dateFormat.ContainsDelimiters, component.size(), number)) return false;
    if (component == u"YYYY") {
      parts.Year = number;
    } else if (component == u"YY") {
      parts.Year = WindowYear(number, Env);
    } else if (component[0] == u'M') {
      parts.Month = number;
    } else if (component[0] == u'D') {
      parts.Day = number;
    }
    return true;
  });
  // A text that ends before the format does still counts as matched; the fields it did not reach
  // keep the initial values of TCVLParsedDate, and MakeDate judges the result.
  return matched && MakeDate(parts, date, false);
}

bool FormattedStrToTime(std::u16string_view text, const TCVLTimeFormat& timeFormat, int32_t& time) {
  time = 0;
  TCVLParsedTime parts;
  bool morning = false;
  bool afternoon = false;
  const bool matched = MatchFormat(text, timeFormat, [&](const std::u16string& component, size_t& j) {
    // The marker is the one component read as letters, and it must equal the format's AM or PM
    // text as SameString compares them. It only sets a flag here, since the hour may come later in
    // the text and is not yet known.
    if (component[0] == u'N') {
      const size_t start = j;
      while (j < text.size() && IsMarkerLetter(text[j])) ++j;
      const std::u16string_view marker = text.substr(start, j - start);
      if (marker.empty()) return false;
      morning = SameString(marker, timeFormat.AM);
      afternoon = !morning && SameString(marker, timeFormat.PM);
      return morning || afternoon;
    }
    int32_t number = 0;
    if (!TakeNumber(text, j, timeFormat.ContainsDelimiters, component.size(), number)) return false;
    switch (component[0]) {
      case u'H':
        parts.Hour = number;
        break;
      case u'M':
        parts.Minute = number;
        break;
      case u'S':
        parts.Second = number;
        break;
      default:
        parts.MSecond = number;
        break;
    }
    return true;
  });
  if (!matched) return false;
  // The marker applies to the hour wherever the two stand in the format.
  if (morning && parts.Hour == 12) parts.Hour = 0;
  // 3 PM becomes 15, while 12 PM stays 12, so noon is not pushed to 24.
  if (afternoon && parts.Hour < 12) parts.Hour += 12;
  return MakeTime(parts, time);
}

bool FormattedStrToTimeStamp(std::u16string_view text, const TCVLDateFormat& dateFormat,
                             const TCVLTimeFormat& timeFormat, int64_t& timeStamp,
                             const TCVLEnvironment& Env) {
  timeStamp = 0;
  // The first blank ends the date; later ones belong to the time, like the one before the marker
  // in "3/15/2024 2:05 PM".
  const size_t blank = text.find(u' ');
  if (blank == std::u16string_view::npos) return false;
  int32_t date = 0;
  int32_t time = 0;
  if (!FormattedStrToDate(text.substr(0, blank), dateFormat, date, Env) ||
      !FormattedStrToTime(text.substr(blank + 1), timeFormat, time))
    return false;
  // Reached only when both halves have been read, so a failure in either leaves timeStamp at 0.
  timeStamp = DateToTimeStamp(date, false) + time;
  return true;
}

// ---------------------------------------------------------------------------
// Writing

std::u16string DateToFormattedStr(int32_t date, const TCVLDateFormat& dateFormat) {
  TCVLParsedDate parts;
  ParseDate(date, parts);
  const std::u16string year = IntToString(parts.Year);
  // The compiled text serves as a template in which each component fills its own slot, so
  // delimiters and order carry over. For 15 December 2024 under DD/MM/YYYY, "%D/%M/%Y" becomes
  // "15/%M/%Y", then "15/12/%Y", then "15/12/2024". The inserted values are numbers and cannot be
  // taken for a later slot.
  std::u16string text = dateFormat.FormatString;
  for (const std::u16string& component : dateFormat.Components) {
    if (component == u"YYYY") {
      text = ReplaceString(text, u"%Y", year, false);
    } else if (component == u"YY") {
      text = ReplaceString(text, u"%Y", RCopy(year, 2), false);
    } else if (component == u"MM" || component == u"M") {
      text = ReplaceString(text, u"%M", PadInteger(IntToString(parts.Month), component.size() == 2 ? 2 : 0),
                           false);
    } else if (component == u"DD" || component == u"D") {
      text = ReplaceString(text, u"%D", PadInteger(IntToString(parts.Day), component.size() == 2 ? 2 : 0),
                           false);
    }
  }
  return text;
}

std::u16string TimeToFormattedStr(int32_t time, const TCVLTimeFormat& timeFormat) {
  TCVLParsedTime parts;
  ParseTime(time, parts);
  bool afternoon = false;
  bool twelveHour = false;
  // The marker may stand behind the hour, so the whole list is searched before any hour is
  // written.
  for (const std::u16string& component : timeFormat.Components) twelveHour = twelveHour || component == u"N";
  if (twelveHour) {
    // Taken from the 24-hour value before the next lines change it: 0 becomes 12 with the AM text,
    // 12 stays 12 with the PM text, and 15 becomes 3 with the PM text.
    afternoon = parts.Hour >= 12;
    if (parts.Hour > 12) parts.Hour -= 12;
    if (parts.Hour == 0) parts.Hour = 12;
  }
  std::u16string text = timeFormat.FormatString;
  for (const std::u16string& component : timeFormat.Components) {
    // Optional slots can be empty, and component[0] below needs a letter.
    if (component.empty()) continue;
    const int32_t width = static_cast<int32_t>(component.size());
    switch (component[0]) {
      case u'H':
        text = ReplaceString(text, u"%H", PadInteger(IntToString(parts.Hour), width), false);
        break;
      case u'M':
        text = ReplaceString(text, u"%M", PadInteger(IntToString(parts.Minute), width), false);
        break;
      case u'S':
        text = ReplaceString(text, u"%S", PadInteger(IntToString(parts.Second), width), false);
        break;
      case u'Z':
        text = ReplaceString(text, u"%Z", PadInteger(IntToString(parts.MSecond), width), false);
        break;
      default:
        text = ReplaceString(text, u"%N", afternoon ? timeFormat.PM : timeFormat.AM, false);
        break;
    }
  }
  return text;
}

std::u16string TimeStampToFormattedStr(int64_t timeStamp, const TCVLDateFormat& dateFormat,
                                       const TCVLTimeFormat& timeFormat) {
  // The single blank between the halves is the one at which FormattedStrToTimeStamp splits the
  // text again.
  return DateToFormattedStr(DateFromTimeStamp(timeStamp), dateFormat) + u' ' +
         TimeToFormattedStr(TimeFromTimeStamp(timeStamp), timeFormat);
}

}  // namespace cvl
