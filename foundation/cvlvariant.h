// The dynamic variant value that typed values are read as and written from
// (TCVLValue::GetAsVariant and SetAsVariant, cvlvalue.h): one datum of one
// of a fixed set of kinds, the kind always known and every kind kept
// distinct (a 16-bit and a 32-bit integer are different kinds, UTF-16 text
// and 8-bit text are different kinds, a native date-time is not a double).
//
// Kinds: unassigned (a variant that was never given a value), the variant
// null, UTF-16 text, 8-bit text (UTF-8 bytes), a byte array, Boolean, signed
// and unsigned integers of 8, 16, 32 and 64 bits, single, double, Currency
// and the native date-time (days since 1899-12-30, cvlclock.h).
//
// A Variant is a plain value type: copyable, comparable for equality; one
// object is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "foundation/cvltype.h"

namespace cvl {

/// The kind of a variant, numbered in the order of Variant's alternatives.
enum class TCVLVariantKind : int32_t {
  vkUnassigned = 0,
  vkNull = 1,
  vkUnicodeString = 2,
  vkAnsiString = 3,
  vkBytes = 4,
  vkBoolean = 5,
  vkShortInt = 6,  ///< signed 8-bit
  vkByte = 7,      ///< unsigned 8-bit
  vkSmallInt = 8,
  vkWord = 9,
  vkInteger = 10,
  vkLongWord = 11,
  vkInt64 = 12,
  vkUInt64 = 13,
  vkSingle = 14,
  vkDouble = 15,
  vkCurrency = 16,
  vkDateTime = 17
};

/// The content of a variant that was never assigned.
struct TCVLVariantUnassigned {
  bool operator==(const TCVLVariantUnassigned&) const = default;
};

/// The content of the variant null.
struct TCVLVariantNull {
  bool operator==(const TCVLVariantNull&) const = default;
};

/// A native date-time held by a variant: a kind of its own beside double.
struct TCVLNativeDateTime {
  double Value = 0.0;
  bool operator==(const TCVLNativeDateTime&) const = default;
};

/// A dynamic value of one of the kinds of TCVLVariantKind.
class Variant {
 public:
  /// The alternatives, in the order of TCVLVariantKind. std::string is 8-bit
  /// text, TCVLBytes a byte array.
  using Data = std::variant<TCVLVariantUnassigned, TCVLVariantNull, std::u16string, std::string, TCVLBytes,
                            bool, int8_t, uint8_t, int16_t, uint16_t, int32_t, uint32_t, int64_t, uint64_t,
                            float, double, Currency, TCVLNativeDateTime>;

  /// True for exactly the types that Data holds.
  template <typename T>
  static constexpr bool IsAlternative = []<typename... Ts>(std::variant<Ts...>*) {
    return (std::is_same_v<T, Ts> || ...);
  }(static_cast<Data*>(nullptr));

  /// An unassigned variant.
  Variant() = default;
  /// A variant of the kind of value's own type; only the exact alternative
  /// types convert, so Variant(int16_t{5}) is a SmallInt and Variant(5) an
  /// Integer.
  template <typename T>
  requires IsAlternative<std::remove_cvref_t<T>> Variant(T&& value)
      : FData(std::forward<T>(value)) {}  // NOLINT: implicit by design
  /// UTF-16 text.
  Variant(const char16_t* text) : FData(std::u16string(text)) {}  // NOLINT: implicit by design

  /// The variant null.
  static Variant Null() { return Variant(TCVLVariantNull{}); }

  TCVLVariantKind Kind() const noexcept { return static_cast<TCVLVariantKind>(FData.index()); }
  bool IsUnassigned() const noexcept { return Kind() == TCVLVariantKind::vkUnassigned; }
  /// True for the variant null only (not for an unassigned variant).
  bool IsNull() const noexcept { return Kind() == TCVLVariantKind::vkNull; }

  /// True when the variant holds a T.
  template <typename T>
  bool Holds() const noexcept {
    return std::holds_alternative<T>(FData);
  }
  /// The held T; std::bad_variant_access when the variant holds another kind.
  template <typename T>
  const T& Get() const {
    return std::get<T>(FData);
  }
  const Data& GetData() const noexcept { return FData; }

  bool operator==(const Variant&) const = default;

 private:
  Data FData;
};

static_assert(std::variant_size_v<Variant::Data> == static_cast<size_t>(TCVLVariantKind::vkDateTime) + 1);
static_assert(std::is_same_v<
              std::variant_alternative_t<static_cast<size_t>(TCVLVariantKind::vkCurrency), Variant::Data>,
              Currency>);

/// Whether the variant holds an array (the byte array is the only array
/// kind).
bool VarIsByteArray(const Variant& V) noexcept;

}  // namespace cvl
