// The confirm dialog's Qt dialogs.
#include "app/ui/qtreconciledialogs.h"

#include "app/core/qvdfindperson.h"
#include "app/ui/ekrvfindpersonform.h"
#include "app/ui/xfindpersonform.h"
#include "app/uikit/qtservices.h"
#include "app/uikit/report.h"
#include "components/cvlcomps.h"
#include "components/framework/dblinks.h"
#include "foundation/cvlguard.h"

namespace cvl::app {

// Runs the two find-person dialogs and the report preview for the confirm dialog. The local search
// opens its own table for the time of the dialog, while the import-side search works on a table
// the caller passes in.
std::optional<int32_t> TQtConfirmDialogs::FindPerson() {
  FFind.tbIndiv().Open();
  // Closes the table on each way out, cancel and exceptions included. The form is declared later
  // and so is gone by then, and the chosen number has already been read.
  TCVLScopeExit close([&] { FFind.tbIndiv().Close(); });
  TFindPersonForm form(FFind, uikit::DialogOwner(FParent));
  form.OnHelp = OnFindPersonHelp;
  if (uikit::ExecOnTop(form) != QDialog::Accepted) return std::nullopt;
  return FFind.Chosen().IndivIdNum;
}

int32_t TQtConfirmDialogs::FindImportedPerson(TCVLTable& table, int32_t start) {
  db::TDataSource source;
  source.SetDataSet(&table);
  TxFindPersonForm form(&source, start, uikit::DialogOwner(FParent));
  form.OnHelp = OnxFindPersonHelp;
  uikit::ExecOnTop(form);
  // On cancel this is still Start, so the result needs no test.
  return form.ChosenId();
}

void TQtConfirmDialogs::ShowReport(const uikit::TReport& report) {
  uikit::ShowReportPreview(report, FParent);
}

}  // namespace cvl::app
