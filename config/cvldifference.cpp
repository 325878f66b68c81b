// Differences: matching the target objects to the source objects and
// collecting creations, alterations and drops with their SQL text.
#include "config/cvldifference.h"

#include <memory>

namespace cvl {

namespace {

/// The first member of Selection that is Same as Object.
TCVLConfigObject* FindSame(const TCVLSelectedConfigObjects& Selection, const TCVLConfigObject& Object) {
  // This scan is linear, and Build runs it for the visible objects of both sides, so the cost
  // grows with the product of the two counts.
  for (int32_t i = 0; i < Selection.GetCount(); ++i) {
    TCVLConfigObject* member = Selection.GetConfigObject(i);
    if (member->Same(Object)) return member;
  }
  return nullptr;
}

}  // namespace

TCVLConfigObjectsDifference::TCVLConfigObjectsDifference(TCVLConfigRoot* OwnerConfig)
    : TCVLSelectedConfigObjects(OwnerConfig), FNewObjects(OwnerConfig) {}

TCVLConfigObjectsDifference::~TCVLConfigObjectsDifference() {
  FreeNewObjects();
}

void TCVLConfigObjectsDifference::FreeNewObjects() noexcept {
  // The copies are owned through this list alone. SetCount(0) then drops the dead pointers, so the
  // destructor running after Clear deletes nothing twice.
  for (int32_t i = FNewObjects.GetCount() - 1; i >= 0; --i) delete FNewObjects.GetConfigObject(i);
  FNewObjects.SetCount(0);
}

void TCVLConfigObjectsDifference::Clear() {
  // The base list holds the same pointers as FNewObjects, so it is emptied before the copies are
  // deleted.
  TCVLSelectedConfigObjects::Clear();
  FreeNewObjects();
}

std::u16string TCVLConfigObjectsDifference::GetTableName() const {
  return u"ConfigDifference";
}

void TCVLConfigObjectsDifference::Build(TCVLSelectedConfigObjects& SourceObjects,
                                        TCVLSelectedConfigObjects& TargetObjects,
                                        char16_t StatementTerminator) {
  Clear();
  // Both sides must be built before matching starts, since the first loop searches the source and
  // the second the target.
  SourceObjects.Build();
  TargetObjects.Build();
  for (int32_t i = 0; i < TargetObjects.GetCount(); ++i) {
    TCVLConfigObject* target = TargetObjects.GetConfigObject(i);
    if (target->GetHidden()) continue;
    if (TCVLConfigObject* source = FindSame(SourceObjects, *target)) {
      // The text is stored on the source object. An empty text means nothing differs, and the
      // object is left out.
      source->BuildAlterSQL(TCVLConfigChangeKind::ckAlter, target, StatementTerminator);
      if (!source->GetAlterSQL().empty()) Add(source);
      continue;
    }
    // The unique_ptr frees the copy if Add throws. After release, a failure in Assign or
    // BuildAlterSQL leaves the copy to FNewObjects, which the next Clear or the destructor frees.
    std::unique_ptr<TCVLConfigObject> copy(TargetObjects.CopyObject(*target));
    if (!copy) continue;
    FNewObjects.Add(copy.get());
    TCVLConfigObject* created = copy.release();
    created->Assign(*target, false);
    created->BuildAlterSQL(TCVLConfigChangeKind::ckCreate, nullptr, StatementTerminator);
    Add(created);
  }
  // With B and C gone from a source of A, B, C, the backward walk drops C first, then B, which C
  // may depend on.
  for (int32_t i = SourceObjects.GetCount() - 1; i >= 0; --i) {
    TCVLConfigObject* source = SourceObjects.GetConfigObject(i);
    if (source->GetHidden() || FindSame(TargetObjects, *source)) continue;
    source->BuildAlterSQL(TCVLConfigChangeKind::ckDrop, nullptr, StatementTerminator);
    Add(source);
  }
}

TCVLDependencies::TCVLDependencies(TCVLConfigRoot* OwnerConfig) : TCVLConfigObjects(OwnerConfig, false) {}

std::u16string TCVLDependencies::GetTableName() const {
  return u"Dependencies";
}

const TCVLInformationTableStructure& TCVLDependencies::GetTableStructure() {
  using namespace infocolumns;
  static const TCVLInformationTableStructure structure{
      u"Dependencies",
      {VarChar(u"ParentName", 40), VarChar(u"ParentType", 15), VarChar(u"Name", 40), VarChar(u"Type", 15),
       VarChar(u"DependentParentName", 40), VarChar(u"DependentParentType", 15),
       VarChar(u"DependentName", 40), VarChar(u"DependentType", 40)},
      {1, 2, 3, 4, 5, 6, 7, 8}};
  return structure;
}

}  // namespace cvl
