// Runs a logic-test script against the local engine: a fresh engine with
// its configuration in memory, a session logged in as the administrator,
// and one database in memory. Every record's SQL text is prepared through
// that database's statement manager, as a program prepares it, and run
// unchanged; a query's rows are read through the cursor it returns.
//
// Thread-safety: none; one runner per thread.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "slt/cvlsltresult.h"
#include "slt/cvlsltscript.h"

namespace cvl::slt {

/// The name that "skipif" and "onlyif" lines give this engine.
inline constexpr std::string_view kEngineName = "cvl";

/// A record whose expected result follows a rule of the engine that wrote
/// the script where this engine's SQL rule differs: the rule's name and,
/// for a rule that gives another result rather than an error, the result
/// this engine's rule gives ("v1 v2 ..." or "N values hashing to H").
struct TDifference {
  std::string Rule;
  std::string Result;
};

/// The rules a difference may name, with a one-line description each.
/// Rules whose description starts with "refused" expect the engine's error;
/// the others give a result of their own.
const std::vector<std::pair<std::string_view, std::string_view>>& DifferenceRules();

/// The list of differences: one line per record, "FILE:LINE RULE" or
/// "FILE:LINE RULE => RESULT" (FILE the script's file name without folders,
/// LINE the record's first line); "#" starts a comment line.
class TDifferences {
 public:
  /// Reads Text; a line it cannot read, an unknown rule, or a result rule
  /// without its result is an error (std::runtime_error).
  void Load(std::string_view Text);
  /// The difference listed for the record, or null.
  const TDifference* Find(std::string_view FileName, int32_t Line) const;

 private:
  std::map<std::pair<std::string, int32_t>, TDifference, std::less<>> FRules;
};

/// The engine a script runs on (its definition hides the engine's headers).
class TScriptDatabase;

struct TScriptSummary {
  int32_t Passed = 0;
  int32_t Failed = 0;
  int32_t ListedDifferences = 0;
  /// The listed differences that behaved as their rule says, by rule.
  std::map<std::string, int32_t> ByRule;
};

class TScriptRunner {
 public:
  TScriptRunner();
  ~TScriptRunner();
  TScriptRunner(const TScriptRunner&) = delete;
  TScriptRunner& operator=(const TScriptRunner&) = delete;

  /// Runs every record of Text that this engine runs, in a database of its
  /// own, until the end or a "halt" for this engine. A failure, a listed
  /// difference and a listed record that passes are written to Log, one
  /// line each, "FILE:LINE: ...".
  TScriptSummary Run(std::string_view FileName, std::string_view Text, const TDifferences& Differences,
                     std::ostream& Log);

  /// Runs Sql in the current database: the values of its rows, row after
  /// row, and its column count (0 and none for a statement without rows).
  /// A failure raises the engine's exception.
  std::vector<TCell> Execute(const std::string& Sql, size_t& Columns);
  /// A transaction around the next statements Execute runs (for tests that
  /// compare one with another engine's), committed or rolled back.
  void StartTransaction();
  void EndTransaction(bool Commit);

 private:
  /// What Record gave: the engine's error, or its values in the record's
  /// sort order.
  struct TOutcome {
    bool Error = false;
    int32_t ErrorCode = 0;
    std::string Message;
    std::string Sql;
    size_t Columns = 0;
    std::vector<std::string> Values;
  };
  /// Why Record fails ("" when it passes); Outcome gets what it gave.
  std::string Check(const TRecord& Record, int64_t Threshold, TOutcome& Outcome);
  /// Why a listed record does not behave as its rule says ("" when it does).
  static std::string CheckRule(const TDifference& Difference, const TOutcome& Outcome, int64_t Threshold);

  std::unique_ptr<TScriptDatabase> FDatabase;
};

}  // namespace cvl::slt
