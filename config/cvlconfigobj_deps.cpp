// The configuration object's dependencies: the list of objects that
// reference it, built lazily (sorted by identifier, without repeats) and
// guarded against re-entrance, and the questions and checks asked of it.
#include "config/cvlconfigobj.h"

namespace cvl {

// Dropping the flag together with the entries makes the next UpdateDependencies collect the list
// afresh.
void TCVLConfigObject::ResetReferences() {
  if (FDependencies && FDependencies->GetCount() > 0) FDependencies->Clear();
  FDependenciesSet = false;
}

// Reads the list as it stands without building it, so false can also mean that nothing has been
// collected yet; callers here run UpdateDependencies first.
bool TCVLConfigObject::GetHasDependencies() {
  return FDependencies && FDependencies->GetCount() > 0;
}

TCVLSelectedConfigObjects& TCVLConfigObject::GetDependencies() {
  if (!FDependencies) FDependencies = std::make_unique<TCVLSelectedConfigObjects>(FConfig);
  return *FDependencies;
}

void TCVLConfigObject::SetDependencies() {}

void TCVLConfigObject::RenameDependencies(const std::u16string& /*NewName*/) {}

void TCVLConfigObject::ResetDependencies(int32_t /*NewID*/) {}

void TCVLConfigObject::DeleteDependencies() {}

TCVLConfigObject* TCVLConfigObject::GetDependencyParentObject() {
  return this;
}

void TCVLConfigObject::AddDependenciesToObject(TCVLConfigObject& /*Object*/) {}

void TCVLConfigObject::ResetDependenciesToObject(TCVLConfigObject& /*Object*/, int32_t /*NewID*/) {}

void TCVLConfigObject::RenameDependenciesToObject(TCVLConfigObject& /*Object*/,
                                                  const std::u16string& /*NewName*/) {}

void TCVLConfigObject::DeleteDependenciesToObject(TCVLConfigObject& /*Object*/) {}

bool TCVLConfigObject::IsDependentObject(const TCVLConfigObject* Object) {
  if (Object == this) return true;
  TCVLConfigObject* parent = GetDependencyParentObject();
  return Object == parent && parent != this;
}

void TCVLConfigObject::AddObjects(TCVLSelectedConfigObjects& Selection) {
  if (FHidden) return;
  // DependencyExists with OrderedOnly set skips dependents whose order is not 0, so an object
  // added here starts out as one that counts.
  FDependencyOrder = 0;
  Selection.Add(this);
}

void TCVLConfigObject::UpdateDependencies() {
  // A nested call during collection returns at once and leaves the caller with whatever the list
  // holds so far.
  if (FDependenciesSet || FProcessingDependencies) return;
  TCVLFlagGuard guard(FProcessingDependencies);
  SetDependencies();
  if (GetHasDependencies()) {
    FDependencies->SortByID();
    FDependencies->RemoveDuplicates();
  }
  // Set last: if SetDependencies throws, the flag stays false and the next call tries again.
  FDependenciesSet = true;
}

void TCVLConfigObject::CheckDependencies(const std::u16string& OperationName) {
  UpdateDependencies();
  // Only the first entry is named in the error, even when several objects hold references.
  if (GetHasDependencies()) DependencyError(*FDependencies->GetConfigObject(0), OperationName);
}

void TCVLConfigObject::AlterDependencies(const std::u16string& NewName) {
  if (FProcessingDependencies) return;
  TCVLFlagGuard guard(FProcessingDependencies);
  RenameDependencies(NewName);
}

void TCVLConfigObject::DropDependencies() {
  if (FProcessingDependencies) return;
  TCVLFlagGuard guard(FProcessingDependencies);
  DeleteDependencies();
  // The collected list no longer counts as current, so the next UpdateDependencies runs
  // SetDependencies again.
  FDependenciesSet = false;
}

bool TCVLConfigObject::DependencyExists(const TCVLConfigObject* SourceObject, bool OrderedOnly) {
  UpdateDependencies();
  // Being asked again while already processing means the search has come back round to this
  // object; answering false ends the recursion on circular references.
  if (FProcessingDependencies || !GetHasDependencies()) return false;
  TCVLFlagGuard guard(FProcessingDependencies);
  for (int32_t i = 0; i < FDependencies->GetCount(); ++i) {
    TCVLConfigObject* dependent = FDependencies->GetConfigObject(i);
    if (OrderedOnly && dependent->GetDependencyOrder() != 0) continue;
    if (dependent->IsDependentObject(SourceObject)) return true;
  }
  return false;
}

bool TCVLConfigObject::GetHasMutualDependencies() {
  UpdateDependencies();
  if (!GetHasDependencies()) return false;
  for (int32_t i = 0; i < FDependencies->GetCount(); ++i) {
    // The question is turned round: for each dependent, its dependency parent is asked whether
    // this object is among its own dependents. If A is referenced by B and B by A, the result is
    // true.
    if (FDependencies->GetConfigObject(i)->GetDependencyParentObject()->DependencyExists(this, false))
      return true;
  }
  return false;
}

}  // namespace cvl
