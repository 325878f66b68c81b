// The restore dialog's layout.
#include "app/ui/restoreform.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/core/qvdbackup.h"
#include "app/ui/actioncolumn.h"

namespace cvl::app {

// Puts a window on a TRestoreData, which does the restoring. The buttons call its click methods,
// and its label and CanRestore decide what the window shows. A callback placed in the shared data
// runs ShowLabel at a label change, so the form must take it back when it goes.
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
  const TActionColumn made = AddActionColumn(*this, *column,
                                             {{FRestoreCVL, [this] { FData.RestoreCVLButtonClick(); }},
                                              {FRestoreZip, [this] { FData.RestoreZipButtonClick(); }},
                                              {FRestorePics, [this] { FData.RestorePicsButtonClick(); }}},
                                             OnError);
  FLabel = made.Label;
  FHelp = made.Help;
  // Needs the label just taken from the action column, and shows the state that holds before any
  // change is reported.
  ShowLabel();

  connect(FHelp, &QPushButton::clicked, this, [this] {
    if (OnHelp) OnHelp();
  });
  FData.OnLabelChanged = [this] { ShowLabel(); };
}

TRestoreDataForm::~TRestoreDataForm() {
  // The data object is only referenced and can outlive the form. The callback holds this form's
  // pointer, so a later label change would otherwise call into a destroyed form.
  FData.OnLabelChanged = nullptr;
}

// Reads text, visibility and button state afresh from FData, so it can run at any time once the
// controls exist.
void TRestoreDataForm::ShowLabel() {
  FLabel->setText(QString::fromStdU16String(FData.RestoreLabel().Text));
  FLabel->setVisible(FData.RestoreLabel().Visible);
  // One flag rules all three buttons: when CanRestore is false, the pictures button is disabled
  // along with the other two.
  for (QPushButton* button : {FRestoreCVL, FRestoreZip, FRestorePics}) button->setEnabled(FData.CanRestore());
  // A long restore's texts are painted as they come.
  QCoreApplication::processEvents();
}

void TRestoreDataForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FRestoreCVL->setFocus();
}

}  // namespace cvl::app
