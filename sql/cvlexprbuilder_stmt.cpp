// The SQL text builder: INSERT, UPDATE and DELETE statements.
//
// The statement node's argument 0 is a query-shaped node: slot 2 the
// columns (INSERT) or assignment targets (UPDATE), slot 3 the VALUES rows or
// the assigned values, slot 4 the source query of INSERT ... SELECT, slot 6
// the clause holding the target table, slot 7 the WHERE clause.
#include "sql/cvlexprbuilder.h"
#include "sql/cvlexprtoken.h"

namespace cvl {

void TCVLExprBuilder::BuildInsert(const TCVLExprToken* Statement) {
  const TCVLExprToken* query = Arg(Statement, 0);
  NewLine();
  Write(u"INSERT INTO ");
  BuildToken(Arg(Arg(query, 6), 0));
  NewLine();
  Write(u'(');
  const TCVLExprToken* columns = Arg(query, 2);
  for (int32_t i = 0; columns && i < columns->GetNumArguments(); ++i) {
    if (i > 0) Write(u", ");
    BuildToken(Arg(columns, i));
  }
  Write(u')');
  if (const TCVLExprToken* source = Arg(query, 4)) {
    NewLine();
    BuildQuery(source, false);
    return;
  }
  NewLine();
  Write(u"VALUES ");
  const TCVLExprToken* rows = Arg(query, 3);
  for (int32_t i = 0; rows && i < rows->GetNumArguments(); ++i) {
    if (i > 0) Write(u", ");
    BuildExpr(Arg(rows, i));
  }
}

void TCVLExprBuilder::BuildUpdate(const TCVLExprToken* Statement) {
  const TCVLExprToken* query = Arg(Statement, 0);
  NewLine();
  Write(u"UPDATE ");
  BuildToken(Arg(Arg(query, 6), 0));
  NewLine();
  Write(u"SET ");
  const TCVLExprToken* targets = Arg(query, 2);
  const TCVLExprToken* values = Arg(query, 3);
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
  if (Arg(query, 7)) BuildQueryWhere(Arg(query, 6), Arg(query, 7));
}

void TCVLExprBuilder::BuildDelete(const TCVLExprToken* Statement) {
  const TCVLExprToken* query = Arg(Statement, 0);
  NewLine();
  Write(u"DELETE FROM ");
  BuildToken(Arg(Arg(query, 6), 0));
  if (Arg(query, 7)) BuildQueryWhere(Arg(query, 6), Arg(query, 7));
}

}  // namespace cvl
