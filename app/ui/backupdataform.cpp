// The backup dialog's layout.
#include "app/ui/backupdataform.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/core/qvdbackup.h"
#include "app/ui/actioncolumn.h"

namespace cvl::app {

TBackupDataForm::TBackupDataForm(TBackupData& backup, QWidget* parent) : QDialog(parent), FData(backup) {
  setWindowTitle(QStringLiteral("Backup QVD Data"));
  auto* column = new QVBoxLayout(this);
  FBackup = new QPushButton(
      QStringLiteral("&Backup data using internal backup process to QVD-designated destination"));
  FZipBackup = new QPushButton(QStringLiteral("Backup data as a zip file to a user-designated destination"));
  FPictures = new QPushButton(QStringLiteral("Backup Pictures"));
  const TActionColumn made = AddActionColumn(*this, *column,
                                             {{FBackup, [this] { FData.BackupButtonClick(); }},
                                              {FZipBackup, [this] { FData.ZipFileBackupClick(); }},
                                              {FPictures, [this] { FData.BackupPicturesButtonClick(); }}},
                                             OnError);
  FLabel = made.Label;
  FHelp = made.Help;
  ShowLabel();

  connect(FHelp, &QPushButton::clicked, this, [this] {
    if (OnHelp) OnHelp();
  });
  FData.OnLabelChanged = [this] { ShowLabel(); };
}

TBackupDataForm::~TBackupDataForm() {
  FData.OnLabelChanged = nullptr;
}

void TBackupDataForm::ShowLabel() {
  FLabel->setText(QString::fromStdU16String(FData.BULabel().Text));
  FLabel->setVisible(FData.BULabel().Visible);
  // A long backup's texts are painted as they come.
  QCoreApplication::processEvents();
}

void TBackupDataForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FBackup->setFocus();
}

}  // namespace cvl::app
