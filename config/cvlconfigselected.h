// Selections: non-owning lists of configuration objects gathered from one
// or more object trees and put in order. Every object's list of dependents
// is a selection, kept sorted by identifier without repeats.
//
// Thread-safety: none, as for every configuration object.
#pragma once

#include <cstdint>

#include "config/cvlconfigobjs.h"

namespace cvl {

/// Ascending identifier.
int32_t SelectedConfigObjectCompareID(TCVLConfigObject* Item1, TCVLConfigObject* Item2);

/// A non-owning list of objects owned elsewhere.
class TCVLSelectedConfigObjects : public TCVLConfigObjects {
 public:
  explicit TCVLSelectedConfigObjects(TCVLConfigRoot* OwnerConfig);

  /// The member at Index.
  TCVLConfigObject* GetConfigObject(int32_t Index) const { return GetObject(Index); }
  void SortByID() { Sort(SelectedConfigObjectCompareID); }
  /// From the last member down to the second, deletes a member whose
  /// identifier equals its predecessor's (run after SortByID).
  void RemoveDuplicates();
};

}  // namespace cvl
