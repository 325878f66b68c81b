/*
 * Checks how text is cut into index words, which words count as stop words, how a word reports its
 * wildcards, and how the sorted word list stores, searches, compares and converts its words.
 * AllWords drives the splitter by handing the same position back to it until no word comes out.
 * MakeList fills a list through Add, and ListWords copies the words in use back out, so that most
 * list tests can compare plain vectors.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/cvlwords.h"

namespace cvl {
namespace {

using Words = std::vector<std::u16string>;

// Positions count from 1. Each call moves the position on, and an empty word is the sole sign that
// the scan has ended.
Words AllWords(std::u16string_view text, bool wildcards) {
  Words result;
  int32_t position = 1;
  std::u16string word;
  for (;;) {
    GetNextTextIndexWord(0, text, position, wildcards, word);
    if (word.empty()) break;
    result.push_back(word);
  }
  // An empty word must mean that the text is used up, not that the scan stopped early. For an
  // empty text the position is still 1, which is greater than 0.
  EXPECT_GT(position, static_cast<int32_t>(text.size()));
  return result;
}

Words ListWords(const TCVLWordList& list) {
  Words result;
  // The loop is bound by GetNumWords because the array behind GetWords can be longer: three words
  // may sit in 64 slots.
  for (int32_t i = 0; i < list.GetNumWords(); ++i) result.push_back(list.GetWords()[i]->GetValue());
  return result;
}

std::unique_ptr<TCVLWordList> MakeList(std::initializer_list<std::u16string_view> words) {
  auto list = std::make_unique<TCVLWordList>(0);
  for (std::u16string_view w : words) list->Add(w);
  return list;
}

// A hyphen, blank or apostrophe ends a word, while digits are dropped without ending it, so
// "abc123def" gives "abcdef". Words under three characters are left out: "O'Brien" keeps only
// "Brien". With wildcards on, the star belongs to the word, so "ab*" is long enough, "THE*" is no
// stop word, and even a lone "*" is returned.
TEST(TextIndexWordTest, SplitsTextIntoWords) {
  struct Case {
    std::u16string text;
    bool wildcards;
    Words words;
  };
  const Case cases[] = {
      {u"Size-12 shirts", false, {u"Size", u"shirts"}},
      {u"abc123def", false, {u"abcdef"}},
      {u"O'Brien", false, {u"Brien"}},
      {u"a.b.c", false, {}},
      {u"THE cat", false, {u"cat"}},
      {u"the cat", false, {u"the", u"cat"}},
      {u"THEATRE AND THE Opera", false, {u"THEATRE", u"Opera"}},
      {u"\u03b1\u03b2\u03b3 \u03b4\u03b5\u03b6", false, {}},
      {u"na\u03b1\u03b2me", false, {u"name"}},  // code units from 256 up are skipped
      {u"caf\u00e9 cr\u00e8me", false, {u"caf\u00e9", u"cr\u00e8me"}},
      {u"  many   blanks  ", false, {u"many", u"blanks"}},
      {u"", false, {}},
      {u"ab", false, {}},
      {u"ab*", true, {u"ab*"}},
      {u"ab*", false, {}},
      {u"data* *base x*y THE* THE", true, {u"data*", u"*base", u"x*y", u"THE*"}},
      {u"data*base", false, {u"data", u"base"}},  // without wildcards "*" separates
      {u"*", true, {u"*"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AllWords(c.text, c.wildcards), c.words) << std::string(c.text.begin(), c.text.end());
  }
}

// The text has ten characters, so 0, -7 and 11 all lie outside it. The stale word must be cleared
// and the position left alone. Since 11 is also where a finished scan ends, calling again after
// the end is harmless.
TEST(TextIndexWordTest, PositionOutsideTheText) {
  std::u16string word = u"stale";
  int32_t position = 0;
  GetNextTextIndexWord(0, u"alpha beta", position, false, word);
  EXPECT_EQ(word, u"");
  EXPECT_EQ(position, 0);
  position = -7;
  GetNextTextIndexWord(0, u"alpha beta", position, false, word);
  EXPECT_EQ(word, u"");
  EXPECT_EQ(position, -7);
  position = 11;
  GetNextTextIndexWord(0, u"alpha beta", position, false, word);
  EXPECT_EQ(word, u"");
  EXPECT_EQ(position, 11);
  position = 4;  // from inside a word: its tail "ha" is too short
  GetNextTextIndexWord(0, u"alpha beta", position, false, word);
  EXPECT_EQ(word, u"beta");
  EXPECT_EQ(position, 11);
}

TEST(TextIndexWordTest, StopWordsAreUpperCaseAndExact) {
  for (std::u16string_view w : {u"ABOUT", u"ABOVE", u"AND", u"HEREWITH", u"THE", u"THEREWITH", u"WHOS",
                                u"YOURE", u"YOURS", u"THE  "}) {
    EXPECT_TRUE(IsStopWord(0, w)) << std::string(w.begin(), w.end());
  }
  // Near misses: other case, a stop word cut short (ABOU) or extended (THEATRE), and words sorting
  // before and after the ones found above.
  for (std::u16string_view w : {u"the", u"The", u"ABOU", u"THEATRE", u"AAA", u"ZZZ", u"", u"YOURSELF"}) {
    EXPECT_FALSE(IsStopWord(0, w)) << std::string(w.begin(), w.end());
  }
}

// A star in the last place sets the ending flag, and a star anywhere before it sets the inside
// flag. Thus "*" is ending only, while "**" is both.
TEST(TCVLWordTest, WildcardFlagsFollowTheStarPositions) {
  struct Case {
    std::u16string value;
    bool inside;
    bool ending;
  };
  const Case cases[] = {
      {u"ab*", false, true}, {u"a*b", true, false}, {u"*a*", true, true}, {u"abc", false, false},
      {u"*", false, true},   {u"**", true, true},   {u"", false, false},
  };
  // One word object serves all rows, so SetValue must also clear old flags: the empty value
  // follows "**", which had set both.
  TCVLWord word;
  for (const Case& c : cases) {
    word.SetValue(c.value);
    EXPECT_EQ(word.GetValue(), c.value);
    EXPECT_EQ(word.GetContainsWildCard(), c.inside) << std::string(c.value.begin(), c.value.end());
    EXPECT_EQ(word.GetContainsEndingWildCard(), c.ending) << std::string(c.value.begin(), c.value.end());
  }
}

// Order goes by code unit, so "Beta" sorts before "alpha" and is a different word from "beta".
// Removing a word that is not there changes nothing.
TEST(TCVLWordListTest, AddKeepsOrdinalOrderWithoutDuplicates) {
  const auto owned = MakeList({u"beta", u"alpha", u"beta"});
  TCVLWordList& list = *owned;
  EXPECT_EQ(ListWords(list), (Words{u"alpha", u"beta"}));
  list.Add(u"Beta");
  list.Add(u"beta  ");  // trailing blanks do not make a new word
  EXPECT_EQ(ListWords(list), (Words{u"Beta", u"alpha", u"beta"}));
  list.Remove(u"gamma");
  EXPECT_EQ(ListWords(list), (Words{u"Beta", u"alpha", u"beta"}));
  list.Remove(u"alpha");
  EXPECT_EQ(ListWords(list), (Words{u"Beta", u"beta"}));
  list.Remove(u"Beta");
  list.Remove(u"beta");
  EXPECT_EQ(list.GetNumWords(), 0);
  EXPECT_FALSE(list.Search(u"beta", 0));
}

TEST(TCVLWordListTest, GrowsInStepsOf64AndNeverShrinks) {
  TCVLWordList list(0);
  EXPECT_EQ(list.GetWords().size(), 0u);
  // Inserted in descending order so that every insert moves the others.
  for (int i = 199; i >= 0; --i)
    list.Add(u"w" + std::u16string(1, static_cast<char16_t>(u'0' + i / 100)) +
             static_cast<char16_t>(u'0' + i / 10 % 10) + static_cast<char16_t>(u'0' + i % 10));
  EXPECT_EQ(list.GetNumWords(), 200);
  // 200 words need four steps of 64, as three give only 192 slots.
  EXPECT_EQ(list.GetWords().size(), 256u);
  // The numbers are padded to three digits, so ordinal order is also numeric order. This copy also
  // lets the loop below remove words from the list while walking over them.
  const Words words = ListWords(list);
  EXPECT_TRUE(std::is_sorted(words.begin(), words.end()));
  EXPECT_EQ(words.front(), u"w000");
  EXPECT_EQ(words.back(), u"w199");
  for (const std::u16string& w : words) {
    EXPECT_TRUE(list.Search(w, 0));
  }
  for (const std::u16string& w : words) list.Remove(w);
  EXPECT_EQ(list.GetNumWords(), 0);
  EXPECT_EQ(list.GetWords().size(), 256u);
}

// A positive partial compares only that many leading characters: "alphabet" with 5 finds "alpha",
// but with 6 it looks for "alphab" and fails. "al" with 3 is too short to match "alp". A partial
// longer than both words, or one of 0 or below, asks for the whole word, and trailing blanks are
// ignored.
TEST(TCVLWordListTest, SearchWholeOrByPrefix) {
  const auto owned = MakeList({u"alpha", u"beta", u"delta"});
  const TCVLWordList& list = *owned;
  struct Case {
    std::u16string value;
    int32_t partial;
    bool found;
  };
  const Case cases[] = {
      {u"alp", 3, true},     {u"alp", 0, false},   {u"al", 3, false},      {u"alpha", 0, true},
      {u"alpha  ", 0, true}, {u"ALPHA", 0, false}, {u"alphabet", 5, true}, {u"alphabet", 6, false},
      {u"del", 3, true},     {u"delta", 9, true},  {u"del", 9, false},     {u"gamma", 0, false},
      {u"alp", -2, false},   {u"alpha", -2, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(list.Search(c.value, c.partial), c.found)
        << std::string(c.value.begin(), c.value.end()) << " / " << c.partial;
  }
  EXPECT_FALSE(TCVLWordList(0).Search(u"", 0));
}

TEST(TCVLWordListTest, DifferenceHoldsTheWordsTheOtherListLacks) {
  const auto abc = MakeList({u"a1", u"b1", u"c1"});
  const auto bd = MakeList({u"b1", u"d1"});
  const TCVLWordList empty(0);
  const TCVLWordList collated(1 << 20);

  // The direction matters: this way round leaves a1 and c1, while the reverse call below leaves
  // d1.
  const auto diff = abc->Difference(*bd);
  EXPECT_EQ(ListWords(*diff), (Words{u"a1", u"c1"}));
  EXPECT_EQ(ListWords(*abc->Difference(empty)), (Words{u"a1", u"b1", u"c1"}));
  EXPECT_EQ(empty.Difference(*abc)->GetNumWords(), 0);
  EXPECT_EQ(ListWords(*bd->Difference(*abc)), (Words{u"d1"}));
  // The result takes the collation of the list the call is made on, not that of the argument.
  EXPECT_EQ(collated.Difference(*abc)->GetCollation(), 1 << 20);
  // The result is a list of its own: changing it leaves the source alone.
  diff->Remove(u"a1");
  EXPECT_TRUE(abc->Search(u"a1", 0));
}

TEST(TCVLWordListTest, ConvertsToAndFromSeparatedText) {
  TCVLWordList list(0);
  // The pieces are x, y, an empty one and x again. The empty piece is kept as a word and sorts
  // first, and the second x is dropped, so converting back does not restore the original text.
  list.ConvertFromString(u"x,y,,x", u",");
  EXPECT_EQ(ListWords(list), (Words{u"", u"x", u"y"}));
  EXPECT_EQ(list.ConvertToString(u";"), u";x;y");

  struct Case {
    std::u16string text;
    std::u16string separator;
    Words words;
  };
  // A separator at the very end adds no empty word, an empty separator leaves the text whole, and
  // an empty text gives no words.
  const Case cases[] = {
      {u"", u",", {}},
      {u"one", u",", {u"one"}},
      {u"b, a", u", ", {u"a", u"b"}},
      {u"b::a::", u"::", {u"a", u"b"}},
      {u"a,b", u"", {u"a,b"}},
  };
  for (const Case& c : cases) {
    TCVLWordList l(0);
    l.ConvertFromString(c.text, c.separator);
    EXPECT_EQ(ListWords(l), c.words) << std::string(c.text.begin(), c.text.end());
  }
  EXPECT_EQ(TCVLWordList(0).ConvertToString(u","), u"");
}

TEST(TCVLWordListTest, WildcardWordsAndDirectFilling) {
  const auto owned = MakeList({u"plain"});
  TCVLWordList& list = *owned;
  EXPECT_FALSE(list.ContainsWildcardWords());
  EXPECT_FALSE(list.ContainsEndingWildcardWords());
  // A star at the end counts only as an ending wildcard; the other flag needs a star earlier in a
  // word, as in "a*b".
  list.Add(u"pre*");
  EXPECT_FALSE(list.ContainsWildcardWords());
  EXPECT_TRUE(list.ContainsEndingWildcardWords());
  list.Add(u"a*b");
  EXPECT_TRUE(list.ContainsWildcardWords());

  TCVLWordsArray words;
  for (std::u16string_view v : {u"zeta", u"Alpha", u"mu"}) {
    words.push_back(std::make_unique<TCVLWord>());
    words.back()->SetValue(std::u16string(v));
    words.push_back(nullptr);  // empty entries are dropped
  }
  // The list takes over the words and replaces its old content, wildcard words included. Of the
  // six entries the three null ones go, and the array is sized to one step of 64.
  list.SetWords(std::move(words));
  EXPECT_EQ(list.GetNumWords(), 3);
  EXPECT_EQ(list.GetWords().size(), 64u);
  EXPECT_FALSE(list.ContainsWildcardWords());
  // Directly filled words come in the caller's order, so the list is sorted before it is searched
  // and before Add has to place "beta" between "Alpha" and "mu".
  list.Sort();
  EXPECT_EQ(ListWords(list), (Words{u"Alpha", u"mu", u"zeta"}));
  EXPECT_TRUE(list.Search(u"mu", 0));
  list.Add(u"beta");
  EXPECT_EQ(ListWords(list), (Words{u"Alpha", u"beta", u"mu", u"zeta"}));
}

}  // namespace
}  // namespace cvl
