// The bases of every object that lives in a database catalog.
//
// They tie an object to its catalog: the object's modified state is the
// catalog's one flag (so that one flag says whether the catalog file must be
// written again), new identifiers come from the catalog's counter, and the
// records are read and written in the catalog's version. Only an object with
// a catalog and a parent that is neither a system object nor temporary (for
// good or for the session) marks the catalog modified: built-in objects,
// temporary tables and views with their parts and objects not yet added
// never do. An object that already has an identifier keeps it.
//
// A list without a catalog (a column or index list describing a cursor or a
// result set) answers the version and character set its owner gave it.
//
// Thread-safety: none (the objects belong to one session's catalog).
#pragma once

#include <cstdint>

#include "config/cvlcatalogroot.h"
#include "config/cvlprivileges.h"

namespace cvl {

/// A catalog object that is neither locked nor privileged by itself
/// (columns, indexes, constraints, triggers, parameters and their parts).
class TCVLCatalogObject : public TCVLConfigObject {
 public:
  /// OwnerCatalog may be null.
  TCVLCatalogObject(TCVLConfigRoot* OwnerConfig, TCVLCatalogRoot* OwnerCatalog);

  /// The catalog's version; 0 without a catalog.
  Currency GetConfigVersion() const override;
  /// The catalog's flag; false without a catalog.
  bool GetModified() const override;
  void SetModified(bool Value) override;
  /// With a catalog and identifier 0: the catalog's next identifier.
  void AssignID() override;

  TCVLCatalogRoot* GetCatalog() const noexcept { return FCatalog; }
  void SetCatalog(TCVLCatalogRoot* Value) noexcept { FCatalog = Value; }

 protected:
  /// For a call of a user-defined function: the function at the token's
  /// position in the Default schema's function list; otherwise null.
  TCVLConfigObject* FoundFunction(const TCVLExprToken* Token) const;

 private:
  TCVLCatalogRoot* FCatalog;
};

/// A list of catalog objects.
class TCVLCatalogObjects : public TCVLConfigObjects {
 public:
  TCVLCatalogObjects(TCVLConfigRoot* OwnerConfig, TCVLCatalogRoot* OwnerCatalog, bool OwnsObjects = true);

  /// GetCatalogCharacterSet.
  int32_t GetConfigCharacterSet() const override;
  bool GetModified() const override;
  void SetModified(bool Value) override;

  /// The catalog's version, or without a catalog the list's own.
  Currency GetCatalogVersion() const;
  void SetCatalogVersion(Currency Value) noexcept { FCatalogVersion = Value; }
  /// The catalog's character set, or without a catalog the list's own.
  int32_t GetCatalogCharacterSet() const;
  void SetCatalogCharacterSet(int32_t Value) noexcept { FCatalogCharacterSet = Value; }

  TCVLCatalogRoot* GetCatalog() const noexcept { return FCatalog; }
  void SetCatalog(TCVLCatalogRoot* Value) noexcept { FCatalog = Value; }

 private:
  TCVLCatalogRoot* FCatalog;
  Currency FCatalogVersion;
  int32_t FCatalogCharacterSet = 0;
};

/// A privileged object of a catalog (schemas, tables, views, routines).
class TCVLPrivilegedCatalogObject : public TCVLPrivilegedConfigObject {
 public:
  /// OwnerUser null: the System user owns the object.
  TCVLPrivilegedCatalogObject(TCVLConfigRoot* OwnerConfig, TCVLUser* OwnerUser,
                              TCVLCatalogRoot* OwnerCatalog);
  TCVLPrivilegedCatalogObject(TCVLConfigRoot* OwnerConfig, TCVLCatalogRoot* OwnerCatalog);

  Currency GetConfigVersion() const override;
  bool GetModified() const override;
  void SetModified(bool Value) override;
  void AssignID() override;

  TCVLCatalogRoot* GetCatalog() const noexcept { return FCatalog; }
  void SetCatalog(TCVLCatalogRoot* Value) noexcept { FCatalog = Value; }

 private:
  TCVLCatalogRoot* FCatalog;
};

/// A list of privileged catalog objects.
class TCVLPrivilegedCatalogObjects : public TCVLPrivilegedConfigObjects {
 public:
  TCVLPrivilegedCatalogObjects(TCVLConfigRoot* OwnerConfig, TCVLCatalogRoot* OwnerCatalog,
                               bool OwnsObjects = true);

  bool GetModified() const override;
  void SetModified(bool Value) override;

  TCVLCatalogRoot* GetCatalog() const noexcept { return FCatalog; }
  void SetCatalog(TCVLCatalogRoot* Value) noexcept { FCatalog = Value; }

 private:
  TCVLCatalogRoot* FCatalog;
};

/// A privileged object that lives in a schema (tables, views, routines):
/// it has a user version (the VERSION clause) and always keeps its
/// attributes text.
class TCVLPrivilegedSchemaObject : public TCVLPrivilegedCatalogObject {
 public:
  /// OwnerUser null: the System user owns the object. User version 1.00.
  TCVLPrivilegedSchemaObject(TCVLConfigRoot* OwnerConfig, TCVLUser* OwnerUser, TCVLCatalogRoot* OwnerCatalog);
  TCVLPrivilegedSchemaObject(TCVLConfigRoot* OwnerConfig, TCVLCatalogRoot* OwnerCatalog);

  bool GetUseAttributes() const override;
  /// Also the user version.
  void Assign(TCVLConfigObject& FromObject, bool CopyReferences) override;
  /// Also equal user versions.
  bool Compare(TCVLConfigObject& ObjectToCompare, bool CompareID) override;
  /// The privileged record, then the user version (in both forms).
  void Save(TCVLMemoryStream& Stream, bool CRCOnly) override;
  /// The user version only from a 2.04 body on (older bodies keep it
  /// elsewhere, where the descendant reads it).
  void Load(TCVLMemoryStream& Stream) override;

  Currency GetUserVersion() const noexcept { return FUserVersion; }
  /// A different value is stored and marks the object modified.
  void SetUserVersion(Currency Value);
  /// The schema that holds the object (the owner of its list); null when
  /// detached.
  TCVLConfigObject* GetSchema() const;

 protected:
  /// Reads the user version where a body older than 2.04 keeps it.
  void LoadUserVersion(TCVLMemoryStream& Stream);

 private:
  Currency FUserVersion = Currency::FromInt(1);
};

}  // namespace cvl
