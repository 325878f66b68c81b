// Query validation: select columns. Their names, the hidden columns that
// GROUP BY, ORDER BY, HAVING and aggregates add, the references that stand
// for select columns, and the moving of aggregates into columns of their
// own.
#include <vector>

#include "analysis/cvlexprcompiled.h"
#include "analysis/cvlexprvalidater.h"
#include "analysis/internal/cvlscopedvalue.h"
#include "analysis/internal/cvltokenslots.h"
#include "analysis/internal/cvltypesets.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstring.h"
#include "sql/cvlexprops.h"

namespace cvl {

using analysis::ArgumentOf;

namespace {

// The name of the hidden row identifier, which no select column may take.
constexpr std::u16string_view kRowIDName = u"__RowID";

bool IsAggregate(const TCVLExprToken* Token) {
  return Token != nullptr && Token->GetTokenType() == ttFUNCREF &&
         IsAggregateOperator(Token->GetTokenOperator());
}

// The words that name the column of an aggregate.
std::u16string_view AggregateWords(TCVLTokenOperator Op) {
  switch (Op) {
    case toSUM:
      return u"SUM of";
    case toSUMSQUARE:
      return u"SUM SQUARES of";
    case toRUNSUM:
      return u"RUNSUM of";
    case toMIN:
      return u"MIN of";
    case toMAX:
      return u"MAX of";
    case toAVG:
      return u"AVG of";
    case toSTDDEV:
      return u"STDDEV of";
    case toCOUNT:
      return u"COUNT of";
    default:
      return u"LIST of";
  }
}

// Whether Token stands in a select column of its own query.
bool InSelectColumn(const TCVLExprToken* Token) {
  for (const TCVLExprToken* p = Token->GetUpperToken(); p != nullptr; p = p->GetUpperToken()) {
    if (p->GetTokenType() == ttSELECTCOLUMN) return true;
    if (p->GetTokenType() == ttQUERY) return false;
  }
  return false;
}

// IN or NOT IN over a sub-query (its one item).
bool IsQueryIn(const TCVLExprToken* Token) {
  if (Token->GetTokenType() != ttEXTBINARY ||
      (Token->GetTokenOperator() != toIN && Token->GetTokenOperator() != toNOTIN) ||
      Token->GetNumArguments() != analysis::kFirstListItemSlot + 1)
    return false;
  const TCVLExprToken* item = Token->GetArgumentTokens(analysis::kFirstListItemSlot);
  return item != nullptr && item->GetTokenType() == ttQUERY &&
         Token->GetArgumentTokens(analysis::kTestedValueSlot) != nullptr;
}

bool IsColumnReference(const TCVLExprToken* Token) {
  return Token != nullptr &&
         (Token->GetTokenType() == ttCOLUMNREF || Token->GetTokenType() == ttROWCOLUMNREF);
}

}  // namespace

std::u16string TCVLExprValidater::SelectColumnName(const TCVLExprToken* Expression) {
  if (IsAggregate(Expression)) {
    const TCVLExprToken* argument = ArgumentOf(Expression, analysis::kFunctionArgumentSlot);
    std::u16string name(AggregateWords(Expression->GetTokenOperator()));
    if (argument != nullptr && argument->GetTokenType() == ttCOLUMNREF && argument->GetName() == u"*")
      return name + u" ALL";
    if (IsColumnReference(argument)) return name + u" " + argument->GetName();
    return name + u" Expression";
  }
  if (IsColumnReference(Expression)) return Expression->GetName();
  return u"Expression";
}

void TCVLExprValidater::ValidateSelectColumn(TCVLExprToken* Query, TCVLExprToken* SelectColumn) {
  TCVLExprToken* expression = ArgumentOf(SelectColumn, analysis::kSelectColumnExprSlot);
  if (expression == nullptr) ExpectedExpression(SelectColumn, u"column expression");
  if (SelectColumn->GetCorrelationName().empty())
    SelectColumn->SetCorrelationName(SelectColumnName(expression));

  // A clash with an earlier column or the row identifier appends a counter
  // to the first name, and the comparison starts again.
  const TCVLExprToken* selectList = ArgumentOf(Query, analysis::kQuerySelectListSlot);
  const auto clashes = [&](std::u16string_view Name) {
    if (SameString(Name, kRowIDName)) return true;
    for (int32_t i = 0; selectList != nullptr && i < selectList->GetNumArguments(); ++i) {
      const TCVLExprToken* earlier = selectList->GetArgumentTokens(i);
      if (earlier == SelectColumn) break;
      if (earlier != nullptr && SameString(earlier->GetCorrelationName(), Name)) return true;
    }
    return false;
  };
  if (clashes(SelectColumn->GetCorrelationName())) {
    const std::u16string base = SelectColumn->GetCorrelationName();
    std::u16string name;
    int32_t count = 0;
    do {
      name = base + IntToString(++count);
    } while (clashes(name));
    SelectColumn->SetCorrelationName(std::move(name));
  }
  if (!ValidIdentifier(SelectColumn->GetCorrelationName()))
    InvalidToken(SelectColumn, u"invalid correlation name");

  CheckNullConstantTokenType(expression);
  // A column holds one value: a row value, or a sub-query of several
  // columns, has no type a result column could take.
  if (RowValueTokenType(expression)) InvalidToken(expression, u"row values not allowed");
  if (selectList != nullptr && selectList->GetTokenOperator() == toDISTINCT) CheckNonBlobTypes(expression);
  SelectColumn->AssignType(*expression);
  SelectColumn->AssignPos(*expression);
}

// The copy is validated again (a SUM or COUNT made from an AVG takes its own
// type so), unless it holds a query: a validated query is not validated
// twice and the copy keeps the types it has.
TCVLExprToken* TCVLExprValidater::AddSelectColumn(TCVLExprToken* Query, TCVLExprToken* Token) {
  TCVLExprToken* selectList = ArgumentOf(Query, analysis::kQuerySelectListSlot);
  if (selectList == nullptr) ExpectedExpression(Query, u"column expression");
  auto column = std::make_unique<TCVLExprToken>();
  column->SetTokenType(ttSELECTCOLUMN);
  column->SetHidden(true);
  column->AssignPos(*Token);
  TCVLExprToken* added = column.get();
  selectList->AddArgument(column.release());
  added->SetPosition(selectList->GetNumArguments() - 1);
  TCVLTokenTreePtr copy = CopyTokens(Token);
  ForgetAssignedTokens(copy.get());
  TCVLExprToken* expression = copy.get();
  added->AddArgument(copy.release());
  if (!ContainsQueries(expression)) ValidateNextToken(expression);
  // A hidden column is a column of the result table too: a text of no
  // length ('', LEFT(x, 0)) gets one.
  const int32_t type = expression->GetDataType();
  if ((type == kTypeChar || type == kTypeBytes) && expression->GetLength() == 0)
    expression->SetLength(analysis::kUnknownSelectColumnLength);
  ValidateSelectColumn(Query, added);
  return added;
}

void TCVLExprValidater::SetSelectColumnSourceToken(TCVLExprToken* Query, TCVLExprToken* Token,
                                                   bool MatchNames, bool AllowBlobs, bool CheckOnly) {
  const TCVLExprToken* selectList = ArgumentOf(Query, analysis::kQuerySelectListSlot);
  const auto columnAt = [selectList](int32_t i) { return selectList->GetArgumentTokens(i); };
  const int32_t count = selectList != nullptr ? selectList->GetNumArguments() : 0;
  TCVLExprToken* found = nullptr;
  if (MatchNames && Token->GetTokenType() == ttCOLUMNREF && Token->GetSourceName().empty()) {
    for (int32_t i = 0; i < count && found == nullptr; ++i)
      if (columnAt(i) != nullptr && SameString(Token->GetName(), columnAt(i)->GetCorrelationName()))
        found = columnAt(i);
  }
  if (found == nullptr) {
    // A nested query that was validated already (it is marked) is not
    // validated twice.
    const bool validated = Token->GetTokenType() == ttQUERY && Token->GetTokenOperator() != toNONE;
    if (MatchNames && !validated) ValidateNextToken(Token);
    for (int32_t i = 0; i < count && found == nullptr; ++i)
      if (CompareSelectExpression(ArgumentOf(columnAt(i), analysis::kSelectColumnExprSlot), Token))
        found = columnAt(i);
  }
  if (found != nullptr) {
    if (!CheckOnly) AssignSelectColumnSourceToken(Token, found, AllowBlobs);
    return;
  }
  AssignSelectColumnSourceToken(Token, AddSelectColumn(Query, Token), AllowBlobs);
}

void TCVLExprValidater::AssignSelectColumnSourceToken(TCVLExprToken* Token, TCVLExprToken* SelectColumn,
                                                      bool AllowBlobs) {
  for (TCVLExprToken* child : {Token->GetLeftToken(), Token->GetRightToken()}) {
    TCVLExprToken* freed = child;
    FreeTokens(freed);
  }
  Token->SetLeftToken(nullptr);
  Token->SetRightToken(nullptr);
  for (int32_t i = 0; i < Token->GetNumArguments(); ++i) {
    TCVLExprToken* freed = Token->GetArgumentTokens(i);
    FreeTokens(freed);
  }
  Token->SetNumArguments(0);
  Token->SetTokenType(ttSELECTCOLUMNREF);
  Token->SetTokenOperator(toNONE);
  Token->SetTokenConstant(std::u16string());
  Token->SetSourceName(std::u16string());
  Token->SetSourceToken(SelectColumn);
  Token->AssignType(*SelectColumn);
  if (!AllowBlobs) CheckNonBlobTypes(Token);
}

bool TCVLExprValidater::CompareSelectExpression(const TCVLExprToken* A, const TCVLExprToken* B) {
  // Pairs still to compare; the walk needs no recursion.
  std::vector<std::pair<const TCVLExprToken*, const TCVLExprToken*>> pending{{A, B}};
  while (!pending.empty()) {
    const auto [a, b] = pending.back();
    pending.pop_back();
    if (a == nullptr || b == nullptr) return false;
    if (a->GetTokenType() != b->GetTokenType() || a->GetTokenOperator() != b->GetTokenOperator())
      return false;
    switch (a->GetTokenType()) {
      case ttUNARY:
        pending.emplace_back(a->GetLeftToken(), b->GetLeftToken());
        break;
      case ttBINARY:
        pending.emplace_back(a->GetLeftToken(), b->GetLeftToken());
        pending.emplace_back(a->GetRightToken(), b->GetRightToken());
        break;
      case ttFUNCREF:
        // DISTINCT and ORDERED of an aggregate live in the identifier.
        if (a->GetTokenID() != b->GetTokenID()) return false;
        if (a->GetTokenOperator() == toUDF && !SameString(a->GetName(), b->GetName())) return false;
        [[fallthrough]];
      case ttEXTBINARY:
      case ttROWVALUE:
        if (a->GetNumArguments() != b->GetNumArguments()) return false;
        for (int32_t i = 0; i < a->GetNumArguments(); ++i)
          if (a->GetArgumentTokens(i) != nullptr)
            pending.emplace_back(a->GetArgumentTokens(i), b->GetArgumentTokens(i));
        break;
      case ttCOLUMNREF:
      case ttROWCOLUMNREF:
        if (a->GetSourceToken() != b->GetSourceToken() || !SameString(a->GetName(), b->GetName()))
          return false;
        break;
      case ttARRAYREF:
      case ttARRAYELEMENTREF:
      case ttPARAMREF:
      case ttSELECTCOLUMNREF:
      case ttVARIABLEREF:
        if (a->GetSourceToken() != b->GetSourceToken()) return false;
        break;
      case ttQUERY:
        return false;
      case ttCONST:
        if (!SameString(a->GetTokenConstant(), b->GetTokenConstant())) return false;
        break;
      default:
        break;
    }
  }
  return true;
}

// The walk visits each token once, parents first; a token that becomes a
// select column reference is not descended into (its subtree is gone).
void TCVLExprValidater::ReduceSelectColumn(TCVLExprToken* Query, TCVLExprToken* Token, bool Columns,
                                           bool Queries) {
  std::vector<TCVLExprToken*> pending{Token};
  while (!pending.empty()) {
    TCVLExprToken* token = pending.back();
    pending.pop_back();
    if (token == nullptr) continue;
    switch (token->GetTokenType()) {
      case ttUNARY:
        pending.push_back(token->GetLeftToken());
        break;
      case ttBINARY:
        pending.push_back(token->GetRightToken());
        pending.push_back(token->GetLeftToken());
        break;
      case ttQUERY:
        if (Queries) SetSelectColumnSourceToken(Query, token, Columns, true, false);
        break;
      case ttCOLUMNREF:
        if (Columns) SetSelectColumnSourceToken(Query, token, true, true, false);
        break;
      case ttFUNCREF:
        if (IsAggregate(token)) {
          ReduceAggregate(Query, token);
          break;
        }
        // EXISTS is one value of the row, as a scalar sub-query is: its
        // sub-query is searched as a whole.
        if (Queries && token->GetTokenOperator() == toEXISTS) {
          SetSelectColumnSourceToken(Query, token, Columns, true, false);
          break;
        }
        [[fallthrough]];
      case ttEXTBINARY:
      case ttROWVALUE:
        if (Queries && IsQueryIn(token)) {
          // IN over a sub-query keeps its sub-query. Without aggregates in
          // its value the whole test is a value of the row; over aggregates
          // the value is reduced and the sub-query searched for each result
          // row.
          TCVLExprToken* value = token->GetArgumentTokens(analysis::kTestedValueSlot);
          if (!ContainsAggregates(value)) {
            SetSelectColumnSourceToken(Query, token, Columns, true, false);
          } else {
            pending.push_back(value);
          }
          break;
        }
        for (int32_t i = token->GetNumArguments() - 1; i >= 0; --i)
          pending.push_back(token->GetArgumentTokens(i));
        break;
      default:
        break;
    }
  }
}

// An aggregate that is a select column's whole expression keeps its place;
// AVG, RUNSUM and STDDEV get the running aggregates they are computed from
// as further arguments, each a reference to a (hidden) select column. An
// aggregate inside a larger expression becomes a reference to a select
// column computing it; in HAVING it is validated first, so that it finds
// the select column that computes the same.
void TCVLExprValidater::ReduceAggregate(TCVLExprToken* Query, TCVLExprToken* Call) {
  for (int32_t i = 0; i < Call->GetNumArguments(); ++i)
    if (ContainsAggregates(Call->GetArgumentTokens(i)))
      InvalidToken(Call, u"nested aggregate functions not allowed");
  const TCVLExprToken* upper = Call->GetUpperToken();
  if (upper == nullptr || upper->GetTokenType() != ttSELECTCOLUMN) {
    if (!InSelectColumn(Call)) ValidateNextToken(Call);
    SetSelectColumnSourceToken(Query, Call, false, true, false);
    return;
  }
  std::vector<TCVLTokenOperator> parts;
  switch (Call->GetTokenOperator()) {
    case toAVG:
      parts = {toSUM, toCOUNT};
      break;
    case toRUNSUM:
      parts = {toSUM};
      break;
    case toSTDDEV:
      parts = {toSUM, toSUMSQUARE, toCOUNT};
      break;
    default:
      return;
  }
  TCVLTokenTreePtr original = CopyTokens(Call);
  ForgetAssignedTokens(original.get());
  analysis::TScopedValue<bool> averagePart(FAveragePart, Call->GetTokenOperator() == toAVG);
  for (const TCVLTokenOperator part : parts) {
    TCVLTokenTreePtr copy = CopyTokens(original.get());
    ForgetAssignedTokens(copy.get());
    copy->SetTokenOperator(part);
    TCVLExprToken* argument = copy.get();
    Call->AddArgument(copy.release());
    SetSelectColumnSourceToken(Query, argument, false, true, false);
  }
}

}  // namespace cvl
