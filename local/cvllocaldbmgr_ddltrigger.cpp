// The local database manager: CREATE, ALTER, DROP and RENAME TRIGGER, and
// ENABLE and DISABLE of triggers, column defaults and generated columns.
//
// A trigger statement holds its table's exclusive open lock while the
// trigger list changes, so that no other session runs the table's triggers
// meanwhile. Enabling and disabling change only this session's catalog
// objects (the flags are never written to the catalog file): other
// sessions keep firing the triggers and applying defaults and generated
// values.
#include <algorithm>
#include <memory>

#include "config/cvlcatalog.h"
#include "config/cvlprivileges.h"
#include "config/cvlschema.h"
#include "config/cvltables.h"
#include "config/cvltriggers.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlsteprunner.h"
#include "local/cvlinfoschema.h"
#include "local/cvllocaldbmgr.h"
#include "local/cvlstatusmsgs.h"
#include "local/internal/cvlddl.h"

namespace cvl {

namespace {

// Returns a reference into the table's own trigger list, so the trigger stays owned by that list.
// The lookup's result is not tested for null, so a missing name has to raise inside FindByName.
// Callers must not keep the reference past a re-read of the catalog.
TCVLTrigger& FindTrigger(TCVLBaseTable& Table, const std::u16string& TriggerName) {
  return *Table.GetTriggers().FindByName(TriggerName, true);
}

// Whether the list holds the trigger (its position may have been set to
// the wanted one by the statement before it was added).
bool Listed(const TCVLTriggers& Triggers, const TCVLTrigger& Trigger) {
  // The position alone proves nothing. A new trigger given wanted position 0 for a table with two
  // triggers passes both range tests, but slot 0 holds another trigger, so only the pointer
  // comparison tells that it was never added.
  const int32_t position = Trigger.GetPosition();
  return position >= 0 && position < Triggers.GetCount() && Triggers.GetTrigger(position) == &Trigger;
}

// The trigger at its wanted position (a negative one counts as the first),
// or last when none was given or the position lies past the end.
void PlaceTrigger(TCVLTriggers& Triggers, TCVLTrigger& Trigger) {
  // With three triggers listed, a wanted position of -2 becomes 0 and goes first, 2 goes before
  // the present third, and 3 is not below the count and falls through to Add, which puts it last.
  // An empty list leads to Add for every wanted position.
  if (Trigger.GetPositionChanged()) {
    const int32_t position = std::max(Trigger.GetPosition(), 0);
    if (position < Triggers.GetCount()) {
      Triggers.Insert(position, &Trigger);
      return;
    }
  }
  Triggers.Add(&Trigger);
}

}  // namespace

// Makes the same lookup as FindDefaultTable except for the last argument, which is false here and
// true there. The trigger statements and the ENABLE and DISABLE ones get their table through this
// method.
TCVLBaseTable& TCVLLocalDatabaseManager::FindBaseTable(const std::u16string& TableName) {
  return *FCatalog->FindTable(&FCatalog->GetDefaultSchema(), TableName, FSessionManager->GetCurrentUser(),
                              true, false);
}

// ---- CREATE TRIGGER -----------------------------------------------------------------------------

TCVLTrigger* TCVLLocalDatabaseManager::BeginCreateTrigger(const std::u16string& TableName,
                                                          TCVLBaseTable*& ExistingTable,
                                                          const std::u16string& NewTriggerName) {
  // Opens a statement that EndCreateTrigger or CancelCreateTrigger must close: on return the
  // catalog update is still open and the table's exclusive lock still held. The returned trigger
  // is not in the table's list yet, so the caller holds it until EndCreateTrigger places it or
  // CancelCreateTrigger frees it.
  const std::u16string operation = FormatString(u"CREATE TRIGGER %s ON %s", {NewTriggerName, TableName});
  CheckCatalogStatement(operation);
  FCatalogManager->BeginUpdate();
  // Cleared before the guard is set up, because the guard hands this pointer to
  // CancelCreateTrigger, which takes any non-null value for a table found by this statement.
  ExistingTable = nullptr;
  TCVLTrigger* trigger = nullptr;
  // The guard captures both pointers by reference and so sees how far the statement got. If the
  // table lookup or a check fails, the trigger is still null and only the update is cancelled;
  // later failures also report the failed status and free the trigger.
  TCVLScopeExit cancelOnFailure([&] { CancelCreateTrigger(ExistingTable, trigger); });
  ExistingTable = &FindBaseTable(TableName);
  if (!FSessionManager->SystemUser()) ExistingTable->CheckSystemObject();
  FSessionManager->CheckPrivilege(*ExistingTable, kPrivilegeCreate, operation);
  trigger = ExistingTable->GetTriggers().GetNewObject();
  trigger->SetName(NewTriggerName);
  FSessionManager->GetStatusMessages().CreateStatus(TCVLStatusType::stStarting, *trigger);
  // The lock comes after the checks, so a refused statement never takes it. If locking itself
  // fails, the cancel is harmless: UnlockExclusive first looks whether the exclusive lock is held.
  LockExclusive(*FTableManagers, *ExistingTable);
  cancelOnFailure.Release();
  return trigger;
}

// The list changes while the lock from BeginCreateTrigger is still held, and the lock is given up
// before the catalog is written. From PlaceTrigger on the trigger belongs to the list, which is
// why CancelCreateTrigger tests for that before deleting it.
void TCVLLocalDatabaseManager::EndCreateTrigger(TCVLBaseTable& ExistingTable, TCVLTrigger& NewTrigger) {
  PlaceTrigger(ExistingTable.GetTriggers(), NewTrigger);
  UnlockExclusive(*FTableManagers, ExistingTable);
  FCatalogManager->EndUpdate();
  FSessionManager->GetStatusMessages().CreateStatus(TCVLStatusType::stCompleted, NewTrigger);
}

// Runs each step even when an earlier one fails and passes the error on in Finish. It serves both
// the guard in BeginCreateTrigger and a caller giving up later, so it must cope with a missing
// table or trigger, a lock not held and an update already over.
void TCVLLocalDatabaseManager::CancelCreateTrigger(TCVLBaseTable* ExistingTable, TCVLTrigger*& NewTrigger) {
  TCVLStepRunner steps;
  if (ExistingTable != nullptr && NewTrigger != nullptr) {
    steps.Run([&] { UnlockExclusive(*FTableManagers, *ExistingTable); });
    // The failed status reads the trigger, so it has to come before the delete and before the
    // cancelled update's re-read.
    steps.Run(
        [&] { FSessionManager->GetStatusMessages().CreateStatus(TCVLStatusType::stFailed, *NewTrigger); });
    // An added trigger goes with the catalog's re-read below.
    if (!Listed(ExistingTable->GetTriggers(), *NewTrigger)) delete NewTrigger;
    // Cleared in both cases: an unlisted trigger was just deleted, and a listed one does not
    // outlive the re-read.
    NewTrigger = nullptr;
  }
  steps.Run([&] {
    // The update may already be closed, for example when EndCreateTrigger failed only in sending
    // its completed status.
    if (FCatalogManager->GetUpdating()) FCatalogManager->CancelUpdate();
  });
  steps.Finish();
}

// ---- ALTER TRIGGER ------------------------------------------------------------------------------

// Only the Alter privilege is checked: a system table's triggers may be
// altered.
TCVLTrigger* TCVLLocalDatabaseManager::BeginAlterTrigger(const std::u16string& TableName,
                                                         TCVLBaseTable*& ExistingTable,
                                                         const std::u16string& ExistingTriggerName) {
  const std::u16string operation = FormatString(u"ALTER TRIGGER %s ON %s", {ExistingTriggerName, TableName});
  CheckCatalogStatement(operation);
  FCatalogManager->BeginUpdate();
  ExistingTable = nullptr;
  TCVLTrigger* trigger = nullptr;
  // As in BeginCreateTrigger, the pointers are captured by reference. An unknown trigger name
  // leaves the trigger null, so the update is cancelled without a failed status, just as no
  // starting status was sent.
  TCVLScopeExit cancelOnFailure([&] { CancelAlterTrigger(ExistingTable, trigger); });
  ExistingTable = &FindBaseTable(TableName);
  FSessionManager->CheckPrivilege(*ExistingTable, kPrivilegeAlter, operation);
  trigger = &FindTrigger(*ExistingTable, ExistingTriggerName);
  FSessionManager->GetStatusMessages().AlterStatus(TCVLStatusType::stStarting, *trigger);
  LockExclusive(*FTableManagers, *ExistingTable);
  cancelOnFailure.Release();
  return trigger;
}

void TCVLLocalDatabaseManager::EndAlterTrigger(TCVLBaseTable& ExistingTable, TCVLTrigger& ExistingTrigger) {
  TCVLTriggers& triggers = ExistingTable.GetTriggers();
  if (ExistingTrigger.GetPositionChanged()) {
    // The trigger is taken out where it was, whatever its old position
    // says, so that no other trigger leaves the list.
    int32_t old = ExistingTrigger.GetOldPosition();
    if (old < 0 || old >= triggers.GetCount() || triggers.GetTrigger(old) != &ExistingTrigger) {
      for (old = 0; old < triggers.GetCount() && triggers.GetTrigger(old) != &ExistingTrigger;) ++old;
    }
    // Read before Delete and set again after it, so that PlaceTrigger sees the wanted position
    // whatever Delete does to the trigger's own. The position counts in the list without the
    // trigger: moving A to 2 in A, B, C leaves B, C, and as 2 is not below the count of 2, A is
    // added last.
    const int32_t wanted = ExistingTrigger.GetPosition();
    triggers.Delete(old);
    ExistingTrigger.SetPosition(wanted);
    PlaceTrigger(triggers, ExistingTrigger);
  } else {
    triggers.SetupTriggerInformation();
  }
  UnlockExclusive(*FTableManagers, ExistingTable);
  FCatalogManager->EndUpdate();
  FSessionManager->GetStatusMessages().AlterStatus(TCVLStatusType::stCompleted, ExistingTrigger);
}

// Unlike CancelCreateTrigger this never deletes the trigger, which belongs to the table's list.
// The failed status is sent before CancelUpdate, since the catalog's re-read may free the trigger
// it names.
void TCVLLocalDatabaseManager::CancelAlterTrigger(TCVLBaseTable* ExistingTable,
                                                  TCVLTrigger* ExistingTrigger) {
  TCVLStepRunner steps;
  if (ExistingTable != nullptr && ExistingTrigger != nullptr) {
    steps.Run([&] { UnlockExclusive(*FTableManagers, *ExistingTable); });
    steps.Run([&] {
      FSessionManager->GetStatusMessages().AlterStatus(TCVLStatusType::stFailed, *ExistingTrigger);
    });
  }
  steps.Run([&] {
    if (FCatalogManager->GetUpdating()) FCatalogManager->CancelUpdate();
  });
  steps.Finish();
}

// ---- DROP and RENAME TRIGGER --------------------------------------------------------------------

void TCVLLocalDatabaseManager::DropTrigger(const std::u16string& TableName,
                                           const std::u16string& TriggerName) {
  const std::u16string operation = FormatString(u"DROP TRIGGER %s FROM %s", {TriggerName, TableName});
  CheckCatalogStatement(operation);
  TCVLTrigger* trigger = nullptr;
  // Remove takes the trigger out of the list, but the completed or failed status still needs it.
  // It is therefore freed only when the method exits, after the update bracket, and only if it was
  // marked removed; a trigger still listed is left alone.
  auto freeRemoved = [&] {
    if (trigger != nullptr && trigger->GetRemoved()) delete trigger;
  };
  TCVLStatusMessages& status = FSessionManager->GetStatusMessages();
  TCVLScopeExit freeRemovedOnExit([&] { freeRemoved(); });
  local_detail::InUpdateBracket(*FCatalogManager, [&] {
    TCVLBaseTable& table = FindBaseTable(TableName);
    trigger = &FindTrigger(table, TriggerName);
    status.DropStatus(TCVLStatusType::stStarting, *trigger);
    local_detail::ReportingFailure(
        [&] {
          FSessionManager->CheckPrivilege(table, kPrivilegeDrop, operation);
          if (!FSessionManager->SystemUser()) table.CheckSystemObject();
          trigger->CheckDependencies(u"dropped");
          // The lock covers only the change to the list and is released before EndUpdate writes
          // the catalog.
          WithObjectLocked(*FTableManagers, table, [&] { table.GetTriggers().Remove(trigger); });
          FCatalogManager->EndUpdate();
          status.DropStatus(TCVLStatusType::stCompleted, *trigger);
        },
        [&] { status.DropStatus(TCVLStatusType::stFailed, *trigger); });
  });
}

void TCVLLocalDatabaseManager::RenameTrigger(const std::u16string& TableName,
                                             const std::u16string& ExistingTriggerName,
                                             const std::u16string& NewTriggerName) {
  const std::u16string operation =
      FormatString(u"RENAME TRIGGER %s ON %s TO %s", {ExistingTriggerName, TableName, NewTriggerName});
  CheckCatalogStatement(operation);
  TCVLStatusMessages& status = FSessionManager->GetStatusMessages();
  local_detail::InUpdateBracket(*FCatalogManager, [&] {
    TCVLBaseTable& table = FindBaseTable(TableName);
    TCVLTrigger& trigger = FindTrigger(table, ExistingTriggerName);
    status.RenameStatus(TCVLStatusType::stStarting, trigger);
    local_detail::ReportingFailure(
        [&] {
          FSessionManager->CheckPrivilege(table, kPrivilegeAlter, operation);
          if (!FSessionManager->SystemUser()) table.CheckSystemObject();
          table.GetTriggers().CheckRename(trigger, NewTriggerName);
          // The name changes only after CheckRename has accepted it. The starting status thus
          // shows the old name and the completed one the new.
          WithObjectLocked(*FTableManagers, table, [&] { trigger.SetName(NewTriggerName); });
          FCatalogManager->EndUpdate();
          status.RenameStatus(TCVLStatusType::stCompleted, trigger);
        },
        [&] { status.RenameStatus(TCVLStatusType::stFailed, trigger); });
  });
}

// ---- ENABLE and DISABLE -------------------------------------------------------------------------

void TCVLLocalDatabaseManager::SwitchTableFeature(const std::u16string& Operation,
                                                  const std::u16string& TableName,
                                                  const std::function<void(TCVLBaseTable&)>& Change) {
  CheckOpened(Operation);
  // A read bracket is enough, as nothing goes to the catalog file. It begins outside WithRelease,
  // so a BeginRead that fails is not followed by EndRead, while a failing check or Change is.
  FCatalogManager->BeginRead();
  local_detail::WithRelease(
      [&] {
        TCVLBaseTable& table = FindBaseTable(TableName);
        FSessionManager->CheckPrivilege(table, kPrivilegeAlter, Operation);
        if (!FSessionManager->SystemUser()) table.CheckSystemObject();
        Change(table);
      },
      [&] { FCatalogManager->EndRead(); });
}

void TCVLLocalDatabaseManager::SwitchTrigger(bool Enable, const std::u16string& TableName,
                                             const std::u16string& TriggerName) {
  const std::u16string operation = FormatString(
      Enable ? u"ENABLE TRIGGER %s ON %s" : u"DISABLE TRIGGER %s ON %s", {TriggerName, TableName});
  SwitchTableFeature(operation, TableName, [&](TCVLBaseTable& Table) {
    // An unknown trigger name raises here, before any flag or status has changed.
    TCVLTrigger& trigger = FindTrigger(Table, TriggerName);
    trigger.SetEnabled(Enable);
    FInformationSchema->MarkNotLoaded(u"Triggers");
    TCVLStatusMessages& status = FSessionManager->GetStatusMessages();
    if (Enable)
      status.EnableStatus(trigger);
    else
      status.DisableStatus(trigger);
  });
}

void TCVLLocalDatabaseManager::SwitchTriggers(bool Enable, const std::u16string& TableName) {
  const std::u16string operation =
      FormatString(Enable ? u"ENABLE TRIGGERS ON %s" : u"DISABLE TRIGGERS ON %s", {TableName});
  SwitchTableFeature(operation, TableName, [&](TCVLBaseTable& Table) {
    TCVLTriggers& triggers = Table.GetTriggers();
    // All flags are set before the first status goes out, so an error while reporting cannot leave
    // the table half switched. A table without triggers gets no status at all.
    for (int32_t i = 0; i < triggers.GetCount(); ++i) triggers.GetTrigger(i)->SetEnabled(Enable);
    FInformationSchema->MarkNotLoaded(u"Triggers");
    TCVLStatusMessages& status = FSessionManager->GetStatusMessages();
    for (int32_t i = 0; i < triggers.GetCount(); ++i) {
      if (Enable)
        status.EnableStatus(*triggers.GetTrigger(i));
      else
        status.DisableStatus(*triggers.GetTrigger(i));
    }
  });
}

void TCVLLocalDatabaseManager::EnableTrigger(const std::u16string& TableName,
                                             const std::u16string& TriggerName) {
  SwitchTrigger(true, TableName, TriggerName);
}

void TCVLLocalDatabaseManager::DisableTrigger(const std::u16string& TableName,
                                              const std::u16string& TriggerName) {
  SwitchTrigger(false, TableName, TriggerName);
}

void TCVLLocalDatabaseManager::EnableTriggers(const std::u16string& TableName) {
  SwitchTriggers(true, TableName);
}

void TCVLLocalDatabaseManager::DisableTriggers(const std::u16string& TableName) {
  SwitchTriggers(false, TableName);
}

// The table's column defaults ("defaults") or generated columns
// ("generated") switched on or off.
void TCVLLocalDatabaseManager::SwitchColumns(bool Enable, bool Generated, const std::u16string& TableName) {
  // For a table T, Enable true and Generated false give "ENABLE DEFAULTS ON T". This text goes to
  // the checks in SwitchTableFeature, while the status messages get the lower-case word chosen
  // below.
  const std::u16string operation = FormatString(Enable ? u"ENABLE %s ON %s" : u"DISABLE %s ON %s",
                                                {Generated ? u"GENERATED" : u"DEFAULTS", TableName});
  SwitchTableFeature(operation, TableName, [&](TCVLBaseTable& Table) {
    if (Generated)
      Table.SetGeneratedEnabled(Enable);
    else
      Table.SetDefaultsEnabled(Enable);
    // Both flags sit on the table object, so it is the "Tables" information that must be loaded
    // again, not that of the columns.
    FInformationSchema->MarkNotLoaded(u"Tables");
    const std::u16string_view what = Generated ? u"generated" : u"defaults";
    TCVLStatusMessages& status = FSessionManager->GetStatusMessages();
    if (Enable)
      status.EnableTableStatus(Table, what);
    else
      status.DisableTableStatus(Table, what);
  });
}

// In these four calls the first argument is the new state and the second picks the feature: false
// for defaults, true for generated columns.
void TCVLLocalDatabaseManager::EnableDefaults(const std::u16string& TableName) {
  SwitchColumns(true, false, TableName);
}

void TCVLLocalDatabaseManager::DisableDefaults(const std::u16string& TableName) {
  SwitchColumns(false, false, TableName);
}

void TCVLLocalDatabaseManager::EnableGenerated(const std::u16string& TableName) {
  SwitchColumns(true, true, TableName);
}

void TCVLLocalDatabaseManager::DisableGenerated(const std::u16string& TableName) {
  SwitchColumns(false, true, TableName);
}

}  // namespace cvl
