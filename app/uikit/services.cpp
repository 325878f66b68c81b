/*
 * Converts application texts and filters into the forms Qt expects, and turns a caught exception
 * into an error message. ShowException maps the exception to one text and hands it unchanged to
 * the message service; InstallErrorDisplay registers it as the framework's handler with a captured
 * reference to that service.
 */
#include "app/uikit/services.h"

#include <vector>

#include "components/framework/dberrors.h"
#include "foundation/cvlutf.h"

namespace cvl::uikit {

std::u16string DisplayText(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r') {
      out += u'\n';
      // Skips the LF of a CR LF pair, so "a\r\nb\rc" becomes "a\nb\nc".
      if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

namespace {

// A filter's description without the pattern list it may show already
// ("Zip Files : (*.Zip)" gives "Zip Files"): the list is added once.
std::u16string_view FilterDescription(std::u16string_view description) {
  if (description.size() > 1 && description.back() == u')') {
    const size_t open = description.rfind(u'(');
    // A description that is only "(*.zip)" has its bracket at position 0 and is kept, since
    // cutting there would leave nothing.
    if (open != description.npos && open > 0) description = description.substr(0, open);
  }
  while (!description.empty() && (description.back() == u' ' || description.back() == u':'))
    description.remove_suffix(1);
  return description;
}

}  // namespace

std::u16string QtFilterText(std::u16string_view filter) {
  std::vector<std::u16string_view> parts;
  size_t start = 0;
  // The test is <= so that a trailing bar still yields its empty last part: "A|" gives "A" and "".
  while (start <= filter.size()) {
    const size_t bar = filter.find(u'|', start);
    parts.push_back(filter.substr(start, bar == filter.npos ? filter.npos : bar - start));
    if (bar == filter.npos) break;
    start = bar + 1;
  }
  std::u16string out;
  for (size_t i = 0; i < parts.size(); i += 2) {
    // A description without patterns is its own pattern.
    const std::u16string_view patterns = i + 1 < parts.size() ? parts[i + 1] : parts[i];
    if (parts[i].empty() && patterns.empty()) continue;
    if (!out.empty()) out += u";;";
    out += FilterDescription(parts[i]);
    out += u" (";
    for (const char16_t c : patterns) out += c == u';' ? u' ' : c;
    out += u')';
  }
  return out;
}

void ShowException(TMessageService& messages, std::exception_ptr error) {
  if (!error) return;
  std::u16string text;
  try {
    std::rethrow_exception(error);
  } catch (const db::EAbort&) {
    // The abort is caught first because a broader handler below, at the latest the catch-all,
    // would show a message for it.
    return;
  } catch (const Exception& e) {
    text = e.GetMessage();
  } catch (const std::exception& e) {
    text = UTF8ToUTF16(e.what());
  } catch (...) {
    text = u"An unknown error occurred";
  }
  messages.Show(TMessageKind::Error, text);
}

void InstallErrorDisplay(TMessageService& messages) {
  db::SetApplicationExceptionHandler(
      [&messages](std::exception_ptr error) { ShowException(messages, error); });
}

}  // namespace cvl::uikit
