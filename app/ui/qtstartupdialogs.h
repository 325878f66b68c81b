// The start-up's dialogs as Qt windows: the database choice and the login,
// each shown modally on top of the window that opens it.
#pragma once

#include <functional>
#include <string>

#include "app/core/qvdloginprocedures.h"

class QWidget;

namespace cvl::app {

class TQtStartupDialogs : public TStartupDialogs {
 public:
  explicit TQtStartupDialogs(QWidget* parent = nullptr) : FParent(parent) {}

  TChoiceResult ChooseDatabase(TeDM& dm) override;
  bool Login(bool failed, std::u16string& userName, std::u16string& password) override;

  /// The choice dialog's default button and help button.
  std::function<void()> OnChangeDefault;
  std::function<void()> OnHelp;

 private:
  QWidget* FParent;
};

}  // namespace cvl::app
