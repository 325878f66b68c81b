// Lockable configuration objects: the lock spaces of both lock files, the
// lock timeouts, the recorded lock state, errors 300 and 301 and the
// Attributes field of the record.
#include "config/cvllockable.h"

#include <optional>

#include "foundation/cvlerror.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlstring.h"

namespace cvl {

namespace {

constexpr int32_t kBlockBytes = 4096;  // one byte per session slot
constexpr int32_t kSharedTimeout = 1000;
constexpr int32_t kLongTimeout = 90000;
constexpr int64_t kAttributesVersionRaw = 20400;  // 2.04 as a currency value

bool IsSharedOrExclusive(TCVLLockType LockType) {
  return LockType == TCVLLockType::ltShared || LockType == TCVLLockType::ltExclusive;
}

bool IsReadOrWrite(TCVLLockType LockType) {
  return LockType == TCVLLockType::ltRead || LockType == TCVLLockType::ltWrite;
}

/// The shared and exclusive space of slot Slot in a block of slots.
TCVLLockSpace SlotSpace(int32_t Slot, int32_t MaxSlot, int32_t FirstOffset, int32_t FirstIndex,
                        TCVLLockType LockType) {
  if (!IsSharedOrExclusive(LockType) || Slot < 1 || Slot > MaxSlot) return {};
  return {FirstOffset + (Slot - 1) * kBlockBytes, kBlockBytes, FirstIndex + (Slot - 1)};
}

/// A transaction byte at Offset and the read and write block right behind
/// it, with the in-process indexes FirstIndex and FirstIndex + 1.
TCVLLockSpace TransactionAndBlockSpace(int32_t Offset, int32_t FirstIndex, TCVLLockType LockType) {
  if (LockType == TCVLLockType::ltTransaction) return {Offset, 1, FirstIndex};
  if (IsReadOrWrite(LockType)) return {Offset + 1, kBlockBytes, FirstIndex + 1};
  return {};
}

std::optional<TCVLLockState> StateOf(TCVLLockType LockType) {
  switch (LockType) {
    case TCVLLockType::ltShared:
      return TCVLLockState::lsSharedLocked;
    case TCVLLockType::ltExclusive:
      return TCVLLockState::lsExclusiveLocked;
    case TCVLLockType::ltRead:
      return TCVLLockState::lsReadLocked;
    case TCVLLockType::ltWrite:
      return TCVLLockState::lsWriteLocked;
    case TCVLLockType::ltTransaction:
      return TCVLLockState::lsTransactionLocked;
    default:
      return std::nullopt;
  }
}

}  // namespace

std::u16string LockTypeName(TCVLLockType LockType) {
  switch (LockType) {
    case TCVLLockType::ltNone:
      return u"none";
    case TCVLLockType::ltShared:
      return u"shared";
    case TCVLLockType::ltExclusive:
      return u"exclusive";
    case TCVLLockType::ltRead:
      return u"read";
    case TCVLLockType::ltWrite:
      return u"write";
    case TCVLLockType::ltTransaction:
      return u"transaction";
  }
  return {};
}

// ---- The configuration lock file ----------------------------------------------------

TCVLLockSpace ConfigRootLockSpace(TCVLLockType LockType) {
  return TransactionAndBlockSpace(4096, 0, LockType);
}

TCVLLockSpace LogLockSpace(TCVLLockType LockType) {
  return TransactionAndBlockSpace(8193, 2, LockType);
}

TCVLLockSpace UserLockSpace(int32_t Slot, TCVLLockType LockType) {
  return SlotSpace(Slot, kMaxLockSlots, 12290, 4, LockType);
}

TCVLLockSpace JobLockSpace(int32_t Slot, TCVLLockType LockType) {
  return SlotSpace(Slot, kMaxLockSlots, 16789506, 4100, LockType);
}

TCVLLockSpace StoreLockSpace(int32_t Slot, TCVLLockType LockType) {
  return SlotSpace(Slot, kMaxLockSlots, 33566722, 8196, LockType);
}

TCVLLockSpace ModuleLockSpace(int32_t Slot, TCVLLockType LockType) {
  return SlotSpace(Slot, kMaxModuleLockSlots, 50343938, 12292, LockType);
}

// ---- A database's lock file -----------------------------------------------------------

TCVLLockSpace DatabaseLockSpace(TCVLLockType LockType) {
  if (IsSharedOrExclusive(LockType)) return {4096, kBlockBytes, 0};
  if (LockType == TCVLLockType::ltTransaction) return {16789505, kBlockBytes, 4099};
  if (IsReadOrWrite(LockType)) return {16793601, kBlockBytes * kBlockBytes, 8195};
  return {};
}

TCVLLockSpace CatalogLockSpace(TCVLLockType LockType) {
  return TransactionAndBlockSpace(8192, 1, LockType);
}

TCVLLockSpace VirtualTableLockSpace(int32_t Slot, TCVLLockType LockType) {
  if (Slot < 1 || Slot > kMaxLockSlots) return {};
  if (LockType == TCVLLockType::ltTransaction) return {16789505 + (Slot - 1), 1, 4099 + (Slot - 1)};
  if (IsReadOrWrite(LockType)) return {16793601 + (Slot - 1) * kBlockBytes, kBlockBytes, 8195 + (Slot - 1)};
  return SlotSpace(Slot, kMaxLockSlots, 12289, 3, LockType);
}

TCVLLockSpace RoutineLockSpace(int32_t Slot, TCVLLockType LockType) {
  return SlotSpace(Slot, kMaxLockSlots, 33570817, 12291, LockType);
}

// ---- The lockable object --------------------------------------------------------------

TCVLLockableConfigObject::TCVLLockableConfigObject(TCVLConfigRoot* OwnerConfig)
    : TCVLConfigObject(OwnerConfig) {}

bool TCVLLockableConfigObject::GetUseAttributes() const {
  return false;
}

int32_t TCVLLockableConfigObject::GetLockSpaceOffset(TCVLLockType /*LockType*/) const {
  return 0;
}

int32_t TCVLLockableConfigObject::GetLockSpaceRange(TCVLLockType /*LockType*/) const {
  return 0;
}

int32_t TCVLLockableConfigObject::GetLockIndex(TCVLLockType /*LockType*/) const {
  return -1;
}

int32_t TCVLLockableConfigObject::GetLockTimeout(TCVLLockType LockType) const {
  if (IsSharedOrExclusive(LockType)) return kSharedTimeout;
  if (IsReadOrWrite(LockType) || LockType == TCVLLockType::ltTransaction) return kLongTimeout;
  return 0;
}

void TCVLLockableConfigObject::Lock(TCVLLockType LockType) {
  if (auto state = StateOf(LockType)) FLockState.Include(*state);
}

void TCVLLockableConfigObject::Unlock(TCVLLockType LockType) {
  if (auto state = StateOf(LockType)) {
    FLockState.Exclude(*state);
    ++FUnlockCount;
  }
}

void TCVLLockableConfigObject::LockError(TCVLLockType LockType) const {
  throw ECVLException(300, FormatString(u"Cannot lock the %s %s%s for %s access",
                                        {GetTypeName(), GetName(), ParentClause(), LockTypeName(LockType)}));
}

void TCVLLockableConfigObject::UnlockError(TCVLLockType LockType) const {
  throw ECVLException(301, FormatString(u"Cannot unlock the %s %s%s for %s access",
                                        {GetTypeName(), GetName(), ParentClause(), LockTypeName(LockType)}));
}

void TCVLLockableConfigObject::IncTransactionLockCount() {
  ++FTransactionLockCount;
}

void TCVLLockableConfigObject::DecTransactionLockCount() {
  if (FTransactionLockCount > 0) --FTransactionLockCount;
}

// ---- Attributes and the record ----------------------------------------------------------

void TCVLLockableConfigObject::SetAttributes(const std::u16string& Value) {
  if (Value == FAttributes) return;
  FAttributes = Value;
  SetModified(true);
}

int32_t TCVLLockableConfigObject::GetMemorySize() {
  return static_cast<int32_t>(int64_t{TCVLConfigObject::GetMemorySize()} + StringSize(FAttributes));
}

void TCVLLockableConfigObject::Assign(TCVLConfigObject& FromObject, bool CopyReferences) {
  TCVLConfigObject::Assign(FromObject, CopyReferences);
  if (auto* source = dynamic_cast<TCVLLockableConfigObject*>(&FromObject)) FAttributes = source->FAttributes;
}

bool TCVLLockableConfigObject::Compare(TCVLConfigObject& ObjectToCompare, bool CompareID) {
  if (!TCVLConfigObject::Compare(ObjectToCompare, CompareID)) return false;
  auto* other = dynamic_cast<TCVLLockableConfigObject*>(&ObjectToCompare);
  return !other || SameString(FAttributes, other->FAttributes);
}

void TCVLLockableConfigObject::Save(TCVLMemoryStream& Stream, bool CRCOnly) {
  TCVLConfigObject::Save(Stream, CRCOnly);
  if (GetUseAttributes() && !CRCOnly) Stream.WriteString(FAttributes, 0, false, 0);
}

void TCVLLockableConfigObject::Load(TCVLMemoryStream& Stream) {
  TCVLConfigObject::Load(Stream);
  if (GetUseAttributes() && GetConfigVersion().Raw() >= kAttributesVersionRaw)
    FAttributes = ReadCheckedString(Stream);
}

std::u16string TCVLLockableConfigObject::DescriptionAndAttributesSQL() const {
  std::u16string result;
  const std::u16string description = TrimCatalogExpression(GetDescription());
  if (!description.empty()) result += u"\r\nDESCRIPTION " + QuotedString(description, u'\'');
  const std::u16string attributes = TrimCatalogExpression(FAttributes);
  if (!attributes.empty()) result += u"\r\nATTRIBUTES " + QuotedString(attributes, u'\'');
  return result;
}

}  // namespace cvl
