// Typed values: the engine's SQL datum. A TCVLValue is one value of one of
// the engine's data types (cvltype.h) with a null flag. It reads itself as,
// and writes itself from, every host representation the engine works with
// (text, bytes, a large-object stream, Boolean, 16-, 32- and 64-bit
// integers, Currency for Decimal, double, date, time, timestamp, the native
// date-time, both interval kinds and a Variant), converting between its own
// data type and the one asked for; it compares, saves and loads itself.
//
// TCVLValue stores nothing: it keeps the type descriptor and the character
// set, and reaches its datum only through the raw storage operations, which
// read and write the datum exactly in the value's own data type. Two
// descendants supply them: TCVLContainedValue keeps the datum itself (in the
// value while it is small, else in a memory stream of its own);
// TCVLReferenceValue forwards every raw operation to a value held elsewhere.
//
// Every conversion that cannot be made raises error 1011 through one of the
// three reports (TruncationError, RangeError, ConversionError). A read never
// changes the datum or the null flag; a failed write leaves the value
// non-null with its previous datum.
//
// Thread-safety: none; a value belongs to one thread at a time (even a read
// may move a contained value's datum into its stream: GetBlob).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/cvlcommon.h"
#include "foundation/cvltype.h"
#include "foundation/cvlvariant.h"

namespace cvl {

class TCVLStream;
class TCVLMemoryStream;

/// The engine's typed SQL datum; abstract about where the datum is kept.
class TCVLValue : public TCVLBaseObject {
 public:
  // ---- Reports of failed conversions (error 1011) ---------------------------
  //
  // Each raises ECVLException 1011 with "An error occurred with the <kind>
  // <name> (<message>)". With Quote the name is the value's own text and the
  // message quotes Value; without it the name is Value and the message quotes
  // nothing.

  /// The datum would be cut.
  [[noreturn]] virtual void TruncationError(const std::u16string& Value, bool Quote) const;
  /// The number leaves the range of the type RangeDataType/RangeSubType (on a
  /// write the value's own type, on a read the type read as).
  [[noreturn]] virtual void RangeError(const std::u16string& Value, bool Quote, int32_t RangeDataType,
                                       int32_t RangeSubType) const;
  /// The conversion cannot be made.
  [[noreturn]] virtual void ConversionError(const std::u16string& Value, bool Quote) const;

  // ---- Type descriptor --------------------------------------------------------

  /// These store the field; storage classes also bring length and size in line.
  virtual void SetDataType(int32_t Value);
  virtual void SetSubType(int32_t Value);
  virtual void SetScale(int32_t Value);
  /// Stores the collation and derives the code page of its locale.
  virtual void SetCollation(int32_t Value);

  // ---- Raw storage: the datum in the value's own data type, unconverted ----

  virtual bool GetNull() const = 0;
  virtual void SetNull(bool Value) = 0;
  /// GetNull; a value standing for several values answers whether any is null.
  virtual bool GetAnyNull() const;
  /// Whether the value is a sub-query's (the evaluator's query reference
  /// value, the one class that answers true): a test of every row's IN
  /// that a dynamic_cast made slow.
  virtual bool StandsForQuery() const noexcept { return false; }
  virtual int32_t GetSize() const = 0;
  virtual void SetSize(int32_t Value) = 0;
  /// Characters of a character value or CLOB, bytes of a byte value or BLOB.
  virtual int32_t GetLength() const = 0;
  virtual void SetLength(int32_t Value) = 0;
  /// The stream that holds a large object's content (not a copy).
  virtual TCVLMemoryStream* GetBlob() const = 0;
  virtual std::u16string GetString() const = 0;
  virtual std::string GetAnsiString() const = 0;
  virtual std::u16string GetUnicodeString() const = 0;
  /// The stored 8-bit characters in place and their count in bytes; no copy.
  virtual const uint8_t* GetRawAnsiString(int32_t& Count) const = 0;
  /// The stored UTF-16 code units in place and their count; no copy.
  virtual const char16_t* GetRawUnicodeString(int32_t& Count) const = 0;
  virtual TCVLBytes GetBytes() const = 0;
  /// The stored bytes in place and their count; no copy.
  virtual const uint8_t* GetRawBytes(int32_t& Count) const = 0;
  virtual bool GetBoolean() const = 0;
  virtual int16_t GetSmallInt() const = 0;
  /// Integer, Date, Time and year-month interval values.
  virtual int32_t GetInteger() const = 0;
  /// BigInt, Timestamp and day-time interval values.
  virtual int64_t GetLargeInt() const = 0;
  virtual Currency GetCurrency() const = 0;
  virtual double GetDouble() const = 0;
  virtual void SetString(const std::u16string& Value) = 0;
  virtual void SetAnsiString(const std::string& Value) = 0;
  virtual void SetUnicodeString(const std::u16string& Value) = 0;
  virtual void SetBytes(const TCVLBytes& Value) = 0;
  /// The content becomes Size bytes of Value from its position, or with Size
  /// 0 the whole of Value from its start; no Value empties the content.
  virtual void SetBlob(TCVLStream* Value, int32_t Size) = 0;
  virtual void SetBoolean(bool Value) = 0;
  virtual void SetSmallInt(int16_t Value) = 0;
  virtual void SetInteger(int32_t Value) = 0;
  virtual void SetLargeInt(int64_t Value) = 0;
  virtual void SetCurrency(Currency Value) = 0;
  virtual void SetDouble(double Value) = 0;

  /// The memory the value occupies, in bytes.
  virtual int32_t GetMemorySize() const;

  // ---- Life cycle --------------------------------------------------------------

  /// A value for the character set (0 ANSI, 1 Unicode), of data type 0.
  explicit TCVLValue(int32_t CharacterSetToUse);
  ~TCVLValue() override;

  /// Stores the type's empty or zero content; the null flag is left alone.
  virtual void Clear();
  /// Copies FromValue's null flag and datum, converting when the data types
  /// differ.
  virtual void Assign(const TCVLValue& FromValue);
  /// −1, 0 or 1: the sign of this value minus ValueToCompare; NULL first.
  virtual int32_t Compare(const TCVLValue& ValueToCompare, int32_t PartialLength, bool CaseInsensitive,
                          int32_t CompareCollation) const;
  /// Writes the null flag and, for a non-null value, the datum.
  virtual void Save(TCVLMemoryStream& Stream) const;
  /// Reads what Save wrote for the value's current type.
  virtual void Load(TCVLMemoryStream& Stream);
  /// Copies the datum into a flat field buffer of BufferSize bytes, never
  /// beyond it; False (nothing written) for a null value or no buffer.
  virtual bool SaveRaw(void* Buffer, int32_t BufferSize, bool FrameworkFormat) const;
  /// Takes the datum from a flat field buffer of BufferSize bytes; no buffer
  /// makes the value null.
  virtual void LoadRaw(const void* Buffer, int32_t BufferSize, bool FrameworkFormat);

  /// The comparison of two values of different data types (Compare calls it).
  int32_t ConvertAndCompare(const TCVLValue& ValueToCompare, int32_t PartialLength, bool CaseInsensitive,
                            int32_t CompareCollation) const;

  // ---- Descriptor and state ---------------------------------------------------

  int32_t GetCharacterSet() const noexcept { return FCharacterSet; }
  int32_t GetDataType() const noexcept { return FDataType; }
  int32_t GetSubType() const noexcept { return FSubType; }
  int32_t GetScale() const noexcept { return FScale; }
  int32_t GetCollation() const noexcept { return FCollation; }
  int32_t GetCodePage() const noexcept { return FCodePage; }
  /// With True clears the content first; nothing when the flag already equals Value.
  void SetAsNull(bool Value);
  /// True when the content is the type's empty or zero content (the null
  /// flag plays no part); False for type 0 and unknown codes.
  bool GetEmpty() const;

  // ---- Reading conversions -------------------------------------------------------

  std::u16string GetAsString() const;
  /// A text value's stored text as 8-bit text; any other value's AsString as UTF-8.
  std::string GetAsAnsiString() const;
  std::u16string GetAsUnicodeString() const;
  /// Little-endian bytes of a scalar; the stored bytes or characters otherwise.
  TCVLBytes GetAsBytes() const;
  /// A large object's own stream (writing to it changes the value).
  TCVLMemoryStream* GetAsBlob() const;
  bool GetAsBoolean() const;
  int16_t GetAsSmallInt() const;
  int32_t GetAsInteger() const;
  int64_t GetAsLargeInt() const;
  Currency GetAsCurrency() const;
  double GetAsDouble() const;
  int32_t GetAsDate() const;
  int32_t GetAsTime() const;
  int64_t GetAsTimeStamp() const;
  /// The native date-time (days since 1899-12-30).
  double GetAsDateTime() const;
  /// Months.
  int32_t GetAsYearMonthInterval() const;
  /// Milliseconds.
  int64_t GetAsDayTimeInterval() const;
  /// The variant null for a null value; otherwise the datum in its kind.
  Variant GetAsVariant() const;
  /// The value read as an interval of the given subtype, in months.
  int32_t GetYearMonthInterval(int32_t YearMonthIntervalType) const;
  /// The value read as an interval of the given subtype, in milliseconds.
  int64_t GetDayTimeInterval(int32_t DayTimeIntervalType) const;
  /// The one part of a single-part year-month interval (months or years).
  int32_t GetOrdinalYearMonthInterval() const;
  /// The one part of a single-part day-time interval (days ... milliseconds).
  int64_t GetOrdinalDayTimeInterval() const;

  // ---- Writing conversions ---------------------------------------------------------
  //
  // Each makes the value non-null, then converts and stores; a failure raises
  // before anything is stored.

  void SetAsString(const std::u16string& Value);
  void SetAsAnsiString(const std::string& Value);
  void SetAsUnicodeString(const std::u16string& Value);
  void SetAsBytes(const TCVLBytes& Value);
  /// Takes the whole stream into a large object.
  void SetAsBlob(TCVLMemoryStream* Value);
  void SetAsBoolean(bool Value);
  void SetAsSmallInt(int16_t Value);
  void SetAsInteger(int32_t Value);
  void SetAsLargeInt(int64_t Value);
  void SetAsCurrency(Currency Value);
  void SetAsDouble(double Value);
  void SetAsDate(int32_t Value);
  void SetAsTime(int32_t Value);
  void SetAsTimeStamp(int64_t Value);
  void SetAsDateTime(double Value);
  void SetAsYearMonthInterval(int32_t Value);
  void SetAsDayTimeInterval(int64_t Value);
  /// Unassigned and the variant null make the value null.
  void SetAsVariant(const Variant& Value);
  /// Value in months, read as an interval of YearMonthIntervalType.
  void SetYearMonthInterval(int32_t Value, int32_t YearMonthIntervalType);
  /// Value in milliseconds, read as an interval of DayTimeIntervalType.
  void SetDayTimeInterval(int64_t Value, int32_t DayTimeIntervalType);
  /// Value as the one part of the value's single-part year-month subtype.
  void SetOrdinalYearMonthInterval(int32_t Value);
  /// Value as the one part of the value's single-part day-time subtype.
  void SetOrdinalDayTimeInterval(int64_t Value);
  /// Stores FromValue's datum converted from its data type; its null flag
  /// is not consulted.
  void AssignAndConvert(const TCVLValue& FromValue);

 protected:
  // Message parts for the reports, shared with descendants that name
  // themselves differently (parameters).

  /// "The value %s would result in truncation" or its unquoted form.
  static std::u16string TruncationMessage(const std::u16string& Value, bool Quote);
  /// "The value %s is out of the range of permissible values for the %s type"
  /// or its unquoted form, with the type's display name.
  static std::u16string RangeMessage(const std::u16string& Value, bool Quote, int32_t RangeDataType,
                                     int32_t RangeSubType);
  /// "A conversion error occurred with the value %s" or its unquoted form.
  static std::u16string ConversionMessage(const std::u16string& Value, bool Quote);
  /// Raises error 1011: "An error occurred with the <Kind> <Name> (<Message>)".
  [[noreturn]] static void RaiseValueError(std::u16string_view Kind, std::u16string_view Name,
                                           std::u16string_view Message);
  /// The value's AsString for a report; empty when the value has no text form.
  std::u16string ReportText() const;

  // Readers shared by values that keep their text in place (a row buffer,
  // an index key).

  /// GetAnsiString from the raw text: the 8-bit characters of an ANSI
  /// value as they stand, otherwise GetString mapped to the code page.
  std::string AnsiStringFromRaw() const;
  /// GetBytes from GetRawBytes: a copy, empty when there are no raw bytes.
  TCVLBytes BytesFromRaw() const;
  /// Units stored characters at Chars in the value's character set:
  /// little-endian UTF-16, or 8-bit text of the value's code page.
  std::u16string DecodeStoredText(const uint8_t* Chars, int32_t Units) const;

  // The writers' one-step stores: SetNull(False), then the raw writer, for
  // a writer that stores its host value as it stands (SetAsInteger on an
  // Integer, SetAsDouble on a Float, SetAsString on text). A value whose
  // null flag and datum share a place overrides them to find it once.

  virtual void SetNonNullInteger(int32_t Value);
  virtual void SetNonNullDouble(double Value);
  virtual void SetNonNullString(const std::u16string& Value);
  /// GetNull, with GetInteger in Value (read whatever the flag): the one
  /// look at a source that Assign takes between two integers.
  virtual bool GetNullAndInteger(int32_t& Value) const;

  int32_t FCharacterSet;
  int32_t FDataType = 0;
  int32_t FSubType = 0;
  int32_t FScale = 0;
  int32_t FCollation = 0;
  /// Code page of the collation's locale, for 8-bit text.
  int32_t FCodePage = 0;

 private:
  // Kinds of value that the conversions branch on.
  bool IsTextValue() const noexcept { return FDataType == kTypeChar || IsClob(); }
  bool IsClob() const noexcept { return FDataType == kTypeBlob && FSubType == kSubTypeCLOB; }
  bool IsBlobValue() const noexcept { return FDataType == kTypeBlob && FSubType != kSubTypeCLOB; }
  /// A byte value of subtype Fixed whose length is Width.
  bool IsFixedBytes(int32_t Width) const;
  bool IsNumeric() const noexcept { return FDataType >= kTypeSmallInt && FDataType <= kTypeDecimal; }

  /// SetAsNull, answering GetNull as it then stands (a value that cannot
  /// hold a datum stays null); the flag read once when it already equals Value.
  bool ApplyNull(bool Value);

  // The reports as the conversions raise them: the virtual report, and
  // should an override return, the report of TCVLValue itself.
  [[noreturn]] void ReportTruncation(const std::u16string& Value, bool Quote) const;
  [[noreturn]] void ReportRange(const std::u16string& Value, bool Quote, int32_t RangeDataType,
                                int32_t RangeSubType) const;
  [[noreturn]] void ReportConversion(const std::u16string& Value, bool Quote) const;
  /// A read that cannot be made: the conversion report with the value's text.
  [[noreturn]] void ReadConversionError() const;
  /// Reads a text value as an integer, with its range checked for a read as
  /// RangeType (kTypeSmallInt, kTypeInteger; BigInt is not checked).
  int64_t ParseIntegerText(int32_t RangeType) const;
  /// A Float read as an integer: truncated toward zero; NaN and results
  /// beyond 64 bits are refused; the result checked against RangeType.
  int64_t TruncateDoubleForRead(int32_t RangeType) const;
  /// A number read as RangeType, refused when it leaves that type's range.
  int64_t CheckReadRange(int64_t Value, int32_t RangeType) const;
  /// A Boolean, integer, Float, Decimal or interval read as a whole number
  /// in RangeType's range (the shared part of the three integer readers);
  /// any other type is refused.
  int64_t ReadWholeNumber(int32_t RangeType) const;

  /// Stores an integer of the given host width (16, 32 or 64 bits); the
  /// shared body of the three integer writers.
  void StoreInteger(int64_t Value, int32_t HostBits);
  /// Refuses a number outside Low..High with the value's own type named
  /// (quoting the number; its text is made only then).
  void CheckWriteRange(int64_t Value, int64_t Low, int64_t High) const;
};

/// A value that owns its datum. The datum's bytes (the stored form that
/// GetBlob shows) are kept in the value itself while they fit in
/// kInlineCapacity bytes; larger contents, large objects given content, and
/// a value whose GetBlob was called keep them in a memory stream of their
/// own from then on. A scalar value is thus one block of memory.
///
/// The content holds what was written: typing a character, byte or large
/// object value, or giving it a defined length, stores nothing in advance;
/// a value of a fixed-size type (Boolean to intervals) holds that type's
/// bytes.
class TCVLContainedValue : public TCVLValue {
 public:
  /// The bytes of content a value keeps without a stream.
  static constexpr int32_t kInlineCapacity = 72;

  /// A null value of data type 0 with no content for the character set; it
  /// does not respect a defined length.
  explicit TCVLContainedValue(int32_t CharacterSetToUse);
  ~TCVLContainedValue() override;

  void SetDataType(int32_t Value) override;
  void SetSubType(int32_t Value) override;
  void SetScale(int32_t Value) override;
  void SetCollation(int32_t Value) override;

  bool GetNull() const override;
  void SetNull(bool Value) override;
  int32_t GetSize() const override;
  void SetSize(int32_t Value) override;
  int32_t GetLength() const override;
  void SetLength(int32_t Value) override;
  /// The stream that holds the content, made on first call (with the
  /// content moved into it, position 0); it stays the value's stream.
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
  /// The value object, plus its stream and the stream's capacity when it
  /// has one.
  int32_t GetMemorySize() const override;

  /// Whether text and byte writes respect the defined length: False here.
  /// A descendant that answers True passes True to the protected constructor,
  /// which takes the answer once.
  virtual bool UseDefinedLength() const;

  /// The defined length when the value respects it, else 0.
  int32_t GetDefinedLength() const;
  bool GetRaiseTruncationErrors() const noexcept { return FRaiseTruncationErrors; }
  void SetRaiseTruncationErrors(bool Value) noexcept { FRaiseTruncationErrors = Value; }

 protected:
  /// As the public constructor; UseDefinedLengthValue is the descendant's
  /// answer of UseDefinedLength.
  TCVLContainedValue(int32_t CharacterSetToUse, bool UseDefinedLengthValue);

  /// Empties the content (size 0), keeping the stream if there is one.
  void EmptyContent();

 private:
  // ---- Content: in the value while it fits, else in the stream ----

  /// The content's bytes (null when there are none) and their count.
  const uint8_t* ContentData() const noexcept;
  int32_t ContentSize() const noexcept;
  /// Sets the content's size as a stream's SetSize does (sizes below 0 or
  /// beyond 2,147,483,647 are refused); bytes that a growing content gains
  /// in the value are zero.
  void ResizeContent(int64_t Size);
  /// Grows the content to at least Size bytes and returns its bytes for a
  /// write from offset 0.
  uint8_t* ReserveContent(int64_t Size);
  /// Ends a write of End bytes from offset 0: a stream's position goes
  /// behind them, as the stream's own writers leave it.
  void EndWrite(int64_t End);
  /// The stream, made with the content moved into it when there is none.
  TCVLMemoryStream& ContentStream() const;
  /// A fixed-size type's content is exactly its bytes.
  void FitContent();

  template <typename T>
  T ReadScalar() const;
  template <typename T>
  void WriteScalar(T Value);

  // Text writes in the value's own character set: UTF-16 units on a
  // Unicode value, UTF-8 bytes on an ANSI one (Quoted is the text for a
  // report when the caller has it in UTF-16). A value of another character
  // set stores no text.
  void StoreUnicodeText(std::u16string_view Text);
  void StoreAnsiText(std::string_view Text, const std::u16string* Quoted);
  /// A counted run: a 4-byte count of Count units, then Bytes bytes of Data.
  void StoreCounted(int32_t Count, const void* Data, size_t Bytes);
  /// Exactly Bytes bytes: Data's Used bytes, then bytes of Fill.
  void StoreFixed(const void* Data, size_t Used, int64_t Bytes, uint8_t Fill);

  mutable std::unique_ptr<TCVLMemoryStream> FRawStream;  ///< null while the content is inline
  /// The defined length: characters or bytes; 0 for other types.
  int32_t FLength = 0;
  bool FNull = true;
  bool FUseDefinedLength = false;
  bool FRaiseTruncationErrors = true;
  uint8_t FInlineSize = 0;  ///< the content's size while it is inline
  uint8_t FInline[kInlineCapacity] = {};
};

/// A value whose raw operations reach a value held elsewhere (GetValue); the
/// conversions run under the reference's own descriptor.
class TCVLReferenceValue : public TCVLValue {
 public:
  explicit TCVLReferenceValue(int32_t CharacterSetToUse);
  ~TCVLReferenceValue() override;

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

  /// The value that holds the datum; typed by the creator to mirror this
  /// reference's descriptor.
  virtual TCVLValue* GetValue() const = 0;
};

/// Whether Source and Target are both numbers (SmallInt, Integer, BigInt,
/// Float, Decimal), Source not NULL: AssignSearchNumber's case.
bool IsSearchNumber(const TCVLValue& Source, const TCVLValue& Target) noexcept;

/// Assigns the number Source to Target, a value of a column's number type
/// that a search compares with stored values. Where Target cannot hold
/// Source as it is (a fraction that an integer type drops or a scale
/// rounds, a number beyond the type's range: Target then holds the range's
/// end), the side of Target's value that Source lies on: 1 after it, -1
/// before it in value order (1.5 into an Integer is 1, and lies after it;
/// -1.5 is -1, and lies before it). 0 when Target holds Source, and for a
/// NaN, which is assigned as Assign does.
int32_t AssignSearchNumber(TCVLValue& Target, const TCVLValue& Source);

}  // namespace cvl
