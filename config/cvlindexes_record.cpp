// Indexes: the full and reduced records, copying and comparing.
#include "config/cvlindexes.h"
#include "foundation/cvlcastcache.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlstring.h"

namespace cvl {

// Writes, reads, copies and compares the state of an index. Save and Load must keep the same
// order: base record, type, columns, then either the owning constraint's ID or the text settings,
// with the catalog version choosing between generator name and ID. The reduced form that Save
// writes for CRCOnly leaves out this class's IDs and the generator. Cached pointers are not
// stored, so Load and Assign clear them and the getters resolve them again.
void TCVLIndex::Save(TCVLMemoryStream& Stream, bool CRCOnly) {
  TCVLCatalogObject::Save(Stream, CRCOnly);
  Stream.WriteInteger(FIndexType);
  FIndexColumns->Save(Stream, CRCOnly);
  if (CRCOnly) {
    if (FIndexType == kIndexTypeText) Stream.WriteInteger(FTextWordLength);
    return;
  }
  if (FIndexType >= kIndexTypePrimaryKey && FIndexType <= kIndexTypeUnique)
    Stream.WriteInteger(FOwnerConstraintID);
  if (FIndexType != kIndexTypeText) return;
  Stream.WriteInteger(FTextWordLength);
  Stream.WriteInteger(FTextFilterTypeColumnID);
  if (WordGeneratorByName())
    Stream.WriteString(FWordGeneratorName, 0, false, 0);
  else
    Stream.WriteInteger(FWordGeneratorID);
}

void TCVLIndex::Load(TCVLMemoryStream& Stream) {
  TCVLCatalogObject::Load(Stream);
  const int32_t indexType = ReadCheckedInteger(Stream);
  // Checked before it is stored, because the type decides which fields are read next. A wrong
  // value would make the rest of the record be read out of step.
  if (indexType < kIndexTypeOrdinary || indexType > kIndexTypeText) DamagedRecordError();
  FIndexType = indexType;
  FIndexColumns->Load(Stream);
  // Records of ordinary and text indexes hold no constraint ID, so an object that is loaded again
  // must not keep its old one.
  FOwnerConstraintID = 0;
  if (FIndexType >= kIndexTypePrimaryKey && FIndexType <= kIndexTypeUnique)
    FOwnerConstraintID = ReadCheckedInteger(Stream);
  if (FIndexType == kIndexTypeText) {
    FTextWordLength = ReadCheckedInteger(Stream);
    FTextFilterTypeColumnID = ReadCheckedInteger(Stream);
    // Must take the same branch as Save did, so the version has to be known before the index is
    // loaded.
    if (WordGeneratorByName())
      FWordGeneratorName = ReadCheckedString(Stream);
    else
      FWordGeneratorID = ReadCheckedInteger(Stream);
    // The key of a text index follows its word length.
    FIndexColumns->SetupKeyInformation();
  }
  FTextFilterTypeColumn = nullptr;
  FWordGenerator = nullptr;
}

void TCVLIndex::Assign(TCVLConfigObject& FromObject, bool CopyReferences) {
  TCVLCatalogObject::Assign(FromObject, CopyReferences);
  auto* from = ClassCast<TCVLIndex>(&FromObject);
  if (from == nullptr || from == this) return;
  FIndexType = from->FIndexType;
  FIndexColumns->Assign(*from->FIndexColumns, CopyReferences);
  FOwnerConstraintID = from->FOwnerConstraintID;
  FTextWordLength = from->FTextWordLength;
  FTextFilterTypeColumnID = from->FTextFilterTypeColumnID;
  FWordGeneratorID = from->FWordGeneratorID;
  FWordGeneratorName = from->FWordGeneratorName;
  // The source's pointers may refer to objects of another table or catalog. Only the IDs and the
  // name are copied, and they are looked up again from this index's own surroundings.
  FTextFilterTypeColumn = nullptr;
  FWordGenerator = nullptr;
  SetModified(true);
}

// With CompareID the stored IDs must match as well. Without it, indexes from different tables can
// be equal although their objects are numbered differently.
bool TCVLIndex::Compare(TCVLConfigObject& ObjectToCompare, bool CompareID) {
  if (!TCVLCatalogObject::Compare(ObjectToCompare, CompareID)) return false;
  auto* other = dynamic_cast<TCVLIndex*>(&ObjectToCompare);
  if (other == nullptr || FIndexType != other->FIndexType ||
      !FIndexColumns->Compare(*other->FIndexColumns, CompareID))
    return false;
  if (CompareID && (FOwnerConstraintID != other->FOwnerConstraintID ||
                    FTextFilterTypeColumnID != other->FTextFilterTypeColumnID ||
                    FWordGeneratorID != other->FWordGeneratorID))
    return false;
  if (FTextWordLength != other->FTextWordLength || !SameString(FWordGeneratorName, other->FWordGeneratorName))
    return false;
  // Here the filter type columns are compared by name: IDs 3 and 7 match if both columns are
  // called "Kind". The names are compared only when both columns can be found.
  if (!CompareID && FTextFilterTypeColumnID != 0 && other->FTextFilterTypeColumnID != 0) {
    const TCVLColumn* mine = GetTextFilterTypeColumn();
    const TCVLColumn* theirs = other->GetTextFilterTypeColumn();
    if (mine != nullptr && theirs != nullptr && !SameString(mine->GetName(), theirs->GetName())) return false;
  }
  return true;
}

}  // namespace cvl
