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

/// The queries where this engine's SQL rules differ from those of the
/// engine that wrote the expected results: one line per query,
/// "FILE:LINE RULE" (FILE the script's file name without folders, LINE the
/// record's first line); "#" starts a comment line.
class TDifferences {
 public:
  /// Reads Text; a line it cannot read is an error (std::runtime_error).
  void Load(std::string_view Text);
  /// The rule listed for the record, or null.
  const std::string* Find(std::string_view FileName, int32_t Line) const;

 private:
  std::map<std::pair<std::string, int32_t>, std::string, std::less<>> FRules;
};

/// The engine a script runs on (its definition hides the engine's headers).
class TScriptDatabase;

struct TScriptSummary {
  int32_t Passed = 0;
  int32_t Failed = 0;
  int32_t ListedDifferences = 0;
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

 private:
  /// Why Record fails ("" when it passes).
  std::string Check(const TRecord& Record, int64_t Threshold);

  std::unique_ptr<TScriptDatabase> FDatabase;
};

}  // namespace cvl::slt
