// The database-choice dialog's layout.
#include "app/ui/startupaskform.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/uikit/dbgrid.h"
#include "app/uikit/dbsearchedit.h"

namespace cvl::app {

// Lets the user pick a database from a grid over the startup table, with a search edit that works
// on the same source and grid. The open button, a double click and Enter in the grid all end in
// accept, and the caller then uses the table's current row. Changing the default and help go to
// callbacks that the caller sets before showing the dialog.
TStartupAskForm::TStartupAskForm(db::TDataSource* source, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Open QVD File"));
  auto* column = new QVBoxLayout(this);
  FSearch = new uikit::TDBSearchEdit;
  FSearch->SetDataSource(source);
  auto* search = new QHBoxLayout;
  FSearchLabel = new QLabel(QStringLiteral("&Find a QVD file by its description:"));
  // The ampersand in the label makes F its shortcut key, and the buddy link sends the focus to the
  // search edit when it is used.
  FSearchLabel->setBuddy(FSearch);
  search->addWidget(FSearchLabel);
  search->addWidget(FSearch, 1);
  column->addLayout(search);
  FGrid = new uikit::TDBGrid;
  FGrid->SetColumns({{u"Description", u"QVD File Description", 260},
                     {u"ConnectionType", u"Connection", 90},
                     {u"RemoteAddress", u"Remote Address", 140},
                     {u"Default", u"Default", 60}});
  FGrid->SetDataSource(source);
  FSearch->SetGrid(FGrid);
  // Lets eventFilter below see the grid's events before the grid does.
  FGrid->installEventFilter(this);
  connect(FGrid, &QAbstractItemView::doubleClicked, this, &QDialog::accept);
  column->addWidget(FGrid);

  auto* buttons = new QHBoxLayout;
  auto* open = new QPushButton(QStringLiteral("Open Selected QVD File"));
  auto* cancel = new QPushButton(QStringLiteral("Cancel"));
  auto* makeDefault =
      new QPushButton(QStringLiteral("Set the selected QVD Data File as the default on startup"));
  auto* help = new QPushButton(QStringLiteral("Help"));
  open->setDefault(true);
  connect(open, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // Neither accept nor reject is called here, so the dialog stays open after the default is
  // changed.
  connect(makeDefault, &QPushButton::clicked, this, [this] {
    if (OnChangeDefault) OnChangeDefault();
  });
  connect(help, &QPushButton::clicked, this, [this] {
    if (OnHelp) OnHelp();
  });
  for (QPushButton* button : {open, cancel, makeDefault, help}) buttons->addWidget(button);
  column->addLayout(buttons);
  resize(620, 320);
}

// Kept apart from the constructor, so that a form shown more than once can start each time with an
// empty search.
void TStartupAskForm::Prepare() {
  FSearch->clear();
  FSearch->setFocus();
}

bool TStartupAskForm::eventFilter(QObject* watched, QEvent* event) {
  // Enter released in the grid chooses its row.
  if (watched == FGrid && uikit::TDBGrid::IsEnterRelease(event)) {
    accept();
    // True ends the handling of this event, so the grid does not get the key release as well.
    // Other events go on to QDialog.
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace cvl::app
