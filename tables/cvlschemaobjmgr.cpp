#include "tables/cvlschemaobjmgr.h"

#include <utility>

#include "config/cvlcatalogobj.h"
#include "config/cvlprivileges.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlhandles.h"
#include "storage/cvlevaluator.h"
#include "storage/cvllockmgr.h"
#include "storage/cvlsessionmgr.h"

namespace cvl {

namespace {

TCVLObjectLockType ObjectLockType(TCVLLockType LockType) {
  return static_cast<TCVLObjectLockType>(static_cast<int32_t>(LockType));
}

}  // namespace

// ---- TCVLSchemaObjectManager -------------------------------------------------------

TCVLSchemaObjectManager::TCVLSchemaObjectManager(TCVLSchemaObjectDatabase* OwnerDatabaseManager,
                                                 TCVLPrivilegedSchemaObject* SchemaObjectToManage)
    : FDatabaseManager(OwnerDatabaseManager),
      FSchemaObject(SchemaObjectToManage),
      FLock(*SchemaObjectToManage),
      FContext(OwnerDatabaseManager->GetEvaluator().CreateContext()) {
  FContext->SetDatabaseManager(OwnerDatabaseManager->GetContextDatabaseManager());
  FContext->SetOnProgress([this](int32_t PercentDone, bool& Continue) { DoProgress(PercentDone, Continue); });
  FContext->SetOnStatusMessage(
      [this](const std::u16string& Message, bool UserStatus) { DoStatusMessage(Message, UserStatus); });
  FContext->SetOnLogMessage([this](const std::u16string& Message) { DoLogMessage(Message); });
}

TCVLSchemaObjectManager::~TCVLSchemaObjectManager() = default;

bool TCVLSchemaObjectManager::GetKeepOpen() {
  return false;
}

void TCVLSchemaObjectManager::InternalOpen() {}
void TCVLSchemaObjectManager::InternalReopen() {}
void TCVLSchemaObjectManager::InternalOpenReferenced() {}
void TCVLSchemaObjectManager::InternalInitialize() {}
void TCVLSchemaObjectManager::InternalReset() {}
void TCVLSchemaObjectManager::InternalCloseReferenced() {}
void TCVLSchemaObjectManager::InternalClose() {}

void TCVLSchemaObjectManager::BeforeDestroy() {
  FKeepOpen = false;
  Close(true, true, true);
}

TCVLSessionManager& TCVLSchemaObjectManager::GetSessionManager() const {
  return FDatabaseManager->GetSessionManager();
}

TCVLLocalEvaluator& TCVLSchemaObjectManager::GetEvaluator() const {
  return FDatabaseManager->GetEvaluator();
}

void TCVLSchemaObjectManager::FirstOpen() {
  FKeepOpen = GetKeepOpen();
  TCVLScopeExit closeOnFailure([&] {
    InternalClose();
    FOpened = false;
  });
  InternalOpen();
  closeOnFailure.Release();
  FOpened = true;
  Initialize();
}

void TCVLSchemaObjectManager::Initialize() {
  TCVLScopeExit resetOnFailure([&] {
    InternalReset();
    FInitialized = false;
  });
  InternalInitialize();
  resetOnFailure.Release();
  FInitialized = true;
}

void TCVLSchemaObjectManager::Reopen() {
  if (!FSchemaObject->GetObjectState().Contains(TCVLObjectState::osInTransaction)) {
    InternalReopen();
    FKeepOpen = FKeepOpen && !FSchemaObject->GetLockState().Contains(TCVLLockState::lsExclusiveLocked);
  }
  if (!FInitialized) Initialize();
}

// Open: a nested open during the manager's own open only counts a use. The
// first open opens and initialises; a kept-open manager used again (opened,
// no uses) is reopened unless its object is inside a transaction, and stays
// kept open only without an exclusive lock. Referenced objects are opened
// on request. A use is counted once the manager is opened and initialised.
void TCVLSchemaObjectManager::Open(bool OpenReferenced) {
  if (!FOpening) {
    TCVLFlagGuard opening(FOpening);
    if (!FOpened) {
      FirstOpen();
    } else if (FUseCount == 0) {
      Reopen();
    }
    if (OpenReferenced) {
      InternalOpenReferenced();
      ++FReferencedCount;
    }
  }
  if (FOpened && FInitialized) ++FUseCount;
}

// Close: gives one use back. Forced, or without uses, the manager is reset;
// forced, or without uses and not kept open, it is closed, its open lock
// released on request. A nested close during the manager's own close only
// gives the use back.
void TCVLSchemaObjectManager::Close(bool ForceClose, bool CloseReferenced, bool UnlockAfterClose) {
  if (!FOpened) return;
  if (FUseCount > 0) --FUseCount;
  if (FClosing) return;
  TCVLFlagGuard closing(FClosing);
  if (CloseReferenced && FReferencedCount > 0) {
    --FReferencedCount;
    InternalCloseReferenced();
  }
  if (ForceClose || FUseCount == 0) {
    FInitialized = false;
    InternalReset();
  }
  if (ForceClose || (FUseCount == 0 && !FKeepOpen)) {
    InternalClose();
    if (UnlockAfterClose) UnlockObject(OpenLockType());
    FUseCount = 0;
    FOpened = false;
  }
}

TCVLLockType TCVLSchemaObjectManager::OpenLockType() const {
  return FSchemaObject->GetLockState().Contains(TCVLLockState::lsExclusiveLocked) ? TCVLLockType::ltExclusive
                                                                                  : TCVLLockType::ltShared;
}

// The lock manager's rules for a transaction lock that the session holds
// already (the object is neither read-only nor exclusively locked): a
// further one is only counted, and no write lock is taken while more than
// one is counted. Applied here, they spare every row write inside a
// transaction the way through the lock file's interface.
bool TCVLSchemaObjectManager::HeldTransactionLock() const {
  const TCVLLockStates state = FSchemaObject->GetLockState();
  return state.Contains(TCVLLockState::lsTransactionLocked) &&
         !state.Contains(TCVLLockState::lsExclusiveLocked) && !FSchemaObject->GetReadOnly();
}

bool TCVLSchemaObjectManager::LockObject(TCVLLockType LockType) {
  if (LockType == TCVLLockType::ltNone) return false;
  if (HeldTransactionLock()) {
    if (LockType == TCVLLockType::ltTransaction) {
      FSchemaObject->IncTransactionLockCount();
      return false;
    }
    if (LockType == TCVLLockType::ltWrite && FSchemaObject->GetTransactionLockCount() != 1) return false;
  }
  TCVLLockManager& locks = FDatabaseManager->GetLockManager();
  if (LockType == TCVLLockType::ltExclusive && FKeepOpen && FUseCount == 0 &&
      FSchemaObject->GetLockState().Contains(TCVLLockState::lsSharedLocked))
    locks.UnlockObject(FLock, TCVLObjectLockType::ltShared);
  return locks.LockObject(FLock, ObjectLockType(LockType), -1);
}

void TCVLSchemaObjectManager::UnlockObject(TCVLLockType LockType) {
  if (LockType == TCVLLockType::ltNone) return;
  if (LockType == TCVLLockType::ltTransaction && HeldTransactionLock() &&
      FSchemaObject->GetTransactionLockCount() > 1) {
    FSchemaObject->DecTransactionLockCount();
    return;
  }
  FDatabaseManager->GetLockManager().UnlockObject(FLock, ObjectLockType(LockType));
}

bool TCVLSchemaObjectManager::LocksTaken() const {
  return FDatabaseManager->GetLockManager().TakesLocks(FLock);
}

void TCVLSchemaObjectManager::CheckPrivilege(int32_t Privilege, const std::u16string& Operation) {
  FDatabaseManager->CheckPrivilege(*FSchemaObject, Privilege, Operation);
}

void TCVLSchemaObjectManager::DoProgress(int32_t PercentDone, bool& Continue) {
  Continue = GetSessionManager().SetProgress(PercentDone);
}

void TCVLSchemaObjectManager::DoStatusMessage(const std::u16string& Message, bool UserStatus) {
  GetSessionManager().StatusMessage(Message, UserStatus);
}

void TCVLSchemaObjectManager::DoLogMessage(const std::u16string& Message) {
  GetSessionManager().LogMessage(Message);
}

// ---- TCVLSchemaObjectManagers ------------------------------------------------------

TCVLSchemaObjectManagers::TCVLSchemaObjectManagers(TCVLSchemaObjectDatabase* OwnerDatabaseManager)
    : FDatabaseManager(OwnerDatabaseManager) {}

TCVLSchemaObjectManagers::~TCVLSchemaObjectManagers() {
  FreeAll();
}

TCVLHandleObjectsOf<TCVLSchemaObjectManager>& TCVLSchemaObjectManagers::GetManagers() {
  if (!FManagers)
    FManagers = std::make_unique<TCVLHandleObjectsOf<TCVLSchemaObjectManager>>(GetMaximumCapacity(), false);
  return *FManagers;
}

TCVLSchemaObjectManager& TCVLSchemaObjectManagers::Get(TCVLPrivilegedSchemaObject& SchemaObject) {
  TCVLHandleObjectsOf<TCVLSchemaObjectManager>& managers = GetManagers();
  if (SchemaObject.GetManagerHandle() != 0) {
    if (TCVLSchemaObjectManager* found = managers.FindObject(SchemaObject.GetManagerHandle())) return *found;
  }
  std::unique_ptr<TCVLSchemaObjectManager> manager = CreateNew(SchemaObject);
  managers.AddObject(manager.get(), false);
  SchemaObject.SetManagerHandle(manager->GetHandle());
  return *manager.release();
}

TCVLSchemaObjectManager& TCVLSchemaObjectManagers::Open(TCVLPrivilegedSchemaObject& SchemaObject,
                                                        TCVLLockType LockType) {
  TCVLSchemaObjectManager& manager = Get(SchemaObject);
  TCVLScopeExit removeOnFailure([&] {
    if (manager.GetUseCount() == 0) Remove(SchemaObject);
  });
  if (!manager.GetOpening()) {
    const bool locked = manager.LockObject(LockType);
    // Only a lock taken by this call is given back.
    TCVLScopeExit unlockOnFailure([&] {
      if (locked) manager.UnlockObject(LockType);
    });
    manager.Open(true);
    unlockOnFailure.Release();
  } else {
    manager.Open(true);
  }
  removeOnFailure.Release();
  return manager;
}

void TCVLSchemaObjectManagers::Free(TCVLSchemaObjectManager* Manager) {
  std::unique_ptr<TCVLSchemaObjectManager> dying(Manager);
  dying->BeforeDestroy();
}

void TCVLSchemaObjectManagers::Remove(TCVLPrivilegedSchemaObject& SchemaObject) {
  const int32_t handle = SchemaObject.GetManagerHandle();
  if (handle == 0) return;
  SchemaObject.SetManagerHandle(0);
  TCVLSchemaObjectManager* manager = GetManagers().FindObject(handle);
  if (manager == nullptr) return;
  GetManagers().RemoveObject(manager, false);
  Free(manager);
}

void TCVLSchemaObjectManagers::CloseAll() {
  int32_t handle = 0;
  TCVLSchemaObjectManager* manager = nullptr;
  while (NextManager(handle, manager)) {
    manager->SetKeepOpen(false);
    manager->Close(false, true, true);
  }
}

void TCVLSchemaObjectManagers::CloseAllUnused() {
  int32_t handle = 0;
  TCVLSchemaObjectManager* manager = nullptr;
  while (NextManager(handle, manager))
    if (manager->GetUseCount() == 0) manager->Close(false, true, true);
}

void TCVLSchemaObjectManagers::RemoveAllUnused() {
  int32_t handle = 0;
  TCVLSchemaObjectManager* manager = nullptr;
  while (NextManager(handle, manager))
    if (!manager->GetOpened()) Remove(*manager->GetSchemaObject());
}

// Every manager is closed before any is freed: a manager may still hold
// another of the list that comes before it (a view over a view holds the
// inner view's manager until its own close).
void TCVLSchemaObjectManagers::FreeAll() {
  if (!FManagers) return;
  int32_t handle = 0;
  TCVLSchemaObjectManager* manager = nullptr;
  while (NextManager(handle, manager)) {
    try {
      manager->BeforeDestroy();
    } catch (...) {  // NOLINT(bugprone-empty-catch): closing goes on for the others
    }
  }
  handle = 0;
  while (NextManager(handle, manager)) {
    manager->GetSchemaObject()->SetManagerHandle(0);
    FManagers->RemoveObject(manager, false);
    try {
      Free(manager);
    } catch (...) {  // NOLINT(bugprone-empty-catch): freeing goes on for the others
    }
  }
}

bool TCVLSchemaObjectManagers::NextManager(int32_t& Handle, TCVLSchemaObjectManager*& Manager) const {
  Manager = nullptr;
  if (!FManagers) return false;
  return FManagers->NextObject(Handle, Manager);
}

}  // namespace cvl
