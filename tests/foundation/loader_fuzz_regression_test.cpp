#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/load_check.h"
#include "support/cvlkeptinputs.h"

namespace cvl {
namespace {

namespace fs = std::filesystem;
using loadcheck::TOutcome;
using loadcheck::TResult;

using test::KeptInputs;
using test::ReadKeptInput;

struct TTarget {
  const char* Name;
  TResult (*Check)(std::string_view);
};
const TTarget kTargets[] = {
    {"param", loadcheck::CheckParamLoad},
    {"value", loadcheck::CheckValueLoad},
    {"values", loadcheck::CheckValuesLoad},
    {"stringslist", loadcheck::CheckStringsListLoad},
};

// The inputs kept in tests/foundation/fuzz_regressions/<target>/ (saved
// forms that once crashed a loader fuzzer, asked for gigabytes, leaked or
// failed the round trip) run through the fuzzer's own check: each loads and
// round-trips or is refused as a bad saved form, and no loaded object holds
// more memory than the input accounts for.
TEST(LoaderFuzzRegressionTest, EveryKeptInputPassesItsLoadCheck) {
  for (const TTarget& target : kTargets) {
    for (const fs::path& file : KeptInputs(std::string("tests/foundation/fuzz_regressions/") + target.Name)) {
      const TResult result = target.Check(ReadKeptInput(file));
      EXPECT_NE(result.Outcome, TOutcome::Failed)
          << target.Name << "/" << file.filename() << ": " << result.Detail;
    }
  }
  EXPECT_FALSE(KeptInputs("tests/foundation/fuzz_regressions/param").empty());
}

// The fuzzers' seeds are saved forms written by the savers: every one loads
// and round-trips.
TEST(LoaderFuzzRegressionTest, EverySeedLoadsAndRoundTrips) {
  for (const TTarget& target : kTargets) {
    const std::vector<fs::path> files = KeptInputs(std::string("fuzz/seeds/") + target.Name);
    EXPECT_FALSE(files.empty()) << "no seeds in fuzz/seeds/" << target.Name;
    for (const fs::path& file : files) {
      const TResult result = target.Check(ReadKeptInput(file));
      EXPECT_EQ(result.Outcome, TOutcome::Loaded)
          << target.Name << "/" << file.filename() << ": " << result.Detail;
    }
  }
}

}  // namespace
}  // namespace cvl
