// Log events: names, comparison, and the record form of an event.
#include <algorithm>

#include "foundation/cvlstring.h"
#include "storage/cvlfunc.h"
#include "storage/cvllogmgr.h"

namespace cvl {

std::u16string TCVLLogEvent::GetCategoryName() const {
  switch (Category) {
    case 0:
      return u"Information";
    case 1:
      return u"Warning";
    case 2:
      return u"Error";
    default:
      return u"";
  }
}

std::u16string TCVLLogEvent::GetFunctionName() const {
  return GetFunctionNameForCode(FunctionCode);
}

// A field added to the event must be added here, in Compare, and at the same place in both
// SaveEvent and LoadEvent; otherwise copies lose it or every later field of a record is read from
// the wrong position.
void TCVLLogEvent::Assign(const TCVLLogEvent& fromEvent) {
  if (&fromEvent == this) return;
  Category = fromEvent.Category;
  FunctionCode = fromEvent.FunctionCode;
  ErrorCode = fromEvent.ErrorCode;
  Description = fromEvent.Description;
  DateTime = fromEvent.DateTime;
  Version = fromEvent.Version;
  Build = fromEvent.Build;
  ProductType = fromEvent.ProductType;
  UserName = fromEvent.UserName;
  ProcessName = fromEvent.ProcessName;
  ThreadID = fromEvent.ThreadID;
  SessionID = fromEvent.SessionID;
  SessionName = fromEvent.SessionName;
  SessionDescription = fromEvent.SessionDescription;
  Address = fromEvent.Address;
  Encrypted = fromEvent.Encrypted;
}

bool TCVLLogEvent::Compare(const TCVLLogEvent& e) const {
  return Category == e.Category && FunctionCode == e.FunctionCode && ErrorCode == e.ErrorCode &&
         SameStringSensitive(Description, e.Description) && DateTime == e.DateTime && Version == e.Version &&
         Build == e.Build && SameStringSensitive(ProductType, e.ProductType) &&
         SameStringSensitive(UserName, e.UserName) && SameStringSensitive(ProcessName, e.ProcessName) &&
         ThreadID == e.ThreadID && SessionID == e.SessionID &&
         SameStringSensitive(SessionName, e.SessionName) &&
         SameStringSensitive(SessionDescription, e.SessionDescription) &&
         SameStringSensitive(Address, e.Address) && Encrypted == e.Encrypted;
}

namespace {

// A limit of 0 still writes the text, as an empty one, so the fields after it keep their order.
void WriteText(TCVLMemoryStream& stream, std::u16string_view value, int32_t limit) {
  const auto count = static_cast<int32_t>(std::min<size_t>(value.size(), static_cast<size_t>(limit)));
  stream.WriteString(value.substr(0, static_cast<size_t>(count)), count, false, 0);
}

}  // namespace

// Writes the whole event, measures it, and if it is too long shortens one text and writes
// everything again. The limits add up to 476 characters: 952 bytes in a 1024-byte Unicode record,
// but 476 of 512 in an ANSI record, which leaves 36 bytes for all the numbers and text lengths.
void TCVLLogManager::SaveEvent(const TCVLLogEvent& event) {
  // The texts in record order with their limits.
  const std::u16string* texts[] = {&event.Description, &event.ProductType, &event.UserName,
                                   &event.ProcessName, &event.SessionName, &event.SessionDescription,
                                   &event.Address};
  int32_t limits[] = {TCVLLogEvent::kDescriptionLimit, TCVLLogEvent::kProductTypeLimit,
                      TCVLLogEvent::kNameLimit,        TCVLLogEvent::kNameLimit,
                      TCVLLogEvent::kNameLimit,        TCVLLogEvent::kSessionDescriptionLimit,
                      TCVLLogEvent::kAddressLimit};
  // The order in which texts give way when the record overflows: the
  // description, then the others from the last one back.
  constexpr size_t kGiveWay[] = {0, 6, 5, 4, 3, 2, 1};
  for (;;) {
    TCVLMemoryStream& s = FWriteStream;
    // Each pass starts from an empty stream, or the fields would be added behind those of the pass
    // before.
    s.SetSize(0);
    s.WriteInteger(event.Category);
    s.WriteInteger(event.FunctionCode);
    s.WriteInteger(event.ErrorCode);
    WriteText(s, *texts[0], limits[0]);
    s.WriteLargeInt(event.DateTime);
    s.WriteCurrency(event.Version);
    s.WriteInteger(event.Build);
    WriteText(s, *texts[1], limits[1]);
    WriteText(s, *texts[2], limits[2]);
    WriteText(s, *texts[3], limits[3]);
    s.WriteInteger(event.ThreadID);
    s.WriteInteger(event.SessionID);
    WriteText(s, *texts[4], limits[4]);
    WriteText(s, *texts[5], limits[5]);
    WriteText(s, *texts[6], limits[6]);
    s.WriteBoolean(event.Encrypted);
    const int32_t excess = static_cast<int32_t>(s.GetSize()) - FRecordSize;
    if (excess <= 0) break;
    // Only with one-byte characters can an event outgrow its record (a
    // character may take several bytes): the texts give way, never the
    // record. Each pass cuts at least one character, and the fields without
    // text fit, so this ends.
    for (const size_t index : kGiveWay) {
      // Taken from the current limit, so a text already cut to nothing counts as 0 and the next
      // one in the order gives way.
      const auto written =
          static_cast<int32_t>(std::min<size_t>(texts[index]->size(), static_cast<size_t>(limits[index])));
      if (written == 0) continue;
      // Cuts as many characters as there are bytes too many. With 33 bytes over, a 300-character
      // description is limited to 267. With 40 over and a description of 25, the limit becomes 0,
      // and the next pass cuts the address if the record is still too long.
      limits[index] = std::max(written - excess, 0);
      break;
    }
  }
  // WriteEvent writes FRecordSize bytes from this stream's memory, so the stream must have the
  // full size however short the event is.
  FWriteStream.SetSize(FRecordSize);  // the padding after the fields is zeros
  FWriteStream.SetPosition(FRecordSize);
}

// Looks at the stored length first and reads the text only once it is known to end inside the
// record, so a damaged length cannot run into the records behind it in the buffer.
void TCVLLogManager::ReadText(std::u16string& value, int32_t limit, int32_t recordEnd) {
  const int32_t start = FReadStream.GetPosition32();
  const int32_t count = FReadStream.ReadInteger();
  // Unicode texts count characters of two bytes; ANSI texts count bytes,
  // which may be more than the characters saved.
  const int64_t bytes = FCharacterSet == 1 ? static_cast<int64_t>(count) * 2 : count;
  // In Unicode a user name with count 31 is refused, the limit being 30. In ANSI a count of 45 is
  // accepted as long as it fits the record, since it counts bytes.
  if (count < 0 || (FCharacterSet == 1 && count > limit) || FReadStream.GetPosition32() + bytes > recordEnd) {
    ReadError(u"A log record holds a text longer than its place");
  }
  // ReadString reads the length itself, so the position goes back to it.
  FReadStream.SetPosition32(start);
  FReadStream.ReadString(value, false, 0);
}

// Reads the fields in exactly the order SaveEvent writes them, straight into event; when a check
// raises, event is left partly overwritten.
bool TCVLLogManager::LoadEvent(TCVLLogEvent& event) {
  const int32_t start = FReadStream.GetPosition32();
  if (static_cast<int64_t>(FReadStream.GetSize()) - start < FRecordSize) return false;
  const int32_t end = start + FRecordSize;
  TCVLMemoryStream& s = FReadStream;
  event.Category = s.ReadInteger();
  event.FunctionCode = s.ReadInteger();
  event.ErrorCode = s.ReadInteger();
  ReadText(event.Description, TCVLLogEvent::kDescriptionLimit, end);
  event.DateTime = s.ReadLargeInt();
  event.Version = s.ReadCurrency();
  event.Build = s.ReadInteger();
  ReadText(event.ProductType, TCVLLogEvent::kProductTypeLimit, end);
  ReadText(event.UserName, TCVLLogEvent::kNameLimit, end);
  ReadText(event.ProcessName, TCVLLogEvent::kNameLimit, end);
  event.ThreadID = s.ReadInteger();
  event.SessionID = s.ReadInteger();
  ReadText(event.SessionName, TCVLLogEvent::kNameLimit, end);
  ReadText(event.SessionDescription, TCVLLogEvent::kSessionDescriptionLimit, end);
  ReadText(event.Address, TCVLLogEvent::kAddressLimit, end);
  event.Encrypted = s.ReadBoolean();
  // ReadText checks only the texts; this catches numbers behind them that ran over the end of the
  // record.
  if (s.GetPosition32() > end) ReadError(u"A log record holds more than its place");
  // Skips the padding, so the next call begins at a record boundary: fields that end at byte 200
  // of a 512-byte record are followed by a move to byte 512.
  s.SetPosition32(end);
  return true;
}

}  // namespace cvl
