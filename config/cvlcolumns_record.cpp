// Columns: the full and reduced records, copying and comparing.
#include "config/cvlcolumns.h"
#include "foundation/cvlcastcache.h"
#include "foundation/cvlstream.h"
#include "foundation/cvltypefunc.h"

namespace cvl {

namespace {

// Writes a column to a stream, reads it back, copies one column onto another and compares two.
// Save and Load must keep the same field order, and Load also goes by the catalog version to know
// which fields a record holds. The type fields are checked as a set against the size rules before
// Load stores them. Each of the generate, compute and default expressions has a flag that travels
// before it, and the expression is touched only when the flag is set. Save's short form for a CRC
// is a subset that Load cannot read back.
constexpr int64_t kVersion100 = 10000;  // currency values of the versions that gate fields
// The raw values carry four decimals, so 1.07 is 10700 and 2.04 is 20400.
constexpr int64_t kVersion107 = 10700;
constexpr int64_t kVersion204 = 20400;

// Whether the stored type fields are what the size rules give for the data
// type, subtype, length and scale in CharacterSet, within the bounds a
// valid column keeps: anything else is a damaged record.
bool ConsistentType(int32_t CharacterSet, int32_t DataType, int32_t SubType, int32_t Length, int32_t Size,
                    int32_t Scale) {
  // Rejected first, so that the rules below never see a type out of range.
  if (DataType < kTypeChar || DataType > kTypeDayTimeInterval) return false;
  const bool sized = DataType == kTypeChar || DataType == kTypeBytes;
  if (sized && (Length < kMinColumnLength || Length > kMaxColumnLength)) return false;
  // A blob may have length zero, and at most half of kMaxInt32, which integer division makes
  // 1073741823.
  if (DataType == kTypeBlob && (Length < 0 || Length > kMaxInt32 / 2)) return false;
  int32_t dataType = 0, subType = 0, length = 0, size = 0, scale = 0, collation = 0;
  // The order matters: each call works on the type, subtype and sizes that the calls before it
  // have settled, starting from the data type alone.
  AssignDataType(CharacterSet, DataType, dataType, subType, length, size, scale, collation);
  AssignSubType(CharacterSet, dataType, SubType, subType, length, size, scale, collation);
  // A GUID, like the types without a length of their own, skips this step, so its stored length
  // has to equal the one that the type and subtype gave.
  if ((sized || DataType == kTypeBlob) && subType != kSubTypeGUID)
    AssignLength(CharacterSet, dataType, subType, Length, length, size, true);
  AssignScale(dataType, subType, Scale, scale);
  // The collation is worked out on the way but not compared; Load passes the stored one through
  // AssignCollation instead.
  return subType == SubType && length == Length && size == Size && scale == Scale;
}

// Replaces the content of To by adding From's objects in order. A null From leaves To empty, and a
// null To is left alone.
void CopySelection(const TCVLConfigObjects* From, TCVLConfigObjects* To) {
  if (To == nullptr) return;
  To->Clear();
  for (int32_t i = 0; From != nullptr && i < From->GetCount(); ++i) To->Add(From->GetObject(i));
}

}  // namespace

void TCVLColumn::Save(TCVLMemoryStream& Stream, bool CRCOnly) {
  TCVLCatalogObject::Save(Stream, CRCOnly);
  Stream.WriteInteger(FDataType);
  Stream.WriteInteger(FSubType);
  Stream.WriteInteger(FLength);
  Stream.WriteInteger(FSize);
  Stream.WriteInteger(FScale);
  // The short form ends here, so a change of the collation, the required flag, the error fields,
  // an expression or the origin does not show in the column fields written for a CRC.
  if (CRCOnly) {
    Stream.WriteBoolean(FIdentity);
    Stream.WriteBoolean(FComputed);
    Stream.WriteInteger(FBlobCompression);
    return;
  }
  Stream.WriteInteger(FCollation);
  Stream.WriteBoolean(FRequired);
  Stream.WriteInteger(FErrorCode);
  Stream.WriteString(FErrorMessage, 0, false, 0);
  Stream.WriteBoolean(FGenerated);
  // Written only after a true flag; Load reads the flag first and expects the text under the same
  // condition, as with the compute and default expressions below.
  if (FGenerated) FGenerateExpr->Save(Stream);
  Stream.WriteBoolean(FIdentity);
  Stream.WriteBoolean(FDefaultIdentity);
  Stream.WriteInteger(FSeedValue);
  Stream.WriteInteger(FIncrementValue);
  Stream.WriteBoolean(FComputed);
  if (FComputed) FComputeExpr->Save(Stream);
  Stream.WriteBoolean(FDefaulted);
  if (FDefaulted) FDefaultExpr->Save(Stream);
  Stream.WriteInteger(FBlobCompression);
  Stream.WriteString(FOrigin, 0, false, 0);
  Stream.WriteBoolean(FOriginUnique);
  Stream.WriteBoolean(FOriginKey);
}

void TCVLColumn::Load(TCVLMemoryStream& Stream) {
  const TCVLColumns* columns = GetColumns();
  // A column that is in no list has no catalog to ask, so the version of the configuration
  // decides.
  const int64_t version = (columns != nullptr ? columns->GetCatalogVersion() : GetConfigVersion()).Raw();
  TCVLCatalogObject::Load(Stream);
  // Kept in locals until they have been checked together, because each value is valid only in
  // combination with the others.
  const int32_t dataType = ReadCheckedInteger(Stream);
  const int32_t subType = ReadCheckedInteger(Stream);
  const int32_t length = ReadCheckedInteger(Stream);
  const int32_t size = ReadCheckedInteger(Stream);
  const int32_t scale = ReadCheckedInteger(Stream);
  const int32_t collation = ReadCheckedInteger(Stream);
  if (!ConsistentType(GetConfigCharacterSet(), dataType, subType, length, size, scale)) DamagedRecordError();
  FDataType = dataType;
  FSubType = subType;
  FLength = length;
  FSize = size;
  FScale = scale;
  AssignCollation(FDataType, FSubType, collation, FCollation);
  FRequired = ReadCheckedBoolean(Stream);
  // A field that the version does not have is not read and keeps its present value. Reading it
  // anyway would shift every field after it.
  if (version >= kVersion204) {
    FErrorCode = ReadCheckedInteger(Stream);
    FErrorMessage = ReadCheckedString(Stream);
  }
  // The test is strict, unlike the other two. A record of version 1.05 (10500) has the generated
  // fields but neither the error fields nor the two origin flags; one of exactly 1.00 has none of
  // them.
  if (version > kVersion100) {
    // Goes through the setter, since the next line uses FGenerateExpr as soon as the flag is true.
    SetGenerated(ReadCheckedBoolean(Stream));
    if (FGenerated) FGenerateExpr->SetExpression(ReadCheckedString(Stream));
  }
  FIdentity = ReadCheckedBoolean(Stream);
  FDefaultIdentity = ReadCheckedBoolean(Stream);
  FSeedValue = ReadCheckedInteger(Stream);
  FIncrementValue = ReadCheckedInteger(Stream);
  SetComputed(ReadCheckedBoolean(Stream));
  if (FComputed) FComputeExpr->SetExpression(ReadCheckedString(Stream));
  SetDefaulted(ReadCheckedBoolean(Stream));
  if (FDefaulted) FDefaultExpr->SetExpression(ReadCheckedString(Stream));
  FBlobCompression = ReadCheckedInteger(Stream);
  FOrigin = ReadCheckedString(Stream);
  if (version >= kVersion107) {
    FOriginUnique = ReadCheckedBoolean(Stream);
    FOriginKey = ReadCheckedBoolean(Stream);
  }
}

void TCVLColumn::Assign(TCVLConfigObject& FromObject, bool CopyReferences) {
  TCVLCatalogObject::Assign(FromObject, CopyReferences);
  auto* from = ClassCast<TCVLColumn>(&FromObject);
  // Copying a column onto itself has to stop here: CopySelection empties its target first and
  // would lose the selections.
  if (from == nullptr || from == this) return;
  FRowOffset = from->FRowOffset;
  FDataType = from->FDataType;
  FSubType = from->FSubType;
  FLength = from->FLength;
  FSize = from->FSize;
  FScale = from->FScale;
  FCollation = from->FCollation;
  FRequired = from->FRequired;
  FErrorCode = from->FErrorCode;
  FErrorMessage = from->FErrorMessage;
  SetGenerated(from->FGenerated);
  if (FGenerated) FGenerateExpr->Assign(*from->FGenerateExpr, CopyReferences);
  SetComputed(from->FComputed);
  if (FComputed) FComputeExpr->Assign(*from->FComputeExpr, CopyReferences);
  SetDefaulted(from->FDefaulted);
  if (FDefaulted) FDefaultExpr->Assign(*from->FDefaultExpr, CopyReferences);
  FReferencesFunctions = from->FReferencesFunctions;
  CopySelection(from->FReferencedColumns.get(), FReferencedColumns.get());
  CopySelection(from->FReferencedFunctions.get(), FReferencedFunctions.get());
  CopySelection(from->FReferencedDefaultColumns.get(), FReferencedDefaultColumns.get());
  CopySelection(from->FReferencedDefaultFunctions.get(), FReferencedDefaultFunctions.get());
  // This list is optional, so it is filled when the source has one and dropped when it has none.
  if (from->FReferencingColumns)
    CopySelection(from->FReferencingColumns.get(), &GetReferencingColumns());
  else
    FReferencingColumns.reset();
  FIdentity = from->FIdentity;
  FDefaultIdentity = from->FDefaultIdentity;
  FSeedValue = from->FSeedValue;
  FIncrementValue = from->FIncrementValue;
  FBlobCompression = from->FBlobCompression;
  FOrigin = from->FOrigin;
  FOriginUnique = from->FOriginUnique;
  FOriginKey = from->FOriginKey;
  Changed();
}

namespace {

// Two absent expressions are equal; an absent one never equals a present one.
bool SameExpr(const TCVLCompiledExpr* A, const TCVLCompiledExpr* B) {
  if (A == nullptr || B == nullptr) return A == B;
  return A->Compare(*B);
}

}  // namespace

bool TCVLColumn::Compare(TCVLConfigObject& ObjectToCompare, bool CompareID) {
  if (!TCVLCatalogObject::Compare(ObjectToCompare, CompareID)) return false;
  const auto* other = dynamic_cast<const TCVLColumn*>(&ObjectToCompare);
  if (other == nullptr) return false;
  // The row offset, the reference selections and the origin fields are left out although Assign
  // copies them, so two columns that differ only in FOrigin compare as equal.
  return FDataType == other->FDataType && FSubType == other->FSubType && FLength == other->FLength &&
         FSize == other->FSize && FScale == other->FScale && FCollation == other->FCollation &&
         FRequired == other->FRequired && FErrorCode == other->FErrorCode &&
         FErrorMessage == other->FErrorMessage && FGenerated == other->FGenerated &&
         SameExpr(FGenerateExpr.get(), other->FGenerateExpr.get()) && FIdentity == other->FIdentity &&
         FDefaultIdentity == other->FDefaultIdentity && FSeedValue == other->FSeedValue &&
         FIncrementValue == other->FIncrementValue && FComputed == other->FComputed &&
         SameExpr(FComputeExpr.get(), other->FComputeExpr.get()) && FDefaulted == other->FDefaulted &&
         SameExpr(FDefaultExpr.get(), other->FDefaultExpr.get()) &&
         FBlobCompression == other->FBlobCompression;
}

}  // namespace cvl
