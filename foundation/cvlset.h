// TCVLSet<E>: the C++ form of a set type over an enumeration: bit n of the
// mask stands for the enumerator with value n (values 0 to 63).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <type_traits>

namespace cvl {

// A plain value of one 64-bit mask: copying a set copies its members, and two sets are equal when
// their masks are.
template <typename E>
class TCVLSet {
  static_assert(std::is_enum_v<E>);

 public:
  constexpr TCVLSet() noexcept = default;
  constexpr TCVLSet(std::initializer_list<E> items) noexcept {
    for (E e : items) FMask |= Bit(e);
  }
  // Takes the mask as it is, including bits that no enumerator stands for.
  static constexpr TCVLSet FromMask(uint64_t mask) noexcept {
    TCVLSet s;
    s.FMask = mask;
    return s;
  }

  constexpr bool Contains(E e) const noexcept { return (FMask & Bit(e)) != 0; }
  constexpr bool Empty() const noexcept { return FMask == 0; }
  constexpr uint64_t Mask() const noexcept { return FMask; }

  constexpr TCVLSet& Include(E e) noexcept {
    FMask |= Bit(e);
    return *this;
  }
  constexpr TCVLSet& Exclude(E e) noexcept {
    FMask &= ~Bit(e);
    return *this;
  }

  constexpr TCVLSet operator+(TCVLSet o) const noexcept { return FromMask(FMask | o.FMask); }
  // Members of o that are absent here have no effect: {1, 2, 3} minus {2, 5} is 14 & ~36 = 10,
  // which is {1, 3}.
  constexpr TCVLSet operator-(TCVLSet o) const noexcept { return FromMask(FMask & ~o.FMask); }
  constexpr TCVLSet operator*(TCVLSet o) const noexcept { return FromMask(FMask & o.FMask); }
  constexpr TCVLSet& operator+=(TCVLSet o) noexcept {
    FMask |= o.FMask;
    return *this;
  }
  constexpr TCVLSet& operator-=(TCVLSet o) noexcept {
    FMask &= ~o.FMask;
    return *this;
  }
  constexpr bool operator==(const TCVLSet&) const noexcept = default;

 private:
  static constexpr uint64_t Bit(E e) noexcept {
    const auto n = static_cast<uint64_t>(static_cast<std::underlying_type_t<E>>(e));
    // Shifting by 64 or more is undefined, so such values get no bit: Include and Exclude then
    // change nothing and Contains is false. A negative value turns into a huge unsigned one and
    // ends up here too.
    return n < 64 ? (uint64_t{1} << n) : 0;
  }
  uint64_t FMask = 0;
};

}  // namespace cvl
