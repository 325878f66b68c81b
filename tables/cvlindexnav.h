// The index navigator: moves over a table's rows in the order of one index
// and keeps that index's B+tree (cvlindexfile.h) when rows are inserted and
// deleted.
//
// The navigator's rows are the row entries of the leaves in key order; its
// row number is the entry's number (the row's slot in the row file). It
// keeps a private copy of the leaf it stands on, so moving within a leaf
// touches no cached page. An operation descends from the root through a
// stack of levels that hold cached pages only while it runs.
//
// A search (the path of every Locate) keeps only the place it found: the
// leaf's number, the entry's position, number and key values, and the index
// file's change stamp. Most searches are followed by nothing but a read of
// the row, so the copy of the leaf is made only when a later operation needs
// the leaf. While the stamp stands still the leaf holds what it held and is
// copied from the cache; once it has moved (a key written by this process,
// the cache dropped) the navigator searches the kept entry again, and a move
// from an entry that is gone goes to the entry that follows it.
//
// Reads check for other processes' changes: a read that finds them stops
// the operation and sets FoundChanges; the position is then undefined until
// the caller repositions. Insert and Delete run under the table's write
// locks and do not check.
//
// Pointers read from pages are followed with bounds: the depth of a descent
// is limited, a leaf chain must run in strictly ascending key order, and a
// number outside the file raises the index file's corrupt error (601).
//
// Thread-safety: none; a navigator belongs to one table manager, cursor or
// filter of one session.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "storage/cvlnavigate.h"
#include "tables/cvlindexpage.h"

namespace cvl {

class TCVLContainedIndexKeyValues;
class TCVLIndexManager;
class TCVLKeyValues;

/// One end of the keys that equal Values ignoring case, in an index's
/// order: End takes Values with every letter of each text member
/// upper-cased (the first end of an ascending column, the last of a
/// descending one) or lower-cased (the other end). Index keys are kept in
/// the order of their exact texts, where the keys equal to Values ignoring
/// case need not lie together, but all lie between the two ends: the case
/// map pairs only letters below U+0100, each upper-case letter with a lower
/// code than its lower-case one (8-bit text: bytes, by the 8-bit map).
void AssignCaseEnd(TCVLContainedIndexKeyValues& End, const TCVLValues& Values, bool Last);

/// Where a walk over keys in the order of their exact texts goes on from a
/// key whose text is Text, looking for the texts equal to Value ignoring
/// case: in their first Length characters, or (Length 0) wholly, trailing
/// blanks aside as a comparison has them. 0 when Text is such a text; 1
/// with Next the lowest text above Text that may be one (no text between
/// them is); -1 when no text above Text is one.
int32_t NextCaseCandidate(std::u16string_view Text, std::u16string_view Value, int32_t Length,
                          std::u16string& Next);

/// Moves over the rows of a table in the order of one index.
class TCVLIndexNavigator : public TCVLNavigator {
 public:
  /// The navigator of index IndexNumber of the manager's table.
  TCVLIndexNavigator(TCVLIndexManager* IndexManager, int32_t IndexNumber);
  ~TCVLIndexNavigator() override;

  TCVLIndexManager* GetIndexManager() const noexcept { return FIndexManager; }
  /// The table's row file whose buffer of the row a search finds is asked
  /// for ahead (TCVLTableFileManager::Prefetch), for a caller that reads
  /// that row next; null: none.
  void SetFoundRowFile(TCVLTableFileManager* Value) noexcept { FFoundRowFile = Value; }
  int32_t GetIndexNumber() const noexcept { return FIndexNumber; }
  /// The copy of the current leaf and the current key on it (made now when
  /// a search kept only its place; after changes found on the way the
  /// navigator stands on no row).
  TCVLIndexPage& GetPage() {
    if (FPlaced) SettleForAccess();
    return *FPage;
  }
  TCVLIndexKey& GetKey() {
    if (FPlaced) SettleForAccess();
    return *FKey;
  }

  // ---- TCVLNavigator ---------------------------------------------------------

  /// All indexed rows (the header's external key count).
  int32_t GetRowCount() override;
  void ClearActiveRow() override;
  /// Outside the range or restricted key: not valid; FoundChanges is the
  /// stop flag (a key beyond the end in Direction). Inside them, KeyValid's
  /// answer.
  bool RowValid(int32_t RowNumber, int32_t Direction, bool& FoundChanges) override;
  /// The current entry's number; 0 without keys.
  int32_t GetRowNumber() override;
  int32_t GetReadAhead(int32_t StartingRowNumber, int32_t Direction, int32_t MaxReadAhead) override;
  /// The first entry equal to the values (its comparison, else where the
  /// search stopped and the comparison there). Ignoring case, the first
  /// entry in the index's order that equals them ignoring case: the keys
  /// are kept in the order of their exact texts, so the search goes to the
  /// values' first case end (AssignCaseEnd) and walks on to the last; when
  /// no key between them qualifies it stands where the first end's search
  /// stood, and answers not 0.
  int32_t Search(TCVLValues& SearchValues, int32_t PartialLength, bool CaseInsensitive,
                 bool& FoundChanges) override;
  /// Whether Search (no partial length, case-sensitive) would stand on an
  /// entry equal to the values: the same descent, change checks and range
  /// rule, answered from the leaf the descent holds. The position and the
  /// copy of the leaf stay as they were. An entry outside a restricted key
  /// counts as absent, which is Search's answer while at most one entry
  /// equals the values. FoundChanges as for Search (then false).
  bool HasKey(TCVLValues& SearchValues, bool& FoundChanges);
  /// Not supported: false.
  bool GotoNumber(int32_t NewNumber, int32_t Direction, bool& FoundChanges) override;
  /// Beyond the row count: the last row.
  void GotoSequenceNumber(int32_t NewSequenceNumber, bool& FoundChanges) override;
  bool First(bool& FoundChanges) override;
  bool Next(bool& FoundChanges) override;
  bool Prior(bool& FoundChanges) override;
  bool Last(bool& FoundChanges) override;

  // ---- Ranges (none here) ------------------------------------------------------

  virtual bool GetRangeInEffect() { return false; }
  virtual TCVLKeyValues* GetRangeStartKeyValues() { return nullptr; }
  virtual TCVLKeyValues* GetRangeEndKeyValues() { return nullptr; }
  /// −1 before the range, 0 inside, 1 after it.
  virtual int32_t CheckRange(const TCVLKeyValues& /*Key*/) { return 0; }
  virtual TCVLKeyValues* GetRestrictedKey() { return nullptr; }
  virtual int32_t CheckRestrictedKey(const TCVLKeyValues& /*Key*/) { return 0; }
  /// Whether a key inside the range and the restricted key counts (a
  /// restricted key ignoring case holds keys between its case ends that
  /// differ from it).
  virtual bool KeyValid(const TCVLKeyValues& /*Key*/) { return true; }

  /// A walk's step between the case ends of Values (AssignCaseEnd; First
  /// the first end): to the next row (Next) while the current key's first
  /// member equals that of Values ignoring case, else over the keys whose
  /// first member cannot (NextCaseCandidate) to the first that may, where
  /// the first member is a text in an ascending column. False at the end of
  /// the keys or of such candidates, or when changes were found.
  bool StepIgnoringCase(const TCVLKeyValues& Values, const TCVLKeyValues& First, int32_t PartialLength,
                        bool& FoundChanges);

  // ---- Positions ----------------------------------------------------------------

  /// Goes to values with their row ID; the comparison of the key reached.
  int32_t GotoKey(const TCVLKeyValues& Values, bool& FoundChanges);
  void SetFlags(bool CheckBeginning, bool CheckEnd, bool& FoundChanges);
  /// Row entries before the first entry matching the values (Next: above
  /// them), estimated from the header's averages.
  int32_t GetRowCountEstimate(TCVLValues& Values, int32_t PartialLength, bool CaseInsensitive,
                              bool& FoundChanges);
  int32_t GetNextRowCountEstimate(TCVLValues& Values, int32_t PartialLength, bool CaseInsensitive,
                                  bool& FoundChanges);

  // ---- Key maintenance ----------------------------------------------------------

  virtual void Insert(const TCVLKeyValues& NewValues, int32_t NewNumber);
  /// Insert of the values that the last HasKey on this navigator searched
  /// in a unique index and found absent, none of their key values written
  /// since (their row ID may be): when the index file's change stamp has not
  /// moved since, every page of HasKey's descent is as it was, and the entry
  /// goes where that descent ended, without searching again. Otherwise, or
  /// after any other descent of this navigator, it is Insert.
  void InsertChecked(const TCVLKeyValues& NewValues, int32_t NewNumber);
  /// Only makes the index active: a changed key is deleted and inserted.
  virtual void Update(const TCVLKeyValues& ExistingValues, int32_t ExistingNumber);
  /// 601 "... (The index I is missing a required key)" when the entry is
  /// not there, except in a text index.
  virtual void Delete(const TCVLKeyValues& ExistingValues, int32_t ExistingNumber);
  /// Whether the index holds the values with that number.
  bool Verify(const TCVLKeyValues& ExistingValues, int32_t ExistingNumber);

 private:
  /// Insert searches the upper pages as Key does and leaves the leaf to
  /// the insert's own search (TCVLIndexPage::InsertKey).
  enum class TFind { First, Last, RangeStart, RangeEnd, Key, Insert, Exact, Partial, Next, NextPartial };
  struct TQuery {
    TFind Kind = TFind::First;
    const TCVLKeyValues* Values = nullptr;
    int32_t PartialLength = 0;
    bool CaseInsensitive = false;
    bool Sequential = false;
  };
  /// Hands the levels' pages back on every path out of an operation.
  class TLevelsGuard {
   public:
    explicit TLevelsGuard(TCVLIndexNavigator& Navigator) : FNavigator(Navigator) {}
    ~TLevelsGuard() { FNavigator.ReleaseLevels(); }
    TLevelsGuard(const TLevelsGuard&) = delete;
    TLevelsGuard& operator=(const TLevelsGuard&) = delete;

   private:
    TCVLIndexNavigator& FNavigator;
  };

  void Activate();
  TCVLIndexLevel& Level(int32_t Depth) {
    return Depth < static_cast<int32_t>(FLevels.size()) ? *FLevels[static_cast<size_t>(Depth)]
                                                        : AddLevels(Depth);
  }
  /// Adds levels up to Depth; the level at Depth.
  TCVLIndexLevel& AddLevels(int32_t Depth);
  int32_t FindOnPage(const TQuery& Query, TCVLIndexPage& Page, TCVLIndexKey& Key);
  /// Root to leaf; Visit (when given) runs after each page search. False
  /// when changes were found (the levels released). Result: the leaf's
  /// search result.
  bool Descend(const TQuery& Query, bool CheckChanges, int32_t& Result, bool& FoundChanges,
               const std::function<void(TCVLIndexPage&, TCVLIndexKey&)>& Visit = {});
  /// The outcome of DescendPastEnd.
  enum class TPastEnd { Reached, NotThere, Changed };
  /// An exact search's descent for values above every key of the index,
  /// without searching the upper pages: down the last entry of each (where
  /// their search would stand for such values) to the last leaf, whose own
  /// search must then end after its last key. Reached: the levels stand as
  /// Descend leaves them, Result -1. NotThere: the values are not past the
  /// last key, or the pages are not as a sound tree's would be (Descend
  /// reports that); the levels released, to be descended again. Changed: changes
  /// were found (the levels released).
  TPastEnd DescendPastEnd(const TQuery& Query, int32_t& Result, bool& FoundChanges);
  void ReleaseLevels();
  /// Keeps the page and key position of each level of the descent just
  /// made for Values, with the index file's change stamp.
  void RememberDescent(const TCVLKeyValues& Values);
  /// Copies the deepest level's page and key position into the private leaf.
  void CopyLeaf();
  /// Copies Page into the private leaf (the key on it, not yet placed).
  void CopyPage(const TCVLIndexPage& Page);
  /// Keeps the place of the deepest level's entry instead of copying its
  /// leaf (a leaf without entries is copied).
  void PlaceLeaf();
  /// Makes the copy of the leaf of a kept place: from the cache while the
  /// change stamp stands still, else by searching the kept entry again.
  /// False when changes were found (then on no row). FPlaceOrder tells
  /// where the copy stands against the kept entry.
  bool Settle(bool& FoundChanges);
  void SettleForAccess();
  /// Empty index: no row, both flags set.
  void ClearEmpty();
  /// Moves the deepest level one entry on (into the next leaf when needed);
  /// the comparison with the values.
  int32_t SearchNextHigherKey(const TQuery& Query, bool& FoundChanges);
  /// The query of Search and of the estimates.
  TQuery SearchQuery(const TCVLKeyValues& Values, int32_t PartialLength, bool CaseInsensitive, bool Next);
  const TCVLKeyValues& AsKeyValues(TCVLValues& Values);
  /// Whether Key lies after (Forward) or before the range or restricted key.
  bool Outside(const TCVLKeyValues& Key, bool Forward);
  bool EndOfIndex(bool& FoundChanges);
  bool Step(bool Forward, bool& FoundChanges);
  /// The neighbour leaf must continue the chain in key order (601).
  void CheckChain(const TCVLIndexPage& From, TCVLIndexPage& Neighbour, bool Forward);
  int32_t Estimate(TCVLValues& Values, int32_t PartialLength, bool CaseInsensitive, bool Next,
                   bool& FoundChanges);
  /// Search ignoring case.
  int32_t SearchIgnoringCase(TCVLValues& SearchValues, int32_t PartialLength, bool& FoundChanges);

  // Tree maintenance.
  void UpdateUpperIndexPages(int32_t Depth, bool FirstChanged);
  void SplitPage(int32_t Depth, bool& FirstChanged, bool& Done);
  /// Puts P's first entry with P's number into the parent level's page.
  void InsertParentEntry(int32_t ParentDepth, TCVLIndexPage& Page);
  void ReplaceParentEntry(int32_t ParentDepth, TCVLIndexPage& Page);
  /// Deletes the parent entry of the page at Depth; whether it was the
  /// parent page's first.
  bool DeleteParentEntry(int32_t Depth);
  /// Takes an external page out of the leaf chain.
  void Unchain(TCVLIndexPage& Page);
  /// Handles an underflowed page at Depth: false to stop.
  bool Underflow(int32_t& Depth, bool& FirstChanged, bool& Done);
  void CollapseRoot(TCVLIndexPage& Root);
  /// The buffers below, made at their first use.
  TCVLIndexKey& ReadAheadKey();
  TCVLIndexLevel& ChangeLevel(std::unique_ptr<TCVLIndexLevel>& Level);
  TCVLContainedIndexKeyValues& HigherKeyValues();
  TCVLIndexKey& ScratchKey();
  TCVLIndexLevel& NavigateLevel();
  /// Values (FSearchValues or FPlaceEntry), made for the navigator's index.
  TCVLContainedIndexKeyValues& OwnKeyValues(std::unique_ptr<TCVLContainedIndexKeyValues>& Values);

  TCVLIndexManager* FIndexManager;
  TCVLTableFileManager* FFoundRowFile = nullptr;
  int32_t FIndexNumber;
  std::unique_ptr<TCVLIndexPage> FPage;
  std::unique_ptr<TCVLIndexKey> FKey;
  std::unique_ptr<TCVLIndexKey> FReadAheadKey;
  std::unique_ptr<TCVLIndexKey> FScratchKey;
  std::vector<std::unique_ptr<TCVLIndexLevel>> FLevels;
  int32_t FDepth = 0;
  // The leaves a walk has moved through since its descent, in one direction.
  int64_t FChainSteps = 0;
  bool FChainForward = true;
  std::unique_ptr<TCVLIndexLevel> FNavigateLevel;
  std::unique_ptr<TCVLIndexLevel> FRootLevel;
  std::unique_ptr<TCVLIndexLevel> FSplitLevel;
  std::unique_ptr<TCVLIndexLevel> FMergeLevel;
  std::unique_ptr<TCVLContainedIndexKeyValues> FHigherKeyValues;
  std::unique_ptr<TCVLContainedIndexKeyValues> FSearchValues;
  // The case ends of a search or estimate ignoring case.
  std::unique_ptr<TCVLContainedIndexKeyValues> FCaseFirst;
  std::unique_ptr<TCVLContainedIndexKeyValues> FCaseLast;
  std::unique_ptr<TCVLContainedIndexKeyValues> FCaseJump;
  // The descent of the last HasKey that InsertChecked may take again: each
  // level's page number and key position from the root down (on the leaf,
  // where the values go), the values it searched (null: nothing to take)
  // and the file's change stamp then.
  struct TLevelPosition {
    int32_t Number;
    int32_t KeyIndex;
    int32_t RowIndex;
  };
  std::vector<TLevelPosition> FDescent;
  const TCVLKeyValues* FDescentValues = nullptr;
  uint64_t FDescentStamp = 0;
  // The last exact search of HasKey ended after the index's last key (rising
  // keys inserted one by one): the next one tries DescendPastEnd first.
  bool FPastEnd = false;
  // The place a search kept (FPlaced; FPage and FKey are then not the
  // current leaf): the leaf's number, the entry's position and number, the
  // change stamp then and the entry's key values with its row ID.
  bool FPlaced = false;
  TLevelPosition FPlace{0, 0, 0};
  int32_t FPlaceNumber = 0;
  uint64_t FPlaceStamp = 0;
  std::unique_ptr<TCVLContainedIndexKeyValues> FPlaceEntry;
  // The leaf FPage was last copied from and the change stamp then (0: none
  // or not a copy): while the stamp stands the copy is that leaf still, and
  // a settle on it (a lookup by key after a lookup on the same leaf) does
  // not copy it again.
  int32_t FCopiedNumber = 0;
  uint64_t FCopiedStamp = 0;
  // After Settle: 0 on the kept entry, 1 on the entry after it (it was
  // gone), -1 on the last entry before it.
  int32_t FPlaceOrder = 0;
};

}  // namespace cvl
