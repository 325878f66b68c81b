// The catalog statements on indexes, text indexes, triggers, views,
// functions and procedures, and the dispatch slots of every catalog
// statement. CREATE and ALTER fill the object the current database manager
// hands out and let it commit (End) or drop (Cancel) it; DROP and RENAME are
// one call each. An error reaches the session's HandleException with the
// statement's function code.
#include <functional>
#include <memory>

#include "config/cvlcatalog.h"
#include "config/cvlcolumns.h"
#include "config/cvlconfig.h"
#include "config/cvlindexes.h"
#include "config/cvlroutines.h"
#include "config/cvltables.h"
#include "config/cvltriggers.h"
#include "config/cvlviews.h"
#include "evaluator/cvllocaleval.h"
#include "evaluator/internal/cvlevalddl.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "local/cvllocaldbmgr.h"
#include "local/cvllocalsession.h"
#include "sql/cvlexprslots.h"
#include "sql/cvlexprtoken.h"

namespace cvl {

using evaluator::Arg;
using evaluator::FlagSet;
using evaluator::LastName;
using evaluator::NameAt;
using evaluator::Required;

namespace {

// Translates the operator stored on the trigger's own token into a time constant. Any other
// operator gives 0, which EvaluateTrigger takes to mean that no time was stated: it then skips
// SetActionTime, and the trigger keeps the time it already has.
int32_t ActionTimeOf(const TCVLExprToken& Trigger) {
  switch (Trigger.GetTokenOperator()) {
    case toBEFORE:
      return kTriggerBefore;
    case toAFTER:
      return kTriggerAfter;
    case toERROR:
      return kTriggerError;
    case toINSTEADOF:
      return kTriggerInsteadOf;
    default:
      return 0;
  }
}

/// Whether the index file's former copy is kept (no NO BACKUP FILES).
bool KeepsBackupFile(const TCVLExprToken* Token) {
  // The flag is stored in the negative, so a set flag gives false. CREATE, ALTER and DROP of an
  // index pass this result straight to the database manager.
  return !FlagSet(Arg(Token, kIndexNoBackupFiles));
}

}  // namespace

// ---- Indexes ------------------------------------------------------------------------------------

void TCVLLocalExprEvaluator::EvaluateIndex(TCVLVirtualTable& Table, TCVLIndex& Index, TCVLExprToken* Token) {
  // The type is written on each call because AlterIndex passes in a copy of the existing index.
  // The columns are cleared for the same reason: the statement's list replaces the old one, and
  // without the clearing the new columns would be appended to those copied over.
  Index.SetIndexType(kIndexTypeOrdinary);
  Index.GetColumns().Clear();
  TCVLLocalDatabaseManager& database = CurrentDatabase();
  const TCVLExprToken* columns = Arg(Token, kIndexColumns);
  // A missing column list ends the loop at once and leaves the index with no columns; no error is
  // raised at this point.
  for (int32_t i = 0; columns != nullptr && i < columns->GetNumArguments(); ++i) {
    const TCVLExprToken* item = columns->GetArgumentTokens(i);
    const TCVLExprToken* direction = Arg(item, kIndexColumnDirection);
    // The column is looked up by name with the flag that makes an unknown name an error. The
    // second argument is true for toDESC alone, so a list such as (A DESC, B) passes true for A
    // and false for B.
    TCVLIndexColumn& column =
        Index.GetColumns().AddIndexColumn(Table.GetColumns().FindByName(item->GetName(), true),
                                          direction != nullptr && direction->GetTokenOperator() == toDESC);
    // The inner Arg yields null for an item without a collate clause, and the outer Arg passes
    // that null on, so such an item keeps the collation AddIndexColumn gave it.
    if (TCVLExprToken* collation = Arg(Arg(item, kIndexColumnCollate), kCollateCollation)) {
      // The collation token has to be bound to the catalog before its collation is read below.
      database.GetCatalog().BindReference(
          collation, ttCOLLATIONREF, database.GetLocalSessionManager().GetCurrentUser(), nullptr, u"", u"");
      column.SetCollation(collation->GetCollation());
    }
  }
  // The description is touched when the statement has one and left alone otherwise, so an ALTER
  // without the clause keeps the text copied from the existing index.
  if (Arg(Token, kIndexDescription)) Index.SetDescription(ArgumentText(Token, kIndexDescription));
}

// Fills a text index. What happens to a clause that is left out differs by clause: word length and
// description keep the value the index already has, while the filter column and the word generator
// are set back to null.
void TCVLLocalExprEvaluator::EvaluateTextIndex(TCVLVirtualTable& Table, TCVLIndex& Index,
                                               TCVLExprToken* Token) {
  Index.SetIndexType(kIndexTypeText);
  Index.GetColumns().Clear();
  const TCVLExprToken* columns = Arg(Token, kIndexColumns);
  // The items of a text index are plain names, so no direction or collation is passed on, unlike
  // in EvaluateIndex.
  for (int32_t i = 0; columns != nullptr && i < columns->GetNumArguments(); ++i)
    Index.GetColumns().AddIndexColumn(Table.GetColumns().FindByName(NameAt(columns, i), true));
  // The 0 is used when the argument is present but evaluates to null; a missing argument does not
  // get this far.
  if (Arg(Token, kIndexWordLength)) Index.SetTextWordLength(ArgumentInteger(Token, kIndexWordLength, 0));
  if (Arg(Token, kIndexDescription)) Index.SetDescription(ArgumentText(Token, kIndexDescription));
  // An empty name stands for no filter column and is stored as null, so altering a text index
  // without naming the column takes an earlier one away. A name that is given must exist in the
  // table.
  const std::u16string filterColumn = NameAt(Token, kIndexFilterColumn);
  Index.SetTextFilterTypeColumn(filterColumn.empty() ? nullptr
                                                     : Table.GetColumns().FindByName(filterColumn, true));
  const std::u16string generator = NameAt(Token, kIndexWordGenerator);
  // Word generators are looked up in the session manager's configuration, not in the database's
  // catalog, and an unknown name is an error. No name means null, which also clears a generator
  // copied from the index being altered.
  Index.SetWordGenerator(
      generator.empty()
          ? nullptr
          : CurrentDatabase().GetLocalSessionManager().GetConfig()->GetWordGenerators().FindByName(generator,
                                                                                                   true));
}

// Shared body of CREATE INDEX and CREATE TEXT INDEX; Text picks which filler reads the statement.
// The index becomes permanent in EndCreateIndex, and an error before or in that call goes through
// the guard to CancelCreateIndex.
void TCVLLocalExprEvaluator::CreateIndex(TCVLExprToken* Token, bool Text) {
  TCVLLocalDatabaseManager& database = CurrentDatabase();
  RunHandled(database.GetLocalSessionManager(), kCreateIndexFunction, [&] {
    // BeginCreateIndex sets this through a reference parameter; the fillers need it to resolve
    // column names.
    TCVLVirtualTable* table = nullptr;
    TCVLIndex* index =
        database.BeginCreateIndex(NameAt(Token, kIndexTable), table, NameAt(Token, kObjectName));
    // The guard is armed after Begin has returned, so a failure inside Begin does not lead to a
    // Cancel. It captures both pointers by reference and stays armed through End.
    TCVLScopeExit cancel([&] { database.CancelCreateIndex(table, index); });
    if (Text)
      EvaluateTextIndex(*table, *index, Token);
    else
      EvaluateIndex(*table, *index, Token);
    database.EndCreateIndex(*table, *index, KeepsBackupFile(Token));
    // Without this release the index just committed would be cancelled on leaving the block.
    cancel.Release();
  });
}

// Shared body of ALTER INDEX and ALTER TEXT INDEX. The statement is applied to a private copy, so
// a failure while reading it leaves the existing index as it was; EndAlterIndex then gets both the
// old and the changed definition.
void TCVLLocalExprEvaluator::AlterIndex(TCVLExprToken* Token, bool Text) {
  TCVLLocalDatabaseManager& database = CurrentDatabase();
  RunHandled(database.GetLocalSessionManager(), kAlterIndexFunction, [&] {
    TCVLVirtualTable* table = nullptr;
    TCVLIndex* existing =
        database.BeginAlterIndex(NameAt(Token, kIndexTable), table, NameAt(Token, kObjectName));
    // Stays null until the copy is complete. If the filling fails, the unique_ptr frees the copy
    // and the guard passes null to CancelAlterIndex, so the copy is not handled twice.
    TCVLIndex* changed = nullptr;
    TCVLScopeExit cancel([&] { database.CancelAlterIndex(table, existing, changed); });
    auto copy = std::make_unique<TCVLIndex>(existing->GetConfig(), &database.GetCatalog());
    // Starting from the existing definition is what lets clauses missing from the statement keep
    // their values, for example the word length of a text index.
    copy->Assign(*existing, true);
    if (Text)
      EvaluateTextIndex(*table, *copy, Token);
    else
      EvaluateIndex(*table, *copy, Token);
    // The comparison with the old definition must come after the filling and before EndAlterIndex,
    // which is given the copy with its states already set.
    copy->SetAlterStates(copy->GetAlterState(*existing));
    // Ownership leaves the unique_ptr before the call. If EndAlterIndex fails, the guard now sees
    // the index through this variable and hands it to CancelAlterIndex.
    changed = copy.release();
    database.EndAlterIndex(*table, *existing, changed, KeepsBackupFile(Token));
    cancel.Release();
  });
}

void TCVLLocalExprEvaluator::EvaluateCREATEINDEX(TCVLExprToken* Token) {
  CreateIndex(Token, false);
}
void TCVLLocalExprEvaluator::EvaluateALTERINDEX(TCVLExprToken* Token) {
  AlterIndex(Token, false);
}
void TCVLLocalExprEvaluator::EvaluateCREATETEXTINDEX(TCVLExprToken* Token) {
  CreateIndex(Token, true);
}
void TCVLLocalExprEvaluator::EvaluateALTERTEXTINDEX(TCVLExprToken* Token) {
  AlterIndex(Token, true);
}

void TCVLLocalExprEvaluator::EvaluateDROPINDEX(TCVLExprToken* Token) {
  TCVLLocalDatabaseManager& database = CurrentDatabase();
  RunHandled(database.GetLocalSessionManager(), kDropIndexFunction, [&] {
    // The table and index names sit in the same slots as for CREATE, so the helpers serve both
    // statements.
    database.DropIndex(NameAt(Token, kIndexTable), NameAt(Token, kObjectName), KeepsBackupFile(Token));
  });
}

void TCVLLocalExprEvaluator::EvaluateRENAMEINDEX(TCVLExprToken* Token) {
  TCVLLocalDatabaseManager& database = CurrentDatabase();
  RunHandled(database.GetLocalSessionManager(), kRenameIndexFunction, [&] {
    // The current name is read from the object slot and the new one through LastName, in that
    // order.
    database.RenameIndex(NameAt(Token, kIndexTable), NameAt(Token, kObjectName), LastName(Token));
  });
}

// ---- Triggers -----------------------------------------------------------------------------------

void TCVLLocalExprEvaluator::EvaluateTrigger(TCVLBaseTable& Table, TCVLTrigger& Trigger,
                                             TCVLExprToken* Token) {
  // The token in the object slot carries more than the name: its operator holds the action time
  // and its token ID the action type.
  const TCVLExprToken& routine = Required(Token, kObjectName);
  if (const int32_t time = ActionTimeOf(routine); time != 0) Trigger.SetActionTime(time);
  // Unlike the time, the type is written on each call, so an ALTER replaces the former type.
  Trigger.SetActionType(routine.GetTokenID());
  TCVLTriggerColumns& watched = Trigger.GetTriggerColumns();
  // The watched columns are replaced as a whole. An ALTER without a column list therefore leaves
  // the trigger with none, rather than with its former ones.
  watched.Clear();
  const TCVLExprToken* columns = Arg(Token, kTriggerColumns);
  for (int32_t i = 0; columns != nullptr && i < columns->GetNumArguments(); ++i) {
    // The unique_ptr owns the new entry until the list has taken it, so an unknown column name
    // frees the entry instead of leaking it. Releasing before Add would lose that cover if Add
    // failed.
    std::unique_ptr<TCVLTriggerColumn> column(watched.GetNewObject());
    column->SetColumn(Table.GetColumns().FindByName(NameAt(columns, i), true));
    watched.Add(column.get());
    column.release();
  }
  if (Arg(Token, kTriggerPosition)) {
    // The old position must be saved before the new one is set. Moving a trigger from 3 to 1
    // records old 3 and new 1; the other way round both would be 1.
    Trigger.SetPositionChanged(true);
    Trigger.SetOldPosition(Trigger.GetPosition());
    Trigger.SetPosition(ArgumentInteger(Token, kTriggerPosition, 0));
  }
  const TCVLExprToken* condition = Arg(Token, kTriggerCondition);
  // A statement without a condition stores an empty expression, so an ALTER that leaves the
  // condition out removes the former one.
  Trigger.GetConditionExpr().SetExpression(condition != nullptr ? condition->GetTokenConstant() : u"");
  Trigger.GetDefinition().SetExpression(Token->GetTokenConstant());
  if (Arg(Token, kTriggerDescription)) Trigger.SetDescription(ArgumentText(Token, kTriggerDescription));
  // A body or condition that does not compile is refused now rather than
  // at the first row it would fire for.
  Trigger.Compile();
}

// EvaluateTrigger ends by compiling, so a trigger whose body is refused goes to
// CancelCreateTrigger and EndCreateTrigger is not reached.
void TCVLLocalExprEvaluator::EvaluateCREATETRIGGER(TCVLExprToken* Token) {
  TCVLLocalDatabaseManager& database = CurrentDatabase();
  RunHandled(database.GetLocalSessionManager(), kCreateTriggerFunction, [&] {
    TCVLBaseTable* table = nullptr;
    TCVLTrigger* trigger =
        database.BeginCreateTrigger(NameAt(Token, kTriggerTable), table, NameAt(Token, kObjectName));
    TCVLScopeExit cancel([&] { database.CancelCreateTrigger(table, trigger); });
    EvaluateTrigger(*table, *trigger, Token);
    database.EndCreateTrigger(*table, *trigger);
    cancel.Release();
  });
}

// In contrast to AlterIndex no copy is made here. The statement is written straight into the
// trigger that BeginAlterTrigger returns, and undoing a half-applied change is left to
// CancelAlterTrigger.
void TCVLLocalExprEvaluator::EvaluateALTERTRIGGER(TCVLExprToken* Token) {
  TCVLLocalDatabaseManager& database = CurrentDatabase();
  RunHandled(database.GetLocalSessionManager(), kAlterTriggerFunction, [&] {
    TCVLBaseTable* table = nullptr;
    TCVLTrigger* trigger =
        database.BeginAlterTrigger(NameAt(Token, kTriggerTable), table, NameAt(Token, kObjectName));
    TCVLScopeExit cancel([&] { database.CancelAlterTrigger(table, trigger); });
    EvaluateTrigger(*table, *trigger, Token);
    database.EndAlterTrigger(*table, *trigger);
    cancel.Release();
  });
}

void TCVLLocalExprEvaluator::EvaluateDROPTRIGGER(TCVLExprToken* Token) {
  TCVLLocalDatabaseManager& database = CurrentDatabase();
  RunHandled(database.GetLocalSessionManager(), kDropTriggerFunction,
             [&] { database.DropTrigger(NameAt(Token, kTriggerTable), NameAt(Token, kObjectName)); });
}

void TCVLLocalExprEvaluator::EvaluateRENAMETRIGGER(TCVLExprToken* Token) {
  TCVLLocalDatabaseManager& database = CurrentDatabase();
  RunHandled(database.GetLocalSessionManager(), kRenameTriggerFunction, [&] {
    // The trigger is found by its table and its current name; the last argument is the new name.
    database.RenameTrigger(NameAt(Token, kTriggerTable), NameAt(Token, kObjectName), LastName(Token));
  });
}

// ---- Views --------------------------------------------------------------------------------------

void TCVLLocalExprEvaluator::EvaluateView(TCVLView& View, TCVLExprToken* Token) {
  // Compiling the definition derives the columns and whether the view is
  // updateable.
  View.GetDefinition().SetExpression(Token->GetTokenConstant());
  // Compile works on the expression set just before, so the two calls cannot change places.
  View.Compile();
  // This is written on each call, whereas version, description and attributes below keep their
  // value when their clause is missing.
  View.SetWithCheck(FlagSet(Arg(Token, kViewCheckOption)));
  if (TCVLExprToken* version = Arg(Token, kViewVersion)) {
    // The version may be an expression, so it is evaluated before its value is read.
    EvaluateNextToken(version);
    View.SetUserVersion(version->GetValue()->GetAsCurrency());
  }
  if (Arg(Token, kViewDescription)) View.SetDescription(ArgumentText(Token, kViewDescription));
  if (Arg(Token, kViewAttributes)) View.SetAttributes(ArgumentText(Token, kViewAttributes));
}

// Because EvaluateView compiles the definition, a query that does not compile is caught before
// EndCreateView and the new view is cancelled.
void TCVLLocalExprEvaluator::EvaluateCREATEVIEW(TCVLExprToken* Token) {
  TCVLLocalDatabaseManager& database = CurrentDatabase();
  RunHandled(database.GetLocalSessionManager(), kCreateViewFunction, [&] {
    TCVLView* view = database.BeginCreateView(NameAt(Token, kObjectName));
    TCVLScopeExit cancel([&] { database.CancelCreateView(view); });
    EvaluateView(*view, Token);
    database.EndCreateView(*view);
    cancel.Release();
  });
}

// Takes the same path as CREATE VIEW through EvaluateView, with the manager's alter calls around
// it. The view from BeginAlterView is filled directly, so clauses left out keep what it holds.
void TCVLLocalExprEvaluator::EvaluateALTERVIEW(TCVLExprToken* Token) {
  TCVLLocalDatabaseManager& database = CurrentDatabase();
  RunHandled(database.GetLocalSessionManager(), kAlterViewFunction, [&] {
    TCVLView* view = database.BeginAlterView(NameAt(Token, kObjectName));
    TCVLScopeExit cancel([&] { database.CancelAlterView(view); });
    EvaluateView(*view, Token);
    database.EndAlterView(*view);
    cancel.Release();
  });
}

void TCVLLocalExprEvaluator::EvaluateDROPVIEW(TCVLExprToken* Token) {
  TCVLLocalDatabaseManager& database = CurrentDatabase();
  RunHandled(database.GetLocalSessionManager(), kDropViewFunction,
             [&] { database.DropView(NameAt(Token, kObjectName)); });
}

void TCVLLocalExprEvaluator::EvaluateRENAMEVIEW(TCVLExprToken* Token) {
  TCVLLocalDatabaseManager& database = CurrentDatabase();
  RunHandled(database.GetLocalSessionManager(), kRenameViewFunction,
             [&] { database.RenameView(NameAt(Token, kObjectName), LastName(Token)); });
}

// ---- Functions and procedures -------------------------------------------------------------------

void TCVLLocalExprEvaluator::EvaluateRoutineDefinition(TCVLRoutine& Routine, TCVLExprToken* Token,
                                                       const char16_t* Statement) {
  // The name token also holds the parameters, the result and the module as its arguments, which is
  // why the Build calls below take this token and not the whole statement.
  const TCVLExprToken& routine = Required(Token, kObjectName);
  // An external routine runs a library's code in the engine's process:
  // only an administrator may name a module, checked before the module is
  // looked up (which loads its library).
  if (kRoutineModule < routine.GetNumArguments() && routine.GetArgumentTokens(kRoutineModule) != nullptr)
    CurrentDatabase().GetLocalSessionManager().CheckAdministrator(std::u16string(Statement) + u" " +
                                                                  Routine.GetName());
  // These calls read the routine token and come after the administrator check above, so a refused
  // statement has built no parameters and looked up no module.
  Routine.BuildParams(routine);
  Routine.BuildResultParam(routine);
  Routine.BuildModule(routine);
  // This stores the body without compiling it. The callers compile at different moments: CREATE
  // after the routine is in its list, ALTER before the change is committed.
  Routine.GetDefinition().SetExpression(Token->GetTokenConstant());
  if (TCVLExprToken* version = Arg(Token, kRoutineDefVersion)) {
    EvaluateNextToken(version);
    Routine.SetUserVersion(version->GetValue()->GetAsCurrency());
  }
  if (Arg(Token, kRoutineDefDescription)) Routine.SetDescription(ArgumentText(Token, kRoutineDefDescription));
  if (Arg(Token, kRoutineDefAttributes)) Routine.SetAttributes(ArgumentText(Token, kRoutineDefAttributes));
}

namespace {

/// CREATE of a function or procedure. The body is compiled while the new
/// routine is in its list (after End), so that a call of its own name
/// resolves; a body that does not compile drops the routine again.
template <class TRoutine>
void CreateRoutine(TCVLLocalDatabaseManager& Database, TCVLExprToken* Token,
                   TRoutine* (TCVLLocalDatabaseManager::*Begin)(const std::u16string&),
                   void (TCVLLocalDatabaseManager::*End)(TRoutine&),
                   void (TCVLLocalDatabaseManager::*Cancel)(TRoutine*&),
                   void (TCVLLocalDatabaseManager::*Drop)(const std::u16string&),
                   const std::function<void(TCVLRoutine&, TCVLExprToken*)>& Fill) {
  TRoutine* routine = (Database.*Begin)(NameAt(Token, kObjectName));
  // Covers the stretch from Begin to End; once End has succeeded, dropOnFailure below takes over,
  // as the routine can then no longer be cancelled but has to be dropped.
  TCVLScopeExit cancel([&] { (Database.*Cancel)(routine); });
  // Fill sets the definition and the properties but does not compile, since the routine is not in
  // its list yet.
  Fill(*routine, Token);
  (Database.*End)(*routine);
  cancel.Release();
  // A routine that cannot run leaves the catalog again; the compile error
  // is the one the caller sees.
  const std::u16string name = routine->GetName();
  // The drop goes by the name copied above, so the guard does not need the routine object itself.
  TCVLScopeExit dropOnFailure([&] { (Database.*Drop)(name); });
  routine->Compile();
  // Reached when the body has compiled; from here the routine stays in the catalog.
  dropOnFailure.Release();
}

}  // namespace

void TCVLLocalExprEvaluator::EvaluateCREATEFUNC(TCVLExprToken* Token) {
  TCVLLocalDatabaseManager& database = CurrentDatabase();
  RunHandled(database.GetLocalSessionManager(), kCreateFunctionFunction, [&] {
    // The manager's function calls are passed as member pointers, so that functions and procedures
    // share one order of steps. Their signatures must match the parameters of CreateRoutine.
    CreateRoutine<TCVLFunction>(
        database, Token, &TCVLLocalDatabaseManager::BeginCreateFunction,
        &TCVLLocalDatabaseManager::EndCreateFunction, &TCVLLocalDatabaseManager::CancelCreateFunction,
        &TCVLLocalDatabaseManager::DropFunction, [this](TCVLRoutine& Routine, TCVLExprToken* Statement) {
          // The statement text is joined with the routine's name for the administrator check; a
          // function named Total gives "CREATE FUNCTION Total".
          EvaluateRoutineDefinition(Routine, Statement, u"CREATE FUNCTION");
        });
  });
}

void TCVLLocalExprEvaluator::EvaluateCREATEPROC(TCVLExprToken* Token) {
  TCVLLocalDatabaseManager& database = CurrentDatabase();
  RunHandled(database.GetLocalSessionManager(), kCreateProcedureFunction, [&] {
    // Same sequence as for functions, with the procedure calls of the manager. A change to the
    // order of steps belongs in CreateRoutine, where it reaches both kinds.
    CreateRoutine<TCVLProcedure>(
        database, Token, &TCVLLocalDatabaseManager::BeginCreateProcedure,
        &TCVLLocalDatabaseManager::EndCreateProcedure, &TCVLLocalDatabaseManager::CancelCreateProcedure,
        &TCVLLocalDatabaseManager::DropProcedure, [this](TCVLRoutine& Routine, TCVLExprToken* Statement) {
          EvaluateRoutineDefinition(Routine, Statement, u"CREATE PROCEDURE");
        });
  });
}

// Unlike CREATE, the body is compiled before End. A body that does not compile therefore goes to
// CancelAlterFunction, and EndAlterFunction is not reached.
void TCVLLocalExprEvaluator::EvaluateALTERFUNC(TCVLExprToken* Token) {
  TCVLLocalDatabaseManager& database = CurrentDatabase();
  RunHandled(database.GetLocalSessionManager(), kAlterFunctionFunction, [&] {
    TCVLFunction* function = database.BeginAlterFunction(NameAt(Token, kObjectName));
    TCVLScopeExit cancel([&] { database.CancelAlterFunction(function); });
    EvaluateRoutineDefinition(*function, Token, u"ALTER FUNCTION");
    function->Compile();
    database.EndAlterFunction(*function);
    cancel.Release();
  });
}

void TCVLLocalExprEvaluator::EvaluateALTERPROC(TCVLExprToken* Token) {
  TCVLLocalDatabaseManager& database = CurrentDatabase();
  RunHandled(database.GetLocalSessionManager(), kAlterProcedureFunction, [&] {
    TCVLProcedure* procedure = database.BeginAlterProcedure(NameAt(Token, kObjectName));
    TCVLScopeExit cancel([&] { database.CancelAlterProcedure(procedure); });
    EvaluateRoutineDefinition(*procedure, Token, u"ALTER PROCEDURE");
    // As in ALTER FUNCTION, compiling comes before End so that a failure can still be cancelled.
    procedure->Compile();
    database.EndAlterProcedure(*procedure);
    cancel.Release();
  });
}

void TCVLLocalExprEvaluator::EvaluateDROPFUNC(TCVLExprToken* Token) {
  TCVLLocalDatabaseManager& database = CurrentDatabase();
  RunHandled(database.GetLocalSessionManager(), kDropFunctionFunction,
             [&] { database.DropFunction(NameAt(Token, kObjectName)); });
}

void TCVLLocalExprEvaluator::EvaluateRENAMEFUNC(TCVLExprToken* Token) {
  TCVLLocalDatabaseManager& database = CurrentDatabase();
  RunHandled(database.GetLocalSessionManager(), kRenameFunctionFunction,
             [&] { database.RenameFunction(NameAt(Token, kObjectName), LastName(Token)); });
}

void TCVLLocalExprEvaluator::EvaluateDROPPROC(TCVLExprToken* Token) {
  TCVLLocalDatabaseManager& database = CurrentDatabase();
  RunHandled(database.GetLocalSessionManager(), kDropProcedureFunction,
             [&] { database.DropProcedure(NameAt(Token, kObjectName)); });
}

void TCVLLocalExprEvaluator::EvaluateRENAMEPROC(TCVLExprToken* Token) {
  TCVLLocalDatabaseManager& database = CurrentDatabase();
  RunHandled(database.GetLocalSessionManager(), kRenameProcedureFunction,
             [&] { database.RenameProcedure(NameAt(Token, kObjectName), LastName(Token)); });
}

// ---- Dispatch -----------------------------------------------------------------------------------

void TCVLLocalExprEvaluator::BuildCatalogSlots() {
  using E = TCVLLocalExprEvaluator;
  // Stores a handler in the row of the statement and the column of the object kind. Kinds count
  // from 1, so kind 1 lands in column 0. The stored call captures this evaluator's address and
  // must not be used after the evaluator is gone.
  const auto set = [this](TCVLDDLTable Table, int32_t Kind, void (E::*Handler)(TCVLExprToken*)) {
    FDDLTables[static_cast<size_t>(Table)][static_cast<size_t>(Kind - 1)] =
        [this, Handler](TCVLExprToken* Token) { (this->*Handler)(Token); };
  };
  // One row per kind of object with its handlers; a null Drop or Rename means that this function
  // fills no slot for that pair.
  struct TKind {
    int32_t Kind;
    void (E::*Create)(TCVLExprToken*);
    void (E::*Alter)(TCVLExprToken*);
    void (E::*Drop)(TCVLExprToken*);
    void (E::*Rename)(TCVLExprToken*);
  };
  for (const TKind& kind : {
           TKind{kKindTable, &E::EvaluateCREATETABLE, &E::EvaluateALTERTABLE, &E::EvaluateDROPTABLE,
                 &E::EvaluateRENAMETABLE},
           TKind{kKindIndex, &E::EvaluateCREATEINDEX, &E::EvaluateALTERINDEX, &E::EvaluateDROPINDEX,
                 &E::EvaluateRENAMEINDEX},
           TKind{kKindTextIndex, &E::EvaluateCREATETEXTINDEX, &E::EvaluateALTERTEXTINDEX, nullptr, nullptr},
           TKind{kKindTrigger, &E::EvaluateCREATETRIGGER, &E::EvaluateALTERTRIGGER, &E::EvaluateDROPTRIGGER,
                 &E::EvaluateRENAMETRIGGER},
           TKind{kKindView, &E::EvaluateCREATEVIEW, &E::EvaluateALTERVIEW, &E::EvaluateDROPVIEW,
                 &E::EvaluateRENAMEVIEW},
           TKind{kKindFunction, &E::EvaluateCREATEFUNC, &E::EvaluateALTERFUNC, &E::EvaluateDROPFUNC,
                 &E::EvaluateRENAMEFUNC},
           TKind{kKindProcedure, &E::EvaluateCREATEPROC, &E::EvaluateALTERPROC, &E::EvaluateDROPPROC,
                 &E::EvaluateRENAMEPROC},
       }) {
    set(TCVLDDLTable::dtCreate, kind.Kind, kind.Create);
    set(TCVLDDLTable::dtAlter, kind.Kind, kind.Alter);
    // The text index row has null here and for Rename. Storing it would leave a slot that looks
    // filled but calls through a null member pointer.
    if (kind.Drop != nullptr) set(TCVLDDLTable::dtDrop, kind.Kind, kind.Drop);
    if (kind.Rename != nullptr) set(TCVLDDLTable::dtRename, kind.Kind, kind.Rename);
  }
  // EMPTY TABLE is not one of the four statement rows above. It goes into the general statement
  // table, whose index is the operator's distance from the first statement operator.
  FStatementsTable[static_cast<size_t>(toEMPTYTABLE - kFirstStatementOperator)] =
      [this](TCVLExprToken* Token) { EvaluateEMPTYTABLE(Token); };
}

}  // namespace cvl
