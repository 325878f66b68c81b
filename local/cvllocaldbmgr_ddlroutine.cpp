// The local database manager: CREATE, ALTER, DROP and RENAME of the
// functions and procedures of the database.
//
// Both kinds run through one set of statements here, told apart by a small
// description of the kind (its list and statement texts). A routine has no
// files; its exclusive open lock in the database lock file keeps other
// sessions from running it while it changes, and fails while another
// session has it open.
//
// Lock order: the catalog's transaction lock (the update bracket), then the
// routine's exclusive open lock.
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "config/cvlcatalog.h"
#include "config/cvlcatalogexpr.h"
#include "config/cvldatabases.h"
#include "config/cvlprivileges.h"
#include "config/cvlroutines.h"
#include "config/cvlschema.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlsteprunner.h"
#include "local/cvllocaldbmgr.h"
#include "local/cvlstatusmsgs.h"
#include "local/internal/cvlddl.h"

namespace cvl {

namespace {

// What tells functions from procedures.
template <typename TList>
struct TRoutineKind {
  const char16_t* CreateText;
  const char16_t* AlterText;
  const char16_t* DropText;
  const char16_t* RenameText;  // "... %s TO %s"
  TList& (*List)(TCVLSchema&);
};

const TRoutineKind<TCVLFunctions> kFunctionKind{
    u"CREATE FUNCTION %s", u"ALTER FUNCTION %s", u"DROP FUNCTION %s", u"RENAME FUNCTION %s TO %s",
    [](TCVLSchema& Schema) -> TCVLFunctions& { return Schema.GetFunctions(); }};

const TRoutineKind<TCVLProcedures> kProcedureKind{
    u"CREATE PROCEDURE %s", u"ALTER PROCEDURE %s", u"DROP PROCEDURE %s", u"RENAME PROCEDURE %s TO %s",
    [](TCVLSchema& Schema) -> TCVLProcedures& { return Schema.GetProcedures(); }};

}  // namespace

// The statements of one kind on one database manager; TList is the kind's
// list, whose members are the kind's routines.
template <typename TList>
class local_detail::TRoutineDDL {
  using TRoutine = std::remove_pointer_t<decltype(std::declval<const TList&>().GetObject(0))>;

 public:
  TRoutineDDL(TCVLLocalDatabaseManager& Database, const TRoutineKind<TList>& Kind)
      : FDatabase(Database),
        FKind(Kind),
        FSession(Database.GetLocalSessionManager()),
        FCatalogManager(Database.GetCatalogManager()),
        FStatus(FSession.GetStatusMessages()) {}

  TRoutine* BeginCreate(const std::u16string& Name) {
    const std::u16string operation = FormatString(FKind.CreateText, {Name});
    CheckEntry(operation);
    FSession.CheckPrivilege(FDatabase.GetDatabase(), kPrivilegeCreate, operation);
    if (!FSession.SystemUser()) FDatabase.GetDatabase().CheckSystemObject();
    FCatalogManager.BeginUpdate();
    TCVLScopeExit cancelOnFailure([&] { FCatalogManager.CancelUpdate(); });
    std::unique_ptr<TRoutine> routine(List().GetNewObject(FSession.GetCurrentUser()));
    routine->SetName(Name);
    routine->SetInternalName(Name);
    routine->SetLockSlot(FDatabase.GetCatalog().GetNewRoutineLockSlot());
    routine->GrantDefaultPrivileges();
    FStatus.CreateStatus(TCVLStatusType::stStarting, *routine);
    cancelOnFailure.Release();  // the caller ends or cancels the creation
    return routine.release();
  }

  void EndCreate(TCVLRoutine& Routine) {
    List().Add(&Routine);
    FCatalogManager.EndUpdate();
    FStatus.CreateStatus(TCVLStatusType::stCompleted, Routine);
  }

  // A routine already added goes with the catalog's reload.
  void CancelCreate(TCVLRoutine* Routine) {
    TCVLStepRunner steps;
    if (Routine != nullptr) {
      steps.Run([&] { FStatus.CreateStatus(TCVLStatusType::stFailed, *Routine); });
      if (Routine->GetPosition() == -1) delete Routine;
    }
    steps.Run([&] { FCatalogManager.CancelUpdate(); });
    steps.Finish();
  }

  // The lookup does not regard what the current user may see.
  TRoutine& BeginAlter(const std::u16string& Name) {
    CheckEntry(FormatString(FKind.AlterText, {Name}));
    FCatalogManager.BeginUpdate();
    TRoutine* routine = nullptr;
    TCVLScopeExit cancelOnFailure([&] { CancelAlter(routine); });
    routine = List().FindByName(Name, true);
    FStatus.AlterStatus(TCVLStatusType::stStarting, *routine);
    FSession.CheckPrivilege(FDatabase.GetDatabase(), kPrivilegeAlter,
                            FormatString(FKind.AlterText, {routine->GetName()}));
    Lock(*routine);
    cancelOnFailure.Release();  // the caller ends or cancels the alteration
    return *routine;
  }

  void EndAlter(TCVLRoutine& Routine) {
    Unlock(Routine);
    FCatalogManager.EndUpdate();
    FStatus.AlterStatus(TCVLStatusType::stCompleted, Routine);
  }

  // The lock goes before the bracket: the catalog's reload frees the
  // routine that the caller changed.
  void CancelAlter(TCVLRoutine* Routine) {
    local_detail::WithRelease(
        [&] {
          if (Routine == nullptr) return;
          Unlock(*Routine);
          FStatus.AlterStatus(TCVLStatusType::stFailed, *Routine);
        },
        [&] { FCatalogManager.CancelUpdate(); });
  }

  void Drop(const std::u16string& Name) {
    const std::u16string operation = FormatString(FKind.DropText, {Name});
    CheckEntry(operation);
    TCVLRoutine* routine = nullptr;
    local_detail::WithRelease(
        [&] {
          local_detail::InUpdateBracket(FCatalogManager, [&] {
            routine = &FindVisible(Name);
            FStatus.DropStatus(TCVLStatusType::stStarting, *routine);
            local_detail::ReportingFailure(
                [&] {
                  CheckDropOrRename(*routine, kPrivilegeDrop, operation);
                  routine->CheckDependencies(u"dropped");
                  WithLocked(*routine, [&] { List().Remove(routine); });
                  FDatabase.GetRoutineManagers().Remove(*routine);
                  FCatalogManager.EndUpdate();
                  FStatus.DropStatus(TCVLStatusType::stCompleted, *routine);
                },
                [&] { FStatus.DropStatus(TCVLStatusType::stFailed, *routine); });
          });
        },
        [&] {
          if (routine == nullptr || !routine->GetRemoved()) return;
          // No manager may outlive its routine, whatever step failed.
          std::unique_ptr<TCVLRoutine> removed(routine);
          FDatabase.GetRoutineManagers().Remove(*removed);
        });
  }

  void Rename(const std::u16string& Name, const std::u16string& NewName) {
    const std::u16string operation = FormatString(FKind.RenameText, {Name, NewName});
    CheckEntry(operation);
    local_detail::InUpdateBracket(FCatalogManager, [&] {
      TCVLRoutine& routine = FindVisible(Name);
      FStatus.RenameStatus(TCVLStatusType::stStarting, routine);
      local_detail::ReportingFailure(
          [&] {
            CheckDropOrRename(routine, kPrivilegeAlter, operation);
            List().CheckRename(routine, NewName);
            WithLocked(routine, [&] {
              // The callers and the routine's own recursive calls first,
              // while the routine still carries its old name.
              routine.AlterDependencies(NewName);
              routine.SetName(NewName);
              if (!routine.GetTemporaryForSession()) routine.SetInternalName(NewName);
              routine.GetDefinition().Rename(NewName);
            });
            FCatalogManager.EndUpdate();
            FStatus.RenameStatus(TCVLStatusType::stCompleted, routine);
          },
          [&] { FStatus.RenameStatus(TCVLStatusType::stFailed, routine); });
    });
  }

 private:
  TList& List() const { return FKind.List(FDatabase.GetCatalog().GetDefaultSchema()); }

  void CheckEntry(const std::u16string& Operation) { FDatabase.CheckCatalogStatement(Operation); }

  // As the current user sees it.
  TRoutine& FindVisible(const std::u16string& Name) {
    return *List().FindByName(Name, FSession.GetCurrentUser(), true);
  }

  // Privilege (Drop or Alter) on the database; a system routine only for
  // the System user.
  void CheckDropOrRename(TCVLRoutine& Routine, int32_t Privilege, const std::u16string& Operation) {
    FSession.CheckPrivilege(FDatabase.GetDatabase(), Privilege, Operation);
    if (!FSession.SystemUser()) Routine.CheckSystemObject();
  }

  // The routine's exclusive open lock; 300 while another session has the
  // routine open. Only a lock the session holds is released.
  void Lock(TCVLRoutine& Routine) { FDatabase.LockExclusive(FDatabase.GetRoutineManagers(), Routine); }
  void Unlock(TCVLRoutine& Routine) { FDatabase.UnlockExclusive(FDatabase.GetRoutineManagers(), Routine); }
  void WithLocked(TCVLRoutine& Routine, const std::function<void()>& Body) {
    FDatabase.WithObjectLocked(FDatabase.GetRoutineManagers(), Routine, Body);
  }

  TCVLLocalDatabaseManager& FDatabase;
  const TRoutineKind<TList>& FKind;
  TCVLLocalSessionManager& FSession;
  TCVLConfigObjectManager& FCatalogManager;
  TCVLStatusMessages& FStatus;
};

namespace {

using local_detail::TRoutineDDL;

// The typed entries of each kind: a Cancel that is given a routine leaves
// the caller's reference null.
template <typename TList, typename TRoutine>
void CancelCreateOf(TRoutineDDL<TList> DDL, TRoutine*& Routine) {
  TCVLRoutine* routine = Routine;
  Routine = nullptr;
  DDL.CancelCreate(routine);
}

}  // namespace

// ---- Functions ------------------------------------------------------------------------------------

TCVLFunction* TCVLLocalDatabaseManager::BeginCreateFunction(const std::u16string& NewFunctionName) {
  return TRoutineDDL(*this, kFunctionKind).BeginCreate(NewFunctionName);
}

void TCVLLocalDatabaseManager::EndCreateFunction(TCVLFunction& NewFunction) {
  TRoutineDDL(*this, kFunctionKind).EndCreate(NewFunction);
}

void TCVLLocalDatabaseManager::CancelCreateFunction(TCVLFunction*& NewFunction) {
  CancelCreateOf(TRoutineDDL(*this, kFunctionKind), NewFunction);
}

TCVLFunction* TCVLLocalDatabaseManager::BeginAlterFunction(const std::u16string& ExistingFunctionName) {
  return &TRoutineDDL(*this, kFunctionKind).BeginAlter(ExistingFunctionName);
}

void TCVLLocalDatabaseManager::EndAlterFunction(TCVLFunction& ExistingFunction) {
  TRoutineDDL(*this, kFunctionKind).EndAlter(ExistingFunction);
}

void TCVLLocalDatabaseManager::CancelAlterFunction(TCVLFunction* ExistingFunction) {
  TRoutineDDL(*this, kFunctionKind).CancelAlter(ExistingFunction);
}

void TCVLLocalDatabaseManager::DropFunction(const std::u16string& FunctionName) {
  TRoutineDDL(*this, kFunctionKind).Drop(FunctionName);
}

void TCVLLocalDatabaseManager::RenameFunction(const std::u16string& ExistingFunctionName,
                                              const std::u16string& NewFunctionName) {
  TRoutineDDL(*this, kFunctionKind).Rename(ExistingFunctionName, NewFunctionName);
}

// ---- Procedures -----------------------------------------------------------------------------------

TCVLProcedure* TCVLLocalDatabaseManager::BeginCreateProcedure(const std::u16string& NewProcedureName) {
  return TRoutineDDL(*this, kProcedureKind).BeginCreate(NewProcedureName);
}

void TCVLLocalDatabaseManager::EndCreateProcedure(TCVLProcedure& NewProcedure) {
  TRoutineDDL(*this, kProcedureKind).EndCreate(NewProcedure);
}

void TCVLLocalDatabaseManager::CancelCreateProcedure(TCVLProcedure*& NewProcedure) {
  CancelCreateOf(TRoutineDDL(*this, kProcedureKind), NewProcedure);
}

TCVLProcedure* TCVLLocalDatabaseManager::BeginAlterProcedure(const std::u16string& ExistingProcedureName) {
  return &TRoutineDDL(*this, kProcedureKind).BeginAlter(ExistingProcedureName);
}

void TCVLLocalDatabaseManager::EndAlterProcedure(TCVLProcedure& ExistingProcedure) {
  TRoutineDDL(*this, kProcedureKind).EndAlter(ExistingProcedure);
}

void TCVLLocalDatabaseManager::CancelAlterProcedure(TCVLProcedure* ExistingProcedure) {
  TRoutineDDL(*this, kProcedureKind).CancelAlter(ExistingProcedure);
}

void TCVLLocalDatabaseManager::DropProcedure(const std::u16string& ProcedureName) {
  TRoutineDDL(*this, kProcedureKind).Drop(ProcedureName);
}

void TCVLLocalDatabaseManager::RenameProcedure(const std::u16string& ExistingProcedureName,
                                               const std::u16string& NewProcedureName) {
  TRoutineDDL(*this, kProcedureKind).Rename(ExistingProcedureName, NewProcedureName);
}

}  // namespace cvl
