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
  connect(this, &QLineEdit::textEdited, this, [this] { Search(); });
}

TDBSearchEdit::~TDBSearchEdit() = default;

void TDBSearchEdit::SetDataSource(db::TDataSource* source) {
  FLink->SetDataSource(source);
}

void TDBSearchEdit::Search() {
  db::TDataSet* dataSet = FLink->Active() ? FLink->DataSet() : nullptr;
  if (dataSet == nullptr) return;
  const std::u16string key = text().toStdU16String();
  Guarded([&] { dataSet->FindNearest({db::TVariant(key)}); });
}

void TDBSearchEdit::keyPressEvent(QKeyEvent* event) {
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

}  // namespace cvl::uikit
