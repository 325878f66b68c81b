// The query manager's frame: the re-execution rules, preparation, the
// tables read and their summed update counter, the result table with its
// reuse rules, the result cursor and the execution itself.
#include "cursors/cvlquerymgr.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <memory_resource>
#include <utility>

#include "config/cvlcatalog.h"
#include "config/cvlindexes.h"
#include "config/cvltables.h"
#include "cursors/cvlindexedcursor.h"
#include "cursors/cvllocalcursor.h"
#include "cursors/internal/cvlfromtables.h"
#include "cursors/internal/cvlgrouprows.h"
#include "cursors/internal/cvljoinsteps.h"
#include "evaluator/cvllocaleval.h"
#include "evaluator/cvlvaluefactory.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlnumtext.h"
#include "local/cvllocaldbmgr.h"
#include "sql/cvlexprbuilder.h"
#include "sql/cvlexprslots.h"
#include "sql/cvlexprtoken.h"
#include "sql/cvltokenstack.h"
#include "storage/cvlevaluator.h"
#include "storage/cvlsessionmgr.h"
#include "tables/cvlrowfile.h"
#include "tables/cvlviewmgr.h"

namespace cvl {

namespace {

TCVLExprToken* Slot(const TCVLExprToken* Token, int32_t Index) {
  if (Token == nullptr || Index < 0 || Index >= Token->GetNumArguments()) return nullptr;
  return Token->GetArgumentTokens(Index);
}

// Whether the tree under Token holds a token of the type; the queries of
// set operations and sub-queries included unless StopAtQueries.
bool TreeHolds(const TCVLExprToken* Token, TCVLTokenType Type, bool StopAtQueries) {
  if (Token == nullptr) return false;
  TCVLTokenStack<const TCVLExprToken*> pending{Token};
  while (!pending.empty()) {
    const TCVLExprToken* token = pending.back();
    pending.pop_back();
    if (token->GetTokenType() == Type) return true;
    if (StopAtQueries && token != Token && token->GetTokenType() == ttQUERY) continue;
    for (const TCVLExprToken* operand : {token->GetLeftToken(), token->GetRightToken()})
      if (operand != nullptr) pending.push_back(operand);
    for (int32_t i = 0; i < token->GetNumArguments(); ++i)
      if (const TCVLExprToken* argument = token->GetArgumentTokens(i)) pending.push_back(argument);
  }
  return false;
}

// What the query's tree holds of parameters, found in one walk: a
// parameter reference anywhere (sub-queries and set operations included),
// and a dynamic parameter under one of its fixed slots.
struct TQueryParams {
  bool References = false;
  bool DynamicInFixedSlots = false;
};

TQueryParams FindQueryParams(const TCVLExprToken* Query) {
  TQueryParams found;
  if (Query->GetTokenType() == ttPARAMREF) {
    found.References = true;
    return found;
  }
  TCVLTokenStack<std::pair<const TCVLExprToken*, bool>> pending;  // token, under a fixed slot
  for (const TCVLExprToken* operand : {Query->GetLeftToken(), Query->GetRightToken()})
    if (operand != nullptr) pending.emplace_back(operand, false);
  for (int32_t i = 0; i < Query->GetNumArguments(); ++i)
    if (const TCVLExprToken* argument = Query->GetArgumentTokens(i))
      pending.emplace_back(argument, i < kQueryFixedSlots);
  while (!pending.empty()) {
    const auto [token, fixed] = pending.back();
    pending.pop_back();
    if (token->GetTokenType() == ttPARAMREF) {
      found.References = true;
      return found;
    }
    if (fixed && token->GetTokenType() == ttDYNPARAMREF) found.DynamicInFixedSlots = true;
    for (const TCVLExprToken* operand : {token->GetLeftToken(), token->GetRightToken()})
      if (operand != nullptr) pending.emplace_back(operand, fixed);
    for (int32_t i = 0; i < token->GetNumArguments(); ++i)
      if (const TCVLExprToken* argument = token->GetArgumentTokens(i)) pending.emplace_back(argument, fixed);
  }
  return found;
}

// Every token of the type under Token, in tree order.
template <typename TList>
void CollectTokens(TCVLExprToken* Token, TCVLTokenType Type, TList& Found) {
  if (Token == nullptr) return;
  if (Token->GetTokenType() == Type) Found.push_back(Token);
  CollectTokens(Token->GetLeftToken(), Type, Found);
  CollectTokens(Token->GetRightToken(), Type, Found);
  for (int32_t i = 0; i < Token->GetNumArguments(); ++i)
    CollectTokens(Token->GetArgumentTokens(i), Type, Found);
}

// The query's parts that its own manager prepares and evaluates (the
// set-operation input has a manager of its own). Every preparation asks:
// the list of a query's fixed slots and a few hints needs no heap.
TCVLTokenList<TCVLExprToken*, kQueryFixedSlots + 4> OwnParts(TCVLExprToken* Query) {
  TCVLTokenList<TCVLExprToken*, kQueryFixedSlots + 4> parts;
  for (int32_t i = 0; i < (Query != nullptr ? Query->GetNumArguments() : 0); ++i)
    if (i != kQueryNext)
      if (TCVLExprToken* part = Query->GetArgumentTokens(i)) parts.push_back(part);
  return parts;
}

// A hint clause of the query (RANGE and the join hints stand after the
// fixed slots).
TCVLExprToken* HintClause(const TCVLExprToken* Query, TCVLTokenOperator Operation) {
  for (int32_t i = kQueryFirstHint; Query != nullptr && i < Query->GetNumArguments(); ++i) {
    TCVLExprToken* hint = Query->GetArgumentTokens(i);
    if (hint != nullptr && hint->GetTokenOperator() == Operation) return hint;
  }
  return nullptr;
}

bool IsSubQuery(const TCVLExprToken* Query) {
  return Query->GetTokenOperator() == toCORRELATED || Query->GetTokenOperator() == toUNCORRELATED;
}

}  // namespace

// ---- TCVLQueryResultTableManager ------------------------------------------------------------

int32_t TCVLQueryResultTableManager::GetUpdateCounter() {
  if (FQueryManager != nullptr && !FQueryManager->GetCreatingResult())
    return FQueryManager->GetUpdateCounter();
  return TCVLTableManager::GetUpdateCounter();
}

bool TCVLQueryResultTableManager::CheckForChanges(bool ManualRefresh) {
  if (FQueryManager == nullptr || FQueryManager->GetCreatingResult()) return false;
  if (!ManualRefresh && !FQueryManager->BelongsToView()) return false;
  std::unique_ptr<TCVLLocalCursor> none;
  bool found = false;
  FQueryManager->Execute(false, std::u16string(), true, false, none, found, false);
  return found;
}

// ---- TCVLQueryManager: creation ------------------------------------------------------------

TCVLQueryManager::TCVLQueryManager(TCVLLocalExprEvaluator* EvaluatorToUse, TCVLExprToken* TokensToUse)
    : TCVLExecutionManager(EvaluatorToUse, TokensToUse) {
  const TCVLExprToken* query = TokensToUse;
  if (query == nullptr) return;
  const TCVLExprToken* parent = query->GetUpperToken();
  const bool correlated = query->GetTokenOperator() == toCORRELATED;
  const TQueryParams params = FindQueryParams(query);
  if (params.References) {
    const bool mergedInput = Slot(query, kQuerySetOperation) != nullptr &&
                             Slot(query, kQuerySetOperation)->GetTokenOperator() != toNONE;
    const bool derived = parent != nullptr && parent->GetTokenType() == ttTABLEREF;
    if (mergedInput || derived || query->GetTokenOperator() == toUNCORRELATED)
      FAlwaysExecuteOnce = true;
    else if (correlated)
      FAlwaysExecute = true;
    else
      FAlwaysExecuteCursor = true;
  } else {
    // A statement's dynamic parameters may hold other values at each
    // execution: a result kept from an earlier one would answer the old
    // values' rows. RANGE bounds are evaluated at each execution anyway
    // (a larger end continues the result).
    const bool parameters = params.DynamicInFixedSlots;
    // A sub-query or a derived table over them is run once per execution
    // of its statement (the statement starts its count again); run for
    // every row that reads it, it would be built again each time.
    const bool derived = parent != nullptr && parent->GetTokenType() == ttTABLEREF;
    const TCVLExprToken* from = Slot(query, kQueryFrom);
    if (parameters && !correlated && (derived || query->GetTokenOperator() == toUNCORRELATED))
      FAlwaysExecuteOnce = true;
    else
      FAlwaysExecute = correlated || from == nullptr || from->GetNumArguments() == 0 || parameters;
  }
}

TCVLQueryManager::~TCVLQueryManager() {
  // The cursors still held lose what they read: their filters go while the
  // tree they share exists, and their uses of the result before its table.
  FSpareCursor.reset();
  try {
    ReleaseResultCursors(false);
  } catch (const std::exception&) {
    // Reset all the same; a destructor raises nothing.
  }
  DetachLiveCursors();
  try {
    FMergeInput.reset();
    // The FROM tables' cursors live with their tokens' values, which may
    // be gone already; a value is never made again here.
    bool open = true;
    for (const TCVLExprToken* table : TCVLFromTables(GetTokens()))
      open = open && table->GetValue() != nullptr;
    if (open) RemoveFilters(GetTokens());
  } catch (const std::exception&) {
    // The filters go with the cursors then.
  }
  try {
    RemoveResultTableManager();
  } catch (const std::exception&) {
    // A destructor raises nothing; the session drops its temporary tables
    // when the database closes.
  }
}

// ---- Preparation and parameters ------------------------------------------------------------

void TCVLQueryManager::Prepare() {
  TCVLLocalExprEvaluator& evaluator = *GetEvaluator();
  {
    TCVLEvaluatorContextGuard context(evaluator, GetContext());
    for (TCVLExprToken* part : OwnParts(GetTokens())) evaluator.InitializeTokens(part);
    // Each FROM table opens its cursor.
    for (TCVLExprToken* table : TCVLFromTables(GetTokens())) evaluator.EvaluateTableRef(table);
  }
  if (TCVLExprToken* next = Slot(GetTokens(), kQueryNext)) {
    FMergeInput = std::make_unique<TCVLQueryManager>(GetEvaluator(), next);
    FMergeInput->SetOnReferencedTableManager(
        [this](TCVLVirtualTableManager& Manager) { AddReferencedTableManager(Manager); });
    FMergeInput->Prepare();
  }
  CollectReferencedTables();
  FSubQueries.clear();
  for (TCVLExprToken* part : OwnParts(GetTokens())) CollectSubQueryTables(part);
  SetUpdateCounter();
}

bool TCVLQueryManager::HasParams() {
  return TreeHolds(GetTokens(), ttDYNPARAMREF, true);
}

void TCVLQueryManager::EvaluateParams() {
  // Every execution with a cursor asks: the list of a few lives on the stack.
  std::array<std::byte, 512> arena;
  std::pmr::monotonic_buffer_resource memory(arena.data(), arena.size());
  std::pmr::vector<TCVLExprToken*> params(&memory);
  TCVLExprToken* query = GetTokens();
  for (int32_t i = 0; i < (query != nullptr ? query->GetNumArguments() : 0); ++i)
    if (i != kQueryNext) CollectTokens(query->GetArgumentTokens(i), ttDYNPARAMREF, params);
  if (params.empty()) return;
  TCVLEvaluatorContextGuard context(*GetEvaluator(), GetContext());
  for (TCVLExprToken* param : params) GetEvaluator()->EvaluateExpression(param);
}

// ---- The tables read -----------------------------------------------------------------------

TCVLVirtualTableManager* TCVLQueryManager::GetReferencedTableManager(int32_t Index) const {
  if (Index < 0 || Index >= GetNumReferencedTableManagers())
    throw ECVLException(1000, FormatString(u"The referenced table %s does not exist", {IntToString(Index)}));
  return FReferencedTableManagers[static_cast<size_t>(Index)];
}

void TCVLQueryManager::AddReferencedTableManager(TCVLVirtualTableManager& Manager) {
  for (TCVLVirtualTableManager* known : FReferencedTableManagers)
    if (known == &Manager) return;
  FReferencedTableManagers.push_back(&Manager);
  if (FOnReferencedTableManager) FOnReferencedTableManager(Manager);
}

// A FROM table reports its manager through the value that holds its
// cursor. A source table that is encrypted makes the result table encrypted.
void TCVLQueryManager::CollectReferencedTables() {
  for (TCVLExprToken* table : TCVLFromTables(GetTokens())) {
    TCVLVirtualTableManager& manager = TableCursor(table).GetTableManager();
    AddReferencedTableManager(manager);
    FEncryptedResult = FEncryptedResult || manager.GetEncrypted();
  }
}

// A sub-query (prepared before this query collects) reports the tables its
// own manager collected, its nested sub-queries' among them.
void TCVLQueryManager::CollectSubQueryTables(TCVLExprToken* Token) {
  if (Token == nullptr) return;
  TCVLTokenStack<TCVLExprToken*> pending{Token};
  while (!pending.empty()) {
    TCVLExprToken* token = pending.back();
    pending.pop_back();
    if (token->GetTokenType() == ttQUERY) {
      if (auto* query = TCVLQueryReferenceValue::Of(token->GetValue())) {
        query->ReportReferencedTables(
            [this](TCVLVirtualTableManager& Manager) { AddReferencedTableManager(Manager); });
        FSubQueries.push_back(token);
      }
      continue;
    }
    // A sub-query may stand as an operand (ID < (SELECT ...)).
    for (TCVLExprToken* operand : {token->GetLeftToken(), token->GetRightToken()})
      if (operand != nullptr) pending.push_back(operand);
    for (int32_t i = 0; i < token->GetNumArguments(); ++i)
      if (TCVLExprToken* argument = token->GetArgumentTokens(i)) pending.push_back(argument);
  }
}

void TCVLQueryManager::KeepSubQueryAnswers(bool Keep) {
  // The values are asked through their tokens: a tree made ready again
  // has new ones.
  for (TCVLExprToken* token : FSubQueries)
    if (auto* query = TCVLQueryReferenceValue::Of(token->GetValue())) query->KeepAnswers(Keep);
}

void TCVLQueryManager::SetEnclosingBuild(bool Running) {
  FEnclosingBuild = Running;
  if (Running || !FSubAnswersKept) return;
  FSubAnswersKept = false;
  KeepSubQueryAnswers(false);
}

int32_t TCVLQueryManager::GetUpdateCounter() {
  int32_t sum = 0;
  for (TCVLVirtualTableManager* manager : FReferencedTableManagers)
    sum =
        static_cast<int32_t>(static_cast<uint32_t>(sum) + static_cast<uint32_t>(manager->GetUpdateCounter()));
  return sum;
}

void TCVLQueryManager::SetUpdateCounter() {
  FUpdateCounter = GetUpdateCounter();
}

bool TCVLQueryManager::CheckForChanges() {
  bool changed = false;
  for (TCVLVirtualTableManager* manager : FReferencedTableManagers) {
    if (changed) break;
    // The check's read lock is given back, but for a table the execution
    // holds for the build that may follow, and one the session held before
    // the check (an outer query's build that reads this view holds it for
    // its walk, which would check the table at every move once it is gone).
    const bool held =
        std::find(FHeldReadLocks.begin(), FHeldReadLocks.end(), manager) != FHeldReadLocks.end() ||
        manager->GetSchemaObject()->GetLockState().Contains(TCVLLockState::lsReadLocked);
    TCVLScopeExit unlock([&] {
      if (!held) manager->UnlockObject(TCVLLockType::ltRead);
    });
    changed = manager->CheckForChanges(true);
  }
  const int32_t sum = GetUpdateCounter();
  if (sum != FUpdateCounter) {
    FUpdateCounter = sum;
    changed = true;
  }
  return changed;
}

// ---- The result table ----------------------------------------------------------------------

// The RANGE written after a set operation's last query limits the combined
// rows: the chain's first query takes it (as the catalog's
// ReturnsRangedResult finds it) and the later queries give all their rows.
void TCVLQueryManager::SetRangeValues() {
  TCVLExprToken* range = HintClause(GetTokens(), toRANGE);
  if (range == nullptr) {
    const TCVLExprToken* last = GetTokens();
    while (TCVLExprToken* next = Slot(last, kQueryNext)) last = next;
    if (last != GetTokens()) range = HintClause(last, toRANGE);
  }
  if (range == nullptr) return;
  TCVLLocalExprEvaluator& evaluator = *GetEvaluator();
  TCVLEvaluatorContextGuard context(evaluator, GetContext());
  auto bound = [&](TCVLExprToken* Token) -> TCVLValue* {
    evaluator.EvaluateExpression(Token);
    return evaluator.GetTokenValue(Token);
  };
  TCVLValue* first = bound(Slot(range, kRangeFirst));
  FStartRange = first == nullptr || first->GetNull() ? 1 : std::max(1, first->GetAsInteger());
  TCVLExprToken* lastToken = Slot(range, kRangeLast);
  TCVLValue* last = lastToken != nullptr ? bound(lastToken) : nullptr;
  FEndRange = last == nullptr || last->GetNull() ? -1 : last->GetAsInteger();
}

void TCVLQueryManager::ForgetResultIndexes() noexcept {
  for (TResultIndexFound& found : FResultIndexesFound) found = TResultIndexFound();
}

void TCVLQueryManager::CreateResultTable() {
  FSpareCursor.reset();
  ForgetResultIndexes();
  TCVLLocalDatabaseManager& database = *FResultDatabaseManager;
  TCVLCatalog& catalog = database.GetCatalog();
  TCVLBaseTable* table = database.BeginCreateTemporaryTable(std::u16string(), false);
  {
    TCVLScopeExit cancelOnFailure([&] { database.CancelCreateTemporaryTable(table); });
    table->SetMaxRowBufferSize(kMaxResultRowBuffer);
    table->SetMaxIndexBufferSize(kMaxResultIndexBuffer);
    table->SetMaxBlobBufferSize(kMaxResultIndexBuffer);
    table->SetResultSet(true);
    table->SetEncrypted(FEncryptedResult);
    catalog.BuildResultTable(GetTokens(), *table, false, true);
    CreateResultTableIndexes(*table);
    database.EndCreateTemporaryTable(*table);
    cancelOnFailure.Release();
  }
  TCVLScopeExit dropOnFailure([&] { database.DropTemporaryTable(table); });
  FResultTableManager = &database.OpenTableManager(std::u16string(), table->GetName(), false);
  FResultTable = table;
  if (auto* result = dynamic_cast<TCVLQueryResultTableManager*>(FResultTableManager))
    result->SetQueryManager(this);
  dropOnFailure.Release();
}

void TCVLQueryManager::CreateResultTableIndexes(TCVLBaseTable& /*Table*/) {}

bool TCVLQueryManager::OpenResultTableManager(bool GenerateCursor) {
  FContinuingResult = false;
  if (FResultTableManager == nullptr) {
    TCVLCatalog* catalog = GetCatalog();
    if (catalog == nullptr)
      throw ECVLException(1000, u"A query can only be executed in an open local database");
    const TCVLExprToken* query = GetTokens();
    FRangedResult = catalog->ReturnsRangedResult(query);
    FLiveResult = FWantLiveResult && catalog->ReturnsLiveResult(query, FLiveIndex) && LiveResultPossible();
    // A range counts rows in an index's order: a table without an index
    // gives a copy instead of a cursor on which no range would hold.
    if (FLiveResult && FRangedResult &&
        (FLiveIndex < 0 || FLiveIndex >= TableCursor(LiveTable()).GetIndexes().GetCount()))
      FLiveResult = false;
    FLiveOrderedResult = catalog->ReturnsOrderedResult(query);
    FParamsResult = catalog->ReturnsParamsResult(query);
    FNoTableResult = catalog->ReturnsNoTableResult(query);
    // A GROUP BY makes a row per group, none without rows, also when its
    // select list holds only aggregates and constants.
    FSingleRowResult =
        !FLiveResult && catalog->ReturnsSingleRowResult(query) && !catalog->ReturnsGroupedResult(query);
    if (!FLiveResult && !FNoTableResult) {
      if (FSingleRowResult) {
        // COUNT(*) is the first table's row count, MIN and MAX of an
        // indexed column are read at the index's end.
        FFunctionResult = catalog->ReturnsFunctionResult(query);
        FDistinctResult = FGroupedResult = FOrderedResult = false;
      } else {
        FDistinctResult = catalog->ReturnsDistinctResult(query);
        FGroupedResult = catalog->ReturnsGroupedResult(query);
        FOrderedResult = catalog->ReturnsOrderedResult(query);
      }
    }
    FMergedResult = catalog->ReturnsMergedResult(query);
    FMergedInputResult = catalog->ReturnsMergedInputResult(query);
    if (FRangedResult) SetRangeValues();
    if (FLiveResult) {
      OpenLiveTable();
    } else {
      auto* database = dynamic_cast<TCVLLocalDatabaseManager*>(GetContext().GetDatabaseManager());
      database->Open(TCVLLockType::ltShared);
      FResultDatabaseManager = database;
      TCVLScopeExit closeOnFailure([&] {
        FResultDatabaseManager = nullptr;
        database->Close(false);
      });
      CreateResultTable();
      closeOnFailure.Release();
    }
    if (GenerateCursor) FResultTableManager->Open(false);
    return true;
  }
  if (FRangedResult) SetRangeValues();
  FExecutionPlanCopied = true;
  if (GenerateCursor) FResultTableManager->Open(false);
  TCVLScopeExit closeOnFailure([&] {
    if (GenerateCursor) FResultTableManager->Close(false, true, true);
  });
  auto startAgain = [&] {
    // The build that follows writes the emptied table with its new rows.
    ResultTable().Empty(true, true);
    FEmptiedUnwritten = true;
    FResultCreated = false;
    closeOnFailure.Release();
    return true;
  };
  const bool again = FAlwaysExecute || (FAlwaysExecuteOnce && FExecutionCount == 0) ||
                     (FAlwaysExecuteCursor && GenerateCursor);
  if (FLiveResult) {
    // The base table is the result: only its change state is taken in.
    const bool changed = CheckForChanges();
    closeOnFailure.Release();
    return again || changed;
  }
  if (again) return startAgain();
  if (((GenerateCursor && !FResultCreated) || (FResultCreated && CheckForChanges()))) return startAgain();
  closeOnFailure.Release();
  if (!FGroupedResult && !FOrderedResult && !FDistinctResult && !FMergedResult && !FSingleRowResult &&
      !FNoTableResult && FResultCreated &&
      ((FEndRange != -1 && FEndRange > FLastMaxRows && FLastMaxRows != -1) ||
       (FEndRange == -1 && FLastMaxRows != -1))) {
    if (FStepsWalked && !FWalkExhausted) return startAgain();
    FContinuingResult = true;
    FExecutionPlanCopied = false;
    return true;
  }
  return false;
}

void TCVLQueryManager::CloseResultTableManager() {
  if (FResultTableManager != nullptr) FResultTableManager->Close(false, true, true);
}

void TCVLQueryManager::RemoveResultTableManager() {
  FSpareCursor.reset();
  if (FResultTableManager == nullptr) return;
  ForgetResultIndexes();
  // The rows kept for the next build belong to the table that goes.
  FResultCompareRowValues.reset();
  FResultCompareRow.reset();
  FResultRowValues.reset();
  FResultRow.reset();
  FGroupRows.reset();
  FDistinctKeys.reset();
  TCVLLocalDatabaseManager* database = FResultDatabaseManager;
  FResultDatabaseManager = nullptr;
  TCVLScopeExit closeDatabase([&] {
    if (database != nullptr) database->Close(false);
  });
  TCVLVirtualTableManager* manager = FResultTableManager;
  TCVLBaseTable* table = FResultTable;
  FResultTableManager = nullptr;
  FResultTable = nullptr;
  FResultCreated = false;
  if (FLiveResult) {
    // The use of the base table's manager that the first execution opened.
    manager->Close(false, true, true);
    return;
  }
  if (auto* result = dynamic_cast<TCVLQueryResultTableManager*>(manager)) result->SetQueryManager(nullptr);
  TCVLScopeExit drop([&] {
    if (database != nullptr && table != nullptr) database->DropTemporaryTable(table);
  });
  manager->Close(false, true, true);
}

// ---- The result cursor ---------------------------------------------------------------------

std::unique_ptr<TCVLLocalCursor> TCVLQueryManager::CreateResultCursor(const std::u16string& Name,
                                                                      bool ReadOnly, bool Indexed) {
  if (FResultTableManager == nullptr) return nullptr;
  // The cursor takes over the use that the execution opened.
  TCVLScopeExit closeOnFailure([&] { FResultTableManager->Close(false, true, true); });
  std::unique_ptr<TCVLLocalCursor> cursor;
  if (FLiveResult) {
    // An ordered result too: only an indexed cursor moves in an index's
    // order.
    const bool indexed = Indexed || FRangedResult || FLiveOrderedResult;
    if (auto* view = dynamic_cast<TCVLViewManager*>(FResultTableManager)) {
      // A view is read through a live cursor of its own: its conditions,
      // its columns and the views under it come with that cursor. The
      // cursor holds the view's manager, and with it the use that the
      // execution opened (given back at the cursor's reset).
      std::unique_ptr<TCVLCursor> made = view->CreateCursor(Name, ReadOnly, false, indexed);
      closeOnFailure.Release();
      auto* local = dynamic_cast<TCVLLocalCursor*>(made.get());
      if (local == nullptr) throw ECVLException(1000, u"A view's live result needs a local cursor");
      made.release();
      cursor.reset(local);
    } else {
      const bool readOnly = ReadOnly || FResultTableManager->GetVirtualTable().GetReadOnly();
      if (indexed)
        cursor = std::make_unique<TCVLIndexedLocalCursor>(*FResultTableManager, Name, readOnly, false);
      else
        cursor = std::make_unique<TCVLLocalCursor>(*FResultTableManager, Name, readOnly, false);
      closeOnFailure.Release();
    }
    // A range is counted in the live index's order too.
    if ((FLiveOrderedResult || FRangedResult) && FLiveIndex >= 0) cursor->SetActiveIndex(FLiveIndex);
    // A view's check of its rows stays under this query's.
    cursor->SetConstrained(cursor->GetConstrained() || FWantConstrained);
    MapLiveResultColumns(*cursor);
    return cursor;
  }
  // Only an indexed cursor reads in the order of the result index: an
  // ordered result needs one too.
  if (Indexed || FRangedResult || FOrderedResult)
    cursor = std::make_unique<TCVLIndexedLocalCursor>(*FResultTableManager, Name, true, false);
  else
    cursor = std::make_unique<TCVLLocalCursor>(*FResultTableManager, Name, true, false);
  closeOnFailure.Release();
  if (FResultIndex >= 0) cursor->SetActiveIndex(FResultIndex);
  return cursor;
}

// A cursor given back as it was handed out is parked for the next
// execution: its columns, indexes, navigators and filter layer are made
// once per result table instead of at every execution. The result table
// it reads is the same one (a new table drops the spare first), emptied
// and filled again by the builds in between.
bool TCVLQueryManager::TakeBackResultCursor(TCVLLocalCursor& Cursor) noexcept {
  if (FSpareCursor || FLiveResult || FRangedResult || FParamsResult || BelongsToView() ||
      FResultTableManager == nullptr || &Cursor.GetTableManager() != FResultTableManager)
    return false;
  if (std::none_of(FResultCursors.begin(), FResultCursors.end(),
                   [&](const TResultCursor& Held) { return Held.Cursor == &Cursor && !Held.Live; }))
    return false;
  try {
    if (!Cursor.GetReusable()) return false;
    Cursor.Park();
  } catch (const std::exception&) {
    return false;  // freed by its holder (a parked one gives back no use again)
  }
  FSpareCursor.reset(&Cursor);
  return true;
}

std::unique_ptr<TCVLLocalCursor> TCVLQueryManager::TakeSpareCursor(const std::u16string& Name, bool Indexed) {
  if (!FSpareCursor || FLiveResult || FResultTableManager == nullptr ||
      &FSpareCursor->GetTableManager() != FResultTableManager || FSpareCursor->GetName() != Name)
    return nullptr;
  const bool indexed = Indexed || FRangedResult || FOrderedResult;
  if ((dynamic_cast<TCVLIndexedLocalCursor*>(FSpareCursor.get()) != nullptr) != indexed) return nullptr;
  std::unique_ptr<TCVLLocalCursor> cursor = std::move(FSpareCursor);
  cursor->Unpark();
  return cursor;
}

// ---- Execution -----------------------------------------------------------------------------

void TCVLQueryManager::StartExecutionPlan() {
  ResetPlan();
  if (!FMergedInputResult) AddBanner(TCVLPlanStatement::psQuery);
  AddStatementText(GetTokens(), TCVLPlanStatement::psQuery);
  if (!FNoTableResult) AddHeading(u"Source Tables");
}

void TCVLQueryManager::CheckScalarResult(TCVLLocalCursor& Cursor) {
  const TCVLExprToken* query = GetTokens();
  if (!IsSubQuery(query) || Cursor.GetRowCount() <= 1) return;
  const TCVLExprToken* parent = query->GetUpperToken();
  if (parent != nullptr) {
    if (parent->GetTokenType() == ttQUERY || parent->GetTokenType() == ttTABLEREF) return;
    const TCVLTokenOperator operation = parent->GetTokenOperator();
    if (operation == toEXISTS || operation == toIN || operation == toNOTIN) return;
  }
  TCVLExprBuilder builder;
  builder.SetIndentationLevel(-1);
  builder.SetIncludeLineBreaks(false);
  builder.SetIncludePlan(false);
  builder.BuildQuery(query, true);
  throw ECVLException(1011, FormatString(u"An error occurred with the %s %s (%s)",
                                         {u"query", builder.GetExpressionLiteral(),
                                          u"A scalar query can only return a single value"}));
}

void TCVLQueryManager::AssignIntoTargets(TCVLLocalCursor& Cursor) {
  TCVLExprToken* into = Slot(GetTokens(), kQueryInto);
  if (into == nullptr) return;
  TCVLLocalExprEvaluator& evaluator = *GetEvaluator();
  TCVLEvaluatorContextGuard context(evaluator, GetContext());
  std::unique_ptr<TCVLCursorRow> row = Cursor.CreateRow(true);
  Cursor.GetCurrentRow(*row, false);
  int32_t column = 0;
  for (int32_t i = 0; i < into->GetNumArguments(); ++i) {
    TCVLExprToken* target = into->GetArgumentTokens(i);
    if (target == nullptr) continue;
    TCVLValue* source = ResultColumnValue(*row, column++);
    evaluator.EvaluateExpression(target);
    TCVLValue* value = evaluator.GetTokenValue(target);
    if (value == nullptr) continue;
    if (source == nullptr || source->GetNull())
      value->SetAsNull(true);
    else
      value->Assign(*source);
  }
}

bool TCVLQueryManager::Execute(bool GenerateCursor, const std::u16string& ResultCursorName,
                               bool ReadOnlyCursor, bool IndexedCursor,
                               std::unique_ptr<TCVLLocalCursor>& ResultCursor, bool& FoundChanges,
                               bool ShowProgress) {
  if (GenerateCursor) {
    TCVLExecutionManager::Execute();
    ResultCursor.reset();
    FResultCursorReference = nullptr;
  }
  FoundChanges = false;
  FGenerateExecutionPlan = false;
  TCVLLocalDatabaseManager* database = FResultDatabaseManager;
  if (database == nullptr)
    database = dynamic_cast<TCVLLocalDatabaseManager*>(GetContext().GetDatabaseManager());
  TCVLSessionManager* session = database != nullptr ? &database->GetSessionManager() : nullptr;
  const bool sessionProgress = ShowProgress && session != nullptr;
  if (sessionProgress) session->StartProgress();
  StartProgress();
  bool continued = true;
  bool built = false;
  {
    TCVLScopeExit stopClock([&] {
      EndProgress();
      if (sessionProgress) session->EndProgress();
    });
    // A static result built before is checked against its FROM tables and,
    // when one changed, built again, both under one read lock of each taken
    // here: the tables' files are checked once for both (the check gave its
    // lock back, and the build took it and checked them again).
    TCVLScopeExit unlockTables([&] { UnlockReadLocked(FHeldReadLocks); });
    if (FResultCreated && !FLiveResult && FResultTableManager != nullptr) LockFromTables(FHeldReadLocks);
    const bool generate = OpenResultTableManager(GenerateCursor);
    if (!generate) unlockTables.End();
    // The use opened for the cursor goes to the cursor, or back on failure.
    bool cursorMade = false;
    TCVLScopeExit closeUse([&] {
      if (GenerateCursor && !cursorMade && FResultTableManager != nullptr)
        FResultTableManager->Close(false, true, true);
    });
    auto makeCursor = [&] {
      cursorMade = true;  // made or not, the cursor's creation gives the use back on failure
      ResultCursor = TakeSpareCursor(ResultCursorName, IndexedCursor);
      if (ResultCursor) {
        if (FResultIndex >= 0 && ResultCursor->GetActiveIndex() != FResultIndex)
          ResultCursor->SetActiveIndex(FResultIndex);
      } else {
        ResultCursor = CreateResultCursor(ResultCursorName, ReadOnlyCursor, IndexedCursor);
      }
      if (!ResultCursor) return;
      FResultCursors.push_back({ResultCursor.get(), FLiveResult});
      ResultCursor->SetQueryManager(this);
      if (FLiveResult) FResultCursorReference = ResultCursor.get();
    };
    // A failure frees the cursor made here, and one the caller passed once
    // the result is read through it.
    bool reading = false;
    TCVLScopeExit freeOnFailure([&] {
      if (!GenerateCursor && !reading) return;
      if (FResultCursorReference == ResultCursor.get()) FResultCursorReference = nullptr;
      if (FLiveFilterCursor == ResultCursor.get()) {
        FLiveFilters.clear();
        FLiveFilterCursor = nullptr;
      }
      ResultCursor.reset();
    });
    if (generate) {
      built = true;
      FGenerateExecutionPlan = GetWantExecutionPlan() && (GenerateCursor || FMergedInputResult);
      if (FGenerateExecutionPlan) {
        if (FContinuingResult) {
          if (GetExecutionPlan().find(u"Cached Execution Plan:") == std::u16string::npos)
            AddCachedPlanPrefix();
        } else {
          StartExecutionPlan();
        }
      }
      FCreatingResult = true;
      FoundChanges = true;
      TCVLScopeExit created([&] { FCreatingResult = false; });
      if (!FLiveResult) {
        continued = ExecuteStatic(GenerateCursor);
        unlockTables.End();
      } else if (GenerateCursor) {
        makeCursor();
        if (ResultCursor) continued = ExecuteLive(*ResultCursor, GenerateCursor);
      } else if (ResultCursor) {
        // The caller's cursor reads the table again with its filters
        // evaluated anew (a correlated value may have moved).
        continued = ExecuteLiveWhereTableFilter(*ResultCursor, false);
      }
    }
    if (GenerateCursor && !cursorMade) {
      makeCursor();
      if (FLiveResult && ResultCursor) {
        SetupLiveWhereTableFilter(*ResultCursor, false);
        continued = ExecuteLiveWhereTableFilter(*ResultCursor, GenerateCursor);
      }
    }
    SetUpdateCounter();
    if (ResultCursor) {
      reading = true;
      if (FRangedResult)
        ResultCursor->SetSequenceRange(FStartRange,
                                       FEndRange == -1 ? std::numeric_limits<int32_t>::max() : FEndRange);
      ResultCursor->First();
      SetAffectedRowCount(ResultCursor->GetRowCount());
      CheckScalarResult(*ResultCursor);
      if (FParamsResult) {
        AssignIntoTargets(*ResultCursor);
        ResultCursor.reset();
        FResultCursorReference = nullptr;
        FLiveFilters.clear();
        FLiveFilterCursor = nullptr;
      }
    }
    freeOnFailure.Release();
    ++FExecutionCount;
  }
  if (FGenerateExecutionPlan && GenerateCursor && built && !FMergedInputResult)
    AddFooter(TCVLPlanStatement::psQuery, !continued);
  return continued;
}

}  // namespace cvl
