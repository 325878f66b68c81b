// The value of a FROM table and the nested-loop walk of its joins.
#include "cursors/cvlcursorvalue.h"

#include <algorithm>
#include <typeinfo>
#include <utility>
#include <vector>

#include "config/cvltables.h"
#include "cursors/cvllocalcursor.h"
#include "cursors/cvllocalfilter.h"
#include "evaluator/cvllocaleval.h"
#include "foundation/cvlcastcache.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlnumtext.h"
#include "local/cvllocaldbmgr.h"
#include "local/cvllocalsession.h"
#include "sql/cvlexprslots.h"
#include "sql/cvlexprtoken.h"
#include "storage/cvlcursor.h"
#include "storage/cvlrow.h"
#include "tables/cvltablemgr.h"

namespace cvl {

namespace {

constexpr int32_t kCursorErrorCode = 1000;

// The joins that a table token drives.
const TCVLExprToken* JoinList(const TCVLExprToken* Table) {
  return Table != nullptr && Table->GetNumArguments() > kTableJoins ? Table->GetArgumentTokens(kTableJoins)
                                                                    : nullptr;
}

// The tables the walk reaches through Join: its target and every table
// below it.
std::vector<const TCVLExprToken*> TablesReachedBy(const TCVLExprToken* Join) {
  std::vector<const TCVLExprToken*> tables;
  std::vector<const TCVLExprToken*> pending{Join};
  while (!pending.empty()) {
    const TCVLExprToken* join = pending.back();
    pending.pop_back();
    const TCVLExprToken* target = join->GetTargetToken();
    if (target == nullptr || std::find(tables.begin(), tables.end(), target) != tables.end()) continue;
    tables.push_back(target);
    const TCVLExprToken* list = JoinList(target);
    for (int32_t i = 0; list != nullptr && i < list->GetNumArguments(); ++i)
      if (const TCVLExprToken* below = list->GetArgumentTokens(i)) pending.push_back(below);
  }
  return tables;
}

// The tables whose columns the conditions of Join and of every join below
// its target read, inside sub-queries too.
std::vector<const TCVLExprToken*> TablesReadBelow(const TCVLExprToken* Join) {
  std::vector<const TCVLExprToken*> tables;
  std::vector<const TCVLExprToken*> joins{Join};
  std::vector<const TCVLExprToken*> seen;
  std::vector<const TCVLExprToken*> pending;
  while (!joins.empty()) {
    const TCVLExprToken* join = joins.back();
    joins.pop_back();
    if (std::find(seen.begin(), seen.end(), join) != seen.end()) continue;
    seen.push_back(join);
    for (int32_t i = 0; i < join->GetNumArguments(); ++i) pending.push_back(join->GetArgumentTokens(i));
    while (!pending.empty()) {
      const TCVLExprToken* token = pending.back();
      pending.pop_back();
      if (token == nullptr) continue;
      if ((token->GetTokenType() == ttCOLUMNREF || token->GetTokenType() == ttLINKEDCOLUMNREF) &&
          token->GetSourceToken() != nullptr &&
          std::find(tables.begin(), tables.end(), token->GetSourceToken()) == tables.end())
        tables.push_back(token->GetSourceToken());
      pending.push_back(token->GetLeftToken());
      pending.push_back(token->GetRightToken());
      for (int32_t i = 0; i < token->GetNumArguments(); ++i) pending.push_back(token->GetArgumentTokens(i));
    }
    const TCVLExprToken* list = JoinList(join->GetTargetToken());
    for (int32_t i = 0; list != nullptr && i < list->GetNumArguments(); ++i)
      if (const TCVLExprToken* below = list->GetArgumentTokens(i)) joins.push_back(below);
  }
  return tables;
}

}  // namespace

TCVLCursorValue::TCVLCursorValue(TCVLLocalExprEvaluator& EvaluatorToUse, int32_t CharacterSetToUse,
                                 TCVLExprToken* TableToken)
    : TCVLTableReferenceValue(CharacterSetToUse), FEvaluator(&EvaluatorToUse), FToken(TableToken) {}

TCVLCursorValue::~TCVLCursorValue() {
  CloseCursor();
}

void TCVLCursorValue::CloseCursor() noexcept {
  // The row stays with the cursor, for its next holder when the cursor is
  // kept between statements (freed with it otherwise).
  if (FCursor != nullptr) FCursor->KeepSpareRow(std::move(FActiveRow));
  FActiveRow.reset();
  // A destructor cannot pass an error on: the cursor and the database's use
  // are given back as far as they can be.
  try {
    if (FCursor != nullptr) FDatabaseManager->FreePreparedObject(FDatabaseManager->GetCursors(), FCursor);
  } catch (...) {
  }
  FCursor = nullptr;
  try {
    if (FDatabaseManager != nullptr) FDatabaseManager->Close(false);
  } catch (...) {
  }
  FDatabaseManager = nullptr;
}

void TCVLCursorValue::CursorError(const std::u16string& Message) const {
  throw ECVLException(kCursorErrorCode,
                      FormatString(u"An error occurred with the cursor %s at line %s and column %s (%s)",
                                   {FToken->GetName(), IntToString(FToken->GetLine()),
                                    IntToString(FToken->GetCol()), Message}));
}

// ---- Opening and column values ----------------------------------------------------------------

void TCVLCursorValue::Open() {
  // A table opened here may come with the read lock under which its open
  // read the file headers: the first row is read under that hold (no
  // second check), then the lock is given back.
  TCVLVirtualTableManager* readLocked = nullptr;
  TCVLScopeExit unlockRead([&] {
    if (readLocked != nullptr) readLocked->UnlockObject(TCVLLockType::ltRead);
  });
  OpenOrRefresh(readLocked);
  FCursor->First();
  ReadRow();
}

void TCVLCursorValue::OpenUnread(bool RefreshOpen) {
  // An open cursor on a stored table needs no refresh of its own here: the
  // batch update the insert runs in checks the table for other sessions'
  // changes before the first row, and the insert places the cursor on the
  // row it wrote. A table loaded on demand (its refresh may load it), a
  // view, a static cursor and one due to evaluate its filters again are
  // refreshed as before.
  if (!RefreshOpen && OpenOnPlainStoredTable()) return;
  OpenOrRefreshUnlocked();
}

bool TCVLCursorValue::RefreshUnread() {
  if (!OpenOnPlainStoredTable()) return false;
  OpenOrRefreshUnlocked();
  return true;
}

bool TCVLCursorValue::OpenOnPlainStoredTable() const {
  if (FCursor == nullptr || FReevaluateAtOpen || FCursor->GetStatic() ||
      FCursor->GetLiveRowSource() != nullptr)
    return false;
  TCVLVirtualTableManager& manager = FCursor->GetTableManager();
  return typeid(manager) == typeid(TCVLTableManager) &&
         static_cast<TCVLTableManager&>(manager).GetTable().GetTableLoadMethod() == 0;
}

void TCVLCursorValue::OpenOrRefreshUnlocked() {
  TCVLVirtualTableManager* readLocked = nullptr;
  TCVLScopeExit unlockRead([&] {
    if (readLocked != nullptr) readLocked->UnlockObject(TCVLLockType::ltRead);
  });
  OpenOrRefresh(readLocked);
}

void TCVLCursorValue::OpenOrRefresh(TCVLVirtualTableManager*& ReadLocked) {
  if (FCursor == nullptr) {
    TCVLEvaluatorContext* context = FEvaluator->GetContext();
    auto* current = context != nullptr
                        ? dynamic_cast<TCVLLocalDatabaseManager*>(context->GetCurrentDatabaseManager())
                        : nullptr;
    if (current == nullptr) CursorError(u"There is no current database");
    TCVLLocalDatabaseManager* database = current;
    if (!FToken->GetDatabaseName().empty()) {
      database = dynamic_cast<TCVLLocalDatabaseManager*>(
          current->GetLocalSessionManager().OpenDatabase(FToken->GetDatabaseName(), TCVLLockType::ltShared));
      if (database == nullptr) CursorError(u"The database is not a local database");
    } else {
      database->Open(TCVLLockType::ltShared);
    }
    TCVLScopeExit closeOnFailure([database] { database->Close(false); });
    TCVLCursor* opened =
        database->OpenQueryTable(FToken->GetSourceName(), FToken->GetName(), false, &ReadLocked);
    auto* cursor = dynamic_cast<TCVLLocalCursor*>(opened);
    TCVLScopeExit freeOnFailure([&ReadLocked, database, opened] {
      if (ReadLocked != nullptr) std::exchange(ReadLocked, nullptr)->UnlockObject(TCVLLockType::ltRead);
      database->FreePreparedObject(database->GetCursors(), opened);
    });
    if (cursor == nullptr) CursorError(u"The table cannot be opened as a local cursor");
    FActiveRow = cursor->TakeRow();
    freeOnFailure.Release();
    closeOnFailure.Release();
    FCursor = cursor;
    FDatabaseManager = database;
  } else if (FReevaluateAtOpen) {
    FCursor->ReevaluateFilters();
  } else {
    FCursor->Refresh();
  }
  FReevaluateAtOpen = false;
}

TCVLValue* TCVLCursorValue::GetColumnValue(const TCVLExprToken* ColumnToken) {
  if (FCursor == nullptr) CursorError(u"An attempt was made to access a closed cursor");
  TCVLRowValues& values = FActiveRow->GetValues();
  const int32_t position = ColumnToken->GetPosition();
  return position >= 0 && position < values.GetCount() ? values.GetItem(position) : nullptr;
}

// ---- Rows of this table --------------------------------------------------------------------------

void TCVLCursorValue::ReadRow() {
  FCursor->GetCurrentRow(*FActiveRow, false);
}

void TCVLCursorValue::ClearRowAtEnd(TDirection Direction) {
  // Past its end the cursor may still hold the row it left: a left outer
  // join without a match reads NULLs, not that row.
  if (!AtEnd(Direction)) return;
  ClearActiveRow();
}

bool TCVLCursorValue::PassOver(bool Tested) {
  if (FActiveRow->GetStatus() != 0) return true;
  if (!Tested || FRowTest == nullptr) return false;
  FEvaluator->EvaluateExpression(FRowTest);
  const TCVLValue* value = FEvaluator->GetTokenValue(FRowTest);
  return value == nullptr || value->GetNull() || !value->GetAsBoolean();
}

void TCVLCursorValue::GetFirstRow(bool Tested) {
  if (FCursor == nullptr) CursorError(u"An attempt was made to access a closed cursor");
  FCursor->First();
  ReadRow();
  while (!FCursor->GetEOF() && PassOver(Tested)) {
    FCursor->Next();
    ReadRow();
  }
  ClearRowAtEnd(TDirection::dForward);
}

void TCVLCursorValue::GetNextRow(bool Tested) {
  if (FCursor == nullptr) CursorError(u"An attempt was made to access a closed cursor");
  do {
    FCursor->Next();
    ReadRow();
  } while (!FCursor->GetEOF() && PassOver(Tested));
  ClearRowAtEnd(TDirection::dForward);
}

void TCVLCursorValue::GetLastRow(bool Tested) {
  if (FCursor == nullptr) CursorError(u"An attempt was made to access a closed cursor");
  FCursor->Last();
  ReadRow();
  while (!FCursor->GetBOF() && PassOver(Tested)) {
    FCursor->Prior();
    ReadRow();
  }
  ClearRowAtEnd(TDirection::dBackward);
}

void TCVLCursorValue::GetPriorRow(bool Tested) {
  if (FCursor == nullptr) CursorError(u"An attempt was made to access a closed cursor");
  do {
    FCursor->Prior();
    ReadRow();
  } while (!FCursor->GetBOF() && PassOver(Tested));
  ClearRowAtEnd(TDirection::dBackward);
}

bool TCVLCursorValue::ReadFirst() {
  GetFirstRow(false);
  return !AtEnd(TDirection::dForward);
}

bool TCVLCursorValue::ReadNext() {
  GetNextRow(false);
  return !AtEnd(TDirection::dForward);
}

void TCVLCursorValue::SetActiveRow(const TCVLCursorRow& Row) {
  FActiveRow->Assign(Row);
}

void TCVLCursorValue::ClearActiveRow() {
  FActiveRow->GetValues().Clear();
  FActiveRow->SetNumber(0);
  FActiveRow->SetStatus(0);
}

bool TCVLCursorValue::AtEnd(TDirection Direction) const {
  return Direction == TDirection::dForward ? FCursor->GetEOF() : FCursor->GetBOF();
}

// ---- Joins -------------------------------------------------------------------------------------

int32_t TCVLCursorValue::JoinCount() const {
  if (FToken->GetNumArguments() <= kTableJoins) return 0;
  const TCVLExprToken* joins = FToken->GetArgumentTokens(kTableJoins);
  return joins != nullptr ? joins->GetNumArguments() : 0;
}

TCVLExprToken* TCVLCursorValue::Join(int32_t Index) const {
  return FToken->GetArgumentTokens(kTableJoins)->GetArgumentTokens(Index);
}

bool TCVLCursorValue::IsFirstTable() const {
  const TCVLExprToken* from = FToken->GetUpperToken();
  return from == nullptr || from->GetNumArguments() == 0 || from->GetArgumentTokens(0) == FToken;
}

TCVLCursorValue* TCVLCursorValue::TargetOf(const TCVLExprToken* JoinToken) const {
  TCVLExprToken* target = JoinToken != nullptr ? JoinToken->GetTargetToken() : nullptr;
  return target != nullptr ? ClassCast<TCVLCursorValue>(FEvaluator->GetTokenValue(target)) : nullptr;
}

void TCVLCursorValue::PrepareJoins() {
  FNoRow = false;
  const int32_t count = JoinCount();
  FReadJoin.assign(static_cast<size_t>(count), -1);
  for (int32_t i = 0; i < count; ++i) {
    TCVLExprToken* join = Join(i);
    TCVLCursorValue* target = TargetOf(join);
    if (target == nullptr) continue;
    TCVLExprToken* condition =
        join->GetTokenOperator() != toCROSSJOIN && join->GetNumArguments() > kJoinCondition
            ? join->GetArgumentTokens(kJoinCondition)
            : nullptr;
    target->FRowTest = condition != nullptr && join->GetFilterObject() == nullptr ? condition : nullptr;
    const std::vector<const TCVLExprToken*> read = TablesReadBelow(join);
    for (int32_t k = i - 1; k >= 0 && FReadJoin[static_cast<size_t>(i)] < 0; --k) {
      const std::vector<const TCVLExprToken*> reached = TablesReachedBy(Join(k));
      for (const TCVLExprToken* table : reached)
        if (std::find(read.begin(), read.end(), table) != read.end()) FReadJoin[static_cast<size_t>(i)] = k;
    }
    target->PrepareJoins();
  }
}

void TCVLCursorValue::SetNoRow() {
  FNoRow = true;
  ClearActiveRow();
  for (int32_t i = 0; i < JoinCount(); ++i)
    if (TCVLCursorValue* target = TargetOf(Join(i))) target->SetNoRow();
}

bool TCVLCursorValue::InitializeJoin(TCVLExprToken* JoinToken, bool WantProgress, bool& Continue) {
  return InitializeJoin(JoinToken, TDirection::dForward, WantProgress, Continue);
}

bool TCVLCursorValue::InitializeJoin(TCVLExprToken* JoinToken, TDirection Direction, bool WantProgress,
                                     bool& Continue) {
  TCVLCursorValue* target = TargetOf(JoinToken);
  if (target == nullptr) return false;
  if (JoinToken->GetTokenOperator() != toCROSSJOIN) {
    if (auto* filter = dynamic_cast<TCVLQueryFilter*>(JoinToken->GetFilterObject())) {
      if (target->FCursor == nullptr) target->CursorError(u"An attempt was made to access a closed cursor");
      Continue = target->FCursor->ActivateQueryFilter(filter, WantProgress);
      if (!Continue) return true;
    }
  }
  if (target->StartRow(Direction, WantProgress, Continue)) return true;
  if (JoinToken->GetTokenOperator() != toLEFTOUTERJOIN) return false;
  target->SetNoRow();
  return true;
}

bool TCVLCursorValue::InitializeJoins(bool WantProgress, bool& Continue) {
  return InitializeJoinsFrom(0, TDirection::dForward, WantProgress, Continue) >= JoinCount();
}

int32_t TCVLCursorValue::InitializeJoinsFrom(int32_t From, TDirection Direction, bool WantProgress,
                                             bool& Continue) {
  int32_t failed = JoinCount();
  for (int32_t i = From; i < JoinCount() && Continue; ++i)
    if (!InitializeJoin(Join(i), Direction, WantProgress, Continue) && failed == JoinCount()) failed = i;
  return failed;
}

void TCVLCursorValue::InitializeAllJoins(bool WantProgress, bool& Continue) {
  for (int32_t i = 0; i < JoinCount(); ++i)
    InitializeJoin(Join(i), TDirection::dForward, WantProgress, Continue);
}

bool TCVLCursorValue::JoinRow(TDirection Direction, bool WantProgress, bool& Continue) {
  int32_t failed = InitializeJoinsFrom(0, Direction, WantProgress, Continue);
  while (failed < JoinCount()) {
    // A join without a row for the rows before it: when it reads the
    // tables of a join before it, that join moves on to its next row and
    // the joins after it start again; otherwise no other rows of the joins
    // before it can help.
    const int32_t read =
        failed < static_cast<int32_t>(FReadJoin.size()) ? FReadJoin[static_cast<size_t>(failed)] : -1;
    if (!Continue || read < 0 || !AdvanceJoin(read, Direction, WantProgress, Continue)) return false;
    failed = InitializeJoinsFrom(read + 1, Direction, WantProgress, Continue);
  }
  return true;
}

bool TCVLCursorValue::FindJoinedRow(TDirection Direction, bool WantProgress, bool& Continue) {
  for (;;) {
    if (JoinRow(Direction, WantProgress, Continue)) return true;
    if (Direction == TDirection::dForward)
      GetNextRow(true);
    else
      GetPriorRow(true);
    if (WantProgress) Continue = FDatabaseManager->GetLocalSessionManager().CheckProgressInterval();
    if (!Continue || AtEnd(Direction)) return false;
  }
}

// The first (forward) or last (backward) row combination.
bool TCVLCursorValue::StartRow(TDirection Direction, bool WantProgress, bool& Continue) {
  FNoRow = false;
  if (Direction == TDirection::dForward)
    GetFirstRow(true);
  else
    GetLastRow(true);
  if (AtEnd(Direction)) {
    // The joined tables' filters follow the now empty row.
    if (!IsFirstTable()) InitializeAllJoins(WantProgress, Continue);
    return false;
  }
  if (JoinCount() == 0) return true;
  return FindJoinedRow(Direction, WantProgress, Continue);
}

// The next (forward) or prior (backward) row combination: the joins first,
// like an odometer, then this table's own row.
bool TCVLCursorValue::StepRow(TDirection Direction, bool WantProgress, bool& Continue) {
  // A left outer join's NULL row is its only one.
  if (FNoRow) return false;
  if (JoinCount() == 0) {
    if (Direction == TDirection::dForward)
      GetNextRow(true);
    else
      GetPriorRow(true);
    return !AtEnd(Direction);
  }
  if (AdvanceJoin(JoinCount() - 1, Direction, WantProgress, Continue)) return true;
  if (!Continue) return false;
  if (Direction == TDirection::dForward)
    GetNextRow(true);
  else
    GetPriorRow(true);
  if (AtEnd(Direction)) return false;
  return FindJoinedRow(Direction, WantProgress, Continue);
}

bool TCVLCursorValue::AdvanceJoin(int32_t Index, TDirection Direction, bool WantProgress, bool& Continue) {
  if (Index < 0) return false;
  TCVLCursorValue* target = TargetOf(Join(Index));
  if (target == nullptr) return false;
  if (target->StepRow(Direction, WantProgress, Continue)) return true;
  // This join is done for the current rows before it: the join before it
  // moves on, and this one starts again from its first row.
  while (Continue && AdvanceJoin(Index - 1, Direction, WantProgress, Continue)) {
    if (RestartJoin(Index, Direction, WantProgress, Continue)) return true;
  }
  return false;
}

bool TCVLCursorValue::RestartJoin(int32_t Index, TDirection Direction, bool WantProgress, bool& Continue) {
  TCVLExprToken* join = Join(Index);
  // Its filter was activated for the rows of the joins before it that it
  // reads: for their new rows it is activated again.
  if (Index < static_cast<int32_t>(FReadJoin.size()) && FReadJoin[static_cast<size_t>(Index)] >= 0)
    return InitializeJoin(join, Direction, WantProgress, Continue);
  TCVLCursorValue* target = TargetOf(join);
  if (target->StartRow(Direction, WantProgress, Continue)) return true;
  if (join->GetTokenOperator() != toLEFTOUTERJOIN) return false;
  target->SetNoRow();
  return true;
}

bool TCVLCursorValue::FirstRow(bool WantProgress, bool& Continue) {
  FRowTest = nullptr;
  PrepareJoins();
  return StartRow(TDirection::dForward, WantProgress, Continue);
}

bool TCVLCursorValue::LastRow(bool WantProgress, bool& Continue) {
  FRowTest = nullptr;
  PrepareJoins();
  return StartRow(TDirection::dBackward, WantProgress, Continue);
}

bool TCVLCursorValue::NextRow(bool WantProgress, bool& Continue) {
  return StepRow(TDirection::dForward, WantProgress, Continue);
}

bool TCVLCursorValue::PriorRow(bool WantProgress, bool& Continue) {
  return StepRow(TDirection::dBackward, WantProgress, Continue);
}

bool TCVLCursorValue::RefreshRow(bool WantProgress, bool& Continue) {
  if (FCursor == nullptr) CursorError(u"An attempt was made to access a closed cursor");
  ReadRow();
  if (FCursor->GetEOF()) {
    InitializeAllJoins(WantProgress, Continue);
    return false;
  }
  return FindJoinedRow(TDirection::dForward, WantProgress, Continue);
}

}  // namespace cvl
