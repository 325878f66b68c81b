// Loading and unloading module libraries, validating and setting them up,
// the questions about a library, module handles and the callback.
#include "config/cvlmoduleapi.h"
#include "config/cvlmoduleloader.h"
#include "config/cvlmodules.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"

namespace cvl {

namespace {

using E = TCVLModuleEntry;

/// The entry points a client of each type calls, beside those of every
/// module.
std::vector<TCVLModuleEntry> TypeEntries(int32_t TypeOfModule) {
  // A type that is not listed here gives an empty list, so SetupFunctions then resolves nothing
  // beyond the common entries.
  switch (TypeOfModule) {
    case kModuleTypeRoutines:
      return {E::CallRoutine, E::OutputParams};
    case kModuleTypeTextFilter:
      return {E::CallTextFilter, E::OutputText};
    case kModuleTypeWordGenerator:
      return {E::CallWordGenerator};
    case kModuleTypeMigrator: {
      std::vector<TCVLModuleEntry> entries;
      // The loop takes every enumerator from GetParams to GetInsertParams, so a migrator entry
      // must be declared between those two to be resolved, and an entry of another kind must stay
      // out of that range.
      for (auto e = static_cast<int32_t>(E::GetParams); e <= static_cast<int32_t>(E::GetInsertParams); ++e)
        entries.push_back(static_cast<TCVLModuleEntry>(e));
      return entries;
    }
    default:
      return {};
  }
}

// LoadModuleInstance resolves these before any type is known, because ValidateModule,
// SetModuleCallbackFunction and the type questions use them ahead of SetupFunctions.
constexpr TCVLModuleEntry kCommonEntries[] = {E::Validate, E::ValidateCharSet, E::SetCallback,
                                              E::Open,     E::ErrorMsg,        E::Close};

// The cast checks nothing: F has to match the signature and calling convention that the library
// exports. A null entry stays null, which callers test for.
template <typename F>
F As(void* Entry) {
  return reinterpret_cast<F>(Entry);
}

}  // namespace

// The host is asked on each call and the answer is not stored, so freeing a library uses the
// loader of the host at that moment.
TCVLModuleLoader& TCVLModule::Loader() const {
  TCVLModuleHost* host = Host();
  return host != nullptr ? host->GetModuleLoader() : SystemModuleLoader();
}

void TCVLModule::Resolve(TCVLModuleEntry Entry) {
  FEntryPoints[static_cast<size_t>(Entry)] = Loader().GetEntryPoint(FModuleInstance, ModuleEntryName(Entry));
}

void TCVLModule::ClearEntryPoints() {
  FEntryPoints.fill(nullptr);
}

// SetupFunctions does not check what it resolved, so a missing entry is reported here, when it is
// first needed, under its exported name.
void* TCVLModule::RequireEntryPoint(TCVLModuleEntry Entry) {
  void* entry = this->Entry(Entry);
  if (entry == nullptr) ModuleCallError(ModuleEntryName(Entry));
  return entry;
}

// ---- Loading ---------------------------------------------------------------------------------------------

void TCVLModule::LoadModuleInstance() {
  if (FModuleInstance == 0) {
    try {
      if (FModuleInstanceCount == 0)
        if (TCVLModuleHost* host = Host()) host->DoModuleLoad(*this);
      // The platform's version reader gives neither a version nor a
      // description.
      FModuleVersion.clear();
      FModuleDescription.clear();
      // The path is read only after the host has been told of the load.
      FModuleInstance = Loader().LoadLibrary(GetFullPath());
      if (FModuleInstance != 0)
        for (TCVLModuleEntry entry : kCommonEntries) Resolve(entry);
    } catch (const Exception& error) {
      // An Exception is handed to the host and does not reach the caller, so callers look at
      // FModuleInstance to learn whether there is a library.
      ClearEntryPoints();
      if (TCVLModuleHost* host = Host()) host->DoModuleLoadError(*this, error);
    }
  }
  // A failed load is counted too, so each call is paired with one UnloadModuleInstance whatever
  // the result.
  ++FModuleInstanceCount;
}

void TCVLModule::LoadModule(int32_t TypeOfModule) {
  LoadModuleInstance();
  // The guard is armed once the load has been counted; an exception in any step below gives that
  // count back.
  TCVLScopeExit unloadInstanceOnFailure([&] { UnloadModuleInstance(false); });
  if (!FModuleSetup) {
    if (FModuleInstance == 0) ModuleLoadOSError();
    // Type 0 loads the library without validating it and leaves FModuleSetup false, so a later
    // load with a real type still does the setup.
    if (TypeOfModule != 0) {
      // Type and character set are checked before the library is given a pointer to this object.
      ValidateModule(TypeOfModule);
      SetModuleCallbackFunction();
      SetupFunctions(TypeOfModule);
      // Set last, so that an exception in an earlier step makes the next load start the setup
      // again.
      FModuleSetup = true;
    }
  } else if (TypeOfModule != 0) {
    ValidateModule(TypeOfModule);
  }
  unloadInstanceOnFailure.Release();
}

void TCVLModule::UnloadModule() {
  UnloadModuleInstance(false);
}

// After two loads the first unload takes the count from 2 to 1 and keeps the library; the second
// reaches 0 and frees it, unless the host caches libraries. Force frees it in either case.
void TCVLModule::UnloadModuleInstance(bool Force) {
  const bool released = FModuleInstanceCount > 0;
  if (released) --FModuleInstanceCount;
  TCVLModuleHost* host = Host();
  const bool lastLoad = released && FModuleInstanceCount == 0;
  const bool cached = host != nullptr && host->GetCacheModuleLibraries();
  if (!Force && (FModuleInstanceCount > 0 || cached)) {
    // A cached library keeps its handle, entry points and setup, so the next LoadModule goes
    // straight to validation; the host still hears that the last load has ended.
    if (lastLoad && host != nullptr) host->DoModuleUnload(*this);
    return;
  }
  // The handle and the entry points are cleared before the library is freed, so neither the host's
  // handler nor a failure leaves pointers into unloaded code.
  const uintptr_t library = FModuleInstance;
  FModuleSetup = false;
  FModuleInstance = 0;
  ClearEntryPoints();
  if (library == 0 && !lastLoad) return;
  bool freed = true;
  try {
    freed = Loader().FreeLibrary(library);
    if (host != nullptr) host->DoModuleUnload(*this);
  } catch (const Exception& error) {
    ModuleUnloadError(error.GetMessage());
  }
  // Reported after the host was notified, so a refused free does not suppress DoModuleUnload.
  if (!freed) ModuleUnloadError(Loader().GetLastErrorText());
}

void TCVLModule::ValidateModule(int32_t TypeOfModule) {
  auto validate = As<TCVLModuleValidate>(Entry(E::Validate));
  // Validate is mandatory: a library that does not export it is rejected like one of the wrong
  // type.
  if (validate == nullptr || validate(TypeOfModule) == 0)
    ModuleError(FormatString(u"The module is not a %s module", {TranslateModuleType(TypeOfModule)}));
  auto charSet = As<TCVLModuleValidateCharSet>(Entry(E::ValidateCharSet));
  const int32_t characterSet = GetConfigCharacterSet();
  // This entry is optional, and a library without it passes whatever the configured character set.
  if (charSet != nullptr && charSet(characterSet) == 0)
    ModuleError(FormatString(u"The module is not compiled to use the %s character set",
                             {TranslateCharSet(characterSet)}));
}

void TCVLModule::SetModuleCallbackFunction() {
  auto setCallback = As<TCVLModuleSetCallback>(Entry(E::SetCallback));
  if (setCallback == nullptr) return;
  // The address of this object comes back as Instance in ModuleCallbackFunction, so the object
  // must stay at that address while the library can call back.
  if (setCallback(reinterpret_cast<uintptr_t>(this), &TCVLModule::ModuleCallbackFunction) == 0)
    ModuleCallError(ModuleEntryName(E::SetCallback));
}

void TCVLModule::SetupFunctions(int32_t TypeOfModule) {
  for (TCVLModuleEntry entry : TypeEntries(TypeOfModule)) Resolve(entry);
}

// ---- Questions -------------------------------------------------------------------------------------------

template <typename Question>
auto TCVLModule::WithInstance(Question question) {
  // When the library is already loaded this only raises the count; otherwise it is loaded just for
  // the question.
  LoadModuleInstance();
  TCVLScopeExit unloadInstanceOnExit([&] { UnloadModuleInstance(false); });
  auto answer = question();
  return answer;
}

int32_t TCVLModule::GetModuleType() {
  return WithInstance([this] {
    // Separates a library that could not be loaded from one that loaded but accepts no known type.
    if (FModuleInstance == 0) return kModuleTypeNotLoaded;
    auto validate = As<TCVLModuleValidate>(Entry(E::Validate));
    if (validate != nullptr)
      for (int32_t type :
           {kModuleTypeRoutines, kModuleTypeTextFilter, kModuleTypeWordGenerator, kModuleTypeMigrator})
        if (validate(type) != 0) return type;
    return kModuleTypeNone;
  });
}

std::u16string TCVLModule::GetModuleTypeName() {
  return TranslateModuleType(GetModuleType());
}

int32_t TCVLModule::GetModuleCharSet() {
  return WithInstance([this] {
    auto charSet = As<TCVLModuleValidateCharSet>(Entry(E::ValidateCharSet));
    if (FModuleInstance != 0 && charSet != nullptr)
      for (int32_t characterSet : {kCharacterSetANSI, kCharacterSetUnicode})
        if (charSet(characterSet) != 0) return characterSet;
    return -1;
  });
}

std::u16string TCVLModule::GetModuleCharSetName() {
  return TranslateCharSet(GetModuleCharSet());
}

bool TCVLModule::GetObjectMigratorModule() {
  return WithInstance([this] { return FModuleInstance != 0 && Entry(E::GetObjectNames) != nullptr; });
}

bool TCVLModule::GetInsertParamsMigratorModule() {
  return WithInstance([this] {
    return FModuleInstance != 0 && Entry(E::GetInsertParamStatement) != nullptr &&
           Entry(E::GetInsertParams) != nullptr;
  });
}

void TCVLModule::CheckModuleType(int32_t TypeOfModule) {
  // GetModuleType stops at the first type accepted, so a library accepting both routines and text
  // filters counts as routines here.
  if (GetModuleType() != TypeOfModule)
    ModuleError(FormatString(u"The module is not a %s module", {TranslateModuleType(TypeOfModule)}));
}

// ---- Module handles and the callback ---------------------------------------------------------------------

uintptr_t TCVLModule::OpenModule() {
  auto open = As<TCVLModuleOpen>(Entry(E::Open));
  uintptr_t handle = 0;
  if (open == nullptr || open(&handle) == 0) ModuleCallError(ModuleEntryName(E::Open));
  return handle;
}

void TCVLModule::CloseModule(uintptr_t& ModuleHandle) {
  if (ModuleHandle == 0) return;
  const uintptr_t handle = ModuleHandle;
  // Zeroed before the call, so a close that fails is not tried again with the same handle.
  ModuleHandle = 0;
  auto close = As<TCVLModuleClose>(Entry(E::Close));
  bool closed = false;
  try {
    closed = close != nullptr && close(handle) != 0;
  } catch (const Exception& error) {
    ModuleError(error.GetMessage());
  }
  if (!closed) ModuleCallError(ModuleEntryName(E::Close));
}

uint8_t TCVLModule::ModuleCallbackFunction(uintptr_t Instance, int32_t CallbackID, uintptr_t Data,
                                           int32_t* DataSize) {
  // The caller is library code, which no C++ exception may enter; every failure becomes a 0
  // result.
  try {
    auto* module = reinterpret_cast<TCVLModule*>(Instance);
    // The host works with a local size, so a null DataSize needs no case of its own, and the
    // library's value is unchanged if the host throws.
    int32_t size = DataSize != nullptr ? *DataSize : 0;
    if (TCVLModuleHost* host = module->Host()) host->DoModuleCallback(*module, CallbackID, Data, size);
    if (DataSize != nullptr) *DataSize = size;
    return 1;
  } catch (...) {
    return 0;
  }
}

}  // namespace cvl
