// The table manager: loading published-update records back into a table,
// from an update file item by item or from a cached-updates stream, by the
// table's primary key and with the load options.
#include <limits>

#include "config/cvlcolumns.h"
#include "config/cvlconstraints.h"
#include "config/cvlindexes.h"
#include "config/cvltables.h"
#include "config/cvltriggers.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlstringslist.h"
#include "foundation/cvlvalue.h"
#include "storage/cvlcompressmgr.h"
#include "storage/cvlevaluator.h"
#include "storage/cvlrow.h"
#include "tables/cvlindexkey.h"
#include "tables/cvlindexnav.h"
#include "tables/cvlrowfile.h"
#include "tables/cvltablemgr.h"
#include "tables/internal/cvlstoredinflate.h"
#include "tables/internal/cvlupdaterecord.h"

namespace cvl {

namespace {

// Takes published-update records from a stream and replays them on a table as inserts, updates or
// deletes. A record passes through one shared memory stream: reading an item fills it, and a later
// call applies it or lists it as a row of another table. Applying reads the header, then the
// record's first value list into one row buffer, and builds the row to write in a second buffer,
// found through the primary key where a stored row is needed. List positions saved on the way let
// the same values be read again for a merge or a retry.
constexpr int32_t kLoadUpdatesError = 1305;
// Searches that meet another process's changes are tried again this often.
constexpr int32_t kSearchAttempts = 8;

// Marks the table as loading updates while a record is applied.
class TLoadingGuard {
 public:
  // The earlier state is remembered rather than assumed false, so a guard inside another one does
  // not end the outer one's loading state.
  explicit TLoadingGuard(TCVLBaseTable& Table) : FTable(Table), FOld(Table.GetLoadingUpdates()) {
    FTable.SetLoadingUpdates(true);
  }
  ~TLoadingGuard() { FTable.SetLoadingUpdates(FOld); }
  TLoadingGuard(const TLoadingGuard&) = delete;
  TLoadingGuard& operator=(const TLoadingGuard&) = delete;

 private:
  TCVLBaseTable& FTable;
  bool FOld;
};

// The session's user put back whatever happens.
class TSystemUserGuard {
 public:
  // If the push throws, the object was never constructed and its destructor does not run, so no
  // user is popped that was not pushed.
  explicit TSystemUserGuard(TCVLTableDatabase& Database) : FDatabase(Database) { FDatabase.PushSystemUser(); }
  ~TSystemUserGuard() { FDatabase.PopUser(); }
  TSystemUserGuard(const TSystemUserGuard&) = delete;
  TSystemUserGuard& operator=(const TSystemUserGuard&) = delete;

 private:
  TCVLTableDatabase& FDatabase;
};

// A primary-key violation is told by its kind, not by its message: a
// constraint may give its own message and code.
bool IsDuplicateKey(const ECVLException& E) {
  // The pointer form of the cast gives null for an exception of another type, which then counts as
  // no duplicate instead of raising std::bad_cast.
  const auto* violation = dynamic_cast<const ECVLConstraintException*>(&E);
  return violation != nullptr && violation->GetConstraintType() == kConstraintTypePrimaryKey;
}

}  // namespace

// ---- The bracket -------------------------------------------------------------------------------------

void TCVLTableManager::PrepareLoad() {
  // Looked up on every call, while the row buffers below are created once and reused.
  // FindPublishedUpdatesRow and KeyText rely on this number, so a table without a primary key is
  // refused here.
  FPublishedUpdatesIndexNumber = FTable->GetIndexes().GetIndexNumberForType(kIndexTypePrimaryKey);
  if (FPublishedUpdatesIndexNumber < 0) LoadUpdatesConstraintError();
  const int32_t characterSet = GetEvaluator().GetCharacterSet();
  if (!FPublishedUpdatesRow) {
    FPublishedUpdatesRow = CreateNewRow();
    FPublishedUpdatesRowValues =
        std::make_unique<TCVLRowsetRowValues>(characterSet, FTable->GetColumns(), this);
    FPublishedUpdatesRowValues->SetRow(FPublishedUpdatesRow.get());
  }
  // A second buffer is needed because FindPublishedUpdatesRow overwrites this one with the stored
  // row, while the record's own values in the first must survive for key searches, error texts and
  // triggers.
  if (!FPublishedUpdatesNewRow) {
    FPublishedUpdatesNewRow = CreateNewRow();
    FPublishedUpdatesNewRowValues =
        std::make_unique<TCVLRowsetRowValues>(characterSet, FTable->GetColumns(), this);
    FPublishedUpdatesNewRowValues->SetRow(FPublishedUpdatesNewRow.get());
  }
}

void TCVLTableManager::BeginLoadUpdates(bool NoTriggers) {
  // Runs before the triggers are touched, so a table that cannot be loaded fails with their
  // enabled states unchanged.
  PrepareLoad();
  if (!NoTriggers) return;
  TCVLTriggers& triggers = FTable->GetTriggers();
  for (int32_t i = 0; i < triggers.GetCount(); ++i) {
    triggers.GetTrigger(i)->SaveEnabled();
    triggers.GetTrigger(i)->SetEnabled(false);
  }
}

// Must get the same NoTriggers value as BeginLoadUpdates: the enabled states are restored only
// when they were saved there.
void TCVLTableManager::EndLoadUpdates(bool NoTriggers) {
  if (FPublishedUpdatesStream) FPublishedUpdatesStream->SetSize(0);
  if (!NoTriggers) return;
  TCVLTriggers& triggers = FTable->GetTriggers();
  for (int32_t i = 0; i < triggers.GetCount(); ++i) triggers.GetTrigger(i)->RestoreEnabled();
}

void TCVLTableManager::RunLoadStep(const std::function<void()>& Step) {
  try {
    Step();
  } catch (const ECVLException& E) {
    // An error that already carries the load code keeps its own message. Any other one is reported
    // again as an unknown load error with the original text, so callers of the steps run here see
    // one kind of failure.
    if (E.GetErrorCode() == kLoadUpdatesError) throw;
    UnknownLoadUpdatesError(E.GetErrorMsg());
  } catch (const Exception& E) {
    UnknownLoadUpdatesError(E.GetMessage());
  }
}

// ---- Reading items ---------------------------------------------------------------------------------------

int32_t TCVLTableManager::LoadNextUpdate(TCVLStream& SourceFileStream, int64_t /*TotalUpdatesSize*/,
                                         int64_t& CurrentSize, int32_t UpdatesCompression) {
  int32_t consumed = 0;
  RunLoadStep([&] {
    TCVLMemoryStream& record = RecordStream(FPublishedUpdatesStream);
    // A compressed item needs a stream of its own, since it is inflated from there into the
    // record. An uncompressed one is read straight into the record, and both names then mean the
    // same stream.
    TCVLMemoryStream& item = UpdatesCompression > 0 ? RecordStream(FPublishedUpdatesCompressStream) : record;
    if (!updaterecord::ReadItem(SourceFileStream, std::numeric_limits<int64_t>::max(), item))
      LoadUpdatesReadError();
    // Counts what was taken from the source, not the inflated size: an item of 96 bytes counts as
    // 100, however large the record becomes.
    consumed = static_cast<int32_t>(item.GetSize()) + 4;
    if (UpdatesCompression > 0) {
      // Set up only in this branch; without compression it would empty the record that LoadUpdate
      // is about to apply.
      TCVLScopeExit clearItemOnExit([&] { item.SetSize(0); });
      InflateStored(GetTableCompressionManager(), item, record, kMaxInflatedSize);
    }
  });
  // Reached only when the step succeeded, so a failed read leaves the caller's running total as it
  // was.
  CurrentSize += consumed;
  return consumed;
}

void TCVLTableManager::LoadUpdate(TCVLLoadUpdatesOptions LoadOptions) {
  // Applies whatever record LoadNextUpdate left in the shared stream, so that call has to come
  // first.
  RunLoadStep([&] { LoadPublishedUpdatesStream(LoadOptions); });
}

void TCVLTableManager::LoadUpdatesFromStream(TCVLStream& SourceStream, int32_t TotalTableUpdatesSize,
                                             TCVLLoadUpdatesOptions LoadOptions) {
  if (TotalTableUpdatesSize <= 0) return;
  TCVLMemoryStream& record = RecordStream(FPublishedUpdatesStream);
  TCVLScopeExit clearRecordOnExit([&] { record.SetSize(0); });
  // ReadItem is given only the bytes that remain of this table's share. With a total of 250, items
  // of 96 and 146 bytes bring the count to 100 and then 250, which ends the loop.
  for (int64_t consumed = 0; consumed < TotalTableUpdatesSize;) {
    if (!updaterecord::ReadItem(SourceStream, TotalTableUpdatesSize - consumed, record))
      LoadUpdatesReadError();
    consumed += record.GetSize() + 4;
    LoadPublishedUpdatesStream(LoadOptions);
  }
}

// ---- Listing a record -----------------------------------------------------------------------------------

std::u16string TCVLTableManager::EntriesText() {
  std::u16string text;
  // Reads one list from the stream's current position and leaves the stream behind it, so a second
  // call lists the next one. Columns this table does not have are left out of the text.
  ReadEntries([&](TCVLColumn& Column, TCVLMemoryStream& Record) {
    TCVLContainedValue value(Record.GetCharacterSet());
    // A fresh value has no column type yet; type, subtype and scale are set before Load so that
    // the stored bytes are read and printed as the column's.
    value.SetDataType(Column.GetDataType());
    value.SetSubType(Column.GetSubType());
    value.SetScale(Column.GetScale());
    value.Load(Record);
    text += Column.GetName() + u": " + (value.GetNull() ? u"NULL" : value.GetAsString()) + u"\r\n";
  });
  return text;
}

void TCVLTableManager::LoadUpdatesIntoTable(TCVLTableManager& TargetTableManager) {
  RunLoadStep([&] {
    TCVLMemoryStream& record = RecordStream(FPublishedUpdatesStream);
    // The record may have been read to its end before, so listing starts again from the header.
    record.SetPosition(0);
    updaterecord::THeader header;
    if (!updaterecord::ReadHeader(record, header)) LoadUpdatesReadError();
    std::unique_ptr<TCVLRowsetRow> row = TargetTableManager.CreateNewRow();
    TCVLRowsetRowValues values(GetEvaluator().GetCharacterSet(), TargetTableManager.GetColumns(),
                               &TargetTableManager);
    values.SetRow(row.get());
    values.Clear();
    // A target table with fewer columns gives null here, and the assignments below then skip that
    // column. Position 0 is not set by this method.
    auto item = [&](int32_t Position) -> TCVLValue* {
      return Position < values.GetCount() ? values.GetItem(Position) : nullptr;
    };
    static constexpr const char16_t* kOperations[] = {u"Insert", u"Update", u"Delete"};
    std::u16string ids;
    for (const std::u16string& id : header.PublishIDs) ids += id + u"\r\n";
    // The order of these two reads matters, as both move the same stream. An insert holds only
    // column values, a delete only key values, and an update the key list followed by the changed
    // columns.
    const std::u16string key = header.Operation == updaterecord::kInsert ? std::u16string() : EntriesText();
    const std::u16string columns =
        header.Operation == updaterecord::kDelete ? std::u16string() : EntriesText();
    if (TCVLValue* v = item(1)) v->SetAsString(GetTableName());
    // Depends on the three operation codes being consecutive from kInsert: an update gives index 1
    // and a delete index 2.
    if (TCVLValue* v = item(2)) v->SetAsString(kOperations[header.Operation - updaterecord::kInsert]);
    if (TCVLValue* v = item(3)) v->SetAsTimeStamp(header.TimeStamp);
    if (TCVLValue* v = item(4)) v->SetAsString(ids);
    if (TCVLValue* v = item(5); v != nullptr && header.Operation != updaterecord::kInsert)
      v->SetAsString(key);
    if (TCVLValue* v = item(6); v != nullptr && header.Operation != updaterecord::kDelete)
      v->SetAsString(columns);
    values.SetModified(true);
    int32_t number = 0, version = 0, counter = 0;
    TargetTableManager.Insert(values, number, version, counter, false);
  });
}

// ---- Applying a record ------------------------------------------------------------------------------------

void TCVLTableManager::ReadEntries(const std::function<void(TCVLColumn&, TCVLMemoryStream&)>& ReadValue) {
  TCVLMemoryStream& record = *FPublishedUpdatesStream;
  int32_t count = 0;
  if (!updaterecord::ReadEntryCount(record, count)) LoadUpdatesReadError();
  updaterecord::TEntryHead head;
  for (int32_t i = 0; i < count; ++i) {
    if (!updaterecord::ReadEntryHead(record, head)) LoadUpdatesReadError();
    TCVLColumn* column = FTable->GetColumns().FindColumn(head.Name);
    if (column == nullptr) {
      // The value of an unknown column still has to be passed over by its stored type, or the next
      // entry's head would be read from the middle of it.
      if (!updaterecord::SkipValue(record, head.DataType)) LoadUpdatesReadError();
      continue;
    }
    if (column->GetDataType() != head.DataType)
      LoadUpdatesMetaDataError(column->GetTypeName(), column->GetName());
    // Checked before the callback loads the value; the callback must consume exactly that value,
    // because the next head is read from where it stops.
    if (!updaterecord::ValueFits(record, head.DataType)) LoadUpdatesReadError();
    ReadValue(*column, record);
  }
}

void TCVLTableManager::LoadColumnValues(TCVLRowValues& Target) {
  ReadEntries([&](TCVLColumn& Column, TCVLMemoryStream& Record) {
    // Only columns named in the list are touched. Others keep what the target row held, which is
    // how an update leaves unlisted columns alone.
    TCVLRowValue& value = Target.GetRowValue(Column.GetPosition());
    value.Load(Record);
    value.SetModified(true);
    Target.MarkModified();
  });
}

void TCVLTableManager::LoadNewRowValues(int32_t Position) {
  // Going to a saved position, instead of reading on, allows the same list to be loaded more than
  // once for one record.
  FPublishedUpdatesStream->SetPosition32(Position);
  LoadColumnValues(*FPublishedUpdatesNewRowValues);
}

bool TCVLTableManager::FindPublishedUpdatesRow(TCVLRowValues& KeyRow) {
  TCVLIndex& index = *FTable->GetIndexes().GetIndex(FPublishedUpdatesIndexNumber);
  TCVLContainedIndexKeyValues key(GetEvaluator().GetCharacterSet(), index);
  // Key items follow the order of the index columns, while the values are fetched by each column's
  // position in the table; the two orders can differ.
  for (int32_t i = 0; i < index.GetColumns().GetCount(); ++i) {
    TCVLColumn* column = index.GetColumns().GetIndexColumn(i)->GetSourceColumn();
    key.GetItem(i)->Assign(*KeyRow.GetItem(column->GetPosition()));
  }
  TCVLIndexNavigator& navigator = *GetIndexNavigator(FPublishedUpdatesIndexNumber);
  int32_t number = 0;
  for (int32_t attempt = 1;; ++attempt) {
    bool changes = false;
    const int32_t result = navigator.Search(key, 0, false, changes);
    // A result found while the index was changing is not used. Seven such searches are repeated,
    // and the eighth reports a row lock error.
    if (changes) {
      if (attempt == kSearchAttempts) RowLockError();
      continue;
    }
    if (result != 0) return false;
    number = navigator.GetRowNumber();
    break;
  }
  TCVLRowsetRow* row = number > 0 ? GetRow(number, 0) : nullptr;
  if (row == nullptr) return false;
  // Status and contents are taken before PutRow gives the row back; after that the pointer is no
  // longer used.
  const bool live = row->GetStatus() != TCVLRowsetRow::kDeleted;
  if (live) FPublishedUpdatesNewRow->Assign(*row);
  PutRow(row);
  if (!live) return false;
  FPublishedUpdatesNewRow->SetNumber(number);
  FPublishedUpdatesNewRowValues->SetRow(FPublishedUpdatesNewRow.get());
  // The copied values count as unchanged, so that only what LoadNewRowValues loads on top is
  // marked as modified.
  FPublishedUpdatesNewRowValues->SetModified(false);
  return true;
}

std::u16string TCVLTableManager::KeyText(TCVLRowValues& KeyRow) const {
  TCVLIndex& index = *FTable->GetIndexes().GetIndex(FPublishedUpdatesIndexNumber);
  std::u16string text;
  for (int32_t i = 0; i < index.GetColumns().GetCount(); ++i) {
    TCVLColumn* column = index.GetColumns().GetIndexColumn(i)->GetSourceColumn();
    if (i > 0) text += u", ";
    TCVLValue& value = *KeyRow.GetItem(column->GetPosition());
    // A key of 7 and a null gives "7, NULL".
    text += value.GetNull() ? u"NULL" : value.GetAsString();
  }
  return text;
}

void TCVLTableManager::LoadPublishedUpdatesStream(TCVLLoadUpdatesOptions LoadOptions) {
  PrepareLoad();
  TCVLMemoryStream& record = RecordStream(FPublishedUpdatesStream);
  // Both guards last to the end of the method, so triggers run under them too, and early returns
  // and exceptions undo them.
  const TLoadingGuard loading(*FTable);
  const TSystemUserGuard user(GetTableDatabase());
  record.SetPosition(0);
  updaterecord::THeader header;
  if (!updaterecord::ReadHeader(record, header)) LoadUpdatesReadError();
  FTable->GetUpdatePublishIDs().Assign(header.PublishIDs);
  // A change that already passed through this table does not come back.
  const std::u16string& own = FTable->GetPublishID();
  if (!own.empty() && FTable->GetUpdatePublishIDs().IndexOf(own) >= 0) return;
  // Start of the first list, kept because the load below moves the stream past it. The position
  // taken after that load is where an update's second list begins.
  const int32_t listPosition = record.GetPosition32();
  FPublishedUpdatesRowValues->Clear();
  LoadColumnValues(*FPublishedUpdatesRowValues);
  const int32_t columnsPosition = record.GetPosition32();
  // The LOAD triggers see the loaded values and the change's own operation
  // (0 insert, 1 update, 2 delete); an abort ends the record, an ERROR
  // trigger's retry repeats the change.
  TCVLRowValues* loaded = FPublishedUpdatesRowValues.get();
  const int32_t change = header.Operation - updaterecord::kInsert;
  bool retry = false;
  bool aborted = false;
  ExecuteLoadTriggers(kTriggerBefore, loaded, change, nullptr, retry, aborted);
  if (aborted) return;
  // The breaks inside the switch leave only the switch; the one after it ends the loop on success.
  // Each retry starts clean, since the apply methods rebuild the new row from the saved positions.
  for (;;) {
    try {
      switch (header.Operation) {
        case updaterecord::kInsert:
          ApplyInsert(LoadOptions, listPosition);
          break;
        case updaterecord::kUpdate:
          ApplyUpdate(LoadOptions, listPosition, columnsPosition);
          break;
        default:
          ApplyDelete();
          break;
      }
      break;
    } catch (const ECVLException& E) {
      // Cleared on each failure, so a retry granted for an earlier one does not carry over. Unless
      // a trigger asks for a retry or aborts, the original exception goes on to the caller.
      retry = false;
      if (!ExecuteLoadTriggers(kTriggerError, loaded, change, &E, retry, aborted)) throw;
      if (aborted) return;
      if (!retry) throw;
    }
  }
  ExecuteLoadTriggers(kTriggerAfter, loaded, change, nullptr, retry, aborted);
}

void TCVLTableManager::ApplyInsert(TCVLLoadUpdatesOptions LoadOptions, int32_t ListPosition) {
  TCVLRowsetRowValues& row = *FPublishedUpdatesNewRowValues;
  // The buffer may still hold the previous record's row, or a half-built one from a failed
  // attempt, so it is emptied before loading.
  FPublishedUpdatesNewRow->Initialize();
  row.SetRow(FPublishedUpdatesNewRow.get());
  row.Clear();
  LoadNewRowValues(ListPosition);
  int32_t number = 0, version = 0, counter = 0;
  try {
    Insert(row, number, version, counter, false);
  } catch (const ECVLException& E) {
    // The search comes last because it replaces the contents of the new row. When it finds
    // nothing, the insert's own error is passed on.
    if (!LoadOptions.Contains(TCVLLoadUpdatesOption::loMergeDuplicateInserts) || !IsDuplicateKey(E) ||
        !FindPublishedUpdatesRow(*FPublishedUpdatesRowValues))
      throw;
    // The record's values now go over the stored row, so columns the record does not list keep
    // their stored contents.
    LoadNewRowValues(ListPosition);
    counter = FPublishedUpdatesNewRow->GetUpdateCounter();
    Update(this, row, FPublishedUpdatesNewRow->GetNumber(), FPublishedUpdatesNewRow->GetVersion(), counter);
  }
}

void TCVLTableManager::ApplyUpdate(TCVLLoadUpdatesOptions LoadOptions, int32_t ListPosition,
                                   int32_t ColumnsPosition) {
  TCVLRowsetRowValues& row = *FPublishedUpdatesNewRowValues;
  // The row is searched by the record's first list, not by the changed columns, because those may
  // give the key a new value.
  if (FindPublishedUpdatesRow(*FPublishedUpdatesRowValues)) {
    LoadNewRowValues(ColumnsPosition);
    int32_t counter = FPublishedUpdatesNewRow->GetUpdateCounter();
    Update(this, row, FPublishedUpdatesNewRow->GetNumber(), FPublishedUpdatesNewRow->GetVersion(), counter);
    return;
  }
  if (!LoadOptions.Contains(TCVLLoadUpdatesOption::loInsertMissingUpdates) &&
      !LoadOptions.Contains(TCVLLoadUpdatesOption::loIgnoreMissingUpdates))
    LoadUpdatesRowNotFoundError(KeyText(*FPublishedUpdatesRowValues));
  FPublishedUpdatesNewRow->Initialize();
  row.SetRow(FPublishedUpdatesNewRow.get());
  row.Clear();
  // Key values first, then the changed columns: a column present in both lists ends with its
  // changed value.
  LoadNewRowValues(ListPosition);
  LoadNewRowValues(ColumnsPosition);
  int32_t number = 0, version = 0, counter = 0;
  Insert(row, number, version, counter, false);
}

void TCVLTableManager::ApplyDelete() {
  // A row that is already gone counts as deleted: no error is raised, and the AFTER triggers still
  // run.
  if (!FindPublishedUpdatesRow(*FPublishedUpdatesRowValues)) return;
  int32_t counter = FPublishedUpdatesNewRow->GetUpdateCounter();
  Delete(this, *FPublishedUpdatesNewRowValues, FPublishedUpdatesNewRow->GetNumber(),
         FPublishedUpdatesNewRow->GetVersion(), counter);
}

}  // namespace cvl
