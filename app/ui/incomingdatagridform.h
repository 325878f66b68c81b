// "Incoming eKorvane Data": the imported families (in "xFamilyName Order",
// searched by name) and, below, the members of the current family, each
// with a navigator; the members can be edited. The form opens its own two
// tables when it is made and closes them when it is freed.
#pragma once

#include <QDialog>

#include <functional>
#include <memory>

namespace cvl {
class TCVLTable;
namespace db {
class TDataSource;
}
}  // namespace cvl
namespace cvl::uikit {
class TDBGrid;
class TDBSearchEdit;
}  // namespace cvl::uikit

namespace cvl::app {

class TIncomingDataGridForm : public QDialog {
 public:
  explicit TIncomingDataGridForm(QWidget* parent = nullptr);
  ~TIncomingDataGridForm() override;

  /// "Help".
  std::function<void()> OnHelp;

  uikit::TDBGrid* FamiliesGrid() const { return FFamiliesGrid; }
  uikit::TDBGrid* PeopleGrid() const { return FPeopleGrid; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::unique_ptr<TCVLTable> FFamilies;
  std::unique_ptr<TCVLTable> FPeople;
  std::unique_ptr<db::TDataSource> FFamiliesSource;
  std::unique_ptr<db::TDataSource> FPeopleSource;
  uikit::TDBGrid* FFamiliesGrid;
  uikit::TDBGrid* FPeopleGrid;
  uikit::TDBSearchEdit* FSearch;
};

}  // namespace cvl::app
