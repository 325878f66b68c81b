// Database definitions: fields, record, CREATE and DROP text, lock spaces,
// the mirroring of locks on the catalog, grants, and the carrying of users,
// roles, modules and word generators into the catalog; the list and the
// privilege list.
#include "config/cvldatabases.h"
#include "foundation/cvlguard.h"

#include "config/cvlmodules.h"
#include "config/cvltextfilters.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlstring.h"

namespace cvl {

namespace {
constexpr int64_t kEncryptedCatalogAboveRaw = 10600;  // read from bodies above 1.06
constexpr int64_t kDefaultCollationFromRaw = 20400;   // read from bodies of 2.04 and later
}  // namespace

TCVLDatabaseContainer::TCVLDatabaseContainer(TCVLConfigRoot* OwnerConfig)
    : TCVLPrivilegedConfigObject(OwnerConfig) {}

TCVLDatabaseContainer::TCVLDatabaseContainer(TCVLConfigRoot* OwnerConfig, TCVLUser* OwnerUser)
    : TCVLPrivilegedConfigObject(OwnerConfig, OwnerUser), FMaxSessionCount(kMaxDatabaseSessions) {}

TCVLDatabaseContainer::~TCVLDatabaseContainer() = default;

std::u16string TCVLDatabaseContainer::GetTypeName() const {
  return u"database";
}

std::u16string TCVLDatabaseContainer::GetParentName() const {
  return {};
}

std::u16string TCVLDatabaseContainer::GetParentTypeName() const {
  return {};
}

// ---- Fields ----------------------------------------------------------------------------------------

void TCVLDatabaseContainer::SetPath(const std::u16string& Value) {
  // Storing an equal value returns early, so it doesn't mark the definition as modified. The
  // setters for the other recorded fields follow the same rule.
  if (Value == FPath) return;
  FPath = Value;
  SetModified(true);
}

void TCVLDatabaseContainer::SetInMemory(bool Value) {
  if (Value == FInMemory) return;
  FInMemory = Value;
  SetModified(true);
}

void TCVLDatabaseContainer::SetEncryptedCatalog(bool Value) {
  if (Value == FEncryptedCatalog) return;
  FEncryptedCatalog = Value;
  SetModified(true);
}

void TCVLDatabaseContainer::SetDefaultCollation(int32_t Value) {
  if (Value == FDefaultCollation) return;
  FDefaultCollation = Value;
  SetModified(true);
}

void TCVLDatabaseContainer::SetMaxSessionCount(int32_t Value) {
  if (Value == FMaxSessionCount) return;
  FMaxSessionCount = Value;
  SetModified(true);
}

void TCVLDatabaseContainer::SetCatalog(std::unique_ptr<TCVLCatalog> Value) {
  // The assignment frees the catalog held before. From here on FCatalog must be tested, since
  // Value is null after the move. The modified mark stays as it is because the catalog is not part
  // of the record Save writes.
  FCatalog = std::move(Value);
  if (FCatalog) FCatalog->SetParent(this);
}

int32_t TCVLDatabaseContainer::GetMemorySize() {
  // The parts are added in 64 bits and narrowed once at the return. A held catalog counts in full,
  // so the figure changes when SetCatalog is called.
  int64_t size = int64_t{TCVLPrivilegedConfigObject::GetMemorySize()} + StringSize(FPath);
  if (FCatalog) size += FCatalog->GetMemorySize();
  return static_cast<int32_t>(size);
}

int32_t TCVLDatabaseContainer::GetMemoryCount() {
  int64_t count = TCVLPrivilegedConfigObject::GetMemoryCount();
  if (FCatalog) count += FCatalog->GetMemoryCount();
  return static_cast<int32_t>(count);
}

// ---- Copying and the record ------------------------------------------------------------------------

void TCVLDatabaseContainer::Assign(TCVLConfigObject& FromObject, bool CopyReferences) {
  TCVLPrivilegedConfigObject::Assign(FromObject, CopyReferences);
  auto* source = dynamic_cast<TCVLDatabaseContainer*>(&FromObject);
  // The base fields are already copied at this point; a source of another type contributes only
  // those.
  if (!source || source == this) return;
  // Going through the setters marks this object as modified only when a value really differs. The
  // catalog and the session isolation flag are not copied.
  SetPath(source->FPath);
  SetInMemory(source->FInMemory);
  SetEncryptedCatalog(source->FEncryptedCatalog);
  SetMaxSessionCount(source->FMaxSessionCount);
  SetDefaultCollation(source->FDefaultCollation);
}

// Load reads the fields in exactly this order, so a new field needs a matching read there, guarded
// by a version test for older bodies. CRCOnly matters only to the base call; the five fields here
// are written either way.
void TCVLDatabaseContainer::Save(TCVLMemoryStream& Stream, bool CRCOnly) {
  TCVLPrivilegedConfigObject::Save(Stream, CRCOnly);
  Stream.WriteString(FPath, 0, false, 0);
  Stream.WriteBoolean(FInMemory);
  Stream.WriteBoolean(FEncryptedCatalog);
  Stream.WriteInteger(FMaxSessionCount);
  Stream.WriteInteger(FDefaultCollation);
}

void TCVLDatabaseContainer::Load(TCVLMemoryStream& Stream) {
  TCVLPrivilegedConfigObject::Load(Stream);
  // The version belongs to the whole configuration and must be known before its definitions are
  // loaded, because it decides which fields are present in the stream.
  const int64_t version = GetConfigVersion().Raw();
  FPath = ReadCheckedString(Stream);
  FInMemory = ReadCheckedBoolean(Stream);
  // The bound is exclusive: a body of 10600 has no such field, one of 10601 has. Reading it from
  // an older body would consume the bytes of MaxSessionCount and shift everything after it. A
  // skipped field keeps its present value, false in a new object.
  if (version > kEncryptedCatalogAboveRaw) FEncryptedCatalog = ReadCheckedBoolean(Stream);
  FMaxSessionCount = ReadCheckedInteger(Stream);
  // Here the bound is inclusive: 20400 has the field, 20399 ends after MaxSessionCount.
  if (version >= kDefaultCollationFromRaw) FDefaultCollation = ReadCheckedInteger(Stream);
}

// ---- SQL text --------------------------------------------------------------------------------------

std::u16string TCVLDatabaseContainer::GetCreateSQL(bool /*IncludeDependentObjects*/,
                                                   bool /*DependentObjectsOnly*/, bool Restricted) {
  std::u16string sql = u"CREATE DATABASE " + QuotedString(GetName(), u'"');
  if (FInMemory)
    sql += u"\r\nIN MEMORY";
  else
    sql += u"\r\nPATH " + QuotedString(Restricted ? std::u16string() : FPath, u'\'');
  sql += FEncryptedCatalog ? u"\r\nENCRYPTED CATALOG" : u"\r\nUNENCRYPTED CATALOG";
  return sql + DescriptionAndAttributesSQL();
}

std::u16string TCVLDatabaseContainer::GetDropSQL(bool /*IncludeDependentObjects*/,
                                                 bool /*DependentObjectsOnly*/) {
  return u"DROP DATABASE " + QuotedString(GetName(), u'"');
}

// ---- Lock spaces and locks --------------------------------------------------------------------------

int32_t TCVLDatabaseContainer::GetLockSpaceOffset(TCVLLockType LockType) const {
  // Offset, range and index all come from the same DatabaseLockSpace entry, so the three answers
  // for one lock type fit together.
  return DatabaseLockSpace(LockType).Offset;
}

int32_t TCVLDatabaseContainer::GetLockSpaceRange(TCVLLockType LockType) const {
  return DatabaseLockSpace(LockType).Range;
}

int32_t TCVLDatabaseContainer::GetLockIndex(TCVLLockType LockType) const {
  return DatabaseLockSpace(LockType).Index;
}

void TCVLDatabaseContainer::Lock(TCVLLockType LockType) {
  // The definition is locked before the schema, so if this call raises, the schema has not been
  // touched.
  TCVLPrivilegedConfigObject::Lock(LockType);
  // The mirroring depends on FCatalog at the moment of each call. The same catalog must be held
  // from Lock to the matching Unlock, or the schema's bookkeeping gets one call without its
  // partner. The transaction counts and StartTransaction with EndTransaction need the same.
  if (FCatalog) FCatalog->GetDefaultSchema().Lock(LockType);
}

void TCVLDatabaseContainer::Unlock(TCVLLockType LockType) {
  // Released in the reverse order of Lock, so the schema's lock stays nested inside the
  // definition's.
  if (FCatalog) FCatalog->GetDefaultSchema().Unlock(LockType);
  TCVLPrivilegedConfigObject::Unlock(LockType);
}

void TCVLDatabaseContainer::IncTransactionLockCount() {
  TCVLPrivilegedConfigObject::IncTransactionLockCount();
  if (FCatalog) FCatalog->GetDefaultSchema().IncTransactionLockCount();
}

void TCVLDatabaseContainer::DecTransactionLockCount() {
  // Undoes IncTransactionLockCount from the inside out, the schema first.
  if (FCatalog) FCatalog->GetDefaultSchema().DecTransactionLockCount();
  TCVLPrivilegedConfigObject::DecTransactionLockCount();
}

void TCVLDatabaseContainer::StartTransaction() {
  TCVLPrivilegedConfigObject::StartTransaction();
  if (FCatalog) FCatalog->GetDefaultSchema().StartTransaction();
}

void TCVLDatabaseContainer::EndTransaction() {
  // The schema leaves the transaction before the definition does, mirroring StartTransaction.
  if (FCatalog) FCatalog->GetDefaultSchema().EndTransaction();
  TCVLPrivilegedConfigObject::EndTransaction();
}

// ---- Grants ------------------------------------------------------------------------------------------

void TCVLDatabaseContainer::GrantAllPrivileges(TCVLUser* EffectiveUser, TCVLAuthorization* GrantTo) {
  // Each privilege is a separate GrantPrivilege call, so a call that raises stops the loop with
  // the earlier grants already made.
  for (int32_t number : {kPrivilegeSelect, kPrivilegeCreate, kPrivilegeAlter, kPrivilegeDrop,
                         kPrivilegeMaintain, kPrivilegeBackup, kPrivilegeRestore})
    GrantPrivilege(EffectiveUser, GrantTo, number);
}

void TCVLDatabaseContainer::GrantRestrictedPrivileges(TCVLUser* EffectiveUser, TCVLAuthorization* GrantTo) {
  GrantPrivilege(EffectiveUser, GrantTo, kPrivilegeSelect);
}

// ---- Users, roles, modules and word generators inside the catalog -----------------------------------

namespace {

// The configuration objects that objects of a catalog name: users and roles
// (owners, grants), modules (external routines) and word generators (text
// indexes).
bool NamedInCatalogs(TCVLConfigObject& Object) {
  // The test goes by class, and classes derived from these three match too. For any other object
  // the three dependency methods below leave the catalog alone and run only the inherited
  // behaviour.
  return dynamic_cast<TCVLAuthorization*>(&Object) != nullptr ||
         dynamic_cast<TCVLModule*>(&Object) != nullptr ||
         dynamic_cast<TCVLWordGenerator*>(&Object) != nullptr;
}

}  // namespace

void TCVLDatabaseContainer::CatalogReadError() const {
  ValidateError(u"The catalog was not read properly", 0, 0);
}

std::vector<TCVLConfigObjects*> TCVLDatabaseContainer::CatalogLists() const {
  // FCatalog must not be null here; callers test it first. The returned pointers refer to lists
  // owned by the schema and are valid no longer than the catalog is held.
  TCVLSchema& schema = FCatalog->GetDefaultSchema();
  return {&schema.GetVirtualTables(), &schema.GetProcedures(), &schema.GetFunctions()};
}

void TCVLDatabaseContainer::AddDependenciesToObject(TCVLConfigObject& Object) {
  TCVLPrivilegedConfigObject::AddDependenciesToObject(Object);
  TCVLConfigRoot* root = GetConfig();
  // Without a root there is nobody to open the catalog, so only the inherited dependencies are
  // reported.
  if (!root || !NamedInCatalogs(Object)) return;
  root->DoBeginReadCatalog(*this);
  // Set up after the begin call has succeeded, so a begin that raises is not followed by an end.
  // Once it is set, the end call runs on every way out, including an error from the lists.
  TCVLScopeExit endReadCatalogOnExit([&] { root->DoEndReadCatalog(*this); });
  // Tested only after the begin call, which has had its chance to supply the catalog.
  if (!FCatalog) CatalogReadError();
  // CatalogReadError is virtual and an override may return, so this second test keeps CatalogLists
  // from dereferencing null.
  if (FCatalog)
    for (TCVLConfigObjects* list : CatalogLists()) list->AddDependenciesToObject(Object);
}

template <typename Change>
void TCVLDatabaseContainer::UpdateCatalog(Change change) {
  // The root is used without a test; both callers check GetConfig() first.
  TCVLConfigRoot* root = GetConfig();
  root->DoBeginUpdateCatalog(*this);
  // Cancels the update if the catalog can't be read or a change raises part way, for instance in
  // the second list after the first has been changed.
  TCVLScopeExit cancelUpdateOnFailure([&] { root->DoCancelUpdateCatalog(*this); });
  if (!FCatalog) CatalogReadError();
  if (FCatalog)
    for (TCVLConfigObjects* list : CatalogLists()) change(*list);
  // Released before the end call, so an error raised while finishing the update is not followed by
  // a cancel from here.
  cancelUpdateOnFailure.Release();
  root->DoEndUpdateCatalog(*this);
}

void TCVLDatabaseContainer::RenameDependenciesToObject(TCVLConfigObject& Object,
                                                       const std::u16string& NewName) {
  // The catalog comes first because it is the step that can be cancelled: if it raises, the
  // inherited rename below never runs and the definition keeps the old name.
  if (GetConfig() && NamedInCatalogs(Object))
    UpdateCatalog([&](TCVLConfigObjects& List) { List.RenameDependenciesToObject(Object, NewName); });
  TCVLPrivilegedConfigObject::RenameDependenciesToObject(Object, NewName);
}

void TCVLDatabaseContainer::DeleteDependenciesToObject(TCVLConfigObject& Object) {
  // Same order as for a rename: the inherited deletion runs only after the catalog update has
  // ended without an error.
  if (GetConfig() && NamedInCatalogs(Object))
    UpdateCatalog([&](TCVLConfigObjects& List) { List.DeleteDependenciesToObject(Object); });
  TCVLPrivilegedConfigObject::DeleteDependenciesToObject(Object);
}

// ---- Lists ---------------------------------------------------------------------------------------------

TCVLDatabaseContainers::TCVLDatabaseContainers(TCVLConfigRoot* OwnerConfig)
    : TCVLPrivilegedObjectsOf(OwnerConfig) {}

std::u16string TCVLDatabaseContainers::GetTypeName() const {
  return u"database";
}

std::u16string TCVLDatabaseContainers::GetParentName() const {
  return {};
}

std::u16string TCVLDatabaseContainers::GetParentTypeName() const {
  return {};
}

int32_t TCVLDatabaseContainers::MaximumObjectsAllowed() const {
  return kMaxDatabases;
}

std::u16string TCVLDatabaseContainers::GetTableName() const {
  return std::u16string(DatabasesTableStructure().TableName);
}

// The caller receives a bare pointer to a new object. This form leaves MaxSessionCount at 0 for
// Load to fill in, while the form with an owner starts at 4096.
TCVLConfigObject* TCVLDatabaseContainers::CreateObject() {
  return new TCVLDatabaseContainer(GetConfig());
}

TCVLConfigObject* TCVLDatabaseContainers::CreateObject(TCVLUser* OwnerUser) {
  return new TCVLDatabaseContainer(GetConfig(), OwnerUser);
}

TCVLDatabaseContainer* TCVLDatabaseContainers::GetDatabase(int32_t Index) const {
  return GetObject(Index);
}

const TCVLInformationTableStructure& TCVLDatabaseContainers::GetTableStructure() {
  return DatabasesTableStructure();
}

// The name is taken from the same structure that GetTableStructure returns, so the two can't
// disagree.
std::u16string TCVLDatabasePrivileges::GetTableName() const {
  return std::u16string(DatabasePrivilegesTableStructure().TableName);
}

const TCVLInformationTableStructure& TCVLDatabasePrivileges::GetTableStructure() {
  return DatabasePrivilegesTableStructure();
}

}  // namespace cvl
