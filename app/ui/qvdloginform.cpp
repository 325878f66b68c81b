// The login dialog's layout.
#include "app/ui/qvdloginform.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/core/appstate.h"

namespace cvl::app {

namespace {

// Lays out the login dialog and resets it for a new try. The constructor builds the controls and
// ends with Prepare, which sets the length limit, empties the edits and picks the label. The
// dialog does not check the login: it ends accepted or rejected, and its user reads the edits.
constexpr int kEditLength = 30;
constexpr char16_t kPrompt[] = u"QVD requires login for access. Enter a valid User Name/Password now:";

}  // namespace

TQVDLoginForm::TQVDLoginForm(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("QVD Login"));
  auto* column = new QVBoxLayout(this);
  FTopLabel = new QLabel(QString::fromUtf16(kPrompt));
  FTopLabel->setWordWrap(true);
  column->addWidget(FTopLabel);
  auto* form = new QFormLayout;
  FUserName = new QLineEdit;
  FPassword = new QLineEdit;
  FPassword->setEchoMode(QLineEdit::Password);
  form->addRow(QStringLiteral("User Name"), FUserName);
  form->addRow(QStringLiteral("Password"), FPassword);
  column->addLayout(form);
  auto* buttons = new QDialogButtonBox;
  // The roles tie the buttons to the box's accepted and rejected signals, which are connected
  // below.
  QPushButton* login = buttons->addButton(QStringLiteral("Login"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  login->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  column->addWidget(buttons);
  // Must come after the label and both edits are made, since Prepare uses all three.
  Prepare(false);
}

void TQVDLoginForm::Prepare(bool failed) {
  FUserName->setMaxLength(kEditLength);
  FPassword->setMaxLength(kEditLength);
  FUserName->clear();
  FPassword->clear();
  FUserName->setFocus();
  // Both branches set text and style, so a form prepared again with false after a failed try loses
  // the red.
  if (failed) {
    FTopLabel->setText(QString::fromUtf16(kInvalidLoginText));
    FTopLabel->setStyleSheet(QStringLiteral("color: red;"));
  } else {
    FTopLabel->setText(QString::fromUtf16(kPrompt));
    FTopLabel->setStyleSheet(QString());
  }
}

}  // namespace cvl::app
