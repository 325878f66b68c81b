#include "app/uikit/qtservices.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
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

void TQtMessageService::Show(TMessageKind kind, const std::u16string& text) {
  QMessageBox box(IconOf(kind), QApplication::applicationDisplayName(), ToQString(DisplayText(text)),
                  QMessageBox::Ok, FParent);
  box.exec();
}

bool TQtMessageService::Confirm(const std::u16string& text) {
  QMessageBox box(QMessageBox::Question, QApplication::applicationDisplayName(), ToQString(DisplayText(text)),
                  QMessageBox::Yes | QMessageBox::No, FParent);
  box.setDefaultButton(QMessageBox::Yes);
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

std::optional<std::u16string> TQtFileDialogService::OpenFile(const TOpenDialogOptions& options) {
  QFileDialog dialog(FParent, ToQString(options.Title), ToQString(options.InitialDir));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  std::u16string filter = QtFilterText(options.Filter);
  const bool namePattern = options.FileName.find_first_of(u"*?") != std::u16string::npos;
  if (filter.empty() && namePattern) filter = options.FileName + u" (" + options.FileName + u")";
  if (!filter.empty()) dialog.setNameFilter(ToQString(filter));
  if (!options.FileName.empty() && !namePattern) dialog.selectFile(ToQString(options.FileName));
  if (!options.DefaultExt.empty()) dialog.setDefaultSuffix(ToQString(options.DefaultExt));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().front().toStdU16String();
}

std::optional<std::u16string> TQtFileDialogService::ChooseFolder(const std::u16string& title,
                                                                 const std::u16string& startDir) {
  const QString folder = QFileDialog::getExistingDirectory(FParent, ToQString(title), ToQString(startDir));
  if (folder.isEmpty()) return std::nullopt;
  return folder.toStdU16String();
}

bool TQtDesktopService::OpenUrl(const std::u16string& url) {
  return QDesktopServices::openUrl(QUrl(ToQString(url)));
}

}  // namespace cvl::uikit
