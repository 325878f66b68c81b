// The Information schema: its 25 definitions, the fill of one table and
// the rules of when a table is filled again.
#include "local/cvlinfoschema.h"

#include <memory>

#include "config/cvlcatalog.h"
#include "config/cvlconfig.h"
#include "config/cvlschema.h"
#include "foundation/cvlguard.h"
#include "local/cvllocalsession.h"
#include "local/cvltableload.h"
#include "tables/cvltablemgr.h"

namespace cvl {

namespace {

// Turns a list type into a plain function: each instantiation has its own address, so a function
// pointer stored on a table can later build that list's columns without knowing the type.
template <class TList>
void BuildTableOf(TCVLBaseTable& Table) {
  BuildInformationTable(TList::GetTableStructure(), Table);
}

/// A table's load class: the list whose structure names and builds it.
struct TLoadClass {
  // Kept as a function pointer and called only when a definition is created, so the constant array
  // below holds addresses and no structures.
  const TCVLInformationTableStructure& (*Structure)();
  TCVLBaseTable::TTableLoadClass Build;
};

// Takes both pointers from one list type, so a table can't get the name of one list and the
// columns of another.
template <class TList>
constexpr TLoadClass LoadClassOf() {
  return {&TList::GetTableStructure, &BuildTableOf<TList>};
}

/// The load classes in creation order (loader 1 first).
constexpr TLoadClass kLoadClasses[kInformationTableCount] = {LoadClassOf<TCVLSchemaObjects>(),
                                                             LoadClassOf<TCVLSchemaDifference>(),
                                                             LoadClassOf<TCVLDependencies>(),
                                                             LoadClassOf<TCVLBaseTables>(),
                                                             LoadClassOf<TCVLTemporaryTables>(),
                                                             LoadClassOf<TCVLTablePrivileges>(),
                                                             LoadClassOf<TCVLColumns>(),
                                                             LoadClassOf<TCVLConstraints>(),
                                                             LoadClassOf<TCVLConstraintColumns>(),
                                                             LoadClassOf<TCVLIndexes>(),
                                                             LoadClassOf<TCVLIndexColumns>(),
                                                             LoadClassOf<TCVLTriggers>(),
                                                             LoadClassOf<TCVLTriggerColumns>(),
                                                             LoadClassOf<TCVLViews>(),
                                                             LoadClassOf<TCVLTemporaryViews>(),
                                                             LoadClassOf<TCVLViewPrivileges>(),
                                                             LoadClassOf<TCVLViewColumns>(),
                                                             LoadClassOf<TCVLViewIndexes>(),
                                                             LoadClassOf<TCVLViewIndexColumns>(),
                                                             LoadClassOf<TCVLProcedures>(),
                                                             LoadClassOf<TCVLProcedurePrivileges>(),
                                                             LoadClassOf<TCVLProcedureParams>(),
                                                             LoadClassOf<TCVLFunctions>(),
                                                             LoadClassOf<TCVLFunctionPrivileges>(),
                                                             LoadClassOf<TCVLFunctionParams>()};

// Loader numbers start at 1: 1 and 25 pass, 0 and 26 are refused.
bool ValidLoader(int32_t Loader) {
  return Loader >= 1 && Loader <= kInformationTableCount;
}

}  // namespace

// Only keeps references, so the session and the catalog must outlive this object; no table is
// defined until CreateInformationSchema runs.
TCVLInformationSchema::TCVLInformationSchema(TCVLLocalSessionManager& Session, TCVLCatalog& Catalog,
                                             bool CreateSchemaInformation)
    : FSession(Session), FCatalog(Catalog), FCreateSchemaInformation(CreateSchemaInformation) {}

// Frees no table: the definitions were handed to the catalog's list, and the pointers kept here
// own nothing.
TCVLInformationSchema::~TCVLInformationSchema() = default;

// ---- Definitions ----

void TCVLInformationSchema::CreateInformationSchema() {
  // Makes repeated calls harmless; without the second test another call would add all the
  // definitions again under the same names.
  if (!FCreateSchemaInformation || FInformationSchemaCreated) return;
  // Relies on the enumerators running without a gap from 1 to 25. A new loader needs its
  // enumerator, its entry at the same place in kLoadClasses and its case in RunLoader, and the
  // table count must grow with them.
  for (int32_t loader = ilSchemaObjects; loader <= ilFunctionParams; ++loader)
    CreateInformationTable(static_cast<TCVLInformationLoader>(loader));
  FInformationSchemaCreated = true;
}

// Makes a bare definition: the name is set at once, while columns and indexes are left to the
// build function stored on the table.
void TCVLInformationSchema::CreateInformationTable(TCVLInformationLoader Loader) {
  // The numbers start at 1 and the array at 0: ilTables (4) reads entry 3, the one of
  // TCVLBaseTables. Loader must lie between 1 and 25, as nothing checks it here.
  const TLoadClass& loadClass = kLoadClasses[Loader - 1];
  TCVLBaseTables& tables = FCatalog.GetInformationSchema().GetTables();
  // The pointer owns the table while it is being set up, so an exception in one of the setters
  // below destroys it.
  std::unique_ptr<TCVLBaseTable> table(tables.GetNewObject());
  table->SetDynamicCreation(true);
  table->SetSystemObject(true);
  table->SetTemporary(true);
  table->SetReadOnly(true);
  const std::u16string name(loadClass.Structure().TableName);
  table->SetName(name);
  table->SetInternalName(name);
  // This number is what IsInformationTable tests and what LoadInformationTable later passes to
  // RunLoader, so it must belong to the same list as the build function.
  table->SetTableLoadMethod(Loader);
  table->SetTableLoadClass(loadClass.Build);
  table->SetAlwaysLoadTable(false);
  table->SetNonCatalogTableLoad(false);
  // Add comes before release: the list has to hold the table before the local pointer gives it up.
  tables.Add(table.get());
  table.release();
}

// Compares addresses, not names, so a table of another schema with the same name or the same load
// number is not taken for one of these. The number test comes first and spares the walk for tables
// with no valid loader.
bool TCVLInformationSchema::IsInformationTable(const TCVLBaseTable& Table) const {
  if (!ValidLoader(Table.GetTableLoadMethod())) return false;
  const TCVLBaseTables& tables = FCatalog.GetInformationSchema().GetTables();
  for (int32_t i = 0; i < tables.GetCount(); ++i)
    if (tables.GetObject(i) == &Table) return true;
  return false;
}

// ---- Loaded marks ----

void TCVLInformationSchema::CatalogChanged() {
  // Only the marks are cleared. The old rows stay in the tables until the next
  // CheckInformationLoad finds the mark gone and fills the table again.
  const TCVLBaseTables& tables = FCatalog.GetInformationSchema().GetTables();
  for (int32_t i = 0; i < tables.GetCount(); ++i) tables.GetTable(i)->SetTableLoaded(false);
}

void TCVLInformationSchema::MarkNotLoaded(const std::u16string& TableName) {
  TCVLBaseTables& tables = FCatalog.GetInformationSchema().GetTables();
  // The lookup may give null, so a name that is not in the schema changes nothing.
  if (TCVLBaseTable* table = tables.FindByName(TableName, false)) table->SetTableLoaded(false);
}

// Decides in a fixed order: drop the mark for another user, re-read the catalog if asked, then
// look at the mark once more and fill.
bool TCVLInformationSchema::CheckInformationLoad(TCVLTableManager& Manager, bool ManualRefresh,
                                                 const std::function<void()>& ReReadCatalog) {
  // A fill works on the same manager and can come back here; answering false ends that recursion.
  if (FCheckingManager == &Manager) return false;
  // The earlier manager is put back rather than null, because a check of one table can run inside
  // that of another: with A checking and B nested in it, the end of B makes A the guarded manager
  // again.
  TCVLTableManager* previous = FCheckingManager;
  FCheckingManager = &Manager;
  TCVLScopeExit restoreCheckingOnExit([&] { FCheckingManager = previous; });
  TCVLBaseTable& table = Manager.GetTable();
  // The rows depend on what one user may see, so those filled for another effective user can't be
  // reused, even when the catalog is unchanged.
  if (table.GetTableLoaded() && table.GetTableLoadUserName() != FSession.GetEffectiveUserName())
    table.SetTableLoaded(false);
  // A table that is already marked not loaded skips the re-read, as it is filled below in any
  // case.
  if (table.GetTableLoaded() && ManualRefresh && ReReadCatalog) ReReadCatalog();
  // Must be read after ReReadCatalog, which may clear the mark through CatalogChanged. A loaded
  // table whose mark survives the re-read gives false and keeps its rows.
  const bool fill = !table.GetTableLoaded();
  if (fill) LoadInformationTable(Manager);
  return fill;
}

// ---- Filling ----

void TCVLInformationSchema::LoadInformationTable(TCVLTableManager& Manager) {
  TCVLBaseTable& table = Manager.GetTable();
  // Recorded before System becomes current: this is the name CheckInformationLoad compares at the
  // next check.
  table.SetTableLoadUserName(FSession.GetEffectiveUserName());
  FSession.PushCurrentUser();
  // Runs on success and on an exception. It is declared before rows and therefore runs after rows
  // is destroyed, so FRows is cleared once its target is gone and System stays current until then.
  TCVLScopeExit setKeepOpenOnExit([&] {
    FRows = nullptr;
    Manager.SetKeepOpen(true);
    FSession.PopCurrentUser();
  });
  FSession.SetCurrentUser(FSession.GetConfig()->GetSystemUser());
  // Has to follow SetCurrentUser: only then is the last current user the one who was current
  // before System. Read later or earlier, the visibility rules would judge the wrong user.
  FUser = FSession.GetLastCurrentUser();
  // Worked out once per fill; Listed, ShowsBody and AddPrivileges then read the flag for each
  // object.
  FAdministrator = FSession.AdministratorUser(FUser);
  FInformationTableManager = &Manager;
  TCVLTableLoad rows(Manager, FSession.GetCharacterSet());
  FRows = &rows;
  LoadSystemTable(Manager, [&] { RunLoader(table.GetTableLoadMethod()); });
  // Reached only when the loader and its batch ended without an exception, so a failed fill is
  // tried again at the next check.
  table.SetTableLoaded(true);
}

// Must agree with kLoadClasses: number 10 builds the columns of TCVLIndexes (entry 9) and runs
// LoadIndexesTable. If the two drifted apart, a loader would set columns its table does not have.
void TCVLInformationSchema::RunLoader(int32_t Loader) {
  switch (Loader) {
    case ilSchemaObjects:
      return LoadSchemaObjectsTable();
    case ilSchemaDifference:
      return LoadSchemaDifferenceTable();
    case ilDependencies:
      return LoadDependenciesTable();
    case ilTables:
      return LoadTablesTable();
    case ilTemporaryTables:
      return LoadTemporaryTablesTable();
    case ilTablePrivileges:
      return LoadTablePrivilegesTable();
    case ilTableColumns:
      return LoadTableColumnsTable();
    case ilConstraints:
      return LoadConstraintsTable();
    case ilConstraintColumns:
      return LoadConstraintColumnsTable();
    case ilIndexes:
      return LoadIndexesTable();
    case ilIndexColumns:
      return LoadIndexColumnsTable();
    case ilTriggers:
      return LoadTriggersTable();
    case ilTriggerColumns:
      return LoadTriggerColumnsTable();
    case ilViews:
      return LoadViewsTable();
    case ilTemporaryViews:
      return LoadTemporaryViewsTable();
    case ilViewPrivileges:
      return LoadViewPrivilegesTable();
    case ilViewColumns:
      return LoadViewColumnsTable();
    case ilViewIndexes:
      return LoadViewIndexesTable();
    case ilViewIndexColumns:
      return LoadViewIndexColumnsTable();
    case ilProcedures:
      return LoadProceduresTable();
    case ilProcedurePrivileges:
      return LoadProcedurePrivilegesTable();
    case ilProcedureParams:
      return LoadProcedureParamsTable();
    case ilFunctions:
      return LoadFunctionsTable();
    case ilFunctionPrivileges:
      return LoadFunctionPrivilegesTable();
    case ilFunctionParams:
      return LoadFunctionParamsTable();
    // An unknown number adds no rows and raises nothing.
    default:
      return;
  }
}

// The loaders describe this schema, not the Information schema whose tables they fill.
TCVLSchema& TCVLInformationSchema::DefaultSchema() const {
  return FCatalog.GetDefaultSchema();
}

// Valid only while LoadInformationTable runs, which sets FRows before the loader starts and clears
// it on the way out. A loader called on its own would follow a null pointer.
TCVLTableLoad& TCVLInformationSchema::Rows() const {
  return *FRows;
}

}  // namespace cvl
