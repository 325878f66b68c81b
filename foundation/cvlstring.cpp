#include "foundation/cvlstring.h"

#include "foundation/cvlchars.h"
#include "foundation/cvlcollation.h"
#include "foundation/cvlstrbuilder.h"

namespace cvl {

// ---- Message formatting ----

std::u16string FormatString(std::u16string_view Format, std::initializer_list<std::u16string_view> Args) {
  TCVLStringBuilder builder;
  const std::u16string_view* arg = Args.begin();
  size_t i = 0;
  while (i < Format.size()) {
    const char16_t c = Format[i];
    if (c == u'%' && arg != Args.end() && i + 1 < Format.size() &&
        (Format[i + 1] == u's' || Format[i + 1] == u'S')) {
      builder.Append(*arg++);
      i += 2;
    } else {
      builder.Append(c);
      ++i;
    }
  }
  return builder.ToString();
}

// ---- Equality and order ----

bool SameString(std::u16string_view S1, std::u16string_view S2) noexcept {
  return CompareStrings(0, S1, S2, 0, true) == 0;
}

bool SameStringSensitive(std::u16string_view S1, std::u16string_view S2) noexcept {
  return CompareStrings(0, S1, S2, 0, false) == 0;
}

int32_t CompareString(std::u16string_view S1, std::u16string_view S2) noexcept {
  return CompareStrings(0, S1, S2, 0, true);
}

int32_t CompareStringSensitive(std::u16string_view S1, std::u16string_view S2) noexcept {
  return CompareStrings(0, S1, S2, 0, false);
}

// ---- Building and replacing ----

namespace {

// True when Pattern stands in S at Index (0-based; the caller keeps it in
// range), folding case when asked.
bool MatchesAt(std::u16string_view S, size_t Index, std::u16string_view Pattern, bool CaseInsensitive) noexcept {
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

}  // namespace cvl
