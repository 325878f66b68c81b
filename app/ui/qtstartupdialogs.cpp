// The start-up's Qt dialogs.
#include "app/ui/qtstartupdialogs.h"

#include <QLineEdit>

#include "app/core/ekrvdatamodule.h"
#include "app/ui/qvdloginform.h"
#include "app/ui/startupaskform.h"

namespace cvl::app {

TChoiceResult TQtStartupDialogs::ChooseDatabase(TeDM& dm) {
  TStartupAskForm form(&dm.dsStartup(), FParent);
  form.OnChangeDefault = OnChangeDefault;
  form.OnHelp = OnHelp;
  form.Prepare();
  return form.exec() == QDialog::Accepted ? TChoiceResult::OK : TChoiceResult::Cancel;
}

bool TQtStartupDialogs::Login(bool failed, std::u16string& userName, std::u16string& password) {
  TQVDLoginForm form(FParent);
  form.Prepare(failed);
  if (form.exec() != QDialog::Accepted) return false;
  userName = form.UserNameEdit()->text().toStdU16String();
  password = form.PasswordEdit()->text().toStdU16String();
  return true;
}

}  // namespace cvl::app
