// Scripted services for tests: every message and dialog is recorded exactly
// as asked, and answered from a script the test fills beforehand. A question
// or dialog without a scripted answer throws std::logic_error, so a test that
// meets an unexpected dialog fails instead of waiting for a person.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "app/uikit/services.h"

namespace cvl::uikit {

/// Records messages; answers confirmations from Answers.
class TScriptedMessageService : public TMessageService {
 public:
  struct TMessage {
    TMessageKind Kind = TMessageKind::Plain;
    std::u16string Text;
    bool Confirmation = false;  ///< asked with Yes and No
    bool operator==(const TMessage&) const = default;
  };

  void Show(TMessageKind kind, const std::u16string& text) override;
  bool Confirm(const std::u16string& text) override;

  /// The answers of the next confirmations, in order (true: Yes).
  std::deque<bool> Answers;
  /// Every message and question, in order.
  std::vector<TMessage> Messages;
};

/// Records dialogs; answers them from Files and Folders.
class TScriptedFileDialogService : public TFileDialogService {
 public:
  std::optional<std::u16string> OpenFile(const TOpenDialogOptions& options) override;
  std::optional<std::u16string> ChooseFolder(const std::u16string& title,
                                             const std::u16string& startDir) override;

  /// The answers of the next open dialogs (nothing: cancelled).
  std::deque<std::optional<std::u16string>> Files;
  /// The answers of the next folder choices (nothing: cancelled).
  std::deque<std::optional<std::u16string>> Folders;
  /// The open dialogs asked, in order.
  std::vector<TOpenDialogOptions> OpenDialogs;
  /// The folder choices asked: title and start folder.
  std::vector<std::pair<std::u16string, std::u16string>> FolderDialogs;
};

/// Records the addresses handed to the browser.
class TScriptedDesktopService : public TDesktopService {
 public:
  bool OpenUrl(const std::u16string& url) override;
  std::vector<std::u16string> Urls;
};

/// Records whether the busy sign shows and how often it was shown.
class TScriptedBusyService : public TBusyService {
 public:
  void Begin() override {
    On = true;
    ++Begins;
  }
  void End() override { On = false; }

  bool On = false;
  int Begins = 0;
};

}  // namespace cvl::uikit
