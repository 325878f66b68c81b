// SQL statements other than queries: the dispatch, the check of clauses
// that must be literals, and CREATE and ALTER of every kind of object but
// tables (cvlexprvalidater_table.cpp). Names of objects are not looked up
// here; executing the statement does that.
#include "analysis/cvlexprvalidater.h"
#include "analysis/internal/cvltokenslots.h"

namespace cvl {

using analysis::ArgumentOf;

namespace {

// The schedules of a job that run every n minutes, hours, days or weeks
// (the schedule clause's TokenID).
constexpr int32_t kRunEveryDays = 4;
constexpr int32_t kRunEveryWeeks = 5;
constexpr int32_t kRunEveryHours = 7;
constexpr int32_t kRunEveryMinutes = 8;

// A missing schedule clause gives false, so the job's interval is then optional.
bool RunsEveryN(const TCVLExprToken* Schedule) {
  if (Schedule == nullptr) return false;
  const int32_t run = Schedule->GetTokenID();
  return run == kRunEveryDays || run == kRunEveryWeeks || run == kRunEveryHours || run == kRunEveryMinutes;
}

}  // namespace

// Picks the validator from a table indexed by the operator's distance from the first statement
// operator. Operators outside the range, and table entries that are empty, pass without any check.
void TCVLExprValidater::ValidateStatement(TCVLExprToken* Statement) {
  const int32_t code = Statement->GetTokenOperator();
  // Must precede the subtraction below: an operator under the first one would give a negative
  // index, which the cast to size_t turns into a huge one.
  if (code < kFirstStatementOperator || code > kLastStatementOperator) return;
  if (const TValidateMethod& method = FStatementsTable[static_cast<size_t>(code - kFirstStatementOperator)])
    method(Statement);
}

// The token must be a constant before anything else is tried, so an expression is refused whatever
// its type. A missing clause is an error only when Required; since there is no token to point at,
// the error is reported on Owner, which such callers must pass.
void TCVLExprValidater::CheckLiteral(TCVLExprToken* Token, void (TCVLExprValidater::*Check)(TCVLExprToken*),
                                     bool Required, TCVLExprToken* Owner) {
  if (Token == nullptr) {
    if (Required) ExpectedTokenTypes(Owner, {ttCONST});
    return;
  }
  CheckTokenType(Token, {ttCONST});
  ValidateNextToken(Token);
  (this->*Check)(Token);
}

// Emptiness is judged on the constant as written.
void TCVLExprValidater::CheckNonEmptyLiteral(TCVLExprToken* Token, const std::u16string& Reason) {
  if (Token == nullptr) return;
  // Runs first so that a missing or mistyped literal is told apart from an empty one: a number
  // fails here as not a string, and only a string constant reaches the test for emptiness.
  CheckLiteral(Token, &TCVLExprValidater::CheckStringTypes);
  if (Token->GetTokenConstant().empty()) InvalidToken(Token, Reason);
}

// The statement's TokenID names the kind of object, and each kind has its own slot numbers. A slot
// constant is meaningful only within its own case. The helpers text and number treat a missing
// clause as valid; required clauses call CheckLiteral directly with the statement as owner.
void TCVLExprValidater::ValidateCREATEALTER(TCVLExprToken* Statement) {
  using V = TCVLExprValidater;
  const auto text = [this, Statement](int32_t Slot) {
    CheckLiteral(ArgumentOf(Statement, Slot), &V::CheckStringTypes);
  };
  const auto number = [this, Statement](int32_t Slot) {
    CheckLiteral(ArgumentOf(Statement, Slot), &V::CheckNumericTypes);
  };
  // For jobs, triggers, functions and procedures the object name slot holds the routine itself,
  // which is validated as a whole.
  const auto routine = [this, Statement] {
    if (TCVLExprToken* body = ArgumentOf(Statement, kObjectName)) ValidateRoutine(body);
  };
  switch (Statement->GetTokenID()) {
    case kKindDatabase:
      for (int32_t slot : {kDatabasePath, kDatabaseDescription, kDatabaseAttributes}) text(slot);
      break;
    case kKindUser:
      // The password is required for every statement of this kind, as the operator is not looked
      // at here.
      CheckLiteral(ArgumentOf(Statement, kUserPassword), &V::CheckStringTypes, true, Statement);
      text(kUserDescription);
      text(kUserAttributes);
      break;
    case kKindRole:
      text(kRoleDescription);
      text(kRoleAttributes);
      break;
    case kKindJob: {
      routine();
      CheckLiteral(ArgumentOf(Statement, kJobFromDate), &V::CheckDateTypes, true, Statement);
      CheckLiteral(ArgumentOf(Statement, kJobToDate), &V::CheckDateTypes, true, Statement);
      CheckLiteral(ArgumentOf(Statement, kJobDayOfMonth), &V::CheckIntegerTypes);
      // The interval is required only by schedules that repeat every n units. A job run every 2
      // hours must state the 2; with other schedules the clause may be absent but must still be an
      // integer literal if given.
      CheckLiteral(ArgumentOf(Statement, kJobInterval), &V::CheckIntegerTypes,
                   RunsEveryN(ArgumentOf(Statement, kJobSchedule)), Statement);
      CheckLiteral(ArgumentOf(Statement, kJobStartTime), &V::CheckTimeTypes, true, Statement);
      CheckLiteral(ArgumentOf(Statement, kJobEndTime), &V::CheckTimeTypes, true, Statement);
      text(kJobCategory);
      text(kJobDescription);
      number(kJobVersion);
      text(kJobAttributes);
      break;
    }
    case kKindStore:
      for (int32_t slot : {kStorePath, kStoreAddress, kStoreHost, kStoreService, kStorePassword,
                           kStoreSignature, kStoreEncryptionPassword, kStoreDescription, kStoreAttributes})
        text(slot);
      break;
    case kKindModule:
      text(kModulePath);
      text(kModuleDescription);
      break;
    case kKindTextFilter:
      // Only CREATE needs the filter type. For other operators the slot is not examined.
      if (Statement->GetTokenOperator() == toCREATE)
        CheckLiteral(ArgumentOf(Statement, kTextFilterType), &V::CheckStringTypes, true, Statement);
      text(kTextFilterDescription);
      break;
    case kKindWordGenerator:
    case kKindMigrator:
      text(kModuleObjectDescription);
      break;
    case kKindTable:
      // A table built from a query takes a separate path: its operations and extensions are not
      // validated, only the query form is.
      if (ArgumentOf(Statement, kTableDefAs) != nullptr) {
        ValidateTableAsQuery(Statement);
      } else {
        ValidateTableOperations(Statement);
        ValidateTableExtensions(Statement);
      }
      break;
    case kKindView:
      if (TCVLExprToken* query = ArgumentOf(Statement, kViewQuery)) ValidateQuery(query);
      text(kViewDescription);
      number(kViewVersion);
      text(kViewAttributes);
      break;
    case kKindIndex:
      text(kIndexDescription);
      break;
    case kKindTextIndex:
      text(kIndexDescription);
      CheckLiteral(ArgumentOf(Statement, kIndexWordLength), &V::CheckIntegerTypes);
      break;
    case kKindTrigger:
      // The condition sits one level down, inside the WHERE clause token, and either level may be
      // absent. It is an expression rather than a literal, so it is validated first and then
      // required to be Boolean, before the trigger's body.
      if (TCVLExprToken* condition = ArgumentOf(ArgumentOf(Statement, kTriggerCondition), kWhereCondition)) {
        ValidateNextToken(condition);
        CheckBooleanTypes(condition);
      }
      routine();
      text(kTriggerDescription);
      break;
    case kKindFunction:
    case kKindProcedure:
      routine();
      text(kRoutineDefDescription);
      number(kRoutineDefVersion);
      text(kRoutineDefAttributes);
      break;
    default:
      break;
  }
}

void TCVLExprValidater::ValidateSETDYN(TCVLExprToken* /*Statement*/) {}

}  // namespace cvl
