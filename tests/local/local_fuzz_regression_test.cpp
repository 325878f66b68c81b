// The store file header fuzzer's check (fuzz/local_check.h) over the kept
// inputs and the seeds: inputs that once failed the fuzzer, the seed files,
// and the valid files the seeds were made from.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/local_check.h"
#include "support/cvlfuzztargets.h"

namespace cvl {
namespace {

namespace fs = std::filesystem;
using localcheck::OutcomeName;
using localcheck::TResult;

using TTarget = test::TFuzzTarget<TResult>;
const TTarget kTargets[] = {{"storefile", localcheck::CheckStoreFileHeader}};

// The seeds as the code writes them today.
std::vector<std::pair<std::string, std::string>> MakeSeeds() {
  using localcheck::MakeStoreFileInput;
  return {{"backup_u", MakeStoreFileInput(1, {})},
          {"backup_nocatalog_a", MakeStoreFileInput(0, {.Catalog = false})},
          {"update_u", MakeStoreFileInput(1, {.Update = true, .Tables = 3})},
          {"update_empty_a", MakeStoreFileInput(0, {.Update = true, .Tables = 0})}};
}

TEST(LocalFuzzRegressionTest, EveryKeptInputPassesItsCheck) {
  test::ExpectKeptInputsPass(kTargets, "tests/local/fuzz_regressions", false);
}

TEST(LocalFuzzRegressionTest, EverySeedIsRead) {
  test::ExpectSeedsLoad(kTargets);
}

// What the code writes today is read back, and a seed cut short, claiming
// too many tables or signed otherwise is refused, not misread. With
// CVL_WRITE_FUZZ_SEEDS=1 in the environment the files are also written as
// the seeds in fuzz/seeds/.
TEST(LocalFuzzRegressionTest, WrittenHeadersAreReadAndDamagedOnesRefused) {
  const bool write = test::WritingFuzzSeeds();
  for (const auto& [name, bytes] : MakeSeeds()) {
    SCOPED_TRACE(name);
    const TResult whole = localcheck::CheckStoreFileHeader(bytes);
    EXPECT_STREQ(OutcomeName(whole.Outcome), "loaded") << whole.Detail;
    // The header ends 6 bytes before the file (the stand-in images).
    for (const size_t cut : {size_t{5}, size_t{21}, bytes.size() - 7}) {
      const TResult part = localcheck::CheckStoreFileHeader(bytes.substr(0, cut));
      EXPECT_STREQ(OutcomeName(part.Outcome), "refused") << "cut at " << cut << ": " << part.Detail;
    }
    if (write) test::WriteFuzzSeed("storefile", name, bytes);
  }
  for (const localcheck::THeaderSpec spec :
       {localcheck::THeaderSpec{.Tables = 4097}, localcheck::THeaderSpec{.Update = true, .Tables = 4097},
        localcheck::THeaderSpec{.Tables = -1}, localcheck::THeaderSpec{.ForeignSignature = true}}) {
    const TResult result = localcheck::CheckStoreFileHeader(localcheck::MakeStoreFileInput(1, spec));
    EXPECT_STREQ(OutcomeName(result.Outcome), "refused") << result.Detail;
  }
}

}  // namespace
}  // namespace cvl
