/*
 * Puts message boxes, file dialogs, a wait cursor and the desktop's URL handler behind the
 * program's service interfaces. The modal dialogs look up their owner at the moment they open and
 * run through ExecOnTop, so a nested one belongs to the dialog in front of it. The notice box is
 * modeless and outlives the call that opened it. The busy service watches the application's
 * events, so that a dialog shown during long work brings the normal cursor back.
 */
#include "app/uikit/qtservices.h"

#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QEvent>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>

namespace cvl::uikit {

namespace {

QString ToQString(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

QMessageBox::Icon IconOf(TMessageKind kind) {
  switch (kind) {
    case TMessageKind::Plain:
      return QMessageBox::NoIcon;
    case TMessageKind::Information:
      return QMessageBox::Information;
    case TMessageKind::Warning:
      return QMessageBox::Warning;
    case TMessageKind::Error:
      return QMessageBox::Critical;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

QWidget* DialogOwner(QWidget* fallback) {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  // The fallback may be any child widget; its top-level window becomes the owner.
  if (fallback != nullptr) return fallback->window();
  return QApplication::activeWindow();
}

int ExecOnTop(QDialog& dialog) {
  // Queued: it runs inside the dialog's own event loop, once it is shown.
  // The dialog is the timer's context: a dialog gone first drops the call.
  QTimer::singleShot(0, &dialog, [&dialog] {
    // The dialog may already be closed again when the queued call runs; raising it then has no
    // purpose.
    if (!dialog.isVisible()) return;
    dialog.raise();
    dialog.activateWindow();
  });
  return dialog.exec();
}

void TQtMessageService::Show(TMessageKind kind, const std::u16string& text) {
  QMessageBox box(IconOf(kind), QApplication::applicationDisplayName(), ToQString(DisplayText(text)),
                  QMessageBox::Ok, DialogOwner(FParent));
  ExecOnTop(box);
}

bool TQtMessageService::Confirm(const std::u16string& text) {
  QMessageBox box(QMessageBox::Question, QApplication::applicationDisplayName(), ToQString(DisplayText(text)),
                  QMessageBox::Yes | QMessageBox::No, DialogOwner(FParent));
  // Enter answers Yes, while Escape or closing the box answers No.
  box.setDefaultButton(QMessageBox::Yes);
  box.setEscapeButton(QMessageBox::No);
  return ExecOnTop(box) == QMessageBox::Yes;
}

void TQtNoticeService::Show(TMessageKind kind, const std::u16string& text) {
  // Closing the box deletes it (WA_DeleteOnClose), which resets the QPointer, so the next Show
  // builds a new one. While the box is open it is reused, with the owner and title of the first
  // Show.
  if (FBox.isNull()) {
    FBox = new QMessageBox(IconOf(kind), QApplication::applicationDisplayName(), QString(), QMessageBox::Ok,
                           DialogOwner(FParent));
    FBox->setAttribute(Qt::WA_DeleteOnClose);
    FBox->setModal(false);
  }
  // Set for a reused box too, since the new message may be of another kind.
  FBox->setIcon(IconOf(kind));
  FBox->setText(ToQString(DisplayText(text)));
  FBox->show();
  FBox->raise();
  FBox->activateWindow();
}

bool TQtNoticeService::Confirm(const std::u16string& text) {
  return TQtMessageService(FParent).Confirm(text);
}

QWidget* TQtNoticeService::Shown() const {
  return FBox.data();
}

// Ends the busy sign when a window that waits for the user shows.
class TQtBusyService::TWatch : public QObject {
 public:
  explicit TWatch(TQtBusyService& busy) : FBusy(busy) {}

 protected:
  // Installed on the application, so it sees the events of all its objects and must answer false
  // to let them through. Tooltips, popups and splash screens have other window types and leave the
  // wait cursor on.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
      const auto* widget = static_cast<QWidget*>(watched);
      const Qt::WindowType type = widget->windowType();
      if (widget->isWindow() && (type == Qt::Window || type == Qt::Dialog)) FBusy.End();
    }
    return false;
  }

 private:
  TQtBusyService& FBusy;
};

TQtBusyService::TQtBusyService() : FWatch(std::make_unique<TWatch>(*this)) {}

// Without this, a service destroyed while busy would leave its override cursor on the
// application's stack.
TQtBusyService::~TQtBusyService() {
  End();
}

void TQtBusyService::Begin() {
  // Begin does not nest: setOverrideCursor pushes onto a stack, and the flag keeps it to one push
  // for the one restore in End. After two calls of Begin, a single End clears the sign.
  if (FShown) return;
  FShown = true;
  QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  QApplication::instance()->installEventFilter(FWatch.get());
  // The cursor changes now, before the work that keeps the event loop
  // waiting; the user's input waits.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TQtBusyService::End() {
  if (!FShown) return;
  FShown = false;
  if (QCoreApplication* application = QApplication::instance()) application->removeEventFilter(FWatch.get());
  QApplication::restoreOverrideCursor();
}

std::optional<std::u16string> TQtFileDialogService::OpenFile(const TOpenDialogOptions& options) {
  QFileDialog dialog(DialogOwner(FParent), ToQString(options.Title), ToQString(options.InitialDir));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  std::u16string filter = QtFilterText(options.Filter);
  // A name with "*" or "?" is a mask, not a file to preselect. With no filter given, "*.txt"
  // becomes the filter "*.txt (*.txt)"; a given filter takes precedence over the mask.
  const bool namePattern = options.FileName.find_first_of(u"*?") != std::u16string::npos;
  if (filter.empty() && namePattern) filter = options.FileName + u" (" + options.FileName + u")";
  if (!filter.empty()) dialog.setNameFilter(ToQString(filter));
  if (!options.FileName.empty() && !namePattern) dialog.selectFile(ToQString(options.FileName));
  if (!options.DefaultExt.empty()) dialog.setDefaultSuffix(ToQString(options.DefaultExt));
  if (ExecOnTop(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().front().toStdU16String();
}

std::optional<std::u16string> TQtFileDialogService::ChooseFolder(const std::u16string& title,
                                                                 const std::u16string& startDir) {
  QFileDialog dialog(DialogOwner(FParent), ToQString(title), ToQString(startDir));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  if (ExecOnTop(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  const QString folder = dialog.selectedFiles().front();
  // An empty name counts as no choice, so a returned folder is never empty.
  if (folder.isEmpty()) return std::nullopt;
  return folder.toStdU16String();
}

bool TQtDesktopService::OpenUrl(const std::u16string& url) {
  // True means that the desktop took the request; the page itself may still fail to load.
  return QDesktopServices::openUrl(QUrl(ToQString(url)));
}

}  // namespace cvl::uikit
