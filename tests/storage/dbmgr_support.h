// A database manager for tests that need one but none of its work: every
// table, statement, procedure and script it is asked for is absent, and
// transactions do nothing.
#pragma once

#include <string>
#include <vector>

#include "storage/cvldbmgr.h"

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

}  // namespace cvl::test
