// Data types, collations, the size rules of the character sets and the
// process-wide unique numbers.
#include <algorithm>
#include <cstdlib>
#include <thread>
#include <vector>

#include "config/cvldatatypes.h"
#include "config/cvluniquenumber.h"
#include "config_support.h"
#include "foundation/cvltypefunc.h"

namespace cvl::test {
namespace {

// Character set 0 is ANSI and 1 is Unicode, whose sizes are twice as large. For the other numbers
// tried, 2 and -1, the rules answer 0 instead of falling back to a default, so a caller with an
// unknown character set must be ready for a size of 0.
TEST(SizeRules, ByCharacterSet) {
  const struct {
    const char* Label;
    int32_t (*Rule)(int32_t);
    int32_t ANSI;
    int32_t Unicode;
  } cases[] = {
      {"min page", GetMinPageSize, 1024, 2048},
      {"default page", GetDefaultPageSize, 4096, 8192},
      {"min block", GetMinBlockSize, 64, 128},
      {"default block", GetDefaultBlockSize, 512, 1024},
      {"min publish block", GetMinPublishBlockSize, 64, 128},
      {"default publish block", GetDefaultPublishBlockSize, 512, 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    EXPECT_EQ(c.Rule(0), c.ANSI);
    EXPECT_EQ(c.Rule(1), c.Unicode);
    EXPECT_EQ(c.Rule(2), 0);
    EXPECT_EQ(c.Rule(-1), 0);
  }
}

// Of these rows only data type 1 depends on the character set, growing from 1 byte to 2. The
// object learns the character set from its root, so the roots are all that differs between the two
// objects of a case.
TEST(DataTypes, BinarySizeFollowsTheRootsCharacterSet) {
  TFakeRoot ansi(0);
  TFakeRoot unicode(1);
  const struct {
    int32_t DataType;
    int32_t ANSI;
    int32_t Unicode;
  } cases[] = {{1, 1, 2}, {2, 1, 1}, {4, 1, 1}, {6, 4, 4}, {12, 8, 8}, {15, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.DataType);
    TCVLDataType onANSI(&ansi);
    TCVLDataType onUnicode(&unicode);
    onANSI.SetDataType(c.DataType);
    onUnicode.SetDataType(c.DataType);
    EXPECT_EQ(onANSI.GetBinarySize(), c.ANSI);
    EXPECT_EQ(onUnicode.GetBinarySize(), c.Unicode);
  }
  // Without a root the size routine is asked with character set -1.
  TCVLDataType detached(nullptr);
  detached.SetDataType(1);
  // The expected value comes from the size routine itself, so this pins the arguments a detached
  // object passes and not a number of bytes.
  EXPECT_EQ(detached.GetBinarySize(), GetSizeForDataType(-1, 1, 1));
}

TEST(DataTypes, ListsKeepIdentifiersAndOnlyDataTypeNamesAreUnique) {
  TFakeRoot root;
  TCVLDataTypes types(&root);
  auto type = std::make_unique<TCVLDataType>(&root);
  type->SetName(u"VarChar");
  types.Add(type.get());
  // The pointer is released only after Add has returned, so a throwing Add would leave the object
  // with its unique_ptr. The ID is still 0 because the list hands out no numbers.
  EXPECT_EQ(type.release()->GetID(), 0);
  auto again = std::make_unique<TCVLDataType>(&root);
  again->SetName(u"VARCHAR");
  // Names compare ignoring case, so VARCHAR clashes with VarChar. Nothing is released here, since
  // the refused object still belongs to again.
  EXPECT_EQ(CatchCVL([&] { types.Add(again.get()); }).GetErrorCode(), 400);

  TCVLCollations collations(&root);
  for (int i = 0; i < 2; ++i) {
    auto collation = std::make_unique<TCVLCollation>(&root);
    collation->SetName(u"ANSI");
    collations.Add(collation.get());
    collation.release();
  }
  EXPECT_EQ(collations.GetCount(), 2);
  EXPECT_EQ(collations.GetCollation(1)->GetID(), 0);
}

TEST(UniqueNumbers, TheFirstNumberOfAProcessIs1) {
  // A death test of the thread-safe style runs in a freshly started process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The && fixes the order of the two draws, so the exit code is 0 only for 1 followed by 2.
  EXPECT_EXIT(std::exit(GetNextUniqueNumber() == 1 && GetNextUniqueNumber() == 2 ? 0 : 1),
              ::testing::ExitedWithCode(0), "");
}

TEST(UniqueNumbers, UniqueAcrossThreads) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 5000;
  std::vector<std::vector<int32_t>> drawn(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread appends to a vector of its own, so the number source is the only thing the
    // threads share.
    threads.emplace_back([&drawn, t] {
      for (int i = 0; i < kPerThread; ++i) drawn[t].push_back(GetNextUniqueNumber());
    });
  }
  for (auto& thread : threads) thread.join();
  std::vector<int32_t> all;
  for (const auto& numbers : drawn) all.insert(all.end(), numbers.begin(), numbers.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  // Without duplicates, 20000 numbers span exactly 19999 only when none was skipped. This needs
  // every draw during the test to come from these threads.
  EXPECT_EQ(all.back() - all.front(), kThreads * kPerThread - 1);
}

}  // namespace
}  // namespace cvl::test
