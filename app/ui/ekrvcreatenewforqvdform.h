// "Create new QVD families from eKorvane data": the window that shows the
// progress while TeKrvCreateNewForQVD copies the imported families without a
// local family into the local tables. Not modal: Execute shows it, runs the
// creation and closes it.
#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;

namespace cvl::app {

class TeKrvCreateNewForQVD;

class TeKrvCreateNewForQVDForm : public QDialog {
 public:
  explicit TeKrvCreateNewForQVDForm(TeKrvCreateNewForQVD& create, QWidget* parent = nullptr);
  ~TeKrvCreateNewForQVDForm() override;

  /// Shows the window, lets it paint, runs the creation and closes the
  /// window again (also when the creation fails; its error goes on).
  void Execute();

  QLabel* Label() const { return FLabel; }
  QProgressBar* ProgBar() const { return FProgBar; }

 private:
  void ShowProgress();

  TeKrvCreateNewForQVD& FCreate;
  QLabel* FLabel;
  QProgressBar* FProgBar;
};

}  // namespace cvl::app
