// The backup and restore's Qt windows.
#include "app/ui/qtbackupdialogs.h"

#include "app/ui/backupdataform.h"
#include "app/ui/backupfailform.h"
#include "app/ui/findbackupfileform.h"
#include "app/ui/restorefailform.h"
#include "app/ui/restoreform.h"
#include "app/uikit/qtservices.h"

namespace cvl::app {

// Shows each backup and restore window as a form on the stack, owned by the window that
// DialogOwner picks and run through the replaceable ShowModal. The data objects come from the
// caller and do the work behind the forms.
void TQtBackupRestoreDialogs::BackupWarning() {
  TBackupFailForm form(uikit::DialogOwner(FParent));
  ShowModal(form);
}

void TQtBackupRestoreDialogs::RestoreWarning() {
  TRestoreFailForm form(uikit::DialogOwner(FParent));
  ShowModal(form);
}

void TQtBackupRestoreDialogs::Backup(TBackupData& data) {
  TBackupDataForm form(data, uikit::DialogOwner(FParent));
  form.OnHelp = OnBackupHelp;
  form.OnError = OnError;
  ShowModal(form);
}

void TQtBackupRestoreDialogs::Restore(TRestoreData& data) {
  TRestoreDataForm form(data, uikit::DialogOwner(FParent));
  // The handlers are copied into the form here, so they must be set on this object before the
  // call.
  form.OnHelp = OnRestoreHelp;
  form.OnError = OnError;
  ShowModal(form);
}

bool TQtBackupRestoreDialogs::FindBackupFile(TFindBackupFile& find) {
  TFindBackupFileForm form(find, uikit::DialogOwner(FParent));
  // Only the yes or no is returned; the file itself stays the current row in Find.
  return ShowModal(form) == QDialog::Accepted;
}

}  // namespace cvl::app
