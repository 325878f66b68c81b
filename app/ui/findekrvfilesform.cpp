// The file-source dialog.
#include "app/ui/findekrvfilesform.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "app/uikit/qtservices.h"

namespace cvl::app {

// Asks with two buttons whether the import reads a zip archive or a folder. Each button stores its
// way in FWay before it accepts, and WhereAreTheFiles runs the dialog and returns what FWay holds.
TFindeKrvFilesForm::TFindeKrvFilesForm(TImportWay way, QWidget* parent) : QDialog(parent), FWay(way) {
  setWindowTitle(QStringLiteral("Where are the files?"));
  auto* row = new QHBoxLayout(this);
  auto* zip = new QPushButton(QStringLiteral("In Zip File"));
  auto* folder = new QPushButton(QStringLiteral("In Folder"));
  row->addWidget(zip);
  row->addWidget(folder);
  connect(zip, &QPushButton::clicked, this, [this] {
    FWay = TImportWay::Zip;
    accept();
  });
  connect(folder, &QPushButton::clicked, this, [this] {
    FWay = TImportWay::Folder;
    accept();
  });
}

TImportWay TQtImportDialogs::WhereAreTheFiles(TImportWay current) {
  TFindeKrvFilesForm form(current, uikit::DialogOwner(FParent));
  uikit::ExecOnTop(form);
  // The dialog's result needs no test: closed without a button, the form still holds Current.
  return form.ImportWay();
}

}  // namespace cvl::app
