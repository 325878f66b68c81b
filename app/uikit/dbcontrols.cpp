#include "app/uikit/dbcontrols.h"

#include <QKeyEvent>

#include <cmath>

#include "components/framework/dbdataset.h"

namespace cvl::uikit {

namespace {

QString ToQString(const std::u16string& text) {
  return QString::fromStdU16String(text);
}

bool IsTextType(db::TFieldType type) {
  using db::TFieldType;
  return type == TFieldType::ftString || type == TFieldType::ftFixedChar ||
         type == TFieldType::ftWideString || type == TFieldType::ftFixedWideChar ||
         type == TFieldType::ftMemo || type == TFieldType::ftWideMemo;
}

// The day 0 of a date-time.
const QDate kDayZero(1899, 12, 30);
// The date edit's least date stands for NULL.
const QDate kNullDate(100, 1, 1);

}  // namespace

QDate ToQDate(db::TDateTime value) {
  return kDayZero.addDays(static_cast<qint64>(std::trunc(value.Value)));
}

db::TDateTime FromQDate(const QDate& date) {
  return db::TDateTime{static_cast<double>(kDayZero.daysTo(date))};
}

// ---- Line edit ----

TDBEdit::TDBEdit(QWidget* parent) : QLineEdit(parent) {
  FLink.OnDataChange = [this] { ShowField(); };
  FLink.OnStateChange = [this] { ShowState(); };
  FLink.OnUpdateData = [this] {
    db::TField* field = FLink.Field();
    if (text().isEmpty() && !IsTextType(field->DataType()))
      field->Clear();
    else
      field->SetAsString(text().toStdU16String());
  };
  connect(this, &QLineEdit::textEdited, this, [this] { TextEdited(); });
  ShowState();
}

void TDBEdit::SetReadOnly(bool value) {
  FLink.SetReadOnly(value);
  ShowState();
}

void TDBEdit::SetMaxLength(int32_t value) {
  FMaxLength = value;
  ShowState();
}

void TDBEdit::ShowField() {
  FShowing = true;
  db::TField* field = FLink.Field();
  setText(field != nullptr ? ToQString(field->AsString()) : QString());
  FShowing = false;
  ShowState();
  // A value wider than the box shows its start (an e-mail address its
  // name), not its end where setText leaves the caret; while the user works
  // in the box the caret stays at the end.
  if (!hasFocus()) setCursorPosition(0);
}

void TDBEdit::ShowState() {
  db::TField* field = FLink.Field();
  QLineEdit::setReadOnly(!FLink.CanModify());
  int32_t limit = FMaxLength;
  if (limit <= 0 && field != nullptr && IsTextType(field->DataType()) && field->Size() > 0)
    limit = field->Size();
  // Setting the length sets the text anew, the caret at its end: only a
  // changed length is set.
  if (const int length = limit > 0 ? limit : 32767; length != maxLength()) setMaxLength(length);
}

void TDBEdit::TextEdited() {
  if (FShowing) return;
  if (!FLink.Editing()) {
    // Entering edit state may show the record anew: keep what was typed.
    const QString typed = text();
    const int cursor = cursorPosition();
    bool editing = false;
    Guarded([&] { editing = FLink.EditField(); });
    if (!editing) {
      ShowField();
      return;
    }
    if (text() != typed) {
      FShowing = true;
      setText(typed);
      setCursorPosition(cursor);
      FShowing = false;
    }
  }
  FLink.SetModified(true);
}

void TDBEdit::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && FLink.Modified()) {
    FLink.SetModified(false);
    ShowField();
    selectAll();
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void TDBEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  if (FLink.Modified() && !Guarded([this] { FLink.UpdateRecord(); })) selectAll();
}

// ---- Check box ----

TDBCheckBox::TDBCheckBox(QWidget* parent) : QCheckBox(parent) {
  FLink.OnDataChange = [this] { ShowField(); };
  FLink.OnStateChange = [this] { ShowField(); };
  connect(this, &QCheckBox::clicked, this, [this](bool checked) { Clicked(checked); });
}

void TDBCheckBox::ShowField() {
  db::TField* field = FLink.Field();
  bool checked = false;
  Guarded([&] { checked = field != nullptr && !field->IsNull() && field->AsBoolean(); });
  setChecked(checked);
}

void TDBCheckBox::Clicked(bool checked) {
  const bool written = Guarded([&] {
    if (!FLink.EditField()) return;
    // EditField answered true: the link has its field and its dataset.
    db::TField* field = FLink.Field();
    db::TDataSet* dataSet = FLink.DataSet();
    if (field == nullptr || dataSet == nullptr) return;
    field->SetAsBoolean(checked);
    dataSet->Post();
  });
  if (!written || !FLink.Editing()) ShowField();
}

// ---- Date edit ----

TDBDateEdit::TDBDateEdit(QWidget* parent) : QDateEdit(parent) {
  // The date as a field's text shows it, whatever the machine's settings.
  setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  setCalendarPopup(true);
  setMinimumDate(kNullDate);
  setSpecialValueText(QStringLiteral(" "));
  FLink.OnDataChange = [this] { ShowField(); };
  FLink.OnStateChange = [this] { ShowState(); };
  FLink.OnUpdateData = [this] {
    db::TField* field = FLink.Field();
    if (field == nullptr) return;
    if (IsNull())
      field->Clear();
    else
      field->SetAsDateTime(FromQDate(date()));
  };
  connect(this, &QDateEdit::dateChanged, this, [this] { DateEdited(); });
  ShowField();
}

bool TDBDateEdit::IsNull() const {
  return date() == kNullDate;
}

void TDBDateEdit::SetReadOnly(bool value) {
  FLink.SetReadOnly(value);
  ShowState();
}

void TDBDateEdit::ShowField() {
  FShowing = true;
  db::TField* field = FLink.Field();
  QDate shown = kNullDate;
  Guarded([&] {
    if (field != nullptr && !field->IsNull()) shown = ToQDate(field->AsDateTime());
  });
  setDate(shown < kNullDate ? kNullDate : shown);
  FShowing = false;
  ShowState();
}

void TDBDateEdit::ShowState() {
  QDateEdit::setReadOnly(!FLink.CanModify());
}

void TDBDateEdit::DateEdited() {
  if (FShowing) return;
  if (!FLink.Editing()) {
    const QDate chosen = date();
    bool editing = false;
    Guarded([&] { editing = FLink.EditField(); });
    if (!editing) {
      ShowField();
      return;
    }
    if (date() != chosen) {
      FShowing = true;
      setDate(chosen);
      FShowing = false;
    }
  }
  FLink.SetModified(true);
}

void TDBDateEdit::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && FLink.Modified()) {
    FLink.SetModified(false);
    ShowField();
    event->accept();
    return;
  }
  if (event->key() == Qt::Key_Delete && !isReadOnly()) {
    setDate(kNullDate);  // dateChanged: edits like a choice
    event->accept();
    return;
  }
  QDateEdit::keyPressEvent(event);
}

void TDBDateEdit::focusOutEvent(QFocusEvent* event) {
  QDateEdit::focusOutEvent(event);
  if (FLink.Modified()) Guarded([this] { FLink.UpdateRecord(); });
}

// ---- Label ----

TDBLabel::TDBLabel(QWidget* parent) : QLabel(parent) {
  // Field values are shown as they are, never as markup.
  setTextFormat(Qt::PlainText);
  FLink.OnDataChange = [this] {
    db::TField* field = FLink.Field();
    QString shown;
    Guarded([&] {
      if (field != nullptr) shown = ToQString(field->AsString());
    });
    setText(shown);
  };
}

}  // namespace cvl::uikit
