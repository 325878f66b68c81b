// TCVLValue: the flat field-buffer form of the dataset layer, in the
// engine's own layout or in the framework layout (a Boolean in two bytes, a
// Timestamp as a double, a Decimal as a binary-coded decimal record).
//
// Both directions are bounded by the buffer's size: a datum that does not
// fit is refused with a truncation report before a byte is written, and a
// count or a text read from a buffer ends where the buffer ends.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/cvlbcd.h"
#include "foundation/cvlendian.h"
#include "foundation/cvlmath.h"
#include "foundation/cvlvalue.h"

namespace cvl {

namespace {

constexpr int32_t kBcdPrecision = 32;
constexpr int32_t kMaxWordCount = 0xFFFF;

// A double's milliseconds cut toward zero; False for a NaN, an infinity or a
// number beyond 64 bits.
bool TruncateToLargeInt(double Value, int64_t& Result) noexcept {
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (!std::isfinite(Value)) return false;
  const double whole = std::trunc(Value);
  if (whole >= kLimit || whole < -kLimit) return false;
  Result = static_cast<int64_t>(whole);
  return true;
}

}  // namespace

bool TCVLValue::SaveRaw(void* Buffer, int32_t BufferSize, bool FrameworkFormat) const {
  if (GetNull() || Buffer == nullptr) return false;
  auto* out = static_cast<uint8_t*>(Buffer);
  const int32_t room = std::max(BufferSize, 0);
  // Refuses a datum of Count bytes that the buffer cannot hold.
  const auto fits = [&](int64_t Count) {
    if (Count > room) ReportTruncation(ReportText(), true);
  };
  switch (FDataType) {
    case kTypeChar: {
      int32_t count = 0;
      if (FCharacterSet == kCharacterSetANSI) {
        const uint8_t* text = GetRawAnsiString(count);
        fits(static_cast<int64_t>(count) + 1);
        if (count > 0) std::memcpy(out, text, static_cast<size_t>(count));
        out[count] = 0;
      } else if (FCharacterSet == kCharacterSetUnicode) {
        const char16_t* text = GetRawUnicodeString(count);
        fits(2 * (static_cast<int64_t>(count) + 1));
        for (int32_t i = 0; i < count; ++i) StoreLE(out + 2 * i, static_cast<uint16_t>(text[i]));
        StoreLE<uint16_t>(out + 2 * count, 0);
      }
      return true;
    }
    case kTypeBytes: {
      int32_t count = 0;
      const uint8_t* bytes = GetRawBytes(count);
      if (count == 0) return true;
      if (FSubType == kSubTypeNone) {
        if (count > kMaxWordCount) ReportTruncation(ReportText(), true);
        fits(2 + static_cast<int64_t>(count));
        StoreLE(out, static_cast<uint16_t>(count));
        out += 2;
      } else {
        fits(count);
      }
      std::memcpy(out, bytes, static_cast<size_t>(count));
      return true;
    }
    case kTypeBoolean:
      if (FrameworkFormat) {
        fits(2);
        StoreLE<uint16_t>(out, GetBoolean() ? 0xFFFF : 0);
      } else {
        fits(1);
        out[0] = GetBoolean() ? 1 : 0;
      }
      return true;
    case kTypeSmallInt:
      fits(2);
      StoreLE(out, GetSmallInt());
      return true;
    case kTypeInteger:
    case kTypeDate:
    case kTypeTime:
    case kTypeYearMonthInterval:
      fits(4);
      StoreLE(out, GetInteger());
      return true;
    case kTypeBigInt:
    case kTypeDayTimeInterval:
      fits(8);
      StoreLE(out, GetLargeInt());
      return true;
    case kTypeTimeStamp:
      fits(8);
      if (FrameworkFormat)
        StoreLE(out, static_cast<double>(GetLargeInt()));
      else
        StoreLE(out, GetLargeInt());
      return true;
    case kTypeFloat:
      fits(8);
      StoreLE(out, GetDouble());
      return true;
    case kTypeDecimal:
      if (FrameworkFormat) {
        TCVLBcd bcd;
        fits(kBcdRecordSize);
        if (!CurrencyToBcd(GetCurrency(), kBcdPrecision, FScale, bcd)) ReportConversion(ReportText(), true);
        StoreBcd(bcd, out);
      } else {
        fits(8);
        StoreLE(out, GetCurrency().Raw());
      }
      return true;
    default:  // large objects and unknown types copy nothing
      return true;
  }
}

void TCVLValue::LoadRaw(const void* Buffer, int32_t BufferSize, bool FrameworkFormat) {
  if (Buffer == nullptr) {
    SetAsNull(true);
    return;
  }
  SetAsNull(false);
  const auto* in = static_cast<const uint8_t*>(Buffer);
  const int32_t size = std::max(BufferSize, 0);
  // Refuses a datum of Count bytes that the buffer does not hold.
  const auto holds = [&](int32_t Count) {
    if (Count > size) ReportConversion(std::u16string(), true);
  };
  switch (FDataType) {
    case kTypeChar:
      if (FCharacterSet == kCharacterSetANSI) {
        const auto* text = reinterpret_cast<const char*>(in);
        const void* end = std::memchr(text, 0, static_cast<size_t>(size));
        SetAnsiString(std::string(text, end != nullptr ? static_cast<const char*>(end) : text + size));
      } else if (FCharacterSet == kCharacterSetUnicode) {
        std::u16string text;
        for (int32_t i = 0; i + 1 < size; i += 2) {
          const auto unit = static_cast<char16_t>(LoadLE<uint16_t>(in + i));
          if (unit == 0) break;
          text.push_back(unit);
        }
        SetUnicodeString(text);
      }
      return;
    case kTypeBytes:
      if (FSubType != kSubTypeNone) {
        SetBytes(TCVLBytes(in, in + std::clamp(GetLength(), 0, size)));
      } else if (size >= 2) {
        SetBytes(TCVLBytes(in + 2, in + 2 + std::min<int32_t>(LoadLE<uint16_t>(in), size - 2)));
      } else {
        SetBytes(TCVLBytes());
      }
      return;
    case kTypeBoolean:
      holds(FrameworkFormat ? 2 : 1);
      SetBoolean(FrameworkFormat ? LoadLE<uint16_t>(in) != 0 : in[0] != 0);
      return;
    case kTypeSmallInt:
      holds(2);
      SetSmallInt(LoadLE<int16_t>(in));
      return;
    case kTypeInteger:
    case kTypeDate:
    case kTypeTime:
    case kTypeYearMonthInterval:
      holds(4);
      SetInteger(LoadLE<int32_t>(in));
      return;
    case kTypeBigInt:
    case kTypeDayTimeInterval:
      holds(8);
      SetLargeInt(LoadLE<int64_t>(in));
      return;
    case kTypeTimeStamp: {
      holds(8);
      int64_t value = LoadLE<int64_t>(in);
      if (FrameworkFormat && !TruncateToLargeInt(LoadLE<double>(in), value))
        ReportConversion(std::u16string(), true);
      SetLargeInt(value);
      return;
    }
    case kTypeFloat:
      holds(8);
      SetDouble(LoadLE<double>(in));
      return;
    case kTypeDecimal: {
      Currency value;
      if (FrameworkFormat) {
        holds(kBcdRecordSize);
        if (!BcdToCurrency(LoadBcd(in), value)) ReportConversion(std::u16string(), true);
      } else {
        holds(8);
        value = Currency::FromRaw(LoadLE<int64_t>(in));
      }
      SetCurrency(RoundCurr(value, FScale));
      return;
    }
    default:  // large objects and unknown types: non-null, content kept
      return;
  }
}

}  // namespace cvl
