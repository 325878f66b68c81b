// Reports: a report of two pages written as PDF holds its title, headings
// and page number on each page (read back with pdftotext); the print preview
// shows the same pages.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>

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

}  // namespace
}  // namespace cvl::uikit
