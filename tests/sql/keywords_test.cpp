// The keyword vocabulary: the sorted word lists derived from it, the
// lookups over them and the words the builder writes for calls.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "foundation/cvlconsts.h"
#include "foundation/cvlstring.h"
#include "foundation/cvlutf.h"
#include "sql/cvlexprtoken.h"
#include "sql/internal/cvlexprkeywords.h"

namespace cvl {
namespace {

using Keywords = std::span<const std::u16string_view>;

// The comparison is strict, so a list can hold no word twice and each word has exactly one
// position. Adding a word means changing the size given here and the positions after it in the
// next test.
TEST(KeywordVocabularyTest, ListsAscendUnderCompareStringAndEveryWordFindsItself) {
  const struct {
    const char* name;
    TCVLKeywordRange range;
    size_t size;
  } lists[] = {{"statement", TCVLKeywordRange::Statement, 32},
               {"control", TCVLKeywordRange::Control, 28},
               {"function", TCVLKeywordRange::Function, 89}};
  for (const auto& list : lists) {
    const Keywords words = KeywordWords(list.range);
    EXPECT_EQ(words.size(), list.size) << list.name;
    for (size_t i = 0; i < words.size(); ++i) {
      if (i > 0) {
        EXPECT_LT(CompareString(words[i - 1], words[i]), 0) << list.name << " " << i;
      }
      EXPECT_EQ(FindKeyword(words, words[i]), static_cast<int32_t>(i)) << list.name << " " << i;
      EXPECT_NE(LookupKeyword(list.range, words[i]), toNONE) << list.name << " " << i;
    }
  }
}

TEST(KeywordVocabularyTest, LookupsAreCaseInsensitiveAndExact) {
  struct Case {
    TCVLKeywordRange range;
    std::u16string word;
    int32_t position;
  };
  // Positions are indexes into the sorted list, so UPPER at 88 is the last of the 89 function
  // words. LOG1 would sort between LOG at 50 and LOG10 at 51, yet must give -1: sharing a
  // beginning with a listed word is no match.
  const Case cases[] = {
      {TCVLKeywordRange::Function, u"char_length", 15},
      {TCVLKeywordRange::Function, u"CHAR_LENGTH", 15},
      {TCVLKeywordRange::Function, u"Character_Length", 14},
      {TCVLKeywordRange::Function, u"LOG10", 51},
      {TCVLKeywordRange::Function, u"LOG", 50},
      {TCVLKeywordRange::Function, u"LOG1", -1},
      {TCVLKeywordRange::Function, u"TRUNC", 85},
      {TCVLKeywordRange::Function, u"truncate", 86},
      {TCVLKeywordRange::Function, u"ABORTED", 0},
      {TCVLKeywordRange::Function, u"UPPER", 88},
      {TCVLKeywordRange::Function, u"upper  ", 88},  // trailing blanks do not count
      {TCVLKeywordRange::Function, u" UPPER", -1},
      {TCVLKeywordRange::Function, u"UPPE", -1},
      {TCVLKeywordRange::Function, u"", -1},
      {TCVLKeywordRange::Function, u"ZZZ", -1},
      {TCVLKeywordRange::Function, u"AAA", -1},
      {TCVLKeywordRange::Statement, u"SELECT", 26},
      {TCVLKeywordRange::Statement, u"select", 26},
      {TCVLKeywordRange::Statement, u"WITH", -1},
      {TCVLKeywordRange::Statement, u"SELECTS", -1},
      {TCVLKeywordRange::Control, u"while", 27},
      {TCVLKeywordRange::Control, u"Log", 13},
      {TCVLKeywordRange::Control, u"SELECT", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindKeyword(KeywordWords(c.range), c.word), c.position) << UTF16ToUTF8(c.word);
    // Both lookups must agree on whether a word is known. The test is for a negative position
    // because 0 is a hit, as ABORTED shows.
    EXPECT_EQ(LookupKeyword(c.range, c.word) == toNONE, c.position < 0) << UTF16ToUTF8(c.word);
  }
}

// The builder writes a call with the word that reads back as the same code
// (or, for the codes a call form chooses, the word of that form).
TEST(KeywordVocabularyTest, CallWordsReadBackAsTheirFunction) {
  // Several codes can share one word, as toEXTRACTDAY and toEXTRACTYEAR do, while the plain
  // toEXTRACT and toTRIM have none. An empty word means that the code is not written as a named
  // call.
  const struct {
    TCVLTokenOperator operation;
    std::u16string_view word;
  } cases[] = {
      {toABORTED, u"ABORTED"},
      {toCAST, u"CAST"},
      {toCEILING, u"CEILING"},
      {toEXTRACTDAY, u"EXTRACT"},
      {toEXTRACTYEAR, u"EXTRACT"},
      {toICASE, u"CASE"},
      {toIIF, u"IF"},
      {toLENGTH, u"LENGTH"},
      {toREPEATSTR, u"REPEAT"},
      {toSUMSQUARE, u"SUMSQUARE"},
      {toTRIMBOTH, u"TRIM"},
      {toTRIMLEADING, u"TRIM"},
      {toTRUNCATE, u"TRUNCATE"},
      {toUPPER, u"UPPER"},
      {toCASEOPTION, u""},
      {toCASERESULT, u""},
      {toEXTRACT, u""},
      {toTRIM, u""},
      {toUDF, u""},
      {toADD, u""},
      {toBETWEEN, u""},
      {toSELECT, u""},
  };
  for (const auto& c : cases) EXPECT_EQ(FunctionCallWord(c.operation), c.word) << c.operation;
  // Every call word of a code that a keyword reaches leads back to it.
  for (int32_t op = kFirstFunctionOperator; op <= kLastFunctionOperator; ++op) {
    // The loop counts in plain integers because an enum value cannot be incremented directly, so
    // each number is cast back to its code.
    const auto operation = static_cast<TCVLTokenOperator>(op);
    const std::u16string_view word = FunctionCallWord(operation);
    // A lookup returns one code per word, so EXTRACT and TRIM cannot lead back to each of the
    // codes that share them. SUMSQUARE is left out as well. CASE and IF are not, so they must read
    // back as toICASE and toIIF.
    if (word.empty() || word == u"EXTRACT" || word == u"TRIM" || word == u"SUMSQUARE") continue;
    EXPECT_EQ(LookupKeyword(TCVLKeywordRange::Function, word), operation) << op;
  }
}

}  // namespace
}  // namespace cvl
