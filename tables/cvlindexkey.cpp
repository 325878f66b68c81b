// Index key values: one slot of a stored key, read and written in place.
#include "tables/cvlindexkey.h"

#include <algorithm>
#include <cstring>

#include "config/cvlcolumns.h"
#include "config/cvlindexes.h"
#include "foundation/cvlendian.h"
#include "foundation/cvlenv.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstream.h"
#include "foundation/cvltype.h"
#include "foundation/cvltypefunc.h"
#include "foundation/cvlutf.h"

namespace cvl {

namespace {

// Implements key values that live inside an index page: a typed getter or setter turns into loads
// and stores on the slot's bytes. The free functions work out slot sizes from the index definition
// and move plain numbers. The constructor fixes a value's type, length and slot size from them,
// and each later access finds the slot again through the owning key, so a value follows its key
// from entry to entry. Storing a value and marking it non-NULL are separate steps, except in the
// two fast assigns, which do both.
constexpr int32_t kCountSize = 2;  // the 16-bit count of a variable value

// Bytes per stored character; any character set other than Unicode counts as one byte.
int32_t CharWidth(int32_t CharacterSet) noexcept {
  return CharacterSet == kCharacterSetUnicode ? 2 : 1;
}

bool IsTextIndex(const TCVLIndex& Index) noexcept {
  return Index.GetIndexType() == kIndexTypeText;
}

}  // namespace

// ---- Key layout ----------------------------------------------------------------------

int32_t IndexKeyValueCount(const TCVLIndex& Index) {
  return IsTextIndex(Index) ? 1 : Index.GetColumns().GetCount();
}

// The result includes the presence byte. A text index ignores Position: a word length of 30 under
// Unicode gives 2 * 30 + 2 + 1 = 63 bytes. For other indexes the column's own index size already
// counts the presence byte.
int32_t IndexKeySlotSize(const TCVLIndex& Index, int32_t Position, int32_t CharacterSet) {
  if (IsTextIndex(Index)) return CharWidth(CharacterSet) * Index.GetTextWordLength() + kCountSize + 1;
  return Index.GetColumns().GetIndexColumn(Position)->GetSourceColumn()->GetIndexSize();
}

// Slots lie back to back without alignment padding, so the sum is the whole key, and a multi-byte
// number or UTF-16 text may start at an odd address.
int32_t IndexKeySize(const TCVLIndex& Index, int32_t CharacterSet) {
  int32_t size = 0;
  for (int32_t i = 0; i < IndexKeyValueCount(Index); ++i) size += IndexKeySlotSize(Index, i, CharacterSet);
  return size;
}

// Returning 0 is how callers learn that a value can't take the integer path. Floating-point has a
// fixed size too, but its bits must not pass through an int64_t, so it is excluded with the texts,
// bytes and BLOBs.
int32_t IndexNumberWidth(int32_t DataType) noexcept {
  // Every type of a fixed size but the floating-point one.
  if (DataType == kTypeChar || DataType == kTypeBytes || DataType == kTypeBlob || DataType == kTypeFloat)
    return 0;
  return GetSizeForDataType(kCharacterSetANSI, DataType, 0);
}

// Data points at the presence byte, hence the + 1 in each case; TCVLIndexKey::StoredNumber, the
// reading counterpart, expects the address after it. Any width other than 1, 2 or 4 writes eight
// bytes, so a caller must rule out width 0 first, as AssignNumber does.
void StoreIndexNumber(uint8_t* Data, int32_t Width, int64_t Number) noexcept {
  switch (Width) {
    case 1:
      Data[1] = Number != 0 ? 1 : 0;
      break;
    case 2:
      StoreLE<int16_t>(Data + 1, static_cast<int16_t>(Number));
      break;
    case 4:
      StoreLE<int32_t>(Data + 1, static_cast<int32_t>(Number));
      break;
    default:
      StoreLE<int64_t>(Data + 1, Number);
      break;
  }
}

// Widens the number to 64 bits with its sign, so that cutting it back to the slot's width in
// StoreIndexNumber restores the same value. The default case serves the 64-bit types, and the
// caller must keep non-numeric types away.
int64_t IndexValueNumber(const TCVLValue& Value) {
  switch (Value.GetDataType()) {
    case kTypeBoolean:
      return Value.GetBoolean() ? 1 : 0;
    case kTypeSmallInt:
      return Value.GetSmallInt();
    case kTypeInteger:
    case kTypeDate:
    case kTypeTime:
    case kTypeYearMonthInterval:
      return Value.GetInteger();
    case kTypeDecimal:
      return Value.GetCurrency().Raw();
    default:
      return Value.GetLargeInt();
  }
}

// ---- TCVLIndexKeyValue ---------------------------------------------------------------

TCVLIndexKeyValue::TCVLIndexKeyValue(TCVLIndexKey& Owner, int32_t BindPosition, int32_t BindOffset)
    : TCVLValue(Owner.GetCharacterSet()), FKey(&Owner), FKeyPosition(BindPosition), FKeyOffset(BindOffset) {
  const TCVLIndex& index = Owner.GetOwnerIndex();
  const TCVLIndexColumn* indexColumn = index.GetColumns().GetCount() > BindPosition
                                           ? index.GetColumns().GetIndexColumn(BindPosition)
                                           : nullptr;
  if (indexColumn != nullptr) FColumn = indexColumn->GetSourceColumn();
  // A text index stores single words whatever the column's own type is. Subtype none makes the
  // word a variable value, so it carries a 16-bit count.
  if (IsTextIndex(index)) {
    SetDataType(kTypeChar);
    SetSubType(kSubTypeNone);
    FColumnLength = index.GetTextWordLength();
  } else {
    SetDataType(FColumn->GetDataType());
    SetSubType(FColumn->GetSubType());
    SetScale(FColumn->GetScale());
    // Never negative, because the setters cast this length to size_t, where a negative one would
    // become a huge limit.
    FColumnLength = std::max(FColumn->GetLength(), 0);
  }
  // The presence byte is taken off here, so FColumnSize matches what Data() points at. With the
  // 63-byte text slot above it is 62: the count and 30 characters of two bytes.
  FColumnSize = IndexKeySlotSize(index, BindPosition, FCharacterSet) - 1;
  // Needs the data type set above.
  FNumberWidth = IndexNumberWidth(FDataType);
  if (indexColumn != nullptr) SetCollation(indexColumn->GetCollation());
}

// Takes nothing from this value but its class; type and sizes come from the new owner and
// position.
std::unique_ptr<TCVLIndexKeyValue> TCVLIndexKeyValue::Create(TCVLIndexKey& Owner, int32_t BindPosition,
                                                             int32_t BindOffset) const {
  return std::make_unique<TCVLIndexKeyValue>(Owner, BindPosition, BindOffset);
}

// Computed afresh on each call, since the key may have moved to another entry or page. A pointer
// obtained here must not be kept across such a move.
uint8_t* TCVLIndexKeyValue::Slot() const {
  return FKey->KeyData() + FKeyOffset;
}

// Variable values start with a count and may be shorter than the column; texts and bytes with any
// other subtype fill their whole length and have no count.
bool TCVLIndexKeyValue::IsVariable() const noexcept {
  return (FDataType == kTypeChar || FDataType == kTypeBytes) && FSubType == kSubTypeNone;
}

int32_t TCVLIndexKeyValue::CharSize() const noexcept {
  return CharWidth(FCharacterSet);
}

int32_t TCVLIndexKeyValue::StoredCount() const {
  const int32_t count = LoadLE<uint16_t>(Data());
  // The count comes from the page and is checked both against the column length and against the
  // slot's bytes before anyone reads that far. For 10 Unicode characters the slot has 22 bytes: a
  // count of 10 needs 20 + 2 and passes, while 11 raises the corrupt error.
  if (count > FColumnLength || count * (FDataType == kTypeChar ? CharSize() : 1) + kCountSize > FColumnSize) {
    FKey->GetIndexPage()->CorruptError(
        FormatString(u"Invalid index page %s key value length (%s)",
                     {IntToString(FKey->GetIndexPage()->GetPageNumber()), IntToString(count)}));
  }
  return count;
}

// Units are characters for texts and bytes for byte values. A fixed value reports its full length,
// padding included.
int32_t TCVLIndexKeyValue::StoredUnits() const {
  return IsVariable() ? StoredCount() : FColumnLength;
}

// ---- Reading ---------------------------------------------------------------------------

bool TCVLIndexKeyValue::GetNull() const {
  // The type test must come first: a BLOB column has no bytes in the key, so its slot offset
  // belongs to whatever follows.
  return FDataType == kTypeBlob || Slot()[0] == 0;
}

int32_t TCVLIndexKeyValue::GetSize() const {
  return FColumnSize;
}

void TCVLIndexKeyValue::SetSize(int32_t) {}
void TCVLIndexKeyValue::SetLength(int32_t) {}

int32_t TCVLIndexKeyValue::GetLength() const {
  return FDataType == kTypeChar || FDataType == kTypeBytes ? StoredUnits() : 0;
}

TCVLMemoryStream* TCVLIndexKeyValue::GetBlob() const {
  return nullptr;
}

std::u16string TCVLIndexKeyValue::GetString() const {
  if (FDataType != kTypeChar) return {};
  const int32_t units = StoredUnits();
  const uint8_t* chars = Data() + (IsVariable() ? kCountSize : 0);
  return DecodeStoredText(chars, units);
}

std::string TCVLIndexKeyValue::GetAnsiString() const {
  return AnsiStringFromRaw();
}

std::u16string TCVLIndexKeyValue::GetUnicodeString() const {
  return GetString();
}

// Points into the page itself, so the result holds only while the key stays where it is and the
// bytes are unchanged. Count marks the end; a full slot has no terminator.
const uint8_t* TCVLIndexKeyValue::GetRawAnsiString(int32_t& Count) const {
  Count = 0;
  if (FCharacterSet != kCharacterSetANSI || FDataType != kTypeChar) return nullptr;
  Count = StoredUnits();
  return Data() + (IsVariable() ? kCountSize : 0);
}

const char16_t* TCVLIndexKeyValue::GetRawUnicodeString(int32_t& Count) const {
  Count = 0;
  if (FCharacterSet != kCharacterSetUnicode || FDataType != kTypeChar) return nullptr;
  Count = StoredUnits();
  const uint8_t* chars = Data() + (IsVariable() ? kCountSize : 0);
  // A slot at an odd offset is copied into a buffer that keeps its room for
  // the next call.
  return AlignedUTF16(chars, Count, FAlignedText);
}

TCVLBytes TCVLIndexKeyValue::GetBytes() const {
  return BytesFromRaw();
}

// Count is in bytes, not characters: a stored text of 5 Unicode characters gives 10. The 16-bit
// count in front is skipped.
const uint8_t* TCVLIndexKeyValue::GetRawBytes(int32_t& Count) const {
  Count = 0;
  if (FDataType != kTypeChar && FDataType != kTypeBytes) return nullptr;
  Count = StoredUnits() * (FDataType == kTypeChar ? CharSize() : 1);
  return Data() + (IsVariable() ? kCountSize : 0);
}

bool TCVLIndexKeyValue::GetBoolean() const {
  return StoresValue(kTypeBoolean) && Data()[0] != 0;
}

int16_t TCVLIndexKeyValue::GetSmallInt() const {
  return StoresValue(kTypeSmallInt) ? LoadLE<int16_t>(Data()) : 0;
}

// Like the other number getters, this converts nothing: a type of another width reads as 0. The
// presence byte isn't looked at, so callers test GetNull themselves.
int32_t TCVLIndexKeyValue::GetInteger() const {
  switch (FDataType) {
    case kTypeInteger:
    case kTypeDate:
    case kTypeTime:
    case kTypeYearMonthInterval:
      return LoadLE<int32_t>(Data());
    default:
      return 0;
  }
}

int64_t TCVLIndexKeyValue::GetLargeInt() const {
  switch (FDataType) {
    case kTypeBigInt:
    case kTypeTimeStamp:
    case kTypeDayTimeInterval:
      return LoadLE<int64_t>(Data());
    default:
      return 0;
  }
}

Currency TCVLIndexKeyValue::GetCurrency() const {
  return StoresValue(kTypeDecimal) ? Currency::FromRaw(LoadLE<int64_t>(Data())) : Currency();
}

double TCVLIndexKeyValue::GetDouble() const {
  return StoresValue(kTypeFloat) ? LoadLE<double>(Data()) : 0.0;
}

// ---- Writing -----------------------------------------------------------------------------

void TCVLIndexKeyValue::SetNull(bool Value) {
  if (FDataType == kTypeBlob) return;
  // Only the presence byte changes. The old data bytes stay when a value becomes NULL, and show
  // again if it is made non-NULL without a new value being stored.
  Slot()[0] = Value ? 0 : 1;
}

// Common end of the text and byte setters. Callers cut the input to the column beforehand, because
// the variable branch copies Bytes unchecked and a run too long would make the size of its zero
// fill wrap around. Units matters only for variable values. The presence byte is left alone.
void TCVLIndexKeyValue::StoreRun(const uint8_t* Encoded, int32_t Units, int32_t Bytes, uint8_t Pad) {
  uint8_t* data = Data();
  if (IsVariable()) {
    StoreLE<uint16_t>(data, static_cast<uint16_t>(Units));
    if (Bytes > 0) std::memcpy(data + kCountSize, Encoded, static_cast<size_t>(Bytes));
    // The rest of the slot is not part of the value: zeros.
    std::memset(data + kCountSize + Bytes, 0, static_cast<size_t>(FColumnSize - kCountSize - Bytes));
    return;
  }
  const int32_t width = FDataType == kTypeChar ? CharSize() : 1;
  // A fixed value of length 5 under ANSI given "ab" has room 5 and used 2, so three pad bytes
  // follow.
  const int32_t room = std::min(FColumnLength * width, FColumnSize);
  const int32_t used = std::min(Bytes, room);
  if (used > 0) std::memcpy(data, Encoded, static_cast<size_t>(used));
  if (FDataType == kTypeChar && width == 2) {
    // Padding goes in as whole 16-bit units, a blank being the bytes 20 00; a plain memset would
    // write 20 20, which is a different character.
    for (int32_t at = used; at + 1 < room; at += 2) StoreLE<char16_t>(data + at, Pad);
  } else {
    std::memset(data + used, Pad, static_cast<size_t>(room - used));
  }
}

void TCVLIndexKeyValue::SetString(const std::u16string& Value) {
  if (FDataType != kTypeChar) return;
  if (FCharacterSet == kCharacterSetANSI) {
    // The two text setters hand over to each other by character set. Their tests are opposite, so
    // the text is converted once and the calls can't go round in circles.
    SetAnsiString(Environment().MapStringToAnsi(Value, FCodePage));
    return;
  }
  const auto units = static_cast<int32_t>(std::min(Value.size(), static_cast<size_t>(FColumnLength)));
  // Encoded byte by byte into a buffer first, so the stored order is little-endian on any host.
  std::string encoded(2 * static_cast<size_t>(units), '\0');
  for (int32_t i = 0; i < units; ++i)
    StoreLE<char16_t>(encoded.data() + 2 * i, Value[static_cast<size_t>(i)]);
  StoreRun(reinterpret_cast<const uint8_t*>(encoded.data()), units, 2 * units, ' ');
}

void TCVLIndexKeyValue::SetAnsiString(const std::string& Value) {
  if (FDataType != kTypeChar) return;
  if (FCharacterSet != kCharacterSetANSI) {
    SetString(Environment().MapStringToUnicode(Value, FCodePage));
    return;
  }
  // Under ANSI the column length limits bytes, so the length passed on serves as both units and
  // bytes.
  const auto bytes = static_cast<int32_t>(CutStoredUTF8(Value, static_cast<size_t>(FColumnLength)));
  StoreRun(reinterpret_cast<const uint8_t*>(Value.data()), bytes, bytes, ' ');
}

void TCVLIndexKeyValue::SetUnicodeString(const std::u16string& Value) {
  SetString(Value);
}

void TCVLIndexKeyValue::SetBytes(const TCVLBytes& Value) {
  // Limited before the cast so that a huge size can't turn negative.
  const auto size = static_cast<int32_t>(std::min(Value.size(), static_cast<size_t>(kMaxInt32)));
  if (FDataType == kTypeBytes) {
    const int32_t used = std::min(size, FColumnLength);
    StoreRun(Value.data(), IsVariable() ? used : FColumnLength, used, 0);
  } else if (FDataType == kTypeChar) {
    const int32_t width = CharSize();
    // Only whole characters are taken: 7 bytes under Unicode give 3 characters, and the last byte
    // is dropped. Padding here is zeros, unlike the blanks of the text setters.
    const int32_t used = std::min(size / width, FColumnLength);
    StoreRun(Value.data(), IsVariable() ? used : FColumnLength, used * width, 0);
  }
}

void TCVLIndexKeyValue::SetBlob(TCVLStream*, int32_t) {}

void TCVLIndexKeyValue::SetBoolean(bool Value) {
  if (StoresValue(kTypeBoolean)) Data()[0] = Value ? 1 : 0;
}

void TCVLIndexKeyValue::SetSmallInt(int16_t Value) {
  if (StoresValue(kTypeSmallInt)) StoreLE<int16_t>(Data(), Value);
}

void TCVLIndexKeyValue::SetInteger(int32_t Value) {
  if (FDataType == kTypeInteger || FDataType == kTypeDate || FDataType == kTypeTime ||
      FDataType == kTypeYearMonthInterval)
    StoreLE<int32_t>(Data(), Value);
}

// Like the other number setters, a call for a type the slot doesn't hold is ignored without an
// error, and the presence byte is not set.
void TCVLIndexKeyValue::SetLargeInt(int64_t Value) {
  if (FDataType == kTypeBigInt || FDataType == kTypeTimeStamp || FDataType == kTypeDayTimeInterval)
    StoreLE<int64_t>(Data(), Value);
}

void TCVLIndexKeyValue::SetCurrency(Currency Value) {
  if (StoresValue(kTypeDecimal)) StoreLE<int64_t>(Data(), Value.Raw());
}

void TCVLIndexKeyValue::SetDouble(double Value) {
  if (StoresValue(kTypeFloat)) StoreLE<double>(Data(), Value);
}

// All tests come before the first write, so a false result leaves the slot untouched and the
// caller can go on with Assign.
bool TCVLIndexKeyValue::AssignText(const TCVLValue& FromValue) {
  // What Assign does for these values: the presence byte set when it was
  // clear, then SetString's store of the source's characters, cut to the
  // column, with zeros after them.
  if (FDataType != kTypeChar || !IsVariable() || FCharacterSet != kCharacterSetUnicode ||
      &FromValue == this || FromValue.GetDataType() != kTypeChar || FromValue.GetSubType() != kSubTypeNone ||
      FromValue.GetCharacterSet() != kCharacterSetUnicode || FromValue.GetNull())
    return false;
  int32_t count = 0;
  const char16_t* text = FromValue.GetRawUnicodeString(count);
  if (text == nullptr || count < 0) return false;
  const int32_t units = std::min(count, FColumnLength);
  const int32_t bytes = 2 * units;
  // Keeps the copy inside the slot and the size of the zero fill below from going negative.
  if (bytes + kCountSize > FColumnSize) return false;
  uint8_t* slot = Slot();
  if (slot[0] == 0) slot[0] = 1;
  uint8_t* data = slot + 1;
  StoreLE<uint16_t>(data, static_cast<uint16_t>(units));
  for (int32_t i = 0; i < units; ++i) StoreLE<char16_t>(data + kCountSize + 2 * i, text[i]);
  std::memset(data + kCountSize + bytes, 0, static_cast<size_t>(FColumnSize - kCountSize - bytes));
  return true;
}

bool TCVLIndexKeyValue::AssignNumber(const TCVLValue& FromValue) {
  // What Assign does for these types: the presence byte set when it was
  // clear, then the setter's little-endian store of the source's number.
  // Decimals (rounded to the scale) and intervals (set with their kind)
  // keep to Assign.
  const int32_t width = FNumberWidth;
  // The types must be equal, since the number is stored without conversion. The size test keeps
  // the store from running into the next slot.
  if (width == 0 || FDataType == kTypeDecimal || FDataType == kTypeYearMonthInterval ||
      FDataType == kTypeDayTimeInterval || FColumnSize < width || &FromValue == this ||
      FromValue.GetDataType() != FDataType || FromValue.GetNull())
    return false;
  const int64_t number = IndexValueNumber(FromValue);
  uint8_t* slot = Slot();
  if (slot[0] == 0) slot[0] = 1;
  // Takes the slot's start, not Data(), because StoreIndexNumber skips the presence byte itself.
  StoreIndexNumber(slot, width, number);
  return true;
}

}  // namespace cvl
