// The optional style sheet: applied when readable text, else ignored.
#include <gtest/gtest.h>

#include <QApplication>

#include "app/uikit/stylesheet.h"
#include "tests/app/uikit/uikittest.h"

namespace cvl::uikit {
namespace {

// Applies one good sheet through ApplyStyleSheetFile, then offers it paths it must turn down,
// checking after each that the application still carries the good sheet.
TEST(StyleSheetTest, AReadableSheetIsAppliedAndABadFileIgnored) {
  test::TScratch scratch;
  const std::string sheet = "QPushButton { color: #336699; }";
  test::WriteFile(scratch.Path() / "Diamond.style", sheet);
  // The length is given because the bytes hold a NUL, at which a plain literal would end.
  test::WriteFile(scratch.Path() / "binary.style", std::string("\x89PNG\0\xFF\xFE", 7));
  test::WriteFile(scratch.Path() / "latin1.style", "QLabel { font-family: \"Caf\xE9\"; }");
  test::WriteFile(scratch.Path() / "empty.style", "");

  EXPECT_TRUE(ApplyStyleSheetFile(scratch.Path() / "Diamond.style"));
  EXPECT_EQ(qApp->styleSheet().toStdString(), sheet);
  for (const char* bad : {"missing.style", "binary.style", "latin1.style", "empty.style", ""}) {
    EXPECT_FALSE(ApplyStyleSheetFile(scratch.Path() / bad)) << bad;
    EXPECT_EQ(qApp->styleSheet().toStdString(), sheet) << bad;
  }
  // The sheet belongs to the whole application and would otherwise stay on for later tests in this
  // process.
  qApp->setStyleSheet(QString());
}

}  // namespace
}  // namespace cvl::uikit
