// The configuration root as an object: its body with the version gates,
// validation, reset, copying, memory and lock spaces.
#include "config/cvlconfig.h"

#include <initializer_list>

#include "foundation/cvlstream.h"

namespace cvl {

namespace {
// Writes, reads, resets, validates and measures the root by running its own part first and then
// the same call on its lists. Save and Load must visit the lists in the same order, because the
// body is one sequence. The raw limits are the version times 10,000, as 2.05 is 20500, and they
// decide which lists an older body holds. During both operations FVersion gives the members the
// format in use through GetConfigVersion.
constexpr int64_t kMigratorsAboveRaw = 10200;  // read from bodies above 1.02
constexpr int64_t kStoresFromRaw = 20000;      // read from bodies of 2.00 and later
constexpr int64_t kModulesFromRaw = 20400;     // read from bodies of 2.04 and later
}  // namespace

// Together with GetNameValidation this lets the base ValidateName accept any name for the root,
// the empty one included.
bool TCVLConfig::GetNameRequired() const {
  return false;
}

bool TCVLConfig::GetNameValidation() const {
  return false;
}

std::u16string TCVLConfig::GetTypeName() const {
  return u"configuration";
}

int32_t TCVLConfig::GetMemorySize() {
  // Summed in 64 bits and narrowed once at the end. FAuthorizations is left out because it only
  // selects users and roles, which are counted through their own lists.
  int64_t size =
      int64_t{TCVLLockableConfigObject::GetMemorySize()} + static_cast<int64_t>(sizeof(TCVLConfig));
  for (TCVLConfigObjects* list : std::initializer_list<TCVLConfigObjects*>{
           (FDataTypes.get()), FCollations.get(), FModules.get(), FTextFilters.get(), FWordGenerators.get(),
           FMigrators.get(), FUsers.get(), FRoles.get(), FDatabases.get(), FJobs.get(), FStores.get()})
    size += list->GetMemorySize();
  return static_cast<int32_t>(size);
}

int32_t TCVLConfig::GetMemoryCount() {
  int64_t count = TCVLLockableConfigObject::GetMemoryCount();
  for (TCVLConfigObjects* list : std::initializer_list<TCVLConfigObjects*>{
           (FDataTypes.get()), FCollations.get(), FModules.get(), FTextFilters.get(), FWordGenerators.get(),
           FMigrators.get(), FUsers.get(), FRoles.get(), FDatabases.get(), FJobs.get(), FStores.get()})
    count += list->GetMemoryCount();
  return static_cast<int32_t>(count);
}

// LastID is kept, so identifiers given out after a reset continue from the old count.
void TCVLConfig::Reset() {
  TCVLLockableConfigObject::Reset();
  for (TCVLConfigObjects* list : std::initializer_list<TCVLConfigObjects*>{
           (FTextFilters.get()), FWordGenerators.get(), FUsers.get(), FRoles.get(), FDatabases.get(),
           FJobs.get(), FStores.get(), FModules.get()})
    list->Reset();
}

void TCVLConfig::Assign(TCVLConfigObject& FromObject, bool CopyReferences) {
  TCVLLockableConfigObject::Assign(FromObject, CopyReferences);
  auto* source = dynamic_cast<TCVLConfig*>(&FromObject);
  // A source that is no root gives only what the lockable copy takes.
  if (!source || source == this) return;
  SetVersion(source->FVersion);
  // Replaces this root's counter even by a lower one: after a source with LastID 57, the next
  // identifier is 58.
  FLastID = source->FLastID;
}

void TCVLConfig::Validate() {
  TCVLLockableConfigObject::Validate();
  for (TCVLConfigObjects* list : std::initializer_list<TCVLConfigObjects*>{
           (FUsers.get()), FRoles.get(), FDatabases.get(), FJobs.get(), FStores.get(), FModules.get()})
    list->Validate();
}

void TCVLConfig::Save(TCVLMemoryStream& Stream, bool CRCOnly) {
  // Only the version this engine reads back is ever written, and every
  // object writes its record in that version.
  FVersion = kConfigVersion;
  Stream.WriteCurrency(FVersion);
  Stream.WriteInteger(FLastID);
  FTextFilters->Save(Stream, CRCOnly);
  FWordGenerators->Save(Stream, CRCOnly);
  FMigrators->Save(Stream, CRCOnly);
  FUsers->Save(Stream, CRCOnly);
  FRoles->Save(Stream, CRCOnly);
  FDatabases->Save(Stream, CRCOnly);
  FJobs->Save(Stream, CRCOnly);
  FStores->Save(Stream, CRCOnly);
  FModules->Save(Stream, CRCOnly);
  // Comes last, so a list that raises leaves the flag as it was.
  FModified = false;
}

void TCVLConfig::Load(TCVLMemoryStream& Stream) {
  // The version takes 8 bytes, checked here before the read.
  RequireBytes(Stream, 8);
  const Currency version = Stream.ReadCurrency();
  // Nothing of a newer engine's body is read.
  CheckEngineVersion(version);
  const int32_t lastID = ReadCheckedInteger(Stream);
  // Both fields change only after both reads succeeded, and before the lists load, so that members
  // asking for the version get the body's.
  FVersion = version;
  FLastID = lastID;
  FTextFilters->Load(Stream);
  FWordGenerators->Load(Stream);
  // A 1.02 body has raw 10200, which is not above the limit: reading goes straight on to the users
  // and the migrators in memory stay.
  if (version.Raw() > kMigratorsAboveRaw) FMigrators->Load(Stream);
  FUsers->Load(Stream);
  FRoles->Load(Stream);
  FDatabases->Load(Stream);
  FJobs->Load(Stream);
  // A 2.03 body (20300) passes this gate but not the next: it has stores and no modules.
  if (version.Raw() >= kStoresFromRaw) FStores->Load(Stream);
  if (version.Raw() >= kModulesFromRaw) FModules->Load(Stream);
  FModified = false;
}

int32_t TCVLConfig::GetLockSpaceOffset(TCVLLockType LockType) const {
  return ConfigRootLockSpace(LockType).Offset;
}

int32_t TCVLConfig::GetLockSpaceRange(TCVLLockType LockType) const {
  return ConfigRootLockSpace(LockType).Range;
}

int32_t TCVLConfig::GetLockIndex(TCVLLockType LockType) const {
  return ConfigRootLockSpace(LockType).Index;
}

}  // namespace cvl
