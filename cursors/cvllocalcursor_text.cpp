// The local cursor's text import and export: a file of one of the session's
// stores read into the table or written from its rows, through the format
// engine of cvltextimport.h and cvltextexport.h, with the cursor as its host.
//
// The store is opened shared for the run and closed on every path; the file
// name is one name inside the store's folder (the store refuses any other
// with 409 before a file is touched). A read or write that did not complete
// is cancelled; a cancelled write removes the file. The import and export
// statuses (starting, failed, completed) name the controller table.
#include <memory>

#include "config/cvltables.h"
#include "cursors/cvllocalcursor.h"
#include "cursors/cvltextexport.h"
#include "cursors/cvltextimport.h"
#include "cursors/cvltextio.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "local/cvllocalsession.h"
#include "local/cvllocalstoremgr.h"
#include "local/cvlstatusmsgs.h"
#include "storage/cvlsessionmgr.h"
#include "tables/cvlviewmgr.h"
#include "tables/cvlvtablemgr.h"

namespace cvl {

namespace {

/// The local cursor as the format engine's host.
class TLocalCursorHost : public TCVLTextTransferHost {
 public:
  explicit TLocalCursorHost(TCVLLocalCursor& Cursor) : FCursor(Cursor) {}

  TCVLCursor& GetTransferCursor() override { return FCursor; }
  std::u16string GetControllerTypeName() override { return FCursor.GetControllerTable().GetTypeName(); }
  std::u16string GetControllerName() override { return FCursor.GetControllerTable().GetName(); }
  void BeginUpdate() override { FCursor.BeginUpdate(); }
  void FlushUpdate() override { FCursor.FlushUpdate(); }
  void EndUpdate() override { FCursor.EndUpdate(); }
  void AbortUpdate() override { FCursor.AbortUpdate(); }
  int32_t GetBatchSize() override { return FCursor.GetTableManager().GetBatchSize(); }
  void LockForRead() override { FCursor.GetTableManager().LockObject(TCVLLockType::ltRead); }
  void UnlockForRead() override { FCursor.GetTableManager().UnlockObject(TCVLLockType::ltRead); }
  void StartProgress() override { Session().StartProgress(); }
  bool Progress(int32_t PercentDone) override { return Session().CheckProgressInterval(PercentDone); }
  void EndProgress() override { Session().EndProgress(); }

 private:
  TCVLSessionManager& Session() { return FCursor.GetTableManager().GetSessionManager(); }

  TCVLLocalCursor& FCursor;
};

TCVLLocalSessionManager& LocalSession(TCVLLocalCursor& Cursor) {
  auto* local = dynamic_cast<TCVLLocalSessionManager*>(&Cursor.GetTableManager().GetSessionManager());
  if (local == nullptr)
    throw ECVLException(1000, FormatString(u"An error occurred with the cursor %s (%s)",
                                           {Cursor.GetName(), u"The session cannot reach a store"}));
  return *local;
}

/// Runs Transfer on the store's open file between the status reports; the
/// file is ended when it completed, else cancelled.
void RunStoreTransfer(bool Import, TCVLLocalCursor& Cursor, const std::u16string& FileName,
                      const std::u16string& StoreName,
                      const std::function<bool(TCVLStream& File)>& Transfer) {
  TCVLLocalSessionManager& session = LocalSession(Cursor);
  TCVLStoreManager* store = session.OpenStore(StoreName, TCVLLockType::ltShared, true);
  TCVLScopeExit closeStore([&] { session.CloseStore(store); });
  auto* local = dynamic_cast<TCVLLocalStoreManager*>(store);
  if (Import)
    store->BeginReadFile(FileName);
  else
    store->BeginWriteFile(FileName);
  TCVLScopeExit cancelFileOnFailure([&] {
    if (Import)
      store->CancelReadFile();
    else
      store->CancelWriteFile();
  });
  if (local == nullptr || local->GetFileStream() == nullptr)
    session.StoreStreamError(StoreName, u"A remote store cannot be the target of a local operation");
  TCVLVirtualTable& controller = Cursor.GetControllerTable();
  if (Import) {
    Cursor.GetTableManager().CheckNotReadOnly(FormatString(u"IMPORT TABLE %s", {controller.GetName()}));
    if (!session.SystemUser()) controller.CheckSystemObject();
  }
  TCVLStatusMessages& messages = session.GetStatusMessages();
  const auto status = Import ? &TCVLStatusMessages::ImportStatus : &TCVLStatusMessages::ExportStatus;
  (messages.*status)(TCVLStatusType::stStarting, controller);
  bool completed = false;
  try {
    completed = Transfer(*local->GetFileStream());
  } catch (...) {
    (messages.*status)(TCVLStatusType::stFailed, controller);
    throw;
  }
  cancelFileOnFailure.Release();
  if (completed) {
    if (Import)
      store->EndReadFile();
    else
      store->EndWriteFile();
  } else if (Import) {
    store->CancelReadFile();
  } else {
    store->CancelWriteFile();
  }
  (messages.*status)(completed ? TCVLStatusType::stCompleted : TCVLStatusType::stFailed, controller);
}

}  // namespace

TCVLVirtualTable& TCVLLocalCursor::GetControllerTable() const {
  if (FNumViewManagers > 0)
    return FViewManagers[static_cast<size_t>(FNumViewManagers - 1)]->GetVirtualTable();
  return FTableManager->GetVirtualTable();
}

bool TCVLLocalCursor::ImportFrom(TCVLStream& Stream, const std::u16string& FileName,
                                 const std::vector<std::u16string>& ColumnsToImport,
                                 const TCVLTextTransferOptions& Options) {
  TLocalCursorHost host(*this);
  TCVLScopeExit unlock([this] { FTableManager->UnlockObject(TCVLLockType::ltRead); });
  return TCVLTextImporter(host, FileName).ImportFrom(Stream, ColumnsToImport, Options);
}

bool TCVLLocalCursor::ExportTo(TCVLStream& Stream, const std::u16string& FileName,
                               const std::vector<std::u16string>& ColumnsToExport,
                               const TCVLTextTransferOptions& Options) {
  TLocalCursorHost host(*this);
  TCVLScopeExit unlock([this] { FTableManager->UnlockObject(TCVLLockType::ltRead); });
  return TCVLTextExporter(host, FileName).ExportTo(Stream, ColumnsToExport, Options);
}

void TCVLLocalCursor::Import(const std::u16string& ImportFile, const std::u16string& StoreName,
                             const std::vector<std::u16string>& ColumnsToImport,
                             const TCVLTextTransferOptions& Options) {
  RunStoreTransfer(true, *this, ImportFile, StoreName,
                   [&](TCVLStream& File) { return ImportFrom(File, ImportFile, ColumnsToImport, Options); });
}

void TCVLLocalCursor::Export(const std::u16string& ExportFile, const std::u16string& StoreName,
                             const std::vector<std::u16string>& ColumnsToExport,
                             const TCVLTextTransferOptions& Options) {
  RunStoreTransfer(false, *this, ExportFile, StoreName,
                   [&](TCVLStream& File) { return ExportTo(File, ExportFile, ColumnsToExport, Options); });
}

}  // namespace cvl
