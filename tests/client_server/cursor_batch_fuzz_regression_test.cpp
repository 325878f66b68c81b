// The cursor-reply fuzzer's check (fuzz/cursorbatch_check.h) over the kept
// inputs and the seeds: hostile replies that must be refused, the seed
// files, and the replies the seeds were made from.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fuzz/cursorbatch_check.h"
#include "support/cvlfuzztargets.h"

namespace cvl {
namespace {

using storagecheck::OutcomeName;
using storagecheck::TResult;

using TTarget = test::TFuzzTarget<TResult>;
const TTarget kTargets[] = {{"cursorbatch", storagecheck::CheckCursorReply}};

// Replies as the server writes them today: empty, forward and backward
// batches in both character sets, a filtered state.
std::vector<std::pair<std::string, std::string>> MakeSeeds() {
  using storagecheck::MakeCursorReply;
  const TCVLCursorStateBlock plain{0, false, 0, false, 20, 20};
  const TCVLCursorStateBlock filtered{1, true, 0.25, true, 3, 20};
  return {
      {"empty", MakeCursorReply(1, 0, false, TCVLCursorStateBlock{})},
      {"forward_unicode", MakeCursorReply(1, 5, false, plain)},
      {"backward_unicode", MakeCursorReply(1, 4, true, filtered)},
      {"forward_ansi", MakeCursorReply(0, 3, false, plain)},
      {"one_row_ansi", MakeCursorReply(0, 1, true, filtered)},
  };
}

// The inputs kept in tests/client_server/fuzz_regressions/cursorbatch/ are
// refused without a failure: a length beyond the reply, a length of part
// of an entry, an offset inside an entry, a state block cut short.
TEST(CursorBatchFuzzRegressionTest, EveryKeptInputPassesItsCheck) {
  EXPECT_GT(test::ExpectKeptInputsPass(kTargets, "tests/client_server/fuzz_regressions", true), 0);
}

TEST(CursorBatchFuzzRegressionTest, EverySeedIsRead) {
  test::ExpectSeedsLoad(kTargets);
}

// What the server writes today is read back whole; cut inside the state
// block or by one byte it is refused. With CVL_WRITE_FUZZ_SEEDS=1 in the
// environment the replies are also written as the seeds in
// fuzz/seeds/cursorbatch/.
TEST(CursorBatchFuzzRegressionTest, WrittenRepliesAreReadAndTheirTruncationsRefused) {
  const bool write = test::WritingFuzzSeeds();
  for (const auto& [name, bytes] : MakeSeeds()) {
    SCOPED_TRACE(name);
    const TResult whole = storagecheck::CheckCursorReply(bytes);
    EXPECT_STREQ(OutcomeName(whole.Outcome), "loaded") << whole.Detail;
    for (const size_t cut : {size_t{10}, bytes.size() - 1}) {
      const TResult part = storagecheck::CheckCursorReply(bytes.substr(0, cut));
      EXPECT_STREQ(OutcomeName(part.Outcome), "refused") << "cut at " << cut << ": " << part.Detail;
    }
    if (write) test::WriteFuzzSeed("cursorbatch", name, bytes);
  }
}

}  // namespace
}  // namespace cvl
