// The Information loaders of base tables and their parts: "Tables",
// "TemporaryTables", "TablePrivileges", "TableColumns", "Constraints",
// "ConstraintColumns", "Indexes", "IndexColumns", "Triggers" and
// "TriggerColumns".
#include "config/cvlcatalog.h"
#include "config/cvlschema.h"
#include "foundation/cvltype.h"
#include "foundation/cvlvalue.h"
#include "local/cvlinfoschema.h"
#include "local/cvllocalsession.h"
#include "local/cvltableload.h"

namespace cvl {

namespace {

// Used for tables and their parts alike, with the same arguments, so the SQL texts of these
// Information tables follow one form. A row must have been begun.
void SetCreateAndDrop(TCVLTableLoad& Rows, TCVLConfigObject& Object) {
  Rows.SetText(u"CreateSQL", Object.GetCreateSQL(true, false, false));
  Rows.SetText(u"DropSQL", Object.GetDropSQL(true, false));
}

// Code 0 means no error: both columns are then left unset instead of showing a zero and an empty
// message.
void SetError(TCVLTableLoad& Rows, int32_t ErrorCode, const std::u16string& ErrorMessage) {
  if (ErrorCode == 0) return;
  Rows.SetInteger(u"ErrorCode", ErrorCode);
  Rows.SetText(u"ErrorMessage", ErrorMessage, true);
}

/// The columns "Tables" and "TemporaryTables" share.
void SetTableSettings(TCVLTableLoad& Rows, TCVLBaseTable& Table) {
  Rows.SetText(u"Name", Table.GetName());
  Rows.SetText(u"Description", Table.GetDescription(), true);
  Rows.SetText(u"Attributes", Table.GetAttributes(), true);
  Rows.Column(u"Version").SetAsCurrency(Table.GetUserVersion());
  Rows.SetBoolean(u"ReadOnly", Table.GetReadOnly());
  Rows.SetBoolean(u"Encrypted", Table.GetEncrypted());
  Rows.SetInteger(u"RowSize", Table.GetRowsetRowSize());
  Rows.SetInteger(u"IndexPageSize", Table.GetIndexPageSize());
  Rows.SetInteger(u"BlobBlockSize", Table.GetBlobBlockSize());
  Rows.SetInteger(u"MaxRowBufferSize", Table.GetMaxRowBufferSize());
  Rows.SetInteger(u"MaxIndexBufferSize", Table.GetMaxIndexBufferSize());
  Rows.SetInteger(u"MaxBlobBufferSize", Table.GetMaxBlobBufferSize());
}

// The index type is the position in the array: 0 gives "Index", 2 "Foreign Key", 4 "Text Index". A
// number outside 0 to 4, such as 5 or -1, gives null, and the caller must test for it. The texts
// are static, so the pointer stays valid.
const char16_t* IndexTypeName(int32_t IndexType) {
  static const char16_t* const kNames[] = {u"Index", u"Primary Key", u"Foreign Key", u"Unique",
                                           u"Text Index"};
  return IndexType >= 0 && IndexType <= 4 ? kNames[IndexType] : nullptr;
}

}  // namespace

// Writes the settings shared with "TemporaryTables" first and then the columns only "Tables" has,
// all into one row per listed table.
void TCVLInformationSchema::LoadTablesTable() {
  TCVLTableLoad& rows = Rows();
  ForEachTable([&](TCVLBaseTable& table) {
    rows.BeginRow();
    SetTableSettings(rows, table);
    rows.SetInteger(u"PublishBlockSize", table.GetPublishBlockSize());
    rows.SetInteger(u"PublishCompression", table.GetPublishCompression());
    rows.SetInteger(u"MaxPublishBufferSize", table.GetMaxPublishBufferSize());
    rows.SetBoolean(u"Published", table.GetIsPublished());
    // The three details below have a meaning only for a published table and stay unset for the
    // others, whose "Published" is false.
    if (table.GetIsPublished()) {
      rows.SetTimeStamp(u"PublishedOn", table.GetPublishedOn());
      rows.SetText(u"PublishID", table.GetPublishID());
      // Only types 0 and 1 have a text; for another value the column stays unset.
      if (table.GetPublishType() == 0) rows.SetText(u"PublishType", u"By Column");
      if (table.GetPublishType() == 1) rows.SetText(u"PublishType", u"By Row");
    }
    rows.SetBoolean(u"DefaultsEnabled", table.GetDefaultsEnabled());
    rows.SetBoolean(u"GeneratedEnabled", table.GetGeneratedEnabled());
    SetCreateAndDrop(rows, table);
    rows.AppendRow();
  });
}

void TCVLInformationSchema::LoadTemporaryTablesTable() {
  TCVLTableLoad& rows = Rows();
  // Temporary tables have a list of their own, so ForEachTable does not reach them and the Listed
  // check is made here.
  const TCVLTemporaryTables& tables = DefaultSchema().GetTemporaryTables();
  for (int32_t i = 0; i < tables.GetCount(); ++i) {
    TCVLBaseTable* table = tables.GetObject(i);
    // The session test comes first, so Listed, which completes an object's dynamic creation, is
    // not run for tables that are left out anyway.
    if (!table->GetTemporaryForSession() || !Listed(*table)) continue;
    rows.BeginRow();
    SetTableSettings(rows, *table);
    rows.AppendRow();
  }
}

void TCVLInformationSchema::LoadTablePrivilegesTable() {
  // Two filters apply: the table must be listed, and then AddPrivileges picks the single grants
  // this user may see.
  ForEachTable([&](TCVLBaseTable& table) { AddPrivileges(table); });
}

// Columns that apply only to some kinds of column are set only for those kinds and stay unset
// otherwise; "Nullable" and "Generated" are written in each row.
void TCVLInformationSchema::LoadTableColumnsTable() {
  TCVLTableLoad& rows = Rows();
  ForEachTable([&](TCVLBaseTable& table) {
    const TCVLColumns& columns = table.GetColumns();
    for (int32_t i = 0; i < columns.GetCount(); ++i) {
      TCVLColumn& column = *columns.GetColumn(i);
      if (column.GetHidden()) continue;
      rows.BeginRow();
      rows.SetText(u"TableName", table.GetName());
      rows.SetText(u"Name", column.GetName());
      rows.SetText(u"Description", column.GetDescription(), true);
      SetTypeDetails(column.GetDataType(), column.GetSubType(), column.GetLength(), column.GetScale(),
                     column.GetCollation());
      if (column.GetDataType() == kTypeBlob) rows.SetInteger(u"BlobCompression", column.GetBlobCompression());
      // The catalog stores the opposite: a required column is not nullable.
      rows.SetBoolean(u"Nullable", !column.GetRequired());
      SetError(rows, column.GetErrorCode(), column.GetErrorMessage());
      // An identity column counts as generated too, although its value comes from a seed and an
      // increment and not from an expression.
      rows.SetBoolean(u"Generated", column.GetGenerated() || column.GetIdentity());
      // Generated goes before identity in choosing "GeneratedWhen". An identity column that is not
      // generated gives "By Default" with the default identity flag and "Always" without it.
      if (column.GetGenerated()) {
        rows.SetText(u"GeneratedWhen", u"Always");
        // The expression may be missing; the row then still tells that the column is generated.
        if (column.GetGenerateExpr() != nullptr)
          rows.SetText(u"GenerateExpr", column.GetGenerateExpr()->GetExpression());
      } else if (column.GetIdentity()) {
        rows.SetText(u"GeneratedWhen", column.GetDefaultIdentity() ? u"By Default" : u"Always");
      }
      // A separate test and not part of the chain above, so a column that is both generated and
      // identity also gets its seed and increment.
      if (column.GetIdentity()) {
        rows.SetBoolean(u"Identity", true);
        rows.SetInteger(u"IdentitySeed", column.GetSeedValue());
        rows.SetInteger(u"IdentityIncrement", column.GetIncrementValue());
      }
      // Written only when true: for an ordinary column "Computed" stays unset, where "Generated"
      // would be false.
      if (column.GetComputed()) {
        rows.SetBoolean(u"Computed", true);
        if (column.GetComputeExpr() != nullptr)
          rows.SetText(u"ComputeExpr", column.GetComputeExpr()->GetExpression());
      }
      if (column.GetDefaulted() && column.GetDefaultExpr() != nullptr)
        rows.SetText(u"DefaultExpr", column.GetDefaultExpr()->GetExpression());
      // Taken from the column and not from a count of rows, so leaving out a hidden column does
      // not renumber those after it.
      rows.SetInteger(u"OrdinalPos", column.GetPosition());
      SetCreateAndDrop(rows, column);
      rows.AppendRow();
    }
  });
}

// Each constraint that is not hidden gives a row, even when its type has no name or its target
// can't be found; what is not known stays unset.
void TCVLInformationSchema::LoadConstraintsTable() {
  TCVLTableLoad& rows = Rows();
  ForEachTable([&](TCVLBaseTable& table) {
    const TCVLConstraints& constraints = table.GetConstraints();
    for (int32_t i = 0; i < constraints.GetCount(); ++i) {
      TCVLConstraint& constraint = *constraints.GetConstraint(i);
      if (constraint.GetHidden()) continue;
      rows.BeginRow();
      rows.SetText(u"TableName", table.GetName());
      rows.SetText(u"Name", constraint.GetName());
      rows.SetText(u"Description", constraint.GetDescription(), true);
      const int32_t type = constraint.GetConstraintType();
      const std::u16string typeName = constraint.GetCreateConstraintTypeName();
      // With no type name, the type and everything that hangs on it are left out, but the name,
      // the error and the SQL are still written.
      if (!typeName.empty()) {
        rows.SetText(u"Type", typeName);
        // Only key and unique constraints look for an enforcing index, and it may be null.
        if (type == kConstraintTypePrimaryKey || type == kConstraintTypeForeignKey ||
            type == kConstraintTypeUnique)
          if (const TCVLIndex* index = constraint.GetEnforcingIndex())
            rows.SetText(u"EnforcingIndex", index->GetName());
        if (type == kConstraintTypeForeignKey) {
          // The target table and its constraint are tested one by one, as either may be null. The
          // two actions below do not depend on them and are set for each foreign key.
          if (TCVLConstraintTable* target = constraint.GetTargetTable())
            rows.SetText(u"TargetTable", target->GetTableObject().GetName());
          if (const TCVLConstraint* targetConstraint = constraint.GetTargetTableConstraint())
            rows.SetText(u"TargetTableConstraint", targetConstraint->GetName());
          rows.SetText(u"UpdateAction", TCVLConstraint::GetCreateActionName(constraint.GetUpdateAction()));
          rows.SetText(u"DeleteAction", TCVLConstraint::GetCreateActionName(constraint.GetDeleteAction()));
        }
        if (type == kConstraintTypeCheck && constraint.GetCheckExpr() != nullptr)
          rows.SetText(u"CheckExpr", constraint.GetCheckExpr()->GetExpression());
      }
      SetError(rows, constraint.GetErrorCode(), constraint.GetErrorMessage());
      SetCreateAndDrop(rows, constraint);
      rows.AppendRow();
    }
  });
}

// Gives one row per column of a constraint: a key over two columns gives two rows, with
// "OrdinalPos" 0 and 1.
void TCVLInformationSchema::LoadConstraintColumnsTable() {
  TCVLTableLoad& rows = Rows();
  ForEachTable([&](TCVLBaseTable& table) {
    const TCVLConstraints& constraints = table.GetConstraints();
    for (int32_t i = 0; i < constraints.GetCount(); ++i) {
      TCVLConstraint& constraint = *constraints.GetConstraint(i);
      const TCVLConstraintColumns* columns = constraint.GetConstraintColumns();
      // A check constraint has an expression and gets no column rows here; the null test covers a
      // constraint without a column list.
      if (constraint.GetHidden() || constraint.GetConstraintType() == kConstraintTypeCheck ||
          columns == nullptr)
        continue;
      for (int32_t position = 0; position < columns->GetCount(); ++position) {
        const TCVLColumn* column = columns->GetConstraintColumn(position)->GetColumn();
        rows.BeginRow();
        rows.SetText(u"TableName", table.GetName());
        rows.SetText(u"ConstraintName", constraint.GetName());
        // When the column can't be found the row is still written without its name, so the
        // positions of a constraint run on without a gap.
        if (column != nullptr) rows.SetText(u"ColumnName", column->GetName());
        rows.SetInteger(u"OrdinalPos", position);
        rows.AppendRow();
      }
    }
  });
}

// Lists indexes that are not hidden, including those that belong to a constraint, which are tied
// to it by "OwnerConstraint".
void TCVLInformationSchema::LoadIndexesTable() {
  TCVLTableLoad& rows = Rows();
  ForEachTable([&](TCVLBaseTable& table) {
    const TCVLIndexes& indexes = table.GetIndexes();
    for (int32_t i = 0; i < indexes.GetCount(); ++i) {
      TCVLIndex& index = *indexes.GetIndex(i);
      if (index.GetHidden()) continue;
      rows.BeginRow();
      rows.SetText(u"TableName", table.GetName());
      rows.SetText(u"Name", index.GetName());
      rows.SetText(u"Description", index.GetDescription(), true);
      const int32_t type = index.GetIndexType();
      // A null name means an unknown type: the type and the columns depending on it stay unset,
      // and the row is still added.
      if (const char16_t* typeName = IndexTypeName(type)) {
        rows.SetText(u"Type", typeName);
        // The range test relies on the primary key, foreign key and unique types being neighbours
        // in number. An owner ID of 0 means no owner, and an ID that is not found leaves the
        // column unset.
        if (type >= kIndexTypePrimaryKey && type <= kIndexTypeUnique && index.GetOwnerConstraintID() != 0)
          if (TCVLConfigObject* owner = table.GetConstraints().FindByID(index.GetOwnerConstraintID(), false))
            rows.SetText(u"OwnerConstraint", owner->GetName());
        if (type == kIndexTypeText) {
          rows.SetInteger(u"IndexedWordLength", index.GetTextWordLength());
          if (const TCVLColumn* filter = index.GetTextFilterTypeColumn())
            rows.SetText(u"FilterTypeColumn", filter->GetName());
          const TCVLConfigObject* generator = index.GetWordGenerator();
          // Prefers the name of the generator object; if there is none, the name kept with the
          // index is shown.
          rows.SetText(u"WordGenerator",
                       generator != nullptr ? generator->GetName() : index.GetWordGeneratorName(), true);
        }
      }
      SetCreateAndDrop(rows, index);
      rows.AppendRow();
    }
  });
}

void TCVLInformationSchema::LoadIndexColumnsTable() {
  ForEachTable(
      [&](TCVLBaseTable& table) { AddIndexColumns(u"TableName", table.GetName(), table.GetIndexes()); });
}

// The name of the owner column is a parameter, so the same rows can be written for another kind of
// owner whose table names that column differently.
void TCVLInformationSchema::AddIndexColumns(const std::u16string& OwnerColumn,
                                            const std::u16string& OwnerName, TCVLIndexes& Indexes) {
  TCVLTableLoad& rows = Rows();
  for (int32_t i = 0; i < Indexes.GetCount(); ++i) {
    TCVLIndex& index = *Indexes.GetIndex(i);
    if (index.GetHidden()) continue;
    const TCVLIndexColumns& columns = index.GetColumns();
    for (int32_t position = 0; position < columns.GetCount(); ++position) {
      const TCVLIndexColumn& indexColumn = *columns.GetIndexColumn(position);
      const TCVLColumn* source = indexColumn.GetSourceColumn();
      rows.BeginRow();
      rows.SetText(OwnerColumn, OwnerName);
      rows.SetText(u"IndexName", index.GetName());
      if (source != nullptr) rows.SetText(u"ColumnName", source->GetName());
      rows.SetBoolean(u"Descending", indexColumn.GetDescending());
      // A collation applies to text only, meaning Char and CLOB columns. The test for a missing
      // source must come first, as the type is read through it.
      if (source != nullptr && (source->GetDataType() == kTypeChar ||
                                (source->GetDataType() == kTypeBlob && source->GetSubType() == kSubTypeCLOB)))
        rows.SetText(u"Collation", FSession.GetCollationName(indexColumn.GetCollation()));
      rows.SetInteger(u"OrdinalPos", position);
      rows.AppendRow();
    }
  }
}

// Triggers are not tested for a hidden flag, so each trigger of a listed table gives a row.
void TCVLInformationSchema::LoadTriggersTable() {
  TCVLTableLoad& rows = Rows();
  ForEachTable([&](TCVLBaseTable& table) {
    const TCVLTriggers& triggers = table.GetTriggers();
    for (int32_t i = 0; i < triggers.GetCount(); ++i) {
      TCVLTrigger& trigger = *triggers.GetTrigger(i);
      rows.BeginRow();
      rows.SetText(u"TableName", table.GetName());
      rows.SetText(u"Name", trigger.GetName());
      rows.SetText(u"Description", trigger.GetDescription(), true);
      rows.SetText(u"ActionTime", trigger.GetActionTimeName(), true);
      rows.SetText(u"ActionType", trigger.GetActionTypeName(), true);
      rows.SetText(u"Condition", trigger.GetConditionExpr().GetExpression(), true);
      rows.SetText(u"Definition", trigger.GetDefinition().GetExpression());
      rows.SetBoolean(u"Enabled", trigger.GetEnabled());
      // The position in the table's trigger list. As none is left out, three triggers get 0, 1 and
      // 2.
      rows.SetInteger(u"OrdinalPos", i);
      SetCreateAndDrop(rows, trigger);
      rows.AppendRow();
    }
  });
}

// Gives one row per column named by a trigger; a trigger with an empty column list gives none and
// appears only in "Triggers".
void TCVLInformationSchema::LoadTriggerColumnsTable() {
  TCVLTableLoad& rows = Rows();
  ForEachTable([&](TCVLBaseTable& table) {
    const TCVLTriggers& triggers = table.GetTriggers();
    for (int32_t i = 0; i < triggers.GetCount(); ++i) {
      TCVLTrigger& trigger = *triggers.GetTrigger(i);
      const TCVLTriggerColumns& columns = trigger.GetTriggerColumns();
      for (int32_t position = 0; position < columns.GetCount(); ++position) {
        const TCVLColumn* column = columns.GetTriggerColumn(position)->GetColumn();
        rows.BeginRow();
        rows.SetText(u"TableName", table.GetName());
        rows.SetText(u"TriggerName", trigger.GetName());
        // As with constraint columns, a missing column leaves the name unset but keeps the row and
        // its position.
        if (column != nullptr) rows.SetText(u"ColumnName", column->GetName());
        rows.SetInteger(u"OrdinalPos", position);
        rows.AppendRow();
      }
    }
  });
}

}  // namespace cvl
