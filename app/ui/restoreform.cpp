// The restore dialog's layout.
#include "app/ui/restoreform.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/core/qvdbackup.h"
#include "app/ui/formhandler.h"

namespace cvl::app {

TRestoreDataForm::TRestoreDataForm(TRestoreData& restore, QWidget* parent) : QDialog(parent), FData(restore) {
  setWindowTitle(QStringLiteral("Restore Data"));
  auto* column = new QVBoxLayout(this);
  auto* description = new QHBoxLayout;
  FDescription = new QLabel(QString::fromStdU16String(FData.DescriptionLabel()));
  description->addWidget(new QLabel(QStringLiteral("QVD File Description:")));
  description->addWidget(FDescription, 1);
  column->addLayout(description);
  FRestoreCVL = new QPushButton(
      QStringLiteral("Find and restore backup file created using QVD-Designated file format"));
  FRestoreZip = new QPushButton(QStringLiteral("Find and restore backup file created in Zip format"));
  FRestorePics = new QPushButton(QStringLiteral("Find and Restore Pictures Backup"));
  for (QPushButton* button : {FRestoreCVL, FRestoreZip, FRestorePics}) column->addWidget(button);
  FLabel = new QLabel;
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

  connect(FRestoreCVL, &QPushButton::clicked, this,
          [this] { RunHandler(OnError, [this] { FData.RestoreCVLButtonClick(); }); });
  connect(FRestoreZip, &QPushButton::clicked, this,
          [this] { RunHandler(OnError, [this] { FData.RestoreZipButtonClick(); }); });
  connect(FRestorePics, &QPushButton::clicked, this,
          [this] { RunHandler(OnError, [this] { FData.RestorePicsButtonClick(); }); });
  connect(FHelp, &QPushButton::clicked, this, [this] {
    if (OnHelp) OnHelp();
  });
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  FData.OnLabelChanged = [this] { ShowLabel(); };
  FData.OnClose = [this] { accept(); };
}

TRestoreDataForm::~TRestoreDataForm() {
  FData.OnLabelChanged = nullptr;
  FData.OnClose = nullptr;
}

void TRestoreDataForm::ShowLabel() {
  FLabel->setText(QString::fromStdU16String(FData.RestoreLabel().Text));
  FLabel->setVisible(FData.RestoreLabel().Visible);
  // A long restore's texts are painted as they come.
  QCoreApplication::processEvents();
}

void TRestoreDataForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FRestoreCVL->setFocus();
}

}  // namespace cvl::app
