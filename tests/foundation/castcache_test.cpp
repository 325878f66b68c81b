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

}  // namespace
}  // namespace cvl
