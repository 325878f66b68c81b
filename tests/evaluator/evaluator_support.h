// The evaluator tests' session: a local engine whose sessions get the local
// evaluator, one session opened and logged in as the administrator, and the
// in-memory databases a test asks for.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "config/cvltables.h"
#include "evaluator/cvllocalengine.h"
#include "evaluator/cvllocaleval.h"
#include "foundation/cvltype.h"
#include "local/cvllocaldbmgr.h"
#include "local/local_support.h"

namespace cvl::test {

class TEvaluatorSessionTest : public ::testing::Test {
 protected:
  explicit TEvaluatorSessionTest(std::unique_ptr<TCVLFileSystem> FileSystem = nullptr)
      : Local(std::move(FileSystem)), Session(Local.AdminSession()) {}

  /// Adds the databases Names in memory and opens the first (shared) as
  /// the context's database.
  TCVLLocalDatabaseManager* UseDatabases(std::initializer_list<const char16_t*> Names) {
    for (const char16_t* name : Names) AddDatabase(*Session, name, u"", true);
    auto* database =
        static_cast<TCVLLocalDatabaseManager*>(Session->OpenDatabase(*Names.begin(), TCVLLockType::ltShared));
    Context.SetDatabaseManager(database);
    return database;
  }

  TCVLLocalExprEvaluator& Evaluator() {
    return dynamic_cast<TCVLLocalExprEvaluator&>(*Session->GetEvaluator());
  }

  TBasicLocalEngine<TCVLLocalEngineManager> Local;
  std::unique_ptr<TTestLocalSession> Session;
  TCVLEvaluatorContext Context;
};

/// Creates the table Name in Database through the catalog's calls: the
/// system columns, then the columns AddColumns adds (numbered in order).
inline void CreateTable(TCVLLocalDatabaseManager& Database, const std::u16string& Name,
                        const std::function<void(TCVLBaseTable&)>& AddColumns) {
  TCVLBaseTable* table = Database.BeginCreateTable(Name);
  table->CreateSystemColumns();
  AddColumns(*table);
  for (int32_t i = 0; i < table->GetColumns().GetCount(); ++i) table->GetColumns().GetColumn(i)->SetID(i + 1);
  table->GetColumns().SetupColumnInformation();
  Database.EndCreateTable(*table);
}

}  // namespace cvl::test
