// The words of text indexes: what a word of a text is (GetNextTextIndexWord,
// with its stop words), and the sorted, duplicate-free word list that holds
// the words of one text. Text indexes build one list per text, the table
// storage compares the lists of a row's old and new text with Difference,
// and CONTAINS searches look their words up with Search.
//
// Words compare ordinally by UTF-16 code unit, case-sensitively, with
// trailing blanks ignored in a full comparison (CompareStrings). Nothing here
// raises an error. The unit routines are pure and safe from any thread; a
// word list belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cvlcommon.h"

namespace cvl {

/// True when Word equals one of the stop words (upper-case English filler
/// words such as «THE»), compared case-sensitively.
bool IsStopWord(int32_t Collation, std::u16string_view Word);

/// Reads the next word of Text from the 1-based Position on and moves
/// Position past it; Word comes back empty when no word is left. A word is a
/// run of letters (A-Z, a-z, the letters above 127) ended by a separator;
/// digits and code units from 256 up are skipped inside it. Words shorter
/// than three characters and stop words are passed over. With Wildcards a
/// "*" belongs to the word, and a word with a "*" is kept whatever its length.
/// A Position below 1 yields no word and is left as it is.
void GetNextTextIndexWord(int32_t Collation, std::u16string_view Text, int32_t& Position, bool Wildcards,
                          std::u16string& Word);

/// One word of a word list, with where its "*" wildcards stand.
class TCVLWord : public TCVLBaseObject {
 public:
  const std::u16string& GetValue() const noexcept { return FValue; }
  /// Stores Value and sets both wildcard flags from it.
  void SetValue(std::u16string Value);
  /// True when a "*" stands anywhere but at the last position.
  bool GetContainsWildCard() const noexcept { return FContainsWildCard; }
  /// True when the last character is "*".
  bool GetContainsEndingWildCard() const noexcept { return FContainsEndingWildCard; }

 private:
  std::u16string FValue;
  bool FContainsWildCard = false;
  bool FContainsEndingWildCard = false;
};

/// The array of a word list: entries 0 to NumWords - 1 are used, the rest
/// are empty; its length is the list's capacity.
using TCVLWordsArray = std::vector<std::unique_ptr<TCVLWord>>;

/// A sorted list of distinct words that owns them.
class TCVLWordList : public TCVLBaseObject {
 public:
  /// An empty list whose comparisons are made under CollationToUse.
  explicit TCVLWordList(int32_t CollationToUse);
  ~TCVLWordList() override;

  int32_t GetCollation() const noexcept { return FCollation; }
  int32_t GetNumWords() const noexcept { return FNumWords; }
  /// The array itself; its length (the capacity) is a multiple of 64.
  const TCVLWordsArray& GetWords() const noexcept { return FWords; }
  /// Replaces the array: its non-empty entries, in their order, become the
  /// words (not sorted or checked for duplicates until Sort is called).
  void SetWords(TCVLWordsArray Value);

  /// Inserts Value at its sorted place unless an equal word is present.
  void Add(std::u16string_view Value);
  /// Removes and frees the word equal to Value, if any.
  void Remove(std::u16string_view Value);
  /// True when a word equals Value; with a PartialLength above 0 only the
  /// first PartialLength characters count (a negative one counts as 0).
  bool Search(std::u16string_view Value, int32_t PartialLength) const;
  /// A new list with this collation of the words that CompareWordList lacks.
  std::unique_ptr<TCVLWordList> Difference(const TCVLWordList& CompareWordList) const;
  /// Sorts the used words; needed only after SetWords.
  void Sort();
  /// The words in list order joined by Separator.
  std::u16string ConvertToString(std::u16string_view Separator) const;
  /// Adds every part of Value between Separators, from the left: an empty
  /// part adds an empty word, but an empty Value or the empty text after a
  /// final Separator adds nothing. An empty Separator takes Value whole.
  void ConvertFromString(std::u16string_view Value, std::u16string_view Separator);
  /// True when some word has a "*" before its last character.
  bool ContainsWildcardWords() const noexcept;
  /// True when some word ends in "*".
  bool ContainsEndingWildcardWords() const noexcept;

 private:
  /// Binary search: True when found; Index is then the word's place, else
  /// the place where Value belongs.
  bool Find(std::u16string_view Value, int32_t PartialLength, int32_t& Index) const;

  int32_t FCollation;
  int32_t FNumWords = 0;
  int32_t FWordsCapacity = 0;  ///< length of FWords, a multiple of 64
  TCVLWordsArray FWords;
};

}  // namespace cvl
