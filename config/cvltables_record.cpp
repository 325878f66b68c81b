// Base tables: the record in the catalog body with its version gates, the
// reduced form and the structure checksum, copying and comparing.
#include "config/cvltables.h"
#include "foundation/cvlstream.h"

namespace cvl {

namespace {
// The gates are compared with Currency::Raw(), a scaled integer: 10300 is version 1.03 and 20000
// is version 2.00.
constexpr int64_t kVersion103 = 10300;  // triggers follow the indexes
constexpr int64_t kVersion104 = 10400;  // above it: row, index and BLOB buffer sizes
constexpr int64_t kVersion200 = 20000;  // publishing settings
constexpr int64_t kVersion204 = 20400;  // user version before the lists; publish type
}  // namespace

// ---- Record ----

void TCVLVirtualTable::Save(TCVLMemoryStream& Stream, bool CRCOnly) {
  // Writes the current layout without version gates. The order is a contract with Load: a part
  // moved here must be moved there, behind a new gate for the records already stored.
  TCVLPrivilegedSchemaObject::Save(Stream, CRCOnly);
  FColumns->Save(Stream, CRCOnly);
  FIndexes->Save(Stream, CRCOnly);
  FTriggers->Save(Stream, CRCOnly);
  Stream.WriteInteger(FLockSlot);
}

void TCVLVirtualTable::Load(TCVLMemoryStream& Stream) {
  const Currency version = GetConfigVersion();
  TCVLPrivilegedSchemaObject::Load(Stream);
  FColumns->Load(Stream);
  FIndexes->Load(Stream);
  // Records before 1.03 hold the triggers further on; LoadSettings reads them after the
  // constraints. The two conditions exclude each other, so the triggers of a base table are read
  // once.
  if (version.Raw() >= kVersion103) FTriggers->Load(Stream);
  const int32_t lockSlot = ReadCheckedInteger(Stream);
  // A slot outside the lock file would lock another object's bytes.
  if (lockSlot < 0 || lockSlot > kMaxLockSlots) DamagedRecordError();
  // Set after the range test, which takes both ends: 0 and kMaxLockSlots pass, -1 does not.
  SetLockSlot(lockSlot);
}

void TCVLBaseTable::SaveReducedIndexes(TCVLMemoryStream& Stream) {
  // A maintenance copy counts a key index only with its constraint.
  const auto qualifies = [](const TCVLIndex& Index) {
    // Relies on the key index types lying side by side in the numbering, from primary key to
    // unique. Such an index qualifies if it names an owning constraint; 0 means it has none.
    if (Index.GetIndexType() >= kIndexTypePrimaryKey && Index.GetIndexType() <= kIndexTypeUnique)
      return Index.GetOwnerConstraintID() != 0;
    return !Index.GetSystemObject();
  };
  TCVLIndexes& indexes = GetIndexes();
  // Two passes, since the count stands before the records. Both use the same test; if they
  // differed, the count would not match what follows.
  int32_t count = 0;
  for (int32_t i = 0; i < indexes.GetCount(); ++i)
    if (qualifies(*indexes.GetIndex(i))) ++count;
  Stream.WriteInteger(count);
  for (int32_t i = 0; i < indexes.GetCount(); ++i)
    if (qualifies(*indexes.GetIndex(i))) indexes.GetIndex(i)->Save(Stream, true);
}

void TCVLBaseTable::Save(TCVLMemoryStream& Stream, bool CRCOnly) {
  // The reduced form leaves out triggers, constraints, the lock slot, the largest buffer sizes,
  // the stored checksum and the publish time, ID and type. A change to one of these alone does not
  // alter the bytes written here.
  if (CRCOnly) {
    TCVLPrivilegedSchemaObject::Save(Stream, true);
    GetColumns().Save(Stream, true);
    if (GetMaintenance())
      SaveReducedIndexes(Stream);
    else
      GetIndexes().Save(Stream, true);
    Stream.WriteBoolean(FEncrypted);
    // The order of these values is part of the reduced form. Swapping two of them would give other
    // bytes for an unchanged table.
    for (const int32_t value :
         {FRowsetRowSize, FIndexPageSize, FBlobBlockSize, FPublishBlockSize, FPublishCompression})
      Stream.WriteInteger(value);
    Stream.WriteBoolean(FPublished);
    return;
  }
  TCVLVirtualTable::Save(Stream, false);
  Stream.WriteLongWord(FCheckSum);
  Stream.WriteBoolean(FEncrypted);
  for (const int32_t value : {FRowsetRowSize, FIndexPageSize, FBlobBlockSize, FPublishBlockSize})
    Stream.WriteInteger(value);
  // The constraints stand between the block sizes and the buffer sizes, and publish compression
  // follows the buffers. LoadSettings reads in this same order.
  FConstraints->Save(Stream, false);
  for (const int32_t value : {FMaxRowBufferSize, FMaxIndexBufferSize, FMaxBlobBufferSize,
                              FMaxPublishBufferSize, FPublishCompression})
    Stream.WriteInteger(value);
  Stream.WriteBoolean(FPublished);
  Stream.WriteLargeInt(FPublishedOn);
  Stream.WriteString(FPublishID, 0, false, 0);
  Stream.WriteInteger(FPublishType);
}

void TCVLBaseTable::Load(TCVLMemoryStream& Stream) {
  const Currency version = GetConfigVersion();
  TCVLVirtualTable::Load(Stream);
  // ReadLongWord is a plain read, so the four bytes are required first; a record cut short is
  // noticed here.
  RequireBytes(Stream, 4);
  FCheckSum = Stream.ReadLongWord();
  // Records before 2.04 hold the user version at this point, after the checksum. Skipping the read
  // for them would shift every later field.
  if (version.Raw() < kVersion204) LoadUserVersion(Stream);
  LoadSettings(Stream, version);
  // Has to follow LoadSettings, which is where the constraints are read.
  ResetConstraintTables();
}

void TCVLBaseTable::LoadSettings(TCVLMemoryStream& Stream, Currency Version) {
  FEncrypted = ReadCheckedBoolean(Stream);
  FRowsetRowSize = ReadCheckedInteger(Stream);
  FIndexPageSize = ReadCheckedInteger(Stream);
  FBlobBlockSize = ReadCheckedInteger(Stream);
  // A value missing from an older record is not reset: the field keeps what it held before Load.
  // The same goes for the other gated fields below.
  if (Version.Raw() >= kVersion200) FPublishBlockSize = ReadCheckedInteger(Stream);
  FConstraints->Load(Stream);
  if (Version.Raw() < kVersion103) GetTriggers().Load(Stream);
  // Strictly above the gate, unlike the others: a record with raw version 10400 has no buffer
  // sizes.
  if (Version.Raw() > kVersion104) {
    FMaxRowBufferSize = ReadCheckedInteger(Stream);
    FMaxIndexBufferSize = ReadCheckedInteger(Stream);
    FMaxBlobBufferSize = ReadCheckedInteger(Stream);
  }
  if (Version.Raw() >= kVersion200) {
    FMaxPublishBufferSize = ReadCheckedInteger(Stream);
    FPublishCompression = ReadCheckedInteger(Stream);
    FPublished = ReadCheckedBoolean(Stream);
    RequireBytes(Stream, 8);
    FPublishedOn = Stream.ReadLargeInt();
    FPublishID = ReadCheckedString(Stream);
  }
  if (Version.Raw() >= kVersion204) FPublishType = ReadCheckedInteger(Stream);
}

// ---- Checksum ----

uint32_t TCVLBaseTable::CalculateCheckSum() {
  return GetCRC32();
}

// The stored checksum does not follow changes to the structure by itself. This computes it anew,
// while AssignCheckSum takes a value worked out elsewhere; both mark the table as modified.
void TCVLBaseTable::SetCheckSum() {
  FCheckSum = CalculateCheckSum();
  SetModified(true);
}

void TCVLBaseTable::AssignCheckSum(uint32_t NewCheckSum) {
  FCheckSum = NewCheckSum;
  SetModified(true);
}

// ---- Copying and comparing ----

void TCVLBaseTable::Assign(TCVLConfigObject& FromObject, bool CopyReferences) {
  TCVLVirtualTable::Assign(FromObject, CopyReferences);
  auto* from = dynamic_cast<TCVLBaseTable*>(&FromObject);
  // A source that is not a base table gives just the part copied by the base call. Assigning a
  // table to itself also ends here.
  if (from == nullptr || from == this) return;
  // The stored checksum is not among the fields copied below; the copy keeps its own until
  // SetCheckSum or AssignCheckSum is called.
  FEncrypted = from->FEncrypted;
  FRowsetRowSize = from->FRowsetRowSize;
  FIndexPageSize = from->FIndexPageSize;
  FBlobBlockSize = from->FBlobBlockSize;
  FPublishBlockSize = from->FPublishBlockSize;
  FConstraints->Assign(*from->FConstraints, CopyReferences);
  FMaxRowBufferSize = from->FMaxRowBufferSize;
  FMaxIndexBufferSize = from->FMaxIndexBufferSize;
  FMaxBlobBufferSize = from->FMaxBlobBufferSize;
  FMaxPublishBufferSize = from->FMaxPublishBufferSize;
  FPublishCompression = from->FPublishCompression;
  FPublished = from->FPublished;
  FPublishedOn = from->FPublishedOn;
  FPublishID = from->FPublishID;
  FPublishType = from->FPublishType;
  SetModified(true);
}

bool TCVLBaseTable::Compare(TCVLConfigObject& ObjectToCompare, bool CompareID) {
  if (!TCVLVirtualTable::Compare(ObjectToCompare, CompareID)) return false;
  auto* other = dynamic_cast<TCVLBaseTable*>(&ObjectToCompare);
  // An object that passed the base comparison but is not a base table counts as equal, as there
  // are no further fields to compare.
  if (other == nullptr) return true;
  // Of the publishing settings, the block size alone is compared directly. The publish buffer
  // size, compression, state, time, ID and type are left out.
  return FCheckSum == other->FCheckSum && FEncrypted == other->FEncrypted &&
         FRowsetRowSize == other->FRowsetRowSize && FIndexPageSize == other->FIndexPageSize &&
         FBlobBlockSize == other->FBlobBlockSize && FPublishBlockSize == other->FPublishBlockSize &&
         FConstraints->Compare(*other->FConstraints, CompareID) &&
         FMaxRowBufferSize == other->FMaxRowBufferSize && FMaxIndexBufferSize == other->FMaxIndexBufferSize &&
         FMaxBlobBufferSize == other->FMaxBlobBufferSize;
}

}  // namespace cvl
