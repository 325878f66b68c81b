// Lengths, searches, equality and order, building and replacing.
#include "foundation/cvlstring.h"

#include <algorithm>
#include <limits>

#include "foundation/cvlchars.h"
#include "foundation/cvlcollation.h"
#include "foundation/cvlstrbuilder.h"

namespace cvl {

namespace {

// A size as a 32-bit length (texts beyond 2^31 - 1 units do not occur).
int32_t ToLength(size_t size) noexcept {
  return static_cast<int32_t>(std::min<size_t>(size, std::numeric_limits<int32_t>::max()));
}

// A 1-based position from a 0-based index (0 for npos).
int32_t ToPosition(size_t index) noexcept {
  return index == std::u16string_view::npos ? 0 : ToLength(index + 1);
}

}  // namespace

// ---- Lengths and searches ----

int32_t StringLength(std::u16string_view S) noexcept {
  return ToLength(S.size());
}

int32_t UnicodeStringLength(std::u16string_view S) noexcept {
  return ToLength(S.size());
}

int32_t AnsiStringLength(std::string_view S) noexcept {
  return ToLength(S.size());
}

int64_t StringSize(std::u16string_view S) noexcept {
  return 2 * static_cast<int64_t>(S.size());
}

int32_t TrimmedStringLength(std::u16string_view S) noexcept {
  return TrimmedStringLength(S.data(), ToLength(S.size()));
}

int32_t TrimmedStringLength(const uint8_t* P, int32_t Length) noexcept {
  while (Length > 0 && P[Length - 1] == 0x20) --Length;
  return std::max(Length, 0);
}

int32_t TrimmedStringLength(const char16_t* P, int32_t Length) noexcept {
  while (Length > 0 && P[Length - 1] == u' ') --Length;
  return std::max(Length, 0);
}

int32_t StringPos(std::u16string_view SubStr, std::u16string_view S) noexcept {
  if (SubStr.empty()) return 0;
  return ToPosition(S.find(SubStr));
}

int32_t RPos(std::u16string_view SubStr, std::u16string_view S) noexcept {
  if (SubStr.empty()) return 0;
  return ToPosition(S.rfind(SubStr));
}

int32_t Occurs(std::u16string_view SubStr, std::u16string_view S) noexcept {
  if (SubStr.empty()) return 0;
  int32_t count = 0;
  for (size_t i = S.find(SubStr); i != std::u16string_view::npos; i = S.find(SubStr, i + SubStr.size()))
    ++count;
  return count;
}

// ---- Equality and order ----

bool SameString(std::u16string_view S1, std::u16string_view S2) noexcept {
  // Equal as CompareString has it: the case map is one unit for one, so texts
  // of other lengths without their trailing blanks differ without a look at
  // their units (most names a lookup passes).
  // (Beyond 2^31 - 1 units only the first ones count, as there.)
  size_t length1 = static_cast<size_t>(ToLength(S1.size()));
  size_t length2 = static_cast<size_t>(ToLength(S2.size()));
  while (length1 > 0 && S1[length1 - 1] == u' ') --length1;
  while (length2 > 0 && S2[length2 - 1] == u' ') --length2;
  if (length1 != length2) return false;
  for (size_t i = 0; i < length1; ++i)
    if (S1[i] != S2[i] && UpperCharMap[S1[i]] != UpperCharMap[S2[i]]) return false;
  return true;
}

bool SameStringSensitive(std::u16string_view S1, std::u16string_view S2) noexcept {
  return CompareStrings(0, S1, S2, 0, false) == 0;
}

int32_t CompareString(std::u16string_view S1, std::u16string_view S2) noexcept {
  // The collation's case-insensitive order, compared in place (keyword
  // searches of the parser order every word they meet).
  size_t length1 = static_cast<size_t>(ToLength(S1.size()));
  size_t length2 = static_cast<size_t>(ToLength(S2.size()));
  while (length1 > 0 && S1[length1 - 1] == u' ') --length1;
  while (length2 > 0 && S2[length2 - 1] == u' ') --length2;
  const size_t common = std::min(length1, length2);
  for (size_t i = 0; i < common; ++i) {
    if (S1[i] == S2[i]) continue;
    const char16_t c1 = UpperCharMap[S1[i]];
    const char16_t c2 = UpperCharMap[S2[i]];
    if (c1 != c2) return c1 > c2 ? 1 : -1;
  }
  if (length1 != length2) return length1 > length2 ? 1 : -1;
  return 0;
}

int32_t CompareStringSensitive(std::u16string_view S1, std::u16string_view S2) noexcept {
  return CompareStrings(0, S1, S2, 0, false);
}

// ---- Building and replacing ----

void AppendString(std::u16string_view Value, TCVLStringBuilder& Builder, std::u16string_view Separator) {
  if (Builder.GetLength() > 0) Builder.Append(Separator);
  Builder.Append(Value);
}

namespace {

// True when Pattern stands in S at Index (0-based, at most S's size), folding
// case when asked.
bool MatchesAt(std::u16string_view S, size_t Index, std::u16string_view Pattern,
               bool CaseInsensitive) noexcept {
  if (S.size() - Index < Pattern.size()) return false;
  for (size_t j = 0; j < Pattern.size(); ++j) {
    const char16_t a = S[Index + j];
    const char16_t b = Pattern[j];
    if (a != b && (!CaseInsensitive || UpperCharMap[a] != UpperCharMap[b])) return false;
  }
  return true;
}

}  // namespace

std::u16string ReplaceString(std::u16string_view S, std::u16string_view OldPattern,
                             std::u16string_view NewPattern, bool CaseInsensitive) {
  if (OldPattern.empty()) return std::u16string(S);
  TCVLStringBuilder builder;
  size_t i = 0;
  while (i < S.size()) {
    if (MatchesAt(S, i, OldPattern, CaseInsensitive)) {
      builder.Append(NewPattern);
      i += OldPattern.size();
    } else {
      builder.Append(S[i]);
      ++i;
    }
  }
  return builder.ToString();
}

std::u16string ReplaceWord(std::u16string_view S, std::u16string_view OldWord, int32_t Position,
                           std::u16string_view NewWord) {
  if (Position < 1 || static_cast<size_t>(Position) > S.size() + 1) return std::u16string(S);
  const size_t start = static_cast<size_t>(Position) - 1;
  const size_t count = std::min(OldWord.size(), S.size() - start);
  TCVLStringBuilder builder(S.substr(0, start));
  builder.Append(NewWord);
  builder.Append(S.substr(start + count));
  return builder.ToString();
}

std::u16string Replicate(std::u16string_view S, int32_t Count) {
  if (Count <= 0 || S.empty()) return {};
  TCVLStringBuilder builder;
  const int64_t total = static_cast<int64_t>(S.size()) * Count;
  builder.SetCapacity(static_cast<int32_t>(std::min<int64_t>(total, std::numeric_limits<int32_t>::max())));
  for (int32_t i = 0; i < Count; ++i) builder.Append(S);
  return builder.ToString();
}

}  // namespace cvl
