// The socket wrapper: address preparation, connect with a time-out, listen,
// transfers, waiting, disconnecting and the address properties.
#include "client_server/cvlsocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "foundation/cvlenv.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlutf.h"

namespace cvl {

namespace {

// Upper limit asked for connections that are established but still wait in the system's queue to
// be accepted; the system may apply a lower one.
constexpr int kListenBacklog = 128;

// Holds a critical section for a scope.
class SectionLock {
 public:
  // Enters on construction and leaves in the destructor, so early returns and exceptions release
  // the section too. Copying is deleted because a copy would leave the section a second time.
  explicit SectionLock(TCVLCriticalSection& section) : FSection(section) { FSection.Enter(); }
  ~SectionLock() { FSection.Leave(); }
  SectionLock(const SectionLock&) = delete;
  SectionLock& operator=(const SectionLock&) = delete;

 private:
  TCVLCriticalSection& FSection;
};

sockaddr* AsSockAddr(sockaddr_in& address) noexcept {
  return reinterpret_cast<sockaddr*>(&address);
}

// poll() on one descriptor for Events, restarted after a signal with the
// time left; the poll result (0: the time ran out).
int PollFor(int fd, short events, int32_t timeout) {
  const uint32_t start = Environment().GetTickCount();
  for (;;) {
    pollfd entry{fd, events, 0};
    // Any negative timeout becomes -1, a wait without end, and then skips the time arithmetic
    // below. poll also reports error and hang-up states that were not asked for, so a positive
    // result can mean a failed socket as well as a ready one.
    const int result = ::poll(&entry, 1, timeout < 0 ? -1 : timeout);
    if (result >= 0 || errno != EINTR) return result;
    if (timeout >= 0) {
      const uint32_t spent = TCVLEnvironment::CalcElapsedTime(start, Environment().GetTickCount());
      if (spent >= static_cast<uint32_t>(timeout)) return 0;
      timeout -= static_cast<int32_t>(spent);
    }
  }
}

// The first IPv4 address of a host name; the resolver's error code when it
// has none (0 on success).
int ResolveName(std::u16string_view name, in_addr& address) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Without a socket type the resolver would list the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int result = ::getaddrinfo(UTF16ToUTF8(name).c_str(), nullptr, &hints, &found);
  if (result != 0) return result;
  // Stays in force when the list holds no usable IPv4 entry, so the caller gets an error and not
  // an address that was never filled in.
  int answer = EAI_NONAME;
  for (const addrinfo* entry = found; entry; entry = entry->ai_next)
    if (entry->ai_family == AF_INET && entry->ai_addr) {
      sockaddr_in inet{};
      std::memcpy(&inet, entry->ai_addr, sizeof(inet));
      address = inet.sin_addr;
      answer = 0;
      break;
    }
  ::freeaddrinfo(found);
  return answer;
}

std::u16string DottedAddress(const in_addr& address) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &address, text, sizeof(text));
  return UTF8ToUTF16(text);
}

}  // namespace

// Only formats and throws. It has no wrapper to update, so members that call it set FLastErrorCode
// first.
void RaiseSocketError(int32_t ErrorCode, std::u16string_view Api) {
  throw ECVLSocketException(
      FormatString(u"Socket error: %s (%s), on API '%s'",
                   {Environment().ErrorMessage(ErrorCode), IntToString(ErrorCode), Api}));
}

// ---------------------------------------------------------------------------
// TCVLSocketWrapper

TCVLSocketWrapper::TCVLSocketWrapper(int32_t ASocket)
    : FSocketHandle(ASocket),
      FConnected(ASocket != -1),
      FSocketSection(std::make_unique<TCVLCriticalSection>()) {
  // FAddr holds only the address family from here on: the address of a wrapped socket is not read
  // back into it. The address getters ask the system instead.
  ResetAddress();
}

TCVLSocketWrapper::~TCVLSocketWrapper() {
  // The handlers go first, because the disconnect below fires seDisconnect and a handler must not
  // be called with an object that is being destroyed.
  FOnSocketEvent = nullptr;
  FOnErrorEvent = nullptr;
  DisconnectQuietly();
}

void TCVLSocketWrapper::ResetAddress() noexcept {
  FAddr = sockaddr_in{};
  FAddr.sin_family = AF_INET;
}

void TCVLSocketWrapper::Lock() noexcept {
  FSocketSection->Enter();
}

void TCVLSocketWrapper::Unlock() noexcept {
  FSocketSection->Leave();
}

void TCVLSocketWrapper::RaiseLastSocketError(std::u16string_view Api) {
  // errno is saved before the message is built, as later calls may change it. For the same reason
  // this must directly follow the failing call.
  FLastErrorCode = errno;
  RaiseSocketError(FLastErrorCode, Api);
}

// The first non-empty source wins: Name, then Address, then the any-address, which only a listen
// accepts. With both a Name and an Address given, the Address is not looked at, even if the Name
// fails to resolve.
void TCVLSocketWrapper::PrepareAddress(std::u16string_view Name, std::u16string_view Address,
                                       std::u16string_view Service, int32_t Port, bool AddressRequired) {
  ResetAddress();
  if (!Name.empty()) {
    in_addr address{};
    // The resolver has its own error numbers, separate from errno. That is why the message below
    // takes its text from gai_strerror and FLastErrorCode is left as it was.
    const int result = ResolveName(Name, address);
    if (result != 0) {
      // A connect must not fall back to the any-address: on this platform
      // that reaches the local machine instead of the host that was named.
      if (AddressRequired)
        throw ECVLSocketException(
            FormatString(u"Socket error: %s (%s), on API '%s'",
                         {UTF8ToUTF16(::gai_strerror(result)), IntToString(result), u"getaddrinfo"}));
      address.s_addr = htonl(INADDR_ANY);
    }
    FAddr.sin_addr = address;
  } else if (!Address.empty()) {
    if (::inet_pton(AF_INET, UTF16ToUTF8(Address).c_str(), &FAddr.sin_addr) != 1) {
      FLastErrorCode = EINVAL;
      RaiseSocketError(EINVAL, u"inet_addr");
    }
  } else if (AddressRequired) {
    throw ECVLSocketException(u"No socket address specified");
  } else {
    FAddr.sin_addr.s_addr = htonl(INADDR_ANY);
  }
  // A non-empty Service replaces Port altogether. An unknown service gives port 0 and does not
  // fall back to Port.
  const int32_t port = Service.empty() ? Port : LookupService(Service);
  // Port has to lie in 0 to 65535, since the cast keeps only the low 16 bits: 65616 would turn
  // into 80.
  FAddr.sin_port = htons(static_cast<uint16_t>(port));
}

in_addr TCVLSocketWrapper::LookupName(std::u16string_view Name) {
  in_addr address{};
  if (ResolveName(Name, address) != 0) address.s_addr = htonl(INADDR_ANY);
  return address;
}

int32_t TCVLSocketWrapper::LookupService(std::u16string_view Service) {
  servent entry{};
  servent* found = nullptr;
  // The name strings that entry points to live in this buffer, so nothing of entry may be used
  // after the function returns; only the port number leaves it.
  std::vector<char> buffer(4096);
  if (::getservbyname_r(UTF16ToUTF8(Service).c_str(), "tcp", &entry, buffer.data(), buffer.size(), &found) !=
          0 ||
      !found)
    return 0;
  // s_port is in network byte order: port 80 reads as 20480 (0x5000) on a little-endian machine,
  // and ntohs turns it back into 80.
  return ntohs(static_cast<uint16_t>(found->s_port));
}

void TCVLSocketWrapper::SetNoDelay() {
  const int on = 1;
  if (::setsockopt(GetSocketHandle(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) != 0)
    RaiseLastSocketError(u"setsockopt");
  // Reached only when the option was really set, as a failure has thrown before.
  FNoDelaySet = true;
}

void TCVLSocketWrapper::Open(std::u16string_view Name, std::u16string_view Address,
                             std::u16string_view Service, int32_t Port, int32_t Timeout, bool NoDelay) {
  // The section is held through name lookup and connect, and Connect enters it again, which works
  // because it is recursive. Timeout limits only the wait in Connect; the name lookup takes its
  // own time on top.
  SectionLock lock(*FSocketSection);
  if (GetConnected()) throw ECVLSocketException(u"Socket already open");
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    FLastErrorCode = errno;
    throw ECVLSocketException(u"Cannot create new socket");
  }
  // Stored before the guard is made, because DisconnectQuietly closes whatever FSocketHandle holds
  // and does nothing at -1. A failed open therefore also fires seDisconnect, although no
  // connection came about.
  FSocketHandle = fd;
  TCVLScopeExit closeOnFailure([&] { DisconnectQuietly(); });
  PrepareAddress(Name, Address, Service, Port, true);
  Connect(Timeout, NoDelay);
  // Released last, so that an exception from a seConnect handler closes the socket as well.
  closeOnFailure.Release();
}

// Needs a created socket in FSocketHandle and a filled FAddr, both of which Open provides. The
// connect is started in non-blocking mode so that it returns at once, and the time-out is then
// applied by waiting for the socket to become writable.
void TCVLSocketWrapper::Connect(int32_t Timeout, bool NoDelay) {
  SectionLock lock(*FSocketSection);
  const int fd = GetSocketHandle();
  Event(this, TCVLSocketEvent::seConnecting);
  // Sends use MSG_NOSIGNAL: no socket option is needed against SIGPIPE here.
  if (::fcntl(fd, F_SETFL, O_NONBLOCK) != 0) RaiseLastSocketError(u"fcntl");
  if (NoDelay) SetNoDelay();
  const int started = ::connect(fd, AsSockAddr(FAddr), sizeof(FAddr));
  // A connect refused at once (no route, a bad address) leaves nothing to
  // wait for: the socket would look writable although it never connected.
  if (started != 0 && errno != EINPROGRESS && errno != EINTR) RaiseLastSocketError(u"connect");
  // Back to blocking mode, which the plain send and receive rely on. The close-on-exec setting is
  // a descriptor flag, not a status flag, and survives this. errno may change here, so from now on
  // only the saved result in started counts.
  if (::fcntl(fd, F_SETFL, 0) != 0) RaiseLastSocketError(u"fcntl");
  if (started != 0) {
    // Both an expired wait and a failing poll end here and are reported as ETIMEDOUT.
    if (PollFor(fd, POLLOUT, Timeout) <= 0) {
      FLastErrorCode = ETIMEDOUT;
      RaiseSocketError(ETIMEDOUT, u"connect");
    }
    // A failed connect shows as writable with an error: always read it.
    int error = 0;
    socklen_t length = sizeof(error);
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) RaiseLastSocketError(u"getsockopt");
    if (error != 0) {
      // The error comes from SO_ERROR and not from errno, so RaiseLastSocketError would report the
      // wrong code here.
      FLastErrorCode = error;
      RaiseSocketError(error, u"connect");
    }
  }
  // Set before the event, so a seConnect handler already sees a connected socket and can transfer.
  FConnected = true;
  Event(this, TCVLSocketEvent::seConnect);
}

void TCVLSocketWrapper::Listen(std::u16string_view Name, std::u16string_view Address,
                               std::u16string_view Service, int32_t Port, bool NoDelay) {
  SectionLock lock(*FSocketSection);
  if (GetConnected()) throw ECVLSocketException(u"Cannot listen on an open socket");
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    FLastErrorCode = errno;
    throw ECVLSocketException(u"Cannot create new socket");
  }
  FSocketHandle = fd;
  TCVLScopeExit closeOnFailure([&] { DisconnectQuietly(); });
  // Not required here: without a name and an address the socket listens on all local IPv4
  // interfaces.
  PrepareAddress(Name, Address, Service, Port, false);
  // A restarted server binds at once although connections of its previous
  // run still linger.
  const int on = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0) RaiseLastSocketError(u"setsockopt");
  if (::bind(fd, AsSockAddr(FAddr), sizeof(FAddr)) != 0) RaiseLastSocketError(u"bind");
  if (::fcntl(fd, F_SETFL, 0) != 0) RaiseLastSocketError(u"fcntl");
  if (NoDelay) SetNoDelay();
  // Fired after the bind but before the socket takes connections, so an exception from the handler
  // keeps the listening from starting.
  Event(this, TCVLSocketEvent::seListen);
  if (::listen(fd, kListenBacklog) != 0) RaiseLastSocketError(u"listen");
  // For a listening socket this means listening, not that there is a peer. It makes a further Open
  // or Listen fail until Disconnect.
  FConnected = true;
  closeOnFailure.Release();
}

void TCVLSocketWrapper::Accept() {}

void TCVLSocketWrapper::Disconnect() {
  SectionLock lock(*FSocketSection);
  // Makes a repeated call harmless: the first one left -1 behind, and no second event is fired.
  if (GetSocketHandle() == -1) return;
  // The descriptor is closed whatever the event handler does.
  TCVLScopeExit close([&] {
    int shutdownError = 0;
    int closeError = 0;
    {
      // Swapping the handle to -1 and closing it form one step for ShutdownOnly. Otherwise that
      // method could read the number, see it closed and reused by the system, and shut down an
      // unrelated connection.
      std::lock_guard<std::mutex> handle(FHandleMutex);
      const int fd = FSocketHandle.exchange(-1);
      // A connection that is already down (reset by the peer, never
      // connected) has nothing left to shut down.
      if (::shutdown(fd, SHUT_RDWR) != 0 && errno != ENOTCONN) shutdownError = errno;
      // On Linux the descriptor is already released when close reports EINTR. It is neither an
      // error nor a reason to close again, which could hit a descriptor another thread has just
      // received.
      if (::close(fd) != 0 && errno != EINTR) closeError = errno;
    }
    // The state is reset before any error is raised, so the wrapper can be opened again even after
    // a failed disconnect.
    ResetAddress();
    FConnected = false;
    // When both calls failed, the shutdown error is the one raised.
    if (shutdownError != 0) {
      FLastErrorCode = shutdownError;
      RaiseSocketError(shutdownError, u"shutdown");
    }
    if (closeError != 0) {
      FLastErrorCode = closeError;
      RaiseSocketError(closeError, u"closesocket");
    }
  });
  // The handler runs while the descriptor is still open, so it can still ask for addresses and
  // ports.
  Event(this, TCVLSocketEvent::seDisconnect);
}

void TCVLSocketWrapper::ShutdownOnly() noexcept {
  // Takes the handle mutex and not the section: a blocked receive holds the section for as long as
  // it waits, so entering it here would wait for the very call this should end. The descriptor
  // stays open and FConnected stays set until Disconnect runs.
  std::lock_guard<std::mutex> handle(FHandleMutex);
  const int fd = GetSocketHandle();
  if (fd != -1) ::shutdown(fd, SHUT_RDWR);
}

void TCVLSocketWrapper::LimitSendBuffer(int32_t Bytes) noexcept {
  const int fd = GetSocketHandle();
  if (fd == -1 || Bytes <= 0) return;
  const int size = Bytes;
  // Without the limit the system grows the buffer as it sees fit (megabytes
  // on a fast link); a failure leaves it so.
  (void)::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
}

int32_t TCVLSocketWrapper::GetUnsentBytes() noexcept {
  const int fd = GetSocketHandle();
  int pending = 0;
  // SIOCOUTQ counts what the peer's TCP has not acknowledged; acknowledged bytes may still be
  // unread by the program at the other end.
  if (fd == -1 || ::ioctl(fd, SIOCOUTQ, &pending) != 0) return 0;
  return std::max(pending, 0);
}

void TCVLSocketWrapper::DisconnectQuietly() noexcept {
  try {
    // The qualified name bypasses virtual dispatch, so a failed open, listen or transfer closes
    // just this socket and does not run a descendant's override.
    TCVLSocketWrapper::Disconnect();
  } catch (...) {  // NOLINT(bugprone-empty-catch): a failure is already on its way, or the object goes
  }
}

void TCVLSocketWrapper::Event(TCVLSocketWrapper* Socket, TCVLSocketEvent SocketEvent) {
  if (FOnSocketEvent) FOnSocketEvent(this, Socket, SocketEvent);
}

void TCVLSocketWrapper::Error(TCVLSocketWrapper* Socket, TCVLSocketError ErrorType, int32_t& ErrorCode) {
  if (FOnErrorEvent) FOnErrorEvent(this, Socket, ErrorType, ErrorCode);
}

void TCVLSocketWrapper::TransferError(TCVLSocketError ErrorType, std::u16string_view Api) {
  // Taken first, since the handler and the disconnect can change errno. The handler gets the local
  // copy by reference; if it sets 0, this method returns normally and the transfer reports 0
  // bytes.
  int32_t code = errno;
  FLastErrorCode = code;
  Error(this, ErrorType, code);
  DisconnectQuietly();  // the transfer's error is the one to report
  if (code != 0) RaiseSocketError(code, Api);
}

int32_t TCVLSocketWrapper::SendStream(TCVLMemoryStream& Stream, int32_t Count) {
  return Send(Stream, Count, 0);
}

int32_t TCVLSocketWrapper::TrySendStream(TCVLMemoryStream& Stream, int32_t Count) {
  return Send(Stream, Count, MSG_DONTWAIT);
}

int32_t TCVLSocketWrapper::Send(TCVLMemoryStream& Stream, int32_t Count, int Flags) {
  SectionLock lock(*FSocketSection);
  if (!GetConnected() || GetSocketHandle() == -1) return 0;
  const int32_t position = Stream.GetPosition32();
  // Never past what the stream holds.
  const int32_t count = std::max(0, std::min(Count, Stream.GetAvailable()));
  if (count == 0) return 0;
  ssize_t sent;
  do {
    sent = ::send(GetSocketHandle(), Stream.GetMemory() + position, static_cast<size_t>(count),
                  MSG_NOSIGNAL | Flags);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) {
    // A full buffer is no failure for a send that must not wait: the connection stays up, and -1
    // sets it apart from the 0 of an unconnected socket.
    if ((Flags & MSG_DONTWAIT) != 0 && errno == EAGAIN) return -1;  // EWOULDBLOCK is the same here
    TransferError(TCVLSocketError::eeSend, u"send");
    return 0;
  }
  // The system may take less than was offered. If 150 of 200 bytes went, the position moves by 150
  // and the next call continues with the remaining 50.
  Stream.SetPosition32(position + static_cast<int32_t>(sent));
  return static_cast<int32_t>(sent);
}

int32_t TCVLSocketWrapper::ReceiveStream(TCVLMemoryStream& Stream, int32_t Count) {
  return Receive(Stream, Count, 0);
}

int32_t TCVLSocketWrapper::TryReceiveStream(TCVLMemoryStream& Stream, int32_t Count) {
  return Receive(Stream, Count, MSG_DONTWAIT);
}

int32_t TCVLSocketWrapper::Receive(TCVLMemoryStream& Stream, int32_t Count, int Flags) {
  SectionLock lock(*FSocketSection);
  // A Count of 0 or less also returns 0, so a caller that reads 0 as the end of the connection has
  // to ask for at least one byte.
  if (!GetConnected() || GetSocketHandle() == -1 || Count <= 0) return 0;
  const int32_t position = Stream.GetPosition32();
  // Room is made before GetMemory is called below, so recv writes into the memory the stream has
  // after growing.
  Stream.CheckWrite(Count);
  ssize_t received;
  do {
    received = ::recv(GetSocketHandle(), Stream.GetMemory() + position, static_cast<size_t>(Count), Flags);
  } while (received < 0 && errno == EINTR);
  if (received < 0 && (Flags & MSG_DONTWAIT) != 0 && errno == EAGAIN) {
    return -1;  // nothing yet; the position stays
  }
  if (received < 0) {
    TransferError(TCVLSocketError::eeReceive, u"recv");
    return 0;
  }
  // Advances only by what came: from position 100, a Count of 4096 with 1000 bytes received leads
  // to position 1100. A closed peer gives 0 and leaves the position, and the wrapper stays
  // connected until someone disconnects it.
  Stream.SetPosition32(position + static_cast<int32_t>(received));
  return static_cast<int32_t>(received);
}

bool TCVLSocketWrapper::WaitForData(int32_t Timeout) {
  // Waits without entering the section, so other threads can send or disconnect in the meantime. A
  // failing poll counts as not ready.
  const int fd = GetSocketHandle();
  if (fd == -1) return false;
  return PollFor(fd, POLLIN, Timeout) > 0;
}

bool TCVLSocketWrapper::WaitForWrite(int32_t Timeout) {
  const int fd = GetSocketHandle();
  if (fd == -1) return false;
  return PollFor(fd, POLLOUT, Timeout) > 0;
}

bool TCVLSocketWrapper::GetPeerGone() noexcept {
  const int fd = GetSocketHandle();
  if (fd == -1) return true;
  // Only POLLRDHUP has to be requested; poll reports the other three states tested below unasked.
  pollfd entry{fd, POLLRDHUP, 0};
  if (::poll(&entry, 1, 0) <= 0) return false;
  return (entry.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// ---- Addresses -------------------------------------------------------------

sockaddr_in TCVLSocketWrapper::SocketName(bool Peer) {
  sockaddr_in address{};
  socklen_t length = sizeof(address);
  if (Peer) {
    if (::getpeername(GetSocketHandle(), AsSockAddr(address), &length) != 0)
      RaiseLastSocketError(u"getpeername");
  } else if (::getsockname(GetSocketHandle(), AsSockAddr(address), &length) != 0) {
    RaiseLastSocketError(u"getsockname");
  }
  return address;
}

std::u16string TCVLSocketWrapper::GetLocalHost() {
  SectionLock lock(*FSocketSection);
  if (GetSocketHandle() == -1) return {};
  // One byte less than the array is offered to gethostname, so the zero fill always leaves a
  // terminator.
  char name[256] = {};
  if (::gethostname(name, sizeof(name) - 1) != 0) RaiseLastSocketError(u"gethostname");
  return UTF8ToUTF16(name);
}

std::u16string TCVLSocketWrapper::GetLocalAddress() {
  SectionLock lock(*FSocketSection);
  if (GetSocketHandle() == -1) return {};
  return DottedAddress(SocketName(false).sin_addr);
}

int32_t TCVLSocketWrapper::GetLocalPort() {
  SectionLock lock(*FSocketSection);
  if (GetSocketHandle() == -1) return 0;
  // Asks the system and not FAddr, so after listening on port 0 this gives the port the system
  // picked.
  return ntohs(SocketName(false).sin_port);
}

std::u16string TCVLSocketWrapper::GetRemoteHost() {
  SectionLock lock(*FSocketSection);
  if (GetSocketHandle() == -1) return {};
  sockaddr_in address = SocketName(true);
  char host[NI_MAXHOST] = {};
  // NI_NAMEREQD makes an address without a name fail, giving an empty result where the dotted
  // address would otherwise come back. A failing peer query, by contrast, raises in SocketName.
  if (::getnameinfo(AsSockAddr(address), sizeof(address), host, sizeof(host), nullptr, 0, NI_NAMEREQD) != 0)
    return {};
  return UTF8ToUTF16(host);
}

std::u16string TCVLSocketWrapper::GetRemoteAddress() {
  SectionLock lock(*FSocketSection);
  if (GetSocketHandle() == -1) return {};
  // A listening socket has a handle but no peer, so here getpeername fails and the call raises;
  // only a wrapper without a socket gives the empty result.
  return DottedAddress(SocketName(true).sin_addr);
}

int32_t TCVLSocketWrapper::GetRemotePort() {
  SectionLock lock(*FSocketSection);
  if (GetSocketHandle() == -1) return 0;
  return ntohs(SocketName(true).sin_port);
}

// ---------------------------------------------------------------------------
// TCVLServerClientSocketWrapper

TCVLServerClientSocketWrapper::TCVLServerClientSocketWrapper(int32_t ASocket,
                                                             TCVLServerSocketWrapper* ServerSocketWrapper)
    : TCVLSocketWrapper(ASocket), FServerSocketWrapper(ServerSocketWrapper) {}

}  // namespace cvl
