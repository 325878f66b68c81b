/*
 * Keeps an ordered list of texts in an array whose first FCount slots are in use; the slots after
 * them stay allocated as empty strings for reuse. Additions go through Grow, which keeps FCapacity
 * equal to the array's length. Searches by text or by name go through the virtual CompareStrings,
 * and names and values through ParseName and ParseValue, so a descendant can change what counts as
 * equal or how an entry is split. Edits report through StringsModified, while Load replaces the
 * entries without calling it.
 */
#include "foundation/cvlstringslist.h"

#include <algorithm>
#include <limits>
#include <span>
#include <string>
#include <utility>

#include "foundation/cvlbytes.h"
#include "foundation/cvlchars.h"
#include "foundation/cvlenv.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlstring.h"
#include "foundation/cvlutf.h"

namespace cvl {

namespace {

constexpr char16_t kQuote = u'"';

std::u16string Decimal(int64_t value) {
  return ASCIIToUTF16(std::to_string(value));
}

[[noreturn]] void RaiseCorruptList(const char16_t* what, int64_t value) {
  throw EGeneralException(FormatString(u"Invalid strings list %s %s in stream", {what, Decimal(value)}));
}

// Save and Load need a stream that holds text (ANSI or Unicode): on any
// other the stream's string calls do nothing, so a count would be written or
// read without its entries.
void CheckTextStream(const TCVLMemoryStream& stream) {
  const int32_t characterSet = stream.GetCharacterSet();
  if (characterSet == kCharacterSetANSI || characterSet == kCharacterSetUnicode) return;
  throw EGeneralException(
      FormatString(u"Strings list stream of character set %s holds no text", {Decimal(characterSet)}));
}

}  // namespace

// ---- Entries ---------------------------------------------------------------------

void TCVLStringsList::CheckIndex(int32_t index) const {
  // The limit is FCount and not the capacity, because the slots beyond the count exist but hold no
  // entry.
  if (index < 0 || index >= FCount)
    throw EGeneralException(
        FormatString(u"Strings list index %s out of range (count %s)", {Decimal(index), Decimal(FCount)}));
}

// Works in 64 bits so that neither FCount + 1 nor the rounding can overflow before the limit is
// tested. With a step of 16, the 17th entry asks for 17 and the array goes to 32.
void TCVLStringsList::Grow(int64_t capacity) {
  if (capacity <= FCapacity) return;
  const int64_t rounded = BlockOffset<int64_t>(capacity, GetExpandCount());
  if (rounded > std::numeric_limits<int32_t>::max()) RaiseCorruptList(u"capacity", rounded);
  FStrings.resize(static_cast<size_t>(rounded));
  // Set only after resize has succeeded, so a failed allocation leaves the old capacity in force.
  FCapacity = static_cast<int32_t>(rounded);
}

// Clears the texts but keeps the slots, and does not call StringsModified; callers do that where
// it is wanted.
void TCVLStringsList::Empty() noexcept {
  for (int32_t i = 0; i < FCount; ++i) FStrings[static_cast<size_t>(i)].clear();
  FCount = 0;
}

void TCVLStringsList::Add(std::u16string_view value) {
  std::u16string copy(value);  // value may be an entry of this list, which growing moves
  Grow(static_cast<int64_t>(FCount) + 1);
  FStrings[static_cast<size_t>(FCount)] = std::move(copy);
  ++FCount;
  StringsModified();
}

void TCVLStringsList::Delete(int32_t index) {
  CheckIndex(index);
  const auto first = FStrings.begin() + index;
  // Moves the later entries down by one: deleting index 0 of three moves entries 1 and 2 to 0 and
  // 1. For the last entry the range is empty.
  std::move(first + 1, FStrings.begin() + FCount, first);
  --FCount;
  // The slot that dropped out may hold the deleted text or a moved-from string; clearing it keeps
  // unused slots empty.
  FStrings[static_cast<size_t>(FCount)].clear();
  StringsModified();
}

bool TCVLStringsList::Remove(std::u16string_view value) {
  const int32_t index = IndexOf(value);
  if (index < 0) return false;
  Delete(index);
  return true;
}

int32_t TCVLStringsList::IndexOf(std::u16string_view value) const {
  for (int32_t i = 0; i < FCount; ++i)
    if (CompareStrings(FStrings[static_cast<size_t>(i)], value)) return i;
  return -1;
}

void TCVLStringsList::Clear() {
  Empty();
  StringsModified();
}

std::u16string TCVLStringsList::GetName(int32_t index) const {
  CheckIndex(index);
  return ParseName(FStrings[static_cast<size_t>(index)]);
}

std::u16string TCVLStringsList::GetValueFromIndex(int32_t index) const {
  CheckIndex(index);
  return ParseValue(FStrings[static_cast<size_t>(index)]);
}

std::u16string TCVLStringsList::GetValue(std::u16string_view name) const {
  for (int32_t i = 0; i < FCount; ++i) {
    const std::u16string& entry = FStrings[static_cast<size_t>(i)];
    if (CompareStrings(ParseName(entry), name)) return ParseValue(entry);
  }
  return std::u16string();
}

void TCVLStringsList::SetValue(std::u16string_view name, std::u16string_view value) {
  for (int32_t i = 0; i < FCount; ++i) {
    std::u16string& entry = FStrings[static_cast<size_t>(i)];
    std::u16string entryName = ParseName(entry);
    if (CompareStrings(entryName, name)) {
      // Keeps the entry's own spelling of the name: setting "PATH" to "b" on "Path=a" gives
      // "Path=b". The new text is complete before the assignment, so value may point into this
      // same entry.
      entry = std::move(entryName) + u"=" + std::u16string(value);
      StringsModified();
      return;
    }
  }
}

std::u16string TCVLStringsList::GetText() const {
  // The count goes along because the array may also hold unused slots.
  return StringsArrayToString(std::span<const std::u16string>(FStrings), FCount);
}

// ---- Comma text --------------------------------------------------------------------

std::u16string TCVLStringsList::GetCommaText() const {
  // Quotes every entry, even a plain one: the entries a"b and c give "a""b","c". GetCommaString
  // quotes only where needed.
  std::u16string text;
  for (int32_t i = 0; i < FCount; ++i) {
    if (i > 0) text += u',';
    text += QuotedString(FStrings[static_cast<size_t>(i)], kQuote);
  }
  return text;
}

// Scans with p, which each round leaves at the start of the next item. Two commas in a row give an
// empty item, but a comma at the very end adds none: "a,,b" gives three items and "a," gives one.
// A quoted item with no closing quote takes the rest of the text.
void TCVLStringsList::SetCommaText(std::u16string_view commaText) {
  const std::u16string text(commaText);  // commaText may be an entry of this list
  Empty();
  size_t p = 0;
  while (p < text.size()) {
    std::u16string item;
    if (text[p] == kQuote) {
      ++p;
      while (p < text.size()) {
        if (text[p] == kQuote) {
          // A doubled quote stands for one quote character inside the item; a single one ends it.
          if (p + 1 < text.size() && text[p + 1] == kQuote) {
            item += kQuote;
            p += 2;
            continue;
          }
          ++p;  // the closing quote
          break;
        }
        item += text[p++];
      }
      // The comma after a closing quote is optional here; without it, the next character simply
      // starts a new item.
      if (p < text.size() && text[p] == u',') ++p;
    } else {
      // Without a further comma, find returns npos, and min turns that into the end of the text.
      const size_t comma = std::min(text.find(u',', p), text.size());
      item = text.substr(p, comma - p);
      p = comma < text.size() ? comma + 1 : comma;
    }
    Add(ConvertQuotes(kQuote, item));
  }
}

// ---- Copies and streams -------------------------------------------------------------

void TCVLStringsList::Assign(const TCVLStringsList& source) {
  // Clearing this list would also empty the source if they were the same object.
  if (&source == this) return;
  Clear();
  Grow(source.FCapacity);
  for (int32_t i = 0; i < source.FCount; ++i) Add(source.FStrings[static_cast<size_t>(i)]);
  // Clear and each Add have already reported, so copying three entries calls StringsModified five
  // times. An override must cope with being called while the list is only partly filled.
  StringsModified();
}

void TCVLStringsList::Assign(const std::vector<std::u16string>& source) {
  Clear();
  Grow(static_cast<int64_t>(source.capacity()));
  for (const std::u16string& entry : source) Add(entry);
  StringsModified();
}

void TCVLStringsList::AssignTo(std::vector<std::u16string>& dest) const {
  dest.clear();
  dest.reserve(static_cast<size_t>(FCapacity));
  // Copies the used slots only, although the space reserved matches the whole capacity.
  dest.insert(dest.end(), FStrings.begin(), FStrings.begin() + FCount);
}

void TCVLStringsList::Save(TCVLMemoryStream& stream) const {
  // Checked before the count is written, so a refused stream gets nothing at all.
  CheckTextStream(stream);
  stream.WriteInteger(FCount);
  for (int32_t i = 0; i < FCount; ++i) stream.WriteString(FStrings[static_cast<size_t>(i)], 0, false, 0);
}

void TCVLStringsList::Load(TCVLMemoryStream& stream) {
  CheckTextStream(stream);
  constexpr int32_t kPrefixSize = 4;
  // The −1 in the message stands for a count that could not be read.
  if (stream.GetAvailable() < kPrefixSize) RaiseCorruptList(u"count", -1);
  const int32_t count = stream.ReadInteger();
  // Every entry takes at least its 4-byte count: a larger count cannot be
  // in the stream, and nothing is allocated for it.
  if (count < 0 || count > stream.GetAvailable() / kPrefixSize) RaiseCorruptList(u"count", count);
  // 64 bits wide so that length * width below cannot overflow: 2,000,000,000 characters of 2 bytes
  // need 4,000,000,000 bytes, more than an int32_t holds.
  const int64_t width = stream.GetCharacterSet() == 1 ? 2 : 1;

  // Entries are read into a separate array first, so an error halfway through leaves the list
  // untouched.
  TCVLStringsArray entries(static_cast<size_t>(count));
  for (std::u16string& entry : entries) {
    // Needed for each entry although the count was checked, since the texts of earlier entries may
    // have used up the bytes.
    if (stream.GetAvailable() < kPrefixSize) RaiseCorruptList(u"count", count);
    const int32_t length = stream.ReadInteger();
    if (length < 0 || length * width > stream.GetAvailable()) RaiseCorruptList(u"string length", length);
    stream.ReadFixedString(entry, length, 0);
  }

  // Must come before the first move: it can still raise, and the steps after it only move or clear
  // strings.
  Grow(count);
  for (int32_t i = 0; i < count; ++i)
    FStrings[static_cast<size_t>(i)] = std::move(entries[static_cast<size_t>(i)]);
  // Clears what a longer old list leaves behind: with five entries before and two read, slots 2 to
  // 4.
  for (int32_t i = count; i < FCount; ++i) FStrings[static_cast<size_t>(i)].clear();
  FCount = count;
}

// ---- Virtual operations ----------------------------------------------------------------

bool TCVLStringsList::CompareStrings(std::u16string_view s1, std::u16string_view s2) const {
  return SameString(s1, s2);
}

std::u16string TCVLStringsList::GetCommaString(std::u16string_view s) const {
  const TCVLCharSet& special = CommaTextChars();
  const bool quote =
      std::any_of(s.begin(), s.end(), [&](char16_t c) { return c == kQuote || special.CharInSet(c); });
  return quote ? QuotedString(s, kQuote) : std::u16string(s);
}

std::u16string TCVLStringsList::ParseName(std::u16string_view s) const {
  // Only the first "=" splits, so "a=b=c" has the name "a" and, in ParseValue, the value "b=c".
  const size_t equals = s.find(u'=');
  return equals == std::u16string_view::npos ? std::u16string() : std::u16string(s.substr(0, equals));
}

std::u16string TCVLStringsList::ParseValue(std::u16string_view s) const {
  const size_t equals = s.find(u'=');
  return equals == std::u16string_view::npos ? std::u16string() : std::u16string(s.substr(equals + 1));
}

}  // namespace cvl
