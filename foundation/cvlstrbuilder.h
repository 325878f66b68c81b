// TCVLStringBuilder: the growable UTF-16 character buffer on which the
// engine's string routines, the SQL text builder and the execution plans
// build their text.
//
// Positions count from 0. The storage grows in blocks of at least 32 code
// units (about a thirty-second of the length for long texts) and shrinks only
// when ShrinkAllowed is set, or when the capacity is set to 0. A position
// outside the text raises EGeneralException
// "Index out of range (%s)". A builder does not lock; it
// belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cvlcommon.h"

namespace cvl {

/// The storage of a builder: its size is the capacity.
using TCVLChars = std::vector<char16_t>;

/// A growable character buffer with an explicit, observable capacity.
class TCVLStringBuilder : public TCVLBaseObject {
 public:
  /// A builder holding Value.
  explicit TCVLStringBuilder(std::u16string_view Value = {});

  /// Allocated code units.
  int32_t GetCapacity() const noexcept { return FCapacity; }
  /// Rounds Value up to the growth block, then grows, releases (for 0 or
  /// less) or, with ShrinkAllowed, shrinks the storage.
  void SetCapacity(int32_t Value);

  /// When True a smaller capacity request releases storage.
  bool GetShrinkAllowed() const noexcept { return FShrinkAllowed; }
  void SetShrinkAllowed(bool Value) noexcept { FShrinkAllowed = Value; }

  /// Characters in use.
  int32_t GetLength() const noexcept { return FLength; }
  /// Sets the capacity to Value, then the length (a negative Value counts as
  /// 0). Characters uncovered by growth hold zero.
  void SetLength(int32_t Value);

  /// The character at Index (0 <= Index < Length).
  char16_t GetChar(int32_t Index) const;
  void SetChar(int32_t Index, char16_t Value);

  void Append(std::u16string_view Value);
  void Append(char16_t Value);
  /// Opens a gap at Position (0 <= Position <= Length) and writes Value.
  void Insert(int32_t Position, std::u16string_view Value);
  void Insert(int32_t Position, char16_t Value);
  /// Removes Count characters from Position (0 <= Position <= Length) on, or
  /// all to the end when fewer remain; nothing for Count <= 0.
  void Remove(int32_t Position, int32_t Count);

  /// The first Length characters as a text.
  std::u16string ToString() const;

 private:
  // Grows the storage (never shrinks) so that NewLength characters fit.
  void EnsureCapacity(int64_t NewLength);
  void CheckIndex(int32_t Index) const;
  void CheckPosition(int32_t Position) const;

  TCVLChars FMemory;
  int32_t FCapacity = 0;
  bool FShrinkAllowed = false;
  int32_t FLength = 0;
};

}  // namespace cvl
