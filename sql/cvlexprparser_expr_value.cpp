// The value level of expressions: constants with their data types, the
// constant words (TRUE, NULL, DATE '...', INTERVAL '...' DAY ...), dynamic
// parameters, parenthesized expressions and row values, sub-queries,
// function calls by keyword, user-defined function calls and column
// references, and the interval qualifiers.
#include <array>
#include <string_view>

#include "foundation/cvlliteral.h"
#include "foundation/cvltype.h"
#include "sql/cvlexpr.h"
#include "sql/internal/cvlexprgrammar.h"

namespace cvl {

namespace {

// Fills a constant node: data type first (it resets the other parts), then
// the length, then the text.
void SetConstant(TCVLExprToken& Node, int32_t DataType, const std::u16string& Text, int32_t Length = 0) {
  Node.SetDataType(DataType);
  // A length of 0 means that none is given, so numeric constants and the empty string keep
  // whatever length SetDataType left in the node.
  if (Length != 0) Node.SetLength(Length);
  Node.SetTokenConstant(Text);
}

// The fields of an interval qualifier from the leading to the trailing one.
struct TIntervalField {
  std::u16string_view Word;
  // The bits of all fields in a qualifier are added up into one SubType, so each field needs a bit
  // of its own.
  int32_t Bit;
};
// ParseIntervalQualifier compares positions in this table, so the order is part of the grammar: up
// to kMonthField the year-month fields, after it the day-time fields.
constexpr std::array<TIntervalField, 7> kIntervalFields = {{
    {u"YEAR", kIntervalYear},
    {u"MONTH", kIntervalMonth},
    {u"DAY", kIntervalDay},
    {u"HOUR", kIntervalHour},
    {u"MINUTE", kIntervalMinute},
    {u"SECOND", kIntervalSecond},
    {u"MSECOND", kIntervalMSecond},
}};
// These positions must be changed together with the table above.
constexpr size_t kMonthField = 1;
constexpr size_t kMSecondField = 6;

}  // namespace

// On entry the current token is the first one of the value; on return it is the first one after
// it. Cases made of a single token break out to the NextToken at the end, while those that hand
// over to another routine return directly, since that routine has already moved on.
TCVLTokenTreePtr TCVLExprGrammar::ParseValue(TCVLParseOptions Options) {
  TNestingLevel level(*this);
  TCVLTokenTreePtr node;
  switch (FToken) {
    case tkInteger: {
      const std::u16string text = GetTokenAsString();
      int32_t type = kTypeUnknown;
      // The narrowest type is tried first. Text that does not pass as an integer is tried as a big
      // integer and then as a float, and only text that fails all three raises the error.
      if (IsAnInteger(text, false)) {
        type = kTypeInteger;
      } else if (IsALargeInt(text)) {
        type = kTypeBigInt;
      } else if (IsAFloat(text)) {
        type = kTypeFloat;
      } else {
        ExpectedExpression(u"numeric constant");
      }
      node = GetNewExprToken(ttCONST, toNONE);
      SetConstant(*node, type, text);
      break;
    }
    case tkNumber: {
      const std::u16string text = GetTokenAsString();
      if (!IsAFloat(text)) ExpectedExpression(u"numeric constant");
      node = GetNewExprToken(ttCONST, toNONE);
      SetConstant(*node, kTypeFloat, text);
      break;
    }
    case tkCharCode: {
      const std::u16string text = GetTokenAsString();
      char16_t code = 0;
      // The conversion runs only on text that passed the first test, and its own failure leads to
      // the same error.
      if (!IsAnUnsignedChar(text) || !SQLStrToUnsignedChar(text, code))
        ExpectedExpression(u"character constant");
      node = GetNewExprToken(ttCONST, toNONE);
      // Code 65 becomes the one-character text A with length 1, an ordinary character constant
      // from here on.
      SetConstant(*node, kTypeChar, std::u16string(1, code), 1);
      break;
    }
    case tkString: {
      const std::u16string text = GetTokenAsString();
      node = GetNewExprToken(ttCONST, toNONE);
      // The length counts UTF-16 units, so a character outside the basic plane counts as 2.
      SetConstant(*node, kTypeChar, text, static_cast<int32_t>(text.size()));
      break;
    }
    case tkBytes: {
      const std::u16string text = GetTokenAsString();
      node = GetNewExprToken(ttCONST, toNONE);
      // Two characters of the text stand for one byte: a text of 6 characters has length 3.
      SetConstant(*node, kTypeBytes, text, static_cast<int32_t>(text.size() / 2));
      break;
    }
    case tkQuotedSymbol:
      // A quoted name is always a column, never a keyword or a function.
      return ParseColumnRef(Options);
    case u'?':
      if (!Options.Contains(poAllowParameters)) InvalidExpr(u"dynamic parameter references not allowed");
      node = GetNewExprToken(ttDYNPARAMREF, toNONE);
      break;
    case u'(':
      // ParseParenthesized expects the opening bracket to be consumed already.
      NextToken();
      return ParseParenthesized(Options);
    case u'*':
      if (!Options.Contains(poAllowAllColumns)) InvalidExpr(u"columns wildcard (*) not allowed");
      node = GetNewExprToken(ttCOLUMNREF, toNONE);
      node->SetName(u"*");
      // The bare wildcard does not pass through ParseColumnRef, so the argument slots of a column
      // reference, up to the collation, are created here.
      node->SetNumArguments(kColumnRefCollate + 1);
      break;
    case tkSymbol: {
      // The order of these tests sets the precedence of unquoted words: constant words, then
      // sub-queries, then built-in functions, and only then user-defined functions and columns. A
      // column named DATE must therefore be quoted.
      node = ParseWordConstant();
      if (node) return node;
      if (CheckSymbol(u"SELECT") || CheckSymbol(u"TABLE")) return ParseSubQuery(Options);
      const TCVLTokenOperator function = LookupFunctionKeyword();
      if (function != toNONE) return CallFunctionHandler(function, Options);
      return ParseFuncColumnRef(Options);
    }
    default:
      ExpectedExpression(u"expression");
  }
  NextToken();
  return node;
}

// Returns an empty pointer without consuming anything when the current word starts no constant, so
// that ParseValue can go on testing the same word.
TCVLTokenTreePtr TCVLExprGrammar::ParseWordConstant() {
  TCVLTokenTreePtr node;
  if (CheckSymbol(u"TRUE") || CheckSymbol(u"FALSE")) {
    node = GetNewExprToken(ttCONST, toNONE);
    SetConstant(*node, kTypeBoolean, GetTokenAsLiteral());
  } else if (CheckSymbol(u"NULL")) {
    node = GetNewExprToken(ttCONST, toNONE);
    SetConstant(*node, kTypeUnknown, GetTokenAsLiteral());
  } else if (CheckSymbol(u"NAN")) {
    node = GetNewExprToken(ttCONST, toNONE);
    SetConstant(*node, kTypeFloat, GetTokenAsLiteral());
  } else {
    int32_t type = kTypeUnknown;
    std::u16string_view what;
    if (CheckSymbol(u"DATE")) {
      type = kTypeDate;
      what = u"date constant";
    } else if (CheckSymbol(u"TIME")) {
      type = kTypeTime;
      what = u"time constant";
    } else if (CheckSymbol(u"TIMESTAMP")) {
      type = kTypeTimeStamp;
      what = u"timestamp constant";
    } else if (CheckSymbol(u"INTERVAL")) {
      // The type stays kTypeUnknown on purpose: the test below uses that to recognize INTERVAL,
      // whose type depends on the qualifier after the string.
      what = u"interval constant";
    } else {
      return node;  // no constant word
    }
    node = GetNewExprToken(ttCONST, toNONE);
    NextToken();
    if (!TokenIsString()) ExpectedExpression(what);
    // The text has to be fetched before the next NextToken, as it belongs to the current token.
    const std::u16string text = GetTokenAsString();
    int32_t subType = 0;
    if (type == kTypeUnknown) {
      NextToken();
      if (!ParseIntervalQualifier(type, subType))
        ExpectedExpression(u"YEAR, MONTH, DAY, HOUR, MINUTE, SECOND, MSECOND");
      SetConstant(*node, type, text, static_cast<int32_t>(text.size()));
      node->SetSubType(subType);
      // The qualifier has already been consumed, so this returns early; the NextToken at the end
      // would skip a token of the surrounding expression.
      return node;
    }
    SetConstant(*node, type, text, static_cast<int32_t>(text.size()));
  }
  NextToken();
  return node;
}

// Returns false with nothing consumed and both outputs untouched if no field word is found. For
// DAY TO MINUTE, leading is 2 and trailing 4, the type is kTypeDayTimeInterval and SubType the sum
// of the day, hour and minute bits.
bool TCVLExprGrammar::ParseIntervalQualifier(int32_t& DataType, int32_t& SubType) {
  size_t leading = 0;
  while (leading < kIntervalFields.size() && !CheckSymbol(kIntervalFields[leading].Word)) ++leading;
  if (leading == kIntervalFields.size()) return false;
  NextToken();
  DataType = leading <= kMonthField ? kTypeYearMonthInterval : kTypeDayTimeInterval;
  SubType = kIntervalFields[leading].Bit;
  // MONTH and MSECOND end every qualifier they are in: a TO after them is
  // left to the caller.
  if (leading == kMonthField || leading == kMSecondField || !CheckSymbol(u"TO")) return true;
  NextToken();
  // The trailing field must lie in the same group and after the leading one: YEAR can only go to
  // MONTH, DAY up to MSECOND, and HOUR TO DAY is refused.
  const size_t last = leading < kMonthField ? kMonthField : kMSecondField;
  size_t trailing = leading + 1;
  while (trailing <= last && !CheckSymbol(kIntervalFields[trailing].Word)) ++trailing;
  if (trailing > last) {
    std::u16string expected;
    for (size_t i = leading + 1; i <= last; ++i) AddExpected(expected, kIntervalFields[i].Word);
    ExpectedExpression(expected);
  }
  // The bit of the leading field is already in SubType, so the sum starts one field later.
  for (size_t i = leading + 1; i <= trailing; ++i) SubType += kIntervalFields[i].Bit;
  NextToken();
  return true;
}

TCVLTokenTreePtr TCVLExprGrammar::ParseParenthesized(TCVLParseOptions Options) {
  // A row value is written in parentheses only as ((a, b)).
  TCVLParseOptions innerOptions = Options - TCVLParseOptions{poAllowAllColumns, poForceRowValues};
  const TCVLParseOptions elementOptions = innerOptions - TCVLParseOptions{poAllowRowValues};
  // Row values stay allowed inside only if another bracket follows at once. For ((a, b)) the inner
  // call builds the row; for (a, b) this call does, and its elements may not be rows themselves.
  if (!CheckToken(u'(')) innerOptions = elementOptions;
  TCVLTokenTreePtr expr = ParseOr(innerOptions);
  expr->SetParentheses(true);

  // With poForceRowValues even a single expression such as (a) becomes a row of one element.
  if (CheckToken(u',') || Options.Contains(poForceRowValues)) {
    if (!Options.Contains(poAllowRowValues)) InvalidExpr(u"row values not allowed");
    TCVLTokenTreePtr row = GetNewExprToken(ttROWVALUE, toNONE);
    row->AssignPos(*expr);
    // The brackets turned out to belong to the row, so the mark set on the first element is taken
    // back.
    expr->SetParentheses(false);
    row->AddArgument(expr.release());
    while (SkipToken(u',')) row->AddArgument(ParseOr(elementOptions).release());
    ErrorIfNotSkipToken(u')');
    return row;
  }
  ErrorIfNotSkipToken(u')');

  // (d1 - d2) DAY TO SECOND: a date/time difference as an interval.
  if (expr->GetTokenType() == ttBINARY && expr->GetTokenOperator() == toSUB) {
    int32_t dataType = 0;
    int32_t subType = 0;
    // Without a qualifier nothing is consumed and (a - b) stays a plain subtraction.
    if (ParseIntervalQualifier(dataType, subType)) {
      expr->SetTokenOperator(toSUBINTERVAL);
      expr->SetDataType(dataType);
      expr->SetSubType(subType);
    }
  }
  return expr;
}

TCVLTokenTreePtr TCVLExprGrammar::ParseSubQuery(TCVLParseOptions Options) {
  if (!Options.Contains(poAllowQueries)) InvalidExpr(u"query expression not allowed");
  TCVLParseOptions queryOptions = Options - TCVLParseOptions{poAllowInto};
  // Parameters inside the query have a permission of their own, which can turn them on even where
  // the surrounding expression does not allow them.
  if (Options.Contains(poAllowQueryParameters)) queryOptions += TCVLParseOptions{poAllowParameters};
  // The mark must be set before ParseQuery and the text fetched right after it, so that the node
  // keeps the source text of just this query.
  MarkLiteral();
  TCVLTokenTreePtr query = ParseQuery(queryOptions);
  query->SetTokenConstant(GetLiteralString());
  return query;
}

TCVLTokenTreePtr TCVLExprGrammar::ParseFuncColumnRef(TCVLParseOptions Options) {
  // The current token is the name; only a bracket directly after it makes it a function call.
  if (!PeekToken(u'(')) return ParseColumnRef(Options);
  if (Options.Contains(poNoUDFs)) InvalidExpr(u"user-defined function references not allowed");
  TCVLTokenTreePtr node = GetNewExprToken(ttFUNCREF, toUDF);
  node->SetName(GetTokenAsString());
  // The first step leaves the name, the second the opening bracket.
  NextToken();
  NextToken();
  if (SkipToken(u')')) return node;
  do {
    node->AddArgument(ParseOr(WithoutAllColumns(Options)).release());
  } while (SkipToken(u','));
  ErrorIfNotSkipToken(u')');
  return node;
}

TCVLTokenTreePtr TCVLExprGrammar::ParseColumnRef(TCVLParseOptions Options) {
  TCVLTokenTreePtr node = GetNewExprToken(ttCOLUMNREF, toNONE);
  node->SetName(GetTokenAsString());
  NextToken();

  if (CheckToken(u'.')) {
    if (Options.Contains(poAllowTableQualifier)) {
      // The name read first turns out to be the qualifier: for t.c the source name becomes t, and
      // the name is overwritten with c below.
      node->SetSourceName(node->GetName());
    } else if (FExpr == nullptr || !FExpr->IsRemoteColumn()) {
      InvalidExpr(u"table qualifier not allowed");
    }  // else a remote column: the qualifier is dropped
    NextToken();
    if (CheckToken(u'*')) {
      if (!Options.Contains(poAllowAllColumns)) InvalidExpr(u"columns wildcard (*) not allowed");
      NextToken();
      if (CheckToken(u'[')) InvalidExpr(u"columns wildcard (*) not allowed");
      node->SetName(u"*");
    } else {
      if (!TokenIsSymbol()) ExpectedExpression(u"column name");
      node->SetName(GetTokenAsString());
      NextToken();
    }
  }

  if (CheckToken(u'[')) {
    TCVLTokenTreePtr subscript = GetNewExprToken(ttCLAUSE, toNONE);
    NextToken();
    subscript->AddArgument(ParsePlusMinus(WithoutAllColumns(Options)).release());
    ErrorIfNotSkipToken(u']');
    node->AddArgument(subscript.release());
  } else {
    // The empty entry keeps the subscript's slot at position 0, so the arguments that follow keep
    // their positions whether or not a subscript is written.
    node->AddArgument(nullptr);
  }
  ParseColumnOptions(*node, Options);
  return node;
}

}  // namespace cvl
