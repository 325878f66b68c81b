// The local database manager: CREATE, ALTER, DROP and RENAME VIEW, and the
// temporary views (derived tables) that the catalog makes while a query
// binds its references.
//
// A view has no files: its statements change the catalog under the view's
// exclusive open lock, which fails while another session has the view
// open.
#include <memory>

#include "config/cvlcatalog.h"
#include "config/cvldatabases.h"
#include "config/cvlprivileges.h"
#include "config/cvlschema.h"
#include "config/cvlviews.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlsteprunner.h"
#include "local/cvlinfoschema.h"
#include "local/cvllocaldbmgr.h"
#include "local/cvlstatusmsgs.h"
#include "local/internal/cvlddl.h"
#include "tables/cvlviewmgr.h"

namespace cvl {

// ---- Shared parts -------------------------------------------------------------------------------

TCVLView& TCVLLocalDatabaseManager::FindDefaultView(const std::u16string& ViewName, bool AsCurrentUser) {
  // The result is dereferenced unchecked, so this relies on the last argument making FindByName
  // raise for a missing name instead of returning null. With AsCurrentUser the lookup is made for
  // that user; DROP and RENAME ask for this, while ALTER passes null.
  return *FCatalog->GetDefaultSchema().GetViews().FindByName(
      ViewName, AsCurrentUser ? FSessionManager->GetCurrentUser() : nullptr, true);
}

// Shared entry checks of the four view statements. They run before the update bracket opens, so a
// refusal here leaves nothing to cancel.
void TCVLLocalDatabaseManager::CheckCatalogStatement(const std::u16string& Operation) {
  CheckOpened(Operation);
  CheckNotReadOnly(Operation);
  CheckNotInTransaction(Operation);
}

// ---- CREATE VIEW --------------------------------------------------------------------------------

TCVLView* TCVLLocalDatabaseManager::BeginCreateView(const std::u16string& NewViewName) {
  // Returns with the catalog update still open and the view in no list. The caller owns the view
  // until it passes it to EndCreateView or CancelCreateView, one of which must follow to close the
  // update.
  const std::u16string operation = FormatString(u"CREATE VIEW %s", {NewViewName});
  CheckCatalogStatement(operation);
  FSessionManager->CheckPrivilege(*FDatabase, kPrivilegeCreate, operation);
  if (!FSessionManager->SystemUser()) FDatabase->CheckSystemObject();
  FCatalogManager->BeginUpdate();
  // Declared before the view's unique_ptr, so on a raise the unfinished view is freed first and
  // the update cancelled after it.
  TCVLScopeExit cancelOnFailure([&] { FCatalogManager->CancelUpdate(); });
  TCVLViews& views = FCatalog->GetDefaultSchema().GetViews();
  std::unique_ptr<TCVLView> view(views.GetNewObject(FSessionManager->GetCurrentUser()));
  view->SetName(NewViewName);
  view->SetLockSlot(FCatalog->GetNewVirtualTableLockSlot());
  view->GrantDefaultPrivileges();
  FSessionManager->GetStatusMessages().CreateStatus(TCVLStatusType::stStarting, *view);
  // From here the open update belongs to the caller, as does the view released on the next line.
  cancelOnFailure.Release();
  return view.release();
}

// The view joins the list before the update ends, so the ended update includes it. Completion is
// reported last, so a failing EndUpdate never shows as completed.
void TCVLLocalDatabaseManager::EndCreateView(TCVLView& NewView) {
  FCatalog->GetDefaultSchema().GetViews().Add(&NewView);
  FCatalogManager->EndUpdate();
  FSessionManager->GetStatusMessages().CreateStatus(TCVLStatusType::stCompleted, NewView);
}

// Undoes BeginCreateView, whether or not EndCreateView got as far as adding the view. Each step
// runs even if an earlier one raised, and the caller's pointer is set to null so that it cannot be
// used or freed again. A null view only has its update cancelled.
void TCVLLocalDatabaseManager::CancelCreateView(TCVLView*& NewView) {
  TCVLStepRunner steps;
  if (NewView != nullptr) {
    // Must come before the delete, because the status reads the view.
    steps.Run([&] { FSessionManager->GetStatusMessages().CreateStatus(TCVLStatusType::stFailed, *NewView); });
    // An added view goes with the catalog's re-read below.
    if (NewView->GetPosition() == -1) delete NewView;
    NewView = nullptr;
  }
  steps.Run([&] {
    // The update may already have ended, for instance when only the completed status of
    // EndCreateView raised; then there is nothing to cancel.
    if (FCatalogManager->GetUpdating()) FCatalogManager->CancelUpdate();
  });
  steps.Finish();
}

// ---- ALTER VIEW ---------------------------------------------------------------------------------

TCVLView* TCVLLocalDatabaseManager::BeginAlterView(const std::u16string& ExistingViewName) {
  // On success the catalog update stays open and the view stays exclusively locked, until
  // EndAlterView or CancelAlterView ends both. The returned view is the catalog's own object, so
  // the caller must not free it.
  const std::u16string operation = FormatString(u"ALTER VIEW %s", {ExistingViewName});
  CheckCatalogStatement(operation);
  FCatalogManager->BeginUpdate();
  TCVLView* view = nullptr;
  // Captures the pointer by reference: if the lookup raises, view is still null and only the
  // update is cancelled; afterwards the failed status is reported too.
  TCVLScopeExit cancelOnFailure([&] { CancelAlterView(view); });
  view = &FindDefaultView(ExistingViewName, false);
  FSessionManager->GetStatusMessages().AlterStatus(TCVLStatusType::stStarting, *view);
  // The privilege message uses the name held by the view that was found, not the text the caller
  // passed in.
  FSessionManager->CheckPrivilege(*FDatabase, kPrivilegeAlter,
                                  FormatString(u"ALTER VIEW %s", {view->GetName()}));
  LockExclusive(*FViewManagers, *view);
  cancelOnFailure.Release();
  return view;
}

// The lock is let go before the update ends, and the completed status is sent only once both have
// succeeded.
void TCVLLocalDatabaseManager::EndAlterView(TCVLView& ExistingView) {
  UnlockExclusive(*FViewManagers, ExistingView);
  FCatalogManager->EndUpdate();
  FSessionManager->GetStatusMessages().AlterStatus(TCVLStatusType::stCompleted, ExistingView);
}

// Unlocking, reporting and cancelling are separate steps, so a failing unlock cannot keep the
// update open. The update is cancelled last because the steps before it still use the view.
void TCVLLocalDatabaseManager::CancelAlterView(TCVLView* ExistingView) {
  TCVLStepRunner steps;
  if (ExistingView != nullptr) {
    steps.Run([&] { UnlockExclusive(*FViewManagers, *ExistingView); });
    steps.Run(
        [&] { FSessionManager->GetStatusMessages().AlterStatus(TCVLStatusType::stFailed, *ExistingView); });
  }
  steps.Run([&] {
    if (FCatalogManager->GetUpdating()) FCatalogManager->CancelUpdate();
  });
  steps.Finish();
}

// ---- DROP and RENAME VIEW -----------------------------------------------------------------------

void TCVLLocalDatabaseManager::DropView(const std::u16string& ViewName) {
  const std::u16string operation = FormatString(u"DROP VIEW %s", {ViewName});
  CheckCatalogStatement(operation);
  TCVLView* view = nullptr;
  auto freeRemoved = [&] {
    if (view != nullptr && view->GetRemoved()) delete view;
  };
  TCVLStatusMessages& status = FSessionManager->GetStatusMessages();
  // Removing the view from its list does not free it: the manager removal and the completed status
  // still read it. It is therefore freed only when the method is left.
  TCVLScopeExit freeRemovedOnExit([&] { freeRemoved(); });
  local_detail::InUpdateBracket(*FCatalogManager, [&] {
    view = &FindDefaultView(ViewName, true);
    status.DropStatus(TCVLStatusType::stStarting, *view);
    local_detail::ReportingFailure(
        [&] {
          // A session's temporary view needs no drop privilege and lives in its own list, so this
          // flag chooses both the check and the list.
          const bool session = view->GetTemporaryForSession();
          if (!session) FSessionManager->CheckPrivilege(*FDatabase, kPrivilegeDrop, operation);
          if (!FSessionManager->SystemUser()) view->CheckSystemObject();
          // Refuses the drop before any lock is taken or list changed.
          view->CheckDependencies(u"dropped");
          WithObjectLocked(*FViewManagers, *view, [&] {
            TCVLSchema& schema = FCatalog->GetDefaultSchema();
            if (session)
              schema.GetTemporaryViews().Remove(view);
            else
              schema.GetViews().Remove(view);
          });
          // Comes after the locked block, since the lock is taken and released through these same
          // managers.
          FViewManagers->Remove(*view);
          // Ends the update inside the failure reporting, so an error while ending it gives the
          // failed status, not the completed one.
          FCatalogManager->EndUpdate();
          status.DropStatus(TCVLStatusType::stCompleted, *view);
        },
        [&] { status.DropStatus(TCVLStatusType::stFailed, *view); });
  });
}

// The views that read this one keep the old name in their text: they are
// not rewritten.
void TCVLLocalDatabaseManager::RenameView(const std::u16string& ExistingViewName,
                                          const std::u16string& NewViewName) {
  const std::u16string operation = FormatString(u"RENAME VIEW %s TO %s", {ExistingViewName, NewViewName});
  CheckCatalogStatement(operation);
  TCVLStatusMessages& status = FSessionManager->GetStatusMessages();
  local_detail::InUpdateBracket(*FCatalogManager, [&] {
    TCVLView& view = FindDefaultView(ExistingViewName, true);
    status.RenameStatus(TCVLStatusType::stStarting, view);
    local_detail::ReportingFailure(
        [&] {
          const bool session = view.GetTemporaryForSession();
          if (!session) FSessionManager->CheckPrivilege(*FDatabase, kPrivilegeAlter, operation);
          if (!FSessionManager->SystemUser()) view.CheckSystemObject();
          // The new name is checked before the lock is taken, so a refused name leaves the view as
          // it was.
          FCatalog->GetDefaultSchema().GetViews().CheckRename(view, NewViewName);
          WithObjectLocked(*FViewManagers, view, [&] {
            view.SetName(NewViewName);
            // A session's temporary view keeps its internal name and changes only the visible one;
            // for other views the two change together.
            if (!session) view.SetInternalName(NewViewName);
          });
          FCatalogManager->EndUpdate();
          status.RenameStatus(TCVLStatusType::stCompleted, view);
        },
        [&] { status.RenameStatus(TCVLStatusType::stFailed, view); });
  });
}

// ---- Temporary views ----------------------------------------------------------------------------

void TCVLLocalDatabaseManager::ConnectTemporaryViewEvents() {
  // The handlers capture this manager, so they must be disconnected before it is destroyed.
  FCatalog->SetOnAddTemporaryView([this](TCVLView& View) { AddTemporaryView(View); });
  FCatalog->SetOnRemoveTemporaryView([this](TCVLView& View) {
    // RemoveTemporaryView sets the pointer it is given to null, so it gets a local copy here.
    TCVLView* view = &View;
    RemoveTemporaryView(view);
  });
}

// The catalog may outlive the manager (the definition holds it).
void TCVLLocalDatabaseManager::DisconnectTemporaryViewEvents() {
  FCatalog->SetOnAddTemporaryView(nullptr);
  FCatalog->SetOnRemoveTemporaryView(nullptr);
}

// The catalog keeps the view itself; only the information schema's list of temporary views is out
// of date and has to be loaded again.
void TCVLLocalDatabaseManager::AddTemporaryView(TCVLView& /*NewView*/) {
  FInformationSchema->MarkNotLoaded(u"TemporaryViews");
}

// A view whose manager is in use stays until it is let go again or the
// database closes.
void TCVLLocalDatabaseManager::RemoveTemporaryView(TCVLView*& ExistingView) {
  // The pointer becomes null only if the view was really removed. A caller that still finds it set
  // has a view whose manager is in use.
  if (ExistingView == nullptr) return;
  // Get is called only for a handle that is set and still found in the list; a view without a
  // manager goes straight to the catalog removal.
  if (ExistingView->GetManagerHandle() != 0 &&
      FViewManagers->GetManagers().FindObject(ExistingView->GetManagerHandle()) != nullptr) {
    if (FViewManagers->Get(*ExistingView).GetUseCount() != 0) return;
    FViewManagers->Remove(*ExistingView);
  }
  RemoveTemporaryViewFromCatalog(*ExistingView);
  ExistingView = nullptr;
}

void TCVLLocalDatabaseManager::RemoveTemporaryViewFromCatalog(TCVLView& ExistingView) {
  // The position is read from the view, so the list entry must go before the object. Delete only
  // takes out the entry; the next line frees the view.
  FCatalog->GetDefaultSchema().GetTemporaryViews().Delete(ExistingView.GetPosition());
  delete &ExistingView;
  FInformationSchema->MarkNotLoaded(u"TemporaryViews");
}

// Every view leaves the list and is freed even when its lock cannot be
// had; the first error is passed on at the end.
void TCVLLocalDatabaseManager::DropAllTemporaryViews() {
  TCVLTemporaryViews& list = FCatalog->GetDefaultSchema().GetTemporaryViews();
  TCVLStepRunner steps;
  // Runs from the end so that deleting entry i does not shift those still to visit: with three
  // views, the order is 2, 1, 0.
  for (int32_t i = list.GetCount() - 1; i >= 0; --i) {
    // Takes ownership at once, so the view is freed at the end of this pass whichever steps raise.
    std::unique_ptr<TCVLView> view(list.GetView(i));
    bool deleted = false;
    steps.Run([&] {
      WithObjectLocked(*FViewManagers, *view, [&] {
        list.Delete(i);
        deleted = true;
      });
    });
    // Reached with deleted still false when the lock failed. The flag prevents a second Delete(i),
    // which after a successful one would hit another entry or run past the end.
    if (!deleted) list.Delete(i);
    steps.Run([&] { FViewManagers->Remove(*view); });
  }
  steps.Finish();
}

}  // namespace cvl
