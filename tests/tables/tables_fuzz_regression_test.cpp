// The index-page fuzzer's check (fuzz/indexpage_check.h) over the kept
// inputs and the seeds: inputs that once failed or that show a damage the
// check must refuse, the seed files, and the valid pages the seeds were made
// from.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/indexpage_check.h"
#include "support/cvlfuzztargets.h"

namespace cvl::storagecheck {
namespace {

const test::TFuzzTarget<TResult> kTargets[] = {{"indexpage", CheckIndexPage}};

// Pages of each index in both character sets: empty, a few entries, full.
std::vector<std::pair<std::string, std::string>> MakeSeeds() {
  return {
      {"ordinary_empty_u", MakeIndexPage(1, 0, 0)}, {"ordinary_three_u", MakeIndexPage(1, 0, 3)},
      {"ordinary_three_a", MakeIndexPage(0, 0, 3)}, {"primary_full_u", MakeIndexPage(1, 1, 20)},
      {"primary_five_a", MakeIndexPage(0, 1, 5)},   {"words_four_u", MakeIndexPage(1, 2, 4)},
      {"words_four_a", MakeIndexPage(0, 2, 4)},
  };
}

TEST(TablesFuzzRegressionTest, EveryKeptInputPassesItsCheck) {
  EXPECT_GT(test::ExpectKeptInputsPass(kTargets, "tests/tables/fuzz_regressions", true), 0);
}

TEST(TablesFuzzRegressionTest, EverySeedIsRead) {
  test::ExpectSeedsLoad(kTargets);
}

// What the code writes today is read back; a page whose counts are raised
// beyond the page is refused, not misread. With CVL_WRITE_FUZZ_SEEDS=1 in
// the environment the pages are also written as the seeds in fuzz/seeds/.
TEST(TablesFuzzRegressionTest, WrittenPagesAreReadAndOverfullCountsRefused) {
  const bool write = test::WritingFuzzSeeds();
  for (const auto& [name, bytes] : MakeSeeds()) {
    SCOPED_TRACE(name);
    const TResult whole = CheckIndexPage(bytes);
    EXPECT_EQ(whole.Outcome, TOutcome::Loaded) << whole.Detail;
    // The key count at 1 + 9 (the option byte, an external page's header).
    std::string damaged = bytes;
    damaged[10] = '\xFF';
    damaged[11] = '\x7F';
    EXPECT_EQ(CheckIndexPage(damaged).Outcome, TOutcome::Refused);
    if (write) test::WriteFuzzSeed("indexpage", name, bytes);
  }
}

}  // namespace
}  // namespace cvl::storagecheck
