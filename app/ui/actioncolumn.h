// The body the backup and restore dialogs share: their action buttons one
// under the other, a status label below them that keeps its place while it
// is hidden, and Help and Close at the bottom right.
#pragma once

#include <functional>
#include <initializer_list>

class QDialog;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace cvl::app {

/// A button and the step its click runs.
struct TAction {
  QPushButton* Button;
  std::function<void()> Step;
};

/// What the dialog keeps of the column.
struct TActionColumn {
  QLabel* Label;
  QPushButton* Help;
};

/// Adds the column to Layout, Dialog's own. Each action's step runs through
/// RunHandler with the dialog's error display OnError (read at each click,
/// so the dialog may set it later; it must outlive the buttons); Close
/// rejects the dialog. Help is left to the dialog to connect.
TActionColumn AddActionColumn(QDialog& Dialog, QVBoxLayout& Layout, std::initializer_list<TAction> Actions,
                              const std::function<void()>& OnError);

}  // namespace cvl::app
