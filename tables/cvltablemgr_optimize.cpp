// The table manager: optimizing a table into a fresh copy. The live rows are
// read in the order of one index (in runs of consecutive slots) and inserted
// into the new table's manager, keeping their row IDs, as one batch: the
// copy's files are written whenever one of their caches fills and committed once
// at the end, not at each row. The keys of the index that orders the copy
// go in as the rows do (in its order, at the tree's end); the keys of one
// ordinary index are gathered and laid into its tree sorted, in one pass,
// at the end; the other indexes and BLOB values are written as each row
// goes in. The published-update log is copied record by record. The
// current table's files are only read.
#include <algorithm>
#include <memory>

#include "config/cvlcolumns.h"
#include "config/cvlindexes.h"
#include "config/cvltables.h"
#include "foundation/cvlclock.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlliteral.h"
#include "foundation/cvlmessage.h"
#include "storage/cvlevaluator.h"
#include "tables/cvlindexbulk.h"
#include "tables/cvlindexnav.h"
#include "tables/cvltablemgr.h"

namespace cvl {

namespace {

std::u16string Now() {
  return TimeStampToSQLStr(CurrentTimeStamp(false), true);
}

int32_t Percent(int32_t Done, int32_t Total) {
  return Total > 0 ? static_cast<int32_t>(100.0 * Done / Total + 0.5) : 100;
}

// The changes not yet written of the copy's row or index file fill that
// file's cache: the batch writes them out then, so that neither holds more
// than its cache's worth of them.
bool CopyChangesFillACache(TCVLTableManager& Copy) {
  const TCVLTableFileManager* files[] = {Copy.RowsetManager(), Copy.IndexManager()};
  for (const TCVLTableFileManager* file : files)
    if (file != nullptr && file->GetWriteBufferCount() >= std::max(1, file->GetMaxBufferCount())) return true;
  return false;
}

}  // namespace

int32_t TCVLTableManager::OptimizeIndexNumber(const TCVLIndex* IndexToUse) {
  TCVLIndexes& indexes = FTable->GetIndexes();
  const int32_t number =
      IndexToUse != nullptr ? IndexNumberOf(IndexToUse) : indexes.GetIndexNumberForType(kIndexTypePrimaryKey);
  if (IndexToUse == nullptr && number < 0)
    ValidateError(u"The table has no primary key: name the index that orders the optimization");
  if (number < 0 || GetIndexNavigator(number) == nullptr)
    ValidateError(FormatString(u"The index %s does not belong to the table", {IndexToUse->GetName()}));
  if (indexes.GetIndex(number)->GetIndexType() == kIndexTypeText)
    ValidateError(
        FormatString(u"The text index %s holds one entry per word and cannot order the optimization",
                     {indexes.GetIndex(number)->GetName()}));
  return number;
}

bool TCVLTableManager::Optimize(TCVLTableManager& NewTableManager, TCVLIndex* IndexToUse) {
  const int32_t indexNumber = OptimizeIndexNumber(IndexToUse);
  const std::u16string typeName = GetTableTypeName();
  const std::u16string name = GetTableName();
  bool goOn = true;
  StartProgress();
  TCVLScopeExit endProgressOnExit([&] {
    EndProgress();
    LogMessage(FormatString(u"Optimization of the %s %s ended at %s", {typeName, name, Now()}));
  });
  LogMessage(FormatString(u"Optimization of the %s %s started at %s", {typeName, name, Now()}));
  CopyRowsInIndexOrder(NewTableManager, indexNumber, goOn);
  if (goOn && NewTableManager.GetTable().GetDelayedConstraintCheck())
    goOn = NewTableManager.CheckTableConstraints(
        TCVLTableOperation::toInsertRow, u"Checking constraints",
        u"The optimization could not complete due to an error with the row %s (%s)");
  if (goOn) goOn = AlterPublishedUpdates(NewTableManager);
  if (goOn) {
    NewTableManager.CopyHeaders(*this);
    NewTableManager.SetModified();
  }
  return goOn;
}

void TCVLTableManager::CopyRowsInIndexOrder(TCVLTableManager& NewTableManager, int32_t IndexNumber,
                                            bool& GoOn) {
  const int32_t characterSet = GetEvaluator().GetCharacterSet();
  std::unique_ptr<TCVLRowsetRow> newRow = NewTableManager.CreateNewRow();
  TCVLRowsetRowValues newValues(characterSet, NewTableManager.GetColumns(), &NewTableManager);
  newValues.SetRow(newRow.get());
  TCVLRowsetRowValues oldValues(characterSet, FTable->GetColumns(), this);
  TCVLIndexNavigator& navigator = *GetIndexNavigator(IndexNumber);
  const int32_t last = FRowsetManager->GetLastNumber();
  const int32_t maxReadAhead = FRowsetManager->GetMaxReadAheadBufferCount();
  // The copy is nobody's until the statement's decision: a failure or a
  // cancel rolls the batch back and the copy is dropped.
  NewTableManager.BeginBatchUpdate();
  bool ended = false;
  TCVLScopeExit abortOnExit([&] {
    if (!ended) NewTableManager.AbortBatchUpdate();
  });
  TCVLIndexes& newIndexes = NewTableManager.GetTable().GetIndexes();
  for (int32_t i = 0; i < NewTableManager.GetIndexNavigatorCount(); ++i)
    if (i != IndexNumber && TCVLIndexBulkBuilder::Supports(*newIndexes.GetIndex(i)) &&
        NewTableManager.DeferIndexKeys(i))
      break;
  bool changes = false;
  navigator.First(changes);
  // The run of consecutive row numbers that the index holds from the last
  // row whose read ahead was counted: a row inside it reads ahead to its
  // end without the index's keys being counted again (a count walks up to
  // the largest read ahead's keys, at every row).
  int32_t runFirst = 0;
  int32_t runLast = 0;
  for (int32_t copied = 1; GoOn && !navigator.GetEoF(); ++copied) {
    const int32_t number = navigator.GetRowNumber();
    int32_t readAhead = 0;
    if (number > runFirst && number <= runLast) {
      readAhead = runLast - number + 1;
    } else {
      readAhead = std::max(navigator.GetReadAhead(number, 1, maxReadAhead), 1);
      runFirst = number;
      runLast = number + readAhead - 1;
    }
    TCVLRowsetRow* slot = FRowsetManager->GetRow(number, true, 1, readAhead);
    {
      TCVLScopeExit putRowOnExit([&] { PutRow(slot); });
      TCVLScopeExit unbindRowOnExit([&] { oldValues.SetRow(nullptr); });
      oldValues.SetRow(slot);
      oldValues.Reset();
      newRow->Initialize();
      newValues.Clear();
      for (int32_t i = 0; i < newValues.GetCount() && i < oldValues.GetCount(); ++i)
        newValues.GetItem(i)->Assign(*oldValues.GetItem(i));
      int32_t newNumber = 0, newVersion = 0, newCounter = 0;
      NewTableManager.InsertRow(newValues, newNumber, newVersion, newCounter, true);
    }
    if (CopyChangesFillACache(NewTableManager)) NewTableManager.FlushBatchUpdate();
    GoOn = CheckProgressInterval(Percent(copied, last));
    navigator.Next(changes);
  }
  if (!GoOn) return;
  NewTableManager.EndBatchUpdate();
  ended = true;
}

}  // namespace cvl
