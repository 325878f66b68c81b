// The confirm dialog's layout.
#include "app/ui/ekrvconfirmform.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/core/ekrvdatamodule.h"
#include "app/core/qvdconfirm.h"
#include "app/ui/formhandler.h"
#include "app/uikit/dbcontrols.h"
#include "app/uikit/dbnavigator.h"

namespace cvl::app {

namespace {

struct TRowFields {
  const char16_t* Label;
  const char16_t* Imported;
  bool ImportedFamily;
  const char16_t* Local;
  bool LocalFamily;
};

constexpr TRowFields kRows[] = {
    {u"Last Name", u"xLastName", false, u"Last Name", false},
    {u"First Name", u"xFirstName", false, u"First Name", false},
    {u"Middle Name", u"xMiddleName", false, u"Middle Name", false},
    {u"Title", u"xSalutation", false, u"Title", false},
    {u"Date of Birth", u"xBirthDate", false, u"Birth", false},
    {u"Address", u"xDefaultAddress", true, u"resAddress1", true},
    {u"City", u"xDefaultCity", true, u"resCity", true},
    {u"State", u"xDefaultState", true, u"resState", true},
    {u"Zip", u"xDefaultZip", true, u"resZip", true},
    {u"Home Phone", u"xHomePhone", true, u"Home Phone", true},
};

QString ToQ(const char16_t* text) {
  return QString::fromUtf16(text);
}

}  // namespace

TeKrvConfirmForm::TeKrvConfirmForm(TeDM& dm, TeKrvConfirm& confirm, QWidget* parent)
    : QDialog(parent), FConfirm(confirm) {
  setWindowTitle(QStringLiteral("eKorvane Confirm and Manual Reconciliation"));
  auto* column = new QVBoxLayout(this);
  auto* sides = new QHBoxLayout;
  auto* left = new QGroupBox(QStringLiteral("eKorvane names/fields"));
  auto* right = new QGroupBox(QStringLiteral("QVD names/fields"));
  auto* leftGrid = new QGridLayout(left);
  auto* rightGrid = new QGridLayout(right);
  int row = 0;
  for (const TRowFields& fields : kRows) {
    auto* imported = new uikit::TDBLabel;
    imported->SetDataSource(fields.ImportedFamily ? &dm.dsxFamilyInfo() : &dm.dsxIndivInfo());
    imported->SetDataField(fields.Imported);
    imported->setMinimumWidth(180);
    auto* local = new uikit::TDBLabel;
    local->SetDataSource(fields.LocalFamily ? &dm.dsFamily() : &dm.dsIndivInfo());
    local->SetDataField(fields.Local);
    local->setMinimumWidth(180);
    leftGrid->addWidget(new QLabel(ToQ(fields.Label)), row, 0);
    leftGrid->addWidget(imported, row, 1);
    rightGrid->addWidget(new QLabel(ToQ(fields.Label)), row, 0);
    rightGrid->addWidget(local, row, 1);
    ++row;
  }
  sides->addWidget(left);
  sides->addWidget(right);
  column->addLayout(sides);

  auto* navigator = new uikit::TDBNavigator;
  navigator->SetDataSource(&dm.dsxIndivInfo());
  column->addWidget(navigator);

  auto* buttons = new QHBoxLayout;
  auto* findQVD = new QPushButton(QStringLiteral("Find person in QVD file"));
  auto* findeKrv = new QPushButton(QStringLiteral("Find person in eKorvane file"));
  FBreakLink = new QPushButton(QStringLiteral("Break Link"));
  auto* print = new QPushButton(QStringLiteral("Print"));
  print->setToolTip(QStringLiteral("Print list of non-reconciled names"));
  auto* help = new QPushButton(QStringLiteral("Help"));
  auto* close = new QPushButton(QStringLiteral("Close"));
  FNonRecOnly = new QCheckBox(QStringLiteral("Show only non-reconciled names"));
  for (QWidget* widget :
       std::initializer_list<QWidget*>{findQVD, findeKrv, FBreakLink, FNonRecOnly, print, help, close})
    buttons->addWidget(widget);
  column->addLayout(buttons);

  connect(findQVD, &QPushButton::clicked, this,
          [this] { RunHandler(OnError, [this] { FConfirm.FindQVDPersonButtonClick(); }); });
  connect(findeKrv, &QPushButton::clicked, this,
          [this] { RunHandler(OnError, [this] { FConfirm.FindeKrvPersonButtonClick(); }); });
  connect(FBreakLink, &QPushButton::clicked, this,
          [this] { RunHandler(OnError, [this] { FConfirm.BreakLinkButtonClick(); }); });
  connect(FNonRecOnly, &QCheckBox::toggled, this, [this](bool checked) {
    RunHandler(OnError, [this, checked] { FConfirm.ShowNonRecNamesOnlyChange(checked); });
  });
  connect(print, &QPushButton::clicked, this,
          [this] { RunHandler(OnError, [this] { FConfirm.PrintListButtonClick(); }); });
  connect(help, &QPushButton::clicked, this, [this] {
    if (OnHelp) OnHelp();
  });
  connect(close, &QPushButton::clicked, this, &QDialog::accept);

  FConfirm.OnBreakLinkChanged = [this] { FBreakLink->setEnabled(FConfirm.BreakLinkEnabled()); };
  FConfirm.FormCreate();
  FBreakLink->setEnabled(FConfirm.BreakLinkEnabled());
}

TeKrvConfirmForm::~TeKrvConfirmForm() {
  FConfirm.OnBreakLinkChanged = nullptr;
}

void TeKrvConfirmForm::showEvent(QShowEvent* event) {
  RunHandler(OnError, [this] { FConfirm.FormShow(); });
  QDialog::showEvent(event);
}

}  // namespace cvl::app
