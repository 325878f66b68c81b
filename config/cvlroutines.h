// Stored procedures and functions of a catalog.
//
// A routine lives in a schema, has its parameters in declaration order
// (input, output or both), a function also its result, and an
// implementation: either a body of procedural SQL kept as the text of its
// definition, or an external module (of the external-routines type) that
// implements it under the routine's name. The routine builds its parameters
// from the parsed CREATE statement, writes its CREATE, ALTER and DROP text,
// records the other routines its body calls while the body is compiled,
// saves itself into the catalog body and calls its module. A procedure and
// a function of one schema never share a name.
//
// Modules belong to the configuration; a routine reaches them only through
// TCVLRoutineModuleServices, which the configuration hands out, and keeps
// its module by name.
//
// Record (after the schema object's: base, attributes, owner and
// privileges, user version): ImplementationType, SecurityType, the
// definition's text, ModuleName, the parameters (count, then each), the
// result parameter, RoutineVersion (from 2.04 on), LockSlot. A parameter:
// the object record, then ParamType, DataType, SubType, Length, Size, Scale
// and Collation.
//
// Thread-safety: none (the objects belong to one session's catalog).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "config/cvlcatalogexpr.h"
#include "config/cvlcatalogobj.h"
#include "config/cvlinfotables.h"
#include "config/cvllockable.h"

namespace cvl {

class TCVLModule;
class TCVLParamValues;

/// Parameter types.
inline constexpr int32_t kParamNone = 0;
inline constexpr int32_t kParamInput = 1;
inline constexpr int32_t kParamOutput = 2;
inline constexpr int32_t kParamInputOutput = 3;
inline constexpr int32_t kParamResult = 4;

/// Implementation types.
inline constexpr int32_t kRoutineSQL = 0;
inline constexpr int32_t kRoutineExternal = 1;

/// The modules of the configuration, as external routines use them.
class TCVLRoutineModuleServices {
 public:
  virtual ~TCVLRoutineModuleServices() = default;
  /// The module of that name (ignoring case); the module list's error 401
  /// when there is none.
  virtual TCVLModule& FindModule(const std::u16string& Name) = 0;
  /// Error 202 unless Module is of type TypeOfModule.
  virtual void CheckModuleType(TCVLModule& Module, int32_t TypeOfModule) = 0;
  /// Loads Module for TypeOfModule and opens a handle in it; a failure
  /// leaves the module as it was and passes on.
  virtual uintptr_t OpenModule(TCVLModule& Module, int32_t TypeOfModule) = 0;
  /// Closes Handle (which becomes 0) and releases the load OpenModule took.
  virtual void CloseModule(TCVLModule& Module, uintptr_t& Handle) = 0;
  /// Runs the routine RoutineName of the module with ParamValues; the
  /// output parameters come back in ParamValues.
  virtual void CallRoutine(TCVLModule& Module, uintptr_t Handle, const std::u16string& RoutineName,
                           TCVLParamValues& ParamValues) = 0;
};

/// One parameter of a routine, or a routine's result.
class TCVLRoutineParam : public TCVLCatalogObject {
 public:
  TCVLRoutineParam(TCVLConfigRoot* OwnerConfig, TCVLCatalogRoot* OwnerCatalog);

  std::u16string GetTypeName() const override;
  void Assign(TCVLConfigObject& FromObject, bool CopyReferences) override;
  /// The base comparison and all seven fields equal.
  bool Compare(TCVLConfigObject& ObjectToCompare, bool CompareID) override;
  void Save(TCVLMemoryStream& Stream, bool CRCOnly) override;
  void Load(TCVLMemoryStream& Stream) override;
  int32_t GetMemorySize() override;
  /// "IN "Name" INTEGER", "RETURNS VARCHAR(20) COLLATE "ANSI"", ...
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly,
                              bool Restricted) override;

  /// Copies the type attributes into Token.
  void AssignTypeTo(TCVLExprToken& Token) const;
  /// Takes the type attributes of Token through the setters.
  void AssignTypeFrom(const TCVLExprToken& Token);
  /// Every field back to 0.
  void ClearType();

  // Each setter does nothing for the value held; otherwise it applies the
  // type rules in the catalog's character set and marks the parameter
  // modified.
  int32_t GetParamType() const noexcept { return FParamType; }
  void SetParamType(int32_t Value);
  int32_t GetDataType() const noexcept { return FDataType; }
  void SetDataType(int32_t Value);
  int32_t GetSubType() const noexcept { return FSubType; }
  void SetSubType(int32_t Value);
  int32_t GetLength() const noexcept { return FLength; }
  void SetLength(int32_t Value);
  int32_t GetSize() const noexcept { return FSize; }
  int32_t GetScale() const noexcept { return FScale; }
  void SetScale(int32_t Value);
  int32_t GetCollation() const noexcept { return FCollation; }
  void SetCollation(int32_t Value);
  /// The display name of type and subtype ("VarChar").
  std::u16string GetDataTypeName() const;
  /// "IN", "OUT", "INOUT", "RETURNS"; empty for type 0.
  std::u16string GetModeName() const;

 private:
  int32_t FParamType = kParamNone;
  int32_t FDataType = 0;
  int32_t FSubType = 0;
  int32_t FLength = 0;
  int32_t FSize = 0;
  int32_t FScale = 0;
  int32_t FCollation = 0;
};

/// The parameters of a routine, in declaration order.
class TCVLRoutineParams : public TCVLConfigObjectsOf<TCVLRoutineParam, TCVLCatalogObjects> {
 public:
  TCVLRoutineParams(TCVLConfigRoot* OwnerConfig, TCVLCatalogRoot* OwnerCatalog);
  std::u16string GetTypeName() const override;
  TCVLConfigObject* CreateObject() override;
  /// ", ".
  std::u16string GetCreateSQLSeparator() const override;
  TCVLRoutineParam* GetParam(int32_t Index) const;
  /// A new parameter of the name and type added at the end.
  TCVLRoutineParam& AddParam(const std::u16string& Name, int32_t DataType, int32_t SubType = 0,
                             int32_t Length = 0, int32_t Scale = 0, int32_t ParamType = kParamInput);
};

/// The parameter lists as the "ProcedureParams" and "FunctionParams"
/// tables describe them.
class TCVLProcedureParams : public TCVLRoutineParams {
 public:
  using TCVLRoutineParams::TCVLRoutineParams;
  std::u16string GetTableName() const override;
  static const TCVLInformationTableStructure& GetTableStructure();
};

class TCVLFunctionParams : public TCVLRoutineParams {
 public:
  using TCVLRoutineParams::TCVLRoutineParams;
  std::u16string GetTableName() const override;
  static const TCVLInformationTableStructure& GetTableStructure();
};

class TCVLSelectedProcedures;
class TCVLSelectedFunctions;

/// A procedure or function.
class TCVLRoutine : public TCVLPrivilegedSchemaObject, public TCVLRoutineExprOwner {
 public:
  TCVLRoutine(TCVLConfigRoot* OwnerConfig, TCVLUser* OwnerUser, TCVLCatalogRoot* OwnerCatalog);
  /// Closes the module.
  ~TCVLRoutine() override;

  // ---- Building from the parsed CREATE or ALTER statement ----

  /// Routine is the statement's routine token (parameters in slot 0, the
  /// result in slot 2, the module in slot 4).
  void BuildParams(const TCVLExprToken& Routine);
  void BuildResultParam(const TCVLExprToken& Routine);
  /// With EXTERNAL NAME: implementation 1 and the module of that name,
  /// which must be an external-routines module; else implementation 0.
  void BuildModule(const TCVLExprToken& Routine);

  // ---- Modules ----

  /// For an external routine: loads the module and opens a handle in it
  /// once; nothing for an SQL routine.
  void OpenModule();
  /// Closes the handle and releases the module's load; nothing while closed.
  void CloseModule();
  /// The module's routine of this routine's name, with ParamValues.
  void CallExternalRoutine(TCVLParamValues& ParamValues);

  // ---- The body's owner ----

  Currency GetRoutineVersion() const override { return FRoutineVersion; }
  /// A user-defined function call: the Default schema's function of that
  /// name (error 401 when missing) joins the referenced functions unless it
  /// is this routine.
  void FunctionFound(TCVLExprToken* Token) override;
  void ProcedureFound(TCVLExprToken* Token) override;
  /// Sorts both referenced lists by identifier, without repeats.
  void SetupExpressionReferences() override;
  void ClearExpressionReferences() override;

  // ---- Overrides of the object base ----

  std::u16string GetTypeName() const override;
  /// A change also takes the catalog's version as the routine version.
  void SetModified(bool Value) override;
  void SetSystemObject(bool Value) override;
  void SetTemporary(bool Value) override;
  void SetTemporaryForSession(bool Value) override;
  /// Also forgets the module.
  void ResetReferences() override;
  int32_t GetMemorySize() override;
  int32_t GetMemoryCount() override;
  /// The routine row of the database lock file for the slot.
  int32_t GetLockSpaceOffset(TCVLLockType LockType) const override;
  int32_t GetLockSpaceRange(TCVLLockType LockType) const override;
  int32_t GetLockIndex(TCVLLockType LockType) const override;
  /// Only Execute, for both.
  void GrantAllPrivileges(TCVLUser* EffectiveUser, TCVLAuthorization* GrantTo) override;
  void GrantRestrictedPrivileges(TCVLUser* EffectiveUser, TCVLAuthorization* GrantTo) override;
  void Assign(TCVLConfigObject& FromObject, bool CopyReferences) override;
  /// Also implementation and security types, parameters and result, and the
  /// bodies (ignoring case) or the module names (ignoring case).
  bool Compare(TCVLConfigObject& ObjectToCompare, bool CompareID) override;
  void Save(TCVLMemoryStream& Stream, bool CRCOnly) override;
  void Load(TCVLMemoryStream& Stream) override;
  void Compile() override;
  void Decompile() override;
  /// The tables, views and routines of the Default schema that depend on
  /// this routine.
  void SetDependencies() override;
  void RenameDependencies(const std::u16string& NewName) override;
  void AddDependenciesToObject(TCVLConfigObject& Object) override;
  void RenameDependenciesToObject(TCVLConfigObject& Object, const std::u16string& NewName) override;
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly,
                              bool Restricted) override;
  void BuildAlterSQL(TCVLConfigChangeKind Kind, TCVLConfigObject* Target,
                     char16_t StatementTerminator) override;
  std::u16string GetAlterSQL() override { return FAlterSQL; }

  // ---- SQL text ----

  /// The definition from its keyword BEGIN on (the whole text without one).
  std::u16string GetRoutineBody() const;
  /// The header, result, EXTERNAL NAME or body and, with IncludeExtensions,
  /// the DESCRIPTION, VERSION and ATTRIBUTES clauses.
  std::u16string GetSQL(bool IncludeExtensions) const;
  /// Appends the clauses of description, user version and attributes that
  /// differ in NewRoutine.
  void GetExtensionsAlterSQL(const TCVLRoutine& NewRoutine, std::u16string& SQL) const;

  // ---- Fields ----

  int32_t GetImplementationType() const noexcept { return FImplementationType; }
  void SetImplementationType(int32_t Value);
  int32_t GetSecurityType() const noexcept { return FSecurityType; }
  void SetSecurityType(int32_t Value);
  TCVLUserRoutine& GetDefinition() const noexcept { return *FDefinition; }
  const std::u16string& GetModuleName() const noexcept { return FModuleName; }
  /// The module of the name, found on first use and kept (error 401 when
  /// the configuration has none of that name).
  TCVLModule& GetModule();
  /// Keeps Module; a different name (case counts) is taken and marks the
  /// routine modified.
  void SetModule(TCVLModule* Value);
  uintptr_t GetModuleHandle() const noexcept { return FModuleHandle; }
  TCVLRoutineParams& GetParams() const noexcept { return *FParams; }
  /// Parameters of type 1 or 3, respectively 2 or 3.
  int32_t GetNumInputParams() const;
  int32_t GetNumOutputParams() const;
  TCVLRoutineParam& GetResultParam() const noexcept { return *FResultParam; }
  void SetRoutineVersion(Currency Value) noexcept { FRoutineVersion = Value; }
  /// 1 to 4096; 0 when none was free.
  int32_t GetLockSlot() const noexcept { return FLockSlot; }
  void SetLockSlot(int32_t Value);
  TCVLSelectedFunctions& GetReferencedFunctions() const noexcept { return *FReferencedFunctions; }
  TCVLSelectedProcedures& GetReferencedProcedures() const noexcept { return *FReferencedProcedures; }

 protected:
  /// The body of the routine's kind; each kind calls it from its
  /// constructor.
  virtual std::unique_ptr<TCVLUserRoutine> CreateDefinition() = 0;
  void SetupDefinition();

 private:
  /// The Default schema's lists; null without a catalog.
  TCVLSchemaLists* DefaultSchemaLists() const;
  /// Compiles the definition when it has text.
  void CompileDefinition();
  /// The configuration's modules; error 401 for the module Name when it
  /// hands out none.
  TCVLRoutineModuleServices& ModuleServices(const std::u16string& Name) const;
  /// The module Name of the configuration; error 401 when there is none.
  TCVLModule& FindModule(const std::u16string& Name) const;

  int32_t FImplementationType = kRoutineSQL;
  int32_t FSecurityType = 0;
  std::unique_ptr<TCVLUserRoutine> FDefinition;
  std::u16string FModuleName;
  TCVLModule* FModule = nullptr;
  std::unique_ptr<TCVLRoutineParams> FParams;
  std::unique_ptr<TCVLRoutineParam> FResultParam;
  uintptr_t FModuleHandle = 0;
  Currency FRoutineVersion;
  int32_t FLockSlot = 0;
  std::unique_ptr<TCVLSelectedFunctions> FReferencedFunctions;
  std::unique_ptr<TCVLSelectedProcedures> FReferencedProcedures;
  std::u16string FAlterSQL;
};

class TCVLProcedure : public TCVLRoutine {
 public:
  TCVLProcedure(TCVLConfigRoot* OwnerConfig, TCVLUser* OwnerUser, TCVLCatalogRoot* OwnerCatalog);
  std::u16string GetTypeName() const override;
  std::u16string GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;

 protected:
  std::unique_ptr<TCVLUserRoutine> CreateDefinition() override;
};

class TCVLFunction : public TCVLRoutine {
 public:
  TCVLFunction(TCVLConfigRoot* OwnerConfig, TCVLUser* OwnerUser, TCVLCatalogRoot* OwnerCatalog);
  std::u16string GetTypeName() const override;
  bool GetIsFunction() const override { return true; }
  std::u16string GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;

 protected:
  std::unique_ptr<TCVLUserRoutine> CreateDefinition() override;
};

/// The procedures of a schema ("Procedures"): at most 4096, each holding a
/// lock slot; no procedure takes the name of a function of the schema.
class TCVLProcedures : public TCVLPrivilegedObjectsOf<TCVLProcedure, TCVLPrivilegedCatalogObjects> {
 public:
  using TCVLPrivilegedObjectsOf::TCVLPrivilegedObjectsOf;
  std::u16string GetTypeName() const override;
  int32_t MaximumObjectsAllowed() const override;
  TCVLConfigObject* CreateObject(TCVLUser* OwnerUser) override;
  TCVLConfigObject* CreateObject() override { return CreateObject(nullptr); }
  /// Also the names of the schema's functions.
  void CheckForDuplicateObject(const TCVLConfigObject& NewObject) const override;
  void CheckRename(const TCVLConfigObject& ObjectToRename, const std::u16string& NewName) const override;
  /// Error 405 for a routine without a lock slot (none was free).
  void Add(TCVLConfigObject* NewObject) override;
  void Insert(int32_t InsertPos, TCVLConfigObject* NewObject) override;
  /// The schema rebuilds its list of routines.
  void ObjectsChanged() override;
  std::u16string GetTableName() const override;
  TCVLProcedure* GetProcedure(int32_t Index) const;
  static const TCVLInformationTableStructure& GetTableStructure();

 private:
  mutable bool FCheckingDuplicates = false;
};

/// The functions of a schema ("Functions"), as the procedures.
class TCVLFunctions : public TCVLPrivilegedObjectsOf<TCVLFunction, TCVLPrivilegedCatalogObjects> {
 public:
  using TCVLPrivilegedObjectsOf::TCVLPrivilegedObjectsOf;
  std::u16string GetTypeName() const override;
  int32_t MaximumObjectsAllowed() const override;
  TCVLConfigObject* CreateObject(TCVLUser* OwnerUser) override;
  TCVLConfigObject* CreateObject() override { return CreateObject(nullptr); }
  /// Also the names of the schema's procedures.
  void CheckForDuplicateObject(const TCVLConfigObject& NewObject) const override;
  void CheckRename(const TCVLConfigObject& ObjectToRename, const std::u16string& NewName) const override;
  void Add(TCVLConfigObject* NewObject) override;
  void Insert(int32_t InsertPos, TCVLConfigObject* NewObject) override;
  void ObjectsChanged() override;
  std::u16string GetTableName() const override;
  TCVLFunction* GetFunction(int32_t Index) const;
  static const TCVLInformationTableStructure& GetTableStructure();

 private:
  mutable bool FCheckingDuplicates = false;
};

/// 1 when Item1 holds the higher lock slot, -1 the lower, 0 the same.
int32_t RoutineCompareLockSlot(const TCVLRoutine* Item1, const TCVLRoutine* Item2);

/// A schema's procedures and functions together, as the schema rebuilds
/// them; owns nothing and never marks the catalog modified.
class TCVLRoutines : public TCVLPrivilegedObjectsOf<TCVLRoutine, TCVLPrivilegedCatalogObjects> {
 public:
  TCVLRoutines(TCVLConfigRoot* OwnerConfig, TCVLCatalogRoot* OwnerCatalog);
  std::u16string GetTypeName() const override;
  int32_t MaximumObjectsAllowed() const override;
  void SetModified(bool Value) override;
  TCVLRoutine* GetRoutine(int32_t Index) const;
  void SortByLockSlot() { SortBy<RoutineCompareLockSlot>(); }
};

/// Selections of procedures and functions.
class TCVLSelectedProcedures : public TCVLConfigObjectsOf<TCVLProcedure, TCVLSelectedConfigObjects> {
 public:
  using TCVLConfigObjectsOf::TCVLConfigObjectsOf;
  TCVLProcedure* GetProcedure(int32_t Index) const;
};

class TCVLSelectedFunctions : public TCVLConfigObjectsOf<TCVLFunction, TCVLSelectedConfigObjects> {
 public:
  using TCVLConfigObjectsOf::TCVLConfigObjectsOf;
  TCVLFunction* GetFunction(int32_t Index) const;
};

/// The privileges of a procedure or function, as the "ProcedurePrivileges"
/// and "FunctionPrivileges" tables describe them.
class TCVLProcedurePrivileges : public TCVLPrivileges {
 public:
  using TCVLPrivileges::TCVLPrivileges;
  std::u16string GetTableName() const override;
  static const TCVLInformationTableStructure& GetTableStructure();
};

class TCVLFunctionPrivileges : public TCVLPrivileges {
 public:
  using TCVLPrivileges::TCVLPrivileges;
  std::u16string GetTableName() const override;
  static const TCVLInformationTableStructure& GetTableStructure();
};

}  // namespace cvl
