// The field readers of the membership register's export files: a line of
// comma-separated fields, consumed from the front, one field per call.
//
// A field is read as follows:
// - one that begins with three quotes ("""x""") is the text up to the next
//   three quotes (a value the export wrapped in quotes, read without them);
// - one that does not begin with a quote runs to the next comma, or to the
//   end of the line when none follows;
// - otherwise it is quoted: inside it a doubled quote is one quote, and it
//   ends at a quote followed by a comma or by the end of the line; a quote
//   followed by anything else is kept; without a closing quote it runs to
//   the end of the line (the field is left open). Two quotes alone are the
//   empty value.
// Each reader consumes exactly one field and its comma; at the end of the
// line every reader reads the empty value.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "components/framework/dbvariant.h"

namespace cvl::app {

/// The rest of the current line.
class TRawText {
 public:
  explicit TRawText(std::u16string_view line) : FText(line) {}

  /// The next field cut to Maximum characters (a character is not split).
  std::u16string GetField(size_t maximum);
  /// The next field as a phone number: its first "(" removed, its first ")"
  /// followed by a blank replaced with "-" (the blank too), cut to 12.
  std::u16string GetPhone();
  /// The next field as a date: "1/1/1800", "01/01/1800", "1800-01-01" and
  /// the empty value give the zero date (1899-12-30); "yyyy-mm-dd" and
  /// "m/d/yyyy" (month first, whatever the machine's settings) give their
  /// day; any other text gives the zero date.
  db::TDateTime GetDate();
  /// Reads the next field and drops it.
  void SkipField();
  /// The last field read ended at a comma: another field, perhaps empty,
  /// follows it.
  bool FieldFollows() const noexcept { return FFieldFollows; }
  /// The last field read was quoted and no closing quote ended it.
  bool FieldOpen() const noexcept { return FFieldOpen; }
  /// The last GetField or GetPhone cut its value to fit.
  bool FieldCut() const noexcept { return FFieldCut; }
  /// The last GetDate read a text that is neither blank, nor one of the
  /// sentinels, nor a day of the calendar (1980-02-30, "unknown"): its zero
  /// date stands for a value that was lost.
  bool DateLost() const noexcept { return FDateLost; }

  /// What is left of the line.
  std::u16string_view RawText() const noexcept { return FText; }

 private:
  std::u16string TakeField();

  std::u16string_view FText;
  bool FFieldFollows = false;
  bool FFieldOpen = false;
  bool FFieldCut = false;
  bool FDateLost = false;
};

/// The number of fields of Line as the readers take them (a line ending in
/// a comma has an empty last field; an empty line has one field).
size_t CountFields(std::u16string_view line);
/// The last field of Line is quoted and has no closing quote: at the end
/// of a file, the file was cut inside that value.
bool EndsInOpenField(std::u16string_view line);

/// Text cut to Maximum UTF-16 units, one fewer when the cut would split a
/// surrogate pair.
std::u16string CutText(std::u16string_view text, size_t maximum);

/// Reads "m/d/yyyy" (month and day of one or two digits, a four-digit year,
/// blanks around the text ignored); false when Text is not such a date.
bool ReadMonthDayYear(std::u16string_view text, db::TDateTime& date);

}  // namespace cvl::app
