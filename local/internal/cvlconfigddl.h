// The definition statements on the configuration's own objects (users,
// roles, modules, text filters, word generators, migrators): one shape for
// all kinds, told apart by a small description of the kind. Every statement
// checks logged in, administrator and not read-only with its operation
// text, works inside the configuration's update bracket and reports its
// phases; the kinds differ in their lock slot, in the exclusive object lock
// in the configuration lock file, in their system-object checks and in what
// happens to the objects that refer to them.
#pragma once

#include <string>
#include <string_view>

namespace cvl {
class TCVLConfig;
class TCVLConfigObject;
class TCVLConfigObjects;
class TCVLLocalSessionManager;
}  // namespace cvl

namespace cvl::local_detail {

/// How the objects that refer to a dropped or renamed object are treated.
struct TConfigDependents {
  bool DropFirst = false;  ///< DROP: DropDependencies before anything else
  bool Check = false;      ///< DROP: CheckDependencies("dropped"), 201 for a referenced object
  bool Rename = false;     ///< RENAME: AlterDependencies to the new name
};

/// What tells one kind from another.
struct TConfigKind {
  const char16_t* CreateText;  ///< "CREATE USER %s" and so on
  const char16_t* AlterText;
  const char16_t* DropText;
  const char16_t* RenameText;  ///< "... %s TO %s"
  TCVLConfigObjects& (*List)(TCVLConfig&);
  /// Gives a new object its lock slot; null for kinds without one.
  void (*AssignLockSlot)(TCVLConfigObject&, TCVLConfig&) = nullptr;
  /// ALTER, DROP and RENAME hold the object's exclusive lock.
  bool Locks = false;
  /// DROP and RENAME of a system object pass for the System user.
  bool SystemUserPasses = false;
  /// ALTER refuses a system object (for every user).
  bool AlterChecksSystemObject = false;
  TConfigDependents Dependents;
};

/// Logged in, administrator, configuration not read-only.
void CheckConfigStatement(TCVLLocalSessionManager& Session, const std::u16string& Operation);

/// The member of the kind's list (401 for a missing one).
TCVLConfigObject& FindConfigObject(TCVLLocalSessionManager& Session, const TConfigKind& Kind,
                                   const std::u16string& Name);

/// The object's exclusive lock with its default wait (300 when it runs out).
void LockConfigObject(TCVLLocalSessionManager& Session, TCVLConfigObject& Object);
/// Releases the exclusive lock when the session holds it (nothing for an
/// object that cannot be locked).
void UnlockConfigObject(TCVLLocalSessionManager& Session, TCVLConfigObject& Object);

/// CREATE: entry checks, the bracket, a new object in no list with its name
/// and lock slot, the starting phase. A failure cancels the bracket.
TCVLConfigObject* BeginCreateConfigObject(TCVLLocalSessionManager& Session, const TConfigKind& Kind,
                                          const std::u16string& Name);
/// Adds the object, runs AfterAdd (null: nothing), writes the configuration
/// and reports completion.
void EndCreateConfigObject(TCVLLocalSessionManager& Session, const TConfigKind& Kind,
                           TCVLConfigObject& Object,
                           void (*AfterAdd)(TCVLLocalSessionManager&, TCVLConfigObject&) = nullptr);
/// Reports the failure, frees an object in no list (Object becomes null)
/// and cancels the bracket.
void CancelCreateConfigObject(TCVLLocalSessionManager& Session, TCVLConfigObject*& Object);

/// ALTER: entry checks (the administrator check only when Administrator),
/// the bracket, the object, the starting phase, the system-object check
/// where the kind makes it and the exclusive lock where it takes one and
/// Lock is true. A failure runs CancelAlterConfigObject and goes on.
TCVLConfigObject& BeginAlterConfigObject(TCVLLocalSessionManager& Session, const TConfigKind& Kind,
                                         const std::u16string& Name, bool Administrator, bool Lock);
void EndAlterConfigObject(TCVLLocalSessionManager& Session, TCVLConfigObject& Object);
/// Object may be null (the lookup failed).
void CancelAlterConfigObject(TCVLLocalSessionManager& Session, TCVLConfigObject* Object);

void DropConfigObject(TCVLLocalSessionManager& Session, const TConfigKind& Kind, const std::u16string& Name);
void RenameConfigObject(TCVLLocalSessionManager& Session, const TConfigKind& Kind, const std::u16string& Name,
                        const std::u16string& NewName);

// Typed calls of the shared statements for the members of each kind.
template <typename T>
T* BeginCreateOf(TCVLLocalSessionManager& Session, const TConfigKind& Kind, const std::u16string& Name) {
  return static_cast<T*>(BeginCreateConfigObject(Session, Kind, Name));
}

template <typename T>
void CancelCreateOf(TCVLLocalSessionManager& Session, T*& Object) {
  TCVLConfigObject* object = Object;
  CancelCreateConfigObject(Session, object);
  if (object == nullptr) Object = nullptr;
}

template <typename T>
T* BeginAlterOf(TCVLLocalSessionManager& Session, const TConfigKind& Kind, const std::u16string& Name) {
  return static_cast<T*>(&BeginAlterConfigObject(Session, Kind, Name, true, true));
}

}  // namespace cvl::local_detail
