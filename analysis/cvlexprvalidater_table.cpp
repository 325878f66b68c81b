// CREATE and ALTER TABLE: the query of CREATE TABLE ... AS, the literal
// clauses of column and constraint definitions and of the table's options.
// The expressions of defaults, generated and computed columns and check
// constraints are compiled by their catalog objects, not here.
#include "analysis/cvlexprvalidater.h"
#include "analysis/internal/cvltokenslots.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlnumtext.h"

namespace cvl {

using analysis::ArgumentOf;

namespace {

// Error codes up to this one less belong to the engine.
constexpr int32_t kFirstUserErrorCode = 10000;

}  // namespace

void TCVLExprValidater::ValidateTableAsQuery(TCVLExprToken* Statement) {
  TCVLExprToken* query = ArgumentOf(ArgumentOf(Statement, kTableDefAs), kTableAsQuery);
  if (query == nullptr) return;
  ValidateQuery(query);
  // The query stands below the statement's clause, yet it is the
  // statement's own query: all its rows fill the table, none is read as a
  // sub-query's value.
  if (query->GetTokenOperator() == toUNCORRELATED) query->SetTokenOperator(toNONE);
  const TCVLExprToken* elements = ArgumentOf(Statement, kTableDefElements);
  const int32_t defined = elements != nullptr ? elements->GetNumArguments() : 0;
  TCVLExprToken* selectList = ArgumentOf(query, analysis::kQuerySelectListSlot);
  if (defined > 0 && defined != GetSelectColumnCount(selectList)) {
    TCVLExprToken* first = ArgumentOf(selectList, 0);
    InvalidToken(first != nullptr ? first : query,
                 u"the number of query columns does not match the number of defined columns for the table");
  }
}

void TCVLExprValidater::CheckErrorClause(TCVLExprToken* Clause) {
  if (TCVLExprToken* code = ArgumentOf(Clause, kErrorCode)) {
    CheckLiteral(code, &TCVLExprValidater::CheckIntegerTypes);
    if (StringToLargeInt(code->GetTokenConstant()) < kFirstUserErrorCode)
      InvalidToken(code, FormatString(u"an invalid error code was specified, the error code must be greater "
                                      u"than or equal to %s",
                                      {IntToString(kFirstUserErrorCode)}));
  }
  CheckLiteral(ArgumentOf(Clause, kErrorMessage), &TCVLExprValidater::CheckStringTypes);
}

// An ADD, or an ALTER ... AS that defines the column anew.
void TCVLExprValidater::ValidateTableColumn(TCVLExprToken* Column) {
  using V = TCVLExprValidater;
  TCVLExprToken* type = ArgumentOf(Column, kColumnType);
  if (type != nullptr) {
    ValidateDataType(type);
    Column->AssignType(*type);
  }
  CheckLiteral(ArgumentOf(ArgumentOf(Column, kColumnCompression), kClauseValue), &V::CheckIntegerTypes);
  const TCVLExprToken* value = ArgumentOf(Column, kColumnValue);
  if (value != nullptr &&
      (value->GetTokenOperator() == toIDENTITY || value->GetTokenOperator() == toDEFAULTIDENTITY)) {
    if (type != nullptr) CheckIntegerTypes(Column);
    CheckLiteral(ArgumentOf(value, kIdentityStart), &V::CheckIntegerTypes);
    CheckLiteral(ArgumentOf(value, kIdentityIncrement), &V::CheckIntegerTypes);
  }
  CheckErrorClause(ArgumentOf(Column, kColumnNotNull));
  const TCVLExprToken* constraints = ArgumentOf(Column, kColumnConstraints);
  for (int32_t i = 0; constraints != nullptr && i < constraints->GetNumArguments(); ++i)
    if (TCVLExprToken* constraint = constraints->GetArgumentTokens(i)) ValidateTableConstraint(constraint);
  CheckLiteral(ArgumentOf(Column, kColumnDescription), &V::CheckStringTypes);
  CheckLiteral(ArgumentOf(Column, kColumnPosition), &V::CheckIntegerTypes);
}

void TCVLExprValidater::ValidateTableConstraint(TCVLExprToken* Constraint) {
  CheckErrorClause(ArgumentOf(Constraint, kConstraintError));
  CheckLiteral(ArgumentOf(Constraint, kConstraintDescription), &TCVLExprValidater::CheckStringTypes);
}

void TCVLExprValidater::ValidateTableOperations(TCVLExprToken* Statement) {
  using V = TCVLExprValidater;
  const TCVLExprToken* elements = ArgumentOf(Statement, kTableDefElements);
  for (int32_t i = 0; elements != nullptr && i < elements->GetNumArguments(); ++i) {
    const TCVLExprToken* element = elements->GetArgumentTokens(i);
    TCVLExprToken* object = ArgumentOf(element, kElementObject);
    if (object == nullptr) continue;
    const TCVLTokenOperator action = element->GetTokenOperator();
    if (action != toADD && action != toALTER) continue;  // RENAME and DROP
    const TCVLTokenType kind = object->GetTokenType();
    const TCVLTokenOperator change = object->GetTokenOperator();
    // A column's operation names its one change, a constraint's its kind
    // unless it only sets the description. LIKE tables pass.
    if (kind == ttCOLUMN && change == toNONE) {
      ValidateTableColumn(object);
      continue;
    }
    if (kind == ttCONSTRAINT && change != toSETDESC) {
      ValidateTableConstraint(object);
      continue;
    }
    if (kind == ttCOLUMN && change == toMOVECOLUMN)
      CheckLiteral(ArgumentOf(object, kColumnPosition), &V::CheckIntegerTypes, true, object);
    else if (kind == ttCOLUMN && change == toRESTARTIDENTITY)
      CheckLiteral(ArgumentOf(object, kColumnRestart), &V::CheckIntegerTypes);
    else if (kind == ttCOLUMN && change == toSETDESC)
      CheckLiteral(ArgumentOf(object, kColumnDescription), &V::CheckStringTypes);
    else if (kind == ttCONSTRAINT && change == toSETDESC)
      CheckLiteral(ArgumentOf(object, kConstraintNewDescription), &V::CheckStringTypes);
  }
}

void TCVLExprValidater::ValidateTableExtensions(TCVLExprToken* Statement) {
  using V = TCVLExprValidater;
  CheckLiteral(ArgumentOf(Statement, kTableDefDescription), &V::CheckStringTypes);
  CheckLiteral(ArgumentOf(Statement, kTableDefVersion), &V::CheckNumericTypes);
  for (int32_t slot : {kTableDefIndexPageSize, kTableDefBlobBlockSize, kTableDefPublishBlockSize,
                       kTableDefPublishCompression, kTableDefMaxRowBuffer, kTableDefMaxIndexBuffer,
                       kTableDefMaxBlobBuffer, kTableDefMaxPublishBuffer})
    CheckLiteral(ArgumentOf(Statement, slot), &V::CheckIntegerTypes);
  CheckLiteral(ArgumentOf(Statement, kTableDefAttributes), &V::CheckStringTypes);
}

}  // namespace cvl
