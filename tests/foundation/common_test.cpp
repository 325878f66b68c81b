/*
 * Checks small foundation helpers: freeing an object through its owning pointer, handles,
 * little-endian storage and random numbers. In the freeing test the dying object looks back at the
 * pointer that owned it, so the order of clearing and destroying becomes visible.
 */
#include <gtest/gtest.h>

#include <memory>

#include "foundation/cvlcommon.h"
#include "foundation/cvlendian.h"

namespace cvl {
namespace {

// Records what the variable through which it is freed holds while it dies.
class Observer : public TCVLBaseObject {
 public:
  // Neither pointer is owned: both refer to variables of the test, which must still exist when the
  // destructor runs.
  explicit Observer(std::unique_ptr<Observer>* holder, bool* sawNil) : FHolder(holder), FSawNil(sawNil) {}
  ~Observer() override { *FSawNil = (*FHolder == nullptr); }

 private:
  std::unique_ptr<Observer>* FHolder;
  bool* FSawNil;
};

TEST(FreeAndNilTest, VariableIsClearedBeforeTheDestructorRuns) {
  for (auto free : {&FreeAndNil<Observer>, &FreeAndNilObject<Observer>}) {
    std::unique_ptr<Observer> holder;
    bool sawNil = false;
    holder = std::make_unique<Observer>(&holder, &sawNil);
    free(holder);
    EXPECT_TRUE(sawNil);
    EXPECT_EQ(holder, nullptr);
    free(holder);  // freeing nil does nothing
    EXPECT_EQ(holder, nullptr);
  }
}

TEST(HandleObjectTest, StartsOutsideAnyRegistry) {
  TCVLHandleObject object;
  EXPECT_EQ(object.GetHandle(), 0);
  object.SetHandle(7);
  EXPECT_EQ(object.GetHandle(), 7);
}

TEST(EndianTest, NumbersAreLittleEndian) {
  uint8_t bytes[8] = {};
  StoreLE<int32_t>(bytes, 0x01020304);
  EXPECT_EQ(bytes[0], 0x04);
  EXPECT_EQ(bytes[3], 0x01);
  EXPECT_EQ(LoadLE<int32_t>(bytes), 0x01020304);
  StoreLE<double>(bytes, 1.0);  // 3FF0000000000000
  EXPECT_EQ(bytes[7], 0x3F);
  EXPECT_EQ(bytes[6], 0xF0);
  EXPECT_EQ(LoadLE<double>(bytes), 1.0);
  // In two's complement, -2 is FFFE, stored with its low byte first.
  StoreLE<int16_t>(bytes, -2);
  EXPECT_EQ(bytes[0], 0xFE);
  EXPECT_EQ(bytes[1], 0xFF);
}

TEST(RandomTest, StaysInRange) {
  for (int i = 0; i < 1000; ++i) {
    EXPECT_LT(Random(10), 10u);
    const double f = RandomFloat();
    EXPECT_GE(f, 0.0);
    EXPECT_LT(f, 1.0);
  }
  // No number lies below a bound of 0, so the result here is 0 by convention.
  EXPECT_EQ(Random(0), 0u);
}

}  // namespace
}  // namespace cvl
