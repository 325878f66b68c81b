// Index pages: the nodes of a table's B+trees, one buffer of the index file
// each.
//
// Layout (little-endian): next page number (4, signed; the leaf chain's
// right neighbour, or the free list's link), page type (1: 0 root, 1
// internal, 2 external, 3 root-external), the prior page number (4; types 2
// and 3 only), the key count (2, unsigned), the keys in ascending order (S
// bytes each), then for non-unique indexes the row entries (R = 8 bytes
// each), key by key. H, the header size, is 7 for types 0 and 1 and 11 for
// types 2 and 3. Unique indexes: S = key size + 4, R = 0; other indexes:
// S = key size + 2 (the key's row count), R = 8.
//
// A page searches itself (positioning a TCVLIndexKey), inserts and deletes
// entries, splits into a new page and merges into its left neighbour. Which
// pages are split, merged and linked, and how parents follow, is the tree's
// business above it.
//
// What a page reads from the file is checked before use: an unknown page
// type, a key count or row counts that do not fit the page size, a key
// without row entries, and a key value longer than its column raise the
// index file's corrupt error (601) and never reach outside the page.
//
// Thread-safety: none; pages belong to one table's index file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tables/cvlindexkey.h"
#include "tables/cvltablefile.h"

namespace cvl {

class TCVLIndex;
class TCVLKeyValues;

inline constexpr int32_t kIndexPageRoot = 0;
inline constexpr int32_t kIndexPageInternal = 1;
inline constexpr int32_t kIndexPageExternal = 2;
inline constexpr int32_t kIndexPageRootExternal = 3;

/// What a page needs of the index file that holds it: the active index, the
/// page size, the corrupt error, and the key counters of the active index's
/// header block.
class TCVLIndexPageHost {
 public:
  virtual ~TCVLIndexPageHost() = default;
  /// The index whose tree the pages being made or loaded belong to.
  virtual TCVLIndex& GetActiveIndex() const = 0;
  /// The table's index page size (a multiple of 8).
  virtual int32_t GetIndexPageSize() const = 0;
  virtual int32_t GetCharacterSet() const = 0;
  /// Error 601 "The <table type> <table> is corrupt (<Message>)".
  [[noreturn]] virtual void PageCorruptError(const std::u16string& Message) const = 0;
  virtual void IncInternalKeys() = 0;
  virtual void DecInternalKeys() = 0;
  virtual void IncExternalKeys() = 0;
  virtual void DecExternalKeys() = 0;
};

/// One page of an index's B+tree: a buffer of the index file (File, the
/// host's file when it is one) or a free-standing copy (File null).
class TCVLIndexPage : public TCVLTableFileBuffer, public TCVLIndexPageLayout {
 public:
  /// An initialised page (empty, root-external) of the host's active index.
  explicit TCVLIndexPage(TCVLIndexPageHost& Host, TCVLTableFileManager* File = nullptr);
  ~TCVLIndexPage() override;

  // ---- The buffer ----

  /// H (the layout's header size).
  int32_t GetHeaderSize() const noexcept override { return FHeaderSize; }
  int32_t GetPageNumber() const override { return GetNumber(); }
  /// Reads the page's fields from its buffer stream and checks them against
  /// the page size (601 when they do not fit).
  void Load() override;
  /// Writes the header fields into the buffer stream; keys and row entries
  /// are edited there in place.
  void Save() override;
  /// An empty root-external page without prior page, of the host's active
  /// index.
  void Initialize() override;
  /// Copies the other page's buffer, fields and derived values.
  void Assign(const TCVLTableFileBuffer& Source) override;
  /// Assign for a read-only copy: only the bytes in use are copied, those
  /// after them keep what they held.
  void AssignInUse(const TCVLIndexPage& Source);
  /// Number, next number, type, prior number, key count and row count equal.
  bool Compare(const TCVLTableFileBuffer& Other) const override;

  // ---- Searches: −1, 0 or 1, the last comparison (see the definitions) ----

  int32_t Search(const TCVLKeyValues& Values, TCVLIndexKey& Key, bool CaseInsensitive);
  int32_t SearchPartial(const TCVLKeyValues& Values, TCVLIndexKey& Key, int32_t PartialLength,
                        bool CaseInsensitive, bool SequentialSearch);
  int32_t SearchNextPartial(const TCVLKeyValues& Values, TCVLIndexKey& Key, int32_t PartialLength,
                            bool CaseInsensitive, bool SequentialSearch);
  int32_t SearchNext(const TCVLKeyValues& Values, TCVLIndexKey& Key, bool CaseInsensitive);
  int32_t SearchRangeStartKey(const TCVLKeyValues& Values, TCVLIndexKey& Key);
  int32_t SearchRangeEndKey(const TCVLKeyValues& Values, TCVLIndexKey& Key);
  /// Values and row ID.
  int32_t SearchKey(const TCVLKeyValues& Values, TCVLIndexKey& Key);
  /// Ends on the position where values and row ID are to be inserted.
  int32_t SearchKeyForInsert(const TCVLKeyValues& Values, TCVLIndexKey& Key);

  // ---- Changes ----

  /// Inserts (values, row ID, NewNumber) in order; Key ends on the entry.
  /// A duplicate entry is dropped in a text index and raises 601 elsewhere.
  void InsertKey(const TCVLKeyValues& NewValues, int32_t NewNumber, TCVLIndexKey& Key);
  /// InsertKey on a page of unique keys at Key's position, which a search
  /// of this page as it is found for values it does not hold.
  void InsertUniqueKeyAt(const TCVLKeyValues& NewValues, int32_t NewNumber, TCVLIndexKey& Key);
  /// Removes the entry Key stands on.
  void DeleteKey(TCVLIndexKey& Key);
  /// Moves the upper half of the entries (row entries for non-unique
  /// indexes) to NewPage, which gets this page's type.
  void Split(TCVLIndexPage& NewPage);
  /// Appends every entry to MergePage (the left neighbour); AdjustCount 1
  /// when this page's first key continues MergePage's last one.
  void Merge(TCVLIndexPage& MergePage, int32_t AdjustCount);

  /// The entries from Key's on whose numbers run on consecutively (up when
  /// Direction is 1, else down), at most MaximumCount; Key ends on the last
  /// one counted.
  int32_t GetReadAhead(TCVLIndexKey& Key, int32_t Direction, int32_t MaximumCount);
  /// The ordinal of Key's current row entry in the page.
  int32_t GetRowCountForKey(const TCVLIndexKey& Key) const;
  /// The key and row entry that hold the row ordinal RowCountToFind.
  void GetPositionForRowCount(int32_t RowCountToFind, int32_t& KeyIndex, int32_t& RowIndex) const;

  // ---- Fields ----

  TCVLIndexPageHost& GetIndexManager() const noexcept { return *FHost; }
  TCVLIndex& GetOwnerIndex() const noexcept { return *FOwnerIndex; }
  int32_t GetPageType() const noexcept { return FPageType; }
  void SetPageType(int32_t Value);
  int32_t GetPriorNumber() const noexcept { return FPriorNumber; }
  void SetPriorNumber(int32_t Value);
  void SetKeyCount(int32_t Value);
  int32_t GetTotalPageSize() const noexcept { return FTotalPageSize; }
  int32_t GetPageSize() const noexcept { return FPageSize; }
  bool GetUniqueKeys() const noexcept { return FUniqueKeys; }
  bool GetExternal() const noexcept {
    return FPageType == kIndexPageExternal || FPageType == kIndexPageRootExternal;
  }
  int32_t GetMaxKeyCount() const noexcept;
  int32_t GetMinKeyCount() const noexcept { return GetMaxKeyCount() / 2; }
  bool GetOverflowed() const noexcept { return FPageSize < FTotalPageSize; }
  bool GetUnderflowed() const noexcept { return GetMinKeyCount() > FRowCount; }
  bool CanMerge(const TCVLIndexPage& Page) const noexcept {
    return FPageSize - FTotalPageSize >= Page.FTotalPageSize;
  }

 protected:
  /// The host's corrupt error.
  void RaiseCorrupt(const std::u16string& Message) const override;

 private:
  // Initialize; FreshBlock: the stream's block was just taken and is all
  // zeros past its size (the constructor's), so only what it holds is
  // zeroed.
  void InitializePage(bool FreshBlock);
  enum class TEqualRule { Stop, Left, Right };
  /// One step of a bisection: the key at Middle compared Result with the
  /// searched values; narrows [Low, High] as Rule says of an equal key and
  /// tells whether the search stops at Middle.
  static bool Narrow(int32_t Result, TEqualRule Rule, int32_t Middle, int32_t& Low, int32_t& High) {
    if (Result < 0) {
      Low = Middle + 1;
    } else if (Result > 0 || Rule == TEqualRule::Left) {
      High = Middle - 1;
    } else if (Rule == TEqualRule::Stop) {
      return true;
    } else {
      Low = Middle + 1;
    }
    return false;
  }

  /// The fields and derived values of Source.
  void AssignFields(const TCVLIndexPage& Source);
  /// H, S and R from the type and the owner index.
  void SetupSizes();
  /// Row counts and sizes for the key count, read anew from the bytes;
  /// bytes in use beyond Limit are damage (601).
  void Recalculate(int32_t Limit);
  void CheckNotEmpty() const;
  /// On a root or internal page: Key to the entry whose child holds the
  /// values (Before: the key found is above them).
  static void Descend(TCVLIndexKey& Key, bool Before);
  /// BisectTyped where it applies, else BisectCompared.
  int32_t Bisect(const TCVLKeyValues& Values, TCVLIndexKey& Key, int32_t PartialLength, bool CaseInsensitive,
                 TEqualRule Rule);
  /// Bisect with the key's comparison of the values.
  int32_t BisectCompared(const TCVLKeyValues& Values, TCVLIndexKey& Key, int32_t PartialLength,
                         bool CaseInsensitive, TEqualRule Rule);
  /// Bisect on the stored bytes when every compared key value is a number
  /// (or Boolean) of the searched value's own type; false (nothing moved)
  /// when the values need the general comparison.
  bool BisectTyped(const TCVLKeyValues& Values, TCVLIndexKey& Key, TEqualRule Rule, int32_t& Result);
  int32_t Sequential(const TCVLKeyValues& Values, TCVLIndexKey& Key, int32_t PartialLength,
                     bool CaseInsensitive, int32_t StopAt);
  /// The external pages' final step: past the key's last row, compared again.
  int32_t CompareNext(const TCVLKeyValues& Values, TCVLIndexKey& Key, int32_t PartialLength,
                      bool CaseInsensitive) const;
  int32_t FindInsertPosition(const TCVLKeyValues& Values, TCVLIndexKey& Key, bool& KeyFound);
  /// Makes room for Count bytes at At, moving the bytes in use above it up.
  void OpenBytes(int32_t At, int32_t Count);
  /// Removes Count bytes at At, moving the bytes in use above them down.
  void CloseBytes(int32_t At, int32_t Count);
  /// Grows the buffer stream to Size bytes when it is smaller.
  void Reserve(int32_t Size);
  void CountEntry(bool Added);
  [[noreturn]] void DuplicateKeysError() const;
  void InsertUniqueEntry(const TCVLKeyValues& NewValues, int32_t NewNumber, TCVLIndexKey& Key);
  void InsertNewKey(const TCVLKeyValues& NewValues, int32_t NewNumber, TCVLIndexKey& Key);
  /// False when the entry was a text index's duplicate and dropped.
  bool InsertRowEntry(const TCVLKeyValues& NewValues, int32_t NewNumber, TCVLIndexKey& Key,
                      int32_t RowResult);
  void SplitUnique(TCVLIndexPage& NewPage);
  void SplitRows(TCVLIndexPage& NewPage);
  /// Page bytes for KeyCount keys holding RowCount row entries.
  int32_t SizeFor(int32_t KeyCount, int32_t RowCount) const noexcept {
    return FHeaderSize + KeyCount * FKeyStreamSize + RowCount * FRowStreamSize;
  }

  TCVLIndexPageHost* FHost;
  TCVLIndex* FOwnerIndex;
  int32_t FPageSize;
  bool FUniqueKeys = false;
  bool FTextIndex = false;
  int32_t FKeySize = 0;
  int32_t FPageType = kIndexPageRootExternal;
  int32_t FPriorNumber = 0;
  int32_t FTotalPageSize = 11;
};

/// The page and key a navigator keeps for one tree level.
class TCVLIndexLevel : public TCVLBaseObject {
 public:
  TCVLIndexLevel(int32_t CharacterSetToUse, TCVLIndex& OwnerIndex);
  ~TCVLIndexLevel() override;

  TCVLIndexPage* GetPage() const noexcept { return FPage; }
  /// Also the key's page; on a page the key goes to the first entry.
  void SetPage(TCVLIndexPage* Value);
  /// Also the key's page, the key not moved: for a search that puts it on
  /// an entry of the page.
  void SetSearchedPage(TCVLIndexPage* Value) noexcept {
    FPage = Value;
    FKey->SetIndexPage(Value);
  }
  TCVLIndexKey& GetKey() const noexcept { return *FKey; }

 private:
  TCVLIndexPage* FPage = nullptr;
  std::unique_ptr<TCVLIndexKey> FKey;
};

}  // namespace cvl
