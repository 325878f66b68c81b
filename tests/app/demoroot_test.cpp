// The demo root: the files the program checks for and opens, and the rows a
// fresh root holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/appstate.h"
#include "app/core/ekrvdatamodule.h"
#include "app/core/qvdloginprocedures.h"
#include "app/demo/demoroot.h"
#include "app/uikit/scriptedservices.h"
#include "app/uikit/stylesheet.h"
#include "components/cvlcomps.h"
#include "components/cvlsession.h"
#include "foundation/cvlutf.h"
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

// Every start-up row of a fresh demo root opens its database: the demo
// starts no server, so it offers none.
TEST(DemoRootTest, EveryStartupRowOfTheDemoOpens) {
  // Chooses the row at Index; a login is not expected.
  class TChooseRow : public TStartupDialogs {
   public:
    explicit TChooseRow(int32_t index) : FIndex(index) {}
    TChoiceResult ChooseDatabase(TeDM& dm) override {
      TCVLTable& startup = dm.tbStartup();
      startup.First();
      for (int32_t i = 0; i < FIndex; ++i) startup.Next();
      return TChoiceResult::OK;
    }
    bool Login(bool, std::u16string&, std::u16string&) override {
      throw std::logic_error("unexpected login");
    }

   private:
    int32_t FIndex;
  };

  test::TDemoFixture root;
  const std::vector<TDemoStartupRow> rows = DemoStartupRows(root.Folders());
  ASSERT_FALSE(rows.empty());
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(UTF16ToUTF8(rows[i].Description));
    EXPECT_NE(rows[i].ConnectionType, u"Remote");
    TAppState state;
    TeDM dm(root.Folders(), root.Settings());
    uikit::TScriptedMessageService messages;
    TChooseRow dialogs(static_cast<int32_t>(i));
    TQVDLogin login(dm, state, root.Settings(), messages, dialogs);
    EXPECT_NO_THROW(login.DoQVDLogin());
    EXPECT_TRUE(state.LoggedIn);
    EXPECT_TRUE(messages.Messages.empty());
  }
}

}  // namespace
}  // namespace cvl::app
