// The backup dialog's layout.
#include "app/ui/backupdataform.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/core/qvdbackup.h"
#include "app/ui/formhandler.h"

namespace cvl::app {

TBackupDataForm::TBackupDataForm(TBackupData& backup, QWidget* parent) : QDialog(parent), FData(backup) {
  setWindowTitle(QStringLiteral("Backup QVD Data"));
  auto* column = new QVBoxLayout(this);
  FBackup = new QPushButton(
      QStringLiteral("&Backup data using internal backup process to QVD-designated destination"));
  FZipBackup = new QPushButton(QStringLiteral("Backup data as a zip file to a user-designated destination"));
  FPictures = new QPushButton(QStringLiteral("Backup Pictures"));
  for (QPushButton* button : {FBackup, FZipBackup, FPictures}) column->addWidget(button);
  FLabel = new QLabel;
  FLabel->setWordWrap(true);
  column->addWidget(FLabel);
  auto* bottom = new QHBoxLayout;
  FHelp = new QPushButton(QStringLiteral("Help"));
  auto* close = new QPushButton(QStringLiteral("Close"));
  bottom->addStretch(1);
  bottom->addWidget(FHelp);
  bottom->addWidget(close);
  column->addLayout(bottom);
  // The label keeps its place while it is hidden.
  QSizePolicy keep = FLabel->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  FLabel->setSizePolicy(keep);
  ShowLabel();

  connect(FBackup, &QPushButton::clicked, this,
          [this] { RunHandler(OnError, [this] { FData.BackupButtonClick(); }); });
  connect(FZipBackup, &QPushButton::clicked, this,
          [this] { RunHandler(OnError, [this] { FData.ZipFileBackupClick(); }); });
  connect(FPictures, &QPushButton::clicked, this,
          [this] { RunHandler(OnError, [this] { FData.BackupPicturesButtonClick(); }); });
  connect(FHelp, &QPushButton::clicked, this, [this] {
    if (OnHelp) OnHelp();
  });
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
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
