// "Restore Data": the description of the open database, the engine restore
// from a backup file of the backup store, the zip restore of the database's
// files and of the pictures, and the status label, which shows how the last
// restore ended until the user closes the dialog (after a restore of the
// database's files the restore buttons are disabled). The work is
// TRestoreData's (its FormActivate has run before the dialog is shown).
#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;

namespace cvl::app {

class TRestoreData;

class TRestoreDataForm : public QDialog {
 public:
  TRestoreDataForm(TRestoreData& restore, QWidget* parent = nullptr);
  ~TRestoreDataForm() override;

  /// "Help".
  std::function<void()> OnHelp;
  /// Shows a handler's error (the handlers run inside the dialog).
  std::function<void()> OnError;

  QLabel* DescriptionLabel() const { return FDescription; }
  QLabel* RestoreLabel() const { return FLabel; }
  QPushButton* RestoreCVLButton() const { return FRestoreCVL; }
  QPushButton* RestoreZipButton() const { return FRestoreZip; }
  QPushButton* RestorePicsButton() const { return FRestorePics; }
  QPushButton* HelpButton() const { return FHelp; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ShowLabel();

  TRestoreData& FData;
  QLabel* FDescription;
  QLabel* FLabel;
  QPushButton* FRestoreCVL;
  QPushButton* FRestoreZip;
  QPushButton* FRestorePics;
  QPushButton* FHelp;
};

}  // namespace cvl::app
