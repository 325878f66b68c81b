// Data-type clauses (of CAST, DECLARE, parameter lists, RETURNS and column
// definitions) and the FORMAT options of CAST and of text import and export.
//
// A ttDATATYPE node carries the data type and subtype, the first word of the
// type as written in TokenConstant, Parentheses when a length or precision
// was given in parentheses, and as arguments: the precision and scale of
// DECIMAL and FLOAT; the length and the collation reference of the character
// types; the length of the byte types.
#include "foundation/cvlstring.h"
#include "foundation/cvltype.h"
#include "sql/internal/cvlexprgrammar.h"

namespace cvl {

namespace {

// How the words after the type's first word are read.
enum class TTypeForm {
  Plain,        // no arguments
  Precision,    // [(p [, s])]: DECIMAL gives two nil arguments without it
  VarLength,    // [(n)], nil without it (required in table definitions)
  FixedLength,  // [(n)], the constant 1 without it
  NoLength,     // a nil length argument
};

}  // namespace

bool TCVLExprGrammar::ParseDataType(TCVLExprToken& Node, TCVLParseOptions /*Options*/, bool TypeOptional,
                                    bool LengthRequired) {
  if (!CheckToken(tkSymbol)) {
    if (TypeOptional) return false;
    ExpectedExpression(u"data type");
  }
  const std::u16string word = GetTokenAsString();
  const auto is = [&word](std::u16string_view Keyword) { return SameString(word, Keyword); };
  int32_t dataType = kTypeUnknown;
  int32_t subType = kSubTypeNone;
  TTypeForm form = TTypeForm::Plain;
  bool collation = false;  // the character types take COLLATE name
  bool interval = false;

  if (is(u"BOOLEAN") || is(u"BOOL")) {
    dataType = kTypeBoolean;
  } else if (is(u"SMALLINT")) {
    dataType = kTypeSmallInt;
  } else if (is(u"INTEGER") || is(u"INT")) {
    dataType = kTypeInteger;
  } else if (is(u"BIGINT")) {
    dataType = kTypeBigInt;
  } else if (is(u"DECIMAL") || is(u"NUMERIC")) {
    dataType = kTypeDecimal;
    form = TTypeForm::Precision;
  } else if (is(u"FLOAT")) {
    dataType = kTypeFloat;
    form = TTypeForm::Precision;
  } else if (is(u"DOUBLE")) {
    dataType = kTypeFloat;
  } else if (is(u"CHARACTER") || is(u"CHAR") || is(u"VARCHAR")) {
    dataType = kTypeChar;
    collation = true;
  } else if (is(u"CLOB")) {
    dataType = kTypeBlob;
    subType = kSubTypeCLOB;
    form = TTypeForm::NoLength;
    collation = true;
  } else if (is(u"GUID")) {
    dataType = kTypeChar;
    subType = kSubTypeGUID;
    form = TTypeForm::NoLength;
    collation = true;
  } else if (is(u"BYTE") || is(u"VARBYTE")) {
    dataType = kTypeBytes;
  } else if (is(u"BINARY") || is(u"BLOB")) {
    dataType = kTypeBlob;
  } else if (is(u"DATE")) {
    dataType = kTypeDate;
  } else if (is(u"TIME")) {
    dataType = kTypeTime;
  } else if (is(u"TIMESTAMP")) {
    dataType = kTypeTimeStamp;
  } else if (is(u"INTERVAL")) {
    interval = true;
  } else {
    if (TypeOptional) return false;
    ExpectedExpression(u"data type");
  }
  Node.SetTokenConstant(word);
  NextToken();

  // The words after the first.
  if (is(u"DOUBLE")) {
    ErrorIfNotSkipSymbol(u"PRECISION");
  } else if (is(u"CHARACTER") || is(u"CHAR")) {
    if (SkipSymbol(u"VARYING")) {
      form = TTypeForm::VarLength;
    } else if (is(u"CHARACTER") && SkipSymbol(u"LARGE")) {
      ErrorIfNotSkipSymbol(u"OBJECT");
      dataType = kTypeBlob;
      subType = kSubTypeCLOB;
      form = TTypeForm::NoLength;
    } else {
      subType = kSubTypeFixed;
      form = TTypeForm::FixedLength;
    }
  } else if (is(u"VARCHAR") || is(u"VARBYTE")) {
    form = TTypeForm::VarLength;
  } else if (is(u"BYTE")) {
    if (SkipSymbol(u"VARYING")) {
      form = TTypeForm::VarLength;
    } else {
      subType = kSubTypeFixed;
      form = TTypeForm::FixedLength;
    }
  } else if (is(u"BINARY")) {
    ErrorIfNotSkipSymbol(u"LARGE");
    ErrorIfNotSkipSymbol(u"OBJECT");
  } else if (interval) {
    if (!ParseIntervalQualifier(dataType, subType))
      ExpectedExpression(u"YEAR, MONTH, DAY, HOUR, MINUTE, SECOND, MSECOND");
  }
  Node.SetDataType(dataType);
  Node.SetSubType(subType);

  // Length, precision and scale are values read without options (constants
  // in practice).
  switch (form) {
    case TTypeForm::Plain:
      break;
    case TTypeForm::Precision:
      if (SkipToken(u'(')) {
        Node.SetParentheses(true);
        Adopt(Node, ParseValue(TCVLParseOptions{}));
        if (SkipToken(u',')) Adopt(Node, ParseValue(TCVLParseOptions{}));
        ErrorIfNotSkipToken(u')');
      } else if (dataType == kTypeDecimal) {
        Node.AddArgument(nullptr);
        Node.AddArgument(nullptr);
      }
      break;
    case TTypeForm::VarLength:
    case TTypeForm::FixedLength:
      if (LengthRequired && form == TTypeForm::VarLength) ErrorIfNotToken(u'(');
      if (SkipToken(u'(')) {
        Node.SetParentheses(true);
        Adopt(Node, ParseValue(TCVLParseOptions{}));
        ErrorIfNotSkipToken(u')');
      } else if (form == TTypeForm::FixedLength) {
        TCVLExprToken* const one = Adopt(Node, GetNewExprToken(ttCONST, toNONE));
        one->SetTokenConstant(u"1");
        one->SetDataType(kTypeInteger);
      } else {
        Node.AddArgument(nullptr);
      }
      break;
    case TTypeForm::NoLength:
      Node.AddArgument(nullptr);
      break;
  }
  if (collation) {
    if (SkipSymbol(u"COLLATE")) {
      Adopt(Node, ParseCollationRef());
    } else {
      Node.AddArgument(nullptr);
    }
  }
  return true;
}

void TCVLExprGrammar::ParseFormatting(TCVLExprToken& Node) {
  const TCVLParseOptions none;
  // DATE FORMAT value
  if (SkipSymbol(u"DATE")) {
    ErrorIfNotSkipSymbol(u"FORMAT");
    Adopt(Node, ParseValue(none));
  } else {
    Node.AddArgument(nullptr);
  }
  // TIME FORMAT value [AM LITERAL value PM LITERAL value]: the AM and PM
  // texts (or two nils) are the arguments of the format value.
  if (SkipSymbol(u"TIME")) {
    ErrorIfNotSkipSymbol(u"FORMAT");
    TCVLExprToken* const format = Adopt(Node, ParseValue(none));
    if (SkipSymbol(u"AM")) {
      ErrorIfNotSkipSymbol(u"LITERAL");
      Adopt(*format, ParseValue(none));
      ErrorIfNotSkipSymbol(u"PM");
      ErrorIfNotSkipSymbol(u"LITERAL");
      Adopt(*format, ParseValue(none));
    } else {
      format->AddArgument(nullptr);
      format->AddArgument(nullptr);
    }
  } else {
    Node.AddArgument(nullptr);
  }
  // DECIMAL CHAR value
  if (SkipSymbol(u"DECIMAL")) {
    ErrorIfNotSkipSymbol(u"CHAR");
    Adopt(Node, ParseValue(none));
  } else {
    Node.AddArgument(nullptr);
  }
  // BOOLEAN TRUE LITERAL value FALSE LITERAL value: a clause of the two texts.
  if (CheckSymbol(u"BOOLEAN")) {
    TCVLExprToken* const literals = Adopt(Node, GetNewExprToken(ttCLAUSE, toNONE));
    NextToken();
    ErrorIfNotSkipSymbol(u"TRUE");
    ErrorIfNotSkipSymbol(u"LITERAL");
    Adopt(*literals, ParseValue(none));
    ErrorIfNotSkipSymbol(u"FALSE");
    ErrorIfNotSkipSymbol(u"LITERAL");
    Adopt(*literals, ParseValue(none));
  } else {
    Node.AddArgument(nullptr);
  }
}

}  // namespace cvl
