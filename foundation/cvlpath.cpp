/*
 * Compares, splits and joins file names purely as text, so a path need not exist. Joining checks
 * the name first and then trims only the folder. The routines that read, cut or replace an
 * extension share one rule for where it starts, so they agree on names with dots in their folders.
 * The two statistics functions turn away a divisor that is not positive and then share one 128-bit
 * division and rounding.
 */
#include "foundation/cvlpath.h"

#include <cstdint>

#include "foundation/cvlerror.h"
#include "foundation/cvlmath.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlstring.h"

namespace cvl {

// Compared rather than subtracted: the difference of two 64-bit offsets can overflow, and
// narrowing it to 32 bits could change its sign.
int32_t CompareLocks(int64_t BeginOffset, int64_t Offset) noexcept {
  if (BeginOffset < Offset) return -1;
  return BeginOffset > Offset ? 1 : 0;
}

int32_t CompareFileNames(std::u16string_view AFileName, std::u16string_view FileName) noexcept {
  return CompareString(AFileName, FileName);
}

int32_t CompareFileNamesSensitive(std::u16string_view AFileName, std::u16string_view FileName) noexcept {
  return CompareStringSensitive(AFileName, FileName);
}

bool IsRelativePath(std::u16string_view Path) {
  return Path.empty() || Path[0] != u'/';
}

bool IsSafeFileNamePart(std::u16string_view Name) noexcept {
  if (Name.empty() || Name == u"." || Name == u"..") return false;
  // The length 2 is given because a view made from the bare literal would end at the NUL and
  // search for "/" alone.
  return Name.find_first_of(std::u16string_view(u"/\0", 2)) == std::u16string_view::npos;
}

void CheckSafeFileNamePart(std::u16string_view Name) {
  if (IsSafeFileNamePart(Name)) return;
  // Works on a copy whose NULs become "?", so the message text has no NUL at which a C string
  // would end.
  std::u16string shown(Name);
  for (char16_t& c : shown)
    if (c == u'\0') c = u'?';
  throw ECVLException(kInvalidFileNameError,
                      FormatString(u"The name %s cannot be used as a file name", {shown}));
}

std::u16string SafeJoinFileName(std::u16string_view Folder, std::u16string_view Name) {
  CheckSafeFileNamePart(Name);
  const std::u16string_view folder = TrimmedView(Folder);
  std::u16string result;
  result.reserve(folder.size() + 1 + Name.size());
  result = folder;
  // An empty folder gets no "/", which would otherwise turn a bare name into a path from the root.
  if (!result.empty() && result.back() != u'/') result += u'/';
  result += Name;
  return result;
}

namespace {

constexpr size_t npos = std::u16string_view::npos;

// The position of the extension's ".", or npos when the last name has none.
size_t ExtensionDot(std::u16string_view FileName) {
  const size_t dot = FileName.rfind(u'.');
  const size_t slash = FileName.rfind(u'/');
  // A dot before the last slash belongs to a folder: "a.b/c" has its dot at 1 and its slash at 3,
  // so there is no extension. In "a/b.c" the dot at 3 counts.
  if (dot == npos || (slash != npos && dot < slash)) return npos;
  return dot;
}

}  // namespace

std::u16string ExtractFilePath(std::u16string_view FileName) {
  const size_t slash = FileName.rfind(u'/');
  // The slash is dropped as well, so "/t1" gives an empty text, not "/".
  return std::u16string(slash == npos ? FileName : FileName.substr(0, slash));
}

std::u16string ExtractFileName(std::u16string_view FileName) {
  const size_t slash = FileName.rfind(u'/');
  return std::u16string(slash == npos ? FileName : FileName.substr(slash + 1));
}

std::u16string ExtractFileExt(std::u16string_view FileName) {
  const size_t dot = ExtensionDot(FileName);
  return dot == npos ? std::u16string() : std::u16string(FileName.substr(dot));
}

std::u16string ExtractFileRoot(std::u16string_view FileName, std::u16string_view Extension) {
  const size_t dot = ExtensionDot(FileName);
  // Extension must carry its dot to match, since the compared text starts at the dot.
  if (dot == npos || (!Extension.empty() && !SameString(FileName.substr(dot), Extension))) {
    return std::u16string(FileName);
  }
  return std::u16string(FileName.substr(0, dot));
}

std::u16string ChangeFileExt(std::u16string_view FileName, std::u16string_view Extension) {
  // This test covers the folders too: "data/t1" comes back unchanged, while "my.db/t1" passes it
  // and becomes "my.db/t1.x" for ".x".
  if (FileName.find(u'.') == npos) return std::u16string(FileName);
  const size_t dot = ExtensionDot(FileName);
  std::u16string result(dot == npos ? FileName : FileName.substr(0, dot));
  result += Extension;
  return result;
}

std::u16string EnsureFileExt(std::u16string_view FileName, std::u16string_view OldExtension,
                             std::u16string_view NewExtension) {
  const std::u16string trimmed = TrimString(FileName);
  // With OldExtension empty nothing is replaced: "t.a" with ".b" gives "t.a.b".
  if (!OldExtension.empty() && SameString(ExtractFileExt(FileName), OldExtension)) {
    return ChangeFileExt(trimmed, NewExtension);
  }
  return trimmed + std::u16string(NewExtension);
}

std::u16string IncludeTrailingBackslash(std::u16string_view Path) {
  const std::u16string_view trimmed = TrimmedView(Path);
  std::u16string result;
  result.reserve(trimmed.size() + 1);
  result = trimmed;
  if (!result.empty() && result.back() != u'/') result += u'/';
  return result;
}

std::u16string ExcludeTrailingBackslash(std::u16string_view Path) {
  std::u16string result = TrimString(Path);
  // Takes off one "/" only: "a//" becomes "a/", and "/" alone becomes empty.
  if (!result.empty() && result.back() == u'/') result.pop_back();
  return result;
}

namespace {

__extension__ using Int128 = __int128;

// Numerator / Denominator (> 0) taken to ten-thousandths (a tie to even),
// then rounded to hundredths by RoundCurr. A ratio beyond the Currency range
// gives the largest (or smallest) hundredths value.
Currency RatioToHundredths(Int128 numerator, Int128 denominator) {
  // The sign is set aside because % follows the numerator's sign in C++, and a negative rest would
  // defeat the tie test below.
  const bool negative = numerator < 0;
  const Int128 magnitude = negative ? -numerator : numerator;
  const Int128 scaled = magnitude * Currency::kScale;
  Int128 raw = scaled / denominator;
  const Int128 twiceRest = (scaled % denominator) * 2;
  // For 3 / 32, 30000 / 32 is 937 with rest 16; twice the rest equals the denominator and 937 is
  // odd, so it becomes 938. For 1 / 32 the tie falls on 312, which is even and stays.
  if (twiceRest > denominator || (twiceRest == denominator && (raw & 1) != 0)) ++raw;
  // Clamped to a whole number of hundredths, so that rounding cannot leave
  // the range.
  const Int128 limit = static_cast<Int128>(INT64_MAX) / 100 * 100;
  if (raw > limit) raw = limit;
  return RoundCurr(Currency::FromRaw(static_cast<int64_t>(negative ? -raw : raw)), 2);
}

}  // namespace

Currency CalculateHitRatio(int64_t Hits, int64_t Misses) {
  // Widened before adding, since the sum of two 64-bit counts can overflow.
  const Int128 total = static_cast<Int128>(Hits) + Misses;
  if (total <= 0) return Currency();
  return RatioToHundredths(Hits, total);
}

Currency CalculateAverage(int64_t Count, int64_t Total) {
  if (Count <= 0) return Currency();
  // The helper takes the divisor last, the reverse of this parameter order.
  return RatioToHundredths(Total, Count);
}

}  // namespace cvl
