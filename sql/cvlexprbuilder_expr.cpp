// The SQL text builder: expressions, function calls and data types.
//
// Operands carry the lowest precedence level at which the grammar reads them
// where they stand (1 OR, 2 AND, 3 NOT, 4 comparisons and the extended
// operators, 5 + and -, 6 *, / and MOD, 7 a sign, 8 a single value). Trees
// from the parser mark every lower-level operand as parenthesized; a tree
// rewritten or built elsewhere gets the parentheses its shape needs.
#include <vector>

#include "foundation/cvltype.h"
#include "foundation/cvltypefunc.h"
#include "sql/cvlexprbuilder.h"
#include "sql/cvlexprops.h"
#include "sql/cvlexprslots.h"
#include "sql/cvlexprtoken.h"

namespace cvl {

namespace {

bool IsAndOr(const TCVLExprToken* Token) {
  return Token->GetTokenOperator() == toAND || Token->GetTokenOperator() == toOR;
}

bool IsComparison(int32_t Op) {
  return Op == toEQ || Op == toNE || Op == toLT || Op == toLE || Op == toGT || Op == toGE;
}

std::u16string_view AggregateModifier(int32_t TokenID) {
  switch (TokenID) {
    case 1:
      return u"DISTINCT ";
    case 2:
      return u"ORDERED ";
    case 3:
      return u"DISTINCT ORDERED ";
    default:
      return {};
  }
}

std::u16string_view TrimWord(TCVLTokenOperator Op) {
  switch (Op) {
    case toTRIMLEADING:
      return u"LEADING";
    case toTRIMTRAILING:
      return u"TRAILING";
    default:
      return u"BOTH";
  }
}

std::u16string_view ExtractField(TCVLTokenOperator Op) {
  switch (Op) {
    case toEXTRACTYEAR:
      return u"YEAR";
    case toEXTRACTMONTH:
      return u"MONTH";
    case toEXTRACTWEEK:
      return u"WEEK";
    case toEXTRACTDAY:
      return u"DAY";
    case toEXTRACTDAYOFWEEK:
      return u"DAYOFWEEK";
    case toEXTRACTDAYOFYEAR:
      return u"DAYOFYEAR";
    case toEXTRACTHOUR:
      return u"HOUR";
    case toEXTRACTMINUTE:
      return u"MINUTE";
    case toEXTRACTSECOND:
      return u"SECOND";
    default:
      return u"MSECOND";
  }
}

}  // namespace

// ---- Precedence ----

int32_t TCVLExprBuilder::BinaryLevel(int32_t Op) {
  if (Op == toOR) return kLevelOr;
  if (Op == toAND) return kLevelAnd;
  if (IsComparison(Op)) return kLevelComparison;
  if (Op == toADD || Op == toSUB) return kLevelAdditive;
  if (Op == toMUL || Op == toDIV || Op == toMOD) return kLevelMultiplicative;
  return kLevelValue;  // a parenthesized interval subtraction, or an unknown code
}

// The levels at which the grammar reads the operands of a binary operator.
// The right operand of a left-associative level must bind more tightly.
int32_t TCVLExprBuilder::LeftLevel(int32_t Op) {
  if (Op == toOR) return kLevelOr;
  if (Op == toAND) return kLevelAnd;
  if (IsComparison(Op)) return kLevelAdditive;
  if (Op == toADD || Op == toSUB || Op == toSUBINTERVAL) return kLevelAdditive;
  if (Op == toMUL || Op == toDIV || Op == toMOD) return kLevelMultiplicative;
  return kLevelAny;
}

int32_t TCVLExprBuilder::RightLevel(int32_t Op) {
  if (Op == toOR) return kLevelAnd;
  if (Op == toAND) return kLevelNot;
  if (IsComparison(Op)) return kLevelAdditive;
  if (Op == toADD || Op == toSUB || Op == toSUBINTERVAL) return kLevelMultiplicative;
  if (Op == toMUL || Op == toDIV || Op == toMOD) return kLevelSign;
  return kLevelAny;
}

int32_t TCVLExprBuilder::OperatorLevel(const TCVLExprToken* Token) const {
  switch (Token->GetTokenType()) {
    case ttBINARY:
      return BinaryLevel(Token->GetTokenOperator());
    case ttUNARY:
      if (Token->GetTokenOperator() == toNOT) return kLevelNot;
      if (Token->GetTokenOperator() == toNEGATE) return kLevelSign;
      return kLevelValue;
    case ttEXTBINARY:
      return kLevelComparison;
    case ttSELECTCOLUMNREF: {
      // Written as the expression of the select column it refers to.
      const TCVLExprToken* expression = Arg(Token->GetSourceToken(), kSelectColumnExpression);
      if (!expression || expression->GetParentheses() || expression->GetTokenType() == ttSELECTCOLUMNREF)
        return kLevelValue;
      return OperatorLevel(expression);
    }
    case ttCONST:
    case ttDYNPARAMREF: {
      // A negative number is read by the sign level.
      const std::u16string text = ValueText(Token);
      return !text.empty() && text[0] == u'-' ? kLevelSign : kLevelValue;
    }
    default:
      return kLevelValue;
  }
}

// A query without the parentheses flag in the place of an operand: under an
// operator, a row value, a select column, or among the arguments of a call
// (a call's parentheses enclose a sole argument already).
bool TCVLExprBuilder::IsBareSubQuery(const TCVLExprToken* Query) {
  if (Query->GetParentheses()) return false;
  const TCVLExprToken* upper = Query->GetUpperToken();
  if (!upper) return false;
  switch (upper->GetTokenType()) {
    case ttBINARY:
    case ttUNARY:
    case ttEXTBINARY:
    case ttROWVALUE:
    case ttSELECTCOLUMN:
      return true;
    case ttFUNCREF:
      return upper->GetNumArguments() > 1;
    default:
      return false;
  }
}

bool TCVLExprBuilder::NeedsParentheses(const TCVLExprToken* Token, int32_t MinLevel) const {
  if (Token->GetTokenType() == ttQUERY) return false;  // a query writes its own
  if (Token->GetParentheses()) return true;
  // The interval qualifier follows only a parenthesized subtraction.
  if (Token->GetTokenType() == ttBINARY && Token->GetTokenOperator() == toSUBINTERVAL) return true;
  return MinLevel > kLevelOr && OperatorLevel(Token) < MinLevel;
}

// ---- Expressions ----

void TCVLExprBuilder::BuildExpr(const TCVLExprToken* Token) {
  BuildOperand(Token, kLevelAny);
}

void TCVLExprBuilder::BuildOperand(const TCVLExprToken* Token, int32_t MinLevel) {
  if (!Token) return;
  if (Token->GetTokenType() == ttQUERY) {
    // A sub-query that was read without parentheses still needs them here,
    // or it would take in the text that follows it. BuildQuery counts the
    // level.
    const bool wrap = IsBareSubQuery(Token);
    if (wrap) Write(u'(');
    FIndentationLevel = -1;
    BuildQuery(Token, true);
    if (wrap) Write(u')');
    return;
  }
  const TLevel level(*this, Token);
  if (Token->GetTokenType() == ttBINARY) {
    BuildBinaryChain(Token, MinLevel);
    return;
  }
  const bool parenthesized = NeedsParentheses(Token, MinLevel);
  if (parenthesized) Write(u'(');
  switch (Token->GetTokenType()) {
    case ttUNARY:
      BuildToken(Token);
      Write(u' ');
      BuildOperand(Token->GetLeftToken(),
                   Token->GetTokenOperator() == toNOT ? kLevelComparison : kLevelValue);
      break;
    case ttEXTBINARY:
      BuildExtBinary(Token, parenthesized);
      return;
    case ttROWVALUE:
      Write(u'(');
      for (int32_t i = 0; i < Token->GetNumArguments(); ++i) {
        if (i > 0) Write(u", ");
        BuildExpr(Arg(Token, i));
      }
      Write(u')');
      break;
    case ttFUNCREF:
      BuildFunction(Token, parenthesized);
      return;
    default:
      BuildToken(Token);
      break;
  }
  if (parenthesized) Write(u')');
}

// A chain of binary operators through their left operands is written with an
// explicit list instead of recursion: going down, each node opens its
// parenthesis and sets the plan switches for its operands; coming back up,
// each writes its operator, right operand, closing parenthesis and plan line.
void TCVLExprBuilder::BuildBinaryChain(const TCVLExprToken* Root, int32_t MinLevel) {
  struct Frame {
    const TCVLExprToken* Node;
    bool Parenthesized;
    bool Plan;           // IncludePlan when the node was entered
    bool PlanSuspended;  // the node is written on one line with one plan line
    bool LineBreaks;     // IncludeLineBreaks when the node was entered
  };
  const TSwitches restore(*this);
  std::vector<Frame> chain;
  const TCVLExprToken* node = Root;
  int32_t minLevel = MinLevel;
  for (;;) {
    Frame frame{node, NeedsParentheses(node, minLevel), FIncludePlan, false, FIncludeLineBreaks};
    if (frame.Parenthesized) Write(u'(');
    if (FIncludePlan) {
      FIncludeLineBreaks = true;
      if (IsAndOr(node) && !node->GetOptimizeName().empty()) {
        FIncludePlan = false;
        frame.PlanSuspended = true;
      }
    }
    chain.push_back(frame);
    const TCVLExprToken* left = node->GetLeftToken();
    minLevel = LeftLevel(node->GetTokenOperator());
    if (!left || left->GetTokenType() != ttBINARY) {
      BuildOperand(left, minLevel);
      break;
    }
    node = left;
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    node = it->Node;
    const TCVLTokenOperator op = node->GetTokenOperator();
    if (it->Plan && !it->PlanSuspended && IsAndOr(node)) {
      // Each operand brings its own plan lines.
      NewLine();
      NewLine();
      BuildToken(node);
      NewLine();
      NewLine();
    } else {
      Write(u' ');
      BuildToken(node);
      Write(u' ');
    }
    BuildOperand(node->GetRightToken(), RightLevel(op));
    if (it->Parenthesized) Write(u')');
    if (op == toSUBINTERVAL) {
      Write(u' ');
      BuildIntervalType(node);
    }
    if (it->Plan) {
      if (it->PlanSuspended) {
        FIncludePlan = true;
        NewLine();
        NewLine();
        BuildTokenPlan(node);
      } else if (IsComparison(op)) {
        NewLine();
        NewLine();
        BuildTokenPlan(node);
      }
      FIncludeLineBreaks = it->LineBreaks;
    }
  }
}

void TCVLExprBuilder::BuildExtBinary(const TCVLExprToken* Token, bool Parenthesized) {
  const TSwitches restore(*this);
  const bool plan = FIncludePlan;
  if (plan) FIncludeLineBreaks = true;
  BuildOperand(Arg(Token, kExtBinaryValue), kLevelAdditive);
  Write(u' ');
  BuildToken(Token);
  switch (Token->GetTokenOperator()) {
    case toBETWEEN:
    case toNOTBETWEEN:
      for (int32_t i = kBetweenLow; i < Token->GetNumArguments(); ++i) {
        Write(i == kBetweenLow ? u" " : u" AND ");
        BuildOperand(Arg(Token, i), kLevelAdditive);
      }
      break;
    case toIN:
    case toNOTIN:
      Write(u" (");
      for (int32_t i = kInFirstItem; i < Token->GetNumArguments(); ++i) {
        if (i > kInFirstItem) Write(u", ");
        BuildOperand(Arg(Token, i), kLevelAdditive);
      }
      Write(u')');
      break;
    case toLIKE:
    case toNOTLIKE:
      Write(u' ');
      BuildOperand(Arg(Token, kLikePattern), kLevelAdditive);
      if (const TCVLExprToken* escape = Arg(Token, kLikeEscape)) {
        Write(u" ESCAPE ");
        BuildOperand(escape, kLevelValue);
      }
      break;
    case toCONTAINS:
    case toCONTAINSANY:
    case toNOTCONTAINS:
    case toNOTCONTAINSANY:
      Write(u' ');
      BuildOperand(Arg(Token, kContainsWords), kLevelValue);
      break;
    default:  // IS [NOT] NULL: its NULL argument is not written
      break;
  }
  if (Parenthesized) Write(u')');
  if (plan) {
    NewLine();
    NewLine();
    BuildTokenPlan(Token);
  }
}

// ---- Function calls ----

void TCVLExprBuilder::BuildFunction(const TCVLExprToken* Token, bool Parenthesized) {
  const TCVLTokenOperator op = Token->GetTokenOperator();
  BuildToken(Token);
  if (op == toEXISTS || op == toICASE) Write(u' ');
  if (op == toICASE) {
    BuildCase(Token);
  } else {
    Write(u'(');
    BuildFunctionArguments(Token);
    Write(u')');
  }
  if (Parenthesized) Write(u')');
}

void TCVLExprBuilder::BuildFunctionArguments(const TCVLExprToken* Token) {
  const TCVLTokenOperator op = Token->GetTokenOperator();
  if (IsAggregateOperator(op)) {
    Write(AggregateModifier(Token->GetTokenID()));
    BuildExpr(Arg(Token, kCallValue));
    if (op == toLIST) {
      if (const TCVLExprToken* separator = Arg(Token, kListSeparator)) {
        Write(u", ");
        BuildExpr(separator);
      }
    }
    return;
  }
  switch (op) {
    case toCAST:
      BuildCast(Token);
      return;
    case toTRIMLEADING:
    case toTRIMTRAILING:
    case toTRIMBOTH:
      Write(TrimWord(op));
      Write(u' ');
      BuildExpr(Arg(Token, kTrimCharacters));
      Write(u", ");
      BuildExpr(Arg(Token, kTrimValue));
      return;
    case toEXTRACTDAY:
    case toEXTRACTDAYOFWEEK:
    case toEXTRACTDAYOFYEAR:
    case toEXTRACTHOUR:
    case toEXTRACTMINUTE:
    case toEXTRACTMONTH:
    case toEXTRACTMSECOND:
    case toEXTRACTSECOND:
    case toEXTRACTWEEK:
    case toEXTRACTYEAR:
      Write(ExtractField(op));
      Write(u", ");
      BuildExpr(Arg(Token, kCallValue));
      return;
    default:
      for (int32_t i = 0; i < Token->GetNumArguments(); ++i) {
        if (i > 0) Write(u", ");
        BuildExpr(Arg(Token, i));
      }
      return;
  }
}

// CAST(value, type) and the formatting options in the order they are read.
void TCVLExprBuilder::BuildCast(const TCVLExprToken* Token) {
  BuildExpr(Arg(Token, kCastValue));
  Write(u", ");
  BuildDataType(Arg(Token, kCastType));
  if (const TCVLExprToken* dateFormat = Arg(Token, kCastDateFormat)) {
    Write(u" DATE FORMAT ");
    BuildOperand(dateFormat, kLevelValue);
  }
  if (const TCVLExprToken* timeFormat = Arg(Token, kCastTimeFormat)) {
    Write(u" TIME FORMAT ");
    BuildOperand(timeFormat, kLevelValue);
    // The AM and PM texts are the format value's last two arguments (after
    // the slots of its own, when the format is a name rather than a text).
    const int32_t count = timeFormat->GetNumArguments();
    if (const TCVLExprToken* am = count >= 2 ? Arg(timeFormat, count - 2) : nullptr) {
      Write(u" AM LITERAL ");
      BuildOperand(am, kLevelValue);
    }
    if (const TCVLExprToken* pm = count >= 2 ? Arg(timeFormat, count - 1) : nullptr) {
      Write(u" PM LITERAL ");
      BuildOperand(pm, kLevelValue);
    }
  }
  if (const TCVLExprToken* decimalChar = Arg(Token, kCastDecimalChar)) {
    Write(u" DECIMAL CHAR ");
    BuildOperand(decimalChar, kLevelValue);
  }
  if (const TCVLExprToken* boolean = Arg(Token, kCastBooleanLiterals)) {
    Write(u" BOOLEAN");
    if (const TCVLExprToken* trueText = Arg(boolean, kBooleanTrueText)) {
      Write(u" TRUE LITERAL ");
      BuildOperand(trueText, kLevelValue);
    }
    if (const TCVLExprToken* falseText = Arg(boolean, kBooleanFalseText)) {
      Write(u" FALSE LITERAL ");
      BuildOperand(falseText, kLevelValue);
    }
  }
}

// CASE is always written in its searched form, with its ELSE branch: the
// catch-all option of the option list is the ELSE.
void TCVLExprBuilder::BuildCase(const TCVLExprToken* Token) {
  const TCVLExprToken* options = Arg(Token, kCaseOptions);
  const TCVLExprToken* results = Arg(Token, kCaseResults);
  NewLine();
  const int32_t count = options ? options->GetNumArguments() : 0;
  for (int32_t i = 0; i < count; ++i) {
    const TCVLExprToken* option = Arg(options, i);
    if (option && option->GetTokenOperator() == toDEFAULT) {
      Write(u"ELSE ");
    } else {
      Write(u"WHEN ");
      BuildExpr(option);
      Write(u" THEN ");
    }
    BuildExpr(Arg(results, i));
    NewLine();
  }
  Write(u"END");
}

// ---- Data types ----

void TCVLExprBuilder::BuildDataType(const TCVLExprToken* Token) {
  if (!Token) return;
  const int32_t dataType = Token->GetDataType();
  const int32_t subType = Token->GetSubType();
  Write(DataTypeToSQLString(dataType, subType, Token->GetLength(), Token->GetScale()));
  if (dataType == kTypeChar || (dataType == kTypeBlob && subType == kSubTypeCLOB)) {
    if (const TCVLExprToken* collation = Arg(Token, kDataTypeCollation)) {
      Write(u" COLLATE ");
      BuildToken(collation);
    }
  }
}

void TCVLExprBuilder::BuildIntervalType(const TCVLExprToken* Token) {
  Write(IntervalTypeToSQLString(Token->GetDataType(), Token->GetSubType()));
}

}  // namespace cvl
