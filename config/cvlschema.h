// Schemas of a catalog and the schema list, as far as the catalog root
// needs them: each schema owns its tables and views, its temporary tables
// and views (kept apart, never written) and its procedures and functions.
// The schema's record here is that of a privileged object; its members'
// records, its SQL text and its information tables arrive with the
// schemas themselves.
//
// Thread-safety: none (the objects belong to one session's catalog).
#pragma once

#include <memory>
#include <string>

#include "config/cvlroutines.h"
#include "config/cvltables.h"
#include "config/cvlviews.h"

namespace cvl {

/// One schema.
class TCVLSchema : public TCVLPrivilegedCatalogObject, public TCVLTableSchema, public TCVLSchemaLists {
 public:
  TCVLSchema(TCVLConfigRoot* OwnerConfig, TCVLUser* OwnerUser, TCVLCatalogRoot* OwnerCatalog);
  ~TCVLSchema() override;

  std::u16string GetTypeName() const override;
  TCVLConfigObjects& GetSchemaVirtualTables() const override { return *FVirtualTables; }
  TCVLConfigObjects& GetSchemaTemporaryTables() const override { return *FTemporaryTables; }
  TCVLConfigObjects& GetSchemaTemporaryViews() const override { return *FTemporaryViews; }

  /// The tables and views (each holding a lock slot).
  TCVLVirtualTables& GetVirtualTables() const noexcept { return *FVirtualTables; }
  TCVLTemporaryTables& GetTemporaryTables() const noexcept { return *FTemporaryTables; }
  TCVLTemporaryViews& GetTemporaryViews() const noexcept { return *FTemporaryViews; }
  TCVLProcedures& GetProcedures() const noexcept { return *FProcedures; }
  TCVLFunctions& GetFunctions() const noexcept { return *FFunctions; }
  /// The procedures and functions together, rebuilt when either list
  /// changes membership.
  TCVLRoutines& GetRoutines() const noexcept { return *FRoutines; }

  TCVLConfigObjects& GetProcedureList() const override { return *FProcedures; }
  TCVLConfigObjects& GetFunctionList() const override { return *FFunctions; }
  void RoutinesChanged() override;

 private:
  std::unique_ptr<TCVLVirtualTables> FVirtualTables;
  std::unique_ptr<TCVLTemporaryTables> FTemporaryTables;
  std::unique_ptr<TCVLTemporaryViews> FTemporaryViews;
  std::unique_ptr<TCVLProcedures> FProcedures;
  std::unique_ptr<TCVLFunctions> FFunctions;
  std::unique_ptr<TCVLRoutines> FRoutines;
};

/// The schemas of a catalog.
class TCVLSchemas : public TCVLPrivilegedCatalogObjects {
 public:
  using TCVLPrivilegedCatalogObjects::TCVLPrivilegedCatalogObjects;
  std::u16string GetTypeName() const override;
  TCVLConfigObject* CreateObject(TCVLUser* OwnerUser) override;
  TCVLConfigObject* CreateObject() override { return CreateObject(nullptr); }
  TCVLSchema* GetSchema(int32_t Index) const;
};

}  // namespace cvl
