// Text filters and word generators as the configuration root keeps them for
// now.
#include "config/cvltextfilters.h"

namespace cvl {

TCVLTextFilter::TCVLTextFilter(TCVLConfigRoot* OwnerConfig) : TCVLConfigObject(OwnerConfig) {}

std::u16string TCVLTextFilter::GetTypeName() const {
  return u"text filter";
}

TCVLWordGenerator::TCVLWordGenerator(TCVLConfigRoot* OwnerConfig) : TCVLConfigObject(OwnerConfig) {}

std::u16string TCVLWordGenerator::GetTypeName() const {
  return u"word generator";
}

TCVLTextFilters::TCVLTextFilters(TCVLConfigRoot* OwnerConfig) : TCVLConfigObjects(OwnerConfig) {}

std::u16string TCVLTextFilters::GetTypeName() const {
  return u"text filter";
}

std::u16string TCVLTextFilters::GetTableName() const {
  return u"TextFilters";
}

TCVLConfigObject* TCVLTextFilters::CreateObject() {
  return new TCVLTextFilter(GetConfig());
}

TCVLTextFilter* TCVLTextFilters::GetTextFilter(int32_t Index) const {
  return static_cast<TCVLTextFilter*>(GetObject(Index));
}

TCVLWordGenerators::TCVLWordGenerators(TCVLConfigRoot* OwnerConfig) : TCVLConfigObjects(OwnerConfig) {}

std::u16string TCVLWordGenerators::GetTypeName() const {
  return u"word generator";
}

std::u16string TCVLWordGenerators::GetTableName() const {
  return u"WordGenerators";
}

TCVLConfigObject* TCVLWordGenerators::CreateObject() {
  return new TCVLWordGenerator(GetConfig());
}

TCVLWordGenerator* TCVLWordGenerators::GetWordGenerator(int32_t Index) const {
  return static_cast<TCVLWordGenerator*>(GetObject(Index));
}

}  // namespace cvl
