#include "foundation/cvllike.h"

#include <algorithm>

#include "foundation/cvlstring.h"

namespace cvl {

namespace {

// A special character of code unit 0 stands for "none".
inline bool IsSpecial(char16_t c, char16_t special) noexcept {
  return special != 0 && c == special;
}

// Where a failed attempt starts again: the value position one past the text
// that the multi wildcard at the pattern position has swallowed so far.
struct TRestartPoint {
  size_t ValuePos = 0;
  size_t PatternPos = 0;
  bool Set = false;
};

}  // namespace

// ---- LIKE ----

bool LikeString(int32_t /*Collation*/, std::u16string_view Value, std::u16string_view Pattern,
                char16_t EscapeChar, char16_t SingleWildcard, char16_t MultiWildcard) {
  const size_t valueLength = Value.size();
  const size_t patternLength = Pattern.size();
  auto isMulti = [&](size_t p) { return IsSpecial(Pattern[p], MultiWildcard); };
  auto isSingle = [&](size_t p) { return IsSpecial(Pattern[p], SingleWildcard); };
  auto isEscape = [&](size_t p) { return IsSpecial(Pattern[p], EscapeChar); };
  // An empty pattern matches the empty text only.
  if (patternLength == 0) return valueLength == 0;

  bool result = false;
  TRestartPoint restart{0, 0, true};
  // Each attempt either succeeds or ends with a restart point further on in
  // (pattern, value) order, so the work is bounded by the product of the
  // lengths: no pattern makes the matcher backtrack exponentially.
  while (!result && restart.Set) {
    size_t v = restart.ValuePos;
    size_t p = restart.PatternPos;
    restart.Set = false;
    while (p < patternLength) {
      const bool lastInPattern = p + 1 == patternLength;
      if (isMulti(p) && lastInPattern) return true;
      if (isMulti(p) && isMulti(p + 1)) {
        ++p;  // a run of multi wildcards acts as one
        continue;
      }
      if (isSingle(p) && lastInPattern) {
        const size_t left = valueLength - v;
        if (left == 1) return true;
        if (left > 1) break;
      }
      if (v == valueLength) break;
      if (isEscape(p) && !lastInPattern) {
        if (Value[v] != Pattern[p + 1]) break;
        ++v;
        p += 2;
        result = v == valueLength && p == patternLength;
        continue;
      }
      if (isMulti(p)) {
        restart = TRestartPoint{v + 1, p, true};
        ++p;
        continue;
      }
      if (isSingle(p)) {
        ++v;
        ++p;
        continue;
      }
      // A literal run: up to the next special character or the end. A
      // trailing escape character is a literal.
      size_t run = 1;
      while (p + run < patternLength && !isMulti(p + run) && !isSingle(p + run) && !isEscape(p + run)) ++run;
      const size_t n = std::min(run, valueLength - v);
      if (Value.substr(v, n) != Pattern.substr(p, n)) break;
      v += n;
      p += n;
      result = v == valueLength && p == patternLength;
    }
  }
  return result;
}

// ---- Name patterns ----

bool MatchString(std::u16string_view Value, std::u16string_view Pattern, char16_t /*EscapeChar*/,
                 bool CaseSensitive) {
  const size_t valueLength = Value.size();
  const size_t patternLength = Pattern.size();
  auto same = [&](size_t v, size_t p) {
    const std::u16string_view a = Value.substr(v, 1);
    const std::u16string_view b = Pattern.substr(p, 1);
    return (CaseSensitive ? CompareStringSensitive(a, b) : CompareString(a, b)) == 0;
  };

  bool result = false;
  TRestartPoint restart{0, 0, true};
  while (!result && restart.Set) {
    size_t v = restart.ValuePos;
    size_t p = restart.PatternPos;
    restart.Set = false;
    while (p < patternLength) {
      const bool star = Pattern[p] == u'*';
      if (star && p + 1 == patternLength) return true;
      if (star && Pattern[p + 1] == u'*') {
        ++p;
        continue;
      }
      if (v >= valueLength) break;
      if (star) {
        restart = TRestartPoint{v + 1, p, true};
        ++p;
        continue;
      }
      if (!same(v, p)) break;
      ++v;
      ++p;
      result = v == valueLength && p == patternLength;
    }
  }
  return result;
}

// ---- Trailing wildcards ----

bool EndsWithWildCard(std::u16string_view Text, char16_t Wildcard, char16_t EscapeChar) {
  if (Text.empty() || !IsSpecial(Text.back(), Wildcard)) return false;
  size_t i = Text.size() - 1;  // count of characters before the trailing run
  while (i > 0 && Text[i - 1] == Wildcard) --i;
  if (i == 0) return true;
  if (IsSpecial(Text[i - 1], EscapeChar)) return false;
  return Text.substr(0, i).find(Wildcard) == std::u16string_view::npos;
}

int32_t GetEndingWildCardLength(std::u16string& Text, char16_t Wildcard, char16_t EscapeChar) {
  if (Text.empty() || !IsSpecial(Text.back(), Wildcard)) return 0;
  size_t result = Text.size();
  size_t l = Text.size();  // 1-based position of the character looked at
  auto escapedAt = [&](size_t pos) { return pos >= 2 && IsSpecial(Text[pos - 2], EscapeChar); };
  while (l >= 1 && Text[l - 1] == Wildcard) {
    if (escapedAt(l)) {
      Text.erase(l - 2, 1);
      l -= 2;
    } else {
      l -= 1;
    }
    --result;
  }
  while (l >= 1) {
    if (escapedAt(l)) {
      Text.erase(l - 2, 1);
      l -= 2;
      --result;
    } else {
      l -= 1;
    }
  }
  Text.resize(result);
  return static_cast<int32_t>(std::min<size_t>(result, INT32_MAX));
}

}  // namespace cvl
