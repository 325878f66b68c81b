// The rows of the live cursors that a query manager hands out: their
// generated columns, evaluated through the manager while it exists, and the
// manager's bookkeeping when such a cursor goes. A local cursor reaches
// this only through its abstract row and result-cursor sources; nothing
// here calls the cursor back.
#include <algorithm>
#include <memory>
#include <vector>

#include "cursors/cvlcursorvalue.h"
#include "cursors/cvllocalcursor.h"
#include "cursors/cvlquerymgr.h"
#include "evaluator/cvllocaleval.h"
#include "foundation/cvlerror.h"
#include "sql/cvlexprslots.h"
#include "sql/cvlexprtoken.h"
#include "storage/cvlcursor.h"
#include "storage/cvlevaluator.h"

namespace cvl {

TCVLExprToken* TCVLQueryManager::LiveTable() const {
  const TCVLExprToken* query = GetTokens();
  if (query == nullptr || query->GetNumArguments() <= kQueryFrom) return nullptr;
  const TCVLExprToken* from = query->GetArgumentTokens(kQueryFrom);
  return from != nullptr && from->GetNumArguments() > 0 ? from->GetArgumentTokens(0) : nullptr;
}

/// The live cursors' share of a manager: the generated columns of one
/// cursor, evaluated through the manager while it exists, after those of
/// the view the query reads (Inner), which its expressions may read.
class TCVLQueryManager::TLiveRowSource final : public TCVLLiveRowSource {
 public:
  TLiveRowSource(std::shared_ptr<TLiveLink> Link, std::vector<TLiveColumn> Columns,
                 std::shared_ptr<TCVLLiveRowSource> Inner)
      : FLink(std::move(Link)), FColumns(std::move(Columns)), FInner(std::move(Inner)) {}

  void PrepareRow(TCVLLocalCursor& Cursor, TCVLCursorRow& Row) override {
    if (FInner) FInner->PrepareRow(Cursor, Row);
    if (FLink->Manager != nullptr) {
      FLink->Manager->PrepareLiveRow(Row, FColumns);
      return;
    }
    TCVLCursorRowValues& values = Row.GetValues();
    for (const TLiveColumn& column : FColumns)
      if (column.Position < values.GetCount()) values.GetItem(column.Position)->SetAsNull(true);
  }

 private:
  std::shared_ptr<TLiveLink> FLink;
  std::vector<TLiveColumn> FColumns;
  std::shared_ptr<TCVLLiveRowSource> FInner;
};

std::shared_ptr<TCVLLiveRowSource> TCVLQueryManager::MakeLiveRowSource(
    std::vector<TLiveColumn> Generated, std::shared_ptr<TCVLLiveRowSource> Inner) {
  if (!FLiveLink) {
    FLiveLink = std::make_shared<TLiveLink>();
    FLiveLink->Manager = this;
  }
  return std::make_shared<TLiveRowSource>(FLiveLink, std::move(Generated), std::move(Inner));
}

void TCVLQueryManager::PrepareLiveRow(TCVLCursorRow& Row, const std::vector<TLiveColumn>& Columns) {
  TCVLCursorRowValues& values = Row.GetValues();
  TCVLLocalExprEvaluator& evaluator = *GetEvaluator();
  // Column references, also those of correlated sub-queries, read the FROM
  // table's active row.
  auto* table = dynamic_cast<TCVLCursorValue*>(evaluator.GetTokenValue(LiveTable()));
  const bool open = table != nullptr && table->GetCursor() != nullptr && table->GetActiveRow() != nullptr;
  if (open) table->GetActiveRow()->GetValues().Assign(values);
  TCVLEvaluatorContextGuard context(evaluator, GetContext());
  for (const TLiveColumn& column : Columns) {
    if (column.Position < 0 || column.Position >= values.GetCount()) continue;
    TCVLValue& target = *values.GetItem(column.Position);
    target.SetAsNull(true);
    if (!open) continue;
    try {
      evaluator.EvaluateExpression(column.Expression);
      const TCVLValue* value = evaluator.GetTokenValue(column.Expression);
      if (value != nullptr && !value->GetNull()) target.Assign(*value);
    } catch (const ECVLException&) {
      // The column stays NULL for this row.
      target.SetAsNull(true);
    }
  }
}

void TCVLQueryManager::ResultCursorGone(TCVLLocalCursor& Cursor) noexcept {
  std::erase_if(FResultCursors, [&](const TResultCursor& Held) { return Held.Cursor == &Cursor; });
  ForgetResultCursor(Cursor);
}

void TCVLQueryManager::ForgetResultCursor(const TCVLLocalCursor& Cursor) noexcept {
  if (FResultCursorReference == &Cursor) FResultCursorReference = nullptr;
  // The cursor frees its filters itself.
  if (FLiveFilterCursor == &Cursor) {
    FLiveFilters.clear();
    FLiveFilterCursor = nullptr;
  }
}

}  // namespace cvl
