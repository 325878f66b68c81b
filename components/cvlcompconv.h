// Conversions between the dataset framework and the engine: field types and
// engine data types, parameter lists both ways, framework variants and
// engine values, and the SQL literal texts of framework values.
//
// Framework date-times are native date-times (days since 1899-12-30); the
// literal routines turn them into engine dates, times and timestamps and
// back. A literal reader raises the framework's conversion error when the
// text does not parse.
#pragma once

#include <cstdint>
#include <string>

#include "components/framework/dbfields.h"
#include "components/framework/dbparams.h"
#include "components/framework/dbvariant.h"

namespace cvl {

class TCVLValue;
class TCVLParamValue;
class TCVLParamValues;

/// Interval types of the literal routines and of a dataset's interval
/// questions; each is the engine's interval subtype (a set of parts).
enum class TCVLYearMonthIntervalType : int32_t { ymUnknown = 0, ymMonth = 2, ymYear = 4, ymYearMonth = 6 };
enum class TCVLDayTimeIntervalType : int32_t {
  dtUnknown = 0,
  dtMSecond = 8,
  dtSecond = 16,
  dtSecondMSecond = 24,
  dtMinute = 32,
  dtMinuteSecond = 48,
  dtMinuteMSecond = 56,
  dtHour = 64,
  dtHourMinute = 96,
  dtHourSecond = 112,
  dtHourMSecond = 120,
  dtDay = 128,
  dtDayHour = 192,
  dtDayMinute = 224,
  dtDaySecond = 240,
  dtDayMSecond = 248
};

// ---- Field types and engine data types ----

/// The engine data type of a field type; 0 for a type without one.
int32_t FieldTypeToNativeDataType(db::TFieldType FieldType);
/// 130 (fixed) for ftBytes, ftFixedChar, ftFixedWideChar; 150 (CLOB) for
/// ftMemo, ftWideMemo; 140 (GUID) for ftGuid; else 0.
int32_t FieldTypeToNativeSubType(db::TFieldType FieldType);
/// The field type of an engine value's type as a parameter set from it
/// takes it (SetParam): the character set picks the text and memo types.
db::TFieldType NativeToParamFieldType(int32_t DataType, int32_t SubType, int32_t CharacterSet);
/// The field type LoadParams gives: the Unicode types, fixed text as
/// ftFixedChar, GUID text as ftGuid, a CLOB as ftMemo.
db::TFieldType NativeToLoadedFieldType(int32_t DataType, int32_t SubType);
/// The framework parameter type of an engine parameter type (1 to 4; any
/// other value ptUnknown).
db::TParamType TranslateParamType(int32_t ParamType);

// ---- Variants and engine values ----

/// The value in the framework's kinds: null; text for characters and CLOBs;
/// bytes; Boolean; 32-bit integers for SmallInt, Integer and year-month
/// intervals; 64-bit for BigInt and day-time intervals; double; currency
/// for Decimal; a date-time for Date, Time and Timestamp.
db::TVariant ValueToVariant(const TCVLValue& Value);
/// Writes Variant into Value, converting to Value's data type; null makes
/// it null. An array cannot be written (the value's conversion error).
void VariantToValue(const db::TVariant& Variant, TCVLValue& Value);

// ---- Parameters ----

/// Param takes the field type of Value (only when it differs) and the size
/// 0, or a Decimal value's scale.
void SetParam(db::TParam& Param, const TCVLParamValue& Value);
/// SetParam on the framework parameter at each engine parameter's
/// position, AddParamValue where the framework list is shorter.
void SetParamValues(db::TParams& Params, const TCVLParamValues& Values);
/// Appends a framework parameter of Value's type, name and field type. An
/// engine parameter of unknown type (none of 1 to 4) is skipped.
void AddParamValue(db::TParams& Params, const TCVLParamValue& Value);
/// Makes Params a list of Values: types, names, loaded field types, values.
void LoadParams(db::TParams& Params, const TCVLParamValues& Values);
/// Makes Values a new list of Params: names, types, data type and subtype
/// from the field type, scale or length from the size, values.
void CreateNewParams(const db::TParams& Params, TCVLParamValues& Values);
/// Names and, where the engine parameter's type is unknown, its type from
/// the framework parameter at the same position; input values assigned.
void AssignInputParams(const db::TParams& Params, TCVLParamValues& Values);
/// The engine values of the output, input-output and result parameters
/// assigned to the framework parameters at the same positions.
void AssignOutputParams(db::TParams& Params, const TCVLParamValues& Values);
/// The values of the framework's output, input-output and result
/// parameters assigned to the engine parameters at the same positions.
void SaveParams(const db::TParams& Params, TCVLParamValues& Values);
/// Every parameter of unknown type becomes an input parameter.
void UpdateParamTypes(db::TParams& Params);

// ---- SQL literals of framework values ----

/// The routines the engine component offers to turn framework values into
/// SQL literal texts and back.
struct TCVLSQLLiterals {
  /// The text as a quoted string literal: O'Brien gives 'O''Brien'.
  static std::u16string QuotedSQLStr(const std::u16string& Value);
  static std::u16string DateToSQLStr(db::TDateTime Value);
  static std::u16string TimeToSQLStr(db::TDateTime Value, bool MilitaryTime);
  static std::u16string DateTimeToSQLStr(db::TDateTime Value, bool MilitaryTime);
  static db::TDateTime SQLStrToDate(const std::u16string& Value);
  static db::TDateTime SQLStrToTime(const std::u16string& Value);
  static db::TDateTime SQLStrToDateTime(const std::u16string& Value);
  /// Months; ymUnknown gives empty text, and 0 when reading.
  static std::u16string YearMonthIntervalToSQLStr(int32_t Value, TCVLYearMonthIntervalType IntervalType);
  static int32_t SQLStrToYearMonthInterval(const std::u16string& Value,
                                           TCVLYearMonthIntervalType IntervalType);
  /// Milliseconds; dtUnknown gives empty text, and 0 when reading.
  static std::u16string DayTimeIntervalToSQLStr(int64_t Value, TCVLDayTimeIntervalType IntervalType);
  static int64_t SQLStrToDayTimeInterval(const std::u16string& Value, TCVLDayTimeIntervalType IntervalType);
  static std::u16string BooleanToSQLStr(bool Value);
  static bool SQLStrToBoolean(const std::u16string& Value);
  static std::u16string FloatToSQLStr(double Value);
  static double SQLStrToFloat(const std::u16string& Value);
  static std::u16string CurrToSQLStr(Currency Value, int32_t Scale);
  static Currency SQLStrToCurr(const std::u16string& Value);
  static std::u16string BinaryToSQLStr(const db::TBytes& Value);
  static db::TBytes SQLStrToBinary(const std::u16string& Value);
};

}  // namespace cvl
