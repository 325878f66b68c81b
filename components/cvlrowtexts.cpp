/*
 * Runs a query and appends one column's values, as text, to the caller's vector, keeping what the
 * vector already holds. Scope guards release the cursor and then the statement on each way out,
 * also when reading raises.
 */
#include "components/internal/cvlrowtexts.h"

#include <memory>

#include "config/cvlcolumns.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlstring.h"
#include "foundation/cvlvalue.h"
#include "storage/cvlcursor.h"
#include "storage/cvldbmgr.h"
#include "storage/cvlrow.h"
#include "storage/cvlstmtmgr.h"

namespace cvl::components_detail {

void ReadColumnTexts(TCVLDatabaseManager& Database, const std::u16string& SQL, const std::u16string& Column,
                     std::vector<std::u16string>& Texts) {
  TCVLStatementManager* statement = Database.PrepareStatement(SQL);
  TCVLScopeExit freeStatement([&] { Database.FreeStatementManager(statement); });
  TCVLCursor* cursor = statement->Execute();
  if (cursor == nullptr) return;
  TCVLScopeExit freeCursor([&] {
    // A registered cursor is taken out of the database's list before it is deleted, so the list
    // keeps no dangling pointer.
    if (Database.GetCursors().FindObject(cursor->GetHandle()) == cursor)
      Database.GetCursors().RemoveObject(cursor, false);
    delete cursor;
  });
  std::unique_ptr<TCVLCursorRow> row = cursor->CreateRow(false);
  int32_t column = -1;
  for (int32_t i = 0; i < row->GetValues().GetCount() && column < 0; ++i)
    if (SameString(row->GetValues().GetRowValue(i).GetColumn().GetName(), Column)) column = i;
  // An unknown column adds nothing and raises no error.
  if (column < 0) return;
  for (cursor->First(); !cursor->GetEOF(); cursor->Next()) {
    cursor->GetCurrentRow(*row, false);
    Texts.push_back(row->GetValues().GetItem(column)->GetAsString());
  }
}

}  // namespace cvl::components_detail
