// The about box's layout.
#include "app/ui/aboutform.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace cvl::app {

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("About"));
  auto* column = new QVBoxLayout(this);
  auto* title = new QLabel(QStringLiteral("eKorvane Reconciliation Tools 2020"));
  QFont font = title->font();
  font.setPointSize(font.pointSize() + 4);
  font.setBold(true);
  title->setFont(font);
  column->addWidget(title);
  column->addWidget(
      new QLabel(QStringLiteral("Loads the eKorvane export files, reconciles them with the QVD database\nand "
                                "prints the lists of changes.")));
  auto* ok = new QPushButton(QStringLiteral("OK"));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  column->addWidget(ok, 0, Qt::AlignRight);
}

}  // namespace cvl::app
