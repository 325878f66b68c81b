// The demo root: the files the program checks for and opens, and the rows a
// fresh root holds.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/core/ekrvdatamodule.h"
#include "app/demo/demoroot.h"
#include "app/uikit/stylesheet.h"
#include "components/cvlsession.h"
#include "tests/app/apptest.h"

namespace cvl::app {
namespace {

namespace fs = std::filesystem;

TEST(DemoRootTest, HoldsBothDatabasesTheStoreAndTheSampleExport) {
  test::TDemoFixture root;
  const TAppFolders& folders = root.Folders();
  EXPECT_TRUE(fs::exists(folders.Startup() / kStartupTableFile));
  EXPECT_TRUE(fs::exists(folders.Data() / "FamilyRecords.QVDTbl"));
  EXPECT_TRUE(fs::exists(folders.Data() / "Individuals.QVDIdx"));
  EXPECT_TRUE(fs::exists(folders.Data() / "QVD.Cat"));
  EXPECT_TRUE(fs::exists(folders.Root() / "QVD.Cfg"));
  EXPECT_TRUE(fs::exists(folders.Root() / kSampleExportFolder / "people.csv"));
  EXPECT_TRUE(fs::exists(folders.Root() / kSampleExportFolder / "families.csv"));
  // The style file is one the program takes.
  EXPECT_TRUE(uikit::ApplyStyleSheetFile(folders.Styles() / kStyleFileName));
  // A second build would overwrite the databases: it is refused.
  EXPECT_THROW(BuildDemoRoot(folders, TAppSettings{}, test::SampleData()), EAppFileError);
}

TEST(DemoRootTest, TheDataModuleLogsInWithTheSettingsPassword) {
  TAppSettings settings;
  settings.EngineLoginPassword = u"An'other secret";
  test::TDemoFixture root({}, settings);
  {
    TeDM dm(root.Folders(), settings);
    dm.QVDSession().Open();
    dm.QVDStartupSession().Open();
    EXPECT_TRUE(dm.QVDSession().GetConnected());
    EXPECT_TRUE(dm.QVDStartupSession().GetConnected());
  }
  // The configuration's first password no longer opens it.
  TeDM dm(root.Folders(), TAppSettings{});
  EXPECT_ANY_THROW(dm.QVDSession().Open());
  EXPECT_FALSE(dm.QVDSession().GetConnected());
}

}  // namespace
}  // namespace cvl::app
