// The table manager: optimizing a table into a fresh copy. The live rows are
// read in the order of one index (in runs of consecutive slots) and inserted
// into the new table's manager, keeping their row IDs; its indexes and BLOB
// values are written anew as each row goes in, and the published-update log
// is copied record by record. The current table's files are only read.
#include <algorithm>
#include <memory>

#include "config/cvlcolumns.h"
#include "config/cvlindexes.h"
#include "config/cvltables.h"
#include "foundation/cvlclock.h"
#include "foundation/cvlliteral.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlstream.h"
#include "storage/cvlevaluator.h"
#include "tables/cvlindexnav.h"
#include "tables/cvlpublishfile.h"
#include "tables/cvltablemgr.h"

namespace cvl {

namespace {

std::u16string Now() {
  return TimeStampToSQLStr(CurrentTimeStamp(false), true);
}

int32_t Percent(int32_t Done, int32_t Total) {
  return Total > 0 ? static_cast<int32_t>(100.0 * Done / Total + 0.5) : 100;
}

// The rows of a table whose foreign-key checks were put off while their
// target was maintained, checked now; an error names the row by its
// primary key. False when the progress was cancelled.
bool CheckDelayedConstraints(TCVLTableManager& Manager) {
  Manager.StatusMessage(u"Checking constraints");
  std::unique_ptr<TCVLRowsetRow> row = Manager.CreateNewRow();
  TCVLRowsetRowValues values(Manager.GetEvaluator().GetCharacterSet(), Manager.GetColumns(), &Manager);
  values.SetRow(row.get());
  const int32_t last = Manager.RowsetManager()->GetLastNumber();
  const int32_t primaryKey = Manager.GetTable().GetIndexes().GetIndexNumberForType(kIndexTypePrimaryKey);
  for (int32_t number = 1; number <= last; ++number) {
    if (Manager.GetRowByNumber(values, number)) {
      try {
        Manager.CheckConstraints(values, number, TCVLTableOperation::toInsertRow, false);
        Manager.UnlockConstraints();
      } catch (const ECVLException& E) {
        std::u16string key = values.GetItem(0)->GetAsString();
        if (primaryKey >= 0) {
          Manager.SetKeyValues(values, primaryKey, true);
          key = TCVLVirtualTableManager::KeyValuesAsString(Manager.GetKeyValues(primaryKey));
        }
        const std::u16string message =
            FormatString(u"The optimization could not complete due to an error with the row %s (%s)",
                         {key, E.GetErrorMsg()});
        Manager.LogMessage(message);
        throw ECVLException(E.GetErrorCode(), message);
      }
    }
    if (!Manager.CheckProgressInterval(Percent(number, last)) && number < last) return false;
  }
  return true;
}

// Every record of Source's published-update log appended to Target's as
// stored (compressed records stay compressed).
void CopyPublishedUpdates(TCVLTableManager& Source, TCVLTableManager& Target) {
  if (Source.PublishedUpdatesManager() == nullptr || Target.PublishedUpdatesManager() == nullptr) return;
  TCVLMemoryStream record(-1);
  const int32_t last = Source.PublishedUpdatesManager()->GetLastNumber();
  for (int32_t block = 1; block <= last;) {
    const int32_t start = block;
    Source.ReadPublishedUpdatesStream(block, record, false);
    Target.WritePublishedUpdatesStream(record, 0);
    if (block <= start) break;  // a record that leads nowhere further
  }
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
  try {
    LogMessage(FormatString(u"Optimization of the %s %s started at %s", {typeName, name, Now()}));
    CopyRowsInIndexOrder(NewTableManager, indexNumber, goOn);
    if (goOn && NewTableManager.GetTable().GetDelayedConstraintCheck())
      goOn = CheckDelayedConstraints(NewTableManager);
    if (goOn && FTable->GetIsPublished()) CopyPublishedUpdates(*this, NewTableManager);
    if (goOn) {
      NewTableManager.CopyHeaders(*this);
      NewTableManager.SetModified();
    }
  } catch (...) {
    EndProgress();
    LogMessage(FormatString(u"Optimization of the %s %s ended at %s", {typeName, name, Now()}));
    throw;
  }
  EndProgress();
  LogMessage(FormatString(u"Optimization of the %s %s ended at %s", {typeName, name, Now()}));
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
  bool changes = false;
  navigator.First(changes);
  for (int32_t copied = 1; GoOn && !navigator.GetEoF(); ++copied) {
    const int32_t number = navigator.GetRowNumber();
    const int32_t readAhead = std::max(navigator.GetReadAhead(number, 1, maxReadAhead), 1);
    TCVLRowsetRow* slot = FRowsetManager->GetRow(number, true, 1, readAhead);
    try {
      oldValues.SetRow(slot);
      oldValues.Reset();
      newRow->Initialize();
      newValues.Clear();
      for (int32_t i = 0; i < newValues.GetCount() && i < oldValues.GetCount(); ++i)
        newValues.GetItem(i)->Assign(*oldValues.GetItem(i));
      int32_t newNumber = 0, newVersion = 0, newCounter = 0;
      NewTableManager.InsertRow(newValues, newNumber, newVersion, newCounter, true);
      oldValues.SetRow(nullptr);
    } catch (...) {
      oldValues.SetRow(nullptr);
      PutRow(slot);
      throw;
    }
    PutRow(slot);
    GoOn = CheckProgressInterval(Percent(copied, last));
    navigator.Next(changes);
  }
}

}  // namespace cvl
