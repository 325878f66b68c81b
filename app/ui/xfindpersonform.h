// "Lookup Person in eKorvane Data": the imported people in "xLastName
// Order" with an incremental search; "Call name" (also a double click)
// hands back the current person's xIndiv ID Num, "Close" leaves the id the
// caller set.
#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>

namespace cvl::db {
class TDataSource;
}
namespace cvl::uikit {
class TDBGrid;
class TDBSearchEdit;
}  // namespace cvl::uikit

namespace cvl::app {

class TxFindPersonForm : public QDialog {
 public:
  /// Source: the caller's open table of xIndividuals; Start: the id handed
  /// back unless a person is called.
  TxFindPersonForm(db::TDataSource* source, int32_t start, QWidget* parent = nullptr);

  int32_t ChosenId() const noexcept { return FChosen; }
  /// "Help".
  std::function<void()> OnHelp;
  uikit::TDBGrid* Grid() const { return FGrid; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void CallName();

  db::TDataSource* FSource;
  int32_t FChosen;
  uikit::TDBGrid* FGrid;
  uikit::TDBSearchEdit* FSearch;
};

}  // namespace cvl::app
