// The login dialog "QVD Login": a user name and a hidden password of at most
// 30 characters each, "Login" (the default button) and "Cancel". Each
// showing starts with both edits empty and the user name focused; after a
// failed try the top label asks again in red.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;

namespace cvl::app {

class TQVDLoginForm : public QDialog {
 public:
  explicit TQVDLoginForm(QWidget* parent = nullptr);

  /// Empties the edits and focuses the user name; Failed chooses the label.
  void Prepare(bool failed);
  QLineEdit* UserNameEdit() const { return FUserName; }
  QLineEdit* PasswordEdit() const { return FPassword; }
  QLabel* TopLabel() const { return FTopLabel; }

 private:
  QLabel* FTopLabel;
  QLineEdit* FUserName;
  QLineEdit* FPassword;
};

}  // namespace cvl::app
