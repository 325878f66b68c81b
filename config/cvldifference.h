// Differences between two sets of objects, and the dependencies table.
//
// A difference compares two built selections, one holding the current
// objects (the source) and one the wanted objects (the target), and
// collects every object that must be created, altered or dropped, each
// having prepared the SQL text that does it (BuildAlterSQL, read back
// through GetAlterSQL): creations and alterations in the target's
// dependency order first, then drops in the reverse of the source's
// dependency order. Hidden objects take no part. Objects are matched by
// Same (the same class and name ignoring case). For a creation the
// difference makes a copy of the target object through the target
// selection's CopyObject and owns it until it is cleared, rebuilt or
// destroyed.
//
// Thread-safety: none.
#pragma once

#include <cstdint>
#include <string>

#include "config/cvlconfigobj.h"
#include "config/cvlinfotables.h"

namespace cvl {

/// The objects that turn one selection into another.
class TCVLConfigObjectsDifference : public TCVLSelectedConfigObjects {
 public:
  explicit TCVLConfigObjectsDifference(TCVLConfigRoot* OwnerConfig);
  ~TCVLConfigObjectsDifference() override;

  using TCVLSelectedConfigObjects::Build;

  /// Builds both selections, then collects the changes that turn
  /// SourceObjects into TargetObjects.
  virtual void Build(TCVLSelectedConfigObjects& SourceObjects, TCVLSelectedConfigObjects& TargetObjects,
                     char16_t StatementTerminator);
  /// Also frees the copies made for creations.
  void Clear() override;
  /// "ConfigDifference".
  std::u16string GetTableName() const override;

  /// The copies made for objects that must be created.
  const TCVLSelectedConfigObjects& GetNewObjects() const noexcept { return FNewObjects; }

 private:
  void FreeNewObjects() noexcept;

  TCVLSelectedConfigObjects FNewObjects;
};

/// Names and shapes the Dependencies information table.
class TCVLDependencies : public TCVLConfigObjects {
 public:
  explicit TCVLDependencies(TCVLConfigRoot* OwnerConfig);
  /// "Dependencies".
  std::u16string GetTableName() const override;
  /// The structure of the "Dependencies" information table.
  static const TCVLInformationTableStructure& GetTableStructure();
};

}  // namespace cvl
