// The runtime values of the procedural language: the value objects that the
// local evaluator gives to declared variables and arrays, routine and
// dynamic parameters, row values and row variables, the references to all
// of these, references to table and result columns, and the aggregate
// references with their DISTINCT sets.
//
// A declaration owns its storage (a contained value); a reference owns
// nothing and forwards every read and write to the value of the token it
// refers to (its source token), so that all uses of a name share one value.
// What a value needs of the evaluator (the current context, the value of
// another token, the evaluation of an index) it asks through
// TCVLValueEvaluator, which the evaluator implements.
//
// Errors are ECVLException 1011: "An error occurred with the <kind> <name>
// (<detail>)".
//
// Thread-safety: none; values belong to one session's evaluator.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cvlcastcache.h"
#include "foundation/cvlcommon.h"
#include "foundation/cvlparam.h"
#include "foundation/cvlvalue.h"
#include "storage/cvlevaluator.h"

namespace cvl {

class TCVLCursor;
class TCVLCursorRow;
class TCVLExprToken;
class TCVLRowValues;
class TCVLStatementManager;
class TCVLTableReferenceValue;

/// What the runtime values need of the evaluator that made them.
class TCVLValueEvaluator {
 public:
  TCVLValueEvaluator() = default;
  TCVLValueEvaluator(const TCVLValueEvaluator&) = delete;
  TCVLValueEvaluator& operator=(const TCVLValueEvaluator&) = delete;

  /// The current evaluation context (null before the first NewContext).
  virtual TCVLEvaluatorContext* GetValueContext() const = 0;
  /// The value object of Token, made when it has none.
  virtual TCVLValue* GetTokenValue(TCVLExprToken* Token) = 0;
  /// Evaluates the tree rooted at Token into its value object.
  virtual void EvaluateTokenValue(TCVLExprToken* Token) = 0;
  /// The number of the result row being built, the key of its DISTINCT
  /// sets (0 while no query result is being built).
  virtual int32_t GetResultRowKey() const { return 0; }

 protected:
  ~TCVLValueEvaluator() = default;
};

/// Gives Value the data type, subtype, length (when WithLength), scale and
/// collation of Token.
void AssignTokenType(TCVLValue& Value, const TCVLExprToken& Token, bool WithLength);

/// A declared variable: respects the defined length of its type; its
/// reports name the variable.
class TCVLVariableValue : public TCVLContainedValue {
 public:
  TCVLVariableValue(int32_t CharacterSetToUse, TCVLExprToken* Token);
  ~TCVLVariableValue() override;

  bool UseDefinedLength() const override;
  [[noreturn]] void TruncationError(const std::u16string& Value, bool Quote) const override;
  [[noreturn]] void RangeError(const std::u16string& Value, bool Quote, int32_t RangeDataType,
                               int32_t RangeSubType) const override;
  [[noreturn]] void ConversionError(const std::u16string& Value, bool Quote) const override;

  TCVLExprToken* GetToken() const noexcept { return FToken; }

 private:
  TCVLExprToken* FToken;
};

/// The elements of an array, each made on demand as a variable value of the
/// array's type.
class TCVLArrayValues : public TCVLBaseObject {
 public:
  TCVLArrayValues(int32_t CharacterSetToUse, TCVLExprToken* Token);
  ~TCVLArrayValues() override;

  int32_t GetCount() const noexcept { return static_cast<int32_t>(FValues.size()); }
  /// Resizes to Value slots (0 or more); slots cut off free their elements.
  void SetCount(int32_t Value);
  /// The element in slot Index (0-based), null while it does not exist; a
  /// slot outside the list raises.
  TCVLVariableValue* GetItem(int32_t Index) const;
  /// The element in slot Index, made when it does not exist.
  TCVLVariableValue& GetOrCreateItem(int32_t Index);

 private:
  int32_t FCharacterSet;
  TCVLExprToken* FToken;
  std::vector<std::unique_ptr<TCVLVariableValue>> FValues;
};

/// A declared array of Size elements, indexed from 1. As a scalar it is the
/// array's own (NULL) value.
class TCVLArrayValuesValue : public TCVLContainedValue {
 public:
  TCVLArrayValuesValue(int32_t CharacterSetToUse, TCVLExprToken* Token, int32_t Size);
  ~TCVLArrayValuesValue() override;

  bool UseDefinedLength() const override;
  /// The element at Index (1 to the size), made NULL when it does not exist
  /// yet; another index raises IndexError.
  TCVLValue* GetValue(int32_t Index);
  /// The highest index whose element exists (0 when none does).
  int32_t Cardinality() const;
  int32_t GetSize() const noexcept { return FArrayValues.GetCount(); }
  /// From another array: its size and every element that exists there;
  /// from any other value: every element set to that value.
  void Assign(const TCVLValue& FromValue) override;
  [[noreturn]] void IndexError(int32_t Index) const;

  TCVLExprToken* GetToken() const noexcept { return FToken; }

 private:
  TCVLExprToken* FToken;
  TCVLArrayValues FArrayValues;
};

/// A routine parameter: named after its token, typed 1 input, 2 output,
/// 3 input/output or 4 result by the token's operation code.
class TCVLRoutineParamValue : public TCVLParamValue {
 public:
  TCVLRoutineParamValue(int32_t CharacterSetToUse, TCVLExprToken* Token);
  ~TCVLRoutineParamValue() override;
  TCVLExprToken* GetToken() const noexcept { return FToken; }

 private:
  TCVLExprToken* FToken;
};

/// A dynamic parameter of a prepared statement; the same rules.
class TCVLDynamicParamValue final : public TCVLParamValue {
 public:
  TCVLDynamicParamValue(int32_t CharacterSetToUse, TCVLExprToken* Token);
  ~TCVLDynamicParamValue() override;
  TCVLExprToken* GetToken() const noexcept { return FToken; }

 private:
  TCVLExprToken* FToken;
};

/// A row value constructor: its parts are the values of the token's
/// arguments.
class TCVLRowValueValue : public TCVLContainedValue {
 public:
  TCVLRowValueValue(int32_t CharacterSetToUse, TCVLExprToken* Token);
  ~TCVLRowValueValue() override;

  /// Whether any part is NULL.
  bool GetAnyNull() const;
  /// Clears every part that is not a constant.
  void Clear() override;
  /// From another row value part by part; else as a plain value.
  void Assign(const TCVLValue& FromValue) override;
  /// Part by part, the first unequal part deciding; else as a plain value.
  int32_t Compare(const TCVLValue& ValueToCompare, int32_t PartialLength, bool CaseInsensitive,
                  int32_t CompareCollation) const override;

 private:
  TCVLValue* Part(int32_t Index) const;
  TCVLExprToken* FToken;
};

/// A row variable: the old or new row of a trigger, set by whoever runs it.
/// As a scalar it has no value.
class TCVLRowVariableValue : public TCVLReferenceValue {
 public:
  TCVLRowVariableValue(int32_t CharacterSetToUse, TCVLExprToken* Token);
  ~TCVLRowVariableValue() override;

  TCVLValue* GetValue() const override { return nullptr; }
  TCVLRowValues* GetRowValues() const noexcept { return FRowValues; }
  void SetRowValues(TCVLRowValues* Value) noexcept { FRowValues = Value; }
  TCVLExprToken* GetToken() const noexcept { return FToken; }

 private:
  TCVLExprToken* FToken;
  TCVLRowValues* FRowValues = nullptr;
};

/// The common part of the references: the evaluator and the referring
/// token, whose source token holds what is referred to.
class TCVLEvaluatorReferenceValue : public TCVLReferenceValue {
 public:
  TCVLEvaluatorReferenceValue(int32_t CharacterSetToUse, TCVLValueEvaluator& Evaluator, TCVLExprToken* Token);
  ~TCVLEvaluatorReferenceValue() override;

  TCVLExprToken* GetToken() const noexcept { return FToken; }

 protected:
  /// The value of the source token (null without one).
  TCVLValue* SourceValue() const;
  TCVLValueEvaluator& FEvaluator;
  TCVLExprToken* FToken;
};

/// The reports of a reference to a variable: the variable's own, which
/// name it, while it exists.
class TCVLVariableReportsValue : public TCVLEvaluatorReferenceValue {
 public:
  using TCVLEvaluatorReferenceValue::TCVLEvaluatorReferenceValue;
  [[noreturn]] void TruncationError(const std::u16string& Value, bool Quote) const override;
  [[noreturn]] void RangeError(const std::u16string& Value, bool Quote, int32_t RangeDataType,
                               int32_t RangeSubType) const override;
  [[noreturn]] void ConversionError(const std::u16string& Value, bool Quote) const override;
};

/// Reads and writes the source token's variable.
class TCVLVariableReferenceValue : public TCVLVariableReportsValue {
 public:
  using TCVLVariableReportsValue::TCVLVariableReportsValue;
  TCVLValue* GetValue() const override { return SourceValue(); }
};

/// The source token's array.
class TCVLArrayValuesReferenceValue : public TCVLEvaluatorReferenceValue {
 public:
  using TCVLEvaluatorReferenceValue::TCVLEvaluatorReferenceValue;
  TCVLValue* GetValue() const override { return SourceValue(); }
  /// Into the array referred to, as its own Assign takes a value (from
  /// another array its elements); without one, as a plain reference.
  void Assign(const TCVLValue& FromValue) override;
  /// The array referred to (null when the source is no array).
  TCVLArrayValuesValue* GetArray() const;
  int32_t Cardinality() const;
};

/// One element of the source token's array: the index is evaluated at each
/// read.
class TCVLArrayElementReferenceValue : public TCVLEvaluatorReferenceValue {
 public:
  TCVLArrayElementReferenceValue(int32_t CharacterSetToUse, TCVLValueEvaluator& Evaluator,
                                 TCVLExprToken* Token);
  TCVLValue* GetValue() const override;

 private:
  TCVLExprToken* FIndexToken;
};

/// The source token's routine parameter (collation from the referring
/// token, the rest of the type from the parameter).
class TCVLRoutineParamReferenceValue : public TCVLEvaluatorReferenceValue {
 public:
  TCVLRoutineParamReferenceValue(int32_t CharacterSetToUse, TCVLValueEvaluator& Evaluator,
                                 TCVLExprToken* Token);
  TCVLValue* GetValue() const override { return SourceValue(); }
  int32_t GetParamType() const;
};

/// The source token's dynamic parameter.
class TCVLDynamicParamReferenceValue final : public TCVLEvaluatorReferenceValue {
 public:
  TCVLDynamicParamReferenceValue(int32_t CharacterSetToUse, TCVLValueEvaluator& Evaluator,
                                 TCVLExprToken* Token);
  TCVLValue* GetValue() const override { return SourceValue(); }
  /// Copies data type, subtype and scale from the parameter again.
  void UpdateTypeInformation();
};

/// What the cursor and statement attributes ask of the value that a cursor
/// or statement declaration holds (the statement value, which the cursors
/// area makes): its prepared statement, its result cursor and the checks
/// that raise the statement value's own errors.
class TCVLStatementValueAccess {
 public:
  TCVLStatementValueAccess() = default;
  TCVLStatementValueAccess(const TCVLStatementValueAccess&) = delete;
  TCVLStatementValueAccess& operator=(const TCVLStatementValueAccess&) = delete;

  /// The prepared statement; null while it is not prepared.
  virtual TCVLStatementManager* GetStatementManager() const = 0;
  /// The cursor of the last execution; null while there is none.
  virtual TCVLCursor* GetResultCursor() const = 0;
  /// Raise 1000 naming the cursor when there is no result cursor, and 900
  /// when the statement is not prepared, at the statement's Line and
  /// Column.
  virtual void CheckCursorOpen(const std::u16string& CursorName, int32_t Line, int32_t Column) = 0;
  virtual void CheckStatementPrepared(int32_t Line, int32_t Column) = 0;
  /// Raises 1000 naming the cursor when its result cursor has no current
  /// row.
  virtual void CheckCursorRow(const std::u16string& CursorName, int32_t Line, int32_t Column) = 0;
  /// Raises 1000: the number of columns does not match for Operation
  /// ("FETCH", "INSERT" or "UPDATE").
  [[noreturn]] virtual void CursorColumnsError(const std::u16string& CursorName,
                                               const std::u16string& Operation, int32_t Line,
                                               int32_t Column) = 0;

  /// PREPARE: Text prepared through the context's current database;
  /// StartLine and StartColumn place compile errors in the routine.
  virtual void Prepare(const std::u16string& Text, int32_t StartLine, int32_t StartColumn) = 0;
  /// UNPREPARE: the result cursor and the prepared statement given back.
  virtual void UnPrepare() = 0;
  /// EXECUTE and OPEN: the arguments of ParamsToken (evaluated, may be
  /// null) as parameters; errors raised with the statement's position.
  virtual void Execute(TCVLExprToken* ParamsToken, int32_t StartLine, int32_t StartColumn) = 0;
  /// CLOSE: the result cursor and its row freed.
  virtual void CloseResultCursor() = 0;
  /// A routine returns the cursor: Self (this value, detached from its
  /// token) goes to the result cursor, which owns it from then on; the
  /// value lets go of the cursor without closing it. Without a result
  /// cursor that can own it, Self is freed and the answer is null.
  virtual TCVLCursor* HandOverResultCursor(std::unique_ptr<TCVLValue> Self) = 0;
  /// The row read from the result cursor (made with the cursor).
  virtual TCVLCursorRow* GetResultCursorRow() const = 0;
  /// Whether a cursor asks for a live result (ASENSITIVE and SENSITIVE).
  virtual bool GetWantLiveResult() const = 0;
  virtual void SetWantLiveResult(bool Value) = 0;

 protected:
  ~TCVLStatementValueAccess() = default;
};

/// What a CALL or a call of a user function asks of the call's value (the
/// routine value, which the cursors area makes): its preparation and its
/// execution with the call's arguments.
class TCVLRoutineValueAccess {
 public:
  TCVLRoutineValueAccess() = default;
  TCVLRoutineValueAccess(const TCVLRoutineValueAccess&) = delete;
  TCVLRoutineValueAccess& operator=(const TCVLRoutineValueAccess&) = delete;

  virtual bool GetPrepared() const = 0;
  /// The routine of the name prepared through the context's current
  /// database.
  virtual void Prepare(const std::u16string& RoutineName) = 0;
  /// Runs the routine with the arguments of ParamsToken (the call token,
  /// its arguments evaluated); the value becomes the routine's result.
  virtual void Execute(TCVLExprToken* ParamsToken) = 0;
  /// The cursor the last run of the routine returned (null: none); the
  /// value lets go of it and the caller owns it.
  virtual TCVLCursor* ReleaseResultCursor() = 0;

 protected:
  ~TCVLRoutineValueAccess() = default;
};

/// A cursor or statement name: the source token's statement value.
class TCVLCursorReferenceValue : public TCVLEvaluatorReferenceValue {
 public:
  using TCVLEvaluatorReferenceValue::TCVLEvaluatorReferenceValue;
  TCVLValue* GetValue() const override { return SourceValue(); }
};
class TCVLStatementReferenceValue : public TCVLEvaluatorReferenceValue {
 public:
  using TCVLEvaluatorReferenceValue::TCVLEvaluatorReferenceValue;
  TCVLValue* GetValue() const override { return SourceValue(); }
};

/// A column of the row being processed: the context's current row for a
/// column reference while one is set, a trigger row variable's row for a
/// row column reference. Otherwise a column or linked (outer) column
/// reference reads the current row of its FROM table's value
/// (TCVLTableReferenceValue); without one it has no value (null).
class TCVLColumnReferenceValue : public TCVLEvaluatorReferenceValue {
 public:
  using TCVLEvaluatorReferenceValue::TCVLEvaluatorReferenceValue;
  TCVLValue* GetValue() const override;
  /// The column in the current row of the source table's value; null when
  /// the source is no table reference with such a value.
  TCVLValue* TableColumnValue() const;
  /// Raises 1011: the row of the row variable Name is not available in the
  /// context's operation.
  [[noreturn]] void RowValueError(const std::u16string& Name) const;

 private:
  mutable TCVLCastCache<TCVLTableReferenceValue> FTable;
};

/// A column of the result row being built (the source's position plus 1).
class TCVLSelectColumnReferenceValue : public TCVLEvaluatorReferenceValue {
 public:
  using TCVLEvaluatorReferenceValue::TCVLEvaluatorReferenceValue;
  TCVLValue* GetValue() const override;
};

/// A sorted set (or bag) of values, each a copy of its own type.
class TCVLAggregateValues : public TCVLBaseObject {
 public:
  explicit TCVLAggregateValues(int32_t CharacterSetToUse);
  ~TCVLAggregateValues() override;

  int32_t NumValues() const noexcept { return static_cast<int32_t>(FValues.size()); }
  /// The value at Index (0-based); a position outside the set raises.
  const TCVLValue& GetItem(int32_t Index) const;
  /// Binary search under each stored value's collation (without case when
  /// it says so): whether Value is present; Index is where it is or where
  /// it is to be inserted.
  bool FindValue(const TCVLValue& Value, int32_t& Index) const;
  /// Inserts a copy of Value at Index (0 to NumValues); another position
  /// raises.
  void InsertValue(int32_t Index, const TCVLValue& Value);
  /// Inserts a copy unless Unique and an equal value is present; true when
  /// no equal value was present.
  bool AddValue(const TCVLValue& Value, bool Unique);
  /// The values' texts in stored order joined by Separator.
  std::u16string GetValuesAsString(const std::u16string& Separator) const;
  void FreeValues();
  /// Room for Count values.
  void SetValuesCapacity(int32_t Count);

 private:
  int32_t FCharacterSet;
  std::vector<std::unique_ptr<TCVLContainedValue>> FValues;
  /// The position of the value last found or inserted by AddValue (-1:
  /// none): a join gives the same value many times in a row, which is
  /// compared with it before the set is searched.
  int32_t FLastAdded = -1;
};

/// An aggregate's column of the result row, and its DISTINCT sets, one per
/// result row.
class TCVLAggregateFunctionReferenceValue final : public TCVLEvaluatorReferenceValue {
 public:
  TCVLAggregateFunctionReferenceValue(int32_t CharacterSetToUse, TCVLValueEvaluator& Evaluator,
                                      TCVLExprToken* Token);
  ~TCVLAggregateFunctionReferenceValue() override;

  TCVLValue* GetValue() const override;
  /// The set of the current result row, made on first use.
  TCVLAggregateValues& GetValues();
  /// Adds to the current row's set; a set that is not empty while the
  /// aggregate's column is still NULL belongs to a finished group and is
  /// emptied first.
  bool AddValue(const TCVLValue& Value, bool Unique);
  std::u16string GetValuesAsString(const std::u16string& Separator);

 private:
  std::map<int32_t, std::unique_ptr<TCVLAggregateValues>> FRowValues;
};

}  // namespace cvl
