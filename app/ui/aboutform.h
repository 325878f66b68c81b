// The about box.
#pragma once

#include <QDialog>

namespace cvl::app {

class TAboutForm : public QDialog {
 public:
  explicit TAboutForm(QWidget* parent = nullptr);
};

}  // namespace cvl::app
