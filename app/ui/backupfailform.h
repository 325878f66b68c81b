// "Backup Warning!": the backup cannot run because another user has the
// database open. A message with one OK button.
#pragma once

#include <QDialog>

class QPushButton;

namespace cvl::app {

class TBackupFailForm : public QDialog {
 public:
  explicit TBackupFailForm(QWidget* parent = nullptr);

  QPushButton* OKButton() const { return FOK; }

 private:
  QPushButton* FOK;
};

}  // namespace cvl::app
