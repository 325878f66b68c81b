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
class TCVLConfigObjects;
class TCVLLocalSessionManager;
class TCVLLockableConfigObject;
template <typename TMember, typename TBase>
class TCVLConfigObjectsOf;
}  // namespace cvl

namespace cvl::local_detail {

/// How the objects that refer to a dropped or renamed object are treated.
struct TConfigDependents {
  bool DropFirst = false;  ///< DROP: DropDependencies before anything else
  bool Check = false;      ///< DROP: CheckDependencies("dropped"), 201 for a referenced object
  bool Rename = false;     ///< RENAME: AlterDependencies to the new name
};

/// What tells one kind from another; TMember is the class of the kind's
/// members.
template <typename TMember>
struct TConfigKind {
  const char16_t* CreateText;  ///< "CREATE USER %s" and so on
  const char16_t* AlterText;
  const char16_t* DropText;
  const char16_t* RenameText;  ///< "... %s TO %s"
  TCVLConfigObjectsOf<TMember, TCVLConfigObjects>& (*List)(TCVLConfig&);
  /// Gives a new object its lock slot; null for kinds without one.
  void (*AssignLockSlot)(TMember&, TCVLConfig&) = nullptr;
  /// ALTER, DROP and RENAME hold the object's exclusive lock (a kind of
  /// lockable objects only).
  bool Locks = false;
  /// DROP and RENAME of a system object pass for the System user.
  bool SystemUserPasses = false;
  /// ALTER refuses a system object (for every user).
  bool AlterChecksSystemObject = false;
  TConfigDependents Dependents;
};

/// Logged in, administrator, configuration not read-only.
void CheckConfigStatement(TCVLLocalSessionManager& Session, const std::u16string& Operation);

/// The object's exclusive lock with its default wait (300 when it runs out).
void LockConfigObject(TCVLLocalSessionManager& Session, TCVLLockableConfigObject& Object);
/// Releases the exclusive lock when the session holds it.
void UnlockConfigObject(TCVLLocalSessionManager& Session, TCVLLockableConfigObject& Object);

// The statements of every kind; TMember is one of the kinds' member classes
// (users, roles, modules, text filters, word generators, migrators).

/// CREATE: entry checks, the bracket, a new object in no list with its name
/// and lock slot, the starting phase. A failure cancels the bracket.
template <typename TMember>
TMember* BeginCreateConfigObject(TCVLLocalSessionManager& Session, const TConfigKind<TMember>& Kind,
                                 const std::u16string& Name);
/// Adds the object, runs AfterAdd (null: nothing), writes the configuration
/// and reports completion.
template <typename TMember>
void EndCreateConfigObject(TCVLLocalSessionManager& Session, const TConfigKind<TMember>& Kind,
                           TMember& Object, void (*AfterAdd)(TCVLLocalSessionManager&, TMember&) = nullptr);
/// Reports the failure, frees an object in no list (Object becomes null)
/// and cancels the bracket.
template <typename TMember>
void CancelCreateConfigObject(TCVLLocalSessionManager& Session, TMember*& Object);

/// ALTER: entry checks (the administrator check only when Administrator),
/// the bracket, the object, the starting phase, the system-object check
/// where the kind makes it and the exclusive lock where it takes one and
/// Lock is true. A failure runs CancelAlterConfigObject and goes on.
template <typename TMember>
TMember& BeginAlterConfigObject(TCVLLocalSessionManager& Session, const TConfigKind<TMember>& Kind,
                                const std::u16string& Name, bool Administrator = true, bool Lock = true);
template <typename TMember>
void EndAlterConfigObject(TCVLLocalSessionManager& Session, TMember& Object);
/// Object may be null (the lookup failed).
template <typename TMember>
void CancelAlterConfigObject(TCVLLocalSessionManager& Session, TMember* Object);

template <typename TMember>
void DropConfigObject(TCVLLocalSessionManager& Session, const TConfigKind<TMember>& Kind,
                      const std::u16string& Name);
template <typename TMember>
void RenameConfigObject(TCVLLocalSessionManager& Session, const TConfigKind<TMember>& Kind,
                        const std::u16string& Name, const std::u16string& NewName);

}  // namespace cvl::local_detail
