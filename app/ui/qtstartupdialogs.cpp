// The start-up's Qt dialogs.
#include "app/ui/qtstartupdialogs.h"

#include <QLineEdit>

#include "app/core/ekrvdatamodule.h"
#include "app/ui/qvdloginform.h"
#include "app/ui/startupaskform.h"
#include "app/uikit/qtservices.h"

namespace cvl::app {

// Runs the database choice and the login as modal forms on the stack and turns their results into
// what the start-up expects. Each form is prepared before it is shown, and the choice itself stays
// the current row of the startup table.
TChoiceResult TQtStartupDialogs::ChooseDatabase(TeDM& dm) {
  TStartupAskForm form(&dm.dsStartup(), uikit::DialogOwner(FParent));
  form.OnChangeDefault = OnChangeDefault;
  form.OnHelp = OnHelp;
  form.Prepare();
  return uikit::ExecOnTop(form) == QDialog::Accepted ? TChoiceResult::OK : TChoiceResult::Cancel;
}

bool TQtStartupDialogs::Login(bool failed, std::u16string& userName, std::u16string& password) {
  TQVDLoginForm form(uikit::DialogOwner(FParent));
  form.Prepare(failed);
  // On cancel both strings keep the values the caller gave them.
  if (uikit::ExecOnTop(form) != QDialog::Accepted) return false;
  userName = form.UserNameEdit()->text().toStdU16String();
  password = form.PasswordEdit()->text().toStdU16String();
  return true;
}

}  // namespace cvl::app
