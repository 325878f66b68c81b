// The fixture that the indexed-cursor and cached-updates tests build on: an
// administrator's session of a local engine, its database Sales in a
// scratch folder, and there the table People (Code Integer, the primary key
// People_PK; Name Char(20); and what a test adds).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "config/cvlcolumns.h"
#include "config/cvlconstraints.h"
#include "config/cvlindexes.h"
#include "config/cvltables.h"
#include "cursors/cvlindexedcursor.h"
#include "evaluator/cvllocalengine.h"
#include "local/local_support.h"
#include "storage/storage_support.h"
#include "support/cvltest.h"

namespace cvl::test {

// Column positions of People (the row ID is column 0).
inline constexpr int32_t kCode = 1;
inline constexpr int32_t kName = 2;
// The index number of the primary key.
inline constexpr int32_t kPeopleKey = 0;

class TSalesPeopleTest : public ::testing::Test {
 protected:
  TSalesPeopleTest() : Session(Local.AdminSession()) {}

  /// Adds Sales, opens it shared and creates People in it. MoreColumns adds
  /// the columns after Name; MoreIndexes adds the indexes after the primary
  /// key's.
  void CreateSalesPeople(const std::function<void(TCVLColumns&)>& MoreColumns = {},
                         const std::function<void(TCVLBaseTable&)>& MoreIndexes = {}) {
    AddDatabase(*Session, u"Sales", UTF8ToUTF16(Data.Path()), false);
    Sales = static_cast<TCVLLocalDatabaseManager*>(Session->OpenDatabase(u"Sales", TCVLLockType::ltShared));
    TCVLBaseTable* table = Sales->BeginCreateTable(u"People");
    table->CreateSystemColumns();
    TCVLColumns& columns = table->GetColumns();
    TCVLColumn& code = columns.AddColumn(u"Code", kTypeInteger);
    columns.AddColumn(u"Name", kTypeChar, kSubTypeNone, 20);
    if (MoreColumns) MoreColumns(columns);
    for (int32_t i = 0; i < columns.GetCount(); ++i) columns.GetColumn(i)->SetID(i + 1);
    columns.SetupColumnInformation();
    std::unique_ptr<TCVLConstraint> key =
        table->GetConstraints().NewConstraint(u"People_PK", kConstraintTypePrimaryKey);
    key->GetConstraintColumns()->AddConstraintColumn(&code);
    table->GetConstraints().Add(key.get());
    AddIndex(*table, u"People_PK", kIndexTypePrimaryKey, code, false)->SetOwnerConstraintID(key->GetID());
    key.release()->SetEnforcingIndex(table->GetIndexes().GetIndex(kPeopleKey));
    if (MoreIndexes) MoreIndexes(*table);
    Sales->EndCreateTable(*table);
  }

  /// Adds the one-column index Name to Table.
  static TCVLIndex* AddIndex(TCVLBaseTable& Table, const std::u16string& Name, int32_t Type,
                             TCVLColumn& Column, bool Descending) {
    std::unique_ptr<TCVLIndex> index = Table.GetIndexes().NewIndex(Name, Type);
    index->GetColumns().AddIndexColumn(&Column, Descending);
    Table.GetIndexes().Add(index.get());
    return index.release();
  }

  /// A cursor over People of Database (Sales of the fixture's session by
  /// default) with the active index Index (-1: none).
  std::unique_ptr<TCVLIndexedLocalCursor> Open(int32_t Index = -1,
                                               TCVLLocalDatabaseManager* Database = nullptr) {
    TCVLLocalDatabaseManager& database = Database != nullptr ? *Database : *Sales;
    auto cursor = std::make_unique<TCVLIndexedLocalCursor>(database.OpenTableManager(u"", u"People", false),
                                                           u"People", false, false);
    if (Index >= 0) cursor->SetActiveIndex(Index);
    return cursor;
  }

  TBasicLocalEngine<TCVLLocalEngineManager> Local;
  TScratchFolder Data;
  std::unique_ptr<TTestLocalSession> Session;
  TCVLLocalDatabaseManager* Sales = nullptr;
};

}  // namespace cvl::test
