// The configuration root: creation of the lists and system objects,
// identifiers, lock slots, administrators, the services its objects call
// and the events.
#include "config/cvlconfig.h"

#include <initializer_list>
#include <limits>
#include <vector>

#include "config/cvlindexes.h"
#include "config/cvlmoduleloader.h"
#include "config/cvlroutines.h"
#include "foundation/cvlstring.h"

namespace cvl {

namespace {

/// What text indexes ask of the configuration's word generators and text
/// filters.
class TConfigTextIndexServices : public TCVLTextIndexServices {
 public:
  explicit TConfigTextIndexServices(TCVLConfig& Config) : FConfig(Config) {}

  TCVLConfigObject* FindWordGenerator(const std::u16string& Name) override {
    return FConfig.GetWordGenerators().FindByName(Name, false);
  }
  TCVLConfigObject* FindWordGeneratorByID(int32_t ID) override {
    // Searches the whole list, and an ID that no generator has gives null.
    TCVLWordGenerators& generators = FConfig.GetWordGenerators();
    for (int32_t i = 0; i < generators.GetCount(); ++i)
      if (generators.GetObject(i)->GetID() == ID) return generators.GetObject(i);
    return nullptr;
  }
  TCVLConfigObject* GetDefaultWordGenerator() override { return FConfig.GetDefaultWordGenerator(); }
  void GetNextTextIndexWord(TCVLConfigObject& Generator, const std::u16string& Value, int32_t Collation,
                            bool SearchWords, std::u16string& Word, int32_t& Position) override {
    // The cast is unchecked, so Generator must be a word generator, such as the find methods above
    // return. The target takes its arguments in another order, with the collation first and the
    // position before the word.
    static_cast<TCVLWordGenerator&>(Generator).GetNextTextIndexWord(Collation, Value, Position, Word,
                                                                    SearchWords);
  }
  bool FilterText(const std::u16string& FilterType, const std::u16string& Text, int32_t Collation,
                  std::u16string& FilteredText) override {
    TCVLTextFilter* filter = FConfig.GetTextFilters().FindByType(FilterType);
    // Without a filter for the type the result is false and FilteredText stays as the caller
    // passed it.
    if (filter == nullptr) return false;
    filter->FilterText(Collation, FilterType, Text, FilteredText);
    return true;
  }

 private:
  TCVLConfig& FConfig;
};

/// What external procedures and functions ask of the configuration's
/// modules: each open holds one load of the module and one handle in it
/// until the close.
class TConfigRoutineModuleServices : public TCVLRoutineModuleServices {
 public:
  explicit TConfigRoutineModuleServices(TCVLConfig& Config) : FConfig(Config) {}

  TCVLModule& FindModule(const std::u16string& Name) override {
    return *FConfig.GetModules().FindModule(Name);
  }
  void CheckModuleType(TCVLModule& Module, int32_t TypeOfModule) override {
    Module.CheckModuleType(TypeOfModule);
  }
  uintptr_t OpenModule(TCVLModule& Module, int32_t TypeOfModule) override {
    return LoadAndOpenModule(Module, TypeOfModule);
  }
  void CloseModule(TCVLModule& Module, uintptr_t& Handle) override { CloseAndUnloadModule(Module, Handle); }
  void CallRoutine(TCVLModule& Module, uintptr_t Handle, const std::u16string& RoutineName,
                   TCVLParamValues& ParamValues) override {
    Module.CallRoutine(Handle, RoutineName, ParamValues);
  }

 private:
  TCVLConfig& FConfig;
};

/// The lowest lock slot of 1 to Slots that no member of List holds; 0 when
/// all are taken.
template <typename TList>
int32_t LowestFreeSlot(const TList& List, int32_t Slots) {
  // One element more than there are slots, so that a slot number is its own index; element 0 is
  // not used.
  std::vector<bool> used(static_cast<size_t>(Slots) + 1, false);
  for (int32_t i = 0; i < List.GetCount(); ++i) {
    const int32_t held = List.GetObject(i)->GetLockSlot();
    // Members without a slot in the range are ignored, which also keeps the index within the
    // vector. Two members with the same slot do no harm.
    if (held >= 1 && held <= Slots) used[static_cast<size_t>(held)] = true;
  }
  // With slots 1, 2 and 4 held, the result is 3, so gaps are filled before higher numbers are
  // given out.
  for (int32_t candidate = 1; candidate <= Slots; ++candidate)
    if (!used[static_cast<size_t>(candidate)]) return candidate;
  return 0;
}

}  // namespace

// The root passes itself to its base as the configuration. The lists come first, then their
// parent, then the system objects, which are added to those lists.
TCVLConfig::TCVLConfig(int32_t CharacterSet, const TCVLSecuritySettings& Settings)
    : TCVLLockableConfigObject(this), FCharacterSet(CharacterSet) {
  SetSecuritySettings(Settings);
  SetID(1);
  FDataTypes = std::make_unique<TCVLDataTypes>(this);
  FCollations = std::make_unique<TCVLCollations>(this);
  FModules = std::make_unique<TCVLModules>(this);
  FTextFilters = std::make_unique<TCVLTextFilters>(this);
  FWordGenerators = std::make_unique<TCVLWordGenerators>(this);
  FMigrators = std::make_unique<TCVLMigrators>(this);
  FAuthorizations = std::make_unique<TCVLAuthorizations>(this);
  FUsers = std::make_unique<TCVLUsers>(this);
  FRoles = std::make_unique<TCVLRoles>(this);
  FDatabases = std::make_unique<TCVLDatabaseContainers>(this);
  FJobs = std::make_unique<TCVLJobs>(this);
  FStores = std::make_unique<TCVLStores>(this);
  // The two service objects keep a reference to this configuration and look up its lists at each
  // call, so they must not be used after it.
  FTextIndexServices = std::make_unique<TConfigTextIndexServices>(*this);
  FRoutineModuleServices = std::make_unique<TConfigRoutineModuleServices>(*this);
  // Runs once all the lists exist, since the pointers are taken here.
  for (TCVLConfigObjects* list : std::initializer_list<TCVLConfigObjects*>{
           FDataTypes.get(), FCollations.get(), FModules.get(), FTextFilters.get(), FWordGenerators.get(),
           FMigrators.get(), FAuthorizations.get(), FUsers.get(), FRoles.get(), FDatabases.get(), FJobs.get(),
           FStores.get()})
    list->SetParent(this);
  CreateSystemObjects();
  // Cleared last, because making the system objects can set it, for instance through GetNextID. A
  // new configuration thus starts as unmodified.
  FModified = false;
}

TCVLConfig::~TCVLConfig() {
  // In the reverse order of creation; the selection of authorizations is
  // emptied first so that it never points at freed users or roles.
  FAuthorizations->Clear();
  // reset() makes the pointer null before it deletes the list, so RefreshAuthorizations, if called
  // during the deletion, finds null and not a half-freed list.
  FStores.reset();
  FJobs.reset();
  FDatabases.reset();
  FRoles.reset();
  FUsers.reset();
  FAuthorizations.reset();
  FMigrators.reset();
  FWordGenerators.reset();
  FTextFilters.reset();
  FModules.reset();
  FCollations.reset();
  FDataTypes.reset();
}

template <typename T>
T* TCVLConfig::AddSystemMember(TCVLConfigObjects& List, std::unique_ptr<T> Object, const char16_t* Name,
                               const char16_t* Description, bool SystemObject) {
  // The name, description and system flag are set before the object enters the list.
  Object->SetName(Name);
  Object->SetDescription(Description);
  if (SystemObject) Object->SetSystemObject(true);
  // The object is released only after Add has returned, so if Add throws, it is still owned here
  // and freed. From then on the list is responsible for it, and the pointer returned is only for
  // reference.
  List.Add(Object.get());
  return Object.release();
}

// The order follows from the grants: the system user is an argument of every explicit grant, and
// the roles must exist before they receive a privilege or are granted.
void TCVLConfig::CreateSystemObjects() {
  FDefaultWordGenerator = AddSystemMember(*FWordGenerators, std::make_unique<TCVLWordGenerator>(this),
                                          u"Default", u"Default Word Generator");

  auto system = std::make_unique<TCVLUser>(this);
  // The slot is the lowest one that no user in the list holds. The system user takes 1 in the
  // empty list and is added before the administrator asks, who then gets 2.
  system->SetLockSlot(GetNewUserLockSlot());
  FSystemUser = AddSystemMember(*FUsers, std::move(system), kSystemUserName.data(), u"System User");
  FAdminRole =
      AddSystemMember(*FRoles, std::make_unique<TCVLRole>(this), u"Administrators", u"Administrators Role");
  FPublicRole = AddSystemMember(*FRoles, std::make_unique<TCVLRole>(this), u"Public", u"Public Role");

  auto admin = std::make_unique<TCVLUser>(this);
  // Hashed when first needed: a stored configuration loaded next replaces
  // this user's password with its own.
  admin->SetDefaultAdminPassword();
  admin->SetLockSlot(GetNewUserLockSlot());
  // The only member made here without the system flag.
  FAdminUser = AddSystemMember(*FUsers, std::move(admin), u"Administrator", u"Administrator User", false);
  // This role is what makes the user pass IsAdministrator; the system user passes without it.
  FAdminUser->GrantRole(FSystemUser, FAdminRole);

  auto configDatabase = std::make_unique<TCVLDatabaseContainer>(this, FSystemUser);
  configDatabase->SetReadOnly(true);
  FConfigDatabase = AddSystemMember(*FDatabases, std::move(configDatabase), kConfigDatabaseName.data(),
                                    u"Configuration Database");
  FConfigDatabase->GrantDefaultPrivileges();
  // Public gets only the select privilege here, while the cache database below grants it all
  // privileges.
  FConfigDatabase->GrantPrivilege(FSystemUser, FPublicRole, kPrivilegeSelect);
  FConfigDatabase->SetSessionIsolation(true);

  FCacheDatabase = AddSystemMember(*FDatabases, std::make_unique<TCVLDatabaseContainer>(this, FSystemUser),
                                   u"__Cursor__Cache", u"Cached Cursors Database");
  FCacheDatabase->GrantDefaultPrivileges();
  FCacheDatabase->GrantAllPrivileges(FSystemUser, FPublicRole);
  FCacheDatabase->SetSessionIsolation(true);

  auto temporaryStore = std::make_unique<TCVLStore>(this, FSystemUser);
  // Marked as temporary before it is added to the list of stores.
  temporaryStore->SetTemporary(true);
  FTemporaryStore =
      AddSystemMember(*FStores, std::move(temporaryStore), u"__Temp_Files", u"Temporary Files Store");
  // Unlike the two databases, the store gets no further grant to Public.
  FTemporaryStore->GrantDefaultPrivileges();
}

// ---- Identifiers, versions, lock slots ---------------------------------------------------------------

int32_t TCVLConfig::GetNextID() {
  // Adding 1 to the largest value would overflow, which is undefined for a signed integer, so the
  // count goes on at 1 after 2147483647.
  FLastID = FLastID == std::numeric_limits<int32_t>::max() ? 1 : FLastID + 1;
  // Handing out an ID is itself a change of the configuration, even if the caller does not use the
  // ID.
  FModified = true;
  return FLastID;
}

void TCVLConfig::SetVersion(Currency Value) {
  // Setting the version it already has does not mark the configuration as modified.
  if (Value == FVersion) return;
  FVersion = Value;
  FModified = true;
}

// Nothing is reserved: a slot counts as taken only when a user in the list holds it. Two calls in
// a row give the same number unless the first user has been added in between. The same goes for
// the three methods below.
int32_t TCVLConfig::GetNewUserLockSlot() const {
  return LowestFreeSlot(*FUsers, kMaxLockSlots);
}

int32_t TCVLConfig::GetNewJobLockSlot() const {
  return LowestFreeSlot(*FJobs, kMaxLockSlots);
}

int32_t TCVLConfig::GetNewStoreLockSlot() const {
  return LowestFreeSlot(*FStores, kMaxLockSlots);
}

int32_t TCVLConfig::GetNewModuleLockSlot() const {
  // Modules have a limit of their own, unlike users, jobs and stores.
  return LowestFreeSlot(*FModules, kMaxModuleLockSlots);
}

bool TCVLConfig::IsAdministrator(const TCVLUser* EffectiveUser) const {
  if (!EffectiveUser) return false;
  // The system user is recognized by its pointer and needs no role; any other user must have been
  // granted the administrators role.
  return EffectiveUser == FSystemUser || EffectiveUser->HasBeenGrantedRole(FAdminRole);
}

// ---- Services of the root ------------------------------------------------------------------------------

void TCVLConfig::ObjectRemoved(TCVLConfigObject& Object) {
  DoObjectRemoved(Object);
}

void TCVLConfig::RefreshAuthorizations() {
  // Called while the lists are made and freed too.
  if (!FAuthorizations) return;
  // The selection is rebuilt from nothing at each call, with the users before the roles. Either
  // list may be null while the configuration is being made or freed, and then adds nothing.
  FAuthorizations->Clear();
  if (FUsers)
    for (int32_t i = 0; i < FUsers->GetCount(); ++i) FAuthorizations->Add(FUsers->GetObject(i));
  if (FRoles)
    for (int32_t i = 0; i < FRoles->GetCount(); ++i) FAuthorizations->Add(FRoles->GetObject(i));
}

std::vector<TCVLConfigObjects*> TCVLConfig::GetAuthorizationDependentLists() {
  // The pointers still belong to this configuration and must not be freed by the caller.
  // FAuthorizations is not among them, being itself put together from the users and roles.
  return {FUsers.get(), FRoles.get(), FDatabases.get(), FJobs.get(), FStores.get()};
}

TCVLConfigObject* TCVLConfig::FindDatabase(const std::u16string& Name) {
  // The qualified name calls the base class's search directly, even if the list of databases has
  // its own FindByName. If nothing is found, the search of TCVLConfigRoot gets its turn.
  if (TCVLConfigObject* found = FDatabases->TCVLConfigObjects::FindByName(Name, false)) return found;
  return TCVLConfigRoot::FindDatabase(Name);
}

TCVLCatalogRoot* TCVLConfig::GetDatabaseCatalog(TCVLConfigObject& Database) {
  auto* definition = dynamic_cast<TCVLDatabaseContainer*>(&Database);
  // An object of another class gives null, so callers have to test the result.
  return definition ? definition->GetCatalog() : nullptr;
}

// ---- Events -----------------------------------------------------------------------------------------------

void TCVLConfig::Notify(const TCVLDatabaseEvent& Handler, TCVLConfigObject& Database) {
  auto* definition = dynamic_cast<TCVLDatabaseContainer*>(&Database);
  // The five catalog events below go through here. An event without a handler, or for an object
  // that is not a database container, is dropped silently.
  if (Handler && definition) Handler(*definition);
}

void TCVLConfig::DoBeginReadCatalog(TCVLConfigObject& Database) {
  Notify(FOnBeginReadCatalog, Database);
}

void TCVLConfig::DoEndReadCatalog(TCVLConfigObject& Database) {
  Notify(FOnEndReadCatalog, Database);
}

void TCVLConfig::DoBeginUpdateCatalog(TCVLConfigObject& Database) {
  Notify(FOnBeginUpdateCatalog, Database);
}

void TCVLConfig::DoCancelUpdateCatalog(TCVLConfigObject& Database) {
  Notify(FOnCancelUpdateCatalog, Database);
}

void TCVLConfig::DoEndUpdateCatalog(TCVLConfigObject& Database) {
  Notify(FOnEndUpdateCatalog, Database);
}

void TCVLConfig::DoObjectRemoved(TCVLConfigObject& ConfigObject) {
  if (FOnObjectRemoved) FOnObjectRemoved(ConfigObject);
}

TCVLModuleLoader& TCVLConfig::GetModuleLoader() {
  // A loader set on this configuration goes before the system's own, which is used only when none
  // is set.
  return FModuleLoader != nullptr ? *FModuleLoader : SystemModuleLoader();
}

std::vector<TCVLConfigObjects*> TCVLConfig::GetModuleDependentLists() {
  // Users, roles, jobs and stores are not among these lists. The pointers remain owned by the
  // configuration.
  return {FDatabases.get(), FTextFilters.get(), FWordGenerators.get(), FMigrators.get()};
}

void TCVLConfig::UnloadAllModules() {
  FModules->UnloadAllModules();
}

void TCVLConfig::DoModuleLoad(TCVLModule& Module) {
  if (FOnModuleLoad) FOnModuleLoad(Module);
}

void TCVLConfig::DoModuleLoadError(TCVLModule& Module, const Exception& LoadException) {
  // Only passes the exception to the handler; without one it is not reported here.
  if (FOnModuleLoadError) FOnModuleLoadError(Module, LoadException);
}

void TCVLConfig::DoModuleCallback(TCVLModule& Module, int32_t ID, uintptr_t Data, int32_t& DataSize) {
  // DataSize goes by reference, so a handler can change it for the caller; without a handler it
  // keeps its value.
  if (FOnModuleCallback) FOnModuleCallback(Module, ID, Data, DataSize);
}

void TCVLConfig::DoModuleUnload(TCVLModule& Module) {
  if (FOnModuleUnload) FOnModuleUnload(Module);
}

std::u16string TCVLConfig::DoGetInformationCollationName(int32_t Collation) {
  // Without a handler the name is empty, so the caller cannot count on getting one.
  return FOnGetInformationCollationName ? FOnGetInformationCollationName(Collation) : std::u16string();
}

}  // namespace cvl
