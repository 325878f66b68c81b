// The framework's variant: the value of a field, a parameter or a key.
//
// A TVariant holds one of: null, Boolean, 32-bit and 64-bit integers,
// double, currency (Currency: a 64-bit integer counting ten-thousandths),
// UTF-16 text, a date-time (TDateTime: days since 1899-12-30, the time of day
// as the fraction), bytes, or an array of variants (the key values of a
// Locate or Lookup over several fields). The kind is always known.
//
// The As… readers convert between kinds: numbers into one another (a double
// rounds to the nearest integer, ties to even), text both ways (Booleans as
// "True"/"False", numbers in the foundation's number texts, date-times as
// "yyyy-mm-dd", "hh:nn:ss[.zzz]" or both joined by a blank), bytes as UTF-8
// text, date-times as their day numbers. Null reads as false, 0, empty text,
// day 0 or no bytes. Anything else, and any array read as a single value,
// raises EConvertError. A plain value type; one object per thread at a time.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <variant>
#include <vector>

#include "foundation/cvltype.h"

namespace cvl::db {

/// Bytes of a BLOB, a bookmark or a byte field.
using TBytes = std::vector<uint8_t>;

/// A date-time: whole days since 1899-12-30, the time of day as the fraction
/// (6:00 is 0.25). A kind of its own beside double.
struct TDateTime {
  double Value = 0.0;
  bool operator==(const TDateTime&) const = default;
};

/// The kind of a variant, numbered in the order of TVariant's alternatives.
enum class TVarType : int32_t {
  varNull = 0,
  varBoolean = 1,
  varInteger = 2,
  varInt64 = 3,
  varDouble = 4,
  varCurrency = 5,
  varString = 6,
  varDate = 7,
  varBytes = 8,
  varArray = 9
};

class TVariant {
 public:
  /// Null.
  TVariant() = default;
  TVariant(bool value) : FData(value) {}                                    // NOLINT: implicit by design
  TVariant(int32_t value) : FData(value) {}                                 // NOLINT
  TVariant(int64_t value) : FData(value) {}                                 // NOLINT
  TVariant(double value) : FData(value) {}                                  // NOLINT
  TVariant(Currency value) : FData(value) {}                                // NOLINT
  TVariant(std::u16string value) : FData(std::move(value)) {}               // NOLINT
  TVariant(const char16_t* value) : FData(std::u16string(value)) {}         // NOLINT
  TVariant(TDateTime value) : FData(value) {}                               // NOLINT
  TVariant(TBytes value) : FData(std::move(value)) {}                       // NOLINT
  TVariant(std::vector<TVariant> elements) : FData(std::move(elements)) {}  // NOLINT

  static TVariant Null() { return TVariant(); }

  TVarType Type() const noexcept { return static_cast<TVarType>(FData.index()); }
  bool IsNull() const noexcept { return Type() == TVarType::varNull; }
  bool IsArray() const noexcept { return Type() == TVarType::varArray; }
  /// The elements of an array; EConvertError for any other kind.
  const std::vector<TVariant>& Elements() const;

  bool AsBoolean() const;
  int32_t AsInteger() const;
  int64_t AsInt64() const;
  double AsDouble() const;
  Currency AsCurrency() const;
  std::u16string AsString() const&;
  /// A text given up by a variant that goes (no copy of it is made).
  std::u16string AsString() &&;
  TDateTime AsDateTime() const;
  TBytes AsBytes() const;

  /// Same kind and same value (an array element by element).
  bool operator==(const TVariant&) const = default;

 private:
  std::variant<std::monostate, bool, int32_t, int64_t, double, Currency, std::u16string, TDateTime, TBytes,
               std::vector<TVariant>>
      FData;
};

/// An array variant of the given values.
TVariant VarArrayOf(std::initializer_list<TVariant> values);

/// The name of a kind, as conversion errors show it ("Integer", "String" …).
std::u16string VarTypeName(TVarType type);

/// The date-time of a calendar date and a time of day. Out-of-range parts
/// raise EConvertError.
TDateTime EncodeDateTime(int32_t year, int32_t month, int32_t day, int32_t hour = 0, int32_t minute = 0,
                         int32_t second = 0, int32_t millisecond = 0);
/// The calendar date and time of day of value.
void DecodeDateTime(TDateTime value, int32_t& year, int32_t& month, int32_t& day, int32_t& hour,
                    int32_t& minute, int32_t& second, int32_t& millisecond);

/// "yyyy-mm-dd".
std::u16string DateToString(TDateTime value);
/// The short date text "m/d/yyyy" (no leading zeros in month and day), the
/// form that StringToDateTime also reads; no locale is consulted.
std::u16string ShortDateText(TDateTime value);
/// "hh:nn:ss", with ".zzz" when the milliseconds are not 0.
std::u16string TimeToString(TDateTime value);
/// The date, and the time after a blank when it is not midnight.
std::u16string DateTimeToString(TDateTime value);
/// Reads "yyyy-mm-dd" or "m/d/yyyy", optionally followed by a blank and a
/// time, or a time "hh:nn[:ss[.zzz]]" alone (day 0); EConvertError when the
/// text is none of these.
TDateTime StringToDateTime(std::u16string_view text);

}  // namespace cvl::db
