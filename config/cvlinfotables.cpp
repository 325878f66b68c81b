// The sizes of information tables and the column lists of the Databases,
// DatabasePrivileges, Stores, StorePrivileges, Files and Jobs tables, of
// the tables of modules and their clients, and of the tables of
// procedures, functions, their parameters and their privileges.
#include "config/cvlinfotables.h"

#include "config/cvldatatypes.h"
#include "foundation/cvltype.h"

namespace cvl {

namespace {

using infocolumns::Clob;
using infocolumns::Plain;
using infocolumns::VarChar;

// Supplies the fixed column layouts of the information tables. Each layout function keeps its
// structure in a function-local static, which is built on the first call, only once even with
// several threads, and then shared by constant reference until the program ends. Small helpers
// return structures or columns by value, so tables with common parts can be put together and
// extended without affecting one another. Columns appear in the order in which they are listed or
// appended, so the order of the appending steps is part of each layout.
TCVLInformationColumn Withheld(TCVLInformationColumn Column) {
  Column.Withheld = true;
  return Column;
}

/// The privilege tables of databases and stores share their columns.
TCVLInformationTableStructure PrivilegesTable(std::u16string_view TableName) {
  // The privilege tables of procedures and functions are built here as well, so a column changed
  // here changes four tables. The table names passed in are string literals, whose text lasts for
  // the whole run, so a view of them stays valid in the static structures.
  return {
      TableName,
      {VarChar(u"Name", 40), VarChar(u"Privilege", 15), VarChar(u"GrantedTo", 40), VarChar(u"GrantedBy", 40)},
      {1, 3}};
}

/// The leading columns of the Procedures and Functions tables.
std::vector<TCVLInformationColumn> RoutineColumns() {
  // Returns a new vector of eight columns each time. The procedure and function tables append
  // their own columns to it, so a column added here moves all of those further back.
  return {VarChar(u"Name", 40),
          Clob(u"Description"),
          Clob(u"Attributes"),
          infocolumns::Decimal2(u"Version"),
          VarChar(u"Implementation", 15),
          Clob(u"Definition"),
          VarChar(u"ModuleName", 60),
          Plain(u"NumParams", kTypeInteger)};
}

/// The type columns of a function's result and of a parameter.
void AddTypeColumns(std::vector<TCVLInformationColumn>& Columns) {
  // Appends at the end, so the caller places this block by choosing when to call. The elements of
  // a braced list are constant, which is why each one is copied into the vector.
  for (TCVLInformationColumn column :
       {VarChar(u"Type", 30), VarChar(u"Collation", 40), Plain(u"Length", kTypeInteger),
        Plain(u"Precision", kTypeInteger), Plain(u"Scale", kTypeInteger)})
    Columns.push_back(column);
}

/// The ProcedureParams and FunctionParams tables: the routine's name
/// (RoutineColumn), then the parameter's.
TCVLInformationTableStructure ParamsTable(std::u16string_view TableName, std::u16string_view RoutineColumn) {
  // Starts with four columns. The five type columns follow as numbers 5 to 9, and OrdinalPos comes
  // last as number 10.
  TCVLInformationTableStructure table{
      TableName,
      {VarChar(RoutineColumn, 40), VarChar(u"Name", 40), Clob(u"Description"), VarChar(u"Mode", 15)},
      {1, 2}};
  AddTypeColumns(table.Columns);
  table.Columns.push_back(Plain(u"OrdinalPos", kTypeInteger));
  return table;
}

}  // namespace

// Only the first size depends on the character set. The other three are the same for every table
// set.
TCVLInformationTableSizes InformationTableSizes(int32_t CharacterSet) {
  return {GetMinBlockSize(CharacterSet), 4096, 8192, 4096};
}

// CreateSQL and DropSQL are given an extra true argument that Description and Attributes leave at
// its default. The other tables with these two SQL columns do the same.
const TCVLInformationTableStructure& DatabasesTableStructure() {
  static const TCVLInformationTableStructure structure{
      u"Databases",
      {VarChar(u"Name", 40), Clob(u"Description"), Clob(u"Attributes"), VarChar(u"Path", 255),
       Plain(u"InMemory", kTypeBoolean), Plain(u"EncryptedCatalog", kTypeBoolean),
       VarChar(u"DefaultCollation", 40), VarChar(u"CatalogCharacterSet", 30),
       Plain(u"CatalogVersion", kTypeDecimal, 2), Clob(u"CreateSQL", true), Clob(u"DropSQL", true)},
      {1}};
  return structure;
}

// The static holds the finished result of PrivilegesTable, so the helper runs once and not on each
// call.
const TCVLInformationTableStructure& DatabasePrivilegesTableStructure() {
  static const TCVLInformationTableStructure structure = PrivilegesTable(u"DatabasePrivileges");
  return structure;
}

const TCVLInformationTableStructure& StoresTableStructure() {
  // Password and EncryptionPassword are wrapped in Withheld, which sets a flag that the other
  // columns here do not get from it. A new column that holds a secret needs the same wrapper, or
  // nothing in the layout would set it apart.
  static const TCVLInformationTableStructure structure{u"Stores",
                                                       {VarChar(u"Name", 40),
                                                        Clob(u"Description"),
                                                        Clob(u"Attributes"),
                                                        VarChar(u"Type", 15),
                                                        VarChar(u"Path", 255),
                                                        VarChar(u"Address", 16),
                                                        VarChar(u"Host", 60),
                                                        Plain(u"Port", kTypeInteger),
                                                        VarChar(u"Service", 60),
                                                        VarChar(u"UserName", 40),
                                                        Withheld(VarChar(u"Password", 60, false)),
                                                        VarChar(u"RemoteStore", 40),
                                                        VarChar(u"Signature", 60, false),
                                                        Plain(u"Encrypted", kTypeBoolean),
                                                        Withheld(VarChar(u"EncryptionPassword", 60, false)),
                                                        Plain(u"Compression", kTypeInteger),
                                                        Plain(u"Timeout", kTypeInteger),
                                                        Plain(u"Ping", kTypeBoolean),
                                                        Plain(u"PingInterval", kTypeInteger),
                                                        Clob(u"CreateSQL", true),
                                                        Clob(u"DropSQL", true)},
                                                       {1}};
  return structure;
}

const TCVLInformationTableStructure& StorePrivilegesTableStructure() {
  static const TCVLInformationTableStructure structure = PrivilegesTable(u"StorePrivileges");
  return structure;
}

// The table is called "Files", without the "Store" of the function's name, so a lookup by table
// name must use the shorter form.
const TCVLInformationTableStructure& StoreFilesTableStructure() {
  // Size is a 64-bit column, because a 32-bit integer would end at 2147483647 bytes, just under 2
  // GB.
  static const TCVLInformationTableStructure structure{
      u"Files",
      {VarChar(u"Name", 255), Plain(u"CreatedOn", kTypeTimeStamp), Plain(u"ModifiedOn", kTypeTimeStamp),
       Plain(u"Size", kTypeBigInt)},
      {1, 2, 3}};
  return structure;
}

const TCVLInformationTableStructure& JobsTableStructure() {
  // The job's period and its daily window are split into separate date and time columns, while
  // LastRun and NextRun are single points in time and use timestamps.
  static const TCVLInformationTableStructure structure{u"Jobs",
                                                       {VarChar(u"Name", 40),
                                                        Clob(u"Description"),
                                                        Clob(u"Attributes"),
                                                        infocolumns::Decimal2(u"Version"),
                                                        VarChar(u"Category", 15),
                                                        VarChar(u"UserName", 40),
                                                        Plain(u"StartDate", kTypeDate),
                                                        Plain(u"EndDate", kTypeDate),
                                                        VarChar(u"Type", 15),
                                                        Plain(u"Interval", kTypeInteger),
                                                        VarChar(u"Days", 60),
                                                        Plain(u"DayNumber", kTypeInteger),
                                                        VarChar(u"DayOfMonth", 15),
                                                        VarChar(u"Months", 60),
                                                        Plain(u"StartTime", kTypeTime),
                                                        Plain(u"EndTime", kTypeTime),
                                                        Clob(u"Definition"),
                                                        Plain(u"LastRun", kTypeTimeStamp),
                                                        Plain(u"NextRun", kTypeTimeStamp),
                                                        Plain(u"Enabled", kTypeBoolean),
                                                        Clob(u"CreateSQL", true),
                                                        Clob(u"DropSQL", true)},
                                                       {1}};
  return structure;
}

const TCVLInformationTableStructure& ModulesTableStructure() {
  static const TCVLInformationTableStructure structure{
      u"Modules",
      {VarChar(u"Name", 40), Clob(u"Description"), VarChar(u"FilePath", 255), VarChar(u"FileVersion", 15),
       Clob(u"FileDescription"), VarChar(u"Type", 30), VarChar(u"CharacterSet", 30), Clob(u"CreateSQL", true),
       Clob(u"DropSQL", true)},
      {1}};
  return structure;
}

namespace {

/// A table of module clients: Name, Description, [Type,] ModuleName and the
/// SQL texts.
TCVLInformationTableStructure ModuleClientTable(std::u16string_view TableName, bool WithType) {
  // Begins with the two columns that all module clients share. The result has six columns with
  // Type and five without.
  TCVLInformationTableStructure structure{TableName, {VarChar(u"Name", 40), Clob(u"Description")}, {1}};
  // Must come before the loop, so that Type stands between Description and ModuleName.
  if (WithType) structure.Columns.push_back(VarChar(u"Type", 15));
  // ModuleName is 255 wide here but 60 in RoutineColumns, so the two definitions cannot simply be
  // swapped for each other.
  for (TCVLInformationColumn column :
       {VarChar(u"ModuleName", 255), Clob(u"CreateSQL", true), Clob(u"DropSQL", true)})
    structure.Columns.push_back(column);
  return structure;
}

// Four migrator tables, for tables, views, functions and procedures, use this layout and differ
// only in their table name.
TCVLInformationTableStructure NamesTable(std::u16string_view TableName) {
  return {TableName, {VarChar(u"Name", 40)}, {1}};
}

}  // namespace

// The only module client table that asks for Type, so its ModuleName is the fourth column, where
// WordGenerators and Migrators have it third.
const TCVLInformationTableStructure& TextFiltersTableStructure() {
  static const TCVLInformationTableStructure structure = ModuleClientTable(u"TextFilters", true);
  return structure;
}

const TCVLInformationTableStructure& WordGeneratorsTableStructure() {
  static const TCVLInformationTableStructure structure = ModuleClientTable(u"WordGenerators", false);
  return structure;
}

const TCVLInformationTableStructure& MigratorsTableStructure() {
  static const TCVLInformationTableStructure structure = ModuleClientTable(u"Migrators", false);
  return structure;
}

// The parameters stand alone here, with no leading routine name as in ParamsTable, and they add a
// DefaultValue. The type columns are written out rather than taken from AddTypeColumns, so a
// change there does not reach this table and has to be repeated.
const TCVLInformationTableStructure& MigratorParamsTableStructure() {
  static const TCVLInformationTableStructure structure{
      u"MigratorParams",
      {VarChar(u"Name", 40), VarChar(u"Mode", 15), VarChar(u"Type", 30), VarChar(u"Collation", 40),
       Plain(u"Length", kTypeInteger), Plain(u"Precision", kTypeInteger), Plain(u"Scale", kTypeInteger),
       VarChar(u"DefaultValue", 60, false), Plain(u"OrdinalPos", kTypeInteger)},
      {1}};
  return structure;
}

const TCVLInformationTableStructure& MigratorTablesTableStructure() {
  static const TCVLInformationTableStructure structure = NamesTable(u"MigratorTables");
  return structure;
}

const TCVLInformationTableStructure& MigratorViewsTableStructure() {
  static const TCVLInformationTableStructure structure = NamesTable(u"MigratorViews");
  return structure;
}

const TCVLInformationTableStructure& MigratorFunctionsTableStructure() {
  static const TCVLInformationTableStructure structure = NamesTable(u"MigratorFunctions");
  return structure;
}

const TCVLInformationTableStructure& MigratorProceduresTableStructure() {
  static const TCVLInformationTableStructure structure = NamesTable(u"MigratorProcedures");
  return structure;
}

// ---- Procedures and functions ----

const TCVLInformationTableStructure& ProceduresTableStructure() {
  // The lambda is called on the spot, which lets a constant static be put together in several
  // steps. If building it throws, the static counts as not initialised and the next call tries
  // again.
  static const TCVLInformationTableStructure structure = [] {
    TCVLInformationTableStructure table{u"Procedures", RoutineColumns(), {1}};
    // These follow the eight routine columns, as numbers 9 and 10.
    table.Columns.push_back(Clob(u"CreateSQL", true));
    table.Columns.push_back(Clob(u"DropSQL", true));
    return table;
  }();
  return structure;
}

const TCVLInformationTableStructure& FunctionsTableStructure() {
  static const TCVLInformationTableStructure structure = [] {
    TCVLInformationTableStructure table{u"Functions", RoutineColumns(), {1}};
    // Has to run between the routine columns and the SQL texts. The result type then takes columns
    // 9 to 13, and CreateSQL and DropSQL become 14 and 15.
    AddTypeColumns(table.Columns);
    table.Columns.push_back(Clob(u"CreateSQL", true));
    table.Columns.push_back(Clob(u"DropSQL", true));
    return table;
  }();
  return structure;
}

// Differs from the function parameters only in the table name and in the name of the first column,
// which ties a parameter to its routine.
const TCVLInformationTableStructure& ProcedureParamsTableStructure() {
  static const TCVLInformationTableStructure structure = ParamsTable(u"ProcedureParams", u"ProcedureName");
  return structure;
}

const TCVLInformationTableStructure& FunctionParamsTableStructure() {
  static const TCVLInformationTableStructure structure = ParamsTable(u"FunctionParams", u"FunctionName");
  return structure;
}

// Shares its layout with the privileges of databases and stores, so code that reads one of these
// tables by column finds the same columns in the others.
const TCVLInformationTableStructure& ProcedurePrivilegesTableStructure() {
  static const TCVLInformationTableStructure structure = PrivilegesTable(u"ProcedurePrivileges");
  return structure;
}

const TCVLInformationTableStructure& FunctionPrivilegesTableStructure() {
  static const TCVLInformationTableStructure structure = PrivilegesTable(u"FunctionPrivileges");
  return structure;
}

}  // namespace cvl
