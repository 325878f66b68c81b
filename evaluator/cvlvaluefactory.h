// The values of the tokens that stand for the objects of the cursors and
// queries area (a FROM table, a sub-query, later statements and routine
// calls). That area lies above the evaluator: it implements these
// interfaces and installs its factory in the session's evaluator, which
// holds the values as plain TCVLValue objects and asks them only for what
// is declared here. Without a factory such tokens get the expression
// evaluator's contained value.
//
// Thread-safety: none; values belong to one session's evaluator.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/cvlvalue.h"

namespace cvl {

class TCVLCursor;
class TCVLExprToken;
class TCVLLocalExprEvaluator;
class TCVLMappedCursorColumns;
class TCVLValues;
class TCVLVirtualTableManager;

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

/// The value of a sub-query (a query token that is not a derived table):
/// it owns the query's manager and, for a sub-query read as a value, a
/// cursor on its result whose current row gives the value.
class TCVLQueryReferenceValue : public TCVLReferenceValue {
 public:
  using TCVLReferenceValue::TCVLReferenceValue;
  ~TCVLQueryReferenceValue() override;

  bool StandsForQuery() const noexcept final { return true; }
  /// Value as a sub-query's value, null when it is none (or null).
  static TCVLQueryReferenceValue* Of(TCVLValue* Value) noexcept {
    return Value != nullptr && Value->StandsForQuery() ? static_cast<TCVLQueryReferenceValue*>(Value)
                                                       : nullptr;
  }

  /// Prepares the query once.
  virtual void Prepare() = 0;
  /// Runs the query (again, as its re-execution rules say); false when the
  /// session's progress stopped it.
  virtual bool Execute() = 0;
  /// The cursor on the result; null before the first execution and for a
  /// value that reads no rows.
  virtual TCVLCursor* GetResultCursor() const = 0;
  /// Makes, once, the search over the result's visible columns: the
  /// columns and one value per column, which the caller fills before it
  /// asks the result cursor to locate them. Nothing without a cursor.
  virtual void CreateSubQuerySearch() = 0;
  /// The searched columns and their values; null before CreateSubQuerySearch.
  virtual TCVLMappedCursorColumns* GetSubQueryColumns() const = 0;
  virtual TCVLValues* GetSubQueryValues() const = 0;
  virtual void FreeSubQuerySearch() = 0;
  /// Reports every table the prepared query reads (also through its own
  /// sub-queries and views), each once, so that the enclosing query can
  /// tell when its result is out of date.
  virtual void ReportReferencedTables(const std::function<void(TCVLVirtualTableManager&)>& Report) const = 0;
  /// Whether the value keeps its answers while the enclosing query builds
  /// its static result (false drops them); by default it keeps none.
  virtual void KeepAnswers(bool Keep) { (void)Keep; }
  /// Whether the result of the last execution has a row (EXISTS): by
  /// default, whether its cursor has one.
  virtual bool HasRows();
  /// Whether the result of the last execution holds the values of the
  /// search (IN), which the caller filled (CreateSubQuerySearch): by
  /// default located in its cursor. False without a cursor or search.
  virtual bool Contains(int32_t PartialLength, bool CaseInsensitive);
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
