// The zip fuzzer's check (fuzz/zip_check.h) over the kept inputs and the
// seeds: inputs that once failed the fuzzer, and the seed archives.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/uikit/zipfile.h"
#include "fuzz/zip_check.h"
#include "support/cvlfuzztargets.h"
#include "tests/app/uikit/uikittest.h"

namespace cvl {
namespace {

using zipcheck::OutcomeName;
using zipcheck::TResult;

using TTarget = test::TFuzzTarget<TResult>;
const TTarget kTargets[] = {
    {"zip", zipcheck::CheckZip},
};

TEST(ZipFuzzRegressionTest, EveryKeptInputPassesItsCheck) {
  test::ExpectKeptInputsPass(kTargets, "tests/app/uikit/fuzz_regressions", false);
}

TEST(ZipFuzzRegressionTest, EverySeedIsRead) {
  test::ExpectSeedsLoad(kTargets);
}

// The seed archives, as the facility writes them: files deflated under bare
// names, and a zipped folder with a sub-folder. With CVL_WRITE_FUZZ_SEEDS=1
// they are also written as the seeds in fuzz/seeds/zip/. An archive cut
// short is refused.
TEST(ZipFuzzRegressionTest, SeedArchivesAreReadAndACutOneRefused) {
  uikit::test::TScratch scratch;
  const std::filesystem::path files = scratch.Path() / "files";
  uikit::test::WriteFile(files / "people.csv", "Last,First\r\nSmith,Ann\r\nSmith,Bob\r\n");
  uikit::test::WriteFile(files / "sub/families.csv", std::string(300, 'f'));
  uikit::TZipFile bare;
  bare.Open(scratch.Path() / "bare.zip");
  bare.Add(files / "people.csv");
  bare.Add(files / "sub/families.csv");
  bare.Close();
  uikit::TZipFile::ZipDirectoryContents(scratch.Path() / "folder.zip", files);

  const bool write = test::WritingFuzzSeeds();
  for (const char* name : {"bare.zip", "folder.zip"}) {
    SCOPED_TRACE(name);
    const std::string bytes = uikit::test::ReadFile(scratch.Path() / name);
    const TResult whole = zipcheck::CheckZip(bytes);
    EXPECT_STREQ(OutcomeName(whole.Outcome), "loaded") << whole.Detail;
    const TResult cut = zipcheck::CheckZip(bytes.substr(0, bytes.size() - 10));
    EXPECT_STREQ(OutcomeName(cut.Outcome), "refused") << cut.Detail;
    if (write) test::WriteFuzzSeed("zip", name, bytes);
  }
}

}  // namespace
}  // namespace cvl
