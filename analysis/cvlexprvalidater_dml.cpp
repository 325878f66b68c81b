// INSERT, UPDATE and DELETE, whose statement holds a query-shaped node:
// the target table, the columns and values, the WHERE conditions moved to
// the target; and the unlock walk of every statement.
#include "analysis/cvlexprcompiled.h"
#include "analysis/cvlexprvalidater.h"
#include "analysis/internal/cvlscopedvalue.h"
#include "analysis/internal/cvltokenslots.h"

namespace cvl {

using analysis::ArgumentOf;

namespace {

// Checks the three write statements against their target table, and later ends the catalog read
// that the check began. Each validator binds the table first and then validates columns and
// values, pairing them by list position to compare types; UPDATE and DELETE finish with their
// WHERE conditions. A write statement without a query node is passed over in both phases. The
// unlock walk visits the conditions kept at the table as well as those in the WHERE clause, and
// for CREATE and ALTER it goes to the routine or query inside.
constexpr std::u16string_view kValueCountMismatch =
    u"the number of INSERT values does not match the number of columns";

// The result can be null: BindDmlTable reports that as an error, while UnlockDmlTable takes it as
// nothing to do.
TCVLExprToken* DmlTable(const TCVLExprToken* Query) {
  return ArgumentOf(ArgumentOf(Query, kDmlTable), 0);
}

// Calls Visit for each item of a list clause.
template <typename TVisit>
void ForEachItem(const TCVLExprToken* List, TVisit&& Visit) {
  // A null item is skipped but still counts in i, so callers can pair two lists by position: for
  // a, null, c the visits get 0 and 2.
  for (int32_t i = 0; List != nullptr && i < List->GetNumArguments(); ++i)
    if (TCVLExprToken* item = List->GetArgumentTokens(i)) Visit(item, i);
}

}  // namespace

void TCVLExprValidater::BindDmlTable(TCVLExprToken* Query) {
  TCVLExprToken* params = ArgumentOf(Query, analysis::kQueryParamListSlot);
  if (params != nullptr && params->GetPosition() == -1) params->SetPosition(0);
  TCVLExprToken* table = DmlTable(Query);
  if (table == nullptr) ExpectedExpression(Query, u"table name");
  // The catalog read is opened before the name is bound, and UnlockDmlTable closes it. From here
  // on table must not be null, so the code relies on ExpectedExpression not returning.
  Expr().BeginReadTokenCatalog(table);
  BindReference(table, ttTABLEREF);
}

void TCVLExprValidater::ValidateINSERT(TCVLExprToken* Statement) {
  TCVLExprToken* query = ArgumentOf(Statement, kDmlQuery);
  if (query == nullptr) return;
  BindDmlTable(query);
  TCVLExprToken* columns = ArgumentOf(query, kDmlColumns);
  if (columns == nullptr) return;
  // An INSERT that names no columns has its empty list filled first, so that ValidateInsertValues
  // can count and compare both forms alike.
  if (columns->GetNumArguments() == 0)
    Expr().ExpandAllInsertColumns(DmlTable(query), columns);
  else
    ForEachItem(columns, [this](TCVLExprToken* column, int32_t) { ValidateNextToken(column); });
  ValidateInsertValues(query, columns);
}

// Placeholders among the VALUES are declared as input-output parameters.
void TCVLExprValidater::ValidateInsertValues(TCVLExprToken* Query, TCVLExprToken* Columns) {
  const int32_t count = Columns->GetNumArguments();
  if (TCVLExprToken* source = ArgumentOf(Query, kDmlSource)) {
    // The source is validated first because the checks below need the types of its select list.
    ValidateQuery(source);
    TCVLExprToken* selectList = ArgumentOf(source, analysis::kQuerySelectListSlot);
    if (GetSelectColumnCount(selectList) != count)
      InvalidToken(selectList != nullptr ? selectList : source, std::u16string(kValueCountMismatch));
    int32_t index = 0;
    // Only visible columns advance index; the position from ForEachItem would count hidden ones
    // too. With a, a hidden h and b selected, a is compared with target column 0 and b with column
    // 1.
    ForEachItem(selectList, [&](TCVLExprToken* column, int32_t) {
      if (!column->GetHidden()) CheckArgumentTypes(column, Columns->GetArgumentTokens(index++));
    });
    return;
  }
  // Set only after the source branch has returned, so it applies to the VALUES rows and not to a
  // source query.
  const analysis::TScopedValue kind(FState.ParamOperator, toINPUTOUTPUT);
  ForEachItem(ArgumentOf(Query, kDmlValues), [&](TCVLExprToken* row, int32_t) {
    CheckTokenType(row, {ttROWVALUE});
    ValidateNextToken(row);
    // Each row is counted on its own: with three columns, a row of two values fails even if the
    // row before it had three. Testing before the pairing keeps i within Columns.
    if (row->GetNumArguments() != count) InvalidToken(row, std::u16string(kValueCountMismatch));
    ForEachItem(row, [&](TCVLExprToken* value, int32_t i) {
      if (TCVLExprToken* column = Columns->GetArgumentTokens(i)) CheckArgumentTypes(value, column);
    });
  });
}

void TCVLExprValidater::ValidateUPDATE(TCVLExprToken* Statement) {
  TCVLExprToken* query = ArgumentOf(Statement, kDmlQuery);
  if (query == nullptr) return;
  BindDmlTable(query);
  TCVLExprToken* targets = ArgumentOf(query, kDmlColumns);
  // Targets go first so that their types are known when the values are compared with them. A
  // target is either one column or a row value made up of columns.
  ForEachItem(targets, [this](TCVLExprToken* target, int32_t) {
    ValidateNextToken(target);
    if (target->GetTokenType() == ttROWVALUE)
      CheckRowValueTokenTypes(target, {ttCOLUMNREF});
    else
      CheckTokenType(target, {ttCOLUMNREF});
  });
  ForEachItem(ArgumentOf(query, kDmlValues), [&](TCVLExprToken* value, int32_t i) {
    ValidateNextToken(value);
    if (TCVLExprToken* target = ArgumentOf(targets, i)) CheckArgumentTypes(value, target);
  });
  ValidateQueryWhere(query);
  // Comes after ValidateQueryWhere so that the conditions are already checked when they move.
  ConsolidateWhere(query);
}

void TCVLExprValidater::ValidateDELETE(TCVLExprToken* Statement) {
  TCVLExprToken* query = ArgumentOf(Statement, kDmlQuery);
  if (query == nullptr) return;
  BindDmlTable(query);
  ValidateQueryWhere(query);
  ConsolidateWhere(query);
}

// ---- Unlocking ----

void TCVLExprValidater::UnlockDmlTable(TCVLExprToken* Query) {
  TCVLExprToken* table = DmlTable(Query);
  // BindDmlTable never opens a catalog read without a table, so there is none to end.
  if (table == nullptr) return;
  const auto unlock = [this](TCVLExprToken* condition, int32_t) { UnlockNextToken(condition); };
  ForEachItem(ArgumentOf(table, analysis::kTableConditionsSlot), unlock);
  // Each join entry is itself a list of conditions, hence the inner loop.
  ForEachItem(ArgumentOf(table, analysis::kTableJoinsSlot),
              [&](TCVLExprToken* join, int32_t) { ForEachItem(join, unlock); });
  Expr().EndReadTokenCatalog(table);
}

void TCVLExprValidater::UnlockStatement(TCVLExprToken* Statement) {
  const auto unlock = [this](TCVLExprToken* token, int32_t) { UnlockNextToken(token); };
  TCVLExprToken* query = ArgumentOf(Statement, kDmlQuery);
  switch (Statement->GetTokenOperator()) {
    case toCREATE:
    case toALTER:
      switch (Statement->GetTokenID()) {
        case kKindTrigger:
          // A trigger has a condition besides its routine, so it unlocks that first and then
          // shares the routine step below.
          UnlockNextToken(ArgumentOf(ArgumentOf(Statement, kTriggerCondition), kWhereCondition));
          [[fallthrough]];
        case kKindFunction:
        case kKindJob:
        case kKindProcedure:
          if (TCVLExprToken* routine = ArgumentOf(Statement, kObjectName)) UnlockRoutine(routine);
          break;
        case kKindTable:
          UnlockQuery(ArgumentOf(ArgumentOf(Statement, kTableDefAs), kTableAsQuery));
          break;
        case kKindView:
          UnlockQuery(ArgumentOf(Statement, kViewQuery));
          break;
        default:
          break;
      }
      break;
    case toDELETE:
      if (query == nullptr) break;
      UnlockDmlTable(query);
      ForEachItem(ArgumentOf(query, kDmlWhere), unlock);
      break;
    case toINSERT:
      if (query == nullptr) break;
      UnlockDmlTable(query);
      // Follows the same choice as ValidateInsertValues: a source query, if present, takes the
      // place of the VALUES rows.
      if (TCVLExprToken* source = ArgumentOf(query, kDmlSource))
        UnlockQuery(source);
      else
        ForEachItem(ArgumentOf(query, kDmlValues), unlock);
      break;
    case toUPDATE:
      if (query == nullptr) break;
      UnlockDmlTable(query);
      ForEachItem(ArgumentOf(query, kDmlValues), unlock);
      ForEachItem(ArgumentOf(query, kDmlWhere), unlock);
      break;
    default:
      break;
  }
}

}  // namespace cvl
