// The local database manager: ALTER TABLE.
//
// The caller changes a maintenance copy of the table between Begin and End;
// End holds the table's exclusive open lock throughout, so that it fails at
// once while another session has the table open. Rebuilt files take the
// table's names (the old ones kept as backup copies) before the catalog is
// written; every change of the files the table keeps (identity restarts,
// the new checksum) is written after it, so that a failed catalog write
// leaves files that open with the old definition.
#include <cstdint>
#include <memory>

#include "config/cvlcatalog.h"
#include "config/cvldatabases.h"
#include "config/cvlprivileges.h"
#include "config/cvlschema.h"
#include "config/cvltables.h"
#include "foundation/cvlclock.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlliteral.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlpath.h"
#include "foundation/cvlsteprunner.h"
#include "local/cvllocaldbmgr.h"
#include "local/cvlstatusmsgs.h"
#include "local/internal/cvlddl.h"
#include "tables/cvlfileintent.h"
#include "tables/cvltablemgr.h"

namespace cvl {

namespace {

std::u16string AlterLogText(std::u16string_view Format, const TCVLBaseTable& Table,
                            const TCVLEnvironment& Environment) {
  return FormatString(Format, {Table.GetTypeName(), Table.GetName(),
                               TimeStampToSQLStr(CurrentTimeStamp(false, Environment), true)});
}

}  // namespace

TCVLBaseTable* TCVLLocalDatabaseManager::BeginAlterTable(const std::u16string& ExistingTableName) {
  const std::u16string operation = FormatString(u"ALTER TABLE %s", {ExistingTableName});
  CheckOpened(operation);
  CheckNotReadOnly(operation);
  FCatalogManager->BeginUpdate();
  TCVLBaseTable* table = nullptr;
  TCVLScopeExit cancelOnFailure([&] {
    TCVLBaseTable* none = nullptr;
    CancelAlterTable(table, none);
  });
  table = &FindDefaultTable(ExistingTableName);
  FSessionManager->GetStatusMessages().AlterStatus(TCVLStatusType::stStarting, *table);
  CheckTableStatement(*table, kPrivilegeAlter, FormatString(u"ALTER TABLE %s", {table->GetName()}));
  // A system table is never altered, not even by the System user.
  table->CheckSystemObject();
  cancelOnFailure.Release();  // the caller ends or cancels the alteration
  return table;
}

void TCVLLocalDatabaseManager::EndAlterTable(TCVLBaseTable& ExistingTable, TCVLBaseTable*& NewTable) {
  const TCVLEnvironment& environment = *GetEnvironment();
  TCVLScopeExit logEndOnExit([&] {
    FSessionManager->LogMessage(
        AlterLogText(u"Alteration of the %s %s ended at %s", ExistingTable, environment));
  });
  TCVLScopeExit cancelOnFailure([&] { CancelAlterTable(&ExistingTable, NewTable); });
  NewTable->Validate();
  FSessionManager->LogMessage(
      AlterLogText(u"Alteration of the %s %s started at %s", ExistingTable, environment));
  WithTableLocked(ExistingTable,
                  [&](TCVLTableManager& Existing) { AlterTableFiles(ExistingTable, NewTable, Existing); });
  cancelOnFailure.Release();
}

// ---- The files of an alteration ---------------------------------------------------------------

namespace {

using S = TCVLAlterState;

// The kinds of file that a rebuild replaces (the BLOB file goes with the
// rows).
struct TRebuiltKinds {
  bool Rows;
  bool Indexes;
  bool Updates;
};

TRebuiltKinds RebuiltKinds(TCVLAlterStates States) {
  if (States.Contains(S::asRebuildAll)) return {true, true, true};
  return {States.Contains(S::asRebuildRows), States.Contains(S::asRebuildIndexes),
          States.Contains(S::asRebuildUpdates)};
}

bool AnyOf(TCVLAlterStates States, std::initializer_list<TCVLAlterState> Wanted) {
  for (TCVLAlterState state : Wanted)
    if (States.Contains(state)) return true;
  return false;
}

// The alter steps that fill the new definition's files; false when one was
// stopped.
bool RunRebuildSteps(TCVLTableManager& Existing, TCVLTableManager& Target, TCVLBaseTable& NewTable) {
  const TCVLAlterStates states = NewTable.GetAlterStates();
  if (states.Contains(S::asRebuildAll)) return Existing.Alter(Target);
  const bool constraints = states.Contains(S::asConstraintsAltered);
  bool ok = true;
  if (states.Contains(S::asRebuildRows)) {
    ok = Existing.AlterRows(Target);
  } else if (constraints && AnyOf(states, {S::asCheckConstraintAdded, S::asCheckConstraintAltered}) &&
             !states.Contains(S::asCheckConstraintDropped)) {
    ok = Existing.AlterCheckConstraints(NewTable);
  }
  if (ok && states.Contains(S::asRebuildIndexes)) {
    if (AnyOf(states, {S::asRebuildAllIndexes, S::asIndexesAltered, S::asIndexesDropped}))
      ok = Existing.AlterIndexes(Target);
    if (ok && constraints &&
        AnyOf(states, {S::asKeyConstraintAdded, S::asKeyConstraintAltered, S::asKeyConstraintDropped}))
      ok = Existing.AlterConstraints(Target);
  }
  if (ok && states.Contains(S::asRebuildUpdates)) ok = Existing.AlterPublishedUpdates(Target);
  return ok;
}

// Identity restarts that no row rebuild carries: the kept row file takes
// them with the new checksum.
bool RestartsIdentities(TCVLAlterStates States) {
  return States.Contains(S::asIdentityColumnsAltered) && !States.Contains(S::asRebuildAll) &&
         !States.Contains(S::asRebuildRows);
}

}  // namespace

void TCVLLocalDatabaseManager::AlterStatus(TCVLBaseTable& Table, const std::u16string& Step) {
  FSessionManager->GetStatusMessages().AlterStatus(TCVLStatusType::stStarting, Table, Step);
}

void TCVLLocalDatabaseManager::AlterTableFiles(TCVLBaseTable& ExistingTable, TCVLBaseTable*& NewTable,
                                               TCVLTableManager& Existing) {
  const TCVLAlterStates states = NewTable->GetAlterStates();
  bool ok = true;
  bool backedUp = false;
  std::unique_ptr<TCVLFileIntent> intent;
  if (states.Contains(S::asRebuild))
    ok = RebuildTableFiles(ExistingTable, *NewTable, Existing, backedUp, intent);
  else if (AnyOf(states, {S::asColumnsAltered, S::asIdentityColumnsAltered}) ||
           (states.Contains(S::asConstraintsAltered) &&
            AnyOf(states,
                  {S::asCheckConstraintAdded, S::asCheckConstraintAltered, S::asCheckConstraintDropped})))
    ok = AlterTableInPlace(*NewTable, Existing);
  if (!ok) {
    CancelAlterTable(&ExistingTable, NewTable);
    return;
  }
  CommitAlteredTable(ExistingTable, NewTable, Existing, backedUp, intent.get());
}

// The new definition's manager is opened over fresh files and removed
// again on every path; when the steps did not complete, its files go.
bool TCVLLocalDatabaseManager::RebuildTableFiles(TCVLBaseTable& ExistingTable, TCVLBaseTable& NewTable,
                                                 TCVLTableManager& Existing, bool& BackedUp,
                                                 std::unique_ptr<TCVLFileIntent>& Intent) {
  const std::u16string name = ExistingTable.GetTemporary() || ExistingTable.GetTemporaryForSession()
                                  ? ExistingTable.GetInternalName()
                                  : ExistingTable.GetName();
  // Written before the new definition's files are made: a kill while they
  // are built leaves none behind.
  Intent = NewSwapIntent(ExistingTable, name, u"ALTER TABLE", NewTable);
  bool ok = false;
  bool opened = false;
  TCVLTableManager* target = nullptr;
  TCVLStepRunner steps;
  steps.Run([&] {
    Existing.Open(true);
    opened = true;
    target = &FTableManagers->Open(NewTable, TCVLLockType::ltExclusive);
    ok = RunRebuildSteps(Existing, *target, NewTable);
    // The new files carry the new checksum from the start: swapped in
    // after the catalog's write, they open with it even when nothing
    // else is written.
    if (ok && Intent) {
      NewTable.SetCheckSum();
      target->AssignTableCheckSum(NewTable.GetCheckSum());
    }
  });
  if (target != nullptr) steps.Run([&] { target->Close(false, true, true); });
  if (opened) steps.Run([&] { Existing.Close(false, true, false); });
  steps.Run([&] { ClearCachedManagers(false); });
  bool failed = false;
  try {
    steps.Finish();
  } catch (...) {
    failed = true;
    ok = false;
  }
  TCVLStepRunner swap;
  const TRebuiltKinds kinds = RebuiltKinds(NewTable.GetAlterStates());
  const bool wanted[4] = {kinds.Rows, kinds.Indexes, kinds.Rows, kinds.Updates};
  if (ok && Intent) {
    // The moves the catalog's write decides; the backup copies go as
    // dropCopies in CommitAlteredTable drops them.
    const bool keepBackup = NewTable.GetAlterBackupFiles();
    const bool rebuildAll = NewTable.GetAlterStates().Contains(S::asRebuildAll);
    const bool dropBackups[4] = {!keepBackup || !rebuildAll, !keepBackup || !rebuildAll,
                                 !keepBackup || !rebuildAll, !keepBackup || !rebuildAll};
    swap.Run([&] {
      local_detail::PlanTableSwap(Intent->GetContent(), *FFileManager,
                                  IncludeTrailingBackslash(GetFullPath()), GetSessionSettings(),
                                  NewTable.GetInternalName(), name, wanted, keepBackup, dropBackups);
    });
  } else if (ok) {
    // The old files of the rebuilt kinds become backup copies and the new
    // files take the table's names. What is left of the new definition's
    // files is deleted.
    swap.Run([&] {
      local_detail::SwapInTableFiles(Existing, *target, name, wanted, [&] { target->Drop(false); });
      BackedUp = true;
    });
  } else if (target != nullptr) {
    swap.Run([&] { target->Drop(false); });
  }
  if (!ok && Intent) {
    swap.Run([&] { Intent->Undo(); });
    swap.Run([&] { Intent->Delete(); });
  }
  // With an intent the new definition's manager makes the swap after the
  // catalog's write (CommitAlteredTable) and goes with the table.
  if (!ok || !Intent) swap.Run([&] { FTableManagers->Remove(NewTable); });
  if (failed) steps.Finish();
  swap.Finish();
  return ok;
}

bool TCVLLocalDatabaseManager::AlterTableInPlace(TCVLBaseTable& NewTable, TCVLTableManager& Existing) {
  const TCVLAlterStates states = NewTable.GetAlterStates();
  Existing.Open(true);
  bool ok = true;
  TCVLStepRunner steps;
  steps.Run([&] {
    if (states.Contains(S::asConstraintsAltered) && !states.Contains(S::asCheckConstraintDropped))
      ok = Existing.AlterCheckConstraints(NewTable);
  });
  steps.Run([&] { Existing.Close(false, true, false); });
  steps.Run([&] { ClearCachedManagers(false); });
  steps.Finish();
  return ok;
}

// The backup copies of the rebuilt files stay until the catalog and the
// files are written, so that a failed commit can put the old files back;
// afterwards they go unless the new definition keeps them. A temporary
// table's definition is in no catalog file whose reload would put it back:
// a copy of it is kept for a failure.
void TCVLLocalDatabaseManager::CommitAlteredTable(TCVLBaseTable& ExistingTable, TCVLBaseTable*& NewTable,
                                                  TCVLTableManager& Existing, bool FilesBackedUp,
                                                  TCVLFileIntent* Intent) {
  bool BackedUp = FilesBackedUp;
  const TCVLAlterStates states = NewTable->GetAlterStates();
  const TRebuiltKinds kinds = RebuiltKinds(states);
  const bool keepBackup = NewTable->GetAlterBackupFiles();
  const bool heldBefore = JournalHoldsCommit();
  const int32_t position = ExistingTable.GetPosition();
  const std::u16string name = ExistingTable.GetName();
  const uint32_t oldCheckSum = ExistingTable.GetCheckSum();
  std::unique_ptr<TCVLBaseTable> oldDefinition;
  bool swapped = false;
  if (ExistingTable.GetTemporary() || ExistingTable.GetTemporaryForSession()) {
    TCVLTemporaryTables& list = FCatalog->GetDefaultSchema().GetTemporaryTables();
    oldDefinition.reset(list.GetNewObject(FSessionManager->GetCurrentUser()));
    oldDefinition->Assign(ExistingTable, true);
  }
  // The table object takes a definition under its own place and name.
  auto take = [&](TCVLBaseTable& Definition, uint32_t CheckSum) {
    Definition.ResetConstraintTables();
    Definition.Decompile();
    ExistingTable.Assign(Definition, true);
    ExistingTable.AssignCheckSum(CheckSum);
    ExistingTable.SetPosition(position);
    ExistingTable.SetName(name);
    ExistingTable.ResetConstraintTables();
    ExistingTable.Decompile();
  };
  auto dropCopies = [&] {
    if (!BackedUp) return;
    // Copies that cannot be deleted are left behind: the alteration is done.
    try {
      if (!keepBackup)
        Existing.DropBackupCopy(true, true, true, true);
      else if (!states.Contains(S::asRebuildAll))
        Existing.DropBackupCopy(!kinds.Rows, !kinds.Indexes, !kinds.Rows, !kinds.Updates);
    } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch)
    }
  };
  try {
    NewTable->SetCheckSum();
    const uint32_t checkSum = NewTable->GetCheckSum();
    take(*NewTable, checkSum);
    ExistingTable.Compile();
    ExistingTable.Validate();
    ExistingTable.DecompileDependentViews();
    // A new checksum makes the table's files the decision: the row file
    // carries it once it is swapped in, or (a rebuild of the indexes alone)
    // once the commit below writes it; until then a recovery puts back
    // the catalog and the moves made. The catalog's version alone would
    // decide an index rebuild before its row file takes the checksum.
    bool byFiles = false;
    if (Intent != nullptr) {
      const int32_t version = FCatalogManager->GetUpdateCounter();
      TCVLFileIntentContent& content = Intent->GetContent();
      content.CatalogVersion = version >= INT32_MAX || version < 0 ? 1 : version + 1;
      byFiles = checkSum != oldCheckSum && ExistingTable.GetInternalName() == name;
      if (byFiles) {
        content.Table = name;
        content.Structure = checkSum;
      }
      Intent->Decide(byFiles ? TCVLIntentDecision::dTableFiles : TCVLIntentDecision::dCatalogVersion);
    }
    FCatalogManager->EndUpdate();
    if (Intent != nullptr) {
      // Decided: the moves the intent names, made as before the intents
      // (a failure puts the former files back).
      const bool wanted[4] = {kinds.Rows, kinds.Indexes, kinds.Rows, kinds.Updates};
      auto& target = static_cast<TCVLTableManager&>(FTableManagers->Get(*NewTable));
      local_detail::SwapInTableFiles(Existing, target, name, wanted, [&] { target.Drop(false); });
      BackedUp = true;
      swapped = true;
      if (!byFiles) Intent->Delete();
    }
    // The files take the identity restarts and the new checksum in one
    // write.
    ExistingTable.StartUpdatingCheckSum();
    local_detail::WithRelease(
        [&] {
          Existing.Open(true);
          local_detail::WithRelease(
              [&] {
                if (RestartsIdentities(states)) Existing.AlterIdentityColumns(*NewTable);
                Existing.AssignTableCheckSum(checkSum);
                // With FlushWrites this commit (an index rebuild's decision)
                // is forced before the intent goes and the statement returns;
                // the close would write it unforced. A table without an
                // intent (a temporary one) takes it at the close as before.
                if (Intent != nullptr) Existing.Write(FSessionManager->GetFlushWrites());
              },
              [&] { Existing.Close(false, true, false); });
        },
        [&] { ExistingTable.EndUpdatingCheckSum(); });
    if (Intent != nullptr) Intent->Delete();
    RemoveTemporaryTable(NewTable);
    FSessionManager->GetStatusMessages().AlterStatus(TCVLStatusType::stCompleted, ExistingTable);
  } catch (...) {
    // The swap made: the alteration stands as before the intents.
    if (Intent != nullptr && !swapped) {
      TCVLStepRunner undo;
      undo.Run([&] { local_detail::RestoreWrittenFile(*FCatalogManager); });
      undo.Run([&] { Intent->Undo(); });
      undo.Run([&] { Intent->Delete(); });
      if (oldDefinition) undo.Run([&] { take(*oldDefinition, oldCheckSum); });
      throw;
    }
    // The files' commit is whole in the journal, which the next open
    // replays: the alteration stands (the catalog file has it), and old
    // files put back now would take the replayed images.
    if (!heldBefore && JournalHoldsCommit()) {
      dropCopies();
      if (Intent != nullptr) {
        try {
          Intent->Delete();
        } catch (...) {  // NOLINT(bugprone-empty-catch): the next open's recovery completes it
        }
      }
      throw;
    }
    TCVLStepRunner undo;
    // A close whose write failed leaves the files open with their marks:
    // they close unwritten before the old files come back.
    if (Existing.GetOpened() && Existing.GetUseCount() == 0)
      undo.Run([&] {
        Existing.ClearModified();
        Existing.Close(true, true, false);
      });
    bool catalogBack = false;
    bool filesBack = !BackedUp;
    undo.Run([&] {
      local_detail::RestoreWrittenFile(*FCatalogManager);
      catalogBack = true;
    });
    if (BackedUp)
      undo.Run([&] {
        Existing.RestoreBackupCopy(true, kinds.Rows, kinds.Indexes, kinds.Rows, kinds.Updates);
        filesBack = true;
      });
    // Put back as a recovery would put it back: the intent goes after.
    if (Intent != nullptr && catalogBack && filesBack) undo.Run([&] { Intent->Delete(); });
    if (oldDefinition) undo.Run([&] { take(*oldDefinition, oldCheckSum); });
    throw;
  }
  dropCopies();
}

void TCVLLocalDatabaseManager::CancelAlterTable(TCVLBaseTable* ExistingTable, TCVLBaseTable*& NewTable) {
  TCVLStepRunner steps;
  if (ExistingTable != nullptr)
    steps.Run(
        [&] { FSessionManager->GetStatusMessages().AlterStatus(TCVLStatusType::stFailed, *ExistingTable); });
  steps.Run([&] {
    if (NewTable != nullptr && NewTable->GetPosition() == -1) {
      delete NewTable;
      NewTable = nullptr;
    }
    RemoveTemporaryTable(NewTable);
  });
  steps.Run([&] {
    if (FCatalogManager->GetUpdating()) FCatalogManager->CancelUpdate();
  });
  steps.Finish();
}

}  // namespace cvl
