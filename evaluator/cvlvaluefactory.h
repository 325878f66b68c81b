// The values of the tokens that stand for the objects of the cursors and
// queries area (a FROM table, later sub-queries, statements and routine
// calls). That area lies above the evaluator: it implements these
// interfaces and installs its factory in the session's evaluator, which
// holds the values as plain TCVLValue objects and asks them only for what
// is declared here. Without a factory such tokens get the expression
// evaluator's contained value.
//
// Thread-safety: none; values belong to one session's evaluator.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/cvlvalue.h"

namespace cvl {

class TCVLExprToken;
class TCVLLocalExprEvaluator;

/// The value of a table reference: a FROM table of a query or the target
/// of a row change, with the row its cursor is on.
class TCVLTableReferenceValue : public TCVLReferenceValue {
 public:
  using TCVLReferenceValue::TCVLReferenceValue;
  ~TCVLTableReferenceValue() override;

  /// A table has no scalar datum of its own: null.
  TCVLValue* GetValue() const override { return nullptr; }
  /// Opens the table's cursor (refreshes an open one) and reads its first
  /// row.
  virtual void Open() = 0;
  /// The value of ColumnToken, a column reference of this table, in the
  /// current row; raises when the table is not open.
  virtual TCVLValue* GetColumnValue(const TCVLExprToken* ColumnToken) = 0;
};

/// Makes the value objects of the tokens the cursors area serves.
class TCVLValueFactory {
 public:
  TCVLValueFactory() = default;
  TCVLValueFactory(const TCVLValueFactory&) = delete;
  TCVLValueFactory& operator=(const TCVLValueFactory&) = delete;
  virtual ~TCVLValueFactory();

  /// The value object of Token; null for a token this factory does not
  /// serve (the evaluator then makes its own).
  virtual std::unique_ptr<TCVLValue> CreateValue(TCVLLocalExprEvaluator& Evaluator, TCVLExprToken* Token) = 0;
};

}  // namespace cvl
