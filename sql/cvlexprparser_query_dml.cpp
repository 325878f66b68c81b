// Data-manipulation statements: SELECT (and TABLE), INSERT, UPDATE, DELETE
// and EMPTY TABLE. DELETE FILE, which starts with the same word, is handed
// to the store-file grammar.
//
// INSERT, UPDATE and DELETE hold one query-shaped node (ttQUERY) whose slots
// follow a query's numbering, so that the target table and its columns bind
// as in a SELECT: 0 and 1 empty clauses; 2 the INSERT columns or UPDATE
// targets; 3 the VALUES rows or UPDATE values; 4 the INSERT source query;
// 5 nil; 6 the clause of the target table; 7 the WHERE clause (UPDATE and
// DELETE only). The target table has a FROM item's slots: nil, an empty
// clause and the (empty) join clause.
#include "sql/internal/cvlexprgrammar.h"

namespace cvl {

// The query-shaped node of INSERT, UPDATE and DELETE with slots kQueryHead to
// kQueryInto (the list clauses of kDmlColumns and kDmlValues only when Lists
// is set) and kDmlTable, the
// clause holding the target table; returns that table.
TCVLExprToken* TCVLExprGrammar::ParseDMLTarget(TCVLExprToken& Statement, TCVLParseOptions Options, bool Lists,
                                               bool Correlation) {
  TCVLExprToken* const query = Adopt(Statement, GetNewExprToken(ttQUERY, toNONE));
  Adopt(*query, GetNewExprToken(ttCLAUSE, toNONE));
  Adopt(*query, GetNewExprToken(ttCLAUSE, toNONE));
  for (int32_t slot = kDmlColumns; slot <= kDmlValues; ++slot)
    Adopt(*query, Lists ? GetNewExprToken(ttCLAUSE, toNONE) : nullptr);
  query->AddArgument(nullptr);
  query->AddArgument(nullptr);
  TCVLExprToken* const from = Adopt(*query, GetNewExprToken(ttCLAUSE, toNONE));
  TCVLExprToken* const table = Adopt(*from, ParseTableRef(Options));
  if (Correlation) ParseTableRefCorrelation(*table, false);
  table->AddArgument(nullptr);
  Adopt(*table, GetNewExprToken(ttCLAUSE, toNONE));
  Adopt(*table, GetNewExprToken(ttCLAUSE, toNONE));
  return table;
}

TCVLTokenTreePtr TCVLExprGrammar::ParseSELECT(TCVLParseOptions Options) {
  if (!Options.Contains(poAllowQueries)) InvalidExpr(u"query expression not allowed");
  return ParseQuery(Options);
}

TCVLTokenTreePtr TCVLExprGrammar::ParseINSERT(TCVLParseOptions Options) {
  TCVLTokenTreePtr statement = GetNewExprToken(ttDYNSTATEMENT, toINSERT);
  NextToken();  // INSERT
  ErrorIfNotSkipSymbol(u"INTO");
  ParseDMLTarget(*statement, Options, true, false);
  TCVLExprToken& query = *statement->GetArgumentTokens(kDmlQuery);

  // A "(" right after the table is always the column list.
  if (SkipToken(u'(')) {
    TCVLExprToken& columns = *query.GetArgumentTokens(kDmlColumns);
    do {
      if (!TokenIsSymbol()) ExpectedExpression(u"column name");
      Adopt(columns, ParseColumnRef(TCVLParseOptions{poAllowTableQualifier}));
    } while (SkipToken(u','));
    ErrorIfNotSkipToken(u')');
  }

  if (SkipSymbol(u"VALUES")) {
    // Row values are forced: (1) is a row of one value.
    TCVLExprToken& rows = *query.GetArgumentTokens(kDmlValues);
    const TCVLParseOptions rowOptions =
        Options + TCVLParseOptions{poAllowParameters, poAllowRowValues, poForceRowValues};
    do {
      Adopt(rows, ParseValue(rowOptions));
    } while (SkipToken(u','));
  } else if (CheckToken(u'(') || CheckSymbol(u"SELECT")) {
    const bool parenthesized = SkipToken(u'(');
    TCVLParseOptions queryOptions = Options;
    TCVLTokenTreePtr source = ParseQuery(queryOptions.Exclude(poAllowInto));
    source->SetParentheses(parenthesized);
    query.SetArgument(kDmlSource, source.get());
    source.release();
    if (parenthesized) ErrorIfNotSkipToken(u')');
  } else {
    ExpectedExpression(u"VALUES, SELECT");
  }
  return statement;
}

TCVLTokenTreePtr TCVLExprGrammar::ParseUPDATE(TCVLParseOptions Options) {
  TCVLTokenTreePtr statement = GetNewExprToken(ttDYNSTATEMENT, toUPDATE);
  NextToken();  // UPDATE
  ParseDMLTarget(*statement, Options, true, true);
  TCVLExprToken& query = *statement->GetArgumentTokens(kDmlQuery);
  TCVLExprToken& targets = *query.GetArgumentTokens(kDmlColumns);
  TCVLExprToken& values = *query.GetArgumentTokens(kDmlValues);

  // The validater decides whether a target (a column or a row of columns)
  // fits its value.
  ErrorIfNotSkipSymbol(u"SET");
  const TCVLParseOptions valueOptions = Options + TCVLParseOptions{poAllowParameters, poAllowRowValues};
  do {
    Adopt(targets, ParseValue(TCVLParseOptions{poAllowTableQualifier, poAllowRowValues}));
    ErrorIfNotSkipToken(u'=');
    Adopt(values, ParseOr(valueOptions));
  } while (SkipToken(u','));
  ParseDMLWhere(query, Options);
  return statement;
}

TCVLTokenTreePtr TCVLExprGrammar::ParseDELETE(TCVLParseOptions Options) {
  TCVLTokenTreePtr statement = GetNewExprToken(ttDYNSTATEMENT, toDELETE);
  NextToken();  // DELETE
  if (CheckSymbol(u"FILE")) {
    // DELETE FILE file FROM STORE store: the store-file statement.
    ParseDeleteFile(*statement);
    return statement;
  }
  if (!SkipSymbol(u"FROM")) ExpectedExpression(u"FROM, FILE");
  ParseDMLTarget(*statement, Options, false, true);
  ParseDMLWhere(*statement->GetArgumentTokens(kDmlQuery), Options);
  return statement;
}

// kDmlWhere of an UPDATE or DELETE: a clause holding the WHERE condition, or nil.
void TCVLExprGrammar::ParseDMLWhere(TCVLExprToken& Query, TCVLParseOptions Options) {
  if (!SkipSymbol(u"WHERE")) {
    Query.AddArgument(nullptr);
    return;
  }
  TCVLExprToken* const where = Adopt(Query, GetNewExprToken(ttCLAUSE, toNONE));
  Adopt(*where, ParseOr(Options));
}

TCVLTokenTreePtr TCVLExprGrammar::ParseEMPTYTABLE(TCVLParseOptions Options) {
  TCVLTokenTreePtr statement = GetNewExprToken(ttDYNSTATEMENT, toEMPTYTABLE);
  NextToken();  // EMPTY
  ErrorIfNotSkipSymbol(u"TABLE");
  TCVLParseOptions tableOptions = Options;
  Adopt(*statement, ParseTableName(tableOptions.Exclude(poAllowSchemaQualifier), std::u16string()));
  if (SkipSymbol(u"IGNORE")) {
    Adopt(*statement, GetNewExprToken(ttCLAUSE, toNONE));
    ErrorIfNotSkipSymbol(u"CONSTRAINTS");
  } else {
    statement->AddArgument(nullptr);
  }
  return statement;
}

}  // namespace cvl
