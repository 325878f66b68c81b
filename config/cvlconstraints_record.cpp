// Constraints: records, copying, comparing, pairing and the alter state.
#include "config/cvlconstraints.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlstring.h"

namespace cvl {

namespace {

// Catalogs from this version on keep each constraint's error code and
// message.
const Currency kErrorMessageVersion = Currency::FromRaw(20400);

// Two missing lists count as equal and one missing list as a difference, so callers need no null
// tests of their own.
bool SameList(TCVLConfigObjects* A, TCVLConfigObjects* B, bool CompareID) {
  if (A == nullptr || B == nullptr) return A == B;
  return A->Compare(*B, CompareID);
}

}  // namespace

// Load reads the fields back in exactly this order, so both must change together. The type goes
// first because it decides what follows, and the parts of that type must exist, as they are used
// without a test.
void TCVLConstraint::Save(TCVLMemoryStream& Stream, bool CRCOnly) {
  TCVLCatalogObject::Save(Stream, CRCOnly);
  Stream.WriteInteger(FConstraintType);
  if (KeyType()) {
    FConstraintColumns->Save(Stream, CRCOnly);
    Stream.WriteInteger(FEnforcingIndexID);
    FSourceConstraints->Save(Stream, CRCOnly);
  } else if (FConstraintType == kConstraintTypeForeignKey) {
    FConstraintColumns->Save(Stream, CRCOnly);
    Stream.WriteInteger(FEnforcingIndexID);
    Stream.WriteInteger(FTargetTableID);
    FTargetTableColumns->Save(Stream, CRCOnly);
    Stream.WriteInteger(FTargetTableConstraintID);
    Stream.WriteInteger(FUpdateAction);
    Stream.WriteInteger(FDeleteAction);
  } else if (FConstraintType == kConstraintTypeCheck) {
    FCheckExpr->Save(Stream);
  }
  // Written for each type, whereas Load reads these two only from catalogs of kErrorMessageVersion
  // or later.
  Stream.WriteInteger(FErrorCode);
  Stream.WriteString(FErrorMessage, 0, false, 0);
}

void TCVLConstraint::Load(TCVLMemoryStream& Stream) {
  TCVLCatalogObject::Load(Stream);
  FConstraintType = ReadCheckedInteger(Stream);
  // Freeing comes before creating and both depend on the type just read, so the reads below find
  // the parts they need.
  FreePartsOfOtherTypes();
  CreateParts();
  // Clears what the new type may not read. Loading a check constraint over a foreign key with
  // target table 12 leaves 0 here instead of the old 12.
  FEnforcingIndexID = FTargetTableID = FTargetTableConstraintID = 0;
  FUpdateAction = FDeleteAction = kActionNoAction;
  if (KeyType()) {
    FConstraintColumns->Load(Stream);
    FEnforcingIndexID = ReadCheckedInteger(Stream);
    FSourceConstraints->Load(Stream);
  } else if (FConstraintType == kConstraintTypeForeignKey) {
    FConstraintColumns->Load(Stream);
    FEnforcingIndexID = ReadCheckedInteger(Stream);
    FTargetTableID = ReadCheckedInteger(Stream);
    FTargetTableColumns->Load(Stream);
    FTargetTableConstraintID = ReadCheckedInteger(Stream);
    FUpdateAction = ReadCheckedInteger(Stream);
    FDeleteAction = ReadCheckedInteger(Stream);
  } else if (FConstraintType == kConstraintTypeCheck) {
    FCheckExpr->SetExpression(ReadCheckedString(Stream));
  }
  // An older catalog has no such fields; reading them would consume the data that comes next, so
  // the defaults stand.
  FErrorCode = 0;
  FErrorMessage.clear();
  if (GetConfigVersion() >= kErrorMessageVersion) {
    FErrorCode = ReadCheckedInteger(Stream);
    FErrorMessage = ReadCheckedString(Stream);
  }
  // These pointers belong to the IDs held before the load; clearing them makes the getters search
  // again with the new IDs.
  FEnforcingIndex = nullptr;
  FTargetTable = nullptr;
  FTargetTableConstraint = nullptr;
}

void TCVLConstraint::Assign(TCVLConfigObject& FromObject, bool CopyReferences) {
  TCVLCatalogObject::Assign(FromObject, CopyReferences);
  auto* from = dynamic_cast<TCVLConstraint*>(&FromObject);
  // An object of another class contributes only what the base copies, and assigning a constraint
  // to itself must not run on into the part handling.
  if (from == nullptr || from == this) return;
  FConstraintType = from->FConstraintType;
  FreePartsOfOtherTypes();
  CreateParts();
  // A part that exists here is taken to exist in the source too, since both now have the same
  // type; the source's pointer is not tested.
  if (FConstraintColumns) FConstraintColumns->Assign(*from->FConstraintColumns, CopyReferences);
  FEnforcingIndexID = from->FEnforcingIndexID;
  if (FSourceConstraints) FSourceConstraints->Assign(*from->FSourceConstraints, CopyReferences);
  // Target IDs are kept for foreign keys only; other types get 0 even if the source still holds a
  // leftover value.
  FTargetTableID = FConstraintType == kConstraintTypeForeignKey ? from->FTargetTableID : 0;
  if (FTargetTableColumns) FTargetTableColumns->Assign(*from->FTargetTableColumns, CopyReferences);
  FTargetTableConstraintID =
      FConstraintType == kConstraintTypeForeignKey ? from->FTargetTableConstraintID : 0;
  FUpdateAction = from->FUpdateAction;
  FDeleteAction = from->FDeleteAction;
  if (FCheckExpr) FCheckExpr->Assign(*from->FCheckExpr, CopyReferences);
  FErrorCode = from->FErrorCode;
  FErrorMessage = from->FErrorMessage;
  // The source's pointers may lead to another table's objects, so they are not copied; the getters
  // resolve the IDs through this constraint's own table.
  FEnforcingIndex = nullptr;
  FTargetTable = nullptr;
  FTargetTableConstraint = nullptr;
  SetModified(true);
}

// With CompareID the references must match by ID. Without it they are compared by name, so that
// constraints from different catalogs can be equal although their IDs differ.
bool TCVLConstraint::Compare(TCVLConfigObject& ObjectToCompare, bool CompareID) {
  if (!TCVLCatalogObject::Compare(ObjectToCompare, CompareID)) return false;
  auto* other = dynamic_cast<TCVLConstraint*>(&ObjectToCompare);
  if (other == nullptr || FConstraintType != other->FConstraintType || FErrorCode != other->FErrorCode ||
      !SameString(FErrorMessage, other->FErrorMessage))
    return false;
  // The source entries are left out, so two keys still compare equal when only the foreign keys
  // referring to them differ.
  if (KeyType())
    return SameList(FConstraintColumns.get(), other->FConstraintColumns.get(), CompareID) &&
           (!CompareID || FEnforcingIndexID == other->FEnforcingIndexID);
  if (FConstraintType == kConstraintTypeForeignKey) {
    if (!SameList(FConstraintColumns.get(), other->FConstraintColumns.get(), CompareID)) return false;
    if (CompareID) {
      if (FEnforcingIndexID != other->FEnforcingIndexID || FTargetTableID != other->FTargetTableID ||
          FTargetTableConstraintID != other->FTargetTableConstraintID)
        return false;
    } else {
      TCVLConstraintTable* mine = GetTargetTable();
      TCVLConstraintTable* theirs = other->GetTargetTable();
      // A target that resolves on one side only is a difference; if neither resolves, the
      // comparison goes on to the columns and actions.
      if ((mine == nullptr) != (theirs == nullptr)) return false;
      if (mine != nullptr &&
          !SameString(mine->GetTableObject().GetName(), theirs->GetTableObject().GetName()))
        return false;
    }
    return SameList(FTargetTableColumns.get(), other->FTargetTableColumns.get(), CompareID) &&
           FUpdateAction == other->FUpdateAction && FDeleteAction == other->FDeleteAction;
  }
  if (FConstraintType == kConstraintTypeCheck) return FCheckExpr->Compare(*other->FCheckExpr);
  return true;
}

// Pairs constraints rather than comparing their contents. Primary keys pair whatever their names,
// as CheckForDuplicate treats two in one list as a clash; other types must agree in type and then
// pass the base test.
bool TCVLConstraint::Same(const TCVLConfigObject& ObjectToCompare) const {
  const auto* other = dynamic_cast<const TCVLConstraint*>(&ObjectToCompare);
  if (other == nullptr || other->FConstraintType != FConstraintType) return false;
  if (FConstraintType == kConstraintTypePrimaryKey) return true;
  return TCVLCatalogObject::Same(ObjectToCompare);
}

TCVLAlterStates TCVLConstraint::GetAlterState(TCVLConstraint& OldConstraint) {
  using S = TCVLAlterState;
  FAltered = true;
  TCVLAlterStates states{S::asConstraintsAltered};
  const TCVLAlterStates rebuild{S::asRebuild, S::asRebuildIndexes, S::asKeyConstraintAltered};
  if (KeyType() || FConstraintType == kConstraintTypeForeignKey) {
    // A changed column list needs the table and its indexes rebuilt. Returning at once loses
    // nothing for a foreign key, because the rebuild set already includes asKeyConstraintAltered.
    if (!SameList(FConstraintColumns.get(), OldConstraint.FConstraintColumns.get(), true))
      return states + rebuild;
  }
  // A change of target or action alone needs no rebuild: altering just the delete action gives
  // asConstraintsAltered and asKeyConstraintAltered.
  if (FConstraintType == kConstraintTypeForeignKey &&
      (FTargetTableID != OldConstraint.FTargetTableID ||
       !SameList(FTargetTableColumns.get(), OldConstraint.FTargetTableColumns.get(), true) ||
       FTargetTableConstraintID != OldConstraint.FTargetTableConstraintID ||
       FUpdateAction != OldConstraint.FUpdateAction || FDeleteAction != OldConstraint.FDeleteAction))
    states.Include(S::asKeyConstraintAltered);
  if (FConstraintType == kConstraintTypeCheck && OldConstraint.FCheckExpr &&
      !FCheckExpr->Compare(*OldConstraint.FCheckExpr))
    states.Include(S::asCheckConstraintAltered);
  return states;
}

}  // namespace cvl
