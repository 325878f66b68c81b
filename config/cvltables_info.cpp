// The information tables of tables, temporary tables and table privileges:
// their structures as data and the builder that puts a structure into a
// table.
#include "config/cvldatatypes.h"
#include "config/cvltables.h"
#include "foundation/cvltype.h"

namespace cvl {

namespace {
// These sizes go through the table's setters, which would raise any of them that lay below the
// minimum for its buffer.
constexpr int32_t kInfoRowBufferSize = 4096;
constexpr int32_t kInfoIndexBufferSize = 8192;
constexpr int32_t kInfoBlobBufferSize = 4096;
}  // namespace

// Adds the structure's columns and then its indexes to a table that may already have columns, such
// as those made by CreateSystemColumns. Nothing is cleared first, so using it twice on one table
// would add everything twice.
void BuildInformationTable(const TCVLInformationTableStructure& Structure, TCVLBaseTable& TableToUse) {
  TCVLColumns& columns = TableToUse.GetColumns();
  // Replaces the default block size from the table's constructor with the smallest one allowed for
  // the character set, which still passes ValidateSizes.
  TableToUse.SetBlobBlockSize(GetMinBlockSize(columns.GetCatalogCharacterSet()));
  TableToUse.SetMaxRowBufferSize(kInfoRowBufferSize);
  TableToUse.SetMaxIndexBufferSize(kInfoIndexBufferSize);
  TableToUse.SetMaxBlobBufferSize(kInfoBlobBufferSize);
  for (const TCVLInformationColumn& info : Structure.Columns) {
    TCVLColumn& column =
        columns.AddColumn(std::u16string(info.Name), info.DataType, info.SubType, info.Length, info.Scale);
    // Columns without the mark keep whatever setting AddColumn gave them.
    if (info.IgnoreCase) column.SetIgnoreCase(true);
  }
  TCVLIndexes& indexes = TableToUse.GetIndexes();
  // Positions refer to the table's whole column list, not to the structure's. With one column
  // already in front, position 1 is the first column of the structure. The loop must therefore
  // come after all columns have been added.
  for (const int32_t position : Structure.IndexedColumns) {
    TCVLColumn* column = columns.GetColumn(position);
    // The index takes the name of its single column, so a column should be listed only once.
    std::unique_ptr<TCVLIndex> index = indexes.NewIndex(column->GetName(), kIndexTypeOrdinary);
    index->GetColumns().AddIndexColumn(column);
    indexes.Add(index.get());
    // Ownership is given up only after Add has succeeded; until then an exception frees the index.
    index.release();
  }
}

// ---- Tables ----

const TCVLInformationTableStructure& TCVLBaseTables::GetTableStructure() {
  // Built on the first call and shared by all later ones. Each row gives name, data type, subtype,
  // length, scale and whether case is ignored, in the order BuildInformationTable reads them. The
  // closing list holds the positions to index.
  static const TCVLInformationTableStructure structure{
      u"Tables",
      {
          {u"Name", kTypeChar, kSubTypeNone, 40, 0, true},
          {u"Description", kTypeBlob, kSubTypeCLOB, 0, 0, false},
          {u"Attributes", kTypeBlob, kSubTypeCLOB, 0, 0, false},
          {u"Version", kTypeDecimal, 0, 0, 2, false},
          {u"ReadOnly", kTypeBoolean, 0, 0, 0, false},
          {u"Encrypted", kTypeBoolean, 0, 0, 0, false},
          {u"RowSize", kTypeInteger, 0, 0, 0, false},
          {u"IndexPageSize", kTypeInteger, 0, 0, 0, false},
          {u"BlobBlockSize", kTypeInteger, 0, 0, 0, false},
          {u"PublishBlockSize", kTypeInteger, 0, 0, 0, false},
          {u"PublishCompression", kTypeInteger, 0, 0, 0, false},
          {u"MaxRowBufferSize", kTypeInteger, 0, 0, 0, false},
          {u"MaxIndexBufferSize", kTypeInteger, 0, 0, 0, false},
          {u"MaxBlobBufferSize", kTypeInteger, 0, 0, 0, false},
          {u"MaxPublishBufferSize", kTypeInteger, 0, 0, 0, false},
          {u"Published", kTypeBoolean, 0, 0, 0, false},
          {u"PublishedOn", kTypeTimeStamp, 0, 0, 0, false},
          {u"PublishID", kTypeChar, kSubTypeNone, 60, 0, true},
          {u"PublishType", kTypeChar, kSubTypeNone, 15, 0, true},
          {u"DefaultsEnabled", kTypeBoolean, 0, 0, 0, false},
          {u"GeneratedEnabled", kTypeBoolean, 0, 0, 0, false},
          {u"CreateSQL", kTypeBlob, kSubTypeCLOB, 0, 0, true},
          {u"DropSQL", kTypeBlob, kSubTypeCLOB, 0, 0, true},
      },
      {1}};
  return structure;
}

// ---- Temporary tables ----

const TCVLInformationTableStructure& TCVLTemporaryTables::GetTableStructure() {
  // Has the same leading columns as the structure above, but leaves out everything on publishing,
  // the defaults and generated switches and the SQL texts. A change to a shared column has to be
  // made in both places.
  static const TCVLInformationTableStructure structure{
      u"TemporaryTables",
      {
          {u"Name", kTypeChar, kSubTypeNone, 40, 0, true},
          {u"Description", kTypeBlob, kSubTypeCLOB, 0, 0, false},
          {u"Attributes", kTypeBlob, kSubTypeCLOB, 0, 0, false},
          {u"Version", kTypeDecimal, 0, 0, 2, false},
          {u"ReadOnly", kTypeBoolean, 0, 0, 0, false},
          {u"Encrypted", kTypeBoolean, 0, 0, 0, false},
          {u"RowSize", kTypeInteger, 0, 0, 0, false},
          {u"IndexPageSize", kTypeInteger, 0, 0, 0, false},
          {u"BlobBlockSize", kTypeInteger, 0, 0, 0, false},
          {u"MaxRowBufferSize", kTypeInteger, 0, 0, 0, false},
          {u"MaxIndexBufferSize", kTypeInteger, 0, 0, 0, false},
          {u"MaxBlobBufferSize", kTypeInteger, 0, 0, 0, false},
      },
      {1}};
  return structure;
}

// ---- Table privileges ----

const TCVLInformationTableStructure& TCVLTablePrivileges::GetTableStructure() {
  // With one column already in the table, positions 1 and 3 are Name and GrantedTo, so rows can be
  // looked up by table or by grantee. Adding a column in front of GrantedTo would shift the second
  // position.
  static const TCVLInformationTableStructure structure{
      u"TablePrivileges",
      {
          {u"Name", kTypeChar, kSubTypeNone, 40, 0, true},
          {u"Privilege", kTypeChar, kSubTypeNone, 15, 0, true},
          {u"GrantedTo", kTypeChar, kSubTypeNone, 40, 0, true},
          {u"GrantedBy", kTypeChar, kSubTypeNone, 40, 0, true},
      },
      {1, 3}};
  return structure;
}

}  // namespace cvl
