// "eKorvane Fix Differences": the imported person with its family (left,
// read-only) beside the local person linked to it with its family (right,
// editable while shown), one move button "->" per field between them, the
// rows of both sides level and one date format on both; navigators over
// the imported people, the local people and the local family, and the check
// box that marks the imported person for the changes report. Page Down and
// Page Up move to the next and the previous imported person, as the imported
// people's navigator does. The work is TeKrvFixDifferences'.
#pragma once

#include <QDialog>

#include <array>
#include <functional>

#include "app/core/qvdfixdiffs.h"

class QLabel;
class QPushButton;
class QScrollArea;

namespace cvl::uikit {
class TDBCheckBox;
class TDBNavigator;
}  // namespace cvl::uikit

namespace cvl::app {

class TeDM;

class TeKrvFixDifferencesForm : public QDialog {
 public:
  /// Runs Fix's FormCreate; the caller runs its FormClose after the dialog.
  TeKrvFixDifferencesForm(TeDM& dm, TeKrvFixDifferences& fix, QWidget* parent = nullptr);
  ~TeKrvFixDifferencesForm() override;

  /// "Help".
  std::function<void()> OnHelp;
  /// Shows a handler's error (the handlers run inside the dialog).
  std::function<void()> OnError;

  QPushButton* MoveButton(TMoveButton button) const { return FMoves[static_cast<size_t>(button)]; }
  /// The imported field's control and the local field's control of a row.
  QWidget* ImportedControl(TMoveButton button) const { return FImported[static_cast<size_t>(button)]; }
  QWidget* LocalControl(TMoveButton button) const { return FLocal[static_cast<size_t>(button)]; }
  QPushButton* FindPersonButton() const { return FFindPerson; }
  /// The row's label on the imported side (marked where the values differ).
  QLabel* RowLabel(TMoveButton button) const { return FLeftLabels[static_cast<size_t>(button)]; }
  /// The scroll area of the rows.
  QScrollArea* Rows() const { return FRows; }
  QPushButton* HelpButton() const { return FHelp; }
  uikit::TDBCheckBox* ListedCheckBox() const { return FListed; }
  /// The navigator over the imported people.
  uikit::TDBNavigator* PeopleNavigator() const { return FPeople; }

  void setVisible(bool visible) override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  /// The move buttons' state, and the local controls read-only and
  /// disabled where no linked row is shown.
  void ShowMoveButtons();

  TeKrvFixDifferences& FFix;
  std::array<QPushButton*, kMoveButtonCount> FMoves{};
  std::array<QWidget*, kMoveButtonCount> FImported{};
  std::array<QWidget*, kMoveButtonCount> FLocal{};
  std::array<QLabel*, kMoveButtonCount> FLeftLabels{};
  std::array<QLabel*, kMoveButtonCount> FRightLabels{};
  QScrollArea* FRows = nullptr;
  QPushButton* FFindPerson;
  QPushButton* FHelp;
  uikit::TDBCheckBox* FListed;
  uikit::TDBNavigator* FPeople;
  bool FSized = false;  // given its first size
};

}  // namespace cvl::app
