/*
 * Tests a registry that hands out integer handles for objects, finds and walks them by handle, and
 * can keep a lock for each handle. The test object removes itself from its registry on destruction
 * and writes its number to a vector: negative if it was still registered, positive if it had been
 * taken out before. The tests read the order of destruction from those numbers. The vector is
 * declared before the registry, because objects left in the registry are freed with it and still
 * write to the vector.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "foundation/cvlerror.h"
#include "foundation/cvlhandles.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlthread.h"

namespace cvl {
namespace {

// A handle object that, like the engine's objects, leaves its registry in its
// destructor, and logs its number and what the removal answered.
class Registered : public TCVLHandleObject {
 public:
  Registered(TCVLHandleObjects* registry, int id, std::vector<int>* freed)
      : FRegistry(registry), FId(id), FFreed(freed) {}
  ~Registered() override {
    // A null registry marks an object that skips the removal. Otherwise the registry must still be
    // alive here.
    const bool wasRegistered = FRegistry != nullptr && FRegistry->RemoveObject(this, true);
    FFreed->push_back(wasRegistered ? -FId : FId);
  }

 private:
  TCVLHandleObjects* FRegistry;
  int FId;
  std::vector<int>* FFreed;
};

// NextObject moves the handle on to the next occupied one, so starting at 0 and passing the same
// variable back visits the objects in rising order. The object goes back to null when the walk
// ends.
std::vector<int32_t> HandlesInUse(const TCVLHandleObjects& registry) {
  std::vector<int32_t> handles;
  int32_t handle = 0;
  TCVLHandleObject* object = nullptr;
  while (registry.NextObject(handle, object)) {
    EXPECT_EQ(object->GetHandle(), handle);
    handles.push_back(handle);
  }
  EXPECT_EQ(object, nullptr);
  return handles;
}

TEST(HandlesTest, GivesTheLowestFreeHandle) {
  std::vector<int> freed;
  TCVLHandleObjects registry(40, false);
  std::vector<Registered*> objects;
  for (int i = 1; i <= 3; ++i) {
    objects.push_back(new Registered(&registry, i, &freed));
    registry.AddObject(objects.back(), false);
    EXPECT_EQ(objects.back()->GetHandle(), i);
  }
  // Only the slot is emptied; the object lives on with handle 0 until it is deleted below, where
  // its own removal finds nothing.
  EXPECT_TRUE(registry.RemoveObject(objects[1], false));
  EXPECT_EQ(objects[1]->GetHandle(), 0);
  EXPECT_FALSE(registry.ObjectExists(2));
  EXPECT_EQ(HandlesInUse(registry), (std::vector<int32_t>{1, 3}));
  delete objects[1];

  auto* next = new Registered(&registry, 4, &freed);
  registry.AddObject(next, false);
  EXPECT_EQ(next->GetHandle(), 2);
  EXPECT_EQ(registry.FindObject(2), next);
  // One above the highest handle given, not the number of objects: handles 1 to 3 give 4, and a
  // lone object at handle 30 gives 31.
  EXPECT_EQ(registry.GetNumObjects(), 4);
  EXPECT_EQ(HandlesInUse(registry), (std::vector<int32_t>{1, 2, 3}));
}

TEST(HandlesTest, CapacityErrorNamesTheMaximumAndChangesNothing) {
  std::vector<int> freed;
  for (int32_t maximum : {4, 40}) {
    TCVLHandleObjects registry(maximum, false);
    for (int32_t i = 1; i <= maximum; ++i) registry.AddObject(new Registered(&registry, i, &freed), false);
    // Declared after the registry, so it is destroyed first and its destructor still has a
    // registry to ask.
    Registered extra(&registry, 0, &freed);
    try {
      registry.AddObject(&extra, false);
      ADD_FAILURE() << "no capacity error for " << maximum;
    } catch (const EGeneralException& e) {
      EXPECT_EQ(e.GetMessage(),
                u"Handle objects container capacity (" + IntToString(maximum) + u") exceeded");
    }
    EXPECT_EQ(extra.GetHandle(), 0);
    EXPECT_EQ(HandlesInUse(registry).back(), maximum);
    EXPECT_EQ(registry.GetNumObjects(), maximum + 1);
  }
}

TEST(HandlesTest, LookupsOutsideTheHandlesFindNothing) {
  std::vector<int> freed;
  TCVLHandleObjects registry(4, false);
  registry.AddObject(new Registered(&registry, 1, &freed), false);
  // 0 and -1 are no handles, 5 lies above the maximum of 4, and 2 is in range but its slot is
  // empty.
  for (int32_t handle : {0, -1, 5, 2}) {
    EXPECT_FALSE(registry.ObjectExists(handle)) << handle;
    EXPECT_EQ(registry.FindObject(handle), nullptr) << handle;
  }
  // The search begins after the given handle, so starting at 1 skips the only object; 4 is the
  // maximum and 100 lies far beyond it.
  for (int32_t start : {1, 4, 100}) {
    int32_t handle = start;
    TCVLHandleObject* object = registry.FindObject(1);  // not null before the call
    EXPECT_FALSE(registry.NextObject(handle, object));
    EXPECT_EQ(object, nullptr);
  }
  int32_t handle = -7;  // a negative start iterates from the beginning
  TCVLHandleObject* object = nullptr;
  EXPECT_TRUE(registry.NextObject(handle, object));
  EXPECT_EQ(handle, 1);

  Registered stranger(&registry, 9, &freed);
  // Slot 3 does not hold this object, so the removal is refused, yet the object's handle is still
  // reset to 0.
  stranger.SetHandle(3);
  EXPECT_FALSE(registry.RemoveObject(&stranger, false));
  EXPECT_EQ(stranger.GetHandle(), 0);
}

TEST(HandlesTest, SetAndClearUseTheObjectsOwnHandle) {
  std::vector<int> freed;
  TCVLHandleObjects registry(40, false);
  auto* carried = new Registered(&registry, 1, &freed);
  carried->SetHandle(30);
  registry.SetObject(carried);
  EXPECT_EQ(registry.FindObject(30), carried);
  EXPECT_EQ(registry.GetNumObjects(), 31);

  Registered invalid(nullptr, 2, &freed);
  invalid.SetHandle(41);
  // 41 is one above the maximum: both calls must leave the registry as it was, without an error.
  registry.SetObject(&invalid);
  registry.ClearObject(&invalid);
  EXPECT_EQ(HandlesInUse(registry), std::vector<int32_t>{30});

  registry.ClearObject(carried);  // the object stays alive and keeps its handle
  EXPECT_FALSE(registry.ObjectExists(30));
  EXPECT_EQ(carried->GetHandle(), 30);
  EXPECT_TRUE(freed.empty());
  delete carried;  // its own RemoveObject finds it gone
  EXPECT_EQ(freed, std::vector<int>{1});
}

TEST(HandlesTest, FreeObjectsFreesEachObjectAfterItsHandle) {
  std::vector<int> freed;
  {
    TCVLHandleObjects registry(16, true);
    for (int i = 1; i <= 3; ++i) registry.AddObject(new Registered(&registry, i, &freed), true);
    registry.FreeObjects();
    EXPECT_EQ(freed, (std::vector<int>{1, 2, 3}));  // each found itself already gone
    for (int32_t handle = 1; handle <= 3; ++handle) EXPECT_FALSE(registry.ObjectExists(handle));
    EXPECT_EQ(registry.GetNumObjects(), 4);

    // The locks stayed held (a removal during FreeObjects releases nothing);
    // the registry's destruction frees the rest.
    auto* late = new Registered(&registry, 4, &freed);
    // The lowest free handle is 1 again and its lock is still held, so adding with a lock fails,
    // while adding without one succeeds.
    EXPECT_THROW(registry.AddObject(late, true), EGeneralException);
    registry.AddObject(late, false);
  }
  // The number is positive, so the registry's destructor too empties the slot before it frees the
  // object.
  EXPECT_EQ(freed.back(), 4);
}

// ---------------------------------------------------------------------------
// Per-handle locks

TEST(HandlesLockTest, NewObjectsAreLockedAndTheLockStaysWithTheHandle) {
  std::vector<int> freed;
  TCVLHandleObjects registry(8, true);
  auto* first = new Registered(&registry, 1, &freed);
  registry.AddObject(first, true);

  // Starts true so that a thread that never stored its answer would fail the test; the join makes
  // the read below free of a race.
  bool otherGotIt = true;
  std::thread other([&] { otherGotIt = registry.LockObject(first, 20); });
  other.join();
  EXPECT_FALSE(otherGotIt);

  EXPECT_TRUE(registry.RemoveObject(first, true));  // releases the lock
  delete first;
  auto* second = new Registered(&registry, 2, &freed);
  registry.AddObject(second, true);  // same handle, same (now free) lock
  EXPECT_EQ(second->GetHandle(), 1);
  EXPECT_TRUE(registry.UnlockObject(second));
  EXPECT_TRUE(registry.LockObject(second, 0));
  EXPECT_TRUE(registry.UnlockObject(second));
}

TEST(HandlesLockTest, ObjectWhoseLockIsHeldIsNotLeftRegistered) {
  std::vector<int> freed;
  TCVLHandleObjects registry(8, true);
  auto* first = new Registered(&registry, 1, &freed);
  registry.AddObject(first, true);
  EXPECT_TRUE(registry.RemoveObject(first, false));  // handle 1 free, its lock still held
  delete first;

  auto* second = new Registered(&registry, 2, &freed);
  try {
    // The lock is refused although this same thread took it: holding it does not let the thread in
    // a second time.
    registry.AddObject(second, true);
    ADD_FAILURE() << "the lock was had";
  } catch (const EGeneralException& e) {
    EXPECT_EQ(e.GetMessage(), u"Cannot lock new handle object (1)");
  }
  EXPECT_EQ(second->GetHandle(), 0);
  EXPECT_FALSE(registry.ObjectExists(1));
  delete second;  // the caller frees it; the registry holds no stale pointer
  EXPECT_EQ(freed, (std::vector<int>{1, 2}));
}

TEST(HandlesLockTest, LockingNeedsLockableObjectsAndAHandleWithASlot) {
  std::vector<int> freed;
  TCVLHandleObjects plain(8, false);
  auto* object = new Registered(&plain, 1, &freed);
  plain.AddObject(object, true);  // not lockable: no lock taken, no error
  EXPECT_FALSE(plain.LockObject(object, 0));
  EXPECT_FALSE(plain.UnlockObject(object));

  TCVLHandleObjects lockable(40, true);
  Registered outsider(nullptr, 2, &freed);
  for (int32_t handle : {0, 41, 30}) {  // 30 is valid but beyond every slot
    outsider.SetHandle(handle);
    EXPECT_FALSE(lockable.LockObject(&outsider, 0)) << handle;
    EXPECT_FALSE(lockable.UnlockObject(&outsider)) << handle;
  }
}

}  // namespace
}  // namespace cvl
