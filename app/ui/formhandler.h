// The dialogs' handlers run inside the dialog's event loop, where an error
// must not escape: RunHandler hands it to the dialog's error display. A
// dialog is shown modally through a TShowModal, which tests replace to work
// the dialog instead of waiting for a person.
#pragma once

#include <QDialog>

#include <functional>

#include "app/uikit/qtservices.h"

namespace cvl::app {

/// Runs Handler; an error it raises goes to OnError (raised further when
/// the dialog has none).
inline void RunHandler(const std::function<void()>& onError, const std::function<void()>& handler) {
  try {
    handler();
  } catch (...) {
    if (!onError) throw;
    onError();
  }
}

/// Shows a dialog modally; its result (QDialog::Accepted or Rejected).
using TShowModal = std::function<int(QDialog& dialog)>;

/// The desktop's way: the dialog's own event loop, the dialog on top of the
/// window that opened it.
inline int ExecModal(QDialog& dialog) {
  return uikit::ExecOnTop(dialog);
}

}  // namespace cvl::app
