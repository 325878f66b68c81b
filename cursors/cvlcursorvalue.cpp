// The value of a FROM table and the nested-loop walk of its joins.
#include "cursors/cvlcursorvalue.h"

#include <typeinfo>
#include <utility>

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

void TCVLCursorValue::GetFirstRow() {
  if (FCursor == nullptr) CursorError(u"An attempt was made to access a closed cursor");
  FCursor->First();
  ReadRow();
  while (FActiveRow->GetStatus() != 0 && !FCursor->GetEOF()) {
    FCursor->Next();
    ReadRow();
  }
  ClearRowAtEnd(TDirection::dForward);
}

void TCVLCursorValue::GetNextRow() {
  if (FCursor == nullptr) CursorError(u"An attempt was made to access a closed cursor");
  do {
    FCursor->Next();
    ReadRow();
  } while (FActiveRow->GetStatus() != 0 && !FCursor->GetEOF());
  ClearRowAtEnd(TDirection::dForward);
}

void TCVLCursorValue::GetLastRow() {
  if (FCursor == nullptr) CursorError(u"An attempt was made to access a closed cursor");
  FCursor->Last();
  ReadRow();
  while (FActiveRow->GetStatus() != 0 && !FCursor->GetBOF()) {
    FCursor->Prior();
    ReadRow();
  }
  ClearRowAtEnd(TDirection::dBackward);
}

void TCVLCursorValue::GetPriorRow() {
  if (FCursor == nullptr) CursorError(u"An attempt was made to access a closed cursor");
  do {
    FCursor->Prior();
    ReadRow();
  } while (FActiveRow->GetStatus() != 0 && !FCursor->GetBOF());
  ClearRowAtEnd(TDirection::dBackward);
}

bool TCVLCursorValue::ReadFirst() {
  GetFirstRow();
  return !AtEnd(TDirection::dForward);
}

bool TCVLCursorValue::ReadNext() {
  GetNextRow();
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
  return JoinToken->GetTokenOperator() == toLEFTOUTERJOIN;
}

bool TCVLCursorValue::InitializeJoins(bool WantProgress, bool& Continue) {
  return InitializeJoins(TDirection::dForward, WantProgress, Continue);
}

bool TCVLCursorValue::InitializeJoins(TDirection Direction, bool WantProgress, bool& Continue) {
  bool result = true;
  for (int32_t i = 0; i < JoinCount() && Continue; ++i)
    if (!InitializeJoin(Join(i), Direction, WantProgress, Continue)) result = false;
  return result;
}

void TCVLCursorValue::InitializeAllJoins(bool WantProgress, bool& Continue) {
  for (int32_t i = 0; i < JoinCount(); ++i)
    InitializeJoin(Join(i), TDirection::dForward, WantProgress, Continue);
}

bool TCVLCursorValue::FindJoinedRow(TDirection Direction, bool WantProgress, bool& Continue) {
  for (;;) {
    if (InitializeJoins(Direction, WantProgress, Continue)) return true;
    if (Direction == TDirection::dForward)
      GetNextRow();
    else
      GetPriorRow();
    if (WantProgress) Continue = FDatabaseManager->GetLocalSessionManager().CheckProgressInterval();
    if (!Continue || AtEnd(Direction)) return false;
  }
}

// The first (forward) or last (backward) row combination.
bool TCVLCursorValue::StartRow(TDirection Direction, bool WantProgress, bool& Continue) {
  if (Direction == TDirection::dForward)
    GetFirstRow();
  else
    GetLastRow();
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
  if (JoinCount() == 0) {
    if (Direction == TDirection::dForward)
      GetNextRow();
    else
      GetPriorRow();
    return !AtEnd(Direction);
  }
  if (AdvanceJoin(JoinCount() - 1, Direction, WantProgress, Continue)) return true;
  if (!Continue) return false;
  if (Direction == TDirection::dForward)
    GetNextRow();
  else
    GetPriorRow();
  if (AtEnd(Direction)) return false;
  return FindJoinedRow(Direction, WantProgress, Continue);
}

bool TCVLCursorValue::AdvanceJoin(int32_t Index, TDirection Direction, bool WantProgress, bool& Continue) {
  if (Index < 0) return false;
  TCVLExprToken* join = Join(Index);
  TCVLCursorValue* target = TargetOf(join);
  if (target == nullptr) return false;
  if (target->StepRow(Direction, WantProgress, Continue)) return true;
  // This join is done for the current rows before it: the join before it
  // moves on, and this one starts again from its first row.
  while (Continue && AdvanceJoin(Index - 1, Direction, WantProgress, Continue)) {
    if (target->StartRow(Direction, WantProgress, Continue)) return true;
    if (join->GetTokenOperator() == toLEFTOUTERJOIN) return true;
  }
  return false;
}

bool TCVLCursorValue::FirstRow(bool WantProgress, bool& Continue) {
  return StartRow(TDirection::dForward, WantProgress, Continue);
}

bool TCVLCursorValue::LastRow(bool WantProgress, bool& Continue) {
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
