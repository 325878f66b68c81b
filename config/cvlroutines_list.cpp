// The routine lists of a schema, the combined routine list, the routine
// selections and the privilege lists of routines, with their information
// tables.
#include "config/cvlroutines.h"
#include "config/internal/cvltablelists.h"
#include "foundation/cvlguard.h"

namespace cvl {

namespace {

// A routine that would take lock slot 0 has no lock space of its own: it is
// refused rather than locked through another object's bytes.
void CheckLockSlot(const TCVLConfigObjects& List, const TCVLConfigObject* Object) {
  const auto* routine = dynamic_cast<const TCVLRoutine*>(Object);
  if (routine != nullptr && routine->GetLockSlot() == 0 && !routine->GetTemporary() &&
      !routine->GetTemporaryForSession())
    List.TooManyObjectsError();
}

// The lists of the schema that holds List (null while detached).
TCVLSchemaLists* SchemaOf(const TCVLConfigObjects& List) {
  return dynamic_cast<TCVLSchemaLists*>(List.GetParent());
}

// The list's own duplicate check, then the other routine list's (guarded
// by Checking so that the other list's check does not come back).
void CheckBothLists(const TCVLConfigObjects& List, const TCVLConfigObject& NewObject, bool& Checking,
                    TCVLConfigObjects& (TCVLSchemaLists::*OtherList)() const) {
  List.TCVLConfigObjects::CheckForDuplicateObject(NewObject);
  TCVLSchemaLists* schema = SchemaOf(List);
  if (Checking || schema == nullptr) return;
  Checking = true;
  TCVLScopeExit undoOnExit([&] { Checking = false; });
  (schema->*OtherList)().CheckForDuplicateObject(NewObject);
}

void RoutinesChanged(const TCVLConfigObjects& List) {
  if (TCVLSchemaLists* schema = SchemaOf(List)) schema->RoutinesChanged();
}

}  // namespace

// ---- Procedures ----

std::u16string TCVLProcedures::GetTypeName() const {
  return u"procedure";
}

int32_t TCVLProcedures::MaximumObjectsAllowed() const {
  return kMaxLockSlots;
}

TCVLConfigObject* TCVLProcedures::CreateObject(TCVLUser* OwnerUser) {
  return new TCVLProcedure(GetConfig(), OwnerUser, GetCatalog());
}

void TCVLProcedures::CheckForDuplicateObject(const TCVLConfigObject& NewObject) const {
  CheckBothLists(*this, NewObject, FCheckingDuplicates, &TCVLSchemaLists::GetFunctionList);
}

void TCVLProcedures::CheckRename(const TCVLConfigObject& ObjectToRename,
                                 const std::u16string& NewName) const {
  // No routine takes a name that a routine of the other kind carries.
  TCVLPrivilegedCatalogObjects::CheckRename(ObjectToRename, NewName);
  tablelists::CheckRenameInSchemaLists<TCVLSchemaLists>(*this, ObjectToRename, NewName,
                                                        {&TCVLSchemaLists::GetFunctionList});
}

void TCVLProcedures::Add(TCVLConfigObject* NewObject) {
  CheckLockSlot(*this, NewObject);
  TCVLPrivilegedCatalogObjects::Add(NewObject);
}

void TCVLProcedures::Insert(int32_t InsertPos, TCVLConfigObject* NewObject) {
  CheckLockSlot(*this, NewObject);
  TCVLPrivilegedCatalogObjects::Insert(InsertPos, NewObject);
}

void TCVLProcedures::ObjectsChanged() {
  RoutinesChanged(*this);
}

std::u16string TCVLProcedures::GetTableName() const {
  return std::u16string(GetTableStructure().TableName);
}

TCVLProcedure* TCVLProcedures::GetProcedure(int32_t Index) const {
  return GetObject(Index);
}

const TCVLInformationTableStructure& TCVLProcedures::GetTableStructure() {
  return ProceduresTableStructure();
}

// ---- Functions ----

std::u16string TCVLFunctions::GetTypeName() const {
  return u"function";
}

int32_t TCVLFunctions::MaximumObjectsAllowed() const {
  return kMaxLockSlots;
}

TCVLConfigObject* TCVLFunctions::CreateObject(TCVLUser* OwnerUser) {
  return new TCVLFunction(GetConfig(), OwnerUser, GetCatalog());
}

void TCVLFunctions::CheckForDuplicateObject(const TCVLConfigObject& NewObject) const {
  CheckBothLists(*this, NewObject, FCheckingDuplicates, &TCVLSchemaLists::GetProcedureList);
}

void TCVLFunctions::CheckRename(const TCVLConfigObject& ObjectToRename, const std::u16string& NewName) const {
  // No routine takes a name that a routine of the other kind carries.
  TCVLPrivilegedCatalogObjects::CheckRename(ObjectToRename, NewName);
  tablelists::CheckRenameInSchemaLists<TCVLSchemaLists>(*this, ObjectToRename, NewName,
                                                        {&TCVLSchemaLists::GetProcedureList});
}

void TCVLFunctions::Add(TCVLConfigObject* NewObject) {
  CheckLockSlot(*this, NewObject);
  TCVLPrivilegedCatalogObjects::Add(NewObject);
}

void TCVLFunctions::Insert(int32_t InsertPos, TCVLConfigObject* NewObject) {
  CheckLockSlot(*this, NewObject);
  TCVLPrivilegedCatalogObjects::Insert(InsertPos, NewObject);
}

void TCVLFunctions::ObjectsChanged() {
  RoutinesChanged(*this);
}

std::u16string TCVLFunctions::GetTableName() const {
  return std::u16string(GetTableStructure().TableName);
}

TCVLFunction* TCVLFunctions::GetFunction(int32_t Index) const {
  return GetObject(Index);
}

const TCVLInformationTableStructure& TCVLFunctions::GetTableStructure() {
  return FunctionsTableStructure();
}

// ---- The combined list ----

int32_t RoutineCompareLockSlot(const TCVLRoutine* Item1, const TCVLRoutine* Item2) {
  const int32_t slot1 = Item1->GetLockSlot();
  const int32_t slot2 = Item2->GetLockSlot();
  return slot1 > slot2 ? 1 : slot1 < slot2 ? -1 : 0;
}

TCVLRoutines::TCVLRoutines(TCVLConfigRoot* OwnerConfig, TCVLCatalogRoot* OwnerCatalog)
    : TCVLPrivilegedObjectsOf(OwnerConfig, OwnerCatalog, false) {}

std::u16string TCVLRoutines::GetTypeName() const {
  return u"routine";
}

int32_t TCVLRoutines::MaximumObjectsAllowed() const {
  return kMaxLockSlots;
}

void TCVLRoutines::SetModified(bool /*Value*/) {}

TCVLRoutine* TCVLRoutines::GetRoutine(int32_t Index) const {
  return GetObject(Index);
}

// ---- Selections and privileges ----

TCVLProcedure* TCVLSelectedProcedures::GetProcedure(int32_t Index) const {
  return GetObject(Index);
}

TCVLFunction* TCVLSelectedFunctions::GetFunction(int32_t Index) const {
  return GetObject(Index);
}

std::u16string TCVLProcedurePrivileges::GetTableName() const {
  return std::u16string(GetTableStructure().TableName);
}

const TCVLInformationTableStructure& TCVLProcedurePrivileges::GetTableStructure() {
  return ProcedurePrivilegesTableStructure();
}

std::u16string TCVLFunctionPrivileges::GetTableName() const {
  return std::u16string(GetTableStructure().TableName);
}

const TCVLInformationTableStructure& TCVLFunctionPrivileges::GetTableStructure() {
  return FunctionPrivilegesTableStructure();
}

}  // namespace cvl
