// The validators of the procedural statements other than flow and cursors:
// RAISE, the message and setting statements, SET with the rules of what a
// value may be assigned to, START TRANSACTION, USE and CALL.
#include "analysis/cvlexprcompiled.h"
#include "analysis/cvlexprvalidater.h"
#include "analysis/internal/cvltokenslots.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstring.h"
#include "sql/cvlexprops.h"

namespace cvl {

using analysis::ArgumentOf;

namespace {

// Trigger operations (a trigger routine's TokenID).
constexpr int32_t kTriggerInsert = 1;
constexpr int32_t kTriggerUpdate = 2;
constexpr int32_t kTriggerAll = 4;
constexpr int32_t kTriggerLoadUpdate = 5;
// A trigger row variable's TokenID.
constexpr int32_t kNewRow = 1;

// The declared cardinality of the array an array reference is bound to, or
// -1 when it cannot be read.
int64_t DeclaredCardinality(const TCVLExprToken* ArrayRef) {
  // Climbs from the reference to its source item, then to the list of names, then to the
  // declaration holding the size. The two steps up rely on that nesting; a changed tree shape
  // would make the size unreadable or read another slot.
  const TCVLExprToken* item = ArrayRef->GetSourceToken();
  const TCVLExprToken* names = item != nullptr ? item->GetUpperToken() : nullptr;
  const TCVLExprToken* declare = names != nullptr ? names->GetUpperToken() : nullptr;
  const TCVLExprToken* size = ArgumentOf(declare, kDeclareArraySize);
  // Only a constant can be converted here, so a size given any other way counts as unreadable.
  if (size == nullptr || size->GetTokenType() != ttCONST) return -1;
  return StringToLargeInt(size->GetTokenConstant());
}

}  // namespace

// A null result means the routine has no parameter at this position, which CheckCallArguments
// turns into the wrong-number error. The type slot is preferred because a declared parameter token
// is not itself what the argument is compared with.
TCVLExprToken* TCVLExprValidater::GetRoutineParamToken(const TCVLExprToken* Routine, int32_t Index) {
  TCVLExprToken* parameter = ArgumentOf(ArgumentOf(Routine, kRoutineParams), Index);
  if (parameter == nullptr) return nullptr;
  // A declared parameter carries its type in its type slot.
  TCVLExprToken* type = ArgumentOf(parameter, kParamType);
  return type != nullptr ? type : parameter;
}

// The parameter a contract lookup gives is freed after its argument is
// checked, also when the check fails.
void TCVLExprValidater::CheckCallArguments(TCVLExprToken* Call, const TCVLExprToken* Routine,
                                           const std::function<TCVLTokenTreePtr(int32_t)>& Lookup) {
  // The loop follows the arguments passed, not the parameters declared. With two parameters and
  // three arguments, index 2 finds no definition and the error lands on the third argument.
  for (int32_t i = 0; i < Call->GetNumArguments(); ++i) {
    TCVLExprToken* argument = Call->GetArgumentTokens(i);
    if (argument == nullptr) continue;
    TCVLTokenTreePtr owned;
    TCVLExprToken* definition = nullptr;
    // Lookup is called only without a Routine, so a caller may always supply one. The Routine's
    // parameters belong to its tree and are merely borrowed, unlike the ones looked up, which the
    // owning pointer holds for one pass.
    if (Routine != nullptr) {
      definition = GetRoutineParamToken(Routine, i);
    } else {
      owned = Lookup(i);
      definition = owned.get();
    }
    if (definition == nullptr) InvalidToken(argument, u"invalid number of parameters specified");
    CheckArgumentTypes(argument, definition);
  }
}

// Serves optional clauses: a null token passes. Validation comes before Check because the check
// looks at the type that validation gives the token.
void TCVLExprValidater::ValidateTyped(TCVLExprToken* Token,
                                      void (TCVLExprValidater::*Check)(TCVLExprToken*)) {
  if (Token == nullptr) return;
  ValidateNextToken(Token);
  (this->*Check)(Token);
}

// ---- Messages and settings ----

void TCVLExprValidater::ValidateRAISE(TCVLExprToken* Control) {
  TCVLExprToken* code = ArgumentOf(Control, kRaiseCode);
  if (code == nullptr) return;  // a bare RAISE passes the error on
  TCVLExprToken* message = ArgumentOf(Control, kRaiseMessage);
  ValidateNextToken(code);
  ValidateNextToken(message);
  CheckIntegerTypes(code);
  // The message is optional even when a code is given, so it is tested for null before its type is
  // read.
  if (message != nullptr) CheckStringTypes(message);
}

void TCVLExprValidater::ValidateMessage(TCVLExprToken* Control) {
  ValidateTyped(ArgumentOf(Control, kControlValue), &TCVLExprValidater::CheckStringBlobTypes);
}

void TCVLExprValidater::ValidateSETPROGRESS(TCVLExprToken* Control) {
  ValidateTyped(ArgumentOf(Control, kControlValue), &TCVLExprValidater::CheckNumericTypes);
}

void TCVLExprValidater::ValidateSETCACHE(TCVLExprToken* Control) {
  TCVLExprToken* value = ArgumentOf(Control, kControlValue);
  if (value == nullptr) return;
  ValidateNextToken(value);
  // An expression is refused even if its value would be an integer; only a constant is accepted,
  // and then its type is checked.
  CheckTokenType(value, {ttCONST});
  CheckIntegerTypes(value);
}

void TCVLExprValidater::ValidateSTARTTRANS(TCVLExprToken* Control) {
  const TCVLExprToken* tables = ArgumentOf(Control, kStartTables);
  // The table names are string expressions. Without a table list the loop does not run, and the
  // timeout is still checked.
  for (int32_t i = 0; tables != nullptr && i < tables->GetNumArguments(); ++i)
    ValidateTyped(tables->GetArgumentTokens(i), &TCVLExprValidater::CheckStringTypes);
  ValidateTyped(ArgumentOf(Control, kStartTimeout), &TCVLExprValidater::CheckIntegerTypes);
}

void TCVLExprValidater::ValidateUSEDB(TCVLExprToken* Control) {
  Expr().UseDatabase(ArgumentOf(Control, kUseDatabase));
}

// ---- Assignments ----

void TCVLExprValidater::ValidateSET(TCVLExprToken* Control) {
  // Assignments are handled in the order written, and one that lacks a side is skipped. Both sides
  // are validated before they are compared. The value takes the role of an argument and the target
  // that of its parameter, so SET follows the same type rules as a call.
  for (int32_t i = 0; i < Control->GetNumArguments(); ++i) {
    TCVLExprToken* assignment = Control->GetArgumentTokens(i);
    if (assignment == nullptr) continue;
    TCVLExprToken* target = assignment->GetLeftToken();
    TCVLExprToken* value = assignment->GetRightToken();
    if (target == nullptr || value == nullptr) continue;
    ValidateNextToken(target);
    ValidateNextToken(value);
    CheckArgumentTypes(value, target);
    ValidateTarget(target, value);
  }
}

// Shared by SET and FETCH. SET passes the value as Source, while FETCH passes the column name of
// the pair, which may be null; the array rules are then skipped.
void TCVLExprValidater::ValidateTarget(TCVLExprToken* Target, TCVLExprToken* Source) {
  CheckTokenType(Target, {ttPARAMREF, ttARRAYREF, ttARRAYELEMENTREF, ttVARIABLEREF, ttROWCOLUMNREF});
  if (Target->GetTokenType() == ttPARAMREF) {
    const TCVLExprToken* declaration = Target->GetSourceToken();
    // A parameter whose declaration is not known counts as INPUT and is therefore refused as a
    // target.
    const TCVLTokenOperator kind = declaration != nullptr ? declaration->GetTokenOperator() : toINPUT;
    if (kind != toOUTPUT && kind != toINPUTOUTPUT)
      InvalidToken(Target, u"a value cannot be assigned to an INPUT parameter");
  }
  if (Target->GetTokenType() == ttROWCOLUMNREF) CheckRowColumnTarget(Target);
  if (Source != nullptr) CheckArrayAssignment(Target, Source);
}

// NewRow may be changed before (or on the error of) an insert, update or
// update load; OldRow only for an update load.
void TCVLExprValidater::CheckRowColumnTarget(TCVLExprToken* Target) {
  // Outside a trigger, or with a trigger time not listed below, this rule does not apply and the
  // target is accepted.
  const TCVLExprToken* routine = GetEnclosingToken(Target, ttTRIGGER);
  if (routine == nullptr) return;
  const TCVLTokenOperator time = routine->GetTokenOperator();
  if (time != toBEFORE && time != toAFTER && time != toERROR && time != toINSTEADOF) return;
  const TCVLExprToken* row = Target->GetSourceToken();
  // The bound row variable decides which row is meant. When the source is not a row variable, the
  // name written before the column is compared instead, and any name other than NewRow is treated
  // as the old row.
  const bool newRow = row != nullptr && row->GetTokenType() == ttROWVARIABLE
                          ? row->GetTokenID() == kNewRow
                          : SameString(Target->GetSourceName(), u"NewRow");
  const int32_t operation = routine->GetTokenID();
  const bool early = time == toBEFORE || time == toERROR;
  // A BEFORE trigger on update may set NewRow but not OldRow; on an update load it may set both.
  // For AFTER and INSTEAD OF, early is false, so neither row can be changed.
  const bool allowed = newRow ? early && (operation == kTriggerInsert || operation == kTriggerUpdate ||
                                          operation == kTriggerAll || operation == kTriggerLoadUpdate)
                              : early && operation == kTriggerLoadUpdate;
  if (!allowed) InvalidToken(Target, u"a value cannot be assigned to this column reference");
}

// Whole arrays go only into whole arrays. An element reference has its own token type and counts
// as a single value here.
void TCVLExprValidater::CheckArrayAssignment(TCVLExprToken* Target, TCVLExprToken* Source) {
  const bool targetArray = Target->GetTokenType() == ttARRAYREF;
  const bool sourceArray = Source->GetTokenType() == ttARRAYREF;
  if (targetArray && !sourceArray) InvalidToken(Target, u"invalid array assignment");
  if (sourceArray && !targetArray) InvalidToken(Source, u"invalid array assignment");
  // An array declared with 10 elements does not fit one declared with 5, while 5 into 10 is
  // accepted. The declared sizes are compared, not the number of elements held at run time.
  if (targetArray && DeclaredCardinality(Source) > DeclaredCardinality(Target))
    InvalidToken(Source, u"maximum array cardinality exceeded");
}

// ---- CALL ----

// A call of the procedure being defined is checked against its own
// parameters, without the catalog.
void TCVLExprValidater::ValidateCALL(TCVLExprToken* Control) {
  TCVLExprToken* procedure = ArgumentOf(Control, kCallProcedure);
  if (procedure == nullptr) return;
  const TCVLExprToken* routine = GetParentRoutineToken(Control);
  // The enclosing routine must be a procedure with the called name; a function or trigger of that
  // name does not count. The catalog steps are skipped then, as the definition is still being
  // validated.
  const bool recursive = routine != nullptr && routine->GetTokenType() == ttPROCEDURE &&
                         SameString(routine->GetName(), procedure->GetName());
  if (!recursive) {
    Expr().BeginReadTokenCatalog(procedure);
    BindReference(procedure, ttPROCREF);
  }
  // The arguments need their types before CheckCallArguments compares them with the parameters.
  for (int32_t i = 0; i < procedure->GetNumArguments(); ++i)
    ValidateNextToken(procedure->GetArgumentTokens(i));
  // Passing the routine makes the check read its own parameter list; passing null makes it ask the
  // lambda for each position.
  CheckCallArguments(procedure, recursive ? routine : nullptr, [&](int32_t Index) {
    return Expr().GetProcedureParamToken(procedure->GetName(), Index);
  });
  // Comes after the argument checks, and for a recursive call as well.
  Expr().ProcedureFound(procedure);
}

}  // namespace cvl
