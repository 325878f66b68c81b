// The filters of a local cursor and their per-layer lists.
//
// Every filter computes the set of row numbers that pass it as a sparse
// bitmap; the cursor ANDs the active ones of every layer into its own
// filter bitmap (cvllocalcursor.h). Expression filters come from filter
// text (user filters) or from a query's condition tree (query filters) and
// are answered by index walks where an index serves a condition and by row
// scans elsewhere (cvlfilternav.h). Range filters hold a key range of one
// index: the indexed cursor's SetRange, the combined ("bound") range of a
// layer, the key range spanned by a very selective expression result, and
// a sequence-number range.
//
// A list keeps its filters sorted by execution type, and within one type
// the better-optimized first; a filter that an index cannot fully answer
// is evaluated only over the rows that the active filters before it in its
// list already selected.
//
// Thread-safety: none; filters belong to one cursor.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/cvlcatalogexpr.h"
#include "sql/cvlexprtoken.h"
#include "storage/cvlcursor.h"

namespace cvl {

class TCVLContainedIndexKeyValues;
class TCVLEvaluatorContext;
class TCVLExprFilter;
class TCVLFilterIndexNavigator;
class TCVLFilterRowsetNavigator;
class TCVLLocalCursor;
class TCVLLocalEvaluator;
class TCVLLocalFilter;
class TCVLRangeFilter;
class TCVLRowValues;
class TCVLSparseBitmap;
class TCVLWordList;
class TCVLFilterExpr;

/// What a filter expression remembers of one of its condition tokens: the
/// index that answers it (looked up once) and how.
class TCVLFilterTokenInfo : public TCVLBaseObject {
 public:
  explicit TCVLFilterTokenInfo(const TCVLFilterExpr* OwnerExpr) : Owner(OwnerExpr) {}

  const TCVLFilterExpr* Owner;
  TCVLExprToken* Token = nullptr;
  int32_t IndexNumber = -1;
  /// The token's bitmap holds all its rows (it was not computed within
  /// an upper bitmap).
  bool Complete = false;
  /// LIKE: answered as a prefix search; CONTAINS forms: the word list can
  /// be searched in the text index word by word.
  bool Optimizable = false;
};

/// The compiled expression of an expression filter: its unqualified
/// column names are the cursor table's columns.
class TCVLFilterExpr : public TCVLCatalogExpr {
 public:
  explicit TCVLFilterExpr(TCVLLocalFilter& OwnerFilter);
  ~TCVLFilterExpr() override;

  /// "filter expression".
  std::u16string GetTypeName() const override;
  /// Qualified names and the CONTAINS forms.
  TCVLParseOptions GetParseOptions() const override;
  TCVLVirtualTable* DefaultTable() override;
  std::u16string DefaultSchemaName(const TCVLExprToken* Token) override;
  std::u16string DefaultTableName(const TCVLExprToken* Token) override;
  std::u16string GetRowTableName() override;
  int32_t GetRowSize() override;
  int32_t GetRowCount() override;
  /// An unqualified name the cursor shows over a column of another name (a
  /// query result's alias or expression) is that cursor column: it takes
  /// the position and type of the column under it, whose name it carries
  /// as its origin. Other names are bound as the catalog binds them.
  void BindReference(TCVLExprToken* Token, TCVLTokenType ReferenceType) override;
  /// For such a name: whether a text index of the cursor serves the
  /// column under it.
  bool TextIndexExists(TCVLExprToken* Token) override;
  /// A Boolean result is required (Boolean columns alone become tests).
  void Validate() override;
  /// The optimize type of one token (the optimizer asks for each).
  void SetOptimization(TCVLExprToken* Token) override;
  /// Also drops the token information.
  void Clear() override;

  /// The token's information (created on first use, kept with the token).
  TCVLFilterTokenInfo& TokenInfo(TCVLExprToken* Token);
  TCVLLocalFilter& GetFilter() const noexcept { return *FFilter; }

 private:
  void DetachTokenInfos();
  /// The cursor column an unqualified reference names when the cursor
  /// shows it over a column of another name; else null.
  TCVLCursorColumn* RenamedCursorColumn(const TCVLExprToken& Token) const;
  void SetTokenOptimization(TCVLExprFilter& Filter, TCVLExprToken* Token, TCVLExprToken* ColumnSide,
                            bool TextSearch);

  TCVLLocalFilter* FFilter;
  std::vector<std::unique_ptr<TCVLFilterTokenInfo>> FTokenInfos;
};

/// A query filter's expression shares the query's tree unless it copies it.
class TCVLQueryFilterExpr : public TCVLFilterExpr {
 public:
  using TCVLFilterExpr::TCVLFilterExpr;
  /// A shared tree is only dropped (the base destructor would answer that
  /// it owns it).
  ~TCVLQueryFilterExpr() override { Clear(); }
  bool GetOwnsTokens() const override { return FCopyTokens; }
  bool GetCopyTokens() const noexcept { return FCopyTokens; }
  void SetCopyTokens(bool Value) noexcept { FCopyTokens = Value; }

 private:
  bool FCopyTokens = false;
};

/// The base of every filter of a local cursor.
class TCVLLocalFilter : public TCVLFilter {
 public:
  /// Execution types: the order of the filters in a list.
  static constexpr int32_t kRangeExecution = 0;
  static constexpr int32_t kExprExecution = 1;
  static constexpr int32_t kExprRangeExecution = 2;
  static constexpr int32_t kSeqRangeExecution = 3;

  explicit TCVLLocalFilter(TCVLLocalCursor& OwnerCursor);
  ~TCVLLocalFilter() override;

  TCVLLocalCursor& GetCursor() const noexcept { return *FCursor; }
  int32_t GetPosition() const noexcept { return FPosition; }
  virtual void SetPosition(int32_t Value) { FPosition = Value; }
  bool GetDependencies() const noexcept { return FDependencies; }
  virtual void SetDependencies(bool Value) { FDependencies = Value; }
  bool GetActive() const noexcept { return FActive; }
  /// Deactivating clears the bitmap.
  virtual void SetActive(bool Value);
  TCVLSparseBitmap& GetBitmap() const noexcept { return *FBitmap; }
  /// Hands the bitmap over as the filter goes (TCVLLocalFilters::Delete);
  /// the filter has none afterwards.
  std::unique_ptr<TCVLSparseBitmap> ReleaseBitmap() noexcept { return std::move(FBitmap); }
  int32_t GetExecutionType() const noexcept { return FExecutionType; }
  int32_t GetOptimizeType() const noexcept { return FOptimizeType; }
  /// The row scanner (created on first use).
  TCVLFilterRowsetNavigator& GetRowsetNavigator();
  /// The index walker of index Number (created on first use).
  TCVLFilterIndexNavigator& GetIndexNavigator(int32_t Number);

  /// The filter as a range filter (null for the other kinds).
  virtual TCVLRangeFilter* GetRangeFilter() noexcept { return nullptr; }
  /// The session's progress check when WantProgress: false to stop.
  virtual bool DoProgress(bool WantProgress);
  virtual void Prepare(int32_t /*IndexNumber*/) {}
  virtual void UnPrepare() {}
  virtual void Optimize() {}
  /// Computes the bitmap: from scratch (toNONE) or within the rows already
  /// in it (toAND). False when the session's progress asked to stop.
  virtual bool Update(TCVLTokenOperator UpperOperator, int32_t IndexNumberToUse, bool ForceUpdate,
                      bool WantProgress) = 0;
  /// Whether the row's values pass the filter.
  virtual bool CheckRow(TCVLRowValues& RowValues) = 0;
  /// The row's bit set or cleared by CheckRow (the bit count grown first).
  virtual void ValidateRow(int32_t RowNumber, TCVLRowValues& RowValues);
  virtual void UpdateRow(int32_t RowNumber, TCVLRowValues& RowValues);
  virtual void DeleteRow(int32_t RowNumber);

 protected:
  void SetExecutionType(int32_t Value) noexcept { FExecutionType = Value; }
  void SetOptimizeType(int32_t Value) noexcept { FOptimizeType = Value; }
  void GrowBitCount(int32_t RowNumber);

 private:
  TCVLLocalCursor* FCursor;
  int32_t FPosition = 0;
  bool FDependencies = false;
  bool FActive = false;
  std::unique_ptr<TCVLSparseBitmap> FBitmap;
  int32_t FExecutionType = kExprExecution;
  int32_t FOptimizeType = 0;
  std::unique_ptr<TCVLFilterRowsetNavigator> FRowsetNavigator;
  std::vector<std::unique_ptr<TCVLFilterIndexNavigator>> FIndexNavigators;
};

/// A filter of an expression (a user filter).
class TCVLExprFilter : public TCVLLocalFilter {
 public:
  /// Runs in a context of its own copied from ContextToUse (the table
  /// manager's), with the session's evaluator.
  TCVLExprFilter(TCVLLocalCursor& OwnerCursor, TCVLEvaluatorContext& ContextToUse);
  ~TCVLExprFilter() override;

  TCVLFilterExpr& GetExpr() const noexcept { return *FExpr; }
  TCVLLocalEvaluator& GetEvaluator() const noexcept { return *FEvaluator; }
  TCVLEvaluatorContext& GetContext() const noexcept { return *FContext; }

  /// The tree made ready in the evaluator (once per compiled tree).
  void Prepare(int32_t IndexNumber) override;
  void UnPrepare() override;
  /// The compiled expression's optimizer; the filter takes the root's
  /// optimize type.
  void Optimize() override;
  bool Update(TCVLTokenOperator UpperOperator, int32_t IndexNumberToUse, bool ForceUpdate,
              bool WantProgress) override;
  /// The expression for the row; NULL counts as false.
  bool CheckRow(TCVLRowValues& RowValues) override;

  /// Evaluates Token (with no current row) into its value.
  void EvaluateValue(TCVLExprToken* Token);
  /// Evaluates the condition Token for the row (NULL is false).
  bool EvaluateCondition(TCVLExprToken* Token, TCVLRowValues& RowValues);
  /// The rows of the non-deleted rows of the table: through the primary
  /// key, else the first index, else a row scan.
  bool BuildNonDeletedBitmap(TCVLSparseBitmap& Bitmap, bool WantProgress);
  /// The text index's word list of Token's evaluated search text (null
  /// when NULL).
  std::unique_ptr<TCVLWordList> SearchWords(TCVLExprToken* Token, int32_t IndexNumber);

 protected:
  /// The expression object of the filter's kind.
  virtual std::unique_ptr<TCVLFilterExpr> CreateExpression();
  /// Finishes construction (the expression needs the full object).
  void Construct();

 private:
  /// Evaluates Token into its bitmap within Upper (null: all rows);
  /// false when stopped.
  bool Evaluate(TCVLExprToken* Token, TCVLSparseBitmap* Upper, bool WantProgress, bool& Evaluated);
  bool EvaluateCondition(TCVLExprToken* Token, TCVLSparseBitmap& Bitmap, TCVLSparseBitmap* Upper,
                         bool WantProgress);
  bool ScanRows(TCVLExprToken* Token, TCVLSparseBitmap& Bitmap, TCVLSparseBitmap* Upper, bool WantProgress);
  /// The filter's rows of a root condition that one index search answers
  /// with one row at most, built into Bitmap without the root's cached
  /// bitmap; false (nothing done) for any other root.
  bool BuildOneRow(TCVLExprToken* Root, TCVLSparseBitmap& Bitmap, bool WantProgress);
  std::unique_ptr<TCVLFilterExpr> FExpr;
  TCVLLocalEvaluator* FEvaluator;
  std::unique_ptr<TCVLEvaluatorContext> FContext;
  TCVLExprToken* FPreparedTokens = nullptr;
  int32_t FUpdateCounter = -1;
  /// A row of the cursor for table rows that lack the cursor's own
  /// columns (those a live query result adds), made on first use.
  std::unique_ptr<TCVLCursorRow> FCursorRow;
  /// The value a row's condition is evaluated into, made on first use: a
  /// row scan tests every row of the table.
  std::unique_ptr<TCVLContainedValue> FConditionValue;
};

/// A filter of a query's condition.
class TCVLQueryFilter : public TCVLExprFilter {
 public:
  TCVLQueryFilter(TCVLLocalCursor& OwnerCursor, TCVLEvaluatorContext& ContextToUse);
  TCVLQueryFilterExpr& GetQueryExpr() const noexcept { return *FQueryExpr; }

 protected:
  std::unique_ptr<TCVLFilterExpr> CreateExpression() override;

 private:
  /// The expression CreateExpression made (the base holds it).
  TCVLQueryFilterExpr* FQueryExpr = nullptr;
};

/// The rows whose keys of one index lie from a start key through an end key.
class TCVLRangeFilter : public TCVLLocalFilter {
 public:
  explicit TCVLRangeFilter(TCVLLocalCursor& OwnerCursor);
  ~TCVLRangeFilter() override;

  bool GetPrepared() const noexcept { return FPrepared; }
  int32_t GetIndexNumber() const noexcept { return FIndexNumber; }
  bool GetAssigned() const noexcept { return FAssigned; }
  TCVLRangeFilter* GetRangeFilter() noexcept override { return this; }
  /// The key buffers (null until prepared).
  TCVLContainedIndexKeyValues* GetStartKeyValues() const noexcept { return FStartKeyValues.get(); }
  TCVLContainedIndexKeyValues* GetEndKeyValues() const noexcept { return FEndKeyValues.get(); }

  /// Deactivating also forgets the assignment.
  void SetActive(bool Value) override;
  /// Key buffers for the index (nothing when already prepared for it).
  void Prepare(int32_t IndexNumber) override;
  void UnPrepare() override;
  /// Takes in another active range filter: the first copies its keys and
  /// rows, later ones widen the keys and AND the rows.
  virtual void Assign(TCVLRangeFilter& Other);
  bool Update(TCVLTokenOperator UpperOperator, int32_t IndexNumberToUse, bool ForceUpdate,
              bool WantProgress) override;
  /// The cursor's CheckRangeFilter.
  bool CheckRow(TCVLRowValues& RowValues) override;

 private:
  bool FPrepared = false;
  int32_t FIndexNumber = -1;
  bool FAssigned = false;
  std::unique_ptr<TCVLContainedIndexKeyValues> FStartKeyValues;
  std::unique_ptr<TCVLContainedIndexKeyValues> FEndKeyValues;
};

/// The key range spanned by the rows already in its bitmap.
class TCVLExprRangeFilter : public TCVLRangeFilter {
 public:
  explicit TCVLExprRangeFilter(TCVLLocalCursor& OwnerCursor);
  bool Update(TCVLTokenOperator UpperOperator, int32_t IndexNumberToUse, bool ForceUpdate,
              bool WantProgress) override;
};

/// The rows from one sequence number through another in an index's order.
class TCVLSeqRangeFilter : public TCVLRangeFilter {
 public:
  explicit TCVLSeqRangeFilter(TCVLLocalCursor& OwnerCursor);
  int32_t GetStartSequenceNumber() const noexcept { return FStartSequenceNumber; }
  int32_t GetEndSequenceNumber() const noexcept { return FEndSequenceNumber; }
  void SetSequenceNumbers(int32_t Start, int32_t End) noexcept {
    FStartSequenceNumber = Start;
    FEndSequenceNumber = End;
  }
  /// The rows the next Update numbers (nothing: every row of the index);
  /// the bitmap must live through that Update.
  void SetCountedRows(const TCVLSparseBitmap* Rows) noexcept { FCountedRows = Rows; }
  bool Update(TCVLTokenOperator UpperOperator, int32_t IndexNumberToUse, bool ForceUpdate,
              bool WantProgress) override;

 private:
  int32_t FStartSequenceNumber = 0;
  int32_t FEndSequenceNumber = 0;
  const TCVLSparseBitmap* FCountedRows = nullptr;
};

/// The filters of one kind in one layer, in execution order; owns them.
class TCVLLocalFilters : public TCVLBaseObject {
 public:
  explicit TCVLLocalFilters(TCVLLocalCursor& OwnerCursor);
  ~TCVLLocalFilters() override;

  int32_t GetCount() const noexcept { return static_cast<int32_t>(FFilters.size()); }
  TCVLLocalFilter* GetFilter(int32_t Index) const { return FFilters.at(static_cast<size_t>(Index)).get(); }
  int32_t GetLastHandle() const noexcept { return FLastHandle; }
  /// The last handle given out (the next is one more, wrapping to 1).
  void SetLastHandle(int32_t Value) noexcept { FLastHandle = Value; }
  /// Some member is active.
  bool GetActive() const;

  /// Takes the filter over and gives it the next handle; with
  /// OptimizationOrder it goes before the less optimized filters of its
  /// execution type.
  void Add(std::unique_ptr<TCVLLocalFilter> Filter, bool OptimizationOrder);
  /// Removes and frees the filter.
  void Delete(TCVLLocalFilter& Filter);
  void DeleteAll();
  /// The filter of the handle, its position and dependencies up to date;
  /// the cursor's "Filter not found" error when the list lacks it.
  TCVLLocalFilter& Validate(int32_t FilterHandle);
  /// The dependencies flag: some later active filter is not fully
  /// answered by indexes.
  void SetDependencies(TCVLLocalFilter& Filter);
  void Setup(TCVLLocalFilter& Filter, int32_t BitCount);
  bool Evaluate(TCVLLocalFilter& Filter, int32_t BitCount, int32_t IndexNumber, bool ForceUpdate,
                bool WantProgress);
  bool EvaluateFrom(int32_t StartPosition, int32_t BitCount, int32_t IndexNumber, bool ForceUpdate,
                    bool WantProgress);
  /// ANDs the active members into FilterBitmap (the first copied unless
  /// FoundActive); range filters go into BoundingRangeFilter.
  void Build(TCVLSparseBitmap& FilterBitmap, TCVLRangeFilter& BoundingRangeFilter, bool& FoundExpr,
             bool& FoundRange, bool& FoundActive);
  /// Whether every active member passes the row.
  bool CheckRow(TCVLRowValues& RowValues);
  void ValidateRow(int32_t RowNumber, TCVLRowValues& RowValues);
  void DeleteRow(int32_t RowNumber);

 private:
  TCVLLocalCursor* FCursor;
  int32_t FLastHandle = 0;
  std::vector<std::unique_ptr<TCVLLocalFilter>> FFilters;
};

}  // namespace cvl
