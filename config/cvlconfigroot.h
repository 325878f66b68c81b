// What a configuration or catalog object needs of the root that owns it.
//
// Every object keeps a reference to its root: the root gives identifiers,
// holds the modified flag that decides whether the body is written again,
// the character set and version of the body, and the notification of
// objects that a reload removed. The configuration root and each catalog
// implement this interface; objects never see more of them.
//
// The security objects (users, roles, privileges) also find the root's
// authorization lists, its built-in users and roles and its security
// settings here, and share one generation counter that every change of who
// holds which role advances: a cached answer about a user's privileges is
// valid only for the generation it was worked out in. A root that holds no
// authorizations answers null for the lists and the built-in objects; a
// catalog answers those of its configuration.
//
// A configuration also hands out what compiles the SQL text of its objects
// (the session's parser, validater and builder), its collations and its
// database definitions with their catalogs, begins and ends the reading
// of another database's catalog (the session's handlers take that catalog's
// read lock) and the change of references inside a catalog, names
// collations for SQL text and hands out the word generators and text
// filters of text indexes, what its modules need and the modules of external
// routines. A root without them answers null (or an empty name) and does
// nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cvltype.h"

namespace cvl {

class TCVLConfigObject;
class TCVLConfigObjects;
class TCVLUser;
class TCVLUsers;
class TCVLRole;
class TCVLRoles;
class TCVLCollations;
class TCVLCatalogRoot;
class TCVLExprParser;
class TCVLExprValidater;
class TCVLExprBuilder;
class TCVLTextIndexServices;
class TCVLModuleHost;
class TCVLRoutineModuleServices;

/// The built-in signature: the text whose digest marks files, streams and
/// peers as the engine's own.
inline constexpr std::u16string_view kDefaultSignature = u"CVL.Engine.Signature";
/// The built-in encryption password of files and of client/server traffic.
inline constexpr std::u16string_view kDefaultEncryptionPassword = u"quorbinalex";
/// The built-in password of a new configuration's administrator.
inline constexpr std::u16string_view kDefaultAdminPassword = u"XKPStandby";

/// The settings of the security objects that a root hands out. The
/// defaults stand here and nowhere else (the engine settings take the
/// signature and encryption password from the constants above).
struct TCVLSecuritySettings {
  /// The password that a new configuration gives its built-in
  /// administrator user (used only to create that user).
  std::u16string AdminPassword{kDefaultAdminPassword};
  /// AdminPassword's stored form (HashPassword) made once by a holder that
  /// creates many configurations, so that each creation does not hash it
  /// again; empty: hashed at each creation.
  std::u16string AdminPasswordHash;
  /// The PBKDF2-SHA256 iterations of a password set from now on; a stored
  /// password keeps the count it was hashed with.
  int32_t PasswordIterations = 600000;
  /// What a new remote store takes as its signature and encryption
  /// password, and what its CREATE STORE text leaves out as the default.
  std::u16string DefaultSignature{kDefaultSignature};
  std::u16string DefaultEncryptionPassword{kDefaultEncryptionPassword};
};

/// The services of a configuration or catalog root that its objects call.
class TCVLConfigRoot {
 public:
  virtual ~TCVLConfigRoot() = default;

  /// The character set of the root's body: 0 ANSI, 1 Unicode.
  virtual int32_t GetCharacterSet() const = 0;
  /// The version of the root's body (2.05 for what this engine writes).
  virtual Currency GetVersion() const = 0;
  virtual bool GetModified() const = 0;
  virtual void SetModified(bool Value) = 0;
  /// The next identifier: the counter incremented, wrapping from
  /// 2,147,483,647 back to 1.
  virtual int32_t GetNextID() = 0;
  /// Called with a member that a list's merging load dropped, just before
  /// the list frees it.
  virtual void ObjectRemoved(TCVLConfigObject& Object) = 0;

  // ---- Authorizations (null for a root that holds none) ----

  virtual TCVLUsers* GetUsers() { return nullptr; }
  virtual TCVLRoles* GetRoles() { return nullptr; }
  /// The built-in user "System".
  virtual TCVLUser* GetSystemUser() { return nullptr; }
  /// The built-in roles "Administrators" and "Public".
  virtual TCVLRole* GetAdminRole() { return nullptr; }
  virtual TCVLRole* GetPublicRole() { return nullptr; }
  /// Called when the user or role list changed membership.
  virtual void RefreshAuthorizations() {}
  /// The lists whose members may reference an authorization (owner, grant,
  /// grantor): the user and role lists, and the databases, jobs and stores
  /// of a configuration.
  virtual std::vector<TCVLConfigObjects*> GetAuthorizationDependentLists();

  // ---- Compiling, collations and databases (null for a root without) ----

  virtual TCVLExprParser* GetParser() { return nullptr; }
  virtual TCVLExprValidater* GetValidater() { return nullptr; }
  virtual TCVLExprBuilder* GetBuilder() { return nullptr; }
  virtual TCVLCollations* GetCollations() { return nullptr; }
  /// The database definition named Name (ignoring case); error 401 when
  /// there is none.
  virtual TCVLConfigObject* FindDatabase(const std::u16string& Name);
  /// The catalog of a database definition; null when it has none.
  virtual TCVLCatalogRoot* GetDatabaseCatalog(TCVLConfigObject& Database);
  /// Begins and ends reading the catalog of Database while another
  /// database's text is compiled (nothing here).
  virtual void DoBeginReadCatalog(TCVLConfigObject& Database);
  virtual void DoEndReadCatalog(TCVLConfigObject& Database);
  /// Begins, cancels and ends a change of references inside the catalog of
  /// Database (a user or role renamed or dropped; nothing here).
  virtual void DoBeginUpdateCatalog(TCVLConfigObject& Database);
  virtual void DoCancelUpdateCatalog(TCVLConfigObject& Database);
  virtual void DoEndUpdateCatalog(TCVLConfigObject& Database);
  /// The name of a collation as SQL text writes it (empty here).
  virtual std::u16string DoGetInformationCollationName(int32_t /*Collation*/) { return {}; }
  /// The word generators and text filters of text indexes (null here).
  virtual TCVLTextIndexServices* GetTextIndexServices() { return nullptr; }
  /// What modules need of their configuration (null here).
  virtual TCVLModuleHost* GetModuleHost() { return nullptr; }
  /// The modules of external routines (null here: no modules).
  virtual TCVLRoutineModuleServices* GetRoutineModuleServices() { return nullptr; }

  /// The generation of role grants, disabled users and authorization
  /// membership; AuthorizationsChanged advances it.
  virtual uint64_t GetAuthorizationGeneration() const { return FAuthorizationGeneration; }
  virtual void AuthorizationsChanged() { ++FAuthorizationGeneration; }

  const TCVLSecuritySettings& GetSecuritySettings() const noexcept { return FSecuritySettings; }
  void SetSecuritySettings(const TCVLSecuritySettings& Value) { FSecuritySettings = Value; }

 private:
  uint64_t FAuthorizationGeneration = 0;
  TCVLSecuritySettings FSecuritySettings;
};

}  // namespace cvl
