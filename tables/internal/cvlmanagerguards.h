// Brackets of the view and routine managers' steps: running as the
// configuration's System user, and running in an evaluator context of the
// manager's own. Each gives back what it took on every path.
//
// Thread-safety: none; managers belong to one session.
#pragma once

#include "storage/cvlevaluator.h"
#include "tables/cvlvtablemgr.h"

namespace cvl::tables_detail {

/// The System user current for the guard's life; the previous user back
/// afterwards.
class TCVLSystemUserGuard {
 public:
  explicit TCVLSystemUserGuard(TCVLTableDatabase& Database) : FDatabase(Database) {
    FDatabase.PushSystemUser();
  }
  ~TCVLSystemUserGuard() { FDatabase.PopUser(); }
  TCVLSystemUserGuard(const TCVLSystemUserGuard&) = delete;
  TCVLSystemUserGuard& operator=(const TCVLSystemUserGuard&) = delete;

 private:
  TCVLTableDatabase& FDatabase;
};

/// A new evaluator context copied from the manager's for the guard's life;
/// the previous one back afterwards.
class TCVLContextGuard {
 public:
  explicit TCVLContextGuard(TCVLSchemaObjectManager& Manager)
      : FEvaluator(Manager.GetEvaluator()), FPrevious(FEvaluator.NewContext(Manager.GetContext())) {}
  ~TCVLContextGuard() { FEvaluator.RestoreContext(FPrevious); }
  TCVLContextGuard(const TCVLContextGuard&) = delete;
  TCVLContextGuard& operator=(const TCVLContextGuard&) = delete;

 private:
  TCVLLocalEvaluator& FEvaluator;
  TCVLEvaluatorContext* FPrevious;
};

}  // namespace cvl::tables_detail
