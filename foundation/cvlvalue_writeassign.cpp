// TCVLValue: the variant writer, Clear and the value-to-value assignments,
// and the assignment of a number that a search compares.
#include <cmath>
#include <limits>

#include "foundation/cvlendian.h"
#include "foundation/cvlliteral.h"
#include "foundation/cvlmath.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlutf.h"
#include "foundation/cvlvalue.h"

namespace cvl {

namespace {

/// The code units of a UTF-16 text as bytes, two per unit, low byte first.
TCVLBytes UnicodeTextAsBytes(const std::u16string& text) {
  // The full size is set up front because the loop writes by index. The character A, unit 0x0041,
  // becomes the bytes 41 00; an empty text gives an empty array and the loop does not run.
  TCVLBytes bytes(text.size() * 2);
  for (size_t i = 0; i < text.size(); ++i) StoreLE(&bytes[2 * i], static_cast<uint16_t>(text[i]));
  return bytes;
}

// The stored bytes are copied one for one, with no character set conversion, so a character held
// in two bytes stays two bytes.
TCVLBytes AnsiTextAsBytes(const std::string& text) {
  return TCVLBytes(text.begin(), text.end());
}

}  // namespace

// ---- Variant ----------------------------------------------------------------------------------

void TCVLValue::SetAsVariant(const Variant& Value) {
  // An unassigned variant is treated like a null one: both make the value null and leave no datum
  // to convert.
  if (Value.IsUnassigned() || Value.IsNull()) {
    SetAsNull(true);
    return;
  }
  SetAsNull(false);
  // Used for the two text kinds below: it decides whether a text is kept as its bytes or handed to
  // SetAsString for parsing.
  const bool takesBytes = FDataType == kTypeBytes || IsBlobValue();
  if (VarIsByteArray(Value)) {
    const TCVLBytes& bytes = Value.Get<TCVLBytes>();
    // Stricter than SetAsBytes, which would also take an array for a Char, a number or a date.
    // Through a variant, only byte values and large objects accept one.
    if (FDataType != kTypeBytes && FDataType != kTypeBlob) ReportConversion(BinaryToSQLStr(bytes), false);
    SetAsBytes(bytes);
    return;
  }
  switch (Value.Kind()) {
    case TCVLVariantKind::vkShortInt:
      SetAsSmallInt(Value.Get<int8_t>());
      return;
    case TCVLVariantKind::vkByte:
      // A Byte reaches at most 255 and so fits the signed 16-bit writer.
      SetAsSmallInt(Value.Get<uint8_t>());
      return;
    case TCVLVariantKind::vkSmallInt:
      SetAsSmallInt(Value.Get<int16_t>());
      return;
    case TCVLVariantKind::vkWord:
      // The unsigned kinds go to the next wider signed writer, since a Word can hold 65535 and a
      // LongWord 4294967295. The choice also decides what a Date accepts: StoreInteger takes a
      // 32-bit host number for it, so a Word is accepted and a LongWord refused.
      SetAsInteger(Value.Get<uint16_t>());
      return;
    case TCVLVariantKind::vkInteger:
      SetAsInteger(Value.Get<int32_t>());
      return;
    case TCVLVariantKind::vkLongWord:
      SetAsLargeInt(Value.Get<uint32_t>());
      return;
    case TCVLVariantKind::vkInt64:
      SetAsLargeInt(Value.Get<int64_t>());
      return;
    case TCVLVariantKind::vkSingle:
    case TCVLVariantKind::vkDouble: {
      const double number = Value.Kind() == TCVLVariantKind::vkSingle
                                ? static_cast<double>(Value.Get<float>())
                                : Value.Get<double>();
      // A floating number given to a date or time is a native date-time.
      if (FDataType == kTypeDate || FDataType == kTypeTime || FDataType == kTypeTimeStamp) {
        // SetAsDouble has no case for dates, times and timestamps and would end in a conversion
        // report for them.
        SetAsDateTime(number);
      } else {
        SetAsDouble(number);
      }
      return;
    }
    case TCVLVariantKind::vkCurrency:
      SetAsCurrency(Value.Get<Currency>());
      return;
    case TCVLVariantKind::vkDateTime:
      SetAsDateTime(Value.Get<TCVLNativeDateTime>().Value);
      return;
    case TCVLVariantKind::vkBoolean:
      SetAsBoolean(Value.Get<bool>());
      return;
    case TCVLVariantKind::vkUnicodeString: {
      const std::u16string& text = Value.Get<std::u16string>();
      if (takesBytes) {
        // The code units are stored as they are. SetAsString would instead parse the text as a
        // binary literal for a byte value and refuse one that is not.
        SetAsBytes(UnicodeTextAsBytes(text));
      } else {
        SetAsString(text);
      }
      return;
    }
    case TCVLVariantKind::vkAnsiString: {
      const std::string& text = Value.Get<std::string>();
      if (takesBytes) {
        SetAsBytes(AnsiTextAsBytes(text));
      } else {
        // The text is read as UTF-8 and takes the UTF-16 path even for a text value, unlike
        // SetAsAnsiString, which hands the bytes to the ANSI setter.
        SetAsString(UTF8ToUTF16(text));
      }
      return;
    }
    default:
      break;
  }
  ReportConversion(std::u16string(), true);
}

// ---- Clear and assignment ---------------------------------------------------------------------------

void TCVLValue::Clear() {
  // Stores the empty or zero datum of the type through the plain setters. Unlike the SetAs writers
  // it makes no call to SetNull.
  switch (FDataType) {
    case kTypeChar:
      SetString(std::u16string());
      break;
    case kTypeBytes:
      SetBytes(TCVLBytes());
      break;
    case kTypeBlob:
      // A character large object is emptied through the text setter, the one Assign also uses for
      // it.
      if (IsClob()) {
        SetString(std::u16string());
      } else {
        SetBytes(TCVLBytes());
      }
      break;
    case kTypeBoolean:
      SetBoolean(false);
      break;
    case kTypeSmallInt:
      SetSmallInt(0);
      break;
    case kTypeInteger:
    case kTypeDate:
    case kTypeTime:
    case kTypeYearMonthInterval:
      SetInteger(0);
      break;
    case kTypeBigInt:
    case kTypeTimeStamp:
    case kTypeDayTimeInterval:
      SetLargeInt(0);
      break;
    case kTypeFloat:
      SetDouble(0.0);
      break;
    case kTypeDecimal:
      SetCurrency(Currency());
      break;
    default:
      break;
  }
}

// Value is filled even when the result is True. The caller must test the result first and drop the
// number for a null, as Assign does.
bool TCVLValue::GetNullAndInteger(int32_t& Value) const {
  const bool null = GetNull();
  Value = GetInteger();
  return null;
}

void TCVLValue::Assign(const TCVLValue& FromValue) {
  if (FDataType == kTypeInteger && FromValue.FDataType == kTypeInteger) {
    // The steps below with the source's integer read first: a read changes
    // nothing, and a value that shares the source's datum shares its null
    // flag too, which leaves ApplyNull nothing to change.
    int32_t number = 0;
    if (ApplyNull(FromValue.GetNullAndInteger(number)) || &FromValue == this) return;
    SetInteger(number);
    return;
  }
  // The null state is settled before any datum is read, and a True from ApplyNull ends the
  // assignment. The test for self-assignment follows, so the setters below do not run with the
  // value as its own source.
  if (ApplyNull(FromValue.GetNull()) || &FromValue == this) return;
  // From here a difference in type means conversion. Equal types use the plain setters with no
  // range check, since the source's datum already has the same form.
  if (FDataType != FromValue.GetDataType()) {
    AssignAndConvert(FromValue);
    return;
  }
  switch (FDataType) {
    case kTypeChar:
      SetString(FromValue.GetString());
      break;
    case kTypeBytes:
      SetBytes(FromValue.GetBytes());
      break;
    case kTypeBlob:
      if (IsClob()) {
        SetString(FromValue.GetString());
      } else {
        TCVLMemoryStream* source = FromValue.GetBlob();
        // Two references to one large object already share the content.
        if (source != GetBlob()) SetBlob(source, 0);
      }
      break;
    case kTypeBoolean:
      SetBoolean(FromValue.GetBoolean());
      break;
    case kTypeSmallInt:
      SetSmallInt(FromValue.GetSmallInt());
      break;
    case kTypeInteger:
    case kTypeDate:
    case kTypeTime:
      SetInteger(FromValue.GetInteger());
      break;
    case kTypeBigInt:
    case kTypeTimeStamp:
      SetLargeInt(FromValue.GetLargeInt());
      break;
    case kTypeFloat:
      SetDouble(FromValue.GetDouble());
      break;
    case kTypeDecimal:
      // Two Decimals can differ in scale, so the source is rounded to this value's: 1.2345 from a
      // scale of 4 becomes 1.23 at a scale of 2.
      SetCurrency(RoundCurr(FromValue.GetCurrency(), FScale));
      break;
    case kTypeYearMonthInterval:
      // Equal types can still differ in subtype, so the source's subtype travels with the number
      // for both kinds of interval.
      SetYearMonthInterval(FromValue.GetInteger(), FromValue.GetSubType());
      break;
    case kTypeDayTimeInterval:
      SetDayTimeInterval(FromValue.GetLargeInt(), FromValue.GetSubType());
      break;
    default:
      break;
  }
}

// Dispatches on the source's type and hands its datum to the writer for that type, which then
// converts to this value's type. The limits of those writers therefore apply here too, such as
// range checks and refused pairs of types. Assign calls it after the null state is settled, so the
// source is not null.
void TCVLValue::AssignAndConvert(const TCVLValue& FromValue) {
  switch (FromValue.GetDataType()) {
    case kTypeChar:
      if (FDataType == kTypeBytes) {
        // A byte value keeps the characters' stored bytes, as the variant
        // writer keeps a text's.
        SetAsBytes(FromValue.GetCharacterSet() == kCharacterSetANSI
                       ? AnsiTextAsBytes(FromValue.GetAnsiString())
                       : UnicodeTextAsBytes(FromValue.GetString()));
      } else if (IsBlobValue()) {
        // The characters are stored as text. SetAsString would parse them as a binary literal for
        // a large object that does not count as a text value.
        SetNull(false);
        SetString(FromValue.GetString());
      } else {
        SetAsString(FromValue.GetString());
      }
      break;
    case kTypeBytes:
      // A target of fixed width needs at least that many bytes: a three-byte source is refused for
      // an Integer.
      SetAsBytes(FromValue.GetBytes());
      break;
    case kTypeBlob:
      if (FDataType == kTypeChar) {
        SetAsString(FromValue.GetString());
      } else if (FDataType == kTypeBytes) {
        SetAsBytes(FromValue.GetBytes());
      } else if (FromValue.GetSubType() == kSubTypeCLOB) {
        // A character large object converts by its text, so one holding 123 gives an Integer the
        // number 123. A source of another subtype goes on to the last branch.
        SetAsString(FromValue.GetString());
      } else {
        SetNull(false);
        TCVLMemoryStream* target = GetAsBlob();  // a conversion error unless a large object
        TCVLMemoryStream* source = FromValue.GetBlob();
        if (source != target) SetBlob(source, 0);
      }
      break;
    case kTypeBoolean:
      SetAsBoolean(FromValue.GetBoolean());
      break;
    case kTypeSmallInt:
      SetAsSmallInt(FromValue.GetSmallInt());
      break;
    case kTypeInteger:
      // The writer chosen here fixes the host width that StoreInteger sees: a Date accepts an
      // Integer source but refuses a SmallInt or BigInt one.
      SetAsInteger(FromValue.GetInteger());
      break;
    case kTypeBigInt:
      SetAsLargeInt(FromValue.GetLargeInt());
      break;
    case kTypeFloat:
      SetAsDouble(FromValue.GetDouble());
      break;
    case kTypeDecimal:
      SetAsCurrency(FromValue.GetCurrency());
      break;
    case kTypeDate:
      // Dates, times and timestamps are stored as integers but go through their own writers, so
      // they are not converted as plain numbers.
      SetAsDate(FromValue.GetInteger());
      break;
    case kTypeTime:
      SetAsTime(FromValue.GetInteger());
      break;
    case kTypeTimeStamp:
      SetAsTimeStamp(FromValue.GetLargeInt());
      break;
    case kTypeYearMonthInterval:
      SetYearMonthInterval(FromValue.GetInteger(), FromValue.GetSubType());
      break;
    case kTypeDayTimeInterval:
      SetDayTimeInterval(FromValue.GetLargeInt(), FromValue.GetSubType());
      break;
    default:
      break;
  }
}

// ---- Search values ----

namespace {

// The bytes of an integer type, 0 for the other types.
int32_t IntegerBytes(int32_t Type) noexcept {
  return Type == kTypeSmallInt ? 2 : Type == kTypeInteger ? 4 : Type == kTypeBigInt ? 8 : 0;
}

// Goes by type, not by storage: dates, times, intervals and Booleans do not count as numbers here,
// even where an integer holds them.
bool IsNumberType(int32_t Type) noexcept {
  return Type == kTypeSmallInt || Type == kTypeInteger || Type == kTypeBigInt || Type == kTypeFloat ||
         Type == kTypeDecimal;
}

// Where a number lies against the values of Type: 1 above the largest, -1
// below the smallest, 0 within (and for a NaN).
int32_t RangeSide(const TCVLValue& Number, int32_t Type) {
  Extended value = 0;
  switch (Number.GetDataType()) {
    case kTypeFloat:
      value = Number.GetDouble();
      break;
    case kTypeDecimal:
      // The raw Currency is divided back by kScale, so that each source is compared in plain units
      // with its decimals kept.
      value = static_cast<Extended>(Number.GetCurrency().Raw()) / Currency::kScale;
      break;
    default:
      value = static_cast<Extended>(Number.GetAsLargeInt());
      break;
  }
  // A NaN is not replaced by a limit. AssignSearchNumber goes on to Assign, where the writer
  // refuses it for an integer or Decimal target.
  if (std::isnan(value)) return 0;
  Extended low = 0;
  Extended high = 0;
  switch (Type) {
    case kTypeSmallInt:
      low = std::numeric_limits<int16_t>::min();
      high = std::numeric_limits<int16_t>::max();
      break;
    case kTypeInteger:
      low = std::numeric_limits<int32_t>::min();
      high = std::numeric_limits<int32_t>::max();
      break;
    case kTypeBigInt:
      low = static_cast<Extended>(std::numeric_limits<int64_t>::min());
      high = static_cast<Extended>(std::numeric_limits<int64_t>::max());
      break;
    case kTypeDecimal:
      // These are the limits of the 64-bit raw number in plain units; the target's scale plays no
      // part in them.
      low = static_cast<Extended>(std::numeric_limits<int64_t>::min()) / Currency::kScale;
      high = static_cast<Extended>(std::numeric_limits<int64_t>::max()) / Currency::kScale;
      break;
    default:
      return 0;
  }
  // The number is compared before any truncation: 32767.5 already lies above a SmallInt and gives
  // 1, although its whole part would fit.
  return value > high ? 1 : value < low ? -1 : 0;
}

}  // namespace

// A null source is not a search number, while the target's null flag does not matter, since the
// target is about to be overwritten.
bool IsSearchNumber(const TCVLValue& Source, const TCVLValue& Target) noexcept {
  return IsNumberType(Source.GetDataType()) && IsNumberType(Target.GetDataType()) && !Source.GetNull();
}

// Stores Source in Target as closely as the target's type allows, and returns where Source lies
// against the stored number: 1 above, -1 below, 0 equal. A plain assignment, including that of a
// null, also returns 0.
int32_t AssignSearchNumber(TCVLValue& Target, const TCVLValue& Source) {
  const int32_t type = Target.GetDataType();
  // Not a search number, or an integer into an integer type at least as
  // wide (it always fits): assigned as it is.
  const int32_t sourceBytes = IntegerBytes(Source.GetDataType());
  // The test for more than 0 keeps Decimal and Float sources out of the shortcut, because their
  // width of 0 would pass the second comparison. A SmallInt into an Integer, 2 against 4 bytes, is
  // assigned directly; a BigInt into an Integer goes on to the range test.
  if (!IsSearchNumber(Source, Target) || (sourceBytes > 0 && sourceBytes <= IntegerBytes(type))) {
    Target.Assign(Source);
    return 0;
  }
  const int32_t outside = RangeSide(Source, type);
  if (outside != 0) {
    // The limit nearest to the source is stored in place of the range error that Assign would
    // raise: 70000 searched in a SmallInt stores 32767 and returns 1.
    const bool high = outside > 0;
    switch (type) {
      case kTypeSmallInt:
        Target.SetAsSmallInt(high ? std::numeric_limits<int16_t>::max()
                                  : std::numeric_limits<int16_t>::min());
        break;
      case kTypeInteger:
        Target.SetAsInteger(high ? std::numeric_limits<int32_t>::max() : std::numeric_limits<int32_t>::min());
        break;
      case kTypeBigInt:
        Target.SetAsLargeInt(high ? std::numeric_limits<int64_t>::max()
                                  : std::numeric_limits<int64_t>::min());
        break;
      // Only a Decimal target gets here, since RangeSide returns 0 for a Float.
      default:
        Target.SetAsCurrency(Currency::FromRaw(high ? std::numeric_limits<int64_t>::max()
                                                    : std::numeric_limits<int64_t>::min()));
        break;
    }
    return outside;
  }
  Target.Assign(Source);
  // The assignment may have dropped decimals, so the source is compared with what was stored: 2.5
  // into an Integer stores 2 and returns 1, and -2.5 stores -2 and returns -1.
  const int32_t comparison = Source.Compare(Target, 0, false, 0);
  return comparison > 0 ? 1 : comparison < 0 ? -1 : 0;
}

}  // namespace cvl
