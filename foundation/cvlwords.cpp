/*
 * Cuts text into index words and keeps such words in a sorted array of owned pointers.
 * GetNextTextIndexWord drops candidates that IsStopWord recognises. Add, Remove and Search rely on
 * Find, whose binary search needs the used entries sorted under FCollation, so Sort has to follow
 * SetWords before any of them runs. Slots from FNumWords up to the capacity hold null, which is
 * why the loops stop at FNumWords.
 */
#include "foundation/cvlwords.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "foundation/cvlchars.h"
#include "foundation/cvlcollation.h"
#include "foundation/cvlstring.h"

namespace cvl {

namespace {

// Kept in ordinal order: IsStopWord searches it by halving.
constexpr std::array<std::u16string_view, 143> TextIndexStopWords = {
    u"ABOUT",     u"ABOVE",      u"AFAIK",       u"ALL",     u"ALONG",   u"ALSO",    u"ALTHOUGH",
    u"AND",       u"ARE",        u"ARENT",       u"BECAUSE", u"BEEN",    u"BTW",     u"BUT",
    u"CAN",       u"CANNOT",     u"CANT",        u"COULD",   u"COULDNT", u"DID",     u"DIDNT",
    u"DOES",      u"DOESNT",     u"DUH",         u"EITHER",  u"ETC",     u"EVEN",    u"EVER",
    u"FOR",       u"FROM",       u"FURTHERMORE", u"FYI",     u"GET",     u"GETS",    u"GOT",
    u"GOTTEN",    u"HAD",        u"HADNT",       u"HARDLY",  u"HAS",     u"HASNT",   u"HAVING",
    u"HENCE",     u"HER",        u"HERE",        u"HEREBY",  u"HEREIN",  u"HEREOF",  u"HEREON",
    u"HERETO",    u"HEREWITH",   u"HIM",         u"HIS",     u"HOW",     u"HOWEVER", u"IMHO",
    u"IMO",       u"INTO",       u"ISNT",        u"ITS",     u"LOL",     u"MINE",    u"NOR",
    u"NOT",       u"ONTO",       u"OTHER",       u"OTOH",    u"OUR",     u"OURS",    u"OUT",
    u"OVER",      u"REALLY",     u"ROTFL",       u"SAID",    u"SAME",    u"SHE",     u"SHOULD",
    u"SHOULDNT",  u"SINCE",      u"SOMEWHAT",    u"SUCH",    u"THAN",    u"THAT",    u"THATLL",
    u"THATS",     u"THE",        u"THEIR",       u"THEIRS",  u"THEM",    u"THEN",    u"THERE",
    u"THEREBY",   u"THEREFORE",  u"THEREFROM",   u"THEREIN", u"THEREOF", u"THEREON", u"THERETO",
    u"THEREWITH", u"THESE",      u"THEY",        u"THEYLL",  u"THEYRE",  u"THIS",    u"THOSE",
    u"THROUGH",   u"THROUGHOUT", u"THUS",        u"TIA",     u"TOO",     u"UNDER",   u"UNTIL",
    u"UNTO",      u"UPON",       u"VERY",        u"WAS",     u"WASNT",   u"WERE",    u"WERENT",
    u"WHAT",      u"WHEN",       u"WHERE",       u"WHEREBY", u"WHEREIN", u"WHETHER", u"WHICH",
    u"WHILE",     u"WHO",        u"WHOM",        u"WHOS",    u"WHOSE",   u"WHY",     u"WITH",
    u"WITHIN",    u"WITHOUT",    u"WONT",        u"WOULD",   u"WOULDNT", u"YOU",     u"YOULL",
    u"YOUR",      u"YOURE",      u"YOURS",
};
// A word inserted out of place stops the build here instead of making some lookups miss.
static_assert(std::is_sorted(TextIndexStopWords.begin(), TextIndexStopWords.end()));

// The word comparison: ordinal and case-sensitive.
int32_t CompareWords(int32_t Collation, std::u16string_view S1, std::u16string_view S2,
                     int32_t PartialLength) noexcept {
  return CompareStrings(Collation, S1, S2, PartialLength, false);
}

constexpr int32_t kWordsGrowth = 64;

}  // namespace

// ---- Words of a text ----

bool IsStopWord(int32_t Collation, std::u16string_view Word) {
  // The candidates are entries low to high - 1, so the search starts with 0 and 143 and probes
  // entry 71 first.
  size_t low = 0;
  size_t high = TextIndexStopWords.size();
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    const int32_t cmp = CompareWords(Collation, TextIndexStopWords[middle], Word, 0);
    if (cmp == 0) return true;
    if (cmp < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return false;
}

// With a blank as separator, "THE CAT" read from Position 1 first collects THE, rejects it as a
// stop word, then returns CAT and leaves Position at 8, one past the end.
void GetNextTextIndexWord(int32_t Collation, std::u16string_view Text, int32_t& Position, bool Wildcards,
                          std::u16string& Word) {
  Word.clear();
  if (Position < 1) return;
  const TCVLCharSet& wordChars = WordChars();
  const TCVLCharSet& separators = WordSeparatorChars();
  const auto length = static_cast<int64_t>(Text.size());
  std::u16string w;
  bool wild = false;
  while (Word.empty() && Position <= length) {
    while (Position <= length) {
      const char16_t c = Text[static_cast<size_t>(Position) - 1];
      const bool star = Wildcards && c == u'*';
      // Advancing before the break consumes the separator too; otherwise the outer loop would meet
      // the same one forever.
      ++Position;
      if (separators.CharInSet(c) && !star) break;
      if (wordChars.CharInSet(c)) {
        w.push_back(c);
      } else if (star) {
        w.push_back(c);
        wild = true;
      }
    }
    // A wildcard word skips the length and stop word tests. It also ends the outer loop, so wild
    // needs no reset.
    if (Wildcards && wild) {
      Word = w;
    } else if (w.size() >= 3 && !IsStopWord(Collation, w)) {
      Word = w;
    } else {
      // Without this, the rejected letters would lead the next candidate: "A CAT" would give ACAT.
      w.clear();
    }
  }
}

// ---- TCVLWord ----

void TCVLWord::SetValue(std::u16string Value) {
  FValue = std::move(Value);
  FContainsEndingWildCard = !FValue.empty() && FValue.back() == u'*';
  // For "C*T" the first "*" is at 1, below 2, so the flag is set; for "CAT*" it is at 3, not below
  // 3, so only the ending flag is. Without a "*", find gives npos, which fails the test.
  FContainsWildCard = !FValue.empty() && FValue.find(u'*') < FValue.size() - 1;
}

// ---- TCVLWordList ----

TCVLWordList::TCVLWordList(int32_t CollationToUse) : FCollation(CollationToUse) {}

TCVLWordList::~TCVLWordList() = default;

void TCVLWordList::SetWords(TCVLWordsArray Value) {
  // Nulls go first because the other methods dereference every entry below FNumWords.
  Value.erase(std::remove(Value.begin(), Value.end(), nullptr), Value.end());
  FNumWords = static_cast<int32_t>(Value.size());
  // Rounds up to whole steps: 64 words give 64, 65 give (65 + 63) / 64 * 64 = 128, and none give
  // 0.
  FWordsCapacity = (FNumWords + kWordsGrowth - 1) / kWordsGrowth * kWordsGrowth;
  Value.resize(static_cast<size_t>(FWordsCapacity));
  FWords = std::move(Value);
}

bool TCVLWordList::Find(std::u16string_view Value, int32_t PartialLength, int32_t& Index) const {
  Index = 0;
  int32_t low = 0;
  int32_t high = FNumWords - 1;
  int32_t cmp = 0;
  while (low <= high) {
    Index = low + (high - low) / 2;
    cmp = CompareWords(FCollation, FWords[static_cast<size_t>(Index)]->GetValue(), Value, PartialLength);
    if (cmp == 0) return true;
    if (cmp < 0) {
      low = Index + 1;
    } else {
      high = Index - 1;
    }
  }
  // Index is still the last probe; if that word sorts before Value, the place is one further on.
  // In A, C, E, looking for D ends on E and gives 2, while F also ends on E but gives 3. An empty
  // list leaves cmp and Index at 0.
  if (cmp < 0) ++Index;
  return false;
}

void TCVLWordList::Add(std::u16string_view Value) {
  int32_t index;
  if (Find(Value, 0, index)) return;
  auto word = std::make_unique<TCVLWord>();
  word->SetValue(std::u16string(Value));
  // Growing must come before the iterator below is taken, since resize can invalidate it. It also
  // guarantees a null slot at FNumWords.
  if (FNumWords == FWordsCapacity) {
    FWordsCapacity += kWordsGrowth;
    FWords.resize(static_cast<size_t>(FWordsCapacity));
  }
  // The last entry is empty: rotate it to the insertion place.
  const auto at = FWords.begin() + index;
  // Moves from the back so that no pointer is overwritten before it has been shifted.
  std::move_backward(at, FWords.begin() + FNumWords, FWords.begin() + FNumWords + 1);
  *at = std::move(word);
  ++FNumWords;
}

void TCVLWordList::Remove(std::u16string_view Value) {
  int32_t index;
  if (!Find(Value, 0, index)) return;
  const auto at = FWords.begin() + index;
  at->reset();
  // Shifting down leaves the last used slot null. When the removed word is itself the last,
  // nothing shifts and the reset above has already emptied it.
  std::move(at + 1, FWords.begin() + FNumWords, at);
  --FNumWords;
}

bool TCVLWordList::Search(std::u16string_view Value, int32_t PartialLength) const {
  int32_t index;
  return Find(Value, std::max(PartialLength, 0), index);
}

// Works in one direction only: {CAT, DOG} against {DOG, FOX} gives {CAT}. CompareWordList is
// searched under its own collation and must be sorted.
std::unique_ptr<TCVLWordList> TCVLWordList::Difference(const TCVLWordList& CompareWordList) const {
  auto result = std::make_unique<TCVLWordList>(FCollation);
  for (int32_t i = 0; i < FNumWords; ++i) {
    const std::u16string& value = FWords[static_cast<size_t>(i)]->GetValue();
    if (!CompareWordList.Search(value, 0)) result->Add(value);
  }
  return result;
}

void TCVLWordList::Sort() {
  // The range ends at FNumWords because the comparison dereferences both pointers. Duplicates stay
  // in the list.
  std::sort(FWords.begin(), FWords.begin() + FNumWords,
            [this](const std::unique_ptr<TCVLWord>& a, const std::unique_ptr<TCVLWord>& b) {
              return CompareWords(FCollation, a->GetValue(), b->GetValue(), 0) < 0;
            });
}

std::u16string TCVLWordList::ConvertToString(std::u16string_view Separator) const {
  std::u16string result;
  for (int32_t i = 0; i < FNumWords; ++i) {
    if (i > 0) result.append(Separator);
    result.append(FWords[static_cast<size_t>(i)]->GetValue());
  }
  return result;
}

// Existing words are kept, and Add sorts and drops repeats, so "B,A,B" split at "," adds just A
// and B.
void TCVLWordList::ConvertFromString(std::u16string_view Value, std::u16string_view Separator) {
  std::u16string rest(Value);
  std::u16string part;
  while (!rest.empty()) {
    // The loop ends because Extract takes each part off the front of rest.
    Extract(rest, Separator, part);
    Add(part);
  }
}

bool TCVLWordList::ContainsWildcardWords() const noexcept {
  // Reads the flags that SetValue stored, without scanning the texts again; an empty list gives
  // false.
  return std::any_of(FWords.begin(), FWords.begin() + FNumWords,
                     [](const std::unique_ptr<TCVLWord>& w) { return w->GetContainsWildCard(); });
}

bool TCVLWordList::ContainsEndingWildcardWords() const noexcept {
  return std::any_of(FWords.begin(), FWords.begin() + FNumWords,
                     [](const std::unique_ptr<TCVLWord>& w) { return w->GetContainsEndingWildCard(); });
}

}  // namespace cvl
