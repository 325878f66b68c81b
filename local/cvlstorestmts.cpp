// The store statements of a local session, and the session's store manager
// factory.
#include "local/cvlstorestmts.h"

#include <memory>

#include "config/cvlconfig.h"
#include "config/cvlstores.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlpath.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlstring.h"
#include "local/cvllocalsession.h"
#include "local/cvllocalstoremgr.h"
#include "storage/cvlconfiglock.h"
#include "storage/cvlenginemgr.h"

namespace cvl {

// Carries out the store statements: choosing the backups, updates and files stores, changing store
// definitions, and copying, renaming or deleting the files inside a store. Definition statements
// pass one shared check and then work on the configuration inside an update that is either ended
// or cancelled; creating and altering leave that update open between their begin and end calls.
// File statements open the store through a common wrapper, check the privilege, act through the
// store's manager and let the wrapper close it. Scope guards undo half-finished work, so the order
// in which they are declared and released matters throughout.
std::unique_ptr<TCVLStoreManager> TCVLLocalSessionManager::CreateStoreManager(TCVLStore& Store) {
  return std::make_unique<TCVLLocalStoreManager>(&Store, &GetEngineManager()->GetFileManagerForStore(Store),
                                                 this);
}

namespace {

TCVLStores& Stores(TCVLLocalSessionManager& Session) {
  return Session.GetConfig()->GetStores();
}

// The three checks of a definition statement.
void CheckDefinitionStatement(TCVLLocalSessionManager& Session, const std::u16string& Operation) {
  // The checks run in this order, so a session that is not logged in gets that error before its
  // rights or the read-only state are looked at. Operation is the statement text given to each
  // check.
  Session.CheckLoggedIn(Operation);
  Session.CheckAdministrator(Operation);
  Session.CheckNotReadOnly(Operation);
}

// The privileged lookup with the current user, under the configuration
// read lock: 401 for a missing or invisible store.
TCVLStore& FindVisibleStore(TCVLLocalSessionManager& Session, const std::u16string& StoreName) {
  TCVLConfigObjectManager& config = *Session.GetConfigManager();
  config.BeginRead();
  TCVLStore* store = nullptr;
  {
    // The guard is declared only after BeginRead has succeeded, so EndRead is paired with a lock
    // that was really taken, also when the lookup raises.
    TCVLScopeExit endReadOnExit([&] { config.EndRead(); });
    store = Stores(Session).FindByName(StoreName, Session.GetCurrentUser(), true);
  }
  // The dereference relies on the last argument of FindByName, which makes a failed lookup raise
  // instead of returning null.
  return *store;
}

// The plain lookup of the definition statements: 401 for a missing store.
TCVLStore& FindStore(TCVLLocalSessionManager& Session, const std::u16string& StoreName) {
  return *Stores(Session).FindByName(StoreName, true);
}

// Runs Body with the store opened shared (local and remote stores) and
// closes it without force afterwards in every case; an error of the close
// goes on only when Body succeeded.
template <typename TBody>
void WithOpenStore(TCVLLocalSessionManager& Session, const std::u16string& StoreName, TBody&& Body) {
  TCVLStoreManager* manager = Session.OpenStore(StoreName, TCVLLockType::ltShared, false);
  // Declared straight after the open, so the store is closed even when the lookup on the next line
  // or a privilege check inside Body raises. With nested calls, as in a copy between stores, the
  // inner store closes first.
  TCVLScopeExit closeStoreOnExit([&] { Session.CloseStore(manager); });
  Body(*manager, FindVisibleStore(Session, StoreName));
}

// The Configuration table that lists the chosen store's files (TableName)
// is filled again at its next open.
void SetStoreChoice(TCVLLocalSessionManager& Session, const std::u16string& StoreName,
                    void (TCVLLocalSessionManager::*Setter)(const std::u16string&),
                    std::u16string_view SettingName, std::u16string_view TableName) {
  TCVLConfigObjectManager& config = *Session.GetConfigManager();
  {
    TCVLReadGuard readGuard(config);
    // Lookup and setter share one read lock, so the configuration cannot change between finding
    // the store and recording its name. An empty name skips the lookup and reaches the setter as
    // it is, which clears the choice; a failed lookup leaves the old choice in place.
    if (!StoreName.empty()) Stores(Session).FindByName(StoreName, Session.GetCurrentUser(), true);
    (Session.*Setter)(StoreName);
  }
  Session.MarkConfigTablesNotLoaded(TableName);
  Session.GetStatusMessages().SetStatus(SettingName);
}

// The copy between two stores: the source's file streamed through one
// buffer into the target's; false when the progress handler stopped it
// (the partial target is then discarded).
bool CopyBetweenStores(TCVLLocalSessionManager& Session, TCVLStoreManager& Source, TCVLStore& SourceStore,
                       const std::u16string& FileName, TCVLStoreManager& Target, TCVLStore& TargetStore,
                       const std::u16string& NewFileName) {
  constexpr int32_t kPiece = TCVLSessionManager::kStoreCopyBufferSize;
  TCVLMemoryStream buffer(Session.GetCharacterSet());
  buffer.SetSize(kPiece);
  bool goOn = true;
  // The size is taken once, here, and decides when the loop ends. For a size of 0 the loop body
  // does not run, goOn stays true and the target is ended as an empty file.
  const int64_t size = Source.BeginReadFile(FileName);
  TCVLScopeExit cancelReadOnFailure([&] { Source.CancelReadFile(); });
  Target.BeginWriteFile(NewFileName);
  // Each guard is set up after its own Begin call, so only a transfer that was started gets
  // cancelled. On an error they run in reverse order: the target's write is cancelled first, then
  // the source's read.
  TCVLScopeExit cancelWriteOnFailure([&] { Target.CancelWriteFile(); });
  int64_t copied = 0;
  while (goOn && copied < size) {
    // The buffer is reused for each piece, so its position goes back to the start twice per round:
    // here for the read to fill it, and again before the write takes the same bytes out.
    buffer.SetPosition(0);
    const int32_t count = Source.ReadFile(buffer, kPiece);
    // Running out of data before size is reached is an error. Without this check a source that
    // delivers nothing more would keep the loop going for ever, as copied would stop growing.
    if (count <= 0) Session.StoreStreamReadError(SourceStore.GetName(), FileName);
    copied += count;
    // With a size of 1000 and 250 bytes copied, the handler is told of a quarter done. A false
    // answer does not break off the round: the current piece is still written, then the loop
    // condition ends the copy. A stop at the very last piece therefore also discards the target.
    goOn = Session.CheckProgressInterval(StoreCopyPercent(copied, size));
    buffer.SetPosition(0);
    // A short write counts as a failure, because the next round reads on from the source and the
    // missing bytes would leave a gap in the target.
    if (Target.WriteFile(buffer, count) != count)
      Session.StoreStreamWriteError(TargetStore.GetName(), NewFileName);
  }
  // The write guard is still armed here, so an error raised by EndWriteFile also cancels the
  // target. It is released only once the write has been ended or cancelled, which avoids a second
  // cancel on the normal path.
  if (goOn) {
    Target.EndWriteFile();
  } else {
    Target.CancelWriteFile();
  }
  cancelWriteOnFailure.Release();
  Source.EndReadFile();
  cancelReadOnFailure.Release();
  return goOn;
}

// A local store's folder may be neither the configuration folder nor one
// that holds it (the store's open checks it again).
void CheckStoreFolder(TCVLLocalSessionManager& Session, TCVLStore& Store) {
  if (Store.GetStoreType() != kStoreTypeLocal) return;
  const std::u16string configPath = Session.GetSettings().GetConfigPath();
  const std::u16string& path = Store.GetPath();
  // A relative path counts from the configuration folder: with C:\Data as that folder, the path
  // Stores becomes C:\Data\Stores. An absolute path is checked as given.
  const std::u16string full = IsRelativePath(path) ? IncludeTrailingBackslash(configPath) + path : path;
  CheckLocalStoreFolder(Session.GetEngineManager()->GetFileManagerForStore(Store), Store, full, configPath);
}

}  // namespace

// ---- Store choices ----------------------------------------------------------------------------------

void SetBackupsStore(TCVLLocalSessionManager& Session, const std::u16string& StoreName) {
  // The three choices differ only in the setter, the status text and the table to refill, so
  // SetStoreChoice does the work for each of them.
  SetStoreChoice(Session, StoreName, &TCVLLocalSessionManager::SetBackupsStoreName, u"backups store",
                 u"Backups");
}

void SetUpdatesStore(TCVLLocalSessionManager& Session, const std::u16string& StoreName) {
  SetStoreChoice(Session, StoreName, &TCVLLocalSessionManager::SetUpdatesStoreName, u"updates store",
                 u"Updates");
}

void SetFilesStore(TCVLLocalSessionManager& Session, const std::u16string& StoreName) {
  SetStoreChoice(Session, StoreName, &TCVLLocalSessionManager::SetFilesStoreName, u"files store", u"Files");
}

// ---- CREATE and ALTER STORE ---------------------------------------------------------------------------

TCVLStore* BeginCreateStore(TCVLLocalSessionManager& Session, const std::u16string& StoreName) {
  CheckDefinitionStatement(Session, FormatString(u"CREATE STORE %s", {StoreName}));
  TCVLConfigObjectManager& config = *Session.GetConfigManager();
  config.BeginUpdate();
  std::unique_ptr<TCVLStore> store;
  // Declared after store, so on an error the update is cancelled first and the new definition is
  // freed afterwards by its unique_ptr.
  TCVLScopeExit cancelOnFailure([&] { config.CancelUpdate(); });
  store.reset(Stores(Session).GetNewObject(Session.GetCurrentUser()));
  store->SetName(StoreName);
  store->SetLockSlot(Session.GetConfig()->GetNewStoreLockSlot());
  store->GrantDefaultPrivileges();
  Session.GetStatusMessages().CreateStatus(TCVLStatusType::stStarting, *store);
  // From here the update stays open past the return. The caller owns the definition until
  // EndCreateStore adds it to the list or CancelCreateStore frees it, and one of the two must be
  // called to close the update.
  cancelOnFailure.Release();
  return store.release();
}

void EndCreateStore(TCVLLocalSessionManager& Session, TCVLStore& Store) {
  // The folder is checked before the store joins the list. If the check raises, the store still
  // has no position, so CancelCreateStore can free it.
  CheckStoreFolder(Session, Store);
  Stores(Session).Add(&Store);
  Session.GetConfigManager()->EndUpdate();
  Session.GetStatusMessages().CreateStatus(TCVLStatusType::stCompleted, Store);
}

void CancelCreateStore(TCVLLocalSessionManager& Session, TCVLStore*& Store) {
  if (Store != nullptr) {
    Session.GetStatusMessages().CreateStatus(TCVLStatusType::stFailed, *Store);
    // Position -1 marks a definition that is in no list and so still belongs to the caller. Once
    // Add has placed it, the list holds it and deleting it here would leave a dangling entry. The
    // status message comes first because it reads the store.
    if (Store->GetPosition() == -1) {
      delete Store;
      Store = nullptr;
    }
  }
  Session.GetConfigManager()->CancelUpdate();
}

TCVLStore* BeginAlterStore(TCVLLocalSessionManager& Session, const std::u16string& StoreName) {
  CheckDefinitionStatement(Session, FormatString(u"ALTER STORE %s", {StoreName}));
  Session.GetConfigManager()->BeginUpdate();
  TCVLStore* store = nullptr;
  // The guard captures store by reference, so it sees the value at the time of the failure: null
  // when the lookup raised, which reports no failed status, or the found store when the lock was
  // refused.
  TCVLScopeExit cancelOnFailure([&] { CancelAlterStore(Session, store); });
  store = &FindStore(Session, StoreName);
  Session.GetStatusMessages().AlterStatus(TCVLStatusType::stStarting, *store);
  TCVLConfigObjectLock lock(*store);
  Session.GetLockManager()->LockObject(lock, TCVLObjectLockType::ltExclusive, -1);
  // Exclusive lock and open update are both handed over to the caller, who gives them back through
  // EndAlterStore or CancelAlterStore.
  cancelOnFailure.Release();
  return store;
}

void EndAlterStore(TCVLLocalSessionManager& Session, TCVLStore& Store) {
  // Checked while lock and update are still held, so that after an error CancelAlterStore finds
  // both and can undo them.
  CheckStoreFolder(Session, Store);
  TCVLConfigObjectLock lock(Store);
  Session.GetLockManager()->UnlockObject(lock, TCVLObjectLockType::ltExclusive);
  Session.GetConfigManager()->EndUpdate();
  Session.GetStatusMessages().AlterStatus(TCVLStatusType::stCompleted, Store);
}

void CancelAlterStore(TCVLLocalSessionManager& Session, TCVLStore* Store) {
  if (Store != nullptr) {
    // The lock may not be held: BeginAlterStore can fail before getting it, and EndAlterStore
    // gives it up before ending the update. Asking the lock state keeps this from unlocking what
    // is not locked.
    if (Store->GetLockState().Contains(TCVLLockState::lsExclusiveLocked)) {
      TCVLConfigObjectLock lock(*Store);
      Session.GetLockManager()->UnlockObject(lock, TCVLObjectLockType::ltExclusive);
    }
    Session.GetStatusMessages().AlterStatus(TCVLStatusType::stFailed, *Store);
  }
  Session.GetConfigManager()->CancelUpdate();
}

// ---- DROP and RENAME STORE ------------------------------------------------------------------------------

void DropStore(TCVLLocalSessionManager& Session, const std::u16string& StoreName, bool KeepContents) {
  CheckDefinitionStatement(Session, FormatString(u"DROP STORE %s", {StoreName}));
  TCVLConfigObjectManager& config = *Session.GetConfigManager();
  TCVLStatusMessages& status = Session.GetStatusMessages();
  config.BeginUpdate();
  TCVLStore* store = nullptr;
  // Removing the definition from the list does not free it, and the completed status still reads
  // it, so the delete waits until the function is left. Being declared before cancelOnFailure,
  // this guard runs after the cancel. A store that was not marked removed is left alone.
  TCVLScopeExit freeRemovedOnExit([&] {
    if (store != nullptr && store->GetRemoved()) delete store;
  });
  TCVLScopeExit cancelOnFailure([&] { config.CancelUpdate(); });
  store = &FindStore(Session, StoreName);
  status.DropStatus(TCVLStatusType::stStarting, *store);
  try {
    // The System user may drop a system store; for other users the check raises before any file or
    // definition is touched.
    if (!Session.SystemUser()) store->CheckSystemObject();
    TCVLStoreManager& manager = Session.GetStoreManager(*store);
    // A remote store's manager keeps its files where they are.
    if (auto* local = dynamic_cast<TCVLLocalStoreManager*>(&manager)) local->Drop(KeepContents);
    Session.RemoveStoreManager(*store);
    Stores(Session).Remove(store);
    // Ending the update inside the try means that a failure to end it is reported as a failed drop
    // as well.
    config.EndUpdate();
    status.DropStatus(TCVLStatusType::stCompleted, *store);
  } catch (...) {
    status.DropStatus(TCVLStatusType::stFailed, *store);
    throw;
  }
  cancelOnFailure.Release();
}

void RenameStore(TCVLLocalSessionManager& Session, const std::u16string& StoreName,
                 const std::u16string& NewStoreName) {
  CheckDefinitionStatement(Session, FormatString(u"RENAME STORE %s TO %s", {StoreName, NewStoreName}));
  TCVLConfigObjectManager& config = *Session.GetConfigManager();
  TCVLStatusMessages& status = Session.GetStatusMessages();
  TCVLUpdateGuard update(config);
  // A missing store raises here, before the try, so no status is reported for it; the update guard
  // alone deals with the open update.
  TCVLStore& store = FindStore(Session, StoreName);
  status.RenameStatus(TCVLStatusType::stStarting, store);
  try {
    if (!Session.SystemUser()) store.CheckSystemObject();
    // The new name is checked against the list before the store is changed, so a refused name
    // leaves both names of the store as they were.
    Stores(Session).CheckRename(store, NewStoreName);
    store.SetName(NewStoreName);
    store.SetInternalName(NewStoreName);
    update.End();
    status.RenameStatus(TCVLStatusType::stCompleted, store);
  } catch (...) {
    status.RenameStatus(TCVLStatusType::stFailed, store);
    throw;
  }
}

// ---- File statements -----------------------------------------------------------------------------------

void CheckStoreFileChange(TCVLLocalSessionManager& Session, TCVLStore& Store, const std::u16string& StoreName,
                          TCVLStoreFileChange Change, const std::u16string& FileName,
                          const std::u16string& NewFileName) {
  // Each known change returns from its own case once the privilege check has passed. The text
  // given to the check names the operation in the error message.
  switch (Change) {
    case TCVLStoreFileChange::fcWrite:
      Session.CheckPrivilege(Store, kStorePrivilegeCreate,
                             FormatString(u"WRITE FILE %s IN STORE %s", {FileName, StoreName}));
      return;
    case TCVLStoreFileChange::fcCopy:
      Session.CheckPrivilege(Store, kStorePrivilegeCreate,
                             FormatString(u"COPY FILE %s TO %s", {FileName, NewFileName}));
      return;
    case TCVLStoreFileChange::fcRename:
      Session.CheckPrivilege(
          Store, kStorePrivilegeAlter,
          FormatString(u"RENAME FILE %s IN STORE %s TO %s", {FileName, StoreName, NewFileName}));
      return;
    case TCVLStoreFileChange::fcDelete:
      Session.CheckPrivilege(Store, kStorePrivilegeDrop, FormatString(u"DELETE FILE %s", {FileName}));
      return;
  }
  // Reached only by a value outside the cases above. Such a change is refused, so a newly added
  // kind of change stays forbidden until it gets its own case.
  Session.PrivilegeError(FormatString(u"CHANGE FILE %s IN STORE %s", {FileName, StoreName}));
}

// The store's definition is the one its manager was made for: a store that
// another session drops goes out of this session's managers with it, and a
// reload of the configuration keeps the definitions in place.
void TCVLLocalSessionManager::CheckStoreFileChange(TCVLStoreManager& Store, TCVLStoreFileChange Change,
                                                   const std::u16string& FileName,
                                                   const std::u16string& NewFileName) {
  CheckLoggedIn(FormatString(u"CHANGE FILE %s", {FileName}));
  auto* local = dynamic_cast<TCVLLocalStoreManager*>(&Store);
  // A manager of another kind has no local definition to check privileges on, so the change is
  // refused. The next line relies on PrivilegeError raising, as local is null here.
  if (local == nullptr) PrivilegeError(FormatString(u"CHANGE FILE %s", {FileName}));
  TCVLStore& store = local->GetStore();
  // The cvl:: prefix is needed: inside the class the plain name finds this method and hides the
  // free function.
  cvl::CheckStoreFileChange(*this, store, store.GetName(), Change, FileName, NewFileName);
}

void CopyStoreFile(TCVLLocalSessionManager& Session, const std::u16string& StoreName,
                   const std::u16string& FileName, const std::u16string& NewFileName,
                   const std::u16string& TargetStoreName) {
  WithOpenStore(Session, StoreName, [&](TCVLStoreManager& Source, TCVLStore& SourceStore) {
    // A copy within one store needs no second open; the manager copies the file itself. The
    // privilege is checked on the source store here because it is also the target.
    if (TargetStoreName.empty() || SameString(TargetStoreName, StoreName)) {
      CheckStoreFileChange(Session, SourceStore, StoreName, TCVLStoreFileChange::fcCopy, FileName,
                           NewFileName);
      Source.CopyFile(FileName, NewFileName);
      return;
    }
    WithOpenStore(Session, TargetStoreName, [&](TCVLStoreManager& Target, TCVLStore& TargetStore) {
      // The target's privilege is checked before any status is sent and before either file is
      // opened, so a refusal leaves no partial target.
      CheckStoreFileChange(Session, TargetStore, TargetStoreName, TCVLStoreFileChange::fcCopy, FileName,
                           NewFileName);
      TCVLStatusMessages& status = Session.GetStatusMessages();
      status.CopyFileStatus(TCVLStatusType::stStarting, SourceStore, FileName);
      bool goOn = true;
      try {
        // The guard lives only inside the try block, so progress reporting is over before the
        // completed or failed status goes out.
        TCVLProgressGuard progressGuard(Session);
        goOn = CopyBetweenStores(Session, Source, SourceStore, FileName, Target, TargetStore, NewFileName);
      } catch (...) {
        status.CopyFileStatus(TCVLStatusType::stFailed, SourceStore, FileName);
        throw;
      }
      // A copy stopped by the progress handler is reported as failed, but raises no error: the
      // statement returns normally.
      status.CopyFileStatus(goOn ? TCVLStatusType::stCompleted : TCVLStatusType::stFailed, SourceStore,
                            FileName);
    });
  });
}

void RenameStoreFile(TCVLLocalSessionManager& Session, const std::u16string& StoreName,
                     const std::u16string& FileName, const std::u16string& NewFileName) {
  WithOpenStore(Session, StoreName, [&](TCVLStoreManager& Manager, TCVLStore& Store) {
    // Checked ahead of the starting status, so a missing privilege raises without a failed status.
    CheckStoreFileChange(Session, Store, StoreName, TCVLStoreFileChange::fcRename, FileName, NewFileName);
    TCVLStatusMessages& status = Session.GetStatusMessages();
    status.RenameFileStatus(TCVLStatusType::stStarting, Store, FileName);
    try {
      Manager.RenameFile(FileName, NewFileName);
    } catch (...) {
      status.RenameFileStatus(TCVLStatusType::stFailed, Store, FileName);
      throw;
    }
    status.RenameFileStatus(TCVLStatusType::stCompleted, Store, FileName);
  });
}

void DeleteStoreFile(TCVLLocalSessionManager& Session, const std::u16string& StoreName,
                     const std::u16string& FileName) {
  WithOpenStore(Session, StoreName, [&](TCVLStoreManager& Manager, TCVLStore& Store) {
    // A deletion has no new name, so that argument is empty; the Drop check does not use it.
    CheckStoreFileChange(Session, Store, StoreName, TCVLStoreFileChange::fcDelete, FileName, u"");
    TCVLStatusMessages& status = Session.GetStatusMessages();
    status.DeleteFileStatus(TCVLStatusType::stStarting, Store, FileName);
    try {
      Manager.DeleteFile(FileName);
    } catch (...) {
      status.DeleteFileStatus(TCVLStatusType::stFailed, Store, FileName);
      throw;
    }
    status.DeleteFileStatus(TCVLStatusType::stCompleted, Store, FileName);
  });
}

}  // namespace cvl
