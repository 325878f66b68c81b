// The remote store: a store opened on the server, each operation one
// request on the server's store manager, and the readers of its replies.
#include <algorithm>
#include <memory>

#include "client_server/cvlremote.h"
#include "client_server/cvlrequestcodes.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlnumtext.h"

namespace cvl {

namespace {

// Carries out store operations on the server by packing each into a request body and reading the
// answer back. The session opens a store first and keeps the handle the server returns; each later
// operation goes through the store's Request, which puts that handle in front of the operation's
// own fields. File content moves in chunks, between a begin request that names the file and an end
// or cancel request. Counts and sizes in replies are checked before use, and a bad one raises
// error 1011 naming the field that failed.
[[noreturn]] void InvalidReply(const std::u16string& Reason) {
  throw ECVLException(1011,
                      FormatString(u"The saved %s is truncated or invalid (%s)", {u"store reply", Reason}));
}

}  // namespace

// ---- Reply readers -------------------------------------------------------------------

int64_t ReadStoreFileSizeReply(TCVLMemoryStream& Reply) {
  if (Reply.GetAvailable() < 8) InvalidReply(u"file size");
  const int64_t size = Reply.ReadLargeInt();
  if (size < 0) InvalidReply(u"file size");
  return size;
}

// The reply is a 4-byte count followed by that many bytes. With Wanted 100, a count of 60 and 60
// bytes behind it, 60 bytes go to Dest; with only 50 behind it, the reply is refused before Dest
// is touched.
int32_t ReadStoreFileChunkReply(TCVLMemoryStream& Reply, int32_t Wanted, TCVLMemoryStream& Dest) {
  if (Reply.GetAvailable() < 4) InvalidReply(u"byte count");
  const int32_t count = Reply.ReadInteger();
  // A negative Wanted is treated as 0, so only a count of 0 passes then.
  if (count < 0 || count > std::max(Wanted, 0) || count > Reply.GetAvailable()) InvalidReply(u"byte count");
  if (count > 0) {
    Dest.Write(Reply.GetMemory() + Reply.GetPosition(), count);
    // The bytes were copied straight from the reply's memory, so its position has to be moved past
    // them by hand.
    Reply.SetPosition(Reply.GetPosition() + count);
  }
  return count;
}

// A count below Sent is accepted and handed back; only a negative count or one above Sent is
// refused.
int32_t ReadStoreWriteCountReply(TCVLMemoryStream& Reply, int32_t Sent) {
  if (Reply.GetAvailable() < 4) InvalidReply(u"byte count");
  const int32_t count = Reply.ReadInteger();
  if (count < 0 || count > std::max(Sent, 0)) InvalidReply(u"byte count");
  return count;
}

// ---- The session's stores ---------------------------------------------------------------

TCVLStoreManager* TCVLRemoteSessionManager::OpenStore(const std::u16string& StoreName, TCVLLockType LockType,
                                                      bool) {
  int32_t handle = 0;
  Execute(
      kRequestOpenStore,
      [&](TCVLCommsMemoryStream& out) {
        out.WriteString(StoreName, 0, false, 0);
        out.WriteByte(static_cast<uint8_t>(LockType));
      },
      [&](TCVLCommsMemoryStream& in) { handle = in.ReadInteger(); }, StoreName);
  // Held by a smart pointer until it is registered, so an exception from Open or AddObject still
  // frees the object.
  auto store = std::make_unique<TCVLRemoteStoreManager>(this, handle);
  store->Open(LockType);
  GetStoreManagers().AddObject(store.get(), false);
  // The caller gets the raw pointer and gives it back through CloseStore, which deletes it.
  return store.release();
}

void TCVLRemoteSessionManager::CloseStore(TCVLStoreManager*& StoreManager) {
  if (StoreManager == nullptr) return;
  // Takes ownership and clears the caller's pointer first, so the object is freed on every path
  // out and the caller keeps no dangling pointer.
  std::unique_ptr<TCVLStoreManager> owned(StoreManager);
  StoreManager = nullptr;
  GetStoreManagers().RemoveObject(owned.get(), false);
  try {
    // The base method takes its pointer by reference, so it gets a copy; owned keeps the object
    // alive for the handle lookup below.
    TCVLStoreManager* store = owned.get();
    TCVLSessionManager::CloseStore(store);
    if (auto* remote = dynamic_cast<TCVLRemoteStoreManager*>(owned.get())) {
      const int32_t handle = remote->GetServerHandle();
      Execute(
          kRequestCloseStore, [&](TCVLCommsMemoryStream& out) { out.WriteInteger(handle); }, nullptr,
          IntToString(handle));
    }
  } catch (const std::exception&) {
    // Closing a store never fails on the client: a lost connection or a
    // store the server no longer knows leaves nothing to close.
  }
}

// ---- TCVLRemoteStoreManager ----------------------------------------------------------

TCVLRemoteStoreManager::TCVLRemoteStoreManager(TCVLRemoteSessionManager* SessionManager, int32_t ServerHandle)
    : FSessionManager(SessionManager), FServerHandle(ServerHandle) {}

// Close is called here because virtual calls no longer reach this class's overrides once the base
// destructor runs.
TCVLRemoteStoreManager::~TCVLRemoteStoreManager() {
  Close(true);
}

// An empty Write leaves the handle as the whole body. The callers' lambdas capture locals by
// reference, so they must have run before Execute returns.
void TCVLRemoteStoreManager::Request(int32_t Code, const std::function<void(TCVLCommsMemoryStream&)>& Write,
                                     const std::function<void(TCVLCommsMemoryStream&)>& Read) {
  FSessionManager->Execute(
      Code,
      [&](TCVLCommsMemoryStream& out) {
        out.WriteInteger(FServerHandle);
        if (Write) Write(out);
      },
      Read, IntToString(FServerHandle));
}

void TCVLRemoteStoreManager::RefreshFiles(const std::u16string& FilesToList) {
  // Cleared before the request, so a failed listing does not leave the previous names behind.
  GetFilesList().Clear();
  Request(
      kRequestListFiles, [&](TCVLCommsMemoryStream& out) { out.WriteString(FilesToList, 0, false, 0); },
      [&](TCVLCommsMemoryStream& in) { GetFilesList().Load(in); });
}

int64_t TCVLRemoteStoreManager::BeginReadFile(const std::u16string& FileToRead) {
  int64_t size = 0;
  Request(
      kRequestBeginReadFile, [&](TCVLCommsMemoryStream& out) { out.WriteString(FileToRead, 0, false, 0); },
      [&](TCVLCommsMemoryStream& in) { size = ReadStoreFileSizeReply(in); });
  return size;
}

// Neither a file name nor an offset is sent, only the store handle and the count. The result may
// be less than BytesToRead, and at 0 DestStream gets nothing.
int32_t TCVLRemoteStoreManager::ReadFile(TCVLMemoryStream& DestStream, int32_t BytesToRead) {
  int32_t count = 0;
  Request(
      kRequestReadFile, [&](TCVLCommsMemoryStream& out) { out.WriteInteger(BytesToRead); },
      [&](TCVLCommsMemoryStream& in) { count = ReadStoreFileChunkReply(in, BytesToRead, DestStream); });
  return count;
}

void TCVLRemoteStoreManager::CancelReadFile() {
  Request(kRequestCancelReadFile, nullptr, nullptr);
}

void TCVLRemoteStoreManager::EndReadFile() {
  Request(kRequestEndReadFile, nullptr, nullptr);
}

void TCVLRemoteStoreManager::BeginWriteFile(const std::u16string& FileToWrite) {
  Request(
      kRequestBeginWriteFile, [&](TCVLCommsMemoryStream& out) { out.WriteString(FileToWrite, 0, false, 0); },
      nullptr);
}

// Asked for 100 bytes with 40 left in the source, it sends 40; a negative request sends a count of
// 0 and no bytes. The result is the count the server reports, which may be lower than the count
// sent.
int32_t TCVLRemoteStoreManager::WriteFile(TCVLMemoryStream& SourceStream, int32_t BytesToWrite) {
  // No more than the source holds: the count sent always matches the bytes
  // that follow it.
  const int32_t count = std::clamp(BytesToWrite, 0, std::max(SourceStream.GetAvailable(), 0));
  int32_t written = 0;
  Request(
      kRequestWriteFile,
      [&](TCVLCommsMemoryStream& out) {
        out.WriteInteger(count);
        if (count > 0) {
          out.Write(SourceStream.GetMemory() + SourceStream.GetPosition(), count);
          // The source advances by the count sent while the body is being built, whatever count
          // the reply then reports.
          SourceStream.SetPosition(SourceStream.GetPosition() + count);
        }
      },
      [&](TCVLCommsMemoryStream& in) { written = ReadStoreWriteCountReply(in, count); });
  return written;
}

void TCVLRemoteStoreManager::CancelWriteFile() {
  Request(kRequestCancelWriteFile, nullptr, nullptr);
}

void TCVLRemoteStoreManager::EndWriteFile() {
  Request(kRequestEndWriteFile, nullptr, nullptr);
}

void TCVLRemoteStoreManager::CopyFile(const std::u16string& FileToCopy, const std::u16string& NewFileName) {
  Request(
      kRequestCopyFile,
      [&](TCVLCommsMemoryStream& out) {
        // The existing name goes first, then the new one; both are plain strings, so nothing in
        // the body would reveal a swap.
        out.WriteString(FileToCopy, 0, false, 0);
        out.WriteString(NewFileName, 0, false, 0);
      },
      nullptr);
}

void TCVLRemoteStoreManager::RenameFile(const std::u16string& FileToRename,
                                        const std::u16string& NewFileName) {
  Request(
      kRequestRenameFile,
      [&](TCVLCommsMemoryStream& out) {
        out.WriteString(FileToRename, 0, false, 0);
        out.WriteString(NewFileName, 0, false, 0);
      },
      nullptr);
}

void TCVLRemoteStoreManager::DeleteFile(const std::u16string& FileToDelete) {
  Request(
      kRequestDeleteFile, [&](TCVLCommsMemoryStream& out) { out.WriteString(FileToDelete, 0, false, 0); },
      nullptr);
}

}  // namespace cvl
