// The database-choice dialog: a grid over StartupInfo (description,
// connection, remote address, default), an incremental search on the
// description (labelled), "Open Selected QVD File" (also a double click or Enter in
// the grid), "Cancel", the button that makes the selected row the default
// one, and "Help".
#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;

namespace cvl::db {
class TDataSource;
}

namespace cvl::uikit {
class TDBGrid;
class TDBSearchEdit;
}  // namespace cvl::uikit

namespace cvl::app {

class TStartupAskForm : public QDialog {
 public:
  /// Source: the startup table's data source.
  explicit TStartupAskForm(db::TDataSource* source, QWidget* parent = nullptr);

  /// Empties and focuses the search edit (before each showing).
  void Prepare();
  /// "Set the selected QVD Data File as the default on startup".
  std::function<void()> OnChangeDefault;
  /// "Help".
  std::function<void()> OnHelp;

  uikit::TDBGrid* Grid() const { return FGrid; }
  uikit::TDBSearchEdit* SearchEdit() const { return FSearch; }
  /// The search edit's label (the edit is its buddy).
  QLabel* SearchLabel() const { return FSearchLabel; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  uikit::TDBGrid* FGrid;
  uikit::TDBSearchEdit* FSearch;
  QLabel* FSearchLabel;
};

}  // namespace cvl::app
