// SQL literal text.
//
// Every constant in SQL text, and every typed value shown or assigned as
// text, passes through these routines: a writer per type (…ToSQLStr) turns a
// value into the bare text of its literal, a reader per type (SQLStrTo…)
// turns such text back into a value, and a test per type (IsA…, IsAn…) only
// asks whether a reader would accept a text. The envelope (DATE '…',
// INTERVAL '…' DAY TO HOUR, quotes) belongs to the lexer and the SQL text
// builder. The forms never depend on a locale: "." is the decimal point,
// dates read year-month-day, digits are ASCII.
//
// Values are the engine's encodings (cvldatetime.h); a decimal is Currency
// (four decimal places). No routine raises: a writer always produces a text,
// a reader answers False for text it does not accept and then leaves its
// value as each declaration says. Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/cvltype.h"

namespace cvl {

// ---- Writers -------------------------------------------------------------------

/// Two upper-case hexadecimal digits per byte, no prefix: «0AFF».
std::u16string BinaryToSQLStr(const TCVLBytes& value);
/// «2024-01-05»; the year padded to at least four digits.
std::u16string DateToSQLStr(int32_t date);
/// «13:45», «13:45:30», «13:45:30.250», or on the 12-hour clock «01:45 PM»;
/// seconds are left out when they and the milliseconds are 0.
std::u16string TimeToSQLStr(int32_t time, bool use24HourClock);
/// The date text, a blank and the time text.
std::u16string TimeStampToSQLStr(int64_t timeStamp, bool use24HourClock);
/// «3», «1-05», «-1-05», «-0-05»; empty for an invalid subtype.
std::u16string YearMonthIntervalToSQLStr(int32_t interval, int32_t subType);
/// «1 5», «-1:30», «-0:30», «2 3:04:05.006»: the leading field with its sign
/// (a negative interval whose leading field is 0 is written «-0»), the
/// following fields as absolute values; empty for an invalid subtype.
std::u16string DayTimeIntervalToSQLStr(int64_t interval, int32_t subType);
/// "TRUE" or "FALSE".
std::u16string BooleanToSQLStr(bool value);
/// The shortest general form with 15 significant digits: «0.1», «1.5E20»,
/// «1E-5»; "NAN", "INF", "-INF".
std::u16string FloatToSQLStr(double value);
/// Fixed notation without trailing zeros, then zeros appended until at least
/// scale digits follow the point («3.00» for 3 at scale 2); never cut.
std::u16string DecimalToSQLStr(Currency value, int32_t scale);

// ---- Readers ---------------------------------------------------------------------

/// An optional "-" and decimal digits only, within 64 bits; value 0 when
/// rejected.
bool SQLStrToLargeInt(std::u16string_view text, int64_t& value);
/// Pairs of hexadecimal digits (either case); the value is cleared when
/// rejected.
bool SQLStrToBinary(std::u16string_view text, TCVLBytes& value);
/// Year-month-day, trimmed; date 0 when rejected.
bool SQLStrToDate(std::u16string_view text, int32_t& date);
/// Hour[:minute[:second[.millisecond]]] [AM|PM], trimmed; the millisecond
/// part counts milliseconds («.5» is 5 ms); time 0 when rejected.
bool SQLStrToTime(std::u16string_view text, int32_t& time);
/// A date, and after blanks an optional time; timeStamp 0 when rejected.
bool SQLStrToTimeStamp(std::u16string_view text, int64_t& timeStamp);
/// The text of the subtype's fields; a leading "-" makes the whole interval
/// negative, also when the leading field is 0; the fields after the first are
/// not range-checked («1-15» is 27 months); interval 0 when rejected.
bool SQLStrToYearMonthInterval(std::u16string_view text, int32_t subType, int32_t& interval);
/// As above; the leading field may use 64 bits, the others 32 bits, and the
/// interval must fit in 64 bits.
bool SQLStrToDayTimeInterval(std::u16string_view text, int32_t subType, int64_t& interval);
/// "#" and a number: the code unit of its low 16 bits; untouched when
/// rejected (callers check the range with IsAnUnsignedChar first).
bool SQLStrToUnsignedChar(std::u16string_view text, char16_t& value);
/// "TRUE" or "FALSE" in any case, trailing blanks ignored; untouched when
/// rejected.
bool SQLStrToBoolean(std::u16string_view text, bool& value);
/// Trimmed decimal or scientific text of a finite value ("NAN", "INF" and
/// the like are rejected); untouched when rejected.
bool SQLStrToFloat(std::u16string_view text, double& value);
/// An optional "-", digits and one optional "."; rounded to four decimal
/// places (a tie to even); untouched when rejected.
bool SQLStrToDecimal(std::u16string_view text, Currency& value);

// ---- Tests -----------------------------------------------------------------------

/// A large integer within 32 bits, and not negative unless allowNegative.
bool IsAnInteger(std::u16string_view text, bool allowNegative);
bool IsALargeInt(std::u16string_view text);
/// A large integer from 0 to 65,535, with or without one leading "#".
bool IsAnUnsignedChar(std::u16string_view text);
bool IsAFloat(std::u16string_view text);
bool IsADate(std::u16string_view text);
bool IsATime(std::u16string_view text);
bool IsATimeStamp(std::u16string_view text);
bool IsAYearMonthInterval(std::u16string_view text, int32_t subType);
bool IsADayTimeInterval(std::u16string_view text, int32_t subType);

}  // namespace cvl
