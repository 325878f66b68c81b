// Procedural statements of transactions and databases: START TRANSACTION,
// COMMIT, ROLLBACK and USE.
#include "sql/internal/cvlexprgrammar.h"

namespace cvl {

// The node gets two arguments in every case, the table clause and the timeout, each nil when left
// out. The timeout is thus argument 1 even without ON TABLES.
TCVLTokenTreePtr TCVLExprGrammar::ParseSTARTTRANS(TCVLParseOptions Options,
                                                  const std::u16string& /*LabelName*/) {
  TCVLTokenTreePtr node = GetNewExprToken(ttCONTROL, toSTARTTRANS);
  NextToken();
  ErrorIfNotSkipSymbol(u"TRANSACTION");
  if (SkipSymbol(u"ON")) {
    ErrorIfNotSkipSymbol(u"TABLES");
    TCVLExprToken* tables = GetNewExprToken(ttCLAUSE, toNONE).release();
    node->AddArgument(tables);
    do {
      tables->AddArgument(ParsePlusMinus(Options).release());
      // The table is read as an expression and converted once it is in the clause, where it is the
      // last argument: for the second table of a list the index is 2 - 1 = 1.
      ConvertDynamicName(tables->GetArgumentTokens(tables->GetNumArguments() - 1), Options);
    } while (SkipToken(u','));
  } else {
    node->AddArgument(nullptr);
  }
  if (SkipSymbol(u"TIMEOUT")) {
    node->AddArgument(ParseValue({}).release());
  } else {
    node->AddArgument(nullptr);
  }
  return node;
}

TCVLTokenTreePtr TCVLExprGrammar::ParseUSEDB(TCVLParseOptions Options, const std::u16string& /*LabelName*/) {
  // Refused before the node is made or the USE word is skipped.
  if (!Options.Contains(poAllowDatabaseUse)) InvalidExpr(u"database operations not allowed");
  TCVLTokenTreePtr node = GetNewExprToken(ttCONTROL, toUSEDB);
  NextToken();
  // USE with nothing after it is valid and gives a nil name. Any other token has to be a database
  // name, or ParseObjectName raises the error.
  if (CheckToken(LineTerm()) || CheckToken(tkEndOfText)) {
    node->AddArgument(nullptr);
  } else {
    node->AddArgument(ParseDatabaseName().release());
  }
  return node;
}

TCVLTokenTreePtr TCVLExprGrammar::ParseCOMMIT(TCVLParseOptions /*Options*/,
                                              const std::u16string& /*LabelName*/) {
  TCVLTokenTreePtr node = GetNewExprToken(ttCONTROL, toCOMMIT);
  NextToken();
  // WORK is optional and leaves no trace in the tree.
  SkipSymbol(u"WORK");
  if (CheckSymbol(u"NO")) {
    NextToken();
    ErrorIfNotSymbol(u"FLUSH");
    // The clause stays empty: its presence alone says NO FLUSH, and nil says a plain COMMIT. A NO
    // without FLUSH is an error.
    node->AddArgument(GetNewExprToken(ttCLAUSE, toNONE).release());
    NextToken();
  } else {
    node->AddArgument(nullptr);
  }
  return node;
}

TCVLTokenTreePtr TCVLExprGrammar::ParseROLLBACK(TCVLParseOptions /*Options*/,
                                                const std::u16string& /*LabelName*/) {
  // Unlike COMMIT, this node gets no arguments, not even a nil one.
  TCVLTokenTreePtr node = GetNewExprToken(ttCONTROL, toROLLBACK);
  NextToken();
  SkipSymbol(u"WORK");
  return node;
}

}  // namespace cvl
