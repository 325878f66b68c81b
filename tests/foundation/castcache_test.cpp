#include <gtest/gtest.h>

#include <new>

#include "foundation/cvlcastcache.h"

namespace cvl {
namespace {

struct Base {
  virtual ~Base() = default;
};
struct Wanted : Base {
  int Data = 7;
};
struct Other : Base {};

// The cache must answer what dynamic_cast answers, also when an object is
// freed and one of another type is made at the same address.
TEST(CastCacheTest, FollowsTheObjectAndItsTypeAtOneAddress) {
  alignas(Wanted) alignas(Other) unsigned char storage[sizeof(Wanted) + sizeof(Other)];
  TCVLCastCache<Wanted> cache;
  EXPECT_EQ(cache.Cast(static_cast<Base*>(nullptr)), nullptr);

  Base* wanted = new (storage) Wanted;
  Wanted* cast = cache.Cast(wanted);
  ASSERT_EQ(cast, dynamic_cast<Wanted*>(wanted));
  EXPECT_EQ(cast->Data, 7);
  EXPECT_EQ(cache.Cast(wanted), cast);
  wanted->~Base();

  Base* other = new (storage) Other;
  ASSERT_EQ(static_cast<void*>(other), static_cast<void*>(wanted));
  EXPECT_EQ(cache.Cast(other), nullptr);
  other->~Base();

  Base* again = new (storage) Wanted;
  EXPECT_EQ(cache.Cast(again), dynamic_cast<Wanted*>(again));
  again->~Base();

  Wanted elsewhere;
  EXPECT_EQ(cache.Cast(static_cast<Base*>(&elsewhere)), &elsewhere);
}

struct Mixin {
  virtual ~Mixin() = default;
  int Padding = 0;
};
struct Derived : Wanted {};
struct SecondBase : Mixin, Base {};  // Base lies past the start of the object

// The class's own objects are told without the hierarchy's search; every
// answer is dynamic_cast's, pointer adjustments included.
TEST(ClassCastTest, AnswersAsDynamicCastForTheClassItselfAndEveryOther) {
  Wanted wanted;
  Derived derived;
  Other other;
  SecondBase second;
  for (Base* object : {static_cast<Base*>(&wanted), static_cast<Base*>(&derived), static_cast<Base*>(&other),
                       static_cast<Base*>(&second)}) {
    EXPECT_EQ(ClassCast<Wanted>(object), dynamic_cast<Wanted*>(object));
    EXPECT_EQ(ClassCast<SecondBase>(object), dynamic_cast<SecondBase*>(object));
    const Base* constant = object;
    EXPECT_EQ(ClassCast<const Wanted>(constant), dynamic_cast<const Wanted*>(constant));
  }
  EXPECT_EQ(ClassCast<Wanted>(static_cast<Base*>(&wanted))->Data, 7);
  EXPECT_EQ(ClassCast<SecondBase>(static_cast<Base*>(&second)), &second);
  EXPECT_EQ(ClassCast<Wanted>(static_cast<Base*>(nullptr)), nullptr);
}

}  // namespace
}  // namespace cvl
