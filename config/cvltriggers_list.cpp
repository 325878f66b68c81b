// Triggers: the trigger list, its twelve selections and the structures of
// the Triggers and TriggerColumns information tables.
#include "config/cvldatatypes.h"
#include "config/cvltriggers.h"
#include "foundation/cvltype.h"

namespace cvl {

// The members belong to the TCVLTriggers list, and a trigger of type All is in four selections at
// once, so a selection must not free them.
TCVLReferencedTriggers::TCVLReferencedTriggers(TCVLConfigRoot* OwnerConfig, TCVLCatalogRoot* OwnerCatalog)
    : TCVLConfigObjectsOf(OwnerConfig, OwnerCatalog, false) {}

TCVLTrigger* TCVLReferencedTriggers::GetTrigger(int32_t Index) const {
  return GetObject(Index);
}

TCVLTriggers::TCVLTriggers(TCVLConfigRoot* OwnerConfig, TCVLCatalogRoot* OwnerCatalog)
    : TCVLConfigObjectsOf(OwnerConfig, OwnerCatalog) {}

// The selections point into the list: they go first.
TCVLTriggers::~TCVLTriggers() {
  for (auto& selection : FSelections) selection.reset();
}

std::u16string TCVLTriggers::GetTypeName() const {
  return u"trigger";
}

TCVLConfigObject* TCVLTriggers::CreateObject() {
  return new TCVLTrigger(GetConfig(), GetCatalog());
}

std::u16string TCVLTriggers::GetTableName() const {
  return std::u16string(GetTableStructure().TableName);
}

TCVLTrigger* TCVLTriggers::GetTrigger(int32_t Index) const {
  return GetObject(Index);
}

void TCVLTriggers::ObjectsChanged() {
  // The selections are rebuilt from the whole list rather than patched, which keeps their order
  // equal to the list's after inserts and moves.
  SetupTriggerInformation();
}

TCVLReferencedTriggers& TCVLTriggers::GetSelection(int32_t ActionTime, TCVLTriggerOperation Operation) {
  // Each action time takes four consecutive slots, one per operation. After (2) with toDelete (2)
  // gives (2 - 1) * 4 + 2 = 6, and Error with toLoad gives 11, the last slot. ActionTime must lie
  // between Before and Error, since the index isn't checked here: Instead Of would give 12.
  const int32_t index = (ActionTime - kTriggerBefore) * 4 + static_cast<int32_t>(Operation);
  std::unique_ptr<TCVLReferencedTriggers>& slot = FSelections[index];
  if (!slot) {
    slot = std::make_unique<TCVLReferencedTriggers>(GetConfig(), GetCatalog());
    slot->SetParent(this);
  }
  return *slot;
}

void TCVLTriggers::SetupTriggerInformation() {
  // Selections are emptied in place, not destroyed, so references handed out by GetSelection
  // remain valid across a rebuild. Slots not yet used stay null.
  for (auto& selection : FSelections)
    if (selection) selection->Clear();
  for (int32_t i = 0; i < GetCount(); ++i) {
    // The enabled flag isn't looked at, so disabled triggers are selected too and whoever runs a
    // selection has to test it.
    TCVLTrigger* trigger = GetTrigger(i);
    const int32_t time = trigger->GetActionTime();
    // This also skips a trigger whose action time is still 0, its initial value, and keeps the
    // index in GetSelection within range.
    if (time < kTriggerBefore || time > kTriggerError) continue;  // Instead Of runs from no selection
    switch (trigger->GetActionType()) {
      case kTriggerInsert:
        GetSelection(time, Op::toInsert).Add(trigger);
        break;
      case kTriggerUpdate:
        GetSelection(time, Op::toUpdate).Add(trigger);
        break;
      case kTriggerDelete:
        GetSelection(time, Op::toDelete).Add(trigger);
        break;
      case kTriggerAll:
        // All includes loading: a Before trigger of this type enters slots 0 to 3.
        for (const Op operation : {Op::toInsert, Op::toUpdate, Op::toDelete, Op::toLoad})
          GetSelection(time, operation).Add(trigger);
        break;
      case kTriggerLoadUpdate:
        GetSelection(time, Op::toLoad).Add(trigger);
        break;
      // An action type that is still 0 puts the trigger in no selection.
      default:
        break;
    }
  }
}

const TCVLInformationTableStructure& TCVLTriggers::GetTableStructure() {
  // Built once, on the first call, and kept until the program ends, so callers may hold the
  // reference.
  static const TCVLInformationTableStructure structure{
      u"Triggers",
      {
          {u"TableName", kTypeChar, kSubTypeNone, 40, 0, true},
          {u"Name", kTypeChar, kSubTypeNone, 40, 0, true},
          {u"Description", kTypeBlob, kSubTypeCLOB, 0, 0, false},
          {u"ActionTime", kTypeChar, kSubTypeNone, 15, 0, true},
          {u"ActionType", kTypeChar, kSubTypeNone, 15, 0, true},
          {u"Condition", kTypeBlob, kSubTypeCLOB, 0, 0, false},
          {u"Definition", kTypeBlob, kSubTypeCLOB, 0, 0, false},
          {u"Enabled", kTypeBoolean, 0, 0, 0, false},
          {u"OrdinalPos", kTypeInteger, 0, 0, 0, false},
          {u"CreateSQL", kTypeBlob, kSubTypeCLOB, 0, 0, true},
          {u"DropSQL", kTypeBlob, kSubTypeCLOB, 0, 0, true},
      },
      {1, 2}};
  return structure;
}

const TCVLInformationTableStructure& TCVLTriggerColumns::GetTableStructure() {
  static const TCVLInformationTableStructure structure{
      u"TriggerColumns",
      {
          {u"TableName", kTypeChar, kSubTypeNone, 40, 0, true},
          {u"TriggerName", kTypeChar, kSubTypeNone, 40, 0, true},
          {u"ColumnName", kTypeChar, kSubTypeNone, 40, 0, true},
          {u"OrdinalPos", kTypeInteger, 0, 0, 0, false},
      },
      {1, 2, 3}};
  return structure;
}

}  // namespace cvl
