#include <gtest/gtest.h>

#include "fuzz/config_load_check.h"
#include "support/cvlfuzztargets.h"

namespace cvl {
namespace {

using test::TFuzzTarget;

const TFuzzTarget<loadcheck::TResult> kTargets[] = {
    {"catalog", loadcheck::CheckCatalogLoad},
    {"configobjects", loadcheck::CheckConfigObjectsLoad},
    {"config", loadcheck::CheckConfigLoad},
};

// The inputs kept in tests/config/fuzz_regressions/<target>/ run through the
// fuzzer's own check: each loads and round-trips or is refused with error
// 100.
TEST(ConfigFuzzRegressionTest, EveryKeptInputPassesItsLoadCheck) {
  test::ExpectKeptInputsPass(kTargets, "tests/config/fuzz_regressions", true);
}

// The seeds are bodies the savers wrote: every one loads and round-trips.
TEST(ConfigFuzzRegressionTest, EverySeedLoadsAndRoundTrips) {
  test::ExpectSeedsLoad(kTargets);
}

}  // namespace
}  // namespace cvl
