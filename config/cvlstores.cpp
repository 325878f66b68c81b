// Stores: defaults, setters, record, CREATE and DROP text, lock space and
// grants; the store list, the privilege list and the file list.
#include "config/cvlstores.h"

#include "foundation/cvlnumtext.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlstring.h"

namespace cvl {

namespace {

// Password() puts this in place of a password that is set, so the CREATE STORE text never carries
// the password itself.
constexpr char16_t kPasswordPlaceholder[] = u"<Password>";

/// Stores a different value (exactly compared) and marks Store modified.
template <typename T>
void Change(TCVLStore& Store, T& Field, const T& Value) {
  // An equal value returns before SetModified, so setting a field to what it already holds does
  // not mark the store modified.
  if (Field == Value) return;
  Field = Value;
  Store.SetModified(true);
}

/// Stores a text that differs other than in letter case.
void ChangeIgnoringCase(TCVLStore& Store, std::u16string& Field, const std::u16string& Value) {
  // With "Backup" stored, setting "BACKUP" does nothing: the old spelling stays and the store is
  // not marked modified.
  if (SameString(Field, Value)) return;
  Field = Value;
  Store.SetModified(true);
}

// Restricted swaps the value for an empty one before quoting, so the clause keeps its shape and
// only its content is lost. Single quotes make a string literal.
std::u16string Text(const std::u16string& Value, bool Restricted) {
  return QuotedString(Restricted ? std::u16string() : Value, u'\'');
}

// Works like Text, but with the double quotes of an SQL identifier; used for the user name and the
// remote store name.
std::u16string Name(const std::u16string& Value, bool Restricted) {
  return QuotedString(Restricted ? std::u16string() : Value, u'"');
}

/// A password as the text shows it: the placeholder when one is set.
std::u16string Password(const std::u16string& Value, bool Restricted) {
  // An unset password gives an empty literal. A set one gives the placeholder, which Text blanks
  // in turn when Restricted is on.
  return Text(Value.empty() ? std::u16string() : std::u16string(kPasswordPlaceholder), Restricted);
}

}  // namespace

TCVLStore::TCVLStore(TCVLConfigRoot* OwnerConfig) : TCVLPrivilegedConfigObject(OwnerConfig) {}

// Members not listed here keep the initial values of their declarations, so a new store has no
// type, path or host name until the setters supply them.
TCVLStore::TCVLStore(TCVLConfigRoot* OwnerConfig, TCVLUser* OwnerUser)
    : TCVLPrivilegedConfigObject(OwnerConfig, OwnerUser),
      FAddress(kDefaultStoreAddress),
      FPort(kDefaultStorePort),
      FCompression(kDefaultStoreCompression),
      FTimeout(kDefaultStoreTimeout),
      FPing(true),
      FPingInterval(kDefaultStorePingInterval) {
  // Written straight to the fields rather than through the setters, so filling in the defaults
  // does not mark the new store modified.
  FSignature = DefaultSignature();
  FEncryptionPassword = DefaultEncryptionPassword();
}

std::u16string TCVLStore::GetTypeName() const {
  return u"store";
}

// Looked up at each call, not remembered. RemoteSQL therefore compares a store's signature with
// the root's present default, which may differ from the one the store was created with.
std::u16string TCVLStore::DefaultSignature() const {
  return GetConfig() ? GetConfig()->GetSecuritySettings().DefaultSignature
                     : std::u16string(kDefaultSignature);
}

std::u16string TCVLStore::DefaultEncryptionPassword() const {
  return GetConfig() ? GetConfig()->GetSecuritySettings().DefaultEncryptionPassword
                     : std::u16string(kDefaultEncryptionPassword);
}

int32_t TCVLStore::GetMemorySize() {
  // Of the store's own strings only the path is counted. The sum is formed in 64 bits and then
  // narrowed.
  return static_cast<int32_t>(int64_t{TCVLPrivilegedConfigObject::GetMemorySize()} + StringSize(FPath));
}

// ---- Setters -----------------------------------------------------------------------------------------

void TCVLStore::SetStoreType(int32_t Value) {
  // Any number is accepted here; GetCreateSQL writes a location clause only for kStoreTypeLocal
  // and kStoreTypeRemote.
  Change(*this, FStoreType, Value);
}
void TCVLStore::SetPath(const std::u16string& Value) {
  // Compared exactly, so a change of letter case alone is stored and marks the store modified,
  // unlike in the address and host name setters.
  Change(*this, FPath, Value);
}
void TCVLStore::SetInMemory(bool Value) {
  Change(*this, FInMemory, Value);
}
void TCVLStore::SetAddress(const std::u16string& Value) {
  ChangeIgnoringCase(*this, FAddress, Value);
}
void TCVLStore::SetHostName(const std::u16string& Value) {
  ChangeIgnoringCase(*this, FHostName, Value);
}
void TCVLStore::SetPort(int32_t Value) {
  Change(*this, FPort, Value);
}
void TCVLStore::SetService(const std::u16string& Value) {
  ChangeIgnoringCase(*this, FService, Value);
}
void TCVLStore::SetSignature(const std::u16string& Value) {
  Change(*this, FSignature, Value);
}
void TCVLStore::SetEncrypted(bool Value) {
  Change(*this, FEncrypted, Value);
}
void TCVLStore::SetEncryptionPassword(const std::u16string& Value) {
  Change(*this, FEncryptionPassword, Value);
}
void TCVLStore::SetCompression(int32_t Value) {
  Change(*this, FCompression, Value);
}
void TCVLStore::SetTimeout(int32_t Value) {
  Change(*this, FTimeout, Value);
}
void TCVLStore::SetPing(bool Value) {
  Change(*this, FPing, Value);
}
void TCVLStore::SetPingInterval(int32_t Value) {
  // Independent of the ping switch: an interval set while pinging is off is kept, though RemoteSQL
  // writes it only while FPing is true.
  Change(*this, FPingInterval, Value);
}
void TCVLStore::SetUserName(const std::u16string& Value) {
  ChangeIgnoringCase(*this, FUserName, Value);
}
void TCVLStore::SetPassword(const std::u16string& Value) {
  Change(*this, FPassword, Value);
}
void TCVLStore::SetRemoteStore(const std::u16string& Value) {
  ChangeIgnoringCase(*this, FRemoteStore, Value);
}
void TCVLStore::SetLockSlot(int32_t Value) {
  // The slot is part of the saved record, so a new slot marks the store modified like any other
  // field.
  Change(*this, FLockSlot, Value);
}

// ---- Copying and the record ----------------------------------------------------------------------------

void TCVLStore::Assign(TCVLConfigObject& FromObject, bool CopyReferences) {
  TCVLPrivilegedConfigObject::Assign(FromObject, CopyReferences);
  auto* source = dynamic_cast<TCVLStore*>(&FromObject);
  // The inherited copy has already run at this point; only the store's own fields are skipped for
  // another kind of object or for the store itself.
  if (!source || source == this) return;
  // Going through the setters means the fields copied below mark this store modified only if one
  // of them really differs. Names that differ in case alone keep this store's spelling.
  SetStoreType(source->FStoreType);
  SetPath(source->FPath);
  SetInMemory(source->FInMemory);
  SetAddress(source->FAddress);
  SetHostName(source->FHostName);
  SetPort(source->FPort);
  SetService(source->FService);
  SetSignature(source->FSignature);
  SetEncrypted(source->FEncrypted);
  SetEncryptionPassword(source->FEncryptionPassword);
  SetCompression(source->FCompression);
  SetTimeout(source->FTimeout);
  SetPing(source->FPing);
  SetPingInterval(source->FPingInterval);
  SetUserName(source->FUserName);
  SetPassword(source->FPassword);
  // FLockSlot is left out on purpose of the lock space: it selects the store's lock figures, and a
  // copied slot would give two stores the same ones.
  SetRemoteStore(source->FRemoteStore);
}

void TCVLStore::Save(TCVLMemoryStream& Stream, bool CRCOnly) {
  TCVLPrivilegedConfigObject::Save(Stream, CRCOnly);
  // The fields carry no tags, so order and type are the format: Load must mirror each line, and a
  // new field has to be added to both. CRCOnly affects only the inherited part; the fields below
  // are written either way.
  Stream.WriteInteger(FStoreType);
  Stream.WriteString(FPath, 0, false, 0);
  Stream.WriteBoolean(FInMemory);
  Stream.WriteString(FAddress, 0, false, 0);
  Stream.WriteString(FHostName, 0, false, 0);
  Stream.WriteInteger(FPort);
  Stream.WriteString(FService, 0, false, 0);
  Stream.WriteString(FSignature, 0, false, 0);
  Stream.WriteBoolean(FEncrypted);
  Stream.WriteString(FEncryptionPassword, 0, false, 0);
  Stream.WriteInteger(FCompression);
  Stream.WriteInteger(FTimeout);
  Stream.WriteBoolean(FPing);
  Stream.WriteInteger(FPingInterval);
  Stream.WriteString(FUserName, 0, false, 0);
  Stream.WriteString(FPassword, 0, false, 0);
  Stream.WriteString(FRemoteStore, 0, false, 0);
  Stream.WriteInteger(FLockSlot);
}

void TCVLStore::Load(TCVLMemoryStream& Stream) {
  TCVLPrivilegedConfigObject::Load(Stream);
  // Fields are set directly, so reading them does not mark the store modified, and a name takes
  // the saved spelling even when it differs from the present one in case alone.
  FStoreType = ReadCheckedInteger(Stream);
  FPath = ReadCheckedString(Stream);
  FInMemory = ReadCheckedBoolean(Stream);
  FAddress = ReadCheckedString(Stream);
  FHostName = ReadCheckedString(Stream);
  FPort = ReadCheckedInteger(Stream);
  FService = ReadCheckedString(Stream);
  FSignature = ReadCheckedString(Stream);
  FEncrypted = ReadCheckedBoolean(Stream);
  FEncryptionPassword = ReadCheckedString(Stream);
  FCompression = ReadCheckedInteger(Stream);
  FTimeout = ReadCheckedInteger(Stream);
  FPing = ReadCheckedBoolean(Stream);
  FPingInterval = ReadCheckedInteger(Stream);
  FUserName = ReadCheckedString(Stream);
  FPassword = ReadCheckedString(Stream);
  FRemoteStore = ReadCheckedString(Stream);
  FLockSlot = ReadCheckedInteger(Stream);
}

// ---- SQL text -------------------------------------------------------------------------------------------

std::u16string TCVLStore::RemoteSQL(bool Restricted) const {
  std::u16string sql;
  if (!FAddress.empty())
    sql += u"\r\nREMOTE ADDRESS " + Text(FAddress, Restricted);
  else
    sql += u"\r\nREMOTE HOST " + Text(FHostName, Restricted);
  // A port other than 0 wins over the service, so a new store with port 12010 shows SERVICE only
  // after its port is set to 0. The real port makes the choice even with Restricted, which then
  // writes PORT 0.
  if (FPort != 0)
    sql += u"\r\nPORT " + (Restricted ? std::u16string(u"0") : IntToString(FPort));
  else
    sql += u"\r\nSERVICE " + Text(FService, Restricted);
  // User, password and remote store are written even when empty; the clauses after them appear
  // only when they say something beyond the defaults.
  sql += u"\r\nUSER " + Name(FUserName, Restricted);
  sql += u"\r\nPASSWORD " + Password(FPassword, Restricted);
  sql += u"\r\nSTORE " + Name(FRemoteStore, Restricted);
  // An empty signature and one matching the current default are both left out.
  if (!FSignature.empty() && !SameString(FSignature, DefaultSignature()))
    sql += u"\r\nSIGNATURE " + Text(FSignature, Restricted);
  if (FEncrypted) sql += u"\r\nENCRYPTED";
  if (!FEncryptionPassword.empty() && !SameString(FEncryptionPassword, DefaultEncryptionPassword()))
    sql += u"\r\nENCRYPTION PASSWORD " + Password(FEncryptionPassword, Restricted);
  // Restricted does not touch the numbers from here on. Compression 6 and timeout 180 are the
  // defaults and write nothing, while a compression of 9 gives COMPRESSION 9.
  if (FCompression != kDefaultStoreCompression) sql += u"\r\nCOMPRESSION " + IntToString(FCompression);
  if (FTimeout != kDefaultStoreTimeout) sql += u"\r\nTIMEOUT " + IntToString(FTimeout);
  // With pinging on, an interval of 60 gives PING 60 and the default 30 gives no clause; with
  // pinging off the interval is not written at all.
  if (FPing && FPingInterval != kDefaultStorePingInterval) sql += u"\r\nPING " + IntToString(FPingInterval);
  return sql;
}

std::u16string TCVLStore::GetCreateSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/,
                                       bool Restricted) {
  // Restricted does not blank the store's own name, only the connection values and the path.
  std::u16string sql = u"CREATE STORE " + QuotedString(GetName(), u'"') + u" AS";
  if (FStoreType == kStoreTypeLocal)
    sql += u"\r\nLOCAL PATH " + Text(FPath, Restricted);
  else if (FStoreType == kStoreTypeRemote)
    sql += RemoteSQL(Restricted);
  // The description and attributes come last and are added whatever the store type is.
  return sql + DescriptionAndAttributesSQL();
}

std::u16string TCVLStore::GetDropSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/) {
  return u"DROP STORE " + QuotedString(GetName(), u'"');
}

// ---- Lock space and grants -------------------------------------------------------------------------------

int32_t TCVLStore::GetLockSpaceOffset(TCVLLockType LockType) const {
  // Offset, range and index all come from StoreLockSpace with the slot held at the time of the
  // call. Changing the slot between locking and unlocking would make these methods answer with
  // different figures.
  return StoreLockSpace(FLockSlot, LockType).Offset;
}

int32_t TCVLStore::GetLockSpaceRange(TCVLLockType LockType) const {
  return StoreLockSpace(FLockSlot, LockType).Range;
}

int32_t TCVLStore::GetLockIndex(TCVLLockType LockType) const {
  return StoreLockSpace(FLockSlot, LockType).Index;
}

void TCVLStore::GrantAllPrivileges(TCVLUser* EffectiveUser, TCVLAuthorization* GrantTo) {
  // Each privilege is granted by its own GrantPrivilege call. There is no test for a system store
  // here, unlike in GrantRestrictedPrivileges.
  for (int32_t number : {kPrivilegeSelect, kPrivilegeCreate, kPrivilegeAlter, kPrivilegeDrop})
    GrantPrivilege(EffectiveUser, GrantTo, number);
}

void TCVLStore::GrantRestrictedPrivileges(TCVLUser* EffectiveUser, TCVLAuthorization* GrantTo) {
  // Leaves before any grant, so this call gives no privilege on a system store, not even Select.
  if (GetSystemObject()) return;
  GrantPrivilege(EffectiveUser, GrantTo, kPrivilegeSelect);
}

// ---- Lists
// -------------------------------------------------------------------------------------------------

TCVLStores::TCVLStores(TCVLConfigRoot* OwnerConfig) : TCVLPrivilegedObjectsOf(OwnerConfig) {}

std::u16string TCVLStores::GetTypeName() const {
  return u"store";
}

int32_t TCVLStores::MaximumObjectsAllowed() const {
  return kMaxStores;
}

std::u16string TCVLStores::GetTableName() const {
  // The name is taken from the same structure that GetTableStructure returns, so the two cannot
  // disagree.
  return std::u16string(StoresTableStructure().TableName);
}

TCVLConfigObject* TCVLStores::CreateObject() {
  // Made without connection defaults, which suits loading because Load overwrites every field of
  // the store. The caller receives a newly allocated object.
  return new TCVLStore(GetConfig());
}

TCVLConfigObject* TCVLStores::CreateObject(TCVLUser* OwnerUser) {
  // This overload gives the store its connection defaults, so a store created for a user starts
  // with port 12010 and pinging on.
  return new TCVLStore(GetConfig(), OwnerUser);
}

TCVLStore* TCVLStores::GetStore(int32_t Index) const {
  return GetObject(Index);
}

const TCVLInformationTableStructure& TCVLStores::GetTableStructure() {
  return StoresTableStructure();
}

std::u16string TCVLStorePrivileges::GetTableName() const {
  return std::u16string(StorePrivilegesTableStructure().TableName);
}

const TCVLInformationTableStructure& TCVLStorePrivileges::GetTableStructure() {
  return StorePrivilegesTableStructure();
}

std::u16string TCVLStoreFiles::GetTableName() const {
  // Though the list has no members, it still supplies the name and columns of its information
  // table.
  return std::u16string(StoreFilesTableStructure().TableName);
}

const TCVLInformationTableStructure& TCVLStoreFiles::GetTableStructure() {
  return StoreFilesTableStructure();
}

}  // namespace cvl
