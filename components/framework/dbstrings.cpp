/*
 * Keeps an ordered list of lines and reports its changes through a single gate. Each mutator edits
 * the list first and then calls Changed, which either runs the handler at once or, inside an
 * update bracket, only notes that something happened. The outermost EndUpdate then delivers that
 * one pending notice.
 */
#include "components/framework/dbstrings.h"

#include "components/framework/dbconsts.h"
#include "components/framework/dberrors.h"
#include "foundation/cvlstring.h"

namespace cvl::db {

namespace {

size_t CheckedIndex(int32_t index, size_t count, bool endAllowed) {
  // The index is tested for a negative value before the casts to size_t, which would turn it into
  // a huge number. Insert allows index == count, which appends.
  if (index < 0 || static_cast<size_t>(index) > count || (!endAllowed && static_cast<size_t>(index) == count))
    DatabaseError(SListIndexError);
  return static_cast<size_t>(index);
}

}  // namespace

TStrings& TStrings::operator=(const TStrings& other) {
  if (this != &other) {
    FItems = other.FItems;
    Changed();
  }
  return *this;
}

void TStrings::SetStrings(int32_t index, const std::u16string& value) {
  FItems[CheckedIndex(index, FItems.size(), false)] = value;
  Changed();
}

int32_t TStrings::Add(const std::u16string& value) {
  FItems.push_back(value);
  Changed();
  return Count() - 1;
}

void TStrings::Insert(int32_t index, const std::u16string& value) {
  FItems.insert(FItems.begin() + static_cast<std::ptrdiff_t>(CheckedIndex(index, FItems.size(), true)),
                value);
  Changed();
}

void TStrings::Delete(int32_t index) {
  FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(CheckedIndex(index, FItems.size(), false)));
  Changed();
}

void TStrings::Clear() {
  if (FItems.empty()) return;
  FItems.clear();
  Changed();
}

int32_t TStrings::IndexOf(std::u16string_view value) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (SameString(FItems[i], value)) return static_cast<int32_t>(i);
  return -1;
}

std::u16string TStrings::Text() const {
  std::u16string text;
  for (size_t i = 0; i < FItems.size(); ++i) {
    if (i > 0) text += u'\n';
    text += FItems[i];
  }
  return text;
}

void TStrings::SetText(std::u16string_view text) {
  std::vector<std::u16string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of(u"\r\n", start);
    if (end == std::u16string_view::npos) end = text.size();
    lines.emplace_back(text.substr(start, end - start));
    // CR LF counts as one break, while two equal breaks enclose an empty line: "a\n\nb" gives
    // three lines.
    if (end < text.size() && text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n') ++end;
    start = end + 1;
  }
  FItems = std::move(lines);
  Changed();
}

void TStrings::EndUpdate() {
  // A surplus EndUpdate is ignored, so the count stays at 0 or above.
  if (FUpdateCount > 0 && --FUpdateCount == 0 && FChanged) Changed();
}

void TStrings::Changed() {
  if (FUpdateCount > 0) {
    FChanged = true;
    return;
  }
  // The flag is cleared before the handler runs, so a bracket opened inside the handler starts
  // without a pending change.
  FChanged = false;
  if (OnChange) OnChange();
}

}  // namespace cvl::db
