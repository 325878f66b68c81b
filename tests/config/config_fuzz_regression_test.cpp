#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/config_load_check.h"

namespace cvl {
namespace {

namespace fs = std::filesystem;
using loadcheck::TOutcome;
using loadcheck::TResult;

const fs::path kSourceRoot = CVL_SOURCE_DIR;

std::vector<fs::path> InputFiles(const fs::path& Dir) {
  std::vector<fs::path> files;
  if (!fs::is_directory(Dir)) return files;
  for (const fs::directory_entry& entry : fs::directory_iterator(Dir))
    if (entry.is_regular_file() && entry.path().filename().string().front() != '.')
      files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::string ReadBytes(const fs::path& File) {
  std::ifstream in(File, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct TTarget {
  const char* Name;
  TResult (*Check)(std::string_view);
};
const TTarget kTargets[] = {
    {"catalog", loadcheck::CheckCatalogLoad},
    {"configobjects", loadcheck::CheckConfigObjectsLoad},
};

// The inputs kept in tests/config/fuzz_regressions/<target>/ run through the
// fuzzer's own check: each loads and round-trips or is refused with error
// 100.
TEST(ConfigFuzzRegressionTest, EveryKeptInputPassesItsLoadCheck) {
  for (const TTarget& target : kTargets) {
    const std::vector<fs::path> files =
        InputFiles(kSourceRoot / "tests" / "config" / "fuzz_regressions" / target.Name);
    EXPECT_FALSE(files.empty()) << "no kept inputs for " << target.Name;
    for (const fs::path& file : files) {
      const TResult result = target.Check(ReadBytes(file));
      EXPECT_NE(result.Outcome, TOutcome::Failed)
          << target.Name << "/" << file.filename() << ": " << result.Detail;
    }
  }
}

// The seeds are bodies the savers wrote: every one loads and round-trips.
TEST(ConfigFuzzRegressionTest, EverySeedLoadsAndRoundTrips) {
  for (const TTarget& target : kTargets) {
    const std::vector<fs::path> files = InputFiles(kSourceRoot / "fuzz" / "seeds" / target.Name);
    EXPECT_FALSE(files.empty()) << "no seeds in fuzz/seeds/" << target.Name;
    for (const fs::path& file : files) {
      const TResult result = target.Check(ReadBytes(file));
      EXPECT_EQ(result.Outcome, TOutcome::Loaded)
          << target.Name << "/" << file.filename() << ": " << result.Detail;
    }
  }
}

}  // namespace
}  // namespace cvl
