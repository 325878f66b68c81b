// Schemas and the schema list.
#include "config/cvlschema.h"

namespace cvl {

TCVLSchema::TCVLSchema(TCVLConfigRoot* OwnerConfig, TCVLUser* OwnerUser, TCVLCatalogRoot* OwnerCatalog)
    : TCVLPrivilegedCatalogObject(OwnerConfig, OwnerUser, OwnerCatalog),
      FVirtualTables(std::make_unique<TCVLVirtualTables>(OwnerConfig, OwnerCatalog)),
      FTemporaryTables(std::make_unique<TCVLTemporaryTables>(OwnerConfig, OwnerCatalog)),
      FTemporaryViews(std::make_unique<TCVLTemporaryViews>(OwnerConfig, OwnerCatalog)),
      FProcedures(std::make_unique<TCVLProcedures>(OwnerConfig, OwnerCatalog)),
      FFunctions(std::make_unique<TCVLFunctions>(OwnerConfig, OwnerCatalog)),
      FRoutines(std::make_unique<TCVLRoutines>(OwnerConfig, OwnerCatalog)) {
  FVirtualTables->SetParent(this);
  FTemporaryTables->SetParent(this);
  FTemporaryViews->SetParent(this);
  FProcedures->SetParent(this);
  FFunctions->SetParent(this);
  FRoutines->SetParent(this);
  FTemporaryTables->SetTemporary(true);
  FTemporaryViews->SetTemporary(true);
}

TCVLSchema::~TCVLSchema() = default;

void TCVLSchema::RoutinesChanged() {
  FRoutines->Clear();
  for (const TCVLConfigObjects* list : {static_cast<TCVLConfigObjects*>(FProcedures.get()),
                                        static_cast<TCVLConfigObjects*>(FFunctions.get())})
    for (int32_t i = 0; i < list->GetCount(); ++i) FRoutines->Add(list->GetObject(i));
}

std::u16string TCVLSchema::GetTypeName() const {
  return u"schema";
}

std::u16string TCVLSchemas::GetTypeName() const {
  return u"schema";
}

TCVLConfigObject* TCVLSchemas::CreateObject(TCVLUser* OwnerUser) {
  return new TCVLSchema(GetConfig(), OwnerUser, GetCatalog());
}

TCVLSchema* TCVLSchemas::GetSchema(int32_t Index) const {
  return static_cast<TCVLSchema*>(GetObject(Index));
}

}  // namespace cvl
