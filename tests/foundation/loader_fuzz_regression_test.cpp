#include <gtest/gtest.h>

#include "fuzz/load_check.h"
#include "support/cvlfuzztargets.h"

namespace cvl {
namespace {

using test::KeptInputs;
using test::TFuzzTarget;

const TFuzzTarget<loadcheck::TResult> kTargets[] = {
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
  test::ExpectKeptInputsPass(kTargets, "tests/foundation/fuzz_regressions", false);
  EXPECT_FALSE(KeptInputs("tests/foundation/fuzz_regressions/param").empty());
}

// The fuzzers' seeds are saved forms written by the savers: every one loads
// and round-trips.
TEST(LoaderFuzzRegressionTest, EverySeedLoadsAndRoundTrips) {
  test::ExpectSeedsLoad(kTargets);
}

}  // namespace
}  // namespace cvl
