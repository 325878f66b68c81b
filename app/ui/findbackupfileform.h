// "Select Backup File to Restore": the backup files of the backup store in
// a grid ("Backup File Name"), "OK" and "Cancel". The list is
// TFindBackupFile's (its FormActivate has run before the dialog is shown);
// the chosen file is the current row of its query.
#pragma once

#include <QDialog>

class QPushButton;

namespace cvl::uikit {
class TDBGrid;
}  // namespace cvl::uikit

namespace cvl::app {

class TFindBackupFile;

class TFindBackupFileForm : public QDialog {
 public:
  TFindBackupFileForm(TFindBackupFile& find, QWidget* parent = nullptr);

  uikit::TDBGrid* Grid() const { return FGrid; }
  QPushButton* OKButton() const { return FOK; }

 private:
  uikit::TDBGrid* FGrid;
  QPushButton* FOK;
};

}  // namespace cvl::app
