/*
 * Takes one line of comma-separated text apart from the front and turns single fields into text,
 * phone numbers or dates. TakeField does the parsing for every reader: it moves FText past the
 * field and its comma and sets the flags that CountFields and EndsInOpenField loop on. FText is a
 * view, so the caller's line must outlive the TRawText. The cut and lost-date flags describe the
 * latest call that sets them, so they have to be read before the next field.
 */
#include "app/core/importfields.h"

#include "app/core/core.h"

namespace cvl::app {

namespace {

constexpr std::u16string_view kTripleQuote = u"\"\"\"";

// A quoted value's doubled quotes as single ones.
std::u16string Undouble(std::u16string_view text) {
  std::u16string value;
  value.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    value += text[i];
    // The second quote of a pair is stepped over, so four quotes in a row give two and a single
    // quote stays.
    if (text[i] == u'"' && i + 1 < text.size() && text[i + 1] == u'"') ++i;
  }
  return value;
}

bool IsDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}

// One to MaxDigits digits at Pos, as a number; false when there are none.
bool ReadNumber(std::u16string_view text, size_t& pos, size_t maxDigits, int32_t& number) {
  const size_t first = pos;
  number = 0;
  // Stopping at maxDigits leaves a surplus digit at pos: in "123/4/2000" the month reads 12, and
  // the caller's test for "/" then meets the 3 and fails.
  while (pos < text.size() && IsDigit(text[pos]) && pos - first < maxDigits)
    number = number * 10 + (text[pos++] - u'0');
  return pos > first;
}

bool IsLeap(int32_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int32_t DaysIn(int32_t year, int32_t month) {
  static constexpr int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

std::u16string_view TrimBlanks(std::u16string_view text) {
  while (!text.empty() && text.front() == u' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
  return text;
}

}  // namespace

std::u16string CutText(std::u16string_view text, size_t maximum) {
  if (text.size() <= maximum) return std::u16string(text);
  size_t length = maximum;
  // A high surrogate as the last unit kept would lose its partner.
  if (length > 0 && text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF) --length;
  return std::u16string(text.substr(0, length));
}

bool ReadMonthDayYear(std::u16string_view text, db::TDateTime& date) {
  text = TrimBlanks(text);
  size_t pos = 0;
  int32_t month = 0;
  int32_t day = 0;
  int32_t year = 0;
  if (!ReadNumber(text, pos, 2, month) || pos >= text.size() || text[pos++] != u'/') return false;
  if (!ReadNumber(text, pos, 2, day) || pos >= text.size() || text[pos++] != u'/') return false;
  const size_t yearStart = pos;
  if (!ReadNumber(text, pos, 4, year) || pos - yearStart != 4 || pos != text.size()) return false;
  // The month range is tested before DaysIn, which uses month - 1 as an index into its table.
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > DaysIn(year, month)) return false;
  date = db::EncodeDateTime(year, month, day);
  return true;
}

size_t CountFields(std::u16string_view line) {
  TRawText raw(line);
  size_t count = 1;
  // Counting starts at 1 for the field the first SkipField reads: "a,b," gives 3, the last one
  // empty.
  for (raw.SkipField(); raw.FieldFollows(); raw.SkipField()) ++count;
  return count;
}

bool EndsInOpenField(std::u16string_view line) {
  TRawText raw(line);
  // The first read comes before the test because FieldFollows is false until a field has been
  // taken.
  do raw.SkipField();
  while (raw.FieldFollows());
  return raw.FieldOpen();
}

std::u16string TRawText::TakeField() {
  const std::u16string_view text = FText;
  FFieldFollows = false;
  FFieldOpen = false;
  if (text.empty()) return {};

  // A value wrapped in tripled quotes; without the closing three it is read
  // as a quoted value below. Anything between the closing quotes and the
  // next comma belongs to no field.
  if (text.starts_with(kTripleQuote)) {
    const size_t close = text.find(kTripleQuote, kTripleQuote.size());
    if (close != std::u16string_view::npos) {
      std::u16string value = Undouble(text.substr(kTripleQuote.size(), close - kTripleQuote.size()));
      const size_t comma = text.find(u',', close + kTripleQuote.size());
      FText = comma == std::u16string_view::npos ? std::u16string_view() : text.substr(comma + 1);
      FFieldFollows = comma != std::u16string_view::npos;
      return value;
    }
  }

  if (text.front() != u'"') {
    const size_t comma = text.find(u',');
    if (comma == std::u16string_view::npos) {
      FText = {};
      return std::u16string(text);
    }
    FText = text.substr(comma + 1);
    FFieldFollows = true;
    return std::u16string(text.substr(0, comma));
  }

  std::u16string value;
  size_t pos = 1;
  while (pos < text.size()) {
    const char16_t c = text[pos];
    if (c == u'"') {
      if (pos + 1 == text.size()) {  // the closing quote at the end of the line
        FText = {};
        return value;
      }
      if (text[pos + 1] == u'"') {
        value += u'"';
        pos += 2;
        continue;
      }
      if (text[pos + 1] == u',') {
        FText = text.substr(pos + 2);
        FFieldFollows = true;
        return value;
      }
    }
    // A quote before anything but a comma, a quote or the line's end is text: "5" pipe",x gives 5"
    // pipe and leaves x.
    value += c;
    ++pos;
  }
  FText = {};
  FFieldOpen = true;
  return value;
}

std::u16string TRawText::GetField(size_t maximum) {
  const std::u16string value = TakeField();
  FFieldCut = value.size() > maximum;
  return CutText(value, maximum);
}

void TRawText::SkipField() {
  TakeField();
}

std::u16string TRawText::GetPhone() {
  // "(555) 123-4567" becomes "555) 123-4567", then "555-123-4567", exactly 12 units. The steps
  // below remove at most two units, so a text shortened to 255 here still reports FFieldCut.
  std::u16string value = CutText(TakeField(), 255);
  const size_t open = value.find(u'(');
  if (open != std::u16string::npos) value.erase(open, 1);
  const size_t close = value.find(u") ");
  if (close != std::u16string::npos) value.replace(close, 2, u"-");
  FFieldCut = value.size() > 12;
  return CutText(value, 12);
}

db::TDateTime TRawText::GetDate() {
  std::u16string value = TakeField();
  FDateLost = false;
  if (value == u"1/1/1800" || value == u"01/01/1800" || value == u"1800-01-01") return {};
  // A first hyphen at index 4 marks the year-first form, which is converted so that
  // ReadMonthDayYear can read both forms.
  if (value.find(u'-') == 4) value = DecodeSQLDate(value);
  db::TDateTime date;
  if (TrimBlanks(value).empty()) return {};
  if (!ReadMonthDayYear(value, date)) {
    FDateLost = true;
    return {};
  }
  return date;
}

}  // namespace cvl::app
