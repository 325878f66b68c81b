// The Configuration database of a local session: its 29 system tables, in
// the order they are created, and the loaders that fill them.
//
// Each table is a base table of the database's "Default" schema whose
// definition holds no columns until it is first looked up (its load class
// then builds them). Its rows are appended by its loader, through the
// table manager of the table being filled (local/cvltableload.h), with
// the configuration's System user current. What a loader shows is decided
// by the session's own user: the user who was current before the loader
// made System current. Administrators see everything; other users see
// their own user, their granted roles and the objects they may select
// from, and the tables of the engine's running state stay empty for them.
//
// A table's load method is its number in creation order (1 to 29); the
// session's change check (LoadConfigTable, CheckConfigLoad) runs the
// loader of that number.
//
// Thread-safety: none; the Configuration database belongs to one session.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace cvl {

class TCVLBaseTable;
class TCVLCatalog;
class TCVLConfigObject;
class TCVLConfigObjectManager;
class TCVLLocalSessionManager;
class TCVLPrivilegedConfigObject;
class TCVLTableLoad;
class TCVLUser;
struct TCVLInformationTableStructure;

/// What one loader works with.
struct TCVLConfigLoad {
  TCVLLocalSessionManager& Session;
  TCVLTableLoad& Rows;
  /// The session's own user (null when nobody is logged in).
  TCVLUser* User;
  /// Whether that user is an administrator.
  bool Administrator;
};

using TCVLConfigLoader = void (*)(TCVLConfigLoad& Load);

/// One table of the Configuration database.
struct TCVLConfigTableInfo {
  /// The columns and indexes (the load class's structure).
  const TCVLInformationTableStructure& (*Structure)();
  /// Builds the columns and indexes into a table definition.
  void (*LoadClass)(TCVLBaseTable& TableToUse);
  /// Filled again at every change check, loaded or not.
  bool AlwaysLoad;
  /// The rows come from outside the configuration file.
  bool NonCatalog;
  TCVLConfigLoader Loader;
};

/// The 29 tables in creation order; a table's load method is its position
/// plus 1.
const std::vector<TCVLConfigTableInfo>& ConfigTables();
/// The table of a load method; null for one outside 1 to 29.
const TCVLConfigTableInfo* FindConfigTable(int32_t LoadMethod);

/// Adds the definition of table LoadMethod to Catalog's "Default" schema
/// inside CatalogManager's update bracket. The definition is a read-only
/// system object with a lock slot, created dynamically. On failure the new
/// definition is freed, the update cancelled and the error goes on.
void CreateConfigTable(TCVLCatalog& Catalog, TCVLConfigObjectManager& CatalogManager, int32_t LoadMethod);

/// Whether Name is a database that "Databases" never lists: the
/// Configuration database or the cursor cache (ignoring case).
bool HiddenConfigDatabase(std::u16string_view Name);

// ---- What several loaders share (cvlconfigdb_users.cpp) ----

namespace configdb {

/// "Description" and (when WithAttributes) "Attributes", each NULL when
/// empty.
void SetDescription(TCVLConfigLoad& Load, TCVLConfigObject& Object, bool WithAttributes);
/// "CreateSQL" (restricted when Restricted) and "DropSQL", dependent
/// objects included.
void SetSQL(TCVLConfigLoad& Load, TCVLConfigObject& Object, bool Restricted);
/// Whether the session's own user may see the object: an administrator
/// sees every object, anyone else those with Select or Execute.
bool Visible(TCVLConfigLoad& Load, TCVLPrivilegedConfigObject& Object);
/// One row per privilege entry of the object granted to a user or role
/// ("Name" the object's name); a non-administrator sees only the entries
/// granted to the own user or to a role the user has been granted.
void AppendPrivileges(TCVLConfigLoad& Load, TCVLPrivilegedConfigObject& Object);

}  // namespace configdb

// ---- Loaders (cvlconfigdb_<topic>.cpp) ----

void LoadDataTypesTable(TCVLConfigLoad& Load);
void LoadCollationsTable(TCVLConfigLoad& Load);
void LoadModulesTable(TCVLConfigLoad& Load);
void LoadTextFiltersTable(TCVLConfigLoad& Load);
void LoadWordGeneratorsTable(TCVLConfigLoad& Load);
void LoadMigratorsTable(TCVLConfigLoad& Load);
void LoadMigratorParamsTable(TCVLConfigLoad& Load);
void LoadMigratorTablesTable(TCVLConfigLoad& Load);
void LoadMigratorViewsTable(TCVLConfigLoad& Load);
void LoadMigratorFunctionsTable(TCVLConfigLoad& Load);
void LoadMigratorProceduresTable(TCVLConfigLoad& Load);
void LoadFileIOStatisticsTable(TCVLConfigLoad& Load);
void LoadSessionStatisticsTable(TCVLConfigLoad& Load);
void LoadLogEventsTable(TCVLConfigLoad& Load);
void LoadLoggedStatementsTable(TCVLConfigLoad& Load);
void LoadBackupsTable(TCVLConfigLoad& Load);
void LoadServerSessionsTable(TCVLConfigLoad& Load);
void LoadServerSessionLocksTable(TCVLConfigLoad& Load);
void LoadServerStatisticsTable(TCVLConfigLoad& Load);
void LoadUpdatesTable(TCVLConfigLoad& Load);
void LoadUsersTable(TCVLConfigLoad& Load);
void LoadRolesTable(TCVLConfigLoad& Load);
void LoadUserRolesTable(TCVLConfigLoad& Load);
void LoadDatabasesTable(TCVLConfigLoad& Load);
void LoadDatabasePrivilegesTable(TCVLConfigLoad& Load);
void LoadJobsTable(TCVLConfigLoad& Load);
void LoadStoresTable(TCVLConfigLoad& Load);
void LoadStoreFilesTable(TCVLConfigLoad& Load);
void LoadStorePrivilegesTable(TCVLConfigLoad& Load);

}  // namespace cvl
