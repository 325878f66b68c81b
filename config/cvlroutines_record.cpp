// Procedures and functions: records, copies and comparison.
#include "config/cvlroutines.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlstring.h"

namespace cvl {

namespace {

// From this catalog version on the record holds the routine version.
const Currency kRoutineVersionVersion = Currency::FromRaw(20400);

}  // namespace

void TCVLRoutine::Save(TCVLMemoryStream& Stream, bool CRCOnly) {
  // The order of the fields is the record format: Load reads them back one by one in the same
  // order.
  TCVLPrivilegedSchemaObject::Save(Stream, CRCOnly);
  Stream.WriteInteger(FImplementationType);
  Stream.WriteInteger(FSecurityType);
  // Load reads this back as one string and hands it to SetExpression.
  FDefinition->Save(Stream);
  Stream.WriteString(FModuleName, 0, false, 0);
  FParams->Save(Stream, CRCOnly);
  FResultParam->Save(Stream, CRCOnly);
  Stream.WriteCurrency(FRoutineVersion);
  Stream.WriteInteger(FLockSlot);
}

void TCVLRoutine::Load(TCVLMemoryStream& Stream) {
  TCVLPrivilegedSchemaObject::Load(Stream);
  FImplementationType = ReadCheckedInteger(Stream);
  FSecurityType = ReadCheckedInteger(Stream);
  FDefinition->SetExpression(ReadCheckedString(Stream));
  FModuleName = ReadCheckedString(Stream);
  // The record holds only the module's name, so a pointer from before the load is dropped and
  // cannot disagree with the new name.
  FModule = nullptr;
  FParams->Load(Stream);
  FResultParam->Load(Stream);
  // A catalog older than 2.04 stores no routine version: the body was
  // written under that catalog's rules.
  FRoutineVersion = GetConfigVersion();
  // With a 2.03 catalog nothing is read here, the version stays 2.03, and the next bytes are the
  // lock slot. From 2.04 on, eight bytes are checked for and read first.
  if (GetConfigVersion() >= kRoutineVersionVersion) {
    RequireBytes(Stream, 8);
    FRoutineVersion = Stream.ReadCurrency();
  }
  // Read into a local so that FLockSlot takes only a value that passed the range test. Zero passes
  // here; the procedure and function lists refuse it on Add and Insert unless the routine is
  // temporary.
  const int32_t lockSlot = ReadCheckedInteger(Stream);
  // A slot outside the routines' space of the lock file locks nothing.
  if (lockSlot < 0 || lockSlot > kMaxLockSlots) DamagedRecordError();
  FLockSlot = lockSlot;
}

void TCVLRoutine::Assign(TCVLConfigObject& FromObject, bool CopyReferences) {
  TCVLPrivilegedSchemaObject::Assign(FromObject, CopyReferences);
  auto* from = dynamic_cast<TCVLRoutine*>(&FromObject);
  if (from == nullptr || from == this) return;
  FImplementationType = from->FImplementationType;
  FSecurityType = from->FSecurityType;
  FDefinition->Assign(*from->FDefinition, CopyReferences);
  FModuleName = from->FModuleName;
  // Without CopyReferences only the module name is kept and the pointer is cleared. FLockSlot is
  // not copied in either case, so the target keeps its own slot.
  FModule = CopyReferences ? from->FModule : nullptr;
  FParams->Assign(*from->FParams, CopyReferences);
  FResultParam->Assign(*from->FResultParam, CopyReferences);
  FRoutineVersion = from->FRoutineVersion;
}

bool TCVLRoutine::Compare(TCVLConfigObject& ObjectToCompare, bool CompareID) {
  if (!TCVLPrivilegedSchemaObject::Compare(ObjectToCompare, CompareID)) return false;
  auto* other = dynamic_cast<TCVLRoutine*>(&ObjectToCompare);
  if (other == nullptr) return true;
  if (FImplementationType != other->FImplementationType || FSecurityType != other->FSecurityType ||
      !FParams->Compare(*other->FParams, CompareID) ||
      !FResultParam->Compare(*other->FResultParam, CompareID))
    return false;
  // Only the text from BEGIN on counts, so a change in front of it is no difference. The lock slot
  // and routine version are not compared either.
  if (FImplementationType == kRoutineSQL) return SameString(GetRoutineBody(), other->GetRoutineBody());
  // An external routine is judged by its module name, and any definition text it holds is ignored.
  if (FImplementationType == kRoutineExternal) return SameString(FModuleName, other->FModuleName);
  return true;
}

}  // namespace cvl
