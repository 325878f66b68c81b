// Text filters, word generators and migrators over modules: SQL text, type
// look-up, the system generator, renaming, filtering through a real library
// and a migrator driven through a fake module that logs its calls.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/cvlconfig.h"
#include "config/cvlindexes.h"
#include "config/cvlmoduleapi.h"
#include "config/cvlmoduleloader.h"
#include "config_support_root.h"
#include "foundation/cvlparam.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlstringslist.h"
#include "foundation/cvlutf.h"
#include "migrator_support.h"
#include "security_support.h"
#include "support/cvltest.h"

namespace cvl {
namespace {

// A reference to the log kept by the migrator support, so entries written by its basic functions
// and by those below land in one list, and their order across both can be compared.
std::vector<std::string>& gCalls = test::MigratorCalls;
using test::ModuleText;
using test::TFakeModuleLoader;

// The text is fetched in two calls, one with a null buffer for the length and one with a buffer
// for the characters. Logging only the null call leaves one entry for each request.
CVLBool ObjectNames(uintptr_t, CVLWideChar* Buffer, int32_t* Length) {
  if (Buffer == nullptr) gCalls.push_back("GetObjectNames");
  return ModuleText(u"T1=TABLE,V1=VIEW", Buffer, Length);
}
CVLBool CreateObject(uintptr_t, const CVLWideChar* Name, const CVLWideChar*, CVLBool PostCreate,
                     CVLWideChar* Buffer, int32_t* Length) {
  // Takes exactly the first two characters of the name, so object names in the fake list need at
  // least two, as T1 and V1 have.
  if (Buffer == nullptr)
    gCalls.push_back("Create " + test::U8(std::u16string(Name, Name + 2)) + (PostCreate ? " post" : ""));
  // The post-create pass has no statement to offer, which lets the test see an earlier statement
  // replaced by an empty one.
  return ModuleText(PostCreate ? u"" : u"CREATE TABLE x", Buffer, Length);
}
CVLBool RowsToInsert(uintptr_t, const CVLWideChar*, int32_t* Rows) {
  gCalls.push_back("Rows");
  *Rows = 0;
  return 1;
}

// A module's rename reaches the catalogs of the root's databases: the
// root hands each one out.
struct TConfig : test::TTestConfig {
  // The pointer is released only after the list has accepted the module, so a throwing Add still
  // frees it. From then on the list owns it and the reference lives as long as the entry.
  TCVLModule& AddModule(const std::u16string& Name, const std::u16string& Path) {
    auto module = std::make_unique<TCVLModule>(this);
    module->SetName(Name);
    module->SetPath(Path);
    GetModules().Add(module.get());
    return *module.release();
  }
  // Sets name and module before the object joins its list, with the same hand-over of ownership as
  // AddModule.
  template <typename T>
  T& Add(TCVLConfigObjects& List, const std::u16string& Name, TCVLModule& Module) {
    auto object = std::make_unique<T>(this);
    object->SetName(Name);
    object->SetModule(&Module);
    List.Add(object.get());
    return *object.release();
  }
};

TEST(TCVLTextFilterTest, SqlTypesAndRenaming) {
  TConfig config;
  TCVLModule& module = config.AddModule(u"Mod", u"/nowhere.so");
  auto& filter = config.Add<TCVLTextFilter>(config.GetTextFilters(), u"Html", module);
  filter.SetFilterType(u"HTML");
  filter.SetDescription(u"Tags");
  auto& second = config.Add<TCVLTextFilter>(config.GetTextFilters(), u"Html2", module);
  // Differs from the first filter's type in case only: FindByType treats the two as equal and
  // returns the earlier one, while Compare tells them apart.
  second.SetFilterType(u"html");
  EXPECT_EQ(filter.GetCreateSQL(false, false, false),
            u"CREATE TEXT FILTER \"Html\"\r\nTYPE 'HTML'\r\nMODULE \"Mod\"\r\nDESCRIPTION 'Tags'");
  EXPECT_EQ(filter.GetDropSQL(false, false), u"DROP TEXT FILTER \"Html\"");
  EXPECT_EQ(config.GetTextFilters().FindByType(u"hTmL"), &filter) << "the first, ignoring case";
  EXPECT_EQ(config.GetTextFilters().FindByType(u"pdf"), nullptr);
  EXPECT_FALSE(filter.Compare(second, false)) << "types compare exactly";
  // Cleared first so that the flag shows the effect of the next call alone. Setting a type that
  // differs only in case counts as no change: HTML stays and the configuration remains unmodified.
  config.SetModified(false);
  filter.SetFilterType(u"html");
  EXPECT_EQ(filter.GetFilterType(), u"HTML");
  EXPECT_FALSE(config.GetModified());

  auto& generator = config.Add<TCVLWordGenerator>(config.GetWordGenerators(), u"Words", module);
  EXPECT_EQ(generator.GetCreateSQL(false, false, false),
            u"CREATE WORD GENERATOR \"Words\"\r\nMODULE \"Mod\"");
  EXPECT_EQ(config.GetDefaultWordGenerator()->GetCreateSQL(false, false, false), u"");
  // Passes the new name to the objects that use the module. The filter and the generator must both
  // follow, as each reports its module by name.
  module.AlterDependencies(u"Renamed");
  EXPECT_EQ(filter.GetModuleName(), u"Renamed");
  EXPECT_EQ(generator.GetModuleName(), u"Renamed");

  TCVLMemoryStream stream(kCharacterSetUnicode);
  filter.Save(stream, false);
  // Saving leaves the position at the end of the written data, so the stream is rewound before
  // loading.
  stream.SetPosition(0);
  TCVLTextFilter loaded(&config);
  loaded.Load(stream);
  EXPECT_EQ(loaded.GetFilterType(), u"HTML");
  EXPECT_EQ(loaded.GetModuleName(), u"Renamed");
}

TEST(TCVLTextFilterTest, FilteringThroughTheConfigurationsTextIndexServices) {
  TConfig config;
  // The path comes from the build and names a real library, so this test goes through actual
  // loading instead of the fake loader.
  TCVLModule& module = config.AddModule(u"Upper", UTF8ToUTF16(CVL_TEST_MODULE_FILTER));
  config.Add<TCVLTextFilter>(config.GetTextFilters(), u"F", module).SetFilterType(u"txt");
  TCVLTextIndexServices* services = config.GetTextIndexServices();
  ASSERT_NE(services, nullptr);
  std::u16string filtered;
  // The filter was registered as txt and is asked for as TXT, so the service's look-up ignores
  // case too. The library answers abc with ABC.
  EXPECT_TRUE(services->FilterText(u"TXT", u"abc", 0, filtered));
  EXPECT_EQ(filtered, u"ABC");
  EXPECT_FALSE(services->FilterText(u"pdf", u"abc", 0, filtered)) << "no filter of that type";
  EXPECT_EQ(module.GetModuleInstanceCount(), 1) << "an open filter keeps its load";
  // Gives back the load the filter kept after its first use, taking the instance count from 1 to
  // 0.
  config.GetTextFilters().CloseModules();
  EXPECT_EQ(module.GetModuleInstanceCount(), 0);
  EXPECT_EQ(services->GetDefaultWordGenerator(), config.GetDefaultWordGenerator());
  EXPECT_EQ(services->FindWordGenerator(u"default"), config.GetDefaultWordGenerator());

  // The same library under a second module, now used for a word generator. It cannot be opened as
  // one, so the first request for a word throws and must leave neither a handle nor a counted
  // load.
  TCVLModule& wrong = config.AddModule(u"Wrong", UTF8ToUTF16(CVL_TEST_MODULE_FILTER));
  auto& generator = config.Add<TCVLWordGenerator>(config.GetWordGenerators(), u"G", wrong);
  std::u16string word;
  int32_t position = 1;
  EXPECT_THROW(generator.GetNextTextIndexWord(0, u"a b", position, word, false), ECVLException);
  EXPECT_EQ(generator.GetModuleHandle(), 0u);
  EXPECT_EQ(wrong.GetModuleInstanceCount(), 0) << "a failed open keeps no load";
}

TEST(TCVLMigratorTest, CallOrderAndUnknownParameter) {
  TConfig config;
  TFakeModuleLoader loader;
  // The basic entries plus three for object mode. With no entry for table names or insert
  // parameters, the module reports object mode and no insert parameters.
  loader.Entries = test::BasicMigratorEntries();
  loader.Entries.insert({{"GetCVLObjectNames", reinterpret_cast<void*>(&ObjectNames)},
                         {"GetCVLCreateObjectStatement", reinterpret_cast<void*>(&CreateObject)},
                         {"GetCVLRowsToInsert", reinterpret_cast<void*>(&RowsToInsert)}});
  config.SetModuleLoader(&loader);
  TCVLModule& module = config.AddModule(u"Mig", u"/x/mig");
  auto& migrator = config.Add<TCVLMigrator>(config.GetMigrators(), u"M", module);
  EXPECT_EQ(migrator.GetCreateSQL(false, false, false), u"CREATE MIGRATOR \"M\"\r\nMODULE \"Mig\"");
  gCalls.clear();

  // Object mode, in the order a migration asks.
  migrator.OpenModule();
  // Fetches the module's parameters first, because FindByName below can only find what the module
  // has listed. SetParams then hands the changed values back.
  migrator.GetParams();
  migrator.GetParamValues().FindByName(u"path")->SetAsInteger(3);
  migrator.SetParams();
  ASSERT_TRUE(module.GetObjectMigratorModule());
  EXPECT_FALSE(module.GetInsertParamsMigratorModule());
  TCVLStringsList names;
  migrator.GetObjectNames(names);
  ASSERT_EQ(names.GetCount(), 2);
  std::u16string sql;
  // Each entry splits at its equals sign: T1=TABLE gives the name T1 and the value TABLE, so the
  // loop logs Create T1 and then Create V1.
  for (int32_t i = 0; i < names.GetCount(); ++i)
    migrator.GetCreateObjectStatement(names.GetName(i), names.GetValueFromIndex(i), false, sql);
  // Starts at -1 so that the 0 expected below can only have come from the module.
  int32_t rows = -1;
  migrator.GetRowsToInsert(u"T1", rows);
  EXPECT_EQ(rows, 0);
  // The loop left the text CREATE TABLE x in the variable, so an empty result shows that it is
  // overwritten even when the module has nothing to return.
  migrator.GetCreateObjectStatement(u"T1", u"TABLE", true, sql);
  EXPECT_EQ(sql, u"");
  EXPECT_THROW(migrator.GetTableNames(names), ECVLException) << "a table-mode name fails only when called";
  migrator.CloseModule();
  EXPECT_EQ(gCalls, (std::vector<std::string>{"Open", "GetParams", "SetParams", "GetObjectNames", "Create T1",
                                              "Create V1", "Rows", "Create T1 post", "Close"}));

  // A parameter the module does not list: 401 before anything is created.
  gCalls.clear();
  // Reopens the same migrator after a close, which shows that closing leaves it usable.
  migrator.OpenModule();
  migrator.GetParams();
  try {
    migrator.GetParamValues().FindByName(u"Unknown");
    ADD_FAILURE();
  } catch (const ECVLException& e) {
    EXPECT_EQ(e.GetErrorCode(), 401);
  }
  // The failed look-up does not close the module, so the close is still needed to bring the
  // instance count back to 0. The log holds no SetParams, since the error came before it.
  migrator.CloseModule();
  EXPECT_EQ(gCalls, (std::vector<std::string>{"Open", "GetParams", "Close"}));
  EXPECT_EQ(module.GetModuleInstanceCount(), 0);
}

TEST(TCVLMigratorTest, InformationTableStructures) {
  EXPECT_EQ(TCVLMigratorParams::GetTableStructure().Columns.size(), 9u);
  EXPECT_EQ(TCVLMigratorParams(nullptr).GetTableName(), u"MigratorParams");
  EXPECT_EQ(TCVLMigratorProcedures(nullptr).GetTableName(), u"MigratorProcedures");
  const auto& filters = TCVLTextFilters::GetTableStructure();
  // Stops the test on a wrong count, because the next lines index into the columns. Indexes start
  // at 0, so 2 is the third column.
  ASSERT_EQ(filters.Columns.size(), 6u);
  EXPECT_EQ(filters.Columns[2].Name, u"Type");
  EXPECT_EQ(filters.Columns[3].Length, 255);
  EXPECT_EQ(TCVLWordGenerators::GetTableStructure().Columns.size(), 5u);
  EXPECT_EQ(TCVLMigrators::GetTableStructure().TableName, u"Migrators");
}

}  // namespace
}  // namespace cvl
