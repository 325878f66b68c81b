// Bulk build of an index: the keys of many rows gathered in any order, then
// sorted and laid into the index's B+tree from below.
//
// The keys are encoded as the pages store them (the key's slots, a row
// count, the row ID and the row number) and kept in memory without the
// zeros that end a key (a text takes its characters' bytes, not its
// column's), in runs of bounded size, each sorted once it is full. The build merges the runs and
// fills the leaves in key order, each as full as the page size allows, then
// the internal levels above them from the first entry of each child, and
// ends with the root. The pages are those the insert path makes: the same
// layout, leaf chain, entries grouped per key (a key's row entries may go
// on over the next leaf) and header figures, so a later insert, delete or
// search works on the tree as on one grown key by key.
//
// Only an ordinary index whose keys are not unique, and an empty one, is
// built this way. The order is the index's own: its collations, directions
// and NULLs first, then the row ID.
//
// Thread-safety: none; the builder belongs to one table manager.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace cvl {

class TCVLIndex;
class TCVLIndexManager;
class TCVLKeyValues;
class TCVLValues;

/// Frees a run's bytes: unmapped when they were mapped (Mapped bytes),
/// deleted otherwise.
struct TCVLRunBytesFree {
  size_t Mapped = 0;
  void operator()(uint8_t* Bytes) const noexcept;
};
using TCVLRunBytes = std::unique_ptr<uint8_t[], TCVLRunBytesFree>;

/// What decides the order of two entries whose prefixes differ: the first
/// key value's leading bytes as unsigned numbers (a number biased, a text's
/// first units after its trailing blanks are cut, zeros for NULL), turned
/// round for a descending column. Equal prefixes say nothing: the entries
/// are then compared whole.
struct TCVLKeyPrefix {
  uint64_t High = 0;
  uint64_t Low = 0;
  bool operator==(const TCVLKeyPrefix&) const = default;
  bool operator<(const TCVLKeyPrefix& Other) const noexcept {
    return High != Other.High ? High < Other.High : Low < Other.Low;
  }
};

/// An entry of a run being sorted: its prefix and where it lies in the run.
struct TCVLSortItem {
  TCVLKeyPrefix Prefix;
  uint32_t Offset = 0;
};

/// The rooms of full runs that one build leaves to the next build of the
/// same owner (a table whose index is built anew each time, as a query's
/// result is at each execution): without them each build would map, and the
/// system zero, its runs' memory afresh. At most kMaxKept rooms are kept;
/// they go with this object.
class TCVLRunRooms {
 public:
  static constexpr size_t kMaxKept = 2;
  TCVLRunRooms() { FRooms.reserve(kMaxKept); }
  /// A kept room of Room bytes, or null when none is kept.
  TCVLRunBytes Take(size_t Room) noexcept;
  /// The largest kept room, null when none is kept; Room gets its bytes.
  TCVLRunBytes TakeLargest(size_t& Room) noexcept;
  /// Keeps Bytes, a room of Room bytes, unless kMaxKept rooms are kept
  /// already (then it is freed).
  void Give(TCVLRunBytes Bytes, size_t Room) noexcept;
  /// The rooms kept.
  size_t GetCount() const noexcept { return FRooms.size(); }

 private:
  friend class TCVLIndexBulkBuilder;
  /// Drops the sort's items or scratch when it takes more than Bytes.
  void KeepSortScratch(size_t Bytes) noexcept;

  struct TRoom {
    TCVLRunBytes Bytes;
    size_t Room = 0;
  };
  std::vector<TRoom> FRooms;
  // The items of the runs' sort and its scratch, kept for the next build.
  std::vector<TCVLSortItem> FSortItems;
  std::vector<TCVLSortItem> FSortScratch;
  // The lists of a page's entries at each level of the tree, emptied, kept
  // for the next build.
  struct TLevelLists {
    std::vector<const uint8_t*> Keys;
    std::vector<int32_t> KeyRows;
    std::vector<std::pair<int32_t, int32_t>> Rows;
  };
  std::vector<TLevelLists> FLevelLists;
};

class TCVLIndexBulkBuilder {
 public:
  /// The bytes of one run at most: the runs are sorted in this size.
  static constexpr int64_t kRunBytes = 4 << 20;

  /// For the index IndexNumber of Manager's table, sorting runs of at most
  /// RunBytes bytes (one entry at least). Rooms, when given, lends its kept
  /// rooms to the runs and gets the full runs' rooms back once the build is
  /// done or dropped (it must outlive the builder).
  TCVLIndexBulkBuilder(TCVLIndexManager& Manager, int32_t IndexNumber, int64_t RunBytes = kRunBytes,
                       TCVLRunRooms* Rooms = nullptr);
  ~TCVLIndexBulkBuilder();
  TCVLIndexBulkBuilder(const TCVLIndexBulkBuilder&) = delete;
  TCVLIndexBulkBuilder& operator=(const TCVLIndexBulkBuilder&) = delete;

  /// Whether an index can be built so: ordinary and not unique.
  static bool Supports(const TCVLIndex& Index);

  int32_t GetIndexNumber() const noexcept { return FIndexNumber; }
  /// The keys added so far.
  int64_t GetCount() const noexcept { return FCount; }
  /// The bytes the keys added so far take.
  int64_t GetBytes() const noexcept { return FBytes; }

  /// Adds the key Values (its row ID with it) of row Number.
  void Add(const TCVLKeyValues& Values, int32_t Number);
  /// Adds the key whose values are Row's values at Positions (one per key
  /// column), with RowID, of row Number, encoded straight from the values
  /// when every one is NULL, a number of its key column's own type or a
  /// UTF-16 text of a variable text column (as Add would encode it); false,
  /// and nothing added, otherwise: the caller then adds the key by Add.
  bool AddRow(const TCVLValues& Row, const std::vector<int32_t>& Positions, int32_t RowID, int32_t Number);
  /// Builds the tree of the keys added into the index, which must be empty
  /// (601 otherwise, and for two entries of the same key and row ID). The
  /// pages are queued for writing as they are made; WritePages is called
  /// whenever the file's pending pages fill its cache, with no page in use,
  /// so that the owner can write them out. The keys are gone afterwards.
  void Build(const std::function<void()>& WritePages);

 private:
  using TRunBytes = TCVLRunBytes;
  /// Room bytes for a run, not zeroed.
  static TRunBytes NewRunBytes(size_t Room);
  /// Room bytes for a run: a kept room of a full run's size when there is
  /// one, new bytes otherwise.
  TRunBytes RunBytesFor(size_t Room);
  /// Gives the full runs' rooms to FRooms and drops the runs.
  void ReleaseRuns() noexcept;

  struct TRun;
  struct TLevel;
  using TPrefix = TCVLKeyPrefix;
  class TOrder;

  /// Keeps the entry encoded in FFull, of KeyBytes key bytes kept
  /// (UsedKeyBytes), in the last run.
  void Keep(int32_t KeyBytes);
  /// Sorts a run: its order of entries.
  void SortRun(TRun& Run);
  /// The entries of all runs in order, one by one.
  void Merge(const std::function<void(const uint8_t*, const TPrefix&)>& Visit);
  /// Adds an entry (a gathered entry's key and its prefix, row ID, row or
  /// child page number) to the level Depth, writing its page when it no
  /// longer fits.
  void AddToLevel(size_t Depth, const uint8_t* Entry, const TPrefix& Prefix, int32_t RowID, int32_t Number);
  /// Writes the entries gathered at level Depth into a new page (the root
  /// when Root) and gives its first entry to the level above.
  void WritePage(size_t Depth, bool Root);
  /// Writes what the levels still hold and sets the root.
  void Finish();
  /// Gives the levels' emptied lists to FRooms.
  void KeepLevelLists() noexcept;

  TCVLIndexManager& FManager;
  int32_t FIndexNumber;
  TCVLIndex& FIndex;
  int32_t FKeySize;
  /// Key, row count, row ID, number: one entry as a page of one key holds it.
  int32_t FEntrySize;
  int32_t FPageSize;
  size_t FRunBytes;
  TCVLRunRooms* FRooms;
  int64_t FCount = 0;
  int64_t FBytes = 0;
  std::vector<std::unique_ptr<TRun>> FRuns;
  // The runs' sort items and scratch when no rooms are given.
  std::vector<TCVLSortItem> FSortItems;
  std::vector<TCVLSortItem> FSortScratch;
  std::unique_ptr<TOrder> FOrder;
  /// One entry as a page of one key holds it, encoded before it is kept.
  std::vector<uint8_t> FFull;
  std::vector<TLevel> FLevels;
  std::function<void()> FWritePages;
  int32_t FPriorLeaf = 0;
  int64_t FLeafEntries = 0;
  int64_t FInternalEntries = 0;
};

}  // namespace cvl
