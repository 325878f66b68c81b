// The argument positions of the token kinds that the analysis area reads,
// and small tree helpers shared by its sources. Every position the area
// uses is named here, in one place, so that it can follow the parser's own
// names for them.
#pragma once

#include <cstdint>

#include "sql/cvlexprslots.h"
#include "sql/cvlexprtoken.h"

namespace cvl::analysis {

// A query (ttQUERY).
inline constexpr int32_t kQueryParamListSlot = 0;     ///< declared dynamic parameters
inline constexpr int32_t kQuerySetOperationSlot = 1;  ///< UNION, EXCEPT ... clause
inline constexpr int32_t kQuerySelectListSlot = 2;
inline constexpr int32_t kQueryFromSlot = 6;

// Extended binary operators (ttEXTBINARY).
inline constexpr int32_t kTestedValueSlot = 0;           ///< the value that LIKE, IN, BETWEEN, CONTAINS test
inline constexpr int32_t kPatternSlot = 1;               ///< LIKE pattern, CONTAINS search text
inline constexpr int32_t kEscapeSlot = 2;                ///< LIKE escape character
inline constexpr int32_t kLowBoundSlot = kBetweenLow;    ///< BETWEEN low bound
inline constexpr int32_t kHighBoundSlot = kBetweenHigh;  ///< BETWEEN high bound
inline constexpr int32_t kFirstListItemSlot = kInFirstItem;     ///< IN list: first item, or the sub-query
inline constexpr int32_t kNullTestExtraSlot = kIsNullConstant;  ///< IS NULL: evaluated, its value unused

// A data type (ttDATATYPE).
inline constexpr int32_t kDataTypeLengthSlot = 0;     ///< length (character, bytes)
inline constexpr int32_t kDataTypeCollationSlot = 1;  ///< collation (character, CLOB)
inline constexpr int32_t kDataTypeScaleSlot = 1;      ///< scale (Decimal)

// ---- Queries, FROM tables and joins, as query validation reads them ----

// A query (ttQUERY), beyond the slots above.
inline constexpr int32_t kQueryIntoSlot = 5;
inline constexpr int32_t kQueryWhereSlot = 7;        ///< clause, one condition per argument
inline constexpr int32_t kQueryGroupBySlot = 8;      ///< clause of ttSELECTCOLUMNREF items
inline constexpr int32_t kQueryHavingSlot = 9;       ///< the condition itself
inline constexpr int32_t kQueryNextMemberSlot = 10;  ///< the next query of a set operation
inline constexpr int32_t kQueryOrderBySlot = 11;     ///< clause of ttSELECTCOLUMNREF items
inline constexpr int32_t kQueryFirstHintSlot = 12;   ///< RANGE and the join hints from here on

// A select column (ttSELECTCOLUMN) and a GROUP BY or ORDER BY item.
inline constexpr int32_t kSelectColumnExprSlot = 0;
inline constexpr int32_t kItemExprSlot = 0;  ///< an item's expression; options follow it

// A FROM table (ttTABLEREF in the FROM clause).
inline constexpr int32_t kTableDerivedQuerySlot = 0;
inline constexpr int32_t kTableConditionsSlot = 1;  ///< conditions on this table alone
inline constexpr int32_t kTableJoinsSlot = 2;       ///< joins driven from this table

// A join (ttJOIN): its conditions are its arguments, the first from ON.
inline constexpr int32_t kJoinConditionSlot = 0;

// A COLLATE option (ttCLAUSE toCOLLATE) and a hint clause.
inline constexpr int32_t kCollationRefSlot = 0;
inline constexpr int32_t kHintValueSlot = 0;     ///< JOININDEXTHRESHHOLD value, RANGE start
inline constexpr int32_t kHintRangeEndSlot = 1;  ///< RANGE end

// A function call's first argument (the aggregated value, EXISTS' query).
inline constexpr int32_t kFunctionArgumentSlot = 0;
inline constexpr int32_t kListSeparatorSlot = 1;  ///< LIST ... USING separator

// ---- Built-in function calls, as their validators and handlers read them ----

// Calls of two values: LEFT, RIGHT and REPEAT (text, count), ROUND and
// TRUNCATE (value, places), ATAN2 (y, x), POWER (base, exponent), CONCAT,
// NULLIF, QUOTEDSTR (text, quote character), LASTIDENTITY (table, column).
inline constexpr int32_t kFirstValueSlot = 0;
inline constexpr int32_t kSecondValueSlot = 1;
// POS and OCCURS: the text to find and the text searched.
inline constexpr int32_t kFindTextSlot = 0;
inline constexpr int32_t kSearchedTextSlot = 1;
// REPLACE: the text to find, its replacement and the text.
inline constexpr int32_t kReplaceFindSlot = 0;
inline constexpr int32_t kReplaceWithSlot = 1;
inline constexpr int32_t kReplaceTextSlot = 2;
// The AM and PM texts of a CAST's time format, as the format's own slots.
inline constexpr int32_t kTimeFormatAmSlot = 0;
inline constexpr int32_t kTimeFormatPmSlot = 1;
// The hidden arguments that the aggregate machinery gives AVG, STDDEV and
// RUNSUM after the aggregated expression (slot 0).
inline constexpr int32_t kAvgSumSlot = 1;
inline constexpr int32_t kAvgCountSlot = 2;
inline constexpr int32_t kStdDevSumSlot = 1;
inline constexpr int32_t kStdDevSumSquareSlot = 2;
inline constexpr int32_t kStdDevCountSlot = 3;
inline constexpr int32_t kRunSumValueSlot = 1;

/// Argument Index of Token, or null when Token is null or has no such slot.
inline TCVLExprToken* ArgumentOf(const TCVLExprToken* Token, int32_t Index) {
  if (Token == nullptr || Index < 0 || Index >= Token->GetNumArguments()) return nullptr;
  return Token->GetArgumentTokens(Index);
}

// ---- Routines and blocks, as name binding and routine validation read them ----

// A routine: slot 3 holds the result cursor, a statement reference that
// validation adds for the cursor declared WITH RETURN.
inline constexpr int32_t kRoutineResultCursorSlot = 3;
// The RETURNS clause: its result parameter, whose type slot is the type.
inline constexpr int32_t kReturnsResultSlot = 0;

}  // namespace cvl::analysis
