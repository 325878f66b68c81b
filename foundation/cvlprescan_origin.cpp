// Dotted origin names of result columns.
#include <string>
#include <string_view>

#include "foundation/cvlprescan.h"
#include "foundation/cvlstring.h"

namespace cvl {

namespace {

// Appends Part, preceded by "." when Origin already holds text.
void AppendPart(std::u16string& Origin, std::u16string_view Part) {
  // The dot depends on Origin, not on Part: an empty Part in the middle still adds one, as in
  // "D..T", which keeps the pieces countable for ParseOrigin.
  if (!Origin.empty()) Origin += u'.';
  Origin.append(Part);
}

}  // namespace

std::u16string BuildOrigin(std::u16string_view DatabaseName, std::u16string_view SchemaName,
                           std::u16string_view TableName, std::u16string_view ColumnName,
                           std::u16string_view DefaultSchemaName) {
  std::u16string origin;
  if (!DatabaseName.empty()) {
    AppendPart(origin, DatabaseName);
    // The schema place is filled even for the default schema, because ParseOrigin recognises a
    // database only by counting four pieces.
    AppendPart(origin, SchemaName.empty() ? DefaultSchemaName : SchemaName);
  } else if (!SchemaName.empty() && !SameString(SchemaName, DefaultSchemaName)) {
    AppendPart(origin, SchemaName);
  }
  AppendPart(origin, TableName);
  AppendPart(origin, ColumnName);
  return origin;
}

void ParseOrigin(std::u16string_view Origin, std::u16string& DatabaseName, std::u16string& SchemaName,
                 std::u16string& TableName, std::u16string& ColumnName) {
  // Cleared before Origin is read, so Origin must not be a view of one of these four strings.
  DatabaseName.clear();
  SchemaName.clear();
  TableName.clear();
  ColumnName.clear();
  std::u16string_view pieces[4];
  int count = 0;
  std::u16string_view rest = Origin;
  for (;;) {
    const size_t dot = rest.find(u'.');
    pieces[count++] = rest.substr(0, dot);
    if (dot == std::u16string_view::npos || count == 4) break;
    rest.remove_prefix(dot + 1);
  }
  std::u16string* targets[4] = {&DatabaseName, &SchemaName, &TableName, &ColumnName};
  // Shifts the pieces to the right end: "T.C" has count 2, so they go to targets 2 and 3, table
  // and column.
  for (int i = 0; i < count; ++i) targets[4 - count + i]->assign(pieces[i]);
}

}  // namespace cvl
