// The built-in functions as the analysis area knows them: one entry per
// function code, in code order, with the SQL names that the parser maps to
// the code and the family of rules that validates and evaluates a call.
// The validater picks each code's validator from the family; the names are
// what the tests hold the parser's vocabulary against.
//
// Constant data; safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "sql/cvlexprtoken.h"

namespace cvl::analysis {

/// The family of rules a function code belongs to.
enum class TFunctionFamily : uint8_t {
  kAggregate,    ///< computed over the rows of a group
  kQuery,        ///< EXISTS
  kMath,         ///< numbers in, a number out
  kString,       ///< texts in; LENGTH, POS, OCCURS, LASTIDENTITY give counts
  kDatePart,     ///< the EXTRACT fields
  kConditional,  ///< CASE and its two lists, IF, IFNULL, NULLIF, COALESCE
  kCast,         ///< CAST with its formats
  kSession,      ///< cursors, statements, arrays, transactions
  kUserDefined,  ///< a stored function
  kParserTyped,  ///< no arguments to check: keeps the type the parser gave it
};

/// One function code.
struct TFunctionEntry {
  TCVLTokenOperator Code;
  /// The SQL names that lead to the code, separated by ", "; empty for the
  /// codes no name leads to (the CASE lists, the hidden sum of squares, a
  /// stored function's call).
  std::u16string_view SQLNames;
  TFunctionFamily Family;
};

inline constexpr std::array<TFunctionEntry, kLastFunctionOperator - kFirstFunctionOperator + 1>
    kFunctionTable = {{
        {toABORTED, u"ABORTED", TFunctionFamily::kSession},
        {toABS, u"ABS", TFunctionFamily::kMath},
        {toACOS, u"ACOS", TFunctionFamily::kMath},
        {toASIN, u"ASIN", TFunctionFamily::kMath},
        {toATAN, u"ATAN", TFunctionFamily::kMath},
        {toATAN2, u"ATAN2", TFunctionFamily::kMath},
        {toAVG, u"AVG", TFunctionFamily::kAggregate},
        {toBOF, u"BOF", TFunctionFamily::kSession},
        {toCARDINALITY, u"CARDINALITY", TFunctionFamily::kSession},
        {toCASEOPTION, u"", TFunctionFamily::kConditional},
        {toCASERESULT, u"", TFunctionFamily::kConditional},
        {toCAST, u"CAST", TFunctionFamily::kCast},
        {toCEILING, u"CEIL, CEILING", TFunctionFamily::kMath},
        {toCOALESCE, u"COALESCE", TFunctionFamily::kConditional},
        {toCOLCOUNT, u"COLUMNCOUNT", TFunctionFamily::kSession},
        {toCOLNAME, u"COLUMNNAME", TFunctionFamily::kSession},
        {toCONCAT, u"CONCAT", TFunctionFamily::kString},
        {toCOS, u"COS", TFunctionFamily::kMath},
        {toCOT, u"COT", TFunctionFamily::kMath},
        {toCOUNT, u"COUNT", TFunctionFamily::kAggregate},
        {toCURCOMPUTER, u"CURRENT_COMPUTER", TFunctionFamily::kParserTyped},
        {toCURDATABASE, u"CURRENT_DATABASE", TFunctionFamily::kParserTyped},
        {toCURDATE, u"CURRENT_DATE", TFunctionFamily::kParserTyped},
        {toCURGUID, u"CURRENT_GUID", TFunctionFamily::kParserTyped},
        {toCURSESSIONID, u"CURRENT_SESSIONID", TFunctionFamily::kParserTyped},
        {toCURTIME, u"CURRENT_TIME", TFunctionFamily::kParserTyped},
        {toCURTIMESTAMP, u"CURRENT_TIMESTAMP", TFunctionFamily::kParserTyped},
        {toCURUSER, u"CURRENT_USER", TFunctionFamily::kParserTyped},
        {toCURVERSION, u"CURRENT_VERSION", TFunctionFamily::kParserTyped},
        {toDEGREES, u"DEGREES", TFunctionFamily::kMath},
        {toEOF, u"EOF", TFunctionFamily::kSession},
        {toERRORCODE, u"ERRORCODE", TFunctionFamily::kParserTyped},
        {toERRORMSG, u"ERRORMSG", TFunctionFamily::kParserTyped},
        {toEXISTS, u"EXISTS", TFunctionFamily::kQuery},
        {toEXP, u"EXP", TFunctionFamily::kMath},
        {toEXTRACT, u"EXTRACT", TFunctionFamily::kParserTyped},
        {toEXTRACTDAY, u"EXTRACT(DAY FROM", TFunctionFamily::kDatePart},
        {toEXTRACTDAYOFWEEK, u"EXTRACT(DAYOFWEEK FROM", TFunctionFamily::kDatePart},
        {toEXTRACTDAYOFYEAR, u"EXTRACT(DAYOFYEAR FROM", TFunctionFamily::kDatePart},
        {toEXTRACTHOUR, u"EXTRACT(HOUR FROM", TFunctionFamily::kDatePart},
        {toEXTRACTMINUTE, u"EXTRACT(MINUTE FROM", TFunctionFamily::kDatePart},
        {toEXTRACTMONTH, u"EXTRACT(MONTH FROM", TFunctionFamily::kDatePart},
        {toEXTRACTMSECOND, u"EXTRACT(MSECOND FROM", TFunctionFamily::kDatePart},
        {toEXTRACTSECOND, u"EXTRACT(SECOND FROM", TFunctionFamily::kDatePart},
        {toEXTRACTWEEK, u"EXTRACT(WEEK FROM", TFunctionFamily::kDatePart},
        {toEXTRACTYEAR, u"EXTRACT(YEAR FROM", TFunctionFamily::kDatePart},
        {toFLOOR, u"FLOOR", TFunctionFamily::kMath},
        {toICASE, u"CASE", TFunctionFamily::kConditional},
        {toIFNULL, u"IFNULL", TFunctionFamily::kConditional},
        {toIIF, u"IF", TFunctionFamily::kConditional},
        {toINTRANS, u"INTRANSACTION", TFunctionFamily::kSession},
        {toLASTIDENTITY, u"LASTIDENTITY", TFunctionFamily::kString},
        {toLEFT, u"LEFT", TFunctionFamily::kString},
        {toLENGTH, u"CHARACTER_LENGTH, CHAR_LENGTH, LENGTH", TFunctionFamily::kString},
        {toLIST, u"LIST", TFunctionFamily::kAggregate},
        {toLOADINGUPDATES, u"LOADINGUPDATES", TFunctionFamily::kSession},
        {toLOG, u"LN, LOG", TFunctionFamily::kMath},
        {toLOG10, u"LOG10", TFunctionFamily::kMath},
        {toLOWER, u"LCASE, LOWER", TFunctionFamily::kString},
        {toMAX, u"MAX", TFunctionFamily::kAggregate},
        {toMIN, u"MIN", TFunctionFamily::kAggregate},
        {toNULLIF, u"NULLIF", TFunctionFamily::kConditional},
        {toOCCURS, u"OCCURS", TFunctionFamily::kString},
        {toOPERATION, u"OPERATION", TFunctionFamily::kParserTyped},
        {toPI, u"PI", TFunctionFamily::kMath},
        {toPOS, u"POS, POSITION", TFunctionFamily::kString},
        {toPOWER, u"POWER", TFunctionFamily::kMath},
        {toQUOTEDSTR, u"QUOTEDSTR", TFunctionFamily::kString},
        {toRADIANS, u"RADIANS", TFunctionFamily::kMath},
        {toRAND, u"RAND", TFunctionFamily::kMath},
        {toREPEATSTR, u"REPEAT", TFunctionFamily::kString},
        {toREPLACE, u"REPLACE", TFunctionFamily::kString},
        {toRIGHT, u"RIGHT", TFunctionFamily::kString},
        {toROUND, u"ROUND", TFunctionFamily::kMath},
        {toROWCOUNT, u"ROWCOUNT", TFunctionFamily::kSession},
        {toROWSAFFECTED, u"ROWSAFFECTED", TFunctionFamily::kSession},
        {toRUNSUM, u"RUNSUM", TFunctionFamily::kAggregate},
        {toSENSITIVE, u"SENSITIVE", TFunctionFamily::kSession},
        {toSIGN, u"SIGN", TFunctionFamily::kMath},
        {toSIN, u"SIN", TFunctionFamily::kMath},
        {toSQRT, u"SQRT", TFunctionFamily::kMath},
        {toSTDDEV, u"STDDEV", TFunctionFamily::kAggregate},
        {toSTMTRESULT, u"STMTRESULT", TFunctionFamily::kSession},
        {toSUBSTRING, u"SUBSTR, SUBSTRING", TFunctionFamily::kString},
        {toSUM, u"SUM", TFunctionFamily::kAggregate},
        {toSUMSQUARE, u"", TFunctionFamily::kAggregate},
        {toTAN, u"TAN", TFunctionFamily::kMath},
        {toTRIM, u"TRIM", TFunctionFamily::kString},
        {toTRIMBOTH, u"ALLTRIM, TRIM(BOTH", TFunctionFamily::kString},
        {toTRIMLEADING, u"LTRIM, TRIM(LEADING", TFunctionFamily::kString},
        {toTRIMTRAILING, u"RTRIM, TRIM(TRAILING", TFunctionFamily::kString},
        {toTRUNCATE, u"TRUNC, TRUNCATE", TFunctionFamily::kMath},
        {toUDF, u"", TFunctionFamily::kUserDefined},
        {toUPPER, u"UCASE, UPPER", TFunctionFamily::kString},
    }};

/// Whether the table lists every code once, in code order.
constexpr bool FunctionTableInCodeOrder() noexcept {
  for (size_t i = 0; i < kFunctionTable.size(); ++i)
    if (kFunctionTable[i].Code != static_cast<int32_t>(kFirstFunctionOperator + i)) return false;
  return true;
}
static_assert(FunctionTableInCodeOrder(), "the function table must list every function code in order");

/// The entry of a function code; Code must lie in the function range.
constexpr const TFunctionEntry& FunctionEntry(TCVLTokenOperator Code) noexcept {
  return kFunctionTable[static_cast<size_t>(Code - kFirstFunctionOperator)];
}

/// Whether Code is a function code.
constexpr bool IsFunctionCode(int32_t Code) noexcept {
  return Code >= kFirstFunctionOperator && Code <= kLastFunctionOperator;
}

}  // namespace cvl::analysis
