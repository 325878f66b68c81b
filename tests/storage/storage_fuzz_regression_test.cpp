// The storage fuzzers' checks (fuzz/storage_check.h, fuzz/row_check.h) over the kept inputs
// and the seeds: inputs that once failed a storage fuzzer, the seed files,
// and the valid files the seeds were made from.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/row_check.h"
#include "fuzz/storage_check.h"
#include "support/cvlfuzztargets.h"

namespace cvl {
namespace {

namespace fs = std::filesystem;
using storagecheck::OutcomeName;
using storagecheck::TOutcome;
using storagecheck::TResult;

using TTarget = test::TFuzzTarget<TResult>;
const TTarget kTargets[] = {
    {"configfile", storagecheck::CheckConfigFile},
    {"logfile", storagecheck::CheckLogFile},
    {"inflate", storagecheck::CheckInflate},
    {"cursorrow", storagecheck::CheckCursorRow},
};

// The seeds of each target, named, as the code writes them today: files of
// both character sets, encrypted and not, a log ring that has wrapped, zlib
// streams at several levels.
std::vector<std::pair<std::string, std::string>> MakeSeeds(const std::string& Target) {
  using namespace storagecheck;
  if (Target == "configfile") {
    const std::vector<std::u16string> items = {u"Administrator", u"CREATE USER \"Ann\"", u"caf\u00E9"};
    return {
        {"empty_u", MakeConfigFile(1, false, {}, 0)},
        {"items_u", MakeConfigFile(1, false, items, 2)},
        {"items_a", MakeConfigFile(0, false, items, 0)},
        {"items_u_encrypted", MakeConfigFile(1, true, items, 1)},
        {"items_a_encrypted", MakeConfigFile(0, true, items, 0)},
    };
  }
  if (Target == "logfile") {
    return {
        {"empty_u", MakeLogFile(1, 0, 0)},        {"three_u", MakeLogFile(1, 0, 3)},
        {"three_a", MakeLogFile(0, 0, 3)},        {"wrapped_ring_u", MakeLogFile(1, 2, 3)},
        {"wrapped_ring_a", MakeLogFile(0, 3, 5)},
    };
  }
  if (Target == "cursorrow") {
    return {
        {"plain_u", MakeCursorRow(1, false, false, true)},
        {"flags_blobs_u", MakeCursorRow(1, true, true, true)},
        {"flags_blobs_a", MakeCursorRow(0, true, true, true)},
        {"blobs_a", MakeCursorRow(0, false, true, true)},
        {"nulls_flags_blobs_u", MakeCursorRow(1, true, true, false)},
    };
  }
  std::string text;
  for (int i = 0; i < 40; ++i)
    text += "SELECT Name, Joined FROM Members WHERE Id = " + std::to_string(i) + ";\n";
  return {
      {"empty_level6", MakeZlibStream("", 6, 0)},
      {"text_level0", MakeZlibStream(text.substr(0, 300), 0, 1)},
      {"text_level6", MakeZlibStream(text, 6, 2)},
      {"text_level9", MakeZlibStream(text, 9, 3)},
      {"zeros_level1", MakeZlibStream(std::string(3000, '\0'), 1, 0)},
  };
}

// The inputs kept in tests/storage/fuzz_regressions/<target>/ run through the
// fuzzer's own check: each is read or refused with the reader's documented
// error, and what is read keeps the reader's promises.
TEST(StorageFuzzRegressionTest, EveryKeptInputPassesItsCheck) {
  EXPECT_GT(test::ExpectKeptInputsPass(kTargets, "tests/storage/fuzz_regressions", false), 0)
      << "no inputs in tests/storage/fuzz_regressions";
}

// The committed seeds are valid files: every one is read, none refused.
TEST(StorageFuzzRegressionTest, EverySeedIsRead) {
  test::ExpectSeedsLoad(kTargets);
}

// What the code writes today is read back, and a seed cut short or cut at
// its header is refused, not misread. With CVL_WRITE_FUZZ_SEEDS=1 in the
// environment the files are also written as the seeds in fuzz/seeds/.
TEST(StorageFuzzRegressionTest, WrittenFilesAreReadAndTheirTruncationsRefused) {
  const bool write = test::WritingFuzzSeeds();
  for (const TTarget& target : kTargets) {
    for (const auto& [name, bytes] : MakeSeeds(target.Name)) {
      SCOPED_TRACE(std::string(target.Name) + "/" + name);
      const TResult whole = target.Check(bytes);
      EXPECT_STREQ(OutcomeName(whole.Outcome), "loaded") << whole.Detail;
      // Cut within its header (the option byte and 4 bytes) and, except for
      // a log, whose last record cut short is documented as not read, by its
      // last byte.
      std::vector<size_t> cuts;
      if (bytes.size() > 5) cuts.push_back(5);
      if (std::string_view(target.Name) != "logfile" && bytes.size() > 1) cuts.push_back(bytes.size() - 1);
      for (const size_t cut : cuts) {
        const TResult part = target.Check(bytes.substr(0, cut));
        EXPECT_STREQ(OutcomeName(part.Outcome), "refused") << "cut at " << cut << ": " << part.Detail;
      }
      if (write) test::WriteFuzzSeed(target.Name, name, bytes);
    }
  }
}

}  // namespace
}  // namespace cvl
