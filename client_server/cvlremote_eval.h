// The remote session's own expression evaluator: it evaluates the
// expressions a client compiles itself (the computed columns of a remote
// cursor) over the row values it is given, without a request. A column
// reference reads the current row's value at the column's position.
//
// Thread-safety: none; used under the owning session's lock.
#pragma once

#include <cstdint>

#include "analysis/cvleval.h"
#include "foundation/cvlvalue.h"

namespace cvl {

class TCVLRemoteExprEvaluator;
class TCVLRowValues;

/// The value of a column reference: the evaluator's current row's value at
/// the token's column position, none (a conversion error when read)
/// without a current row.
class TCVLRemoteColumnReferenceValue : public TCVLReferenceValue {
 public:
  TCVLRemoteColumnReferenceValue(TCVLRemoteExprEvaluator& Evaluator, TCVLExprToken& Token);
  TCVLValue* GetValue() const override;

 private:
  TCVLRemoteExprEvaluator& FEvaluator;
  TCVLExprToken& FToken;
};

class TCVLRemoteExprEvaluator : public TCVLExprEvaluator {
 public:
  using TCVLExprEvaluator::TCVLExprEvaluator;

  TCVLRowValues* GetCurrentRowValues() const noexcept { return FCurrentRowValues; }
  void SetCurrentRowValues(TCVLRowValues* Value) noexcept { FCurrentRowValues = Value; }

  /// Tokens evaluated with RowValues as the current row; Target takes the
  /// result (null without Tokens). The tree's values go afterwards, so
  /// that no token keeps a reference to this evaluator.
  void EvaluateRow(TCVLExprToken* Tokens, TCVLRowValues& RowValues, TCVLValue& Target);

 protected:
  /// A column reference without a value gets a column reference value;
  /// every other token the inherited value.
  void GetValue(TCVLExprToken* Token) override;

 private:
  TCVLRowValues* FCurrentRowValues = nullptr;
};

}  // namespace cvl
