// "Find a Person": the local people in one of four orders (the combo box,
// remembered in the preferences), an incremental search, and the grid;
// "Display name" (also a double click or Enter in the grid) chooses the
// current person, "Cancel" does not. The work is TFindPerson's.
#pragma once

#include <QDialog>

#include <functional>

class QComboBox;

namespace cvl::uikit {
class TDBGrid;
class TDBSearchEdit;
}  // namespace cvl::uikit

namespace cvl::app {

class TFindPerson;

class TFindPersonForm : public QDialog {
 public:
  /// Find: the controller, whose table the caller opens and closes.
  explicit TFindPersonForm(TFindPerson& find, QWidget* parent = nullptr);

  /// "Help".
  std::function<void()> OnHelp;

  uikit::TDBGrid* NamesList() const { return FGrid; }
  QComboBox* IndexOrderCombo() const { return FCombo; }
  uikit::TDBSearchEdit* SearchEdit() const { return FSearch; }

  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetFields();

  TFindPerson& FFind;
  uikit::TDBGrid* FGrid;
  uikit::TDBSearchEdit* FSearch;
  QComboBox* FCombo;
};

}  // namespace cvl::app
