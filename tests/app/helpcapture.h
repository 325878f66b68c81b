// Helper of the application's tests: the program's help window caught as it
// comes up modally, its page read and the window closed.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTextBrowser>
#include <QTimer>

#include <memory>
#include <string>

#include "tests/app/screenshot.h"

namespace cvl::app::test {

/// What a help window showed: its page's title and text.
struct TShownHelp {
  std::u16string Title;
  std::u16string Text;
};

/// Arms the capture of the next help window: once it is the active modal
/// window, its page is recorded (and, with a ScreenshotName, pictured) and
/// the window closed. Arm it just before pressing a Help button.
inline std::shared_ptr<TShownHelp> CloseNextHelpWindow(const std::string& screenshotName = {}) {
  auto shown = std::make_shared<TShownHelp>();
  QTimer::singleShot(0, [shown, screenshotName] {
    auto* window = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("QVD Help"));
    if (auto* browser = window->findChild<QTextBrowser*>()) {
      shown->Title = browser->documentTitle().toStdU16String();
      shown->Text = browser->toPlainText().toStdU16String();
    }
    if (!screenshotName.empty()) {
      window->setWindowState(Qt::WindowNoState);
      window->setMinimumSize(640, 480);
      Save(*window, screenshotName);
    }
    window->reject();
  });
  return shown;
}

}  // namespace cvl::app::test
