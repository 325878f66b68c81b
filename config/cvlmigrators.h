// Migrators, as far as the configuration root needs them for now: named
// objects saved and loaded with the configuration body. The module they
// use, its parameters and the migration calls arrive with the migrators
// themselves, and with them the rest of the record.
//
// Record: the configuration object's.
//
// Thread-safety: none (the objects belong to one session's root).
#pragma once

#include <cstdint>
#include <string>

#include "config/cvlconfigobj.h"

namespace cvl {

/// One migrator.
class TCVLMigrator : public TCVLConfigObject {
 public:
  explicit TCVLMigrator(TCVLConfigRoot* OwnerConfig);
  std::u16string GetTypeName() const override;
};

/// The migrators of a configuration.
class TCVLMigrators : public TCVLConfigObjects {
 public:
  explicit TCVLMigrators(TCVLConfigRoot* OwnerConfig);
  std::u16string GetTypeName() const override;
  std::u16string GetTableName() const override;
  TCVLConfigObject* CreateObject() override;
  TCVLMigrator* GetMigrator(int32_t Index) const;
};

}  // namespace cvl
