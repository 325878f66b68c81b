// Object lists: the member array, searching, adding, inserting, removing,
// clearing and resizing, and the errors 400, 401 and 405.

#include <limits>

#include "config/cvlconfigobj.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstring.h"

namespace cvl {

namespace {
// Capacity grows in multiples of this step, so most single additions need no reallocation.
constexpr int32_t kGrowthStep = 8;
constexpr int32_t kMaxInteger = std::numeric_limits<int32_t>::max();
}  // namespace

TCVLConfigObjects::TCVLConfigObjects(TCVLConfigRoot* OwnerConfig, bool OwnsObjects)
    : TCVLConfigObject(OwnerConfig), FOwnsObjects(OwnsObjects) {}

TCVLConfigObjects::~TCVLConfigObjects() {
  FreeMembers();
}

// ---- The member array ----------------------------------------------------------

void TCVLConfigObjects::CheckIndex(int32_t Index, int32_t Limit) const {
  // Limit is inclusive: callers pass FCount for an insert position and FCount - 1 for an existing
  // member. On an empty list the latter is -1, so every index is refused.
  if (Index < 0 || Index > Limit)
    throw EGeneralException(FormatString(u"Index out of range (%s)", {IntToString(Index)}));
}

void TCVLConfigObjects::Grow(int32_t Count) {
  if (Count <= GetCapacity()) return;
  // Rounds up to a multiple of eight: 9 gives (9 + 7) / 8 * 8 = 16, while 8 stays 8. The sum is
  // done in 64 bits because adding 7 to a count near the 32-bit maximum would overflow.
  const int64_t rounded = (static_cast<int64_t>(Count) + kGrowthStep - 1) / kGrowthStep * kGrowthStep;
  FObjects.resize(static_cast<size_t>(rounded), nullptr);
}

// Expects an Index from 0 to FCount, already checked by the caller. The count limit is tested here
// as well because selections skip PrepareNewObject and its CheckMaximumObjects.
void TCVLConfigObjects::InsertAt(int32_t Index, TCVLConfigObject* Object) {
  if (FCount == kMaxInteger) TooManyObjectsError();
  Grow(FCount + 1);
  // Shifts from the end downwards so that no pointer is overwritten before it has been copied.
  for (int32_t i = FCount; i > Index; --i)
    FObjects[static_cast<size_t>(i)] = FObjects[static_cast<size_t>(i - 1)];
  FObjects[static_cast<size_t>(Index)] = Object;
  ++FCount;
}

// Closes the gap and hands the pointer back without deleting the object or renumbering the rest;
// those steps are left to the caller. The vacated slot is set to null, so slots past FCount hold
// no stale pointers.
TCVLConfigObject* TCVLConfigObjects::TakeAt(int32_t Index) {
  TCVLConfigObject* object = FObjects[static_cast<size_t>(Index)];
  for (int32_t i = Index; i < FCount - 1; ++i)
    FObjects[static_cast<size_t>(i)] = FObjects[static_cast<size_t>(i + 1)];
  --FCount;
  FObjects[static_cast<size_t>(FCount)] = nullptr;
  return object;
}

// Keeps each member's position equal to its index from From onwards. Only owning lists call this,
// since an object in a selection keeps the position its owning list gave it.
void TCVLConfigObjects::Renumber(int32_t From) {
  for (int32_t i = From; i < FCount; ++i) FObjects[static_cast<size_t>(i)]->SetPosition(i);
}

// Each object leaves the array before it is deleted, so the list never holds a pointer to a
// destroyed member. Going from the end avoids shifting. A selection just forgets its pointers, and
// the array keeps its capacity.
void TCVLConfigObjects::FreeMembers() noexcept {
  if (FOwnsObjects) {
    while (FCount > 0) delete TakeAt(FCount - 1);
  }
  FCount = 0;
  for (auto& slot : FObjects) slot = nullptr;
}

TCVLConfigObject* TCVLConfigObjects::GetObject(int32_t Index) const {
  CheckIndex(Index, FCount - 1);
  return FObjects[static_cast<size_t>(Index)];
}

void TCVLConfigObjects::SetCount(int32_t Value) {
  // Any negative value fails this check and throws; zero is a valid count and empties the list.
  if (Value < 0) CheckIndex(Value, 0);
  if (Value == FCount) return;
  if (!FOwnsObjects) {
    // A selection only points at objects: it cannot make the missing ones.
    CheckIndex(Value, FCount);
    while (FCount > Value) TakeAt(FCount - 1);
  } else if (Value < FCount) {
    while (FCount > Value) delete TakeAt(FCount - 1);
    SetModified(true);
  } else {
    // Members made here bypass PrepareNewObject: they get a parent, flags and a position, but no
    // duplicate check, ID assignment or validation.
    while (FCount < Value) {
      TCVLConfigObject* object = GetNewObject();
      object->SetPosition(FCount);
      InsertAt(FCount, object);
    }
    SetModified(true);
  }
  ObjectsChanged();
}

// ---- Errors ---------------------------------------------------------------------------

void TCVLConfigObjects::DuplicateObjectError(const TCVLConfigObject& ExistingObject) const {
  throw ECVLException(400,
                      FormatString(u"The %s %s already exists%s",
                                   {ExistingObject.GetTypeName(), ExistingObject.GetName(), ParentClause()}));
}

void TCVLConfigObjects::ObjectIDNotFoundError(int32_t SearchID) const {
  throw ECVLException(401, FormatString(u"The %s %s does not exist%s",
                                        {GetTypeName(), IntToString(SearchID), ParentClause()}));
}

void TCVLConfigObjects::ObjectNameNotFoundError(const std::u16string& SearchName) const {
  throw ECVLException(
      401, FormatString(u"The %s %s does not exist%s", {GetTypeName(), SearchName, ParentClause()}));
}

void TCVLConfigObjects::TooManyObjectsError() const {
  // The "%ss" appends a plural s to the type name, so a type name of "table" reads "tables".
  throw ECVLException(405,
                      FormatString(u"The maximum number of %ss%s has been reached (%s)",
                                   {GetTypeName(), ParentClause(), IntToString(MaximumObjectsAllowed())}));
}

int32_t TCVLConfigObjects::MaximumObjectsAllowed() const {
  return kMaxInteger;
}

bool TCVLConfigObjects::GetOwnsObjects() const {
  return FOwnsObjects;
}

void TCVLConfigObjects::CheckMaximumObjects() const {
  if (FCount >= MaximumObjectsAllowed()) TooManyObjectsError();
}

// ---- Members ----------------------------------------------------------------------------

TCVLConfigObject* TCVLConfigObjects::CreateObject() {
  // A list whose class supplies no object of its own ends in the exception thrown by GetNewObject.
  return nullptr;
}

void TCVLConfigObjects::ObjectsChanged() {}

void TCVLConfigObjects::CheckForDuplicateObject(const TCVLConfigObject& NewObject) const {
  for (int32_t i = 0; i < FCount; ++i) {
    const TCVLConfigObject& member = *FObjects[static_cast<size_t>(i)];
    if (CheckForDuplicate(NewObject, member)) DuplicateObjectError(member);
  }
}

bool TCVLConfigObjects::CheckForDuplicate(const TCVLConfigObject& NewObject,
                                          const TCVLConfigObject& ExistingObject) const {
  return ExistingObject.NameIs(NewObject.GetName());
}

TCVLConfigObject* TCVLConfigObjects::FindByID(int32_t SearchID, bool RaiseException) {
  for (int32_t i = 0; i < FCount; ++i) {
    if (FObjects[static_cast<size_t>(i)]->GetID() == SearchID) return FObjects[static_cast<size_t>(i)];
  }
  if (RaiseException) ObjectIDNotFoundError(SearchID);
  return nullptr;
}

TCVLConfigObject* TCVLConfigObjects::FindByName(const std::u16string& SearchName, bool RaiseException) {
  for (int32_t i = 0; i < FCount; ++i) {
    if (FObjects[static_cast<size_t>(i)]->NameIs(SearchName)) return FObjects[static_cast<size_t>(i)];
  }
  if (RaiseException) ObjectNameNotFoundError(SearchName);
  return nullptr;
}

TCVLConfigObject* TCVLConfigObjects::FindByInternalName(const std::u16string& SearchName,
                                                        bool RaiseException) {
  for (int32_t i = 0; i < FCount; ++i) {
    if (SameString(FObjects[static_cast<size_t>(i)]->GetInternalName(), SearchName))
      return FObjects[static_cast<size_t>(i)];
  }
  if (RaiseException) ObjectNameNotFoundError(SearchName);
  return nullptr;
}

void TCVLConfigObjects::Clear() {
  FreeMembers();
  if (FOwnsObjects) SetModified(true);
  ObjectsChanged();
}

TCVLConfigObject* TCVLConfigObjects::GetNewObject() {
  TCVLConfigObject* object = CreateObject();
  // Stops SetCount from storing a null member, which the searches would later dereference.
  if (!object) throw EGeneralException(u"This list makes no objects of its own");
  object->SetParent(this);
  object->SetSystemObject(GetSystemObject());
  object->SetTemporary(GetTemporary());
  object->SetTemporaryForSession(GetTemporaryForSession());
  return object;
}

void TCVLConfigObjects::PrepareNewObject(TCVLConfigObject& NewObject, bool CheckDuplicate) {
  // The limit and duplicate checks come before the object is touched, so a failure in either
  // leaves it as it was.
  CheckMaximumObjects();
  if (CheckDuplicate) CheckForDuplicateObject(NewObject);
  TCVLConfigObject* oldParent = NewObject.GetParent();
  NewObject.SetParent(this);
  // On failure the list does not hold the object: it must not point at the list.
  TCVLScopeExit restoreParentOnFailure([&] { NewObject.SetParent(oldParent); });
  // The system and temporary flags are only ever switched on here: an object already marked keeps
  // its mark in a list that lacks it.
  if (GetSystemObject() && !NewObject.GetSystemObject()) NewObject.SetSystemObject(true);
  if (GetTemporary() && !NewObject.GetTemporary()) NewObject.SetTemporary(true);
  if (NewObject.GetTemporary() && NewObject.GetID() == 0) {
    // Temporary objects without an ID are numbered from the list's own counter. After 2147483647
    // it restarts at 1, which avoids overflow and the value 0 that stands for no ID.
    FLastLocalID = FLastLocalID == kMaxInteger ? 1 : FLastLocalID + 1;
    NewObject.SetID(FLastLocalID);
  } else {
    NewObject.AssignID();
  }
  NewObject.Validate();
  restoreParentOnFailure.Release();
}

void TCVLConfigObjects::Add(TCVLConfigObject* NewObject) {
  Insert(FCount, NewObject);
}

// Skips the scan for duplicates, so the caller must already know that the object clashes with no
// member. In an owning list the limit, ID and validation steps still run.
void TCVLConfigObjects::AddUnique(TCVLConfigObject* NewObject) {
  InsertChecked(FCount, NewObject, false);
}

void TCVLConfigObjects::Insert(int32_t InsertPos, TCVLConfigObject* NewObject) {
  CheckIndex(InsertPos, FCount);
  InsertChecked(InsertPos, NewObject, true);
}

void TCVLConfigObjects::InsertChecked(int32_t InsertPos, TCVLConfigObject* NewObject, bool CheckDuplicate) {
  if (!NewObject) throw EGeneralException(u"No object to add");
  if (FOwnsObjects) {
    PrepareNewObject(*NewObject, CheckDuplicate);
    // The new object gets its position directly; only the members pushed back behind it need
    // renumbering afterwards.
    NewObject->SetPosition(InsertPos);
    InsertAt(InsertPos, NewObject);
    Renumber(InsertPos + 1);
    // Adding a system or temporary object does not mark the list as modified.
    if (!NewObject->GetSystemObject() && !NewObject->GetTemporary()) SetModified(true);
  } else {
    // A selection takes the pointer as it is, without a duplicate check, so the same object can
    // appear more than once.
    InsertAt(InsertPos, NewObject);
  }
  ObjectsChanged();
}

void TCVLConfigObjects::CheckRename(const TCVLConfigObject& ObjectToRename,
                                    const std::u16string& NewName) const {
  ValidateName(NewName);
  if (!FOwnsObjects) return;
  for (int32_t i = 0; i < FCount; ++i) {
    const TCVLConfigObject& member = *FObjects[static_cast<size_t>(i)];
    // The object being renamed is left out of the comparison, so giving it its current name again
    // is not reported as a duplicate.
    if (&member != &ObjectToRename && SameString(member.GetName(), NewName)) DuplicateObjectError(member);
  }
}

// Takes the member out without freeing it, even in an owning list; from then on the caller is
// responsible for the object.
void TCVLConfigObjects::Delete(int32_t DeletePos) {
  CheckIndex(DeletePos, FCount - 1);
  TakeAt(DeletePos);
  if (FOwnsObjects) {
    Renumber(DeletePos);
    SetModified(true);
  }
  ObjectsChanged();
}

void TCVLConfigObjects::Remove(TCVLConfigObject* ObjectToRemove) {
  if (FOwnsObjects) {
    // The stored position is tried first to save a search, but it is trusted only if that slot
    // really holds the object.
    int32_t position = ObjectToRemove ? ObjectToRemove->GetPosition() : -1;
    if (position < 0 || position >= FCount || FObjects[static_cast<size_t>(position)] != ObjectToRemove) {
      // A sort leaves positions as they were: find the member itself.
      position = -1;
      for (int32_t i = 0; i < FCount; ++i) {
        if (FObjects[static_cast<size_t>(i)] == ObjectToRemove) position = i;
      }
    }
    // For null or an object that is not a member, position is still -1 and Delete throws, so
    // SetRemoved is reached only for an object actually taken out.
    Delete(position);
    ObjectToRemove->SetRemoved(true);
    return;
  }
  // A selection drops only the last occurrence, and ignores an object it does not hold.
  for (int32_t i = FCount - 1; i >= 0; --i) {
    if (FObjects[static_cast<size_t>(i)] == ObjectToRemove) {
      Delete(i);
      return;
    }
  }
}

}  // namespace cvl
