/*
 * Bounds-checked reads of integers, booleans and strings from a configuration stream: the bytes a
 * value needs are confirmed before it is consumed, and a shortfall goes to the owner's
 * ValidateError as a damaged record.
 */
#include "config/internal/cvlconfigread.h"

namespace cvl::detail {

void RequireBytes(const TCVLConfigObject& Owner, TCVLMemoryStream& Stream, int64_t Count) {
  if (Count < 0 || Stream.GetAvailable() < Count) Owner.ValidateError(kDamagedRecordMessage, 0, 0);
}

int32_t ReadCheckedInteger(const TCVLConfigObject& Owner, TCVLMemoryStream& Stream) {
  RequireBytes(Owner, Stream, 4);
  return Stream.ReadInteger();
}

bool ReadCheckedBoolean(const TCVLConfigObject& Owner, TCVLMemoryStream& Stream) {
  RequireBytes(Owner, Stream, 1);
  return Stream.ReadBoolean();
}

std::u16string ReadCheckedString(const TCVLConfigObject& Owner, TCVLMemoryStream& Stream) {
  std::u16string value;
  const int32_t unitSize = Stream.GetCharacterSet() == 1 ? 2 : Stream.GetCharacterSet() == 0 ? 1 : 0;
  if (unitSize == 0) return value;  // a byte-only stream holds no text
  const int32_t start = Stream.GetPosition32();
  const int32_t count = ReadCheckedInteger(Owner, Stream);
  if (count < 0) Owner.ValidateError(kDamagedRecordMessage, 0, 0);
  // Widened before multiplying: 1,500,000,000 two-byte characters need 3,000,000,000 bytes, more
  // than int32_t holds.
  RequireBytes(Owner, Stream, static_cast<int64_t>(count) * unitSize);
  // Back to the count, because ReadString reads it again itself.
  Stream.SetPosition32(start);
  Stream.ReadString(value, false, 0);
  return value;
}

}  // namespace cvl::detail
