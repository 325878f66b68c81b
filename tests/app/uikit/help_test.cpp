// The help window: local pages in the browser control, a topic named after
// "index.html?" opened as its own page, web addresses to the desktop.
#include <gtest/gtest.h>

#include <QTextBrowser>
#include <QUrl>

#include "app/uikit/helpwindow.h"
#include "app/uikit/scriptedservices.h"
#include "foundation/cvlutf.h"
#include "tests/app/uikit/uikittest.h"

namespace cvl::uikit {
namespace {

// Checks ResolveHelpAddress on its own with a table of addresses, then drives a THelpWindow over
// real pages in a scratch folder, with a scripted desktop service that records the addresses
// handed to it. The first test compares the three parts of a resolved target; the second sees the
// outcome through Navigate's result, the browser's text and the recorded list.
TEST(HelpTest, AddressesResolveToPagesOrTheWeb) {
  const struct {
    std::u16string Address;
    // In the web rows Location keeps the address exactly as given, even the capitals of HTTP, and
    // Fragment stays empty.
    bool Web;
    // For a local page Location is a path without its fragment:
    // /app/help/index.html?topic.htm#part gives /app/help/topic.htm and part, the topic taking the
    // place of index.html in the same folder. With nothing after the question mark the index
    // itself remains.
    std::u16string Location, Fragment;
  } cases[] = {
      {u"https://help.example/fix_differences.htm", true, u"https://help.example/fix_differences.htm", u""},
      {u"HTTP://help.example/a.htm", true, u"HTTP://help.example/a.htm", u""},
      {u"/app/eKrvHTML/index.html?Find-Person-in-eKorvane-.htm", false,
       u"/app/eKrvHTML/Find-Person-in-eKorvane-.htm", u""},
      {u"/app/help/page.htm", false, u"/app/help/page.htm", u""},
      {u"file:///app/help/page.htm#part", false, u"/app/help/page.htm", u"part"},
      {u"/app/help/index.html?topic.htm#part", false, u"/app/help/topic.htm", u"part"},
      {u"/app/help/index.html?", false, u"/app/help/index.html", u""},
      {u"qrc:/help/backup-data.htm", false, u":/help/backup-data.htm", u""},
      {u"QRC:/help/page.htm#part", false, u":/help/page.htm", u"part"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(UTF16ToUTF8(c.Address));
    const THelpTarget target = ResolveHelpAddress(c.Address);
    EXPECT_EQ(target.Web, c.Web);
    EXPECT_EQ(target.Location, c.Location);
    EXPECT_EQ(target.Fragment, c.Fragment);
  }
}

TEST(HelpTest, ATopicOpensItsOwnPageAndTheWebGoesToTheDesktop) {
  test::TScratch scratch;
  const std::filesystem::path help = scratch.Path() / "eKrvHTML";
  // The two pages hold different words, so the browser's text tells which one was opened.
  test::WriteFile(help / "index.html", "<html><body>the index with its frames</body></html>");
  test::WriteFile(help / "Find-Person-in-eKorvane-.htm",
                  "<html><body><h1>Finding a person</h1></body></html>");
  TScriptedDesktopService desktop;
  THelpWindow window(desktop, u"QVD Help");

  const std::u16string index = (help / "index.html").u16string();
  EXPECT_TRUE(window.Navigate(index + u"?Find-Person-in-eKorvane-.htm"));
  EXPECT_TRUE(window.Browser()->toPlainText().contains("Finding a person"))
      << window.Browser()->toPlainText().toStdString();
  EXPECT_TRUE(window.Navigate(index));
  EXPECT_TRUE(window.Browser()->toPlainText().contains("the index"));

  // False goes with an address passed on to the desktop. Comparing the whole list also shows that
  // the local pages before it were not passed on.
  EXPECT_FALSE(window.Navigate(u"https://help.example/backup-data.htm"));
  EXPECT_EQ(desktop.Urls, std::vector<std::u16string>{u"https://help.example/backup-data.htm"});

  // A page that is not there leaves the window empty, without an error.
  EXPECT_TRUE(window.Navigate((help / "missing.htm").u16string()));
}

}  // namespace
}  // namespace cvl::uikit
