// A configuration for the catalog tests: the security root with the
// session's parser, validater and builder, a collation list, and database
// definitions with a catalog each (the first is "Sales"), recording the
// catalog reads it begins and ends; collation names are their text forms.
// Helpers make tables, views and routines in a catalog's Default schema.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "analysis/cvlexprvalidater.h"
#include "config/cvlcatalog.h"
#include "config/cvlcatalogexpr.h"
#include "config/cvldatatypes.h"
#include "foundation/cvlcollation.h"
#include "foundation/cvlstring.h"
#include "foundation/cvltype.h"
#include "security_support.h"
#include "sql/cvlexprbuilder.h"
#include "sql/cvlexprparser.h"

namespace cvl::test {

/// A database definition: a named object holding a catalog.
class TTestDatabase : public TCVLConfigObject {
 public:
  TTestDatabase(TCVLConfigRoot* Root, const std::u16string& Name) : TCVLConfigObject(Root), Catalog(Root) {
    SetName(Name);
    Catalog.SetParent(this);
  }
  std::u16string GetTypeName() const override { return u"database"; }
  TCVLCatalog Catalog;
};

class TCatalogConfig : public TSecurityRoot {
 public:
  explicit TCatalogConfig(int32_t CharacterSet = 0) : TSecurityRoot(CharacterSet), Collations(this) {
    int32_t id = 1032;
    for (const char16_t* name : {u"ANSI", u"DEU"}) {
      std::unique_ptr<TCVLConfigObject> collation(Collations.GetNewObject());
      collation->SetName(name);
      collation->SetID(id++);
      Collations.Add(collation.get());
      collation.release();
    }
    AddDatabase(u"Sales");
  }

  TCVLExprParser* GetParser() override { return &Parser; }
  TCVLExprValidater* GetValidater() override { return &Validater; }
  TCVLExprBuilder* GetBuilder() override { return &Builder; }
  TCVLCollations* GetCollations() override { return &Collations; }
  /// The text form of the collation ("UNI_CI").
  std::u16string DoGetInformationCollationName(int32_t Collation) override {
    return GetCollationName({}, Collation, GetCharacterSet());
  }
  TCVLConfigObject* FindDatabase(const std::u16string& Name) override {
    for (const auto& database : Databases)
      if (SameString(database->GetName(), Name)) return database.get();
    return TCVLConfigRoot::FindDatabase(Name);
  }
  TCVLCatalogRoot* GetDatabaseCatalog(TCVLConfigObject& Database) override {
    return &static_cast<TTestDatabase&>(Database).Catalog;
  }
  void DoBeginReadCatalog(TCVLConfigObject& Database) override {
    Reads.push_back("begin " + U8(Database.GetName()));
  }
  void DoEndReadCatalog(TCVLConfigObject& Database) override {
    Reads.push_back("end " + U8(Database.GetName()));
  }

  TCVLCatalog& AddDatabase(const std::u16string& Name) {
    Databases.push_back(std::make_unique<TTestDatabase>(this, Name));
    return Databases.back()->Catalog;
  }
  TCVLCatalog& Sales() { return Databases.front()->Catalog; }

  TCVLExprParser Parser;
  TCVLExprValidater Validater;
  TCVLExprBuilder Builder;
  TCVLCollations Collations;
  std::vector<std::unique_ptr<TTestDatabase>> Databases;
  std::vector<std::string> Reads;
};

/// A base table Name in the Default schema with its row-identifier column
/// and the columns given (Integer unless typed), on the next free slot.
inline TCVLBaseTable& AddTable(TCVLCatalog& Catalog, const std::u16string& Name,
                               const std::vector<std::u16string>& Columns, int32_t Slot = -1) {
  TCVLBaseTables& tables = Catalog.GetDefaultSchema().GetTables();
  auto table = std::make_unique<TCVLBaseTable>(Catalog.GetConfig(), nullptr, &Catalog);
  table->SetName(Name);
  table->SetLockSlot(Slot >= 0 ? Slot : Catalog.GetNewVirtualTableLockSlot());
  table->CreateSystemColumns();
  for (const std::u16string& column : Columns) table->GetColumns().AddColumn(column, kTypeInteger);
  tables.Add(table.get());
  return *table.release();
}

/// A view Name of the Default schema on the next free slot, compiled.
inline TCVLView& AddView(TCVLCatalog& Catalog, const std::u16string& Name, const std::u16string& Query) {
  auto view = std::make_unique<TCVLView>(Catalog.GetConfig(), nullptr, &Catalog);
  view->SetName(Name);
  view->SetLockSlot(Catalog.GetNewVirtualTableLockSlot());
  view->GetDefinition().SetExpression(Query);
  Catalog.GetDefaultSchema().GetViews().Add(view.get());
  view->Compile();
  return *view.release();
}

/// A routine of the Default schema on the next free slot.
template <typename TRoutine>
TRoutine& AddRoutine(TCVLCatalog& Catalog, TCVLConfigObjects& List, const std::u16string& Name) {
  auto routine = std::make_unique<TRoutine>(Catalog.GetConfig(), nullptr, &Catalog);
  routine->SetName(Name);
  routine->SetLockSlot(Catalog.GetNewRoutineLockSlot());
  List.Add(routine.get());
  return *routine.release();
}

/// A routine of the Default schema built from its compiled definition, as
/// CREATE does.
template <typename TRoutine>
TRoutine& CreateRoutine(TCVLCatalog& Catalog, TCVLConfigObjects& List, const std::u16string& Name,
                        const std::u16string& Definition) {
  TRoutine& routine = AddRoutine<TRoutine>(Catalog, List, Name);
  routine.GetDefinition().SetExpression(Definition);
  routine.Compile();
  const TCVLExprToken& tokens = *routine.GetDefinition().GetTokens();
  routine.BuildParams(tokens);
  routine.BuildResultParam(tokens);
  routine.BuildModule(tokens);
  return routine;
}

/// The members' names in list order.
inline std::vector<std::u16string> Names(const TCVLConfigObjects& List) {
  std::vector<std::u16string> names;
  for (int32_t i = 0; i < List.GetCount(); ++i) names.push_back(List.GetObject(i)->GetName());
  return names;
}

/// The message of the ECVLException Action raises; empty when none.
template <typename F>
std::u16string MessageOf(F&& Action) {
  return CatchCVL(std::forward<F>(Action)).GetErrorMsg();
}

}  // namespace cvl::test
