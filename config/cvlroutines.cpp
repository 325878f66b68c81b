// Procedures, functions and their parameters.
#include "config/cvlroutines.h"

#include <memory>

namespace cvl {

// ---- Parameters ----

TCVLRoutineParam::TCVLRoutineParam(TCVLConfigRoot* OwnerConfig, TCVLCatalogRoot* OwnerCatalog)
    : TCVLCatalogObject(OwnerConfig, OwnerCatalog) {}

std::u16string TCVLRoutineParam::GetTypeName() const {
  return u"parameter";
}

void TCVLRoutineParam::AssignTypeTo(TCVLExprToken& Token) const {
  Token.SetDataType(FDataType);
  Token.SetSubType(FSubType);
  Token.SetLength(FLength);
  Token.SetScale(FScale);
  Token.SetCollation(FCollation);
}

TCVLRoutineParams::TCVLRoutineParams(TCVLConfigRoot* OwnerConfig, TCVLCatalogRoot* OwnerCatalog)
    : TCVLCatalogObjects(OwnerConfig, OwnerCatalog) {}

std::u16string TCVLRoutineParams::GetTypeName() const {
  return u"parameter";
}

TCVLConfigObject* TCVLRoutineParams::CreateObject() {
  return new TCVLRoutineParam(GetConfig(), GetCatalog());
}

TCVLRoutineParam* TCVLRoutineParams::GetParam(int32_t Index) const {
  return static_cast<TCVLRoutineParam*>(GetObject(Index));
}

TCVLRoutineParam& TCVLRoutineParams::AddParam(const std::u16string& Name, int32_t DataType, int32_t SubType,
                                              int32_t Length, int32_t Scale) {
  std::unique_ptr<TCVLRoutineParam> param(static_cast<TCVLRoutineParam*>(GetNewObject()));
  param->SetName(Name);
  param->SetDataType(DataType);
  param->SetSubType(SubType);
  param->SetLength(Length);
  param->SetScale(Scale);
  Add(param.get());
  return *param.release();
}

// ---- Routines ----

TCVLRoutine::TCVLRoutine(TCVLConfigRoot* OwnerConfig, TCVLUser* OwnerUser, TCVLCatalogRoot* OwnerCatalog)
    : TCVLPrivilegedCatalogObject(OwnerConfig, OwnerUser, OwnerCatalog),
      FParams(std::make_unique<TCVLRoutineParams>(OwnerConfig, OwnerCatalog)) {
  FParams->SetParent(this);
}

TCVLRoutine::~TCVLRoutine() = default;

int32_t TCVLRoutine::GetLockSpaceOffset(TCVLLockType LockType) const {
  return RoutineLockSpace(FLockSlot, LockType).Offset;
}

int32_t TCVLRoutine::GetLockSpaceRange(TCVLLockType LockType) const {
  return RoutineLockSpace(FLockSlot, LockType).Range;
}

int32_t TCVLRoutine::GetLockIndex(TCVLLockType LockType) const {
  return RoutineLockSpace(FLockSlot, LockType).Index;
}

void TCVLRoutine::SetLockSlot(int32_t Value) {
  if (Value == FLockSlot) return;
  FLockSlot = Value;
  SetModified(true);
}

std::u16string TCVLProcedure::GetTypeName() const {
  return u"procedure";
}

TCVLFunction::TCVLFunction(TCVLConfigRoot* OwnerConfig, TCVLUser* OwnerUser, TCVLCatalogRoot* OwnerCatalog)
    : TCVLRoutine(OwnerConfig, OwnerUser, OwnerCatalog),
      FResultParam(std::make_unique<TCVLRoutineParam>(OwnerConfig, OwnerCatalog)) {
  FResultParam->SetName(u"Result");
  FResultParam->SetParent(this);
}

TCVLFunction::~TCVLFunction() = default;

std::u16string TCVLFunction::GetTypeName() const {
  return u"function";
}

// ---- Routine lists ----

int32_t TCVLRoutines::MaximumObjectsAllowed() const {
  return kMaxLockSlots;
}

namespace {

// A routine that would take lock slot 0 has no lock space of its own: it is
// refused rather than locked through another object's bytes.
bool WithoutSlot(const TCVLConfigObject* Object) {
  const auto* routine = dynamic_cast<const TCVLRoutine*>(Object);
  return routine != nullptr && routine->GetLockSlot() == 0 && !routine->GetTemporary() &&
         !routine->GetTemporaryForSession();
}

}  // namespace

void TCVLRoutines::Add(TCVLConfigObject* NewObject) {
  if (WithoutSlot(NewObject)) TooManyObjectsError();
  TCVLPrivilegedCatalogObjects::Add(NewObject);
}

void TCVLRoutines::Insert(int32_t InsertPos, TCVLConfigObject* NewObject) {
  if (WithoutSlot(NewObject)) TooManyObjectsError();
  TCVLPrivilegedCatalogObjects::Insert(InsertPos, NewObject);
}

TCVLRoutine* TCVLRoutines::GetRoutine(int32_t Index) const {
  return static_cast<TCVLRoutine*>(GetObject(Index));
}

std::u16string TCVLProcedures::GetTypeName() const {
  return u"procedure";
}

TCVLConfigObject* TCVLProcedures::CreateObject(TCVLUser* OwnerUser) {
  return new TCVLProcedure(GetConfig(), OwnerUser, GetCatalog());
}

std::u16string TCVLFunctions::GetTypeName() const {
  return u"function";
}

TCVLConfigObject* TCVLFunctions::CreateObject(TCVLUser* OwnerUser) {
  return new TCVLFunction(GetConfig(), OwnerUser, GetCatalog());
}

}  // namespace cvl
