// The row-lock list: the row numbers one holder (a cursor, a table manager's
// session, transaction or constraint set) has locked, each with an entry
// naming who holds the lock. Taking and releasing the lock bytes in the row
// file is the holder's business; the list only records them.
//
// Row numbers are the row file's slots, counted from 1. Row number 0 (a new
// row that has no slot yet) and negative numbers are never locked: Add
// ignores them and Find answers false.
//
// Thread-safety: none; a list belongs to its holder.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/cvlbitmap.h"
#include "foundation/cvlcommon.h"

namespace cvl {

/// Who holds the lock of one row.
class TCVLRowLock : public TCVLBaseObject {
 public:
  TCVLRowLock(TCVLBaseObject* LockOwner, bool KeepTrans) noexcept
      : FOwner(LockOwner), FKeepTransaction(KeepTrans) {}
  ~TCVLRowLock() override { FOwner = nullptr; }

  /// The object that holds the lock, usually a cursor.
  TCVLBaseObject* GetOwner() const noexcept { return FOwner; }
  void SetOwner(TCVLBaseObject* Value) noexcept { FOwner = Value; }
  /// Whether the lock outlives the end of a transaction.
  bool GetKeepTransaction() const noexcept { return FKeepTransaction; }
  void SetKeepTransaction(bool Value) noexcept { FKeepTransaction = Value; }

 private:
  TCVLBaseObject* FOwner;
  bool FKeepTransaction;
};

/// The set of row numbers a holder has locked, with an entry for each.
class TCVLRowLocks : public TCVLBaseObject {
 public:
  /// An empty set that can hold any row number up to 2,147,483,647.
  TCVLRowLocks();
  /// Frees every entry still stored.
  ~TCVLRowLocks() override;

  /// The number of locked rows.
  int32_t GetCount() const noexcept;

  /// Records the row as locked by LockOwner; nothing when it is locked
  /// already (the first entry stays) or the number is below 1.
  void Add(TCVLBaseObject* LockOwner, int32_t RowNumber, bool KeepTrans);
  /// Stores RowLockToAdd (the set takes it over) for the row; an entry stored
  /// there before is not freed (it has been moved elsewhere). A number below
  /// 1 leaves RowLockToAdd with the caller.
  void AddRowLock(int32_t RowNumber, TCVLRowLock* RowLockToAdd);
  /// Whether the row is locked.
  bool Find(int32_t RowNumber) const noexcept;
  /// The same, answering the row's entry (null when not locked).
  bool Find(int32_t RowNumber, TCVLRowLock*& RowLock) const noexcept;
  /// Advances RowNumber to the next locked row above it; False (RowNumber
  /// left alone) when none follows.
  bool FindNext(int32_t& RowNumber) const noexcept;
  /// The same, answering that row's entry (null when none follows).
  bool FindNext(int32_t& RowNumber, TCVLRowLock*& RowLock) const noexcept;
  /// Forgets the row without freeing its entry (moved elsewhere with
  /// AddRowLock).
  void Delete(int32_t RowNumber) noexcept;
  /// Forgets the row and frees its entry.
  void Remove(int32_t RowNumber) noexcept;
  /// Forgets every row, freeing the entries.
  void RemoveAll() noexcept;

 private:
  // Moves the one row into the tree, before a second joins it.
  void SpillOneRow();

  std::unique_ptr<TCVLSparseBitmapOf<TCVLRowLock>> FLocks;
  int32_t FCount = 0;  // the rows locked: the one row, or those set in FLocks
  // A set of one row keeps it here, the tree empty: a holder that locks a
  // row and gives it back, row after row, builds and frees no tree nodes.
  // Two rows or more are all in the tree.
  int32_t FOneRow = 0;
  TCVLRowLock* FOneLock = nullptr;  // owned while stored
};

}  // namespace cvl
