// External modules: shared libraries registered with the engine (CREATE
// MODULE) that implement external routines (type 100), text filters (200),
// word generators (300) or migrators (400). A module object loads its
// library on demand through the configuration's module loader, checks it is
// the right kind of module for the configuration's character set, resolves
// its entry points by name (config/cvlmoduleapi.h) and marshals every call:
// names and texts as 8-bit text (ANSI configuration) or UTF-16 (Unicode),
// parameter lists as parameter streams, results by the two-call protocol.
//
// Loads are counted: each client (filter, generator, migrator, routine)
// holds one load and one module handle from its first use until it closes.
// When the count returns to 0 the library is freed, unless the
// configuration caches module libraries: then it stays loaded and set up
// until the module object is destroyed.
//
// Every size a library reports is checked: 0 or less is empty, more than
// the buffer handed over is the execution error; a stream a library returns
// is read with bounds checks, a short one being the execution error too.
//
// Record (after the lockable object's): Path, LockSlot (read from bodies of
// 2.04 on).
//
// Thread-safety: none (the objects belong to one session's root; calls
// through one module object never overlap).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/cvlinfotables.h"
#include "config/cvllockable.h"

namespace cvl {

class Exception;
class TCVLModule;
class TCVLModules;
class TCVLModuleLoader;
class TCVLParamValues;
class TCVLStringsList;

/// Modules a configuration may hold.
inline constexpr int32_t kMaxModules = 1024;

/// Module types; GetModuleType also answers None (no type accepted) and
/// NotLoaded (the library cannot be loaded).
inline constexpr int32_t kModuleTypeNone = 0;
inline constexpr int32_t kModuleTypeNotLoaded = 10;
inline constexpr int32_t kModuleTypeRoutines = 100;
inline constexpr int32_t kModuleTypeTextFilter = 200;
inline constexpr int32_t kModuleTypeWordGenerator = 300;
inline constexpr int32_t kModuleTypeMigrator = 400;
/// The characters of the word buffer handed to a word generator.
inline constexpr int32_t kModuleWordBufferLength = 1024;

/// "External Routines", "Text Filter", "Word Generator", "Migrator"; empty
/// for any other code.
std::u16string TranslateModuleType(int32_t ModuleType);
/// "ANSI" (0), "Unicode" (1); empty for any other value.
std::u16string TranslateCharSet(int32_t CharacterSet);

/// The entry points of a module library, one slot per exported name.
enum class TCVLModuleEntry : int32_t {
  Validate,
  ValidateCharSet,
  SetCallback,
  Open,
  ErrorMsg,
  Close,
  CallRoutine,
  OutputParams,
  CallTextFilter,
  OutputText,
  CallWordGenerator,
  GetParams,
  SetParams,
  GetObjectNames,
  GetCreateObjectStatement,
  GetTableNames,
  GetCreateTableStatement,
  GetIndexNames,
  GetCreateIndexStatement,
  GetTriggerNames,
  GetCreateTriggerStatement,
  GetViewNames,
  GetCreateViewStatement,
  GetFunctionNames,
  GetCreateFunctionStatement,
  GetProcedureNames,
  GetCreateProcedureStatement,
  GetRowsToInsert,
  GetInsertStatement,
  GetInsertParamStatement,
  GetInsertParams,
};
inline constexpr int32_t kModuleEntryCount = static_cast<int32_t>(TCVLModuleEntry::GetInsertParams) + 1;
/// The exported name of an entry point ("ValidateCVLModule", ...).
const char* ModuleEntryName(TCVLModuleEntry Entry);

/// What a module needs of the configuration that holds it (TCVLConfig).
class TCVLModuleHost {
 public:
  virtual ~TCVLModuleHost() = default;
  virtual TCVLModuleLoader& GetModuleLoader() = 0;
  /// The configuration path: relative module paths count from it.
  virtual const std::u16string& GetPath() const = 0;
  virtual bool GetCacheModuleLibraries() const = 0;
  virtual TCVLModules& GetModules() const = 0;
  /// The lists whose members may refer to a module: databases, text
  /// filters, word generators and migrators.
  virtual std::vector<TCVLConfigObjects*> GetModuleDependentLists() = 0;
  /// The database definitions (their text indexes name word generators).
  virtual TCVLConfigObjects& GetDatabaseList() = 0;
  virtual void DoModuleLoad(TCVLModule& Module) = 0;
  virtual void DoModuleLoadError(TCVLModule& Module, const Exception& LoadException) = 0;
  virtual void DoModuleCallback(TCVLModule& Module, int32_t ID, uintptr_t Data, int32_t& DataSize) = 0;
  virtual void DoModuleUnload(TCVLModule& Module) = 0;
};

/// A row of the Modules information table.
struct TCVLModuleInformation {
  std::u16string Name, Description, FilePath, FileVersion, FileDescription, Type, CharacterSet, CreateSQL,
      DropSQL;
};

/// One module.
class TCVLModule : public TCVLLockableConfigObject {
 public:
  explicit TCVLModule(TCVLConfigRoot* OwnerConfig);
  /// Gives the library back whatever loads are outstanding.
  ~TCVLModule() override;

  // ---- The configuration object ----

  std::u16string GetTypeName() const override;
  /// The module row of the configuration lock file for the slot.
  int32_t GetLockSpaceOffset(TCVLLockType LockType) const override;
  int32_t GetLockSpaceRange(TCVLLockType LockType) const override;
  int32_t GetLockIndex(TCVLLockType LockType) const override;
  /// A module keeps the identifier it has.
  void AssignID() override;
  /// The lockable object's fields and, from a module, the path.
  void Assign(TCVLConfigObject& FromObject, bool CopyReferences) override;
  int32_t GetMemorySize() override;
  /// Ask the databases, text filters, word generators and migrators.
  void SetDependencies() override;
  void RenameDependencies(const std::u16string& NewName) override;
  void DeleteDependencies() override;
  /// CREATE MODULE with PATH (written '' when Restricted) and DESCRIPTION.
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly,
                              bool Restricted) override;
  std::u16string GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;
  void Save(TCVLMemoryStream& Stream, bool CRCOnly) override;
  void Load(TCVLMemoryStream& Stream) override;

  const std::u16string& GetPath() const noexcept { return FPath; }
  /// A different path marks the module modified.
  void SetPath(const std::u16string& Value);
  /// A relative path prefixed with the configuration path and "/".
  std::u16string GetFullPath() const;
  int32_t GetLockSlot() const noexcept { return FLockSlot; }
  /// A different slot marks the module modified.
  void SetLockSlot(int32_t Value);
  const std::u16string& GetModuleVersion() const noexcept { return FModuleVersion; }
  const std::u16string& GetModuleDescription() const noexcept { return FModuleDescription; }
  /// The text of the last text-filter call.
  const std::u16string& GetText() const noexcept { return FText; }
  uintptr_t GetModuleInstance() const noexcept { return FModuleInstance; }
  int32_t GetModuleInstanceCount() const noexcept { return FModuleInstanceCount; }
  bool GetModuleSetup() const noexcept { return FModuleSetup; }

  // ---- Loading ----

  /// One more load; the first time a type is given, the library is
  /// validated for it and its entry points are resolved. Error 202 when the
  /// library cannot be loaded or is not of the type; the count is then as
  /// before.
  void LoadModule(int32_t TypeOfModule);
  /// One load given back.
  void UnloadModule();
  /// One load given back (when any is held); the library is freed when the
  /// count reaches 0 and libraries are not cached, or at once with Force.
  void UnloadModuleInstance(bool Force);
  /// A new module handle (OpenCVLModule).
  uintptr_t OpenModule();
  /// CloseCVLModule for a nonzero handle; the handle is 0 afterwards, also
  /// when the close failed.
  void CloseModule(uintptr_t& ModuleHandle);

  // ---- Questions about the library (each takes and gives back a load) ----

  int32_t GetModuleType();
  std::u16string GetModuleTypeName();
  int32_t GetModuleCharSet();
  std::u16string GetModuleCharSetName();
  /// The migrator entry point GetCVLObjectNames has been resolved.
  bool GetObjectMigratorModule();
  /// GetCVLInsertParameterStatement and GetCVLInsertParameters have been
  /// resolved.
  bool GetInsertParamsMigratorModule();
  /// "The module is not a %s module" unless GetModuleType is TypeOfModule.
  void CheckModuleType(int32_t TypeOfModule);
  /// The row of the Modules table; the type and character set (which load
  /// the library) only for an administrator, the CREATE text restricted
  /// for anyone else.
  TCVLModuleInformation GetInformation(bool Administrator);

  // ---- Calls ----

  void CallRoutine(uintptr_t ModuleHandle, const std::u16string& RoutineName, TCVLParamValues& ParamValues);
  /// The result is left in Text.
  void CallTextFilter(uintptr_t ModuleHandle, int32_t Collation, const std::u16string& FilterType,
                      const std::u16string& TextToFilter);
  void CallWordGenerator(uintptr_t ModuleHandle, int32_t Collation, const std::u16string& Text,
                         int32_t& Position, std::u16string& Word, bool SearchWords);
  void CallGetParams(uintptr_t ModuleHandle, TCVLParamValues& ParamValues);
  void CallSetParams(uintptr_t ModuleHandle, TCVLParamValues& ParamValues);
  void CallGetObjectNames(uintptr_t ModuleHandle, TCVLStringsList& ObjectNames);
  void CallGetCreateObjectStatement(uintptr_t ModuleHandle, const std::u16string& ObjectName,
                                    const std::u16string& ObjectType, bool PostCreate,
                                    std::u16string& CreateObjectStatement);
  void CallGetTableNames(uintptr_t ModuleHandle, TCVLStringsList& TableNames);
  void CallGetCreateTableStatement(uintptr_t ModuleHandle, const std::u16string& TableName,
                                   std::u16string& CreateTableStatement);
  void CallGetIndexNames(uintptr_t ModuleHandle, const std::u16string& TableName,
                         TCVLStringsList& IndexNames);
  void CallGetCreateIndexStatement(uintptr_t ModuleHandle, const std::u16string& TableName,
                                   const std::u16string& IndexName, std::u16string& CreateIndexStatement);
  void CallGetTriggerNames(uintptr_t ModuleHandle, const std::u16string& TableName,
                           TCVLStringsList& TriggerNames);
  void CallGetCreateTriggerStatement(uintptr_t ModuleHandle, const std::u16string& TableName,
                                     const std::u16string& TriggerName,
                                     std::u16string& CreateTriggerStatement);
  void CallGetViewNames(uintptr_t ModuleHandle, TCVLStringsList& ViewNames);
  void CallGetCreateViewStatement(uintptr_t ModuleHandle, const std::u16string& ViewName,
                                  std::u16string& CreateViewStatement);
  void CallGetFunctionNames(uintptr_t ModuleHandle, TCVLStringsList& FunctionNames);
  void CallGetCreateFunctionStatement(uintptr_t ModuleHandle, const std::u16string& FunctionName,
                                      std::u16string& CreateFunctionStatement);
  void CallGetProcedureNames(uintptr_t ModuleHandle, TCVLStringsList& ProcedureNames);
  void CallGetCreateProcedureStatement(uintptr_t ModuleHandle, const std::u16string& ProcedureName,
                                       std::u16string& CreateProcedureStatement);
  void CallGetRowsToInsert(uintptr_t ModuleHandle, const std::u16string& TableName, int32_t& RowsToInsert);
  void CallGetInsertStatement(uintptr_t ModuleHandle, const std::u16string& TableName,
                              std::u16string& InsertStatement);
  void CallGetInsertParamStatement(uintptr_t ModuleHandle, const std::u16string& TableName,
                                   std::u16string& InsertStatement);
  void CallGetInsertParams(uintptr_t ModuleHandle, const std::u16string& TableName,
                           TCVLParamValues& InsertParamValues);

  // ---- For the calls (cvlmodules_calls.cpp) ----

  /// The resolved entry point; the call error for its name when it is not.
  void* RequireEntryPoint(TCVLModuleEntry Entry);
  /// The library's text of the last failure of the handle, raised as the
  /// execution error; nothing for handle 0.
  void GetErrorMsg(uintptr_t ModuleHandle);
  /// The buffer through which parameter streams pass.
  TCVLMemoryStream& GetParamsStream() const noexcept { return *FParamsStream; }
  bool GetUnicode() const noexcept { return GetConfigCharacterSet() == kCharacterSetUnicode; }

  /// The engine's one callback (TCVLModuleCallback): Instance is the module
  /// object; raises the configuration's callback event; false when that
  /// raised.
  static uint8_t ModuleCallbackFunction(uintptr_t Instance, int32_t CallbackID, uintptr_t Data,
                                        int32_t* DataSize);

  // ---- Errors (error 202 "An error occurred with the module <name> (...)") ----

  [[noreturn]] virtual void ModuleError(const std::u16string& Text) const;
  [[noreturn]] virtual void ModuleLoadOSError() const;
  [[noreturn]] virtual void ModuleCallError(const char* EntryName) const;
  [[noreturn]] virtual void ModuleExecutionError(const std::u16string& Text) const;
  [[noreturn]] virtual void ModuleUnloadError(const std::u16string& Text) const;

 private:
  TCVLModuleHost* Host() const;
  TCVLModuleLoader& Loader() const;
  void LoadModuleInstance();
  void ValidateModule(int32_t TypeOfModule);
  void SetModuleCallbackFunction();
  void SetupFunctions(int32_t TypeOfModule);
  void Resolve(TCVLModuleEntry Entry);
  void ClearEntryPoints();
  void* Entry(TCVLModuleEntry Entry) const { return FEntryPoints[static_cast<size_t>(Entry)]; }
  /// Runs Question with one load of the library held.
  template <typename Question>
  auto WithInstance(Question question);

  int32_t FLockSlot = 0;
  std::u16string FPath;
  uintptr_t FModuleInstance = 0;
  int32_t FModuleInstanceCount = 0;
  bool FModuleSetup = false;
  std::u16string FModuleVersion;
  std::u16string FModuleDescription;
  std::array<void*, kModuleEntryCount> FEntryPoints{};
  std::unique_ptr<TCVLMemoryStream> FParamsStream;
  std::u16string FText;
};

/// One load of Module for TypeOfModule and a new handle in it; when
/// opening fails the load is given back and the error passes on.
uintptr_t LoadAndOpenModule(TCVLModule& Module, int32_t TypeOfModule);
/// Closes ModuleHandle (0 afterwards) and, whatever happens there, gives
/// the load back.
void CloseAndUnloadModule(TCVLModule& Module, uintptr_t& ModuleHandle);

/// A configuration object that uses a module by name (text filters, word
/// generators, migrators): it resolves the module on first use, and holds
/// one load of it and one module handle from opening until closing.
class TCVLModuleClient : public TCVLConfigObject {
 public:
  /// ModuleType: the type the module is loaded for.
  TCVLModuleClient(TCVLConfigRoot* OwnerConfig, int32_t ModuleType);
  /// Closes the module.
  ~TCVLModuleClient() override;

  /// The module of ModuleName, kept; error 401 when there is none.
  TCVLModule* GetModule();
  /// Keeps Module; a different name (exactly compared) is taken and marks
  /// the object modified.
  void SetModule(TCVLModule* Module);
  const std::u16string& GetModuleName() const noexcept { return FModuleName; }
  uintptr_t GetModuleHandle() const noexcept { return FModuleHandle; }
  /// While closed: loads the module for the type and opens a handle. A
  /// failure leaves the object closed holding no load.
  void OpenModule();
  /// While open: closes the handle and, whatever happens there, gives the
  /// load back.
  void CloseModule();

  /// Also forgets the resolved module.
  void ResetReferences() override;
  /// For the module of ModuleName (ignoring case): this object depends on it.
  void AddDependenciesToObject(TCVLConfigObject& Object) override;
  /// For the module of ModuleName: the new name is taken.
  void RenameDependenciesToObject(TCVLConfigObject& Object, const std::u16string& NewName) override;
  int32_t GetMemorySize() override;

 protected:
  /// CR LF "MODULE " and the resolved module's quoted name.
  std::u16string ModuleSQL();
  /// CR LF "DESCRIPTION " and the trimmed description; empty without one.
  std::u16string DescriptionSQL() const;
  /// The module names are equal ignoring case.
  bool SameModule(const TCVLModuleClient& Other) const;

  std::u16string FModuleName;

 private:
  bool NamesModule(const TCVLConfigObject& Object) const;

  int32_t FModuleType;
  TCVLModule* FModule = nullptr;
  uintptr_t FModuleHandle = 0;
};

/// The modules of a configuration (at most 1024).
class TCVLModules : public TCVLConfigObjectsOf<TCVLModule, TCVLConfigObjects> {
 public:
  explicit TCVLModules(TCVLConfigRoot* OwnerConfig);
  std::u16string GetTypeName() const override;
  int32_t MaximumObjectsAllowed() const override;
  std::u16string GetTableName() const override;
  TCVLConfigObject* CreateObject() override;
  TCVLModule* GetModule(int32_t Index) const;
  /// The member named Name (ignoring case); error 401 when there is none.
  TCVLModule* FindModule(const std::u16string& Name);
  /// Gives back every load of every member (the session closes).
  void UnloadAllModules();
  static const TCVLInformationTableStructure& GetTableStructure();
};

}  // namespace cvl
