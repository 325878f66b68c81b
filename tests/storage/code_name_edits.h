// Row edits through the abstract cursor on a table whose column 1 is an
// integer Code and column 2 a text Name (column 0 is the row ID), and the
// table's rows by code: the cached-updates tests of the local and of the
// remote cursor edit and read their tables this way.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "storage/cvlcursor.h"

namespace cvl::test::codename {

inline constexpr int32_t kCodeColumn = 1;
inline constexpr int32_t kNameColumn = 2;

using TRows = std::map<int32_t, std::u16string>;

inline void Insert(TCVLCursor& Cursor, int32_t Code, const std::u16string& Name) {
  std::unique_ptr<TCVLCursorRow> row = Cursor.CreateRow(false);
  Cursor.InitializeRow(*row);
  row->GetValues().GetItem(kCodeColumn)->SetAsInteger(Code);
  row->GetValues().GetItem(kNameColumn)->SetAsString(Name);
  row->GetValues().SetModified(true);
  ASSERT_TRUE(Cursor.Insert(*row));
}

/// The row of Code made current (false when there is none).
inline bool GoTo(TCVLCursor& Cursor, int32_t Code) {
  std::unique_ptr<TCVLCursorRow> row = Cursor.CreateRow(false);
  for (Cursor.First(); !Cursor.GetEOF(); Cursor.Next()) {
    Cursor.GetCurrentRow(*row, false);
    if (row->GetNumber() != 0 && row->GetValues().GetItem(kCodeColumn)->GetAsInteger() == Code) return true;
  }
  return false;
}

inline void Rename(TCVLCursor& Cursor, int32_t Code, const std::u16string& Name) {
  ASSERT_TRUE(GoTo(Cursor, Code));
  std::unique_ptr<TCVLCursorRow> row = Cursor.CreateRow(false);
  Cursor.GetCurrentRow(*row, true);
  row->GetValues().GetItem(kNameColumn)->SetAsString(Name);
  row->GetValues().GetRowValue(kNameColumn).SetModified(true);
  row->GetValues().MarkModified();
  ASSERT_TRUE(Cursor.Update(*row));
}

inline void Remove(TCVLCursor& Cursor, int32_t Code) {
  ASSERT_TRUE(GoTo(Cursor, Code));
  std::unique_ptr<TCVLCursorRow> row = Cursor.CreateRow(false);
  Cursor.GetCurrentRow(*row, false);
  ASSERT_TRUE(Cursor.Delete(*row));
}

inline TRows Rows(TCVLCursor& Cursor) {
  TRows rows;
  std::unique_ptr<TCVLCursorRow> row = Cursor.CreateRow(false);
  for (Cursor.First(); !Cursor.GetEOF(); Cursor.Next()) {
    Cursor.GetCurrentRow(*row, false);
    if (row->GetNumber() == 0) break;
    rows[row->GetValues().GetItem(kCodeColumn)->GetAsInteger()] =
        row->GetValues().GetItem(kNameColumn)->GetAsString();
  }
  return rows;
}

}  // namespace cvl::test::codename
