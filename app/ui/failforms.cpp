// The two warning forms of the backup and the restore.
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <initializer_list>

#include "app/ui/backupfailform.h"
#include "app/ui/restorefailform.h"

namespace cvl::app {

namespace {

// Lays out Texts as wrapped paragraphs (the first one bold) above an OK
// button that closes Form; the button.
QPushButton* LayOut(QDialog& form, std::initializer_list<const char16_t*> texts) {
  // Making the layout with the form as its parent installs it there, so the labels and the button
  // added below become children of the form and are deleted with it.
  auto* column = new QVBoxLayout(&form);
  bool first = true;
  for (const char16_t* text : texts) {
    auto* label = new QLabel(QString::fromUtf16(text));
    label->setWordWrap(true);
    // Only the first text takes this branch. The label's own font is copied, made bold and set
    // back, so its family and size stay as they were. Of the four texts of the backup form, the
    // first is bold and the other three stay plain.
    if (first) {
      QFont bold = label->font();
      bold.setBold(true);
      label->setFont(bold);
      first = false;
    }
    column->addWidget(label);
  }
  auto* ok = new QPushButton(QStringLiteral("OK"));
  ok->setDefault(true);
  column->addWidget(ok, 0, Qt::AlignRight);
  // The form is the receiver, so OK ends its event loop with Accepted; there is no other button to
  // choose.
  QObject::connect(ok, &QPushButton::clicked, &form, &QDialog::accept);
  form.setMinimumWidth(460);
  return ok;
}

}  // namespace

TBackupFailForm::TBackupFailForm(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Backup Warning!"));
  // Neighbouring literals without a comma between them join into one text, so the commas alone
  // decide the paragraphs: four here.
  FOK = LayOut(
      *this,
      {u"Warning! Cannot backup data!",
       u"You cannot backup your data at this time because another user is also connected to the QVD "
       u"right now. Only ONE USER can be working with a given QVD File at the time a backup is made.",
       u"This is because the program needs to be able to temporarily close all QVD data files in order "
       u"for them to be included in the backup. Since another user on your network is also using QVD, "
       u"the files cannot be closed and thus a complete backup can't be made.",
       u"Wait until you're the only one using QVD and then return here to make a backup."});
}

TRestoreFailForm::TRestoreFailForm(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Cannot Restore Data!"));
  // Two paragraphs: the first two literals are one text, and all of it is bold.
  FOK = LayOut(*this,
               {u"Cannot restore because another user on your network is also connected to QVD right now. "
                u"Only one user can be running QVD when a Restore is requested.",
                u"Try the restore again when there are no other users running QVD."});
}

}  // namespace cvl::app
