// Query validation: the order of the steps, the select list, INTO, WHERE,
// set operations, the hints and the unlock walk of a query. The FROM list
// and condition placement are in cvlexprvalidater_query_from.cpp, select
// columns, GROUP BY, HAVING and ORDER BY in cvlexprvalidater_query_group.cpp.
#include "analysis/cvlexprcompiled.h"
#include "analysis/cvlexprvalidater.h"
#include "analysis/internal/cvlscopedvalue.h"
#include "analysis/internal/cvltokenslots.h"
#include "analysis/internal/cvltypesets.h"
#include "foundation/cvltype.h"
#include "sql/cvlexprops.h"

namespace cvl {

using analysis::ArgumentOf;

namespace {

// Longest character or bytes select column; a longer one is a large object.
constexpr int32_t kMaxSelectColumnLength = 1024;

// The clause hangs on the later member, so the first query of a set operation answers toNONE.
TCVLTokenOperator SetOperationOf(const TCVLExprToken* Query) {
  const TCVLExprToken* clause = ArgumentOf(Query, analysis::kQuerySetOperationSlot);
  return clause != nullptr ? clause->GetTokenOperator() : toNONE;
}

// The select columns of a list that are not hidden, in order.
std::vector<TCVLExprToken*> VisibleColumns(const TCVLExprToken* SelectList) {
  std::vector<TCVLExprToken*> columns;
  for (int32_t i = 0; SelectList != nullptr && i < SelectList->GetNumArguments(); ++i) {
    TCVLExprToken* column = SelectList->GetArgumentTokens(i);
    if (column != nullptr && !column->GetHidden()) columns.push_back(column);
  }
  return columns;
}

// A character or bytes select column of unknown length gets a length; one
// too long for a row becomes a large object.
void ApplyLengthRules(TCVLExprToken* Expression) {
  // The type is copied before any change because the subtype chosen below depends on the old one.
  // A character column of length 1024 is left alone; one of 1025 becomes a blob with subtype CLOB,
  // and a bytes column of that length a blob without subtype.
  const int32_t dataType = Expression->GetDataType();
  if (dataType != kTypeChar && dataType != kTypeBytes) return;
  if (Expression->GetLength() == 0) {
    Expression->SetLength(analysis::kUnknownSelectColumnLength);
  } else if (Expression->GetLength() > kMaxSelectColumnLength) {
    Expression->SetDataType(kTypeBlob);
    Expression->SetSubType(dataType == kTypeChar ? kSubTypeCLOB : kSubTypeNone);
  }
}

}  // namespace

void TCVLExprValidater::ValidateQuery(TCVLExprToken* Query) {
  // The parameter list belongs to the outermost query, so nested queries add their placeholders to
  // the same list. A null answer means that this query is itself the outermost.
  TCVLExprToken* outer = GetOuterQueryToken(Query);
  if (outer == nullptr) outer = Query;
  const TCVLExprToken* upper = Query->GetUpperToken();
  // This mark must be set before any name is bound: SetColumnSourceToken overwrites it with
  // toCORRELATED when a column is searched for in the query around this one. Derived tables and
  // later members of a set operation do not get it.
  if (Query->GetTokenOperator() == toNONE && SetOperationOf(Query) == toNONE && upper != nullptr &&
      upper->GetTokenOperator() != toDERIVED)
    Query->SetTokenOperator(toUNCORRELATED);
  // The list's position is where the next placeholder goes. A position of -1 marks a list not yet
  // begun and becomes 0, while a nested query carries on from the position it finds.
  TCVLExprToken* params = ArgumentOf(outer, analysis::kQueryParamListSlot);
  if (params != nullptr && params->GetPosition() == -1) params->SetPosition(0);
  const int32_t start = params != nullptr ? params->GetPosition() : 0;

  // The FROM list comes first because column references are matched against its tables and "*" is
  // expanded from them.
  if (ArgumentOf(Query, analysis::kQueryFromSlot) != nullptr) ValidateQueryFrom(Query);

  // The select list is validated after the FROM list but its placeholders
  // stand before the FROM list's, as in the text.
  const int32_t saved = params != nullptr ? params->GetPosition() : 0;
  const int32_t declaredBefore = params != nullptr ? params->GetNumArguments() : 0;
  if (params != nullptr) params->SetPosition(start);
  const TSelectFacts facts = ValidateQuerySelectList(Query);
  // INTO is validated while the position is still the one set back for the select list, so its
  // placeholders also land ahead of those of the FROM list.
  ValidateQueryInto(Query);
  // Moves the position past everything inserted so far. If the FROM list left it at 2 with 2
  // placeholders in the list and the select list then added 1, the result is 2 + 3 - 2 = 3, the
  // end of the list.
  if (params != nullptr) params->SetPosition(saved + params->GetNumArguments() - declaredBefore);

  ValidateQueryWhere(Query);
  ReduceJoins(Query);
  ConsolidateWhere(Query);

  // A later member of a set operation gets the columns the common ORDER BY
  // needs.
  if (SetOperationOf(Query) != toNONE) {
    // The ORDER BY is taken from the query this member is merged into. That query validates its
    // members before its own ORDER BY, so the expressions read here have not yet been through that
    // step.
    const TCVLExprToken* order = ArgumentOf(GetMergeParentQueryToken(Query), analysis::kQueryOrderBySlot);
    for (int32_t i = 0; order != nullptr && i < order->GetNumArguments(); ++i)
      if (TCVLExprToken* expression = ArgumentOf(order->GetArgumentTokens(i), analysis::kItemExprSlot))
        SetSelectColumnSourceToken(Query, expression, true, false, true);
  }
  ValidateQueryGroupBy(Query);
  ValidateQueryHaving(Query, facts);
  // Runs the whole of ValidateQuery on the next member, which does the same with its own. In A
  // UNION B UNION C, C is merged into B before B is compared with A.
  ValidateQuerySetOperation(Query);
  AddImplicitOrderBy(Query, facts);
  ValidateQueryOrderBy(Query, facts);

  // Hidden columns may have been added since the select list was checked.
  CheckSelectAggregates(Query);
  TCVLExprToken* selectList = ArgumentOf(Query, analysis::kQuerySelectListSlot);
  for (int32_t i = 0; selectList != nullptr && i < selectList->GetNumArguments(); ++i) {
    TCVLExprToken* expression = ArgumentOf(selectList->GetArgumentTokens(i), analysis::kSelectColumnExprSlot);
    if (expression == nullptr) continue;
    // Asked once before the expression is reduced, so that the reduction and the check after it
    // work from the same answer.
    const bool aggregates = ContainsAggregates(expression);
    ReduceSelectColumn(Query, expression, aggregates, aggregates);
    if (aggregates) CheckResultRowQueries(Query, expression);
  }
  ValidateQueryHints(Query);
}

// Works in two passes. The first validates the expressions and expands "*", the second checks the
// columns of the finished list, so that columns put in place of "*" are checked as well.
TCVLExprValidater::TSelectFacts TCVLExprValidater::ValidateQuerySelectList(TCVLExprToken* Query) {
  TCVLExprToken* selectList = ArgumentOf(Query, analysis::kQuerySelectListSlot);
  if (selectList == nullptr || selectList->GetNumArguments() == 0)
    ExpectedExpression(selectList != nullptr ? selectList : Query, u"column expression");
  const bool hasFrom = ArgumentOf(Query, analysis::kQueryFromSlot) != nullptr;
  // The length is read again each time: "*" is replaced by the columns it
  // stands for.
  for (int32_t i = 0; i < selectList->GetNumArguments();) {
    TCVLExprToken* column = selectList->GetArgumentTokens(i);
    TCVLExprToken* expression = ArgumentOf(column, analysis::kSelectColumnExprSlot);
    if (expression == nullptr) {
      ExpectedExpression(column != nullptr ? column : selectList, u"column expression");
    }
    // The position is the index in the list as expanded so far. In a list of "*" and x, where "*"
    // becomes three columns, x gets position 3.
    column->SetPosition(i);
    ValidateNextToken(expression);
    if (expression->GetTokenType() == ttCOLUMNREF && expression->GetName() == u"*") {
      if (!hasFrom) InvalidToken(expression, u"FROM clause required for any column references");
      // SetColumnSourceToken matches an unqualified "*" with the first table it meets, so the
      // token's source would stand for that table alone. Null is passed instead; a qualified "*"
      // passes the table it names.
      TCVLExprToken* table = expression->GetSourceName().empty() ? nullptr : expression->GetSourceToken();
      // A catalog replaces "*" by the columns it stands for (perhaps none)
      // and leaves index past them; a contract that expands nothing leaves
      // "*" where it is and the list as long as it was.
      const int32_t count = selectList->GetNumArguments();
      int32_t index = i;
      Expr().ExpandAllSelectColumns(Query, table, column, index);
      // Both tests are needed. Replacing "*" by one column leaves the count unchanged but moves
      // index on; replacing it by none leaves index at i but shortens the list, and i must then
      // stay put because the next column has moved into its place.
      const bool expanded = index != i || selectList->GetNumArguments() != count;
      i = expanded ? index : i + 1;
      continue;
    }
    ApplyLengthRules(expression);
    ++i;
  }
  for (int32_t i = 0; i < selectList->GetNumArguments(); ++i)
    if (TCVLExprToken* column = selectList->GetArgumentTokens(i)) ValidateSelectColumn(Query, column);
  const TSelectFacts facts = CheckSelectAggregates(Query);
  // A query with a single column takes on that column's type, which lets it stand as an operand in
  // an expression.
  if (selectList->GetNumArguments() == 1) Query->AssignType(*selectList->GetArgumentTokens(0));
  return facts;
}

void TCVLExprValidater::ValidateQueryInto(TCVLExprToken* Query) {
  TCVLExprToken* into = ArgumentOf(Query, analysis::kQueryIntoSlot);
  if (into == nullptr) return;
  // The whole list is counted, hidden columns included. The comparison holds because ValidateQuery
  // calls this before the grouping and ordering steps, which may add hidden columns.
  const TCVLExprToken* selectList = ArgumentOf(Query, analysis::kQuerySelectListSlot);
  if (selectList == nullptr || into->GetNumArguments() != selectList->GetNumArguments())
    InvalidToken(into, u"the number of SELECT column must match the number of INTO clause parameters");
  const analysis::TScopedValue output(FState.ParamOperator, toOUTPUT);
  for (int32_t i = 0; i < into->GetNumArguments(); ++i) {
    TCVLExprToken* item = into->GetArgumentTokens(i);
    if (item == nullptr) continue;
    ValidateNextToken(item);
    CheckTokenType(item, {ttDYNPARAMREF});
    // The type travels from the select column to the parameter's declaration and from there to the
    // INTO item, so the declaration must be typed before AssignSourceType reads it.
    if (TCVLExprToken* declaration = item->GetSourceToken())
      declaration->AssignType(*selectList->GetArgumentTokens(i));
    AssignSourceType(item);
  }
}

void TCVLExprValidater::ValidateQueryWhere(TCVLExprToken* Query) {
  TCVLExprToken* where = ArgumentOf(Query, analysis::kQueryWhereSlot);
  if (where == nullptr) return;
  {
    // The inner block limits the flag to the validation of the conditions; ReduceWhere runs after
    // it has ended.
    const analysis::TScopedValue transform(FState.TransformBooleans, true);
    for (int32_t i = 0; i < where->GetNumArguments(); ++i) {
      TCVLExprToken* condition = where->GetArgumentTokens(i);
      if (condition == nullptr) continue;
      ValidateNextToken(condition);
      // The condition must prove boolean before RemoveNots rewrites it. The result is stored back
      // in the same slot, as it may be a different token from the one passed in.
      CheckTypes(condition, {kTypeBoolean}, analysis::kNoSubType);
      where->SetArgument(i, RemoveNots(condition, false));
    }
  }
  ReduceWhere(Query);
}

void TCVLExprValidater::ValidateQuerySetOperation(TCVLExprToken* Query) {
  TCVLExprToken* member = ArgumentOf(Query, analysis::kQueryNextMemberSlot);
  if (member == nullptr) return;
  ValidateQuery(member);
  const TCVLExprToken* ownList = ArgumentOf(Query, analysis::kQuerySelectListSlot);
  const TCVLExprToken* memberList = ArgumentOf(member, analysis::kQuerySelectListSlot);
  // Hidden columns are left out on both sides, so a column added only for sorting neither upsets
  // the count nor shifts the pairing.
  const std::vector<TCVLExprToken*> own = VisibleColumns(ownList);
  const std::vector<TCVLExprToken*> theirs = VisibleColumns(memberList);
  if (own.size() != theirs.size())
    InvalidToken(theirs.empty() ? member : theirs.front(), u"column counts do not match");
  // The operator is read from the member, since Query's own clause would describe how Query is
  // joined to the query before it.
  const TCVLTokenOperator operation = SetOperationOf(member);
  // These three operators have to compare rows with one another, so no column on either side may
  // be a large object. With other operators only the DISTINCT check at the end of the loop can
  // refuse one.
  const bool distinctRows = operation == toUNION || operation == toINTERSECT || operation == toEXCEPT;
  for (size_t i = 0; i < own.size(); ++i) {
    CheckArgumentTypes(theirs[i], own[i]);
    if (distinctRows) {
      CheckNonBlobTypes(theirs[i]);
      CheckNonBlobTypes(own[i]);
    }
    CheckTypePromotion(own[i], theirs[i]);
    // An aggregate that is its column's whole expression accumulates in the
    // column's value: it takes the type the column now has.
    TCVLExprToken* expression = ArgumentOf(own[i], analysis::kSelectColumnExprSlot);
    if (expression != nullptr && expression->GetTokenType() == ttFUNCREF &&
        IsAggregateOperator(expression->GetTokenOperator()))
      expression->AssignType(*own[i]);
    // DISTINCT is checked after the promotion, because the column may have taken a new type from
    // the member by then.
    if (ownList->GetTokenOperator() == toDISTINCT) CheckNonBlobTypes(own[i]);
  }
}

void TCVLExprValidater::ValidateQueryHints(TCVLExprToken* Query) {
  for (int32_t i = analysis::kQueryFirstHintSlot; i < Query->GetNumArguments(); ++i) {
    TCVLExprToken* hint = Query->GetArgumentTokens(i);
    if (hint == nullptr) continue;
    // This hint takes only a constant integer; unlike the bounds of a range, it may not be a
    // parameter.
    if (hint->GetTokenOperator() == toJOININDEXTHRESHHOLD) {
      TCVLExprToken* value = ArgumentOf(hint, analysis::kHintValueSlot);
      if (value == nullptr) continue;
      ValidateNextToken(value);
      CheckTokenType(value, {ttCONST});
      CheckIntegerTypes(value);
    } else if (hint->GetTokenOperator() == toRANGE) {
      for (const int32_t slot : {analysis::kHintValueSlot, analysis::kHintRangeEndSlot}) {
        TCVLExprToken* bound = ArgumentOf(hint, slot);
        if (bound == nullptr) continue;
        ValidateNextToken(bound);
        CheckTokenType(bound, {ttCONST, ttDYNPARAMREF});
        if (bound->GetTokenType() == ttDYNPARAMREF) {
          // A parameter as a bound has no type of its own to check. A temporary token lends it the
          // integer type first, so that CheckIntegerTypes below judges a typed token.
          TCVLExprToken integer;
          integer.SetDataType(kTypeInteger);
          AssignParamType(bound, integer);
        }
        CheckIntegerTypes(bound);
      }
    }
  }
}

// Decides by the query's surroundings and not by its columns. A query under EXISTS, IN or NOT IN,
// a derived table, a later set member and a query directly within CREATE or INSERT are not scalar;
// in a = (SELECT ...) inside a WHERE clause the query is.
bool TCVLExprValidater::IsScalarQuery(const TCVLExprToken* Query) const {
  if (SetOperationOf(Query) != toNONE) return false;
  const TCVLExprToken* upper = Query->GetUpperToken();
  if (upper == nullptr) return false;
  const TCVLTokenOperator op = upper->GetTokenOperator();
  if (op == toEXISTS || op == toIN || op == toNOTIN || op == toDERIVED) return false;
  const TCVLExprToken* statement = upper->GetUpperToken();
  return statement != nullptr && statement->GetTokenOperator() != toCREATE &&
         statement->GetTokenOperator() != toINSERT;
}

// The answer can be smaller than the list's number of arguments, so it must not be used as a bound
// for indexing the list.
int32_t TCVLExprValidater::GetSelectColumnCount(const TCVLExprToken* SelectList) {
  return static_cast<int32_t>(VisibleColumns(SelectList).size());
}

// ---- Unlocking ----

void TCVLExprValidater::UnlockQuery(TCVLExprToken* Query) {
  // Null ends the recursion, so the optional next member and derived query can be passed on
  // without a test.
  if (Query == nullptr) return;
  const auto unlockArguments = [this](const TCVLExprToken* List) {
    for (int32_t i = 0; List != nullptr && i < List->GetNumArguments(); ++i)
      UnlockNextToken(List->GetArgumentTokens(i));
  };
  const TCVLExprToken* selectList = ArgumentOf(Query, analysis::kQuerySelectListSlot);
  for (int32_t i = 0; selectList != nullptr && i < selectList->GetNumArguments(); ++i)
    UnlockNextToken(ArgumentOf(selectList->GetArgumentTokens(i), analysis::kSelectColumnExprSlot));
  const TCVLExprToken* from = ArgumentOf(Query, analysis::kQueryFromSlot);
  for (int32_t i = 0; from != nullptr && i < from->GetNumArguments(); ++i) {
    TCVLExprToken* table = from->GetArgumentTokens(i);
    if (table == nullptr) continue;
    unlockArguments(ArgumentOf(table, analysis::kTableConditionsSlot));
    const TCVLExprToken* joins = ArgumentOf(table, analysis::kTableJoinsSlot);
    for (int32_t k = 0; joins != nullptr && k < joins->GetNumArguments(); ++k)
      unlockArguments(joins->GetArgumentTokens(k));
    // A derived table's query is walked before EndReadTokenCatalog is called for the table, and
    // the call is made for derived and plain tables alike.
    if (table->GetTokenOperator() == toDERIVED)
      UnlockQuery(ArgumentOf(table, analysis::kTableDerivedQuerySlot));
    Expr().EndReadTokenCatalog(table);
  }
  unlockArguments(ArgumentOf(Query, analysis::kQueryWhereSlot));
  // Each member hands on to the next, so one call on the first query covers the whole set
  // operation.
  UnlockQuery(ArgumentOf(Query, analysis::kQueryNextMemberSlot));
}

}  // namespace cvl
