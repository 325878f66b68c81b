// The precedence chain of expressions, from OR down to the sign of a value:
// OR, AND, NOT, one comparison or extended operator, + - ||, * / MOD and the
// unary sign. The loop levels build left-deep trees without recursion, so a
// long chain of terms costs no stack.
#include "foundation/cvltype.h"
#include "sql/internal/cvlexprgrammar.h"

namespace cvl {

// Called on a left operand once an operator is seen after it. A lone "*" can thus pass up the
// chain untouched, while "* + 1" is refused. A null node is accepted.
void TCVLExprGrammar::CheckForAllColumns(const TCVLExprToken* Node) {
  if (Node != nullptr && Node->GetTokenType() == ttCOLUMNREF && Node->GetName() == u"*")
    InvalidExpr(u"columns wildcard (*) not allowed");
}

// The right operand comes from ParseAnd, so AND binds tighter: a OR b AND c becomes OR(a, AND(b,
// c)), and a OR b OR c becomes OR(OR(a, b), c). The level object lives until the return, so nested
// expressions that come back through ParseOr are counted, while further terms of the same chain
// are not.
TCVLTokenTreePtr TCVLExprGrammar::ParseOr(TCVLParseOptions Options) {
  TNestingLevel level(*this);
  TCVLTokenTreePtr left = ParseAnd(Options);
  while (CheckSymbol(u"OR")) {
    CheckForAllColumns(left.get());
    NextToken();
    TCVLTokenTreePtr node = GetNewExprToken(ttBINARY, toOR);
    node->SetDataType(kTypeBoolean);
    node->SetLeftToken(left.release());
    // The left operand was read with the caller's options because it may be the whole expression;
    // an operand after the operator cannot be, so it loses the "*" option.
    node->SetRightToken(ParseAnd(WithoutAllColumns(Options)).release());
    left = std::move(node);
  }
  return left;
}

// Same loop as ParseOr, one level down. It does not open a nesting level of its own, since ParseOr
// has done so on the way here.
TCVLTokenTreePtr TCVLExprGrammar::ParseAnd(TCVLParseOptions Options) {
  TCVLTokenTreePtr left = ParseNot(Options);
  while (CheckSymbol(u"AND")) {
    CheckForAllColumns(left.get());
    NextToken();
    TCVLTokenTreePtr node = GetNewExprToken(ttBINARY, toAND);
    node->SetDataType(kTypeBoolean);
    node->SetLeftToken(left.release());
    node->SetRightToken(ParseNot(WithoutAllColumns(Options)).release());
    left = std::move(node);
  }
  return left;
}

// The operand is a whole comparison, so NOT a = b becomes NOT(a = b), and NOT a AND b becomes
// AND(NOT(a), b).
TCVLTokenTreePtr TCVLExprGrammar::ParseNot(TCVLParseOptions Options) {
  if (!CheckSymbol(u"NOT")) return ParseBinary(Options);
  NextToken();
  TCVLTokenTreePtr node = GetNewExprToken(ttUNARY, toNOT);
  node->SetDataType(kTypeBoolean);
  node->SetLeftToken(ParseBinary(WithoutAllColumns(Options)).release());
  return node;
}

// The caller has added the left operand as argument 0 and passed the operator word. Operands are
// read at the additive level, which leaves AND, ESCAPE and the comma for this method to consume.
void TCVLExprGrammar::ParseExtBinaryArguments(TCVLExprToken& Node, TCVLParseOptions Options) {
  switch (Node.GetTokenOperator()) {
    case toBETWEEN:
    case toNOTBETWEEN:
      // In a BETWEEN 1 AND 5 AND b the first AND is taken here and gives the arguments a, 1, 5;
      // the second is left for the loop in ParseAnd.
      Node.AddArgument(ParsePlusMinus(Options).release());
      ErrorIfNotSkipSymbol(u"AND");
      Node.AddArgument(ParsePlusMinus(Options).release());
      break;
    case toLIKE:
    case toNOTLIKE:
      Node.AddArgument(ParsePlusMinus(Options).release());
      // The escape value is argument 2, and is missing when ESCAPE is not written.
      if (SkipSymbol(u"ESCAPE")) Node.AddArgument(ParseValue(Options).release());
      break;
    default:  // IN and NOT IN
      ErrorIfNotSkipToken(u'(');
      // An empty list is accepted: a IN () leaves a node with the left operand alone.
      if (SkipToken(u')')) break;
      do {
        Node.AddArgument(ParsePlusMinus(Options).release());
      } while (SkipToken(u','));
      ErrorIfNotSkipToken(u')');
      break;
  }
}

// Takes at most one comparison or extended operator and returns. In a = b = c the second "=" is
// not consumed here, as the right operand is read by ParsePlusMinus.
TCVLTokenTreePtr TCVLExprGrammar::ParseBinary(TCVLParseOptions Options) {
  TCVLTokenTreePtr left = ParsePlusMinus(Options);
  const TCVLParseOptions operandOptions = WithoutAllColumns(Options);

  // A comparison: the two characters of <>, ><, <= and >= are two tokens.
  TCVLTokenOperator comparison = toNONE;
  if (CheckToken(u'=')) {
    comparison = toEQ;
  } else if (CheckToken(u'<')) {
    // The first character is still the current token, so the second one is only peeked at. Both
    // "<>" and "><" give toNE.
    comparison = PeekToken(u'>') ? toNE : PeekToken(u'=') ? toLE : toLT;
  } else if (CheckToken(u'>')) {
    comparison = PeekToken(u'<') ? toNE : PeekToken(u'=') ? toGE : toGT;
  }
  if (comparison != toNONE) {
    CheckForAllColumns(left.get());
    NextToken();
    // A two-character operator needs a second step to reach the right operand.
    if (comparison == toNE || comparison == toLE || comparison == toGE) NextToken();
    TCVLTokenTreePtr node = GetNewExprToken(ttBINARY, comparison);
    node->SetDataType(kTypeBoolean);
    node->SetLeftToken(left.release());
    node->SetRightToken(ParsePlusMinus(operandOptions).release());
    return node;
  }

  // The extended operators, each a node whose argument 0 is the left operand.
  TCVLTokenOperator operation = toNONE;
  const bool negated = CheckSymbol(u"NOT");
  if (negated) {
    // In a column definition NOT NULL ends the expression.
    if (Options.Contains(poCheckForNotNull) && PeekSymbol(u"NULL")) return left;
    CheckForAllColumns(left.get());
    NextToken();
    if (CheckSymbol(u"BETWEEN")) {
      operation = toNOTBETWEEN;
    } else if (CheckSymbol(u"LIKE")) {
      operation = toNOTLIKE;
    } else if (CheckSymbol(u"IN")) {
      operation = toNOTIN;
    } else {
      ExpectedExpression(u"BETWEEN, LIKE, IN");
    }
  } else if (CheckSymbol(u"LIKE")) {
    operation = toLIKE;
  } else if (CheckSymbol(u"BETWEEN")) {
    operation = toBETWEEN;
  } else if (CheckSymbol(u"IN")) {
    operation = toIN;
  }
  if (operation != toNONE) {
    // The negated form was checked before its NOT was passed.
    if (!negated) CheckForAllColumns(left.get());
    TCVLTokenTreePtr node = GetNewExprToken(ttEXTBINARY, operation);
    node->SetDataType(kTypeBoolean);
    node->AddArgument(left.release());
    // Passes LIKE, BETWEEN or IN; in the negated form NOT has been passed above, so both forms
    // arrive at their operands here.
    NextToken();
    ParseExtBinaryArguments(*node, operandOptions);
    return node;
  }

  // IS NULL and IS NOT NULL share one node shape: the operand is argument 0 and a NULL constant is
  // argument 1. The node starts as toISNULL and is switched when NOT follows.
  if (CheckSymbol(u"IS")) {
    CheckForAllColumns(left.get());
    TCVLTokenTreePtr node = GetNewExprToken(ttEXTBINARY, toISNULL);
    node->SetDataType(kTypeBoolean);
    node->AddArgument(left.release());
    NextToken();
    if (SkipSymbol(u"NOT")) {
      node->SetTokenOperator(toISNOTNULL);
      ErrorIfNotSymbol(u"NULL");
    } else if (!CheckSymbol(u"NULL")) {
      ExpectedExpression(u"NULL, NOT");
    }
    // At this point NULL is the current token in both forms, and the NextToken below passes it.
    TCVLTokenTreePtr null = GetNewExprToken(ttCONST, toNONE);
    null->SetTokenConstant(u"NULL");
    node->AddArgument(null.release());
    NextToken();
    return node;
  }

  const bool contains = CheckSymbol(u"CONTAINS");
  if (contains || CheckSymbol(u"DOES")) {
    CheckForAllColumns(left.get());
    TCVLTokenTreePtr node = GetNewExprToken(ttEXTBINARY, contains ? toCONTAINS : toNOTCONTAINS);
    node->SetDataType(kTypeBoolean);
    node->AddArgument(left.release());
    // DOES NOT CONTAIN is walked up to its last word, so that, as with CONTAINS, one NextToken
    // then passes the operator.
    if (!contains) {
      NextToken();
      ErrorIfNotSkipSymbol(u"NOT");
      ErrorIfNotSymbol(u"CONTAIN");
    }
    if (!Options.Contains(poAllowContains))
      InvalidExpr(u"CONTAINS and DOES NOT CONTAIN operators not allowed");
    NextToken();
    if (SkipSymbol(u"ANY")) node->SetTokenOperator(contains ? toCONTAINSANY : toNOTCONTAINSANY);
    // The operand is one value, not a sum: in a CONTAINS b + c the "+ c" is not consumed here.
    node->AddArgument(ParseValue(operandOptions).release());
    return node;
  }
  return left;
}

// Builds to the left, so a - b + c becomes ADD(SUB(a, b), c). Each term is read by ParseMultDiv,
// which makes a + b * c an ADD of a and MUL(b, c).
TCVLTokenTreePtr TCVLExprGrammar::ParsePlusMinus(TCVLParseOptions Options) {
  TCVLTokenTreePtr left = ParseMultDiv(Options);
  for (;;) {
    TCVLTokenOperator operation;
    if (CheckToken(u'+')) {
      operation = toADD;
    } else if (CheckToken(u'-')) {
      operation = toSUB;
    } else if (CheckToken(u'|')) {
      operation = toADD;  // the concatenation ||
    } else {
      return left;
    }
    CheckForAllColumns(left.get());
    // Noted before the token is passed: operation is toADD for both "+" and "||", so it cannot
    // tell later whether a second "|" is due.
    const bool concatenation = CheckToken(u'|');
    NextToken();
    if (concatenation) ErrorIfNotSkipToken(u'|');
    TCVLTokenTreePtr node = GetNewExprToken(ttBINARY, operation);
    // The type must be read before the next line, where release() leaves left empty.
    node->SetDataType(left->GetDataType());
    node->SetLeftToken(left.release());
    node->SetRightToken(ParseMultDiv(WithoutAllColumns(Options)).release());
    left = std::move(node);
  }
}

// The three operators have equal rank and group to the left: a / b * c becomes MUL(DIV(a, b), c).
// MOD is a word, so it is tested as a symbol and not as a character token.
TCVLTokenTreePtr TCVLExprGrammar::ParseMultDiv(TCVLParseOptions Options) {
  TCVLTokenTreePtr left = ParseUnary(Options);
  for (;;) {
    TCVLTokenOperator operation;
    if (CheckToken(u'*')) {
      operation = toMUL;
    } else if (CheckToken(u'/')) {
      operation = toDIV;
    } else if (CheckSymbol(u"MOD")) {
      operation = toMOD;
    } else {
      return left;
    }
    CheckForAllColumns(left.get());
    NextToken();
    TCVLTokenTreePtr node = GetNewExprToken(ttBINARY, operation);
    node->SetDataType(left->GetDataType());
    node->SetLeftToken(left.release());
    node->SetRightToken(ParseUnary(WithoutAllColumns(Options)).release());
    left = std::move(node);
  }
}

namespace {

// A constant read from a number token: digits or a point first, typed as a
// number. A character, date, time or interval literal, a constant word
// (NAN, NULL, TRUE) or a number that has its sign already is not one.
bool IsUnsignedNumber(const TCVLExprToken& Value) {
  if (Value.GetTokenType() != ttCONST) return false;
  const int32_t type = Value.GetDataType();
  // Any other type, kTypeDecimal included, is not counted, so ParseUnary puts a negate node above
  // such a constant.
  if (type != kTypeInteger && type != kTypeBigInt && type != kTypeFloat) return false;
  const std::u16string& text = Value.GetTokenConstant();
  return !text.empty() && ((text[0] >= u'0' && text[0] <= u'9') || text[0] == u'.');
}

}  // namespace

// One sign is taken, and it binds tighter than "*": -a * b becomes MUL(NEGATE(a), b). A plus
// leaves no trace, so +5 and 5 give the same tree, while -5 becomes a single constant with the
// text "-5".
TCVLTokenTreePtr TCVLExprGrammar::ParseUnary(TCVLParseOptions Options) {
  if (SkipToken(u'+')) return ParseValue(Options);
  if (!SkipToken(u'-')) return ParseValue(Options);
  TCVLTokenTreePtr value = ParseValue(Options);
  if (IsUnsignedNumber(*value)) {
    // The sign becomes part of the number; its data type stays the one of
    // the unsigned number. Any other operand is negated, so that -(-9)
    // keeps both signs and reads back as written.
    value->SetTokenConstant(u"-" + value->GetTokenConstant());
    return value;
  }
  // Unlike the binary nodes, this one is given no data type here.
  TCVLTokenTreePtr node = GetNewExprToken(ttUNARY, toNEGATE);
  node->SetLeftToken(value.release());
  return node;
}

}  // namespace cvl
