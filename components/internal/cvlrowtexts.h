// Reading one column of a query's rows as text, for the components' lists
// (databases, tables, routines) and checks.
#pragma once

#include <string>
#include <vector>

namespace cvl {

class TCVLDatabaseManager;

namespace components_detail {

/// Prepares SQL in Database, executes it and appends the text of the column
/// named Column of every row to Texts; the statement and its cursor are
/// freed on every path. An error passes on (the texts read so far stay).
void ReadColumnTexts(TCVLDatabaseManager& Database, const std::u16string& SQL, const std::u16string& Column,
                     std::vector<std::u16string>& Texts);

}  // namespace components_detail
}  // namespace cvl
