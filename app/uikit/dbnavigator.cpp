/*
 * Moves a dataset through a row of tool buttons and keeps them enabled to suit its position and
 * state. A click runs through BtnClick to the dataset; the data link reports changes back, and
 * UpdateButtons works out all the buttons anew from the dataset, so no position is stored here.
 */
#include "app/uikit/dbnavigator.h"

#include <QHBoxLayout>
#include <QToolButton>

#include "app/uikit/fielddatalink.h"
#include "components/framework/dbdataset.h"

namespace cvl::uikit {

// Changes of field values aren't listened for, since no button depends on them.
class TDBNavigator::TLink : public db::TDataLink {
 public:
  explicit TLink(TDBNavigator& navigator) : FNavigator(navigator) {}

 protected:
  void ActiveChanged() override { FNavigator.UpdateButtons(); }
  void DataSetChanged() override { FNavigator.UpdateButtons(); }
  void DataSetScrolled(int32_t /*distance*/) override { FNavigator.UpdateButtons(); }
  void EditingChanged() override { FNavigator.UpdateButtons(); }

 private:
  TDBNavigator& FNavigator;
};

TDBNavigator::TDBNavigator(QWidget* parent) : QWidget(parent), FLink(std::make_unique<TLink>(*this)) {
  // The order must match TNavigateBtn, because the index is cast to it: entry 2, ">", becomes
  // nbNext. The count must match the size of FButtons.
  static const struct {
    const char* Text;
    const char* Hint;
  } kButtons[] = {{"|<", "First record"},
                  {"<", "Prior record"},
                  {">", "Next record"},
                  {">|", "Last record"},
                  {"\u21BB", "Refresh data"}};
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (size_t i = 0; i < FButtons.size(); ++i) {
    auto* button = new QToolButton(this);
    button->setText(QString::fromUtf8(kButtons[i].Text));
    button->setToolTip(QString::fromUtf8(kButtons[i].Hint));
    const auto which = static_cast<TNavigateBtn>(i);
    connect(button, &QToolButton::clicked, this, [this, which] { BtnClick(which); });
    layout->addWidget(button);
    FButtons[i] = button;
  }
  UpdateButtons();
}

// Defaulted here, where TLink is complete, as the unique_ptr must delete it.
TDBNavigator::~TDBNavigator() = default;

void TDBNavigator::SetDataSource(db::TDataSource* source) {
  FLink->SetDataSource(source);
  UpdateButtons();
}

QAbstractButton* TDBNavigator::Button(TNavigateBtn button) const {
  return FButtons.at(static_cast<size_t>(button));
}

// Can be called without a click, so it checks for an open dataset itself instead of relying on
// disabled buttons.
void TDBNavigator::BtnClick(TNavigateBtn button) {
  db::TDataSet* dataSet = FLink->Active() ? FLink->DataSet() : nullptr;
  if (dataSet == nullptr) return;
  Guarded([&] {
    switch (button) {
      case TNavigateBtn::nbFirst:
        dataSet->First();
        break;
      case TNavigateBtn::nbPrior:
        dataSet->Prior();
        break;
      case TNavigateBtn::nbNext:
        dataSet->Next();
        break;
      case TNavigateBtn::nbLast:
        dataSet->Last();
        break;
      case TNavigateBtn::nbRefresh:
        dataSet->Refresh();
        break;
    }
  });
  // Also reached when the move failed, so the buttons show where the dataset really stands.
  UpdateButtons();
}

void TDBNavigator::UpdateButtons() {
  db::TDataSet* dataSet = FLink->Active() ? FLink->DataSet() : nullptr;
  const bool active = dataSet != nullptr;
  const bool editing = active && (dataSet->State() == db::TDataSetState::dsEdit ||
                                  dataSet->State() == db::TDataSetState::dsInsert);
  // No dataset or an empty one counts as being at both ends, which disables the four move buttons.
  // An open but empty dataset can still be refreshed.
  const bool atFirst = !active || dataSet->IsEmpty() || dataSet->Bof();
  const bool atLast = !active || dataSet->IsEmpty() || dataSet->Eof();
  Button(TNavigateBtn::nbFirst)->setEnabled(!atFirst);
  Button(TNavigateBtn::nbPrior)->setEnabled(!atFirst);
  Button(TNavigateBtn::nbNext)->setEnabled(!atLast);
  Button(TNavigateBtn::nbLast)->setEnabled(!atLast);
  // Refresh is held back during an edit or insert, while the record has changes that aren't
  // posted.
  Button(TNavigateBtn::nbRefresh)->setEnabled(active && !editing);
}

}  // namespace cvl::uikit
