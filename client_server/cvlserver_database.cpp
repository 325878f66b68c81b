// The server thread's database requests: open and close a database, start,
// commit and roll back a transaction, open a table; and the cursors handed
// to the client with their description.
#include <memory>
#include <set>
#include <vector>

#include "client_server/cvlcursorwire.h"
#include "client_server/cvlserver.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstream.h"
#include "local/cvllocaldbmgr.h"
#include "storage/cvlcursor.h"
#include "storage/cvldbmgr.h"
#include "storage/cvlsessionmgr.h"

namespace cvl {

namespace {

// A list's load takes two members of one identifier for damage, and a
// cursor's own columns are made without identifiers: they are numbered by
// their position before they travel (nothing else reads them).
void NumberCursorColumns(TCVLCursorColumns& Columns) {
  // Identifiers that already differ are left alone. A single repeat renumbers the whole list from
  // 1, so 0, 0, 0 becomes 1, 2, 3, and so does 4, 7, 7.
  std::set<int32_t> seen;
  bool unique = true;
  for (int32_t i = 0; i < Columns.GetCount() && unique; ++i)
    unique = seen.insert(Columns.GetObject(i)->GetID()).second;
  if (unique) return;
  for (int32_t i = 0; i < Columns.GetCount(); ++i) Columns.GetObject(i)->SetID(i + 1);
}

}  // namespace

// ---- Cursors handed to the client ------------------------------------------------

TCVLServerCursor::TCVLServerCursor(TCVLDatabaseManager& Database, TCVLCursor& Cursor)
    : FDatabase(&Database),
      FDatabaseHandle(Database.GetHandle()),
      FCursor(&Cursor),
      FCursorHandle(Cursor.GetHandle()) {}

// The stored handles are looked up before the stored pointers are used, so a database that is
// already gone is never dereferenced: the first comparison fails and the second is skipped.
// Comparing pointers as well catches a handle that now belongs to another object.
bool TCVLServerCursor::Valid(TCVLSessionManager& Session) const noexcept {
  return Session.GetDatabaseManagers().FindObject(FDatabaseHandle) == FDatabase &&
         FDatabase->GetCursors().FindObject(FCursorHandle) == FCursor;
}

int32_t TCVLServerThread::RegisterCursor(TCVLSessionManager& Session, TCVLDatabaseManager& Database,
                                         TCVLCursor& Cursor) {
  // The unique_ptr frees the entry if AddObject throws. Once the entry is in the list, release
  // gives up that ownership, and whoever removes the entry later has to delete it.
  auto entry = std::make_unique<TCVLServerCursor>(Database, Cursor);
  Session.GetCursors().AddObject(entry.get(), false);
  return entry.release()->GetHandle();
}

// Returns null after having answered the request as invalid, so callers just stop. An entry whose
// cursor or database has gone is removed and deleted on the way. The cursor itself is not touched,
// since the entry only refers to it.
TCVLServerCursor* TCVLServerThread::FindServerCursor(TCVLCommsRequest& Request, TCVLSessionManager& Session,
                                                     int32_t Handle) {
  auto* entry = dynamic_cast<TCVLServerCursor*>(Session.GetCursors().FindObject(Handle));
  if (entry != nullptr && !entry->Valid(Session)) {
    Session.GetCursors().RemoveObject(entry, false);
    delete entry;
    entry = nullptr;
  }
  if (entry == nullptr) DoInvalidRequest(Request);
  return entry;
}

void TCVLServerThread::UnregisterCursors(TCVLSessionManager& Session,
                                         TCVLDatabaseManager& Database) noexcept {
  TCVLHandleObjects& cursors = Session.GetCursors();
  int32_t handle = 0;
  TCVLHandleObject* object = nullptr;
  // The entries are collected first and removed afterwards, so the list does not change while
  // NextObject walks it by handle.
  std::vector<TCVLHandleObject*> going;
  while (cursors.NextObject(handle, object)) {
    auto* entry = dynamic_cast<TCVLServerCursor*>(object);
    // The session's list can hold other kinds of objects and cursors of other databases; both are
    // left in place.
    if (entry != nullptr && &entry->GetDatabase() == &Database) going.push_back(entry);
  }
  for (TCVLHandleObject* entry : going) {
    cursors.RemoveObject(entry, false);
    // Only the entry is deleted here. The cursor it refers to belongs to the database's own list.
    delete entry;
  }
}

int32_t TCVLServerThread::SaveCursorDescription(TCVLMemoryStream& Stream, TCVLSessionManager& Session,
                                                TCVLDatabaseManager* Database, TCVLCursor* Cursor,
                                                bool ResultCursor) {
  // Handle 0 tells the client that there is no cursor, and nothing else of the description follows
  // it.
  if (Cursor == nullptr || Database == nullptr) {
    Stream.WriteInteger(0);
    return 0;
  }
  const int32_t handle = RegisterCursor(Session, *Database, *Cursor);
  Stream.WriteInteger(handle);
  // A result cursor's name and modes are news to the client, so they are sent. For an opened table
  // the client chose them itself, and only the read-only flag is returned, to versions that expect
  // it.
  if (ResultCursor) {
    Stream.WriteString(Cursor->GetName(), 0, false, 0);
    Stream.WriteBoolean(Cursor->GetReadOnly());
    Stream.WriteBoolean(Cursor->GetExclusive());
  } else if (FClientVersion >= kVersionOpenTableReadOnly) {
    Stream.WriteBoolean(Cursor->GetReadOnly());
  }
  // The lists are told the client's version before they are saved, because Save takes no version
  // of its own. Moving these lines below the saves would describe the cursor for the wrong
  // version.
  Cursor->GetColumns().SetCatalogVersion(FClientVersion);
  Cursor->GetCursorColumns().SetCatalogVersion(FClientVersion);
  Cursor->GetIndexes().SetCatalogVersion(FClientVersion);
  Cursor->GetColumns().Save(Stream, false);
  // An older client that opens a table does not expect this list and would take it for the
  // indexes.
  if (ResultCursor || FClientVersion >= kVersionCursorColumns) {
    NumberCursorColumns(Cursor->GetCursorColumns());
    Cursor->GetCursorColumns().Save(Stream, false);
  }
  Cursor->GetIndexes().Save(Stream, false);
  // The description ends with the state and has no row batch; the client fetches rows with its
  // later cursor requests.
  SaveCursorState(Stream, *Cursor);
  return handle;
}

// ---- Database requests -----------------------------------------------------------

void TCVLServerThread::DoOpenDatabase(TCVLCommsRequest& Request, TCVLSessionManager& Session) {
  TCVLCommsMemoryStream& in = Request.GetReadStream();
  std::u16string name;
  in.ReadString(name, false, 0);
  const uint8_t lockType = in.ReadByte();
  // The byte is compared with the two accepted lock types before it is cast, so no other value
  // reaches OpenDatabase.
  if (lockType != static_cast<uint8_t>(TCVLLockType::ltShared) &&
      lockType != static_cast<uint8_t>(TCVLLockType::ltExclusive)) {
    DoInvalidRequest(Request);
    return;
  }
  if (FEngineManager.GetTracing()) FCommsManager->TraceRequest(Request, name);
  TCVLDatabaseManager* database = Session.OpenDatabase(name, static_cast<TCVLLockType>(lockType));
  Request.StartWriting(kReplySuccess);
  Request.GetWriteStream().WriteInteger(database->GetHandle());
  // This text goes with the reply in the trace, where the new handle would otherwise not be seen.
  FTraceReplyInfo = u"Handle: " + IntToString(database->GetHandle());
}

void TCVLServerThread::DoCloseDatabase(TCVLCommsRequest& Request, TCVLSessionManager& Session) {
  const int32_t handle = Request.GetReadStream().ReadInteger();
  if (FEngineManager.GetTracing()) FCommsManager->TraceRequest(Request, u"Handle: " + IntToString(handle));
  TCVLDatabaseManager* database = FindDatabaseManager(Request, Session, handle);
  if (database == nullptr) return;
  // The trace data is taken before Close, while the database is still open.
  if (FEngineManager.GetTracing()) {
    if (auto* local = dynamic_cast<TCVLLocalDatabaseManager*>(database))
      FTraceReplyInfo = u"Additional Trace Data: " + local->GetTraceData();
  }
  // The session's database managers count their opens: the handles of its
  // cursors and prepared objects go only with the last close (another open
  // of the same database still uses them).
  TCVLScopeExit forget([&] {
    if (database->GetOpened()) return;
    UnregisterCursors(Session, *database);
    UnregisterPrepared(Session, *database);
  });
  // The guard above is set up before this call, so it also runs when Close throws, and it checks
  // the state that Close leaves behind. With two opens, the first close finds the database still
  // open and keeps the handles; the second one drops them.
  database->Close(false);
  Request.StartWriting(kReplySuccess);
}

void TCVLServerThread::DoStartTransaction(TCVLCommsRequest& Request, TCVLSessionManager& Session) {
  TCVLCommsMemoryStream& in = Request.GetReadStream();
  const int32_t handle = in.ReadInteger();
  // A request too short to hold the count gets -1 and is refused like a negative count. The check
  // comes before the vector is allocated: with 24 bytes left, at most 6 names are accepted.
  const int32_t count = in.GetAvailable() >= 4 ? in.ReadInteger() : -1;
  // Every name takes at least its 4-byte length.
  if (count < 0 || count > in.GetAvailable() / 4) {
    DoInvalidRequest(Request);
    return;
  }
  std::vector<std::u16string> names(static_cast<size_t>(count));
  for (std::u16string& name : names) in.ReadString(name, false, 0);
  // An older client sends no timeout, so nothing is read and -1 is passed on in its place.
  const int32_t timeout = FClientVersion >= kVersionTransactionTimeout ? in.ReadInteger() : -1;
  if (FEngineManager.GetTracing()) {
    std::u16string tables;
    // The comma goes in front of each name once the text is no longer empty, so A and B become
    // "A,B".
    for (const std::u16string& name : names) tables += (tables.empty() ? u"" : u",") + name;
    FCommsManager->TraceRequest(Request, u"Handle: " + IntToString(handle) + u"\r\nTimeout: " +
                                             IntToString(timeout) + u"\r\nTables: " + tables);
  }
  TCVLDatabaseManager* database = FindDatabaseManager(Request, Session, handle);
  if (database == nullptr) return;
  database->StartTransaction(names, timeout);
  Request.StartWriting(kReplySuccess);
}

void TCVLServerThread::DoCommit(TCVLCommsRequest& Request, TCVLSessionManager& Session) {
  TCVLCommsMemoryStream& in = Request.GetReadStream();
  const int32_t handle = in.ReadInteger();
  const bool flush = in.ReadBoolean();
  const bool keepLocks = in.ReadBoolean();
  if (FEngineManager.GetTracing()) FCommsManager->TraceRequest(Request, u"Handle: " + IntToString(handle));
  TCVLDatabaseManager* database = FindDatabaseManager(Request, Session, handle);
  if (database == nullptr) return;
  // The reply is started only after the operation has returned. If Commit throws, no success reply
  // has been begun, and the same order holds for the other database requests.
  database->Commit(flush, keepLocks);
  Request.StartWriting(kReplySuccess);
}

void TCVLServerThread::DoRollback(TCVLCommsRequest& Request, TCVLSessionManager& Session) {
  const int32_t handle = Request.GetReadStream().ReadInteger();
  if (FEngineManager.GetTracing()) FCommsManager->TraceRequest(Request, u"Handle: " + IntToString(handle));
  TCVLDatabaseManager* database = FindDatabaseManager(Request, Session, handle);
  if (database == nullptr) return;
  database->Rollback();
  Request.StartWriting(kReplySuccess);
}

void TCVLServerThread::DoOpenTable(TCVLCommsRequest& Request, TCVLSessionManager& Session) {
  TCVLCommsMemoryStream& in = Request.GetReadStream();
  const int32_t handle = in.ReadInteger();
  std::u16string schema;
  std::u16string table;
  in.ReadString(schema, false, 0);
  in.ReadString(table, false, 0);
  const bool readOnly = in.ReadBoolean();
  const bool exclusive = in.ReadBoolean();
  if (FEngineManager.GetTracing()) FCommsManager->TraceRequest(Request, u"Name: " + table);
  // The handle is resolved only after all operands have been read, so the trace can show the
  // table's name even when the handle is unknown.
  TCVLDatabaseManager* database = FindDatabaseManager(Request, Session, handle);
  if (database == nullptr) return;
  TCVLCursor* cursor = database->OpenTable(schema, table, readOnly, exclusive);
  Request.StartWriting(kReplySuccess);
  // The last argument selects the shorter description for an opened table. The returned handle is
  // not needed, as it has already been written to the reply.
  SaveCursorDescription(Request.GetWriteStream(), Session, database, cursor, false);
}

// True means that the request belongs here, even if it was refused as invalid. For any other code
// nothing has been read, and false leaves the request to another handler.
bool TCVLServerThread::HandleDatabaseRequest(TCVLCommsRequest& Request, TCVLSessionManager& Session) {
  switch (FClientRequestCode) {
    case kRequestOpenDatabase:
      DoOpenDatabase(Request, Session);
      return true;
    case kRequestCloseDatabase:
      DoCloseDatabase(Request, Session);
      return true;
    case kRequestStartTransaction:
      DoStartTransaction(Request, Session);
      return true;
    case kRequestCommit:
      DoCommit(Request, Session);
      return true;
    case kRequestRollback:
      DoRollback(Request, Session);
      return true;
    case kRequestOpenTable:
      DoOpenTable(Request, Session);
      return true;
    default:
      return false;
  }
}

}  // namespace cvl
