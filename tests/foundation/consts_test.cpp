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

TEST(KeywordListsTest, AscendingUnderCompareStringAndEveryWordFindsItself) {
  const struct {
    const char* name;
    Keywords words;
  } lists[] = {
      {"statement", StatementKeywords}, {"control", ControlKeywords}, {"function", FunctionKeywords}};
  for (const auto& list : lists) {
    for (size_t i = 0; i < list.words.size(); ++i) {
      if (i > 0) {
        EXPECT_LT(CompareString(list.words[i - 1], list.words[i]), 0) << list.name << " " << i;
      }
      EXPECT_EQ(FindKeyword(list.words, list.words[i]), static_cast<int32_t>(i)) << list.name << " " << i;
    }
  }
}

TEST(KeywordListsTest, LookupsAreCaseInsensitiveAndExact) {
  struct Case {
    Keywords list;
    std::u16string word;
    int32_t position;
  };
  const Case cases[] = {
      {FunctionKeywords, u"char_length", 15},
      {FunctionKeywords, u"CHAR_LENGTH", 15},
      {FunctionKeywords, u"Character_Length", 14},
      {FunctionKeywords, u"LOG10", 51},
      {FunctionKeywords, u"LOG", 50},
      {FunctionKeywords, u"LOG1", -1},
      {FunctionKeywords, u"TRUNC", 85},
      {FunctionKeywords, u"truncate", 86},
      {FunctionKeywords, u"ABORTED", 0},
      {FunctionKeywords, u"UPPER", 88},
      {FunctionKeywords, u"", -1},
      {FunctionKeywords, u"ZZZ", -1},
      {FunctionKeywords, u"AAA", -1},
      {StatementKeywords, u"SELECT", 26},
      {StatementKeywords, u"select", 26},
      {StatementKeywords, u"WITH", -1},
      {StatementKeywords, u"SELECTS", -1},
      {ControlKeywords, u"while", 27},
      {ControlKeywords, u"Log", 13},
      {ControlKeywords, u"SELECT", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(FindKeyword(c.list, c.word), c.position) << test::U8(c.word);
  EXPECT_EQ(FindKeyword(Keywords(), u"SELECT"), -1);
}

TEST(KeywordListsTest, CharacterSetNamesAgreeWithCharSetToString) {
  for (int32_t set : {-1, 0, 1, 2}) {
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
