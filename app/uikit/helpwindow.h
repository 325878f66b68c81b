// The help window: a browser control for local help pages; web addresses go
// to the desktop's browser through TDesktopService.
//
// A local address may name a topic as "folder/index.html?topic.htm": the
// browser control runs no script, so the topic's own page ("folder/topic.htm")
// is opened instead of the index that would have loaded it. A page that
// cannot be loaded leaves the window empty; the failure is not reported.
#pragma once

#include <memory>
#include <string>

#include "app/uikit/services.h"

class QDialog;
class QTextBrowser;
class QWidget;

namespace cvl::uikit {

/// Where a help address leads.
struct THelpTarget {
  bool Web = false;         ///< an http(s) address, for the desktop's browser
  std::u16string Location;  ///< the web address, or the local page's path
  std::u16string Fragment;  ///< an anchor inside a local page ("#" dropped)
};

/// Resolves Address: http:// and https:// (any letter case) are web
/// addresses; a file:// address or a path is local, its "?topic" naming a
/// page in the same folder; a qrc: address is a page of the program's
/// resources (Location ":/...").
THelpTarget ResolveHelpAddress(std::u16string_view address);

/// A help window with the title Title; shown maximized. It belongs to the
/// window that opens it (DialogOwner of Parent).
class THelpWindow {
 public:
  THelpWindow(TDesktopService& desktop, const std::u16string& title, QWidget* parent = nullptr);
  ~THelpWindow();
  THelpWindow(const THelpWindow&) = delete;
  THelpWindow& operator=(const THelpWindow&) = delete;

  /// Goes to Address. A web address is handed to the desktop's browser and
  /// answers false (the window has nothing to show); a local page is loaded
  /// and answers true.
  bool Navigate(const std::u16string& address);
  /// Shows the window modally, maximized.
  int ShowModal();

  QDialog* Dialog() const noexcept { return FDialog.get(); }
  QTextBrowser* Browser() const noexcept { return FBrowser; }

 private:
  TDesktopService& FDesktop;
  std::unique_ptr<QDialog> FDialog;
  QTextBrowser* FBrowser;  // owned by FDialog
};

/// A help button's work: a web address goes to the desktop's browser; a
/// local page is shown in a help window, modally, which is freed afterwards.
void ShowHelp(TDesktopService& desktop, const std::u16string& title, const std::u16string& address,
              QWidget* parent = nullptr);

}  // namespace cvl::uikit
