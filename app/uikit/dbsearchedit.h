// The incremental search edit: what the user types moves the dataset to the
// nearest key (FindNearest with the text as the value of the current index's
// first key field). The search runs once the typing pauses (kSearchPause),
// so that the edit follows every key even where a search takes long (a grid
// of thousands of rows shows the found row anew); a key that leaves the
// text (a moving key, Enter, Return) and the loss of the focus run a waiting
// search at once, before they act. The keys that move in a list (Escape,
// Page Up, Page Down, Up, Down, and Home and End with Shift or Ctrl) go to
// the grid beside it, and the edit keeps the focus with the caret at the end
// of its text.
#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include <memory>

#include "components/framework/dblinks.h"

namespace cvl::uikit {

class TDBSearchEdit : public QLineEdit {
 public:
  /// The pause after the last typed change before the search runs, in
  /// milliseconds: longer than the time between the keys of a person typing.
  static constexpr int kSearchPause = 250;

  explicit TDBSearchEdit(QWidget* parent = nullptr);
  ~TDBSearchEdit() override;

  void SetDataSource(db::TDataSource* source);
  /// The list that receives the moving keys.
  void SetGrid(QWidget* grid) { FGrid = grid; }
  /// A typed change waits for its search.
  bool SearchPending() const { return FPause.isActive(); }
  /// Runs a waiting search now.
  void SearchNow();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void Search();

  std::unique_ptr<db::TDataLink> FLink;
  QPointer<QWidget> FGrid;
  QTimer FPause;
};

/// Whether the key event goes from a search edit to its grid.
bool IsGridKey(int key, Qt::KeyboardModifiers modifiers);

}  // namespace cvl::uikit
