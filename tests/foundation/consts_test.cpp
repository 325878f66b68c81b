/*
 * Checks the search in a sorted keyword list, the names of character sets and the version record.
 * The search gets a small list of its own, since it relies on the order of the words and not on
 * which words they are.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "foundation/cvlconsts.h"
#include "foundation/cvlstring.h"
#include "foundation/cvlversion.h"
#include "support/cvltest.h"

namespace cvl {
namespace {

using Keywords = std::span<const std::u16string_view>;

// A list in the order the SQL keyword lists keep (upper case, "_" after the
// letters, a word before its longer forms); the lists themselves are tested
// with the SQL unit.
TEST(KeywordListsTest, FindKeywordSearchesASortedListIgnoringCase) {
  // CHARACTER_LENGTH stands before CHAR_LENGTH because 'A' (65) sorts below '_' (95). Folding to
  // lower case would reverse the two, as 'a' is 97, and the search could then miss them.
  constexpr std::u16string_view kWords[] = {u"ABORTED", u"CHARACTER_LENGTH", u"CHAR_LENGTH", u"LOG",
                                            u"LOG10",   u"SELECT",           u"TRUNC",       u"UPPER"};
  struct Case {
    std::u16string word;
    int32_t position;
  };
  // A word must match in full: LOG1 lies between LOG and LOG10, and SELECTS extends SELECT, yet
  // both give -1.
  const Case cases[] = {
      {u"ABORTED", 0},     {u"Character_Length", 1},
      {u"char_length", 2}, {u"CHAR_LENGTH", 2},
      {u"LOG", 3},         {u"log10", 4},
      {u"LOG1", -1},       {u"SELECTS", -1},
      {u"upper", 7},       {u"", -1},
      {u"AAA", -1},        {u"ZZZ", -1},
  };
  for (size_t i = 0; i < std::size(kWords); ++i)
    EXPECT_EQ(FindKeyword(kWords, kWords[i]), static_cast<int32_t>(i)) << i;
  for (const Case& c : cases) EXPECT_EQ(FindKeyword(kWords, c.word), c.position) << test::U8(c.word);
  EXPECT_EQ(FindKeyword(Keywords(), u"SELECT"), -1);
}

TEST(KeywordListsTest, CharacterSetNamesAgreeWithCharSetToString) {
  for (int32_t set : {-1, 0, 1, 2}) {
    // Entry 0 is the name for unknown sets, so set 0 is found at 1 and set 1 at 2.
    const size_t position = set == 0 || set == 1 ? static_cast<size_t>(set) + 1 : 0;
    EXPECT_EQ(CharSetToString(set), CharacterSetNames[position]) << set;
  }
}

TEST(TCVLVersionInfoTest, OnlyTheFileNameIsSet) {
  const TCVLVersionInfo info(u"/x/lib.dylib");
  EXPECT_EQ(info.GetFileName(), u"/x/lib.dylib");
  for (const std::u16string& text :
       {info.GetFileDescription(), info.GetFileVersion(), info.GetOriginalFilename(), info.GetCompanyName(),
        info.GetProductName(), info.GetProductVersion(), info.GetInternalName(), info.GetLegalCopyright()})
    EXPECT_EQ(text, u"");
}

}  // namespace
}  // namespace cvl
