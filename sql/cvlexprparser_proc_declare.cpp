// Procedural statements that declare and set: DECLARE (variables, arrays,
// statements, cursors), SET (assignments and the session settings), RAISE
// and LOG.
#include "sql/internal/cvlexprgrammar.h"

namespace cvl {

namespace {

// Token IDs of a cursor's sensitivity.
constexpr int32_t kAsensitive = 0;
constexpr int32_t kSensitive = 1;
constexpr int32_t kInsensitive = 2;

// Token IDs of SET STATEMENT CACHE and SET PROCEDURE CACHE.
constexpr int32_t kStatementCache = 2;
constexpr int32_t kProcedureCache = 8;

// Token IDs of the kinds of LOG events.
constexpr int32_t kInformationEvent = 0;
constexpr int32_t kWarningEvent = 1;
constexpr int32_t kErrorEvent = 2;

// Gives every name node of a DECLARE its final token type.
void RetypeNames(TCVLExprToken& Names, TCVLTokenType Type) {
  for (int32_t i = 0; i < Names.GetNumArguments(); ++i) Names.GetArgumentTokens(i)->SetTokenType(Type);
}

}  // namespace

// The shape of the result depends on the kind declared. Statements and cursors leave the node with
// the name list as its only argument. Variables and arrays always have four: names, data type,
// array size or null, default or null.
TCVLTokenTreePtr TCVLExprGrammar::ParseDECLARE(TCVLParseOptions Options,
                                               const std::u16string& /*LabelName*/) {
  // ParseBlock grants poAllowDeclarations just for the DECLARE lines at the head of a BEGIN block
  // and removes it for the statements after them, so a DECLARE further down is rejected here.
  if (!Options.Contains(poAllowDeclarations)) InvalidExpr(u"declarations not allowed");
  TCVLTokenTreePtr node = GetNewExprToken(ttCONTROL, toDECLARE);
  NextToken();
  TCVLExprToken* names = GetNewExprToken(ttCLAUSE, toNONE).release();
  node->AddArgument(names);
  TCVLExprToken* first = ParseVariableName().release();
  names->AddArgument(first);

  // This test follows the first name and is not repeated after a comma, so a cursor declaration
  // takes exactly one name.
  if (CheckSymbol(u"CURSOR") || CheckSymbol(u"SENSITIVE") || CheckSymbol(u"INSENSITIVE") ||
      CheckSymbol(u"ASENSITIVE")) {
    first->SetTokenType(ttCURSOR);
    if (SkipSymbol(u"INSENSITIVE")) {
      first->SetTokenID(kInsensitive);
    } else if (SkipSymbol(u"ASENSITIVE")) {
      first->SetTokenID(kAsensitive);
    } else {
      // Reached by SENSITIVE and also by a plain CURSOR, where there is nothing to skip; both get
      // token ID 1.
      SkipSymbol(u"SENSITIVE");
      first->SetTokenID(kSensitive);
    }
    ErrorIfNotSkipSymbol(u"CURSOR");
    if (CheckSymbol(u"WITH")) {
      if (!Options.Contains(poAllowCursorReturn)) InvalidExpr(u"result cursor declarations not allowed");
      // The empty node serves as a flag: a first argument that is not null marks a cursor declared
      // WITH RETURN. WITHOUT RETURN and no clause at all both store null, which keeps the
      // statement name at argument 1.
      first->AddArgument(GetNewExprToken(ttSTATEMENT, toNONE).release());
      NextToken();
      ErrorIfNotSkipSymbol(u"RETURN");
    } else {
      if (SkipSymbol(u"WITHOUT")) ErrorIfNotSkipSymbol(u"RETURN");
      first->AddArgument(nullptr);
    }
    ErrorIfNotSkipSymbol(u"FOR");
    first->AddArgument(ParseStatementName().release());
    return node;
  }

  while (SkipToken(u',')) names->AddArgument(ParseVariableName().release());
  if (SkipSymbol(u"STATEMENT")) {
    // ParseVariableName has made every name a ttVARIABLE, since the kind is known only after the
    // whole list is read; the names are corrected here.
    RetypeNames(*names, ttSTATEMENT);
    return node;
  }

  TCVLExprToken* dataType = GetNewExprToken(ttDATATYPE, toNONE).release();
  node->AddArgument(dataType);
  ParseDataType(*dataType, Options, false, false);
  if (SkipSymbol(u"ARRAY")) {
    RetypeNames(*names, ttARRAY);
    ErrorIfNotSkipToken(u'[');
    node->AddArgument(ParseValue({}).release());
    ErrorIfNotSkipToken(u']');
  } else {
    // The null holds the place of the array size, so that the default is found at argument 3 for
    // plain variables and arrays alike.
    node->AddArgument(nullptr);
  }
  if (SkipSymbol(u"DEFAULT")) {
    node->AddArgument(ParseOr(Options).release());
  } else {
    node->AddArgument(nullptr);
  }
  return node;
}

// RAISE ERROR stores the code and the message as its two arguments; a bare RAISE stores two nulls,
// by which the two forms can be told apart.
TCVLTokenTreePtr TCVLExprGrammar::ParseRAISE(TCVLParseOptions Options, const std::u16string& /*LabelName*/) {
  // A bare RAISE passes the error being handled on: only where errors are
  // handled.
  if (!PeekSymbol(u"ERROR") && !Options.Contains(poAllowExceptionHandling))
    InvalidExpr(u"exception handling statements and functions not allowed");
  TCVLTokenTreePtr node = GetNewExprToken(ttCONTROL, toRAISE);
  NextToken();
  if (SkipSymbol(u"ERROR")) {
    ErrorIfNotSkipSymbol(u"CODE");
    node->AddArgument(ParsePlusMinus(Options).release());
    ErrorIfNotSkipSymbol(u"MESSAGE");
    node->AddArgument(ParsePlusMinus(Options).release());
  } else {
    node->AddArgument(nullptr);
    node->AddArgument(nullptr);
  }
  return node;
}

// The word after SET selects the form. The session settings are tested first, so a word that
// matches one of them is never read as the target of an assignment. Each setting returns a node
// with one argument, while SET a = 1, b = 2 gives a toSET node with two assignment clauses.
TCVLTokenTreePtr TCVLExprGrammar::ParseSET(TCVLParseOptions Options, const std::u16string& /*LabelName*/) {
  NextToken();
  TCVLTokenTreePtr node;
  if (CheckSymbol(u"STATEMENT") || CheckSymbol(u"PROCEDURE")) {
    node = GetNewExprToken(ttCONTROL, toSETCACHE);
    // The ID must be set before NextToken, while the word that selects the cache is still the
    // current token.
    node->SetTokenID(CheckSymbol(u"STATEMENT") ? kStatementCache : kProcedureCache);
    NextToken();
    ErrorIfNotSkipSymbol(u"CACHE");
    ErrorIfNotSkipSymbol(u"TO");
    node->AddArgument(ParseValue({}).release());
    return node;
  }
  if (CheckSymbol(u"LOG") || CheckSymbol(u"STATUS")) {
    node = GetNewExprToken(ttCONTROL, CheckSymbol(u"LOG") ? toSETLOGMSG : toSETSTATUSMSG);
    NextToken();
    ErrorIfNotSkipSymbol(u"MESSAGE");
    ErrorIfNotSkipSymbol(u"TO");
    node->AddArgument(ParseBinary(Options).release());
    return node;
  }
  if (CheckSymbol(u"PROGRESS")) {
    node = GetNewExprToken(ttCONTROL, toSETPROGRESS);
    NextToken();
    ErrorIfNotSkipSymbol(u"TO");
    node->AddArgument(ParseBinary(Options).release());
    return node;
  }
  node = GetNewExprToken(ttCONTROL, toSET);
  do {
    TCVLExprToken* assignment = GetNewExprToken(ttCLAUSE, toNONE).release();
    node->AddArgument(assignment);
    // The target is read as a single value so that the equals sign is left over for the check
    // below.
    assignment->SetLeftToken(ParseValue({poAllowTableQualifier}).release());
    ErrorIfNotSkipToken(u'=');
    assignment->SetRightToken(ParseOr(Options).release());
  } while (SkipToken(u','));
  return node;
}

TCVLTokenTreePtr TCVLExprGrammar::ParseLOGEVENT(TCVLParseOptions Options,
                                                const std::u16string& /*LabelName*/) {
  TCVLTokenTreePtr node = GetNewExprToken(ttCONTROL, toLOGEVENT);
  NextToken();
  int32_t kind = kInformationEvent;
  // The ID cannot show whether a kind was written, because INFORMATION and no word at all share ID
  // 0. This flag keeps the two apart: LOG INFORMATION must be followed by EVENT, while a LOG with
  // no kind goes straight to its message.
  bool kindGiven = true;
  if (CheckSymbol(u"WARNING")) {
    kind = kWarningEvent;
  } else if (CheckSymbol(u"ERROR")) {
    kind = kErrorEvent;
  } else if (!CheckSymbol(u"INFORMATION")) {
    kindGiven = false;
  }
  if (kindGiven) {
    NextToken();
    ErrorIfNotSkipSymbol(u"EVENT");
  }
  node->SetTokenID(kind);
  node->AddArgument(ParseBinary(Options).release());
  return node;
}

}  // namespace cvl
