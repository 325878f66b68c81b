// Base tables: CREATE, ALTER and DROP text and the alter state.
#include "config/cvltables.h"
#include "config/internal/cvlcatalogaltersql.h"
#include "foundation/cvlliteral.h"
#include "foundation/cvlnumtext.h"

namespace cvl {

using catalogsql::Quoted;

namespace {

constexpr char16_t kLineBreak[] = u"\r\n";

// Trims in the same way as the tests for empty text in GetCreateSQL, so a value of blanks is
// treated alike in both places.
std::u16string QuotedText(const std::u16string& Value) {
  return QuotedString(TCVLConfigObject::TrimCatalogExpression(Value), u'\'');
}

std::u16string VersionText(Currency Value) {
  return DecimalToSQLStr(Value, 2);
}

// The size clauses in their order, each with the table's value.
struct TSizeClause {
  // Ends with a space because the number is appended directly: "INDEX PAGE SIZE " and 8192 give
  // INDEX PAGE SIZE 8192.
  const char16_t* Keyword;
  // A pointer to the getter lets one loop read the same setting from the old and the new table.
  int32_t (TCVLBaseTable::*Value)() const noexcept;
};

// CREATE and ALTER both walk this array, so a new entry appears in both statements, at its place
// in this order.
constexpr TSizeClause kSizeClauses[] = {
    {u"INDEX PAGE SIZE ", &TCVLBaseTable::GetIndexPageSize},
    {u"BLOB BLOCK SIZE ", &TCVLBaseTable::GetBlobBlockSize},
    {u"PUBLISH BLOCK SIZE ", &TCVLBaseTable::GetPublishBlockSize},
    {u"PUBLISH COMPRESSION ", &TCVLBaseTable::GetPublishCompression},
    {u"MAX ROW BUFFER SIZE ", &TCVLBaseTable::GetMaxRowBufferSize},
    {u"MAX INDEX BUFFER SIZE ", &TCVLBaseTable::GetMaxIndexBufferSize},
    {u"MAX BLOB BUFFER SIZE ", &TCVLBaseTable::GetMaxBlobBufferSize},
    {u"MAX PUBLISH BUFFER SIZE ", &TCVLBaseTable::GetMaxPublishBufferSize},
};

// Separates the parts written as clauses within ALTER TABLE from indexes and triggers, which are
// statements of their own.
bool ColumnOrConstraint(TCVLConfigObject* Part) {
  return dynamic_cast<TCVLColumn*>(Part) != nullptr || dynamic_cast<TCVLConstraint*>(Part) != nullptr;
}

}  // namespace

std::u16string TCVLBaseTable::SizeClauses() const {
  std::u16string sql;
  for (const TSizeClause& clause : kSizeClauses)
    sql += kLineBreak + std::u16string(clause.Keyword) + IntToString((this->*clause.Value)());
  return sql;
}

std::u16string TCVLBaseTable::GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly,
                                           bool Restricted) {
  std::u16string sql =
      u"CREATE TABLE " + Quoted(GetName()) + u"\r\n(\r\n" + GetColumns().GetCreateSQL(true, false, false);
  // The three flags act on the constraints alone; the columns are written in full whatever the
  // caller asks. The text may be empty, so the comma is added only when something follows it.
  const std::u16string constraints =
      FConstraints->GetCreateSQL(IncludeDependentObjects, DependentObjectsOnly, Restricted);
  if (!constraints.empty()) sql += u",\r\n" + constraints;
  sql += u"\r\n)";
  if (!TrimCatalogExpression(GetDescription()).empty())
    sql += u"\r\nDESCRIPTION " + QuotedText(GetDescription());
  sql += u"\r\nVERSION " + VersionText(GetUserVersion());
  sql += GetReadOnly() ? u"\r\nREADONLY" : u"\r\nREADWRITE";
  sql += FEncrypted ? u"\r\nENCRYPTED" : u"\r\nUNENCRYPTED";
  sql += SizeClauses();
  if (!TrimCatalogExpression(GetAttributes()).empty())
    sql += u"\r\nATTRIBUTES " + QuotedText(GetAttributes());
  return sql;
}

// Tables that depend on each other cannot both find their partner when they are created. The
// constraints concerned are therefore added by a second statement, to be run once the tables
// exist. Empty text means there is nothing to run.
std::u16string TCVLBaseTable::GetPostCreateSQL() {
  if (!GetHasMutualDependencies()) return {};
  return u"ALTER TABLE " + Quoted(GetName()) + kLineBreak + FConstraints->GetCreateSQL(true, true, false);
}

// The counterpart for dropping: removes the constraints that tie the tables together, so it must
// run before the text from GetDropSQL.
std::u16string TCVLBaseTable::GetPreDropSQL() {
  if (!GetHasMutualDependencies()) return {};
  return u"ALTER TABLE " + Quoted(GetName()) + kLineBreak + FConstraints->GetDropSQL(true, true);
}

std::u16string TCVLBaseTable::GetDropSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/) {
  return u"DROP TABLE " + Quoted(GetName());
}

// Appends to SQL without clearing it. This table is the old definition, and what is written are
// the values of NewTable. Each clause starts with a line break, so the text can follow a statement
// head or an earlier clause.
void TCVLBaseTable::GetExtensionsAlterSQL(TCVLBaseTable& NewTable, std::u16string& SQL) {
  if (NewTable.GetDescription() != GetDescription())
    SQL += u"\r\nDESCRIPTION " + QuotedText(NewTable.GetDescription());
  if (NewTable.GetUserVersion() != GetUserVersion())
    SQL += u"\r\nVERSION " + VersionText(NewTable.GetUserVersion());
  if (NewTable.GetReadOnly() != GetReadOnly())
    SQL += NewTable.GetReadOnly() ? u"\r\nREADONLY" : u"\r\nREADWRITE";
  if (NewTable.FEncrypted != FEncrypted) SQL += NewTable.FEncrypted ? u"\r\nENCRYPTED" : u"\r\nUNENCRYPTED";
  for (const TSizeClause& clause : kSizeClauses) {
    const int32_t value = (NewTable.*clause.Value)();
    if (value != (this->*clause.Value)())
      SQL += kLineBreak + std::u16string(clause.Keyword) + IntToString(value);
  }
  // Unlike in CREATE, empty text is written too: attributes cleared in the new table need a clause
  // to replace the old ones.
  if (NewTable.GetAttributes() != GetAttributes())
    SQL += u"\r\nATTRIBUTES " + QuotedText(NewTable.GetAttributes());
}

// Leaves its result in FAlterSQL. Target matters for ckAlter alone; if it is not a base table, the
// text stays empty. The create text puts terminators between statements and none after the last,
// whereas a non-empty alter text ends with one.
void TCVLBaseTable::BuildAlterSQL(TCVLConfigChangeKind Kind, TCVLConfigObject* Target,
                                  char16_t StatementTerminator) {
  const std::u16string terminator(1, StatementTerminator);
  const std::u16string separator = terminator + u"\r\n\r\n";
  switch (Kind) {
    case TCVLConfigChangeKind::ckCreate: {
      FAlterSQL = GetCreateSQL(true, false, false);
      for (int32_t i = 0; i < GetIndexes().GetCount(); ++i) {
        const std::u16string index = GetIndexes().GetIndex(i)->GetCreateSQL(true, false, false);
        // An index without text of its own is passed over, so that no separator stands without a
        // statement.
        if (!index.empty()) FAlterSQL += separator + index;
      }
      for (int32_t i = 0; i < GetTriggers().GetCount(); ++i)
        FAlterSQL += separator + GetTriggers().GetObject(i)->GetCreateSQL(true, false, false);
      break;
    }
    case TCVLConfigChangeKind::ckAlter:
      FAlterSQL.clear();
      if (auto* other = dynamic_cast<TCVLBaseTable*>(Target)) BuildAlterTableSQL(*other, terminator);
      break;
    case TCVLConfigChangeKind::ckDrop:
      FAlterSQL = GetDropSQL(true, false);
      break;
  }
}

void TCVLBaseTable::BuildAlterTableSQL(TCVLBaseTable& NewTable, const std::u16string& Terminator) {
  const std::u16string separator = Terminator + u"\r\n\r\n";
  const std::u16string head = u"ALTER TABLE " + Quoted(GetName());
  TCVLBaseTableObjects& oldParts = GetTableObjects();
  TCVLBaseTableObjects& newParts = NewTable.GetTableObjects();
  // The parts are gathered afresh: either definition may have changed.
  oldParts.Clear();
  newParts.Clear();
  TCVLBaseTableDifference& difference = GetTableDifference();
  // Terminator must hold a character, as front() has no meaning on an empty string; BuildAlterSQL
  // passes exactly one.
  difference.Build(oldParts, newParts, Terminator.front());
  // Neighbouring columns and constraints share one ALTER TABLE. For two columns, an index and a
  // constraint the text is: the head, both columns with a comma between, a separator, the index
  // statement, a separator, the head again and the constraint.
  bool previousClause = false;
  for (int32_t i = 0; i < difference.GetCount(); ++i) {
    TCVLConfigObject* part = difference.GetObject(i);
    const bool clause = ColumnOrConstraint(part);
    if (clause && previousClause) {
      FAlterSQL += u",";
    } else {
      if (!FAlterSQL.empty()) FAlterSQL += separator;
      if (clause) FAlterSQL += head;
    }
    if (clause) FAlterSQL += kLineBreak;
    FAlterSQL += part->GetAlterSQL();
    previousClause = clause;
  }
  std::u16string extensions;
  GetExtensionsAlterSQL(NewTable, extensions);
  if (!extensions.empty()) {
    // The settings can join the ALTER TABLE still open if the last part was a clause. After an
    // index or trigger, or with no part at all, they need a head of their own.
    if (!previousClause) {
      if (!FAlterSQL.empty()) FAlterSQL += separator;
      FAlterSQL += head;
    }
    FAlterSQL += extensions;
  }
  // Two equal definitions leave the text empty, without a lone terminator.
  if (!FAlterSQL.empty()) FAlterSQL += Terminator;
}

// Here this table is the new definition and the argument the old one, the reverse of
// BuildAlterTableSQL.
TCVLAlterStates TCVLBaseTable::GetAlterState(TCVLBaseTable& OldTable) {
  using enum TCVLAlterState;
  // A change of encryption asks for a rebuild of everything, so the narrower states are not worked
  // out.
  if (FEncrypted != OldTable.FEncrypted) return {asRebuild, asRebuildAll};
  TCVLAlterStates states;
  // Looks at this table's own indexes and does not compare them with the old ones. One result set
  // index is enough, so the loop stops there.
  for (int32_t i = 0; i < GetIndexes().GetCount(); ++i) {
    if (!GetIndexes().GetIndex(i)->GetResultSetIndex()) continue;
    states += TCVLAlterStates{asRebuild, asRebuildIndexes, asIndexesDropped};
    break;
  }
  if (FIndexPageSize != OldTable.FIndexPageSize)
    states += TCVLAlterStates{asRebuild, asRebuildIndexes, asRebuildAllIndexes};
  if (FBlobBlockSize != OldTable.FBlobBlockSize) states += TCVLAlterStates{asRebuild, asRebuildRows};
  if (FPublishBlockSize != OldTable.FPublishBlockSize || FPublishCompression != OldTable.FPublishCompression)
    states += TCVLAlterStates{asRebuild, asRebuildUpdates};
  // The states add up: new index page and BLOB block sizes together ask for both indexes and rows.
  // An empty set means that none of these settings calls for a rebuild.
  return states;
}

}  // namespace cvl
