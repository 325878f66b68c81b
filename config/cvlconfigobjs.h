// Lists of configuration objects: the base of every collection of the
// configuration and of a catalog (users, roles, databases, tables, columns,
// indexes, ...).
//
// A list is itself a configuration object. An owning list creates,
// validates, numbers, saves and frees its members; a non-owning list (a
// selection) only points at objects owned elsewhere. Names within an owning
// list are unique ignoring case, and a list holds at most
// MaximumObjectsAllowed members. Loading an owning list merges the stored
// records into the members it already holds, matched by identifier, so
// that members keep their identity across reloads of the body.
//
// Ownership: Add and Insert hand a new object to an owning list only when
// they succeed; Delete and Remove hand it back to the caller, who frees it.
//
// Thread-safety: none, as for every configuration object.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/cvlconfigobj.h"

namespace cvl {

class TCVLCatalog;
class TCVLBaseTable;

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
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly, bool Restricted) override;
  std::u16string GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;

  // ---- Operations of lists ----

  /// One new member of the list's class with the list's root; null in the
  /// base.
  virtual TCVLConfigObject* CreateObject();
  /// Error 400 for a member whose name CheckForDuplicate finds equal.
  virtual void CheckForDuplicateObject(const TCVLConfigObject& NewObject) const;
  virtual bool CheckForDuplicate(const TCVLConfigObject& NewObject, const TCVLConfigObject& ExistingObject) const;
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
  /// The steps of Add and Insert up to the identifier and validation.
  void PrepareNewObject(TCVLConfigObject& NewObject);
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

}  // namespace cvl
