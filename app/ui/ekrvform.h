// The main window: its buttons in their groups, the load and match status
// labels, and the status bar with the file label and the name-count label.
// It shows what it is told and hands each button's click to its handler.
// The window keeps the size of its contents; a file description too long
// for the status bar is cut with an ellipsis (the whole text is the label's
// tooltip), while the counts are always shown whole. While a long command
// runs, its buttons but "Close" are disabled, and a close asks first.
#pragma once

#include <QMainWindow>

#include <functional>
#include <map>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;

namespace cvl::uikit {
class TElidedLabel;
}  // namespace cvl::uikit

namespace cvl::app {

struct TStatusTexts;

class TeKrvForm : public QMainWindow {
 public:
  explicit TeKrvForm(QWidget* parent = nullptr);

  /// The button with this text (as the window shows it); null when none.
  QPushButton* Button(const std::u16string& text) const;
  /// Connects a button's click (by its text) to Handler.
  void OnClick(const std::u16string& text, std::function<void()> handler);
  /// Shows the texts of the labels and the status bar.
  void ShowTexts(const TStatusTexts& texts);

  QLabel* LoadStatusLabel() const { return FLoadStatus; }
  QLabel* MatchStatusLabel() const { return FMatchStatus; }
  uikit::TElidedLabel* FileLabel() const { return FFileLabel; }
  QLabel* NameCountLabel() const { return FNameCount; }
  /// Shows the progress of a long command (0 to 100; hidden again at 100)
  /// and lets the window paint it.
  void ShowProgress(int percent);
  QProgressBar* ProgressBar() const { return FProgress; }

  /// Enables or disables every command's button but "Close".
  void SetCommandsEnabled(bool enabled);

  /// Asked before the window closes (by its close button or the desktop);
  /// false keeps it open.
  std::function<bool()> OnFormCloseQuery;
  /// Told when the window closes (by its close button or the desktop).
  std::function<void()> OnFormClose;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  std::map<std::u16string, QPushButton*> FButtons;
  QLabel* FLoadStatus;
  QLabel* FMatchStatus;
  uikit::TElidedLabel* FFileLabel;
  QLabel* FNameCount;
  QProgressBar* FProgress;
};

}  // namespace cvl::app
