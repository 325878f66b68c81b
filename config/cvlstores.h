// Stores: named places for the files the engine writes and reads on
// request (backups, published updates, copied files).
//
// A local store is a folder on this machine; a remote store is a store of
// another engine server reached with the connection settings held here,
// whose user name and password the server logs in with. Those passwords are
// kept only in the configuration body (which the configuration file holds
// encrypted): the CREATE STORE text shows '<Password>' in their place and
// the Stores information table withholds both columns.
//
// Record (after the privileged object's), with no version gates of its own
// (the whole list is read from bodies of 2.00 and later): StoreType, Path,
// InMemory, Address, HostName, Port, Service, Signature, Encrypted,
// EncryptionPassword, Compression, Timeout, Ping, PingInterval, UserName,
// Password, RemoteStore, LockSlot.
//
// Thread-safety: none (the objects belong to one session's root).
#pragma once

#include <cstdint>
#include <string>

#include "config/cvlinfotables.h"
#include "config/cvlprivileges.h"

namespace cvl {

/// Kinds of stores; 0 is none set (the temporary-files store keeps it).
inline constexpr int32_t kStoreTypeNone = 0;
inline constexpr int32_t kStoreTypeLocal = 1;
inline constexpr int32_t kStoreTypeRemote = 2;
/// Stores a configuration may hold.
inline constexpr int32_t kMaxStores = 4096;

/// The connection defaults of a new store, which CREATE STORE text leaves
/// out.
inline constexpr char16_t kDefaultStoreAddress[] = u"127.0.0.1";
inline constexpr int32_t kDefaultStorePort = 12010;
inline constexpr int32_t kDefaultStoreCompression = 6;
inline constexpr int32_t kDefaultStoreTimeout = 180;
inline constexpr int32_t kDefaultStorePingInterval = 30;

/// One store.
class TCVLStore : public TCVLPrivilegedConfigObject {
 public:
  /// Through a list without an owner (as loading does): every field empty,
  /// 0 or false until the record is read.
  explicit TCVLStore(TCVLConfigRoot* OwnerConfig);
  /// Created for OwnerUser with the connection defaults; the signature and
  /// encryption password are the root's defaults.
  TCVLStore(TCVLConfigRoot* OwnerConfig, TCVLUser* OwnerUser);

  std::u16string GetTypeName() const override;
  int32_t GetMemorySize() override;
  /// From a store, every field but LockSlot, through the setters.
  void Assign(TCVLConfigObject& FromObject, bool CopyReferences) override;
  void Save(TCVLMemoryStream& Stream, bool CRCOnly) override;
  void Load(TCVLMemoryStream& Stream) override;
  /// With Restricted, every connection value is written empty (a port as
  /// 0); the passwords show as '<Password>' when set.
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly,
                              bool Restricted) override;
  std::u16string GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;
  /// The store row of the configuration lock file for the slot.
  int32_t GetLockSpaceOffset(TCVLLockType LockType) const override;
  int32_t GetLockSpaceRange(TCVLLockType LockType) const override;
  int32_t GetLockIndex(TCVLLockType LockType) const override;
  /// Select, Create, Alter and Drop.
  void GrantAllPrivileges(TCVLUser* EffectiveUser, TCVLAuthorization* GrantTo) override;
  /// Select; nothing for a system store.
  void GrantRestrictedPrivileges(TCVLUser* EffectiveUser, TCVLAuthorization* GrantTo) override;

  // Setters store a different value and mark the store modified. Address,
  // HostName, Service, UserName and RemoteStore ignore a change of letter
  // case alone.
  int32_t GetStoreType() const noexcept { return FStoreType; }
  void SetStoreType(int32_t Value);
  const std::u16string& GetPath() const noexcept { return FPath; }
  void SetPath(const std::u16string& Value);
  bool GetInMemory() const noexcept { return FInMemory; }
  void SetInMemory(bool Value);
  const std::u16string& GetAddress() const noexcept { return FAddress; }
  void SetAddress(const std::u16string& Value);
  const std::u16string& GetHostName() const noexcept { return FHostName; }
  void SetHostName(const std::u16string& Value);
  int32_t GetPort() const noexcept { return FPort; }
  void SetPort(int32_t Value);
  const std::u16string& GetService() const noexcept { return FService; }
  void SetService(const std::u16string& Value);
  const std::u16string& GetSignature() const noexcept { return FSignature; }
  void SetSignature(const std::u16string& Value);
  bool GetEncrypted() const noexcept { return FEncrypted; }
  void SetEncrypted(bool Value);
  const std::u16string& GetEncryptionPassword() const noexcept { return FEncryptionPassword; }
  void SetEncryptionPassword(const std::u16string& Value);
  int32_t GetCompression() const noexcept { return FCompression; }
  void SetCompression(int32_t Value);
  int32_t GetTimeout() const noexcept { return FTimeout; }
  void SetTimeout(int32_t Value);
  bool GetPing() const noexcept { return FPing; }
  void SetPing(bool Value);
  int32_t GetPingInterval() const noexcept { return FPingInterval; }
  void SetPingInterval(int32_t Value);
  const std::u16string& GetUserName() const noexcept { return FUserName; }
  void SetUserName(const std::u16string& Value);
  const std::u16string& GetPassword() const noexcept { return FPassword; }
  void SetPassword(const std::u16string& Value);
  const std::u16string& GetRemoteStore() const noexcept { return FRemoteStore; }
  void SetRemoteStore(const std::u16string& Value);
  int32_t GetLockSlot() const noexcept { return FLockSlot; }
  void SetLockSlot(int32_t Value);

 private:
  /// The default signature and encryption password of the root's
  /// settings (the built-in ones without a root).
  std::u16string DefaultSignature() const;
  std::u16string DefaultEncryptionPassword() const;
  /// The remote lines of the CREATE STORE text.
  std::u16string RemoteSQL(bool Restricted) const;

  int32_t FStoreType = kStoreTypeNone;
  std::u16string FPath;
  bool FInMemory = false;
  std::u16string FAddress;
  std::u16string FHostName;
  int32_t FPort = 0;
  std::u16string FService;
  std::u16string FSignature;
  bool FEncrypted = false;
  std::u16string FEncryptionPassword;
  int32_t FCompression = 0;
  int32_t FTimeout = 0;
  bool FPing = false;
  int32_t FPingInterval = 0;
  std::u16string FUserName;
  std::u16string FPassword;
  std::u16string FRemoteStore;
  int32_t FLockSlot = 0;
};

/// The stores of a configuration (at most 4096).
class TCVLStores : public TCVLPrivilegedObjectsOf<TCVLStore, TCVLPrivilegedConfigObjects> {
 public:
  explicit TCVLStores(TCVLConfigRoot* OwnerConfig);

  using TCVLPrivilegedConfigObjects::CreateObject;
  std::u16string GetTypeName() const override;
  int32_t MaximumObjectsAllowed() const override;
  std::u16string GetTableName() const override;
  TCVLConfigObject* CreateObject() override;
  TCVLConfigObject* CreateObject(TCVLUser* OwnerUser) override;
  TCVLStore* GetStore(int32_t Index) const;
  /// The columns of the "Stores" table; Password and EncryptionPassword
  /// are withheld.
  static const TCVLInformationTableStructure& GetTableStructure();
};

/// The privileges of a store ("StorePrivileges").
class TCVLStorePrivileges : public TCVLPrivileges {
 public:
  using TCVLPrivileges::TCVLPrivileges;
  std::u16string GetTableName() const override;
  static const TCVLInformationTableStructure& GetTableStructure();
};

/// The files of a store ("Files"); it holds no members.
class TCVLStoreFiles : public TCVLPrivilegedConfigObjects {
 public:
  using TCVLPrivilegedConfigObjects::TCVLPrivilegedConfigObjects;
  std::u16string GetTableName() const override;
  static const TCVLInformationTableStructure& GetTableStructure();
};

}  // namespace cvl
