// The fix-differences dialog's layout.
#include "app/ui/ekrvfixdifferencesform.h"

#include <QAbstractButton>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

#include "app/core/ekrvdatamodule.h"
#include "app/ui/formhandler.h"
#include "app/uikit/dbcontrols.h"
#include "app/uikit/dbnavigator.h"

namespace cvl::app {

namespace {

// The labels of the rows, in the move buttons' order.
constexpr const char16_t* kLabels[kMoveButtonCount] = {
    u"Last Name",      u"First Name", u"Middle",   u"Suffix",      u"Title", u"Gender",
    u"Marital Status", u"Occupation", u"Birth",    u"Anniversary", u"Cell",  u"E-Mail",
    u"Home Phone",     u"Address1",   u"Address2", u"City",        u"State", u"Zip"};

QString ToQ(const char16_t* text) {
  return QString::fromUtf16(text);
}

}  // namespace

TeKrvFixDifferencesForm::TeKrvFixDifferencesForm(TeDM& dm, TeKrvFixDifferences& fix, QWidget* parent)
    : QDialog(parent), FFix(fix) {
  setWindowTitle(QStringLiteral("eKorvane Fix Differences"));
  auto* column = new QVBoxLayout(this);
  auto* sides = new QHBoxLayout;
  auto* left = new QGroupBox(QStringLiteral("eKorvane names/fields"));
  auto* right = new QGroupBox(QStringLiteral("QVD names/fields"));
  auto* leftGrid = new QGridLayout(left);
  auto* rightGrid = new QGridLayout(right);
  for (int32_t row = 0; row < kMoveButtonCount; ++row) {
    const auto button = static_cast<TMoveButton>(row);
    const TMoveField& field = MoveFieldOf(button);
    auto* imported = new uikit::TDBEdit;
    imported->SetDataSource(field.Family ? &dm.dsxFamilyInfo() : &dm.dsxIndivInfo());
    imported->SetDataField(field.Imported);
    imported->SetReadOnly(true);
    imported->setMinimumWidth(180);
    QWidget* local;
    db::TDataSource* localSource = field.Family ? &dm.dsFamily() : &dm.dsIndivInfo();
    if (button == TMoveButton::Birth || button == TMoveButton::Anniversary) {
      auto* date = new uikit::TDBDateEdit;
      date->SetDataSource(localSource);
      date->SetDataField(field.Local);
      local = date;
    } else {
      auto* edit = new uikit::TDBEdit;
      edit->SetDataSource(localSource);
      edit->SetDataField(field.Local);
      local = edit;
    }
    local->setMinimumWidth(180);
    FImported[static_cast<size_t>(row)] = imported;
    FLocal[static_cast<size_t>(row)] = local;
    FLeftLabels[static_cast<size_t>(row)] = new QLabel(ToQ(kLabels[row]));
    FRightLabels[static_cast<size_t>(row)] = new QLabel(ToQ(kLabels[row]));
    leftGrid->addWidget(FLeftLabels[static_cast<size_t>(row)], row, 0);
    leftGrid->addWidget(imported, row, 1);
    rightGrid->addWidget(FRightLabels[static_cast<size_t>(row)], row, 0);
    rightGrid->addWidget(local, row, 1);

    auto* move = new QPushButton(QStringLiteral("->"));
    move->setFixedWidth(36);
    // Each move button at the end of its imported row, pointing to the local one.
    leftGrid->addWidget(move, row, 2);
    FMoves[static_cast<size_t>(row)] = move;
    connect(move, &QPushButton::clicked, this, [this, button] {
      RunHandler(OnError, [this, button] { FFix.MoveButtonClick(button); });
      ShowMoveButtons();
    });
  }
  // Every row of both sides is as tall as the tallest control of any row
  // (the move buttons), so that the two sides stay level to the last row;
  // what height is left over goes below the rows.
  int rowHeight = 0;
  for (int32_t row = 0; row < kMoveButtonCount; ++row)
    for (QWidget* control :
         {FImported[size_t(row)], FLocal[size_t(row)], static_cast<QWidget*>(FMoves[size_t(row)])})
      rowHeight = std::max(rowHeight, control->sizeHint().height());
  for (int32_t row = 0; row < kMoveButtonCount; ++row) {
    for (QWidget* control :
         {FImported[size_t(row)], FLocal[size_t(row)], static_cast<QWidget*>(FMoves[size_t(row)])})
      control->setFixedHeight(rowHeight);
    leftGrid->setRowMinimumHeight(row, rowHeight);
    rightGrid->setRowMinimumHeight(row, rowHeight);
  }
  rightGrid->setVerticalSpacing(leftGrid->verticalSpacing());
  leftGrid->setRowStretch(kMoveButtonCount, 1);
  rightGrid->setRowStretch(kMoveButtonCount, 1);
  sides->addWidget(left);
  sides->addWidget(right);
  // The rows scroll when the screen is lower than the dialog (a 1280 x 720
  // screen): the navigators and the buttons below them stay in view.
  auto* rows = new QWidget;
  rows->setLayout(sides);
  auto* scroll = new QScrollArea;
  scroll->setWidget(rows);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setMinimumWidth(rows->sizeHint().width() + scroll->verticalScrollBar()->sizeHint().width());
  scroll->setMinimumHeight(4 * rowHeight);
  FRows = scroll;
  column->addWidget(scroll, 1);

  auto* navigators = new QHBoxLayout;
  auto addNavigator = [navigators](const char16_t* title, db::TDataSource* source) {
    auto* group = new QGroupBox(ToQ(title));
    auto* layout = new QHBoxLayout(group);
    auto* navigator = new uikit::TDBNavigator;
    navigator->SetDataSource(source);
    layout->addWidget(navigator);
    navigators->addWidget(group);
    return navigator;
  };
  FPeople = addNavigator(u"eKorvane names", &dm.dsxIndivInfo());
  addNavigator(u"QVD names", &dm.dsIndivInfo());
  addNavigator(u"QVD family", &dm.dsFamily());
  column->addLayout(navigators);
  // Page Down and Page Up move to the next and the previous imported person
  // from any control of the dialog, as the navigator's buttons do (their
  // tips name the keys).
  const struct {
    uikit::TNavigateBtn Button;
    Qt::Key Key;
    const char* Name;
  } keys[] = {{uikit::TNavigateBtn::nbPrior, Qt::Key_PageUp, " (Page Up)"},
              {uikit::TNavigateBtn::nbNext, Qt::Key_PageDown, " (Page Down)"}};
  for (const auto& key : keys) {
    auto* shortcut = new QShortcut(QKeySequence(key.Key), this);
    connect(shortcut, &QShortcut::activated, this, [this, which = key.Button] { FPeople->BtnClick(which); });
    QAbstractButton* button = FPeople->Button(key.Button);
    button->setToolTip(button->toolTip() + QString::fromLatin1(key.Name));
  }

  auto* buttons = new QHBoxLayout;
  FListed = new uikit::TDBCheckBox;
  FListed->setText(QStringLiteral("Include name in list of eKrv changes"));
  FListed->SetDataSource(&dm.dsxIndivInfo());
  FListed->SetDataField(u"xListNameForeKrvChanges");
  FFindPerson = new QPushButton(QStringLiteral("Find person in eKorvane file"));
  FHelp = new QPushButton(QStringLiteral("Help"));
  auto* close = new QPushButton(QStringLiteral("Close"));
  buttons->addWidget(FListed);
  buttons->addStretch(1);
  buttons->addWidget(FFindPerson);
  buttons->addWidget(FHelp);
  buttons->addWidget(close);
  column->addLayout(buttons);

  connect(FFindPerson, &QPushButton::clicked, this,
          [this] { RunHandler(OnError, [this] { FFix.FindPersonButtonClick(); }); });
  connect(FHelp, &QPushButton::clicked, this, [this] {
    if (OnHelp) OnHelp();
  });
  connect(close, &QPushButton::clicked, this, &QDialog::accept);

  FFix.OnMoveButtonsChanged = [this] { ShowMoveButtons(); };
  FFix.FormCreate();
  ShowMoveButtons();
}

TeKrvFixDifferencesForm::~TeKrvFixDifferencesForm() {
  FFix.OnMoveButtonsChanged = nullptr;
}

void TeKrvFixDifferencesForm::ShowMoveButtons() {
  const bool person = FFix.LocalPersonEditable();
  const bool family = FFix.LocalFamilyEditable();
  for (int32_t row = 0; row < kMoveButtonCount; ++row) {
    const auto button = static_cast<TMoveButton>(row);
    FMoves[size_t(row)]->setEnabled(FFix.MoveButtonUsable(button));
    // The rows whose two values differ are marked on both sides.
    const bool differs = FFix.RowDiffers(button);
    for (QLabel* label : {FLeftLabels[size_t(row)], FRightLabels[size_t(row)]}) {
      QFont font = label->font();
      font.setBold(differs);
      label->setFont(font);
      label->setStyleSheet(differs ? QStringLiteral("color: #b00000") : QString());
      label->setToolTip(differs ? QStringLiteral("The two values differ") : QString());
    }
  }
  for (int32_t row = 0; row < kMoveButtonCount; ++row) {
    const bool readOnly = !(MoveFieldOf(static_cast<TMoveButton>(row)).Family ? family : person);
    if (auto* edit = dynamic_cast<uikit::TDBEdit*>(FLocal[size_t(row)]))
      edit->SetReadOnly(readOnly);
    else if (auto* date = dynamic_cast<uikit::TDBDateEdit*>(FLocal[size_t(row)]))
      date->SetReadOnly(readOnly);
    // Where no linked row is shown the control looks unusable and takes
    // neither the focus nor the caret.
    FLocal[size_t(row)]->setEnabled(!readOnly);
  }
}

void TeKrvFixDifferencesForm::setVisible(bool visible) {
  // Sized before its first show, so that it is placed at that size: as tall
  // as all its rows where the screen's free height allows, else as tall as
  // that height, and then the rows scroll. A size the user gave it stays.
  if (visible && !FSized) {
    FSized = true;
    if (const QScreen* screen = this->screen()) {
      constexpr int kTitleBar = 48;  // room for the window's frame and title
      const int free = screen->availableGeometry().height() - kTitleBar;
      const int whole =
          sizeHint().height() - FRows->sizeHint().height() + FRows->widget()->sizeHint().height();
      resize(sizeHint().width(), std::max(minimumSizeHint().height(), std::min(whole, free)));
    }
  }
  QDialog::setVisible(visible);
}

void TeKrvFixDifferencesForm::showEvent(QShowEvent* event) {
  RunHandler(OnError, [this] { FFix.FormShow(); });
  QDialog::showEvent(event);
}

}  // namespace cvl::app
