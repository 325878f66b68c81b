// "eKorvane Confirm and Manual Reconciliation": the imported person (left,
// read-only) beside the local person linked to it (right), a navigator
// over the imported people, and the buttons of the links by hand. The work
// is TeKrvConfirm's.
#pragma once

#include <QDialog>

#include <functional>

class QCheckBox;
class QPushButton;

namespace cvl::app {

class TeDM;
class TeKrvConfirm;

class TeKrvConfirmForm : public QDialog {
 public:
  TeKrvConfirmForm(TeDM& dm, TeKrvConfirm& confirm, QWidget* parent = nullptr);
  ~TeKrvConfirmForm() override;

  /// "Help".
  std::function<void()> OnHelp;
  /// Shows a handler's error (the handlers run inside the dialog).
  std::function<void()> OnError;

  QPushButton* BreakLinkButton() const { return FBreakLink; }
  QCheckBox* ShowNonRecNamesOnly() const { return FNonRecOnly; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  TeKrvConfirm& FConfirm;
  QPushButton* FBreakLink;
  QCheckBox* FNonRecOnly;
};

}  // namespace cvl::app
