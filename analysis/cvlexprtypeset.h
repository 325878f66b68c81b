// Sets of data type codes or subtypes (0 to 255), with which the validater
// states what an operand, an argument or a whole expression may be: a token
// passes a pair of sets when its data type is in the first and its subtype
// in the second. The error messages list the members of the sets that
// failed, so the sets are also what the user reads.
//
// A value type without state beyond its bits; usable in constant
// expressions and from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>

namespace cvl {

/// A set of integers from 0 to 255; other values are never members.
class TCVLTypeSet {
 public:
  constexpr TCVLTypeSet() noexcept = default;
  constexpr TCVLTypeSet(std::initializer_list<int32_t> Items) noexcept {
    for (int32_t item : Items) Include(item);
  }
  /// The members From to To, both included.
  static constexpr TCVLTypeSet Range(int32_t From, int32_t To) noexcept {
    TCVLTypeSet s;
    for (int32_t i = From; i <= To; ++i) s.Include(i);
    return s;
  }

  constexpr bool Contains(int32_t Value) const noexcept {
    return Value >= 0 && Value < kSize && (FBits[Index(Value)] & Bit(Value)) != 0;
  }
  constexpr TCVLTypeSet& Include(int32_t Value) noexcept {
    if (Value >= 0 && Value < kSize) FBits[Index(Value)] |= Bit(Value);
    return *this;
  }
  constexpr TCVLTypeSet operator+(const TCVLTypeSet& Other) const noexcept {
    TCVLTypeSet s;
    for (size_t i = 0; i < FBits.size(); ++i) s.FBits[i] = FBits[i] | Other.FBits[i];
    return s;
  }
  constexpr bool operator==(const TCVLTypeSet&) const noexcept = default;

  /// One past the largest member a set can hold.
  static constexpr int32_t kSize = 256;

 private:
  static constexpr size_t Index(int32_t Value) noexcept { return static_cast<size_t>(Value) / 64; }
  static constexpr uint64_t Bit(int32_t Value) noexcept {
    return uint64_t{1} << (static_cast<uint32_t>(Value) % 64);
  }
  std::array<uint64_t, 4> FBits{};
};

}  // namespace cvl
