// The three lists of schema object managers that a local database keeps:
// its table managers, its view managers and its function and procedure
// managers, each of at most 4096 managers.
//
// The table list makes a table manager for each base table, and the query
// layer's manager of a query's temporary result table for a base table
// whose ResultSet flag is set (through the database's
// CreateQueryResultTableManager). It also starts, commits and rolls back
// the transaction of every table manager in the list's order; the first
// manager that fails ends the walk, and its error goes to the caller, which
// undoes the transaction.
//
// Thread-safety: none; the lists belong to one session's database.
#pragma once

#include <cstdint>
#include <memory>

#include "tables/cvlschemaobjmgr.h"

namespace cvl {

class TCVLBaseTable;
class TCVLRoutine;
class TCVLRoutineManager;
class TCVLTableDatabase;
class TCVLTableManager;
class TCVLView;
class TCVLViewManager;

/// A database's table managers.
class TCVLTableManagers : public TCVLSchemaObjectManagersOf<TCVLTableManager, TCVLBaseTable> {
 public:
  explicit TCVLTableManagers(TCVLTableDatabase* OwnerDatabaseManager);

  int32_t GetMaximumCapacity() const override { return 4096; }

  /// Each open table manager joins the transaction.
  void StartTransaction();
  void Commit(bool FlushAfterCommit);
  void Rollback();
  /// Closes the files that closed table managers kept for their next open.
  void CloseParkedFiles();

 protected:
  std::unique_ptr<TCVLTableManager> CreateManager(TCVLBaseTable& Table) override;

 private:
  // Calls Operation for each manager in the list's order.
  template <typename TOperation>
  void ForEach(TOperation Operation);

  TCVLTableDatabase* FTableDatabase;
};

/// A database's view managers.
class TCVLViewManagers : public TCVLSchemaObjectManagersOf<TCVLViewManager, TCVLView> {
 public:
  explicit TCVLViewManagers(TCVLTableDatabase* OwnerDatabaseManager);

  int32_t GetMaximumCapacity() const override { return 4096; }

 protected:
  std::unique_ptr<TCVLViewManager> CreateManager(TCVLView& View) override;

 private:
  TCVLTableDatabase* FTableDatabase;
};

/// A database's function and procedure managers.
class TCVLRoutineManagers : public TCVLSchemaObjectManagersOf<TCVLRoutineManager, TCVLRoutine> {
 public:
  explicit TCVLRoutineManagers(TCVLTableDatabase* OwnerDatabaseManager);

  int32_t GetMaximumCapacity() const override { return 4096; }

 protected:
  /// Routine is a function or a procedure.
  std::unique_ptr<TCVLRoutineManager> CreateManager(TCVLRoutine& Routine) override;

 private:
  TCVLTableDatabase* FTableDatabase;
};

}  // namespace cvl
