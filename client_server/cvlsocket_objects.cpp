// The client and server socket objects: settings, opening and closing, and
// the events of their wrappers.
#include "client_server/cvlsocket.h"

namespace cvl {

// ---------------------------------------------------------------------------
// TCVLCustomSocket

void TCVLCustomSocket::CheckNotOpen() const {
  // FOpened follows the wrapper's events rather than its socket: it turns true on seConnect or
  // seListen and false on seDisconnect, so settings can still be changed until one of the first
  // two arrives.
  if (FOpened) throw ECVLSocketException(u"Cannot perform this operation when the socket is open");
}

// The equality test comes before the open check, so assigning the current value again is harmless
// on an open socket; only a real change throws. The other setters keep this order.
void TCVLCustomSocket::SetAddress(std::u16string_view value) {
  if (value == FAddress) return;
  CheckNotOpen();
  FAddress = value;
}

void TCVLCustomSocket::SetPort(int32_t value) {
  if (value == FPort) return;
  CheckNotOpen();
  FPort = value;
}

void TCVLCustomSocket::SetService(std::u16string_view value) {
  if (value == FService) return;
  CheckNotOpen();
  FService = value;
}

// Both handlers capture this as a plain pointer, so they must be cleared before this object goes;
// the destructors of the client and server sockets do that.
void TCVLCustomSocket::Attach(TCVLSocketWrapper& Wrapper) {
  Wrapper.SetOnSocketEvent([this](TCVLBaseObject*, TCVLSocketWrapper* Socket, TCVLSocketEvent SocketEvent) {
    Event(Socket, SocketEvent);
  });
  // ErrorCode is passed on by reference, so a change made by the FOnError handler reaches the
  // wrapper that raised the error.
  Wrapper.SetOnErrorEvent([this](TCVLBaseObject*, TCVLSocketWrapper* Socket, TCVLSocketError ErrorType,
                                 int32_t& ErrorCode) { Error(Socket, ErrorType, ErrorCode); });
}

// FOpened is updated before the user's handler runs, so a disconnect handler can already change
// settings, while a connect or listen handler cannot. Connecting and accepting leave the state
// alone; for seAccept, Socket is the accepted connection's wrapper, not the listening one.
void TCVLCustomSocket::Event(TCVLSocketWrapper* Socket, TCVLSocketEvent SocketEvent) {
  switch (SocketEvent) {
    case TCVLSocketEvent::seConnecting:
      if (FOnConnecting) FOnConnecting(this, Socket);
      break;
    case TCVLSocketEvent::seConnect:
      FOpened = true;
      if (FOnConnect) FOnConnect(this, Socket);
      break;
    case TCVLSocketEvent::seDisconnect:
      FOpened = false;
      if (FOnDisconnect) FOnDisconnect(this, Socket);
      break;
    case TCVLSocketEvent::seListen:
      FOpened = true;
      if (FOnListen) FOnListen(this, Socket);
      break;
    case TCVLSocketEvent::seAccept:
      if (FOnAccept) FOnAccept(this, Socket);
      break;
  }
}

void TCVLCustomSocket::Error(TCVLSocketWrapper* Socket, TCVLSocketError ErrorType, int32_t& ErrorCode) {
  if (FOnError) FOnError(this, Socket, ErrorType, ErrorCode);
}

// ---------------------------------------------------------------------------
// TCVLClientSocket

TCVLClientSocket::TCVLClientSocket() : FClientSocketWrapper(std::make_unique<TCVLClientSocketWrapper>(-1)) {
  Attach(*FClientSocketWrapper);
}

TCVLClientSocket::~TCVLClientSocket() {
  // The wrapper is destroyed only after this body, so clearing the handlers first keeps its
  // teardown from calling into a half-destroyed object. Destroying an open socket therefore raises
  // no FOnDisconnect.
  FClientSocketWrapper->SetOnSocketEvent(nullptr);
  FClientSocketWrapper->SetOnErrorEvent(nullptr);
}

void TCVLClientSocket::SetHost(std::u16string_view value) {
  if (value == FHost) return;
  CheckNotOpen();
  FHost = value;
}

void TCVLClientSocket::SetConnectTimeout(int32_t value) {
  if (value == FConnectTimeout) return;
  CheckNotOpen();
  FConnectTimeout = value;
}

void TCVLClientSocket::DoOpen(bool Value, bool NoDelay) {
  // The wrapper's own connected state decides here, not FOpened, so opening twice or closing a
  // closed socket does nothing.
  if (FClientSocketWrapper->GetConnected() == Value) return;
  if (Value)
    FClientSocketWrapper->Open(FHost, FAddress, FService, FPort, FConnectTimeout, NoDelay);
  else
    FClientSocketWrapper->Disconnect();
}

// ---------------------------------------------------------------------------
// TCVLServerSocket

TCVLServerSocket::TCVLServerSocket() : FServerSocketWrapper(std::make_unique<TCVLServerSocketWrapper>(-1)) {
  // A client thread that finishes a connection goes back to the idle stack only while that holds
  // fewer threads than this; otherwise it ends and frees itself.
  FServerSocketWrapper->SetThreadCacheSize(kServerThreadCacheSize);
  Attach(*FServerSocketWrapper);
}

TCVLServerSocket::~TCVLServerSocket() {
  FServerSocketWrapper->SetOnSocketEvent(nullptr);
  FServerSocketWrapper->SetOnErrorEvent(nullptr);
}

// The limit is stored in the wrapper alone. Its Listen sizes the thread registry from it, so a
// change made while listening would not reach the existing registry.
void TCVLServerSocket::SetMaxNumThreads(int32_t value) {
  if (value == FServerSocketWrapper->GetMaxNumThreads()) return;
  CheckNotOpen();
  FServerSocketWrapper->SetMaxNumThreads(value);
}

void TCVLServerSocket::DoOpen(bool Value, bool NoDelay) {
  if (FServerSocketWrapper->GetConnected() == Value) return;
  // Listen also starts the accept thread; Disconnect ends that thread first, then waits until the
  // client threads are gone, so closing can block while a connection is still being served.
  if (Value)
    FServerSocketWrapper->Listen(FHost, FAddress, FService, FPort, NoDelay);
  else
    FServerSocketWrapper->Disconnect();
}

}  // namespace cvl
