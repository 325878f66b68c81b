// Procedures and functions of a catalog, as far as the catalog root needs
// them: the lock slot, the routine version of the stored text, the
// parameters (their positions and type attributes) and the function's
// result. Bodies, external modules, records and SQL text arrive with the
// routines themselves.
//
// Thread-safety: none (the objects belong to one session's catalog).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "config/cvlcatalogexpr.h"
#include "config/cvlcatalogobj.h"
#include "config/cvllockable.h"

namespace cvl {

/// One parameter of a routine (or a function's result).
class TCVLRoutineParam : public TCVLCatalogObject {
 public:
  TCVLRoutineParam(TCVLConfigRoot* OwnerConfig, TCVLCatalogRoot* OwnerCatalog);
  std::u16string GetTypeName() const override;

  int32_t GetDataType() const noexcept { return FDataType; }
  void SetDataType(int32_t Value) noexcept { FDataType = Value; }
  int32_t GetSubType() const noexcept { return FSubType; }
  void SetSubType(int32_t Value) noexcept { FSubType = Value; }
  int32_t GetLength() const noexcept { return FLength; }
  void SetLength(int32_t Value) noexcept { FLength = Value; }
  int32_t GetScale() const noexcept { return FScale; }
  void SetScale(int32_t Value) noexcept { FScale = Value; }
  int32_t GetCollation() const noexcept { return FCollation; }
  void SetCollation(int32_t Value) noexcept { FCollation = Value; }
  /// Copies the type attributes into Token.
  void AssignTypeTo(TCVLExprToken& Token) const;

 private:
  int32_t FDataType = 0;
  int32_t FSubType = 0;
  int32_t FLength = 0;
  int32_t FScale = 0;
  int32_t FCollation = 0;
};

/// The parameters of a routine.
class TCVLRoutineParams : public TCVLCatalogObjects {
 public:
  TCVLRoutineParams(TCVLConfigRoot* OwnerConfig, TCVLCatalogRoot* OwnerCatalog);
  std::u16string GetTypeName() const override;
  TCVLConfigObject* CreateObject() override;
  TCVLRoutineParam* GetParam(int32_t Index) const;
  /// A new parameter of the name and type added at the end.
  TCVLRoutineParam& AddParam(const std::u16string& Name, int32_t DataType, int32_t SubType = 0,
                             int32_t Length = 0, int32_t Scale = 0);
};

/// A procedure or function.
class TCVLRoutine : public TCVLPrivilegedCatalogObject, public TCVLRoutineExprOwner {
 public:
  TCVLRoutine(TCVLConfigRoot* OwnerConfig, TCVLUser* OwnerUser, TCVLCatalogRoot* OwnerCatalog);
  ~TCVLRoutine() override;

  /// The routine row of the database lock file for the slot.
  int32_t GetLockSpaceOffset(TCVLLockType LockType) const override;
  int32_t GetLockSpaceRange(TCVLLockType LockType) const override;
  int32_t GetLockIndex(TCVLLockType LockType) const override;
  Currency GetRoutineVersion() const override { return FRoutineVersion; }

  void SetRoutineVersion(Currency Value) noexcept { FRoutineVersion = Value; }
  /// 1 to 4096; 0 when none was free.
  int32_t GetLockSlot() const noexcept { return FLockSlot; }
  void SetLockSlot(int32_t Value);
  TCVLRoutineParams& GetParams() const noexcept { return *FParams; }

 private:
  int32_t FLockSlot = 0;
  Currency FRoutineVersion = Currency::FromRaw(20500);
  std::unique_ptr<TCVLRoutineParams> FParams;
};

class TCVLProcedure : public TCVLRoutine {
 public:
  using TCVLRoutine::TCVLRoutine;
  std::u16string GetTypeName() const override;
};

class TCVLFunction : public TCVLRoutine {
 public:
  TCVLFunction(TCVLConfigRoot* OwnerConfig, TCVLUser* OwnerUser, TCVLCatalogRoot* OwnerCatalog);
  ~TCVLFunction() override;
  std::u16string GetTypeName() const override;
  bool GetIsFunction() const override { return true; }
  /// The function's result.
  TCVLRoutineParam& GetResultParam() const noexcept { return *FResultParam; }

 private:
  std::unique_ptr<TCVLRoutineParam> FResultParam;
};

/// A routine list: at most 4096 members, each holding a lock slot.
class TCVLRoutines : public TCVLPrivilegedCatalogObjects {
 public:
  using TCVLPrivilegedCatalogObjects::TCVLPrivilegedCatalogObjects;
  int32_t MaximumObjectsAllowed() const override;
  /// Error 405 for a routine without a lock slot (none was free).
  void Add(TCVLConfigObject* NewObject) override;
  void Insert(int32_t InsertPos, TCVLConfigObject* NewObject) override;
  TCVLRoutine* GetRoutine(int32_t Index) const;
};

class TCVLProcedures : public TCVLRoutines {
 public:
  using TCVLRoutines::TCVLRoutines;
  std::u16string GetTypeName() const override;
  TCVLConfigObject* CreateObject(TCVLUser* OwnerUser) override;
  TCVLConfigObject* CreateObject() override { return CreateObject(nullptr); }
};

class TCVLFunctions : public TCVLRoutines {
 public:
  using TCVLRoutines::TCVLRoutines;
  std::u16string GetTypeName() const override;
  TCVLConfigObject* CreateObject(TCVLUser* OwnerUser) override;
  TCVLConfigObject* CreateObject() override { return CreateObject(nullptr); }
};

}  // namespace cvl
