#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/load_check.h"

namespace cvl {
namespace {

namespace fs = std::filesystem;
using loadcheck::TOutcome;
using loadcheck::TResult;

const fs::path kSourceRoot = CVL_SOURCE_DIR;

// The regular files of Dir, sorted; dot files are not inputs.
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
  std::string bytes(static_cast<size_t>(fs::file_size(File)), '\0');
  std::ifstream in(File, std::ios::binary);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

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
    const fs::path dir = kSourceRoot / "tests" / "foundation" / "fuzz_regressions" / target.Name;
    for (const fs::path& file : InputFiles(dir)) {
      const TResult result = target.Check(ReadBytes(file));
      EXPECT_NE(result.Outcome, TOutcome::Failed)
          << target.Name << "/" << file.filename() << ": " << result.Detail;
    }
  }
  EXPECT_FALSE(InputFiles(kSourceRoot / "tests" / "foundation" / "fuzz_regressions" / "param").empty());
}

// The fuzzers' seeds are saved forms written by the savers: every one loads
// and round-trips.
TEST(LoaderFuzzRegressionTest, EverySeedLoadsAndRoundTrips) {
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
