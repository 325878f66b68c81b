// Procedures and functions: fields, building from the parsed statement,
// modules, the references of the body, dependencies and lock space.
#include "config/cvlroutines.h"

#include <memory>

#include "config/cvlmodules.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlstring.h"
#include "sql/cvlexprslots.h"

namespace cvl {

namespace {

// A body that calls the same routine twice adds it twice, because FunctionFound and ProcedureFound
// add without looking; the repeats are dropped here, once the selection is in identifier order.
void SortUnique(TCVLSelectedConfigObjects& Selection) {
  Selection.SortByID();
  Selection.RemoveDuplicates();
}

// Slot Index of Token, or null.
const TCVLExprToken* Slot(const TCVLExprToken& Token, int32_t Index) {
  // An index past the last argument gives null just as an empty slot does, so callers need a
  // single null test for an optional clause.
  return Index < Token.GetNumArguments() ? Token.GetArgumentTokens(Index) : nullptr;
}

// Any other operator gives kParamNone. kParamResult never comes from here; BuildResultParam and
// the TCVLFunction constructor set it.
int32_t ParamTypeOf(TCVLTokenOperator Operation) {
  switch (Operation) {
    case toINPUT:
      return kParamInput;
    case toOUTPUT:
      return kParamOutput;
    case toINPUTOUTPUT:
      return kParamInputOutput;
    default:
      return kParamNone;
  }
}

}  // namespace

// FDefinition is still null when this constructor ends: CreateDefinition is pure virtual and
// cannot be reached from a base constructor. Each concrete class must therefore call
// SetupDefinition in its own constructor, before anything such as GetMemorySize or Compile
// dereferences FDefinition.
TCVLRoutine::TCVLRoutine(TCVLConfigRoot* OwnerConfig, TCVLUser* OwnerUser, TCVLCatalogRoot* OwnerCatalog)
    : TCVLPrivilegedSchemaObject(OwnerConfig, OwnerUser, OwnerCatalog),
      FParams(std::make_unique<TCVLRoutineParams>(OwnerConfig, OwnerCatalog)),
      FResultParam(std::make_unique<TCVLRoutineParam>(OwnerConfig, OwnerCatalog)),
      FRoutineVersion(GetConfigVersion()),
      FReferencedFunctions(std::make_unique<TCVLSelectedFunctions>(OwnerConfig)),
      FReferencedProcedures(std::make_unique<TCVLSelectedProcedures>(OwnerConfig)) {
  FParams->SetParent(this);
  FResultParam->SetParent(this);
  FReferencedFunctions->SetParent(this);
  FReferencedProcedures->SetParent(this);
}

TCVLRoutine::~TCVLRoutine() {
  try {
    // Closing may have to look the module up by name again, which can throw, for instance after
    // ResetReferences has dropped the pointer.
    CloseModule();
  } catch (...) {  // NOLINT(bugprone-empty-catch): a destructor lets nothing out
  }
}

void TCVLRoutine::SetupDefinition() {
  FDefinition = CreateDefinition();
  FDefinition->SetCatalog(GetCatalog());
}

std::u16string TCVLRoutine::GetTypeName() const {
  return u"routine";
}

// ---- Fields ----

void TCVLRoutine::SetModified(bool Value) {
  TCVLPrivilegedSchemaObject::SetModified(Value);
  // The version moves only when a change is marked while a catalog is attached; clearing the flag
  // leaves it as it was. The setters below return early on an equal value so that a repeated
  // assignment does not give the routine a new version.
  if (Value && GetCatalog() != nullptr) FRoutineVersion = GetConfigVersion();
}

void TCVLRoutine::SetImplementationType(int32_t Value) {
  if (Value == FImplementationType) return;
  FImplementationType = Value;
  SetModified(true);
}

void TCVLRoutine::SetSecurityType(int32_t Value) {
  if (Value == FSecurityType) return;
  FSecurityType = Value;
  SetModified(true);
}

void TCVLRoutine::SetLockSlot(int32_t Value) {
  if (Value == FLockSlot) return;
  FLockSlot = Value;
  SetModified(true);
}

// An input/output parameter counts here and in GetNumOutputParams, so the two may add up to more
// than the list holds: with one IN, one INOUT and one OUT parameter both return 2, for three
// parameters.
int32_t TCVLRoutine::GetNumInputParams() const {
  int32_t count = 0;
  for (int32_t i = 0; i < FParams->GetCount(); ++i) {
    const int32_t type = FParams->GetParam(i)->GetParamType();
    if (type == kParamInput || type == kParamInputOutput) ++count;
  }
  return count;
}

int32_t TCVLRoutine::GetNumOutputParams() const {
  int32_t count = 0;
  for (int32_t i = 0; i < FParams->GetCount(); ++i) {
    const int32_t type = FParams->GetParam(i)->GetParamType();
    if (type == kParamOutput || type == kParamInputOutput) ++count;
  }
  return count;
}

// The parameters and the result are objects with flags of their own, so this setter and the two
// below pass the value on to keep them in step with the routine.
void TCVLRoutine::SetSystemObject(bool Value) {
  TCVLPrivilegedSchemaObject::SetSystemObject(Value);
  FParams->SetSystemObject(Value);
  FResultParam->SetSystemObject(Value);
}

void TCVLRoutine::SetTemporary(bool Value) {
  TCVLPrivilegedSchemaObject::SetTemporary(Value);
  FParams->SetTemporary(Value);
  FResultParam->SetTemporary(Value);
}

void TCVLRoutine::SetTemporaryForSession(bool Value) {
  TCVLPrivilegedSchemaObject::SetTemporaryForSession(Value);
  FParams->SetTemporaryForSession(Value);
  FResultParam->SetTemporaryForSession(Value);
}

void TCVLRoutine::ResetReferences() {
  TCVLPrivilegedSchemaObject::ResetReferences();
  // Only the cached pointer goes. FModuleName and an open FModuleHandle stay, so GetModule can
  // find the module again by name and CloseModule can still release the handle.
  FModule = nullptr;
}

int32_t TCVLRoutine::GetMemorySize() {
  return TCVLPrivilegedSchemaObject::GetMemorySize() + FDefinition->GetMemorySize() +
         static_cast<int32_t>(FModuleName.size() * sizeof(char16_t)) + FParams->GetMemorySize() +
         FResultParam->GetMemorySize() + FReferencedFunctions->GetMemorySize() +
         FReferencedProcedures->GetMemorySize();
}

int32_t TCVLRoutine::GetMemoryCount() {
  return TCVLPrivilegedSchemaObject::GetMemoryCount() + FParams->GetMemoryCount();
}

// ---- Lock space and privileges ----

int32_t TCVLRoutine::GetLockSpaceOffset(TCVLLockType LockType) const {
  // Offset, range and index all come from RoutineLockSpace with the same slot and lock type; keep
  // the three methods alike, or a lock would mix the values of different rows.
  return RoutineLockSpace(FLockSlot, LockType).Offset;
}

int32_t TCVLRoutine::GetLockSpaceRange(TCVLLockType LockType) const {
  return RoutineLockSpace(FLockSlot, LockType).Range;
}

int32_t TCVLRoutine::GetLockIndex(TCVLLockType LockType) const {
  return RoutineLockSpace(FLockSlot, LockType).Index;
}

void TCVLRoutine::GrantAllPrivileges(TCVLUser* EffectiveUser, TCVLAuthorization* GrantTo) {
  GrantPrivilege(EffectiveUser, GrantTo, kPrivilegeExecute);
}

void TCVLRoutine::GrantRestrictedPrivileges(TCVLUser* EffectiveUser, TCVLAuthorization* GrantTo) {
  GrantPrivilege(EffectiveUser, GrantTo, kPrivilegeExecute);
}

// ---- Building from the statement ----

void TCVLRoutine::BuildParams(const TCVLExprToken& Routine) {
  // The list is rebuilt from scratch, so parameters of an earlier statement do not survive an
  // ALTER. A statement without a parameter list leaves it empty.
  FParams->Clear();
  const TCVLExprToken* list = Slot(Routine, kRoutineParams);
  for (int32_t i = 0; list != nullptr && i < list->GetNumArguments(); ++i) {
    const TCVLExprToken* argument = list->GetArgumentTokens(i);
    if (argument == nullptr) continue;
    // The unique_ptr owns the parameter until Add has returned, so an exception from a setter or
    // from Add frees it; release then leaves it to the list.
    std::unique_ptr<TCVLRoutineParam> param(FParams->GetNewObject());
    param->SetParamType(ParamTypeOf(argument->GetTokenOperator()));
    param->SetName(argument->GetName());
    param->AssignTypeFrom(*argument);
    if (const TCVLExprToken* description = Slot(*argument, kParamDescription))
      param->SetDescription(description->GetTokenConstant());
    FParams->Add(param.get());
    param.release();
  }
}

void TCVLRoutine::BuildResultParam(const TCVLExprToken& Routine) {
  const TCVLExprToken* result = Slot(Routine, kRoutineReturns);
  // Without a RETURNS clause the result parameter object stays but is emptied, its parameter type
  // included, so nothing of an earlier result remains.
  if (result == nullptr) {
    FResultParam->ClearType();
    FResultParam->SetName(u"");
    return;
  }
  FResultParam->SetParamType(kParamResult);
  FResultParam->SetName(u"Result");
  FResultParam->AssignTypeFrom(*result);
}

void TCVLRoutine::BuildModule(const TCVLExprToken& Routine) {
  const TCVLExprToken* module = Slot(Routine, kRoutineModule);
  if (module == nullptr) {
    // An SQL routine names no module (ALTER may turn an external one into
    // one).
    SetImplementationType(kRoutineSQL);
    // SetModule(nullptr) would not do here, as it drops the pointer but keeps the name. The name
    // is cleared separately, and the routine is marked modified only if there was one.
    FModule = nullptr;
    if (!FModuleName.empty()) {
      FModuleName.clear();
      SetModified(true);
    }
    return;
  }
  // The lookup comes before any field is changed, so an unknown module name raises its error with
  // the implementation type and module still as they were.
  TCVLModule& found = FindModule(module->GetName());
  SetImplementationType(kRoutineExternal);
  SetModule(&found);
  ModuleServices(found.GetName()).CheckModuleType(found, kModuleTypeRoutines);
}

// ---- Modules ----

TCVLRoutineModuleServices& TCVLRoutine::ModuleServices(const std::u16string& Name) const {
  TCVLConfigRoot* config = GetConfig();
  // A missing configuration and one without module services are treated alike. The empty module
  // list below exists only to raise the usual not-found error, and that call must not return,
  // since services is dereferenced after it.
  TCVLRoutineModuleServices* services = config != nullptr ? config->GetRoutineModuleServices() : nullptr;
  if (services == nullptr) {
    // A configuration that hands out no modules has none of any name.
    const TCVLModules modules(config);
    modules.ObjectNameNotFoundError(Name);
  }
  return *services;
}

TCVLModule& TCVLRoutine::FindModule(const std::u16string& Name) const {
  return ModuleServices(Name).FindModule(Name);
}

TCVLModule& TCVLRoutine::GetModule() {
  if (FModule == nullptr) FModule = &FindModule(FModuleName);
  return *FModule;
}

void TCVLRoutine::SetModule(TCVLModule* Value) {
  // The pointer is taken even when the name is unchanged. Null only drops the pointer: FModuleName
  // stays, and the next GetModule looks the module up again.
  FModule = Value;
  if (Value == nullptr || Value->GetName() == FModuleName) return;
  FModuleName = Value->GetName();
  SetModified(true);
}

void TCVLRoutine::OpenModule() {
  // A handle of 0 means closed, so repeated calls open the module once. If opening throws, the
  // handle is still 0 and a later call tries again.
  if (FImplementationType != kRoutineExternal || FModuleHandle != 0) return;
  TCVLModule& module = GetModule();
  FModuleHandle = ModuleServices(FModuleName).OpenModule(module, kModuleTypeRoutines);
}

void TCVLRoutine::CloseModule() {
  if (FModuleHandle == 0) return;
  // Set up before the lookup, so the handle becomes 0 even when GetModule or the services throw,
  // and a second CloseModule does not try to close it again.
  TCVLScopeExit undoOnExit([&] { FModuleHandle = 0; });
  TCVLModule& module = GetModule();
  ModuleServices(FModuleName).CloseModule(module, FModuleHandle);
}

// Meant for external routines: for an SQL routine OpenModule does nothing and no handle exists.
// The first call opens the module and later calls reuse the handle until CloseModule. The module
// is asked for the routine by GetName(), so the routine's own name selects what runs.
void TCVLRoutine::CallExternalRoutine(TCVLParamValues& ParamValues) {
  // A module is never called with a handle it did not give out.
  OpenModule();
  TCVLModule& module = GetModule();
  ModuleServices(FModuleName).CallRoutine(module, FModuleHandle, GetName(), ParamValues);
}

// ---- References of the body ----

TCVLSchemaLists* TCVLRoutine::DefaultSchemaLists() const {
  return GetCatalog() != nullptr ? GetCatalog()->GetDefaultSchemaLists() : nullptr;
}

void TCVLRoutine::FunctionFound(TCVLExprToken* Token) {
  TCVLSchemaLists* lists = DefaultSchemaLists();
  // Function tokens with an operator other than toUDF name no function of the schema and are
  // skipped before the lookup, which would otherwise fail on them.
  if (Token == nullptr || lists == nullptr || Token->GetTokenOperator() != toUDF) return;
  TCVLConfigObject* function = lists->GetFunctionList().FindByName(Token->GetName(), true);
  // A recursive call is not recorded, so a routine never lists itself as a reference;
  // RenameDependenciesToObject tests for that case separately.
  if (function != this) FReferencedFunctions->Add(function);
}

void TCVLRoutine::ProcedureFound(TCVLExprToken* Token) {
  TCVLSchemaLists* lists = DefaultSchemaLists();
  if (Token == nullptr || lists == nullptr) return;
  TCVLConfigObject* procedure = lists->GetProcedureList().FindByName(Token->GetName(), true);
  if (procedure != this) FReferencedProcedures->Add(procedure);
}

void TCVLRoutine::SetupExpressionReferences() {
  SortUnique(*FReferencedFunctions);
  SortUnique(*FReferencedProcedures);
}

void TCVLRoutine::ClearExpressionReferences() {
  FReferencedFunctions->Clear();
  FReferencedProcedures->Clear();
}

void TCVLRoutine::CompileDefinition() {
  // A definition without text is skipped, so a routine with no body can go through the dependency
  // methods below without a compile.
  if (!FDefinition->GetExpression().empty()) FDefinition->Compile();
}

void TCVLRoutine::Compile() {
  CompileDefinition();
}

void TCVLRoutine::Decompile() {
  FDefinition->Decompile();
}

// ---- Dependencies ----

void TCVLRoutine::SetDependencies() {
  // The question is turned round: each list is handed this routine, and its members add themselves
  // if they use it. For routines that happens in AddDependenciesToObject.
  TCVLSchemaLists* lists = DefaultSchemaLists();
  if (lists == nullptr) return;
  lists->GetSchemaVirtualTables().AddDependenciesToObject(*this);
  lists->GetProcedureList().AddDependenciesToObject(*this);
  lists->GetFunctionList().AddDependenciesToObject(*this);
}

void TCVLRoutine::RenameDependencies(const std::u16string& NewName) {
  TCVLSchemaLists* lists = DefaultSchemaLists();
  if (lists == nullptr) return;
  lists->GetSchemaVirtualTables().RenameDependenciesToObject(*this, NewName);
  lists->GetProcedureList().RenameDependenciesToObject(*this, NewName);
  lists->GetFunctionList().RenameDependenciesToObject(*this, NewName);
}

void TCVLRoutine::AddDependenciesToObject(TCVLConfigObject& Object) {
  TCVLPrivilegedSchemaObject::AddDependenciesToObject(Object);
  // The reference lists are filled while the body is compiled, so this must come before they are
  // searched.
  CompileDefinition();
  // Functions and procedures are kept in separate selections, so the kind of Object decides which
  // one is searched. The false argument makes a miss return null, which simply means no call.
  const bool calls = (dynamic_cast<TCVLFunction*>(&Object) != nullptr &&
                      FReferencedFunctions->FindByID(Object.GetID(), false) != nullptr) ||
                     (dynamic_cast<TCVLProcedure*>(&Object) != nullptr &&
                      FReferencedProcedures->FindByID(Object.GetID(), false) != nullptr);
  const bool usesModule =
      dynamic_cast<TCVLModule*>(&Object) != nullptr && SameString(Object.GetName(), FModuleName);
  // The entry goes into the used object's list: if procedure P calls function F,
  // P.AddDependenciesToObject(F) adds P to the dependencies of F.
  if (calls || usesModule) Object.GetDependencies().Add(this);
}

void TCVLRoutine::RenameDependenciesToObject(TCVLConfigObject& Object, const std::u16string& NewName) {
  TCVLPrivilegedSchemaObject::RenameDependenciesToObject(Object, NewName);
  CompileDefinition();
  const auto calledOrSelf = [&](TCVLSelectedConfigObjects& Referenced) {
    // The routine itself counts as well, because its recursive calls are missing from the
    // reference lists but its text must still follow the new name.
    return &Object == this || Referenced.FindByID(Object.GetID(), false) != nullptr;
  };
  if (dynamic_cast<TCVLFunction*>(&Object) != nullptr && calledOrSelf(*FReferencedFunctions)) {
    // Object must still carry its old name here, since GetName() supplies the symbol to replace.
    // Renaming F to G changes the function references F in this body to G; a procedure reference
    // needs ttPROCREF instead.
    FDefinition->RenameSymbols(ttFUNCREF, Object.GetName(), NewName);
    SetModified(true);
  } else if (dynamic_cast<TCVLProcedure*>(&Object) != nullptr && calledOrSelf(*FReferencedProcedures)) {
    FDefinition->RenameSymbols(ttPROCREF, Object.GetName(), NewName);
    SetModified(true);
  } else if (dynamic_cast<TCVLModule*>(&Object) != nullptr && SameString(Object.GetName(), FModuleName)) {
    // Only the stored name changes; a cached FModule still points to the same module object, so it
    // need not be looked up again.
    FModuleName = NewName;
    SetModified(true);
  }
}

// ---- Procedures and functions ----

TCVLProcedure::TCVLProcedure(TCVLConfigRoot* OwnerConfig, TCVLUser* OwnerUser, TCVLCatalogRoot* OwnerCatalog)
    : TCVLRoutine(OwnerConfig, OwnerUser, OwnerCatalog) {
  // Called here and not in TCVLRoutine, because only now does the virtual CreateDefinition reach
  // this class's version.
  SetupDefinition();
}

std::u16string TCVLProcedure::GetTypeName() const {
  return u"procedure";
}

std::unique_ptr<TCVLUserRoutine> TCVLProcedure::CreateDefinition() {
  return std::make_unique<TCVLProcedureRoutine>(this);
}

TCVLFunction::TCVLFunction(TCVLConfigRoot* OwnerConfig, TCVLUser* OwnerUser, TCVLCatalogRoot* OwnerCatalog)
    : TCVLRoutine(OwnerConfig, OwnerUser, OwnerCatalog) {
  SetupDefinition();
  // The result gets the same type and name that BuildResultParam assigns, so a function has a
  // proper result parameter even before a statement is built into it.
  GetResultParam().SetParamType(kParamResult);
  GetResultParam().SetName(u"Result");
}

std::u16string TCVLFunction::GetTypeName() const {
  return u"function";
}

std::unique_ptr<TCVLUserRoutine> TCVLFunction::CreateDefinition() {
  return std::make_unique<TCVLFunctionRoutine>(this);
}

}  // namespace cvl
