// Built-in function calls with a syntax of their own: the aggregates with
// DISTINCT and ORDERED, CASE (expanded into a list of conditions and a list
// of results), CAST with its target type and formatting, TRIM and EXTRACT
// (whose inner keyword chooses the operation code), the current date and
// time with UTC, and the calls on cursors and statements.
#include <array>
#include <string_view>

#include "foundation/cvltype.h"
#include "sql/cvlexprops.h"
#include "sql/internal/cvlexprgrammar.h"

namespace cvl {

namespace {

// TokenID flags of the aggregate forms.
constexpr int32_t kDistinctFlag = 1;
// This is a separate bit from kDistinctFlag, so the two can be combined with OR: LIST(DISTINCT
// ORDERED x) stores 1 | 2 = 3 in the TokenID.
constexpr int32_t kOrderedFlag = 2;

}  // namespace

// ---- Aggregates ----

TCVLTokenTreePtr TCVLExprGrammar::ParseAggregate(TCVLTokenOperator Operation, bool AllowDistinct,
                                                 TCVLParseOptions Options) {
  // The permission is checked before a node is built, so a caller that leaves out
  // poAllowAggregates gets this error whatever the argument looks like.
  if (!Options.Contains(poAllowAggregates)) InvalidExpr(u"aggregate functions not allowed");
  TCVLTokenTreePtr node = BeginCallArguments(Operation, kTypeUnknown);
  // When AllowDistinct is false the word is not even tested. A DISTINCT written there stays the
  // current token and is read as the start of the argument.
  if (AllowDistinct && SkipSymbol(u"DISTINCT")) node->SetTokenID(kDistinctFlag);
  node->AddArgument(ParsePlusMinus(WithoutAllColumns(Options)).release());
  ErrorIfNotSkipToken(u')');
  return node;
}

// SUM(DISTINCT x) becomes a toSUM node with TokenID 1 and x as its single argument. RUNSUM, AVG
// and STDDEV take the same path with their own operation code.
TCVLTokenTreePtr TCVLExprGrammar::ParseSUM(TCVLParseOptions Options) {
  return ParseAggregate(toSUM, true, Options);
}
TCVLTokenTreePtr TCVLExprGrammar::ParseRUNSUM(TCVLParseOptions Options) {
  return ParseAggregate(toRUNSUM, true, Options);
}
TCVLTokenTreePtr TCVLExprGrammar::ParseAVG(TCVLParseOptions Options) {
  return ParseAggregate(toAVG, true, Options);
}
TCVLTokenTreePtr TCVLExprGrammar::ParseSTDDEV(TCVLParseOptions Options) {
  return ParseAggregate(toSTDDEV, true, Options);
}
// MIN and MAX pass false for AllowDistinct, so their nodes never get the DISTINCT flag from
// ParseAggregate.
TCVLTokenTreePtr TCVLExprGrammar::ParseMIN(TCVLParseOptions Options) {
  return ParseAggregate(toMIN, false, Options);
}
TCVLTokenTreePtr TCVLExprGrammar::ParseMAX(TCVLParseOptions Options) {
  return ParseAggregate(toMAX, false, Options);
}

// COUNT does not go through ParseAggregate because its argument may be the wildcard, which
// ParseAggregate takes out of the options for the other aggregates.
TCVLTokenTreePtr TCVLExprGrammar::ParseCOUNT(TCVLParseOptions Options) {
  if (!Options.Contains(poAllowAggregates)) InvalidExpr(u"aggregate functions not allowed");
  TCVLTokenTreePtr node = BeginCallArguments(toCOUNT, kTypeUnknown);
  // COUNT(*) admits the wildcard; with DISTINCT only where the caller does.
  TCVLParseOptions argumentOptions = Options + TCVLParseOptions{poAllowAllColumns};
  if (SkipSymbol(u"DISTINCT")) {
    node->SetTokenID(kDistinctFlag);
    // This drops the wildcard permission added above. COUNT(DISTINCT *) then reaches ParseValue
    // with the caller's own options and fails there unless these contain poAllowAllColumns.
    argumentOptions = Options;
  }
  node->AddArgument(ParsePlusMinus(argumentOptions).release());
  ErrorIfNotSkipToken(u')');
  return node;
}

TCVLTokenTreePtr TCVLExprGrammar::ParseLIST(TCVLParseOptions Options) {
  if (!Options.Contains(poAllowAggregates)) InvalidExpr(u"aggregate functions not allowed");
  const TCVLParseOptions argumentOptions = WithoutAllColumns(Options);
  TCVLTokenTreePtr node = BeginCallArguments(toLIST, kTypeUnknown);
  int32_t flags = 0;
  // The order of the two words is fixed: DISTINCT is tested once, before ORDERED. In LIST(ORDERED
  // DISTINCT x) the second word is left over as the start of the argument.
  if (SkipSymbol(u"DISTINCT")) flags |= kDistinctFlag;
  if (SkipSymbol(u"ORDERED")) flags |= kOrderedFlag;
  node->SetTokenID(flags);
  node->AddArgument(ParsePlusMinus(argumentOptions).release());
  // USING adds an optional second argument, so LIST(x) has one argument and LIST(x USING ';') has
  // two.
  if (SkipSeparator(u"USING")) node->AddArgument(ParsePlusMinus(argumentOptions).release());
  ErrorIfNotSkipToken(u')');
  return node;
}

// ---- CASE ----

TCVLTokenTreePtr TCVLExprGrammar::ParseICASE(TCVLParseOptions Options) {
  const TCVLParseOptions argumentOptions = WithoutAllColumns(Options);
  // BeginCall is used rather than BeginCallArguments because CASE has no parentheses around its
  // parts; the word END closes it instead of a bracket.
  TCVLTokenTreePtr node = BeginCall(toICASE, kTypeUnknown);
  // Option i pairs with result i.
  TCVLExprToken* const choices = GetNewExprToken(ttFUNCREF, toCASEOPTION).release();
  // The list is attached to the node while still empty and filled through the raw pointer
  // afterwards. If a later part raises an error, the half-built list already belongs to the tree.
  node->AddArgument(choices);
  TCVLExprToken* const results = GetNewExprToken(ttFUNCREF, toCASERESULT).release();
  node->AddArgument(results);

  // Simple CASE: every WHEN value is compared with its own copy of the
  // operand; the operand itself is freed when the call is done, so the
  // copies must not remember it.
  TCVLTokenTreePtr operand;
  // An empty operand marks the searched form, CASE WHEN a > 1 THEN ... Otherwise CASE x WHEN 1
  // THEN 'a' ELSE 'b' END gives the conditions [x = 1, TRUE] and the results ['a', 'b'].
  if (!CheckSymbol(u"WHEN")) operand = ParseOr(argumentOptions);
  // The first WHEN is required and consumed here, which is why the loop tests for the next one
  // only at its end.
  ErrorIfNotSkipSymbol(u"WHEN");
  do {
    if (operand) {
      TCVLExprToken* const equal = GetNewExprToken(ttBINARY, toEQ).release();
      choices->AddArgument(equal);
      equal->SetDataType(kTypeBoolean);
      // Each comparison needs its own copy because a tree owns its nodes: one operand hung under
      // several parents would have several owners.
      TCVLExprToken* const copy = CopyTokens(operand.get()).release();
      ForgetAssignedTokens(copy);  // the operand is freed when the call is done
      equal->SetLeftToken(copy);
      equal->SetRightToken(ParseOr(argumentOptions).release());
    } else {
      choices->AddArgument(ParseOr(argumentOptions).release());
    }
    ErrorIfNotSkipSymbol(u"THEN");
    results->AddArgument(ParseOr(argumentOptions).release());
  } while (SkipSymbol(u"WHEN"));

  // The catch-all option TRUE pairs with the ELSE result or NULL.
  TCVLExprToken* const always = GetNewExprToken(ttCONST, toDEFAULT).release();
  // The extra condition is added whether or not ELSE is written, so both branches below must add
  // exactly one result. With two WHEN parts both lists end with three entries. The toDEFAULT code
  // tells this TRUE from one written in the query, which ParseWordConstant builds with toNONE.
  choices->AddArgument(always);
  always->SetDataType(kTypeBoolean);
  always->SetTokenConstant(u"TRUE");
  if (SkipSymbol(u"ELSE")) {
    results->AddArgument(ParseOr(argumentOptions).release());
  } else {
    TCVLExprToken* const null = GetNewExprToken(ttCONST, toNONE).release();
    results->AddArgument(null);
    null->SetTokenConstant(u"NULL");
  }
  ErrorIfNotSkipSymbol(u"END");
  return node;
}

// ---- CAST ----

TCVLTokenTreePtr TCVLExprGrammar::ParseCAST(TCVLParseOptions Options) {
  // CAST(x AS type) yields two arguments, the value and then a ttDATATYPE node that ParseDataType
  // fills in place.
  const TCVLParseOptions argumentOptions = WithoutAllColumns(Options);
  TCVLTokenTreePtr node = BeginCallArguments(toCAST, kTypeUnknown);
  node->AddArgument(ParseOr(argumentOptions).release());
  ErrorIfNotSkipSeparator(u"AS");
  TCVLExprToken* const type = GetNewExprToken(ttDATATYPE, toNONE).release();
  node->AddArgument(type);
  ParseDataType(*type, argumentOptions, false, false);
  // The formatting is parsed into the call node, not into the type node, and has to be read after
  // the type and before the closing bracket.
  ParseFormatting(*node);
  ErrorIfNotSkipToken(u')');
  return node;
}

// ---- TRIM ----

TCVLTokenTreePtr TCVLExprGrammar::ParseTRIM(TCVLParseOptions Options) {
  const TCVLParseOptions argumentOptions = WithoutAllColumns(Options);
  TCVLTokenTreePtr node = BeginCallArguments(toTRIM, kTypeChar);
  // CheckSymbol only looks at the word. It is consumed once for all three cases by the NextToken
  // below, so a wrong word is still the current token when the error is raised.
  if (CheckSymbol(u"LEADING")) {
    node->SetTokenOperator(toTRIMLEADING);
  } else if (CheckSymbol(u"TRAILING")) {
    node->SetTokenOperator(toTRIMTRAILING);
  } else if (CheckSymbol(u"BOTH")) {
    node->SetTokenOperator(toTRIMBOTH);
  } else {
    ExpectedExpression(u"LEADING, TRAILING, BOTH");
  }
  NextToken();
  // The text to remove is the first argument and the source string the second: TRIM(LEADING 'x'
  // FROM s) becomes toTRIMLEADING('x', s). ParseOneSidedTrim keeps the same order.
  node->AddArgument(ParseValue(argumentOptions).release());
  ErrorIfNotSkipSeparator(u"FROM");
  node->AddArgument(ParsePlusMinus(argumentOptions).release());
  ErrorIfNotSkipToken(u')');
  return node;
}

TCVLTokenTreePtr TCVLExprGrammar::ParseOneSidedTrim(TCVLTokenOperator Operation, TCVLParseOptions Options) {
  // The short forms take only the source string. A one-blank constant is put in front of it, so
  // the tree has the same shape as that of TRIM(LEADING ' ' FROM s) and needs no case of its own
  // later.
  TCVLTokenTreePtr node = BeginCallArguments(Operation, kTypeChar);
  TCVLExprToken* const blank = GetNewExprToken(ttCONST, toNONE).release();
  node->AddArgument(blank);
  blank->SetDataType(kTypeChar);
  blank->SetLength(1);
  blank->SetTokenConstant(u" ");
  node->AddArgument(ParsePlusMinus(WithoutAllColumns(Options)).release());
  ErrorIfNotSkipToken(u')');
  return node;
}

TCVLTokenTreePtr TCVLExprGrammar::ParseTRIMLEADING(TCVLParseOptions Options) {
  return ParseOneSidedTrim(toTRIMLEADING, Options);
}
TCVLTokenTreePtr TCVLExprGrammar::ParseTRIMTRAILING(TCVLParseOptions Options) {
  return ParseOneSidedTrim(toTRIMTRAILING, Options);
}
// In spite of the helper's name this form works on both sides; the operation code alone decides
// the side.
TCVLTokenTreePtr TCVLExprGrammar::ParseTRIMBOTH(TCVLParseOptions Options) {
  return ParseOneSidedTrim(toTRIMBOTH, Options);
}

// ---- EXTRACT ----

TCVLTokenTreePtr TCVLExprGrammar::ParseEXTRACT(TCVLParseOptions Options) {
  struct TField {
    std::u16string_view Word;
    TCVLTokenOperator Operation;
  };
  // Each field word selects its operation code. The error text below repeats the words by hand, so
  // a new entry has to be added in both places, and the array size raised.
  static constexpr std::array<TField, 10> kFields = {{
      {u"YEAR", toEXTRACTYEAR},
      {u"MONTH", toEXTRACTMONTH},
      {u"WEEK", toEXTRACTWEEK},
      {u"DAY", toEXTRACTDAY},
      {u"DAYOFWEEK", toEXTRACTDAYOFWEEK},
      {u"DAYOFYEAR", toEXTRACTDAYOFYEAR},
      {u"HOUR", toEXTRACTHOUR},
      {u"MINUTE", toEXTRACTMINUTE},
      {u"SECOND", toEXTRACTSECOND},
      {u"MSECOND", toEXTRACTMSECOND},
  }};
  TCVLTokenTreePtr node = BeginCallArguments(toEXTRACT, kTypeInteger);
  const TField* field = nullptr;
  // The loop runs on after a match, which does no harm while the words are all different. With a
  // duplicate word the later entry would win.
  for (const TField& f : kFields) {
    if (CheckSymbol(f.Word)) field = &f;
  }
  // The pointer is dereferenced right after this test, so the code relies on ExpectedExpression
  // raising an error and not returning.
  if (field == nullptr)
    ExpectedExpression(u"YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, MSECOND");
  node->SetTokenOperator(field->Operation);
  NextToken();
  ErrorIfNotSkipSeparator(u"FROM");
  node->AddArgument(ParsePlusMinus(WithoutAllColumns(Options)).release());
  ErrorIfNotSkipToken(u')');
  return node;
}

// ---- Current date and time ----

TCVLTokenTreePtr TCVLExprGrammar::ParseCurrentDateTime(TCVLTokenOperator Operation, int32_t PresetType) {
  TCVLTokenTreePtr node = BeginCall(Operation, PresetType);
  // The brackets are optional. CURDATE and CURDATE() both give a node without arguments, while
  // CURDATE(UTC) gives one constant argument, so the argument count shows whether UTC was written.
  if (!SkipToken(u'(')) return node;
  if (CheckSymbol(u"UTC")) {
    TCVLExprToken* const utc = GetNewExprToken(ttCONST, toNONE).release();
    node->AddArgument(utc);
    utc->SetTokenConstant(u"UTC");
    NextToken();
  }
  ErrorIfNotSkipToken(u')');
  return node;
}

// The options are ignored by these three routines because no expression is parsed inside the
// brackets.
TCVLTokenTreePtr TCVLExprGrammar::ParseCURDATE(TCVLParseOptions /*Options*/) {
  return ParseCurrentDateTime(toCURDATE, kTypeDate);
}
TCVLTokenTreePtr TCVLExprGrammar::ParseCURTIME(TCVLParseOptions /*Options*/) {
  return ParseCurrentDateTime(toCURTIME, kTypeTime);
}
TCVLTokenTreePtr TCVLExprGrammar::ParseCURTIMESTAMP(TCVLParseOptions /*Options*/) {
  return ParseCurrentDateTime(toCURTIMESTAMP, kTypeTimeStamp);
}

// ---- Cursors and statements ----

TCVLTokenTreePtr TCVLExprGrammar::ParseCursorCall(TCVLTokenOperator Operation, int32_t PresetType,
                                                  bool WithArgument, TCVLParseOptions Options) {
  TCVLTokenTreePtr node = BeginCallArguments(Operation, PresetType);
  node->AddArgument(ParseCursorRef().release());
  // With an argument the comma is required, and the cursor stays argument 0 with the expression as
  // argument 1. Without one, a comma after the cursor fails at the closing bracket.
  if (WithArgument) {
    ErrorIfNotSkipToken(u',');
    node->AddArgument(ParsePlusMinus(WithoutAllColumns(Options)).release());
  }
  ErrorIfNotSkipToken(u')');
  return node;
}

TCVLTokenTreePtr TCVLExprGrammar::ParseCOLCOUNT(TCVLParseOptions Options) {
  return ParseCursorCall(toCOLCOUNT, kTypeInteger, false, Options);
}
TCVLTokenTreePtr TCVLExprGrammar::ParseROWCOUNT(TCVLParseOptions Options) {
  return ParseCursorCall(toROWCOUNT, kTypeInteger, false, Options);
}
// COLNAME is the one cursor call here that passes true and so takes a second argument.
TCVLTokenTreePtr TCVLExprGrammar::ParseCOLNAME(TCVLParseOptions Options) {
  return ParseCursorCall(toCOLNAME, kTypeChar, true, Options);
}
TCVLTokenTreePtr TCVLExprGrammar::ParseBOF(TCVLParseOptions Options) {
  return ParseCursorCall(toBOF, kTypeBoolean, false, Options);
}
TCVLTokenTreePtr TCVLExprGrammar::ParseEOF(TCVLParseOptions Options) {
  return ParseCursorCall(toEOF, kTypeBoolean, false, Options);
}
TCVLTokenTreePtr TCVLExprGrammar::ParseSENSITIVE(TCVLParseOptions Options) {
  return ParseCursorCall(toSENSITIVE, kTypeBoolean, false, Options);
}

// Unlike ParseCursorCall this takes no options, as the statement reference is its only argument
// and no further expression follows.
TCVLTokenTreePtr TCVLExprGrammar::ParseStatementCall(TCVLTokenOperator Operation, int32_t PresetType) {
  TCVLTokenTreePtr node = BeginCallArguments(Operation, PresetType);
  node->AddArgument(ParseStatementRef().release());
  ErrorIfNotSkipToken(u')');
  return node;
}

TCVLTokenTreePtr TCVLExprGrammar::ParseROWSAFFECTED(TCVLParseOptions /*Options*/) {
  return ParseStatementCall(toROWSAFFECTED, kTypeInteger);
}
TCVLTokenTreePtr TCVLExprGrammar::ParseSTMTRESULT(TCVLParseOptions /*Options*/) {
  return ParseStatementCall(toSTMTRESULT, kTypeBoolean);
}

}  // namespace cvl
