// The SQL text builder: INSERT, UPDATE and DELETE statements.
//
// The statement node's slot kDmlQuery holds a query-shaped node whose slots
// are named kDml... in cvlexprslots.h.
#include "foundation/cvlguard.h"
#include "sql/cvlexprbuilder.h"
#include "sql/cvlexprslots.h"
#include "sql/cvlexprtoken.h"

namespace cvl {

void TCVLExprBuilder::BuildInsert(const TCVLExprToken* Statement) {
  const TCVLExprToken* query = Arg(Statement, kDmlQuery);
  NewLine();
  Write(u"INSERT INTO ");
  BuildToken(Arg(Arg(query, kDmlTable), 0));
  // Without columns no list is written: the grammar refuses an empty one.
  const TCVLExprToken* columns = Arg(query, kDmlColumns);
  const bool hasColumns = columns && columns->GetNumArguments() > 0;
  if (hasColumns) {
    NewLine();
    Write(u'(');
    for (int32_t i = 0; i < columns->GetNumArguments(); ++i) {
      if (i > 0) Write(u", ");
      BuildToken(Arg(columns, i));
    }
    Write(u')');
  }
  if (const TCVLExprToken* source = Arg(query, kDmlSource)) {
    NewLine();
    // A "(" right after the table reads as the column list, so without one
    // the source query is written without its own parentheses.
    const TCVLExprToken* const bare = FBareQuery;
    FBareQuery = hasColumns ? nullptr : source;
    {
      TCVLScopeExit undoOnExit([&] { FBareQuery = bare; });
      BuildQuery(source, false);
    }
    return;
  }
  NewLine();
  Write(u"VALUES ");
  const TCVLExprToken* rows = Arg(query, kDmlValues);
  for (int32_t i = 0; rows && i < rows->GetNumArguments(); ++i) {
    if (i > 0) Write(u", ");
    BuildExpr(Arg(rows, i));
  }
}

void TCVLExprBuilder::BuildUpdate(const TCVLExprToken* Statement) {
  const TCVLExprToken* query = Arg(Statement, kDmlQuery);
  NewLine();
  Write(u"UPDATE ");
  BuildToken(Arg(Arg(query, kDmlTable), 0));
  NewLine();
  Write(u"SET ");
  const TCVLExprToken* targets = Arg(query, kDmlColumns);
  const TCVLExprToken* values = Arg(query, kDmlValues);
  for (int32_t i = 0; targets && i < targets->GetNumArguments(); ++i) {
    if (i > 0) {
      Write(u',');
      NewLine();
    }
    // A row target (a, b) = (1, 2) has no single-node form.
    const TCVLExprToken* target = Arg(targets, i);
    if (target && target->GetTokenType() == ttROWVALUE)
      BuildExpr(target);
    else
      BuildToken(target);
    Write(u" = ");
    BuildExpr(Arg(values, i));
  }
  if (Arg(query, kDmlWhere)) BuildQueryWhere(Arg(query, kDmlTable), Arg(query, kDmlWhere));
}

void TCVLExprBuilder::BuildDelete(const TCVLExprToken* Statement) {
  const TCVLExprToken* query = Arg(Statement, kDmlQuery);
  NewLine();
  Write(u"DELETE FROM ");
  BuildToken(Arg(Arg(query, kDmlTable), 0));
  if (Arg(query, kDmlWhere)) BuildQueryWhere(Arg(query, kDmlTable), Arg(query, kDmlWhere));
}

}  // namespace cvl
