/*
 * Sorts a help address into a web address or a local page with an anchor, and opens it in the
 * matching place. Navigate resolves the address and tells whether the browser was given a page;
 * ShowHelp runs the modal dialog only then. Links clicked inside a page do not pass through
 * ResolveHelpAddress: the constructor's handler sorts them by scheme alone.
 */
#include "app/uikit/helpwindow.h"

#include <QDialog>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "app/uikit/qtservices.h"

namespace cvl::uikit {

namespace {

// Folds only A to Z, and only in text, so prefix must be given in lower case.
bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char16_t c = text[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

QString ToQString(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

THelpTarget ResolveHelpAddress(std::u16string_view address) {
  THelpTarget target;
  if (StartsWithNoCase(address, u"http://") || StartsWithNoCase(address, u"https://")) {
    target.Web = true;
    target.Location = address;
    return target;
  }
  if (StartsWithNoCase(address, u"file://")) address.remove_prefix(7);
  if (StartsWithNoCase(address, u"qrc:")) address.remove_prefix(3);  // the program's own pages: ":/..."
  std::u16string_view path = address;
  std::u16string_view topic;
  if (const size_t query = address.find(u'?'); query != address.npos) {
    path = address.substr(0, query);
    topic = address.substr(query + 1);
  }
  // A reference, so the cut below shortens path or topic itself. A topic of just "#use" becomes
  // empty by it, and the page is then path, with the anchor "use".
  std::u16string_view& anchored = topic.empty() ? path : topic;
  if (const size_t hash = anchored.find(u'#'); hash != anchored.npos) {
    target.Fragment = anchored.substr(hash + 1);
    anchored = anchored.substr(0, hash);
  }
  if (topic.empty()) {
    target.Location = path;
  } else {
    // "help/index.html?topic.htm#use" arrives here with the topic "topic.htm"; the folder "help/"
    // is kept, which gives "help/topic.htm". A path without a slash leaves the topic alone as the
    // location.
    const size_t slash = path.rfind(u'/');
    target.Location = slash == path.npos ? std::u16string() : std::u16string(path.substr(0, slash + 1));
    target.Location += topic;
  }
  return target;
}

THelpWindow::THelpWindow(TDesktopService& desktop, const std::u16string& title, QWidget* parent)
    : FDesktop(desktop),
      FDialog(std::make_unique<QDialog>(DialogOwner(parent))),
      FBrowser(new QTextBrowser(FDialog.get())) {
  FDialog->setWindowTitle(ToQString(title));
  auto* layout = new QVBoxLayout(FDialog.get());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FBrowser);
  // Links inside the pages stay in the window; web links go to the desktop.
  FBrowser->setOpenLinks(false);
  QObject::connect(FBrowser, &QTextBrowser::anchorClicked, FDialog.get(), [this](const QUrl& url) {
    if (url.scheme() == u"http" || url.scheme() == u"https")
      FDesktop.OpenUrl(url.toString().toStdU16String());
    else
      FBrowser->setSource(url);
  });
}

// Defined here because QDialog is only declared in the header, and the unique_ptr needs the
// complete type to delete it.
THelpWindow::~THelpWindow() = default;

bool THelpWindow::Navigate(const std::u16string& address) {
  const THelpTarget target = ResolveHelpAddress(address);
  if (target.Web) {
    FDesktop.OpenUrl(target.Location);
    return false;
  }
  // ":/a.htm" becomes "qrc:/a.htm". File paths go through fromLocalFile, so a "%" in a file name
  // is taken literally; the fragment is set separately, as a "#" in the path would count as part
  // of the name.
  QUrl url = target.Location.starts_with(u":/") ? QUrl(ToQString(u"qrc" + target.Location))
                                                : QUrl::fromLocalFile(ToQString(target.Location));
  if (!target.Fragment.empty()) url.setFragment(ToQString(target.Fragment));
  FBrowser->setSource(url);
  return true;
}

int THelpWindow::ShowModal() {
  FDialog->setWindowState(FDialog->windowState() | Qt::WindowMaximized);
  return ExecOnTop(*FDialog);
}

void ShowHelp(TDesktopService& desktop, const std::u16string& title, const std::u16string& address,
              QWidget* parent) {
  THelpWindow window(desktop, title, parent);
  if (window.Navigate(address)) window.ShowModal();
}

}  // namespace cvl::uikit
