// The progress window of the creation of new families.
#include "app/ui/ekrvcreatenewforqvdform.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>

#include "app/core/qvdnewfamilies.h"
#include "foundation/cvlguard.h"

namespace cvl::app {

TeKrvCreateNewForQVDForm::TeKrvCreateNewForQVDForm(TeKrvCreateNewForQVD& create, QWidget* parent)
    : QDialog(parent), FCreate(create) {
  setWindowTitle(QStringLiteral("Create new QVD families from eKorvane data"));
  auto* column = new QVBoxLayout(this);
  FLabel = new QLabel(QStringLiteral("Copying families from eKorvane to QVD..."));
  FProgBar = new QProgressBar;
  FProgBar->setOrientation(Qt::Horizontal);
  FProgBar->setRange(0, 0);
  FProgBar->setValue(0);
  column->addWidget(FLabel);
  column->addWidget(FProgBar);
  setMinimumWidth(400);
  FCreate.OnProgress = [this] { ShowProgress(); };
}

TeKrvCreateNewForQVDForm::~TeKrvCreateNewForQVDForm() {
  FCreate.OnProgress = nullptr;
}

void TeKrvCreateNewForQVDForm::ShowProgress() {
  const TCreationProgress& progress = FCreate.ProgBar();
  // An empty range would make the bar a busy indicator.
  FProgBar->setRange(progress.Min, std::max(progress.Max, progress.Min + 1));
  FProgBar->setValue(progress.Position);
  QCoreApplication::processEvents();
}

void TeKrvCreateNewForQVDForm::Execute() {
  show();
  QCoreApplication::processEvents();
  TCVLScopeExit hide([this] { close(); });
  FCreate.Execute();
}

}  // namespace cvl::app
