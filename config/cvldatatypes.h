// Data types, collations and the size rules of the character sets.
//
// The configuration root holds two in-memory lists that describe what the
// engine offers, the data types and the collations; the session fills them
// and they are shown in information tables, never written to the
// configuration body. The size rules give the minimum and default index
// page sizes, BLOB block sizes and publish block sizes of a character set
// (0 ANSI, 1 Unicode; any other value gives 0).
//
// Thread-safety: the size rules may be called from any thread; the lists
// belong to one session's root.
#pragma once

#include <cstdint>
#include <string>

#include "config/cvlconfigobj.h"

namespace cvl {

int32_t GetMinPageSize(int32_t CharacterSet);
int32_t GetDefaultPageSize(int32_t CharacterSet);
int32_t GetMinBlockSize(int32_t CharacterSet);
int32_t GetDefaultBlockSize(int32_t CharacterSet);
int32_t GetMinPublishBlockSize(int32_t CharacterSet);
int32_t GetDefaultPublishBlockSize(int32_t CharacterSet);

/// One data type the engine offers: its code and subtype.
class TCVLDataType : public TCVLConfigObject {
 public:
  explicit TCVLDataType(TCVLConfigRoot* OwnerConfig);
  std::u16string GetTypeName() const override;
  /// Keeps the identifier the creator gave (0 by default).
  void AssignID() override;

  int32_t GetDataType() const noexcept { return FDataType; }
  void SetDataType(int32_t Value) noexcept { FDataType = Value; }
  int32_t GetSubType() const noexcept { return FSubType; }
  void SetSubType(int32_t Value) noexcept { FSubType = Value; }
  /// The storage size of one unit of the type in the root's character set
  /// (-1 without a root): a character's size for character types, 1 for
  /// bytes and large objects, the fixed size of the others.
  int32_t GetBinarySize() const;

 private:
  int32_t FDataType = 0;
  int32_t FSubType = 0;
};

/// One collation the engine offers (its name and description).
class TCVLCollation : public TCVLConfigObject {
 public:
  explicit TCVLCollation(TCVLConfigRoot* OwnerConfig);
  std::u16string GetTypeName() const override;
  void AssignID() override;
};

/// The data types, names unique ignoring case.
class TCVLDataTypes : public TCVLConfigObjectsOf<TCVLDataType, TCVLConfigObjects> {
 public:
  explicit TCVLDataTypes(TCVLConfigRoot* OwnerConfig);
  std::u16string GetTypeName() const override;
  std::u16string GetTableName() const override;
  TCVLConfigObject* CreateObject() override;
  TCVLDataType* GetDataType(int32_t Index) const;
};

/// The collations; names are not checked for repeats.
class TCVLCollations : public TCVLConfigObjectsOf<TCVLCollation, TCVLConfigObjects> {
 public:
  explicit TCVLCollations(TCVLConfigRoot* OwnerConfig);
  std::u16string GetTypeName() const override;
  std::u16string GetTableName() const override;
  TCVLConfigObject* CreateObject() override;
  void CheckForDuplicateObject(const TCVLConfigObject& NewObject) const override;
  TCVLCollation* GetCollation(int32_t Index) const;
};

}  // namespace cvl
