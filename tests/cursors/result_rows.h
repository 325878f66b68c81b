// Reading a query's result as text, the way a caller reads it: through the
// cursor's columns (a live cursor's row holds the whole base row).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cursors/cvlquerymgr.h"
#include "foundation/cvlutf.h"
#include "foundation/cvlvalue.h"
#include "storage/cvlcursor.h"

namespace cvl::test {

/// The cursor's current row: its columns' values joined by "|", NULL as
/// "NULL", a column without a value as "?".
inline std::string ResultRow(TCVLCursor& Cursor, TCVLCursorRow& Row) {
  Cursor.GetCurrentRow(Row, false);
  std::string text;
  for (int32_t i = 0; i < Cursor.GetCursorColumns().GetCount(); ++i) {
    const TCVLValue* value = TCVLQueryManager::ResultColumnValue(Row, i);
    if (i > 0) text += "|";
    text += value == nullptr ? "?" : value->GetNull() ? "NULL" : UTF16ToUTF8(value->GetAsString());
  }
  return text;
}

/// Every row of the cursor from its first, as ResultRow gives it.
inline std::vector<std::string> ResultRows(TCVLCursor& Cursor) {
  std::vector<std::string> rows;
  std::unique_ptr<TCVLCursorRow> row = Cursor.CreateRow(true);
  for (Cursor.First(); !Cursor.GetEOF(); Cursor.Next()) rows.push_back(ResultRow(Cursor, *row));
  return rows;
}

}  // namespace cvl::test
