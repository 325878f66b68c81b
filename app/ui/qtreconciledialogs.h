// The confirm dialog's dialogs as Qt windows: the local find-person dialog
// over its own table, the import-side find-person dialog, and the print
// preview of a report. Each belongs to the window that opens it (the confirm
// or the fix-differences dialog), the given parent when no dialog is open.
#pragma once

#include <functional>

#include "app/core/qvdconfirm.h"

class QWidget;

namespace cvl::app {

class TFindPerson;

class TQtConfirmDialogs : public TConfirmDialogs {
 public:
  TQtConfirmDialogs(TFindPerson& find, QWidget* parent = nullptr) : FFind(find), FParent(parent) {}

  std::optional<int32_t> FindPerson() override;
  int32_t FindImportedPerson(TCVLTable& table, int32_t start) override;
  void ShowReport(const uikit::TReport& report) override;

  /// The two find-person dialogs' help buttons.
  std::function<void()> OnFindPersonHelp, OnxFindPersonHelp;

 private:
  TFindPerson& FFind;
  QWidget* FParent;
};

}  // namespace cvl::app
