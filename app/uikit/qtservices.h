// The Qt implementations of the services of services.h: QMessageBox,
// QFileDialog and QDesktopServices. Each dialog belongs to the window that
// opens it (DialogOwner: the modal dialog the user works in, else the
// service's Parent) and comes up on top of it (ExecOnTop).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/uikit/services.h"

#include <QMessageBox>
#include <QPointer>

class QDialog;
class QWidget;

namespace cvl::uikit {

/// The window that a dialog opened now belongs to: the modal dialog that
/// takes the user's input (a dialog opened from inside another dialog
/// belongs to that one), else Fallback (the main window), else the active
/// window; null when there is none.
QWidget* DialogOwner(QWidget* fallback);

/// Runs Dialog modally (QDialog::exec) and, once it shows, raises and
/// activates it: it comes up on top of its owner also where the window
/// manager mapped it below the window that had the focus.
int ExecOnTop(QDialog& dialog);

class TQtMessageService : public TMessageService {
 public:
  explicit TQtMessageService(QWidget* parent = nullptr) : FParent(parent) {}
  void Show(TMessageKind kind, const std::u16string& text) override;
  bool Confirm(const std::u16string& text) override;

 private:
  QWidget* FParent;
};

/// Messages that do not wait for the user: Show opens the box and returns
/// at once (the box closes itself when OK is pressed), so that work running
/// in the event loop (a long command that processes pending events) goes on
/// while it shows. A second Show while the box is up changes its text.
/// Confirm must wait for the answer and is the modal one.
class TQtNoticeService : public TMessageService {
 public:
  explicit TQtNoticeService(QWidget* parent = nullptr) : FParent(parent) {}
  void Show(TMessageKind kind, const std::u16string& text) override;
  bool Confirm(const std::u16string& text) override;
  /// The box now shown, or null.
  QWidget* Shown() const;

 private:
  QWidget* FParent;
  QPointer<QMessageBox> FBox;
};

class TQtFileDialogService : public TFileDialogService {
 public:
  explicit TQtFileDialogService(QWidget* parent = nullptr) : FParent(parent) {}
  std::optional<std::u16string> OpenFile(const TOpenDialogOptions& options) override;
  std::optional<std::u16string> ChooseFolder(const std::u16string& title,
                                             const std::u16string& startDir) override;

 private:
  QWidget* FParent;
};

/// The wait cursor over the whole program; the first window shown after
/// Begin (the dialog that was being prepared, a message) ends it.
class TQtBusyService : public TBusyService {
 public:
  TQtBusyService();
  ~TQtBusyService() override;
  TQtBusyService(const TQtBusyService&) = delete;
  TQtBusyService& operator=(const TQtBusyService&) = delete;
  void Begin() override;
  void End() override;
  bool Shown() const noexcept { return FShown; }

 private:
  class TWatch;
  std::unique_ptr<TWatch> FWatch;
  bool FShown = false;
};

class TQtDesktopService : public TDesktopService {
 public:
  bool OpenUrl(const std::u16string& url) override;
};

}  // namespace cvl::uikit
