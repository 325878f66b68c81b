// The server thread's session requests: connect and reconnect with their
// refusals, login and logout, row-lock parameters, and the server's name,
// description and clock.
#include <chrono>
#include <thread>

#include "client_server/cvlserver.h"
#include "foundation/cvlclock.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlnumtext.h"
#include "storage/cvlsessionmgr.h"

namespace cvl {

namespace {

constexpr char16_t kEncryptedRequired[] = u"An encrypted connection is required";
constexpr char16_t kAddressBlocked[] = u"The IP address %s is blocked";
constexpr char16_t kLoginNotAllowed[] = u"Login not allowed";

[[noreturn]] void LoginError(const std::u16string& Text) {
  throw ECVLException(kErrorLoginFailed, FormatString(u"Login failed (%s)", {Text}));
}

TCVLRowLockProtocol ReadRowLockProtocol(TCVLCommsMemoryStream& Stream) {
  const uint8_t value = Stream.ReadByte();
  if (value > static_cast<uint8_t>(TCVLRowLockProtocol::rpOptimistic))
    throw ECVLException(kErrorInvalidRequest, u"An invalid or unknown request was sent to the server");
  return static_cast<TCVLRowLockProtocol>(value);
}

}  // namespace

void ReadConnectSessionFields(TCVLCommsMemoryStream& Stream, Currency ClientVersion,
                              TCVLSessionManager& Session) {
  Session.SetKeepTablesOpen(Stream.ReadBoolean());
  Session.SetRowLockProtocol(ReadRowLockProtocol(Stream));
  Session.SetRowLockRetries(Stream.ReadInteger());
  Session.SetRowLockWait(Stream.ReadInteger());
  Session.SetDetectRowChanges(Stream.ReadBoolean());
  Session.SetFlushWrites(Stream.ReadBoolean());
  Session.SetProgressInterval(Stream.ReadLongWord());
  if (ClientVersion >= kVersionODBC) Session.SetODBCVersion(Stream.ReadInteger());
  if (ClientVersion >= kVersionReservedFlag) Stream.ReadBoolean();
  if (ClientVersion >= kVersionCacheSizes) {
    Session.SetStatementCacheSize(Stream.ReadInteger());
    Session.SetProcedureCacheSize(Stream.ReadInteger());
  }
}

// ---- Connect and reconnect -------------------------------------------------

bool TCVLServerThread::RefuseConnection(TCVLCommsRequest& Request, int32_t FunctionCode) {
  int32_t code = 0;
  std::u16string message;
  if (FEngineManager.GetEncryptedOnly() && !FClientEncrypted) {
    code = kErrorEncryptedRequired;
    message = kEncryptedRequired;
  } else if (!FEngineManager.CheckAddress(FClientAddress)) {
    code = kErrorAddressBlocked;
    message = FormatString(kAddressBlocked, {FClientAddress});
  } else {
    return false;
  }
  FEngineManager.LogServerEvent(kServerLogError, FunctionCode, code, message);
  WriteErrorReply(Request, code, message, 0, 0);
  return true;
}

bool TCVLServerThread::DoConnect(TCVLCommsRequest& Request) {
  try {
    TCVLCommsMemoryStream& in = Request.GetReadStream();
    FClientVersion = in.ReadCurrency();
    FClientBuild = in.ReadInteger();
    in.ReadString(FClientType, false, 0);
    FClientEncrypted = in.ReadBoolean();
    in.ReadString(FClientProcessName, false, 0);
    in.ReadString(FClientName, false, 0);
    in.ReadString(FClientDescription, false, 0);
    FClientThreadID = in.ReadInteger();
    FClientUniqueID.clear();
    if (FEngineManager.GetTracing()) FCommsManager->TraceRequest(Request, std::u16string());
    FCommsManager->SetEncrypted(FClientEncrypted);
    if (RefuseConnection(Request, kRequestConnect)) return false;
    // A second connect on a connection leaves its first session behind
    // detached, as the end of the connection would.
    if (FSessionHandle != 0) {
      FEngineManager.DisconnectServerSession(FSessionHandle);
      FSessionHandle = 0;
      FSessionLoggedIn = false;
    }
    TCVLSessionManager* session = FEngineManager.ConnectServerSession(Request, *this);
    TCVLScopeExit unlock([&] { session->Unlock(); });
    FSessionHandle = session->GetHandle();
    FSessionLoggedIn = false;
    ApplyFrameLimits(false);
    FTraceReplyInfo = u"Handle: " + IntToString(FSessionHandle);
    Request.StartWriting(kReplySuccess);
    TCVLCommsMemoryStream& out = Request.GetWriteStream();
    out.WriteCurrency(kEngineVersion);
    out.WriteInteger(kEngineBuild);
    out.WriteString(kEngineClientServerType, 0, false, 0);
    out.WriteInteger(FSessionHandle);
    // The login frames of this connection are keyed with the identifier
    // the client is told here (a client too old to be told keeps the
    // communications key alone).
    if (FClientVersion >= kVersionUniqueID) {
      out.WriteString(session->GetUniqueID(), 0, false, 0);
      FCommsManager->SetLoginSalt(session->GetUniqueID());
    }
    return true;
  } catch (const std::exception& e) {
    FEngineManager.HandleServerException(e, kRequestConnect);
    HandleException(Request, e, nullptr);
    return false;
  }
}

bool TCVLServerThread::DoReconnect(TCVLCommsRequest& Request) {
  int32_t handle = 0;
  try {
    TCVLCommsMemoryStream& in = Request.GetReadStream();
    FClientVersion = in.ReadCurrency();
    FClientBuild = in.ReadInteger();
    in.ReadString(FClientType, false, 0);
    FClientEncrypted = in.ReadBoolean();
    in.ReadString(FClientProcessName, false, 0);
    in.ReadString(FClientName, false, 0);
    FClientThreadID = in.ReadInteger();
    handle = in.ReadInteger();
    FClientUniqueID.clear();
    if (FClientVersion >= kVersionUniqueID) in.ReadString(FClientUniqueID, false, 0);
    if (FEngineManager.GetTracing()) FCommsManager->TraceRequest(Request, std::u16string());
    FCommsManager->SetEncrypted(FClientEncrypted);
    if (RefuseConnection(Request, kRequestReconnect)) return false;
    // A session is taken up again only by the client that knows its unique
    // identifier: a handle alone is easily guessed.
    bool loggedIn = false;
    if (!FClientProcessName.empty() && FClientThreadID != 0 && !FClientUniqueID.empty() &&
        FEngineManager.ReconnectServerSession(*this, handle, loggedIn)) {
      FSessionHandle = handle;
      FSessionLoggedIn = loggedIn;
      ApplyFrameLimits(loggedIn);
      FCommsManager->SetLoginSalt(FClientUniqueID);
      Request.StartWriting(kReplySuccess);
      return true;
    }
    const std::u16string handleText = IntToString(handle);
    FEngineManager.LogServerEvent(
        kServerLogError, kRequestReconnect, kErrorSessionNotPresent,
        FormatString(u"The session ID %s is no longer present on the server (Session Data: %s/%s)",
                     {handleText, FClientName, FClientProcessName}));
    WriteErrorReply(Request, kErrorSessionNotPresent,
                    FormatString(u"The session ID %s is no longer present on the server", {handleText}), 0,
                    0);
    return false;
  } catch (const std::exception& e) {
    FEngineManager.HandleServerException(e, kRequestReconnect);
    HandleException(Request, e, nullptr);
    return false;
  }
}

// ---- Login and logout ---------------------------------------------------------

bool TCVLServerThread::ReadLoginField(TCVLCommsMemoryStream& Stream, std::u16string& Value) {
  const int64_t start = Stream.GetPosition();
  if (Stream.GetSize() - start < 4) return false;
  const int32_t length = Stream.ReadInteger();
  if (length < 0 || length > kMaxLoginFieldLength) return false;
  Stream.SetPosition(start);
  Stream.ReadString(Value, false, 0);
  return true;
}

void TCVLServerThread::DoLogin(TCVLCommsRequest& Request, TCVLSessionManager& Session) {
  // The trace carries nothing of the body: it holds the password.
  if (FEngineManager.GetTracing()) FCommsManager->TraceRequest(Request, std::u16string());
  // Every wrong password counts on the connection, the request's own and
  // each one the client answers the login callback with: each is logged
  // (without the password), answered after a pause, and the third ends the
  // connection. A guess is pending while credentials given are being
  // checked: the session asks the callback again only after one failed.
  //
  // Across connections the owner's login guard counts the wrong passwords
  // by user name and address; while it delays either, an attempt is refused
  // (logged and counted on the connection as a failure) before its password
  // is checked.
  bool guessPending = false;
  bool failureCounted = false;
  std::u16string guessUser;
  TCVLLoginGuard& guard = FEngineManager.GetLoginGuard();
  const auto failed = [&](int32_t Code, const std::u16string& Text) {
    failureCounted = true;
    const std::u16string client =
        guessUser.empty() ? FClientAddress : FClientAddress + u", user " + guessUser;
    FEngineManager.LogServerEvent(kServerLogError, kRequestLogin, Code,
                                  FormatString(u"%s (client address %s)", {Text, client}));
    if (++FFailedLogins >= kMaxFailedLogins) FCloseAfterSend = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(kFailedLoginDelay));
  };
  const auto refuseWhileDelayed = [&] {
    const int64_t wait = guard.GetWait(guessUser, FClientAddress);
    if (wait <= 0) return;
    const std::u16string text = FormatString(
        u"Login failed (Too many failed logins for this user name or from this address: try "
        u"again in %s seconds)",
        {IntToString((wait + 999) / 1000)});
    failed(kErrorLoginFailed, text);
    throw ECVLException(kErrorLoginFailed, text);
  };
  try {
    TCVLCommsMemoryStream& in = Request.GetReadStream();
    std::u16string userName;
    std::u16string password;
    const bool readable = ReadLoginField(in, userName) && ReadLoginField(in, password);
    if (readable) {
      guessUser = userName;
      refuseWhileDelayed();
    }
    if (!readable ||
        !FEngineManager.DoSessionManagerLoginEvent(userName, password, FClientProcessName, FClientThreadID,
                                                   FClientVersion, FClientBuild))
      LoginError(kLoginNotAllowed);
    guessPending = !userName.empty() && !password.empty();
    // The callback serves this login only: the session may later be taken up
    // by another connection's thread.
    Session.SetOnLogin([&](bool& Handled, std::u16string& User, std::u16string& Pass, bool& Continue) {
      if (guessPending) {
        guessPending = false;
        guard.Failed(guessUser, FClientAddress);
        failed(kErrorLoginFailed, u"Login failed (The user name or password is incorrect)");
        if (FCloseAfterSend) LoginError(u"The maximum number of login attempts has been exceeded");
      }
      DoHandledLogin(Handled, User, Pass, Continue);
      if (Handled && Continue) {
        guessUser = User;
        refuseWhileDelayed();
      }
      guessPending = Handled && Continue;
    });
    TCVLScopeExit uninstall([&] { Session.SetOnLogin(nullptr); });
    Session.Login(userName, password);
    guard.Succeeded(guessUser);
    FSessionLoggedIn = true;
    FFailedLogins = 0;
    ApplyFrameLimits(true);
    Request.StartWriting(kReplySuccess);
  } catch (const std::exception& e) {
    // A failure whose wrong password was counted already (the client gave
    // up at the callback, or the limit was reached there) is not counted
    // again. Only a refused login counts with the guard (a wrong password,
    // an unknown user): a login that fails for the server's own reason (a
    // lock or configuration slot it could not get) says nothing of the
    // password, and counting it would lock the right one out.
    if (guessPending || !failureCounted) {
      const auto* engine = dynamic_cast<const ECVLException*>(&e);
      if (guessPending && engine != nullptr && engine->GetErrorCode() == kErrorLoginFailed)
        guard.Failed(guessUser, FClientAddress);
      const auto* general = dynamic_cast<const Exception*>(&e);
      failed(engine != nullptr ? engine->GetErrorCode() : kReplyGeneralError,
             general != nullptr ? general->GetMessage() : u"");
    }
    throw;
  }
}

void TCVLServerThread::DoLogout(TCVLCommsRequest& Request, TCVLSessionManager& Session) {
  if (FEngineManager.GetTracing()) FCommsManager->TraceRequest(Request, std::u16string());
  FEngineManager.LogoutServerSession(Session);
  FSessionGone = true;
  FSessionHandle = 0;
  FSessionLoggedIn = false;
  ApplyFrameLimits(false);
}

void TCVLServerThread::DoRowLockParams(TCVLCommsRequest& Request, TCVLSessionManager& Session) {
  TCVLCommsMemoryStream& in = Request.GetReadStream();
  const TCVLRowLockProtocol protocol = ReadRowLockProtocol(in);
  const int32_t retries = in.ReadInteger();
  const int32_t wait = in.ReadInteger();
  const bool detect = in.ReadBoolean();
  Session.SetRowLockProtocol(protocol);
  Session.SetRowLockRetries(retries);
  Session.SetRowLockWait(wait);
  Session.SetDetectRowChanges(detect);
  Request.StartWriting(kReplySuccess);
}

// ---- Server information ------------------------------------------------------------

void TCVLServerThread::DoServerName(TCVLCommsRequest& Request) {
  const std::u16string name = FEngineManager.GetServerName();
  Request.StartWriting(kReplySuccess);
  Request.GetWriteStream().WriteString(name, 0, false, 0);
}

void TCVLServerThread::DoServerDescription(TCVLCommsRequest& Request) {
  const std::u16string description = FEngineManager.GetServerDescription();
  Request.StartWriting(kReplySuccess);
  Request.GetWriteStream().WriteString(description, 0, false, 0);
}

void TCVLServerThread::DoDateTime(TCVLCommsRequest& Request) {
  Request.StartWriting(kReplySuccess);
  Request.GetWriteStream().WriteDouble(TimeStampToNativeDateTime(CurrentTimeStamp(false)));
}

void TCVLServerThread::DoUTCDateTime(TCVLCommsRequest& Request) {
  Request.StartWriting(kReplySuccess);
  Request.GetWriteStream().WriteDouble(TimeStampToNativeDateTime(CurrentTimeStamp(true)));
}

bool TCVLServerThread::HandleSessionRequest(TCVLCommsRequest& Request, TCVLSessionManager& Session) {
  switch (FClientRequestCode) {
    case kRequestLogin:
      DoLogin(Request, Session);
      return true;
    case kRequestLogout:
      DoLogout(Request, Session);
      return true;
    case kRequestRowLockParams:
      DoRowLockParams(Request, Session);
      return true;
    case kRequestServerName:
      DoServerName(Request);
      return true;
    case kRequestServerDescription:
      DoServerDescription(Request);
      return true;
    case kRequestDateTime:
      DoDateTime(Request);
      return true;
    case kRequestUTCDateTime:
      DoUTCDateTime(Request);
      return true;
    default:
      return false;
  }
}

}  // namespace cvl
