// Index keys: typed access to the keys inside index pages, without copying.
//
// A stored key is one slot per index column, in the index's column order.
// A slot is a presence byte (1 a value, 0 NULL) followed by the column's
// index size less one: VarChar a 16-bit character count and the characters
// (one byte each under ANSI, two UTF-16LE under Unicode), cut to the column
// length; Char and GUID exactly the column length, blank-padded; VarByte a
// 16-bit count and the bytes; Byte exactly the length, zero-padded; the
// numbers little-endian in their fixed widths (Decimal as currency). BLOB and
// CLOB columns take no bytes. A text index has one slot holding one word (a
// VarChar of the index's word length).
//
// TCVLIndexKey is a cursor on the entries of one page and at the same time
// the value list of the key it stands on: each TCVLIndexKeyValue reads and
// writes the page's bytes in place. A unique index's entry is the key and a
// 4-byte number (row or child page); any other index's entry is the key and a
// 16-bit row count, its row entries (4-byte row ID, 4-byte number) lying in
// the page's row-entry area in ascending row ID order.
//
// TCVLIndexKeyValues and TCVLContainedIndexKeyValues are free-standing key
// value lists that callers build to search, insert and delete;
// the page's layout is what a key reads of the page it stands on.
//
// Damaged bytes never lead outside the page: a count stored in a key that
// exceeds its column raises the page's corrupt error (601).
//
// Thread-safety: none; a key belongs to one navigator or table manager.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cvlendian.h"
#include "foundation/cvlvalue.h"
#include "foundation/cvlvalues.h"

namespace cvl {

class TCVLColumn;
class TCVLIndex;
class TCVLIndexKey;
class TCVLMemoryStream;
class TCVLSparseBitmap;

/// Bytes of one row entry of a non-unique index (row ID, number).
inline constexpr int32_t kIndexRowEntrySize = 8;

/// What a key reads of the page it stands on: the page's layout, bytes and
/// corrupt error. The index page (tables/cvlindexpage.h) is one.
class TCVLIndexPageLayout {
 public:
  virtual ~TCVLIndexPageLayout();

  /// Error 601 of the index file with Message (through RaiseCorrupt).
  [[noreturn]] void CorruptError(const std::u16string& Message) const;

  /// H: 7 for root and internal pages, 11 for external ones.
  int32_t GetHeaderSize() const noexcept { return FHeaderSize; }
  /// S and R.
  int32_t GetKeyStreamSize() const noexcept { return FKeyStreamSize; }
  int32_t GetRowStreamSize() const noexcept { return FRowStreamSize; }
  int32_t GetKeyCount() const noexcept { return FKeyCount; }
  int32_t GetRowCount() const noexcept { return FRowCount; }
  /// The first row entry of key KeyIndex (the row count at the end).
  int32_t GetKeyFirstRow(int32_t KeyIndex) const noexcept {
    return KeyIndex < FKeyCount ? FKeyRowCounts[static_cast<size_t>(KeyIndex)] : FRowCount;
  }
  /// The page's number in its file (for messages).
  virtual int32_t GetPageNumber() const = 0;
  /// The stream that holds the page's bytes.
  TCVLMemoryStream& GetPageStream() const noexcept { return *FPageStream; }
  /// The page's bytes (the stream's memory).
  uint8_t* Memory() const noexcept;

 protected:
  /// Raises the corrupt error; one that returns is turned into a general
  /// error by CorruptError.
  virtual void RaiseCorrupt(const std::u16string& Message) const = 0;

  TCVLMemoryStream* FPageStream = nullptr;
  int32_t FHeaderSize = 11;
  int32_t FKeyStreamSize = 0;
  int32_t FRowStreamSize = 0;
  int32_t FKeyCount = 0;
  int32_t FRowCount = 0;
  /// The first row entry of each key (non-unique indexes).
  std::vector<int32_t> FKeyRowCounts;
};

/// The number of values of the index's keys: one per index column, one
/// word for a text index.
int32_t IndexKeyValueCount(const TCVLIndex& Index);
/// The slot bytes (presence byte included) of key value Position.
int32_t IndexKeySlotSize(const TCVLIndex& Index, int32_t Position, int32_t CharacterSet);
/// The bytes of one stored key: the sum of its slots.
int32_t IndexKeySize(const TCVLIndex& Index, int32_t CharacterSet);

/// The bytes a key slot stores a number of DataType in after its presence
/// byte (little-endian; a Boolean's one byte 0 or 1), or 0 for a type not
/// stored as a plain number.
int32_t IndexNumberWidth(int32_t DataType) noexcept;
/// The number a value of such a type holds, as the value's comparison reads
/// it (a decimal's raw currency).
int64_t IndexValueNumber(const TCVLValue& Value);
/// Stores Number in the Width bytes after a slot's presence byte at Data
/// (little-endian; a Boolean's one byte 0 or 1). The presence byte is left
/// to the caller.
void StoreIndexNumber(uint8_t* Data, int32_t Width, int64_t Number) noexcept;

/// One value of a key, bound to its slot inside the key.
class TCVLIndexKeyValue : public TCVLValue {
 public:
  /// The value of index column BindPosition, whose slot starts BindOffset
  /// bytes into the key; typed from the column (a VarChar word in a text
  /// index), with the index column's collation.
  TCVLIndexKeyValue(TCVLIndexKey& Owner, int32_t BindPosition, int32_t BindOffset);
  /// A value like this one for another key (the virtual constructor).
  virtual std::unique_ptr<TCVLIndexKeyValue> Create(TCVLIndexKey& Owner, int32_t BindPosition,
                                                    int32_t BindOffset) const;

  bool GetNull() const override;
  void SetNull(bool Value) override;
  /// The column size.
  int32_t GetSize() const override;
  /// Nothing: a slot has a fixed size.
  void SetSize(int32_t Value) override;
  /// The stored count of a variable value, the column length of a fixed
  /// one, 0 for other types.
  int32_t GetLength() const override;
  void SetLength(int32_t Value) override;
  /// None: large objects are not kept in keys.
  TCVLMemoryStream* GetBlob() const override;
  std::u16string GetString() const override;
  std::string GetAnsiString() const override;
  std::u16string GetUnicodeString() const override;
  const uint8_t* GetRawAnsiString(int32_t& Count) const override;
  const char16_t* GetRawUnicodeString(int32_t& Count) const override;
  TCVLBytes GetBytes() const override;
  const uint8_t* GetRawBytes(int32_t& Count) const override;
  bool GetBoolean() const override;
  int16_t GetSmallInt() const override;
  int32_t GetInteger() const override;
  int64_t GetLargeInt() const override;
  Currency GetCurrency() const override;
  double GetDouble() const override;
  /// Texts and bytes longer than the column are cut to it.
  void SetString(const std::u16string& Value) override;
  void SetAnsiString(const std::string& Value) override;
  void SetUnicodeString(const std::u16string& Value) override;
  void SetBytes(const TCVLBytes& Value) override;
  /// Nothing.
  void SetBlob(TCVLStream* Value, int32_t Size) override;
  void SetBoolean(bool Value) override;
  void SetSmallInt(int16_t Value) override;
  void SetInteger(int32_t Value) override;
  void SetLargeInt(int64_t Value) override;
  void SetCurrency(Currency Value) override;
  void SetDouble(double Value) override;
  /// Assign of a non-NULL number of this value's own type that the slot
  /// stores as it is, written straight into the slot; false (nothing
  /// written) for any other value, which takes Assign.
  bool AssignNumber(const TCVLValue& FromValue);
  /// Assign of a non-NULL variable UTF-16 text into a variable text slot of
  /// UTF-16, its characters read in place (no copy of the text); false
  /// (nothing written) for any other value, which takes Assign.
  bool AssignText(const TCVLValue& FromValue);

  TCVLIndexKey& GetKey() const noexcept { return *FKey; }
  int32_t GetKeyPosition() const noexcept { return FKeyPosition; }
  int32_t GetKeyOffset() const noexcept { return FKeyOffset; }
  /// The indexed column (null for a text index without columns).
  TCVLColumn* GetColumn() const noexcept { return FColumn; }
  int32_t GetColumnLength() const noexcept { return FColumnLength; }
  /// The slot's bytes after the presence byte.
  int32_t GetColumnSize() const noexcept { return FColumnSize; }
  /// IndexNumberWidth of the value's type.
  int32_t GetNumberWidth() const noexcept { return FNumberWidth; }

 private:
  /// The presence byte of the slot in the page.
  uint8_t* Slot() const;
  uint8_t* Data() const { return Slot() + 1; }
  bool IsVariable() const noexcept;
  bool StoresValue(int32_t DataType) const noexcept { return FDataType == DataType; }
  int32_t CharSize() const noexcept;
  /// The stored count of a variable value; one beyond the column is damage.
  int32_t StoredCount() const;
  int32_t StoredUnits() const;
  /// Characters or bytes already in the stored encoding: Units units of
  /// Bytes bytes, cut to the column, padded with Pad for a fixed value.
  void StoreRun(const uint8_t* Encoded, int32_t Units, int32_t Bytes, uint8_t Pad);

  TCVLIndexKey* FKey;
  int32_t FKeyPosition;
  int32_t FKeyOffset;
  TCVLColumn* FColumn = nullptr;
  int32_t FColumnLength = 0;
  int32_t FColumnSize = 0;
  int32_t FNumberWidth = 0;
  /// A copy of misaligned UTF-16 characters for GetRawUnicodeString.
  mutable std::u16string FAlignedText;
};

/// A free-standing list of key values for one index; whoever creates it adds
/// one value per index column.
class TCVLIndexKeyValues : public TCVLKeyValues {
 public:
  TCVLIndexKeyValues(int32_t CharacterSetToUse, TCVLIndex& OwnerIndex);

  int32_t GetColumnCollation(int32_t Index) const override;
  bool GetColumnDescending(int32_t Index) const override;
  int32_t GetRowID() const override { return FRowID; }
  void SetRowID(int32_t Value) override { FRowID = Value; }
  /// The values cleared and the row ID 0.
  void Clear() override;

  TCVLIndex& GetOwnerIndex() const noexcept { return *FOwnerIndex; }

 protected:
  TCVLIndexKeyValues(int32_t CharacterSetToUse, TCVLIndex& OwnerIndex, bool OwnsValues);

 private:
  TCVLIndex* FOwnerIndex;
  int32_t FRowID = 0;
};

/// A stand-alone value typed for one key value of an index (from the
/// column, or a VarChar word of a text index), cut to its length without a
/// truncation error.
class TCVLContainedIndexKeyValue : public TCVLContainedValue {
 public:
  TCVLContainedIndexKeyValue(int32_t CharacterSetToUse, const TCVLIndex& Index, int32_t Position);
  bool UseDefinedLength() const override;
};

/// Key values that own their storage: one contained value per index column,
/// typed from the column, cut to its length without truncation errors.
class TCVLContainedIndexKeyValues : public TCVLIndexKeyValues {
 public:
  TCVLContainedIndexKeyValues(int32_t CharacterSetToUse, TCVLIndex& OwnerIndex);

  bool GetOwnsValues() const override { return true; }
  /// The count becomes the source's (at most one value per column), then
  /// the values and the row ID are assigned.
  void Assign(const TCVLValues& FromValues) override;
};

/// A cursor on the entries of one page that is the value list of the key it
/// stands on.
class TCVLIndexKey : public TCVLKeyValues {
 public:
  TCVLIndexKey(int32_t CharacterSetToUse, TCVLIndex& OwnerIndex);
  ~TCVLIndexKey() override;

  bool GetOwnsValues() const override { return true; }
  int32_t GetColumnCollation(int32_t Index) const override;
  bool GetColumnDescending(int32_t Index) const override;
  /// Unique keys store no row ID: 0, and setting does nothing; otherwise
  /// the row ID of the current row entry.
  int32_t GetRowID() const override;
  void SetRowID(int32_t Value) override;
  /// Zeros over the key's bytes and, for other indexes, over the current
  /// row entry's row ID.
  void Clear() override;
  /// Assign from key values: the values, then the row ID (the source's
  /// type is known, so no run-time type test is needed for it).
  void AssignEntry(const TCVLKeyValues& Values);

  /// The number after a unique key, else after the current row ID.
  int32_t GetNumber() const;
  void SetNumber(int32_t Value);
  /// Unique keys: 1 (setting does nothing); else the key's stored count.
  int32_t GetRowCount() const;
  void SetRowCount(int32_t Value);
  void IncRowCount(int32_t IncrementBy = 1);
  void DecRowCount(int32_t DecrementBy = 1);

  /// The offsets for KeyIndex again, RowIndex 0 (after the page moved).
  void Initialize();
  void First();
  void Last();
  void MoveTo(int32_t NewKeyIndex);
  void MoveToRow(int32_t NewRowIndex);
  void FirstRow();
  void LastRow();
  /// Takes over the position of another key on the same page.
  void MoveToKey(const TCVLIndexKey& Key);
  /// The next (prior) row entry, stepping over to the next (prior) key;
  /// False at the page's end (start), the position unchanged.
  bool Next();
  bool Prior();

  /// The row entry of RowIDToFind within the key: 0 found, else −1 or 1 (0
  /// at once for unique keys).
  int32_t SearchRow(int32_t RowIDToFind);
  /// As SearchRow, ending on the position where the row ID is to go.
  int32_t SearchRowForInsert(int32_t RowIDToFind);

  /// Sets the bit of each number from the current row entry to the key's
  /// last (ending there), skipping numbers above the bitmap's bit count.
  void SetNextBitmapValue(TCVLSparseBitmap& Bitmap);
  /// The same down to the key's first row entry (ending there).
  void SetPriorBitmapValue(TCVLSparseBitmap& Bitmap);
  /// Whether any (all) of the first NumKeyValues values is NULL.
  bool AnyNull(int32_t NumKeyValues) const;
  bool AllNull(int32_t NumKeyValues) const;

  /// One of the leading key values that store a plain number (see
  /// IndexNumberWidth), as a search compares it on a page's bytes.
  struct TNumberSlot {
    const TCVLIndexKeyValue* Value;  // the key's item it describes
    int32_t Offset;                  // of the presence byte within the key
    int32_t Width;                   // stored bytes after it
    bool Descending;
  };
  /// The slots of the key values before the first that does not store a
  /// plain number; made with the values, whose slots never move.
  const std::vector<TNumberSlot>& GetNumberSlots() const noexcept { return FNumberSlots; }
  /// The number a slot of Width bytes stores at Data (past its presence
  /// byte); a Boolean's byte reads as 0 or 1.
  static int64_t StoredNumber(const uint8_t* Data, int32_t Width) noexcept {
    switch (Width) {
      case 1:
        return Data[0] != 0 ? 1 : 0;
      case 2:
        return LoadLE<int16_t>(Data);
      case 4:
        return LoadLE<int32_t>(Data);
      default:
        return LoadLE<int64_t>(Data);
    }
  }

  TCVLIndex& GetOwnerIndex() const noexcept { return *FOwnerIndex; }
  TCVLIndexPageLayout* GetIndexPage() const noexcept { return FIndexPage; }
  void SetIndexPage(TCVLIndexPageLayout* Value) noexcept { FIndexPage = Value; }
  int32_t GetKeyIndex() const noexcept { return FKeyIndex; }
  int32_t GetRowIndex() const noexcept { return FRowIndex; }
  /// The page offset of the key and of the current row entry.
  int32_t GetKeyOffset() const noexcept { return FKeyOffset; }
  int32_t GetRowOffset() const noexcept { return FRowOffset; }
  int32_t GetKeySize() const noexcept { return FKeySize; }
  bool GetUniqueKeys() const noexcept { return FUniqueKeys; }
  bool GetTextIndex() const noexcept { return FTextIndex; }

  /// The key's bytes in the page; a key outside the page raises.
  uint8_t* KeyData() const;

 private:
  /// Offsets from KeyIndex and RowIndex.
  void Locate();
  /// The 4 bytes at Offset of the page; outside the page raises.
  uint8_t* PageBytes(int32_t Offset, int32_t Count) const;
  int32_t FindRow(int32_t RowIDToFind, bool ForInsert);

  TCVLIndex* FOwnerIndex;
  TCVLIndexPageLayout* FIndexPage = nullptr;
  int32_t FKeyIndex = 0;
  int32_t FRowIndex = 0;
  int32_t FKeyOffset = 0;
  int32_t FKeySize = 0;
  int32_t FRowOffset = 0;
  bool FUniqueKeys;
  bool FTextIndex;
  /// The index columns' directions, read once: a comparison asks for them
  /// at every key it meets.
  std::vector<uint8_t> FDescending;
  std::vector<TNumberSlot> FNumberSlots;
};

}  // namespace cvl
