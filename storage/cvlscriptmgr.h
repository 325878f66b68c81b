// The script manager base: one prepared SQL script of a session, with its
// parameters and its debugger (breakpoints by line, stepping, the values of
// the script's variables). The local and remote engines implement it.
//
// Thread-safety: none; a script belongs to one session (the debugger's own
// thread work is the implementation's).
#pragma once

#include <cstdint>
#include <string>

#include "storage/cvlprepared.h"

namespace cvl {

class TCVLCursor;
class TCVLStringsList;

/// What the debugger shows of one variable of a script.
struct TCVLVariableData {
  std::u16string Name;
  /// -1 not found, 0 variable, 1 array, 2 row variable, 3 cursor, 4 statement.
  int32_t VariableType = -1;
  /// The declaration's line and column.
  int32_t Line = 0;
  int32_t Column = 0;
  /// The type's SQL text (variables and arrays).
  std::u16string DataType;
  /// An array's cardinality, a cursor's row count, a statement's affected
  /// rows.
  int32_t Count = 0;
  std::u16string Value;
};

/// A prepared script with its debugger.
class TCVLScriptManager : public TCVLPreparedObject {
 public:
  virtual uint32_t GetElapsedTime() = 0;
  /// The script's result cursor, or null.
  virtual TCVLCursor* Execute() = 0;
  virtual bool SetBreakpoint(int32_t LineNumber) = 0;
  virtual bool BreakpointSet(int32_t LineNumber) = 0;
  virtual bool RemoveBreakpoint(int32_t LineNumber) = 0;
  virtual void Debug() = 0;
  virtual TCVLCursor* GetDebugCursor() = 0;
  virtual void Pause() = 0;
  virtual void StepOver() = 0;
  virtual void StepInto() = 0;
  virtual void Resume() = 0;
  virtual void Stop() = 0;
  /// Fills VariableNames with the names of the script's variables in scope.
  virtual void GetVariableNames(TCVLStringsList& VariableNames) = 0;
  /// The data of one variable, kept by the script manager (null when
  /// unknown); the debugger's implementation defines what it holds.
  virtual const TCVLVariableData* GetVariableData(const std::u16string& VariableName) = 0;

  bool GetWantDebug() const noexcept { return FWantDebug; }
  void SetWantDebug(bool Value) noexcept { FWantDebug = Value; }
  bool GetWantDebugExceptions() const noexcept { return FWantDebugExceptions; }
  void SetWantDebugExceptions(bool Value) noexcept { FWantDebugExceptions = Value; }

 private:
  bool FWantDebug = false;
  bool FWantDebugExceptions = false;
};

}  // namespace cvl
