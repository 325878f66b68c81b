// Controls bound to one field through a data link: a line edit, a check box,
// a date edit with a calendar popup and a NULL state, a label. They show the
// field of the dataset's active record and forward the user's changes; what
// the application does with the data stays in its controllers.
//
// The line edit shows a value wider than itself from its start (unless it
// has the focus).
// The line edit and the date edit put the dataset into edit state when the
// user starts a change (the source's AutoEdit) and write the change into the
// field before a post or when they lose the focus; Escape takes an unwritten
// change back. The check box writes at once: Edit, set, Post. Errors go to
// the application's exception handler (db::HandleApplicationException).
#pragma once

#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>

#include <cstdint>
#include <string>

#include "app/uikit/fielddatalink.h"
#include "components/framework/dbvariant.h"

namespace cvl::uikit {

class TDBEdit : public QLineEdit {
 public:
  explicit TDBEdit(QWidget* parent = nullptr);

  TFieldDataLink& DataLink() noexcept { return FLink; }
  void SetDataSource(db::TDataSource* source) { FLink.SetDataSource(source); }
  void SetDataField(const std::u16string& name) { FLink.SetFieldName(name); }
  /// A read-only edit shows the field and takes no change.
  void SetReadOnly(bool value);
  /// The most characters the user may type; 0 (the default): a text
  /// field's size.
  void SetMaxLength(int32_t value);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void ShowField();
  void ShowState();
  void TextEdited();

  TFieldDataLink FLink;
  int32_t FMaxLength = 0;
  bool FShowing = false;
};

class TDBCheckBox : public QCheckBox {
 public:
  explicit TDBCheckBox(QWidget* parent = nullptr);

  TFieldDataLink& DataLink() noexcept { return FLink; }
  void SetDataSource(db::TDataSource* source) { FLink.SetDataSource(source); }
  void SetDataField(const std::u16string& name) { FLink.SetFieldName(name); }
  void SetReadOnly(bool value) { FLink.SetReadOnly(value); }

 private:
  void ShowField();
  void Clicked(bool checked);

  TFieldDataLink FLink;
};

/// A date edit whose blank state is NULL: the field's NULL shows as an empty
/// box, and the Delete key makes the date NULL. The date shows as
/// "yyyy-mm-dd", as the field's text does (a grid or a line edit beside it).
class TDBDateEdit : public QDateEdit {
 public:
  explicit TDBDateEdit(QWidget* parent = nullptr);

  TFieldDataLink& DataLink() noexcept { return FLink; }
  void SetDataSource(db::TDataSource* source) { FLink.SetDataSource(source); }
  void SetDataField(const std::u16string& name) { FLink.SetFieldName(name); }
  void SetReadOnly(bool value);
  /// The box is blank: the date is NULL.
  bool IsNull() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void ShowField();
  void ShowState();
  void DateEdited();

  TFieldDataLink FLink;
  bool FShowing = false;
};

class TDBLabel : public QLabel {
 public:
  explicit TDBLabel(QWidget* parent = nullptr);

  TFieldDataLink& DataLink() noexcept { return FLink; }
  void SetDataSource(db::TDataSource* source) { FLink.SetDataSource(source); }
  void SetDataField(const std::u16string& name) { FLink.SetFieldName(name); }

 private:
  TFieldDataLink FLink;
};

/// A date-time's day as a calendar date, and back (the time of day is 0).
QDate ToQDate(db::TDateTime value);
db::TDateTime FromQDate(const QDate& date);

}  // namespace cvl::uikit
