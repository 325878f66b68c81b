// The engine instance's side that meets the session components: its
// creation and end, the stop that disconnects them, the session registry and
// the component layer's default engine and session.
#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>

#include "client_server/cvlmixed.h"
#include "components/cvlcomperrors.h"
#include "components/cvlengine.h"
#include "components/cvlsession.h"
#include "components/framework/dberrors.h"
#include "config/cvlconfigroot.h"
#include "foundation/cvlstring.h"
#include "storage/cvlenginemgr.h"

namespace cvl {

namespace {

// The layer's own engine and session components, freed at the program's end
// (the session first).
struct TComponentLayer {
  std::unique_ptr<TCVLEngine> Engine;
  std::unique_ptr<TCVLSession> Session;
  ~TComponentLayer() {
    Session.reset();
    Engine.reset();
  }
};

// Creates both components on first use. Engine is set before the session is constructed, so a
// nested call does not start the creation again. Code run by the session's constructor may
// therefore use DefaultEngine, but not DefaultSession, which is still null then.
TComponentLayer& Layer() {
  static TComponentLayer layer;
  if (!layer.Engine) {
    layer.Engine = std::make_unique<TCVLEngine>();
    layer.Session = std::make_unique<TCVLSession>();
    layer.Session->SetSessionName(u"Default");
    layer.Session->SetSessionDescription(u"Auto-Created Default Session");
  }
  return layer;
}

}  // namespace

TCVLEngine& DefaultEngine() {
  return *Layer().Engine;
}

TCVLSession& DefaultSession() {
  return *Layer().Session;
}

// ---- The instance ------------------------------------------------------------------------------

TCVLEngineInstance::TCVLEngineInstance()
    : FHandle(CreateLocalEngineManager()),
      FSignature(kDefaultSignature),
      FEncryptionPassword(kDefaultEncryptionPassword),
      FServerEncryptionPassword(kDefaultEncryptionPassword) {
  FServerAuthorizedAddresses.Add(u"*");
}

// The order matters: sessions are disconnected while the engine manager is still there, then the
// owned ones are destroyed while the registry can still take their removal, and only then is the
// registry emptied.
TCVLEngineInstance::~TCVLEngineInstance() {
  try {
    if (GetActive()) Stop();
  } catch (...) {  // the program ends with the engine
  }
  FreeAllSessions();
  // Sessions made elsewhere outlive the instance; they no longer refer to it.
  FSessions.clear();
}

// Sessions disconnect before the manager closes. Both events fire outside the lock, and the
// recursive mutex lets SetConnected call back into the registry on the same thread. An exception
// on the way skips FAfterStop.
void TCVLEngineInstance::Stop() {
  FBeforeStop();
  {
    std::lock_guard<std::recursive_mutex> lock(FSessionSection);
    for (size_t i = FSessions.size(); i-- > 0;) FSessions[i]->SetConnected(false);
  }
  CVLCall([&] { FHandle->Close(); });
  FAfterStop();
}

// ---- Sessions ------------------------------------------------------------------------------------

void TCVLEngineInstance::AddSession(TCVLSession& Session) {
  std::lock_guard<std::recursive_mutex> lock(FSessionSection);
  // Whichever session joins an empty registry is marked first, so this can happen again after all
  // have left.
  if (FSessions.empty()) Session.SetFirstSession(true);
  FSessions.push_back(&Session);
}

// The registry holds plain pointers, so removal frees nothing, and a session that is not listed is
// ignored.
void TCVLEngineInstance::RemoveSession(TCVLSession& Session) {
  std::lock_guard<std::recursive_mutex> lock(FSessionSection);
  const auto found = std::find(FSessions.begin(), FSessions.end(), &Session);
  if (found != FSessions.end()) FSessions.erase(found);
}

// Unlike Stop, this leaves the engine manager open and fires no events.
void TCVLEngineInstance::CloseAllSessions() {
  std::lock_guard<std::recursive_mutex> lock(FSessionSection);
  for (size_t i = FSessions.size(); i-- > 0;) FSessions[i]->SetConnected(false);
}

void TCVLEngineInstance::FreeAllSessions() {
  std::vector<std::unique_ptr<TCVLSession>> owned;
  {
    std::lock_guard<std::recursive_mutex> lock(FSessionSection);
    // Taking the list out under the lock lets the sessions be destroyed without holding it and
    // without changing FOwnedSessions during the loop.
    owned.swap(FOwnedSessions);
  }
  // Each leaves the registry as it goes, last first.
  while (!owned.empty()) owned.pop_back();
}

// An empty name means the default session and is answered before the lock is taken. If several
// sessions share a name, the earliest registered wins. Null means no match.
TCVLSession* TCVLEngineInstance::FindSession(const std::u16string& SessionName) {
  if (SessionName.empty()) return &DefaultSession();
  std::lock_guard<std::recursive_mutex> lock(FSessionSection);
  for (TCVLSession* session : FSessions)
    if (SameString(session->GetSessionName(), SessionName)) return session;
  return nullptr;
}

TCVLSession& TCVLEngineInstance::GetSessionByName(const std::u16string& SessionName) {
  TCVLSession* session = FindSession(SessionName);
  if (session == nullptr) db::DatabaseErrorFmt(u"Session name '%s' is not valid", {SessionName});
  return *session;
}

void TCVLEngineInstance::GetSessionNames(db::TStrings& List) {
  std::lock_guard<std::recursive_mutex> lock(FSessionSection);
  List.BeginUpdate();
  List.Clear();
  for (TCVLSession* session : FSessions) List.Add(session->GetSessionName());
  List.EndUpdate();
}

// An existing session is returned as it stands, without being opened. A new one is opened before
// it is stored, so if Open fails the unique_ptr destroys it and FOwnedSessions is unchanged.
TCVLSession& TCVLEngineInstance::OpenSession(const std::u16string& SessionName) {
  if (TCVLSession* found = FindSession(SessionName)) return *found;
  auto session = std::make_unique<TCVLSession>();
  session->SetSessionName(SessionName);
  session->Open();
  std::lock_guard<std::recursive_mutex> lock(FSessionSection);
  FOwnedSessions.push_back(std::move(session));
  return *FOwnedSessions.back();
}

int32_t TCVLEngineInstance::GetSessionCount() {
  std::lock_guard<std::recursive_mutex> lock(FSessionSection);
  return static_cast<int32_t>(FSessions.size());
}

TCVLSession& TCVLEngineInstance::GetSession(int32_t Index) {
  std::lock_guard<std::recursive_mutex> lock(FSessionSection);
  // A negative index becomes a huge size_t, so at() throws std::out_of_range for it just as for
  // one past the end.
  return *FSessions.at(static_cast<size_t>(Index));
}

// Hands out the lowest free number, counting from 0. Flags {true, false, true} give 1, while
// {true, true} give 2 and grow the list to three. The number is worked out before push_back, which
// would invalidate the iterator.
int32_t TCVLEngineInstance::GetSessionNumber() {
  std::lock_guard<std::recursive_mutex> lock(FSessionSection);
  const auto free = std::find(FSessionNumbers.begin(), FSessionNumbers.end(), false);
  const auto number = static_cast<int32_t>(free - FSessionNumbers.begin());
  if (free == FSessionNumbers.end())
    FSessionNumbers.push_back(true);
  else
    *free = true;
  return number;
}

// Frees the number for reuse by GetSessionNumber. The list keeps its length, and numbers outside
// it are ignored.
void TCVLEngineInstance::PutSessionNumber(int32_t Number) {
  std::lock_guard<std::recursive_mutex> lock(FSessionSection);
  if (Number >= 0 && static_cast<size_t>(Number) < FSessionNumbers.size())
    FSessionNumbers[static_cast<size_t>(Number)] = false;
}

}  // namespace cvl
