// The block-chain fuzzers' checks (fuzz/chainfile_check.h) over the kept
// inputs and the seeds: inputs that once failed a fuzzer, the seed files,
// and the valid files the seeds were made from.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/chainfile_check.h"
#include "support/cvlfuzztargets.h"

namespace cvl {
namespace {

namespace fs = std::filesystem;
using chaincheck::TResult;
using tablescheck::OutcomeName;

using TTarget = test::TFuzzTarget<TResult>;
const TTarget kTargets[] = {
    {"blobfile", chaincheck::CheckBlobFile},
    {"publishfile", chaincheck::CheckPublishFile},
};

std::string InRepair(std::string input) {
  input[0] = static_cast<char>(input[0] | 4);
  return input;
}

// The seeds of each target as the code writes them today.
std::vector<std::pair<std::string, std::string>> MakeSeeds(const std::string& Target) {
  using namespace chaincheck;
  if (Target == "blobfile") {
    const std::string chains = MakeBlobFile(1, {10, 200, 0, 47, 48}, {});
    return {{"empty_u", MakeBlobFile(1, {}, {})},
            {"chains_u", chains},
            {"rewritten_a", MakeBlobFile(0, {300, 20}, "short")},
            {"chains_repair_u", InRepair(chains)}};
  }
  const std::string records = MakePublishFile(1, {51, 52, 0, 160});
  return {{"empty_u", MakePublishFile(1, {})},
          {"records_u", records},
          {"records_a", MakePublishFile(0, {10, 300})},
          {"records_repair_u", InRepair(records)}};
}

TEST(ChainFilesFuzzRegressionTest, EveryKeptInputPassesItsCheck) {
  test::ExpectKeptInputsPass(kTargets, "tests/tables/fuzz_regressions", false);
}

TEST(ChainFilesFuzzRegressionTest, EverySeedIsRead) {
  test::ExpectSeedsLoad(kTargets);
}

// What the code writes today is read back, and a file cut short is refused,
// not misread: a header cut short in any case, a last block cut short unless
// a repair cuts it off. With CVL_WRITE_FUZZ_SEEDS=1 in the environment the
// files are also written as the seeds in fuzz/seeds/.
TEST(ChainFilesFuzzRegressionTest, WrittenFilesAreReadAndTheirTruncationsRefused) {
  const bool write = std::getenv("CVL_WRITE_FUZZ_SEEDS") != nullptr;
  for (const TTarget& target : kTargets) {
    for (const auto& [name, bytes] : MakeSeeds(target.Name)) {
      SCOPED_TRACE(std::string(target.Name) + "/" + name);
      const TResult whole = target.Check(bytes);
      EXPECT_STREQ(OutcomeName(whole.Outcome), "loaded") << whole.Detail;
      const bool repairs = name.find("repair") != std::string::npos;
      const bool blocks = name.find("empty") == std::string::npos;
      for (const size_t cut : {size_t{5}, !repairs && blocks ? bytes.size() - 1 : size_t{5}}) {
        const TResult part = target.Check(bytes.substr(0, cut));
        EXPECT_STREQ(OutcomeName(part.Outcome), "refused") << "cut at " << cut << ": " << part.Detail;
      }
      if (write) {
        const fs::path dir = test::SourcePath(std::string("fuzz/seeds/") + target.Name);
        fs::create_directories(dir);
        std::ofstream(dir / name, std::ios::binary | std::ios::trunc) << bytes;
      }
    }
  }
}

}  // namespace
}  // namespace cvl
