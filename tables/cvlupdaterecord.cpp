// The readers of published-update records and of the items that carry them
// (tables/internal/cvlupdaterecord.h).
#include <algorithm>

#include "foundation/cvlendian.h"
#include "foundation/cvlstream.h"
#include "foundation/cvltype.h"
#include "foundation/cvlvalue.h"
#include "tables/internal/cvlupdaterecord.h"

namespace cvl::updaterecord {

namespace {

// A text whose count the bytes left hold (a count is of characters: two
// bytes each on a Unicode stream, of bytes on an ANSI one).
bool ReadText(TCVLMemoryStream& Stream, std::u16string& Text) {
  if (Stream.GetAvailable() < kMinTextSize) return false;
  uint8_t prefix[4];
  const int32_t start = Stream.GetPosition32();
  Stream.Read(prefix, 4);
  const auto count = static_cast<int64_t>(LoadLE<int32_t>(prefix));
  const int64_t width = Stream.GetCharacterSet() == kCharacterSetUnicode ? 2 : 1;
  if (count < 0 || count * width > Stream.GetAvailable()) return false;
  Stream.SetPosition32(start);
  Stream.ReadString(Text, false, 0);
  return true;
}

bool ReadInt32(TCVLMemoryStream& Stream, int32_t& Value) {
  if (Stream.GetAvailable() < 4) return false;
  Value = Stream.ReadInteger();
  return true;
}

}  // namespace

bool ReadHeader(TCVLMemoryStream& Stream, THeader& Header) {
  Header.PublishIDs.clear();
  int32_t count = 0;
  if (!ReadInt32(Stream, count)) return false;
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
  return ReadInt32(Stream, Count) && Count >= 0 && Count <= Stream.GetAvailable() / kMinEntrySize;
}

bool ReadEntryHead(TCVLMemoryStream& Stream, TEntryHead& Head) {
  return ReadText(Stream, Head.Name) && ReadInt32(Stream, Head.DataType) && ReadInt32(Stream, Head.SubType) &&
         Stream.GetAvailable() >= 1;
}

bool SkipValue(TCVLMemoryStream& Stream, int32_t DataType) {
  if (DataType < kTypeUnknown || DataType > kTypeDayTimeInterval || Stream.GetAvailable() < 1) return false;
  TCVLContainedValue value(Stream.GetCharacterSet());
  value.SetDataType(DataType);
  value.Load(Stream);
  return Stream.GetAvailable() >= 0;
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
