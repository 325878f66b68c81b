// The records of a logic-test script: the text format that lists SQL
// statements with their expected outcome and queries with their expected
// values (tests/slt/README.md describes it). ParseScript reads a script's
// bytes into records; it never runs anything and accepts any bytes: what it
// cannot read becomes a record of kind Malformed with the reason.
//
// Thread-safety: none needed (values only).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cvl::slt {

enum class TRecordKind { Statement, Query, HashThreshold, Halt, Malformed };

/// A "skipif NAME" or "onlyif NAME" line before a record.
struct TCondition {
  bool OnlyIf = false;
  std::string Engine;
};

struct TRecord {
  TRecordKind Kind = TRecordKind::Malformed;
  /// The line of the record's first line (a condition's line when it has
  /// one), counted from 1.
  int32_t Line = 0;
  std::vector<TCondition> Conditions;
  /// Statement: true for "statement error".
  bool ExpectError = false;
  /// Statement and query: the SQL text, its lines joined by "\n", as
  /// written.
  std::string Sql;
  /// Query: one letter per column (I, R or T), the sort mode ("nosort",
  /// "rowsort" or "valuesort") and the optional label.
  std::string Types;
  std::string SortMode = "nosort";
  std::string Label;
  /// Query: false when the record has no "----" line (nothing to compare).
  bool HasResult = false;
  /// Query: the expected values one per entry, or (Hashed) the value count
  /// and the lower-case hex MD5 of "N values hashing to MD5".
  std::vector<std::string> Values;
  bool Hashed = false;
  int64_t HashedCount = 0;
  std::string Hash;
  /// HashThreshold: the new threshold.
  int64_t Threshold = 0;
  /// Malformed: why.
  std::string Error;
};

/// Every record of Text in order. Lines end with "\n" (a "\r" before it is
/// dropped); lines starting with "#" outside SQL and results are comments.
std::vector<TRecord> ParseScript(std::string_view Text);

/// Whether the engine named Engine runs a record with these conditions:
/// no "skipif" names it and every "onlyif" does.
bool RunsOn(const std::vector<TCondition>& Conditions, std::string_view Engine);

}  // namespace cvl::slt
