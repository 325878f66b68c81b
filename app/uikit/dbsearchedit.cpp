/*
 * Turns typing into a delayed lookup in a dataset and passes list keys on to a grid. Each edit
 * restarts a single-shot timer, and its running state is the only record that a search is waiting.
 * SearchNow uses up that state early, for keys as well as for focus loss. Search reads the text
 * when it runs, so several quick edits cost one lookup.
 */
#include "app/uikit/dbsearchedit.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include "app/uikit/fielddatalink.h"
#include "components/framework/dbdataset.h"

namespace cvl::uikit {

bool IsGridKey(int key, Qt::KeyboardModifiers modifiers) {
  switch (key) {
    case Qt::Key_Escape:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Up:
    case Qt::Key_Down:
      return true;
    case Qt::Key_Home:
    case Qt::Key_End:
      return (modifiers & (Qt::ShiftModifier | Qt::ControlModifier)) != 0;
    default:
      return false;
  }
}

TDBSearchEdit::TDBSearchEdit(QWidget* parent) : QLineEdit(parent), FLink(std::make_unique<db::TDataLink>()) {
  FPause.setSingleShot(true);
  FPause.setInterval(kSearchPause);
  connect(&FPause, &QTimer::timeout, this, [this] { Search(); });
  // Every typed change starts the pause anew.
  connect(this, &QLineEdit::textEdited, this, [this] { FPause.start(); });
}

TDBSearchEdit::~TDBSearchEdit() = default;

void TDBSearchEdit::SetDataSource(db::TDataSource* source) {
  FLink->SetDataSource(source);
}

void TDBSearchEdit::SearchNow() {
  // textEdited does not fire for setText, so text set by code never waits here. Searching without
  // a waiting edit could move the dataset off a row chosen since.
  if (!FPause.isActive()) return;
  FPause.stop();
  Search();
}

void TDBSearchEdit::Search() {
  // With an inactive link or no dataset the search is dropped; nothing repeats it until the next
  // edit.
  db::TDataSet* dataSet = FLink->Active() ? FLink->DataSet() : nullptr;
  if (dataSet == nullptr) return;
  const std::u16string key = text().toStdU16String();
  Guarded([&] { dataSet->FindNearest({db::TVariant(key)}); });
}

void TDBSearchEdit::keyPressEvent(QKeyEvent* event) {
  // The row a key acts on (a move in the grid, the dialog's default button)
  // is the one the typed text finds.
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter || IsGridKey(event->key(), event->modifiers())) SearchNow();
  // FGrid is a QPointer: once the grid is destroyed it reads null, and the moving keys fall back
  // to the line edit.
  if (FGrid == nullptr || !IsGridKey(event->key(), event->modifiers())) {
    QLineEdit::keyPressEvent(event);
    return;
  }
  QKeyEvent forwarded(event->type(), event->key(), event->modifiers(), event->text(), event->isAutoRepeat(),
                      static_cast<quint16>(event->count()));
  QCoreApplication::sendEvent(FGrid, &forwarded);
  setCursorPosition(static_cast<int>(text().size()));
  setFocus();
  event->accept();
}

void TDBSearchEdit::focusOutEvent(QFocusEvent* event) {
  SearchNow();
  QLineEdit::focusOutEvent(event);
}

}  // namespace cvl::uikit
