// Migrators as the configuration root keeps them for now.
#include "config/cvlmigrators.h"

namespace cvl {

TCVLMigrator::TCVLMigrator(TCVLConfigRoot* OwnerConfig) : TCVLConfigObject(OwnerConfig) {}

std::u16string TCVLMigrator::GetTypeName() const {
  return u"migrator";
}

TCVLMigrators::TCVLMigrators(TCVLConfigRoot* OwnerConfig) : TCVLConfigObjects(OwnerConfig) {}

std::u16string TCVLMigrators::GetTypeName() const {
  return u"migrator";
}

std::u16string TCVLMigrators::GetTableName() const {
  return u"Migrators";
}

TCVLConfigObject* TCVLMigrators::CreateObject() {
  return new TCVLMigrator(GetConfig());
}

TCVLMigrator* TCVLMigrators::GetMigrator(int32_t Index) const {
  return static_cast<TCVLMigrator*>(GetObject(Index));
}

}  // namespace cvl
