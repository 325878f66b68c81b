// The local evaluator's frame: contexts, the value stack, value objects by
// token type, the entry points and the seams of the layers below.
#include "evaluator/cvllocaleval.h"

#include "config/cvlcatalog.h"
#include "config/cvldatabases.h"
#include "config/cvljobs.h"
#include "config/cvltriggers.h"
#include "config/cvlusers.h"
#include "evaluator/cvlvaluefactory.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstring.h"
#include "local/cvllocaldbmgr.h"
#include "local/cvllocalsession.h"
#include "sql/cvlexprslots.h"
#include "storage/cvlrow.h"

namespace cvl {

namespace {

/// Error code of a statement of the procedural language.
constexpr int32_t kStatementErrorCode = 900;

/// The compiled condition of a trigger; null when it has none.
TCVLExprToken* ConditionOf(const TCVLTrigger& Trigger) {
  // The expression text decides, not the token tree: with an empty text the answer is null, and
  // RunTrigger then runs the routine without a test.
  const TCVLTriggerExpr& condition = Trigger.GetConditionExpr();
  return condition.GetExpression().empty() ? nullptr : condition.GetTokens();
}

/// The old (0) or new (1) row variable of a compiled trigger routine.
TCVLExprToken* RowVariableOf(const TCVLExprToken* Routine, int32_t Index) {
  // A routine without the rows slot, or with fewer rows than Index asks for, gives null, which
  // RunTrigger takes as "no such row variable" and skips.
  if (Routine == nullptr || Routine->GetNumArguments() <= kRoutineRows) return nullptr;
  const TCVLExprToken* rows = Routine->GetArgumentTokens(kRoutineRows);
  return rows != nullptr && rows->GetNumArguments() > Index ? rows->GetArgumentTokens(Index) : nullptr;
}

/// A trigger run's operation code (0 insert, 1 update, 2 delete, 3 load)
/// as the context's row operation.
TCVLTableOperation OperationOf(int32_t Operation) {
  // The codes are cast directly, so the first four enumerators must keep the order of the codes. A
  // code outside 0 to 3, such as 7, becomes toLoadRow.
  return Operation >= 0 && Operation <= 3 ? static_cast<TCVLTableOperation>(Operation)
                                          : TCVLTableOperation::toLoadRow;
}

/// A copy of the error an ERROR trigger handles, of its own class.
std::exception_ptr CopyOf(const Exception* Error) {
  // make_exception_ptr copies by the static type of its argument, so the engine's exception has to
  // be tested first: copied as a plain Exception it would lose its ECVLException part.
  if (Error == nullptr) return nullptr;
  if (const auto* engine = dynamic_cast<const ECVLException*>(Error)) return std::make_exception_ptr(*engine);
  return std::make_exception_ptr(*Error);
}

}  // namespace

TCVLLocalExprEvaluator::TCVLLocalExprEvaluator(int32_t CharacterSet)
    : TCVLExprEvaluator(CharacterSet), TCVLLocalEvaluator(CharacterSet) {
  BuildTables();
}

TCVLLocalExprEvaluator::~TCVLLocalExprEvaluator() = default;

// ---- Contexts ---------------------------------------------------------------------------------

TCVLEvaluatorContext* TCVLLocalExprEvaluator::NewContext(TCVLEvaluatorContext& Template) {
  // A spare context is taken from the top of the list before a new one is made. Assign runs before
  // FContext is touched, so if it throws the current context stays in place. The previous context
  // is handed out as a raw pointer that the caller owns until it gives it to RestoreContext.
  std::unique_ptr<TCVLEvaluatorContext> fresh =
      FSpareContextCount > 0 ? std::move(FSpareContexts[--FSpareContextCount]) : CreateContext();
  fresh->Assign(Template);
  TCVLEvaluatorContext* previous = FContext.release();
  FContext = std::move(fresh);
  return previous;
}

// The counterpart of NewContext: takes back ownership of Previous, which may be null for the
// outermost context. The ended context is moved out first so that the reset does not destroy it;
// it becomes a spare while there is room and is freed otherwise.
void TCVLLocalExprEvaluator::RestoreContext(TCVLEvaluatorContext* Previous) {
  std::unique_ptr<TCVLEvaluatorContext> ended = std::move(FContext);
  FContext.reset(Previous);
  if (ended && FSpareContextCount < FSpareContexts.size())
    FSpareContexts[FSpareContextCount++] = std::move(ended);
}

// For code that cannot work without a context; code that can, such as Notify and GetTableRef,
// tests FContext itself.
TCVLEvaluatorContext& TCVLLocalExprEvaluator::Context() const {
  if (!FContext) throw ECVLException(kStatementErrorCode, u"There is no evaluation context");
  return *FContext;
}

TCVLLocalDatabaseManager& TCVLLocalExprEvaluator::CurrentDatabase() const {
  // The cast gives null both for a missing manager and for one that is not local, so both cases
  // end in the same error.
  auto* database = dynamic_cast<TCVLLocalDatabaseManager*>(Context().GetCurrentDatabaseManager());
  if (database == nullptr) throw ECVLException(kStatementErrorCode, u"There is no current database");
  return *database;
}

TCVLLocalSessionManager& TCVLLocalExprEvaluator::ConfigSession() const {
  return CurrentDatabase().GetLocalSessionManager();
}

// ---- Value stack ----------------------------------------------------------------------------------

void TCVLLocalExprEvaluator::PushValue(TCVLExprToken* Token) {
  // Makes sure the token has a value, then moves it to the stack. The token is left without one,
  // so the next GetValue makes a fresh object; this is what lets a routine that is already running
  // be entered again.
  GetValue(Token);
  std::unique_ptr<TCVLValue> value = Token->ReleaseValue();
  FValueStack.push_back(std::move(value));
}

// The stack does not record which token a value came from, so pops must mirror the pushes in
// reverse order. The saved value replaces the one the token got in between; on an empty stack the
// token is left as it is.
void TCVLLocalExprEvaluator::PopValue(TCVLExprToken* Token) {
  if (FValueStack.empty()) return;
  std::unique_ptr<TCVLValue> value = std::move(FValueStack.back());
  FValueStack.pop_back();
  Token->SetValue(std::move(value));
}

// ---- Value objects ------------------------------------------------------------------------------

int32_t TCVLLocalExprEvaluator::ArraySize(TCVLExprToken* ArrayToken) {
  // Climbs from the array to the DECLARE that encloses it and evaluates the size argument there,
  // when the array's value is made. No DECLARE, no size argument or a NULL size gives 0, an array
  // in which no index is valid.
  TCVLExprToken* declaration = ArrayToken->GetUpperToken();
  while (declaration != nullptr &&
         !(declaration->GetTokenType() == ttCONTROL && declaration->GetTokenOperator() == toDECLARE))
    declaration = declaration->GetUpperToken();
  if (declaration == nullptr || declaration->GetNumArguments() <= kDeclareArraySize) return 0;
  TCVLExprToken* size = declaration->GetArgumentTokens(kDeclareArraySize);
  if (size == nullptr) return 0;
  EvaluateNextToken(size);
  const TCVLValue* value = size->GetValue();
  return value == nullptr || value->GetNull() ? 0 : value->GetAsInteger();
}

// Makes the value object that fits the token's type, once: a token that has one keeps it, so
// repeated evaluations and all references to a declaration work on the same object. PushValue
// relies on this by taking the object away to force a new one.
void TCVLLocalExprEvaluator::GetValue(TCVLExprToken* Token) {
  if (Token->GetValue() != nullptr) return;
  const int32_t characterSet = GetCharacterSet();
  std::unique_ptr<TCVLValue> value;
  switch (Token->GetTokenType()) {
    case ttVARIABLE:
      value = std::make_unique<TCVLVariableValue>(characterSet, Token);
      break;
    case ttARRAY:
      value = std::make_unique<TCVLArrayValuesValue>(characterSet, Token, ArraySize(Token));
      break;
    case ttPARAM:
      value = std::make_unique<TCVLRoutineParamValue>(characterSet, Token);
      break;
    case ttDYNPARAM:
      value = std::make_unique<TCVLDynamicParamValue>(characterSet, Token);
      break;
    case ttROWVARIABLE:
      value = std::make_unique<TCVLRowVariableValue>(characterSet, Token);
      break;
    case ttROWVALUE:
      value = std::make_unique<TCVLRowValueValue>(characterSet, Token);
      break;
    case ttVARIABLEREF:
      value = std::make_unique<TCVLVariableReferenceValue>(characterSet, *this, Token);
      break;
    case ttARRAYREF:
      value = std::make_unique<TCVLArrayValuesReferenceValue>(characterSet, *this, Token);
      break;
    case ttARRAYELEMENTREF:
      value = std::make_unique<TCVLArrayElementReferenceValue>(characterSet, *this, Token);
      break;
    case ttPARAMREF:
      value = std::make_unique<TCVLRoutineParamReferenceValue>(characterSet, *this, Token);
      break;
    case ttDYNPARAMREF:
      value = std::make_unique<TCVLDynamicParamReferenceValue>(characterSet, *this, Token);
      break;
    case ttCOLUMNREF:
    case ttLINKEDCOLUMNREF:
    case ttROWCOLUMNREF:
      value = std::make_unique<TCVLColumnReferenceValue>(characterSet, *this, Token);
      break;
    case ttSELECTCOLUMNREF:
      value = std::make_unique<TCVLSelectColumnReferenceValue>(characterSet, *this, Token);
      break;
    case ttCURSORREF:
      value = std::make_unique<TCVLCursorReferenceValue>(characterSet, *this, Token);
      break;
    case ttSTATEMENTREF:
      value = std::make_unique<TCVLStatementReferenceValue>(characterSet, *this, Token);
      break;
    case ttTABLEREF:
    case ttQUERY:
    case ttSTATEMENT:
    case ttPROCREF:
      // Without a factory the value stays null and the base class is asked below, as for the token
      // types this switch does not handle.
      if (FValueFactory) value = FValueFactory->CreateValue(*this, Token);
      break;
    case ttFUNCREF:
      // Only the aggregates and user functions need values of their own here; for the other
      // functions the base class makes the value.
      switch (Token->GetTokenOperator()) {
        case toAVG:
        case toCOUNT:
        case toLIST:
        case toMAX:
        case toMIN:
        case toSTDDEV:
        case toSUM:
        case toSUMSQUARE:
          value = std::make_unique<TCVLAggregateFunctionReferenceValue>(characterSet, *this, Token);
          break;
        case toUDF:
          if (FValueFactory) value = FValueFactory->CreateValue(*this, Token);
          break;
        default:
          break;
      }
      break;
    default:
      break;
  }
  if (!value) {
    TCVLExprEvaluator::GetValue(Token);
    return;
  }
  Token->SetValue(std::move(value));
}

TCVLValue* TCVLLocalExprEvaluator::GetTokenValue(TCVLExprToken* Token) {
  GetValue(Token);
  return Token->GetValue();
}

// Lets the value objects evaluate a token, such as an array index, through the evaluator without
// knowing its class.
void TCVLLocalExprEvaluator::EvaluateTokenValue(TCVLExprToken* Token) {
  EvaluateNextToken(Token);
}

void TCVLLocalExprEvaluator::EvaluateFuncRef(TCVLExprToken* Token) {
  EvaluateRoutineCall(Token);
}

void TCVLLocalExprEvaluator::EvaluateRoutineCall(TCVLExprToken* Token) {
  // The arguments are evaluated first because Execute reads their values from the token. The cast
  // then fails both when the token has no value and when its value is no routine, and either
  // raises 901 at the call's position.
  EvaluateParams(Token);
  auto* routine = dynamic_cast<TCVLRoutineValueAccess*>(GetTokenValue(Token));
  if (routine == nullptr)
    throw ECVLException(
        901,
        FormatString(u"An error occurred with the %s routine at line %s and column %s (%s)",
                     {Token->GetName(), IntToString(Token->GetLine()), IntToString(Token->GetCol()),
                      FormatString(u"An attempt was made to execute the unprepared procedure %s",
                                   {Token->GetName()})}),
        Token->GetLine(), Token->GetCol());
  // Preparation happens on the first call only as long as the value keeps reporting itself
  // prepared; later calls of the same token go straight to Execute.
  if (!routine->GetPrepared()) routine->Prepare(Token->GetName());
  routine->Execute(Token);
}

TCVLExprToken* TCVLLocalExprEvaluator::EvaluateCALL(TCVLExprToken* Token) {
  if (TCVLExprToken* procedure =
          Token->GetNumArguments() > kCallProcedure ? Token->GetArgumentTokens(kCallProcedure) : nullptr)
    EvaluateRoutineCall(procedure);
  return nullptr;
}

void TCVLLocalExprEvaluator::EvaluateTableRef(TCVLExprToken* Token) {
  GetValue(Token);
  // A token whose value is no table reference is passed over silently.
  if (auto* table = dynamic_cast<TCVLTableReferenceValue*>(Token->GetValue())) table->Open();
}

void TCVLLocalExprEvaluator::InitializeValue(TCVLExprToken* Token) {
  // USE runs already during preparation, so that what is prepared after it finds the database it
  // names. Whoever prepares such a tree must therefore reset the context's database afterwards, as
  // RunJob does.
  if (Token->GetTokenType() == ttCONTROL && Token->GetTokenOperator() == toUSEDB) {
    EvaluateUSE(Token);
    return;
  }
  if (Token->GetTokenType() == ttDYNPARAMREF) GetValue(Token);
  if (PreparesSubQuery(Token)) {
    GetValue(Token);
    // Of answers null for a value that is no query, and then nothing is prepared.
    if (auto* query = TCVLQueryReferenceValue::Of(Token->GetValue())) query->Prepare();
  }
}

// Token must already have its value object, which receives the result. The argument has to be an
// array reference, otherwise the result is NULL. The count is the highest index whose element
// exists: with only elements 1 and 3 of an array of 5 made, it is 3.
void TCVLLocalExprEvaluator::EvaluateCARDINALITY(TCVLExprToken* Token) {
  TCVLValue& result = *Token->GetValue();
  TCVLExprToken* argument =
      Token->GetNumArguments() > kCallValue ? Token->GetArgumentTokens(kCallValue) : nullptr;
  const auto* array = argument != nullptr
                          ? dynamic_cast<const TCVLArrayValuesReferenceValue*>(GetTokenValue(argument))
                          : nullptr;
  if (array == nullptr) {
    result.SetAsNull(true);
    return;
  }
  result.SetAsInteger(array->Cardinality());
}

TCVLVirtualTable* TCVLLocalExprEvaluator::GetTableRef(TCVLExprToken* Token) {
  // A reference without a source token means the table the context is working on, or null without
  // a context. One with a source is looked up in the catalog for the current user, which needs a
  // current database and raises without one.
  TCVLExprToken* source = Token->GetSourceToken();
  if (source == nullptr) return FContext ? FContext->GetCurrentTable() : nullptr;
  TCVLLocalDatabaseManager& database = CurrentDatabase();
  TCVLCatalog& catalog = database.GetCatalog();
  return catalog.FindVirtualTable(catalog.GetTokenSchema(source, true), source->GetName(),
                                  database.GetLocalSessionManager().GetCurrentUser(), true, true);
}

// ---- Entry points -------------------------------------------------------------------------------

void TCVLLocalExprEvaluator::Notify(TCVLExprToken* Token, const std::exception_ptr* Error) {
  // Error is null for the announcement before a token runs and points to the exception when it
  // failed. The handler may change the context's evaluation state, which is why the callers test
  // for esStop right after the first kind of call.
  if (FContext && FContext->GetOnNotification()) FContext->GetOnNotification()(Token, Error);
}

void TCVLLocalExprEvaluator::EvaluateStatement(TCVLExprToken* Token) {
  const int32_t code = Token->GetTokenOperator();
  // The table starts at kFirstStatementOperator, so that operator uses slot 0 and the next one
  // slot 1. The range test must come before the subtraction is used as an index; an empty slot
  // inside the range raises the same error.
  if (code < kFirstStatementOperator || code > kLastStatementOperator) RaiseNoHandler(Token);
  const TCVLStatementMethod& handler = FStatementsTable[static_cast<size_t>(code - kFirstStatementOperator)];
  if (!handler) RaiseNoHandler(Token);
  handler(Token);
}

TCVLExprToken* TCVLLocalExprEvaluator::EvaluateControl(TCVLExprToken* Token) {
  const int32_t code = Token->GetTokenOperator();
  try {
    // CASE, IF and WHILE are not announced here and so skip the stop test too; a failure inside
    // them is still reported by the catch below.
    if (code != toCASE && code != toIF && code != toWHILE) {
      Notify(Token, nullptr);
      // A stop returns before the handler is looked up, so the statement has no effect.
      if (FContext && FContext->GetEvaluationState() == TCVLEvaluationState::esStop) return nullptr;
    }
    if (code < kFirstControlOperator || code > kLastControlOperator) RaiseNoHandler(Token);
    const TCVLControlMethod& handler = FControlTable[static_cast<size_t>(code - kFirstControlOperator)];
    if (!handler) RaiseNoHandler(Token);
    return handler(Token);
  } catch (...) {
    // The exception is reported and passed on unchanged. When controls are nested through this
    // method, each level reports the same exception with its own token, the innermost first.
    const std::exception_ptr error = std::current_exception();
    Notify(Token, &error);
    throw;
  }
}

// Follows the same order as EvaluateControl: announce, test for a stop, evaluate, report a
// failure. After a stop Token keeps whatever value it had, so a caller must look at the evaluation
// state before it uses the value.
void TCVLLocalExprEvaluator::EvaluateExpression(TCVLExprToken* Token) {
  try {
    Notify(Token, nullptr);
    if (FContext && FContext->GetEvaluationState() == TCVLEvaluationState::esStop) return;
    EvaluateNextToken(Token);
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    Notify(Token, &error);
    throw;
  }
}

void TCVLLocalExprEvaluator::EvaluateRoutine(TCVLExprToken* RoutineToken) {
  TCVLEvaluatorContext& context = Context();
  // The flags are cleared at the start because the context may be a copy of one that was stopped
  // or aborted; RunTrigger reads the retry and abort flags after the run and must see only what
  // this run set.
  context.SetEvaluationState(TCVLEvaluationState::esRun);
  context.SetRetryAfterException(false);
  context.SetAborted(false);
  // Undoes a USE made by the routine, also when the body throws.
  TCVLScopeExit reset([this] {
    if (FContext) FContext->ResetDatabaseManager();
  });
  // A null routine or one without a body slot runs nothing and is no error.
  if (RoutineToken != nullptr && RoutineToken->GetNumArguments() > kRoutineBody)
    EvaluateBlock(RoutineToken->GetArgumentTokens(kRoutineBody));
}

// ---- The seams of the layers below ------------------------------------------------------------

void TCVLLocalExprEvaluator::RunJob(TCVLEvaluatorContext& Context, TCVLJob& Job) {
  TCVLEvaluatorContextGuard bracket(*this, Context);
  TCVLExprToken* routine = Job.GetDefinition().GetTokens();
  // Preparing the routine runs its USE: the database it opened is closed
  // and the tree released also when the preparation itself fails.
  TCVLScopeExit resetDatabase([this] { FContext->ResetDatabaseManager(); });
  // Scope exits run in reverse order of declaration: the tree is reset first, while the database
  // opened by USE is still there, then the database is reset, and last the bracket ends the
  // context.
  TCVLScopeExit release([this, routine] { Reset(routine); });
  Initialize(routine);
  EvaluateRoutine(routine);
}

void TCVLLocalExprEvaluator::InitializeTrigger(TCVLTrigger& Trigger) {
  Initialize(Trigger.GetDefinition().GetTokens());
  Initialize(ConditionOf(Trigger));
}

void TCVLLocalExprEvaluator::ResetTrigger(TCVLTrigger& Trigger) {
  // Undoes InitializeTrigger in the opposite order, the condition before the routine.
  Reset(ConditionOf(Trigger));
  Reset(Trigger.GetDefinition().GetTokens());
}

// Runs the trigger in a context of its own and tells whether the routine ran. When the condition
// does not hold the answer is false, and Run.Retry and Run.Aborted keep the values the caller gave
// them.
bool TCVLLocalExprEvaluator::RunTrigger(TCVLEvaluatorContext& Template, TCVLTriggerRun& Run) {
  TCVLTrigger& trigger = *Run.Trigger;
  // Compiled on first use; the tokens can be read only after this.
  if (!trigger.GetDefinition().GetCompiled()) trigger.Compile();
  TCVLExprToken* routine = trigger.GetDefinition().GetTokens();
  if (routine == nullptr)
    throw ECVLException(kStatementErrorCode, FormatString(u"The %s %s has no routine to run",
                                                          {trigger.GetTypeName(), trigger.GetName()}));
  TCVLEvaluatorContextGuard bracket(*this, Template);
  TCVLEvaluatorContext& context = *FContext;
  context.SetLoadingUpdates(Run.LoadingUpdates);
  context.SetOperationType(OperationOf(Run.Operation));
  // The context gets a copy, so its exception does not depend on the lifetime of the caller's
  // error object.
  context.SetCurException(CopyOf(Run.Error));
  // The row variables get values of their own for this run (a trigger may
  // fire again from inside its own routine); the outer run's come back.
  std::array<TCVLExprToken*, 2> stacked{};
  TCVLScopeExit unstack([&] {
    // Pops the new row before the old one, since they were pushed old first; the other way round
    // each variable would get the other's saved value. A null entry was never pushed and must not
    // be popped.
    for (auto row = stacked.rbegin(); row != stacked.rend(); ++row)
      if (*row != nullptr) PopValue(*row);
  });
  for (int32_t i = 0; i < 2; ++i) {
    TCVLExprToken* row = RowVariableOf(routine, i);
    if (row == nullptr) continue;
    // The push takes the outer run's value away, so GetTokenValue below makes a new one for this
    // run. The token is noted right after the push, so that a failure later in the loop still
    // restores it.
    PushValue(row);
    stacked[static_cast<size_t>(i)] = row;
    if (auto* variable = dynamic_cast<TCVLRowVariableValue*>(GetTokenValue(row)))
      variable->SetRowValues(i == 0 ? Run.OldRow : Run.NewRow);
  }
  // Evaluated after the row variables are set, because the condition may read the old and new
  // rows. NULL counts as not fulfilled, just like false.
  if (TCVLExprToken* condition = ConditionOf(trigger)) {
    Evaluate(condition);
    const TCVLValue* result = condition->GetValue();
    if (result == nullptr || result->GetNull() || !result->GetAsBoolean()) return false;
  }
  EvaluateRoutine(routine);
  // Copied out while the bracket is still open, since the context ends with it.
  Run.Retry = context.GetRetryAfterException();
  Run.Aborted = context.GetAborted();
  return true;
}

void TCVLLocalExprEvaluator::InitializeTokens(TCVLExprToken* Tokens) {
  Initialize(Tokens);
}

void TCVLLocalExprEvaluator::ResetTokens(TCVLExprToken* Tokens) {
  Reset(Tokens);
}

void TCVLLocalExprEvaluator::InitializeRowExpression(TCVLExprToken* Tokens) {
  Initialize(Tokens);
}

void TCVLLocalExprEvaluator::ResetRowExpression(TCVLExprToken* Tokens) {
  Reset(Tokens);
}

void TCVLLocalExprEvaluator::EvaluateRowExpression(TCVLEvaluatorContext& Context, TCVLRowValues& Row,
                                                   TCVLExprToken* Tokens, TCVLValue& Target) {
  // No expression gives NULL, without a context being made.
  if (Tokens == nullptr) {
    Target.SetAsNull(true);
    return;
  }
  TCVLEvaluatorContextGuard bracket(*this, Context);
  // The row is set on the context made current by the bracket, so the caller's own context keeps
  // its current row. Target gets the result by Assign, under its own rules for taking a value.
  FContext->SetCurrentRowValues(&Row);
  Evaluate(Tokens);
  Target.Assign(*Tokens->GetValue());
}

// ---- Handlers -------------------------------------------------------------------------------------

void TCVLLocalExprEvaluator::RaiseNoHandler(TCVLExprToken* Token) {
  // Shared by the three dispatchers, for a code outside their table as well as for an empty slot;
  // the error carries the token's position.
  throw ECVLException(kStatementErrorCode,
                      FormatString(u"The statement with the operation code %s cannot be run here",
                                   {IntToString(static_cast<int32_t>(Token->GetTokenOperator()))}),
                      Token->GetLine(), Token->GetCol());
}

void TCVLLocalExprEvaluator::RunHandled(TCVLLocalSessionManager& Session, int32_t FunctionCode,
                                        const std::function<void()>& Body) {
  // The session sees the exception first; if HandleException returns, the original is thrown on,
  // and if it throws, its exception goes to the caller instead.
  try {
    Body();
  } catch (const std::exception& E) {
    Session.HandleException(E, FunctionCode);
    throw;
  }
}

// Evaluates the argument and gives its text. A missing slot, a null token and a NULL value all
// give an empty text, so callers cannot tell an omitted clause from an empty one.
std::u16string TCVLLocalExprEvaluator::ArgumentText(TCVLExprToken* Token, int32_t Index) {
  if (Index >= Token->GetNumArguments()) return std::u16string();
  TCVLExprToken* argument = Token->GetArgumentTokens(Index);
  if (argument == nullptr) return std::u16string();
  EvaluateNextToken(argument);
  const TCVLValue* value = argument->GetValue();
  return value == nullptr || value->GetNull() ? std::u16string() : value->GetAsString();
}

TCVLExprToken* TCVLLocalExprEvaluator::EvaluateUSE(TCVLExprToken* Token) {
  TCVLEvaluatorContext& context = Context();
  // The reset comes before the name is read, so a USE without a name just returns to the context's
  // own database, and the comparison below is made with that database rather than with one left by
  // an earlier USE.
  context.ResetDatabaseManager();
  const TCVLExprToken* name =
      Token->GetNumArguments() > kUseDatabase ? Token->GetArgumentTokens(kUseDatabase) : nullptr;
  if (name == nullptr || name->GetName().empty()) return nullptr;
  TCVLLocalDatabaseManager& current = CurrentDatabase();
  // Naming the database the context already has opens nothing.
  if (SameString(current.GetDatabase().GetName(), name->GetName())) return nullptr;
  TCVLDatabaseManager* other =
      current.GetLocalSessionManager().OpenDatabase(name->GetName(), TCVLLockType::ltShared);
  context.SetCurrentDatabaseManager(other);
  return nullptr;
}

void TCVLLocalExprEvaluator::EvaluateByKind(TCVLDDLTable Table, TCVLExprToken* Token) {
  // The token ID is the kind of object and counts from 1: kind 3 uses slot 2 of the table chosen
  // by Table. Zero would give a negative index, hence the lower bound.
  const int32_t kind = Token->GetTokenID();
  if (kind < 1 || kind > kDDLSlots) RaiseNoHandler(Token);
  const TCVLStatementMethod& handler = FDDLTables[static_cast<size_t>(Table)][static_cast<size_t>(kind - 1)];
  if (!handler) RaiseNoHandler(Token);
  handler(Token);
}

void TCVLLocalExprEvaluator::EvaluateCREATEUSER(TCVLExprToken* Token) {
  // Fetched outside RunHandled because the session is needed to handle errors; a missing database
  // therefore raises directly.
  TCVLLocalSessionManager& session = ConfigSession();
  RunHandled(session, kCreateUserFunction, [&] {
    const TCVLExprToken* name = Token->GetArgumentTokens(kObjectName);
    TCVLUser* user = session.BeginCreateUser(name != nullptr ? name->GetName() : std::u16string());
    // From here until EndCreateUser has returned, each failure, also one while an argument is
    // evaluated, cancels the new user. The cancel runs while the body unwinds, so before
    // HandleException sees the error.
    TCVLScopeExit cancel([&] { session.CancelCreateUser(user); });
    user->SetPassword(ArgumentText(Token, kUserPassword));
    user->SetDescription(ArgumentText(Token, kUserDescription));
    user->SetAttributes(ArgumentText(Token, kUserAttributes));
    session.EndCreateUser(*user);
    // Must stay after EndCreateUser, or a failure there would leave the begun user uncancelled.
    cancel.Release();
  });
}

TCVLEvaluatorFactory LocalEvaluatorFactory() {
  // The function captures nothing and makes a separate evaluator at each call, so no contexts or
  // value stacks are shared between the callers.
  return [](int32_t CharacterSet) -> std::unique_ptr<TCVLLocalEvaluator> {
    return std::make_unique<TCVLLocalExprEvaluator>(CharacterSet);
  };
}

}  // namespace cvl
