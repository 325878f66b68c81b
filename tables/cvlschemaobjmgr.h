// Schema object managers: one manager per table, view, function or
// procedure that a session uses in a database. The base counts uses, opens
// the object once, keeps it open between uses when the descendant asks for
// it, and takes and releases the object's locks in the database's lock
// file: the open lock (shared, or exclusive for an exclusive open) held
// while the manager is opened, and the read, write and transaction locks
// that descendants take around their operations.
//
// TCVLSchemaObjectManagers is a database's cache of such managers, keyed by
// the handle that the catalog object keeps (ManagerHandle, 0: none). The
// table, view and routine managers and their lists derive from these
// classes.
//
// The database that owns the managers lies above this area; managers reach
// it through TCVLSchemaObjectDatabase, which the local database implements.
//
// Thread-safety: none; managers belong to one session and run on its thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "config/cvllockable.h"
#include "foundation/cvlcommon.h"
#include "foundation/cvlhandles.h"
#include "storage/cvlconfiglock.h"

namespace cvl {

class TCVLDatabaseManager;
class TCVLEvaluatorContext;
class TCVLLocalEvaluator;
class TCVLLockManager;
class TCVLPrivilegedConfigObject;
class TCVLPrivilegedSchemaObject;
class TCVLSessionManager;

/// What schema object managers need of the database that owns them.
class TCVLSchemaObjectDatabase {
 public:
  virtual ~TCVLSchemaObjectDatabase() = default;

  /// The database's lock file.
  virtual TCVLLockManager& GetLockManager() = 0;
  /// The session the database belongs to.
  virtual TCVLSessionManager& GetSessionManager() = 0;
  /// The session's statement evaluator.
  virtual TCVLLocalEvaluator& GetEvaluator() = 0;
  /// The database as the evaluator's contexts refer to it.
  virtual TCVLDatabaseManager* GetContextDatabaseManager() = 0;
  /// The session's privilege check of its current user on Object; raises
  /// the session's privilege error (503) when the user lacks it.
  virtual void CheckPrivilege(TCVLPrivilegedConfigObject& Object, int32_t Privilege,
                              const std::u16string& Operation) = 0;
};

/// The manager of one schema object in one session and database.
class TCVLSchemaObjectManager : public TCVLHandleObject {
 public:
  TCVLSchemaObjectManager(TCVLSchemaObjectDatabase* OwnerDatabaseManager,
                          TCVLPrivilegedSchemaObject* SchemaObjectToManage);
  /// Frees the context. The list runs BeforeDestroy first.
  ~TCVLSchemaObjectManager() override;

  // ---- Virtual operations (the Internal ones do nothing here) -------------------

  /// False.
  virtual bool GetKeepOpen();
  virtual void InternalOpen();
  virtual void InternalReopen();
  virtual void InternalOpenReferenced();
  virtual void InternalInitialize();
  virtual void InternalReset();
  virtual void InternalCloseReferenced();
  virtual void InternalClose();
  /// KeepOpen off, then Close with force, referenced objects and unlock.
  virtual void BeforeDestroy();
  /// Opens once, counts a use (see the algorithm in cvlschemaobjmgr.cpp).
  virtual void Open(bool OpenReferenced);
  /// Gives a use back; closes when forced or unused and not kept open.
  virtual void Close(bool ForceClose, bool CloseReferenced, bool UnlockAfterClose);

  // ---- Locks and checks ----------------------------------------------------------

  /// True when a lock was taken now; false for ltNone or when none was
  /// needed; raises the object's lock error (300) when it cannot be had.
  bool LockObject(TCVLLockType LockType);
  void UnlockObject(TCVLLockType LockType);
  /// Whether the object's locks are taken in the lock file, so that other
  /// sessions keep to them (the lock manager's TakesLocks).
  bool LocksTaken() const;
  void CheckPrivilege(int32_t Privilege, const std::u16string& Operation);
  void SaveKeepOpen() noexcept { FSaveKeepOpen = FKeepOpen; }
  void RestoreKeepOpen() noexcept { FKeepOpen = FSaveKeepOpen; }

  // ---- The context's events, passed to the session --------------------------------

  void DoProgress(int32_t PercentDone, bool& Continue);
  void DoStatusMessage(const std::u16string& Message, bool UserStatus);
  void DoLogMessage(const std::u16string& Message);

  // ---- Properties ----------------------------------------------------------------

  TCVLSchemaObjectDatabase* GetDatabaseManager() const noexcept { return FDatabaseManager; }
  TCVLSessionManager& GetSessionManager() const;
  TCVLPrivilegedSchemaObject* GetSchemaObject() const noexcept { return FSchemaObject; }
  TCVLLocalEvaluator& GetEvaluator() const;
  TCVLEvaluatorContext& GetContext() const noexcept { return *FContext; }
  bool GetInitialized() const noexcept { return FInitialized; }
  bool GetOpened() const noexcept { return FOpened; }
  bool GetOpening() const noexcept { return FOpening; }
  bool GetClosing() const noexcept { return FClosing; }
  int32_t GetUseCount() const noexcept { return FUseCount; }
  int32_t GetReferencedCount() const noexcept { return FReferencedCount; }
  bool GetKeepOpenValue() const noexcept { return FKeepOpen; }
  void SetKeepOpen(bool Value) noexcept { FKeepOpen = Value; }

 private:
  // The first open: InternalOpen and InternalInitialize, each undone when
  // it fails.
  void FirstOpen();
  void Initialize();
  // A kept-open manager used again.
  void Reopen();
  TCVLLockType OpenLockType() const;
  // Whether the session holds the object's transaction lock, so that the
  // lock manager only counts further ones.
  bool HeldTransactionLock() const;

  TCVLSchemaObjectDatabase* FDatabaseManager;
  TCVLPrivilegedSchemaObject* FSchemaObject;
  TCVLConfigObjectLock FLock;
  std::unique_ptr<TCVLEvaluatorContext> FContext;
  bool FInitialized = false;
  bool FOpened = false;
  bool FOpening = false;
  bool FClosing = false;
  int32_t FUseCount = 0;
  int32_t FReferencedCount = 0;
  bool FKeepOpen = false;
  bool FSaveKeepOpen = false;
};

/// A database's managers of one kind, keyed by the objects' handles.
class TCVLSchemaObjectManagers : public TCVLBaseObject {
 public:
  explicit TCVLSchemaObjectManagers(TCVLSchemaObjectDatabase* OwnerDatabaseManager);
  /// FreeAll.
  ~TCVLSchemaObjectManagers() override;

  /// Makes the right manager for the object.
  virtual std::unique_ptr<TCVLSchemaObjectManager> CreateNew(TCVLPrivilegedSchemaObject& SchemaObject) = 0;
  /// The most managers the list holds.
  virtual int32_t GetMaximumCapacity() const = 0;

  /// The object's manager; a new one (registered, its handle stored in the
  /// object) when the object has none or its handle is stale.
  TCVLSchemaObjectManager& Get(TCVLPrivilegedSchemaObject& SchemaObject);
  /// Get, lock and open with referenced objects; on failure the lock is
  /// released and, when the manager is unused, the manager removed.
  TCVLSchemaObjectManager& Open(TCVLPrivilegedSchemaObject& SchemaObject, TCVLLockType LockType);
  /// Clears the object's handle and frees its manager (after BeforeDestroy).
  void Remove(TCVLPrivilegedSchemaObject& SchemaObject);
  /// Every manager: KeepOpen off and one Close (not forced).
  void CloseAll();
  /// One Close (not forced) of every unused manager.
  void CloseAllUnused();
  /// Frees every manager that is not opened.
  void RemoveAllUnused();
  /// Frees every manager.
  void FreeAll();
  /// Walks the managers (Handle starts at 0); false at the end.
  bool NextManager(int32_t& Handle, TCVLSchemaObjectManager*& Manager) const;

  TCVLSchemaObjectDatabase* GetDatabaseManager() const noexcept { return FDatabaseManager; }
  /// The registry; created on first use with GetMaximumCapacity.
  TCVLHandleObjectsOf<TCVLSchemaObjectManager>& GetManagers();

 private:
  void Free(TCVLSchemaObjectManager* Manager);

  TCVLSchemaObjectDatabase* FDatabaseManager;
  std::unique_ptr<TCVLHandleObjectsOf<TCVLSchemaObjectManager>> FManagers;
};

/// Managers that are all of the class TManager, of objects all of the
/// class TObject: Get, Open and NextManager answer TManager, so that the
/// list's users need no cast to get their managers back, and the list
/// makes its managers from its own objects (CreateManager). Nothing is
/// stored beyond what the base list stores.
template <typename TManager, typename TObject>
class TCVLSchemaObjectManagersOf : public TCVLSchemaObjectManagers {
 public:
  using TCVLSchemaObjectManagers::TCVLSchemaObjectManagers;

  /// SchemaObject is one of the list's objects. Defined with the lists
  /// (tables/cvlschemaobjmgrs.cpp), where the classes are complete.
  std::unique_ptr<TCVLSchemaObjectManager> CreateNew(TCVLPrivilegedSchemaObject& SchemaObject) final;

  TManager& Get(TCVLPrivilegedSchemaObject& SchemaObject) {
    return static_cast<TManager&>(TCVLSchemaObjectManagers::Get(SchemaObject));
  }
  TManager& Open(TCVLPrivilegedSchemaObject& SchemaObject, TCVLLockType LockType) {
    return static_cast<TManager&>(TCVLSchemaObjectManagers::Open(SchemaObject, LockType));
  }
  bool NextManager(int32_t& Handle, TManager*& Manager) const {
    TCVLSchemaObjectManager* found = nullptr;
    const bool more = TCVLSchemaObjectManagers::NextManager(Handle, found);
    Manager = static_cast<TManager*>(found);
    return more;
  }

 protected:
  /// The manager of one of the list's objects.
  virtual std::unique_ptr<TManager> CreateManager(TObject& Object) = 0;
};

}  // namespace cvl
