// The loaders of the tables of the configuration's objects: data types,
// collations, modules, text filters, word generators, migrators and what a
// chosen migrator's module reports, and jobs.
#include <string>

#include "config/cvlconfig.h"
#include "config/cvldatatypes.h"
#include "config/cvljobs.h"
#include "config/cvlmigrators.h"
#include "config/cvlmodules.h"
#include "config/cvltextfilters.h"
#include "config/cvlusers.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlparam.h"
#include "foundation/cvlstringslist.h"
#include "foundation/cvlvalue.h"
#include "local/cvlconfigdb.h"
#include "local/cvllocalsession.h"
#include "local/cvltableload.h"
#include "sql/cvlexpr.h"

namespace cvl {

namespace {

TCVLConfig& Config(TCVLConfigLoad& Load) {
  return *Load.Session.GetConfig();
}

/// A row of a module client: Name, Description, the module's name (none
/// for a system object) and the SQL texts.
void AppendModuleClient(TCVLConfigLoad& Load, TCVLModuleClient& Client) {
  // The row is begun here but not appended: the caller adds its own columns, as
  // LoadTextFiltersTable does with "Type", and must then call AppendRow itself.
  Load.Rows.BeginRow();
  Load.Rows.SetText(u"Name", Client.GetName());
  configdb::SetDescription(Load, Client, false);
  if (!Client.GetSystemObject()) Load.Rows.SetText(u"ModuleName", Client.GetModuleName());
  // Restricted is false for every user here, unlike for modules, where it depends on
  // Administrator.
  configdb::SetSQL(Load, Client, false);
}

/// The columns of a module read after its library is loaded; a failure
/// ends the reading and the row keeps what was filled.
void SetModuleColumns(TCVLConfigLoad& Load, TCVLModule& Module) {
  // The order of the calls decides what survives a failure. If GetModuleDescription throws,
  // "FilePath" (for an administrator) and "FileVersion" are kept, while "Type", "CharacterSet" and
  // the SQL texts are never reached. Catching here also lets the loader go on to the next module.
  try {
    if (Load.Administrator) Load.Rows.SetText(u"FilePath", Module.GetPath());
    Load.Rows.SetText(u"FileVersion", Module.GetModuleVersion());
    Load.Rows.SetText(u"FileDescription", Module.GetModuleDescription());
    Load.Rows.SetText(u"Type", Module.GetModuleTypeName());
    Load.Rows.SetText(u"CharacterSet", Module.GetModuleCharSetName());
    configdb::SetSQL(Load, Module, !Load.Administrator);
  } catch (const Exception&) {  // NOLINT(bugprone-empty-catch): a module that cannot be read shows less
  }
}

/// Runs Action with the chosen migrator's module open; nothing without a
/// chosen migrator. A missing migrator raises 401; the module is closed in
/// any case.
template <class TAction>
void WithChosenMigrator(TCVLConfigLoad& Load, TAction Action) {
  const std::u16string& name = Load.Session.GetMigrator();
  // An empty name leaves the migrator tables without rows and raises no error. SetMigratorName
  // marks these tables not loaded, so a new choice shows at their next load.
  if (name.empty()) return;
  TCVLMigrator* migrator = Config(Load).GetMigrators().FindByName(name, true);
  migrator->OpenModule();
  // The guard is set up only after OpenModule has returned, so a failed open is not followed by a
  // close, while an exception from Action still closes the module.
  TCVLScopeExit closeModuleOnExit([&] { migrator->CloseModule(); });
  Action(*migrator);
}

/// One row per name the chosen migrator's module lists through Ask.
void LoadMigratorNames(TCVLConfigLoad& Load, void (TCVLMigrator::*Ask)(TCVLStringsList&)) {
  // Ask is a pointer to a member function, which lets four tables share this loop. The rows are
  // appended inside the action, while the module is still open.
  WithChosenMigrator(Load, [&](TCVLMigrator& Migrator) {
    TCVLStringsList names;
    (Migrator.*Ask)(names);
    for (int32_t i = 0; i < names.GetCount(); ++i) {
      Load.Rows.BeginRow();
      Load.Rows.SetText(u"Name", names.GetStrings()[static_cast<size_t>(i)]);
      Load.Rows.AppendRow();
    }
  });
}

}  // namespace

void LoadDataTypesTable(TCVLConfigLoad& Load) {
  TCVLDataTypes& types = Config(Load).GetDataTypes();
  // There is no check of the user here: every user sees every data type.
  for (int32_t i = 0; i < types.GetCount(); ++i) {
    TCVLDataType* type = types.GetDataType(i);
    Load.Rows.BeginRow();
    Load.Rows.SetText(u"Name", type->GetName());
    configdb::SetDescription(Load, *type, false);
    Load.Rows.SetInteger(u"BinarySize", type->GetBinarySize());
    Load.Rows.AppendRow();
  }
}

void LoadCollationsTable(TCVLConfigLoad& Load) {
  TCVLCollations& collations = *Config(Load).GetCollations();
  for (int32_t i = 0; i < collations.GetCount(); ++i) {
    TCVLCollation* collation = collations.GetCollation(i);
    Load.Rows.BeginRow();
    Load.Rows.SetText(u"Name", collation->GetName());
    configdb::SetDescription(Load, *collation, false);
    Load.Rows.AppendRow();
  }
}

void LoadModulesTable(TCVLConfigLoad& Load) {
  TCVLModules& modules = Config(Load).GetModules();
  for (int32_t i = 0; i < modules.GetCount(); ++i) {
    TCVLModule* module = modules.GetObject(i);
    Load.Rows.BeginRow();
    Load.Rows.SetText(u"Name", module->GetName());
    configdb::SetDescription(Load, *module, false);
    // Set only once LoadModule has returned, so that UnloadModule is called only for a load that
    // succeeded.
    bool loaded = false;
    try {
      module->LoadModule(0);
      loaded = true;
    } catch (const Exception&) {  // NOLINT(bugprone-empty-catch): the row shows what can be read
    }
    // This runs after a failed load too; the row then keeps whatever can be read before the first
    // exception, and at least the name and description set above.
    SetModuleColumns(Load, *module);
    // The guard acts at the end of each pass of the loop, so the module is unloaded after its row
    // has been appended, also when AppendRow throws.
    TCVLScopeExit unloadModuleOnExit([&] {
      if (loaded) module->UnloadModule();
    });
    Load.Rows.AppendRow();
  }
}

void LoadTextFiltersTable(TCVLConfigLoad& Load) {
  TCVLTextFilters& filters = Config(Load).GetTextFilters();
  for (int32_t i = 0; i < filters.GetCount(); ++i) {
    TCVLTextFilter* filter = filters.GetTextFilter(i);
    // "Type" has to be set between this call and AppendRow, while the row is still being filled.
    AppendModuleClient(Load, *filter);
    Load.Rows.SetText(u"Type", filter->GetFilterType());
    Load.Rows.AppendRow();
  }
}

void LoadWordGeneratorsTable(TCVLConfigLoad& Load) {
  TCVLWordGenerators& generators = Config(Load).GetWordGenerators();
  for (int32_t i = 0; i < generators.GetCount(); ++i) {
    AppendModuleClient(Load, *generators.GetWordGenerator(i));
    Load.Rows.AppendRow();
  }
}

void LoadMigratorsTable(TCVLConfigLoad& Load) {
  TCVLMigrators& migrators = Config(Load).GetMigrators();
  for (int32_t i = 0; i < migrators.GetCount(); ++i) {
    AppendModuleClient(Load, *migrators.GetMigrator(i));
    Load.Rows.AppendRow();
  }
}

void LoadMigratorParamsTable(TCVLConfigLoad& Load) {
  WithChosenMigrator(Load, [&](TCVLMigrator& Migrator) {
    // The module is asked for its parameters before the list of values is fetched and walked.
    Migrator.GetParams();
    TCVLParamValues& params = Migrator.GetParamValues();
    for (int32_t i = 0; i < params.GetCount(); ++i) {
      TCVLParamValue* param = &params.ParamAt(i);
      Load.Rows.BeginRow();
      Load.Rows.SetText(u"Name", param->GetName());
      const std::u16string mode = ParamModeName(param->GetParamType());
      // A parameter type without a mode name leaves "Mode" NULL.
      if (!mode.empty()) Load.Rows.SetText(u"Mode", mode);
      Load.Rows.SetTypeDetails(Load.Session, param->GetDataType(), param->GetSubType(), param->GetLength(),
                               param->GetScale(), param->GetCollation());
      // The default is shown as text whatever the parameter's data type; a null value leaves the
      // column NULL.
      if (!param->GetNull()) Load.Rows.SetText(u"DefaultValue", param->GetAsString());
      Load.Rows.AppendRow();
    }
  });
}

void LoadMigratorTablesTable(TCVLConfigLoad& Load) {
  // The four name tables differ only in the method they pass; the choice, opening and closing of
  // the migrator happen in LoadMigratorNames.
  LoadMigratorNames(Load, &TCVLMigrator::GetTableNames);
}

void LoadMigratorViewsTable(TCVLConfigLoad& Load) {
  LoadMigratorNames(Load, &TCVLMigrator::GetViewNames);
}

void LoadMigratorFunctionsTable(TCVLConfigLoad& Load) {
  LoadMigratorNames(Load, &TCVLMigrator::GetFunctionNames);
}

void LoadMigratorProceduresTable(TCVLConfigLoad& Load) {
  LoadMigratorNames(Load, &TCVLMigrator::GetProcedureNames);
}

namespace {

// The position is the run type, 0 to 9. The numbers tested in SetJobSchedule rely on this order,
// so a changed or added entry means changing those tests as well.
const char16_t* const kJobRunTypes[] = {
    u"Once",          u"Daily",  u"Weekly",        u"Monthly",         u"Every X Days",
    u"Every X Weeks", u"Hourly", u"Every X Hours", u"Every X Minutes", u"At Server Start"};

/// "Type" and the schedule columns that go with it.
void SetJobSchedule(TCVLConfigLoad& Load, TCVLJob& Job) {
  const int32_t type = Job.GetRunType();
  // This guards the array index below. For a type out of range, "Type" and the columns that depend
  // on it stay NULL, and LoadJobsTable still appends the row.
  if (type < 0 || type > 9) return;
  Load.Rows.SetText(u"Type", kJobRunTypes[type]);
  // These are the four "Every X" types. Type 5 with an interval of 2 gives "Every X Weeks",
  // "Interval" 2 and also "Days"; type 4 gives an interval without days.
  if (type == 4 || type == 5 || type == 7 || type == 8) Load.Rows.SetInteger(u"Interval", Job.GetInterval());
  if (type == 1 || type == 2 || type == 5 || type == 6 || type == 7 || type == 8)
    Load.Rows.SetText(u"Days", Job.GetDayNames());
  // Only "Monthly" goes on from here. Types 0 and 9 have set nothing but "Type" by now.
  if (type != 3) return;
  // Exactly one of the two day columns is filled. With GetDayOfMonth 0 and GetDayNumber 15 the row
  // shows "DayNumber" 15 and a NULL "DayOfMonth"; any other GetDayOfMonth shows its name and
  // leaves "DayNumber" NULL.
  if (Job.GetDayOfMonth() == 0)
    Load.Rows.SetInteger(u"DayNumber", Job.GetDayNumber());
  else
    Load.Rows.SetText(u"DayOfMonth", Job.GetDayOfMonthName());
  Load.Rows.SetText(u"Months", Job.GetMonthNames());
}

}  // namespace

void LoadJobsTable(TCVLConfigLoad& Load) {
  // This single test covers the whole table, so the jobs below need no check of their own and
  // their SQL is written unrestricted.
  if (!Load.Administrator) return;
  TCVLEngineManager& engine = *Load.Session.GetEngineManager();
  TCVLJobs& jobs = Config(Load).GetJobs();
  for (int32_t i = 0; i < jobs.GetCount(); ++i) {
    TCVLJob* job = jobs.GetJob(i);
    // The state comes from the engine, looked up by the job's name, not from the job object. It is
    // read once so that "NextRun" and "Enabled" agree within a row.
    const bool enabled = engine.JobEnabled(job->GetName());
    Load.Rows.BeginRow();
    Load.Rows.SetText(u"Name", job->GetName());
    configdb::SetDescription(Load, *job, true);
    Load.Rows.Column(u"Version").SetAsCurrency(job->GetUserVersion());
    Load.Rows.SetText(u"Category", job->GetRunCategory());
    TCVLUser* runUser = job->GetRunUser();
    // When the job yields no user object, the user name it holds itself is shown instead.
    Load.Rows.SetText(u"UserName", runUser != nullptr ? runUser->GetName() : job->GetRunUserName());
    Load.Rows.Column(u"StartDate").SetAsDate(job->GetStartDate());
    Load.Rows.Column(u"EndDate").SetAsDate(job->GetEndDate());
    SetJobSchedule(Load, *job);
    Load.Rows.Column(u"StartTime").SetAsTime(job->GetStartTime());
    Load.Rows.Column(u"EndTime").SetAsTime(job->GetEndTime());
    Load.Rows.SetText(u"Definition", job->GetDefinition().GetExpression());
    Load.Rows.SetTimeStamp(u"LastRun", job->GetLastRun(), true);
    // A job that is not enabled has no next run computed, and "NextRun" stays NULL.
    if (enabled) Load.Rows.SetTimeStamp(u"NextRun", job->NextRun(engine.GetEnvironment()), true);
    Load.Rows.SetBoolean(u"Enabled", enabled);
    configdb::SetSQL(Load, *job, false);
    Load.Rows.AppendRow();
  }
}

}  // namespace cvl
