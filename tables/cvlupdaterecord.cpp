// The readers of published-update records and of the items that carry them
// (tables/internal/cvlupdaterecord.h).
#include <algorithm>

#include "foundation/cvlstream.h"
#include "foundation/cvltype.h"
#include "foundation/cvlvalue.h"
#include "tables/internal/cvlupdaterecord.h"

namespace cvl::updaterecord {

namespace {

// The bytes of a character: two on a Unicode stream, one on an ANSI one.
int64_t CharWidth(const TCVLMemoryStream& Stream) {
  return Stream.GetCharacterSet() == kCharacterSetUnicode ? 2 : 1;
}

// Checks for four bytes before reading, so a short stream returns false with Value and the
// position unchanged.
bool ReadInt32(TCVLMemoryStream& Stream, int32_t& Value) {
  if (Stream.GetAvailable() < 4) return false;
  Value = Stream.ReadInteger();
  return true;
}

// Reads a count of units of Width bytes that the bytes left hold.
bool ReadUnitCount(TCVLMemoryStream& Stream, int64_t Width) {
  int32_t count = 0;
  // The sign is tested before the product, and Width makes that product 64-bit: a count of
  // 2147483647 two-byte units gives 4294967294 rather than overflowing. Only the count is
  // consumed; the units stay unread.
  return ReadInt32(Stream, count) && count >= 0 && count * Width <= Stream.GetAvailable();
}

// A text whose count the bytes left hold.
bool ReadText(TCVLMemoryStream& Stream, std::u16string& Text) {
  const int32_t start = Stream.GetPosition32();
  if (!ReadUnitCount(Stream, CharWidth(Stream))) return false;
  // ReadString reads the count again itself, so the stream goes back to where the count starts.
  Stream.SetPosition32(start);
  Stream.ReadString(Text, false, 0);
  return true;
}

// Whether the bytes left hold the datum of a value saved for DataType.
bool DatumFits(TCVLMemoryStream& Stream, int32_t DataType) {
  // The counted types move the stream past their count, the fixed-size ones don't move it;
  // ValueFits puts the position back in either case.
  switch (DataType) {
    case kTypeUnknown:
      return true;
    case kTypeChar:
      return ReadUnitCount(Stream, CharWidth(Stream));
    case kTypeBytes:
    case kTypeBlob:
      return ReadUnitCount(Stream, 1);
    case kTypeBoolean:
      return Stream.GetAvailable() >= 1;
    case kTypeSmallInt:
      return Stream.GetAvailable() >= 2;
    case kTypeInteger:
    case kTypeDate:
    case kTypeTime:
    case kTypeYearMonthInterval:
      return Stream.GetAvailable() >= 4;
    case kTypeBigInt:
    case kTypeFloat:
    case kTypeDecimal:
    case kTypeTimeStamp:
    case kTypeDayTimeInterval:
      return Stream.GetAvailable() >= 8;
    // A type code not listed has no known size, so its value is refused and the walk over the
    // entries stops there.
    default:
      return false;
  }
}

}  // namespace

bool ReadHeader(TCVLMemoryStream& Stream, THeader& Header) {
  Header.PublishIDs.clear();
  int32_t count = 0;
  if (!ReadInt32(Stream, count)) return false;
  // Bounds the count by the bytes left before the resize, so a damaged count can't ask for a huge
  // allocation. A header without a publish ID is refused.
  if (count < 1 || count > Stream.GetAvailable() / kMinTextSize) return false;
  Header.PublishIDs.resize(static_cast<size_t>(count));
  for (std::u16string& id : Header.PublishIDs)
    if (!ReadText(Stream, id)) return false;
  if (!ReadInt32(Stream, Header.Operation) || Header.Operation < kInsert || Header.Operation > kDelete)
    return false;
  if (Stream.GetAvailable() < 8) return false;
  Header.TimeStamp = Stream.ReadLargeInt();
  return true;
}

bool ReadEntryCount(TCVLMemoryStream& Stream, int32_t& Count) {
  // Zero entries are accepted here, unlike zero IDs in the header.
  return ReadInt32(Stream, Count) && Count >= 0 && Count <= Stream.GetAvailable() / kMinEntrySize;
}

bool ReadEntryHead(TCVLMemoryStream& Stream, TEntryHead& Head) {
  // The last test makes sure the value's null flag byte is there.
  return ReadText(Stream, Head.Name) && ReadInt32(Stream, Head.DataType) && ReadInt32(Stream, Head.SubType) &&
         Stream.GetAvailable() >= 1;
}

bool ValueFits(TCVLMemoryStream& Stream, int32_t DataType) {
  const int32_t start = Stream.GetPosition32();
  uint8_t isNull = 0;
  // A null value needs only its flag byte; a non-null integer needs five, the flag and four more.
  const bool fits = Stream.Read(&isNull, 1) == 1 && (isNull != 0 || DatumFits(Stream, DataType));
  Stream.SetPosition32(start);
  return fits;
}

bool SkipValue(TCVLMemoryStream& Stream, int32_t DataType) {
  // Load runs only once the whole value is known to fit; loading is what moves the stream past it.
  if (!ValueFits(Stream, DataType)) return false;
  TCVLContainedValue value(Stream.GetCharacterSet());
  value.SetDataType(DataType);
  value.Load(Stream);
  return true;
}

bool SkipEntries(TCVLMemoryStream& Stream) {
  int32_t count = 0;
  if (!ReadEntryCount(Stream, count)) return false;
  TEntryHead head;
  for (int32_t i = 0; i < count; ++i)
    if (!ReadEntryHead(Stream, head) || !SkipValue(Stream, head.DataType)) return false;
  return true;
}

bool ReadItem(TCVLStream& Source, int64_t Limit, TCVLMemoryStream& Record) {
  Record.SetSize(0);
  int32_t size = 0;
  if (Limit < 4 || Source.ReadInteger(size) != 4) return false;
  const int64_t left = Source.GetSize() - Source.GetPosition();
  // Limit covers the four size bytes too: with a Limit of 20, a size of 16 passes and 17 fails.
  if (size < 0 || size > Limit - 4 || size > left) return false;
  Record.SetSize(size);
  if (size > 0 && Source.Read(Record.GetMemory(), size) != size) {
    Record.SetSize(0);
    return false;
  }
  Record.SetPosition(0);
  return true;
}

}  // namespace cvl::updaterecord
