// The statement manager base: one prepared SQL statement of a session, with
// its parameters and the wishes that shape its result. The local and remote
// engines implement it; Execute answers the result cursor (registered with
// the database manager that prepared the statement) or null when the
// statement gives no rows.
//
// Thread-safety: none; a statement belongs to one session.
#pragma once

#include <cstdint>
#include <string>

#include "storage/cvlprepared.h"

namespace cvl {

class TCVLCursor;

/// A prepared SQL statement.
class TCVLStatementManager : public TCVLPreparedObject {
 public:
  virtual bool GetLiveResult() = 0;
  virtual std::u16string GetExecutionPlan() = 0;
  virtual int32_t GetAffectedRowCount() = 0;
  virtual uint32_t GetElapsedTime() = 0;
  virtual bool GetStmtResult() = 0;
  virtual TCVLCursor* Execute() = 0;

  /// A live (updatable) result rather than a copy: True for a new statement.
  bool GetWantLiveResult() const noexcept { return FWantLiveResult; }
  void SetWantLiveResult(bool Value) noexcept { FWantLiveResult = Value; }
  bool GetWantConstrained() const noexcept { return FWantConstrained; }
  void SetWantConstrained(bool Value) noexcept { FWantConstrained = Value; }
  bool GetWantExecutionPlan() const noexcept { return FWantExecutionPlan; }
  void SetWantExecutionPlan(bool Value) noexcept { FWantExecutionPlan = Value; }

 private:
  bool FWantLiveResult = true;
  bool FWantConstrained = false;
  bool FWantExecutionPlan = false;
};

}  // namespace cvl
