// The engine manager's registry of session managers and their locks, and
// the engine session manager that registers itself.
//
// A walk (FindSessionManager, NextSessionManager) holds the engine lock for
// reading only while it looks a session up and tries its lock without
// waiting; between two tries it releases the engine lock and pauses, so that
// a session that is unregistering (which takes the engine lock for writing)
// always gets in.
#include "foundation/cvlenv.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlhandles.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstring.h"
#include "storage/cvlenginemgr.h"
#include "storage/internal/cvltickwait.h"

namespace cvl {

namespace {

// Holds the engine lock for reading or writing for a scope.
class TEngineLockHold {
 public:
  TEngineLockHold(TCVLReadWriteLock& lock, bool write) : FLock(lock), FWrite(write) {
    if (FWrite) {
      FLock.EnterWrite(kCVLInfinite);
    } else {
      FLock.EnterRead(kCVLInfinite);
    }
  }
  // Leaves in the mode recorded on entry. It also runs on an exception or an early return, which
  // NextSessionManager needs when it returns out of its two nested loops.
  ~TEngineLockHold() {
    if (FWrite) {
      FLock.LeaveWrite();
    } else {
      FLock.LeaveRead();
    }
  }
  // A copy would release the same lock a second time when it went out of scope.
  TEngineLockHold(const TEngineLockHold&) = delete;
  TEngineLockHold& operator=(const TEngineLockHold&) = delete;

 private:
  TCVLReadWriteLock& FLock;
  bool FWrite;
};

constexpr bool kForWriting = true;
constexpr bool kForReading = false;

// The outcome of one try of a walk.
enum class TTry { tFound, tNone, tBusy };

}  // namespace

// ---- TCVLEngineSessionManager ----------------------------------------------------------------

TCVLEngineSessionManager::TCVLEngineSessionManager(TCVLEngineManager* engineManager, bool AcquireLock)
    : TCVLSessionManager(&engineManager->GetEnvironment()), FEngineManager(engineManager) {
  FEngineManager->AddSessionManager(this, AcquireLock);
}

TCVLEngineSessionManager::~TCVLEngineSessionManager() {
  FEngineManager->RemoveSessionManager(this, FReleaseLockOnFree);
}

void TCVLEngineSessionManager::Lock(uint32_t Wait) {
  FEngineManager->LockSessionManager(this, Wait);
}

bool TCVLEngineSessionManager::TryLock(uint32_t Wait) {
  return FEngineManager->TryLockSessionManager(this, Wait);
}

void TCVLEngineSessionManager::Unlock() {
  FEngineManager->UnlockSessionManager(this);
}

// SessionMatches compares this value with the ThreadID asked for, so a session that keeps this 0
// is found by process name only when the caller passes 0.
uintptr_t TCVLEngineSessionManager::GetThreadID() {
  return 0;
}

bool TCVLEngineSessionManager::IncludeInScans() {
  return false;
}

// ---- Registering -----------------------------------------------------------------------------

void TCVLEngineManager::AddSessionManager(TCVLEngineSessionManager* SessionManager, bool AcquireLock) {
  TEngineLockHold hold(*FEngineLock, kForWriting);
  FSessionManagers->AddObject(SessionManager, AcquireLock);
}

bool TCVLEngineManager::RemoveSessionManager(TCVLEngineSessionManager* SessionManager, bool ReleaseLock) {
  TEngineLockHold hold(*FEngineLock, kForWriting);
  return FSessionManagers->RemoveObject(SessionManager, ReleaseLock);
}

bool TCVLEngineManager::SessionManagerExists(int32_t Handle) {
  TEngineLockHold hold(*FEngineLock, kForReading);
  return FSessionManagers->ObjectExists(Handle);
}

// Takes no lock itself: the caller must hold the engine lock, as FindSessionManager does, and must
// expect null for an unknown handle.
TCVLEngineSessionManager* TCVLEngineManager::RegisteredSession(int32_t Handle) const {
  return FSessionManagers->FindObject(Handle);
}

void TCVLEngineManager::FreeSessionManagers() {
  if (!FSessionManagers) return;
  for (;;) {
    TCVLEngineSessionManager* session = nullptr;
    {
      TEngineLockHold hold(*FEngineLock, kForWriting);
      int32_t handle = 0;
      if (!FSessionManagers->NextObject(handle, session)) return;
      // Unregistered here, so that its handle's lock is given back as the
      // session asks; its destructor then finds itself gone.
      FSessionManagers->RemoveObject(session, session->GetReleaseLockOnFree());
    }
    // Stands outside the scope above, because the destructor calls RemoveSessionManager, which
    // takes the engine lock for writing again.
    delete session;
  }
}

// Returns with the engine lock still held for reading, so no session can register or unregister
// until EndSessionManagerLoop. Each call needs its matching end, on error paths too.
void TCVLEngineManager::BeginSessionManagerLoop() {
  FEngineLock->EnterRead(kCVLInfinite);
}

void TCVLEngineManager::EndSessionManagerLoop() {
  FEngineLock->LeaveRead();
}

// ---- Session locks ------------------------------------------------------------------------------

void TCVLEngineManager::SessionLockError(int32_t Handle) {
  throw ECVLException(506, FormatString(u"Cannot lock the session manager (ID: %s)", {IntToString(Handle)}));
}

void TCVLEngineManager::LockSessionManager(TCVLEngineSessionManager* SessionManager, uint32_t Wait) {
  if (!TryLockSessionManager(SessionManager, Wait)) SessionLockError(SessionManager->GetHandle());
}

// Takes no engine lock, since waiting here under it would keep other sessions from registering and
// unregistering. The caller must see to it that the session stays alive meanwhile.
bool TCVLEngineManager::TryLockSessionManager(TCVLEngineSessionManager* SessionManager, uint32_t Wait) {
  return FSessionManagers->LockObject(SessionManager, Wait);
}

void TCVLEngineManager::UnlockSessionManager(TCVLEngineSessionManager* SessionManager) {
  FSessionManagers->UnlockObject(SessionManager);
}

// ---- Walks -----------------------------------------------------------------------------------------

bool TCVLEngineManager::SessionMatches(TCVLEngineSessionManager& Session, const std::u16string& UniqueID,
                                       const std::u16string& ProcessName, const std::u16string& SessionName,
                                       uintptr_t ThreadID) {
  // A UniqueID decides alone, ignoring case. Without one, process name, session name and thread
  // must all be equal, with regard to case. When UniqueID and ProcessName are both empty every
  // session matches, even if SessionName or ThreadID was given.
  if (!UniqueID.empty()) return SameString(Session.GetUniqueID(), UniqueID);
  if (!ProcessName.empty()) {
    return Session.GetProcessName() == ProcessName && Session.GetName() == SessionName &&
           Session.GetThreadID() == ThreadID;
  }
  return true;
}

void TCVLEngineManager::PauseOrFail(storage_detail::TCVLTickWait& Wait, int32_t Handle) {
  // The limit is tested before the pause, so an expired wait raises error 506 without sleeping
  // once more.
  if (Wait.Expired()) SessionLockError(Handle);
  Wait.Pause();
}

bool TCVLEngineManager::FindSessionManager(int32_t Handle, TCVLEngineSessionManager*& SessionManager,
                                           bool AcquireLock, int32_t Wait, bool CancelProgress,
                                           const std::u16string& UniqueID, const std::u16string& ProcessName,
                                           const std::u16string& SessionName, uintptr_t ThreadID) {
  SessionManager = nullptr;
  // One wait object serves all tries, so the time limit covers the whole search and does not start
  // anew after a pause.
  storage_detail::TCVLTickWait tickWait(*FEnvironment, Wait);
  for (;;) {
    TTry outcome = TTry::tBusy;
    {
      TEngineLockHold hold(*FEngineLock, kForReading);
      // Looked up anew on each try, because the session may have unregistered during the pause;
      // the search then ends with false.
      TCVLEngineSessionManager* session = RegisteredSession(Handle);
      if (session == nullptr) return false;
      if (!AcquireLock) {
        SessionManager = session;
        return true;
      }
      // A wait of 0 makes this a single try. On failure outcome stays tBusy, and a matching
      // session is asked to cancel on each such try, while the engine lock keeps it registered.
      if (!FSessionManagers->LockObject(session, 0)) {
        if (CancelProgress && SessionMatches(*session, UniqueID, ProcessName, SessionName, ThreadID))
          session->CancelProgress();
      } else if (SessionMatches(*session, UniqueID, ProcessName, SessionName, ThreadID)) {
        SessionManager = session;
        outcome = TTry::tFound;
      } else {
        // The handle's session is not the one asked for, so its lock is given back and the search
        // ends without a retry.
        FSessionManagers->UnlockObject(session);
        outcome = TTry::tNone;
      }
    }
    if (outcome != TTry::tBusy) return outcome == TTry::tFound;
    PauseOrFail(tickWait, Handle);
  }
}

// Handle is both the starting point and the result. It changes only on success, so after false or
// error 506 the caller still has its old position. The session of OwnHandle is returned without a
// lock attempt, even when AcquireLock is set.
bool TCVLEngineManager::NextSessionManager(int32_t& Handle, TCVLEngineSessionManager*& SessionManager,
                                           int32_t OwnHandle, bool AcquireLock, int32_t Wait) {
  SessionManager = nullptr;
  storage_detail::TCVLTickWait tickWait(*FEnvironment, Wait);
  int32_t current = Handle;
  for (;;) {
    int32_t candidate = current;
    {
      TEngineLockHold hold(*FEngineLock, kForReading);
      for (;;) {
        TCVLEngineSessionManager* session = nullptr;
        candidate = current;
        if (!FSessionManagers->NextObject(candidate, session)) return false;
        if (!session->IncludeInScans()) {
          // A skipped session moves current forward, a busy one does not. With handles 3 (not
          // scanned) and 5 (busy) and a start at 0, current becomes 3; after the pause the search
          // again asks for the session after 3 and gets 5, or its successor if 5 has unregistered.
          current = candidate;
          continue;
        }
        if (!AcquireLock || candidate == OwnHandle || FSessionManagers->LockObject(session, 0)) {
          Handle = candidate;
          SessionManager = session;
          return true;
        }
        break;
      }
    }
    PauseOrFail(tickWait, candidate);
  }
}

}  // namespace cvl
