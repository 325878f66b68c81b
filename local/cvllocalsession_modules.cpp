// The local session: CREATE, ALTER, DROP and RENAME of modules, text
// filters, word generators and migrators.
//
// A session that has a module's library loaded holds a shared lock on the
// module in the configuration lock file; ALTER MODULE holds the module's
// exclusive lock from Begin to End or Cancel and DROP and RENAME MODULE
// around their change, so they fail while another session has the library
// loaded. The statements never load or unload libraries themselves. Text
// filters, word generators and migrators take no locks.
#include "config/cvlconfig.h"
#include "config/cvlmigrators.h"
#include "config/cvlmodules.h"
#include "config/cvltextfilters.h"
#include "local/cvllocalsession.h"
#include "local/internal/cvlconfigddl.h"

namespace cvl {

namespace {

using local_detail::TConfigDependents;
using local_detail::TConfigKind;

// The list accessors are plain functions so that their addresses fit in the kind tables below. A
// table is a constant at namespace scope and belongs to no session, so it can't hold a list
// itself; the list is found from the configuration passed in at the time of the call.
TCVLConfigObjectsOf<TCVLModule, TCVLConfigObjects>& ModuleList(TCVLConfig& Config) {
  return Config.GetModules();
}

TCVLConfigObjectsOf<TCVLTextFilter, TCVLConfigObjects>& TextFilterList(TCVLConfig& Config) {
  return Config.GetTextFilters();
}

TCVLConfigObjectsOf<TCVLWordGenerator, TCVLConfigObjects>& WordGeneratorList(TCVLConfig& Config) {
  return Config.GetWordGenerators();
}

TCVLConfigObjectsOf<TCVLMigrator, TCVLConfigObjects>& MigratorList(TCVLConfig& Config) {
  return Config.GetMigrators();
}

// Draws a new slot from the configuration and stores it in the module, which gives the module its
// place for locking. Modules are the one kind here that needs this step; the other three take no
// locks and pass nullptr in its position.
void AssignModuleLockSlot(TCVLModule& Module, TCVLConfig& Config) {
  Module.SetLockSlot(Config.GetNewModuleLockSlot());
}

// The table is filled by position, so order matters: the four operation texts, the list accessor,
// the slot function, three switches and the dependents flags. The switches are neighbours of the
// same type, and swapping two of them would still compile. In the rename text the existing name
// comes first: for A and B it reads "RENAME MODULE A TO B". The slot function and Locks=true
// belong together; a kind that starts or stops taking locks has to change both.
const TConfigKind<TCVLModule> kModules{u"CREATE MODULE %s",
                                       u"ALTER MODULE %s",
                                       u"DROP MODULE %s",
                                       u"RENAME MODULE %s TO %s",
                                       &ModuleList,
                                       &AssignModuleLockSlot,
                                       /*Locks=*/true,
                                       /*SystemUserPasses=*/false,
                                       /*AlterChecksSystemObject=*/false,
                                       TConfigDependents{true, true, true}};

// Objects that name a text filter or a migrator keep the old name on a
// rename.
const TConfigKind<TCVLTextFilter> kTextFilters{u"CREATE TEXT FILTER %s",
                                               u"ALTER TEXT FILTER %s",
                                               u"DROP TEXT FILTER %s",
                                               u"RENAME TEXT FILTER %s TO %s",
                                               &TextFilterList,
                                               nullptr,
                                               false,
                                               false,
                                               false,
                                               TConfigDependents{false, true, false}};

// A dropped word generator is taken off the objects that use it; nothing
// stops the drop.
const TConfigKind<TCVLWordGenerator> kWordGenerators{u"CREATE WORD GENERATOR %s",
                                                     u"ALTER WORD GENERATOR %s",
                                                     u"DROP WORD GENERATOR %s",
                                                     u"RENAME WORD GENERATOR %s TO %s",
                                                     &WordGeneratorList,
                                                     nullptr,
                                                     false,
                                                     false,
                                                     false,
                                                     TConfigDependents{true, false, true}};

// These settings equal those of text filters apart from the texts and the list. All three
// dependents flags are the opposite of the ones for word generators, so a table copied from there
// would treat the objects that use a migrator differently.
const TConfigKind<TCVLMigrator> kMigrators{u"CREATE MIGRATOR %s",
                                           u"ALTER MIGRATOR %s",
                                           u"DROP MIGRATOR %s",
                                           u"RENAME MIGRATOR %s TO %s",
                                           &MigratorList,
                                           nullptr,
                                           false,
                                           false,
                                           false,
                                           TConfigDependents{false, true, false}};

}  // namespace

// ---- Modules ------------------------------------------------------------------------------------------

TCVLModule* TCVLLocalSessionManager::BeginCreateModule(const std::u16string& NewModuleName) {
  // The returned object is for the caller to fill in. It then goes to EndCreateModule to complete
  // the statement or to CancelCreateModule to give it up.
  return local_detail::BeginCreateConfigObject(*this, kModules, NewModuleName);
}

// No extra step is passed to the helper here, whereas EndCreateUser hands over a function that
// grants the new user a role.
void TCVLLocalSessionManager::EndCreateModule(TCVLModule& NewModule) {
  local_detail::EndCreateConfigObject(*this, kModules, NewModule);
}

// The pointer is taken by reference, so the helper works on the caller's own variable and can
// change it. Don't rely on a copy of the pointer made before this call.
void TCVLLocalSessionManager::CancelCreateModule(TCVLModule*& NewModule) {
  local_detail::CancelCreateConfigObject(*this, NewModule);
}

// The helper returns a reference, so the result is never null and a failure has to arrive as an
// exception. Callers need no null test, but they must pair a successful call with EndAlterModule
// or CancelAlterModule, because the module's exclusive lock is held until then.
TCVLModule* TCVLLocalSessionManager::BeginAlterModule(const std::u16string& ExistingModuleName) {
  return &local_detail::BeginAlterConfigObject(*this, kModules, ExistingModuleName);
}

// The kind table isn't passed, so what the helper needs to finish, the lock included, has to come
// from the session and the module. Pass the object that BeginAlterModule returned.
void TCVLLocalSessionManager::EndAlterModule(TCVLModule& ExistingModule) {
  local_detail::EndAlterConfigObject(*this, ExistingModule);
}

// Unlike CancelCreateModule this takes the pointer by value, so the caller's variable still holds
// the old address afterwards.
void TCVLLocalSessionManager::CancelAlterModule(TCVLModule* ExistingModule) {
  local_detail::CancelAlterConfigObject(*this, ExistingModule);
}

// There is no Begin and End pair for a drop: the lock is taken and given back within this one
// call, and the caller has nothing to release.
void TCVLLocalSessionManager::DropModule(const std::u16string& ModuleName) {
  local_detail::DropConfigObject(*this, kModules, ModuleName);
}

// Both names have the same type, so exchanging them would compile and rename in the wrong
// direction. The existing name goes first, as in the rename text of the table.
void TCVLLocalSessionManager::RenameModule(const std::u16string& ExistingModuleName,
                                           const std::u16string& NewModuleName) {
  local_detail::RenameConfigObject(*this, kModules, ExistingModuleName, NewModuleName);
}

// ---- Text filters -------------------------------------------------------------------------------------

TCVLTextFilter* TCVLLocalSessionManager::BeginCreateTextFilter(const std::u16string& NewTextFilterName) {
  return local_detail::BeginCreateConfigObject(*this, kTextFilters, NewTextFilterName);
}

void TCVLLocalSessionManager::EndCreateTextFilter(TCVLTextFilter& NewTextFilter) {
  local_detail::EndCreateConfigObject(*this, kTextFilters, NewTextFilter);
}

void TCVLLocalSessionManager::CancelCreateTextFilter(TCVLTextFilter*& NewTextFilter) {
  local_detail::CancelCreateConfigObject(*this, NewTextFilter);
}

// No lock is taken here, so a filter in use by another session doesn't make this fail the way a
// loaded library does for ALTER MODULE.
TCVLTextFilter* TCVLLocalSessionManager::BeginAlterTextFilter(const std::u16string& ExistingTextFilterName) {
  return &local_detail::BeginAlterConfigObject(*this, kTextFilters, ExistingTextFilterName);
}

void TCVLLocalSessionManager::EndAlterTextFilter(TCVLTextFilter& ExistingTextFilter) {
  local_detail::EndAlterConfigObject(*this, ExistingTextFilter);
}

void TCVLLocalSessionManager::CancelAlterTextFilter(TCVLTextFilter* ExistingTextFilter) {
  local_detail::CancelAlterConfigObject(*this, ExistingTextFilter);
}

void TCVLLocalSessionManager::DropTextFilter(const std::u16string& TextFilterName) {
  local_detail::DropConfigObject(*this, kTextFilters, TextFilterName);
}

// If an object names filter A and A is renamed to B, that object still names A and has to be
// altered separately.
void TCVLLocalSessionManager::RenameTextFilter(const std::u16string& ExistingTextFilterName,
                                               const std::u16string& NewTextFilterName) {
  local_detail::RenameConfigObject(*this, kTextFilters, ExistingTextFilterName, NewTextFilterName);
}

// ---- Word generators ----------------------------------------------------------------------------------

TCVLWordGenerator* TCVLLocalSessionManager::BeginCreateWordGenerator(
    const std::u16string& NewWordGeneratorName) {
  return local_detail::BeginCreateConfigObject(*this, kWordGenerators, NewWordGeneratorName);
}

void TCVLLocalSessionManager::EndCreateWordGenerator(TCVLWordGenerator& NewWordGenerator) {
  local_detail::EndCreateConfigObject(*this, kWordGenerators, NewWordGenerator);
}

// As with modules, the caller's own pointer is passed on by reference.
void TCVLLocalSessionManager::CancelCreateWordGenerator(TCVLWordGenerator*& NewWordGenerator) {
  local_detail::CancelCreateConfigObject(*this, NewWordGenerator);
}

TCVLWordGenerator* TCVLLocalSessionManager::BeginAlterWordGenerator(
    const std::u16string& ExistingWordGeneratorName) {
  return &local_detail::BeginAlterConfigObject(*this, kWordGenerators, ExistingWordGeneratorName);
}

void TCVLLocalSessionManager::EndAlterWordGenerator(TCVLWordGenerator& ExistingWordGenerator) {
  local_detail::EndAlterConfigObject(*this, ExistingWordGenerator);
}

void TCVLLocalSessionManager::CancelAlterWordGenerator(TCVLWordGenerator* ExistingWordGenerator) {
  local_detail::CancelAlterConfigObject(*this, ExistingWordGenerator);
}

// An object that uses the dropped generator stays and loses its reference to it, so check what
// depends on the generator before the call.
void TCVLLocalSessionManager::DropWordGenerator(const std::u16string& WordGeneratorName) {
  local_detail::DropConfigObject(*this, kWordGenerators, WordGeneratorName);
}

void TCVLLocalSessionManager::RenameWordGenerator(const std::u16string& ExistingWordGeneratorName,
                                                  const std::u16string& NewWordGeneratorName) {
  local_detail::RenameConfigObject(*this, kWordGenerators, ExistingWordGeneratorName, NewWordGeneratorName);
}

// ---- Migrators ----------------------------------------------------------------------------------------

TCVLMigrator* TCVLLocalSessionManager::BeginCreateMigrator(const std::u16string& NewMigratorName) {
  return local_detail::BeginCreateConfigObject(*this, kMigrators, NewMigratorName);
}

void TCVLLocalSessionManager::EndCreateMigrator(TCVLMigrator& NewMigrator) {
  local_detail::EndCreateConfigObject(*this, kMigrators, NewMigrator);
}

void TCVLLocalSessionManager::CancelCreateMigrator(TCVLMigrator*& NewMigrator) {
  local_detail::CancelCreateConfigObject(*this, NewMigrator);
}

TCVLMigrator* TCVLLocalSessionManager::BeginAlterMigrator(const std::u16string& ExistingMigratorName) {
  return &local_detail::BeginAlterConfigObject(*this, kMigrators, ExistingMigratorName);
}

void TCVLLocalSessionManager::EndAlterMigrator(TCVLMigrator& ExistingMigrator) {
  local_detail::EndAlterConfigObject(*this, ExistingMigrator);
}

void TCVLLocalSessionManager::CancelAlterMigrator(TCVLMigrator* ExistingMigrator) {
  local_detail::CancelAlterConfigObject(*this, ExistingMigrator);
}

// SetMigrator looks a name up when SET MIGRATOR runs and then stores the name, so that check says
// nothing about a migrator dropped later.
void TCVLLocalSessionManager::DropMigrator(const std::u16string& MigratorName) {
  local_detail::DropConfigObject(*this, kMigrators, MigratorName);
}

// The same holds for a rename: after M1 becomes M2, a new SET MIGRATOR has to give M2 to be found
// in the list.
void TCVLLocalSessionManager::RenameMigrator(const std::u16string& ExistingMigratorName,
                                             const std::u16string& NewMigratorName) {
  local_detail::RenameConfigObject(*this, kMigrators, ExistingMigratorName, NewMigratorName);
}

}  // namespace cvl
