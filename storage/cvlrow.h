// Row buffers and row values: the one layout of every row in the engine and
// the typed view over it.
//
// A row is one contiguous buffer (a memory stream the row's keeper owns): a
// 17-byte row header that belongs to the keeper (the row file, a cursor, a
// query's result row) and is never read or written here, then each stored
// column at its row offset (set by the column list): a has-value byte (1 a
// value, 0 null) followed by the column's value bytes, little-endian:
// VarChar a 16-bit character count and room for Length characters; Char and
// GUID exactly Length characters, blank-padded; VarByte a 16-bit count and
// room for Length bytes; Byte exactly Length bytes, zero-padded; BLOB and
// CLOB the 32-bit first block of the value's chain in the table's BLOB file
// (0: none) and the 32-bit stored size; the numbers in their fixed widths
// (Decimal as currency, value × 10,000). Characters take one byte under ANSI
// (UTF-8 bytes, so Length counts bytes) and two under Unicode (UTF-16LE). A
// computed column takes no bytes. Value bytes of a null column are left as
// they were.
//
// TCVLRowValues holds one TCVLRowValue per column that reads and writes the
// column's bytes in place. BLOB and CLOB contents live outside the row and
// are loaded into a memory stream on first use through the owner
// (ReadBlobStream, WriteBlobStream); a computed column is evaluated through
// the owner (Evaluate) on first use and cached until a column it reads
// changes. Counts inside a row are checked against the column's length: a
// row that holds more than its column can raises error 1011 ("The saved row
// is truncated or invalid (...)") and is never read beyond its slot.
//
// Thread-safety: none; a row belongs to one cursor or table manager.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/cvlstream.h"
#include "foundation/cvlvalue.h"
#include "foundation/cvlvalues.h"

namespace cvl {

class TCVLColumn;
class TCVLColumns;
class TCVLSelectedColumns;
class TCVLExprToken;
class TCVLRowValues;
class TCVLStaticRowValue;

/// Bytes of the row header in front of the first column.
inline constexpr int32_t kRowBufferHeaderSize = 17;

/// One column's value inside a row buffer.
class TCVLRowValue : public TCVLValue {
 public:
  /// A value of the row values' character set, typed from the column.
  TCVLRowValue(TCVLRowValues& Owner, TCVLColumn& ColumnToUse);

  /// Error 1011 "An error occurred with the column <name> (<message>)".
  [[noreturn]] void TruncationError(const std::u16string& Value, bool Quote) const override;
  [[noreturn]] void RangeError(const std::u16string& Value, bool Quote, int32_t RangeDataType,
                               int32_t RangeSubType) const override;
  [[noreturn]] void ConversionError(const std::u16string& Value, bool Quote) const override;

  /// Error 1011 "... (The assignment target is read-only)".
  [[noreturn]] virtual void ReadOnlyError() const;
  /// ReadOnlyError when the column is read-only.
  virtual void CheckNotReadOnly() const;
  /// The loaded content of a BLOB, CLOB, character or byte value.
  virtual TCVLMemoryStream* GetBlobStream() = 0;
  /// Marks the value (un)modified. True also marks the columns that read
  /// this one (computed and generated) and the row; false touches neither.
  virtual void SetModified(bool Value);
  /// The first block and stored size of a BLOB or CLOB (0 for others).
  virtual int32_t GetBlobBlockNumber() const;
  virtual void SetBlobBlockNumber(int32_t Value);
  virtual int32_t GetBlobSize() const;
  virtual void SetBlobSize(int32_t Value);
  /// Unmodified, and the loaded content dropped when it may be.
  virtual void Reset();
  virtual void LoadBlobStream();
  virtual void SaveBlobStream(int32_t RowVersion);
  virtual void UnloadBlobStream();

  /// The collation back to the column's.
  void ResetCollation();

  TCVLRowValues& GetRowValues() const noexcept { return *FRowValues; }
  TCVLColumn& GetColumn() const noexcept { return *FColumn; }
  bool GetModified() const noexcept { return FModified; }
  bool GetLastModified() const noexcept { return FLastModified; }
  int32_t GetOriginalCollation() const noexcept { return FOriginalCollation; }

 private:
  /// SetModified(True) of the columns that read this one.
  void MarkReferencingModified();

  TCVLRowValues* FRowValues;
  TCVLColumn* FColumn;
  int32_t FOriginalCollation;
  bool FModified = false;
  bool FLastModified = false;
  bool FSettingModified = false;
};

/// The loaded content of a static value. Writes and size changes made by
/// users mark the value modified and not null; the loading itself does not.
class TCVLStaticRowValueBlobMemoryStream : public TCVLMemoryStream {
 public:
  TCVLStaticRowValueBlobMemoryStream(TCVLStaticRowValue& Value, int32_t CharacterSetToUse);

  void SetSize(int64_t Value) override;
  int32_t Write(const TCVLBytes& Buffer, int32_t Offset, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  /// Changes the size without marking the value.
  void InternalSetSize(int64_t Value) { TCVLMemoryStream::SetSize(Value); }

  bool GetLoading() const noexcept { return FLoading; }
  void SetLoading(bool Value) noexcept { FLoading = Value; }

 private:
  void Changed();

  TCVLStaticRowValue* FRowValue;
  bool FLoading = false;
};

/// The value of a stored column, read from and written to the row buffer.
class TCVLStaticRowValue final : public TCVLRowValue {
 public:
  TCVLStaticRowValue(TCVLRowValues& Owner, TCVLColumn& ColumnToUse);
  ~TCVLStaticRowValue() override;

  bool GetNull() const override;
  void SetNull(bool Value) override;
  int32_t GetSize() const override;
  void SetSize(int32_t Value) override;
  int32_t GetLength() const override;
  void SetLength(int32_t Value) override;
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
  void SetString(const std::u16string& Value) override;
  void SetAnsiString(const std::string& Value) override;
  void SetUnicodeString(const std::u16string& Value) override;
  void SetBytes(const TCVLBytes& Value) override;
  void SetBlob(TCVLStream* Value, int32_t Size) override;
  void SetBoolean(bool Value) override;
  void SetSmallInt(int16_t Value) override;
  void SetInteger(int32_t Value) override;
  void SetLargeInt(int64_t Value) override;
  void SetCurrency(Currency Value) override;
  void SetDouble(double Value) override;
  /// The value assignment, then modified.
  void Assign(const TCVLValue& FromValue) override;
  /// Assign of another row's non-NULL value of a column stored alike (the
  /// same type, subtype, character set, scale, length and bytes in the row;
  /// no large object, neither computed): the stored bytes copied as they
  /// are, the value then written as Assign marks it. False (nothing done)
  /// for any other value.
  bool AssignStored(const TCVLValue& FromValue);
  /// The value assignment of a non-NULL number of the same data type,
  /// subtype and scale (Boolean, the integers, a double, a date, a time or a
  /// timestamp) from any value: the column made not NULL and given the
  /// number, marked written as that assignment marks it, with the column's
  /// bytes found once. False (nothing done) for any other value and for a
  /// computed column.
  bool AssignNumber(const TCVLValue& FromValue);
  /// The value assignment of a Unicode text of Count UTF-16 units (a
  /// character value's raw units) to a Unicode character column that holds
  /// it uncut: the column made not NULL and given the text, padded when
  /// fixed, marked written as SetNull(False) and SetString mark it, with the
  /// column's bytes found once. False (nothing done) for any other column,
  /// a computed one, and a text longer than the column, which the value
  /// assignment cuts or refuses.
  bool AssignUnicodeUnits(const char16_t* Units, int32_t Count);
  /// Whether the column holds what Value holds, told from the column's bytes
  /// read once: both NULL, or not NULL with the same Boolean, integer, date,
  /// time, timestamp, double (to the bit) or Unicode text (unit by unit, a
  /// fixed column's padding included). The caller has checked that both
  /// have one data type, subtype and scale. A computed column reads as
  /// NULL. False for any other type and a character set other than Unicode.
  bool HoldsDatumOf(const TCVLValue& Value) const;

  TCVLMemoryStream* GetBlobStream() override;
  int32_t GetBlobBlockNumber() const override;
  void SetBlobBlockNumber(int32_t Value) override;
  int32_t GetBlobSize() const override;
  void SetBlobSize(int32_t Value) override;
  void LoadBlobStream() override;
  void SaveBlobStream(int32_t RowVersion) override;
  void UnloadBlobStream() override;

  bool GetBlobStreamLoaded() const noexcept { return FBlobStreamLoaded; }
  /// The content stream as it stands, without loading it (null for types
  /// without content).
  TCVLStaticRowValueBlobMemoryStream* GetContentStream() const noexcept { return FBlobStream.get(); }
  /// Marks the content loaded (the cursor row's BLOB section fills it).
  void SetBlobStreamLoaded(bool Value) noexcept;

  /// Checks the column's bytes in the buffer: a count beyond the column's
  /// length raises 1011. Nothing for a null value.
  void CheckStored() const;

 protected:
  void SetNonNullInteger(int32_t Value) override;
  void SetNonNullDouble(double Value) override;
  void SetNonNullString(const std::u16string& Value) override;
  bool GetNullAndInteger(int32_t& Value) const override;

 private:
  friend class TCVLStaticRowValueBlobMemoryStream;

  /// The has-value byte of the column in the buffer; null for a column
  /// without bytes (computed). A buffer too small for the column raises.
  uint8_t* Slot() const;
  /// Slot's error: the buffer has no room for the column.
  [[noreturn]] void NoRoomError() const;
  /// The value bytes (behind the has-value byte); a computed column, which
  /// has none, raises.
  uint8_t* Data() const;
  bool IsLob() const noexcept;
  /// A character value of the ANSI set: its text goes through SetAnsiString.
  bool IsAnsiText() const noexcept;
  bool IsVariable() const noexcept;
  int32_t CharSize() const noexcept;
  /// The stored count of a variable-length value, checked against Length.
  int32_t StoredCount() const;
  /// Characters (character column) or bytes (binary column) stored.
  int32_t StoredUnits() const;
  /// The stored text of a character column as UTF-16.
  std::u16string StoredText() const;
  /// Stores Units characters (already in the row's encoding, Bytes bytes).
  void StoreText(const uint8_t* Encoded, int32_t Units, int32_t Bytes, uint8_t Pad);
  /// Where Units characters or bytes go in the value bytes Data: behind the
  /// count, which it stores, of a variable value; at Data for a fixed one.
  uint8_t* TextStart(uint8_t* Data, int32_t Units);
  /// Fills a fixed value's bytes from Used to its end with Pad (blanks in
  /// the character set for a blank); nothing for a variable value.
  void PadText(uint8_t* Data, int32_t Used, uint8_t Pad);
  /// Replaces a LOB's content with Bytes and writes its stored size.
  void StoreLobContent(const void* Bytes, int32_t Count);
  /// SetNull's store; answers the slot (Slot).
  uint8_t* StoreNull(bool Value);
  /// The value bytes of the column made not NULL, marked written only when
  /// it was NULL; null, nothing done, for a column without bytes.
  uint8_t* DataMadeNotNull();
  /// GetNull's answer for the column's slot (Slot's answer).
  static bool IsNullAt(const uint8_t* At) noexcept;
  /// GetInteger's read of the column's slot (Slot's answer).
  int32_t LoadInteger(const uint8_t* At) const;
  // The raw writers' stores into the column's slot (Slot's answer).
  void StoreInteger(uint8_t* At, int32_t Value);
  void StoreDouble(uint8_t* At, double Value);
  /// SetString's store of any value but ANSI text.
  void StoreString(uint8_t* At, const std::u16string& Value);
  /// Assign's copy of another row's stored Unicode text; false (nothing
  /// done) for any other value.
  bool AssignStoredText(const TCVLValue& FromValue);
  void Written() { SetModified(true); }

  bool FBlobStreamLoaded = false;
  std::unique_ptr<TCVLStaticRowValueBlobMemoryStream> FBlobStream;
  /// A copy of misaligned UTF-16 characters for GetRawUnicodeString.
  mutable std::u16string FAlignedText;
};

/// The result holder of a computed value: held at the column's defined
/// length, cut without a truncation error.
class TCVLContainedRowExprValue : public TCVLContainedValue {
 public:
  explicit TCVLContainedRowExprValue(int32_t CharacterSetToUse);
  bool UseDefinedLength() const override;
};

/// The value of a computed column: evaluated through the owner on first
/// read, never stored by assignment.
class TCVLComputedRowValue final : public TCVLRowValue {
 public:
  TCVLComputedRowValue(TCVLRowValues& Owner, TCVLColumn& ColumnToUse);
  ~TCVLComputedRowValue() override;

  bool GetNull() const override;
  void SetNull(bool Value) override;
  int32_t GetSize() const override;
  void SetSize(int32_t Value) override;
  int32_t GetLength() const override;
  void SetLength(int32_t Value) override;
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
  void SetString(const std::u16string& Value) override;
  void SetAnsiString(const std::string& Value) override;
  void SetUnicodeString(const std::u16string& Value) override;
  void SetBytes(const TCVLBytes& Value) override;
  void SetBlob(TCVLStream* Value, int32_t Size) override;
  void SetBoolean(bool Value) override;
  void SetSmallInt(int16_t Value) override;
  void SetInteger(int32_t Value) override;
  void SetLargeInt(int64_t Value) override;
  void SetCurrency(Currency Value) override;
  void SetDouble(double Value) override;
  /// Nothing: a computed value takes no assignment.
  void Assign(const TCVLValue& FromValue) override;
  /// The value's saved form, evaluated through the getters.
  void Save(TCVLMemoryStream& Stream) const override;
  /// Reads the saved form into the result; the value counts as evaluated.
  void Load(TCVLMemoryStream& Stream) override;

  TCVLMemoryStream* GetBlobStream() override;
  /// Drops the cached result, then marks as every row value does.
  void SetModified(bool Value) override;
  void Reset() override;

  /// Evaluates now (when not evaluated yet).
  void Evaluate();
  bool GetEvaluated() const noexcept { return FEvaluated; }
  /// True evaluates through the owner when not evaluated; false drops the
  /// result. Nothing while evaluating or loading.
  void SetEvaluated(bool Value);

 private:
  /// The result, evaluated first.
  TCVLContainedRowExprValue& Result() const;

  bool FEvaluating = false;
  bool FEvaluated = false;
  bool FLoading = false;
  mutable bool FBlobPositioned = false;
  std::unique_ptr<TCVLContainedRowExprValue> FValue;
};

/// The value list of one row: one value per column of the column list, in
/// column order, over the row buffer the owner sets.
class TCVLRowValues : public TCVLValues {
 public:
  /// Values for every column (computed columns as computed values when
  /// CreateComputed, else as static ones); truncation errors on.
  TCVLRowValues(int32_t CharacterSetToUse, TCVLColumns& ColumnsToUse, bool CreateComputed);
  ~TCVLRowValues() override;

  using TCVLValues::Load;
  using TCVLValues::Save;

  /// A computed value for a computed column when computed values were
  /// asked for, else a static value; null beyond the columns.
  std::unique_ptr<TCVLValue> CreateValueObject(int32_t Index) override;
  /// Every byte of the buffer zero (every column null, the header too),
  /// then Reset.
  void Clear() override;
  /// From other row values: Reset, then the source's bytes from 17 to its
  /// end (the same column layout); from any other list value by value.
  void Assign(const TCVLValues& FromValues) override;
  /// The value bytes of one row buffer into another of the same column
  /// layout: from 17 to the end of the shorter stream (Assign's copy).
  static void CopyValueBytes(const TCVLMemoryStream& Source, TCVLMemoryStream& Target) noexcept;
  /// Over both lists' common positions, hidden columns skipped; text and
  /// CLOB values under their collation and CaseInsensitive, the last
  /// position of ValuesToCompare with PartialLength.
  int32_t Compare(const TCVLValues& ValuesToCompare, int32_t PartialLength,
                  bool CaseInsensitive) const override;
  /// This row's value of each column of ColumnsToCompare against the value
  /// at the same index of ValuesToCompare; PartialLength with the last
  /// column; no column skipped.
  int32_t Compare(const TCVLValues& ValuesToCompare, int32_t PartialLength, bool CaseInsensitive,
                  const TCVLSelectedColumns& ColumnsToCompare) const;

  /// Fills Stream with the content of the chain starting at BlockNumber.
  virtual void ReadBlobStream(int32_t BlockNumber, TCVLMemoryStream& Stream, bool Decompress) = 0;
  /// Writes Stream's content as a chain; answers its first block and the
  /// stored size.
  virtual void WriteBlobStream(int32_t RowVersion, int32_t& BlockNumber, TCVLMemoryStream& Stream,
                               int32_t BlobCompression, int32_t& StoredSize) = 0;
  /// Evaluates the expression Tokens against this row into Target.
  virtual void Evaluate(TCVLExprToken* Tokens, TCVLValue& Target) = 0;

  /// The buffer from byte 17 to its end, then with StreamModified one flag
  /// byte per value, in column order.
  virtual void Save(TCVLMemoryStream& Stream, bool StreamModified) const;
  /// Reset, then reads what Save wrote. A stream that cannot hold the row
  /// (or a count in it beyond its column's length) raises 1011; the flags of
  /// computed and generated columns are read and dropped.
  virtual void Load(TCVLMemoryStream& Stream, bool StreamModified);
  virtual void LoadBlobStreams();
  virtual void SaveBlobStreams(int32_t RowVersion);
  virtual void UnloadBlobStreams();
  /// Every value's Reset, then not modified (nothing to do for a row
  /// whose values are unmodified, unloaded and not computed).
  virtual void Reset();

  /// The BLOB and CLOB block numbers of NewValues copied into this row.
  void SetBlobBlockNumbers(const TCVLRowValues& NewValues);
  void ClearBlobBlockNumbers();
  /// Every value's SetModified, then the row's flag.
  void SetModified(bool Value);
  bool GetModified() const noexcept { return FModified; }
  /// The row's flag alone (the values set it when they change).
  void MarkModified() noexcept { FModified = true; }
  /// A value's content stream was filled (Reset then visits every value).
  void MarkContentLoaded() noexcept { FContentLoaded = true; }

  /// Checks every non-null stored value's counts against its column.
  void CheckStored() const;

  /// The buffer; null until the owner sets one.
  TCVLMemoryStream* GetBufferStream() const noexcept { return FBufferStream; }
  /// Takes the buffer (the owner keeps it); a different one resets.
  void SetBufferStream(TCVLMemoryStream* Value);
  TCVLColumns& GetColumns() const noexcept { return *FColumns; }
  TCVLRowValue& GetRowValue(int32_t Index) const;
  bool GetRaiseTruncationErrors() const noexcept { return FRaiseTruncationErrors; }
  void SetRaiseTruncationErrors(bool Value) noexcept { FRaiseTruncationErrors = Value; }
  bool GetCreateComputedColumns() const noexcept { return FCreateComputedColumns; }

 private:
  TCVLMemoryStream* FBufferStream = nullptr;
  TCVLColumns* FColumns;
  bool FRaiseTruncationErrors = true;
  bool FCreateComputedColumns;
  bool FModified = false;
  // Reset has work only when a value was modified (the row's flag is set
  // with any value's), a content stream was loaded, or a computed value
  // may hold a result; a cursor row is reset at every step of a walk.
  bool FContentLoaded = false;
  bool FComputedValues = false;
};

}  // namespace cvl
