/*
 * Keeps UTF-16 text in a vector whose size is the capacity, with the text in its first FLength
 * units. Both Append forms and the character Insert end in the one Insert that moves text; it
 * checks the position, makes room through EnsureCapacity and SetCapacity, and only then changes
 * the content. The new length is summed in 64 bits and checked against the 32-bit limit before it
 * is narrowed.
 */
#include "foundation/cvlstrbuilder.h"

#include <algorithm>
#include <limits>

#include "foundation/cvlerror.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlnumtext.h"

namespace cvl {

namespace {

constexpr int64_t kMaxLength = std::numeric_limits<int32_t>::max();

int32_t CheckedLength(int64_t value) {
  if (value > kMaxLength) throw EGeneralException(u"Text too long for the string builder");
  return static_cast<int32_t>(value);
}

}  // namespace

TCVLStringBuilder::TCVLStringBuilder(std::u16string_view Value) {
  Append(Value);
}

void TCVLStringBuilder::SetCapacity(int32_t Value) {
  // The block follows the current length, not Value: 32 units up to length 1055, then a
  // thirty-second of the length. At length 6400 the block is 200, so a request for 6401 gives
  // 6600.
  const int64_t block = std::max<int64_t>(32, FLength / 32);
  const int64_t rounded = Value <= 0 ? 0 : (Value + block - 1) / block * block;
  if (rounded <= 0) {
    FMemory = TCVLChars();
    FCapacity = 0;
    FLength = 0;
  } else if (rounded > FCapacity) {
    FCapacity = CheckedLength(rounded);
    FMemory.resize(static_cast<size_t>(FCapacity), u'\0');
  } else if (FShrinkAllowed && rounded < FCapacity) {
    // A new vector is built because resizing down would keep the old allocation.
    FMemory = TCVLChars(FMemory.begin(), FMemory.begin() + rounded);
    FCapacity = static_cast<int32_t>(rounded);
    FLength = std::min(FLength, Value);
  }
}

void TCVLStringBuilder::SetLength(int32_t Value) {
  Value = std::max(Value, 0);
  if (Value == FLength) return;
  SetCapacity(Value);
  FLength = Value;
}

void TCVLStringBuilder::CheckIndex(int32_t Index) const {
  if (Index < 0 || Index >= FLength)
    throw EGeneralException(FormatString(u"Index out of range (%s)", {IntToString(Index)}));
}

void TCVLStringBuilder::CheckPosition(int32_t Position) const {
  if (Position < 0 || Position > FLength)
    throw EGeneralException(FormatString(u"Index out of range (%s)", {IntToString(Position)}));
}

char16_t TCVLStringBuilder::GetChar(int32_t Index) const {
  CheckIndex(Index);
  return FMemory[static_cast<size_t>(Index)];
}

void TCVLStringBuilder::SetChar(int32_t Index, char16_t Value) {
  CheckIndex(Index);
  FMemory[static_cast<size_t>(Index)] = Value;
}

void TCVLStringBuilder::EnsureCapacity(int64_t NewLength) {
  if (NewLength > FCapacity) SetCapacity(CheckedLength(NewLength));
}

void TCVLStringBuilder::Append(std::u16string_view Value) {
  Insert(FLength, Value);
}

void TCVLStringBuilder::Append(char16_t Value) {
  Insert(FLength, Value);
}

void TCVLStringBuilder::Insert(int32_t Position, std::u16string_view Value) {
  CheckPosition(Position);
  if (Value.empty()) return;
  const int64_t count = static_cast<int64_t>(Value.size());
  const int32_t newLength = CheckedLength(FLength + count);
  EnsureCapacity(newLength);
  char16_t* const data = FMemory.data();
  // The tail moves first, from its end backward, because the ranges may overlap: inserting XY at 1
  // in abcd moves bcd to offset 3, then fills 1 and 2.
  std::copy_backward(data + Position, data + FLength, data + newLength);
  std::copy(Value.begin(), Value.end(), data + Position);
  FLength = newLength;
}

void TCVLStringBuilder::Insert(int32_t Position, char16_t Value) {
  Insert(Position, std::u16string_view(&Value, 1));
}

void TCVLStringBuilder::Remove(int32_t Position, int32_t Count) {
  CheckPosition(Position);
  if (Count <= 0) return;
  // Bounded by the rest of the text: at position 4 of 6 characters, a Count of 10 removes 2. The
  // capacity stays as it is.
  const int32_t removed = std::min(Count, FLength - Position);
  char16_t* const data = FMemory.data();
  std::copy(data + Position + removed, data + FLength, data + Position);
  FLength -= removed;
}

std::u16string TCVLStringBuilder::ToString() const {
  return std::u16string(FMemory.begin(), FMemory.begin() + FLength);
}

}  // namespace cvl
