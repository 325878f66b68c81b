// The main window's layout.
#include "app/ui/ekrvform.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include <vector>

#include "app/core/appstate.h"
#include "app/uikit/elidedlabel.h"

namespace cvl::app {

namespace {

// Lays out the main window and serves as a passive view: others push texts, progress and the
// enabled state in, and clicks and close requests go out through callbacks. The buttons are kept
// in a map under their visible text, and that text is the key by which OnClick, Button and
// SetCommandsEnabled find them. ShowProgress and ShowTexts process pending events, so other
// handlers can run before either returns.
QString ToQ(const std::u16string& text) {
  return QString::fromStdU16String(text);
}

}  // namespace

TeKrvForm::TeKrvForm(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(QStringLiteral("eKorvane Reconciliation Tools 2020"));
  auto* central = new QWidget(this);
  auto* column = new QVBoxLayout(central);
  // A default-made TStatusTexts supplies what the labels show until the first ShowTexts.
  const TStatusTexts texts;

  auto addButton = [this](QBoxLayout* layout, const char16_t* text) {
    auto* button = new QPushButton(ToQ(text));
    layout->addWidget(button);
    // Rewording a button here changes its key, so the OnClick calls that name it must change too;
    // otherwise they find no button and connect nothing.
    FButtons[text] = button;
  };
  // The layout is returned so that the import group can add its status labels and progress bar
  // below its buttons.
  auto addGroup = [&](const char16_t* title, std::vector<const char16_t*> buttons) {
    auto* group = new QGroupBox(ToQ(title));
    auto* layout = new QVBoxLayout(group);
    for (const char16_t* text : buttons) addButton(layout, text);
    column->addWidget(group);
    return layout;
  };

  QVBoxLayout* import =
      addGroup(u" Import eKorvane information ", {u"Load eKorvane files", u"Clear eKorvane info"});
  FLoadStatus = new QLabel(ToQ(texts.LoadStatusLabel));
  FMatchStatus = new QLabel(ToQ(texts.MatchStatusLabel));
  import->addWidget(FLoadStatus);
  import->addWidget(FMatchStatus);
  FProgress = new QProgressBar;
  FProgress->setRange(0, 100);
  import->addWidget(FProgress);
  addGroup(u" Reconcile tools ", {u"Confirm and manual reconciliation", u"Reconcile eKrv and QVD lists",
                                  u"Clear reconciliation fields", u"View eKorvane data in grid"});
  addGroup(u" Handling differences ", {u"Fix differences", u"Print changes for eKorvane",
                                       u"Clear eKorvane changes list", u"Copy eKorvane families into QVD"});
  auto* dataRow = new QHBoxLayout;
  addButton(dataRow, u"Backup data");
  addButton(dataRow, u"Restore data");
  addButton(dataRow, u"Open New QVD File");
  column->addLayout(dataRow);
  auto* bottom = new QHBoxLayout;
  addButton(bottom, u"Help");
  addButton(bottom, u"About");
  addButton(bottom, u"Close");
  column->addLayout(bottom);
  setCentralWidget(central);

  FFileLabel = new uikit::TElidedLabel(ToQ(texts.FileLabel));
  FNameCount = new QLabel(ToQ(texts.NameCountLabel));
  statusBar()->addWidget(FFileLabel, 1);
  statusBar()->addWidget(FNameCount);
  statusBar()->setSizeGripEnabled(false);
  // A fixed border: the window keeps the size of its contents.
  adjustSize();
  // Measured while the progress bar still counts as visible, so the fixed size has room for it; it
  // is hidden only afterwards.
  setFixedSize(sizeHint());
  // Its place is kept while it is hidden.
  QSizePolicy keep = FProgress->sizePolicy();
  // Without this, hiding the bar would let the layout close the gap and shift the rows around it
  // at each start and end of a command.
  keep.setRetainSizeWhenHidden(true);
  FProgress->setSizePolicy(keep);
  FProgress->hide();
}

void TeKrvForm::ShowProgress(int percent) {
  FProgress->setValue(percent);
  // At 99 the bar still shows; at 100 it disappears, so a command must report 100 at its end or
  // the bar stays.
  FProgress->setVisible(percent < 100);
  QCoreApplication::processEvents();
}

QPushButton* TeKrvForm::Button(const std::u16string& text) const {
  auto found = FButtons.find(text);
  return found == FButtons.end() ? nullptr : found->second;
}

// An unknown text is passed over silently. Connections add up: a second call for the same text
// makes one click run both handlers.
void TeKrvForm::OnClick(const std::u16string& text, std::function<void()> handler) {
  QPushButton* button = Button(text);
  if (button != nullptr)
    connect(button, &QPushButton::clicked, this, [handler = std::move(handler)] { handler(); });
}

void TeKrvForm::ShowTexts(const TStatusTexts& texts) {
  FLoadStatus->setText(ToQ(texts.LoadStatusLabel));
  FMatchStatus->setText(ToQ(texts.MatchStatusLabel));
  FMatchStatus->setVisible(texts.MatchStatusVisible);
  // The texts of a long command are painted as they come.
  QCoreApplication::processEvents();
  FFileLabel->SetText(ToQ(texts.FileLabel));
  FNameCount->setText(ToQ(texts.NameCountLabel));
}

// "Close" keeps whatever state it has, so the user can still ask to leave during a long command.
void TeKrvForm::SetCommandsEnabled(bool enabled) {
  for (const auto& [text, button] : FButtons)
    if (text != u"Close") button->setEnabled(enabled);
}

void TeKrvForm::closeEvent(QCloseEvent* event) {
  // An unset query counts as consent. A refusal returns before OnFormClose, so that callback hears
  // only of closes that go ahead.
  if (OnFormCloseQuery && !OnFormCloseQuery()) {
    event->ignore();
    return;
  }
  if (OnFormClose) OnFormClose();
  event->accept();
}

}  // namespace cvl::app
