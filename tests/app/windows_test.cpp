// Every window of the start-up built once on the offscreen platform: the
// controls the start-up relies on, and a screenshot of each saved under the
// build folder ("screenshots").
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>

#include <string>

#include "app/core/ekrvdatamodule.h"
#include "app/core/qvdconfirm.h"
#include "app/core/qvdfindperson.h"
#include "app/core/qvdloginprocedures.h"
#include "app/core/qvdreconcile.h"
#include "app/ui/aboutform.h"
#include "app/ui/ekrvconfirmform.h"
#include "app/ui/ekrvfindpersonform.h"
#include "app/ui/ekrvform.h"
#include "app/ui/findekrvfilesform.h"
#include "app/ui/incomingdatagridform.h"
#include "app/ui/qtreconciledialogs.h"
#include "app/ui/qvdloginform.h"
#include "app/ui/startupaskform.h"
#include "app/ui/xfindpersonform.h"
#include "app/uikit/dbgrid.h"
#include "app/uikit/dbsearchedit.h"
#include "app/uikit/elidedlabel.h"
#include "components/cvlcomps.h"
#include "components/cvlsession.h"
#include "tests/app/importrig.h"
#include "tests/app/screenshot.h"

namespace cvl::app {
namespace {

using test::Save;

// Builds the main window, the login dialog and the database choice dialog in turn, over one demo
// root with two start-up rows. Each is checked through its accessors and then pictured. No dialog
// is executed, so nothing waits for a user; the states a user or the program would bring about are
// set by direct calls such as ShowTexts and Prepare.
TEST(WindowsTest, EachWindowIsBuiltAndPictured) {
  TDemoRootOptions options;
  // The default rows are turned off so that the two rows below are the ones the choice dialog
  // lists; its row count of 2 near the end of the test depends on this.
  options.DefaultStartupRows = false;
  options.StartupRows = {
      {kDefaultMainDatabase, u"Church Data 2020", u"/data/", u"Local", u"", u"", true, false},
      {kDefaultMainDatabase, u"Church Data 2020 at the office", u"/data/", u"Remote", u"IP", u"192.0.2.7",
       false, true}};
  test::TDemoFixture root(options);
  // Built from the root's folders and settings, and declared after the root so that it is
  // destroyed first.
  TeDM dm(root.Folders(), root.Settings());

  TeKrvForm main;
  EXPECT_EQ(main.windowTitle(), QStringLiteral("eKorvane Reconciliation Tools 2020"));
  // The buttons are looked up by caption, so a reworded caption fails just like a missing button.
  // The caption is streamed out because the failed pointer comparison alone would not tell which
  // one it was.
  for (const char16_t* text :
       {u"Load eKorvane files", u"Clear eKorvane info", u"Confirm and manual reconciliation",
        u"Reconcile eKrv and QVD lists", u"Clear reconciliation fields", u"View eKorvane data in grid",
        u"Fix differences", u"Print changes for eKorvane", u"Clear eKorvane changes list",
        u"Copy eKorvane families into QVD", u"Backup data", u"Restore data", u"Open New QVD File", u"Help",
        u"About", u"Close"})
    EXPECT_NE(main.Button(text), nullptr) << QString::fromStdU16String(text).toStdString();
  // The load status is left unset here, so its check below covers the text shown while nothing has
  // been imported.
  TStatusTexts texts;
  texts.FileLabel = u"Local File : Church Data 2020";
  texts.NameCountLabel = u"Families/Names : 3/5";
  main.ShowTexts(texts);
  EXPECT_EQ(main.FileLabel()->text(), QStringLiteral("Local File : Church Data 2020"));
  EXPECT_EQ(main.NameCountLabel()->text(), QStringLiteral("Families/Names : 3/5"));
  EXPECT_EQ(main.LoadStatusLabel()->text(), QStringLiteral("No eKorvane info loaded"));
  Save(main, "main_window");

  // A long description and long counts: the window keeps its size, the
  // counts show whole, the description is cut with an ellipsis and shown
  // whole in its tooltip.
  main.show();
  // Taken after show(), when the layout has settled the size; the comparison below would otherwise
  // start from a size that showing may still change.
  const QSize size = main.size();
  const QString description =
      QStringLiteral("Local File : Church Data 2020 (second entry, kept at the office on the hill)");
  texts.FileLabel = description.toStdU16String();
  texts.NameCountLabel = u"Families/Names : 10000/25000";
  main.ShowTexts(texts);
  // A changed label text only posts a layout request. Without handling the events, the geometry
  // checks below would read the places from before the long texts.
  QApplication::processEvents();
  EXPECT_EQ(main.size(), size);
  const QLabel& counts = *main.NameCountLabel();
  EXPECT_GE(counts.width(), counts.sizeHint().width());
  EXPECT_LE(counts.geometry().right(), main.statusBar()->contentsRect().right());
  const uikit::TElidedLabel& file = *main.FileLabel();
  EXPECT_EQ(file.text(), description);
  EXPECT_EQ(file.toolTip(), description);
  EXPECT_TRUE(file.ShownText().endsWith(QChar(0x2026))) << file.ShownText().toStdString();
  // chopped(1) drops the ellipsis; what is left must be the beginning of the description. A shown
  // "Local File : Chu…" would leave "Local File : Chu", so a cut in the middle or at the front
  // fails.
  EXPECT_TRUE(description.startsWith(file.ShownText().chopped(1)));
  EXPECT_LE(file.fontMetrics().horizontalAdvance(file.ShownText()), file.contentsRect().width());
  EXPECT_LE(file.geometry().right(), counts.geometry().left());
  Save(main, "main_window_long_description");
  main.hide();

  TQVDLoginForm login;
  // Text is typed in first so that the empty field after Prepare proves that Prepare clears it,
  // not that it was never filled.
  login.UserNameEdit()->setText(QStringLiteral("typed"));
  login.Prepare(true);
  EXPECT_TRUE(login.UserNameEdit()->text().isEmpty());
  EXPECT_EQ(login.UserNameEdit()->maxLength(), 30);
  EXPECT_EQ(login.PasswordEdit()->maxLength(), 30);
  EXPECT_EQ(login.PasswordEdit()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(login.TopLabel()->text(), QString::fromUtf16(kInvalidLoginText));
  Save(login, "login_dialog");

  // The session, then the order of the rows, then the table: the dialog is given a pointer to the
  // data source over this table and counts its rows right after Prepare.
  dm.QVDStartupSession().Open();
  dm.tbStartup().SetIndexName(u"Description Order");
  dm.tbStartup().Open();
  TStartupAskForm ask(&dm.dsStartup());
  ask.Prepare();
  EXPECT_EQ(ask.Grid()->model()->rowCount(), 2);
  EXPECT_FALSE(ask.SearchLabel()->text().isEmpty());
  EXPECT_EQ(ask.SearchLabel()->buddy(), ask.SearchEdit());
  test::ExpectColumnsFitTheirTexts(*ask.Grid(), "database_choice_dialog");
  Save(ask, "database_choice_dialog");
}

// The windows of the import, the reconciliation and the small dialogs,
// over a demo root with its sample export loaded.
TEST(WindowsTest, TheImportAndReconciliationWindowsAreBuiltAndPictured) {
  test::TImportRig rig;
  // The one question is answered with no, so the import does not go on to reconcile; the test runs
  // the reconciliation itself further down.
  rig.Messages.Answers = {false};
  rig.LoadFolder(rig.Root.Folders().Root() / kSampleExportFolder);
  // Stops the test when nothing was imported: comparisons of row counts with record counts would
  // also hold for empty tables, 0 against 0.
  ASSERT_GT(rig.DM.tbxIndivInfo().RecordCount(), 0);

  TeKrvForm main;
  main.ShowProgress(40);
  // This window is never shown, so isVisible() would be false in both cases. isVisibleTo tells
  // whether the bar would show along with its window: yes at 40, no at 100.
  EXPECT_TRUE(main.ProgressBar()->isVisibleTo(&main));
  main.ShowProgress(100);
  EXPECT_FALSE(main.ProgressBar()->isVisibleTo(&main));

  TFindeKrvFilesForm files(TImportWay::Folder);
  EXPECT_EQ(files.windowTitle(), QStringLiteral("Where are the files?"));
  EXPECT_EQ(files.ImportWay(), TImportWay::Folder);
  Save(files, "where_are_the_files_dialog");

  TAboutForm about;
  Save(about, "about_box");

  TFindPerson find(rig.Main.Preferences(), rig.State);
  find.tbIndiv().Open();
  {
    TFindPersonForm form(find);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Find a Person"));
    EXPECT_EQ(form.IndexOrderCombo()->count(), 4);
    EXPECT_EQ(form.NamesList()->model()->rowCount(), 5);
    EXPECT_EQ(form.NamesList()->model()->headerData(0, Qt::Horizontal).toString(),
              QStringLiteral("Last Name"));
    test::ExpectColumnsFitTheirTexts(*form.NamesList(), "find_person_dialog");
    Save(form, "find_person_dialog");
  }
  // Closed only after the block above has destroyed the form that lists this table. The same find
  // object serves the confirm dialogs later.
  find.tbIndiv().Close();

  {
    TCVLTable& imported = rig.DM.tbxIndivInfo();
    db::TDataSource source;
    source.SetDataSet(&imported);
    // The 7 goes in as the person already chosen and must come back from ChosenId while nobody has
    // picked a row. The source is declared before the form, so it outlives the pointer handed
    // over.
    TxFindPersonForm form(&source, 7);
    EXPECT_EQ(form.ChosenId(), 7);
    EXPECT_EQ(form.Grid()->model()->rowCount(), imported.RecordCount());
    test::ExpectColumnsFitTheirTexts(*form.Grid(), "find_imported_person_dialog");
    Save(form, "find_imported_person_dialog");
  }

  {
    TIncomingDataGridForm grid;
    EXPECT_EQ(grid.FamiliesGrid()->model()->rowCount(), rig.DM.tbxFamilyInfo().RecordCount());
    EXPECT_GT(grid.PeopleGrid()->model()->rowCount(), 0);
    test::ExpectColumnsFitTheirTexts(*grid.FamiliesGrid(), "incoming_data_grid families");
    test::ExpectColumnsFitTheirTexts(*grid.PeopleGrid(), "incoming_data_grid people");
    // The export's missing dates and their sentinels show as no date.
    const QAbstractItemModel& people = *grid.PeopleGrid()->model();
    // Goes through every cell instead of naming the date columns, so a date column added later is
    // covered too. EXPECT lets the loop run on, and each bad cell is reported with its column
    // heading and its row, counted from 0.
    for (int row = 0; row < people.rowCount(); ++row)
      for (int column = 0; column < people.columnCount(); ++column)
        EXPECT_NE(people.data(people.index(row, column)).toString(), QStringLiteral("1899-12-30"))
            << people.headerData(column, Qt::Horizontal).toString().toStdString() << " of row " << row;
    Save(grid, "incoming_data_grid");
  }

  TQVDReconcile reconcile(rig.DM, rig.Login, rig.Messages);
  // Has to run before the confirm window is opened: the link by name that the button check relies
  // on comes from here, as the import declined to reconcile.
  reconcile.DoReconcile();
  TQtConfirmDialogs dialogs(find);
  TeKrvConfirm confirm(rig.DM, rig.State, reconcile, dialogs);
  {
    TeKrvConfirmForm form(rig.DM, confirm);
    // The form itself is not shown, so the test makes the call that goes with showing it.
    // FormClose is its counterpart and follows once the form is gone.
    confirm.FormShow();
    // The first imported person is linked by name: the link can be broken.
    EXPECT_TRUE(form.BreakLinkButton()->isEnabled());
    Save(form, "confirm_dialog");
  }
  confirm.FormClose();
}

}  // namespace
}  // namespace cvl::app
