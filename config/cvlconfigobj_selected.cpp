// Selections: the identifier order and the removal of repeats that an
// object's dependency list uses.
#include "config/cvlconfigobj.h"

namespace cvl {

int32_t SelectedConfigObjectCompareID(TCVLConfigObject* Item1, TCVLConfigObject* Item2) {
  if (Item1->GetID() < Item2->GetID()) return -1;
  return Item1->GetID() > Item2->GetID() ? 1 : 0;
}

TCVLSelectedConfigObjects::TCVLSelectedConfigObjects(TCVLConfigRoot* OwnerConfig)
    : TCVLConfigObjects(OwnerConfig, false) {}

void TCVLSelectedConfigObjects::RemoveDuplicates() {
  for (int32_t i = GetCount() - 1; i >= 1; --i) {
    if (GetObject(i)->GetID() == GetObject(i - 1)->GetID()) Delete(i);
  }
}

}  // namespace cvl
