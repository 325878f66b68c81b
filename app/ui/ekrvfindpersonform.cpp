// The local find-person dialog's layout.
#include "app/ui/ekrvfindpersonform.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/core/qvdfindperson.h"
#include "app/uikit/dbgrid.h"
#include "app/uikit/dbsearchedit.h"

namespace cvl::app {

// Builds the person-search dialog around a controller that holds the records, the order and the
// columns. The search box and the grid share the controller's one data source, and a change in the
// combo box switches order and columns together. The controller is told of the dialog's life in
// step: FormCreate once here, FormActivate at each show event, FormClose when the dialog finishes.
// No person is handed back; the caller learns only whether the dialog was accepted.
TFindPersonForm::TFindPersonForm(TFindPerson& find, QWidget* parent) : QDialog(parent), FFind(find) {
  setWindowTitle(QStringLiteral("Find a Person"));
  auto* column = new QVBoxLayout(this);
  column->addWidget(new QLabel(QStringLiteral("Enter person for search...")));
  auto* searchRow = new QHBoxLayout;
  FSearch = new uikit::TDBSearchEdit;
  FSearch->SetDataSource(&find.Source());
  FCombo = new QComboBox;
  // The items follow OrderNames, so an item's index is the number that ComboIndex and
  // IndexOrderComboChange work with.
  for (const std::u16string& name : TFindPerson::OrderNames())
    FCombo->addItem(QString::fromStdU16String(name));
  searchRow->addWidget(FSearch, 1);
  searchRow->addWidget(FCombo);
  column->addLayout(searchRow);
  FGrid = new uikit::TDBGrid;
  FSearch->SetGrid(FGrid);
  FGrid->installEventFilter(this);
  column->addWidget(FGrid);
  auto* buttons = new QHBoxLayout;
  auto* display = new QPushButton(QStringLiteral("Display name"));
  auto* help = new QPushButton(QStringLiteral("Help"));
  auto* cancel = new QPushButton(QStringLiteral("Cancel"));
  display->setDefault(true);
  for (QPushButton* button : {display, help, cancel}) buttons->addWidget(button);
  column->addLayout(buttons);
  connect(display, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(help, &QPushButton::clicked, this, [this] {
    if (OnHelp) OnHelp();
  });
  connect(FGrid, &QAbstractItemView::doubleClicked, this, &QDialog::accept);

  // FormCreate: the preference's order.
  FFind.FormCreate();
  // Selected before currentIndexChanged is connected below, so this first choice does not run the
  // change handler.
  FCombo->setCurrentIndex(FFind.ComboIndex());
  SetFields();
  // The order and the columns first: the grid reads the records once.
  FGrid->SetDataSource(&find.Source());
  connect(FCombo, &QComboBox::currentIndexChanged, this, [this](int index) {
    // The order and the columns change together: the grid reads the
    // records once.
    FGrid->Model().RebuildOnceAfter([&] {
      // The order goes first, because SetFields reads the columns the controller then reports.
      FFind.IndexOrderComboChange(index);
      SetFields();
    });
    FSearch->setFocus();
  });
  resize(480, 420);
}

void TFindPersonForm::SetFields() {
  std::vector<uikit::TGridColumn> columns;
  for (const TFindPerson::TColumn& c : FFind.Columns()) columns.push_back({c.Field, c.Field, c.Width});
  FGrid->SetColumns(columns);
}

void TFindPersonForm::showEvent(QShowEvent* event) {
  FFind.FormActivate();
  FSearch->clear();
  FSearch->setFocus();
  QDialog::showEvent(event);
}

// Both accept and reject end here, so FormClose runs for either result. After an accept the search
// text stays until the next show clears it.
void TFindPersonForm::done(int result) {
  FFind.FormClose();
  if (result != QDialog::Accepted) FSearch->clear();
  QDialog::done(result);
}

bool TFindPersonForm::eventFilter(QObject* watched, QEvent* event) {
  // Enter released in the grid chooses its row.
  if (watched == FGrid && uikit::TDBGrid::IsEnterRelease(event)) {
    accept();
    // True ends the event here, so the grid does not handle the same key release as well.
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace cvl::app
