// The filter optimizer's passes over a validated condition: normalization
// into forms an index can serve, the optimize types with their counts and
// costs, the index threshold, the reordering of AND and the turning of
// expensive branches into scans. TCVLCompiledExpr's Normalize and Optimize
// run them; what the table holds comes through the expression's contract
// (row size, row count, table name, SetOptimization), asked once per pass.
//
// Every walk is iterative (a filter may be a long chain of AND terms);
// counts and costs saturate instead of overflowing.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "sql/cvlexprtoken.h"

namespace cvl {
class TCVLCompiledExpr;
}

namespace cvl::analysis {

/// One pass of the optimizer over the tree of one expression.
class TFilterOptimizer {
 public:
  explicit TFilterOptimizer(TCVLCompiledExpr& Expr);

  /// Normalizes Root in place (the NOT removal is the caller's).
  void Normalize(TCVLExprToken* Root, bool CaseInsensitiveMatch, bool NoPartialMatch);
  /// The optimize types, counts, costs and names of Root's conditions.
  void SetOptimizeType(TCVLExprToken* Root);
  /// Moves the cheapest condition of every AND first; whether the tree
  /// changed.
  bool Rewrite(TCVLExprToken* Root);
  /// Turns an AND operand that costs more than scanning what the other
  /// operand yields into that scan.
  void RewriteScans(TCVLExprToken* Root);

  /// a + b, held at the largest value instead of overflowing.
  static int32_t AddCounts(int32_t A, int32_t B) noexcept;
  static int64_t AddCosts(int64_t A, int64_t B) noexcept;

 private:
  /// Which tokens of the tree hold column references (a sub-query is a
  /// leaf), worked out bottom-up in one walk.
  void FindColumns(TCVLExprToken* Root);
  bool HasColumns(const TCVLExprToken* Token) const;

  void NormalizeComparison(TCVLExprToken* Token, bool CaseInsensitiveMatch, bool NoPartialMatch);
  /// Type 0 of a scan of the whole table.
  void StartAsScan(TCVLExprToken* Token) const;
  /// The optimize type of one condition that is not an AND or OR.
  void SetConditionType(TCVLExprToken* Token);
  /// The type, name, count and cost of an AND or OR from its operands.
  void CombineOperands(TCVLExprToken* Token);
  void CheckIndexThreshhold(TCVLExprToken* Token) const;
  /// Token becomes a scan of Rows rows, remembering its type.
  void MakeScan(TCVLExprToken* Token, int32_t Rows) const;
  static void SetOptimizeName(TCVLExprToken* Token);
  /// The cheapest condition under Token through nested ANDs; each level
  /// one deeper than Level.
  TCVLExprToken* GetSmallestCost(TCVLExprToken* Token, int32_t Level) const;
  /// Whether Right is at least as cheap as Left (ties go to the right).
  bool RightIsCheaper(const TCVLExprToken* Left, const TCVLExprToken* Right) const;
  /// The rewrite of one AND; whether it changed the tree.
  bool RewriteAnd(TCVLExprToken* Token);
  void RewriteScansOf(TCVLExprToken* Token);

  TCVLCompiledExpr& FExpr;
  bool FCostOptimization;
  double FThreshhold;
  int32_t FRowCount;
  int32_t FRowSize;
  std::u16string FTableName;
  std::unordered_map<const TCVLExprToken*, bool> FColumns;
};

/// An AND or an OR.
bool IsAndOr(const TCVLExprToken* Token) noexcept;
/// A CONTAINS-family text test.
bool IsTextTest(const TCVLExprToken* Token) noexcept;

}  // namespace cvl::analysis
