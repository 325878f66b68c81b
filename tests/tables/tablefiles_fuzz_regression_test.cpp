// The table storage fuzzers' checks (fuzz/tables_check.h,
// fuzz/chainfile_check.h, fuzz/updatestream_check.h) over the kept inputs and the seeds: inputs that
// once failed a fuzzer, the seed files, and the valid files the seeds were
// made from.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/chainfile_check.h"
#include "fuzz/indexfile_check.h"
#include "fuzz/tables_check.h"
#include "fuzz/updatestream_check.h"
#include "support/cvlfuzztargets.h"

namespace cvl {
namespace {

namespace fs = std::filesystem;
using tablescheck::OutcomeName;
using tablescheck::TOutcome;
using tablescheck::TResult;

using TTarget = test::TFuzzTarget<TResult>;
const TTarget kTargets[] = {
    {"rowfile", tablescheck::CheckRowFile},           {"redojournal", tablescheck::CheckRedoJournal},
    {"tableimage", tablescheck::CheckTableImage},     {"blobfile", chaincheck::CheckBlobFile},
    {"publishfile", chaincheck::CheckPublishFile},    {"indexfile", tablescheck::CheckIndexFile},
    {"updatestream", updatecheck::CheckUpdateStream},
};

std::string InRepair(std::string input) {
  input[0] = static_cast<char>(input[0] | 4);
  return input;
}

// The seeds of each target as the code writes them today.
std::vector<std::pair<std::string, std::string>> MakeSeeds(const std::string& Target) {
  using namespace tablescheck;
  using namespace chaincheck;
  if (Target == "rowfile") {
    const std::string repair = InRepair(MakeRowFile(1, false, 4, {2, 4}));
    return {
        {"empty_u", MakeRowFile(1, false, 0, {})},
        {"rows_u", MakeRowFile(1, false, 5, {})},
        {"rows_deleted_a", MakeRowFile(0, false, 6, {3, 1})},
        {"rows_encrypted_u", MakeRowFile(1, true, 3, {2})},
        {"rows_repair_u", repair},
    };
  }
  if (Target == "redojournal") {
    TCVLRedoEntry write;
    write.FileName = "T.CVLTbl";
    write.Offset = 1024;
    write.Bytes = {1, 2, 3, 4, 5, 6, 7, 8};
    TCVLRedoEntry size;
    size.Kind = TCVLRedoEntry::TKind::rkSetSize;
    size.FileName = "T.CVLIdx";
    size.Offset = 8192;
    return {{"empty", MakeRedoJournal({})},
            {"write", MakeRedoJournal({write})},
            {"write_and_size", MakeRedoJournal({write, size, write})},
            {"guarded", MakeRedoJournal({write, size}, {{"T.CVLTbl", 1024}, {"T.CVLIdx", 4096}})}};
  }
  if (Target == "blobfile") {
    const std::string chains = MakeBlobFile(1, {10, 200, 0, 47, 48}, {});
    return {{"empty_u", MakeBlobFile(1, {}, {})},
            {"chains_u", chains},
            {"rewritten_a", MakeBlobFile(0, {300, 20}, "short")},
            {"compressed_u", MakeBlobFile(1, {10, 200, 0, 100000}, {}, true)},
            {"chains_repair_u", InRepair(chains)}};
  }
  if (Target == "publishfile") {
    const std::string records = MakePublishFile(1, {51, 52, 0, 160});
    return {{"empty_u", MakePublishFile(1, {})},
            {"records_u", records},
            {"records_a", MakePublishFile(0, {10, 300})},
            {"records_compressed_a", MakePublishFile(0, {51, 100000, 160}, true)},
            {"records_repair_u", InRepair(records)}};
  }
  if (Target == "updatestream") {
    using namespace updatecheck;
    auto records = [](int32_t CharacterSet) {
      return std::vector<std::string>{MakeRecord(CharacterSet, 1, 100, {u"{A}"}),
                                      MakeRecord(CharacterSet, 2, 101, {u"{B}", u"{A}"}),
                                      MakeRecord(CharacterSet, 3, 102, {u"{A}"})};
    };
    return {{"records_u", MakeUpdateStream(1, false, records(1))},
            {"records_a", MakeUpdateStream(0, false, records(0))},
            {"records_compressed_u", MakeUpdateStream(1, true, records(1))}};
  }
  if (Target == "indexfile") {
    return {{"empty_u", MakeIndexFile(1, 0, {})},
            {"one_page_a", MakeIndexFile(0, 3, {})},
            {"two_levels_u", MakeIndexFile(1, 20, {})},
            {"free_pages_a", MakeIndexFile(0, 24, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16})},
            {"two_levels_repair_u", InRepair(MakeIndexFile(1, 20, {3, 7, 8, 20}))}};
  }
  const std::string rows = MakeRowFile(1, false, 3, {});
  return {{"header_level0", MakeTableImage(MakeRowFile(1, false, 0, {}), 0)},
          {"rows_level0", MakeTableImage(rows, 0)},
          {"rows_level6", MakeTableImage(rows, 6)}};
}

// A compressed update item that inflates past the check's cap is refused,
// its inflate stopped at the cap.
TEST(TableFilesFuzzRegressionTest, AnUpdateItemThatInflatesPastTheCapIsRefused) {
  const std::string record = updatecheck::MakeRecord(1, 1, 100, {u"{A}"});
  const TResult result = updatecheck::CheckUpdateStream(
      updatecheck::MakeUpdateStream(1, true, {record + std::string(100000, '\0')}));
  EXPECT_STREQ(OutcomeName(result.Outcome), "refused") << result.Detail;
}

TEST(TableFilesFuzzRegressionTest, EveryKeptInputPassesItsCheck) {
  test::ExpectKeptInputsPass(kTargets, "tests/tables/fuzz_regressions", false);
}

TEST(TableFilesFuzzRegressionTest, EverySeedIsRead) {
  test::ExpectSeedsLoad(kTargets);
}

// What the code writes today is read back, and a seed cut short is refused,
// not misread (a file opened for repair gets its cut buffer repaired). With CVL_WRITE_FUZZ_SEEDS=1 in the
// environment the files are also written as the seeds in fuzz/seeds/.
TEST(TableFilesFuzzRegressionTest, WrittenFilesAreReadAndTheirTruncationsRefused) {
  const bool write = test::WritingFuzzSeeds();
  for (const TTarget& target : kTargets) {
    for (const auto& [name, bytes] : MakeSeeds(target.Name)) {
      SCOPED_TRACE(std::string(target.Name) + "/" + name);
      EXPECT_LE(bytes.size(), 4096u) << "within the fuzzers' -max_len";
      const TResult whole = target.Check(bytes);
      EXPECT_STREQ(OutcomeName(whole.Outcome), "loaded") << whole.Detail;
      // A repair cuts a partial last slot off, and a cut free page is never
      // read: only the cut header is refused.
      const bool repairs = name.find("repair") != std::string::npos || name.find("free") != std::string::npos;
      for (const size_t cut : {size_t{5}, repairs ? size_t{5} : bytes.size() - 1}) {
        const TResult part = target.Check(bytes.substr(0, cut));
        EXPECT_STREQ(OutcomeName(part.Outcome), "refused") << "cut at " << cut << ": " << part.Detail;
      }
      if (write) test::WriteFuzzSeed(target.Name, name, bytes);
    }
  }
}

}  // namespace
}  // namespace cvl
