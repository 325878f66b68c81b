// Configuration objects and lists of them: the common base of every object
// of the engine's configuration (users, roles, databases, stores, jobs,
// modules, ...) and of every object of a database catalog (schemas, tables,
// columns, indexes, ...), the lists that every collection of them derives
// from, and the selections that point at objects owned elsewhere. The three
// need one another (an object's dependents are a selection, a selection is a
// list, a list is an object) and form one unit; its sources are split by
// topic (cvlconfigobj_<topic>.cpp).
//
// An object has an identifier, a name, a description and its flags; a
// record written to and read from a memory stream, with a shorter form whose
// CRC-32 stands for the object's defining content; the web of dependencies
// between objects (who references whom) with the errors that guard it; and
// empty operations for the SQL text that descendants generate. Changes reach
// the root's modified flag only for an object that has a root and a parent
// and is neither a system object nor temporary: built-in and session objects
// never cause the body to be written again.
//
// An owning list creates, validates, numbers, saves and frees its members; a
// non-owning list (a selection) only points at objects owned elsewhere.
// Names within an owning list are unique ignoring case, and a list holds at
// most MaximumObjectsAllowed members. Loading an owning list merges the
// stored records into the members it already holds, matched by identifier,
// so that members keep their identity across reloads of the body. Add and
// Insert hand a new object to an owning list only when they succeed; Delete
// and Remove hand it back to the caller, who frees it.
//
// Every count, length and identifier read from a record is checked against
// what the stream holds: a damaged record raises error 100.
//
// Thread-safety: none; objects belong to their root, which one session uses
// at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/cvlconfigroot.h"
#include "foundation/cvlcommon.h"
#include "foundation/cvltype.h"

namespace cvl {

class TCVLMemoryStream;
class TCVLSelectedConfigObjects;
class TCVLCatalog;
class TCVLBaseTable;
class TCVLPrivilegedConfigObject;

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
  /// A descendant that derives its name (overrides GetName) overrides
  /// NameIs as well.
  virtual std::u16string GetName() const;
  /// Whether GetName equals Name ignoring case, without copying the name.
  virtual bool NameIs(std::u16string_view Name) const;
  virtual bool GetNameRequired() const;
  virtual bool GetNameValidation() const;
  /// This object when it is a privileged one, else null: the answer of a
  /// cast, without the cast's search of the class tree.
  virtual TCVLPrivilegedConfigObject* AsPrivileged() noexcept { return nullptr; }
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
  virtual void BuildAlterSQL(TCVLConfigChangeKind Kind, TCVLConfigObject* Target,
                             char16_t StatementTerminator);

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
  virtual std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly,
                                      bool Restricted);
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
  /// Error 100 for a record that is truncated or inconsistent.
  void DamagedRecordError() const;
  /// Checked readers of records: error 100 unless Count bytes (a negative
  /// count never) remain at the position.
  void RequireBytes(const TCVLMemoryStream& Stream, int64_t Count) const;
  int32_t ReadCheckedInteger(TCVLMemoryStream& Stream) const;
  bool ReadCheckedBoolean(TCVLMemoryStream& Stream) const;
  /// A 4-byte character count, then the characters in the stream's set; a
  /// negative count or one beyond the bytes left is error 100.
  std::u16string ReadCheckedString(TCVLMemoryStream& Stream) const;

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

/// The order of two objects: negative, 0 or positive.
using TCVLConfigObjectsCompare = int32_t (*)(TCVLConfigObject* Item1, TCVLConfigObject* Item2);

/// A list of configuration objects, owning or not.
class TCVLConfigObjects : public TCVLConfigObject {
 public:
  /// OwnsObjects is what the list kind's GetOwnsObjects answers (a
  /// constructor cannot ask the descendant).
  TCVLConfigObjects(TCVLConfigRoot* OwnerConfig, bool OwnsObjects = true);
  /// An owning list frees its members, the last first.
  ~TCVLConfigObjects() override;

  // ---- Overrides of the object base ----

  void SetSystemObject(bool Value) override;
  void SetTemporary(bool Value) override;
  void SetTemporaryForSession(bool Value) override;
  bool GetNameRequired() const override;
  std::u16string GetParentName() const override;
  std::u16string GetParentTypeName() const override;
  void AddDependenciesToObject(TCVLConfigObject& Object) override;
  void ResetDependenciesToObject(TCVLConfigObject& Object, int32_t NewID) override;
  void RenameDependenciesToObject(TCVLConfigObject& Object, const std::u16string& NewName) override;
  void DeleteDependenciesToObject(TCVLConfigObject& Object) override;
  void AddObjects(TCVLSelectedConfigObjects& Selection) override;
  void AssignID() override;
  int32_t GetMemorySize() override;
  int32_t GetMemoryCount() override;
  void Reset() override;
  void ResetID() override;
  void Assign(TCVLConfigObject& FromObject, bool CopyReferences) override;
  bool Compare(TCVLConfigObject& ObjectToCompare, bool CompareID) override;
  void Save(TCVLMemoryStream& Stream, bool CRCOnly) override;
  void Load(TCVLMemoryStream& Stream) override;
  void Validate() override;
  void Compile() override;
  void Decompile() override;
  bool DependencyExists(const TCVLConfigObject* SourceObject, bool OrderedOnly) override;
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly,
                              bool Restricted) override;
  std::u16string GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;

  // ---- Operations of lists ----

  /// One new member of the list's class with the list's root; null in the
  /// base.
  virtual TCVLConfigObject* CreateObject();
  /// Error 400 for a member whose name CheckForDuplicate finds equal.
  virtual void CheckForDuplicateObject(const TCVLConfigObject& NewObject) const;
  virtual bool CheckForDuplicate(const TCVLConfigObject& NewObject,
                                 const TCVLConfigObject& ExistingObject) const;
  [[noreturn]] virtual void DuplicateObjectError(const TCVLConfigObject& ExistingObject) const;
  [[noreturn]] virtual void ObjectIDNotFoundError(int32_t SearchID) const;
  [[noreturn]] virtual void ObjectNameNotFoundError(const std::u16string& SearchName) const;
  /// Error 405 naming MaximumObjectsAllowed.
  [[noreturn]] virtual void TooManyObjectsError() const;
  virtual int32_t MaximumObjectsAllowed() const;
  virtual bool GetOwnsObjects() const;
  /// Called after every change of membership (empty in the base).
  virtual void ObjectsChanged();
  /// The first member with the identifier; null, or error 401 with
  /// RaiseException.
  virtual TCVLConfigObject* FindByID(int32_t SearchID, bool RaiseException);
  /// The first member whose GetName equals SearchName ignoring case.
  virtual TCVLConfigObject* FindByName(const std::u16string& SearchName, bool RaiseException);
  virtual TCVLConfigObject* FindByInternalName(const std::u16string& SearchName, bool RaiseException);
  /// An owning list frees its members; both forget them.
  virtual void Clear();
  /// CreateObject with the list as parent and the list's system and
  /// temporary flags; the caller owns it. Raises when the list kind makes
  /// no members.
  virtual TCVLConfigObject* GetNewObject();
  /// Appends NewObject. An owning list checks the limit and the name,
  /// gives the identifier, validates the object and takes it over; on
  /// failure the list is unchanged and the caller keeps the object.
  virtual void Add(TCVLConfigObject* NewObject);
  /// Add at InsertPos (0 to Count); later members are renumbered.
  virtual void Insert(int32_t InsertPos, TCVLConfigObject* NewObject);
  /// Appends to a list whose kind adds members as this base does, for a
  /// member whose name differs from every member's already (names taken in
  /// order from a list that keeps them unique): Add without the search for
  /// a duplicate, everything else as there.
  void AddUnique(TCVLConfigObject* NewObject);
  /// Error 406 for a new name the list's name rules refuse; in an owning
  /// list error 400 for another member of that name.
  virtual void CheckRename(const TCVLConfigObject& ObjectToRename, const std::u16string& NewName) const;
  /// Takes the member at DeletePos out without freeing it.
  virtual void Delete(int32_t DeletePos);
  /// The separator of generated statements: "," CR LF.
  virtual std::u16string GetCreateSQLSeparator() const;
  /// The name of the list's information table (empty in the base).
  virtual std::u16string GetTableName() const;
  /// Fills the structure of the list's information table (empty in the
  /// base).
  virtual void BuildTable(TCVLCatalog* CatalogToUse, TCVLBaseTable* TableToUse);

  /// An owning list takes ObjectToRemove out (which becomes Removed); a
  /// non-owning list deletes its last occurrence. The caller frees it.
  void Remove(TCVLConfigObject* ObjectToRemove);
  /// Quicksort by CompareFunction; positions are not renumbered.
  void Sort(TCVLConfigObjectsCompare CompareFunction);
  /// Prefix followed by the first of 1, 2, 3, ... that no member's name
  /// equals ignoring case.
  std::u16string GetUniqueName(const std::u16string& Prefix) const;
  /// A valid identifier from Prefix and the process's unique numbers that
  /// no member's internal name equals ignoring case.
  std::u16string GetUniqueInternalName(const std::u16string& Prefix) const;

  int32_t GetCount() const noexcept { return FCount; }
  /// An owning list frees surplus members from the end or makes the missing
  /// ones; a non-owning list can only shrink.
  void SetCount(int32_t Value);
  /// Allocated member slots, a multiple of 8.
  int32_t GetCapacity() const noexcept { return static_cast<int32_t>(FObjects.size()); }
  /// The member at Index (0 to Count − 1).
  TCVLConfigObject* GetObject(int32_t Index) const;
  bool GetListOwnsObjects() const noexcept { return FOwnsObjects; }
  int32_t GetLastLocalID() const noexcept { return FLastLocalID; }
  void SetLastLocalID(int32_t Value) noexcept { FLastLocalID = Value; }

 private:
  /// Error 405 when adding would exceed the limit (Count has reached it).
  void CheckMaximumObjects() const;
  void CheckIndex(int32_t Index, int32_t Limit) const;
  /// Raises the slots to hold Count members, in multiples of 8.
  void Grow(int32_t Count);
  void InsertAt(int32_t Index, TCVLConfigObject* Object);
  TCVLConfigObject* TakeAt(int32_t Index);
  void Renumber(int32_t From);
  /// The steps of Add and Insert up to the identifier and validation
  /// (AddUnique: no search for a duplicate).
  void PrepareNewObject(TCVLConfigObject& NewObject, bool CheckDuplicate = true);
  /// Insert's work once the position is checked.
  void InsertChecked(int32_t InsertPos, TCVLConfigObject* NewObject, bool CheckDuplicate);
  void FreeMembers() noexcept;
  /// Loads one record into Object; an identifier already loaded by this
  /// load is an inconsistent body (error 100).
  void LoadMember(TCVLMemoryStream& Stream, TCVLConfigObject& Object, int32_t LoadedFrom, int32_t LoadedTo);
  void MergeLoad(TCVLMemoryStream& Stream, int32_t StoredCount);

  bool FOwnsObjects;
  int32_t FCount = 0;
  std::vector<TCVLConfigObject*> FObjects;  ///< capacity slots; those from FCount on are null
  int32_t FLastLocalID = 0;                 ///< identifiers of temporary members
};

/// A list whose members are all of the class TMember: the finders, the new
/// member and the member at an index answer TMember, so that the list's
/// users need no cast to get their objects back. TBase is the list kind it
/// derives from; nothing is stored beyond what TBase stores.
template <typename TMember, typename TBase = TCVLConfigObjects>
class TCVLConfigObjectsOf : public TBase {
 public:
  using TBase::FindByID;
  using TBase::FindByInternalName;
  using TBase::FindByName;
  using TBase::GetNewObject;
  using TBase::TBase;

  TMember* FindByID(int32_t SearchID, bool RaiseException) override {
    return static_cast<TMember*>(TBase::FindByID(SearchID, RaiseException));
  }
  TMember* FindByName(const std::u16string& SearchName, bool RaiseException) override {
    return static_cast<TMember*>(TBase::FindByName(SearchName, RaiseException));
  }
  TMember* FindByInternalName(const std::u16string& SearchName, bool RaiseException) override {
    return static_cast<TMember*>(TBase::FindByInternalName(SearchName, RaiseException));
  }
  TMember* GetNewObject() override { return static_cast<TMember*>(TBase::GetNewObject()); }
  /// The member at Index (0 to Count − 1).
  TMember* GetObject(int32_t Index) const { return static_cast<TMember*>(TBase::GetObject(Index)); }
  /// Quicksort by Compare, a comparison of two members (negative, 0 or
  /// positive); positions are not renumbered.
  template <auto Compare>
  void SortBy() {
    TBase::Sort([](TCVLConfigObject* Item1, TCVLConfigObject* Item2) -> int32_t {
      return Compare(static_cast<TMember*>(Item1), static_cast<TMember*>(Item2));
    });
  }
};

/// Ascending identifier.
int32_t SelectedConfigObjectCompareID(TCVLConfigObject* Item1, TCVLConfigObject* Item2);
/// Ascending name, ignoring case and trailing blanks.
int32_t SelectedConfigObjectCompareName(TCVLConfigObject* Item1, TCVLConfigObject* Item2);
/// Ascending dependency order.
int32_t SelectedConfigObjectCompareDependencyOrder(TCVLConfigObject* Item1, TCVLConfigObject* Item2);

/// A non-owning list of objects owned elsewhere: an object's dependents, or
/// objects gathered from one or more trees and ordered so that each comes
/// after the objects it depends on.
class TCVLSelectedConfigObjects : public TCVLConfigObjects {
 public:
  explicit TCVLSelectedConfigObjects(TCVLConfigRoot* OwnerConfig);

  /// For every member with the object's identifier, the object that holds
  /// this selection becomes a dependent of Object.
  void AddDependenciesToObject(TCVLConfigObject& Object) override;
  /// The first member with the object's identifier takes NewID; the
  /// selection is sorted by identifier again.
  void ResetDependenciesToObject(TCVLConfigObject& Object, int32_t NewID) override;
  void RenameDependenciesToObject(TCVLConfigObject& Object, const std::u16string& NewName) override;
  void DeleteDependenciesToObject(TCVLConfigObject& Object) override;
  /// Empties the selection; it is no longer built.
  void Clear() override;
  /// "ConfigObjects".
  std::u16string GetTableName() const override;

  /// Adds the objects the selection gathers (nothing in the base).
  virtual void SelectObjects();
  /// A fresh object of Object's kind for a difference to create; null in
  /// the base (the object is then left out).
  virtual TCVLConfigObject* CopyObject(TCVLConfigObject& Object);
  /// Unless built: Clear, SelectObjects, sort by identifier, number the
  /// dependency order and sort by it.
  virtual void Build();

  /// The member at Index.
  TCVLConfigObject* GetConfigObject(int32_t Index) const { return GetObject(Index); }
  void SortByID() { Sort(SelectedConfigObjectCompareID); }
  void SortByName() { Sort(SelectedConfigObjectCompareName); }
  void SortByDependencyOrder() { Sort(SelectedConfigObjectCompareDependencyOrder); }
  /// Numbers the unordered members (order 0) so that each comes after the
  /// members it depends on; two members that reference each other are
  /// numbered in list order, and a cycle left over is numbered in list
  /// order.
  void SetDependencyOrder();
  /// From the last member down to the second, deletes a member whose
  /// identifier equals its predecessor's (run after SortByID).
  void RemoveDuplicates();
  bool GetBuilt() const noexcept { return FBuilt; }

 private:
  /// Whether the unordered member A must wait for another unordered member.
  bool Blocked(TCVLConfigObject* A);

  bool FBuilt = false;
};

}  // namespace cvl
