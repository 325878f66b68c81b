// Built-in function calls with the common form: the keyword, "(", the
// arguments at their grammar levels separated by a keyword or a comma, ")".
// Each call becomes one ttFUNCREF node with the function's operation code,
// the result type the parser already knows and the arguments in a fixed
// order; an omitted optional argument is missing, not an empty slot. An
// error frees the call with everything added to it.
#include "foundation/cvltype.h"
#include "sql/internal/cvlexprgrammar.h"

namespace cvl {

// ---- Common routines ----

TCVLParseOptions TCVLExprGrammar::WithoutAllColumns(TCVLParseOptions Options) {
  // Set difference: the other options are kept, and nothing changes if the "*" option was not
  // there.
  return Options - TCVLParseOptions{poAllowAllColumns};
}

// The levels decide which operators an argument may hold without parentheses: Expr takes OR, AND
// and NOT, Comparison stops at one comparison or extended operator, Additive stops before
// comparisons, and Value reads a single value. Value leaves the switch so that the last return
// covers it.
TCVLTokenTreePtr TCVLExprGrammar::ParseArgument(TArgLevel Level, TCVLParseOptions Options) {
  switch (Level) {
    case TArgLevel::Expr:
      return ParseOr(Options);
    case TArgLevel::Comparison:
      return ParseBinary(Options);
    case TArgLevel::Additive:
      return ParsePlusMinus(Options);
    case TArgLevel::Value:
      break;
  }
  return ParseValue(Options);
}

// The function's keyword must be the current token; it is passed here. With kTypeUnknown the
// node's data type is left untouched.
TCVLTokenTreePtr TCVLExprGrammar::BeginCall(TCVLTokenOperator Operation, int32_t PresetType) {
  TCVLTokenTreePtr node = GetNewExprToken(ttFUNCREF, Operation);
  NextToken();
  if (PresetType != kTypeUnknown) node->SetDataType(PresetType);
  return node;
}

// For functions whose parentheses are mandatory. Those that may stand without them call BeginCall
// and test for "(" themselves.
TCVLTokenTreePtr TCVLExprGrammar::BeginCallArguments(TCVLTokenOperator Operation, int32_t PresetType) {
  TCVLTokenTreePtr node = BeginCall(Operation, PresetType);
  ErrorIfNotSkipToken(u'(');
  return node;
}

// Takes the keyword or a comma, so LEFT(s FOR 3) and LEFT(s, 3) read the same. An empty keyword
// allows the comma only. False means that no separator was found, which callers use to detect an
// omitted argument.
bool TCVLExprGrammar::SkipSeparator(std::u16string_view Keyword) {
  return (!Keyword.empty() && SkipSymbol(Keyword)) || SkipToken(u',');
}

// The empty keyword has its own branch because the message below would otherwise read " or ,".
void TCVLExprGrammar::ErrorIfNotSkipSeparator(std::u16string_view Keyword) {
  if (Keyword.empty()) {
    ErrorIfNotSkipToken(u',');
  } else if (!SkipSeparator(Keyword)) {
    ExpectedExpression(std::u16string(Keyword) + u" or ,");
  }
}

// Parentheses are optional, but once opened they must be closed at once: PI and PI() give the same
// node, PI(1) is an error.
TCVLTokenTreePtr TCVLExprGrammar::ParseNoArgumentCall(TCVLTokenOperator Operation, int32_t PresetType) {
  TCVLTokenTreePtr node = BeginCall(Operation, PresetType);
  if (SkipToken(u'(')) ErrorIfNotSkipToken(u')');
  return node;
}

// The level and the preset type are what set these functions apart; "*" is refused as an argument
// whatever the caller allows.
TCVLTokenTreePtr TCVLExprGrammar::ParseOneArgumentCall(TCVLTokenOperator Operation, int32_t PresetType,
                                                       TArgLevel Level, TCVLParseOptions Options) {
  TCVLTokenTreePtr node = BeginCallArguments(Operation, PresetType);
  node->AddArgument(ParseArgument(Level, WithoutAllColumns(Options)).release());
  ErrorIfNotSkipToken(u')');
  return node;
}

TCVLTokenTreePtr TCVLExprGrammar::ParseTwoArgumentCall(TCVLTokenOperator Operation, int32_t PresetType,
                                                       std::u16string_view Keyword,
                                                       TCVLParseOptions Options) {
  const TCVLParseOptions argumentOptions = WithoutAllColumns(Options);
  TCVLTokenTreePtr node = BeginCallArguments(Operation, PresetType);
  // The additive level matters here. In POS(a IN b) it stops before IN, which then serves as the
  // separator; ParseBinary would take IN as the list operator and ask for "(".
  node->AddArgument(ParsePlusMinus(argumentOptions).release());
  ErrorIfNotSkipSeparator(Keyword);
  node->AddArgument(ParsePlusMinus(argumentOptions).release());
  ErrorIfNotSkipToken(u')');
  return node;
}

// All three arguments are required and are full expressions, so IF(a > 1 OR b THEN c ELSE d) gives
// the arguments OR(a > 1, b), c and d. Commas may replace THEN and ELSE. No result type is preset.
TCVLTokenTreePtr TCVLExprGrammar::ParseConditionalCall(TCVLTokenOperator Operation,
                                                       TCVLParseOptions Options) {
  // IF passes the caller's options on unchanged; IFNULL refuses "*".
  const TCVLParseOptions argumentOptions = Operation == toIIF ? Options : WithoutAllColumns(Options);
  TCVLTokenTreePtr node = BeginCallArguments(Operation, kTypeUnknown);
  node->AddArgument(ParseOr(argumentOptions).release());
  ErrorIfNotSkipSeparator(u"THEN");
  node->AddArgument(ParseOr(argumentOptions).release());
  ErrorIfNotSkipSeparator(u"ELSE");
  node->AddArgument(ParseOr(argumentOptions).release());
  ErrorIfNotSkipToken(u')');
  return node;
}

// ---- One argument ----

TCVLTokenTreePtr TCVLExprGrammar::ParseLOWER(TCVLParseOptions Options) {
  return ParseOneArgumentCall(toLOWER, kTypeChar, TArgLevel::Additive, Options);
}
TCVLTokenTreePtr TCVLExprGrammar::ParseUPPER(TCVLParseOptions Options) {
  return ParseOneArgumentCall(toUPPER, kTypeChar, TArgLevel::Additive, Options);
}
TCVLTokenTreePtr TCVLExprGrammar::ParseLENGTH(TCVLParseOptions Options) {
  return ParseOneArgumentCall(toLENGTH, kTypeInteger, TArgLevel::Additive, Options);
}
// The argument may hold one comparison or extended operator, a level above its neighbours, and no
// result type is preset.
TCVLTokenTreePtr TCVLExprGrammar::ParseCARDINALITY(TCVLParseOptions Options) {
  return ParseOneArgumentCall(toCARDINALITY, kTypeUnknown, TArgLevel::Comparison, Options);
}
// No result type is preset, unlike the functions below that are fixed to kTypeFloat.
TCVLTokenTreePtr TCVLExprGrammar::ParseABS(TCVLParseOptions Options) {
  return ParseOneArgumentCall(toABS, kTypeUnknown, TArgLevel::Additive, Options);
}
TCVLTokenTreePtr TCVLExprGrammar::ParseACOS(TCVLParseOptions Options) {
  return ParseOneArgumentCall(toACOS, kTypeFloat, TArgLevel::Additive, Options);
}
TCVLTokenTreePtr TCVLExprGrammar::ParseASIN(TCVLParseOptions Options) {
  return ParseOneArgumentCall(toASIN, kTypeFloat, TArgLevel::Additive, Options);
}
TCVLTokenTreePtr TCVLExprGrammar::ParseATAN(TCVLParseOptions Options) {
  return ParseOneArgumentCall(toATAN, kTypeFloat, TArgLevel::Additive, Options);
}
TCVLTokenTreePtr TCVLExprGrammar::ParseCOS(TCVLParseOptions Options) {
  return ParseOneArgumentCall(toCOS, kTypeFloat, TArgLevel::Additive, Options);
}
TCVLTokenTreePtr TCVLExprGrammar::ParseCOT(TCVLParseOptions Options) {
  return ParseOneArgumentCall(toCOT, kTypeFloat, TArgLevel::Additive, Options);
}
TCVLTokenTreePtr TCVLExprGrammar::ParseDEGREES(TCVLParseOptions Options) {
  return ParseOneArgumentCall(toDEGREES, kTypeFloat, TArgLevel::Additive, Options);
}
TCVLTokenTreePtr TCVLExprGrammar::ParseEXP(TCVLParseOptions Options) {
  return ParseOneArgumentCall(toEXP, kTypeFloat, TArgLevel::Additive, Options);
}
TCVLTokenTreePtr TCVLExprGrammar::ParseLOG(TCVLParseOptions Options) {
  return ParseOneArgumentCall(toLOG, kTypeFloat, TArgLevel::Additive, Options);
}
TCVLTokenTreePtr TCVLExprGrammar::ParseLOG10(TCVLParseOptions Options) {
  return ParseOneArgumentCall(toLOG10, kTypeFloat, TArgLevel::Additive, Options);
}
TCVLTokenTreePtr TCVLExprGrammar::ParseRADIANS(TCVLParseOptions Options) {
  return ParseOneArgumentCall(toRADIANS, kTypeFloat, TArgLevel::Additive, Options);
}
TCVLTokenTreePtr TCVLExprGrammar::ParseSIN(TCVLParseOptions Options) {
  return ParseOneArgumentCall(toSIN, kTypeFloat, TArgLevel::Additive, Options);
}
TCVLTokenTreePtr TCVLExprGrammar::ParseSQRT(TCVLParseOptions Options) {
  return ParseOneArgumentCall(toSQRT, kTypeFloat, TArgLevel::Additive, Options);
}
TCVLTokenTreePtr TCVLExprGrammar::ParseTAN(TCVLParseOptions Options) {
  return ParseOneArgumentCall(toTAN, kTypeFloat, TArgLevel::Additive, Options);
}
// CEILING and FLOOR are preset to kTypeBigInt whatever the type of their argument.
TCVLTokenTreePtr TCVLExprGrammar::ParseCEILING(TCVLParseOptions Options) {
  return ParseOneArgumentCall(toCEILING, kTypeBigInt, TArgLevel::Additive, Options);
}
TCVLTokenTreePtr TCVLExprGrammar::ParseFLOOR(TCVLParseOptions Options) {
  return ParseOneArgumentCall(toFLOOR, kTypeBigInt, TArgLevel::Additive, Options);
}
TCVLTokenTreePtr TCVLExprGrammar::ParseSIGN(TCVLParseOptions Options) {
  return ParseOneArgumentCall(toSIGN, kTypeInteger, TArgLevel::Additive, Options);
}
// The argument is a single value read inside the call's own parentheses, so it is ParseValue that
// must accept whatever stands there.
TCVLTokenTreePtr TCVLExprGrammar::ParseEXISTS(TCVLParseOptions Options) {
  return ParseOneArgumentCall(toEXISTS, kTypeBoolean, TArgLevel::Value, Options);
}

// ---- Two arguments ----

TCVLTokenTreePtr TCVLExprGrammar::ParseLEFT(TCVLParseOptions Options) {
  // The arguments keep the order in which they are written: LEFT(s FOR 3) gives s, then 3. The
  // other two-argument functions do the same.
  return ParseTwoArgumentCall(toLEFT, kTypeChar, u"FOR", Options);
}
TCVLTokenTreePtr TCVLExprGrammar::ParseRIGHT(TCVLParseOptions Options) {
  return ParseTwoArgumentCall(toRIGHT, kTypeChar, u"FOR", Options);
}
TCVLTokenTreePtr TCVLExprGrammar::ParseREPEATSTR(TCVLParseOptions Options) {
  return ParseTwoArgumentCall(toREPEATSTR, kTypeChar, u"FOR", Options);
}
// CONCAT(a WITH b) gets its own operation code, while a || b becomes a toADD node, so code that
// handles concatenation meets both shapes.
TCVLTokenTreePtr TCVLExprGrammar::ParseCONCAT(TCVLParseOptions Options) {
  return ParseTwoArgumentCall(toCONCAT, kTypeChar, u"WITH", Options);
}
// The empty keyword means that only a comma separates the arguments.
TCVLTokenTreePtr TCVLExprGrammar::ParseLASTIDENTITY(TCVLParseOptions Options) {
  return ParseTwoArgumentCall(toLASTIDENTITY, kTypeInteger, u"", Options);
}
// The operand before IN is argument 0, also when a comma is used: POS(a IN b) and POS(a, b) give
// the same tree.
TCVLTokenTreePtr TCVLExprGrammar::ParsePOS(TCVLParseOptions Options) {
  return ParseTwoArgumentCall(toPOS, kTypeInteger, u"IN", Options);
}
TCVLTokenTreePtr TCVLExprGrammar::ParseOCCURS(TCVLParseOptions Options) {
  return ParseTwoArgumentCall(toOCCURS, kTypeInteger, u"IN", Options);
}
// Comma only, like LASTIDENTITY.
TCVLTokenTreePtr TCVLExprGrammar::ParseATAN2(TCVLParseOptions Options) {
  return ParseTwoArgumentCall(toATAN2, kTypeFloat, u"", Options);
}
TCVLTokenTreePtr TCVLExprGrammar::ParsePOWER(TCVLParseOptions Options) {
  return ParseTwoArgumentCall(toPOWER, kTypeFloat, u"TO", Options);
}

// Not built on ParseTwoArgumentCall, because that reads additive operands while these are full
// expressions, so NULLIF(a = b, c) is accepted. The separator is a comma, with no keyword form.
TCVLTokenTreePtr TCVLExprGrammar::ParseNULLIF(TCVLParseOptions Options) {
  const TCVLParseOptions argumentOptions = WithoutAllColumns(Options);
  TCVLTokenTreePtr node = BeginCallArguments(toNULLIF, kTypeUnknown);
  node->AddArgument(ParseOr(argumentOptions).release());
  ErrorIfNotSkipToken(u',');
  node->AddArgument(ParseOr(argumentOptions).release());
  ErrorIfNotSkipToken(u')');
  return node;
}

// ---- Optional and repeated arguments ----

TCVLTokenTreePtr TCVLExprGrammar::ParseSUBSTRING(TCVLParseOptions Options) {
  const TCVLParseOptions argumentOptions = WithoutAllColumns(Options);
  TCVLTokenTreePtr node = BeginCallArguments(toSUBSTRING, kTypeChar);
  node->AddArgument(ParsePlusMinus(argumentOptions).release());
  ErrorIfNotSkipSeparator(u"FROM");
  node->AddArgument(ParsePlusMinus(argumentOptions).release());
  // The third argument is present only if a separator follows the second: SUBSTRING(s FROM 2) has
  // two arguments, SUBSTRING(s FROM 2 FOR 3) has three. Each separator is chosen on its own, so
  // SUBSTRING(s FROM 2, 3) is read too.
  if (SkipSeparator(u"FOR")) node->AddArgument(ParsePlusMinus(argumentOptions).release());
  ErrorIfNotSkipToken(u')');
  return node;
}

// The arguments are stored as written: REPLACE(a WITH b IN c) gives a, b, c, and the comma form
// has to use that same order. The second one is additive, so the IN after it is left to act as the
// separator.
TCVLTokenTreePtr TCVLExprGrammar::ParseREPLACE(TCVLParseOptions Options) {
  const TCVLParseOptions argumentOptions = WithoutAllColumns(Options);
  TCVLTokenTreePtr node = BeginCallArguments(toREPLACE, kTypeChar);
  node->AddArgument(ParsePlusMinus(argumentOptions).release());
  ErrorIfNotSkipSeparator(u"WITH");
  node->AddArgument(ParsePlusMinus(argumentOptions).release());
  ErrorIfNotSkipSeparator(u"IN");
  node->AddArgument(ParsePlusMinus(argumentOptions).release());
  ErrorIfNotSkipToken(u')');
  return node;
}

// The first argument is additive and required. The second is read only after a separator, so the
// number of arguments tells later code whether it was given.
TCVLTokenTreePtr TCVLExprGrammar::ParseOptionalArgumentCall(TCVLTokenOperator Operation, int32_t PresetType,
                                                            std::u16string_view Keyword,
                                                            TArgLevel SecondLevel, TCVLParseOptions Options) {
  const TCVLParseOptions argumentOptions = WithoutAllColumns(Options);
  TCVLTokenTreePtr node = BeginCallArguments(Operation, PresetType);
  node->AddArgument(ParsePlusMinus(argumentOptions).release());
  if (SkipSeparator(Keyword)) node->AddArgument(ParseArgument(SecondLevel, argumentOptions).release());
  ErrorIfNotSkipToken(u')');
  return node;
}

// ROUND(x) has one argument, ROUND(x TO 2) and ROUND(x, 2) have two. The second is read as a
// single value, and no result type is preset.
TCVLTokenTreePtr TCVLExprGrammar::ParseROUND(TCVLParseOptions Options) {
  return ParseOptionalArgumentCall(toROUND, kTypeUnknown, u"TO", TArgLevel::Value, Options);
}
TCVLTokenTreePtr TCVLExprGrammar::ParseTRUNCATE(TCVLParseOptions Options) {
  return ParseOptionalArgumentCall(toTRUNCATE, kTypeUnknown, u"TO", TArgLevel::Value, Options);
}
// Here the second argument may be a sum or concatenation, unlike the one of ROUND and TRUNCATE.
TCVLTokenTreePtr TCVLExprGrammar::ParseQUOTEDSTR(TCVLParseOptions Options) {
  return ParseOptionalArgumentCall(toQUOTEDSTR, kTypeChar, u"USING", TArgLevel::Additive, Options);
}

// Four forms are read: RAND and RAND() give no argument, RAND(10) and RAND(RANGE 10) give one.
TCVLTokenTreePtr TCVLExprGrammar::ParseRAND(TCVLParseOptions Options) {
  TCVLTokenTreePtr node = BeginCall(toRAND, kTypeFloat);
  if (!SkipToken(u'(')) return node;
  // Without this test empty parentheses would be sent to ParsePlusMinus as if an operand stood
  // there.
  if (!CheckToken(u')')) {
    SkipSymbol(u"RANGE");  // the word changes nothing in the tree
    node->AddArgument(ParsePlusMinus(WithoutAllColumns(Options)).release());
  }
  ErrorIfNotSkipToken(u')');
  return node;
}

// The parentheses may be left out, but unlike in RAND an opened one must hold an argument.
TCVLTokenTreePtr TCVLExprGrammar::ParseINTRANS(TCVLParseOptions Options) {
  TCVLTokenTreePtr node = BeginCall(toINTRANS, kTypeBoolean);
  if (!SkipToken(u'(')) return node;
  node->AddArgument(ParsePlusMinus(WithoutAllColumns(Options)).release());
  ErrorIfNotSkipToken(u')');
  return node;
}

// Takes one or more full expressions separated by commas. The body runs before the first comma
// test, so at least one argument is required; COALESCE(a, b, c) gives one node with three
// arguments, not nested pairs.
TCVLTokenTreePtr TCVLExprGrammar::ParseCOALESCE(TCVLParseOptions Options) {
  const TCVLParseOptions argumentOptions = WithoutAllColumns(Options);
  TCVLTokenTreePtr node = BeginCallArguments(toCOALESCE, kTypeUnknown);
  do {
    node->AddArgument(ParseOr(argumentOptions).release());
  } while (SkipToken(u','));
  ErrorIfNotSkipToken(u')');
  return node;
}

// The only caller that gets its options through unchanged, since ParseConditionalCall tests for
// toIIF.
TCVLTokenTreePtr TCVLExprGrammar::ParseIIF(TCVLParseOptions Options) {
  return ParseConditionalCall(toIIF, Options);
}
TCVLTokenTreePtr TCVLExprGrammar::ParseIFNULL(TCVLParseOptions Options) {
  return ParseConditionalCall(toIFNULL, Options);
}

// ---- No arguments: F [()] ----

TCVLTokenTreePtr TCVLExprGrammar::ParseOPERATION(TCVLParseOptions /*Options*/) {
  // Options has nothing to act on in this group, as there is no argument to parse.
  return ParseNoArgumentCall(toOPERATION, kTypeChar);
}
TCVLTokenTreePtr TCVLExprGrammar::ParsePI(TCVLParseOptions /*Options*/) {
  return ParseNoArgumentCall(toPI, kTypeFloat);
}
TCVLTokenTreePtr TCVLExprGrammar::ParseABORTED(TCVLParseOptions /*Options*/) {
  return ParseNoArgumentCall(toABORTED, kTypeBoolean);
}
TCVLTokenTreePtr TCVLExprGrammar::ParseLOADINGUPDATES(TCVLParseOptions /*Options*/) {
  return ParseNoArgumentCall(toLOADINGUPDATES, kTypeBoolean);
}
TCVLTokenTreePtr TCVLExprGrammar::ParseCURCOMPUTER(TCVLParseOptions /*Options*/) {
  return ParseNoArgumentCall(toCURCOMPUTER, kTypeChar);
}
TCVLTokenTreePtr TCVLExprGrammar::ParseCURDATABASE(TCVLParseOptions /*Options*/) {
  return ParseNoArgumentCall(toCURDATABASE, kTypeChar);
}
TCVLTokenTreePtr TCVLExprGrammar::ParseCURUSER(TCVLParseOptions /*Options*/) {
  return ParseNoArgumentCall(toCURUSER, kTypeChar);
}
// The common routine sets only the data type, so the subtype that marks this text as a GUID is
// added once the call is complete.
TCVLTokenTreePtr TCVLExprGrammar::ParseCURGUID(TCVLParseOptions /*Options*/) {
  TCVLTokenTreePtr node = ParseNoArgumentCall(toCURGUID, kTypeChar);
  node->SetSubType(kSubTypeGUID);
  return node;
}
TCVLTokenTreePtr TCVLExprGrammar::ParseCURSESSIONID(TCVLParseOptions /*Options*/) {
  return ParseNoArgumentCall(toCURSESSIONID, kTypeInteger);
}
// A decimal result also needs its scale, which BeginCall does not set.
TCVLTokenTreePtr TCVLExprGrammar::ParseCURVERSION(TCVLParseOptions /*Options*/) {
  TCVLTokenTreePtr node = ParseNoArgumentCall(toCURVERSION, kTypeDecimal);
  node->SetScale(2);
  return node;
}

// The option is tested before the keyword is passed, so in a context without exception handling
// the name is refused with or without parentheses.
TCVLTokenTreePtr TCVLExprGrammar::ParseERRORCODE(TCVLParseOptions Options) {
  if (!Options.Contains(poAllowExceptionHandling))
    InvalidExpr(u"exception handling statements and functions not allowed");
  return ParseNoArgumentCall(toERRORCODE, kTypeInteger);
}
// Same condition as ERRORCODE; the two must stay in step if the option changes.
TCVLTokenTreePtr TCVLExprGrammar::ParseERRORMSG(TCVLParseOptions Options) {
  if (!Options.Contains(poAllowExceptionHandling))
    InvalidExpr(u"exception handling statements and functions not allowed");
  return ParseNoArgumentCall(toERRORMSG, kTypeChar);
}

}  // namespace cvl
