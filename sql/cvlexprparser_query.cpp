// Queries: SELECT and TABLE, the select list, the FROM list with its joins,
// WHERE, GROUP BY, HAVING, set operations, ORDER BY, RANGE and the join hints.
//
// A query node has fixed slots (kQueryHead to kQueryOrderBy in
// cvlexprslots.h: an empty clause, the set operation joining it to the query
// before it, the select list, two empty slots, INTO, FROM, WHERE, GROUP BY,
// HAVING, the next query of a set operation, ORDER BY); then only the clauses
// present among RANGE, NOJOINOPTIMIZE, JOINOPTIMIZECOSTS and
// JOININDEXTHRESHHOLD.
#include <array>

#include "foundation/cvlstring.h"
#include "sql/internal/cvlexprgrammar.h"

namespace cvl {

TCVLExprToken* TCVLExprGrammar::Adopt(TCVLExprToken& Parent, TCVLTokenTreePtr Child) {
  TCVLExprToken* const raw = Child.get();
  Parent.AddArgument(raw);
  static_cast<void>(Child.release());
  return raw;
}

namespace {

// Words that end a select column instead of naming its alias (ORDER too: a
// query without FROM ends before an ORDER BY).
constexpr std::array<std::u16string_view, 6> kSelectColumnStops = {
    u"INTO", u"FROM", u"UNION", u"INTERSECT", u"EXCEPT", u"ORDER",
};

// Words that follow a table reference instead of naming its alias.
constexpr std::array<std::u16string_view, 23> kTableAliasStops = {
    u"SET",
    u"LEFT",
    u"RIGHT",
    u"INNER",
    u"JOIN",
    u"ON",
    u"WHERE",
    u"ORDER",
    u"GROUP",
    u"HAVING",
    u"RANGE",
    u"NOJOINOPTIMIZE",
    u"JOINOPTIMIZECOSTS",
    u"JOININDEXTHRESHHOLD",
    u"UNION",
    u"INTERSECT",
    u"EXCEPT",
    u"DESCRIPTION",
    u"VERSION",
    u"ATTRIBUTES",
    u"WITH",
    u"WITHOUT",
    u"FULL",  // a FULL JOIN meets its refusal instead of naming the table FULL
};

}  // namespace

// ---- The query ----

TCVLTokenTreePtr TCVLExprGrammar::ParseQuery(TCVLParseOptions Options) {
  TNestingLevel level(*this);
  Options.Exclude(poAllowAggregates);
  if (!CheckSymbol(u"SELECT") && !CheckSymbol(u"TABLE")) ExpectedExpression(u"SELECT, TABLE");
  const bool tableForm = CheckSymbol(u"TABLE");
  TCVLTokenTreePtr query = GetNewExprToken(ttQUERY, toNONE);
  NextToken();
  Adopt(*query, GetNewExprToken(ttCLAUSE, toNONE));
  Adopt(*query, GetNewExprToken(ttCLAUSE, toNONE));

  if (tableForm) {
    // TABLE t is SELECT * FROM t.
    TCVLExprToken* const columns = Adopt(*query, GetNewExprToken(ttCLAUSE, toALL));
    TCVLExprToken* const column = Adopt(*columns, GetNewExprToken(ttSELECTCOLUMN, toNONE));
    column->SetTokenConstant(u"*");
    TCVLExprToken* const all = Adopt(*column, GetNewExprToken(ttCOLUMNREF, toNONE));
    all->SetName(u"*");
    all->AddArgument(nullptr);
    all->AddArgument(nullptr);
    for (int32_t slot = kQueryValues; slot <= kQueryInto; ++slot) query->AddArgument(nullptr);
    TCVLExprToken* const from = Adopt(*query, GetNewExprToken(ttCLAUSE, toNONE));
    TCVLExprToken* const table = Adopt(*from, ParseFrom(Options));
    Adopt(*table, GetNewExprToken(ttCLAUSE, toNONE));
    Adopt(*table, GetNewExprToken(ttCLAUSE, toNONE));
    for (int32_t slot = kQueryWhere; slot <= kQueryOrderBy; ++slot) query->AddArgument(nullptr);
    return query;
  }

  // kQuerySelectList: the select list.
  TCVLExprToken* columns;
  if (CheckSymbol(u"DISTINCT")) {
    columns = Adopt(*query, GetNewExprToken(ttCLAUSE, toDISTINCT));
    NextToken();
  } else {
    columns = Adopt(*query, GetNewExprToken(ttCLAUSE, toALL));
    SkipSymbol(u"ALL");
  }
  do {
    TCVLExprToken* const column = Adopt(*columns, GetNewExprToken(ttSELECTCOLUMN, toNONE));
    ParseSelectColumn(*column, Options);
  } while (SkipToken(u','));
  query->AddArgument(nullptr);
  query->AddArgument(nullptr);

  // kQueryInto: INTO.
  if (CheckSymbol(u"INTO")) {
    if (!Options.Contains(poAllowInto)) InvalidExpr(u"INTO clause not allowed");
    NextToken();
    TCVLExprToken* const into = Adopt(*query, GetNewExprToken(ttCLAUSE, toNONE));
    do {
      Adopt(*into, ParseValue(TCVLParseOptions{poAllowParameters}));
    } while (SkipToken(u','));
  } else {
    query->AddArgument(nullptr);
  }

  if (!SkipSymbol(u"FROM")) {
    // Without FROM only a set operation may follow.
    for (int32_t slot = kQueryFrom; slot <= kQueryHaving; ++slot) query->AddArgument(nullptr);
    Adopt(*query, ParseMerge(Options));
    query->AddArgument(nullptr);
    return query;
  }

  // kQueryFrom to kQueryHaving: FROM, WHERE, GROUP BY, HAVING.
  ParseFromList(*Adopt(*query, GetNewExprToken(ttCLAUSE, toNONE)), Options);
  if (SkipSymbol(u"WHERE")) {
    TCVLExprToken* const where = Adopt(*query, GetNewExprToken(ttCLAUSE, toNONE));
    Adopt(*where, ParseWhere(Options));
  } else {
    query->AddArgument(nullptr);
  }
  if (SkipSymbol(u"GROUP")) {
    ErrorIfNotSkipSymbol(u"BY");
    TCVLExprToken* const group = Adopt(*query, GetNewExprToken(ttCLAUSE, toNONE));
    do {
      Adopt(*group, ParseGroupByColumn());
    } while (SkipToken(u','));
  } else {
    query->AddArgument(nullptr);
  }
  if (SkipSymbol(u"HAVING")) {
    Adopt(*query, ParseHaving(Options));
  } else {
    query->AddArgument(nullptr);
  }
  ParseQueryTail(*query, Options);
  return query;
}

// kQueryNext and kQueryOrderBy and the optional clauses after them. The ORDER BY after a
// chain of set operations orders the combined result: the last query of the
// chain that can read it does (one with FROM and not in parentheses), else
// the query before it, once the chain has been read.
void TCVLExprGrammar::ParseQueryTail(TCVLExprToken& Query, TCVLParseOptions Options) {
  Adopt(Query, ParseMerge(Options));
  if (!Options.Contains(poNoOrderBy) && SkipSymbol(u"ORDER")) {
    ErrorIfNotSkipSymbol(u"BY");
    TCVLExprToken* const order = Adopt(Query, GetNewExprToken(ttCLAUSE, toNONE));
    do {
      Adopt(*order, ParseOrderByColumn());
    } while (SkipToken(u','));
  } else {
    Query.AddArgument(nullptr);
  }

  if (CheckSymbol(u"RANGE")) {
    if (Options.Contains(poNoRange)) InvalidExpr(u"RANGE clause not allowed");
    TCVLParseOptions rangeOptions = Options;
    Adopt(Query, ParseRange(rangeOptions.Include(poAllowParameters)));
  }
  if (CheckSymbol(u"NOJOINOPTIMIZE")) {
    Adopt(Query, GetNewExprToken(ttCLAUSE, toNOJOINOPTIMIZE));
    NextToken();
  }
  if (CheckSymbol(u"JOINOPTIMIZECOSTS")) {
    Adopt(Query, GetNewExprToken(ttCLAUSE, toJOINOPTIMIZECOSTS));
    NextToken();
  }
  if (CheckSymbol(u"JOININDEXTHRESHHOLD")) {
    TCVLExprToken* const threshold = Adopt(Query, GetNewExprToken(ttCLAUSE, toJOININDEXTHRESHHOLD));
    NextToken();
    Adopt(*threshold, ParseValue(Options));
  }
}

// ---- Select columns ----

void TCVLExprGrammar::ParseSelectColumn(TCVLExprToken& Node, TCVLParseOptions Options) {
  Options += TCVLParseOptions{poAllowAggregates, poAllowAllColumns, poAllowQueryParameters};
  Options.Exclude(poAllowParameters);
  MarkLiteral();
  TCVLExprToken* const expr = Adopt(Node, ParseOr(Options));
  std::u16string text = GetLiteralString();
  const bool allColumns = expr != nullptr && expr->GetTokenType() == ttCOLUMNREF && expr->GetName() == u"*";
  Node.SetTokenConstant(allColumns ? std::u16string(u"*") : std::move(text));

  if (CheckSymbol(u"AS")) {
    // "*" takes no alias.
    CheckForAllColumns(expr);
    NextToken();
    if (!TokenIsSymbol()) ExpectedExpression(u"column correlation name");
    Node.SetCorrelationName(GetTokenAsString());
    NextToken();
    return;
  }
  if (CheckToken(tkQuotedSymbol)) {
    Node.SetCorrelationName(GetTokenAsString());
    NextToken();
    return;
  }
  if (!CheckToken(tkSymbol)) return;
  for (const std::u16string_view stop : kSelectColumnStops)
    if (CheckSymbol(stop)) return;
  Node.SetCorrelationName(GetTokenAsString());
  NextToken();
}

// ---- FROM ----

// The FROM items of Clause (kQueryFrom of the query). Each item gets
// kTableConditions, an empty clause, and kTableJoins, the clause of the joins
// that start at it. A join
// hangs in the join clause of the table parsed just before it; an item after
// a comma is cross-joined from the previous comma-separated item.
void TCVLExprGrammar::ParseFromList(TCVLExprToken& Clause, TCVLParseOptions Options) {
  TCVLExprToken* previousItem = nullptr;
  do {
    TCVLExprToken* const item = Adopt(Clause, ParseFrom(Options));
    Adopt(*item, GetNewExprToken(ttCLAUSE, toNONE));
    TCVLExprToken* joins = Adopt(*item, GetNewExprToken(ttCLAUSE, toNONE));
    if (previousItem != nullptr) {
      TCVLExprToken* const cross =
          Adopt(*previousItem->GetArgumentTokens(kTableJoins), GetNewExprToken(ttJOIN, toCROSSJOIN));
      cross->SetTargetToken(item);
    }
    previousItem = item;

    for (;;) {
      TCVLTokenOperator kind;
      if (CheckSymbol(u"JOIN")) {
        kind = toINNERJOIN;
      } else if (CheckSymbol(u"INNER")) {
        kind = toINNERJOIN;
        NextToken();
        ErrorIfNotSymbol(u"JOIN");
      } else if (CheckSymbol(u"LEFT") || CheckSymbol(u"RIGHT")) {
        kind = CheckSymbol(u"LEFT") ? toLEFTOUTERJOIN : toRIGHTOUTERJOIN;
        NextToken();
        SkipSymbol(u"OUTER");
        ErrorIfNotSymbol(u"JOIN");
      } else if (CheckSymbol(u"FULL")) {
        InvalidExpr(u"FULL OUTER JOINs not supported");
      } else {
        break;
      }
      TCVLExprToken* const join = Adopt(*joins, GetNewExprToken(ttJOIN, kind));
      NextToken();  // JOIN
      TCVLExprToken* const joined = Adopt(Clause, ParseFrom(Options));
      Adopt(*joined, GetNewExprToken(ttCLAUSE, toNONE));
      joins = Adopt(*joined, GetNewExprToken(ttCLAUSE, toNONE));
      join->SetTargetToken(joined);
      ErrorIfNotSkipSymbol(u"ON");
      Adopt(*join, ParseJoin(Options));
    }
  } while (SkipToken(u','));
}

TCVLTokenTreePtr TCVLExprGrammar::ParseFrom(TCVLParseOptions Options) {
  if (!CheckToken(u'(')) {
    TCVLTokenTreePtr table = ParseTableRef(Options);
    table->AddArgument(nullptr);
    ParseTableRefCorrelation(*table, false);
    return table;
  }

  // A derived table: "(" query ")" and its required correlation name.
  TCVLTokenTreePtr derived = GetNewExprToken(ttTABLEREF, toDERIVED);
  NextToken();
  if (!CheckSymbol(u"SELECT")) ExpectedExpression(u"SELECT");
  if (!Options.Contains(poAllowQueries)) InvalidExpr(u"query expression not allowed");
  MarkLiteral();
  TCVLParseOptions queryOptions = Options;
  queryOptions.Exclude(poNoOrderBy).Exclude(poAllowInto);
  Adopt(*derived, ParseQuery(queryOptions));
  derived->SetTokenConstant(GetLiteralString());
  derived->SetParentheses(true);
  ErrorIfNotSkipToken(u')');
  ParseTableRefCorrelation(*derived, true);
  derived->SetName(derived->GetCorrelationName());
  return derived;
}

TCVLTokenTreePtr TCVLExprGrammar::ParseTableRef(TCVLParseOptions Options) {
  TCVLTokenTreePtr table = ParseTableName(Options, std::u16string());
  table->SetTokenType(ttTABLEREF);
  return table;
}

void TCVLExprGrammar::ParseTableRefCorrelation(TCVLExprToken& Node, bool Required) {
  if (SkipSymbol(u"AS")) {
    if (!TokenIsSymbol()) ExpectedExpression(u"table or query correlation name");
  } else if (CheckToken(tkSymbol)) {
    bool stop = false;
    for (const std::u16string_view word : kTableAliasStops) stop = stop || CheckSymbol(word);
    if (stop) {
      if (Required) ExpectedExpression(u"table or query correlation name");
      return;
    }
  } else if (!CheckToken(tkQuotedSymbol)) {
    if (Required) ExpectedExpression(u"table or query correlation name");
    return;
  }
  Node.SetCorrelationName(GetTokenAsString());
  NextToken();
}

// ---- Conditions and items ----

TCVLTokenTreePtr TCVLExprGrammar::ParseJoin(TCVLParseOptions Options) {
  return ParseOr(Options.Include(poAllowRowValues));
}

TCVLTokenTreePtr TCVLExprGrammar::ParseWhere(TCVLParseOptions Options) {
  return ParseOr(Options.Include(poAllowContains).Include(poAllowRowValues));
}

TCVLTokenTreePtr TCVLExprGrammar::ParseHaving(TCVLParseOptions Options) {
  return ParseOr(Options.Include(poAllowAggregates).Include(poAllowRowValues));
}

// GROUP BY and ORDER BY items read their expression with a fixed set of
// options, whatever the query's.
TCVLTokenTreePtr TCVLExprGrammar::ParseGroupByColumn() {
  TCVLTokenTreePtr item = GetNewExprToken(ttSELECTCOLUMNREF, toNONE);
  Adopt(*item, ParseOr(TCVLParseOptions{poAllowQueries, poAllowTableQualifier, poNoCollationRef}));
  ParseColumnOptions(*item, TCVLParseOptions{});
  return item;
}

TCVLTokenTreePtr TCVLExprGrammar::ParseOrderByColumn() {
  TCVLTokenTreePtr item = GetNewExprToken(ttSELECTCOLUMNREF, toNONE);
  Adopt(*item, ParseOr(TCVLParseOptions{poAllowQueries, poAllowTableQualifier, poNoCollationRef}));
  ParseColumnOptions(*item, TCVLParseOptions{poAllowDirection});
  return item;
}

// ---- Set operations ----

TCVLTokenTreePtr TCVLExprGrammar::ParseMerge(TCVLParseOptions Options) {
  TCVLTokenOperator operation;
  if (SkipSymbol(u"UNION")) {
    operation = SkipSymbol(u"ALL") ? toUNIONALL : toUNION;
  } else if (SkipSymbol(u"EXCEPT")) {
    operation = SkipSymbol(u"ALL") ? toEXCEPTALL : toEXCEPT;
  } else if (SkipSymbol(u"INTERSECT")) {
    operation = SkipSymbol(u"ALL") ? toINTERSECTALL : toINTERSECT;
  } else {
    return nullptr;
  }
  return ParseMergeQuery(Options, operation);
}

TCVLTokenTreePtr TCVLExprGrammar::ParseMergeQuery(TCVLParseOptions Options, TCVLTokenOperator Operation) {
  const bool parenthesized = SkipToken(u'(');
  MarkLiteral();
  TCVLTokenTreePtr query = ParseQuery(Options.Exclude(poAllowInto));
  query->SetTokenConstant(GetLiteralString());
  query->SetParentheses(parenthesized);
  query->GetArgumentTokens(kQuerySetOperation)->SetTokenOperator(Operation);
  if (parenthesized) ErrorIfNotSkipToken(u')');
  return query;
}

// ---- RANGE ----

TCVLTokenTreePtr TCVLExprGrammar::ParseRange(TCVLParseOptions Options) {
  TCVLTokenTreePtr range = GetNewExprToken(ttCLAUSE, toRANGE);
  NextToken();  // RANGE
  Adopt(*range, ParseValue(Options));
  if (SkipSymbol(u"TO")) {
    Adopt(*range, ParseValue(Options));
  } else {
    range->AddArgument(nullptr);
  }
  return range;
}

// ---- Collation and procedure references ----

TCVLTokenTreePtr TCVLExprGrammar::ParseCollationRef() {
  return ParseObjectName(ttCOLLATIONREF, u"collation name");
}

TCVLTokenTreePtr TCVLExprGrammar::ParseProcRef(TCVLParseOptions Options) {
  TCVLTokenTreePtr proc = ParseObjectName(ttPROCREF, u"procedure name");
  if (!SkipToken(u'(')) return proc;
  if (SkipToken(u')')) return proc;
  Options.Exclude(poAllowAllColumns);
  do {
    Adopt(*proc, ParseOr(Options));
  } while (SkipToken(u','));
  ErrorIfNotSkipToken(u')');
  return proc;
}

}  // namespace cvl
