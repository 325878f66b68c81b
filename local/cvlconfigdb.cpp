// The list of the Configuration tables and the creation of their
// definitions.
#include "local/cvlconfigdb.h"

#include <memory>

#include "config/cvlcatalog.h"
#include "config/cvldatabases.h"
#include "config/cvlinfotables.h"
#include "config/cvlschema.h"
#include "config/cvltables.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlstring.h"
#include "storage/cvlobjmgr.h"

namespace cvl {

namespace {

// Binds a structure function at compile time, so each instantiation is an ordinary function taking
// only the table. Its address can therefore sit in the list as a plain pointer, with no captured
// state.
template <const TCVLInformationTableStructure& (*Structure)()>
void BuildConfigTable(TCVLBaseTable& TableToUse) {
  BuildInformationTable(Structure(), TableToUse);
}

// Makes one list entry. The structure and its builder come from the same template argument, so an
// entry cannot pair one table's structure with another's builder.
template <const TCVLInformationTableStructure& (*Structure)()>
TCVLConfigTableInfo Table(TCVLConfigLoader Loader, bool AlwaysLoad = false, bool NonCatalog = false) {
  // The values are positional, and the two flags are both bool, so swapping them would still
  // compile.
  return {Structure, &BuildConfigTable<Structure>, AlwaysLoad, NonCatalog, Loader};
}

}  // namespace

// An entry's position is its identity: load method N is the entry at index N - 1, so DataTypes is
// 1, Collations is 2 and StorePrivileges, the last, is 29. Inserting, removing or moving an entry
// renumbers those after it; a new table added at the end leaves the existing numbers alone.
const std::vector<TCVLConfigTableInfo>& ConfigTables() {
  // Built once, on the first call, and const from then on, so pointers to its entries stay valid
  // until static destruction.
  static const std::vector<TCVLConfigTableInfo> tables{
      Table<DataTypesTableStructure>(LoadDataTypesTable),
      Table<CollationsTableStructure>(LoadCollationsTable),
      Table<ModulesTableStructure>(LoadModulesTable),
      Table<TextFiltersTableStructure>(LoadTextFiltersTable),
      Table<WordGeneratorsTableStructure>(LoadWordGeneratorsTable),
      Table<MigratorsTableStructure>(LoadMigratorsTable),
      Table<MigratorParamsTableStructure>(LoadMigratorParamsTable),
      Table<MigratorTablesTableStructure>(LoadMigratorTablesTable),
      Table<MigratorViewsTableStructure>(LoadMigratorViewsTable),
      Table<MigratorFunctionsTableStructure>(LoadMigratorFunctionsTable),
      Table<MigratorProceduresTableStructure>(LoadMigratorProceduresTable),
      Table<FileIOStatisticsTableStructure>(LoadFileIOStatisticsTable, true, true),
      Table<SessionStatisticsTableStructure>(LoadSessionStatisticsTable, true, true),
      Table<LogEventsTableStructure>(LoadLogEventsTable),
      Table<LoggedStatementsTableStructure>(LoadLoggedStatementsTable, true, true),
      Table<BackupsTableStructure>(LoadBackupsTable, true, true),
      Table<ServerSessionsTableStructure>(LoadServerSessionsTable, true, true),
      Table<ServerSessionLocksTableStructure>(LoadServerSessionLocksTable, true, true),
      Table<ServerSessionStatisticsTableStructure>(LoadServerStatisticsTable, true, true),
      Table<UpdatesTableStructure>(LoadUpdatesTable, true, true),
      Table<UsersTableStructure>(LoadUsersTable),
      Table<RolesTableStructure>(LoadRolesTable),
      Table<UserRolesTableStructure>(LoadUserRolesTable),
      Table<DatabasesTableStructure>(LoadDatabasesTable),
      Table<DatabasePrivilegesTableStructure>(LoadDatabasePrivilegesTable),
      Table<JobsTableStructure>(LoadJobsTable, true, false),
      Table<StoresTableStructure>(LoadStoresTable),
      Table<StoreFilesTableStructure>(LoadStoreFilesTable, true, true),
      Table<StorePrivilegesTableStructure>(LoadStorePrivilegesTable),
  };
  return tables;
}

// Returns a pointer into the shared list, which the caller must not delete, or null for a number
// outside 1 to the list's size.
const TCVLConfigTableInfo* FindConfigTable(int32_t LoadMethod) {
  const std::vector<TCVLConfigTableInfo>& tables = ConfigTables();
  // Tested while still signed: 0 would otherwise become index -1 and wrap to a huge size_t.
  if (LoadMethod < 1 || LoadMethod > static_cast<int32_t>(tables.size())) return nullptr;
  return &tables[static_cast<size_t>(LoadMethod - 1)];
}

void CreateConfigTable(TCVLCatalog& Catalog, TCVLConfigObjectManager& CatalogManager, int32_t LoadMethod) {
  const TCVLConfigTableInfo* info = FindConfigTable(LoadMethod);
  // An unknown number returns before the update guard is opened, leaving the catalog untouched.
  if (info == nullptr) return;
  TCVLUpdateGuard update(CatalogManager);
  std::unique_ptr<TCVLBaseTable> table;
  TCVLBaseTables& tables = Catalog.GetDefaultSchema().GetTables();
  table.reset(tables.GetNewObject());
  table->SetDynamicCreation(true);
  table->SetSystemObject(true);
  table->SetReadOnly(true);
  const std::u16string name(info->Structure().TableName);
  table->SetName(name);
  table->SetInternalName(name);
  table->SetLockSlot(Catalog.GetNewVirtualTableLockSlot());
  // Keeps the same 1-based number, so FindConfigTable can get back to this entry from the table.
  table->SetTableLoadMethod(LoadMethod);
  table->SetTableLoadClass(info->LoadClass);
  table->SetAlwaysLoadTable(info->AlwaysLoad);
  table->SetNonCatalogTableLoad(info->NonCatalog);
  tables.Add(table.get());
  // Ownership is given up only after Add has returned; if Add throws, the unique_ptr still holds
  // the table.
  table.release();
  // Reached only when every step above succeeded; an exception leaves the guard to its destructor
  // without End.
  update.End();
}

// True for just two names, the configuration database's and the literal below.
bool HiddenConfigDatabase(std::u16string_view Name) {
  return SameString(Name, kConfigDatabaseName) || SameString(Name, u"__Cursor__Cache");
}

}  // namespace cvl
