// Static row values: reading and writing a stored column's bytes in place.
#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <typeinfo>

#include "config/cvlcolumns.h"
#include "foundation/cvlendian.h"
#include "foundation/cvlenv.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlliteral.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstring.h"
#include "foundation/cvlutf.h"
#include "storage/cvlrow.h"

namespace cvl {

namespace {

constexpr int32_t kCountSize = 2;  // the 16-bit count of VarChar and VarByte

}  // namespace

TCVLStaticRowValue::TCVLStaticRowValue(TCVLRowValues& Owner, TCVLColumn& ColumnToUse)
    : TCVLRowValue(Owner, ColumnToUse) {
  // Only these three types get a content stream. For the others GetBlobStream and GetBlob return
  // null.
  const int32_t type = ColumnToUse.GetDataType();
  if (type == kTypeChar || type == kTypeBytes || type == kTypeBlob)
    FBlobStream = std::make_unique<TCVLStaticRowValueBlobMemoryStream>(*this, Owner.GetCharacterSet());
}

TCVLStaticRowValue::~TCVLStaticRowValue() = default;

// ---- The column's bytes ----------------------------------------------------------------

uint8_t* TCVLStaticRowValue::Slot() const {
  // The address is worked out from the owner's buffer on each call, so a pointer returned here
  // holds only while that memory stays in place. Null means a computed column; a stored column
  // yields a usable slot or raises.
  const TCVLColumn& column = GetColumn();
  if (column.GetComputed()) return nullptr;  // no bytes in the row
  TCVLMemoryStream* buffer = GetRowValues().GetBufferStream();
  const int32_t offset = column.GetRowOffset();
  uint8_t* memory = buffer != nullptr ? buffer->GetMemory() : nullptr;
  // The whole slot must lie behind the header and inside the buffer. The sum is taken in 64 bits
  // so that a huge offset cannot wrap round: offset 100 with 5 bytes in a buffer of 104 gives 105
  // and raises.
  if (memory == nullptr || offset < kRowBufferHeaderSize ||
      static_cast<int64_t>(offset) + column.GetRowsetSize() > buffer->GetSize()) [[unlikely]]
    NoRoomError();
  return memory + offset;
}

void TCVLStaticRowValue::NoRoomError() const {
  throw EGeneralException(u"The row buffer holds no room for the column " + GetColumn().GetName());
}

// The data begins right after the null byte. Unlike Slot this raises for a computed column, so
// methods that accept such columns test Slot first.
uint8_t* TCVLStaticRowValue::Data() const {
  uint8_t* slot = Slot();
  if (slot == nullptr)
    throw EGeneralException(u"The computed column " + GetColumn().GetName() + u" has no bytes in the row");
  return slot + 1;
}

bool TCVLStaticRowValue::IsLob() const noexcept {
  return FDataType == kTypeBlob;
}

// True for 8-bit character columns only. An ANSI large object is not included and takes the
// general text path.
bool TCVLStaticRowValue::IsAnsiText() const noexcept {
  return FCharacterSet == kCharacterSetANSI && FDataType == kTypeChar;
}

// Without a subtype the characters or bytes follow a 16-bit count. With one, the value fills the
// column's whole length and has no count.
bool TCVLStaticRowValue::IsVariable() const noexcept {
  return (FDataType == kTypeChar || FDataType == kTypeBytes) && FSubType == kSubTypeNone;
}

int32_t TCVLStaticRowValue::CharSize() const noexcept {
  return FCharacterSet == kCharacterSetUnicode ? 2 : 1;
}

// The count is in characters or bytes according to the type. Checking it against the column's
// length keeps later reads inside the slot: a count of 11 in a column of length 10 raises.
int32_t TCVLStaticRowValue::StoredCount() const {
  const int32_t count = LoadLE<uint16_t>(Data());
  if (count > GetColumn().GetLength())
    detail::RaiseSavedValuesError(u"row", u"the count " + IntToString(count) + u" of the column " +
                                              GetColumn().GetName() + u" exceeds its length");
  return count;
}

// A fixed value reports its full length, padding included, and a negative column length counts as
// 0.
int32_t TCVLStaticRowValue::StoredUnits() const {
  return IsVariable() ? StoredCount() : std::max(GetColumn().GetLength(), 0);
}

void TCVLStaticRowValue::CheckStored() const {
  if (Slot() == nullptr || !IsVariable() || GetNull()) return;
  // Called only for the error it raises on a count that is too large.
  StoredCount();
}

std::u16string TCVLStaticRowValue::StoredText() const {
  const int32_t units = StoredUnits();
  const uint8_t* chars = Data() + (IsVariable() ? kCountSize : 0);
  return DecodeStoredText(chars, units);
}

// ---- Reading -----------------------------------------------------------------------------

bool TCVLStaticRowValue::GetNull() const {
  return IsNullAt(Slot());
}

// A missing slot reads as NULL, which is how a computed column appears in this class. A zero byte
// means NULL, another value not NULL.
bool TCVLStaticRowValue::IsNullAt(const uint8_t* At) noexcept {
  return At == nullptr || At[0] == 0;
}

int32_t TCVLStaticRowValue::GetLength() const {
  if (Slot() == nullptr) return 0;
  switch (FDataType) {
    case kTypeChar:
    case kTypeBytes:
      return StoredUnits();
    case kTypeBlob: {
      // The length of a large object is taken from its content, so asking for it may read the
      // whole chain.
      const TCVLMemoryStream* content = const_cast<TCVLStaticRowValue*>(this)->GetBlobStream();
      const auto size = static_cast<int32_t>(content->GetSize());
      // A Unicode CLOB is measured in characters, so 20 bytes give 10. Other large objects are
      // measured in bytes.
      return FSubType == kSubTypeCLOB && FCharacterSet == kCharacterSetUnicode ? size / 2 : size;
    }
    default:
      return 0;
  }
}

int32_t TCVLStaticRowValue::GetSize() const {
  if (IsLob()) return static_cast<int32_t>(const_cast<TCVLStaticRowValue*>(this)->GetBlobStream()->GetSize());
  // For types other than large objects this is the column's size, whatever the present value's
  // length.
  return GetColumn().GetSize();
}

// A stored column's length and size come from its definition or its content, so both setters do
// nothing.
void TCVLStaticRowValue::SetLength(int32_t) {}
void TCVLStaticRowValue::SetSize(int32_t) {}

TCVLMemoryStream* TCVLStaticRowValue::GetBlob() const {
  return const_cast<TCVLStaticRowValue*>(this)->GetBlobStream();
}

// The text is decoded without looking at the null byte for a character column, so callers who care
// must ask GetNull. Types that hold no text give an empty string.
std::u16string TCVLStaticRowValue::GetString() const {
  if (Slot() == nullptr) return {};
  if (FDataType == kTypeChar) return StoredText();
  if (!IsLob()) return {};
  const TCVLMemoryStream& content = *GetBlob();
  const auto size = static_cast<int32_t>(content.GetSize());
  return DecodeStoredText(content.GetMemory(), FCharacterSet == kCharacterSetUnicode ? size / 2 : size);
}

std::string TCVLStaticRowValue::GetAnsiString() const {
  return AnsiStringFromRaw();
}

std::u16string TCVLStaticRowValue::GetUnicodeString() const {
  return GetString();
}

// Hands out the bytes in the row or in the content stream without copying, so the pointer lasts
// only until that memory moves or changes. Another character set or type gives null and a count of
// 0.
const uint8_t* TCVLStaticRowValue::GetRawAnsiString(int32_t& Count) const {
  Count = 0;
  if (FCharacterSet != kCharacterSetANSI || Slot() == nullptr) return nullptr;
  if (FDataType == kTypeChar) {
    Count = StoredUnits();
    return Data() + (IsVariable() ? kCountSize : 0);
  }
  if (!IsLob()) return nullptr;
  const TCVLMemoryStream& content = *GetBlob();
  Count = static_cast<int32_t>(content.GetSize());
  return content.GetMemory();
}

const char16_t* TCVLStaticRowValue::GetRawUnicodeString(int32_t& Count) const {
  Count = 0;
  if (FCharacterSet != kCharacterSetUnicode || Slot() == nullptr) return nullptr;
  const uint8_t* chars = nullptr;
  if (FDataType == kTypeChar) {
    Count = StoredUnits();
    chars = Data() + (IsVariable() ? kCountSize : 0);
  } else if (IsLob()) {
    const TCVLMemoryStream& content = *GetBlob();
    // Count is in UTF-16 units, half the bytes, and an odd last byte is left out.
    Count = static_cast<int32_t>(content.GetSize() / 2);
    chars = content.GetMemory();
  } else {
    return nullptr;
  }
  // A column at an odd offset is copied.
  return AlignedUTF16(chars, Count, FAlignedText);
}

TCVLBytes TCVLStaticRowValue::GetBytes() const {
  return BytesFromRaw();
}

const uint8_t* TCVLStaticRowValue::GetRawBytes(int32_t& Count) const {
  Count = 0;
  if (Slot() == nullptr) return nullptr;
  switch (FDataType) {
    case kTypeBytes:
    case kTypeChar:
      // Count is in bytes here, so 10 Unicode characters give 20.
      Count = StoredUnits() * (FDataType == kTypeChar ? CharSize() : 1);
      return Data() + (IsVariable() ? kCountSize : 0);
    case kTypeBlob: {
      const TCVLMemoryStream& content = *GetBlob();
      Count = static_cast<int32_t>(content.GetSize());
      return content.GetMemory();
    }
    default:
      return nullptr;
  }
}

// The typed number getters do not convert: a column of another type gives false or zero.
bool TCVLStaticRowValue::GetBoolean() const {
  const uint8_t* slot = Slot();
  return slot != nullptr && FDataType == kTypeBoolean && slot[1] != 0;
}

int16_t TCVLStaticRowValue::GetSmallInt() const {
  const uint8_t* slot = Slot();
  return slot != nullptr && FDataType == kTypeSmallInt ? LoadLE<int16_t>(slot + 1) : 0;
}

int32_t TCVLStaticRowValue::GetInteger() const {
  return LoadInteger(Slot());
}

// Dates, times and year-month intervals are stored as 32-bit integers too. The null byte is not
// examined, so a NULL column returns whatever its data bytes hold.
int32_t TCVLStaticRowValue::LoadInteger(const uint8_t* At) const {
  if (At == nullptr) return 0;
  switch (FDataType) {
    case kTypeInteger:
    case kTypeDate:
    case kTypeTime:
    case kTypeYearMonthInterval:
      return LoadLE<int32_t>(At + 1);
    default:
      return 0;
  }
}

// One slot lookup answers both questions. Value is filled even when the result says NULL, and must
// then be ignored.
bool TCVLStaticRowValue::GetNullAndInteger(int32_t& Value) const {
  const uint8_t* slot = Slot();
  Value = LoadInteger(slot);
  return IsNullAt(slot);
}

int64_t TCVLStaticRowValue::GetLargeInt() const {
  const uint8_t* slot = Slot();
  if (slot == nullptr) return 0;
  switch (FDataType) {
    case kTypeBigInt:
    case kTypeTimeStamp:
    case kTypeDayTimeInterval:
      return LoadLE<int64_t>(slot + 1);
    default:
      return 0;
  }
}

Currency TCVLStaticRowValue::GetCurrency() const {
  const uint8_t* slot = Slot();
  // A decimal is stored as the raw 64-bit integer of a Currency, so reading and writing it involve
  // no rounding.
  return slot != nullptr && FDataType == kTypeDecimal ? Currency::FromRaw(LoadLE<int64_t>(slot + 1))
                                                      : Currency();
}

double TCVLStaticRowValue::GetDouble() const {
  const uint8_t* slot = Slot();
  return slot != nullptr && FDataType == kTypeFloat ? LoadLE<double>(slot + 1) : 0.0;
}

// ---- Writing -----------------------------------------------------------------------------

void TCVLStaticRowValue::SetNull(bool Value) {
  StoreNull(Value);
}

// Changes the null byte only; the old data bytes stay behind it. The slot is returned so that the
// SetNonNull methods can store through it without a second lookup, and it is null for a computed
// column.
uint8_t* TCVLStaticRowValue::StoreNull(bool Value) {
  uint8_t* slot = Slot();
  if (slot != nullptr) slot[0] = Value ? 0 : 1;
  Written();
  return slot;
}

// Gives the start of the data and turns a NULL column not NULL on the way. The value is marked
// here only when the null byte changed, so callers call Written again after storing the data.
uint8_t* TCVLStaticRowValue::DataMadeNotNull() {
  uint8_t* slot = Slot();
  if (slot == nullptr) return nullptr;
  if (IsNullAt(slot)) {
    slot[0] = 1;
    Written();
  }
  return slot + 1;
}

// The one-step stores are SetNull(False) and the raw writer over one slot:
// the mark between them changes flags and cached results, never the buffer.

void TCVLStaticRowValue::SetNonNullInteger(int32_t Value) {
  StoreInteger(StoreNull(false), Value);
}

void TCVLStaticRowValue::SetNonNullDouble(double Value) {
  StoreDouble(StoreNull(false), Value);
}

void TCVLStaticRowValue::SetNonNullString(const std::u16string& Value) {
  if (IsAnsiText()) {
    TCVLRowValue::SetNonNullString(Value);  // the 8-bit writer finds its slot itself
    return;
  }
  StoreString(StoreNull(false), Value);
}

// Writes the count of a variable value and returns where its characters start. A fixed value has
// no count and starts at Data itself. Units must already be cut to the column's length, and fit in
// 16 bits.
uint8_t* TCVLStaticRowValue::TextStart(uint8_t* Data, int32_t Units) {
  if (!IsVariable()) return Data;
  StoreLE<uint16_t>(Data, static_cast<uint16_t>(Units));
  return Data + kCountSize;
}

// Fills the rest of a fixed value from byte Used on. A variable value needs no filling, since
// bytes beyond its count are not read. Used must not exceed the column's room: the difference is
// cast to an unsigned size for memset.
void TCVLStaticRowValue::PadText(uint8_t* Data, int32_t Used, uint8_t Pad) {
  if (IsVariable()) return;
  const int32_t width = FDataType == kTypeChar ? CharSize() : 1;
  const int32_t room = std::max(GetColumn().GetLength(), 0) * width;
  // A Unicode space is two bytes, 0x20 and 0x00, so filling with single bytes would give 0x2020
  // instead. For a Unicode column of length 5 holding two characters, Used is 4, room is 10, and
  // spaces go to bytes 4, 6 and 8.
  if (FDataType == kTypeChar && Pad == ' ' && width == 2) {
    for (int32_t at = Used; at + 1 < room; at += 2) StoreLE<char16_t>(Data + at, u' ');
  } else {
    std::memset(Data + Used, Pad, static_cast<size_t>(room - Used));
  }
}

// Units goes into the count while Bytes says how much is copied. A fixed value is cut to its room
// here; a variable one must come already cut, since its Bytes are copied as given.
void TCVLStaticRowValue::StoreText(const uint8_t* Encoded, int32_t Units, int32_t Bytes, uint8_t Pad) {
  uint8_t* data = Data();
  const int32_t width = FDataType == kTypeChar ? CharSize() : 1;
  const int32_t used = IsVariable() ? Bytes : std::min(Bytes, std::max(GetColumn().GetLength(), 0) * width);
  uint8_t* chars = TextStart(data, Units);
  if (used > 0) std::memcpy(chars, Encoded, static_cast<size_t>(used));
  PadText(data, used, Pad);
}

// The null byte is left as it stands, so a NULL column stays NULL until SetNull(false).
// SetNonNullString does both steps.
void TCVLStaticRowValue::SetString(const std::u16string& Value) {
  if (IsAnsiText()) {
    SetAnsiString(Environment().MapStringToAnsi(Value, FCodePage));
    return;
  }
  StoreString(Slot(), Value);
}

void TCVLStaticRowValue::StoreString(uint8_t* At, const std::u16string& Value) {
  if (At == nullptr) return;
  if (IsLob()) {
    if (FCharacterSet == kCharacterSetANSI) {
      const std::string bytes = Environment().MapStringToAnsi(Value, FCodePage);
      // StoreLobContent replaces the content in memory and the size in the row. The chain itself
      // is written later by SaveBlobStream.
      StoreLobContent(bytes.data(), static_cast<int32_t>(bytes.size()));
    } else {
      std::string bytes(2 * Value.size(), '\0');
      EncodeUTF16LE(reinterpret_cast<uint8_t*>(bytes.data()), Value);
      StoreLobContent(bytes.data(), static_cast<int32_t>(bytes.size()));
    }
  } else if (FDataType == kTypeChar) {  // Unicode
    // Only a variable column can raise a truncation error here, and only when the owner asks for
    // it; a fixed column's text is cut silently. The trimmed length is compared, so text whose
    // trimmed length fits is accepted and cut. With errors off, "abcd" in a variable column of
    // length 3 is stored as "abc" with count 3.
    const int32_t length = std::max(GetColumn().GetLength(), 0);
    if (IsVariable() && GetRowValues().GetRaiseTruncationErrors() && TrimmedStringLength(Value) > length)
      TruncationError(Value, true);
    const auto units = static_cast<int32_t>(std::min(Value.size(), static_cast<size_t>(length)));
    // Encoded straight into the row: StoreText's bytes without a copy of them.
    uint8_t* data = At + 1;
    EncodeUTF16LE(TextStart(data, units), std::u16string_view(Value).substr(0, units));
    PadText(data, 2 * units, ' ');
  } else {
    return;
  }
  Written();
}

void TCVLStaticRowValue::SetAnsiString(const std::string& Value) {
  // Text for another kind of column goes through Unicode. SetString comes back here only for 8-bit
  // character columns, which this test lets pass, so the two cannot call each other in a loop.
  if (FCharacterSet != kCharacterSetANSI || FDataType != kTypeChar) {
    SetString(Environment().MapStringToUnicode(Value, FCodePage));
    return;
  }
  if (Slot() == nullptr) return;
  const int32_t length = std::max(GetColumn().GetLength(), 0);
  if (IsVariable() && GetRowValues().GetRaiseTruncationErrors() &&
      TrimmedStringLength(reinterpret_cast<const uint8_t*>(Value.data()),
                          static_cast<int32_t>(Value.size())) > length)
    TruncationError(Environment().MapStringToUnicode(Value, FCodePage), true);
  // One unit is one byte in this character set, so the same number serves as count and as byte
  // length.
  const auto bytes = static_cast<int32_t>(CutStoredUTF8(Value, static_cast<size_t>(length)));
  StoreText(reinterpret_cast<const uint8_t*>(Value.data()), bytes, bytes, ' ');
  Written();
}

void TCVLStaticRowValue::SetUnicodeString(const std::u16string& Value) {
  SetString(Value);
}

void TCVLStaticRowValue::SetBytes(const TCVLBytes& Value) {
  if (Slot() == nullptr) return;
  // Tested before the size is narrowed to 32 bits, where a larger one would turn into a wrong
  // length.
  if (Value.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    TruncationError(std::u16string(), false);
  const auto size = static_cast<int32_t>(Value.size());
  const int32_t length = std::max(GetColumn().GetLength(), 0);
  switch (FDataType) {
    case kTypeBytes:
      if (IsVariable()) {
        if (GetRowValues().GetRaiseTruncationErrors() && size > length)
          TruncationError(BinaryToSQLStr(Value), true);
        const int32_t used = std::min(size, length);
        StoreText(Value.data(), used, used, 0);
      } else {
        // StoreText cuts or fills a fixed value: 3 bytes in a column of length 8 are followed by 5
        // zero bytes. The Units argument goes unused, as there is no count.
        StoreText(Value.data(), length, size, 0);
      }
      break;
    case kTypeChar: {
      const int32_t width = CharSize();
      if (IsVariable()) {
        // Only whole characters are stored: 7 bytes for a Unicode column make 3 characters, and 6
        // bytes are copied.
        const int32_t count = size / width;
        if (GetRowValues().GetRaiseTruncationErrors() && count > length)
          TruncationError(BinaryToSQLStr(Value), true);
        const int32_t used = std::min(count, length);
        StoreText(Value.data(), used, used * width, 0);
      } else {
        // Raw bytes are followed by zeros, not by the spaces that the text setters use.
        StoreText(Value.data(), length, size, 0);
      }
      break;
    }
    case kTypeBlob:
      StoreLobContent(Value.data(), size);
      break;
    default:
      return;
  }
  Written();
}

// The edits of the content go through Changed, so the column becomes not NULL, even for a null
// Value, which leaves an empty content.
void TCVLStaticRowValue::SetBlob(TCVLStream* Value, int32_t Size) {
  TCVLMemoryStream& content = *GetBlobStream();
  if (Value == nullptr) {
    content.SetSize(0);
  } else {
    // A positive Size copies that many bytes from the source's present position. Zero or less
    // takes the whole source, which is rewound first.
    const int64_t count = Size > 0 ? Size : Value->GetSize();
    if (Size <= 0) Value->SetPosition(0);
    content.SetSize(count);
    content.SetPosition(0);
    content.CopyFrom(*Value, count);
    content.SetPosition(0);
  }
  // The size field in the row must follow the content at once; the block number is set when the
  // content is saved.
  if (IsLob() && Slot() != nullptr) StoreLE<int32_t>(Data() + 4, static_cast<int32_t>(content.GetSize()));
  Written();
}

// Here and in the number setters below a column of another type keeps its bytes, yet the value is
// still marked as written.
void TCVLStaticRowValue::SetBoolean(bool Value) {
  if (uint8_t* slot = Slot(); slot != nullptr && FDataType == kTypeBoolean) slot[1] = Value ? 1 : 0;
  Written();
}

void TCVLStaticRowValue::SetSmallInt(int16_t Value) {
  if (uint8_t* slot = Slot(); slot != nullptr && FDataType == kTypeSmallInt)
    StoreLE<int16_t>(slot + 1, Value);
  Written();
}

void TCVLStaticRowValue::SetInteger(int32_t Value) {
  StoreInteger(Slot(), Value);
}

void TCVLStaticRowValue::StoreInteger(uint8_t* At, int32_t Value) {
  if (At != nullptr && (FDataType == kTypeInteger || FDataType == kTypeDate || FDataType == kTypeTime ||
                        FDataType == kTypeYearMonthInterval))
    StoreLE<int32_t>(At + 1, Value);
  Written();
}

void TCVLStaticRowValue::SetLargeInt(int64_t Value) {
  uint8_t* slot = Slot();
  if (slot != nullptr &&
      (FDataType == kTypeBigInt || FDataType == kTypeTimeStamp || FDataType == kTypeDayTimeInterval))
    StoreLE<int64_t>(slot + 1, Value);
  Written();
}

void TCVLStaticRowValue::SetCurrency(Currency Value) {
  if (uint8_t* slot = Slot(); slot != nullptr && FDataType == kTypeDecimal)
    StoreLE<int64_t>(slot + 1, Value.Raw());
  Written();
}

void TCVLStaticRowValue::SetDouble(double Value) {
  StoreDouble(Slot(), Value);
}

void TCVLStaticRowValue::StoreDouble(uint8_t* At, double Value) {
  if (At != nullptr && FDataType == kTypeFloat) StoreLE<double>(At + 1, Value);
  Written();
}

void TCVLStaticRowValue::Assign(const TCVLValue& FromValue) {
  if (!AssignStoredText(FromValue)) TCVLValue::Assign(FromValue);
  // AssignStoredText stores the text without marking the value, so the mark is made here for both
  // paths.
  Written();
}

// Copies the other column's slot as it stands, null byte included, when both columns are stored
// alike. False means nothing was changed and the caller has to assign in another way.
bool TCVLStaticRowValue::AssignStored(const TCVLValue& FromValue) {
  if (typeid(FromValue) != typeid(TCVLStaticRowValue) || &FromValue == this) return false;
  const auto& source = static_cast<const TCVLStaticRowValue&>(FromValue);
  const TCVLColumn& column = GetColumn();
  const TCVLColumn& sourceColumn = source.GetColumn();
  // Equal slot sizes let one copy length fit both sides. Large objects are refused because their
  // slot holds the block number of the other row's chain, not the content.
  if (FDataType != source.FDataType || FSubType != source.FSubType || FCharacterSet != source.FCharacterSet ||
      GetScale() != source.GetScale() || IsLob() || column.GetComputed() || sourceColumn.GetComputed() ||
      column.GetLength() != sourceColumn.GetLength() ||
      column.GetRowsetSize() != sourceColumn.GetRowsetSize())
    return false;
  const uint8_t* from = source.Slot();
  if (IsNullAt(from)) return false;
  // A variable value's count is checked as a read of it would check it.
  if (IsVariable()) source.StoredCount();
  // Two value objects may refer to the same slot, so the copy must allow the ranges to overlap.
  std::memmove(Slot(), from, static_cast<size_t>(column.GetRowsetSize()));
  Written();
  return true;
}

// The value assignment's steps for a number of its own type: a NULL
// column is made not NULL (marked written), then given the number (marked
// again); no conversion, rounding or range check applies between values of
// one type, subtype and scale.
bool TCVLStaticRowValue::AssignNumber(const TCVLValue& FromValue) {
  if (&FromValue == this || FDataType != FromValue.GetDataType() || FSubType != FromValue.GetSubType() ||
      FScale != FromValue.GetScale())
    return false;
  switch (FDataType) {
    case kTypeBoolean:
    case kTypeSmallInt:
    case kTypeInteger:
    case kTypeDate:
    case kTypeTime:
    case kTypeBigInt:
    case kTypeTimeStamp:
    case kTypeFloat:
      break;
    default:
      return false;
  }
  // NULL is refused before the column is touched, so a false result leaves the row as it was.
  if (FromValue.GetNull()) return false;
  uint8_t* data = DataMadeNotNull();
  if (data == nullptr) return false;
  switch (FDataType) {
    case kTypeBoolean:
      data[0] = FromValue.GetBoolean() ? 1 : 0;
      break;
    case kTypeSmallInt:
      StoreLE<int16_t>(data, FromValue.GetSmallInt());
      break;
    case kTypeBigInt:
    case kTypeTimeStamp:
      StoreLE<int64_t>(data, FromValue.GetLargeInt());
      break;
    case kTypeFloat:
      StoreLE<double>(data, FromValue.GetDouble());
      break;
    // The first switch let through only one more group of types: integer, date and time, stored in
    // 32 bits.
    default:
      StoreLE<int32_t>(data, FromValue.GetInteger());
      break;
  }
  Written();
  return true;
}

// Stores the units only when they fit; a longer text is refused, not cut, and the row stays
// unchanged. A null pointer is accepted with a count of 0, which stores an empty text.
bool TCVLStaticRowValue::AssignUnicodeUnits(const char16_t* Units, int32_t Count) {
  if (FDataType != kTypeChar || FCharacterSet != kCharacterSetUnicode || Count < 0 ||
      (Count > 0 && Units == nullptr) || Count > std::max(GetColumn().GetLength(), 0))
    return false;
  uint8_t* data = DataMadeNotNull();
  if (data == nullptr) return false;
  EncodeUTF16LE(TextStart(data, Count), std::u16string_view(Units, static_cast<size_t>(Count)));
  PadText(data, 2 * Count, ' ');
  Written();
  return true;
}

// Compares stored data with Value without converting, going by this column's type. Two NULLs are
// the same, and a NULL differs from everything else.
bool TCVLStaticRowValue::HoldsDatumOf(const TCVLValue& Value) const {
  // A computed column, without bytes, reads as NULL.
  const uint8_t* slot = Slot();
  const bool null = IsNullAt(slot);
  if (null != Value.GetNull()) return false;
  if (null) return true;
  const uint8_t* data = slot + 1;
  switch (FDataType) {
    case kTypeBoolean:
      return (data[0] != 0) == Value.GetBoolean();
    case kTypeSmallInt:
      return LoadLE<int16_t>(data) == Value.GetSmallInt();
    case kTypeInteger:
    case kTypeDate:
    case kTypeTime:
      return LoadLE<int32_t>(data) == Value.GetInteger();
    case kTypeBigInt:
    case kTypeTimeStamp:
      return LoadLE<int64_t>(data) == Value.GetLargeInt();
    case kTypeFloat:
      // The bits are compared, not the numbers: 0.0 and -0.0 count as different, while a NaN
      // equals one with the same bits.
      return LoadLE<uint64_t>(data) == std::bit_cast<uint64_t>(Value.GetDouble());
    case kTypeChar: {
      if (FCharacterSet != kCharacterSetUnicode || Value.GetCharacterSet() != kCharacterSetUnicode)
        return false;
      const int32_t units = StoredUnits();
      int32_t count = 0;
      const char16_t* held = Value.GetRawUnicodeString(count);
      // Padding counts as text: "ab" in a fixed column of length 5 has 5 units and does not match
      // a value of 2 units.
      if (count != units) return false;
      if (units == 0) return true;
      if (held == nullptr) return false;
      // The stored units are UTF-16 little-endian: on such a machine the
      // bytes of the two are compared as they stand.
      const uint8_t* stored = data + (IsVariable() ? kCountSize : 0);
      if constexpr (std::endian::native == std::endian::little)
        return std::memcmp(stored, held, static_cast<size_t>(units) * 2) == 0;
      for (int32_t i = 0; i < units; ++i)
        if (LoadLE<uint16_t>(stored + 2 * static_cast<size_t>(i)) != static_cast<uint16_t>(held[i]))
          return false;
      return true;
    }
    // Decimals, bytes, intervals and large objects are not compared, so for them false does not
    // prove that the data differ.
    default:
      return false;
  }
}

// Text of another row's Unicode character column (also reached through a
// reference value) that fits this one's length is copied as the stored
// UTF-16 units: what SetString of its GetString stores, without a string
// decoded and encoded in between. Any other assignment (NULL, a text that
// would be cut or refused, another type or character set) is the value's.
bool TCVLStaticRowValue::AssignStoredText(const TCVLValue& FromValue) {
  if (FDataType != kTypeChar || IsAnsiText() || FromValue.GetDataType() != kTypeChar) return false;
  const TCVLValue* held = &FromValue;
  // The exact class is required, since a derived one could keep its value elsewhere. A reference
  // value is followed one step, and its target must pass the same test.
  if (typeid(*held) != typeid(TCVLStaticRowValue)) {
    const auto* reference = dynamic_cast<const TCVLReferenceValue*>(held);
    held = reference != nullptr ? reference->GetValue() : nullptr;
    if (held == nullptr || typeid(*held) != typeid(TCVLStaticRowValue)) return false;
  }
  const auto& source = static_cast<const TCVLStaticRowValue&>(*held);
  if (&source == this || source.FDataType != kTypeChar || source.IsAnsiText()) return false;
  const uint8_t* from = source.Slot();
  uint8_t* to = Slot();
  if (from == nullptr || to == nullptr || IsNullAt(from)) return false;
  const int32_t units = source.StoredUnits();
  // A fixed source counts with its padding: "ab" in a column of length 10 has 10 units and is
  // refused for a column of length 5, leaving it to the general assignment.
  if (units > std::max(GetColumn().GetLength(), 0)) return false;
  const uint8_t* chars = from + 1 + (source.IsVariable() ? kCountSize : 0);
  // The row is touched only from here on, after the last test that can refuse.
  to[0] = 1;
  uint8_t* data = to + 1;
  std::memmove(TextStart(data, units), chars, static_cast<size_t>(units) * 2);
  PadText(data, 2 * units, ' ');
  return true;
}

}  // namespace cvl
