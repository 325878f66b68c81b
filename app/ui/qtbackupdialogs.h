// The backup and restore's modal windows as Qt forms: the two warning forms,
// the backup and the restore dialog and the backup file choice. Each belongs
// to the window that opens it (the backup file choice to the restore
// dialog), the given parent when no dialog is open.
#pragma once

#include <functional>

#include "app/core/qvdbackup.h"
#include "app/ui/formhandler.h"

class QWidget;

namespace cvl::app {

class TQtBackupRestoreDialogs : public TBackupRestoreDialogs {
 public:
  explicit TQtBackupRestoreDialogs(QWidget* parent = nullptr) : FParent(parent) {}

  void BackupWarning() override;
  void RestoreWarning() override;
  void Backup(TBackupData& form) override;
  void Restore(TRestoreData& form) override;
  bool FindBackupFile(TFindBackupFile& form) override;

  /// How each window is shown.
  TShowModal ShowModal = ExecModal;
  /// The backup and the restore dialog's help buttons.
  std::function<void()> OnBackupHelp, OnRestoreHelp;
  /// Shows the error of a handler that runs inside a dialog.
  std::function<void()> OnError;

 private:
  QWidget* FParent;
};

}  // namespace cvl::app
