// Text filters and word generators, as far as the configuration root needs
// them for now: named objects saved and loaded with the configuration body
// (the root's system word generator "Default" among them). The filter type,
// the module they use and its calls arrive with the objects themselves,
// and with them the rest of the record.
//
// Record: the configuration object's.
//
// Thread-safety: none (the objects belong to one session's root).
#pragma once

#include <cstdint>
#include <string>

#include "config/cvlconfigobj.h"

namespace cvl {

/// One text filter.
class TCVLTextFilter : public TCVLConfigObject {
 public:
  explicit TCVLTextFilter(TCVLConfigRoot* OwnerConfig);
  std::u16string GetTypeName() const override;
};

/// One word generator.
class TCVLWordGenerator : public TCVLConfigObject {
 public:
  explicit TCVLWordGenerator(TCVLConfigRoot* OwnerConfig);
  std::u16string GetTypeName() const override;
};

/// The text filters of a configuration.
class TCVLTextFilters : public TCVLConfigObjects {
 public:
  explicit TCVLTextFilters(TCVLConfigRoot* OwnerConfig);
  std::u16string GetTypeName() const override;
  std::u16string GetTableName() const override;
  TCVLConfigObject* CreateObject() override;
  TCVLTextFilter* GetTextFilter(int32_t Index) const;
};

/// The word generators of a configuration.
class TCVLWordGenerators : public TCVLConfigObjects {
 public:
  explicit TCVLWordGenerators(TCVLConfigRoot* OwnerConfig);
  std::u16string GetTypeName() const override;
  std::u16string GetTableName() const override;
  TCVLConfigObject* CreateObject() override;
  TCVLWordGenerator* GetWordGenerator(int32_t Index) const;
};

}  // namespace cvl
