// The services through which the application talks to the person at the
// desktop: message boxes, file and folder dialogs, the desktop's web
// browser, and the busy sign. Each is an interface with a Qt implementation (qtservices.h) and
// a scripted one for tests (scriptedservices.h).
//
// Texts are handed over exactly as the application writes them, a carriage
// return (#13) included: only the Qt side turns line ends into line breaks
// (DisplayText).
#pragma once

#include <exception>
#include <optional>
#include <string>

namespace cvl::uikit {

/// The kind of a message box, which chooses its icon and title.
enum class TMessageKind {
  Plain,        ///< a plain message with OK
  Information,  ///< an information message with OK
  Warning,      ///< a warning with OK
  Error         ///< an error with OK
};

/// Message boxes, each shown modally.
class TMessageService {
 public:
  virtual ~TMessageService() = default;
  /// Shows Text with an OK button.
  virtual void Show(TMessageKind kind, const std::u16string& text) = 0;
  /// Asks Text with the buttons Yes and No; true for Yes.
  virtual bool Confirm(const std::u16string& text) = 0;
};

/// What an open dialog starts with.
struct TOpenDialogOptions {
  std::u16string Title;
  std::u16string InitialDir;  ///< the folder shown first (empty: the last one)
  std::u16string
      FileName;  ///< the name shown first; a pattern ("*.csv") is used as the filter when Filter is empty
  std::u16string Filter;      ///< "description|patterns" pairs joined by "|", patterns joined by ";"
  std::u16string DefaultExt;  ///< appended to a typed name that has none
};

/// File and folder choices, each shown modally.
class TFileDialogService {
 public:
  virtual ~TFileDialogService() = default;
  /// Lets the user pick an existing file; nothing when the dialog is cancelled.
  virtual std::optional<std::u16string> OpenFile(const TOpenDialogOptions& options) = 0;
  /// Lets the user pick a folder starting at StartDir; nothing when cancelled.
  virtual std::optional<std::u16string> ChooseFolder(const std::u16string& title,
                                                     const std::u16string& startDir) = 0;
};

/// The desktop's own programs.
class TDesktopService {
 public:
  virtual ~TDesktopService() = default;
  /// Opens the web address Url in the desktop's browser; false when it
  /// could not be handed over.
  virtual bool OpenUrl(const std::u16string& url) = 0;
};

/// The sign that the program works and takes no input for a moment (the
/// wait cursor), as while a dialog reads its list before it shows. It shows
/// from Begin until End, or until a window shows that waits for the user,
/// whichever comes first; End without a sign shown does nothing.
class TBusyService {
 public:
  virtual ~TBusyService() = default;
  virtual void Begin() = 0;
  virtual void End() = 0;
};

/// The busy sign of Busy (none when null) while the scope lasts.
class TBusySign {
 public:
  explicit TBusySign(TBusyService* busy) : FBusy(busy) {
    if (FBusy != nullptr) FBusy->Begin();
  }
  ~TBusySign() {
    if (FBusy != nullptr) FBusy->End();
  }
  TBusySign(const TBusySign&) = delete;
  TBusySign& operator=(const TBusySign&) = delete;

 private:
  TBusyService* FBusy;
};

/// The default error display: shows the message of Error (an exception in
/// flight or caught) in an error box, exactly as raised; the silent abort
/// (db::EAbort) shows nothing.
void ShowException(TMessageService& messages, std::exception_ptr error);

/// Makes ShowException on Messages the framework's application exception
/// handler (db::SetApplicationExceptionHandler), where the errors that
/// controls and event handlers may not raise further go. Messages must
/// outlive the handler (until another one is installed).
void InstallErrorDisplay(TMessageService& messages);

/// Text as a box shows it: CR LF, a lone CR and LF each become one line
/// break ("\n").
std::u16string DisplayText(std::u16string_view text);

/// An open dialog's filter ("Zip Files : (*.Zip)|*.Zip") in the form Qt
/// takes ("Zip Files : (*.Zip) (*.Zip)", entries joined by ";;").
std::u16string QtFilterText(std::u16string_view filter);

}  // namespace cvl::uikit
