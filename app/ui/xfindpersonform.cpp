// The import-side find-person dialog's layout.
#include "app/ui/xfindpersonform.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/uikit/dbgrid.h"
#include "app/uikit/dbsearchedit.h"

namespace cvl::app {

// Looks up a person in the imported data and keeps the number of the one chosen. The search edit
// and the grid share the caller's data source, so CallName takes the number from the current row
// of its data set. FChosen begins as Start and changes only in CallName, so closing the dialog
// leaves Start as the answer.
TxFindPersonForm::TxFindPersonForm(db::TDataSource* source, int32_t start, QWidget* parent)
    : QDialog(parent), FSource(source), FChosen(start) {
  setWindowTitle(QStringLiteral("Lookup Person in eKorvane Data"));
  auto* column = new QVBoxLayout(this);
  column->addWidget(new QLabel(QStringLiteral("Enter person for search...")));
  FSearch = new uikit::TDBSearchEdit;
  FSearch->SetDataSource(source);
  column->addWidget(FSearch);
  FGrid = new uikit::TDBGrid;
  FGrid->SetColumns({{u"xLastName", u"Last Name", 130},
                     {u"xFirstName", u"First Name", 130},
                     {u"xSuffix", u"Suffix", 53},
                     {u"xSalutation", u"Title", 70}});
  FGrid->SetDataSource(source);
  FSearch->SetGrid(FGrid);
  column->addWidget(FGrid);
  auto* buttons = new QHBoxLayout;
  auto* call = new QPushButton(QStringLiteral("Call name"));
  auto* help = new QPushButton(QStringLiteral("Help"));
  auto* close = new QPushButton(QStringLiteral("Close"));
  call->setDefault(true);
  for (QPushButton* button : {call, help, close}) buttons->addWidget(button);
  column->addLayout(buttons);
  connect(call, &QPushButton::clicked, this, [this] { CallName(); });
  // A double click does the same as the call button, so both take the number before the dialog
  // ends.
  connect(FGrid, &QAbstractItemView::doubleClicked, this, [this] { CallName(); });
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  connect(help, &QPushButton::clicked, this, [this] {
    if (OnHelp) OnHelp();
  });
  resize(480, 420);
}

void TxFindPersonForm::CallName() {
  db::TDataSet* table = FSource->DataSet();
  // With Start at 7 and the current row holding 42, FChosen becomes 42. Without a data set, or
  // with an empty one, there is no row to read and it stays 7, though the dialog is still
  // accepted.
  if (table != nullptr && !table->IsEmpty()) FChosen = table->FieldByName(u"xIndiv ID Num").AsInteger();
  accept();
}

void TxFindPersonForm::showEvent(QShowEvent* event) {
  // Done at each showing, so text from an earlier search does not remain in the edit.
  FSearch->clear();
  FSearch->setFocus();
  QDialog::showEvent(event);
}

}  // namespace cvl::app
