// "Backup QVD Data": the engine backup into the backup store, the zip
// backup of the database's files and the zip backup of the pictures, with
// the status label that tells how far a backup went. The work is
// TBackupData's (its FormShow has run before the dialog is shown).
#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;

namespace cvl::app {

class TBackupData;

class TBackupDataForm : public QDialog {
 public:
  TBackupDataForm(TBackupData& backup, QWidget* parent = nullptr);
  ~TBackupDataForm() override;

  /// "Help".
  std::function<void()> OnHelp;
  /// Shows a handler's error (the handlers run inside the dialog).
  std::function<void()> OnError;

  QPushButton* BackupButton() const { return FBackup; }
  QPushButton* ZipFileBackupButton() const { return FZipBackup; }
  QPushButton* BackupPicturesButton() const { return FPictures; }
  QPushButton* HelpButton() const { return FHelp; }
  QLabel* BULabel() const { return FLabel; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ShowLabel();

  TBackupData& FData;
  QPushButton* FBackup;
  QPushButton* FZipBackup;
  QPushButton* FPictures;
  QPushButton* FHelp;
  QLabel* FLabel;
};

}  // namespace cvl::app
