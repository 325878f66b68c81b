// The engine's TCP layer: a thin object over one IPv4 stream socket with
// blocking sends and receives under the socket's lock and a connect with a
// time-out; a listening socket that accepts on a thread of its own and hands
// each connection to a pooled client thread; and the client and server socket
// objects that carry host, address, service, port and event settings.
//
// On this platform a send never raises SIGPIPE (MSG_NOSIGNAL), waits use
// poll() (descriptors past 1,023 are fine), a listening socket sets
// SO_REUSEADDR so that a restarted server binds at once, and a host name that
// does not resolve is an error for a connect (never the any-address, which
// would reach this machine) but the any-address for a listen.
//
// Thread-safety: a socket wrapper's transfers, disconnect and address
// queries hold its lock (a recursive mutex), so a disconnect from another
// thread never interleaves with a transfer call. The connection count is
// atomic, the active-thread registry is guarded by a read/write spin lock and
// the idle-thread stack by its own lock.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "foundation/cvlcommon.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlthread.h"

namespace cvl {

class TCVLHandleObjects;
class TCVLMemoryStream;
class TCVLThreadStack;

/// Every error of the socket layer.
class ECVLSocketException : public Exception {
 public:
  using Exception::Exception;
};

enum class TCVLSocketEvent : int32_t {
  seConnecting = 0,
  seConnect = 1,
  seDisconnect = 2,
  seListen = 3,
  seAccept = 4,
};

enum class TCVLSocketError : int32_t {
  eeGeneral = 0,
  eeSend = 1,
  eeReceive = 2,
  eeConnect = 3,
  eeDisconnect = 4,
  eeAccept = 5,
};

class TCVLSocketWrapper;
class TCVLServerSocketWrapper;
class TCVLServerClientSocketWrapper;
class TCVLServerClientThread;

using TCVLSocketEventHandler =
    std::function<void(TCVLBaseObject* Sender, TCVLSocketWrapper* Socket, TCVLSocketEvent SocketEvent)>;
/// May set ErrorCode to 0 to suppress the exception that would follow.
using TCVLSocketErrorHandler = std::function<void(TCVLBaseObject* Sender, TCVLSocketWrapper* Socket,
                                                  TCVLSocketError ErrorType, int32_t& ErrorCode)>;

/// Raises "Socket error: <text> (<code>), on API '<api>'".
[[noreturn]] void RaiseSocketError(int32_t ErrorCode, std::u16string_view Api);

/// One socket: unconnected (handle −1) or connected / listening.
class TCVLSocketWrapper : public TCVLHandleObject {
 public:
  /// Wraps ASocket (−1: none); a socket given is taken as connected.
  explicit TCVLSocketWrapper(int32_t ASocket);
  /// Clears the handlers and disconnects a connected socket (errors dropped).
  ~TCVLSocketWrapper() override;

  /// Connects (Timeout in milliseconds): Name is a host name, else Address a
  /// dotted address; Service a service name, else Port.
  void Open(std::u16string_view Name, std::u16string_view Address, std::u16string_view Service, int32_t Port,
            int32_t Timeout, bool NoDelay);
  void Close() { Disconnect(); }
  void Lock() noexcept;
  void Unlock() noexcept;

  /// One send of at most Count bytes from the stream's position, which
  /// advances by what went; 0 when not connected.
  int32_t SendStream(TCVLMemoryStream& Stream, int32_t Count);
  /// One receive of at most Count bytes into the stream at its position
  /// (grown to hold them), which advances by what came; 0 when not connected
  /// or when the peer closed.
  int32_t ReceiveStream(TCVLMemoryStream& Stream, int32_t Count);
  /// As ReceiveStream, but never waits: −1 when nothing has arrived yet.
  int32_t TryReceiveStream(TCVLMemoryStream& Stream, int32_t Count);
  /// As SendStream, but never waits: sends what the socket takes now, −1
  /// when it takes nothing yet.
  int32_t TrySendStream(TCVLMemoryStream& Stream, int32_t Count);
  /// True when the socket becomes readable (data, end or error) within
  /// Timeout milliseconds.
  bool WaitForData(int32_t Timeout);
  /// True when the socket takes more bytes (or has failed) within Timeout
  /// milliseconds (−1: without end).
  bool WaitForWrite(int32_t Timeout);
  /// Whether the peer has closed or the connection failed, looked at
  /// without waiting (bytes still unread do not hide it); true without a
  /// socket.
  bool GetPeerGone() noexcept;
  /// Shuts both directions down without closing, from any thread: a blocked
  /// accept, receive or wait returns.
  void ShutdownOnly() noexcept;
  /// Asks the system to hold at most about Bytes of what was sent and not
  /// yet taken by the peer (it may double it); best effort.
  void LimitSendBuffer(int32_t Bytes) noexcept;
  /// The bytes sent that the peer has not taken yet (the system still holds
  /// them); 0 without a socket or when the system does not tell.
  int32_t GetUnsentBytes() noexcept;

  /// The first IPv4 address of a host name; 0.0.0.0 when it has none.
  static in_addr LookupName(std::u16string_view Name);
  /// The port of a TCP service name; 0 when unknown.
  static int32_t LookupService(std::u16string_view Service);

  std::u16string GetLocalHost();
  std::u16string GetLocalAddress();
  int32_t GetLocalPort();
  std::u16string GetRemoteHost();
  std::u16string GetRemoteAddress();
  int32_t GetRemotePort();
  bool GetConnected() const noexcept { return FConnected.load(); }
  int32_t GetSocketHandle() const noexcept { return FSocketHandle.load(); }
  int32_t GetLastErrorCode() const noexcept { return FLastErrorCode; }
  const TCVLSocketEventHandler& GetOnSocketEvent() const noexcept { return FOnSocketEvent; }
  void SetOnSocketEvent(TCVLSocketEventHandler value) { FOnSocketEvent = std::move(value); }
  const TCVLSocketErrorHandler& GetOnErrorEvent() const noexcept { return FOnErrorEvent; }
  void SetOnErrorEvent(TCVLSocketErrorHandler value) { FOnErrorEvent = std::move(value); }

  // ---- Virtual operations ----------------------------------------------------

  /// Nothing in a plain socket; the listening socket accepts one connection.
  virtual void Accept();
  virtual void Connect(int32_t Timeout, bool NoDelay);
  /// Under the lock: event seDisconnect, shutdown, close, reset. Nothing
  /// without a socket. A connection the peer already dropped has nothing to
  /// shut down; another shutdown or close failure raises once the descriptor
  /// is closed.
  virtual void Disconnect();
  virtual void Event(TCVLSocketWrapper* Socket, TCVLSocketEvent SocketEvent);
  virtual void Error(TCVLSocketWrapper* Socket, TCVLSocketError ErrorType, int32_t& ErrorCode);
  virtual void Listen(std::u16string_view Name, std::u16string_view Address, std::u16string_view Service,
                      int32_t Port, bool NoDelay);

 protected:
  /// Fills FAddr; AddressRequired for a connect.
  void PrepareAddress(std::u16string_view Name, std::u16string_view Address, std::u16string_view Service,
                      int32_t Port, bool AddressRequired);
  /// Raises the socket error for errno with Api (FLastErrorCode set).
  [[noreturn]] void RaiseLastSocketError(std::u16string_view Api);
  void SetNoDelay();
  bool GetNoDelaySet() const noexcept { return FNoDelaySet; }
  void SetNoDelaySet(bool value) noexcept { FNoDelaySet = value; }
  void SetSocketHandle(int32_t value) noexcept { FSocketHandle = value; }
  void SetConnected(bool value) noexcept { FConnected = value; }

 private:
  /// Closes a socket made by a failed connect or listen (errors dropped).
  void DisconnectQuietly() noexcept;
  void ResetAddress() noexcept;
  /// A transfer failure: error event, disconnect, raise unless suppressed.
  void TransferError(TCVLSocketError ErrorType, std::u16string_view Api);
  int32_t Receive(TCVLMemoryStream& Stream, int32_t Count, int Flags);
  /// One send with the flags: −1 when MSG_DONTWAIT is among them and the
  /// socket takes nothing yet.
  int32_t Send(TCVLMemoryStream& Stream, int32_t Count, int Flags);
  /// The socket's own IPv4 address, or with Peer its peer's; the socket
  /// error of the call that fails.
  sockaddr_in SocketName(bool Peer);

  std::atomic<int32_t> FSocketHandle{-1};
  std::mutex FHandleMutex;  // guards closing the descriptor against ShutdownOnly
  std::atomic<bool> FConnected{false};
  sockaddr_in FAddr{};
  TCVLSocketEventHandler FOnSocketEvent;
  TCVLSocketErrorHandler FOnErrorEvent;
  std::unique_ptr<TCVLCriticalSection> FSocketSection;
  int32_t FLastErrorCode = 0;
  bool FNoDelaySet = false;
};

/// The connecting socket.
class TCVLClientSocketWrapper : public TCVLSocketWrapper {
 public:
  using TCVLSocketWrapper::TCVLSocketWrapper;
};

/// One accepted connection.
class TCVLServerClientSocketWrapper : public TCVLSocketWrapper {
 public:
  TCVLServerClientSocketWrapper(int32_t ASocket, TCVLServerSocketWrapper* ServerSocketWrapper);
  TCVLServerSocketWrapper* GetServerSocketWrapper() const noexcept { return FServerSocketWrapper; }

 private:
  TCVLServerSocketWrapper* FServerSocketWrapper;  // not owned
};

using TCVLGetSocketWrapperEvent = std::function<void(TCVLBaseObject* Sender, int32_t SocketHandle,
                                                     TCVLServerClientSocketWrapper*& Wrapper)>;
using TCVLGetThreadEvent = std::function<void(TCVLBaseObject* Sender, TCVLServerClientThread*& Thread)>;
using TCVLThreadEvent = std::function<void(TCVLBaseObject* Sender, TCVLServerClientThread* Thread)>;
using TCVLClientEvent = std::function<void(TCVLBaseObject* Sender, TCVLServerClientSocketWrapper* Client)>;
using TCVLClientErrorEvent = std::function<void(TCVLBaseObject* Sender, TCVLServerClientSocketWrapper* Client,
                                                TCVLSocketError ErrorType, int32_t& ErrorCode)>;

class TCVLServerAcceptThread;

/// The listening socket with its accept thread and pooled client threads.
class TCVLServerSocketWrapper : public TCVLSocketWrapper {
 public:
  static constexpr int32_t kDefaultThreadCacheSize = 64;
  static constexpr int32_t kDefaultMaxNumThreads = 4096;

  explicit TCVLServerSocketWrapper(int32_t ASocket);
  /// Stops listening and every thread. A descendant that overrides the
  /// thread or client hooks calls Disconnect in its own destructor, so that
  /// no thread reaches it while it goes.
  ~TCVLServerSocketWrapper() override;

  int32_t GetActiveConnections() const noexcept { return FNumConnections.load(); }
  int32_t GetActiveThreads();
  int32_t GetIdleThreads();
  int32_t GetThreadCacheSize() const noexcept { return FThreadCacheSize.load(); }
  void SetThreadCacheSize(int32_t value) noexcept { FThreadCacheSize = value; }
  int32_t GetMaxNumThreads() const noexcept { return FMaxNumThreads; }
  void SetMaxNumThreads(int32_t value) noexcept { FMaxNumThreads = value; }
  bool GetDisconnecting() const noexcept { return FDisconnecting.load(); }

  void SetOnGetSocketWrapper(TCVLGetSocketWrapperEvent value) { FOnGetSocketWrapper = std::move(value); }
  void SetOnGetThread(TCVLGetThreadEvent value) { FOnGetThread = std::move(value); }
  void SetOnThreadStart(TCVLThreadEvent value) { FOnThreadStart = std::move(value); }
  void SetOnThreadEnd(TCVLThreadEvent value) { FOnThreadEnd = std::move(value); }
  void SetOnClientConnect(TCVLClientEvent value) { FOnClientConnect = std::move(value); }
  void SetOnClientDisconnect(TCVLClientEvent value) { FOnClientDisconnect = std::move(value); }
  void SetOnClientError(TCVLClientErrorEvent value) { FOnClientError = std::move(value); }

  /// Counts a connection (atomic).
  void AddClient() noexcept;
  void RemoveClient() noexcept;
  /// Enters the thread in the active registry (nothing when it is there);
  /// refused while the server stops.
  void AddThread(TCVLServerClientThread* Thread);
  /// Takes the thread out of the active registry; then it waits idle, or
  /// frees itself when the cache is full or the server stops.
  void RemoveThread(TCVLServerClientThread* Thread);
  /// The next active thread after Handle (start at 0); False at the end.
  bool GetNextThread(int32_t& Handle, TCVLServerClientThread*& Thread);

  // ---- Virtual operations ----------------------------------------------------

  /// Accepts one connection and hands it to a client thread.
  void Accept() override;
  /// Stops accepting, closes the listening socket, ends every client thread.
  void Disconnect() override;
  /// Listens, then creates the active registry and starts the accept thread.
  void Listen(std::u16string_view Name, std::u16string_view Address, std::u16string_view Service,
              int32_t Port, bool NoDelay) override;
  virtual TCVLServerClientThread* DoCreateThread();
  virtual void ThreadEnd(TCVLServerClientThread* Thread);
  virtual void ThreadStart(TCVLServerClientThread* Thread);
  virtual TCVLServerClientSocketWrapper* GetClientSocket(int32_t ASocket);
  virtual TCVLServerClientThread* GetServerThread();
  virtual void ClientConnect(TCVLServerClientSocketWrapper* Client);
  virtual void ClientDisconnect(TCVLServerClientSocketWrapper* Client);
  virtual void ClientErrorEvent(TCVLServerClientSocketWrapper* Client, TCVLSocketError ErrorType,
                                int32_t& ErrorCode);

 private:
  friend class TCVLServerClientThread;
  /// A client thread of this server was made / is done with the server.
  void ThreadCreated();
  void ThreadGone();
  /// Waits until every client thread is done with the server.
  void WaitForThreadsGone();
  /// Stops the threads and frees what listening made; safe to repeat.
  void StopThreads();

  std::atomic<int32_t> FThreadCacheSize{kDefaultThreadCacheSize};
  int32_t FMaxNumThreads = kDefaultMaxNumThreads;
  std::atomic<int32_t> FNumConnections{0};
  std::unique_ptr<TCVLThreadStack> FThreadStack;
  TCVLReadWriteSpinLock FThreadsLock;
  std::unique_ptr<TCVLHandleObjects> FThreads;
  int32_t FNumThreads = 0;
  std::atomic<bool> FDisconnecting{false};
  std::unique_ptr<TCVLServerAcceptThread> FDataServerAcceptThread;
  std::mutex FLiveMutex;
  std::condition_variable FLiveGone;
  int32_t FLiveThreads = 0;  // client threads not yet done with this server
  TCVLGetSocketWrapperEvent FOnGetSocketWrapper;
  TCVLGetThreadEvent FOnGetThread;
  TCVLThreadEvent FOnThreadStart;
  TCVLThreadEvent FOnThreadEnd;
  TCVLClientEvent FOnClientConnect;
  TCVLClientEvent FOnClientDisconnect;
  TCVLClientErrorEvent FOnClientError;
};

/// Calls the listening socket's Accept until terminated.
class TCVLServerAcceptThread : public TCVLThread {
 public:
  explicit TCVLServerAcceptThread(TCVLServerSocketWrapper* ServerSocketWrapper);
  ~TCVLServerAcceptThread() override;

 protected:
  void Execute() override;

 private:
  TCVLServerSocketWrapper* FServerSocketWrapper;
};

/// A pooled thread that serves one connection at a time.
class TCVLServerClientThread : public TCVLThread {
 public:
  explicit TCVLServerClientThread(TCVLServerSocketWrapper* ServerSocketWrapper);
  ~TCVLServerClientThread() override;

  /// Frees the previous connection, takes this one and wakes the thread.
  void ClientConnect(TCVLServerClientSocketWrapper* Client);
  /// Terminates, closes the connection and wakes the thread.
  void Terminate() override;
  /// Shuts the current connection down without closing it, from any
  /// thread: the serving thread's wait returns and it ends the connection.
  void ShutdownClient() noexcept;

  TCVLServerClientSocketWrapper* GetClientSocketWrapper() const noexcept {
    return FClientSocketWrapper.get();
  }
  TCVLServerSocketWrapper* GetServerSocketWrapper() const noexcept { return FServerSocketWrapper; }

  // ---- Virtual operations ----------------------------------------------------

  /// Serves the connection; nothing here.
  virtual void ClientExecute();
  /// Forwards connect and disconnect to the server's counts and events.
  virtual void Event(TCVLSocketEvent SocketEvent);
  /// Forwards to the server's OnClientError.
  virtual void Error(TCVLSocketError ErrorType, int32_t& ErrorCode);

 protected:
  void Execute() override;
  using TCVLThread::GetTerminated;

 private:
  /// Tells the server once that this thread is done with it.
  void Release() noexcept;

  std::mutex FClientMutex;  // guards replacing the connection against Terminate
  std::unique_ptr<TCVLServerClientSocketWrapper> FClientSocketWrapper;
  TCVLServerSocketWrapper* FServerSocketWrapper;  // not owned
  TCVLEvent FEvent;
  std::atomic<bool> FCounted{true};
};

using TCVLSocketNotifyEvent = std::function<void(TCVLBaseObject* Sender, TCVLSocketWrapper* Socket)>;

/// Host, address, service, port and events of a socket.
class TCVLCustomSocket : public TCVLBaseObject {
 public:
  static constexpr int32_t kDefaultConnectTimeout = 15000;

  bool GetOpened() const noexcept { return FOpened; }
  const std::u16string& GetAddress() const noexcept { return FAddress; }
  void SetAddress(std::u16string_view value);
  int32_t GetPort() const noexcept { return FPort; }
  void SetPort(int32_t value);
  const std::u16string& GetService() const noexcept { return FService; }
  void SetService(std::u16string_view value);

  void SetOnConnect(TCVLSocketNotifyEvent value) { FOnConnect = std::move(value); }
  void SetOnConnecting(TCVLSocketNotifyEvent value) { FOnConnecting = std::move(value); }
  void SetOnDisconnect(TCVLSocketNotifyEvent value) { FOnDisconnect = std::move(value); }
  void SetOnListen(TCVLSocketNotifyEvent value) { FOnListen = std::move(value); }
  void SetOnAccept(TCVLSocketNotifyEvent value) { FOnAccept = std::move(value); }
  void SetOnError(TCVLSocketErrorHandler value) { FOnError = std::move(value); }

  void Open(bool NoDelay) { DoOpen(true, NoDelay); }
  void Close() { DoOpen(false, false); }

  // ---- Virtual operations ----------------------------------------------------

  virtual void DoOpen(bool Value, bool NoDelay) = 0;
  /// Keeps Opened and fires the matching event.
  virtual void Event(TCVLSocketWrapper* Socket, TCVLSocketEvent SocketEvent);
  virtual void Error(TCVLSocketWrapper* Socket, TCVLSocketError ErrorType, int32_t& ErrorCode);

 protected:
  /// Raises "Cannot perform this operation when the socket is open" when open.
  void CheckNotOpen() const;
  /// Routes the wrapper's events and errors to this object.
  void Attach(TCVLSocketWrapper& Wrapper);

  bool FOpened = false;
  int32_t FPort = 0;
  std::u16string FAddress;
  std::u16string FHost;
  std::u16string FService;
  int32_t FConnectTimeout = kDefaultConnectTimeout;

 private:
  TCVLSocketNotifyEvent FOnConnect;
  TCVLSocketNotifyEvent FOnConnecting;
  TCVLSocketNotifyEvent FOnDisconnect;
  TCVLSocketNotifyEvent FOnListen;
  TCVLSocketNotifyEvent FOnAccept;
  TCVLSocketErrorHandler FOnError;
};

/// The client socket object.
class TCVLClientSocket : public TCVLCustomSocket {
 public:
  TCVLClientSocket();
  ~TCVLClientSocket() override;

  const std::u16string& GetHost() const noexcept { return FHost; }
  void SetHost(std::u16string_view value);
  int32_t GetConnectTimeout() const noexcept { return FConnectTimeout; }
  void SetConnectTimeout(int32_t value);
  TCVLClientSocketWrapper& GetClientSocketWrapper() const noexcept { return *FClientSocketWrapper; }

  void DoOpen(bool Value, bool NoDelay) override;

 private:
  std::unique_ptr<TCVLClientSocketWrapper> FClientSocketWrapper;
};

/// The server socket object: its wrapper keeps 10 idle threads.
class TCVLServerSocket : public TCVLCustomSocket {
 public:
  static constexpr int32_t kServerThreadCacheSize = 10;

  TCVLServerSocket();
  ~TCVLServerSocket() override;

  int32_t GetThreadCacheSize() const noexcept { return FServerSocketWrapper->GetThreadCacheSize(); }
  void SetThreadCacheSize(int32_t value) noexcept { FServerSocketWrapper->SetThreadCacheSize(value); }
  int32_t GetMaxNumThreads() const noexcept { return FServerSocketWrapper->GetMaxNumThreads(); }
  void SetMaxNumThreads(int32_t value);
  TCVLServerSocketWrapper& GetServerSocketWrapper() const noexcept { return *FServerSocketWrapper; }

  void DoOpen(bool Value, bool NoDelay) override;

 private:
  std::unique_ptr<TCVLServerSocketWrapper> FServerSocketWrapper;
};

}  // namespace cvl
