// The local database manager: ALTER TABLE.
//
// The caller changes a maintenance copy of the table between Begin and End;
// End holds the table's exclusive open lock throughout, so that it fails at
// once while another session has the table open, and the catalog is only
// written when the table's files are done.
#include "config/cvlcatalog.h"
#include "config/cvldatabases.h"
#include "config/cvlprivileges.h"
#include "config/cvlschema.h"
#include "config/cvltables.h"
#include "foundation/cvlclock.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlliteral.h"
#include "foundation/cvlmessage.h"
#include "local/cvllocaldbmgr.h"
#include "local/cvlstatusmsgs.h"
#include "local/internal/cvlsteps.h"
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
  try {
    table = &FindDefaultTable(ExistingTableName);
    FSessionManager->GetStatusMessages().AlterStatus(TCVLStatusType::stStarting, *table);
    CheckTableStatement(*table, kPrivilegeAlter, FormatString(u"ALTER TABLE %s", {table->GetName()}));
    // A system table is never altered, not even by the System user.
    table->CheckSystemObject();
  } catch (...) {
    TCVLBaseTable* none = nullptr;
    CancelAlterTable(table, none);
    throw;
  }
  return table;
}

void TCVLLocalDatabaseManager::EndAlterTable(TCVLBaseTable& ExistingTable, TCVLBaseTable*& NewTable) {
  const TCVLEnvironment& environment = *GetEnvironment();
  try {
    NewTable->Validate();
    FSessionManager->LogMessage(
        AlterLogText(u"Alteration of the %s %s started at %s", ExistingTable, environment));
    WithTableLocked(ExistingTable, [&](TCVLTableManager&) { AlterTableFiles(ExistingTable, NewTable); });
  } catch (...) {
    try {
      CancelAlterTable(&ExistingTable, NewTable);
    } catch (...) {  // NOLINT(bugprone-empty-catch): the alteration's error goes on
    }
    FSessionManager->LogMessage(
        AlterLogText(u"Alteration of the %s %s ended at %s", ExistingTable, environment));
    throw;
  }
  FSessionManager->LogMessage(
      AlterLogText(u"Alteration of the %s %s ended at %s", ExistingTable, environment));
}

// The table manager's alter steps (rows, checks, identity columns,
// indexes, constraints, published updates and the files' checksum) are not
// part of this build yet: the statement stops here, under the table's
// lock and before any file or the catalog changes.
void TCVLLocalDatabaseManager::AlterTableFiles(TCVLBaseTable& ExistingTable, TCVLBaseTable*& /*NewTable*/) {
  throw ECVLException(
      402, FormatString(u"The %s %s cannot be altered by this session (ALTER TABLE %s)",
                        {ExistingTable.GetTypeName(), ExistingTable.GetName(), ExistingTable.GetName()}));
}

void TCVLLocalDatabaseManager::CancelAlterTable(TCVLBaseTable* ExistingTable, TCVLBaseTable*& NewTable) {
  local_detail::TCVLStepRunner steps;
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
