// Modules as configuration objects: names of types and character sets,
// record, CREATE and DROP text, dependencies, lock space, errors, the
// Modules table and the module list.
#include "config/cvlmodules.h"

#include "config/cvlmoduleloader.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlpath.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlstring.h"
#include "foundation/cvlutf.h"

namespace cvl {

namespace {

// Indexed by the numeric value of TCVLModuleEntry, so the order here must follow the enum exactly:
// Validate is 0 and gives "ValidateCVLModule", Open is 3 and gives "OpenCVLModule",
// GetInsertParams is 30 and gives the last name. A surplus name does not compile, but a missing
// one does and leaves a null pointer in the last slot.
constexpr const char* kEntryNames[kModuleEntryCount] = {
    "ValidateCVLModule",
    "ValidateCVLModuleCharacterSet",
    "SetCVLModuleCallbackFunction",
    "OpenCVLModule",
    "GetCVLModuleErrorMsg",
    "CloseCVLModule",
    "CallCVLRoutine",
    "GetCVLOutputParams",
    "CallCVLTextFilter",
    "GetCVLOutputText",
    "CallCVLWordGenerator",
    "GetCVLParams",
    "SetCVLParams",
    "GetCVLObjectNames",
    "GetCVLCreateObjectStatement",
    "GetCVLTableNames",
    "GetCVLCreateTableStatement",
    "GetCVLIndexNames",
    "GetCVLCreateIndexStatement",
    "GetCVLTriggerNames",
    "GetCVLCreateTriggerStatement",
    "GetCVLViewNames",
    "GetCVLCreateViewStatement",
    "GetCVLFunctionNames",
    "GetCVLCreateFunctionStatement",
    "GetCVLProcedureNames",
    "GetCVLCreateProcedureStatement",
    "GetCVLRowsToInsert",
    "GetCVLInsertStatement",
    "GetCVLInsertParameterStatement",
    "GetCVLInsertParameters",
};

}  // namespace

// The codes for no type (0) and for a library that cannot be loaded (10) fall to the default too
// and give the empty text.
std::u16string TranslateModuleType(int32_t ModuleType) {
  switch (ModuleType) {
    case kModuleTypeRoutines:
      return u"External Routines";
    case kModuleTypeTextFilter:
      return u"Text Filter";
    case kModuleTypeWordGenerator:
      return u"Word Generator";
    case kModuleTypeMigrator:
      return u"Migrator";
    default:
      return {};
  }
}

std::u16string TranslateCharSet(int32_t CharacterSet) {
  if (CharacterSet == kCharacterSetANSI) return u"ANSI";
  if (CharacterSet == kCharacterSetUnicode) return u"Unicode";
  return {};
}

// No range check: Entry must be one of the enum's values.
const char* ModuleEntryName(TCVLModuleEntry Entry) {
  return kEntryNames[static_cast<size_t>(Entry)];
}

// ---- The configuration object ----------------------------------------------------------------------------

TCVLModule::TCVLModule(TCVLConfigRoot* OwnerConfig)
    : TCVLLockableConfigObject(OwnerConfig),
      FParamsStream(std::make_unique<TCVLMemoryStream>(GetConfigCharacterSet())) {}

// Force is passed because a configuration that caches libraries would otherwise keep this one
// loaded after its module object is gone. An error must not leave a destructor, as that would end
// the process, so it is dropped.
TCVLModule::~TCVLModule() {
  try {
    UnloadModuleInstance(true);
  } catch (...) {  // NOLINT(bugprone-empty-catch): a destructor cannot report
  }
}

std::u16string TCVLModule::GetTypeName() const {
  return u"module";
}

// Offset, range and index come from the same ModuleLockSpace result, so all three follow FLockSlot
// and stay consistent with each other when the slot changes.
int32_t TCVLModule::GetLockSpaceOffset(TCVLLockType LockType) const {
  return ModuleLockSpace(FLockSlot, LockType).Offset;
}

int32_t TCVLModule::GetLockSpaceRange(TCVLLockType LockType) const {
  return ModuleLockSpace(FLockSlot, LockType).Range;
}

int32_t TCVLModule::GetLockIndex(TCVLLockType LockType) const {
  return ModuleLockSpace(FLockSlot, LockType).Index;
}

void TCVLModule::AssignID() {}

// An object of another class contributes only the lockable object's fields. The lock slot and the
// state of the loaded library stay those of this object, and the path goes through SetPath, so an
// equal path does not by itself mark the module modified.
void TCVLModule::Assign(TCVLConfigObject& FromObject, bool CopyReferences) {
  TCVLLockableConfigObject::Assign(FromObject, CopyReferences);
  if (auto* from = dynamic_cast<TCVLModule*>(&FromObject)) SetPath(from->FPath);
}

// Added up in 64 bits and narrowed at the end. Of the module's own strings only the path is
// counted.
int32_t TCVLModule::GetMemorySize() {
  return static_cast<int32_t>(int64_t{TCVLLockableConfigObject::GetMemorySize()} + StringSize(FPath));
}

// A module does not know its users; each list of the host is asked to add its members that refer
// to this module. Without a host there is nobody to ask and nothing happens.
void TCVLModule::SetDependencies() {
  if (TCVLModuleHost* host = Host())
    for (TCVLConfigObjects* list : host->GetModuleDependentLists()) list->AddDependenciesToObject(*this);
}

void TCVLModule::RenameDependencies(const std::u16string& NewName) {
  if (TCVLModuleHost* host = Host())
    for (TCVLConfigObjects* list : host->GetModuleDependentLists())
      list->RenameDependenciesToObject(*this, NewName);
}

void TCVLModule::DeleteDependencies() {
  if (TCVLModuleHost* host = Host())
    for (TCVLConfigObjects* list : host->GetModuleDependentLists()) list->DeleteDependenciesToObject(*this);
}

std::u16string TCVLModule::GetCreateSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/,
                                        bool Restricted) {
  std::u16string sql = u"CREATE MODULE " + QuotedString(GetName(), u'"');
  // A restricted statement keeps the PATH clause and writes it as '', so the shape of the text is
  // the same for every reader and only the path is withheld.
  sql += u"\r\nPATH " + QuotedString(Restricted ? std::u16string() : FPath, u'\'');
  // The description is trimmed before the test, so one that trims to nothing leaves the clause
  // out.
  const std::u16string description = TrimCatalogExpression(GetDescription());
  if (!description.empty()) sql += u"\r\nDESCRIPTION " + QuotedString(description, u'\'');
  return sql;
}

std::u16string TCVLModule::GetDropSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/) {
  return u"DROP MODULE " + QuotedString(GetName(), u'"');
}

// Load reads the fields in this same order, so a new field has to be added to both. CRCOnly
// matters only to the inherited part: path and slot are written in either case.
void TCVLModule::Save(TCVLMemoryStream& Stream, bool CRCOnly) {
  TCVLLockableConfigObject::Save(Stream, CRCOnly);
  Stream.WriteString(FPath, 0, false, 0);
  Stream.WriteInteger(FLockSlot);
}

void TCVLModule::Load(TCVLMemoryStream& Stream) {
  TCVLLockableConfigObject::Load(Stream);
  // Assigned directly and not through SetPath, since reading a stored module must not mark it
  // modified.
  FPath = ReadCheckedString(Stream);
  // Bodies older than 20400 end before the slot. Reading it from them would run past the record,
  // so FLockSlot keeps the value it had, 0 in a new object.
  if (GetConfigVersion().Raw() >= 20400) FLockSlot = ReadCheckedInteger(Stream);
}

void TCVLModule::SetPath(const std::u16string& Value) {
  if (Value == FPath) return;
  FPath = Value;
  SetModified(true);
}

// With the configuration in /srv/cfg, the path mods/a.so gives /srv/cfg/mods/a.so, while an
// absolute path is returned as it is.
std::u16string TCVLModule::GetFullPath() const {
  if (!IsRelativePath(FPath)) return FPath;
  const TCVLModuleHost* host = Host();
  return (host != nullptr ? host->GetPath() : std::u16string()) + u"/" + FPath;
}

void TCVLModule::SetLockSlot(int32_t Value) {
  if (Value == FLockSlot) return;
  FLockSlot = Value;
  SetModified(true);
}

// Null without a root, or when the root has no module host; callers test for it before use.
TCVLModuleHost* TCVLModule::Host() const {
  TCVLConfigRoot* root = GetConfig();
  return root != nullptr ? root->GetModuleHost() : nullptr;
}

TCVLModuleInformation TCVLModule::GetInformation(bool Administrator) {
  TCVLModuleInformation row;
  row.Name = GetName();
  row.Description = GetDescription();
  // The path would show in two columns, here and in the CREATE text, so both are blanked by the
  // same flag.
  row.FilePath = Administrator ? FPath : std::u16string();
  row.FileVersion = FModuleVersion;
  row.FileDescription = FModuleDescription;
  if (Administrator) {
    row.Type = GetModuleTypeName();
    row.CharacterSet = GetModuleCharSetName();
  }
  row.CreateSQL = GetCreateSQL(false, false, !Administrator);
  row.DropSQL = GetDropSQL(false, false);
  return row;
}

// ---- Errors ----------------------------------------------------------------------------------------------

namespace {

// Wraps the detail in the common sentence. For a module named Tax, the detail "Module execution
// error: bad rate" becomes "An error occurred with the module Tax (Module execution error: bad
// rate)".
std::u16string ModuleErrorText(const TCVLModule& Module, const std::u16string& Text) {
  return FormatString(u"An error occurred with the %s %s (%s)",
                      {Module.GetTypeName(), Module.GetName(), Text});
}

/// Every specific error goes through the (virtual) ModuleError; should a
/// descendant's return, the error is raised all the same.
[[noreturn]] void Raise(const TCVLModule& Module, const std::u16string& Text) {
  Module.ModuleError(Text);
  throw ECVLException(202, ModuleErrorText(Module, Text));
}

}  // namespace

// Throws directly: going through Raise, as the specific errors do, would call this method again
// without end.
void TCVLModule::ModuleError(const std::u16string& Text) const {
  throw ECVLException(202, ModuleErrorText(*this, Text));
}

// The loader's last error is read here, while the message is built, so no other loader call should
// come between the failure and this one.
void TCVLModule::ModuleLoadOSError() const {
  Raise(*this, FormatString(u"The module could not be loaded (OS Error: %s)", {Loader().GetLastErrorText()}));
}

void TCVLModule::ModuleCallError(const char* EntryName) const {
  Raise(*this, FormatString(u"An error occurred with the module call %s (OS Error: %s)",
                            {UTF8ToUTF16(EntryName), Loader().GetLastErrorText()}));
}

void TCVLModule::ModuleExecutionError(const std::u16string& Text) const {
  Raise(*this, FormatString(u"Module execution error: %s", {Text}));
}

void TCVLModule::ModuleUnloadError(const std::u16string& Text) const {
  Raise(*this, FormatString(u"Error unloading the module: %s", {Text}));
}

// ---- The list --------------------------------------------------------------------------------------------

TCVLModules::TCVLModules(TCVLConfigRoot* OwnerConfig) : TCVLConfigObjectsOf(OwnerConfig) {}

std::u16string TCVLModules::GetTypeName() const {
  return u"module";
}

int32_t TCVLModules::MaximumObjectsAllowed() const {
  return kMaxModules;
}

std::u16string TCVLModules::GetTableName() const {
  return std::u16string(GetTableStructure().TableName);
}

// The new object gets the list's own configuration, through which it finds its module host. The
// caller receives a plain pointer to it.
TCVLConfigObject* TCVLModules::CreateObject() {
  return new TCVLModule(GetConfig());
}

TCVLModule* TCVLModules::GetModule(int32_t Index) const {
  return GetObject(Index);
}

TCVLModule* TCVLModules::FindModule(const std::u16string& Name) {
  return FindByName(Name, true);
}

// Forced, since cached libraries would otherwise stay loaded when their count reaches 0.
void TCVLModules::UnloadAllModules() {
  for (int32_t i = 0; i < GetCount(); ++i) GetModule(i)->UnloadModuleInstance(true);
}

const TCVLInformationTableStructure& TCVLModules::GetTableStructure() {
  return ModulesTableStructure();
}

// ---- Objects that use a module ---------------------------------------------------------------------------

TCVLModuleClient::TCVLModuleClient(TCVLConfigRoot* OwnerConfig, int32_t ModuleType)
    : TCVLConfigObject(OwnerConfig), FModuleType(ModuleType) {}

// Closing goes through the module object, so a client that is still open has to be destroyed
// before its module.
TCVLModuleClient::~TCVLModuleClient() {
  try {
    CloseModule();
  } catch (...) {  // NOLINT(bugprone-empty-catch): a destructor cannot report
  }
}

// Resolved by name once and then kept as a plain pointer that owns nothing. ResetReferences drops
// it, and the next call searches again.
TCVLModule* TCVLModuleClient::GetModule() {
  if (FModule == nullptr) {
    TCVLConfigRoot* root = GetConfig();
    TCVLModuleHost* host = root != nullptr ? root->GetModuleHost() : nullptr;
    if (host != nullptr) {
      FModule = host->GetModules().FindModule(FModuleName);
    } else {
      // Without a host, an empty list is searched so that the caller gets the same not-found error
      // as for an unknown name, not a null pointer.
      TCVLModules none(nullptr);
      FModule = none.FindModule(FModuleName);  // raises the not-found error
    }
  }
  return FModule;
}

// Null forgets only the pointer. The name stays, so the next GetModule resolves it again.
void TCVLModuleClient::SetModule(TCVLModule* Module) {
  FModule = Module;
  if (Module == nullptr || Module->GetName() == FModuleName) return;
  FModuleName = Module->GetName();
  SetModified(true);
}

void TCVLModuleClient::OpenModule() {
  if (FModuleHandle != 0) return;
  // The handle is stored only once both loading and opening have succeeded; after an error it is
  // still 0, which means closed.
  FModuleHandle = LoadAndOpenModule(*GetModule(), FModuleType);
}

void TCVLModuleClient::CloseModule() {
  if (FModuleHandle == 0) return;
  // FModuleHandle is passed by reference and set to 0 in there, which makes a second CloseModule
  // do nothing.
  CloseAndUnloadModule(*GetModule(), FModuleHandle);
}

uintptr_t LoadAndOpenModule(TCVLModule& Module, int32_t TypeOfModule) {
  // A failing LoadModule holds no load: only a load that succeeded is
  // given back when opening fails.
  Module.LoadModule(TypeOfModule);
  // Armed only after LoadModule has returned and released once a handle exists, so the load is
  // given back exactly when OpenModule raises.
  TCVLScopeExit unloadOnFailure([&] { Module.UnloadModule(); });
  const uintptr_t handle = Module.OpenModule();
  unloadOnFailure.Release();
  return handle;
}

void CloseAndUnloadModule(TCVLModule& Module, uintptr_t& ModuleHandle) {
  // This guard is never released, so the load is given back on success and on failure. Guards run
  // in reverse order of declaration: the handle is forgotten first, and the library is let go
  // last, after the close call that needs it loaded.
  TCVLScopeExit unloadOnExit([&] { Module.UnloadModule(); });
  TCVLScopeExit forgetHandleOnFailure([&] { ModuleHandle = 0; });
  Module.CloseModule(ModuleHandle);
  forgetHandleOnFailure.Release();
}

void TCVLModuleClient::ResetReferences() {
  TCVLConfigObject::ResetReferences();
  FModule = nullptr;
}

// The class is tested as well as the name, because an object of another kind may bear the same
// name as the module.
bool TCVLModuleClient::NamesModule(const TCVLConfigObject& Object) const {
  return dynamic_cast<const TCVLModule*>(&Object) != nullptr && SameString(Object.GetName(), FModuleName);
}

void TCVLModuleClient::AddDependenciesToObject(TCVLConfigObject& Object) {
  if (NamesModule(Object)) Object.GetDependencies().Add(this);
}

// Matches by the name Object has now, so this must run while the module still has its old name.
// The kept FModule pointer stays valid, as the object itself is the same.
void TCVLModuleClient::RenameDependenciesToObject(TCVLConfigObject& Object, const std::u16string& NewName) {
  if (!NamesModule(Object)) return;
  FModuleName = NewName;
  SetModified(true);
}

int32_t TCVLModuleClient::GetMemorySize() {
  return static_cast<int32_t>(int64_t{TCVLConfigObject::GetMemorySize()} + StringSize(FModuleName));
}

// Writes the name as the module itself spells it, which may differ in case from FModuleName, and
// raises the not-found error when the module does not exist.
std::u16string TCVLModuleClient::ModuleSQL() {
  return u"\r\nMODULE " + QuotedString(GetModule()->GetName(), u'"');
}

// Either a whole clause with its line break or nothing, so callers can append it without a test.
std::u16string TCVLModuleClient::DescriptionSQL() const {
  const std::u16string description = TrimCatalogExpression(GetDescription());
  return description.empty() ? std::u16string() : u"\r\nDESCRIPTION " + QuotedString(description, u'\'');
}

// Compares the stored names only; neither module is resolved or loaded.
bool TCVLModuleClient::SameModule(const TCVLModuleClient& Other) const {
  return SameString(FModuleName, Other.FModuleName);
}

}  // namespace cvl
