#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/parse_check.h"
#include "support/cvlkeptinputs.h"

namespace cvl {
namespace {

namespace fs = std::filesystem;
using fuzzcheck::TOutcome;
using test::KeptInputs;
using test::ReadKeptInput;

const char* OutcomeName(TOutcome Outcome) {
  switch (Outcome) {
    case TOutcome::Parsed:
      return "parsed";
    case TOutcome::Rejected:
      return "rejected";
    case TOutcome::Failed:
      return "failed";
  }
  return "?";
}

// The inputs kept in tests/sql/fuzz_regressions/ (texts that once crashed
// the parser fuzzer, leaked or failed its round trip) run through the
// fuzzer's own check: each parses or is refused with error 700, and what
// parses survives the round trip through the SQL text builder. Crashes and
// leaks show in the sanitizer build.
TEST(FuzzRegressionTest, EveryKeptInputPassesTheParseCheck) {
  const std::vector<fs::path> files = KeptInputs("tests/sql/fuzz_regressions");
  ASSERT_FALSE(files.empty()) << "no inputs in tests/sql/fuzz_regressions";
  for (const fs::path& file : files) {
    const fuzzcheck::TResult result = fuzzcheck::CheckStatement(ReadKeptInput(file));
    EXPECT_NE(result.Outcome, TOutcome::Failed) << file.filename() << ": " << result.Detail;
  }
}

// The fuzzer's seed statements cover every statement form: each parses (and
// round-trips where the builder writes it back), except the error_ seeds,
// which must be refused with error 700.
TEST(FuzzRegressionTest, SeedStatementsParseAndErrorSeedsAreRefused) {
  const std::vector<fs::path> files = KeptInputs("fuzz/corpus");
  ASSERT_FALSE(files.empty()) << "no seeds in fuzz/corpus";
  for (const fs::path& file : files) {
    const bool errorSeed = file.filename().string().rfind("error_", 0) == 0;
    const fuzzcheck::TResult result = fuzzcheck::CheckStatement(ReadKeptInput(file));
    EXPECT_EQ(OutcomeName(result.Outcome), std::string(errorSeed ? "rejected" : "parsed"))
        << file.filename() << ": " << result.Detail;
  }
}

// Texts far longer than the fuzzer tries: chains the parser, the builder and
// the tree comparison handle without recursion must parse and round-trip;
// nesting beyond the grammar's limit must be refused, not overflow the stack.
TEST(FuzzRegressionTest, DeepTextsRoundTripOrAreRefused) {
  constexpr int kDepth = 5000;
  auto repeat = [](const std::string& Unit, int Count) {
    std::string text;
    for (int i = 0; i < Count; ++i) text += Unit;
    return text;
  };
  struct TCase {
    std::string Name;
    std::string Text;
    TOutcome Expected;
  };
  const std::vector<TCase> cases = {
      {"OR chain", "SELECT a FROM t WHERE a = 0" + repeat(" OR a = 1", kDepth), TOutcome::Parsed},
      {"AND NOT chain", "SELECT a FROM t WHERE NOT a = 0" + repeat(" AND NOT b = 1", kDepth),
       TOutcome::Parsed},
      {"addition chain", "SELECT 1" + repeat(" + a", kDepth) + " FROM t", TOutcome::Parsed},
      {"UPDATE with a long condition", "UPDATE t SET a = 1 WHERE b = 0" + repeat(" OR b = 2", kDepth),
       TOutcome::Parsed},
      {"parentheses", "SELECT " + repeat("(", kDepth) + "1" + repeat(")", kDepth) + " FROM t",
       TOutcome::Rejected},
      {"function calls", "SELECT " + repeat("ABS(", kDepth) + "1" + repeat(")", kDepth) + " FROM t",
       TOutcome::Rejected},
      {"sub-queries", "SELECT " + repeat("(SELECT ", kDepth) + "1" + repeat(")", kDepth) + " FROM t",
       TOutcome::Rejected},
      {"CASE", "SELECT " + repeat("CASE WHEN a THEN ", kDepth) + "1" + repeat(" END", kDepth) + " FROM t",
       TOutcome::Rejected},
      {"derived tables",
       "SELECT * FROM " + repeat("(SELECT * FROM ", kDepth) + "t" + repeat(") AS d", kDepth),
       TOutcome::Rejected},
      {"set operations", "SELECT a FROM t" + repeat(" UNION SELECT a FROM t", kDepth), TOutcome::Rejected},
      {"blocks", "CREATE PROCEDURE p () BEGIN " + repeat("BEGIN ", kDepth) + repeat("END; ", kDepth) + "END",
       TOutcome::Rejected},
      {"IF statements",
       "CREATE PROCEDURE p () BEGIN " + repeat("IF a THEN ", kDepth) + "SET a = 1; " +
           repeat("END IF; ", kDepth) + "END",
       TOutcome::Rejected},
  };
  for (const TCase& c : cases) {
    const fuzzcheck::TResult result = fuzzcheck::CheckStatement(c.Text);
    EXPECT_EQ(OutcomeName(result.Outcome), std::string(OutcomeName(c.Expected)))
        << c.Name << ": " << result.Detail;
  }
}

}  // namespace
}  // namespace cvl
