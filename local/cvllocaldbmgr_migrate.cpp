// The local database manager: MIGRATE, the driver over a migrator's module.
// The module reports the source's objects and rows and hands out the
// statements that recreate them; each runs as an ordinary statement of
// this database. A migration that stops part way keeps what it made.
#include <string_view>

#include "config/cvlcatalog.h"
#include "config/cvlconfig.h"
#include "config/cvlmigrators.h"
#include "config/cvlmodules.h"
#include "config/cvlschema.h"
#include "config/cvltables.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlparam.h"
#include "foundation/cvlsteprunner.h"
#include "foundation/cvlstring.h"
#include "foundation/cvlstringslist.h"
#include "local/cvllocaldbmgr.h"
#include "local/cvllocalstoremgr.h"
#include "sql/cvlexprtoken.h"
#include "storage/cvlevaluator.h"
#include "storage/cvlstmtmgr.h"
#include "tables/cvlvtablemgr.h"

namespace cvl {

namespace {

// The type an object migrator gives its tables.
constexpr std::u16string_view kTableType = u"TABLE";

// One run of MIGRATE: the go-on flag, the start flag and the module's
// choices.
class TMigration {
 public:
  TMigration(TCVLLocalDatabaseManager& Database, TCVLMigrator& Migrator, bool MigrateData,
             const std::u16string& StartTableName)
      : FDatabase(Database),
        FSession(Database.GetLocalSessionManager()),
        FMigrator(Migrator),
        FMigrateData(MigrateData),
        FStartTableName(StartTableName) {}

  // The module is open; answers the go-on flag.
  bool Run(TCVLExprToken* Parameters) {
    FMigrator.GetParams();
    if (Parameters != nullptr) SetParameters(*Parameters);
    TCVLModule& module = *FMigrator.GetModule();
    FInsertParams = module.GetInsertParamsMigratorModule();
    if (module.GetObjectMigratorModule()) {
      RunObjectMigrator();
    } else {
      RunTableMigrator();
    }
    return FGoOn;
  }

 private:
  // Each pair names a parameter of the module (401 when missing) and the
  // expression whose value it takes.
  void SetParameters(TCVLExprToken& Parameters) {
    for (int32_t i = 0; i < Parameters.GetNumArguments(); ++i) {
      TCVLExprToken* pair = Parameters.GetArgumentTokens(i);
      if (pair == nullptr || pair->GetLeftToken() == nullptr) continue;
      TCVLParamValue* param = FMigrator.GetParamValues().FindByName(pair->GetLeftToken()->GetName());
      FSession.GetEvaluator()->EvaluateValue(pair->GetRightToken(), *param);
    }
    FMigrator.SetParams();
  }

  void RestartAtStartTable() { FStarted = FStartTableName.empty(); }

  // Whether the object is reached: objects before the start table are
  // skipped (the start table itself sets the start flag).
  bool Reached(const std::u16string& Name, std::u16string_view Type) {
    if (!FStarted && SameString(Type, kTableType) && SameString(Name, FStartTableName)) FStarted = true;
    return FStarted;
  }

  // Calls Each for every table of an object list from the start table on;
  // stops when Each answers false.
  template <typename F>
  void ForTablesFromStart(const TCVLStringsList& Objects, F&& Each) {
    RestartAtStartTable();
    for (int32_t i = 0; i < Objects.GetCount(); ++i) {
      const std::u16string type = Objects.GetValueFromIndex(i);
      if (!SameString(type, kTableType)) continue;
      if (Reached(Objects.GetName(i), type) && !Each(Objects.GetName(i))) return;
    }
  }

  void RunObjectMigrator() {
    TCVLStringsList objects;
    FMigrator.GetObjectNames(objects);
    RestartAtStartTable();
    std::u16string sql;
    for (int32_t i = 0; i < objects.GetCount(); ++i) {
      const std::u16string name = objects.GetName(i);
      const std::u16string type = objects.GetValueFromIndex(i);
      if (!Reached(name, type)) continue;
      FMigrator.GetCreateObjectStatement(name, type, false, sql);
      Execute(sql);
    }
    if (FGoOn && FMigrateData) {
      ForTablesFromStart(objects, [&](const std::u16string& Table) {
        CopyRows(Table, Table);
        return FGoOn;
      });
    }
    if (FGoOn) {
      ForTablesFromStart(objects, [&](const std::u16string& Table) {
        CreateIndexesAndTriggers(Table);
        return true;
      });
    }
    // A progress handler that stopped the rows stops this pass too.
    if (FStarted && FGoOn) {
      FMigrator.GetObjectNames(objects);
      for (int32_t i = 0; i < objects.GetCount(); ++i) {
        FMigrator.GetCreateObjectStatement(objects.GetName(i), objects.GetValueFromIndex(i), true, sql);
        Execute(sql);
      }
    }
  }

  void RunTableMigrator() {
    TCVLStringsList tables;
    FMigrator.GetTableNames(tables);
    RestartAtStartTable();
    std::u16string sql;
    for (int32_t i = 0; i < tables.GetCount(); ++i) {
      const std::u16string name = tables.GetStrings()[static_cast<size_t>(i)];
      if (!Reached(name, kTableType)) continue;
      FMigrator.GetCreateTableStatement(name, sql);
      TCVLBaseTable* created = ExecuteCreateTable(sql);
      if (FMigrateData && created != nullptr) CopyRows(name, created->GetName());
      if (!FGoOn) break;
      CreateIndexesAndTriggers(name);
    }
    if (!FStarted || !FGoOn) return;
    CreateEach(&TCVLMigrator::GetViewNames, &TCVLMigrator::GetCreateViewStatement);
    CreateEach(&TCVLMigrator::GetFunctionNames, &TCVLMigrator::GetCreateFunctionStatement);
    CreateEach(&TCVLMigrator::GetProcedureNames, &TCVLMigrator::GetCreateProcedureStatement);
  }

  void CreateEach(void (TCVLMigrator::*Names)(TCVLStringsList&),
                  void (TCVLMigrator::*Statement)(const std::u16string&, std::u16string&)) {
    TCVLStringsList names;
    (FMigrator.*Names)(names);
    std::u16string sql;
    for (int32_t i = 0; i < names.GetCount(); ++i) {
      (FMigrator.*Statement)(names.GetStrings()[static_cast<size_t>(i)], sql);
      Execute(sql);
    }
  }

  void CreateIndexesAndTriggers(const std::u16string& Table) {
    TCVLStringsList names;
    std::u16string sql;
    FMigrator.GetIndexNames(Table, names);
    for (int32_t i = 0; i < names.GetCount(); ++i) {
      FMigrator.GetCreateIndexStatement(Table, names.GetStrings()[static_cast<size_t>(i)], sql);
      Execute(sql);
    }
    FMigrator.GetTriggerNames(Table, names);
    for (int32_t i = 0; i < names.GetCount(); ++i) {
      FMigrator.GetCreateTriggerStatement(Table, names.GetStrings()[static_cast<size_t>(i)], sql);
      Execute(sql);
    }
  }

  // An empty text has nothing to run.
  void Execute(const std::u16string& SQL) {
    if (!SQL.empty()) FDatabase.ExecuteMigrateStatement(SQL);
  }

  // Runs a table migrator's CREATE and answers the table it added to the
  // Default schema, or null when it added none.
  TCVLBaseTable* ExecuteCreateTable(const std::u16string& SQL) {
    TCVLBaseTables& tables = FDatabase.GetCatalog().GetDefaultSchema().GetTables();
    const int32_t before = tables.GetCount();
    Execute(SQL);
    return tables.GetCount() > before ? tables.GetTable(tables.GetCount() - 1) : nullptr;
  }

  // Copies the rows the module gives for SourceTable into TableName.
  void CopyRows(const std::u16string& SourceTable, const std::u16string& TableName) {
    TCVLVirtualTableManager& manager = FDatabase.OpenTableManager(u"", TableName, false);
    TCVLStepRunner steps;
    steps.Run([&] {
      FSession.GetStatusMessages().MigrateStatus(TCVLStatusType::stStarting, *manager.GetSchemaObject());
      FSession.StartProgress();
      steps.Run([&] { CopyRowsAsGiven(manager, SourceTable); });
      steps.Run([&] { FSession.EndProgress(); });
    });
    steps.Run([&] { manager.Close(false, true, true); });
    steps.Finish();
  }

  // The rows arrive exactly as the source gives them: defaults and
  // generated columns are off meanwhile.
  void CopyRowsAsGiven(TCVLVirtualTableManager& Manager, const std::u16string& SourceTable) {
    auto* table = dynamic_cast<TCVLBaseTable*>(Manager.GetSchemaObject());
    const bool defaults = table != nullptr && table->GetDefaultsEnabled();
    const bool generated = table != nullptr && table->GetGeneratedEnabled();
    if (table != nullptr) {
      table->SetDefaultsEnabled(false);
      table->SetGeneratedEnabled(false);
    }
    TCVLStepRunner steps;
    steps.Run([&] { CopyRowsInBatch(Manager, SourceTable); });
    if (table != nullptr) {
      table->SetDefaultsEnabled(defaults);
      table->SetGeneratedEnabled(generated);
    }
    steps.Finish();
  }

  void CopyRowsInBatch(TCVLVirtualTableManager& Manager, const std::u16string& SourceTable) {
    Manager.BeginBatchUpdate();
    TCVLScopeExit abortOnFailure([&] { Manager.AbortBatchUpdate(); });
    int32_t rows = 0;
    FMigrator.GetRowsToInsert(SourceTable, rows);
    if (FInsertParams) {
      InsertWithParams(Manager, SourceTable, rows);
    } else {
      std::u16string sql;
      for (int32_t row = 1; row <= rows; ++row) {
        FMigrator.GetInsertStatement(SourceTable, sql);
        if (sql.empty()) break;
        FDatabase.ExecuteMigrateStatement(sql);
        if (!AfterRow(Manager, row, rows)) break;
      }
    }
    Manager.EndBatchUpdate();
    abortOnFailure.Release();
  }

  void InsertWithParams(TCVLVirtualTableManager& Manager, const std::u16string& SourceTable, int32_t Rows) {
    std::u16string sql;
    FMigrator.GetInsertParamStatement(SourceTable, sql);
    TCVLStatementManager* statement = FDatabase.PrepareStatement(sql);
    TCVLScopeExit freeStatementManagerOnExit([&] { FDatabase.FreeStatementManager(statement); });
    for (int32_t row = 1; row <= Rows; ++row) {
      FMigrator.GetInsertParams(SourceTable, statement->GetParamValues());
      statement->Execute();
      if (!AfterRow(Manager, row, Rows)) break;
    }
  }

  // Flushes at every multiple of the batch size and asks the progress
  // handler whether to go on.
  bool AfterRow(TCVLVirtualTableManager& Manager, int32_t Row, int32_t Rows) {
    const int32_t batch = Manager.GetBatchSize();
    if (batch > 0 && Row % batch == 0) Manager.FlushBatchUpdate();
    FGoOn = FSession.CheckProgressInterval(StoreCopyPercent(Row, Rows));
    return FGoOn;
  }

  TCVLLocalDatabaseManager& FDatabase;
  TCVLLocalSessionManager& FSession;
  TCVLMigrator& FMigrator;
  bool FMigrateData;
  std::u16string FStartTableName;
  bool FGoOn = true;
  bool FStarted = true;
  bool FInsertParams = false;
};

}  // namespace

void TCVLLocalDatabaseManager::Migrate(const std::u16string& MigratorName, TCVLExprToken* Parameters,
                                       bool MigrateData, const std::u16string& StartTableName) {
  const std::u16string operation = FormatString(u"MIGRATE FROM %s", {MigratorName});
  CheckOpened(operation);
  CheckNotReadOnly(operation);
  CheckNotInTransaction(operation);
  TCVLStatusMessages& status = FSessionManager->GetStatusMessages();
  status.MigrateStatus(TCVLStatusType::stStarting, *FDatabase);
  bool goOn = true;
  try {
    TCVLConfigObjectManager& config = *FSessionManager->GetConfigManager();
    config.BeginRead();
    TCVLMigrator* migrator = nullptr;
    {
      TCVLScopeExit endReadOnExit([&] { config.EndRead(); });
      migrator = FSessionManager->GetConfig()->GetMigrators().FindByName(MigratorName, true);
    }
    migrator->OpenModule();
    TCVLStepRunner steps;
    steps.Run([&] { goOn = TMigration(*this, *migrator, MigrateData, StartTableName).Run(Parameters); });
    steps.Run([&] { migrator->CloseModule(); });
    steps.Finish();
  } catch (...) {
    status.MigrateStatus(TCVLStatusType::stFailed, *FDatabase);
    throw;
  }
  status.MigrateStatus(goOn ? TCVLStatusType::stCompleted : TCVLStatusType::stFailed, *FDatabase);
}

void TCVLLocalDatabaseManager::ExecuteMigrateStatement(const std::u16string& SQL) {
  TCVLStatementManager* statement = PrepareStatement(SQL);
  TCVLScopeExit freeStatementManagerOnExit([&] { FreeStatementManager(statement); });
  statement->Execute();
}

}  // namespace cvl
