/*
 * Handles collation identifiers and their names, and compares and case-maps text by code unit. A
 * collation packs a locale number and four flag bits into one integer, so the flags are stripped
 * before the number is looked up. Locale names are matched with the same ordinal comparison that
 * serves character data. The byte and UTF-16 comparisons share one template and differ only in
 * unit type and upper-case table. The locale list is passed in by the caller and is only read
 * here.
 */
#include "foundation/cvlcollation.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "foundation/cvlchars.h"

namespace cvl {

// ---- Collation flag bits ----

namespace {

// Bits 20 to 23, the four flags; it must change together with the flag constants.
constexpr uint32_t kAllLocaleFlags = 0x00F00000u;

// Shifting a 32-bit value by 32 or more, or by a negative count, is undefined, so callers test
// this before they use FlagMask.
constexpr bool ValidFlag(int32_t Flag) noexcept {
  return Flag >= 0 && Flag < 32;
}

constexpr uint32_t FlagMask(int32_t Flag) noexcept {
  return uint32_t{1} << static_cast<uint32_t>(Flag);
}

int32_t FromBits(uint32_t bits) noexcept {
  return static_cast<int32_t>(bits);
}
uint32_t ToBits(int32_t value) noexcept {
  return static_cast<uint32_t>(value);
}

}  // namespace

bool GetLocaleFlag(int32_t Locale, int32_t Flag) noexcept {
  return ValidFlag(Flag) && (ToBits(Locale) & FlagMask(Flag)) != 0;
}

void SetLocaleFlag(int32_t& Locale, int32_t Flag) noexcept {
  if (ValidFlag(Flag)) Locale = FromBits(ToBits(Locale) | FlagMask(Flag));
}

void ClearLocaleFlag(int32_t& Locale, int32_t Flag) noexcept {
  if (ValidFlag(Flag)) Locale = FromBits(ToBits(Locale) & ~FlagMask(Flag));
}

void ClearLocaleFlags(int32_t& Locale) noexcept {
  Locale = FromBits(ToBits(Locale) & ~kAllLocaleFlags);
}

void CopyLocaleFlags(int32_t Source, int32_t& Dest) noexcept {
  // The loop relies on the four flag numbers being consecutive, from 20 to 23.
  for (int32_t flag = kCaseInsensitiveFlag; flag <= kWidthInsensitiveFlag; ++flag)
    if (GetLocaleFlag(Source, flag)) SetLocaleFlag(Dest, flag);
}

// ---- Locales ----

namespace {

// The name of locale 0 under a character set; empty for an unknown set.
std::u16string_view BuiltInLocaleName(int32_t CharacterSet) noexcept {
  // The views point at string literals, so they stay valid after the return.
  switch (CharacterSet) {
    case 0:
      return u"ANSI";
    case 1:
      return u"UNI";
    default:
      return {};
  }
}

// Locale names compare as SameString does: case-insensitive, trailing
// blanks ignored.
bool SameLocaleName(std::u16string_view Name1, std::u16string_view Name2) noexcept {
  return CompareStringsOrdinal(Name1, Name2, 0, true) == 0;
}

bool IsBuiltInLocaleName(std::u16string_view LocaleName, int32_t CharacterSet) {
  const std::u16string_view builtIn = BuiltInLocaleName(CharacterSet);
  // Without the test for empty, a blank name would match under an unknown character set, because
  // trailing blanks are ignored and both sides would have length 0.
  return !builtIn.empty() && SameLocaleName(LocaleName, builtIn);
}

}  // namespace

bool ValidLocale(const TCVLLocaleList& Locales, int32_t LocaleID) {
  if (LocaleID == 0) return true;
  // Null entries in the list are skipped, here and in the other look-ups.
  return std::any_of(Locales.begin(), Locales.end(),
                     [LocaleID](const auto& locale) { return locale && locale->GetID() == LocaleID; });
}

bool ValidLocaleName(const TCVLLocaleList& Locales, std::u16string_view LocaleName, int32_t CharacterSet) {
  if (IsBuiltInLocaleName(LocaleName, CharacterSet)) return true;
  return std::any_of(Locales.begin(), Locales.end(), [LocaleName](const auto& locale) {
    return locale && SameLocaleName(LocaleName, locale->GetName());
  });
}

int32_t ConvertLocaleNameToID(const TCVLLocaleList& Locales, std::u16string_view LocaleName,
                              int32_t CharacterSet) {
  // A result of 0 means either the built-in locale or no match; ValidLocaleName tells the two
  // apart.
  if (IsBuiltInLocaleName(LocaleName, CharacterSet)) return 0;
  for (const auto& locale : Locales)
    if (locale && SameLocaleName(LocaleName, locale->GetName())) return locale->GetID();
  return 0;
}

std::u16string ConvertIDToLocaleName(const TCVLLocaleList& Locales, int32_t LocaleID, int32_t CharacterSet) {
  // Under an unknown character set, locale 0 has no built-in name and the search falls through to
  // the list.
  if (LocaleID == 0) {
    const std::u16string_view builtIn = BuiltInLocaleName(CharacterSet);
    if (!builtIn.empty()) return std::u16string(builtIn);
  }
  for (const auto& locale : Locales)
    if (locale && locale->GetID() == LocaleID) return locale->GetName();
  return {};
}

void GetLocaleNames(const TCVLLocaleList& Locales, std::vector<std::u16string>& List, int32_t CharacterSet) {
  List.clear();
  const std::u16string_view builtIn = BuiltInLocaleName(CharacterSet);
  if (!builtIn.empty()) List.emplace_back(builtIn);
  for (const auto& locale : Locales)
    if (locale) List.push_back(locale->GetName());
}

namespace {

struct TCollationSuffix {
  int32_t Flag;
  std::u16string_view Text;
};

// The order matters twice: GetCollationName appends suffixes in it, and ParseCollation pairs each
// entry with a flag by index. The texts must be upper case because RemoveSuffix searches an
// upper-cased copy.
constexpr TCollationSuffix kCollationSuffixes[] = {
    {kCaseInsensitiveFlag, u"_CI"},
    {kAccentInsensitiveFlag, u"_AI"},
    {kKanaInsensitiveFlag, u"_KI"},
    {kWidthInsensitiveFlag, u"_WI"},
};

}  // namespace

std::u16string GetCollationName(const TCVLLocaleList& Locales, int32_t ID, int32_t CharacterSet) {
  std::u16string suffix;
  for (const TCollationSuffix& s : kCollationSuffixes)
    if (GetLocaleFlag(ID, s.Flag)) suffix += s.Text;
  // The look-up needs the bare locale number. Under character set 1, 0x00500000 has bits 20 and 22
  // set, which gives "_CI_KI"; clearing them leaves 0, so the result is "UNI_CI_KI".
  int32_t locale = ID;
  ClearLocaleFlags(locale);
  return ConvertIDToLocaleName(Locales, locale, CharacterSet) + suffix;
}

namespace {

// Removes from Name every occurrence of Suffix (upper case), matched
// case-insensitively from the left, each search going on behind the last
// match; true when there was one.
bool RemoveSuffix(std::u16string& Name, std::u16string_view Suffix) {
  // The case map replaces unit for unit, so a position in the folded copy is valid in Name, whose
  // own case is kept in the result.
  const std::u16string folded = UpperStringOrdinal(Name);
  size_t at = folded.find(Suffix);
  if (at == std::u16string::npos) return false;
  std::u16string rest;
  size_t from = 0;
  // Text joined by a removal is not searched again: "a_CI_cib" becomes "ab", but "__CICI" becomes
  // "_CI".
  for (; at != std::u16string::npos; at = folded.find(Suffix, from)) {
    rest.append(Name, from, at - from);
    from = at + Suffix.size();
  }
  rest.append(Name, from);
  Name = std::move(rest);
  return true;
}

}  // namespace

void ParseCollation(std::u16string_view Collation, std::u16string& LocaleName, bool& CaseInsensitive,
                    bool& AccentInsensitive, bool& KanaInsensitive, bool& WidthInsensitive) {
  // Must stay in the order of kCollationSuffixes.
  bool* const flags[] = {&CaseInsensitive, &AccentInsensitive, &KanaInsensitive, &WidthInsensitive};
  LocaleName.assign(Collation);
  // Each pass searches what the previous one left: "uni_ai_ci" loses "_ci", then "_ai", and ends
  // as "uni". All four flags are assigned, found or not.
  for (size_t i = 0; i < std::size(kCollationSuffixes); ++i)
    *flags[i] = RemoveSuffix(LocaleName, kCollationSuffixes[i].Text);
}

// ---- Comparison ----

namespace {

// Text of blanks only comes down to length 0 and so equals empty text.
template <typename Unit>
int32_t TrimmedLength(const Unit* S, int32_t Length) noexcept {
  while (Length > 0 && S[Length - 1] == Unit{0x20}) --Length;
  return Length;
}

// Compares the common length first and lets the lengths decide only when no unit differs. Folding
// goes to upper case, which affects the order of characters between the two cases: "_" (95) sorts
// after "B" (66) when folding, but before "b" (98) when not.
template <typename Unit, typename Map>
int32_t CompareOrdinal(const Unit* S1, int32_t Length1, const Unit* S2, int32_t Length2,
                       int32_t PartialLength, bool CaseInsensitive, const Map& UpperMap) noexcept {
  Length1 = std::max(Length1, 0);
  Length2 = std::max(Length2, 0);
  int32_t n;
  if (PartialLength != 0) {
    // Blanks are not trimmed here, so with a partial length of 5 "AB" sorts before "AB" plus a
    // blank.
    n = std::min({Length1, Length2, PartialLength});
  } else {
    Length1 = TrimmedLength(S1, Length1);
    Length2 = TrimmedLength(S2, Length2);
    n = std::min(Length1, Length2);
  }
  // Units that are alike fold alike: eight bytes that are equal are passed
  // at once (names with a long common beginning, such as paths, differ
  // late), and the first that differ are compared unit by unit.
  constexpr int32_t kStep = static_cast<int32_t>(sizeof(uint64_t) / sizeof(Unit));
  for (int32_t i = 0; i < n;) {
    // The block is read only if it lies wholly within both texts; a shorter tail goes unit by
    // unit.
    if (i + kStep <= n) {
      uint64_t w1;
      uint64_t w2;
      // Copying avoids unaligned and wrongly typed reads of the text.
      std::memcpy(&w1, S1 + i, sizeof w1);
      std::memcpy(&w2, S2 + i, sizeof w2);
      if (w1 == w2) {
        i += kStep;
        continue;
      }
    }
    // A block that differs in bytes may still be equal once folded, as "abcd" and "ABCD" are; the
    // outer loop then resumes with the next block.
    const int32_t end = std::min(n, i + kStep);
    for (; i < end; ++i) {
      auto c1 = S1[i];
      auto c2 = S2[i];
      if (CaseInsensitive) {
        c1 = UpperMap[c1];
        c2 = UpperMap[c2];
      }
      if (c1 != c2) return c1 > c2 ? 1 : -1;
    }
  }
  // Lengths count only if a text ended before the partial length: "ABC" and "ABCD" are equal for 3
  // units, but for 4 the first is smaller.
  if (PartialLength != 0 && n >= PartialLength) return 0;
  if (Length1 > Length2) return 1;
  if (Length1 < Length2) return -1;
  return 0;
}

}  // namespace

int32_t CompareStringsOrdinal(const uint8_t* S1, int32_t Length1, const uint8_t* S2, int32_t Length2,
                              int32_t PartialLength, bool CaseInsensitive) noexcept {
  // The table has an entry for each possible byte, as UpperCharMap has for each 16-bit unit, so
  // the index needs no check.
  return CompareOrdinal(S1, Length1, S2, Length2, PartialLength, CaseInsensitive, UpperAnsiCharMap);
}

int32_t CompareStringsOrdinal(const char16_t* S1, int32_t Length1, const char16_t* S2, int32_t Length2,
                              int32_t PartialLength, bool CaseInsensitive) noexcept {
  return CompareOrdinal(S1, Length1, S2, Length2, PartialLength, CaseInsensitive, UpperCharMap);
}

namespace {

// Lengths beyond the 32-bit range are compared on their first 2^31 - 1 units.
int32_t ClampedLength(std::u16string_view S) noexcept {
  return static_cast<int32_t>(std::min<size_t>(S.size(), INT32_MAX));
}

}  // namespace

int32_t CompareStringsOrdinal(std::u16string_view S1, std::u16string_view S2, int32_t PartialLength,
                              bool CaseInsensitive) noexcept {
  // The lengths travel along, so the views need no terminator, and an empty view with a null
  // pointer is never read.
  return CompareStringsOrdinal(S1.data(), ClampedLength(S1), S2.data(), ClampedLength(S2), PartialLength,
                               CaseInsensitive);
}

int32_t CompareStrings(int32_t /*Collation*/, const uint8_t* S1, int32_t Length1, const uint8_t* S2,
                       int32_t Length2, int32_t PartialLength, bool CaseInsensitive) noexcept {
  return CompareStringsOrdinal(S1, Length1, S2, Length2, PartialLength, CaseInsensitive);
}

int32_t CompareStrings(int32_t /*Collation*/, const char16_t* S1, int32_t Length1, const char16_t* S2,
                       int32_t Length2, int32_t PartialLength, bool CaseInsensitive) noexcept {
  return CompareStringsOrdinal(S1, Length1, S2, Length2, PartialLength, CaseInsensitive);
}

int32_t CompareStrings(int32_t /*Collation*/, std::u16string_view S1, std::u16string_view S2,
                       int32_t PartialLength, bool CaseInsensitive) noexcept {
  return CompareStringsOrdinal(S1, S2, PartialLength, CaseInsensitive);
}

// ---- Case mapping ----

namespace {

// The result has as many units as S, which RemoveSuffix depends on.
std::u16string MapString(std::u16string_view S, const std::array<char16_t, 65536>& Map) {
  std::u16string result(S.size(), u'\0');
  for (size_t i = 0; i < S.size(); ++i) result[i] = Map[S[i]];
  return result;
}

}  // namespace

std::u16string UpperStringOrdinal(std::u16string_view S) {
  return MapString(S, UpperCharMap);
}

std::u16string LowerStringOrdinal(std::u16string_view S) {
  return MapString(S, LowerCharMap);
}

std::u16string UpperString(int32_t /*Collation*/, std::u16string_view S) {
  return UpperStringOrdinal(S);
}

std::u16string LowerString(int32_t /*Collation*/, std::u16string_view S) {
  return LowerStringOrdinal(S);
}

// ---- Character sets of text ----

int32_t CharSize(int32_t CharacterSet) noexcept {
  // Knows the same character sets as BuiltInLocaleName; a new one needs a case in both.
  switch (CharacterSet) {
    case 0:
      return 1;
    case 1:
      return 2;
    default:
      return 0;
  }
}

}  // namespace cvl
