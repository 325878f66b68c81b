// A database manager for tests that need one but none of its work: every
// table, statement, procedure and script it is asked for is absent, and
// transactions do nothing; and a statement manager that runs nothing.
#pragma once

#include <string>
#include <vector>

#include "storage/cvldbmgr.h"
#include "storage/cvlstmtmgr.h"

namespace cvl::test {

/// TBase (TCVLDatabaseManager or a descendant) with the work left out.
template <class TBase>
class TIdleDatabaseManager : public TBase {
 public:
  using TBase::TBase;
  TCVLCursor* OpenTable(const std::u16string&, const std::u16string&, bool, bool) override { return nullptr; }
  TCVLStatementManager* PrepareStatement(const std::u16string&) override { return nullptr; }
  TCVLProcedureManager* PrepareProcedure(const std::u16string&) override { return nullptr; }
  TCVLScriptManager* PrepareScript(const std::u16string&) override { return nullptr; }
  void FreeStatementManager(TCVLStatementManager*&) override {}
  void FreeProcedureManager(TCVLProcedureManager*&) override {}
  void FreeScriptManager(TCVLScriptManager*&) override {}
  void StartTransaction(const std::vector<std::u16string>&, int32_t) override {}
  void Commit(bool, bool) override {}
  void Rollback() override {}
};

/// A statement whose run gives nothing; its parameters are made by the test.
class TIdleStatementManager : public TCVLStatementManager {
 public:
  bool GetLiveResult() override { return false; }
  std::u16string GetExecutionPlan() override { return {}; }
  int32_t GetAffectedRowCount() override { return 0; }
  uint32_t GetElapsedTime() override { return 0; }
  bool GetStmtResult() override { return false; }
  TCVLCursor* Execute() override { return nullptr; }
};

}  // namespace cvl::test
