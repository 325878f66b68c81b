// Reports: a report of two pages written as PDF holds its title, headings
// and page number on each page (read back with pdftotext); the print preview
// shows the same pages.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QScreen>
#include <QToolBar>
#include <QToolButton>

#include <cstdio>
#include <memory>
#include <string>

#include "app/uikit/report.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlutf.h"
#include "tests/app/uikit/uikittest.h"

namespace cvl::uikit {
namespace {

// The text of page Page of the PDF File, as pdftotext (poppler-utils) reads it.
std::string PdfPageText(const std::filesystem::path& file, int page) {
  const std::string command = "pdftotext -q -f " + std::to_string(page) + " -l " + std::to_string(page) +
                              " '" + file.string() + "' - 2>&1";
  std::string text;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "(pdftotext did not start)";
  char buffer[4096];
  size_t got = 0;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
  const int status = pclose(pipe);
  if (status != 0) text += "(pdftotext failed: " + std::to_string(status) + ")";
  return text;
}

// A changes report of 40 people, two lines each: two pages of Letter paper.
TReport ChangesReport() {
  TReport report;
  report.Title = u"List of changes to be made in the eKorvane file as of 12/18/2016";
  report.Columns = {{u"Name", 2}, {u"Field", 1.5}, {u"Current in eKrv", 2}, {u"Change eKrv to Read", 2}};
  for (int i = 1; i <= 40; ++i) {
    const std::u16string n = UTF8ToUTF16(std::to_string(i));
    report.AddBand({u"Person" + n + u", First", u"City\nGender", u"Springfield\nM", u"Shelbyville\nF"});
  }
  return report;
}

TEST(ReportTest, APdfHoldsTitleHeadingsAndNumberOnEachPage) {
  test::TScratch scratch;
  const std::filesystem::path pdf = scratch.Path() / "changes.pdf";
  ASSERT_EQ(RenderReportToPdf(ChangesReport(), pdf), 2);
  std::string all;
  for (int page = 1; page <= 2; ++page) {
    SCOPED_TRACE(page);
    const std::string text = PdfPageText(pdf, page);
    EXPECT_NE(text.find("List of changes to be made in the eKorvane file as of 12/18/2016"),
              std::string::npos)
        << text;
    for (const char* heading : {"Name", "Field", "Current in eKrv", "Change eKrv to Read"})
      EXPECT_NE(text.find(heading), std::string::npos) << heading;
    EXPECT_NE(text.find("\n" + std::to_string(page) + "\n"), std::string::npos) << "page number";
    all += text;
  }
  // Every band once, none cut across the pages.
  for (int i = 1; i <= 40; ++i) {
    const std::string name = "Person" + std::to_string(i) + ", First";
    const size_t at = all.find(name);
    EXPECT_NE(at, std::string::npos) << name;
    EXPECT_EQ(all.find(name, at + 1), std::string::npos) << name;
  }
  EXPECT_EQ(PdfPageText(pdf, 3).find("Person"), std::string::npos);
}

TEST(ReportTest, AnEmptyReportIsOnePageAndAnUnwritablePathAnError) {
  test::TScratch scratch;
  TReport report;
  report.Title = u"List of Non-Reconciled names in eKrv files as of 12/18/2016";
  report.Columns = {{u"Name"}, {u"Birth Date"}, {u"Address"}, {u"City, State, Zip"}};
  EXPECT_EQ(RenderReportToPdf(report, scratch.Path() / "empty.pdf"), 1);
  EXPECT_NE(PdfPageText(scratch.Path() / "empty.pdf", 1).find("City, State, Zip"), std::string::npos);
  EXPECT_THROW(RenderReportToPdf(report, scratch.Path() / "no" / "such" / "folder.pdf"), EGeneralException);
}

TEST(ReportTest, ThePreviewShowsThePages) {
  std::unique_ptr<QPrintPreviewDialog> preview = CreateReportPreview(ChangesReport());
  preview->show();
  QApplication::processEvents();
  auto* pages = preview->findChild<QPrintPreviewWidget*>();
  ASSERT_NE(pages, nullptr);
  EXPECT_EQ(pages->pageCount(), 2);
  preview->close();
}

// A report of Pages pages: each band is more than half a page tall.
TReport LongReport(int pages) {
  TReport report;
  report.Title = u"List of changes to be made in the eKorvane file as of 12/18/2016";
  report.Columns = {
      {u"Name", 1.5}, {u"Field", 1.2}, {u"Current in eKrv", 1.5}, {u"Change eKrv to Read", 1.5}};
  std::u16string lines;
  for (int line = 0; line < 35; ++line) lines += u"Springfield\n";
  for (int i = 1; i <= pages; ++i)
    report.AddBand({u"Person" + UTF8ToUTF16(std::to_string(i)) + u", First", lines, lines, lines});
  return report;
}

// The preview opens readable: most of the screen's height, a page's width
// (or the screen's), the page across the view's width, and the whole
// toolbar with its print button, also for 140 pages.
TEST(ReportTest, ThePreviewOpensReadableWithItsWholeToolbar) {
  std::unique_ptr<QPrintPreviewDialog> preview = CreateReportPreview(LongReport(140));
  preview->show();
  QApplication::processEvents();
  const QRect screen = preview->screen()->availableGeometry();
  const double pageWidth = preview->printer()->pageLayout().fullRectPoints().width() *
                           preview->screen()->logicalDotsPerInchX() / 72;
  EXPECT_GE(preview->height(), screen.height() * 8 / 10);
  EXPECT_LE(preview->height(), screen.height());
  EXPECT_GE(preview->width(), std::min(static_cast<int>(pageWidth), screen.width()));
  EXPECT_LE(preview->width(), screen.width());
  auto* pages = preview->findChild<QPrintPreviewWidget*>();
  ASSERT_NE(pages, nullptr);
  EXPECT_EQ(pages->pageCount(), 140);
  EXPECT_EQ(pages->zoomMode(), QPrintPreviewWidget::FitToWidth);
  // The page drawn at least three quarters of its real size: readable.
  EXPECT_GE(pages->zoomFactor(), 0.75) << pages->zoomFactor();
  const auto* toolbar = preview->findChild<QToolBar*>();
  ASSERT_NE(toolbar, nullptr);
  bool print = false;
  for (QAction* action : toolbar->actions()) {
    if (action->isSeparator()) continue;
    const QWidget* shown = toolbar->widgetForAction(action);
    ASSERT_NE(shown, nullptr) << action->text().toStdString();
    EXPECT_TRUE(shown->isVisible()) << action->text().toStdString();
    EXPECT_TRUE(toolbar->rect().contains(shown->geometry())) << action->text().toStdString();
    print = print || action->text().contains(QStringLiteral("Print"), Qt::CaseInsensitive);
  }
  EXPECT_TRUE(print);
  for (const QToolButton* button :
       toolbar->findChildren<QToolButton*>(QStringLiteral("qt_toolbar_ext_button")))
    EXPECT_FALSE(button->isVisible());
  preview->close();
}

}  // namespace
}  // namespace cvl::uikit
