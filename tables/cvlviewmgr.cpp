#include "tables/cvlviewmgr.h"

#include "config/cvlviews.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "storage/cvlcursor.h"
#include "tables/cvltablemgr.h"
#include "tables/cvlviewquery.h"
#include "tables/internal/cvlmanagerguards.h"

namespace cvl {

using tables_detail::TCVLContextGuard;
using tables_detail::TCVLSystemUserGuard;

namespace {

// 402, filled with the view and what is missing.
[[noreturn]] void ViewNotOpenError(const TCVLView& View, const std::u16string& Operation) {
  throw ECVLException(402, FormatString(u"The %s %s must be open in order to perform this operation (%s)",
                                        {View.GetTypeName(), View.GetName(), Operation}));
}

}  // namespace

TCVLViewManager::TCVLViewManager(TCVLTableDatabase* OwnerDatabaseManager, TCVLView* ViewToManage)
    : TCVLVirtualTableManager(OwnerDatabaseManager, ViewToManage), FView(ViewToManage) {}

TCVLViewManager::~TCVLViewManager() = default;

void TCVLViewManager::InternalOpen() {
  TCVLSystemUserGuard system(GetTableDatabase());
  FView->Compile();
  TCVLContextGuard context(*this);
  FQueryManager = GetTableDatabase().CreateViewQueryManager(*this);
  if (!FQueryManager) ViewNotOpenError(*FView, u"QUERY MANAGER");
  FQueryManager->SetWantLiveResult(true);
  FQueryManager->SetWantConstrained(FView->GetWithCheck());
}

void TCVLViewManager::InternalInitialize() {
  TCVLSystemUserGuard system(GetTableDatabase());
  TCVLContextGuard context(*this);
  FQueryManager->Prepare();
  FQueryManager->OpenResultTableManager(true);
  SetBaseTableManager();
}

// A live result of a view over a view is that view's manager: the walk goes
// down to the first manager that is not a view's (a table manager, or the
// manager of a static result, which is one).
void TCVLViewManager::SetBaseTableManager() {
  TCVLVirtualTableManager* manager = FQueryManager->GetResultTableManager();
  while (manager != nullptr && dynamic_cast<TCVLTableManager*>(manager) == nullptr) {
    auto* view = dynamic_cast<TCVLViewManager*>(manager);
    if (view == nullptr || view->FQueryManager == nullptr) break;
    manager = view->FQueryManager->GetResultTableManager();
  }
  FBaseTableManager = manager;
}

void TCVLViewManager::InternalReset() {
  // The result is closed also when the evaluator's release fails.
  auto closeResult = [this] {
    FBaseTableManager = nullptr;
    if (FQueryManager) FQueryManager->CloseResultTableManager();
  };
  TCVLScopeExit closeResultOnExit([&] { closeResult(); });
  if (!FView->GetTemporary()) {
    TCVLContextGuard context(*this);
    GetEvaluator().ResetTokens(FView->GetDefinition().GetTokens());
  }
}

void TCVLViewManager::InternalClose() {
  FQueryManager.reset();
  FView->Decompile();
}

std::unique_ptr<TCVLCursor> TCVLViewManager::CreateCursor(const std::u16string& Name, bool ReadOnly,
                                                          bool /*Exclusive*/, bool Indexed) {
  if (!FQueryManager) ViewNotOpenError(*FView, u"QUERY");
  TCVLSystemUserGuard system(GetTableDatabase());
  TCVLContextGuard context(*this);
  // The execution holds a use of its own: a failed one frees the cursor it
  // made, and a cursor holding the view's last use would close the view,
  // and so free the query, while the query unwinds. The uses above the
  // count on entry go back after it; on failure the caller gives back its
  // own, which a freed cursor may have given back already.
  const int32_t uses = GetUseCount();
  Open(false);
  TCVLScopeExit giveBack([&] {
    while (GetUseCount() > uses) Close(false, false, false);
  });
  std::unique_ptr<TCVLCursor> cursor;
  bool foundChanges = false;
  FQueryManager->Execute(true, Name, ReadOnly, Indexed, cursor, foundChanges, false);
  if (cursor) FQueryManager->NewFilterLayer(*cursor);
  return cursor;
}

TCVLVirtualTableManager& TCVLViewManager::Base() const {
  if (FBaseTableManager == nullptr) ViewNotOpenError(*FView, u"QUERY");
  return *FBaseTableManager;
}

}  // namespace cvl
