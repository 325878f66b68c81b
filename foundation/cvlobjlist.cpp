// Object lists, object stacks, the thread stack and the object cache.
#include "foundation/cvlobjlist.h"

#include <limits>
#include <memory>

#include "foundation/cvlbytes.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstring.h"
#include "foundation/cvlthread.h"

namespace cvl {

namespace {

constexpr int32_t kExpandCount = 256;

[[noreturn]] void RangeError(int32_t index) {
  throw EGeneralException(FormatString(u"Index out of range (%s)", {IntToString(index)}));
}

// Makes room for one more entry: the array grows to the new count rounded up
// to the growth step, new slots empty.
void GrowArray(TCVLObjectsArray& objects, int32_t count, int32_t& capacity, int32_t expandCount) {
  // Capacity is the allocated length of the array and count the used part, so growth happens only
  // when the next free slot, index count, would lie past the end.
  if (count < capacity) return;
  // Tested before count + 1 is computed, because that signed addition would overflow.
  if (count == std::numeric_limits<int32_t>::max()) {
    throw EGeneralException(u"Integer overflow");
  }
  // With a step of 256, a full array of 256 entries needs 257 and grows to 512.
  capacity = BlockOffset(count + 1, expandCount);
  objects.resize(static_cast<size_t>(capacity), nullptr);
}

}  // namespace

// ---------------------------------------------------------------------------
// Object list

TCVLObjectList::TCVLObjectList(bool OwnsObjects) : FOwnsObjects(OwnsObjects) {}

TCVLObjectList::~TCVLObjectList() {
  FreeObjects();
}

int32_t TCVLObjectList::GetExpandCount() const {
  return kExpandCount;
}

// Limit is exclusive. Accessors pass FCount, while Insert passes FCount + 1 so that the position
// just behind the last entry is accepted.
void TCVLObjectList::CheckIndex(int32_t Index, int32_t Limit) const {
  if (Index < 0 || Index >= Limit) RangeError(Index);
}

void TCVLObjectList::Grow() {
  GrowArray(FObjects, FCount, FCapacity, GetExpandCount());
}

void TCVLObjectList::Add(TCVLBaseObject* Value) {
  Grow();
  FObjects[static_cast<size_t>(FCount)] = Value;
  ++FCount;
}

void TCVLObjectList::Insert(int32_t Index, TCVLBaseObject* Value) {
  CheckIndex(Index, FCount + 1);
  // Must come before the shift, whose first write goes to slot FCount.
  Grow();
  // Runs from the end downwards so that no entry is overwritten before it has been copied:
  // inserting X at 1 into A, B, C gives A, X, B, C.
  for (int32_t i = FCount; i > Index; --i)
    FObjects[static_cast<size_t>(i)] = FObjects[static_cast<size_t>(i - 1)];
  FObjects[static_cast<size_t>(Index)] = Value;
  ++FCount;
}

// Closes the gap and empties the vacated last slot: deleting index 0 of A, B, C leaves B, C and a
// null slot. The capacity stays as it was. An owning list also destroys the object, so the
// caller's pointer is then dead.
void TCVLObjectList::Delete(int32_t Index) {
  CheckIndex(Index, FCount);
  TCVLBaseObject* dropped = FObjects[static_cast<size_t>(Index)];
  for (int32_t i = Index; i < FCount - 1; ++i)
    FObjects[static_cast<size_t>(i)] = FObjects[static_cast<size_t>(i + 1)];
  --FCount;
  FObjects[static_cast<size_t>(FCount)] = nullptr;
  // Freed after the list is consistent again: the destructor may look at it.
  if (FOwnsObjects) delete dropped;
}

// Takes out only the first occurrence of Value, and destroys the object if the list owns its
// objects. Returns false when Value is not in the list.
bool TCVLObjectList::Remove(TCVLBaseObject* Value) {
  const int32_t index = Find(Value);
  if (index < 0) return false;
  Delete(index);
  return true;
}

// Compares pointers, not contents, in a linear search from the front.
int32_t TCVLObjectList::Find(const TCVLBaseObject* Value) const noexcept {
  for (int32_t i = 0; i < FCount; ++i) {
    if (FObjects[static_cast<size_t>(i)] == Value) return i;
  }
  return -1;
}

void TCVLObjectList::Clear() noexcept {
  FreeObjects();
}

// Takes entries from the end and shortens the list before each delete, so a destructor that looks
// at the list no longer finds the object being destroyed.
void TCVLObjectList::FreeObjects() noexcept {
  while (FCount > 0) {
    --FCount;
    TCVLBaseObject* dropped = FObjects[static_cast<size_t>(FCount)];
    FObjects[static_cast<size_t>(FCount)] = nullptr;
    if (FOwnsObjects) delete dropped;
  }
}

TCVLBaseObject* TCVLObjectList::GetObject(int32_t Index) const {
  CheckIndex(Index, FCount);
  return FObjects[static_cast<size_t>(Index)];
}

// The object previously at Index is not destroyed, even in an owning list; a caller that still
// needs it must fetch it first.
void TCVLObjectList::SetObject(int32_t Index, TCVLBaseObject* Value) {
  CheckIndex(Index, FCount);
  FObjects[static_cast<size_t>(Index)] = Value;
}

// ---------------------------------------------------------------------------
// Object stack

TCVLObjectStack::~TCVLObjectStack() {
  FreeObjects();
}

int32_t TCVLObjectStack::GetExpandCount() const {
  return kExpandCount;
}

void TCVLObjectStack::Push(TCVLBaseObject* Value) {
  GrowArray(FObjects, FCount, FCapacity, GetExpandCount());
  FObjects[static_cast<size_t>(FCount)] = Value;
  ++FCount;
}

// Pushes in array order, so the last element ends up on top. Null slots are pushed too.
void TCVLObjectStack::Push(const TCVLObjectsArray& Value) {
  for (TCVLBaseObject* object : Value) Push(object);
}

// Hands the object over to the caller. Null means an empty stack, or that a null was pushed.
TCVLBaseObject* TCVLObjectStack::Pop() noexcept {
  if (FCount == 0) return nullptr;
  --FCount;
  TCVLBaseObject* top = FObjects[static_cast<size_t>(FCount)];
  FObjects[static_cast<size_t>(FCount)] = nullptr;
  return top;
}

TCVLBaseObject* TCVLObjectStack::Peek() const noexcept {
  return FCount == 0 ? nullptr : FObjects[static_cast<size_t>(FCount - 1)];
}

// Objects still on the stack belong to it and are destroyed from the top down.
void TCVLObjectStack::FreeObjects() noexcept {
  while (FCount > 0) delete Pop();
}

// ---------------------------------------------------------------------------
// Thread stack

TCVLThreadStack::TCVLThreadStack() : FSection(std::make_unique<TCVLCriticalSection>()) {}

TCVLThreadStack::~TCVLThreadStack() {
  Clear();
}

void TCVLThreadStack::Lock() noexcept {
  FSection->Enter();
}

void TCVLThreadStack::Unlock() noexcept {
  FSection->Leave();
}

namespace {

// Holds a thread stack's lock for a scope.
class StackLock {
 public:
  explicit StackLock(TCVLThreadStack& stack) : FStack(stack) { FStack.Lock(); }
  ~StackLock() { FStack.Unlock(); }
  StackLock(const StackLock&) = delete;
  StackLock& operator=(const StackLock&) = delete;

 private:
  TCVLThreadStack& FStack;
};

}  // namespace

void TCVLThreadStack::Push(TCVLThread* Value) {
  StackLock lock(*this);
  FThreads.emplace_back(Value);
}

// Ownership passes to the caller, who gets null from an empty stack.
TCVLThread* TCVLThreadStack::Pop() {
  StackLock lock(*this);
  if (FThreads.empty()) return nullptr;
  TCVLThread* thread = FThreads.back().release();
  FThreads.pop_back();
  return thread;
}

int32_t TCVLThreadStack::GetCount() {
  StackLock lock(*this);
  return static_cast<int32_t>(FThreads.size());
}

// Stops and destroys the threads one at a time, last pushed first. The lock is held while waiting,
// so a thread must not need this stack to finish.
void TCVLThreadStack::Clear() {
  StackLock lock(*this);
  while (!FThreads.empty()) {
    std::unique_ptr<TCVLThread> owned = std::move(FThreads.back());
    FThreads.pop_back();
    // The unique_ptr destroys the thread at the end of this pass, so the thread must not also free
    // itself.
    owned->SetFreeOnTerminate(false);
    owned->Terminate();
    owned->WaitFor();
  }
}

// ---------------------------------------------------------------------------
// Object cache

TCVLObjectCache::TCVLObjectCache(int32_t AMaxCount) : FMaxCount(AMaxCount) {}

TCVLObjectCache::~TCVLObjectCache() = default;  // FObjects frees the entries

TCVLCachedObject* TCVLObjectCache::EntryAt(int32_t Index) const {
  return static_cast<TCVLCachedObject*>(FObjects.GetObject(Index));
}

TCVLBaseObject* TCVLObjectCache::Get(uint32_t AID) {
  return Get(AID, nullptr);
}

// Hands out only an idle entry, so an object has one user at a time, and several entries may share
// an ID. A hit becomes the most recently used entry and stays in use until Put.
TCVLBaseObject* TCVLObjectCache::Get(uint32_t AID, const TCVLObjectCacheMatch& Match) {
  for (int32_t i = FObjects.GetCount() - 1; i >= 0; --i) {
    TCVLCachedObject* entry = EntryAt(i);
    if (entry->FID == AID && entry->FUseCount == 0 && (!Match || Match(entry->FObjectRef))) {
      MoveToFirstObject(entry);
      entry->IncUseCount();
      return entry->FObjectRef;
    }
  }
  return nullptr;
}

// The object enters the cache already in use, so its user must call Put as after Get. At the
// limit, the least recently used idle entry is recycled. If all are in use, the cache grows past
// FMaxCount: with a limit of 2 and both busy, a third entry is created.
void TCVLObjectCache::Add(uint32_t AID, TCVLBaseObject* AObjectRef) {
  TCVLCachedObject* entry = nullptr;
  if (FObjects.GetCount() >= FMaxCount) entry = FindObjectToDelete();
  if (entry != nullptr) {
    TCVLBaseObject* evicted = entry->FObjectRef;
    // Detached before FreeObject runs, so the entry no longer refers to an object that is being
    // freed.
    entry->FObjectRef = nullptr;
    MoveToFirstObject(entry);
    FreeObject(evicted);
  } else {
    entry = CreateNewObject();
  }
  entry->FID = AID;
  entry->FObjectRef = AObjectRef;
  entry->IncUseCount();
}

// Only lowers the use count; the object stays cached and its place in the usage order does not
// change. An unknown object is ignored.
void TCVLObjectCache::Put(TCVLBaseObject* AObjectRef) noexcept {
  if (AObjectRef == nullptr) return;
  for (int32_t i = FObjects.GetCount() - 1; i >= 0; --i) {
    TCVLCachedObject* entry = EntryAt(i);
    if (entry->FObjectRef == AObjectRef) {
      entry->DecUseCount();
      return;
    }
  }
}

void TCVLObjectCache::Clear(bool AFreeObjectRefs) {
  // The handlers called below may call Clear again; such a nested call does nothing.
  if (FClearing) return;
  FClearing = true;
  // Resets the flag on every way out, including an exception from a handler.
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{FClearing};
  if (AFreeObjectRefs) {
    for (int32_t i = FObjects.GetCount() - 1; i >= 0; --i) {
      TCVLCachedObject* entry = EntryAt(i);
      TCVLBaseObject* object = entry->FObjectRef;
      entry->FObjectRef = nullptr;  // never freed or handed out twice
      if (object == nullptr) continue;
      // Idle objects are freed. Those still in use are only reported through FOnRemove, since
      // their users still hold them.
      if (entry->FUseCount == 0) {
        FreeObject(object);
      } else if (FOnRemove) {
        FOnRemove(object);
      }
    }
  }
  // The chain runs through the entries that FObjects is about to destroy, so both ends are dropped
  // first.
  FFirstObject = nullptr;
  FLastObject = nullptr;
  FObjects.Clear();
}

void TCVLObjectCache::FreeObject(TCVLBaseObject* ObjectRef) {
  if (FOnFree) {
    FOnFree(ObjectRef);
  } else {
    delete ObjectRef;
  }
}

TCVLCachedObject* TCVLObjectCache::CreateNewObject() {
  // Held by a unique_ptr until the list has accepted it, because Add can throw while growing.
  auto owned = std::make_unique<TCVLCachedObject>();
  FObjects.Add(owned.get());
  TCVLCachedObject* entry = owned.release();  // the list owns it now
  InsertAsFirstObject(entry);
  return entry;
}

// Entry must not be linked at this point, as its old neighbours are not updated. In an empty chain
// it becomes both first and last.
void TCVLObjectCache::InsertAsFirstObject(TCVLCachedObject* Entry) noexcept {
  Entry->FPrevObject = nullptr;
  Entry->FNextObject = FFirstObject;
  if (FFirstObject != nullptr) {
    FFirstObject->FPrevObject = Entry;
  } else {
    FLastObject = Entry;
  }
  FFirstObject = Entry;
}

void TCVLObjectCache::MoveToFirstObject(TCVLCachedObject* Entry) noexcept {
  if (Entry == FFirstObject) return;
  // Not first, so it has a predecessor.
  Entry->FPrevObject->FNextObject = Entry->FNextObject;
  if (Entry == FLastObject) {
    FLastObject = Entry->FPrevObject;
  } else {
    Entry->FNextObject->FPrevObject = Entry->FPrevObject;
  }
  InsertAsFirstObject(Entry);
}

// Searches from the least recently used end and skips entries in use; null means that nothing can
// be evicted.
TCVLCachedObject* TCVLObjectCache::FindObjectToDelete() const noexcept {
  for (TCVLCachedObject* entry = FLastObject; entry != nullptr; entry = entry->FPrevObject) {
    if (entry->FUseCount == 0) return entry;
  }
  return nullptr;
}

}  // namespace cvl
