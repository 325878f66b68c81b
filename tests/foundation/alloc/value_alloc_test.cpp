// The memory of typed values: a contained value of a scalar type, or with a
// short text, is one block of at most 128 bytes (the value object itself);
// a row of such values costs one block per column. This binary replaces the
// global allocation functions to count the blocks and bytes asked for while
// a counter is on, so it is kept apart from the other foundation tests.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <new>
#include <vector>

#include "foundation/cvltype.h"
#include "foundation/cvlvalue.h"

namespace {

// Shared tally of the allocation functions and TAllocationCount. Blocks counts requests, and Bytes
// adds up the sizes as asked for, before any rounding in Allocate.
struct TCounter {
  bool On = false;
  int64_t Blocks = 0;
  int64_t Bytes = 0;
};
// One counter per thread: what another thread allocates during a count does not disturb the
// result, and the increments need no lock.
thread_local TCounter gCounter;

// Common path of the operator new forms below. The request is counted before the memory is
// obtained, with its own size, so a request of 0 bytes counts as one block of 0 bytes.
void* Allocate(std::size_t Size, std::size_t Alignment = 0) {
  if (gCounter.On) {
    ++gCounter.Blocks;
    gCounter.Bytes += static_cast<int64_t>(Size);
  }
  // operator new must return a non-null pointer even for size 0, while malloc(0) may return null,
  // which would be taken for a failure below.
  const std::size_t size = Size == 0 ? 1 : Size;
  void* p = nullptr;
  // Alignment stays 0 for the forms without an alignment argument, and malloc already serves
  // alignments up to that of max_align_t.
  if (Alignment > alignof(std::max_align_t)) {
    // aligned_alloc wants a size that is a multiple of the alignment, so it is rounded up: 100
    // bytes at alignment 64 become (100 + 63) / 64 * 64 = 128.
    p = std::aligned_alloc(Alignment, (size + Alignment - 1) / Alignment * Alignment);
  } else {
    p = std::malloc(size);
  }
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t Size) {
  return Allocate(Size);
}
void* operator new[](std::size_t Size) {
  return Allocate(Size);
}
// The exception of Allocate must become a null pointer here, because leaving a noexcept function
// by an exception ends the program.
void* operator new(std::size_t Size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(Size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t Size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(Size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t Size, std::align_val_t Alignment) {
  return Allocate(Size, static_cast<std::size_t>(Alignment));
}
void* operator new[](std::size_t Size, std::align_val_t Alignment) {
  return Allocate(Size, static_cast<std::size_t>(Alignment));
}
// malloc and aligned_alloc memory are both released by free, so the delete forms share one body
// and can ignore size and alignment. They must stay replaced together with the new forms.
void operator delete(void* P) noexcept {
  std::free(P);
}
void operator delete[](void* P) noexcept {
  std::free(P);
}
void operator delete(void* P, std::size_t) noexcept {
  std::free(P);
}
void operator delete[](void* P, std::size_t) noexcept {
  std::free(P);
}
void operator delete(void* P, const std::nothrow_t&) noexcept {
  std::free(P);
}
void operator delete[](void* P, const std::nothrow_t&) noexcept {
  std::free(P);
}
void operator delete(void* P, std::align_val_t) noexcept {
  std::free(P);
}
void operator delete[](void* P, std::align_val_t) noexcept {
  std::free(P);
}
void operator delete(void* P, std::size_t, std::align_val_t) noexcept {
  std::free(P);
}
void operator delete[](void* P, std::size_t, std::align_val_t) noexcept {
  std::free(P);
}

namespace cvl {
namespace {

static_assert(sizeof(TCVLContainedValue) <= 128, "a contained value must stay within 128 bytes");

/// Counts the blocks and bytes allocated while it lives.
class TAllocationCount {
 public:
  // Starts from zero each time. There is one counter per thread, so counts must not be nested: an
  // inner one would reset the outer one and switch it off at its end.
  TAllocationCount() { gCounter = TCounter{true, 0, 0}; }
  ~TAllocationCount() { gCounter.On = false; }
  TAllocationCount(const TAllocationCount&) = delete;
  TAllocationCount& operator=(const TAllocationCount&) = delete;
  int64_t Blocks() const { return gCounter.Blocks; }
  int64_t Bytes() const { return gCounter.Bytes; }
};

struct TColumn {
  const char* Name;
  int32_t DataType, SubType, Length;
  void (*Fill)(TCVLValue&);  ///< writes a typical datum through the conversions
};

// Sets type, subtype and length before Fill writes the datum. A Length of 0 leaves the length
// untouched. The make_unique block is the only one the tests expect from this whole function.
std::unique_ptr<TCVLContainedValue> Filled(const TColumn& Column) {
  auto value = std::make_unique<TCVLContainedValue>(kCharacterSetUnicode);
  value->SetDataType(Column.DataType);
  value->SetSubType(Column.SubType);
  if (Column.Length != 0) value->SetLength(Column.Length);
  Column.Fill(*value);
  return value;
}

// The last test has the number of these rows written out as 10, and the rewrite test uses row 0 as
// its integer column.
const TColumn kRow[] = {
    {"Integer", kTypeInteger, 0, 0, [](TCVLValue& v) { v.SetAsInteger(42); }},
    {"BigInt", kTypeBigInt, 0, 0, [](TCVLValue& v) { v.SetAsLargeInt(1LL << 40); }},
    {"SmallInt", kTypeSmallInt, 0, 0, [](TCVLValue& v) { v.SetAsSmallInt(-3); }},
    {"Float", kTypeFloat, 0, 0, [](TCVLValue& v) { v.SetAsDouble(2.5); }},
    {"Decimal", kTypeDecimal, 0, 0, [](TCVLValue& v) { v.SetAsCurrency(Currency::FromRaw(123456)); }},
    {"Date", kTypeDate, 0, 0, [](TCVLValue& v) { v.SetAsDate(739000); }},
    {"TimeStamp", kTypeTimeStamp, 0, 0, [](TCVLValue& v) { v.SetAsTimeStamp(63850000000000LL); }},
    {"Boolean", kTypeBoolean, 0, 0, [](TCVLValue& v) { v.SetAsBoolean(true); }},
    {"VarChar(40)", kTypeChar, 0, 40, [](TCVLValue& v) { v.SetAsString(u"Smith"); }},
    {"Char(10)", kTypeChar, kSubTypeFixed, 10, [](TCVLValue& v) { v.SetAsString(u"Smith"); }},
};

TEST(ValueAllocationTest, AScalarValueIsOneBlockOfItsOwnSize) {
  for (const TColumn& column : kRow) {
    int64_t blocks = 0;
    int64_t bytes = 0;
    {
      TAllocationCount count;
      auto value = Filled(column);
      // Read while the value is alive and before the expectations run, so nothing they allocate
      // gets into the numbers.
      blocks = count.Blocks();
      bytes = count.Bytes();
    }
    EXPECT_EQ(blocks, 1) << column.Name;
    EXPECT_EQ(bytes, static_cast<int64_t>(sizeof(TCVLContainedValue))) << column.Name;
  }
}

TEST(ValueAllocationTest, ReadsAndRewritesOfAScalarAllocateNoBlockOfTheValue) {
  auto value = Filled(kRow[0]);
  // Starts after the value was built, so only the 100 rounds of writing and reading are measured.
  TAllocationCount count;
  for (int32_t i = 0; i < 100; ++i) {
    value->SetAsInteger(i);
    EXPECT_EQ(value->GetAsInteger(), i);
    EXPECT_EQ(value->GetAsLargeInt(), i);
  }
  EXPECT_EQ(count.Blocks(), 0);
}

TEST(ValueAllocationTest, ARowOfTenColumnsIsTenBlocks) {
  std::vector<std::unique_ptr<TCVLContainedValue>> row;
  // Reserved before counting starts; otherwise the vector's own buffer would add to the ten
  // blocks.
  row.reserve(std::size(kRow));
  TAllocationCount count;
  for (const TColumn& column : kRow) row.push_back(Filled(column));
  EXPECT_EQ(count.Blocks(), 10);
  EXPECT_EQ(count.Bytes(), 10 * static_cast<int64_t>(sizeof(TCVLContainedValue)));
}

}  // namespace
}  // namespace cvl
