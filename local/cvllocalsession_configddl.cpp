// The definition statements on the configuration's own objects, in the one
// shape all their kinds share (local/internal/cvlconfigddl.h).
//
// Lock order: the configuration's transaction lock (the update bracket),
// then the object's exclusive lock in the configuration lock file.
#include <memory>

#include "config/cvlconfig.h"
#include "config/cvlconfigobj.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "local/cvllocalsession.h"
#include "local/cvlstatusmsgs.h"
#include "local/internal/cvlconfigddl.h"
#include "local/internal/cvlddl.h"
#include "storage/cvlconfiglock.h"

namespace cvl::local_detail {

namespace {

void CheckSystemObjectOf(TCVLLocalSessionManager& Session, const TConfigKind& Kind,
                         const TCVLConfigObject& Object) {
  if (!Kind.SystemUserPasses || !Session.SystemUser()) Object.CheckSystemObject();
}

// Runs Body under the object's exclusive lock when the kind takes one.
template <typename TBody>
void UnderKindLock(TCVLLocalSessionManager& Session, const TConfigKind& Kind, TCVLConfigObject& Object,
                   TBody&& Body) {
  if (!Kind.Locks) {
    Body();
    return;
  }
  LockConfigObject(Session, Object);
  WithRelease(std::forward<TBody>(Body), [&] { UnlockConfigObject(Session, Object); });
}

}  // namespace

void CheckConfigStatement(TCVLLocalSessionManager& Session, const std::u16string& Operation) {
  Session.CheckLoggedIn(Operation);
  Session.CheckAdministrator(Operation);
  Session.CheckNotReadOnly(Operation);
}

TCVLConfigObject& FindConfigObject(TCVLLocalSessionManager& Session, const TConfigKind& Kind,
                                   const std::u16string& Name) {
  return *Kind.List(*Session.GetConfig()).FindByName(Name, true);
}

void LockConfigObject(TCVLLocalSessionManager& Session, TCVLConfigObject& Object) {
  TCVLConfigObjectLock lock(static_cast<TCVLLockableConfigObject&>(Object));
  Session.GetLockManager()->LockObject(lock, TCVLObjectLockType::ltExclusive, -1);
}

void UnlockConfigObject(TCVLLocalSessionManager& Session, TCVLConfigObject& Object) {
  auto* lockable = dynamic_cast<TCVLLockableConfigObject*>(&Object);
  if (lockable == nullptr || !lockable->GetLockState().Contains(TCVLLockState::lsExclusiveLocked)) return;
  TCVLConfigObjectLock lock(*lockable);
  Session.GetLockManager()->UnlockObject(lock, TCVLObjectLockType::ltExclusive);
}

// ---- CREATE -----------------------------------------------------------------------------------------

TCVLConfigObject* BeginCreateConfigObject(TCVLLocalSessionManager& Session, const TConfigKind& Kind,
                                          const std::u16string& Name) {
  CheckConfigStatement(Session, FormatString(Kind.CreateText, {Name}));
  TCVLConfigObjectManager& config = *Session.GetConfigManager();
  config.BeginUpdate();
  std::unique_ptr<TCVLConfigObject> object;
  TCVLScopeExit cancelOnFailure([&] { config.CancelUpdate(); });
  TCVLConfig& root = *Session.GetConfig();
  object.reset(Kind.List(root).GetNewObject());
  object->SetName(Name);
  if (Kind.AssignLockSlot != nullptr) Kind.AssignLockSlot(*object, root);
  Session.GetStatusMessages().CreateStatus(TCVLStatusType::stStarting, *object);
  cancelOnFailure.Release();
  return object.release();
}

void EndCreateConfigObject(TCVLLocalSessionManager& Session, const TConfigKind& Kind,
                           TCVLConfigObject& Object,
                           void (*AfterAdd)(TCVLLocalSessionManager&, TCVLConfigObject&)) {
  Kind.List(*Session.GetConfig()).Add(&Object);
  if (AfterAdd != nullptr) AfterAdd(Session, Object);
  Session.GetConfigManager()->EndUpdate();
  Session.GetStatusMessages().CreateStatus(TCVLStatusType::stCompleted, Object);
}

void CancelCreateConfigObject(TCVLLocalSessionManager& Session, TCVLConfigObject*& Object) {
  if (Object != nullptr) {
    Session.GetStatusMessages().CreateStatus(TCVLStatusType::stFailed, *Object);
    if (Object->GetPosition() == -1) {
      delete Object;
      Object = nullptr;
    }
  }
  Session.GetConfigManager()->CancelUpdate();
}

// ---- ALTER ------------------------------------------------------------------------------------------

TCVLConfigObject& BeginAlterConfigObject(TCVLLocalSessionManager& Session, const TConfigKind& Kind,
                                         const std::u16string& Name, bool Administrator, bool Lock) {
  const std::u16string operation = FormatString(Kind.AlterText, {Name});
  Session.CheckLoggedIn(operation);
  if (Administrator) Session.CheckAdministrator(operation);
  Session.CheckNotReadOnly(operation);
  Session.GetConfigManager()->BeginUpdate();
  TCVLConfigObject* object = nullptr;
  TCVLScopeExit cancelOnFailure([&] { CancelAlterConfigObject(Session, object); });
  object = &FindConfigObject(Session, Kind, Name);
  Session.GetStatusMessages().AlterStatus(TCVLStatusType::stStarting, *object);
  if (Kind.AlterChecksSystemObject) object->CheckSystemObject();
  if (Kind.Locks && Lock) LockConfigObject(Session, *object);
  cancelOnFailure.Release();
  return *object;
}

void EndAlterConfigObject(TCVLLocalSessionManager& Session, TCVLConfigObject& Object) {
  UnlockConfigObject(Session, Object);
  Session.GetConfigManager()->EndUpdate();
  Session.GetStatusMessages().AlterStatus(TCVLStatusType::stCompleted, Object);
}

void CancelAlterConfigObject(TCVLLocalSessionManager& Session, TCVLConfigObject* Object) {
  WithRelease(
      [&] {
        if (Object == nullptr) return;
        UnlockConfigObject(Session, *Object);
        Session.GetStatusMessages().AlterStatus(TCVLStatusType::stFailed, *Object);
      },
      [&] { Session.GetConfigManager()->CancelUpdate(); });
}

// ---- DROP and RENAME -------------------------------------------------------------------------------------

void DropConfigObject(TCVLLocalSessionManager& Session, const TConfigKind& Kind, const std::u16string& Name) {
  CheckConfigStatement(Session, FormatString(Kind.DropText, {Name}));
  TCVLStatusMessages& status = Session.GetStatusMessages();
  TCVLConfigObject* object = nullptr;
  WithRelease(
      [&] {
        InUpdateBracket(*Session.GetConfigManager(), [&] {
          object = &FindConfigObject(Session, Kind, Name);
          status.DropStatus(TCVLStatusType::stStarting, *object);
          ReportingFailure(
              [&] {
                CheckSystemObjectOf(Session, Kind, *object);
                UnderKindLock(Session, Kind, *object, [&] {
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
        if (object != nullptr && object->GetRemoved()) delete object;
      });
}

void RenameConfigObject(TCVLLocalSessionManager& Session, const TConfigKind& Kind, const std::u16string& Name,
                        const std::u16string& NewName) {
  CheckConfigStatement(Session, FormatString(Kind.RenameText, {Name, NewName}));
  TCVLStatusMessages& status = Session.GetStatusMessages();
  InUpdateBracket(*Session.GetConfigManager(), [&] {
    TCVLConfigObject& object = FindConfigObject(Session, Kind, Name);
    status.RenameStatus(TCVLStatusType::stStarting, object);
    ReportingFailure(
        [&] {
          CheckSystemObjectOf(Session, Kind, object);
          Kind.List(*Session.GetConfig()).CheckRename(object, NewName);
          UnderKindLock(Session, Kind, object, [&] {
            if (Kind.Dependents.Rename) object.AlterDependencies(NewName);
            object.SetName(NewName);
          });
          Session.GetConfigManager()->EndUpdate();
          status.RenameStatus(TCVLStatusType::stCompleted, object);
        },
        [&] { status.RenameStatus(TCVLStatusType::stFailed, object); });
  });
}

}  // namespace cvl::local_detail
