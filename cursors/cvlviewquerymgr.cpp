// The query of a view and the cursors on its result.
#include "cursors/cvlviewquerymgr.h"

#include "config/cvlviews.h"
#include "cursors/cvlindexedcursor.h"
#include "cursors/cvllocalcursor.h"
#include "evaluator/cvllocaleval.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "storage/cvlcursor.h"
#include "tables/cvlviewmgr.h"

namespace cvl {

namespace {

// The pointer form of the cast gives null for any other evaluator, so the mismatch surfaces as
// error 1000 here. The constructor calls this while initializing its base, so a throw leaves no
// half-built manager.
TCVLLocalExprEvaluator* SessionEvaluator(TCVLViewManager& ViewManager) {
  auto* evaluator = dynamic_cast<TCVLLocalExprEvaluator*>(&ViewManager.GetEvaluator());
  if (evaluator == nullptr) throw ECVLException(1000, u"A view's query needs the session's local evaluator");
  return evaluator;
}

}  // namespace

// FViewManager is a plain pointer that this class never frees, and it is set only after the base
// is constructed.
TCVLViewQueryManager::TCVLViewQueryManager(TCVLViewManager& OwnerViewManager)
    : TCVLQueryManager(SessionEvaluator(OwnerViewManager),
                       OwnerViewManager.GetView().GetDefinition().GetTokens()),
      FViewManager(&OwnerViewManager) {}

TCVLViewQueryManager::~TCVLViewQueryManager() = default;

void TCVLViewQueryManager::CreateResultTableIndexes(TCVLBaseTable& Table) {
  FViewManager->GetView().CreateResultTableIndexes(Table);
}

std::unique_ptr<TCVLLocalCursor> TCVLViewQueryManager::CreateResultCursor(const std::u16string& Name,
                                                                          bool ReadOnly, bool Indexed) {
  TCVLVirtualTableManager* result = TCVLQueryManager::GetResultTableManager();
  if (result == nullptr) return nullptr;
  if (GetLiveResult()) {
    std::unique_ptr<TCVLLocalCursor> cursor = TCVLQueryManager::CreateResultCursor(Name, ReadOnly, Indexed);
    // The base may return no cursor, hence the test before the view manager is attached.
    if (cursor) cursor->AddViewManager(FViewManager);
    return cursor;
  }
  // The cursor reads through the view manager, whose use the database
  // counted for it; the use of the result that the execution opened for a
  // cursor goes back.
  result->Close(false, true, true);
  std::unique_ptr<TCVLLocalCursor> cursor;
  // A ranged result gets the indexed cursor even when Indexed is false.
  if (Indexed || GetRangedResult())
    cursor = std::make_unique<TCVLIndexedLocalCursor>(*FViewManager, FViewManager->GetView().GetName(), true,
                                                      false);
  else
    cursor = std::make_unique<TCVLLocalCursor>(*FViewManager, FViewManager->GetView().GetName(), true, false);
  // Index 0 is a valid choice; a negative number leaves the cursor's active index untouched.
  if (GetResultIndex() >= 0) cursor->SetActiveIndex(GetResultIndex());
  return cursor;
}

void TCVLViewQueryManager::OpenResultTableManager(bool OpenReferenced) {
  // The qualified name matters: an unqualified call would dispatch back to this override and
  // recurse without end.
  TCVLQueryManager::OpenResultTableManager(OpenReferenced);
}

bool TCVLViewQueryManager::Execute(bool GenerateCursor, const std::u16string& ResultCursorName,
                                   bool ReadOnlyCursor, bool IndexedCursor,
                                   std::unique_ptr<TCVLCursor>& ResultCursor, bool& FoundChanges,
                                   bool ShowProgress) {
  std::unique_ptr<TCVLLocalCursor> cursor;
  // The base's Execute takes a reference to a local cursor pointer, which ResultCursor cannot bind
  // to, so ownership moves into a local variable of that type. A cursor of another kind is not
  // released here and is replaced at the hand-back.
  if (dynamic_cast<TCVLLocalCursor*>(ResultCursor.get()) != nullptr)
    cursor.reset(static_cast<TCVLLocalCursor*>(ResultCursor.release()));
  // Declared after cursor, so it runs before cursor is destroyed, on a normal return and on an
  // exception alike; the caller gets back whatever cursor then holds, possibly null.
  TCVLScopeExit handBack([&] { ResultCursor = std::move(cursor); });
  return TCVLQueryManager::Execute(GenerateCursor, ResultCursorName, ReadOnlyCursor, IndexedCursor, cursor,
                                   FoundChanges, ShowProgress);
}

void TCVLViewQueryManager::NewFilterLayer(TCVLCursor& Cursor) {
  // A cursor of another kind is left unchanged, without an error.
  if (auto* local = dynamic_cast<TCVLLocalCursor*>(&Cursor)) local->NewFilterLayer();
}

}  // namespace cvl
