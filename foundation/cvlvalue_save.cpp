// TCVLValue: the saved form (a null flag, then the datum of the value's
// type) in a memory stream, and the value's memory use.
//
// The saved form carries no type: the reader types the value first and
// reads exactly what the writer wrote for that type. Counts read from the
// stream never reach past what the stream holds.
#include <algorithm>
#include <limits>

#include "foundation/cvlmath.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlvalue.h"

namespace cvl {

void TCVLValue::Save(TCVLMemoryStream& Stream) const {
  const bool isNull = GetNull();
  Stream.WriteBoolean(isNull);
  if (isNull) return;
  switch (FDataType) {
    case kTypeChar:
      // The stored form as it is; the stream converts it to its own set.
      if (FCharacterSet == kCharacterSetANSI)
        Stream.WriteAnsiString(GetAnsiString(), 0, false, FCodePage);
      else
        Stream.WriteString(GetString(), 0, false, FCodePage);
      break;
    case kTypeBytes:
      Stream.WriteBytes(GetBytes(), 0, false);
      break;
    case kTypeBlob: {
      TCVLMemoryStream* blob = GetBlob();
      const int32_t size = blob != nullptr ? static_cast<int32_t>(blob->GetSize()) : 0;
      Stream.WriteInteger(size);
      if (size > 0) blob->SaveToStream(Stream, 0);
      break;
    }
    case kTypeBoolean:
      Stream.WriteBoolean(GetBoolean());
      break;
    case kTypeSmallInt:
      Stream.WriteSmallInt(GetSmallInt());
      break;
    case kTypeInteger:
    case kTypeDate:
    case kTypeTime:
    case kTypeYearMonthInterval:
      Stream.WriteInteger(GetInteger());
      break;
    case kTypeBigInt:
    case kTypeTimeStamp:
    case kTypeDayTimeInterval:
      Stream.WriteLargeInt(GetLargeInt());
      break;
    case kTypeFloat:
      Stream.WriteDouble(GetDouble());
      break;
    case kTypeDecimal:
      Stream.WriteCurrency(GetCurrency());
      break;
    default:
      break;
  }
}

// A large object's count is taken only as far as the stream holds bytes; a
// count of 0 (or below) empties the value and reads nothing more.
void TCVLValue::Load(TCVLMemoryStream& Stream) {
  const bool isNull = Stream.ReadBoolean();
  SetAsNull(isNull);
  if (isNull) return;
  switch (FDataType) {
    case kTypeChar:
      if (FCharacterSet == kCharacterSetANSI) {
        std::string text;
        Stream.ReadAnsiString(text, false, FCodePage);
        SetAnsiString(text);
      } else {
        std::u16string text;
        Stream.ReadString(text, false, FCodePage);
        SetString(text);
      }
      break;
    case kTypeBytes: {
      TCVLBytes bytes;
      Stream.ReadBytes(bytes, false);
      SetBytes(bytes);
      break;
    }
    case kTypeBlob: {
      const int32_t count = std::clamp(Stream.ReadInteger(), 0, std::max(Stream.GetAvailable(), 0));
      if (count > 0)
        SetBlob(&Stream, count);
      else
        SetBlob(nullptr, 0);
      break;
    }
    case kTypeBoolean:
      SetBoolean(Stream.ReadBoolean());
      break;
    case kTypeSmallInt:
      SetSmallInt(Stream.ReadSmallInt());
      break;
    case kTypeInteger:
    case kTypeDate:
    case kTypeTime:
    case kTypeYearMonthInterval:
      SetInteger(Stream.ReadInteger());
      break;
    case kTypeBigInt:
    case kTypeTimeStamp:
    case kTypeDayTimeInterval:
      SetLargeInt(Stream.ReadLargeInt());
      break;
    case kTypeFloat:
      SetDouble(Stream.ReadDouble());
      break;
    case kTypeDecimal:
      SetCurrency(RoundCurr(Stream.ReadCurrency(), FScale));
      break;
    default:
      break;
  }
}

int32_t TCVLValue::GetMemorySize() const {
  return static_cast<int32_t>(sizeof(TCVLValue));
}

}  // namespace cvl
