// Selections: the identifier, name and dependency orders, the removal of
// repeats, the dependency numbering and building, and the dependencies of
// a selection held inside an object.
#include <algorithm>

#include "config/cvlconfigobj.h"
#include "foundation/cvlstring.h"

namespace cvl {

namespace {

// Compares instead of subtracting, since the difference of two 32-bit values can overflow and turn
// the sign.
int32_t CompareNumbers(int32_t A, int32_t B) {
  if (A < B) return -1;
  return A > B ? 1 : 0;
}

}  // namespace

int32_t SelectedConfigObjectCompareID(TCVLConfigObject* Item1, TCVLConfigObject* Item2) {
  return CompareNumbers(Item1->GetID(), Item2->GetID());
}

int32_t SelectedConfigObjectCompareName(TCVLConfigObject* Item1, TCVLConfigObject* Item2) {
  return CompareString(Item1->GetName(), Item2->GetName());
}

int32_t SelectedConfigObjectCompareDependencyOrder(TCVLConfigObject* Item1, TCVLConfigObject* Item2) {
  return CompareNumbers(Item1->GetDependencyOrder(), Item2->GetDependencyOrder());
}

TCVLSelectedConfigObjects::TCVLSelectedConfigObjects(TCVLConfigRoot* OwnerConfig)
    : TCVLConfigObjects(OwnerConfig, false) {}

void TCVLSelectedConfigObjects::RemoveDuplicates() {
  // Only neighbours are compared, so the list must be sorted by identifier first: 3, 3, 5 becomes
  // 3, 5, but 3, 5, 3 stays. Going backwards keeps the indexes still to be visited valid after a
  // Delete.
  for (int32_t i = GetCount() - 1; i >= 1; --i) {
    if (GetObject(i)->GetID() == GetObject(i - 1)->GetID()) Delete(i);
  }
}

// ---- Dependencies of a selection held inside an object -------------------------------------

void TCVLSelectedConfigObjects::AddDependenciesToObject(TCVLConfigObject& Object) {
  if (!GetParent()) return;
  for (int32_t i = 0; i < GetCount(); ++i) {
    // The match is by identifier, not by pointer. The dependent entered is the object that holds
    // this selection, not the selection itself; without such a holder there is nothing to enter.
    if (GetObject(i)->GetID() == Object.GetID()) Object.GetDependencies().Add(GetParent());
  }
}

void TCVLSelectedConfigObjects::ResetDependenciesToObject(TCVLConfigObject& Object, int32_t NewID) {
  for (int32_t i = 0; i < GetCount(); ++i) {
    if (GetObject(i)->GetID() == Object.GetID()) {
      GetObject(i)->SetID(NewID);
      // The new identifier may break the identifier order, so the list is sorted again. The index
      // i is meaningless after that, hence the return.
      SortByID();
      return;
    }
  }
}

// Members are matched by identifier, so a new name needs no change here.
void TCVLSelectedConfigObjects::RenameDependenciesToObject(TCVLConfigObject& /*Object*/,
                                                           const std::u16string& /*NewName*/) {}

void TCVLSelectedConfigObjects::DeleteDependenciesToObject(TCVLConfigObject& /*Object*/) {}

// ---- Building ----------------------------------------------------------------------------

void TCVLSelectedConfigObjects::Clear() {
  TCVLConfigObjects::Clear();
  // Lets the next Build select again.
  FBuilt = false;
}

std::u16string TCVLSelectedConfigObjects::GetTableName() const {
  return u"ConfigObjects";
}

void TCVLSelectedConfigObjects::SelectObjects() {}

TCVLConfigObject* TCVLSelectedConfigObjects::CopyObject(TCVLConfigObject& /*Object*/) {
  return nullptr;
}

void TCVLSelectedConfigObjects::Build() {
  if (FBuilt) return;
  // Clear comes first so that a repeated attempt does not add to an earlier partial selection.
  // Sorting by identifier before the numbering fixes the order among members that do not depend on
  // each other. FBuilt is set last, so a Build that raises an error is not taken for finished.
  Clear();
  SelectObjects();
  SortByID();
  SetDependencyOrder();
  SortByDependencyOrder();
  FBuilt = true;
}

bool TCVLSelectedConfigObjects::Blocked(TCVLConfigObject* A) {
  for (int32_t j = 0; j < GetCount(); ++j) {
    TCVLConfigObject* B = GetObject(j);
    // An order of 0 means not yet numbered; a member that has its number no longer holds up
    // others.
    if (B == A || B->GetDependencyOrder() != 0) continue;
    if (!B->DependencyExists(A, true)) continue;
    // A depends on B: it waits unless B also depends on A.
    return !A->DependencyExists(B, true);
  }
  return false;
}

void TCVLSelectedConfigObjects::SetDependencyOrder() {
  int32_t order = 0;
  // Numbers already given are kept, and new ones continue after the highest.
  for (int32_t i = 0; i < GetCount(); ++i) order = std::max(order, GetObject(i)->GetDependencyOrder());
  for (;;) {
    bool unordered = false;
    bool progress = false;
    for (int32_t i = 0; i < GetCount(); ++i) {
      TCVLConfigObject* A = GetObject(i);
      if (A->GetDependencyOrder() != 0) continue;
      unordered = true;
      // If A depends on B and the list is A, B, the first pass skips A and gives B 1, the second
      // gives A 2, and the third finds nothing left and returns.
      if (Blocked(A)) continue;
      A->SetDependencyOrder(++order);
      progress = true;
    }
    if (!unordered) return;
    if (progress) continue;
    // A cycle remains: its members follow in list order.
    for (int32_t i = 0; i < GetCount(); ++i) {
      // Reached when a whole pass numbered nothing, as with three members that depend on each
      // other in a ring. Without this sweep the outer loop would not end.
      if (GetObject(i)->GetDependencyOrder() == 0) GetObject(i)->SetDependencyOrder(++order);
    }
    return;
  }
}

}  // namespace cvl
