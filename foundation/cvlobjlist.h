// Containers of object references and a cache of reusable objects.
//
// TCVLObjectList is an array list of objects that may own them;
// TCVLObjectStack is a stack that owns the objects on it; TCVLThreadStack is
// a locked stack of threads (a server keeps its idle connection threads in
// one); TCVLObjectCache lends out objects by a numeric identifier, one user
// at a time, and reuses the least recently used idle entry once it is full.
// Lists and stacks grow in steps of 256 entries and never shrink; an index
// outside the entries in use raises EGeneralException.
//
// Only TCVLThreadStack is locked. Lists, stacks and caches are used by one
// thread at a time, or under their owner's lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/cvlcommon.h"

namespace cvl {

class TCVLCriticalSection;
class TCVLThread;

/// An array of object references.
using TCVLObjectsArray = std::vector<TCVLBaseObject*>;

/// A list of object references, indexed from 0. With OwnsObjects the list
/// frees the objects that it drops (Delete, Remove, Clear, destruction);
/// replacing an entry with SetObject frees nothing.
class TCVLObjectList : public TCVLBaseObject {
 public:
  explicit TCVLObjectList(bool OwnsObjects);
  ~TCVLObjectList() override;

  /// The growth step of the entry array: 256.
  virtual int32_t GetExpandCount() const;

  void Add(TCVLBaseObject* Value);
  /// Inserts at Index (0 to Count), moving the entries from Index up by one.
  void Insert(int32_t Index, TCVLBaseObject* Value);
  /// Drops the entry at Index (freeing its object when owned) and moves the
  /// entries above it down by one.
  void Delete(int32_t Index);
  /// Deletes the first entry holding Value; False when there is none.
  bool Remove(TCVLBaseObject* Value);
  /// The index of the first entry holding Value; −1 when there is none.
  int32_t Find(const TCVLBaseObject* Value) const noexcept;
  /// The same as FreeObjects.
  void Clear() noexcept;
  /// Frees the objects when owned, from the last entry to the first; the
  /// count becomes 0 either way.
  void FreeObjects() noexcept;
  TCVLBaseObject* GetObject(int32_t Index) const;
  void SetObject(int32_t Index, TCVLBaseObject* Value);

  int32_t GetCount() const noexcept { return FCount; }
  /// Entries allocated: the count rounded up to the growth step.
  int32_t GetCapacity() const noexcept { return FCapacity; }

 private:
  void CheckIndex(int32_t Index, int32_t Limit) const;
  void Grow();

  bool FOwnsObjects;
  int32_t FCount = 0;
  int32_t FCapacity = 0;
  TCVLObjectsArray FObjects;  // FCapacity slots; those from FCount on are null
};

/// A stack that owns the objects on it; Pop hands the top object (and its
/// ownership) back to the caller.
class TCVLObjectStack : public TCVLBaseObject {
 public:
  TCVLObjectStack() = default;
  ~TCVLObjectStack() override;

  /// The growth step of the entry array: 256.
  virtual int32_t GetExpandCount() const;

  void Push(TCVLBaseObject* Value);
  /// Pushes the objects in array order: the last one ends on top.
  void Push(const TCVLObjectsArray& Value);
  /// Removes and returns the top object; null when the stack is empty.
  TCVLBaseObject* Pop() noexcept;
  /// The top object, left on the stack; null when the stack is empty.
  TCVLBaseObject* Peek() const noexcept;
  /// Frees every object from the top down; the count becomes 0.
  void FreeObjects() noexcept;

  int32_t GetCount() const noexcept { return FCount; }
  int32_t GetCapacity() const noexcept { return FCapacity; }

 private:
  int32_t FCount = 0;
  int32_t FCapacity = 0;
  TCVLObjectsArray FObjects;  // FCapacity slots; those from FCount on are null
};

/// A stack of threads under a recursive lock; it owns the threads on it.
/// Freeing it clears it.
class TCVLThreadStack : public TCVLBaseObject {
 public:
  TCVLThreadStack();
  ~TCVLThreadStack() override;

  void Push(TCVLThread* Value);
  /// The most recently pushed thread (now the caller's); null when empty.
  TCVLThread* Pop();
  int32_t GetCount();
  /// Pops every thread; each is kept from freeing itself, terminated, waited
  /// for and freed.
  void Clear();
  void Lock() noexcept;
  void Unlock() noexcept;

 private:
  std::unique_ptr<TCVLCriticalSection> FSection;
  std::vector<std::unique_ptr<TCVLThread>> FThreads;  // the top last
};

class TCVLObjectCache;

/// One entry of an object cache.
class TCVLCachedObject : public TCVLBaseObject {
 public:
  uint32_t GetID() const noexcept { return FID; }
  void SetID(uint32_t value) noexcept { FID = value; }
  TCVLBaseObject* GetObjectRef() const noexcept { return FObjectRef; }
  void SetObjectRef(TCVLBaseObject* value) noexcept { FObjectRef = value; }
  /// Users holding the object now; above 0 the entry is lent out.
  int32_t GetUseCount() const noexcept { return FUseCount; }
  void IncUseCount() noexcept { ++FUseCount; }
  /// Subtracts 1 unless the count is already 0 or less.
  void DecUseCount() noexcept {
    if (FUseCount > 0) --FUseCount;
  }

 private:
  friend class TCVLObjectCache;
  uint32_t FID = 0;
  TCVLBaseObject* FObjectRef = nullptr;
  int32_t FUseCount = 0;
  TCVLCachedObject* FNextObject = nullptr;  // the next less recently used entry
  TCVLCachedObject* FPrevObject = nullptr;  // the next more recently used entry
};

/// Receives a lent-out object that a Clear took out of the cache.
using TCVLObjectCacheRemovalEvent = std::function<void(TCVLBaseObject* ObjectRef)>;
/// Frees an idle object that the cache drops (instead of a plain delete).
using TCVLObjectCacheFreeEvent = std::function<void(TCVLBaseObject* ObjectRef)>;
/// Whether an idle object found under the asked identifier is the one wanted.
using TCVLObjectCacheMatch = std::function<bool(TCVLBaseObject* ObjectRef)>;

/// A least-recently-used cache of objects by identifier. Get lends out an
/// idle object (use count 1), Add caches a new object lent out to the caller,
/// Put gives it back. Beyond AMaxCount entries, Add reuses the least recently
/// used idle entry and frees its object; while every entry is lent out it
/// grows beyond AMaxCount. Idle objects belong to the cache, but only
/// Clear(true) and reuse free them: freeing the cache frees only its entries.
class TCVLObjectCache : public TCVLBaseObject {
 public:
  explicit TCVLObjectCache(int32_t AMaxCount);
  ~TCVLObjectCache() override;

  /// Lends out the idle object cached under AID; null when there is none.
  TCVLBaseObject* Get(uint32_t AID);
  /// The same, among the idle objects under AID that Match accepts (an
  /// identifier may stand for more than one object).
  TCVLBaseObject* Get(uint32_t AID, const TCVLObjectCacheMatch& Match);
  /// Caches AObjectRef under AID, lent out to the caller.
  void Add(uint32_t AID, TCVLBaseObject* AObjectRef);
  /// Gives a lent-out object back; it stays cached, idle. Nothing for null.
  void Put(TCVLBaseObject* AObjectRef) noexcept;
  /// Empties the cache. With AFreeObjectRefs idle objects are freed and
  /// lent-out ones handed to OnRemove; without, no object is touched.
  /// Ignored while a Clear of this cache runs.
  void Clear(bool AFreeObjectRefs);

  const TCVLObjectCacheRemovalEvent& GetOnRemove() const noexcept { return FOnRemove; }
  void SetOnRemove(TCVLObjectCacheRemovalEvent value) { FOnRemove = std::move(value); }
  /// Frees the idle objects the cache drops (reuse and Clear(true)); none
  /// set: they are deleted.
  const TCVLObjectCacheFreeEvent& GetOnFree() const noexcept { return FOnFree; }
  void SetOnFree(TCVLObjectCacheFreeEvent value) { FOnFree = std::move(value); }

 private:
  TCVLCachedObject* EntryAt(int32_t Index) const;
  TCVLCachedObject* CreateNewObject();
  void InsertAsFirstObject(TCVLCachedObject* Entry) noexcept;
  void MoveToFirstObject(TCVLCachedObject* Entry) noexcept;
  /// The least recently used idle entry; null when every entry is lent out.
  TCVLCachedObject* FindObjectToDelete() const noexcept;
  void FreeObject(TCVLBaseObject* ObjectRef);

  TCVLObjectList FObjects{true};  // every entry, in the order of creation
  int32_t FMaxCount;
  TCVLCachedObject* FFirstObject = nullptr;  // the most recently used entry
  TCVLCachedObject* FLastObject = nullptr;   // the least recently used entry
  TCVLObjectCacheRemovalEvent FOnRemove;
  TCVLObjectCacheFreeEvent FOnFree;
  bool FClearing = false;
};

}  // namespace cvl
