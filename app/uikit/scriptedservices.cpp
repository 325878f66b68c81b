/*
 * Records each request in a public vector and, where a reply is needed, takes it from the front of
 * a deque that the test fills. The request is recorded before the deque is looked at, so a test
 * can still inspect the one that found no answer.
 */
#include "app/uikit/scriptedservices.h"

#include <stdexcept>
#include <utility>

#include "foundation/cvlutf.h"

namespace cvl::uikit {

void TScriptedMessageService::Show(TMessageKind kind, const std::u16string& text) {
  Messages.push_back({kind, text, false});
}

bool TScriptedMessageService::Confirm(const std::u16string& text) {
  Messages.push_back({TMessageKind::Plain, text, true});
  if (Answers.empty()) throw std::logic_error("no scripted answer for the question: " + UTF16ToUTF8(text));
  const bool answer = Answers.front();
  Answers.pop_front();
  return answer;
}

std::optional<std::u16string> TScriptedFileDialogService::OpenFile(const TOpenDialogOptions& options) {
  OpenDialogs.push_back(options);
  if (Files.empty())
    throw std::logic_error("no scripted answer for the open dialog: " + UTF16ToUTF8(options.Title));
  // The value is moved out before pop_front destroys its element. A scripted nullopt is returned
  // as a cancelled dialog and uses up its place like a file name does.
  std::optional<std::u16string> answer = std::move(Files.front());
  Files.pop_front();
  return answer;
}

std::optional<std::u16string> TScriptedFileDialogService::ChooseFolder(const std::u16string& title,
                                                                       const std::u16string& startDir) {
  FolderDialogs.emplace_back(title, startDir);
  if (Folders.empty())
    throw std::logic_error("no scripted answer for the folder choice: " + UTF16ToUTF8(title));
  std::optional<std::u16string> answer = std::move(Folders.front());
  Folders.pop_front();
  return answer;
}

bool TScriptedDesktopService::OpenUrl(const std::u16string& url) {
  Urls.push_back(url);
  return true;
}

}  // namespace cvl::uikit
