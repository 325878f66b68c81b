// Object lists: the object operations that a list passes on to its members,
// copying and comparing lists, validation, generated SQL, unique names and
// sorting.
#include <typeinfo>
#include <utility>

#include "config/cvlconfigobj.h"
#include "config/cvluniquenumber.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstring.h"

namespace cvl {

// ---- Flags and names ---------------------------------------------------------------

void TCVLConfigObjects::SetSystemObject(bool Value) {
  // The list's own flag changes first, then that of each member. There is no ownership test, so a
  // selection also changes the objects it merely points at.
  TCVLConfigObject::SetSystemObject(Value);
  for (int32_t i = 0; i < GetCount(); ++i) GetObject(i)->SetSystemObject(Value);
}

void TCVLConfigObjects::SetTemporary(bool Value) {
  TCVLConfigObject::SetTemporary(Value);
  for (int32_t i = 0; i < GetCount(); ++i) GetObject(i)->SetTemporary(Value);
}

void TCVLConfigObjects::SetTemporaryForSession(bool Value) {
  TCVLConfigObject::SetTemporaryForSession(Value);
  for (int32_t i = 0; i < GetCount(); ++i) GetObject(i)->SetTemporaryForSession(Value);
}

bool TCVLConfigObjects::GetNameRequired() const {
  return false;
}

// Answers for the object that holds the list, so a member's parent name skips the list itself. A
// list without a parent gives an empty string.
std::u16string TCVLConfigObjects::GetParentName() const {
  return GetParent() ? GetParent()->GetName() : std::u16string();
}

std::u16string TCVLConfigObjects::GetParentTypeName() const {
  return GetParent() ? GetParent()->GetTypeName() : std::u16string();
}

// ---- Dependencies ----------------------------------------------------------------------

void TCVLConfigObjects::AddDependenciesToObject(TCVLConfigObject& Object) {
  for (int32_t i = 0; i < GetCount(); ++i) {
    // Object may be a member of this very list. It is skipped so that it is not entered as a
    // dependent of itself.
    if (GetObject(i) != &Object) GetObject(i)->AddDependenciesToObject(Object);
  }
}

void TCVLConfigObjects::ResetDependenciesToObject(TCVLConfigObject& Object, int32_t NewID) {
  for (int32_t i = 0; i < GetCount(); ++i) GetObject(i)->ResetDependenciesToObject(Object, NewID);
}

void TCVLConfigObjects::RenameDependenciesToObject(TCVLConfigObject& Object, const std::u16string& NewName) {
  for (int32_t i = 0; i < GetCount(); ++i) GetObject(i)->RenameDependenciesToObject(Object, NewName);
}

void TCVLConfigObjects::DeleteDependenciesToObject(TCVLConfigObject& Object) {
  for (int32_t i = 0; i < GetCount(); ++i) GetObject(i)->DeleteDependenciesToObject(Object);
}

void TCVLConfigObjects::AddObjects(TCVLSelectedConfigObjects& Selection) {
  for (int32_t i = 0; i < GetCount(); ++i) GetObject(i)->AddObjects(Selection);
}

// The search ends at the first member that reports the dependency; an empty list answers false.
bool TCVLConfigObjects::DependencyExists(const TCVLConfigObject* SourceObject, bool OrderedOnly) {
  for (int32_t i = 0; i < GetCount(); ++i) {
    if (GetObject(i)->DependencyExists(SourceObject, OrderedOnly)) return true;
  }
  return false;
}

// ---- Identifiers, memory and life cycle ------------------------------------------------

void TCVLConfigObjects::AssignID() {}

int32_t TCVLConfigObjects::GetMemorySize() {
  // The sum runs in 64 bits and is narrowed on return. A non-owning list reports itself without
  // its members, which are owned elsewhere and would count twice in a total over both lists.
  int64_t size = TCVLConfigObject::GetMemorySize();
  if (GetListOwnsObjects()) {
    for (int32_t i = 0; i < GetCount(); ++i) size += GetObject(i)->GetMemorySize();
  }
  return static_cast<int32_t>(size);
}

int32_t TCVLConfigObjects::GetMemoryCount() {
  int64_t count = TCVLConfigObject::GetMemoryCount();
  if (GetListOwnsObjects()) {
    for (int32_t i = 0; i < GetCount(); ++i) count += GetObject(i)->GetMemoryCount();
  }
  return static_cast<int32_t>(count);
}

void TCVLConfigObjects::Reset() {
  TCVLConfigObject::Reset();
  for (int32_t i = 0; i < GetCount(); ++i) GetObject(i)->Reset();
}

void TCVLConfigObjects::ResetID() {
  // A selection must leave the identifiers alone: its members belong to other lists, which still
  // find them by those identifiers.
  if (!GetListOwnsObjects()) return;
  for (int32_t i = 0; i < GetCount(); ++i) GetObject(i)->ResetID();
}

void TCVLConfigObjects::Compile() {
  for (int32_t i = 0; i < GetCount(); ++i) GetObject(i)->Compile();
}

void TCVLConfigObjects::Decompile() {
  for (int32_t i = 0; i < GetCount(); ++i) GetObject(i)->Decompile();
}

// ---- Copying, comparing, validating -------------------------------------------------

void TCVLConfigObjects::Assign(TCVLConfigObject& FromObject, bool CopyReferences) {
  // A copy from a list of this list's own class is told at once.
  auto* source = typeid(FromObject) == typeid(*this) ? static_cast<TCVLConfigObjects*>(&FromObject)
                                                     : dynamic_cast<TCVLConfigObjects*>(&FromObject);
  // Anything that is not a list is ignored without an error. Assigning a list to itself must stop
  // here, because the non-owning branch empties this list before it reads the source.
  if (!source || source == this) return;
  if (GetListOwnsObjects()) {
    // SetCount first frees surplus members or makes missing ones, then the contents are copied
    // pairwise by position. With 5 members here and 3 in the source, the last 2 are freed and
    // members 0 to 2 are overwritten in place, whatever their identifiers were.
    SetCount(source->GetCount());
    for (int32_t i = 0; i < GetCount(); ++i) GetObject(i)->Assign(*source->GetObject(i), CopyReferences);
  } else {
    // A non-owning list takes over the pointers themselves, so afterwards both lists refer to the
    // same objects.
    SetCount(0);
    for (int32_t i = 0; i < source->GetCount(); ++i) Add(source->GetObject(i));
  }
  ObjectsChanged();
}

// Members are compared position by position, so the same members in another order count as
// different. An owning list compares contents and passes CompareID down; a non-owning list asks
// for the very same objects.
bool TCVLConfigObjects::Compare(TCVLConfigObject& ObjectToCompare, bool CompareID) {
  auto* other = dynamic_cast<TCVLConfigObjects*>(&ObjectToCompare);
  if (!other || other->GetCount() != GetCount()) return false;
  for (int32_t i = 0; i < GetCount(); ++i) {
    if (GetListOwnsObjects() ? !GetObject(i)->Compare(*other->GetObject(i), CompareID)
                             : GetObject(i) != other->GetObject(i))
      return false;
  }
  return true;
}

void TCVLConfigObjects::Validate() {
  TCVLConfigObject::Validate();
  // The members of a selection are validated through the list that owns them, and the limit is not
  // applied to a selection here.
  if (!GetListOwnsObjects()) return;
  // A full list is valid: only more members than allowed are an error.
  if (GetCount() > MaximumObjectsAllowed()) TooManyObjectsError();
  for (int32_t i = 0; i < GetCount(); ++i) GetObject(i)->Validate();
}

// ---- Generated SQL -----------------------------------------------------------------------

std::u16string TCVLConfigObjects::GetCreateSQLSeparator() const {
  return u",\r\n";
}

std::u16string TCVLConfigObjects::GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly,
                                               bool Restricted) {
  std::u16string result;
  for (int32_t i = 0; i < GetCount(); ++i) {
    TCVLConfigObject* member = GetObject(i);
    // Hidden members and members without text are passed over before the separator is added, so no
    // stray separator appears. Texts "a", "" and "b" give "a", one separator and "b".
    if (member->GetHidden()) continue;
    const std::u16string text =
        member->GetCreateSQL(IncludeDependentObjects, DependentObjectsOnly, Restricted);
    if (text.empty()) continue;
    if (!result.empty()) result += GetCreateSQLSeparator();
    result += text;
  }
  return result;
}

std::u16string TCVLConfigObjects::GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) {
  std::u16string result;
  for (int32_t i = 0; i < GetCount(); ++i) {
    TCVLConfigObject* member = GetObject(i);
    if (member->GetHidden()) continue;
    const std::u16string text = member->GetDropSQL(IncludeDependentObjects, DependentObjectsOnly);
    if (text.empty()) continue;
    // The separator goes in front of a text once something precedes it, so the result neither
    // starts nor ends with one. A descendant that overrides GetCreateSQLSeparator changes the drop
    // statements as well.
    if (!result.empty()) result += GetCreateSQLSeparator();
    result += text;
  }
  return result;
}

std::u16string TCVLConfigObjects::GetTableName() const {
  return {};
}

void TCVLConfigObjects::BuildTable(TCVLCatalog* /*CatalogToUse*/, TCVLBaseTable* /*TableToUse*/) {}

// ---- Unique names and sorting --------------------------------------------------------------

std::u16string TCVLConfigObjects::GetUniqueName(const std::u16string& Prefix) const {
  // Counting restarts at 1 on every call, so gaps are filled again: with Item1 and ITEM3 present,
  // the prefix Item gives Item2. The loop ends because a finite list can take only finitely many
  // numbers. The name is not reserved; a second call before the member is added returns the same
  // one.
  for (int64_t number = 1;; ++number) {
    std::u16string candidate = Prefix + IntToString(number);
    bool taken = false;
    for (int32_t i = 0; i < GetCount() && !taken; ++i) taken = SameString(GetObject(i)->GetName(), candidate);
    if (!taken) return candidate;
  }
}

std::u16string TCVLConfigObjects::GetUniqueInternalName(const std::u16string& Prefix) const {
  for (;;) {
    // The candidate is made a valid identifier before the comparison, since that form is the one
    // returned. Each retry draws a fresh number, so a clash cannot repeat the same attempt for
    // ever.
    std::u16string candidate = MakeValidIdentifier(Prefix + IntToString(GetNextUniqueNumber()));
    bool taken = false;
    for (int32_t i = 0; i < GetCount() && !taken; ++i)
      taken = SameString(GetObject(i)->GetInternalName(), candidate);
    if (!taken) return candidate;
  }
}

namespace {

// Hoare partition around the middle element, the smaller side first.
void QuickSort(std::vector<TCVLConfigObject*>& Items, int32_t Left, int32_t Right,
               TCVLConfigObjectsCompare CompareFunction) {
  while (Left < Right) {
    int32_t i = Left;
    int32_t j = Right;
    // The pivot is kept as a pointer, not as an index, because the swaps below may move it to
    // another slot. The midpoint is computed from the difference so that the sum of two large
    // indexes cannot overflow.
    TCVLConfigObject* pivot = Items[static_cast<size_t>(Left + (Right - Left) / 2)];
    while (i <= j) {
      // The bounds only matter for a comparison that contradicts itself.
      while (i < Right && CompareFunction(Items[static_cast<size_t>(i)], pivot) < 0) ++i;
      while (j > Left && CompareFunction(Items[static_cast<size_t>(j)], pivot) > 0) --j;
      // Equal members are swapped too, so the sort does not keep their relative order. Both
      // indexes move after a swap, which guarantees progress. With 3, 1, 2 the pivot is 1: slots 0
      // and 1 are swapped, giving 1, 3, 2 with i = 1 and j = 0, and slots 1 to 2 remain to be
      // sorted.
      if (i <= j) {
        std::swap(Items[static_cast<size_t>(i)], Items[static_cast<size_t>(j)]);
        ++i;
        --j;
      }
    }
    // Recursion takes the smaller part and the loop goes on with the larger one, so each nested
    // call covers at most half of the range and the depth stays logarithmic even for badly split
    // input.
    if (j - Left < Right - i) {
      QuickSort(Items, Left, j, CompareFunction);
      Left = i;
    } else {
      QuickSort(Items, i, Right, CompareFunction);
      Right = j;
    }
  }
}

}  // namespace

void TCVLConfigObjects::Sort(TCVLConfigObjectsCompare CompareFunction) {
  // The range ends at Count − 1 and not at the end of FObjects, whose spare slots are null and
  // would reach the comparison. Without a comparison function the order stays as it is.
  if (GetCount() > 1 && CompareFunction) QuickSort(FObjects, 0, GetCount() - 1, CompareFunction);
}

}  // namespace cvl
