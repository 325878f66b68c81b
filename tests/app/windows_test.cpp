// Every window of the start-up built once on the offscreen platform: the
// controls the start-up relies on, and a screenshot of each saved under the
// build folder ("screenshots").
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>

#include <filesystem>
#include <string>

#include "app/core/ekrvdatamodule.h"
#include "app/core/qvdloginprocedures.h"
#include "app/ui/ekrvform.h"
#include "app/ui/qvdloginform.h"
#include "app/ui/startupaskform.h"
#include "app/uikit/dbgrid.h"
#include "components/cvlcomps.h"
#include "components/cvlsession.h"
#include "tests/app/apptest.h"

namespace cvl::app {
namespace {

namespace fs = std::filesystem;

// Saves Window's picture as Name.png in the screenshots folder.
void Save(QWidget& window, const std::string& name) {
  const fs::path folder = fs::path(CVL_APP_TEST_BINARY_DIR) / "screenshots";
  fs::create_directories(folder);
  const fs::path file = folder / (name + ".png");
  window.adjustSize();
  const QImage image = window.grab().toImage();
  ASSERT_FALSE(image.isNull()) << name;
  ASSERT_TRUE(image.save(QString::fromStdString(file.string()))) << name;
  EXPECT_GT(fs::file_size(file), 0u) << name;
}

TEST(WindowsTest, EachWindowIsBuiltAndPictured) {
  test::TDemoFixture root;
  TeDM dm(root.Folders(), root.Settings());

  TeKrvForm main;
  EXPECT_EQ(main.windowTitle(), QStringLiteral("eKorvane Reconciliation Tools 2020"));
  for (const char16_t* text :
       {u"Load eKorvane files", u"Clear eKorvane info", u"Confirm and manual reconciliation",
        u"Reconcile eKrv and QVD lists", u"Clear reconciliation fields", u"View eKorvane data in grid",
        u"Fix differences", u"Print changes for eKorvane", u"Clear eKorvane changes list",
        u"Copy eKorvane families into QVD", u"Backup data", u"Restore data", u"Open New QVD File", u"Help",
        u"About", u"Close"})
    EXPECT_NE(main.Button(text), nullptr) << QString::fromStdU16String(text).toStdString();
  TStatusTexts texts;
  texts.FileLabel = u"Local File : Church Data 2020";
  texts.NameCountLabel = u"Families/Names : 3/5";
  main.ShowTexts(texts);
  EXPECT_EQ(main.FileLabel()->text(), QStringLiteral("Local File : Church Data 2020"));
  EXPECT_EQ(main.NameCountLabel()->text(), QStringLiteral("Families/Names : 3/5"));
  EXPECT_EQ(main.LoadStatusLabel()->text(), QStringLiteral("No eKorvane info loaded"));
  Save(main, "main_window");

  TQVDLoginForm login;
  login.UserNameEdit()->setText(QStringLiteral("typed"));
  login.Prepare(true);
  EXPECT_TRUE(login.UserNameEdit()->text().isEmpty());
  EXPECT_EQ(login.UserNameEdit()->maxLength(), 30);
  EXPECT_EQ(login.PasswordEdit()->maxLength(), 30);
  EXPECT_EQ(login.PasswordEdit()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(login.TopLabel()->text(), QString::fromUtf16(kInvalidLoginText));
  Save(login, "login_dialog");

  dm.QVDStartupSession().Open();
  dm.tbStartup().SetIndexName(u"Description Order");
  dm.tbStartup().Open();
  TStartupAskForm ask(&dm.dsStartup());
  ask.Prepare();
  EXPECT_EQ(ask.Grid()->model()->rowCount(), 2);
  Save(ask, "database_choice_dialog");
}

}  // namespace
}  // namespace cvl::app
