// The listening socket: accepting, the pool of client threads and stopping.
//
// A client thread is owned by exactly one holder at a time: the idle stack
// while it waits, the active registry while it serves (it is entered there
// before it is woken with a connection), the stopping server once that took
// it out of the registry, or itself once it frees itself. Every client thread
// tells its server when it is done with it, and a stopping server waits for
// that, so no thread touches a server that is gone.
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "client_server/cvlsocket.h"
#include "foundation/cvlenv.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlhandles.h"
#include "foundation/cvlobjlist.h"
#include "foundation/cvlrandom.h"

namespace cvl {

namespace {

// The pause after a failed accept that is not the server stopping (out of
// descriptors, say), so that the accept thread does not spin.
constexpr uint32_t kAcceptRetryPause = 10;

// Holds the spin lock for writing for a scope.
class WriteSpinLock {
 public:
  explicit WriteSpinLock(TCVLReadWriteSpinLock& lock) : FLock(lock) { FLock.BeginWrite(); }
  ~WriteSpinLock() { FLock.EndWrite(); }
  WriteSpinLock(const WriteSpinLock&) = delete;
  WriteSpinLock& operator=(const WriteSpinLock&) = delete;

 private:
  TCVLReadWriteSpinLock& FLock;
};

}  // namespace

// ---------------------------------------------------------------------------
// TCVLServerSocketWrapper

TCVLServerSocketWrapper::TCVLServerSocketWrapper(int32_t ASocket)
    : TCVLSocketWrapper(ASocket), FThreadStack(std::make_unique<TCVLThreadStack>()) {}

TCVLServerSocketWrapper::~TCVLServerSocketWrapper() {
  SetOnSocketEvent(nullptr);
  SetOnErrorEvent(nullptr);
  try {
    Disconnect();
  } catch (...) {  // NOLINT(bugprone-empty-catch): the object goes; the threads are stopped below
  }
  StopThreads();
}

int32_t TCVLServerSocketWrapper::GetActiveThreads() {
  FThreadsLock.BeginRead();
  const int32_t result = FNumThreads;
  FThreadsLock.EndRead();
  return result;
}

int32_t TCVLServerSocketWrapper::GetIdleThreads() {
  return FThreadStack->GetCount();
}

void TCVLServerSocketWrapper::AddClient() noexcept {
  ++FNumConnections;
}

void TCVLServerSocketWrapper::RemoveClient() noexcept {
  --FNumConnections;
}

void TCVLServerSocketWrapper::AddThread(TCVLServerClientThread* Thread) {
  WriteSpinLock lock(FThreadsLock);
  if (!FThreads || FDisconnecting)
    throw ECVLSocketException(u"Cannot perform this operation when the socket is not listening");
  if (FThreads->FindObject(Thread->GetHandle()) == Thread) return;
  FThreads->AddObject(Thread, false);
  ++FNumThreads;
}

void TCVLServerSocketWrapper::RemoveThread(TCVLServerClientThread* Thread) {
  WriteSpinLock lock(FThreadsLock);
  // A thread that a stopping server took out of the registry is the
  // server's to end.
  if (!FThreads || FThreads->FindObject(Thread->GetHandle()) != Thread) return;
  FThreads->RemoveObject(Thread, false);
  --FNumThreads;
  if (!FDisconnecting && FThreadStack->GetCount() < FThreadCacheSize.load()) {
    FThreadStack->Push(Thread);
  } else {
    Thread->SetFreeOnTerminate(true);
    Thread->Terminate();
  }
}

bool TCVLServerSocketWrapper::GetNextThread(int32_t& Handle, TCVLServerClientThread*& Thread) {
  WriteSpinLock lock(FThreadsLock);
  TCVLHandleObject* found = nullptr;
  const bool result = FThreads && FThreads->NextObject(Handle, found);
  Thread = static_cast<TCVLServerClientThread*>(found);  // only client threads are registered
  return result;
}

void TCVLServerSocketWrapper::Listen(std::u16string_view Name, std::u16string_view Address,
                                     std::u16string_view Service, int32_t Port, bool NoDelay) {
  Lock();
  TCVLScopeExit unlock([&] { Unlock(); });
  TCVLSocketWrapper::Listen(Name, Address, Service, Port, NoDelay);
  TCVLScopeExit stopOnFailure([&] { Disconnect(); });
  {
    WriteSpinLock lock(FThreadsLock);
    FDisconnecting = false;
    FThreads = std::make_unique<TCVLHandleObjects>(FMaxNumThreads, false);
    FNumThreads = 0;
  }
  FDataServerAcceptThread = std::make_unique<TCVLServerAcceptThread>(this);
  FDataServerAcceptThread->Start();
  stopOnFailure.Release();
}

TCVLServerClientSocketWrapper* TCVLServerSocketWrapper::GetClientSocket(int32_t ASocket) {
  TCVLServerClientSocketWrapper* client = nullptr;
  if (FOnGetSocketWrapper) FOnGetSocketWrapper(this, ASocket, client);
  if (!client) client = new TCVLServerClientSocketWrapper(ASocket, this);
  std::unique_ptr<TCVLServerClientSocketWrapper> owned(client);
  if (GetNoDelaySet()) {
    const int on = 1;
    if (::setsockopt(ASocket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) != 0)
      RaiseSocketError(errno, u"setsockopt");
  }
  return owned.release();
}

TCVLServerClientThread* TCVLServerSocketWrapper::DoCreateThread() {
  return new TCVLServerClientThread(this);
}

TCVLServerClientThread* TCVLServerSocketWrapper::GetServerThread() {
  if (auto* idle = static_cast<TCVLServerClientThread*>(FThreadStack->Pop())) return idle;
  TCVLServerClientThread* thread = nullptr;
  if (FOnGetThread) FOnGetThread(this, thread);
  if (!thread) thread = DoCreateThread();
  std::unique_ptr<TCVLServerClientThread> owned(thread);
  owned->Start();
  return owned.release();
}

void TCVLServerSocketWrapper::Accept() {
  if (FDisconnecting) return;
  sockaddr_in address{};
  socklen_t length = sizeof(address);
  const int fd = ::accept4(GetSocketHandle(), reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
  if (fd < 0) {
    if (!FDisconnecting && errno != EINTR && errno != ECONNABORTED) Environment().Sleep(kAcceptRetryPause);
    return;
  }
  if (FDisconnecting) {
    ::close(fd);
    return;
  }
  std::unique_ptr<TCVLServerClientSocketWrapper> client;
  {
    TCVLScopeExit closeOnFailure([&] { ::close(fd); });
    client.reset(GetClientSocket(fd));
    closeOnFailure.Release();
  }
  Event(client.get(), TCVLSocketEvent::seAccept);
  AddClient();
  TCVLScopeExit uncountOnFailure([&] { RemoveClient(); });
  ClientConnect(client.get());
  TCVLServerClientThread* thread = GetServerThread();
  {
    // A thread that cannot be registered goes back to the pool.
    TCVLScopeExit returnOnFailure([&] {
      if (FThreadStack->GetCount() < FThreadCacheSize.load()) {
        FThreadStack->Push(thread);
      } else {
        std::unique_ptr<TCVLServerClientThread> owned(thread);
        owned->Terminate();
        owned->WaitFor();
      }
    });
    AddThread(thread);
    returnOnFailure.Release();
  }
  uncountOnFailure.Release();
  thread->ClientConnect(client.release());
}

void TCVLServerSocketWrapper::Disconnect() {
  Lock();
  TCVLScopeExit unlock([&] { Unlock(); });
  TCVLScopeExit stopThreads([&] { StopThreads(); });
  {
    WriteSpinLock lock(FThreadsLock);
    FDisconnecting = true;
  }
  if (FDataServerAcceptThread) {
    FDataServerAcceptThread->Terminate();
    ShutdownOnly();  // wakes the blocked accept
    FDataServerAcceptThread->WaitFor();
    FDataServerAcceptThread.reset();
  }
  TCVLSocketWrapper::Disconnect();
}

void TCVLServerSocketWrapper::StopThreads() {
  std::vector<TCVLServerClientThread*> active;
  {
    WriteSpinLock lock(FThreadsLock);
    FDisconnecting = true;
    if (FThreads) {
      int32_t handle = 0;
      TCVLHandleObject* object = nullptr;
      while (FThreads->NextObject(handle, object))
        active.push_back(static_cast<TCVLServerClientThread*>(object));
      for (TCVLServerClientThread* thread : active) FThreads->RemoveObject(thread, false);
    }
    FNumThreads = 0;
  }
  // Every thread is told to end before the first is waited for: each then
  // ends its connection at the same time as the others.
  std::vector<std::unique_ptr<TCVLServerClientThread>> stopping;
  stopping.reserve(active.size());
  for (TCVLServerClientThread* thread : active) stopping.emplace_back(thread);
  for (const std::unique_ptr<TCVLServerClientThread>& thread : stopping) thread->Terminate();
  for (const std::unique_ptr<TCVLServerClientThread>& thread : stopping) thread->WaitFor();
  stopping.clear();
  FThreadStack->Clear();
  WaitForThreadsGone();
  WriteSpinLock lock(FThreadsLock);
  FThreads.reset();
  FDisconnecting = false;
}

void TCVLServerSocketWrapper::ThreadCreated() {
  std::lock_guard<std::mutex> lock(FLiveMutex);
  ++FLiveThreads;
}

void TCVLServerSocketWrapper::ThreadGone() {
  // Notified under the mutex: the waiter cannot return, and the server go,
  // before this thread let go of it.
  std::lock_guard<std::mutex> lock(FLiveMutex);
  --FLiveThreads;
  FLiveGone.notify_all();
}

void TCVLServerSocketWrapper::WaitForThreadsGone() {
  std::unique_lock<std::mutex> lock(FLiveMutex);
  FLiveGone.wait(lock, [this] { return FLiveThreads == 0; });
}

void TCVLServerSocketWrapper::ThreadStart(TCVLServerClientThread* Thread) {
  if (FOnThreadStart) FOnThreadStart(this, Thread);
}

void TCVLServerSocketWrapper::ThreadEnd(TCVLServerClientThread* Thread) {
  if (FOnThreadEnd) FOnThreadEnd(this, Thread);
}

void TCVLServerSocketWrapper::ClientConnect(TCVLServerClientSocketWrapper* Client) {
  if (FOnClientConnect) FOnClientConnect(this, Client);
}

void TCVLServerSocketWrapper::ClientDisconnect(TCVLServerClientSocketWrapper* Client) {
  if (FOnClientDisconnect) FOnClientDisconnect(this, Client);
}

void TCVLServerSocketWrapper::ClientErrorEvent(TCVLServerClientSocketWrapper* Client,
                                               TCVLSocketError ErrorType, int32_t& ErrorCode) {
  if (FOnClientError) FOnClientError(this, Client, ErrorType, ErrorCode);
}

// ---------------------------------------------------------------------------
// TCVLServerAcceptThread

TCVLServerAcceptThread::TCVLServerAcceptThread(TCVLServerSocketWrapper* ServerSocketWrapper)
    : TCVLThread(TCVLThreadPriority::tpLower), FServerSocketWrapper(ServerSocketWrapper) {}

TCVLServerAcceptThread::~TCVLServerAcceptThread() {
  StopThread();
}

void TCVLServerAcceptThread::Execute() {
  while (!GetTerminated()) {
    try {
      FServerSocketWrapper->Accept();
    } catch (...) {  // NOLINT(bugprone-empty-catch): one failed hand-over drops that connection only
    }
  }
}

// ---------------------------------------------------------------------------
// TCVLServerClientThread

TCVLServerClientThread::TCVLServerClientThread(TCVLServerSocketWrapper* ServerSocketWrapper)
    : TCVLThread(TCVLThreadPriority::tpLower), FServerSocketWrapper(ServerSocketWrapper) {
  FServerSocketWrapper->ThreadCreated();
}

TCVLServerClientThread::~TCVLServerClientThread() {
  StopThread();
  // A connection handed over but never served (the thread was stopped
  // first) is closed here, its end still counted by the server.
  if (FClientSocketWrapper) {
    try {
      FClientSocketWrapper->Disconnect();
    } catch (...) {  // NOLINT(bugprone-empty-catch): the descriptor is closed in every case
    }
  }
  Release();
  if (FClientSocketWrapper) {
    FClientSocketWrapper->SetOnSocketEvent(nullptr);
    FClientSocketWrapper->SetOnErrorEvent(nullptr);
  }
}

void TCVLServerClientThread::Release() noexcept {
  if (FCounted.exchange(false)) FServerSocketWrapper->ThreadGone();
}

void TCVLServerClientThread::ClientConnect(TCVLServerClientSocketWrapper* Client) {
  std::unique_ptr<TCVLServerClientSocketWrapper> previous;
  {
    std::lock_guard<std::mutex> lock(FClientMutex);
    previous = std::move(FClientSocketWrapper);
    FClientSocketWrapper.reset(Client);
  }
  if (previous) {
    previous->SetOnSocketEvent(nullptr);
    previous->SetOnErrorEvent(nullptr);
  }
  previous.reset();
  Client->SetOnSocketEvent(
      [this](TCVLBaseObject*, TCVLSocketWrapper*, TCVLSocketEvent SocketEvent) { Event(SocketEvent); });
  Client->SetOnErrorEvent([this](TCVLBaseObject*, TCVLSocketWrapper*, TCVLSocketError ErrorType,
                                 int32_t& ErrorCode) { Error(ErrorType, ErrorCode); });
  FEvent.Signal();
}

void TCVLServerClientThread::Terminate() {
  TCVLThread::Terminate();
  {
    // Shutting the connection down wakes a receive or a wait on it; the
    // serving thread then closes it itself.
    std::lock_guard<std::mutex> lock(FClientMutex);
    if (FClientSocketWrapper) FClientSocketWrapper->ShutdownOnly();
  }
  FEvent.Signal();
}

void TCVLServerClientThread::ShutdownClient() noexcept {
  std::lock_guard<std::mutex> lock(FClientMutex);
  if (FClientSocketWrapper) FClientSocketWrapper->ShutdownOnly();
}

void TCVLServerClientThread::ClientExecute() {}

void TCVLServerClientThread::Event(TCVLSocketEvent SocketEvent) {
  switch (SocketEvent) {
    case TCVLSocketEvent::seConnect:
      FServerSocketWrapper->AddClient();
      FServerSocketWrapper->ClientConnect(FClientSocketWrapper.get());
      break;
    case TCVLSocketEvent::seDisconnect:
      FServerSocketWrapper->RemoveClient();
      FServerSocketWrapper->ClientDisconnect(FClientSocketWrapper.get());
      break;
    default:
      break;
  }
}

void TCVLServerClientThread::Error(TCVLSocketError ErrorType, int32_t& ErrorCode) {
  FServerSocketWrapper->ClientErrorEvent(FClientSocketWrapper.get(), ErrorType, ErrorCode);
}

void TCVLServerClientThread::Execute() {
  // The thread's libcrypto state goes before the server hears that the
  // thread is gone: a server that waited for its threads may end the
  // process, and libcrypto's exit clean-up would free that state under us.
  TCVLScopeExit release([&] {
    ReleaseThreadRandomState();
    Release();
  });
  TCVLScopeExit end([&] { FServerSocketWrapper->ThreadEnd(this); });
  FServerSocketWrapper->ThreadStart(this);
  while (!GetTerminated()) {
    FEvent.WaitFor(kCVLInfinite);
    // The accept thread entered this thread in the active registry before
    // it handed the connection over; entering it here again could bring it
    // back after a stopping server took it out.
    if (GetTerminated()) break;
    // A failure ends this connection, never the thread: it may already wait
    // in the idle pool.
    try {
      ClientExecute();
    } catch (...) {  // NOLINT(bugprone-empty-catch): the connection is closed below
    }
    try {
      if (FClientSocketWrapper) FClientSocketWrapper->Disconnect();
    } catch (...) {  // NOLINT(bugprone-empty-catch): the descriptor is closed in every case
    }
    FServerSocketWrapper->RemoveThread(this);
  }
}

}  // namespace cvl
