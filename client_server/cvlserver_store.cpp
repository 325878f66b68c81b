// The server thread's store requests: opening and closing a store of the
// connection's session, listing its files, reading and writing a file in
// pieces, and copying, renaming and deleting files.
//
// Every name a client sends for a file in the store is checked here before
// the store sees it, so that no request reaches a file outside the store's
// folder whatever store manager the session has. A request that changes the
// store's files asks the session first whether its user may (the check of
// the file statements): refused, it changes nothing.
#include <algorithm>
#include <limits>

#include "client_server/cvlserver.h"
#include "config/cvllockable.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlpath.h"
#include "storage/cvlsessionmgr.h"
#include "storage/cvlstoremgr.h"

namespace cvl {

namespace {

// A name read from the request: one bare name inside the store.
std::u16string ReadFileName(TCVLCommsMemoryStream& Stream) {
  std::u16string name;
  Stream.ReadString(name, false, 0);
  // The check has no result to test, so a refused name leaves by an exception. HandleReceive
  // catches it and answers with an error reply, and the calling handler stops before it has passed
  // the name to the store.
  CheckSafeFileNamePart(name);
  return name;
}

}  // namespace

// Works from FClientRequestCode, which HandleReceive sets before the dispatch. True means that the
// request belonged here, even when its handler answered with an error; false lets HandleRequest go
// on to the database and cursor handlers.
bool TCVLServerThread::HandleStoreRequest(TCVLCommsRequest& Request, TCVLSessionManager& Session) {
  switch (FClientRequestCode) {
    case kRequestOpenStore:
      DoOpenStore(Request, Session);
      return true;
    case kRequestCloseStore:
      DoCloseStore(Request, Session);
      return true;
    case kRequestListFiles:
      DoListFiles(Request, Session);
      return true;
    case kRequestBeginReadFile:
      DoBeginReadFile(Request, Session);
      return true;
    case kRequestReadFile:
      DoReadFile(Request, Session);
      return true;
    case kRequestCancelReadFile:
      DoCancelReadFile(Request, Session);
      return true;
    case kRequestEndReadFile:
      DoEndReadFile(Request, Session);
      return true;
    case kRequestBeginWriteFile:
      DoBeginWriteFile(Request, Session);
      return true;
    case kRequestWriteFile:
      DoWriteFile(Request, Session);
      return true;
    case kRequestCancelWriteFile:
      DoCancelWriteFile(Request, Session);
      return true;
    case kRequestEndWriteFile:
      DoEndWriteFile(Request, Session);
      return true;
    case kRequestCopyFile:
      DoCopyFile(Request, Session);
      return true;
    case kRequestRenameFile:
      DoRenameFile(Request, Session);
      return true;
    case kRequestDeleteFile:
      DoDeleteFile(Request, Session);
      return true;
    default:
      return false;
  }
}

// Reads the handle, which stands first in the body of every request that works on an open store,
// so a handler must call this before it reads anything else. On null the error reply is already
// written by FindStoreManager, and the handler must return without writing another.
TCVLStoreManager* TCVLServerThread::RequestStore(TCVLCommsRequest& Request, TCVLSessionManager& Session) {
  const int32_t handle = Request.GetReadStream().ReadInteger();
  if (FEngineManager.GetTracing()) FCommsManager->TraceRequest(Request, u"Handle: " + IntToString(handle));
  return FindStoreManager(Request, Session, handle);
}

void TCVLServerThread::DoOpenStore(TCVLCommsRequest& Request, TCVLSessionManager& Session) {
  TCVLCommsMemoryStream& in = Request.GetReadStream();
  std::u16string name;
  in.ReadString(name, false, 0);
  const uint8_t lockType = in.ReadByte();
  if (FEngineManager.GetTracing()) FCommsManager->TraceRequest(Request, u"Name: " + name);
  // The byte comes from the client, so its range is checked before the cast: a value above
  // ltTransaction never reaches the session as a lock type.
  if (lockType > static_cast<uint8_t>(TCVLLockType::ltTransaction)) {
    DoInvalidRequest(Request);
    return;
  }
  TCVLStoreManager* store = Session.OpenStore(name, static_cast<TCVLLockType>(lockType), false);
  if (store == nullptr) {
    DoInvalidRequest(Request);
    return;
  }
  // Kept for ProcessReceive, which passes it to TraceReply after the reply is sent and clears it
  // before the next request.
  FTraceReplyInfo = u"Handle: " + IntToString(store->GetHandle());
  Request.StartWriting(kReplySuccess);
  Request.GetWriteStream().WriteInteger(store->GetHandle());
}

void TCVLServerThread::DoCloseStore(TCVLCommsRequest& Request, TCVLSessionManager& Session) {
  TCVLStoreManager* store = RequestStore(Request, Session);
  if (store == nullptr) return;
  // The success reply is started only after the store's call has returned, here and in the
  // handlers that follow the same pattern. An exception from the call goes to HandleException,
  // which writes the error reply instead.
  Session.CloseStore(store);
  Request.StartWriting(kReplySuccess);
}

void TCVLServerThread::DoListFiles(TCVLCommsRequest& Request, TCVLSessionManager& Session) {
  TCVLStoreManager* store = RequestStore(Request, Session);
  if (store == nullptr) return;
  const std::u16string pattern = ReadFileName(Request.GetReadStream());
  // The list saved below belongs to the store, so it is refreshed with this request's pattern
  // first.
  store->RefreshFiles(pattern);
  Request.StartWriting(kReplySuccess);
  store->GetFilesList().Save(Request.GetWriteStream());
}

void TCVLServerThread::DoBeginReadFile(TCVLCommsRequest& Request, TCVLSessionManager& Session) {
  TCVLStoreManager* store = RequestStore(Request, Session);
  if (store == nullptr) return;
  // The later read requests carry only a handle and a count, no name, so the store itself holds
  // which file is being read from one request to the next.
  const int64_t size = store->BeginReadFile(ReadFileName(Request.GetReadStream()));
  Request.StartWriting(kReplySuccess);
  Request.GetWriteStream().WriteLargeInt(size);
}

void TCVLServerThread::DoReadFile(TCVLCommsRequest& Request, TCVLSessionManager& Session) {
  TCVLStoreManager* store = RequestStore(Request, Session);
  if (store == nullptr) return;
  const int32_t wanted = Request.GetReadStream().ReadInteger();
  // The reply (the count and the bytes) must fit in a frame body; nothing
  // is allocated for a count beyond it.
  if (wanted < 0 || wanted > FEngineManager.GetMaxBodySize() - 4) {
    DoInvalidRequest(Request);
    return;
  }
  Request.StartWriting(kReplySuccess);
  TCVLCommsMemoryStream& out = Request.GetWriteStream();
  const int64_t countAt = out.GetPosition();
  // Holds the place of the count, which is known only after the last piece is read. These are the
  // 4 bytes taken off the largest body in the check above.
  out.WriteInteger(0);
  const int64_t start = out.GetPosition();
  // The reply grows with what the file gives, in pieces that double from
  // 64 KiB, never by the count asked alone: a large count for a small file
  // costs no more than the file.
  int32_t count = 0;
  // For 200000 bytes wanted from a large enough file, the pieces asked are 65536, 131072 and then
  // the remaining 3392.
  int32_t piece = kCommsChunkSize;
  while (count < wanted) {
    const int32_t asked = std::min(piece, wanted - count);
    // Room for the whole piece is made before the read, and the position is set to the end of the
    // bytes already read, so that each piece follows the one before it.
    out.SetSize(start + count + asked);
    out.SetPosition(start + count);
    const int32_t read = store->ReadFile(out, asked);
    // The store's figure is checked before it is added: a negative or too large one would put the
    // count out of step with the bytes in the reply.
    if (read < 0 || read > asked) {
      DoInvalidRequest(Request);
      return;
    }
    count += read;
    if (read < asked) break;  // the end of the file
    // Halving the limit before doubling keeps the product within int32_t; the largest piece
    // possible is 2147483646.
    piece = std::min(piece, std::numeric_limits<int32_t>::max() / 2) * 2;
  }
  // Cuts off the room that a short last piece left unused. At the end of the file the count may be
  // 0, and the reply then holds the count alone.
  out.SetSize(start + count);
  // Goes back to fill in the real count over the zero, then leaves the position behind the data
  // again.
  out.SetPosition(countAt);
  out.WriteInteger(count);
  out.SetPosition(out.GetSize());
}

void TCVLServerThread::DoCancelReadFile(TCVLCommsRequest& Request, TCVLSessionManager& Session) {
  TCVLStoreManager* store = RequestStore(Request, Session);
  if (store == nullptr) return;
  store->CancelReadFile();
  Request.StartWriting(kReplySuccess);
}

void TCVLServerThread::DoEndReadFile(TCVLCommsRequest& Request, TCVLSessionManager& Session) {
  TCVLStoreManager* store = RequestStore(Request, Session);
  if (store == nullptr) return;
  store->EndReadFile();
  Request.StartWriting(kReplySuccess);
}

void TCVLServerThread::DoBeginWriteFile(TCVLCommsRequest& Request, TCVLSessionManager& Session) {
  TCVLStoreManager* store = RequestStore(Request, Session);
  if (store == nullptr) return;
  const std::u16string name = ReadFileName(Request.GetReadStream());
  // Asked before BeginWriteFile, so that a refusal, which leaves by an exception, comes before the
  // store has begun anything. A write has no second name, hence the empty one.
  Session.CheckStoreFileChange(*store, TCVLStoreFileChange::fcWrite, name, u"");
  store->BeginWriteFile(name);
  Request.StartWriting(kReplySuccess);
}

void TCVLServerThread::DoWriteFile(TCVLCommsRequest& Request, TCVLSessionManager& Session) {
  TCVLStoreManager* store = RequestStore(Request, Session);
  if (store == nullptr) return;
  TCVLCommsMemoryStream& in = Request.GetReadStream();
  const int32_t count = in.ReadInteger();
  // The count must be covered by the bytes still unread in this request, so the store is never
  // told to take more than the client sent.
  if (count < 0 || count > in.GetAvailable()) {
    DoInvalidRequest(Request);
    return;
  }
  // No name and no check of the user here: both belong to DoBeginWriteFile. The client gets back
  // the count the store reports, not the one it sent.
  const int32_t written = store->WriteFile(in, count);
  Request.StartWriting(kReplySuccess);
  Request.GetWriteStream().WriteInteger(written);
}

void TCVLServerThread::DoCancelWriteFile(TCVLCommsRequest& Request, TCVLSessionManager& Session) {
  TCVLStoreManager* store = RequestStore(Request, Session);
  if (store == nullptr) return;
  store->CancelWriteFile();
  Request.StartWriting(kReplySuccess);
}

void TCVLServerThread::DoEndWriteFile(TCVLCommsRequest& Request, TCVLSessionManager& Session) {
  TCVLStoreManager* store = RequestStore(Request, Session);
  if (store == nullptr) return;
  store->EndWriteFile();
  Request.StartWriting(kReplySuccess);
}

void TCVLServerThread::DoCopyFile(TCVLCommsRequest& Request, TCVLSessionManager& Session) {
  TCVLStoreManager* store = RequestStore(Request, Session);
  if (store == nullptr) return;
  const std::u16string name = ReadFileName(Request.GetReadStream());
  // The two names are read in separate statements because their order in the request matters: C++
  // does not fix the order in which the arguments of one call are evaluated, so reading them
  // inside the call could swap them.
  const std::u16string newName = ReadFileName(Request.GetReadStream());
  Session.CheckStoreFileChange(*store, TCVLStoreFileChange::fcCopy, name, newName);
  store->CopyFile(name, newName);
  Request.StartWriting(kReplySuccess);
}

void TCVLServerThread::DoRenameFile(TCVLCommsRequest& Request, TCVLSessionManager& Session) {
  TCVLStoreManager* store = RequestStore(Request, Session);
  if (store == nullptr) return;
  const std::u16string name = ReadFileName(Request.GetReadStream());
  const std::u16string newName = ReadFileName(Request.GetReadStream());
  // The session is given both names, since a rename touches the old one as well as the new one.
  Session.CheckStoreFileChange(*store, TCVLStoreFileChange::fcRename, name, newName);
  store->RenameFile(name, newName);
  Request.StartWriting(kReplySuccess);
}

void TCVLServerThread::DoDeleteFile(TCVLCommsRequest& Request, TCVLSessionManager& Session) {
  TCVLStoreManager* store = RequestStore(Request, Session);
  if (store == nullptr) return;
  const std::u16string name = ReadFileName(Request.GetReadStream());
  // The check must stay ahead of DeleteFile, as nothing here could bring the file back after a
  // refusal.
  Session.CheckStoreFileChange(*store, TCVLStoreFileChange::fcDelete, name, u"");
  store->DeleteFile(name);
  Request.StartWriting(kReplySuccess);
}

}  // namespace cvl
