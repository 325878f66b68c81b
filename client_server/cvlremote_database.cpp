// The remote database manager, the session's open and close of databases,
// and the remote cursor made from a reply's result-cursor description.
#include <memory>

#include "client_server/cvlcursorwire.h"
#include "client_server/cvlremote.h"
#include "client_server/cvlrequestcodes.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlnumtext.h"

namespace cvl {

// ---- The session's databases --------------------------------------------------------

TCVLDatabaseManager* TCVLRemoteSessionManager::OpenDatabase(const std::u16string& DatabaseName,
                                                            TCVLLockType LockType) {
  // The handle stays 0 until the reply is read. Execute throws on an error reply, so no manager is
  // made for a database the server refused.
  int32_t handle = 0;
  Execute(
      kRequestOpenDatabase,
      [&](TCVLCommsMemoryStream& Out) {
        Out.WriteString(DatabaseName, 0, false, 0);
        Out.WriteByte(static_cast<uint8_t>(LockType));
      },
      [&](TCVLCommsMemoryStream& In) { handle = In.ReadInteger(); }, DatabaseName);
  // The smart pointer frees the manager if AddObject throws. After release() the session's list
  // and the returned plain pointer both refer to it, and CloseDatabase unlists and deletes it.
  auto manager = std::make_unique<TCVLRemoteDatabaseManager>(*this, handle);
  GetDatabaseManagers().AddObject(manager.get(), false);
  TCVLRemoteDatabaseManager* result = manager.release();
  result->Open(LockType);
  return result;
}

// Clears the caller's pointer before anything else, so it is null on every path. A null pointer,
// or a manager that is not a remote one, ends the call without a request.
void TCVLRemoteSessionManager::CloseDatabase(TCVLDatabaseManager*& DatabaseManager) {
  auto* manager = dynamic_cast<TCVLRemoteDatabaseManager*>(DatabaseManager);
  DatabaseManager = nullptr;
  if (manager == nullptr) return;
  try {
    // The inherited close takes its pointer by reference, so it gets a copy; manager is still
    // needed below for the handle, the list and the delete.
    TCVLDatabaseManager* closing = manager;
    TCVLEngineSessionManager::CloseDatabase(closing);
  } catch (...) {  // NOLINT(bugprone-empty-catch): closing a remote database never fails
  }
  // A separate try block, so that the server is still told to close its handle when the local
  // close has thrown.
  try {
    const int32_t handle = manager->GetServerHandle();
    Execute(
        kRequestCloseDatabase, [&](TCVLCommsMemoryStream& Out) { Out.WriteInteger(handle); }, nullptr,
        u"Handle: " + IntToString(handle));
  } catch (...) {  // NOLINT(bugprone-empty-catch): closing a remote database never fails
  }
  // Unlisted before it is deleted, so that the session's list never holds a dangling pointer.
  GetDatabaseManagers().RemoveObject(manager, false);
  delete manager;
}

// ---- TCVLRemoteDatabaseManager -------------------------------------------------------

TCVLRemoteDatabaseManager::TCVLRemoteDatabaseManager(TCVLRemoteSessionManager& SessionManager,
                                                     int32_t ServerHandle)
    : FSessionManager(SessionManager), FServerHandle(ServerHandle) {}

TCVLRemoteDatabaseManager::~TCVLRemoteDatabaseManager() {
  // After CloseDatabase this is a second close of the same manager. An exception that left a
  // destructor would end the program.
  try {
    Close(true);
  } catch (...) {  // NOLINT(bugprone-empty-catch): a destructor reports nothing
  }
}

TCVLCursor* TCVLRemoteDatabaseManager::OpenTable(const std::u16string& SchemaName,
                                                 const std::u16string& TableName, bool OpenReadOnly,
                                                 bool OpenExclusive) {
  // Filled in by the reply reader, which runs inside Execute while the session lock is held. If
  // the request or the reading fails, the exception leaves here and no cursor is returned.
  TCVLRemoteCursor* cursor = nullptr;
  FSessionManager.Execute(
      kRequestOpenTable,
      [&](TCVLCommsMemoryStream& Out) {
        Out.WriteInteger(FServerHandle);
        Out.WriteString(SchemaName, 0, false, 0);
        Out.WriteString(TableName, 0, false, 0);
        Out.WriteBoolean(OpenReadOnly);
        Out.WriteBoolean(OpenExclusive);
      },
      [&](TCVLCommsMemoryStream& In) {
        // The reply to an open table carries neither name nor exclusive flag, so both are handed
        // on from the arguments.
        cursor = LoadRemoteCursor(*this, In, false, TableName, OpenExclusive);
      },
      u"Name: " + TableName);
  return cursor;
}

void TCVLRemoteDatabaseManager::StartTransaction(const std::vector<std::u16string>& TableNames,
                                                 int32_t LockTimeout) {
  // The timeout field exists only from kVersionTransactionTimeout on. An older server gets the
  // request without it, and LockTimeout then has no effect there.
  const bool withTimeout = FSessionManager.GetServerEngineVersion() >= kVersionTransactionTimeout;
  FSessionManager.Execute(
      kRequestStartTransaction,
      [&](TCVLCommsMemoryStream& Out) {
        Out.WriteInteger(FServerHandle);
        // The count goes ahead of the names: two tables are sent as 2 and two strings, an empty
        // list as a bare 0.
        Out.WriteInteger(static_cast<int32_t>(TableNames.size()));
        for (const std::u16string& name : TableNames) Out.WriteString(name, 0, false, 0);
        if (withTimeout) Out.WriteInteger(LockTimeout);
      },
      nullptr);
}

void TCVLRemoteDatabaseManager::Commit(bool Flush, bool KeepLocks) {
  FSessionManager.Execute(
      kRequestCommit,
      [&](TCVLCommsMemoryStream& Out) {
        Out.WriteInteger(FServerHandle);
        Out.WriteBoolean(Flush);
        Out.WriteBoolean(KeepLocks);
      },
      nullptr);
}

void TCVLRemoteDatabaseManager::Rollback() {
  FSessionManager.Execute(
      kRequestRollback, [&](TCVLCommsMemoryStream& Out) { Out.WriteInteger(FServerHandle); }, nullptr);
}

// ---- The result-cursor description ---------------------------------------------------

TCVLRemoteCursor* LoadRemoteCursor(TCVLRemoteDatabaseManager& Database, TCVLCommsMemoryStream& Reply,
                                   bool ResultCursor, const std::u16string& TableName, bool Exclusive) {
  TCVLRemoteSessionManager& session = Database.GetSessionManager();
  const Currency server = session.GetServerEngineVersion();
  // Checked before the read, because the handle takes four bytes; a reply with three left is
  // refused here.
  if (Reply.GetAvailable() < 4) InvalidReplyError(u"the cursor's handle is missing");
  const int32_t handle = Reply.ReadInteger();
  std::u16string name = TableName;
  bool readOnly = false;
  bool exclusive = Exclusive;
  if (ResultCursor) {
    // Handle 0 in a result description means that there is no result set. Nothing more is read,
    // and callers get a null cursor.
    if (handle == 0) return nullptr;
    Reply.ReadString(name, false, 0);
    readOnly = Reply.ReadBoolean();
    exclusive = Reply.ReadBoolean();
  } else if (server >= kVersionOpenTableReadOnly) {
    readOnly = Reply.ReadBoolean();
  }
  // The cursor registers itself with the database, which owns it from then
  // on; a description that cannot be read frees it again (without a request
  // of its own inside this one: the server's cursor goes with its database).
  auto* cursor = new TCVLRemoteCursor(Database, handle, name, readOnly, exclusive);
  TCVLScopeExit freeOnFailure([&] {
    cursor->FFreeOnServer = false;
    delete cursor;
  });
  // All three lists get the server's version before the first of them loads.
  cursor->GetColumns().SetCatalogVersion(server);
  cursor->GetCursorColumns().SetCatalogVersion(server);
  cursor->GetIndexes().SetCatalogVersion(server);
  // The loads below follow the order of the reply: columns, cursor columns if sent, indexes, then
  // the cursor's state. Moving one would make the others read the wrong bytes.
  cursor->GetColumns().Load(Reply);
  cursor->GetColumns().SetParser(session.GetParser());
  cursor->GetColumns().SetValidater(session.GetValidater());
  cursor->GetColumns().SetBuilder(session.GetBuilder());
  // Compiling needs the parser, validater and builder set just above, so it cannot move ahead of
  // them.
  cursor->GetColumns().Compile();
  const bool cursorColumns = ResultCursor || server >= kVersionCursorColumns;
  if (cursorColumns) cursor->GetCursorColumns().Load(Reply);
  cursor->GetIndexes().Load(Reply);
  // Without cursor columns in the reply, the cursor maps the table's columns by default, before
  // its state is read.
  if (!cursorColumns) cursor->MapDefaultTableColumns();
  cursor->LoadCursorState(Reply);
  freeOnFailure.Release();
  return cursor;
}

}  // namespace cvl
