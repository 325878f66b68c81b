// The backup and restore dialogs' shared body.
#include "app/ui/actioncolumn.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/formhandler.h"

namespace cvl::app {

TActionColumn AddActionColumn(QDialog& Dialog, QVBoxLayout& Layout, std::initializer_list<TAction> Actions,
                              const std::function<void()>& OnError) {
  for (const TAction& action : Actions) {
    Layout.addWidget(action.Button);
    QObject::connect(action.Button, &QPushButton::clicked, &Dialog,
                     [&OnError, step = action.Step] { RunHandler(OnError, step); });
  }
  TActionColumn made{new QLabel, new QPushButton(QStringLiteral("Help"))};
  made.Label->setWordWrap(true);
  QSizePolicy keep = made.Label->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  made.Label->setSizePolicy(keep);
  Layout.addWidget(made.Label);
  auto* bottom = new QHBoxLayout;
  auto* close = new QPushButton(QStringLiteral("Close"));
  bottom->addStretch(1);
  bottom->addWidget(made.Help);
  bottom->addWidget(close);
  Layout.addLayout(bottom);
  QObject::connect(close, &QPushButton::clicked, &Dialog, &QDialog::reject);
  return made;
}

}  // namespace cvl::app
