// The bitmap builders of a cursor's filters.
//
// TCVLFilterIndexNavigator walks one index of the table and sets the bits of
// the rows whose keys satisfy a condition, without reading rows; it also
// estimates from the index structure how many rows a condition selects.
// TCVLFilterRowsetNavigator reads rows and evaluates a condition on each,
// giving back the table's read lock at most every 250 ms so that a long
// scan does not keep other processes' writers waiting.
//
// Every walk starts again, with a cleared bitmap, when it finds the table
// changed underneath it. The Build operations answer false when the
// session's progress check asks to stop.
//
// Thread-safety: none; navigators belong to one filter.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "sql/cvlexprtoken.h"
#include "storage/cvlprogress.h"
#include "tables/cvlindexnav.h"
#include "tables/cvlrowfile.h"

namespace cvl {

class TCVLContainedIndexKeyValues;
class TCVLCursorRow;
class TCVLExprFilter;
class TCVLFilterRowsetNavigator;
class TCVLLocalFilter;
class TCVLSparseBitmap;
class TCVLWordList;

/// The timer of a row scan's read-lock release: its reports only note that
/// the interval has passed.
class TCVLFilterRowsetNavigatorLockProgress : public TCVLProgress {
 public:
  static constexpr uint32_t kLockInterval = 250;

  explicit TCVLFilterRowsetNavigatorLockProgress(TCVLFilterRowsetNavigator& RowsetNavigator);

  bool DoProgress() override;
  void DoStatus(const std::u16string& /*statusMessage*/) override {}
  void DoLog(const std::u16string& /*logMessage*/) override {}
  void Start() override;
  /// Whether the interval has passed since the start or the last time it
  /// answered true.
  bool IntervalPassed();

 private:
  TCVLFilterRowsetNavigator* FRowsetNavigator;
  bool FPassed = false;
};

/// Sets the bits of the rows whose keys of one index satisfy a condition.
class TCVLFilterIndexNavigator : public TCVLIndexNavigator {
 public:
  TCVLFilterIndexNavigator(TCVLLocalFilter& OwnerFilter, int32_t Number);
  ~TCVLFilterIndexNavigator() override;

  /// Whether a condition's column side is compared ignoring case: a
  /// column by its collation, a row value when a member is (MixedCase
  /// tells the row values an index cannot search so).
  static bool IgnoresCase(const TCVLExprToken* Column);
  /// A row value with text members compared ignoring case and others
  /// compared exactly: a search compares every member under one rule, so
  /// the condition is tested on the rows.
  static bool MixedCase(const TCVLExprToken* Column);

  /// Estimates of the rows a condition selects, from the index structure.
  int32_t CountOptimized(TCVLExprToken* Token);
  int32_t CountOptimizedContains(TCVLExprToken* Token, TCVLWordList& SearchWordList);
  int32_t CountUnoptimized(TCVLExprToken* Token);

  /// The rows of a condition that the index answers by position (its
  /// value side already evaluated).
  bool BuildOptimizedBitmap(TCVLSparseBitmap& Bitmap, TCVLExprToken* Token, bool WantProgress);
  /// The rows of the owner range filter's keys.
  bool BuildOptimizedRangeBitmap(TCVLSparseBitmap& Bitmap, bool WantProgress);
  bool BuildOptimizedContainsBitmap(TCVLSparseBitmap& Bitmap, TCVLExprToken* Token,
                                    TCVLWordList& SearchWordList, bool WantProgress);
  /// The rows of a condition decided key by key (NOT IN), and the one row
  /// of MIN or MAX of the index's column (toAND: the first one in the walk
  /// whose bit is already set).
  bool BuildUnoptimizedBitmap(TCVLSparseBitmap& Bitmap, TCVLTokenOperator UpperOperator, TCVLExprToken* Token,
                              bool WantProgress);
  bool BuildUnoptimizedContainsBitmap(TCVLSparseBitmap& Bitmap, TCVLExprToken* Token,
                                      TCVLWordList& SearchWordList, bool WantProgress);
  /// Every indexed row.
  bool BuildNonDeletedBitmap(TCVLSparseBitmap& Bitmap, bool WantProgress);

  /// Whether Token is an equality on the whole key of a unique index,
  /// compared as the index stores it: one search finds its one row (or
  /// none). Sets the key value count for Token.
  bool OneRowEquality(TCVLExprToken* Token);

  /// Search-key preparation.
  void AssignKeyValueCount(TCVLExprToken* Token);
  /// The search key from Token's value (a row value: its members). A
  /// value the key column cannot hold as it is is cut: a text longer than
  /// the column's size (trailing blanks aside) to the size, a number with
  /// a fraction an integer column drops to its integer, one beyond the
  /// column's range to the range's end. The key then ends at that member
  /// (GetCutMember), and the comparisons take it as the value it stands
  /// for, which no stored value equals.
  void AssignKeyValues(TCVLExprToken* Token);
  /// The LIKE pattern's search key: a prefix (the pattern without its
  /// ending "%" run, and without the trailing blanks before it), whose
  /// length goes into the token's partial length, or the whole text a
  /// pattern without wildcards matches. False when the pattern is NULL. A
  /// prefix longer than the column's size is cut (GetCutMember 0): no
  /// stored value begins with it.
  bool AssignPartialLikeString(TCVLExprToken* Token, std::u16string& Value);
  /// Whether the index search of the LIKE (its pattern evaluated) finds
  /// exactly the rows that match: a prefix that ends in a character other
  /// than a blank, or an empty one. Otherwise it finds the values equal to
  /// the whole pattern, or beginning with the prefix, trailing blanks
  /// aside (the index keeps values that differ in them alone under one
  /// key), and each row found is to be tested on its own text.
  bool LikeSearchExact(TCVLExprToken* Token);
  /// The search key member that holds a cut value, -1 when none.
  int32_t GetCutMember() const noexcept { return FCutMember; }
  /// The same for a CONTAINS word and its ending "*".
  void AssignPartialContainsString(TCVLExprToken* Token, std::u16string& Value, const std::u16string& Word);

 private:
  /// Whether the key the navigator stands on qualifies.
  using TKeyAccept = std::function<bool()>;

  bool Descending();
  /// The current key against the search key, in value order (an index
  /// whose first column is descending has the comparison turned round). A
  /// key equal to a cut search key up to its cut member lies before or
  /// after the value searched for, as the cut says.
  int32_t CompareKey(int32_t PartialLength, bool CaseInsensitive);
  /// The search key cleared, its length the key value count, nothing cut.
  void ResetKey();
  /// The values of Token into the search key, without the test for cut
  /// values (the key's members keep what they can hold).
  void PlaceKeyValues(TCVLExprToken* Token);
  void SetKeyRows(TCVLSparseBitmap& Bitmap, bool Forward);
  /// To the last row entry of the key in the walk's direction.
  void SkipKeyRows(bool Forward);
  /// From the current key on in the index's order: the rows of accepted
  /// keys set (keys with a NULL column passed over when SkipNull); a
  /// refused key ends the walk when StopAtRefusal, a key outside Within
  /// (when given) in any case. False when the table changed (FChanges); a
  /// stop by the progress check sets FStopped.
  bool WalkOn(TCVLSparseBitmap& Bitmap, bool Forward, const TKeyAccept& Accept, bool SkipNull,
              bool StopAtRefusal, bool WantProgress, const TKeyAccept& Within = {});
  /// WalkOn from the end of the highest values (FromHigh) or the lowest.
  bool WalkFrom(TCVLSparseBitmap& Bitmap, bool FromHigh, const TKeyAccept& Accept, bool SkipNull = true,
                bool StopAtRefusal = true, bool WantProgress = false, const TKeyAccept& Within = {});
  /// WalkOn forward from the search key's place; nothing when no key lies
  /// at or after it (or, RequireEqual, none equals it). Ignoring case, the
  /// walk over the search key's case ends (WalkCaseEnds).
  bool WalkFromSearch(TCVLSparseBitmap& Bitmap, int32_t PartialLength, bool CaseInsensitive,
                      bool RequireEqual, const TKeyAccept& Accept);
  /// The keys are kept in the order of their exact texts: those equal to
  /// the search key ignoring case lie between its case ends
  /// (AssignCaseEnd), among others. The keys between them that may equal
  /// it are offered to Accept (StepIgnoringCase passes over the others).
  bool WalkCaseEnds(TCVLSparseBitmap& Bitmap, int32_t PartialLength, const TKeyAccept& Accept);
  /// Ignoring case no range of keys holds the values above or below a
  /// value: every key is offered to Accept, from the highest values down
  /// to the search key's first member with its letters upper-cased (no key
  /// below it is equal or greater ignoring case) when Floor, else to the
  /// lowest.
  bool WalkIgnoringCase(TCVLSparseBitmap& Bitmap, const TKeyAccept& Accept, bool Floor);
  /// MIN and MAX: the first row in the walk's direction whose first key
  /// column is not NULL (Within: of the rows already set) is the bitmap's
  /// one row, none when there is no such row. Ignoring case the keys are
  /// not in the values' order: the whole walk is made, and the row is the
  /// first of the lowest or highest values ignoring case. The candidates of
  /// Within stay in the bitmap until the walk has ended, so a walk that
  /// finds the table changed starts again over them.
  bool BuildMinMaxBitmap(TCVLSparseBitmap& Bitmap, bool Within, bool Forward, bool CaseInsensitive,
                         bool WantProgress);
  /// A case end's buffer, made at its first use.
  TCVLContainedIndexKeyValues& CaseEnd(std::unique_ptr<TCVLContainedIndexKeyValues>& End);
  bool EqualKeys(TCVLSparseBitmap& Bitmap, TCVLExprToken* ValueToken, int32_t PartialLength,
                 bool CaseInsensitive);
  /// One walk of BuildOptimizedBitmap; false when the table changed.
  bool BuildOnce(TCVLSparseBitmap& Bitmap, TCVLExprToken* Token);
  bool SearchWord(TCVLSparseBitmap& Bitmap, const std::u16string& Word, TCVLExprToken* Token,
                  bool CaseInsensitive);
  /// The estimate before the search key (Next: through it), taken again
  /// while the index changes.
  int32_t Estimate(int32_t PartialLength, bool CaseInsensitive, bool Next);
  int32_t EqualCount(int32_t PartialLength, bool CaseInsensitive);

  TCVLLocalFilter* FFilter;
  std::unique_ptr<TCVLContainedIndexKeyValues> FKeyValues;
  /// The search key's case ends, and the best key of MIN or MAX ignoring
  /// case.
  std::unique_ptr<TCVLContainedIndexKeyValues> FCaseFirst;
  std::unique_ptr<TCVLContainedIndexKeyValues> FCaseLast;
  int32_t FKeyValueCount = 1;
  int32_t FFullCount = 0;
  int32_t FCutMember = -1;
  /// The value the cut member stands for lies after the member's value in
  /// value order (a longer text, 1.5 searched as 1), else before it.
  bool FCutAfter = true;
  /// The last LIKE search key: a prefix (else a whole pattern), and
  /// whether its search is exact (LikeSearchExact).
  bool FLikePrefix = false;
  bool FLikeExact = false;
  bool FChanges = false;
  bool FStopped = false;
};

/// Reads the table's rows and sets the bits of those a condition passes.
class TCVLFilterRowsetNavigator : public TCVLRowsetNavigator {
 public:
  explicit TCVLFilterRowsetNavigator(TCVLLocalFilter& OwnerFilter);
  ~TCVLFilterRowsetNavigator() override;

  /// Within the bits already set (toAND) or over every row (toNONE).
  bool BuildUnoptimizedBitmap(TCVLSparseBitmap& Bitmap, TCVLTokenOperator UpperOperator, TCVLExprToken* Token,
                              TCVLExprFilter& Evaluator, bool WantProgress);
  /// The owner range filter's keys become the lowest and highest key of
  /// the rows in the bitmap in the index's order.
  bool BuildUnoptimizedRangeBitmap(TCVLSparseBitmap& Bitmap, int32_t IndexNumber,
                                   TCVLContainedIndexKeyValues& StartKeyValues,
                                   TCVLContainedIndexKeyValues& EndKeyValues, bool WantProgress);
  /// The live rows (toAND: the deleted rows' bits cleared).
  bool BuildNonDeletedBitmap(TCVLSparseBitmap& Bitmap, TCVLTokenOperator Operator, bool WantProgress);

  /// The scan's read-ahead (the run of rows it will visit next).
  int32_t GetReadAhead(int32_t StartingRowNumber, int32_t Direction, int32_t MaxReadAhead) override;
  /// Within a bitmap: its next set bit.
  int32_t NextWanted(int32_t Number) override;

 private:
  using TRowVisit = std::function<bool(TCVLRowValues&)>;
  /// Visits the rows: with Within the set bits of Bitmap, else every row
  /// number. Visit answers whether the row passes (a deleted row never
  /// does). Starts again when the table changed.
  bool Scan(TCVLSparseBitmap& Bitmap, bool Within, const TRowVisit& Visit, bool WantProgress);

  TCVLLocalFilter* FFilter;
  int32_t FReadAhead = 1;
  /// The bitmap a scan within it walks (null otherwise).
  const TCVLSparseBitmap* FWithin = nullptr;
  std::unique_ptr<TCVLFilterRowsetNavigatorLockProgress> FFilterLockProgress;
};

}  // namespace cvl
