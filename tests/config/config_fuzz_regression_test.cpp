#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/config_load_check.h"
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
    {"catalog", loadcheck::CheckCatalogLoad},
    {"configobjects", loadcheck::CheckConfigObjectsLoad},
    {"config", loadcheck::CheckConfigLoad},
};

// The inputs kept in tests/config/fuzz_regressions/<target>/ run through the
// fuzzer's own check: each loads and round-trips or is refused with error
// 100.
TEST(ConfigFuzzRegressionTest, EveryKeptInputPassesItsLoadCheck) {
  for (const TTarget& target : kTargets) {
    const std::vector<fs::path> files =
        KeptInputs(std::string("tests/config/fuzz_regressions/") + target.Name);
    EXPECT_FALSE(files.empty()) << "no kept inputs for " << target.Name;
    for (const fs::path& file : files) {
      const TResult result = target.Check(ReadKeptInput(file));
      EXPECT_NE(result.Outcome, TOutcome::Failed)
          << target.Name << "/" << file.filename() << ": " << result.Detail;
    }
  }
}

// The seeds are bodies the savers wrote: every one loads and round-trips.
TEST(ConfigFuzzRegressionTest, EverySeedLoadsAndRoundTrips) {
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
