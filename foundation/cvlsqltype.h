// The statement types by which the dataset components tell what an SQL text
// does, and the event through which the SQL pre-scanner reports the
// parameter markers it finds.
//
// The ordinal of each TCVLSQLStatementType value is the statement code that
// SQLStatementType (cvlprescan.h) returns; the codes 107 (SCRIPT) and 108
// (CALL) lie beyond the last named value. Declarations only; safe from any
// thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace cvl {

// The statement-parameter list; the pre-scanner never looks inside it.
class TCVLParamValues;

/// The kind of statement that an SQL text holds, judged by its first words.
enum class TCVLSQLStatementType : int32_t {
  stUnknown = 0,
  stSelect = 1,
  stInsert = 2,
  stUpdate = 3,
  stDelete = 4,
  stCreateDatabase = 5,
  stCreateUser = 6,
  stCreateRole = 7,
  stCreateJob = 8,
  stCreateStore = 9,
  stCreateModule = 10,
  stCreateTextFilter = 11,
  stCreateWordGenerator = 12,
  stCreateMigrator = 13,
  stCreateTable = 14,
  stCreateView = 15,
  stCreateIndex = 16,
  stCreateTrigger = 17,
  stCreateTextIndex = 18,
  stCreateFunction = 19,
  stCreateProcedure = 20,
  stDropDatabase = 21,
  stDropUser = 22,
  stDropRole = 23,
  stDropJob = 24,
  stDropStore = 25,
  stDropModule = 26,
  stDropTextFilter = 27,
  stDropWordGenerator = 28,
  stDropMigrator = 29,
  stDropTable = 30,
  stDropView = 31,
  stDropIndex = 32,
  stDropTrigger = 33,
  stDropFunction = 34,
  stDropProcedure = 35,
  stAlterDatabase = 36,
  stAlterUser = 37,
  stAlterRole = 38,
  stAlterJob = 39,
  stAlterStore = 40,
  stAlterModule = 41,
  stAlterTextFilter = 42,
  stAlterWordGenerator = 43,
  stAlterMigrator = 44,
  stAlterTable = 45,
  stAlterView = 46,
  stAlterIndex = 47,
  stAlterTrigger = 48,
  stAlterFunction = 49,
  stAlterProcedure = 50,
  stRenameDatabase = 51,
  stRenameUser = 52,
  stRenameRole = 53,
  stRenameJob = 54,
  stRenameStore = 55,
  stRenameModule = 56,
  stRenameTextFilter = 57,
  stRenameWordGenerator = 58,
  stRenameMigrator = 59,
  stRenameTable = 60,
  stRenameView = 61,
  stRenameIndex = 62,
  stRenameTrigger = 63,
  stRenameFunction = 64,
  stRenameProcedure = 65,
  stGrant = 66,
  stRevoke = 67,
  stRepairTable = 68,
  stVerifyTable = 69,
  stOptimizeTable = 70,
  stEmptyTable = 71,
  stExportTable = 72,
  stImportTable = 73,
  stSetBackupsStore = 74,
  stBackupDatabase = 75,
  stRestoreDatabase = 76,
  stSetUpdatesStore = 77,
  stSaveDatabaseUpdates = 78,
  stLoadDatabaseUpdates = 79,
  stPublishDatabase = 80,
  stUnpublishDatabase = 81,
  stMigrateDatabase = 82,
  stDisconnectServerSession = 83,
  stRemoveServerSession = 84,
  stSetFilesStore = 85,
  stCopyFile = 86,
  stRenameFile = 87,
  stDeleteFile = 88,
  stSetInformationCollate = 89,
  stCompareDatabase = 90,
  stEnableJob = 91,
  stEnableJobs = 92,
  stEnableTrigger = 93,
  stEnableTiggers = 94,  // the established spelling of ENABLE TRIGGERS
  stEnableDefaults = 95,
  stEnableGenerated = 96,
  stEnableStatementLogging = 97,  // never returned by SQLStatementType
  stDisableJob = 98,
  stDisableJobs = 99,
  stDisableTrigger = 100,
  stDisableTriggers = 101,
  stDisableDefaults = 102,
  stDisableGenerated = 103,
  stDisableStatementLogging = 104,  // never returned by SQLStatementType
  stSetStatementCache = 105,
  stSetProcedureCache = 106,
};

/// Called once per named parameter marker: adds a parameter Name of the
/// given parameter type (1 input, 2 output, 3 input and output, 4 result) to
/// Params, the list that the caller of the scan handed over (null when it
/// handed none).
using TCVLParamFoundEvent =
    std::function<void(const std::u16string& Name, int32_t ParamType, TCVLParamValues* Params)>;

}  // namespace cvl
