// Formatted conversions: dates, times, timestamps, floats, decimals and
// Booleans read and written as text under formats that a user gives (CAST
// with a format, and the text import and export of tables).
//
// A date or time format string ("yyyy-mm-dd", "hh:mm:ss.zzz n") is compiled
// once into a format record that then serves every value of the operation.
// In the compiled text every delimiter stands as it is and each component is
// "%" followed by its letter in upper case ("%Y-%M-%D"). A bad format raises
// error 1400; a value that does not fit its format is not an error here: the
// readers answer False and the caller decides.
//
// Two-digit years are read in the century window around the current year of
// the clock of the environment given (cvlenv.h; the process-wide one when
// none is). Pure functions apart from that; safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/cvlenv.h"
#include "foundation/cvltype.h"

namespace cvl {

/// A compiled date format.
struct TCVLDateFormat {
  /// The components in format order, in upper case ("YYYY", "MM", "D");
  /// element 0 is the first slot.
  std::array<std::u16string, 3> Components;
  /// The compiled text: delimiters, and "%" with the letter per component.
  std::u16string FormatString;
  /// Whether the format holds at least one delimiter; without delimiters a
  /// component takes only as many digits as it has letters.
  bool ContainsDelimiters = false;
};

/// A compiled time format; "N" is the 12-hour marker, written as AM or PM.
struct TCVLTimeFormat {
  std::array<std::u16string, 5> Components;
  std::u16string FormatString;
  std::u16string AM;
  std::u16string PM;
  bool ContainsDelimiters = false;
};

/// Compiles a date format; raises error 1400 on a bad one.
void GetDateFormat(std::u16string_view formatStr, TCVLDateFormat& dateFormat);
/// Compiles a time format and keeps the two marker texts; raises error 1400
/// on a bad one.
void GetTimeFormat(std::u16string_view formatStr, std::u16string_view amText, std::u16string_view pmText,
                   TCVLTimeFormat& timeFormat);
/// Checks one upper-case component of a date or time format; an empty one
/// passes only when allowEmpty. Raises error 1400 naming the component.
void ValidateDateComponent(std::u16string_view formatStr, std::u16string_view component, bool allowEmpty);
void ValidateTimeComponent(std::u16string_view formatStr, std::u16string_view component, bool allowEmpty);
/// Raises error 1400 "Error in the format string <formatStr> (<errorText>)".
[[noreturn]] void FormatError(std::u16string_view formatStr, std::u16string_view errorText);

// Readers: True and the value when the text fits the format.

/// A two-digit year ("YY") lies in the hundred years that begin 50 years
/// before the current year of Env's clock.
bool FormattedStrToDate(std::u16string_view text, const TCVLDateFormat& dateFormat, int32_t& date,
                        const TCVLEnvironment& Env = Environment());
bool FormattedStrToTime(std::u16string_view text, const TCVLTimeFormat& timeFormat, int32_t& time);
/// The date before the first blank, the time after it.
bool FormattedStrToTimeStamp(std::u16string_view text, const TCVLDateFormat& dateFormat,
                             const TCVLTimeFormat& timeFormat, int64_t& timeStamp,
                             const TCVLEnvironment& Env = Environment());
/// Trimmed; a finite value only ("NAN", "INF" and the like are not
/// numbers); value untouched when the text is not a number.
bool FormattedStrToFloat(std::u16string_view text, char16_t decimalSeparator, double& value);
/// Not trimmed; value 0 when the text is not a number.
bool FormattedStrToDecimal(std::u16string_view text, char16_t decimalSeparator, Currency& value);
/// Either word in any case, trailing blanks ignored; value untouched otherwise.
bool FormattedStrToBoolean(std::u16string_view text, std::u16string_view trueText,
                           std::u16string_view falseText, bool& value);

// Writers.

std::u16string DateToFormattedStr(int32_t date, const TCVLDateFormat& dateFormat);
std::u16string TimeToFormattedStr(int32_t time, const TCVLTimeFormat& timeFormat);
/// The date text, a blank and the time text.
std::u16string TimeStampToFormattedStr(int64_t timeStamp, const TCVLDateFormat& dateFormat,
                                       const TCVLTimeFormat& timeFormat);
std::u16string FloatToFormattedStr(double value, char16_t decimalSeparator);
std::u16string DecimalToFormattedStr(Currency value, char16_t decimalSeparator);
std::u16string BooleanToFormattedStr(bool value, std::u16string_view trueText, std::u16string_view falseText);

}  // namespace cvl
