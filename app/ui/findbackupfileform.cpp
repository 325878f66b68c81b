// The backup file choice's layout.
#include "app/ui/findbackupfileform.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/core/qvdbackup.h"
#include "app/uikit/dbgrid.h"

namespace cvl::app {

// Shows the rows of a TFindBackupFile in a one-column grid and ends accepted or rejected. No row
// is copied into the dialog: the grid works on the data source of Find, so the row current at OK
// is what the caller reads there.
TFindBackupFileForm::TFindBackupFileForm(TFindBackupFile& find, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Select Backup File to Restore"));
  auto* column = new QVBoxLayout(this);
  FGrid = new uikit::TDBGrid;
  FGrid->SetDataSource(&find.DataSource());
  FGrid->SetColumns({{u"Name", u"Backup File Name", 315}});
  column->addWidget(FGrid, 1);
  auto* buttons = new QHBoxLayout;
  FOK = new QPushButton(QStringLiteral("OK"));
  FOK->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"));
  // The stretch takes the spare width and keeps both buttons at the right edge.
  buttons->addStretch(1);
  buttons->addWidget(FOK);
  buttons->addWidget(cancel);
  column->addLayout(buttons);
  connect(FOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  setMinimumSize(380, 300);
}

}  // namespace cvl::app
