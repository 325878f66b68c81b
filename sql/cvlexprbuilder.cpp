// The SQL text builder: layout, names, constants and the single-node forms.
#include "sql/cvlexprbuilder.h"

#include <array>
#include <span>

#include "foundation/cvlerror.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstrbuilder.h"
#include "foundation/cvlstring.h"
#include "foundation/cvltype.h"
#include "foundation/cvlvalue.h"
#include "sql/cvlexprslots.h"
#include "sql/cvlexprtoken.h"
#include "sql/internal/cvlexprkeywords.h"

namespace cvl {

namespace {

// Words that the value grammar reads as something other than a name, besides
// the function keywords: a name spelled like one of them must be quoted.
constexpr std::array<std::u16string_view, 11> kValueWords = {u"DATE", u"FALSE",     u"INTERVAL", u"NAN",
                                                             u"NOT",  u"NULL",      u"SELECT",   u"TABLE",
                                                             u"TIME", u"TIMESTAMP", u"TRUE"};

// The literal words that may stand bare as a constant's text.
constexpr std::array<std::u16string_view, 4> kLiteralWords = {u"FALSE", u"NAN", u"NULL", u"TRUE"};

// A linear scan is enough for these short word lists. Equality is whatever SameString decides, the
// same for kValueWords and kLiteralWords.
bool IsOneOf(std::u16string_view Word, std::span<const std::u16string_view> Words) {
  for (std::u16string_view w : Words)
    if (SameString(Word, w)) return true;
  return false;
}

// Letters, digits and "_", starting with a letter: one identifier token.
bool IsIdentifierWord(std::u16string_view S) {
  // The empty test has to come first, because S[0] is read right after it. An empty name therefore
  // counts as no identifier and ends up in quotes.
  if (S.empty() || !IsAlpha(S[0])) return false;
  for (char16_t c : S)
    if (!IsAlphaNumeric(c)) return false;
  return true;
}

// An identifier token that the value grammar reads as a name.
bool IsPlainName(std::u16string_view S) {
  // All three tests must hold. DATE is a well-formed identifier but stands in kValueWords, so it
  // is not plain; a function keyword is turned away by the lookup in the same way.
  return IsIdentifierWord(S) && !IsOneOf(S, kValueWords) &&
         LookupKeyword(TCVLKeywordRange::Function, S) == toNONE;
}

// One number token of the lexer: a digit (or "." and a digit), then digits,
// "." and exponent letters, a sign only directly after an exponent letter.
bool IsNumberToken(std::u16string_view S) {
  if (S.empty()) return false;
  if (!IsNumeric(S[0]) && !(S[0] == u'.' && S.size() > 1 && IsNumeric(S[1]))) return false;
  // Tracing 1E+5: "1" passed the first-character test, "E" is an exponent letter, "+" follows that
  // letter, and "5" is a digit, so the text is accepted. In 1+5 the sign follows a digit, and the
  // text is rejected because it would read as an addition.
  for (size_t i = 1; i < S.size(); ++i) {
    const char16_t c = S[i];
    if (IsNumeric(c) || c == u'.' || IsExponent(c)) continue;
    if (IsSign(c) && IsExponent(S[i - 1])) continue;
    return false;
  }
  return true;
}

// Text that reads back as one value when written without quotes: an optional
// "-", then a number, a literal word or a plain name (NULL, TRUE, 12.5, UTC,
// -INF). Anything else could change the statement around it.
bool IsBareConstant(std::u16string_view S) {
  // Only one sign is taken off. For "--5" the rest is "-5", which fails all three tests, so the
  // text is quoted and cannot start an SQL comment. A lone "-" leaves empty text, which fails as
  // well.
  if (!S.empty() && S[0] == u'-') S.remove_prefix(1);
  return IsNumberToken(S) || IsOneOf(S, kLiteralWords) || IsPlainName(S);
}

// Empty text passes, so an empty byte constant is written as X''.
bool IsHexText(std::u16string_view S) {
  for (char16_t c : S)
    if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f'))) return false;
  return true;
}

// Doubling the embedded quotes keeps the literal from ending early: it's becomes 'it''s'.
std::u16string CharLiteral(std::u16string_view Text) {
  return u"'" + ExpandQuotes(u'\'', Text) + u"'";
}

// The interval qualifier of a subtype, whichever interval type it is given with.
std::u16string_view IntervalQualifier(int32_t SubType) {
  // The codes add up by field: YEAR 4 and MONTH 2 in one group; DAY 128, HOUR 64, MINUTE 32,
  // SECOND 16 and MSECOND 8 in the other. A range is the sum of its fields without gaps, so DAY TO
  // SECOND is 128 + 64 + 32 + 16 = 240. A sum with a gap, such as 160, gives an empty result, and
  // ConstantText then leaves the qualifier out.
  switch (SubType) {
    case 4:
      return u"YEAR";
    case 6:
      return u"YEAR TO MONTH";
    case 2:
      return u"MONTH";
    case 128:
      return u"DAY";
    case 192:
      return u"DAY TO HOUR";
    case 224:
      return u"DAY TO MINUTE";
    case 240:
      return u"DAY TO SECOND";
    case 248:
      return u"DAY TO MSECOND";
    case 64:
      return u"HOUR";
    case 96:
      return u"HOUR TO MINUTE";
    case 112:
      return u"HOUR TO SECOND";
    case 120:
      return u"HOUR TO MSECOND";
    case 32:
      return u"MINUTE";
    case 48:
      return u"MINUTE TO SECOND";
    case 56:
      return u"MINUTE TO MSECOND";
    case 16:
      return u"SECOND";
    case 24:
      return u"SECOND TO MSECOND";
    case 8:
      return u"MSECOND";
    default:
      return {};
  }
}

std::u16string_view UnaryWord(TCVLTokenOperator Op) {
  switch (Op) {
    case toNEGATE:
      return u"-";
    case toNOT:
      return u"NOT";
    default:
      return {};
  }
}

std::u16string_view BinaryWord(TCVLTokenOperator Op) {
  switch (Op) {
    case toADD:
      return u"+";
    case toSUB:
    // An interval subtraction shares the minus sign. What sets it apart is the interval type that
    // BuildBinaryChain writes after the closing parenthesis.
    case toSUBINTERVAL:
      return u"-";
    case toMUL:
      return u"*";
    case toDIV:
      return u"/";
    case toMOD:
      return u"MOD";
    case toEQ:
      return u"=";
    case toNE:
      return u"<>";
    case toLT:
      return u"<";
    case toLE:
      return u"<=";
    case toGT:
      return u">";
    case toGE:
      return u">=";
    case toAND:
      return u"AND";
    case toOR:
      return u"OR";
    default:
      return {};
  }
}

std::u16string_view ExtBinaryWord(TCVLTokenOperator Op) {
  switch (Op) {
    case toBETWEEN:
      return u"BETWEEN";
    case toNOTBETWEEN:
      return u"NOT BETWEEN";
    case toIN:
      return u"IN";
    case toNOTIN:
      return u"NOT IN";
    case toLIKE:
      return u"LIKE";
    case toNOTLIKE:
      return u"NOT LIKE";
    // The word NULL is part of the operator text here, which is why BuildExtBinary writes no
    // operand after it.
    case toISNULL:
      return u"IS NULL";
    case toISNOTNULL:
      return u"IS NOT NULL";
    case toCONTAINS:
      return u"CONTAINS";
    case toCONTAINSANY:
      return u"CONTAINS ANY";
    case toNOTCONTAINS:
      return u"DOES NOT CONTAIN";
    case toNOTCONTAINSANY:
      return u"DOES NOT CONTAIN ANY";
    default:
      return {};
  }
}

[[noreturn]] void NestedTooDeeplyError(const TCVLExprToken* Token) {
  throw ECVLException(
      700,
      FormatString(u"The expression is nested more than %s levels deep and cannot be written as SQL text",
                   {IntToString(kMaxBuildDepth)}),
      Token ? Token->GetLine() : 0, Token ? Token->GetCol() : 0);
}

}  // namespace

// ---- Life, switches and text ----

TCVLExprBuilder::TCVLExprBuilder() : FStringBuilder(std::make_unique<TCVLStringBuilder>()) {}

// Defined here and not in the header, because the unique_ptr needs the complete TCVLStringBuilder
// to delete it and the header only declares that class.
TCVLExprBuilder::~TCVLExprBuilder() = default;

std::u16string TCVLExprBuilder::GetExpressionLiteral() const {
  return FStringBuilder->ToString();
}

// Only the text is reset. The switches and FIndentationLevel keep their values for the next build.
void TCVLExprBuilder::ClearExpr() {
  FStringBuilder->SetLength(0);
}

TCVLExprBuilder::TLevel::TLevel(TCVLExprBuilder& Builder, const TCVLExprToken* Token) : FBuilder(Builder) {
  // The test must come before the increment: when a constructor throws, its destructor does not
  // run, so a level counted earlier would never be taken back. With a limit of 1000, the level
  // that raises FDepth from 999 to 1000 still passes and the next one throws.
  if (FBuilder.FDepth >= kMaxBuildDepth) NestedTooDeeplyError(Token);
  ++FBuilder.FDepth;
}

// This also runs while an error unwinds the enclosing levels, so FDepth is back at its starting
// value and the builder can be used again.
TCVLExprBuilder::TLevel::~TLevel() {
  --FBuilder.FDepth;
}

const TCVLExprToken* TCVLExprBuilder::Arg(const TCVLExprToken* Node, int32_t Index) {
  // Because null is accepted and passed on, calls can be nested, as in Arg(Arg(Token,
  // kColumnRefSubscript), kSubscriptIndex), without a test at each step.
  if (!Node || Index < 0 || Index >= Node->GetNumArguments()) return nullptr;
  return Node->GetArgumentTokens(Index);
}

// ---- Layout ----

void TCVLExprBuilder::Write(std::u16string_view Text) {
  FStringBuilder->Append(Text);
}

void TCVLExprBuilder::Write(char16_t Ch) {
  FStringBuilder->Append(Ch);
}

void TCVLExprBuilder::Indent() {
  // Level 0 runs the loop once and gives three blanks, level 2 gives nine, and level -1 does not
  // enter the loop.
  for (int32_t i = 0; i <= FIndentationLevel; ++i) Write(u"   ");
}

void TCVLExprBuilder::NewLine() {
  if (FIncludeLineBreaks)
    Write(u"\r\n");
  else
    Write(u' ');
  // The indentation also follows the single blank: without line breaks, level 0 yields four blanks
  // in a row and only level -1 yields one. That is why sub-queries written inline set the level to
  // -1.
  Indent();
}

// ---- Names and constants ----

void TCVLExprBuilder::WriteQuotedName(std::u16string_view Name) {
  Write(u'"');
  // The lexer makes one quote of each doubled quote inside a quoted name,
  // single or double, so both are doubled here.
  Write(ExpandQuotes(u'"', ExpandQuotes(u'\'', Name)));
  Write(u'"');
}

void TCVLExprBuilder::WriteBareName(std::u16string_view Name) {
  if (IsPlainName(Name))
    Write(Name);
  else
    WriteQuotedName(Name);
}

std::u16string TCVLExprBuilder::ConstantText(std::u16string_view Text, int32_t DataType, int32_t SubType) {
  switch (DataType) {
    case kTypeChar:
      return CharLiteral(Text);
    case kTypeBlob:
      // A BLOB takes one of three ways: CLOB is text, no subtype falls through to the byte form,
      // and any other subtype leaves the switch and is handled like an unlisted type at the end.
      if (SubType == kSubTypeCLOB) return CharLiteral(Text);
      if (SubType != kSubTypeNone) break;
      [[fallthrough]];
    case kTypeBytes:
      // The lexer reads a byte string up to the next quote, without doubling:
      // only hexadecimal digits can stand there.
      if (IsHexText(Text)) return u"X'" + std::u16string(Text) + u"'";
      return CharLiteral(Text);
    case kTypeDate:
      return u"DATE " + CharLiteral(Text);
    case kTypeTime:
      return u"TIME " + CharLiteral(Text);
    case kTypeTimeStamp:
      return u"TIMESTAMP " + CharLiteral(Text);
    case kTypeYearMonthInterval:
    case kTypeDayTimeInterval: {
      // The text 1 02:03:04 with subtype 240 becomes INTERVAL '1 02:03:04' DAY TO SECOND.
      std::u16string result = u"INTERVAL " + CharLiteral(Text);
      const std::u16string_view qualifier = IntervalQualifier(SubType);
      if (!qualifier.empty()) {
        result += u' ';
        result += qualifier;
      }
      return result;
    }
    default:
      break;
  }
  // Types without a literal form of their own, such as numbers, arrive here. 12.5 is written bare,
  // while "1 OR 1" contains blanks, fails the test and becomes the literal '1 OR 1', so it cannot
  // add an operator to the statement.
  if (IsBareConstant(Text)) return std::u16string(Text);
  return CharLiteral(Text);
}

void TCVLExprBuilder::FormattedConstant(std::u16string_view Text, int32_t DataType, int32_t SubType) {
  Write(ConstantText(Text, DataType, SubType));
}

// OperatorLevel also calls this, to see whether the text starts with "-" and may need parentheses.
// Both uses must get the same text, so the form is decided only here. Token must not be null.
std::u16string TCVLExprBuilder::ValueText(const TCVLExprToken* Token) const {
  if (Token->GetTokenType() == ttCONST)
    return ConstantText(Token->GetTokenConstant(), Token->GetDataType(), Token->GetSubType());
  // A dynamic parameter.
  const TCVLValue* value = Token->GetValue();
  if (!FIncludeParameterValues || !value) return u"?";
  // Null is settled before any typed form is chosen; otherwise a null date would be written as a
  // DATE literal around some text.
  if (value->GetNull()) return u"NULL";
  // The type of the parameter node decides the literal form, and the type of the value steps in
  // only when the node has none.
  if (Token->GetDataType() == kTypeUnknown)
    return ConstantText(value->GetAsString(), value->GetDataType(), value->GetSubType());
  return ConstantText(value->GetAsString(), Token->GetDataType(), Token->GetSubType());
}

// ---- Single nodes ----

void TCVLExprBuilder::BuildCollateSuffix(const TCVLExprToken* Clause) {
  // Callers pass the slot without testing it, so a missing clause has to write nothing.
  if (!Clause) return;
  Write(u" COLLATE ");
  BuildExpr(Arg(Clause, kCollateCollation));
}

void TCVLExprBuilder::BuildQualifiedName(const TCVLExprToken* Token) {
  // Each qualifier brings its own period, so an empty one leaves no stray period: source T and
  // name C without a database give "T"."C".
  if (!Token->GetDatabaseName().empty()) {
    WriteQuotedName(Token->GetDatabaseName());
    Write(u'.');
  }
  if (!Token->GetSourceName().empty()) {
    WriteQuotedName(Token->GetSourceName());
    Write(u'.');
  }
  // The column wildcard is the one name that must stay unquoted: "*" in
  // quotes would be a column of that name.
  if (Token->GetTokenType() == ttCOLUMNREF && Token->GetName() == u"*")
    Write(u'*');
  else
    WriteQuotedName(Token->GetName());
}

// Writes only what belongs to the node itself. For operators and function calls that is just the
// word; BuildOperand and its helpers add operands, arguments and parentheses around it.
void TCVLExprBuilder::BuildToken(const TCVLExprToken* Token) {
  if (!Token) return;
  switch (Token->GetTokenType()) {
    case ttCONST:
    case ttDYNPARAMREF:
      Write(ValueText(Token));
      break;
    case ttTABLEREF:
      if (Token->GetTokenOperator() == toDERIVED) {
        Write(u'(');
        // Level -1 keeps indentation blanks out of the derived query, which is written on one line
        // inside the parentheses.
        FIndentationLevel = -1;
        BuildQuery(Arg(Token, kTableDerivedQuery), true);
        Write(u')');
      } else {
        BuildQualifiedName(Token);
      }
      if (!Token->GetCorrelationName().empty()) {
        Write(u" AS ");
        WriteQuotedName(Token->GetCorrelationName());
      }
      break;
    case ttCOLUMNREF:
      BuildQualifiedName(Token);
      if (const TCVLExprToken* index = Arg(Token, kColumnRefSubscript)) {
        Write(u" [");
        BuildExpr(Arg(index, kSubscriptIndex));
        Write(u']');
      }
      BuildCollateSuffix(Arg(Token, kColumnRefCollate));
      break;
    case ttLINKEDCOLUMNREF:
    case ttROWCOLUMNREF:
    case ttNONE:
      BuildQualifiedName(Token);
      break;
    case ttAUTHORIZATION:
    case ttBACKUP:
    case ttCOLLATION:
    case ttCOLLATIONREF:
    case ttCOLUMN:
    case ttCONSTRAINT:
    case ttDATABASE:
    case ttFUNCTION:
    case ttINDEX:
    case ttJOB:
    case ttMIGRATOR:
    case ttMODULE:
    case ttPROCEDURE:
    case ttROLE:
    case ttTABLE:
    case ttTEXTFILTER:
    case ttUSER:
    case ttWORDGEN:
      WriteQuotedName(Token->GetName());
      break;
    case ttQUERY: {
      // Short form for a query: just its first select column, with the column's constant text
      // preferred over its expression. BuildOperand sends queries to BuildQuery, so this is
      // reached only by a direct BuildToken call.
      const TCVLExprToken* column = Arg(Arg(Token, kQuerySelectList), 0);
      if (!column) break;
      if (!column->GetTokenConstant().empty())
        Write(column->GetTokenConstant());
      else
        BuildExpr(Arg(column, kSelectColumnExpression));
      break;
    }
    case ttSELECTCOLUMN:
      WriteQuotedName(Token->GetCorrelationName());
      break;
    case ttPARAM:
    case ttVARIABLE:
    case ttCURSOR:
    case ttCURSORREF:
    case ttPROCREF:
    case ttSTATEMENT:
    case ttSTATEMENTREF:
      WriteBareName(Token->GetName());
      break;
    case ttARRAY:
      WriteBareName(Token->GetName());
      Write(u" [");
      // The number in brackets is the count of the node's arguments, whereas ttARRAYELEMENTREF
      // writes an index expression there.
      Write(IntToString(Token->GetNumArguments()));
      Write(u']');
      break;
    case ttARRAYREF:
    case ttPARAMREF:
    case ttVARIABLEREF:
      WriteBareName(Token->GetName());
      BuildCollateSuffix(Arg(Token, kColumnRefCollate));
      break;
    case ttARRAYELEMENTREF:
      WriteBareName(Token->GetName());
      Write(u" [");
      BuildExpr(Arg(Arg(Token, kColumnRefSubscript), kSubscriptIndex));
      Write(u']');
      BuildCollateSuffix(Arg(Token, kColumnRefCollate));
      break;
    case ttSELECTCOLUMNREF:
      // The reference is replaced by the expression of the select column it points to, not by a
      // name. OperatorLevel follows the same path, so parentheses match what is really written
      // here.
      if (const TCVLExprToken* source = Token->GetSourceToken())
        BuildExpr(Arg(source, kSelectColumnExpression));
      break;
    case ttDATATYPE:
      Write(Token->GetTokenConstant());
      break;
    case ttUNARY:
      Write(UnaryWord(Token->GetTokenOperator()));
      break;
    case ttBINARY:
      Write(BinaryWord(Token->GetTokenOperator()));
      break;
    case ttEXTBINARY:
      Write(ExtBinaryWord(Token->GetTokenOperator()));
      break;
    case ttFUNCREF: {
      const TCVLTokenOperator op = Token->GetTokenOperator();
      // A user-defined function has no keyword, so its name comes from the node and is quoted if
      // it would not read back as a plain name.
      if (op == toUDF)
        WriteBareName(Token->GetName());
      else
        Write(FunctionCallWord(op));
      break;
    }
    default:
      break;
  }
}

// ---- Statements ----

void TCVLExprBuilder::BuildStatement(const TCVLExprToken* Statement) {
  if (!Statement) return;
  if (Statement->GetTokenType() != ttDYNSTATEMENT) {
    BuildExpr(Statement);
    return;
  }
  switch (Statement->GetTokenOperator()) {
    case toINSERT:
      BuildInsert(Statement);
      break;
    case toUPDATE:
      BuildUpdate(Statement);
      break;
    case toDELETE:
      BuildDelete(Statement);
      break;
    // Other statement kinds leave the text unchanged and raise no error.
    default:
      break;
  }
}

}  // namespace cvl
