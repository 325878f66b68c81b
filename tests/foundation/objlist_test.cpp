#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "foundation/cvlerror.h"
#include "foundation/cvlobjlist.h"
#include "foundation/cvlthread.h"

namespace cvl {
namespace {

// An object that logs its number when it is freed.
class Tracked : public TCVLBaseObject {
 public:
  Tracked(int id, std::vector<int>* freed) : FId(id), FFreed(freed) {}
  ~Tracked() override { FFreed->push_back(FId); }
  int FId;

 private:
  std::vector<int>* FFreed;
};

int IdAt(const TCVLObjectList& list, int32_t index) {
  return static_cast<Tracked*>(list.GetObject(index))->FId;
}

// ---------------------------------------------------------------------------
// Object list

TEST(ObjListTest, GrowsInStepsAndOwnedDeleteFreesAndShifts) {
  std::vector<int> freed;
  TCVLObjectList list(true);
  EXPECT_EQ(list.GetCapacity(), 0);
  for (int i = 0; i < 257; ++i) list.Add(new Tracked(i, &freed));
  EXPECT_EQ(list.GetCount(), 257);
  EXPECT_EQ(list.GetCapacity(), 512);

  list.Delete(0);
  EXPECT_EQ(freed, std::vector<int>{0});
  EXPECT_EQ(list.GetCount(), 256);
  EXPECT_EQ(IdAt(list, 0), 1);
  EXPECT_EQ(IdAt(list, 255), 256);

  list.Insert(1, new Tracked(1000, &freed));
  EXPECT_EQ(IdAt(list, 0), 1);
  EXPECT_EQ(IdAt(list, 1), 1000);
  EXPECT_EQ(IdAt(list, 2), 2);
  list.Insert(list.GetCount(), new Tracked(2000, &freed));  // at the end
  EXPECT_EQ(IdAt(list, list.GetCount() - 1), 2000);

  freed.clear();
  list.Clear();
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.GetCapacity(), 512);  // never shrinks
  ASSERT_EQ(freed.size(), 258u);
  EXPECT_EQ(freed.front(), 2000);  // last entry first
  EXPECT_EQ(freed.back(), 1);
}

TEST(ObjListTest, FindAndRemoveTakeTheFirstEntry) {
  std::vector<int> freed;
  Tracked a(1, &freed), b(2, &freed);
  TCVLObjectList list(false);
  for (TCVLBaseObject* object : {&a, &b, &a}) list.Add(object);
  EXPECT_EQ(list.Find(&a), 0);
  EXPECT_EQ(list.Find(&b), 1);
  EXPECT_TRUE(list.Remove(&a));
  EXPECT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.Find(&a), 1);
  EXPECT_TRUE(list.Remove(&a));
  EXPECT_FALSE(list.Remove(&a));
  EXPECT_EQ(list.Find(&a), -1);

  list.SetObject(0, &a);  // replacing frees nothing, owned or not
  EXPECT_EQ(list.GetObject(0), &a);
  list.Clear();  // not owned: nothing freed
  EXPECT_TRUE(freed.empty());
}

TEST(ObjListTest, IndexesOutsideTheEntriesRaise) {
  std::vector<int> freed;
  TCVLObjectList list(true);
  list.Add(new Tracked(1, &freed));
  list.FreeObjects();  // the slot stays allocated but holds nothing in use
  EXPECT_EQ(freed.size(), 1u);
  list.Add(new Tracked(2, &freed));
  EXPECT_THROW(list.GetObject(1), EGeneralException);
  EXPECT_THROW(list.GetObject(-1), EGeneralException);
  EXPECT_THROW(list.SetObject(1, nullptr), EGeneralException);
  EXPECT_THROW(list.Delete(1), EGeneralException);
  EXPECT_THROW(list.Insert(2, nullptr), EGeneralException);
  EXPECT_THROW(list.Insert(-1, nullptr), EGeneralException);
  EXPECT_EQ(list.GetCount(), 1);
  EXPECT_EQ(freed.size(), 1u);  // nothing freed twice
}

// ---------------------------------------------------------------------------
// Object stack

TEST(ObjStackTest, PopsInReverseAndFreesWhatIsLeft) {
  std::vector<int> freed;
  {
    TCVLObjectStack stack;
    EXPECT_EQ(stack.Pop(), nullptr);
    EXPECT_EQ(stack.Peek(), nullptr);
    stack.Push(new Tracked(1, &freed));
    stack.Push(TCVLObjectsArray{new Tracked(2, &freed), new Tracked(3, &freed)});
    EXPECT_EQ(stack.GetCount(), 3);
    EXPECT_EQ(static_cast<Tracked*>(stack.Peek())->FId, 3);
    std::unique_ptr<TCVLBaseObject> top(stack.Pop());
    EXPECT_EQ(static_cast<Tracked*>(top.get())->FId, 3);
    EXPECT_EQ(stack.GetCount(), 2);
    stack.Push(new Tracked(4, &freed));
  }
  EXPECT_EQ(freed, (std::vector<int>{3, 4, 2, 1}));  // the popped one, then the stack from the top
}

// ---------------------------------------------------------------------------
// Thread stack

// A thread that idles until terminated.
class IdleThread : public TCVLThread {
 public:
  explicit IdleThread(std::vector<int>* freed, int id)
      : TCVLThread(TCVLThreadPriority::tpLower), FFreed(freed), FId(id) {}
  ~IdleThread() override {
    StopThread();
    FFreed->push_back(FId);
  }

 protected:
  void Execute() override {
    while (!GetTerminated()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

 private:
  std::vector<int>* FFreed;
  int FId;
};

TEST(ObjThreadStackTest, PopsTheLastPushedAndClearStopsAndFreesTheRest) {
  std::vector<int> freed;
  TCVLThreadStack stack;
  EXPECT_EQ(stack.Pop(), nullptr);
  for (int id = 1; id <= 3; ++id) {
    auto* thread = new IdleThread(&freed, id);
    thread->SetFreeOnTerminate(true);  // Clear must take this back
    thread->Start();
    stack.Push(thread);
  }
  EXPECT_EQ(stack.GetCount(), 3);
  std::unique_ptr<TCVLThread> popped(stack.Pop());
  popped->SetFreeOnTerminate(false);
  EXPECT_EQ(stack.GetCount(), 2);
  stack.Clear();
  EXPECT_EQ(stack.GetCount(), 0);
  EXPECT_EQ(freed, (std::vector<int>{2, 1}));  // freed by Clear, not by themselves
  popped.reset();
  EXPECT_EQ(freed.back(), 3);
}

// ---------------------------------------------------------------------------
// Object cache

TEST(ObjCacheTest, ReusesTheLeastRecentlyUsedIdleEntry) {
  std::vector<int> freed;
  TCVLObjectCache cache(2);
  auto* a = new Tracked(1, &freed);
  auto* b = new Tracked(2, &freed);
  auto* c = new Tracked(3, &freed);
  cache.Add(1, a);
  cache.Put(a);
  cache.Add(2, b);
  cache.Put(b);
  cache.Add(3, c);  // A is the least recently used idle object
  EXPECT_EQ(freed, std::vector<int>{1});
  EXPECT_EQ(cache.Get(1), nullptr);
  EXPECT_EQ(cache.Get(2), b);
  cache.Put(b);
  cache.Put(c);

  // Get makes B the most recently used, so C goes next.
  EXPECT_EQ(cache.Get(2), b);
  cache.Put(b);
  auto* d = new Tracked(4, &freed);
  cache.Add(4, d);
  EXPECT_EQ(freed, (std::vector<int>{1, 3}));
  cache.Put(d);
  cache.Clear(true);  // idle objects freed, most recently created entry first
  EXPECT_EQ(freed, (std::vector<int>{1, 3, 2, 4}));
}

TEST(ObjCacheTest, LentOutEntriesAreNeitherLentTwiceNorEvicted) {
  std::vector<int> freed;
  TCVLObjectCache cache(2);
  auto* a = new Tracked(1, &freed);
  auto* b = new Tracked(2, &freed);
  auto* c = new Tracked(3, &freed);
  cache.Add(1, a);
  cache.Add(2, b);
  cache.Add(3, c);  // both entries lent out: a third entry
  EXPECT_TRUE(freed.empty());
  EXPECT_EQ(cache.Get(1), nullptr);  // lent out
  cache.Put(a);
  cache.Put(a);  // a second Put does not go below idle
  EXPECT_EQ(cache.Get(1), a);
  EXPECT_EQ(cache.Get(1), nullptr);
  cache.Put(nullptr);
  for (Tracked* object : {a, b, c}) cache.Put(object);
  EXPECT_EQ(cache.Get(2), b);
  EXPECT_EQ(cache.Get(3), c);  // all three still cached
  cache.Put(b);

  // Clear with freeing: idle objects go, lent-out ones go to OnRemove.
  std::vector<TCVLBaseObject*> removed;
  cache.SetOnRemove([&](TCVLBaseObject* object) { removed.push_back(object); });
  cache.Clear(true);
  EXPECT_EQ(removed, std::vector<TCVLBaseObject*>{c});
  EXPECT_EQ(freed, (std::vector<int>{2, 1}));  // most recently created entry first
  EXPECT_EQ(cache.Get(3), nullptr);
  delete c;
}

TEST(ObjCacheTest, ClearWithoutFreeingLeavesTheObjects) {
  std::vector<int> freed;
  Tracked a(1, &freed);
  {
    TCVLObjectCache cache(4);
    cache.Add(7, &a);
    cache.Put(&a);
    cache.Clear(false);
    EXPECT_EQ(cache.Get(7), nullptr);
    cache.Add(8, &a);
    cache.Put(&a);
  }  // freeing the cache frees its entries only
  EXPECT_TRUE(freed.empty());
}

TEST(ObjCacheTest, MatchPicksAmongObjectsOfOneIdentifierAndOnFreeFreesDroppedOnes) {
  std::vector<int> freed;
  std::vector<TCVLBaseObject*> handed;
  TCVLObjectCache cache(2);
  cache.SetOnFree([&](TCVLBaseObject* object) {
    handed.push_back(object);
    delete object;
  });
  auto* a = new Tracked(1, &freed);
  auto* b = new Tracked(2, &freed);
  cache.Add(9, a);
  cache.Add(9, b);
  cache.Put(a);
  cache.Put(b);
  auto isA = [&](TCVLBaseObject* object) { return object == a; };
  EXPECT_EQ(cache.Get(9, isA), a);
  EXPECT_EQ(cache.Get(9, isA), nullptr) << "lent out";
  EXPECT_EQ(cache.Get(9, [](TCVLBaseObject*) { return false; }), nullptr);
  cache.Put(a);
  // B is the least recently used idle object: dropped through OnFree.
  auto* c = new Tracked(3, &freed);
  cache.Add(5, c);
  EXPECT_EQ(handed, std::vector<TCVLBaseObject*>{b});
  cache.Put(c);
  cache.Clear(true);
  EXPECT_EQ(handed.size(), 3u);
  EXPECT_EQ(freed, (std::vector<int>{2, 3, 1}));
}

}  // namespace
}  // namespace cvl
