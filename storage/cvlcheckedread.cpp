// Checked readers of stream forms from outside.
#include "storage/internal/cvlcheckedread.h"

#include "foundation/cvlvalues.h"

namespace cvl::storage_detail {

// Checks that enough bytes remain in a stream before reading them, so that damaged or truncated
// data ends in an error rather than a read past the end. The typed readers first require their
// size, then let the stream read. A failed check goes through Fail, and the code after it relies
// on Fail not returning.
void TCVLCheckedReader::Fail(std::u16string_view Reason) const {
  detail::RaiseSavedValuesError(FWhat, Reason);
}

void TCVLCheckedReader::Require(int64_t Count, std::u16string_view Reason) const {
  if (Count < 0 || FStream.GetAvailable() < Count) Fail(Reason);
}

void TCVLCheckedReader::RequireItems(int32_t Count, int32_t ItemSize, std::u16string_view Reason) const {
  if (Count < 0) Fail(Reason);
  // The product is formed in 64 bits: 1,000,000,000 items of 8 bytes need 8,000,000,000, more than
  // a 32-bit integer holds.
  Require(static_cast<int64_t>(Count) * ItemSize, Reason);
}

uint8_t TCVLCheckedReader::ReadByte() {
  Require(1, u"a byte is missing");
  return FStream.ReadByte();
}

bool TCVLCheckedReader::ReadBoolean() {
  Require(1, u"a flag is missing");
  return FStream.ReadBoolean();
}

int32_t TCVLCheckedReader::ReadInteger() {
  Require(4, u"an integer is missing");
  return FStream.ReadInteger();
}

int64_t TCVLCheckedReader::ReadLargeInt() {
  Require(8, u"a large integer is missing");
  return FStream.ReadLargeInt();
}

Currency TCVLCheckedReader::ReadCurrency() {
  Require(8, u"a currency value is missing");
  return FStream.ReadCurrency();
}

std::u16string TCVLCheckedReader::ReadString() {
  std::u16string value;
  const int32_t unitSize = FStream.GetCharacterSet() == 1 ? 2 : FStream.GetCharacterSet() == 0 ? 1 : 0;
  const int32_t start = FStream.GetPosition32();
  const int32_t count = ReadInteger();
  if (count < 0) Fail(u"a text has a negative length");
  // Character sets other than 0 and 1 have no text unit here, so only a zero length is accepted.
  if (unitSize == 0) {
    if (count != 0) Fail(u"a byte-only stream holds no text");
    return value;
  }
  Require(static_cast<int64_t>(count) * unitSize, u"a text is cut short");
  // The length was read only to check it; going back to start lets ReadString read it again
  // together with its text.
  FStream.SetPosition32(start);
  FStream.ReadString(value, false, 0);
  return value;
}

void TCVLCheckedReader::ReadBytes(void* Buffer, int32_t Count) {
  Require(Count, u"bytes are missing");
  if (Count > 0) FStream.Read(Buffer, Count);
}

}  // namespace cvl::storage_detail
