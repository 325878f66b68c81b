// The definition statements on the configuration's own objects, in the one
// shape all their kinds share (local/internal/cvlconfigddl.h).
//
// Lock order: the configuration's transaction lock (the update bracket),
// then the object's exclusive lock in the configuration lock file.
#include <memory>
#include <type_traits>

#include "config/cvlconfig.h"
#include "config/cvlconfigobj.h"
#include "config/cvllockable.h"
#include "config/cvlmigrators.h"
#include "config/cvlmodules.h"
#include "config/cvltextfilters.h"
#include "config/cvlusers.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "local/cvllocalsession.h"
#include "local/cvlstatusmsgs.h"
#include "local/internal/cvlconfigddl.h"
#include "local/internal/cvlddl.h"
#include "storage/cvlconfiglock.h"

namespace cvl::local_detail {

namespace {

// Carries out the create, alter, drop and rename statements for the configuration's objects, with
// one set of templates that a TConfigKind description adapts to each type. CREATE and ALTER are
// split: a Begin function opens the configuration's update and leaves it open, and the caller must
// finish with the matching End or Cancel function. DROP and RENAME run the whole update in one
// call. Status messages mark the start and then the completion or failure, with completion
// reported after EndUpdate has returned. Types not derived from the lockable base skip the object
// lock at compile time.
template <typename TMember>
constexpr bool kLockable = std::is_base_of_v<TCVLLockableConfigObject, TMember>;

template <typename TMember>
void CheckSystemObjectOf(TCVLLocalSessionManager& Session, const TConfigKind<TMember>& Kind,
                         const TMember& Object) {
  // The check is skipped only if the kind lets the system user pass and the session is the system
  // user's; either condition alone is not enough.
  if (!Kind.SystemUserPasses || !Session.SystemUser()) Object.CheckSystemObject();
}

// The member of the kind's list (401 for a missing one).
template <typename TMember>
TMember& FindConfigObject(TCVLLocalSessionManager& Session, const TConfigKind<TMember>& Kind,
                          const std::u16string& Name) {
  return *Kind.List(*Session.GetConfig()).FindByName(Name, true);
}

// The exclusive lock where the kind takes one.
template <typename TMember>
void LockOfKind(TCVLLocalSessionManager& Session, const TConfigKind<TMember>& Kind, TMember& Object) {
  // The condition is settled at compile time, as LockConfigObject would not accept an object of
  // another base. Kind.Locks is then the run-time choice within the lockable types.
  if constexpr (kLockable<TMember>) {
    if (Kind.Locks) LockConfigObject(Session, Object);
  }
}

// Releases the exclusive lock when the session holds it (nothing for an
// object that cannot be locked).
template <typename TMember>
void UnlockOfKind(TCVLLocalSessionManager& Session, TMember& Object) {
  if constexpr (kLockable<TMember>) UnlockConfigObject(Session, Object);
}

// Runs Body under the object's exclusive lock when the kind takes one.
template <typename TMember, typename TBody>
void UnderKindLock(TCVLLocalSessionManager& Session, const TConfigKind<TMember>& Kind, TMember& Object,
                   TBody&& Body) {
  if (!Kind.Locks) {
    Body();
    return;
  }
  // Taken before WithRelease starts, so a lock that could not be obtained is not released. The
  // release then follows Body even when Body throws.
  LockOfKind(Session, Kind, Object);
  WithRelease(std::forward<TBody>(Body), [&] { UnlockOfKind(Session, Object); });
}

}  // namespace

void CheckConfigStatement(TCVLLocalSessionManager& Session, const std::u16string& Operation) {
  // The checks run before the callers open an update, so a refused statement has nothing to
  // cancel.
  Session.CheckLoggedIn(Operation);
  Session.CheckAdministrator(Operation);
  Session.CheckNotReadOnly(Operation);
}

void LockConfigObject(TCVLLocalSessionManager& Session, TCVLLockableConfigObject& Object) {
  TCVLConfigObjectLock lock(Object);
  Session.GetLockManager()->LockObject(lock, TCVLObjectLockType::ltExclusive, -1);
}

void UnlockConfigObject(TCVLLocalSessionManager& Session, TCVLLockableConfigObject& Object) {
  // Makes the call harmless when no exclusive lock is held, which the cancel paths rely on: they
  // may run before the lock was taken or after it was given back.
  if (!Object.GetLockState().Contains(TCVLLockState::lsExclusiveLocked)) return;
  TCVLConfigObjectLock lock(Object);
  Session.GetLockManager()->UnlockObject(lock, TCVLObjectLockType::ltExclusive);
}

// ---- CREATE -----------------------------------------------------------------------------------------

template <typename TMember>
TMember* BeginCreateConfigObject(TCVLLocalSessionManager& Session, const TConfigKind<TMember>& Kind,
                                 const std::u16string& Name) {
  CheckConfigStatement(Session, FormatString(Kind.CreateText, {Name}));
  TCVLConfigObjectManager& config = *Session.GetConfigManager();
  // Stands before the guard, so a BeginUpdate that throws is not followed by a CancelUpdate.
  config.BeginUpdate();
  std::unique_ptr<TMember> object;
  // Declared after object and therefore destroyed first: on failure the update is cancelled and
  // then the unfinished object is freed.
  TCVLScopeExit cancelOnFailure([&] { config.CancelUpdate(); });
  TCVLConfig& root = *Session.GetConfig();
  object.reset(Kind.List(root).GetNewObject());
  object->SetName(Name);
  if (Kind.AssignLockSlot != nullptr) Kind.AssignLockSlot(*object, root);
  Session.GetStatusMessages().CreateStatus(TCVLStatusType::stStarting, *object);
  // From here the update stays open and the caller owns the object, until EndCreateConfigObject
  // adds it to the list or CancelCreateConfigObject disposes of it.
  cancelOnFailure.Release();
  return object.release();
}

template <typename TMember>
void EndCreateConfigObject(TCVLLocalSessionManager& Session, const TConfigKind<TMember>& Kind,
                           TMember& Object, void (*AfterAdd)(TCVLLocalSessionManager&, TMember&)) {
  Kind.List(*Session.GetConfig()).Add(&Object);
  // Runs while the update is still open, so what it changes in the configuration is ended together
  // with the new object.
  if (AfterAdd != nullptr) AfterAdd(Session, Object);
  Session.GetConfigManager()->EndUpdate();
  Session.GetStatusMessages().CreateStatus(TCVLStatusType::stCompleted, Object);
}

template <typename TMember>
void CancelCreateConfigObject(TCVLLocalSessionManager& Session, TMember*& Object) {
  if (Object != nullptr) {
    Session.GetStatusMessages().CreateStatus(TCVLStatusType::stFailed, *Object);
    // Position -1 marks an object that is not in the list, so it still belongs to the statement
    // and is deleted here. One that Add has already placed is left to the list. The failure
    // message comes first because it needs the object.
    if (Object->GetPosition() == -1) {
      delete Object;
      Object = nullptr;
    }
  }
  // Needed even with a null Object, since the update is open as soon as BeginCreateConfigObject
  // has returned.
  Session.GetConfigManager()->CancelUpdate();
}

// ---- ALTER ------------------------------------------------------------------------------------------

template <typename TMember>
TMember& BeginAlterConfigObject(TCVLLocalSessionManager& Session, const TConfigKind<TMember>& Kind,
                                const std::u16string& Name, bool Administrator, bool Lock) {
  const std::u16string operation = FormatString(Kind.AlterText, {Name});
  Session.CheckLoggedIn(operation);
  // The caller can waive the administrator check; login and the read-only check are always made.
  if (Administrator) Session.CheckAdministrator(operation);
  Session.CheckNotReadOnly(operation);
  Session.GetConfigManager()->BeginUpdate();
  TMember* object = nullptr;
  // The guard captures object by reference. If the name is not found it is still null, and
  // CancelAlterConfigObject just cancels the update; later failures also report the failed status
  // and release a lock already taken.
  TCVLScopeExit cancelOnFailure([&] { CancelAlterConfigObject(Session, object); });
  object = &FindConfigObject(Session, Kind, Name);
  Session.GetStatusMessages().AlterStatus(TCVLStatusType::stStarting, *object);
  if (Kind.AlterChecksSystemObject) object->CheckSystemObject();
  // The object lock comes after the update has begun, in keeping with the lock order above.
  if (Lock) LockOfKind(Session, Kind, *object);
  cancelOnFailure.Release();
  return *object;
}

template <typename TMember>
void EndAlterConfigObject(TCVLLocalSessionManager& Session, TMember& Object) {
  // Released before the update ends, the reverse of the order in which the two locks were taken.
  UnlockOfKind(Session, Object);
  Session.GetConfigManager()->EndUpdate();
  Session.GetStatusMessages().AlterStatus(TCVLStatusType::stCompleted, Object);
}

template <typename TMember>
void CancelAlterConfigObject(TCVLLocalSessionManager& Session, TMember* Object) {
  // The cancellation is the release step, so the update is closed even if unlocking or the status
  // message throws.
  WithRelease(
      [&] {
        if (Object == nullptr) return;
        UnlockOfKind(Session, *Object);
        Session.GetStatusMessages().AlterStatus(TCVLStatusType::stFailed, *Object);
      },
      [&] { Session.GetConfigManager()->CancelUpdate(); });
}

// ---- DROP and RENAME -------------------------------------------------------------------------------------

template <typename TMember>
void DropConfigObject(TCVLLocalSessionManager& Session, const TConfigKind<TMember>& Kind,
                      const std::u16string& Name) {
  CheckConfigStatement(Session, FormatString(Kind.DropText, {Name}));
  TCVLStatusMessages& status = Session.GetStatusMessages();
  // Declared outside the update bracket because the object has to outlive it: the status messages
  // still use it after its removal from the list.
  TMember* object = nullptr;
  WithRelease(
      [&] {
        InUpdateBracket(*Session.GetConfigManager(), [&] {
          object = &FindConfigObject(Session, Kind, Name);
          status.DropStatus(TCVLStatusType::stStarting, *object);
          ReportingFailure(
              [&] {
                CheckSystemObjectOf(Session, Kind, *object);
                UnderKindLock(Session, Kind, *object, [&] {
                  // Dropping the dependents first lets the check after it pass for a kind that
                  // sets both flags; with Check alone, existing dependents stop the drop.
                  if (Kind.Dependents.DropFirst) object->DropDependencies();
                  if (Kind.Dependents.Check) object->CheckDependencies(u"dropped");
                });
                Kind.List(*Session.GetConfig()).Remove(object);
                Session.GetConfigManager()->EndUpdate();
                status.DropStatus(TCVLStatusType::stCompleted, *object);
              },
              [&] { status.DropStatus(TCVLStatusType::stFailed, *object); });
        });
      },
      [&] {
        // Deleted last, and only if it was really removed. An object whose drop failed earlier
        // still belongs to the list.
        if (object != nullptr && object->GetRemoved()) delete object;
      });
}

template <typename TMember>
void RenameConfigObject(TCVLLocalSessionManager& Session, const TConfigKind<TMember>& Kind,
                        const std::u16string& Name, const std::u16string& NewName) {
  CheckConfigStatement(Session, FormatString(Kind.RenameText, {Name, NewName}));
  TCVLStatusMessages& status = Session.GetStatusMessages();
  InUpdateBracket(*Session.GetConfigManager(), [&] {
    TMember& object = FindConfigObject(Session, Kind, Name);
    status.RenameStatus(TCVLStatusType::stStarting, object);
    ReportingFailure(
        [&] {
          CheckSystemObjectOf(Session, Kind, object);
          // A new name that cannot be used is refused before the lock is taken and before any
          // dependent is altered.
          Kind.List(*Session.GetConfig()).CheckRename(object, NewName);
          UnderKindLock(Session, Kind, object, [&] {
            // The dependents are altered while the object still has its old name. Renaming A to B,
            // they receive "B" while GetName would still give "A"; SetName follows.
            if (Kind.Dependents.Rename) object.AlterDependencies(NewName);
            object.SetName(NewName);
          });
          Session.GetConfigManager()->EndUpdate();
          status.RenameStatus(TCVLStatusType::stCompleted, object);
        },
        [&] { status.RenameStatus(TCVLStatusType::stFailed, object); });
  });
}

// The kinds there are.
#define CVL_CONFIG_KIND_STATEMENTS(TMember)                                                            \
  template TMember* BeginCreateConfigObject(TCVLLocalSessionManager&, const TConfigKind<TMember>&,     \
                                            const std::u16string&);                                    \
  template void EndCreateConfigObject(TCVLLocalSessionManager&, const TConfigKind<TMember>&, TMember&, \
                                      void (*)(TCVLLocalSessionManager&, TMember&));                   \
  template void CancelCreateConfigObject(TCVLLocalSessionManager&, TMember*&);                         \
  template TMember& BeginAlterConfigObject(TCVLLocalSessionManager&, const TConfigKind<TMember>&,      \
                                           const std::u16string&, bool, bool);                         \
  template void EndAlterConfigObject(TCVLLocalSessionManager&, TMember&);                              \
  template void CancelAlterConfigObject(TCVLLocalSessionManager&, TMember*);                           \
  template void DropConfigObject(TCVLLocalSessionManager&, const TConfigKind<TMember>&,                \
                                 const std::u16string&);                                               \
  template void RenameConfigObject(TCVLLocalSessionManager&, const TConfigKind<TMember>&,              \
                                   const std::u16string&, const std::u16string&);

// The templates are defined in a source file, so other sources can link only against the types
// instantiated here. A new kind of object needs its own line.
CVL_CONFIG_KIND_STATEMENTS(TCVLUser)
CVL_CONFIG_KIND_STATEMENTS(TCVLRole)
CVL_CONFIG_KIND_STATEMENTS(TCVLModule)
CVL_CONFIG_KIND_STATEMENTS(TCVLTextFilter)
CVL_CONFIG_KIND_STATEMENTS(TCVLWordGenerator)
CVL_CONFIG_KIND_STATEMENTS(TCVLMigrator)

#undef CVL_CONFIG_KIND_STATEMENTS

}  // namespace cvl::local_detail
