// The grid view of the imported data.
#include "app/ui/incomingdatagridform.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/core/ekrvdatamodule.h"
#include "app/uikit/dbgrid.h"
#include "app/uikit/dbnavigator.h"
#include "app/uikit/dbsearchedit.h"
#include "components/cvlcomps.h"
#include "components/framework/dblinks.h"

namespace cvl::app {

namespace {

// Shows the imported families and the people of the current family in two linked grids over tables
// that the form owns. The constructor makes the tables, links people to families through the
// families' data source, attaches the controls and opens the tables last. Moving to another family
// changes the current record of that source, and the people table follows it.
std::unique_ptr<TCVLTable> ImportTable(const char16_t* name, const char16_t* index) {
  auto table = std::make_unique<TCVLTable>();
  NameMainTable(*table, name, index);
  return table;
}

}  // namespace

TIncomingDataGridForm::TIncomingDataGridForm(QWidget* parent)
    : QDialog(parent),
      FFamilies(ImportTable(u"xFamilyRecords", u"xFamilyName Order")),
      FPeople(ImportTable(u"xIndividuals", u"xFamilyUnitID Order")),
      FFamiliesSource(std::make_unique<db::TDataSource>()),
      FPeopleSource(std::make_unique<db::TDataSource>()) {
  setWindowTitle(QStringLiteral("Incoming eKorvane Data"));
  FFamiliesSource->SetDataSet(FFamilies.get());
  FPeopleSource->SetDataSet(FPeople.get());
  // With the current family's xFamilyUnitID at 12, the lower grid lists the people stored with 12.
  FPeople->SetMasterFields(u"xFamilyUnitID");
  FPeople->SetMasterSource(FFamiliesSource.get());

  auto* column = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(QStringLiteral("Search families:")));
  FSearch = new uikit::TDBSearchEdit;
  FSearch->SetDataSource(FFamiliesSource.get());
  top->addWidget(FSearch, 1);
  auto* help = new QPushButton(QStringLiteral("Help"));
  top->addWidget(help);
  column->addLayout(top);

  FFamiliesGrid = new uikit::TDBGrid;
  FFamiliesGrid->SetDataSource(FFamiliesSource.get());
  FSearch->SetGrid(FFamiliesGrid);
  auto* familiesNavigator = new uikit::TDBNavigator;
  familiesNavigator->SetDataSource(FFamiliesSource.get());
  column->addWidget(FFamiliesGrid, 1);
  column->addWidget(familiesNavigator);
  FPeopleGrid = new uikit::TDBGrid;
  FPeopleGrid->SetDataSource(FPeopleSource.get());
  FPeopleGrid->SetEditable(true);
  auto* peopleNavigator = new uikit::TDBNavigator;
  peopleNavigator->SetDataSource(FPeopleSource.get());
  column->addWidget(FPeopleGrid, 1);
  column->addWidget(peopleNavigator);
  connect(help, &QPushButton::clicked, this, [this] {
    // Tested at the click and not at connect time, because a caller can set OnHelp only once the
    // form exists.
    if (OnHelp) OnHelp();
  });

  // The master opens first, so the people table finds a current family to follow.
  FFamilies->Open();
  FPeople->Open();
  resize(900, 600);
}

TIncomingDataGridForm::~TIncomingDataGridForm() {
  // The controls go before the tables they show.
  qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
  // QWidget's own destructor would delete the controls only after the members were gone, hence the
  // deletion above. The detail table closes before its master, and the sources are freed before
  // the tables they point to.
  FPeople->Close();
  FFamilies->Close();
  FPeopleSource.reset();
  FFamiliesSource.reset();
  FPeople.reset();
  FFamilies.reset();
}

void TIncomingDataGridForm::showEvent(QShowEvent* event) {
  FSearch->setFocus();
  QDialog::showEvent(event);
}

}  // namespace cvl::app
