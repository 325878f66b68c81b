// The configuration object: the common base of every object of the engine's
// configuration (users, roles, databases, stores, jobs, modules, ...) and of
// every object of a database catalog (schemas, tables, columns, indexes, ...).
//
// It gives an object an identifier, a name, a description and its flags; a
// record written to and read from a memory stream, with a shorter form whose
// CRC-32 stands for the object's defining content; the web of dependencies
// between objects (who references whom) with the errors that guard it; and
// empty operations for the SQL text that descendants generate. Lists of
// objects are configuration objects too (cvlconfigobjs.h).
//
// Changes reach the root's modified flag only for an object that has a root
// and a parent and is neither a system object nor temporary: built-in and
// session objects never cause the body to be written again.
//
// Thread-safety: none; an object belongs to its root, which one session uses
// at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "config/cvlconfigroot.h"
#include "foundation/cvlcommon.h"
#include "foundation/cvltype.h"

namespace cvl {

class TCVLMemoryStream;
class TCVLSelectedConfigObjects;

/// The kind of change that a difference asks an object to write SQL for.
enum class TCVLConfigChangeKind : int32_t { ckCreate = 0, ckAlter = 1, ckDrop = 2 };

/// The base of every configuration and catalog object.
class TCVLConfigObject : public TCVLBaseObject {
 public:
  /// A detached object of the root OwnerConfig (may be null): position -1,
  /// identifier 0, everything else empty.
  explicit TCVLConfigObject(TCVLConfigRoot* OwnerConfig);
  ~TCVLConfigObject() override;

  // ---- Errors (each raises an ECVLException) ----

  /// Error 100: an error in the object's metadata, with the message and
  /// its line and column.
  [[noreturn]] virtual void ValidateError(const std::u16string& Msg, int32_t Line, int32_t Column) const;

  // ---- Root and flags ----

  /// The root's character set; -1 without a root.
  virtual int32_t GetConfigCharacterSet() const;
  /// The root's version; 0 without a root.
  virtual Currency GetConfigVersion() const;
  /// The root's modified flag; false without a root.
  virtual bool GetModified() const;
  /// Passes Value to the root, only for an object with a root and a parent
  /// that is neither a system object nor temporary (for good or the session).
  virtual void SetModified(bool Value);
  virtual void SetHidden(bool Value);
  virtual void SetReadOnly(bool Value);
  virtual void SetSystemObject(bool Value);
  virtual void SetTemporary(bool Value);
  virtual void SetTemporaryForSession(bool Value);

  // ---- Names ----

  /// Error 406 naming the rejected name.
  [[noreturn]] virtual void InvalidNameError(const std::u16string& InvalidName) const;
  virtual std::u16string GetName() const;
  virtual bool GetNameRequired() const;
  virtual bool GetNameValidation() const;
  /// The object's lower-case type word ("object" for the base).
  virtual std::u16string GetTypeName() const;
  /// Empty without a parent; for a member of a list, the list's parent
  /// name; otherwise the parent's name.
  virtual std::u16string GetParentName() const;
  virtual std::u16string GetParentTypeName() const;
  /// Error 200: the operation is refused on a system object.
  [[noreturn]] virtual void SystemObjectError() const;

  // ---- Dependencies ----

  /// Empties the dependency list and marks it out of date.
  virtual void ResetReferences();
  virtual bool GetHasDependencies();
  /// True when one of the objects depending on this one has this object
  /// among its own dependents.
  virtual bool GetHasMutualDependencies();
  /// The objects that reference this one, made on first use.
  virtual TCVLSelectedConfigObjects& GetDependencies();
  /// Fills the dependency list (empty in the base).
  virtual void SetDependencies();
  virtual void RenameDependencies(const std::u16string& NewName);
  virtual void ResetDependencies(int32_t NewID);
  virtual void DeleteDependencies();
  /// The object that stands for this one in dependencies: itself; a part
  /// (a column, an index) answers its owner.
  virtual TCVLConfigObject* GetDependencyParentObject();
  virtual void AddDependenciesToObject(TCVLConfigObject& Object);
  virtual void ResetDependenciesToObject(TCVLConfigObject& Object, int32_t NewID);
  virtual void RenameDependenciesToObject(TCVLConfigObject& Object, const std::u16string& NewName);
  virtual void DeleteDependenciesToObject(TCVLConfigObject& Object);
  /// Error 201: this object cannot undergo OperationName ("dropped", ...)
  /// while Dependent references it.
  [[noreturn]] virtual void DependencyError(const TCVLConfigObject& Dependent,
                                            const std::u16string& OperationName) const;
  /// True when Object is this object, or is its dependency parent object
  /// while that is not this object itself.
  virtual bool IsDependentObject(const TCVLConfigObject* Object);
  /// Unless hidden: the dependency order becomes 0 and the object joins
  /// Selection.
  virtual void AddObjects(TCVLSelectedConfigObjects& Selection);
  /// Prepares the text that GetAlterSQL returns (empty in the base).
  virtual void BuildAlterSQL(TCVLConfigChangeKind Kind, TCVLConfigObject* Target, char16_t StatementTerminator);

  // ---- Identifiers and memory ----

  /// With a root and identifier 0: the root's next identifier.
  virtual void AssignID();
  virtual int32_t GetMemorySize();
  virtual int32_t GetMemoryCount();

  // ---- Names, life cycle, records ----

  virtual bool IsValidIdentifier(const std::u16string& Value) const;
  /// Error 406 for an empty name where one is required, a name that is no
  /// identifier, or one over 40 characters on an object that is not
  /// temporary.
  virtual void ValidateName(const std::u16string& Value) const;
  virtual void Reset();
  /// A fresh identifier from the root; dependents are told the new one
  /// while the object still holds the old.
  virtual void ResetID();
  /// Copies position, identifier, name, description, Hidden and ReadOnly.
  virtual void Assign(TCVLConfigObject& FromObject, bool CopyReferences);
  /// Equal identifiers (when CompareID), names ignoring case, and exactly
  /// equal descriptions.
  virtual bool Compare(TCVLConfigObject& ObjectToCompare, bool CompareID);
  /// The same class and names equal ignoring case.
  virtual bool Same(const TCVLConfigObject& ObjectToCompare) const;
  /// The full record, or with CRCOnly the defining content only.
  virtual void Save(TCVLMemoryStream& Stream, bool CRCOnly);
  /// Reads the full record; a truncated or inconsistent record raises
  /// error 100.
  virtual void Load(TCVLMemoryStream& Stream);
  virtual void Validate();
  virtual void Compile();
  virtual void Decompile();
  /// Error 200 for a system object.
  virtual void CheckSystemObject() const;
  virtual void UpdateDependencies();
  /// Error 201 naming the first dependent, if there is one.
  virtual void CheckDependencies(const std::u16string& OperationName);
  virtual void AlterDependencies(const std::u16string& NewName);
  virtual void DropDependencies();
  virtual bool DependencyExists(const TCVLConfigObject* SourceObject, bool OrderedOnly);
  virtual std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly, bool Restricted);
  virtual std::u16string GetPostCreateSQL();
  virtual std::u16string GetAlterSQL();
  virtual std::u16string GetPreDropSQL();
  virtual std::u16string GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly);

  // ---- Non-virtual operations ----

  /// The identifier of the record at the stream's position; the position
  /// is kept, also when fewer than 4 bytes remain (error 100).
  int32_t PeekID(TCVLMemoryStream& Stream) const;
  /// The CRC-32 of the CRC form in the root's character set.
  uint32_t GetCRC32();
  /// Error 100 for a body written by a version above 2.05.
  void CheckEngineVersion(Currency Version) const;
  /// Value without trailing blanks, then without trailing CR LF pairs.
  static std::u16string TrimCatalogExpression(const std::u16string& Value);

  // ---- Fields ----

  TCVLConfigRoot* GetConfig() const noexcept { return FConfig; }
  int32_t GetPosition() const noexcept { return FPosition; }
  void SetPosition(int32_t Value) noexcept { FPosition = Value; }
  int32_t GetNewPosition() const noexcept { return FNewPosition; }
  void SetNewPosition(int32_t Value) noexcept { FNewPosition = Value; }
  bool GetLoaded() const noexcept { return FLoaded; }
  void SetLoaded(bool Value) noexcept { FLoaded = Value; }
  bool GetRemoved() const noexcept { return FRemoved; }
  void SetRemoved(bool Value) noexcept { FRemoved = Value; }
  int32_t GetID() const noexcept { return FID; }
  /// A different identifier is stored and marks the object modified.
  void SetID(int32_t Value);
  TCVLConfigObject* GetParent() const noexcept { return FParent; }
  void SetParent(TCVLConfigObject* Value) noexcept { FParent = Value; }
  /// A different text (case counts) is stored without its trailing blanks
  /// and marks the object modified.
  void SetName(const std::u16string& Value);
  const std::u16string& GetInternalName() const noexcept { return FInternalName; }
  void SetInternalName(const std::u16string& Value) { FInternalName = Value; }
  const std::u16string& GetDescription() const noexcept { return FDescription; }
  /// A different text is stored and marks the object modified.
  void SetDescription(const std::u16string& Value);
  bool GetHidden() const noexcept { return FHidden; }
  bool GetReadOnly() const noexcept { return FReadOnly; }
  bool GetSystemObject() const noexcept { return FSystemObject; }
  bool GetTemporary() const noexcept { return FTemporary; }
  bool GetTemporaryForSession() const noexcept { return FTemporaryForSession; }
  bool GetProcessingDependencies() const noexcept { return FProcessingDependencies; }
  bool GetDependenciesSet() const noexcept { return FDependenciesSet; }
  int32_t GetDependencyOrder() const noexcept { return FDependencyOrder; }
  void SetDependencyOrder(int32_t Value) noexcept { FDependencyOrder = Value; }
  /// Whether the dependency list has been made.
  bool HasDependencyList() const noexcept { return FDependencies != nullptr; }

 protected:
  /// The name as stored (GetName may derive another).
  const std::u16string& GetStoredName() const noexcept { return FName; }
  /// " in the <parent type> <parent name>" when both are known, else empty.
  std::u16string ParentClause() const;

 private:
  TCVLConfigRoot* FConfig;
  int32_t FPosition = -1;
  int32_t FNewPosition = 0;
  bool FLoaded = false;
  bool FRemoved = false;
  int32_t FID = 0;
  TCVLConfigObject* FParent = nullptr;
  std::u16string FName;
  std::u16string FInternalName;
  std::u16string FDescription;
  bool FHidden = false;
  bool FReadOnly = false;
  bool FSystemObject = false;
  bool FTemporary = false;
  bool FTemporaryForSession = false;
  std::unique_ptr<TCVLSelectedConfigObjects> FDependencies;  ///< made on first use
  bool FProcessingDependencies = false;  ///< re-entrance guard of the dependency operations
  bool FDependenciesSet = false;         ///< the dependency list is up to date
  int32_t FDependencyOrder = 0;          ///< rank in a dependency-ordered selection; 0 unordered
};

}  // namespace cvl
