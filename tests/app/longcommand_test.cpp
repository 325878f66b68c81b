// The main window during a long command (the import, the reconciliation,
// the copy of new families), which lets the window handle events while it
// runs: a close asks to wait and the window stays, the command's tables stay
// open to its end, and no other command can start meanwhile.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/ekrvmain.h"
#include "app/demo/demoroot.h"
#include "app/ui/ekrvform.h"
#include "app/uikit/qtservices.h"
#include "foundation/cvlutf.h"
#include "tests/app/importrig.h"

namespace cvl::app {
namespace {

using Message = uikit::TScriptedMessageService::TMessage;
using uikit::TMessageKind;

// The user closes the main window while the import writes its rows.
TEST(LongCommandTest, ClosingDuringAnImportAsksToWaitAndTheImportEnds) {
  test::TImportRig rig;
  TeKrvForm form;
  // As the program wires the window.
  rig.Main.OnBusyChanged = [&] { form.SetCommandsEnabled(!rig.Main.Busy()); };
  form.OnFormCloseQuery = [&] { return rig.Main.FormCloseQuery(rig.Messages); };
  int closed = 0;
  form.OnFormClose = [&] {
    ++closed;
    rig.Main.FormClose();
  };
  form.show();
  bool closeAccepted = true;
  bool clearEnabled = true;
  bool closeEnabled = false;
  rig.Import.OnProgress = [&](int32_t) {
    if (rig.Messages.Messages.empty()) {
      closeAccepted = form.close();
      clearEnabled = form.Button(u"Clear eKorvane info")->isEnabled();
      closeEnabled = form.Button(u"Close")->isEnabled();
    }
  };
  rig.Messages.Answers = {false};  // no reconciliation now
  rig.Main.RunLongCommand(kImportCommand,
                          [&] { rig.LoadFolder(rig.Root.Folders().Root() / kSampleExportFolder); });

  EXPECT_FALSE(closeAccepted);
  EXPECT_EQ(closed, 0);
  EXPECT_FALSE(clearEnabled) << "no other command during the import";
  EXPECT_TRUE(closeEnabled) << "Close stays, to ask to wait";
  ASSERT_FALSE(rig.Messages.Messages.empty());
  EXPECT_EQ(rig.Messages.Messages.front(),
            (Message{TMessageKind::Information, u"Please wait until the import has finished.", false}));
  // The import ran to its end over open tables.
  EXPECT_TRUE(form.isVisible());
  EXPECT_TRUE(rig.DM.tbxIndivInfo().Active());
  EXPECT_GT(rig.DM.tbxIndivInfo().RecordCount(), 0);
  EXPECT_EQ(rig.Statuses.back(), u"Finished.");
  EXPECT_TRUE(rig.Messages.Messages.back().Text.starts_with(u"Import finished."))
      << UTF16ToUTF8(rig.Messages.Messages.back().Text);

  // Afterwards the commands are back and the window closes.
  EXPECT_TRUE(form.Button(u"Clear eKorvane info")->isEnabled());
  const size_t shown = rig.Messages.Messages.size();
  EXPECT_TRUE(form.close());
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(rig.Messages.Messages.size(), shown);
  EXPECT_EQ(rig.State.ModuleState, kModuleMainClosed);
}

// The program's wait notice returns at once: the import goes on (its rows
// keep coming) while the notice shows, and a second close only changes the
// notice's text.
TEST(LongCommandTest, TheWaitNoticeDoesNotStopTheImport) {
  test::TImportRig rig;
  TeKrvForm form;
  uikit::TQtNoticeService notices(&form);
  form.OnFormCloseQuery = [&] { return rig.Main.FormCloseQuery(notices); };
  form.show();
  int progressAfterNotice = 0;
  int closes = 0;
  rig.Import.OnProgress = [&](int32_t) {
    if (closes < 2) {
      EXPECT_FALSE(form.close());
      ++closes;
    } else if (notices.Shown() != nullptr && notices.Shown()->isVisible()) {
      ++progressAfterNotice;
    }
  };
  rig.Messages.Answers = {false};
  rig.Main.RunLongCommand(kImportCommand,
                          [&] { rig.LoadFolder(rig.Root.Folders().Root() / kSampleExportFolder); });
  EXPECT_EQ(closes, 2);
  EXPECT_GT(progressAfterNotice, 0) << "the import went on while the notice showed";
  ASSERT_NE(notices.Shown(), nullptr);
  auto* box = qobject_cast<QMessageBox*>(notices.Shown());
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text(), QStringLiteral("Please wait until the import has finished."));
  EXPECT_FALSE(box->isModal());
  EXPECT_EQ(rig.Statuses.back(), u"Finished.");
  box->close();
}

TEST(LongCommandTest, OneLongCommandRunsAtATimeAndAnErrorEndsIt) {
  test::TImportRig rig;
  std::vector<bool> busy;
  rig.Main.OnBusyChanged = [&] { busy.push_back(rig.Main.Busy()); };
  bool nested = false;
  EXPECT_THROW(rig.Main.RunLongCommand(kReconcileCommand,
                                       [&] {
                                         rig.Main.RunLongCommand(kCopyFamiliesCommand,
                                                                 [&] { nested = true; });
                                         EXPECT_FALSE(rig.Main.FormCloseQuery(rig.Messages));
                                         throw std::runtime_error("engine error");
                                       }),
               std::runtime_error);
  EXPECT_FALSE(nested);
  EXPECT_EQ(busy, (std::vector<bool>{true, false}));
  EXPECT_EQ(rig.Messages.Messages,
            (std::vector<Message>{
                {TMessageKind::Information, u"Please wait until the reconciliation has finished.", false}}));
  EXPECT_TRUE(rig.Main.FormCloseQuery(rig.Messages));
  EXPECT_EQ(rig.Messages.Messages.size(), 1u);
}

}  // namespace
}  // namespace cvl::app
