// The table manager: verifying and repairing an open table. The files check
// themselves first; then every row is checked at the logical level (the
// lengths of variable strings, the BLOB chains the row names, its
// constraints and its index keys); a repair cuts, clears or deletes what is
// wrong, rebuilds the indexes found wrong and writes the files.
//
// The checks of a row run on a copy of its slot, which takes each repair
// also when nothing is repaired: a string too long for its column would
// otherwise stop the later checks of the row with a read error. Only a
// repair puts the copy back into the slot.
#include <algorithm>
#include <memory>

#include "config/cvlcolumns.h"
#include "config/cvlindexes.h"
#include "config/cvltables.h"
#include "foundation/cvlbitmap.h"
#include "foundation/cvlclock.h"
#include "foundation/cvlendian.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlliteral.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlwords.h"
#include "storage/cvlevaluator.h"
#include "tables/cvlblobfile.h"
#include "tables/cvlindexkey.h"
#include "tables/cvlindexnav.h"
#include "tables/cvlpublishfile.h"
#include "tables/cvltablemgr.h"

namespace cvl {

namespace {

constexpr int32_t kConstraintViolation = 1004;
constexpr uint8_t kFirstBlobBlock = 1;

std::u16string Now() {
  return TimeStampToSQLStr(CurrentTimeStamp(false), true);
}

}  // namespace

struct TCVLTableManager::TVerifyRun {
  bool& FoundErrors;
  bool Repair;
  // The first blocks of BLOB chains that rows named so far.
  std::unique_ptr<TCVLSparseBitmap> Blocks;
  // The row being checked: its key for the messages, and whether a repair
  // changed it.
  std::u16string RowKey;
  bool RowModified = false;
  // The BLOB blocks that can be read: those the header counts and the
  // file holds (a verify leaves a header that counts more as it is).
  int32_t BlobBlocks = 0;
};

// ---- Reporting -----------------------------------------------------------------------------------

void TCVLTableManager::VerifyMessage(const std::u16string& text) {
  LogMessage(text);
  if (FVerifyFindings.size() < kMaxVerifyFindings)
    FVerifyFindings.push_back(text);
  else
    ++FVerifyFindingsLeftOut;
}

void TCVLTableManager::LogVerifyMessage(const std::u16string& Message, const TCVLConfigObject* Object,
                                        bool Fixed) {
  const std::u16string result = Fixed ? u"Fixed" : u"Not Fixed";
  if (Object == nullptr) {
    VerifyMessage(FormatString(u"Verification error for the %s %s (%s) - %s",
                               {GetTableName(), GetTableTypeName(), Message, result}));
    return;
  }
  VerifyMessage(FormatString(
      u"Verification error for the %s %s in the %s %s (%s) - %s",
      {Object->GetTypeName(), Object->GetName(), GetTableName(), GetTableTypeName(), Message, result}));
}

void TCVLTableManager::ReportVerifyError(TVerifyRun& Run, const std::u16string& Message,
                                         const TCVLConfigObject* Object) {
  Run.FoundErrors = true;
  LogVerifyMessage(Message, Object, Run.Repair);
}

std::u16string TCVLTableManager::RowKeyText(TCVLRowValues& RowValues) {
  const int32_t primaryKey = FTable->GetIndexes().GetIndexNumberForType(kIndexTypePrimaryKey);
  if (primaryKey < 0) return RowValues.GetItem(0)->GetAsString();
  SetKeyValues(RowValues, primaryKey, true);
  return KeyText(primaryKey);
}

// ---- Verify ----------------------------------------------------------------------------------------

// The verification reads slots of every status (the row file's check
// reports those a stored slot cannot hold), and whatever it finds is
// reported: a damaged structure never ends it with an error.
bool TCVLTableManager::Verify(bool& FoundErrors, bool RepairErrors, bool StructureOnly) {
  FoundErrors = false;
  FVerifyFindings.clear();
  FVerifyFindingsLeftOut = 0;
  const std::u16string typeName = GetTableTypeName();
  const std::u16string name = GetTableName();
  StatusMessage(FormatString(u"Verification of the %s %s started at %s", {typeName, name, Now()}));
  FConstraintsDeletedRows = false;
  FIndexBuildDeletedRows = false;
  // Marks left by an earlier verify without repair would hide the indexes'
  // keys from this one.
  TCVLIndexes& indexes = FTable->GetIndexes();
  for (int32_t i = 0; i < indexes.GetCount(); ++i) indexes.GetIndex(i)->SetRequiresRebuild(false);
  bool verified = false;
  const bool verifying = FRowsetManager->GetVerifying();
  FRowsetManager->SetVerifying(true);
  TCVLScopeExit reportEndOnExit([&] {
    FRowsetManager->SetVerifying(verifying);
    StatusMessage(FormatString(u"Verification of the %s %s ended at %s", {typeName, name, Now()}));
  });
  ReportRemadeFiles(FoundErrors);
  verified = VerifyTableFileManagers(FoundErrors, RepairErrors);
  if (verified) VerifyIndexKeyCounts(FoundErrors, RepairErrors);
  if (RepairErrors) MarkIndexFileForRebuild();
  bool completed = true;
  if (verified && !StructureOnly) {
    TVerifyRun run{FoundErrors, RepairErrors, nullptr, {}, false};
    completed = VerifyRows(run);
  }
  // A file that failed its own check still has its marked indexes
  // rebuilt; a cancelled row pass repairs nothing more.
  if (completed && RepairErrors) completed = RepairIndexes(FoundErrors);
  verified = verified && completed;
  return verified;
}

bool TCVLTableManager::VerifyTableFileManagers(bool& FoundErrors, bool RepairErrors) {
  bool found = false;
  const bool verified = FRowsetManager->Verify(found, RepairErrors);
  FoundErrors = FoundErrors || found;
  if (!verified) return false;
  auto verify = [&](TCVLTableFileManager* File) {
    if (File == nullptr) return;
    bool fileFound = false;
    File->Verify(fileFound, RepairErrors);
    FoundErrors = FoundErrors || fileFound;
  };
  // An index file whose write did not complete (a rebuild cut short among
  // them) may hold any part of it: every index is rebuilt.
  if (FIndexManager && FIndexManager->GetWriting()) MarkIndexesForRebuild();
  verify(FIndexManager.get());
  if (FTable->GetColumns().GetHasBlobColumns()) verify(FBlobManager.get());
  if (FTable->GetIsPublished()) verify(FPublishedUpdatesManager.get());
  return verified;
}

void TCVLTableManager::ReportRemadeFiles(bool& FoundErrors) {
  const bool remade[] = {FIndexFileRemade, FBlobFileRemade};
  TCVLTableFileManager* files[] = {FIndexManager.get(), FBlobManager.get()};
  for (size_t i = 0; i < 2; ++i) {
    if (!remade[i] || files[i] == nullptr) continue;
    files[i]->LogVerifyMessage(u"The file was missing or could not be read and was made anew", {}, {}, true);
    FoundErrors = true;
  }
  if (FIndexFileRemade) MarkIndexesForRebuild();
  FIndexFileRemade = false;
  FBlobFileRemade = false;
}

void TCVLTableManager::MarkIndexesForRebuild() {
  TCVLIndexes& indexes = FTable->GetIndexes();
  for (int32_t i = 0; i < indexes.GetCount(); ++i) indexes.GetIndex(i)->SetRequiresRebuild(true);
}

void TCVLTableManager::VerifyIndexKeyCounts(bool& FoundErrors, bool RepairErrors) {
  const int32_t rows = FRowsetManager->GetVerifiedRowCount();
  if (rows < 0 || !FIndexManager) return;
  TCVLIndexes& indexes = FTable->GetIndexes();
  for (int32_t i = 0; i < GetIndexNavigatorCount(); ++i) {
    TCVLIndex& index = *indexes.GetIndex(i);
    if (index.GetRequiresRebuild() || index.GetIndexType() == kIndexTypeText) continue;
    // Fewer entries than rows: the row pass names each row whose entry is
    // missing.
    const int64_t keys = FIndexManager->GetVerifiedKeyCount(i);
    if (keys <= rows) continue;
    LogVerifyMessage(
        FormatString(u"Invalid index key count (%s) for %s rows", {IntToString(keys), IntToString(rows)}),
        &index, RepairErrors);
    FoundErrors = true;
    index.SetRequiresRebuild(true);
  }
}

// ---- The row pass ----------------------------------------------------------------------------------

bool TCVLTableManager::VerifyRows(TVerifyRun& Run) {
  StatusMessage(u"Verifying table contents (logical)");
  if (FTable->GetColumns().GetHasBlobColumns() && FBlobManager) {
    Run.BlobBlocks =
        static_cast<int32_t>(std::min<int64_t>(FBlobManager->GetLastNumber(), FBlobManager->HeldBuffers()));
    Run.Blocks = std::make_unique<TCVLSparseBitmap>(true, false, 0);
    Run.Blocks->SetBitCount(Run.BlobBlocks);
  }
  StartProgress();
  bool completed = true;
  TCVLScopeExit resetOnExit([&] {
    Run.Blocks.reset();
    EndProgress();
  });
  std::unique_ptr<TCVLRowsetRow> copy = CreateNewRow();
  TCVLRowsetRowValues values(GetEvaluator().GetCharacterSet(), FTable->GetColumns(), this);
  // The slots the header counts and the file holds (a verify leaves a
  // header that counts more as it is).
  const auto last =
      static_cast<int32_t>(std::min<int64_t>(FRowsetManager->GetLastNumber(), FRowsetManager->HeldBuffers()));
  for (int32_t number = 1; number <= last && completed; ++number) {
    const int32_t ahead = std::min(TCVLRowsetManager::kReadAheadRows, last - number + 1);
    TCVLRowsetRow* slot = FRowsetManager->GetRow(number, ahead > 1, 1, ahead);
    {
      TCVLScopeExit putRowOnExit([&] { PutRow(slot); });
      // A slot of another status was reported by the row file's check (a
      // repair has made it active or deleted by now).
      if (slot->GetStatus() == TCVLRowsetRow::kActive) {
        copy->Assign(*slot);
        values.SetRow(copy.get());
        values.Reset();
        VerifyRow(Run, *slot, values);
      }
    }
    completed = CheckProgressInterval(static_cast<int32_t>(100.0 * number / last + 0.5)) || number == last;
  }
  return completed;
}

// Values is bound to a copy of Slot.
void TCVLTableManager::VerifyRow(TVerifyRun& Run, TCVLRowsetRow& Slot, TCVLRowsetRowValues& Values) {
  Run.RowModified = false;
  VerifyStringLengths(Run, Values);
  TCVLColumns& columns = FTable->GetColumns();
  if (Run.Blocks)
    for (int32_t i = 0; i < columns.GetCount(); ++i) {
      const TCVLColumn& column = *columns.GetColumn(i);
      if (column.GetDataType() == kTypeBlob && !column.GetComputed())
        VerifyBlobReference(Run, Slot, Values.GetRowValue(i));
    }
  if (!VerifyRowConstraints(Run, Slot, Values)) return;
  VerifyRowKeys(Run, Values);
  if (Run.Repair && Run.RowModified) {
    Slot.Assign(*Values.GetRow());
    Slot.SetModified(true);
  }
}

// The stored count of each variable string against its column's length;
// the row's key is taken once the counts fit.
void TCVLTableManager::VerifyStringLengths(TVerifyRun& Run, TCVLRowsetRowValues& Values) {
  TCVLColumns& columns = FTable->GetColumns();
  TCVLMemoryStream& buffer = *Values.GetBufferStream();
  std::vector<std::pair<const TCVLColumn*, int32_t>> wrong;
  for (int32_t i = 0; i < columns.GetCount(); ++i) {
    const TCVLColumn& column = *columns.GetColumn(i);
    if (column.GetComputed() || column.GetDataType() != kTypeChar || column.GetSubType() != 0) continue;
    const int64_t offset = column.GetRowOffset();
    if (offset < kRowBufferHeaderSize || offset + column.GetRowsetSize() > buffer.GetSize()) continue;
    uint8_t* slot = buffer.GetMemory() + offset;
    if (slot[0] == 0) continue;
    const int32_t count = LoadLE<uint16_t>(slot + 1);
    if (count <= column.GetLength()) continue;
    wrong.emplace_back(&column, count);
    StoreLE<uint16_t>(slot + 1, static_cast<uint16_t>(column.GetLength()));
    Run.RowModified = true;
  }
  Run.RowKey = RowKeyText(Values);
  for (const auto& [column, count] : wrong)
    ReportVerifyError(
        Run, FormatString(u"Invalid string column size in the row %s (%s)", {Run.RowKey, IntToString(count)}),
        column);
}

void TCVLTableManager::VerifyBlobReference(TVerifyRun& Run, TCVLRowsetRow& Slot, TCVLRowValue& Value) {
  const int32_t block = Value.GetBlobBlockNumber();
  const int32_t size = Value.GetBlobSize();
  auto report = [&](const char16_t* Format, int64_t Detail) {
    ReportVerifyError(Run, FormatString(Format, {Run.RowKey, IntToString(Detail)}), &Value.GetColumn());
    Run.RowModified = true;
  };
  auto clear = [&] {
    Value.SetBlobBlockNumber(0);
    Value.SetBlobSize(0);
  };
  if (block <= 0 || block > Run.BlobBlocks) {
    if (block != 0 || size != 0) {
      report(u"Invalid BLOB block number in the row %s (%s)", block);
      clear();
    }
    return;
  }
  if (Run.Blocks->BitSet(block)) {
    report(u"Invalid BLOB block number in the row %s (%s)", block);
    clear();
    return;
  }
  Run.Blocks->SetBit(block);
  TCVLBlobBlock* first = FBlobManager->GetBlock(block, false, 0);
  TCVLScopeExit putBlockOnExit([&] { FBlobManager->PutBlock(first); });
  const int32_t version = Slot.GetVersion();
  if (first->GetBlockType() != kFirstBlobBlock) {
    report(u"Invalid BLOB block number in the row %s (%s)", first->GetBlockType());
    clear();
  } else if (size != 0 && first->GetVersion() != version) {
    report(u"Invalid BLOB row version in the row %s (%s)", first->GetVersion());
    if (Run.Repair) first->SetVersion(version);
  } else if (size != 0 && first->GetTotalSize() != size) {
    report(u"Invalid BLOB size in the row %s (%s)", first->GetTotalSize());
    Value.SetBlobSize(first->GetTotalSize());
  } else if (size == 0 && first->GetVersion() == 0 && version != 0) {
    report(u"Invalid BLOB row version in the row %s (%s)", first->GetVersion());
    clear();
  }
}

// False when the row broke a constraint and the repair deleted it.
bool TCVLTableManager::VerifyRowConstraints(TVerifyRun& Run, TCVLRowsetRow& Slot,
                                            TCVLRowsetRowValues& Values) {
  try {
    // Unlocked before the error is looked at.
    TCVLScopeExit unlockConstraints([&] { UnlockConstraints(); });
    CheckConstraints(Values, Slot.GetNumber(), TCVLTableOperation::toVerifyRow, false);
    return true;
  } catch (const ECVLException& E) {
    if (E.GetErrorCode() != kConstraintViolation) throw;
    ReportVerifyError(Run, FormatString(u"Row %s deleted (%s)", {Run.RowKey, E.GetErrorMsg()}), nullptr);
  }
  if (!Run.Repair) return true;
  MarkIndexesForRebuild();
  MarkIndexFileForRebuild();
  Slot.SetStatus(TCVLRowsetRow::kDeleted);
  Slot.SetModified(true);
  FRowsetManager->DecRowCount();
  FConstraintsDeletedRows = true;
  return false;
}

void TCVLTableManager::VerifyRowKeys(TVerifyRun& Run, TCVLRowsetRowValues& Values) {
  TCVLIndexes& indexes = FTable->GetIndexes();
  const int32_t number = Values.GetRow()->GetNumber();  // the slot's, copied with it
  for (int32_t i = 0; i < GetIndexNavigatorCount(); ++i) {
    TCVLIndex& index = *indexes.GetIndex(i);
    if (index.GetRequiresRebuild()) continue;
    if (index.GetIndexType() == kIndexTypeText) {
      if (VerifyExistingTextKeys(Values, number, i)) continue;
      ReportVerifyError(Run, FormatString(u"Invalid text index key value for row %s", {Run.RowKey}), &index);
    } else {
      if (VerifyExistingKey(Values, number, i)) continue;
      ReportVerifyError(
          Run, FormatString(u"Invalid index key value for row %s (%s)", {Run.RowKey, KeyText(i)}), &index);
    }
    index.SetRequiresRebuild(true);
    // The row's repair (a string cut) may change the key the index has.
    if (Run.Repair) MarkIndexFileForRebuild();
  }
}

bool TCVLTableManager::VerifyExistingKey(TCVLRowValues& RowValues, int32_t RowNumber, int32_t IndexNumber) {
  SetKeyValues(RowValues, IndexNumber, true);
  return GetIndexNavigator(IndexNumber)->Verify(GetKeyValues(IndexNumber), RowNumber);
}

bool TCVLTableManager::VerifyExistingTextKeys(TCVLRowValues& RowValues, int32_t RowNumber,
                                              int32_t IndexNumber) {
  std::unique_ptr<TCVLWordList> words = GetWordList(RowValues, IndexNumber);
  if (!words) return true;
  TCVLContainedIndexKeyValues& key = GetKeyValues(IndexNumber);
  TCVLIndexNavigator& navigator = *GetIndexNavigator(IndexNumber);
  const TCVLValue* rowID = RowValues.GetItem(0);
  for (int32_t i = 0; i < words->GetNumWords(); ++i) {
    key.GetItem(0)->SetAsString(words->GetWords()[static_cast<size_t>(i)]->GetValue());
    key.SetRowID(rowID->GetNull() ? 0 : rowID->GetAsInteger());
    if (!navigator.Verify(key, RowNumber)) return false;
  }
  return true;
}

// ---- Repairs -----------------------------------------------------------------------------------------

// False when a rebuild was cancelled.
//
// The repair writes past the journal, and an index being rebuilt is wrong
// until its last key is in: the index file carries the Writing flag (see
// MarkIndexFileForRebuild) until every marked index is rebuilt and
// written. A crash or a cancel in between leaves a table that refuses to
// open until the next repair, which finds the flag and rebuilds every
// index.
bool TCVLTableManager::RepairIndexes(bool& FoundErrors) {
  MarkIndexFileForRebuild();
  if (FoundErrors) {
    SetModified();
    Write(false);
  }
  FIndexBuildDeletedRows = false;
  bool rebuilt = false;
  try {
    rebuilt = RebuildMarkedIndexes();
  } catch (const std::exception&) {
    // The index file starts again from nothing; a second failure goes on.
    FIndexManager->Empty();
    MarkIndexesForRebuild();
    rebuilt = RebuildMarkedIndexes();
  }
  if (!rebuilt) return false;
  if (FConstraintsDeletedRows || FIndexBuildDeletedRows) {
    bool found = false;
    FRowsetManager->Verify(found, true);
    FoundErrors = FoundErrors || found;
  }
  // The rows the rebuilt indexes agree with reach the disk before the
  // index file's header says it is whole.
  const bool marked = FIndexManager && FIndexManager->GetWritingMarked();
  if (FoundErrors) {
    SetModified();
    Write(marked);
  }
  if (marked) FIndexManager->EndWritingMark();
  return true;
}

// From the moment an index is marked for rebuilding in a repair, before
// anything that disagrees with it is written (a row deleted or changed,
// its tree freed), the index file's header carries the Writing flag on
// disk.
void TCVLTableManager::MarkIndexFileForRebuild() {
  if (FIndexManager && IndexesMarkedForRebuild()) FIndexManager->BeginWritingMark();
}

bool TCVLTableManager::IndexesMarkedForRebuild() {
  TCVLIndexes& indexes = FTable->GetIndexes();
  for (int32_t i = 0; i < GetIndexNavigatorCount(); ++i)
    if (indexes.GetIndex(i)->GetRequiresRebuild()) return true;
  return false;
}

bool TCVLTableManager::RebuildMarkedIndexes() {
  TCVLIndexes& indexes = FTable->GetIndexes();
  for (int32_t i = 0; i < GetIndexNavigatorCount(); ++i) {
    TCVLIndex& index = *indexes.GetIndex(i);
    if (!index.GetRequiresRebuild()) continue;
    StatusMessage(FormatString(u"Rebuilding index %s", {index.GetName()}));
    BeginAlterIndex(i);
    if (!EndAlterIndex(i, true)) return false;
    DropBackupCopy(false, true, false, false);
    index.SetRequiresRebuild(false);
  }
  return true;
}

}  // namespace cvl
