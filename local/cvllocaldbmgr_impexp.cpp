// The local database manager: IMPORT TABLE and EXPORT TABLE. The manager
// opens the store shared, begins reading or writing the file, opens a cursor
// on the table and reports the status; the rows and the text formats are
// the cursor's, reached through the session's object factory.
//
// Brackets, inside out: the factory's ImportFrom or ExportTo, then the
// file ended (completed) or cancelled (stopped); the status; the cursor
// freed; the file cancelled when anything from the cursor's open on
// raised; the store closed. A cancelled write deletes the file, so an
// export that did not complete leaves no file of its name behind.
#include <memory>

#include "config/cvlconfigobj.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "local/cvllocaldbmgr.h"
#include "local/cvllocalsession.h"
#include "local/cvlstatusmsgs.h"
#include "local/internal/cvlbatchrun.h"
#include "local/internal/cvlobjerrors.h"
#include "storage/cvlcursor.h"
#include "storage/cvlstoremgr.h"
#include "tables/cvlvtablemgr.h"

namespace cvl {

// ---- The factory's defaults: no cursor area, no text formats -----------------------------------

bool TCVLLocalObjectFactory::ImportFrom(TCVLLocalDatabaseManager& Database, TCVLCursor&, TCVLStream&,
                                        const std::u16string&, const std::vector<std::u16string>&,
                                        const TCVLTextTransferOptions&) {
  local_detail::NotOpenableError(Database.GetDatabase());
}

bool TCVLLocalObjectFactory::ExportTo(TCVLLocalDatabaseManager& Database, TCVLCursor&, TCVLStream&,
                                      const std::u16string&, const std::vector<std::u16string>&,
                                      const TCVLTextTransferOptions&) {
  local_detail::NotOpenableError(Database.GetDatabase());
}

TCVLPrivilegedSchemaObject* TCVLLocalObjectFactory::GetTransferObject(TCVLCursor&) {
  return nullptr;
}

// ---- The statements ------------------------------------------------------------------------------

namespace {

// The cursor's import or export, then the file ended when it completed or
// cancelled when it stopped.
bool RunTransfer(bool Import, TCVLLocalObjectFactory& Factory, TCVLLocalDatabaseManager& Database,
                 TCVLCursor& Cursor, TCVLStoreManager& Store, TCVLStream& Stream,
                 const std::u16string& FileName, const std::vector<std::u16string>& Columns,
                 const TCVLTextTransferOptions& Options) {
  if (Import) {
    const bool completed = Factory.ImportFrom(Database, Cursor, Stream, FileName, Columns, Options);
    if (completed)
      Store.EndReadFile();
    else
      Store.CancelReadFile();
    return completed;
  }
  const bool completed = Factory.ExportTo(Database, Cursor, Stream, FileName, Columns, Options);
  if (completed)
    Store.EndWriteFile();
  else
    Store.CancelWriteFile();
  return completed;
}

}  // namespace

void TCVLLocalDatabaseManager::ImportTable(const std::u16string& SchemaName, const std::u16string& TableName,
                                           const std::u16string& ImportFile, const std::u16string& StoreName,
                                           const std::vector<std::u16string>& ColumnsToImport,
                                           const TCVLTextTransferOptions& Options) {
  TransferTable(true, SchemaName, TableName, ImportFile, StoreName, ColumnsToImport, Options);
}

void TCVLLocalDatabaseManager::ExportTable(const std::u16string& SchemaName, const std::u16string& TableName,
                                           const std::u16string& ExportFile, const std::u16string& StoreName,
                                           const std::vector<std::u16string>& ColumnsToExport,
                                           const TCVLTextTransferOptions& Options) {
  TransferTable(false, SchemaName, TableName, ExportFile, StoreName, ColumnsToExport, Options);
}

// The store is held shared for the whole run and closed (not forced)
// whatever happens.
void TCVLLocalDatabaseManager::TransferTable(bool Import, const std::u16string& SchemaName,
                                             const std::u16string& TableName, const std::u16string& FileName,
                                             const std::u16string& StoreName,
                                             const std::vector<std::u16string>& Columns,
                                             const TCVLTextTransferOptions& Options) {
  TCVLStoreManager* store = FSessionManager->OpenStore(StoreName, TCVLLockType::ltShared, true);
  local_detail::Bracketed(
      [&] {
        TransferFile(Import, SchemaName, TableName, FileName, *store, StoreName, Columns, Options);
        return true;
      },
      [&] { FSessionManager->CloseStore(store); });
}

void TCVLLocalDatabaseManager::TransferFile(bool Import, const std::u16string& SchemaName,
                                            const std::u16string& TableName, const std::u16string& FileName,
                                            TCVLStoreManager& Store, const std::u16string& StoreName,
                                            const std::vector<std::u16string>& Columns,
                                            const TCVLTextTransferOptions& Options) {
  // The store refuses a name that leaves its folder before it opens a file.
  if (Import)
    Store.BeginReadFile(FileName);
  else
    Store.BeginWriteFile(FileName);
  TCVLStatusMessages& messages = FSessionManager->GetStatusMessages();
  const auto status = Import ? &TCVLStatusMessages::ImportStatus : &TCVLStatusMessages::ExportStatus;
  TCVLScopeExit cancelFileOnFailure([&] {
    if (Import)
      Store.CancelReadFile();
    else
      Store.CancelWriteFile();
  });
  // Import: a plain, writable cursor; export: read-only, not exclusive,
  // on the primary-key index, so the rows go out in key order.
  TCVLVirtualTableManager* manager = nullptr;
  TCVLCursor* cursor = OpenCursor(SchemaName, TableName, !Import, false, !Import, &manager);
  {
    TCVLScopeExit freeCursorOnExit([&] { FreePreparedObject(GetCursors(), cursor); });
    TCVLPrivilegedSchemaObject& table = *manager->GetSchemaObject();
    if (Import) manager->CheckNotReadOnly(FormatString(u"IMPORT TABLE %s", {table.GetName()}));
    TCVLLocalObjectFactory& factory = GetObjectFactory();
    TCVLPrivilegedSchemaObject* named = factory.GetTransferObject(*cursor);
    TCVLConfigObject& object = named != nullptr ? *named : table;
    if (Import && !FSessionManager->SystemUser()) object.CheckSystemObject();
    (messages.*status)(TCVLStatusType::stStarting, object);
    bool completed = false;
    try {
      completed = RunTransfer(Import, factory, *this, *cursor, Store,
                              local_detail::OpenedStoreFile(*FSessionManager, Store, StoreName), FileName,
                              Columns, Options);
    } catch (...) {
      (messages.*status)(TCVLStatusType::stFailed, object);
      throw;
    }
    (messages.*status)(completed ? TCVLStatusType::stCompleted : TCVLStatusType::stFailed, object);
  }
  cancelFileOnFailure.Release();
}

}  // namespace cvl
