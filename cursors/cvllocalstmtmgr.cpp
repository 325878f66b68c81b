// The local statement manager: preparing a statement inside the catalog's
// read bracket, routing it by its root, running it and reporting its
// status, time and logged entry.
#include "cursors/cvllocalstmtmgr.h"

#include <typeinfo>
#include <vector>

#include "config/cvldatabases.h"
#include "config/cvlviews.h"
#include "cursors/cvlcursorvalue.h"
#include "cursors/cvldeletemgr.h"
#include "cursors/cvlinsertmgr.h"
#include "cursors/cvllocalcursor.h"
#include "cursors/cvlquerymgr.h"
#include "cursors/cvlqueryvalue.h"
#include "cursors/cvlupdatemgr.h"
#include "evaluator/cvllocaleval.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlparam.h"
#include "local/cvllocalsession.h"
#include "local/cvlstatusmsgs.h"
#include "sql/cvlexprparser.h"
#include "sql/cvlexprslots.h"
#include "sql/cvlexprtoken.h"
#include "sql/cvltokenstack.h"
#include "storage/cvlenginemgr.h"
#include "storage/cvlenginesettings.h"
#include "storage/cvlevaluator.h"
#include "tables/cvlviewmgr.h"
#include "tables/cvlviewquery.h"

namespace cvl {

namespace {

// Null for a missing token or an index out of range. Prepare and ReleaseValues rely on this to
// reach the optional query of a CREATE TABLE through two levels in one expression.
TCVLExprToken* Slot(const TCVLExprToken* Token, int32_t Index) {
  if (Token == nullptr || Index < 0 || Index >= Token->GetNumArguments()) return nullptr;
  return Token->GetArgumentTokens(Index);
}

/// The dynamic parameter declarations of a compiled query-shaped node.
TCVLExprToken* ParamList(const TCVLExprToken* Query) {
  return Slot(Query, kQueryHead);
}

/// A parameter's name, type, descriptor and value copied into Target.
void CopyParam(const TCVLParamValue& Source, TCVLParamValue& Target) {
  Target.SetName(Source.GetName());
  Target.SetParamType(Source.GetParamType());
  Target.SetDataType(Source.GetDataType());
  Target.SetSubType(Source.GetSubType());
  Target.SetScale(Source.GetScale());
  Target.SetCollation(Source.GetCollation());
  // A null source is carried over as a null, after the target has been given its type; Assign is
  // kept for a real value.
  if (Source.GetNull())
    Target.SetAsNull(true);
  else
    Target.Assign(Source);
}

}  // namespace

TCVLParseOptions TCVLDatabaseStatement::GetParseOptions() const {
  return TCVLExprParser::kDatabaseStatementOptions;
}

void TCVLDatabaseStatement::ExpressionChanged() {
  TCVLCompiledExpr::ExpressionChanged();
}

TCVLLocalStatementManager::TCVLLocalStatementManager(TCVLLocalDatabaseManager& DatabaseManagerToUse)
    : FDatabaseManager(DatabaseManagerToUse),
      FStatement(std::make_unique<TCVLDatabaseStatement>(nullptr)),
      FContext(std::make_unique<TCVLEvaluatorContext>()) {
  TCVLLocalSessionManager& session = FDatabaseManager.GetLocalSessionManager();
  // Catalog and user are set here, once, so they are in place before Prepare compiles a text.
  FStatement->SetCatalog(&FDatabaseManager.GetCatalog());
  FStatement->SetEffectiveUser(session.GetCurrentUser());
  FContext->SetDatabaseManager(&FDatabaseManager);
  // The callbacks hold a bare pointer to this manager. That holds up because the context is a
  // member and goes when the manager does.
  FContext->SetOnProgress([this](int32_t Percent, bool& Continue) { DoProgress(Percent, Continue); });
  FContext->SetOnStatusMessage(
      [this](const std::u16string& Message, bool UserStatus) { DoStatusMessage(Message, UserStatus); });
  FContext->SetOnLogMessage([this](const std::u16string& Message) { DoLogMessage(Message); });
}

TCVLLocalStatementManager::~TCVLLocalStatementManager() {
  try {
    // Nothing is made again for a statement that goes: a row change's
    // manager would open its tables only to close them.
    ReleaseValues(false);
    // The managers go only after ReleaseValues, which still needs the query manager to close its
    // result cursors.
    FQueryManager.reset();
    FRowChangeManager.reset();
  } catch (const std::exception& E) {
    // A destructor cannot raise: the session's log keeps the failure.
    try {
      FDatabaseManager.GetLocalSessionManager().HandleException(E, kFreeStatementFunction);
    } catch (...) {  // NOLINT(bugprone-empty-catch): nothing more can be done while freeing
    }
  }
}

// The evaluator belongs to the session and is asked for anew at each use, not kept. Without a
// local one this raises 402; ReleaseValues makes its own cast instead, so that cleaning up does
// not raise for that reason.
TCVLLocalExprEvaluator& TCVLLocalStatementManager::Evaluator() const {
  TCVLLocalEvaluator* session = FDatabaseManager.GetLocalSessionManager().GetEvaluator();
  // The engine's own class is told at once (each execution asks); another
  // is searched for.
  auto* evaluator = session != nullptr && typeid(*session) == typeid(TCVLLocalExprEvaluator)
                        ? static_cast<TCVLLocalExprEvaluator*>(session)
                        : dynamic_cast<TCVLLocalExprEvaluator*>(session);
  if (evaluator == nullptr)
    throw ECVLException(402, u"The statement cannot be run by this session: it has no local evaluator");
  return *evaluator;
}

// Null until the text has been compiled. Callers take that as nothing prepared: Prepare returns
// early, ReleaseValues stops, and Execute raises 900.
TCVLExprToken* TCVLLocalStatementManager::Root() const {
  return FStatement->GetCompiled() ? FStatement->GetTokens() : nullptr;
}

std::u16string TCVLLocalStatementManager::GetTraceText() const {
  return RedactStatementPasswords(FStatement->GetExpression());
}

std::unique_ptr<TCVLParamValues> TCVLLocalStatementManager::CreateParamValues() {
  // The list refers to the values of the tree's parameter tokens and holds no copies, so a value
  // the caller sets is the one the statement reads. It also means the list must be emptied before
  // those values are freed.
  return std::make_unique<TCVLReferencedParamValues>(
      FDatabaseManager.GetLocalSessionManager().GetCharacterSet());
}

bool TCVLLocalStatementManager::GetLiveResult() {
  return FQueryManager ? FQueryManager->GetLiveResult() : false;
}

// Prepare makes a query manager or a row change manager, not both. Other statements, such as
// CREATE, have neither, and the getters below then fall back to an empty plan, zero rows and the
// manager's own time.
TCVLExecutionManager* TCVLLocalStatementManager::ExecutionManager() const {
  if (FQueryManager) return FQueryManager.get();
  return FRowChangeManager.get();
}

std::u16string TCVLLocalStatementManager::GetExecutionPlan() {
  TCVLExecutionManager* manager = ExecutionManager();
  return manager != nullptr ? manager->GetExecutionPlan() : std::u16string();
}

int32_t TCVLLocalStatementManager::GetAffectedRowCount() {
  TCVLExecutionManager* manager = ExecutionManager();
  return manager != nullptr ? manager->GetAffectedRowCount() : 0;
}

uint32_t TCVLLocalStatementManager::GetElapsedTime() {
  TCVLExecutionManager* manager = ExecutionManager();
  // FElapsedTime is set by Execute only for statements without an execution manager; queries and
  // row changes are timed by theirs.
  return manager != nullptr ? manager->GetElapsedTime() : FElapsedTime;
}

void TCVLLocalStatementManager::DoProgress(int32_t Percent, bool& Continue) {
  // The session's answer goes straight back to the evaluator, so it is the session that decides
  // whether the work goes on.
  Continue = FDatabaseManager.GetLocalSessionManager().SetProgress(Percent);
}

void TCVLLocalStatementManager::DoStatusMessage(const std::u16string& Message, bool UserStatus) {
  FDatabaseManager.GetLocalSessionManager().StatusMessage(Message, UserStatus);
}

void TCVLLocalStatementManager::DoLogMessage(const std::u16string& Message) {
  FDatabaseManager.GetLocalSessionManager().LogMessage(Message);
}

// ---- Preparing --------------------------------------------------------------------------------

void TCVLLocalStatementManager::RebuildParams(TCVLExprToken* Query) {
  TCVLParamValues& params = GetParamValues();
  // Emptied before the query is looked at, so a null query or one without parameters leaves an
  // empty list and not the previous one. Parameters are added in the order of their declarations,
  // which RebuildQueryManager counts on when it matches old and new by position.
  params.DeleteAll();
  TCVLExprToken* list = ParamList(Query);
  if (list == nullptr) return;
  TCVLLocalExprEvaluator& evaluator = Evaluator();
  for (int32_t i = 0; i < list->GetNumArguments(); ++i) {
    TCVLExprToken* param = list->GetArgumentTokens(i);
    if (param == nullptr || param->GetTokenType() != ttDYNPARAM) continue;
    params.Add(evaluator.GetTokenValue(param));
  }
}

void TCVLLocalStatementManager::CreateQueryManager() {
  // The manager is built in a local and stored only once Prepare has succeeded, so a failure
  // leaves no half-prepared manager in FQueryManager. The wish for a live result is set before
  // Prepare; when it changes later, Execute has the manager made again.
  auto manager = std::make_unique<TCVLQueryManager>(&Evaluator(), Root());
  manager->SetWantLiveResult(GetWantLiveResult());
  manager->Prepare();
  FQueryManager = std::move(manager);
}

void TCVLLocalStatementManager::Prepare(const std::u16string& Text, int32_t StartLine, int32_t StartColumn) {
  FStatement->SetExpression(Text);
  FStatement->SetStartLine(StartLine);
  FStatement->SetStartColumn(StartColumn);
  // Everything derived from the previous text is dropped before compiling. If Compile raises, the
  // statement is left as kOther with no manager and no remembered tokens of the earlier tree.
  FQueryManager.reset();
  FRowChangeManager.reset();
  FKind = TKind::kOther;
  FExecutionCount = 0;
  FExecutionTokens.clear();
  FExecutionTokensKnown = false;
  // Each guard ends in reverse order: the context, the tree's catalog
  // binding, then the read bracket, on every path.
  TCVLReadGuard read(FDatabaseManager.GetCatalogManager());
  // Set up before Compile, so the tree is also unlocked when Compile raises.
  TCVLScopeExit unlock([this] { FStatement->Unlock(); });
  FStatement->Compile();
  // The evaluator is shared by the session; from here to the end of the method it works in this
  // statement's own context.
  TCVLEvaluatorContextGuard context(Evaluator(), *FContext);
  TCVLExprToken* root = Root();
  if (root == nullptr) return;
  if (root->GetTokenType() == ttQUERY) {
    RebuildParams(root);
    CreateQueryManager();
    // The kind is set last, once the manager exists, because Execute uses FQueryManager for kQuery
    // without testing it.
    FKind = TKind::kQuery;
    return;
  }
  switch (root->GetTokenOperator()) {
    case toINSERT:
      FKind = TKind::kInsert;
      break;
    case toUPDATE:
      FKind = TKind::kUpdate;
      break;
    case toDELETE:
      FKind = TKind::kDelete;
      break;
    case toCREATE:
      // CREATE TABLE ... AS: the caller sets the query's parameters; the
      // query runs with the statement.
      if (root->GetTokenID() == kKindTable)
        if (TCVLExprToken* query = Slot(Slot(root, kTableDefAs), kTableAsQuery)) RebuildParams(query);
      // The kind stays kOther, so Execute hands the whole statement to the evaluator and not to a
      // manager. ReleaseValues finds the AS query again through the same two slots.
      return;
    default:
      return;
  }
  // The parameters of an INSERT, UPDATE or DELETE hang on its query part, not on the root. The
  // list is made before the manager, and ReleaseValues keeps the same order.
  RebuildParams(Slot(root, kDmlQuery));
  CreateRowChangeManager();
}

void TCVLLocalStatementManager::CreateRowChangeManager() {
  TCVLLocalExprEvaluator* evaluator = &Evaluator();
  TCVLExprToken* root = Root();
  std::unique_ptr<TCVLExecutionManager> manager;
  // FKind must be set before this is called; for a kind that is no row change nothing is made.
  switch (FKind) {
    case TKind::kInsert:
      manager = std::make_unique<TCVLInsertManager>(evaluator, root);
      break;
    case TKind::kUpdate:
      manager = std::make_unique<TCVLUpdateManager>(evaluator, root);
      break;
    case TKind::kDelete:
      manager = std::make_unique<TCVLDeleteManager>(evaluator, root);
      break;
    default:
      return;
  }
  // As with the query manager, the member is filled only after Prepare has succeeded.
  manager->Prepare();
  FRowChangeManager = std::move(manager);
}

void TCVLLocalStatementManager::Reset() {
  ReleaseValues(true);
}

void TCVLLocalStatementManager::ReleaseValues(bool Remake) {
  // A live result's cursors filter with the tree's values, which this
  // releases: they are closed (their holders still free them).
  if (FQueryManager) FQueryManager->ReleaseResultCursors(true);
  TCVLExprToken* root = Root();
  // A session without a local evaluator gives null here and no exception, which lets the
  // destructor use this path too.
  auto* running =
      dynamic_cast<TCVLLocalExprEvaluator*>(FDatabaseManager.GetLocalSessionManager().GetEvaluator());
  if (root == nullptr || running == nullptr) return;
  TCVLLocalExprEvaluator& evaluator = *running;
  TCVLEvaluatorContextGuard context(evaluator, *FContext);
  // The list refers to values the reset frees: it is made again.
  GetParamValues().DeleteAll();
  // A row change's manager holds its target's value, which the reset
  // frees: it is made again afterwards.
  const bool rowChange = FRowChangeManager != nullptr;
  // Must go before the evaluator's Reset, as must the parameter list emptied above: both refer to
  // values that Reset frees.
  FRowChangeManager.reset();
  evaluator.Reset(root);
  if (!Remake) return;
  switch (FKind) {
    case TKind::kQuery:
      // The query manager itself is kept over a Reset. Its result cursors were closed above, and
      // only the parameter list has to be made again.
      RebuildParams(root);
      break;
    case TKind::kInsert:
    case TKind::kUpdate:
    case TKind::kDelete:
      RebuildParams(Slot(root, kDmlQuery));
      // Made again only when there was one. If the manager could not be made during Prepare, the
      // kind is already set, and a Reset does not try it again.
      if (rowChange) CreateRowChangeManager();
      break;
    case TKind::kOther:
      if (root->GetTokenOperator() == toCREATE && root->GetTokenID() == kKindTable)
        if (TCVLExprToken* query = Slot(Slot(root, kTableDefAs), kTableAsQuery)) RebuildParams(query);
      break;
  }
}

// ---- Running ----------------------------------------------------------------------------------

void TCVLLocalStatementManager::RebuildQueryManager() {
  // Changes a prepared query between live and static results without losing the caller's
  // parameters. The list only refers to values that Reset frees, so they are first copied into a
  // list of their own. A parameter set to 5 is saved as 5, its token gets a new value, and 5 is
  // copied back before the new manager is prepared.
  TCVLParamValues& params = GetParamValues();
  TCVLParamValues saved(params.GetCharacterSet());
  for (int32_t i = 0; i < params.GetCount(); ++i)
    if (auto* param = dynamic_cast<TCVLParamValue*>(params.GetItem(i))) CopyParam(*param, *saved.CreateNew());
  Reset();
  FQueryManager.reset();
  RebuildParams(Root());
  // Old and new parameters are matched by position; should the counts differ, only the positions
  // both lists have are copied.
  for (int32_t i = 0; i < saved.GetCount() && i < params.GetCount(); ++i) {
    auto* source = dynamic_cast<TCVLParamValue*>(saved.GetItem(i));
    auto* target = dynamic_cast<TCVLParamValue*>(params.GetItem(i));
    if (source != nullptr && target != nullptr) CopyParam(*source, *target);
  }
  CreateQueryManager();
}

void TCVLLocalStatementManager::PrepareQueryExecution(TCVLExprToken* Token) {
  // An INSERT of VALUES keeps its tree as compiled: what to ready is found
  // once. Any other tree may be rewritten by its optimization, so it is
  // walked at each execution.
  auto* insert = FKind == TKind::kInsert ? static_cast<TCVLInsertManager*>(FRowChangeManager.get()) : nullptr;
  // The shortcut needs an insert manager without a query of its own and the statement's root as
  // the token. The static cast above rests on FKind: for kInsert, CreateRowChangeManager makes a
  // TCVLInsertManager.
  if (insert != nullptr && insert->GetQueryManager() == nullptr && Token == Root()) {
    if (!FExecutionTokensKnown) {
      // The remembered pointers are those of the compiled tree, so Prepare clears them with the
      // old text. A Reset may leave them in place: it frees values, and PrepareExecutionToken asks
      // each token for its value anew.
      FExecutionTokens.clear();
      CollectExecutionTokens(Token, FExecutionTokens);
      FExecutionTokensKnown = true;
    }
    for (TCVLExprToken* token : FExecutionTokens) PrepareExecutionToken(token);
    return;
  }
  // The list is a member only to be reused from one execution to the next; its contents are good
  // for this call alone.
  FWalkTokens.clear();
  CollectExecutionTokens(Token, FWalkTokens);
  for (TCVLExprToken* token : FWalkTokens) PrepareExecutionToken(token);
}

void TCVLLocalStatementManager::CollectExecutionTokens(TCVLExprToken* Token,
                                                       std::vector<TCVLExprToken*>& Tokens) const {
  // Iterative: a statement's tree can be deep. Operands too: a parameter or
  // a sub-query may stand on either side.
  TCVLTokenStack<TCVLExprToken*> pending{Token};
  while (!pending.empty()) {
    TCVLExprToken* token = pending.back();
    pending.pop_back();
    // Children are pushed without a check below, so absent operands are dropped here.
    if (token == nullptr) continue;
    switch (token->GetTokenType()) {
      // Gathered are the tokens that carry something over from one execution to the next:
      // parameter references, queries, table references and running sums. PrepareExecutionToken
      // has a branch for each of them.
      case ttDYNPARAMREF:
      case ttQUERY:
      case ttTABLEREF:
        Tokens.push_back(token);
        break;
      case ttFUNCREF:
        if (token->GetTokenOperator() == toRUNSUM) Tokens.push_back(token);
        break;
      default:
        break;
    }
    // Children are pushed for gathered tokens as well, so the tables and parameters inside a
    // sub-query are found along with the query itself.
    pending.push_back(token->GetLeftToken());
    pending.push_back(token->GetRightToken());
    for (int32_t i = 0; i < token->GetNumArguments(); ++i) pending.push_back(token->GetArgumentTokens(i));
  }
}

void TCVLLocalStatementManager::PrepareExecutionToken(TCVLExprToken* token) {
  if (token->GetTokenType() == ttDYNPARAMREF) {
    // The class is final: its type is told without a search of the
    // hierarchy, at every execution of every parameter.
    TCVLValue* value = token->GetValue();
    // The caller may have given the parameter another type since the last execution, so the
    // reference takes over its type information before anything is evaluated. A reference without
    // a value yet is passed over.
    if (value != nullptr && typeid(*value) == typeid(TCVLDynamicParamReferenceValue))
      static_cast<TCVLDynamicParamReferenceValue*>(value)->UpdateTypeInformation();
  } else if (token->GetTokenType() == ttFUNCREF && token->GetTokenOperator() == toRUNSUM) {
    // The total lives in the token's value and outlasts the execution. Set to null, it starts
    // afresh: a run over 1, 2 and 3 that ended at 6 does not make the next one begin from 6.
    if (TCVLValue* total = token->GetValue()) total->SetAsNull(true);
  } else if (token->GetTokenType() == ttQUERY) {
    // A sub-query over the statement's parameters runs once per
    // execution: its count starts again here.
    if (auto* query = dynamic_cast<TCVLQueryManagerValue*>(token->GetValue()))
      query->GetQueryManager().ResetExecutionCount();
  } else if (token->GetTokenType() == ttTABLEREF) {
    // So does a derived table's, which is read through a temporary view:
    // a static result through the view's manager (the cursor's table), a
    // live one on the table under it, the cursor holding the view. The
    // live cursor's filters read the parameters when they are evaluated,
    // so they are evaluated again when the query is due to run.
    // A table's value is told by its class before a search of the
    // hierarchy (each execution of an INSERT readies its target).
    TCVLValue* value = token->GetValue();
    auto* table = value != nullptr && typeid(*value) == typeid(TCVLCursorValue)
                      ? static_cast<TCVLCursorValue*>(value)
                      : dynamic_cast<TCVLCursorValue*>(value);
    TCVLLocalCursor* cursor = table != nullptr ? table->GetCursor() : nullptr;
    // Without a cursor on the token there is no view to look for.
    if (cursor == nullptr) return;
    // Handles one view and is shared by the two places where a derived table's view can be found.
    // Null and views that are not temporary are left alone.
    const auto ready = [table](TCVLViewManager* View) {
      if (View == nullptr || !View->GetView().GetTemporary()) return;
      if (auto* manager = dynamic_cast<TCVLQueryManager*>(View->GetQueryManager())) {
        manager->ResetExecutionCount();
        // Asked after the count has been reset, so GetDueAgain answers for the coming execution
        // and not for the last one.
        if (manager->GetLiveResult() && manager->GetDueAgain()) table->SetReevaluateAtOpen();
      }
    };
    // A view manager's view is its table: what is not temporary is no
    // temporary view, and needs no look at its class.
    TCVLVirtualTableManager& manager = cursor->GetTableManager();
    if (manager.GetVirtualTable().GetTemporary()) ready(dynamic_cast<TCVLViewManager*>(&manager));
    // The views held by the cursor are each tried, since more than one can stand over the same
    // table.
    for (int32_t i = 0; i < cursor->GetViewManagerCount(); ++i) ready(cursor->GetViewManager(i));
  }
}

void TCVLLocalStatementManager::LogStatement() {
  TCVLEngineManager* engine = FDatabaseManager.GetLocalSessionManager().GetEngineManager();
  if (engine == nullptr) return;
  TCVLEngineManagerSettings& settings = engine->GetSettings();
  if (!settings.GetStatementLogging()) return;
  const uint32_t elapsed = GetElapsedTime();
  // The limit itself is included: with a minimum of 100, an elapsed time of 99 is left out and 100
  // is logged. A minimum of 0 logs every statement that gets this far.
  if (elapsed < settings.GetMinStatementExecutionTime()) return;
  TCVLLoggedStatements* logged = engine->GetLoggedStatements();
  if (logged == nullptr) return;
  TCVLLocalSessionManager& session = FDatabaseManager.GetLocalSessionManager();
  logged->Add(session.GetCurrentUserName(), session.GetProcessName(), session.GetHandle(), session.GetName(),
              session.GetDescription(), FDatabaseManager.GetDatabase().GetName(), FStatement->GetExpression(),
              elapsed, GetAffectedRowCount());
}

TCVLCursor* TCVLLocalStatementManager::Execute() {
  TCVLLocalSessionManager& session = FDatabaseManager.GetLocalSessionManager();
  // Queries and row changes report their start and end as status messages; other statements report
  // none from here.
  const bool data = FKind != TKind::kOther;
  FStmtResult = false;
  // Counted before the run, so an execution that fails counts as well. Prepare sets it back to 0.
  ++FExecutionCount;
  try {
    session.RefreshConfig();
    TCVLExprToken* root = Root();
    // Raised inside the try block, so an unprepared statement goes through the session's
    // HandleException like any other failure.
    if (root == nullptr)
      throw ECVLException(900,
                          FormatString(u"The statement %s is not prepared", {FStatement->GetExpression()}));
    if (data)
      session.GetStatusMessages().ExecuteStatus(TCVLStatusType::stStarting, *FStatement, false, 0, false, 0);
    TCVLLocalExprEvaluator& evaluator = Evaluator();
    bool completed = true;
    TCVLCursor* result = nullptr;
    {
      // The inner braces end this guard before the statement is logged and its final status sent,
      // so both happen with the evaluator already out of this statement's context.
      TCVLEvaluatorContextGuard context(evaluator, *FContext);
      switch (FKind) {
        case TKind::kQuery: {
          // On the first execution a changed wish is simply set on the manager below. From the
          // second on, the manager has already run with the other kind of result and is made
          // again.
          if (FExecutionCount > 1 && GetWantLiveResult() != FQueryManager->GetWantLiveResult())
            RebuildQueryManager();
          // Done after a possible rebuild, because that frees the tree's values and replaces the
          // query manager.
          PrepareQueryExecution(root);
          TCVLQueryManager& query = *FQueryManager;
          query.SetWantLiveResult(GetWantLiveResult());
          query.SetWantConstrained(GetWantConstrained());
          query.SetWantExecutionPlan(GetWantExecutionPlan());
          std::unique_ptr<TCVLLocalCursor> cursor;
          bool foundChanges = false;
          completed = query.Execute(true, FResultCursorName, false, true, cursor, foundChanges, true);
          if (cursor) {
            // The cursor is entered in the database's list while the unique_ptr still owns it, so
            // it is freed if that raises. Once released, it belongs to the caller, who gives it
            // back through FreePreparedObject with the same list, as CloseResultCursor does.
            FDatabaseManager.GetCursors().AddObject(cursor.get(), false);
            result = cursor.release();
          }
          break;
        }
        case TKind::kInsert:
        case TKind::kUpdate:
        case TKind::kDelete: {
          PrepareQueryExecution(root);
          TCVLExecutionManager& change = *FRowChangeManager;
          change.SetWantExecutionPlan(GetWantExecutionPlan());
          // A row change has no cursor: the result stays null and the number of rows is read from
          // the manager afterwards.
          completed = change.Execute();
          break;
        }
        case TKind::kOther: {
          // The statement's own progress bracket: the session's total
          // time is then this statement's, not an earlier operation's.
          TCVLProgressGuard progress(session);
          evaluator.EvaluateStatement(root);
          // Ended by hand so that the session's total can be read on the next line; if the
          // statement raises, the guard's own destructor ends the bracket.
          progress.End();
          FElapsedTime = session.GetTotalProgressTime();
          // Read while the guard still holds this statement's context in the evaluator; after the
          // braces GetContext would answer for another.
          FStmtResult = evaluator.GetContext()->GetStatementResult();
          break;
        }
      }
    }
    // Reached only when the run did not raise. Failed statements go to HandleException instead.
    LogStatement();
    // A run may come back incomplete without raising: it is reported as failed, yet with its time
    // and the rows changed so far.
    if (data)
      session.GetStatusMessages().ExecuteStatus(
          completed ? TCVLStatusType::stCompleted : TCVLStatusType::stFailed, *FStatement, true,
          GetElapsedTime(), true, GetAffectedRowCount());
    return result;
  } catch (const std::exception& E) {
    if (data) {
      try {
        session.GetStatusMessages().ExecuteStatus(TCVLStatusType::stFailed, *FStatement, false, 0, false, 0);
      } catch (...) {  // NOLINT(bugprone-empty-catch): the execution's own error is the one to report
      }
    }
    session.HandleException(E, kExecuteStatementFunction, FStatement->GetExpression());
    // Raises the same exception object again, so the caller sees its original type and code.
    throw;
  }
}

}  // namespace cvl

namespace cvl {

// ---- Statement values ---------------------------------------------------------------------------

namespace {

// The arguments go in by position: name, line, column, reason. The statement's frame below has the
// same order without the name, so the lists passed to FormatString must keep to it.
const char16_t* const kCursorFrame = u"An error occurred with the cursor %s at line %s and column %s (%s)";
const char16_t* const kStatementFrame = u"An error occurred with the statement at line %s and column %s (%s)";

}  // namespace

TCVLStatementValue::TCVLStatementValue(TCVLLocalExprEvaluator& EvaluatorToUse, int32_t CharacterSetToUse,
                                       TCVLExprToken* TokensToUse)
    : TCVLReferenceValue(CharacterSetToUse), FEvaluator(EvaluatorToUse), FTokens(TokensToUse) {}

TCVLStatementValue::~TCVLStatementValue() {
  try {
    UnPrepare();
  } catch (...) {  // NOLINT(bugprone-empty-catch): the database logged it; the value goes anyway
  }
}

// A statement that belongs to a named cursor goes by the cursor's name in messages; otherwise its
// token's own name is used, and without a token the name is empty.
std::u16string TCVLStatementValue::StatementName() const {
  if (FTokens == nullptr) return std::u16string();
  const TCVLExprToken* upper = FTokens->GetUpperToken();
  if (upper != nullptr && upper->GetTokenType() == ttCURSOR && !upper->GetName().empty())
    return upper->GetName();
  return FTokens->GetName();
}

void TCVLStatementValue::CloseResultCursor() {
  // The row was made by the cursor, so it goes first. The member is then cleared before the cursor
  // is freed: should freeing raise, a later call finds null and does not free it a second time.
  FResultCursorRow.reset();
  TCVLCursor* cursor = FResultCursor;
  FResultCursor = nullptr;
  if (cursor == nullptr) return;
  // A local cursor was entered in its database's list by the statement manager and has to leave it
  // when freed; a cursor of another kind of database is simply deleted.
  if (auto* local = dynamic_cast<TCVLLocalDatabaseManager*>(FDatabaseManager))
    local->FreePreparedObject(local->GetCursors(), cursor);
  else
    delete cursor;
}

TCVLCursor* TCVLStatementValue::HandOverResultCursor(std::unique_ptr<TCVLValue> Self) {
  // The caller must pass the pointer that owns this very object. Given any other, the answer is
  // null and the object passed in is freed on return.
  if (Self.get() != this) return nullptr;
  auto* cursor = dynamic_cast<TCVLLocalCursor*>(FResultCursor);
  // Self goes with this scope when no cursor takes it (closing any other).
  if (cursor == nullptr) return nullptr;
  // Ownership turns round here: until now the value held the cursor, and from now on the cursor
  // holds the value, which keeps the statement prepared and the database open for as long as the
  // cursor lives. FResultCursor is cleared first; otherwise the value's destructor would close the
  // cursor that is just freeing it.
  FResultCursorRow.reset();
  FResultCursor = nullptr;
  cursor->SetStatementValue(std::move(Self));
  return cursor;
}

void FreeReturnedCursor(TCVLCursor* Cursor) {
  if (Cursor == nullptr) return;
  auto* local = dynamic_cast<TCVLLocalCursor*>(Cursor);
  auto* statement =
      local != nullptr ? dynamic_cast<TCVLStatementValue*>(local->GetStatementValue()) : nullptr;
  // The way to the database leads from the cursor through the statement value it took over in
  // HandOverResultCursor. It is looked up before the cursor is freed, since the value goes with
  // it. A cursor without such a value is deleted directly.
  auto* database = statement != nullptr
                       ? dynamic_cast<TCVLLocalDatabaseManager*>(statement->GetDatabaseManager())
                       : nullptr;
  if (database != nullptr)
    database->FreePreparedObject(database->GetCursors(), Cursor);
  else
    delete Cursor;
}

void TCVLStatementValue::Prepare(const std::u16string& Text, int32_t StartLine, int32_t StartColumn) {
  // A value can be prepared again: the earlier cursor, statement and hold on the database are
  // given up first, even if what follows fails.
  UnPrepare();
  TCVLEvaluatorContext* context = FEvaluator.GetContext();
  TCVLDatabaseManager* database = context != nullptr ? context->GetCurrentDatabaseManager() : nullptr;
  if (database == nullptr) throw ECVLException(kStatementErrorCode, u"There is no current database");
  database->Open(TCVLLockType::ltShared);
  // Set only after Open has succeeded, so UnPrepare closes only a database this value has opened.
  // If preparing the statement then raises, the member is already set and a later UnPrepare still
  // closes it.
  FDatabaseManager = database;
  // Only a local database takes the position of the text, with which its statement is compiled;
  // others get the text alone.
  if (auto* local = dynamic_cast<TCVLLocalDatabaseManager*>(database))
    FStatementManager = local->PrepareStatement(Text, StartLine, StartColumn);
  else
    FStatementManager = database->PrepareStatement(Text);
}

void TCVLStatementValue::UnPrepare() {
  // The order is cursor, statement, database, each needing the one after it. Calling this twice
  // does no harm: the second time there is no database and it returns.
  CloseResultCursor();
  TCVLDatabaseManager* database = FDatabaseManager;
  if (database == nullptr) return;
  // The database is given back also when handing the statement back fails.
  TCVLScopeExit close([&] {
    // Cleared before Close, so that a Close that raises is not tried again by the destructor.
    FDatabaseManager = nullptr;
    database->Close(false);
  });
  if (FStatementManager != nullptr) database->FreeStatementManager(FStatementManager);
}

void TCVLStatementValue::Execute(TCVLExprToken* ParamsToken, int32_t StartLine, int32_t StartColumn) {
  // Executing again closes the earlier result first, also when the new execution then fails.
  CloseResultCursor();
  // Kept outside the try block: its error already carries the statement's frame with line and
  // column, and inside it would be wrapped a second time.
  CheckStatementPrepared(StartLine, StartColumn);
  try {
    TCVLStatementManager& statement = *FStatementManager;
    statement.SetWantLiveResult(FWantLiveResult);
    // Input parameters are filled before the run and output parameters read back after it, from
    // the same token. With a null ParamsToken the statement keeps the parameter values it has.
    if (ParamsToken != nullptr) FEvaluator.AssignInputParams(statement.GetParamValues(), ParamsToken);
    const TCVLExprToken* upper = FTokens != nullptr ? FTokens->GetUpperToken() : nullptr;
    auto* local = dynamic_cast<TCVLLocalStatementManager*>(&statement);
    // Only a statement directly under a cursor declaration passes a name on to its result.
    if (local != nullptr && upper != nullptr && upper->GetTokenType() == ttCURSOR)
      local->SetResultCursorName(upper->GetName());
    FResultCursor = statement.Execute();
    if (ParamsToken != nullptr) FEvaluator.AssignOutputParams(statement.GetParamValues(), ParamsToken);
    if (FResultCursor != nullptr) {
      FResultCursorRow = FResultCursor->CreateRow(true);
      // BOF and EOF together mean an empty result. The row is then left as created, as there is no
      // current row to read; CheckCursorRow uses the same test.
      if (!FResultCursor->GetBOF() || !FResultCursor->GetEOF())
        FResultCursor->GetCurrentRow(*FResultCursorRow, false);
    }
  } catch (const ECVLException& E) {
    throw ECVLException(
        E.GetErrorCode(),
        FormatString(kStatementFrame, {IntToString(StartLine), IntToString(StartColumn), E.GetErrorMsg()}),
        StartLine, StartColumn);
  } catch (const Exception& E) {
    // This branch takes no code from the exception, so the general statement code is used.
    throw ECVLException(
        kStatementErrorCode,
        FormatString(kStatementFrame, {IntToString(StartLine), IntToString(StartColumn), E.GetMessage()}),
        StartLine, StartColumn);
  }
}

void TCVLStatementValue::CheckCursorOpen(const std::u16string& CursorName, int32_t Line, int32_t Column) {
  // An open cursor without rows passes this check; whoever needs a row calls CheckCursorRow.
  if (FResultCursor == nullptr) CursorNotOpenError(CursorName, Line, Column);
}

void TCVLStatementValue::CheckCursorRow(const std::u16string& CursorName, int32_t Line, int32_t Column) {
  // A closed cursor is reported here as having no active row. To tell the two cases apart,
  // CheckCursorOpen has to be called first.
  if (FResultCursor == nullptr || (FResultCursor->GetBOF() && FResultCursor->GetEOF()))
    CursorRowError(CursorName, Line, Column);
}

void TCVLStatementValue::CheckStatementPrepared(int32_t Line, int32_t Column) {
  if (FStatementManager == nullptr) StatementNotPreparedError(Line, Column);
}

void TCVLStatementValue::CursorNotOpenError(const std::u16string& CursorName, int32_t Line, int32_t Column) {
  throw ECVLException(kCursorErrorCode,
                      FormatString(kCursorFrame, {CursorName, IntToString(Line), IntToString(Column),
                                                  u"An attempt was made to access a closed cursor"}),
                      Line, Column);
}

void TCVLStatementValue::CursorRowError(const std::u16string& CursorName, int32_t Line, int32_t Column) {
  throw ECVLException(kCursorErrorCode,
                      FormatString(kCursorFrame, {CursorName, IntToString(Line), IntToString(Column),
                                                  u"The cursor has no active row"}),
                      Line, Column);
}

void TCVLStatementValue::StatementNotPreparedError(int32_t Line, int32_t Column) {
  // The inner text is built first and becomes the reason in the frame. Line and column go into the
  // message and also into the exception itself, where they can be read without parsing the text.
  throw ECVLException(
      kStatementErrorCode,
      FormatString(
          kStatementFrame,
          {IntToString(Line), IntToString(Column),
           FormatString(u"An attempt was made to execute the unprepared statement %s", {StatementName()})}),
      Line, Column);
}

void TCVLStatementValue::CursorColumnsError(const std::u16string& CursorName, const std::u16string& Operation,
                                            int32_t Line, int32_t Column) {
  // Operation completes the sentence: given "FETCH", the reason ends with "values for the FETCH".
  throw ECVLException(
      kCursorErrorCode,
      FormatString(kCursorFrame,
                   {CursorName, IntToString(Line), IntToString(Column),
                    FormatString(u"The number of columns in the cursor does not match the source or target "
                                 u"values for the %s",
                                 {Operation})}),
      Line, Column);
}

}  // namespace cvl
