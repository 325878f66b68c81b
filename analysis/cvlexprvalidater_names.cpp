// Name binding: the search of the enclosing queries' FROM tables for a
// column reference, the checks around the expression's own binding, and the
// COLLATE options of references and items.
#include "analysis/cvlexprcompiled.h"
#include "analysis/cvlexprvalidater.h"
#include "analysis/internal/cvltokenslots.h"
#include "foundation/cvlstring.h"
#include "sql/cvlexprops.h"

namespace cvl {

using analysis::ArgumentOf;

namespace {

// The operator of the clause that joins Query to the query before it in a
// set operation; toNONE for a query that is no later member.
TCVLTokenOperator SetOperationOf(const TCVLExprToken* Query) {
  const TCVLExprToken* clause = ArgumentOf(Query, analysis::kQuerySetOperationSlot);
  return clause != nullptr ? clause->GetTokenOperator() : toNONE;
}

// Whether the search for a column's table may go on from Query to the query
// around it: Query is nested in an expression, not the query of a CREATE
// ... AS, not a derived table and not a later member of a set operation.
bool LooksOutward(const TCVLExprToken* Query) {
  const TCVLExprToken* upper = Query->GetUpperToken();
  if (upper == nullptr || SetOperationOf(Query) != toNONE) return false;
  if (upper->GetTokenOperator() == toDERIVED) return false;
  const TCVLExprToken* statement = upper->GetUpperToken();
  return statement == nullptr || statement->GetTokenOperator() != toCREATE;
}

}  // namespace

// Each pass walks from the nearest query outward. The first pass matches a
// qualifier against the correlation name of a table that has one and the
// table name of one that has none; the second against table names alone,
// so a table can still be reached by its name when no correlation name of
// any scope matched first.
void TCVLExprValidater::SetColumnSourceToken(TCVLExprToken* Token) {
  const std::u16string& qualifier = Token->GetSourceName();
  const bool qualified = !qualifier.empty();
  TCVLCompiledExpr& expr = Expr();
  for (int pass = 0; pass < 2; ++pass) {
    const bool byTableName = pass == 1;
    TCVLExprToken* query = GetParentQueryToken(Token);
    while (query != nullptr) {
      const TCVLExprToken* from = ArgumentOf(query, analysis::kQueryFromSlot);
      for (int32_t i = 0; from != nullptr && i < from->GetNumArguments(); ++i) {
        TCVLExprToken* table = from->GetArgumentTokens(i);
        if (table == nullptr) continue;
        bool match;
        if (!qualified)
          match = Token->GetName() == u"*" || expr.ColumnExists(table, Token);
        else if (byTableName)
          match = SameString(table->GetName(), qualifier);
        else
          match =
              SameString(table->GetCorrelationName().empty() ? table->GetName() : table->GetCorrelationName(),
                         qualifier);
        if (match) {
          Token->SetSourceToken(table);
          return;
        }
      }
      if (LooksOutward(query)) {
        TCVLExprToken* outer = GetParentQueryToken(query);
        if (outer == nullptr) break;
        query->SetTokenOperator(toCORRELATED);
        query = outer;
      } else if (SetOperationOf(query) != toNONE) {
        query = GetMergeParentQueryToken(query);
      } else {
        break;
      }
    }
    // An unqualified name finds nothing more in a second pass.
    if (!qualified) return;
  }
  ExpectedTokenTypes(Token, {ttCOLUMNREF});
}

void TCVLExprValidater::AssignSourceType(TCVLExprToken* Token) {
  if (const TCVLExprToken* source = Token->GetSourceToken()) Token->AssignType(*source);
}

void TCVLExprValidater::BindReference(TCVLExprToken* Token, TCVLTokenType ReferenceType) {
  TCVLCompiledExpr& expr = Expr();
  if (Token->GetTokenType() == ttCOLUMNREF && Token->GetSourceToken() == nullptr &&
      Token->GetSourceName().empty() && expr.DefaultTableName(Token).empty() &&
      expr.DefaultSchemaName(Token).empty()) {
    // No table holds the name: outside a query a bare word is reported as
    // a missing variable. The table is asked first: an expression that
    // belongs to a table answers it without searching the tree.
    Token->SetTokenType(ttNONE);
    if (GetParentQueryToken(Token) == nullptr)
      CheckTokenType(Token, {ttARRAYREF, ttARRAYELEMENTREF, ttVARIABLEREF});
  }
  CheckTokenType(Token, {ReferenceType});
  expr.BindReference(Token, ReferenceType);
}

void TCVLExprValidater::CheckForRowColumn(TCVLExprToken* Token) {
  Expr().CheckForRowColumn(Token);
  if (Token->GetTokenType() == ttROWCOLUMNREF && Token->GetSourceToken() == nullptr)
    InvalidToken(Token, u"the column reference must be prefaced with a row identifier");
}

void TCVLExprValidater::ValidateColumnOptions(TCVLExprToken* Token) {
  for (int32_t i = 0; i < Token->GetNumArguments(); ++i) {
    TCVLExprToken* option = Token->GetArgumentTokens(i);
    if (option == nullptr || option->GetTokenOperator() != toCOLLATE) continue;
    if (TCVLExprToken* collation = ArgumentOf(option, analysis::kCollationRefSlot)) {
      BindReference(collation, ttCOLLATIONREF);
      Token->SetCollation(collation->GetCollation());
    }
  }
}

void TCVLExprValidater::CheckForDuplicateTableCorrelationName(TCVLExprToken* Query, TCVLExprToken* Table) {
  const auto effectiveName = [](const TCVLExprToken* table) -> const std::u16string& {
    return table->GetCorrelationName().empty() ? table->GetName() : table->GetCorrelationName();
  };
  const TCVLExprToken* from = ArgumentOf(Query, analysis::kQueryFromSlot);
  for (int32_t i = 0; from != nullptr && i < from->GetNumArguments(); ++i) {
    const TCVLExprToken* earlier = from->GetArgumentTokens(i);
    if (earlier == Table) return;
    if (earlier != nullptr && SameString(effectiveName(earlier), effectiveName(Table)))
      InvalidToken(Table, u"duplicate table or table correlation name found");
  }
}

}  // namespace cvl
