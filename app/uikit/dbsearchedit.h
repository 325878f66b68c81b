// The incremental search edit: every change the user types moves the
// dataset to the nearest key (FindNearest with the text as the value of the
// current index's first key field). The keys that move in a list (Escape,
// Page Up, Page Down, Up, Down, and Home and End with Shift or Ctrl) go to
// the grid beside it, and the edit keeps the focus with the caret at the end
// of its text.
#pragma once

#include <QLineEdit>
#include <QPointer>

#include <memory>

#include "components/framework/dblinks.h"

namespace cvl::uikit {

class TDBSearchEdit : public QLineEdit {
 public:
  explicit TDBSearchEdit(QWidget* parent = nullptr);
  ~TDBSearchEdit() override;

  void SetDataSource(db::TDataSource* source);
  /// The list that receives the moving keys.
  void SetGrid(QWidget* grid) { FGrid = grid; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Search();

  std::unique_ptr<db::TDataLink> FLink;
  QPointer<QWidget> FGrid;
};

/// Whether the key event goes from a search edit to its grid.
bool IsGridKey(int key, Qt::KeyboardModifiers modifiers);

}  // namespace cvl::uikit
