// The local cursor's binary stream: its rows written to a stream in blocks
// and read back into a cursor of another table, matching columns by name.
//
// Layout (numbers little-endian): an optional Integer total (the bytes after
// it), then blocks, each an Integer length and that many bytes: the
// signature digest (16 bytes) and the format version (Currency 2.31), then
// the column count and names (the row ID column never), then whole rows of
// saved values. A block is written whenever the buffer passes 64 KB after a
// row, and once more after the last row (empty when there was no row).
//
// The reader trusts nothing it reads: a block length is checked against the
// bytes left to load before its memory is taken, a name or value against
// the bytes left in its block before it is read.
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "config/cvlcolumns.h"
#include "cursors/cvllocalcursor.h"
#include "foundation/cvldigest.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlvalue.h"
#include "local/cvllocalsession.h"
#include "storage/cvlcursorcols.h"
#include "tables/cvlvtablemgr.h"

namespace cvl {

namespace {

constexpr int32_t kLoadFromStreamFunction = 240;
constexpr int32_t kSaveToStreamFunction = 241;
constexpr int32_t kStreamBlockSize = 65536;
/// Version 2.31 as Currency.
constexpr int64_t kStreamVersionRaw = 23100;
constexpr int32_t kDigestSize = 16;
constexpr int32_t kVersionSize = 8;

constexpr char16_t kNotWritten[] = u"The stream data could not be written";
constexpr char16_t kTruncated[] = u"The stream data is truncated or invalid";
constexpr char16_t kBadSignature[] = u"The stream signature is invalid";
constexpr char16_t kBadColumnCount[] = u"The stream column count is invalid";

TCVLEngineManagerSettings& SessionSettings(TCVLSessionManager& Session) {
  auto* local = dynamic_cast<TCVLLocalSessionManager*>(&Session);
  if (local == nullptr) throw ECVLException(1003, u"The session has no engine settings");
  return local->GetSettings();
}

/// The bytes a counted item (an Integer count of Width-byte units) takes at
/// the block's position; -1 when the count is negative or the block holds
/// fewer bytes. The position is kept.
int64_t CountedExtent(TCVLMemoryStream& Block, int32_t Width) {
  const int32_t start = Block.GetPosition32();
  if (Block.GetAvailable() < 4) return -1;
  const int32_t count = Block.ReadInteger();
  Block.SetPosition32(start);
  if (count < 0) return -1;
  const int64_t bytes = 4 + static_cast<int64_t>(count) * Width;
  return bytes <= Block.GetAvailable() ? bytes : -1;
}

/// Whether the block holds the whole saved form of a value of Value's type
/// at its position (the form of TCVLValue::Save: a null flag, then the
/// datum).
bool SavedValueFits(const TCVLValue& Value, TCVLMemoryStream& Block) {
  const int32_t available = Block.GetAvailable();
  if (available < 1) return false;
  const int32_t start = Block.GetPosition32();
  if (Block.ReadByte() != 0) {
    Block.SetPosition32(start);
    return true;
  }
  int64_t datum = 0;
  switch (Value.GetDataType()) {
    case kTypeChar:
      datum = CountedExtent(Block, Block.GetCharacterSet() == 1 ? 2 : 1);
      break;
    case kTypeBytes:
    case kTypeBlob:
      datum = CountedExtent(Block, 1);
      break;
    case kTypeBoolean:
      datum = 1;
      break;
    case kTypeSmallInt:
      datum = 2;
      break;
    case kTypeInteger:
    case kTypeDate:
    case kTypeTime:
    case kTypeYearMonthInterval:
      datum = 4;
      break;
    case kTypeBigInt:
    case kTypeTimeStamp:
    case kTypeDayTimeInterval:
    case kTypeFloat:
    case kTypeDecimal:
      datum = 8;
      break;
    default:
      break;
  }
  const bool fits = datum >= 0 && datum <= Block.GetAvailable();
  Block.SetPosition32(start);
  return fits;
}

/// The blocks of one load, read one at a time into Buffer.
class TStreamBlockReader {
 public:
  TStreamBlockReader(const TCVLLocalCursor& Cursor, TCVLStream& Source, int32_t BytesToLoad,
                     TCVLMemoryStream& Buffer)
      : FCursor(Cursor), FSource(Source), FBuffer(Buffer) {
    const int64_t left = Source.GetSize() - Source.GetPosition();
    FBytesToLoad = BytesToLoad == 0 ? left : BytesToLoad;
    if (FBytesToLoad < 0 || FBytesToLoad > left) Cursor.StreamError(kTruncated);
  }

  /// The next block into the buffer (position 0); its length, or 0 when
  /// nothing is left or, without RaiseOnShortRead, no whole length is.
  int32_t Next(bool RaiseOnShortRead) {
    if (FBytesRead >= FBytesToLoad) return 0;
    int32_t length = 0;
    if (FBytesToLoad - FBytesRead < 4 || FSource.ReadInteger(length) != 4) {
      if (RaiseOnShortRead) FCursor.StreamError(kTruncated);
      return 0;
    }
    FBytesRead += 4;
    // A block never reaches past the bytes to load.
    if (length < 0 || length > FBytesToLoad - FBytesRead) FCursor.StreamError(kTruncated);
    FBuffer.SetSize(length);
    FBuffer.SetPosition32(0);
    if (length > 0 && FSource.Read(FBuffer.GetMemory(), length) != length) FCursor.StreamError(kTruncated);
    FBytesRead += length;
    return length;
  }

 private:
  const TCVLLocalCursor& FCursor;
  TCVLStream& FSource;
  TCVLMemoryStream& FBuffer;
  int64_t FBytesToLoad = 0;
  int64_t FBytesRead = 0;
};

}  // namespace

void TCVLLocalCursor::StreamError(const std::u16string& Message) const {
  throw ECVLException(1003, FormatString(u"An error occurred in the cursor stream (%s)", {Message}));
}

void TCVLLocalCursor::SaveToStream(TCVLStream& DestinationStream, bool WriteSize) {
  Run(kSaveToStreamFunction, [&] {
    TCVLMemoryStream buffer(GetCharacterSet());
    buffer.SetCapacity(kStreamBlockSize);
    int64_t total = 0;
    const int64_t sizePosition = DestinationStream.GetPosition();
    if (WriteSize && DestinationStream.WriteInteger(0) != 4) StreamError(kNotWritten);
    const auto flush = [&] {
      const int32_t length = static_cast<int32_t>(buffer.GetSize());
      if (DestinationStream.WriteInteger(length) != 4) StreamError(kNotWritten);
      if (length > 0 && DestinationStream.Write(buffer.GetMemory(), length) != length)
        StreamError(kNotWritten);
      buffer.SetSize(0);
      total += static_cast<int64_t>(length) + 4;
    };

    SessionSettings(Session()).GetSignatureDigest().Save(buffer);
    buffer.WriteCurrency(Currency::FromRaw(kStreamVersionRaw));
    flush();

    const TCVLColumns& columns = GetColumns();
    const int32_t count = columns.GetCount() - 1;
    buffer.WriteInteger(count);
    for (int32_t i = 1; i <= count; ++i) buffer.WriteString(columns.GetColumn(i)->GetName(), 0, false, 0);
    flush();

    std::unique_ptr<TCVLCursorRow> row = CreateRow(true);
    First();
    while (!GetEOF()) {
      GetCurrentRow(*row, false);
      if (row->GetNumber() == 0) break;
      for (int32_t i = 1; i <= count; ++i) row->GetValues().GetItem(i)->Save(buffer);
      Next();
      if (buffer.GetSize() > kStreamBlockSize) flush();
    }
    flush();

    if (WriteSize) {
      // The total is an Integer: a stream beyond it cannot be described.
      if (total > std::numeric_limits<int32_t>::max()) StreamError(kNotWritten);
      const int64_t endPosition = DestinationStream.GetPosition();
      TCVLScopeExit backToEnd([&] { DestinationStream.SetPosition(endPosition); });
      DestinationStream.SetPosition(sizePosition);
      if (DestinationStream.WriteInteger(static_cast<int32_t>(total)) != 4) StreamError(kNotWritten);
    }
  });
  ValidateFilteredPosition(0);
}

void TCVLLocalCursor::LoadFromStream(TCVLStream& SourceStream, int32_t BytesToLoad) {
  Run(kLoadFromStreamFunction, [&] {
    TCVLMemoryStream buffer(GetCharacterSet());
    TStreamBlockReader blocks(*this, SourceStream, BytesToLoad, buffer);
    CheckUpdateable();
    BeginUpdate();
    TCVLScopeExit abortOnFailure([&] { AbortUpdate(); });

    // The signature and version.
    if (blocks.Next(true) < kDigestSize + kVersionSize) StreamError(kTruncated);
    TCVLDigest digest;
    digest.Load(buffer);
    if (!SessionSettings(Session()).ValidateSignature(digest)) StreamError(kBadSignature);
    buffer.ReadCurrency();  // the version: every version so far reads alike

    // The columns, by name.
    blocks.Next(true);
    if (buffer.GetAvailable() < 4) StreamError(kTruncated);
    const int32_t count = buffer.ReadInteger();
    if (count <= 0) StreamError(kBadColumnCount);
    // Each name takes at least its count.
    if (count > buffer.GetAvailable() / 4) StreamError(kTruncated);
    TCVLColumns& columns = GetColumns();
    std::vector<int32_t> targets;
    targets.reserve(static_cast<size_t>(count));
    const int32_t width = GetCharacterSet() == 1 ? 2 : 1;
    for (int32_t i = 0; i < count; ++i) {
      if (CountedExtent(buffer, width) < 0) StreamError(kTruncated);
      std::u16string name;
      buffer.ReadString(name, false, 0);
      TCVLColumn* column = columns.FindByName(name, true);
      int32_t index = 0;
      while (index < columns.GetCount() && columns.GetColumn(index) != column) ++index;
      // The row ID is never written; a stream naming it is not one of ours.
      if (index == 0 || index >= columns.GetCount()) StreamError(kTruncated);
      targets.push_back(index);
    }

    // The rows: whole rows in each block.
    std::unique_ptr<TCVLCursorRow> row = CreateRow(true);
    while (blocks.Next(false) > 0) {
      while (buffer.GetAvailable() > 0) {
        row->Initialize();
        TCVLCursorRowValues& values = row->GetValues();
        for (const int32_t index : targets) {
          TCVLValue& value = *values.GetItem(index);
          if (!SavedValueFits(value, buffer)) StreamError(kTruncated);
          value.Load(buffer);
        }
        values.SetModified(true);
        Insert(*row);
      }
    }
    RepositionActiveRow();
    EndUpdate();
    abortOnFailure.Release();
  });
  ValidateFilteredPosition(0);
}

}  // namespace cvl
