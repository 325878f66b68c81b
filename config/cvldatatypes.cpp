// Data types, collations and the size rules of the character sets.
#include "config/cvldatatypes.h"

#include "foundation/cvltypefunc.h"

namespace cvl {

namespace {

/// The ANSI value for character set 0, the Unicode value for 1, else 0.
int32_t ByCharacterSet(int32_t CharacterSet, int32_t ANSI, int32_t Unicode) {
  // A character set other than 0 or 1 raises no error but yields 0, so callers have to treat 0 as
  // no valid size.
  if (CharacterSet == 0) return ANSI;
  return CharacterSet == 1 ? Unicode : 0;
}

}  // namespace

// For example, character set 0 gives 1024, 1 gives 2048 and 2 gives 0. In each size rule here the
// Unicode value is twice the ANSI one.
int32_t GetMinPageSize(int32_t CharacterSet) {
  return ByCharacterSet(CharacterSet, 1024, 2048);
}

int32_t GetDefaultPageSize(int32_t CharacterSet) {
  return ByCharacterSet(CharacterSet, 4096, 8192);
}

int32_t GetMinBlockSize(int32_t CharacterSet) {
  return ByCharacterSet(CharacterSet, 64, 128);
}

int32_t GetDefaultBlockSize(int32_t CharacterSet) {
  return ByCharacterSet(CharacterSet, 512, 1024);
}

// The publish sizes equal the block sizes above but are separate values, so changing one pair
// leaves the other as it is.
int32_t GetMinPublishBlockSize(int32_t CharacterSet) {
  return ByCharacterSet(CharacterSet, 64, 128);
}

int32_t GetDefaultPublishBlockSize(int32_t CharacterSet) {
  return ByCharacterSet(CharacterSet, 512, 1024);
}

// ---- Data types and collations ------------------------------------------------------------

TCVLDataType::TCVLDataType(TCVLConfigRoot* OwnerConfig) : TCVLConfigObject(OwnerConfig) {}

std::u16string TCVLDataType::GetTypeName() const {
  return u"data type";
}

void TCVLDataType::AssignID() {}

int32_t TCVLDataType::GetBinarySize() const {
  // The length passed is 1, which makes the result the size of a single unit and not of a column.
  return GetSizeForDataType(GetConfigCharacterSet(), FDataType, 1);
}

TCVLCollation::TCVLCollation(TCVLConfigRoot* OwnerConfig) : TCVLConfigObject(OwnerConfig) {}

std::u16string TCVLCollation::GetTypeName() const {
  return u"collation";
}

// The empty body keeps the inherited assignment from running, so an identifier set by the creator
// stays.
void TCVLCollation::AssignID() {}

TCVLDataTypes::TCVLDataTypes(TCVLConfigRoot* OwnerConfig) : TCVLConfigObjectsOf(OwnerConfig) {}

std::u16string TCVLDataTypes::GetTypeName() const {
  return u"data type";
}

std::u16string TCVLDataTypes::GetTableName() const {
  return u"DataTypes";
}

// The new object takes this list's root, which GetBinarySize later needs for the character set.
TCVLConfigObject* TCVLDataTypes::CreateObject() {
  return new TCVLDataType(GetConfig());
}

TCVLDataType* TCVLDataTypes::GetDataType(int32_t Index) const {
  return GetObject(Index);
}

TCVLCollations::TCVLCollations(TCVLConfigRoot* OwnerConfig) : TCVLConfigObjectsOf(OwnerConfig) {}

std::u16string TCVLCollations::GetTypeName() const {
  return u"collation";
}

std::u16string TCVLCollations::GetTableName() const {
  return u"Collations";
}

TCVLConfigObject* TCVLCollations::CreateObject() {
  return new TCVLCollation(GetConfig());
}

// With an empty body a collation is accepted even if its name is already in the list.
// TCVLDataTypes has no such override and keeps the inherited check.
void TCVLCollations::CheckForDuplicateObject(const TCVLConfigObject& /*NewObject*/) const {}

TCVLCollation* TCVLCollations::GetCollation(int32_t Index) const {
  return GetObject(Index);
}

}  // namespace cvl
