// The local evaluator's dispatch tables. A slot left empty here raises 900
// when a statement reaches it: either its handler is still to be built, or
// its statement never reaches the dispatch (DECLARE and RETURN belong to
// blocks; queries and row changes run through their own managers; GRANT and
// REVOKE arrive only in their privilege and role forms).
#include "evaluator/cvllocaleval.h"

#include "sql/cvlexprslots.h"

namespace cvl {

namespace {

// Returns a reference to the entry, so assigning to the result stores a handler in the table
// itself. The index is already relative to the table's first code. The cast turns a negative index
// into a huge one and operator[] does not check it, so callers must pass a code at or above the
// base they subtract.
template <typename Table>
auto& Slot(Table& Entries, int32_t Index) {
  return Entries[static_cast<size_t>(Index)];
}

}  // namespace

void TCVLLocalExprEvaluator::BuildTables() {
  // Control statements, by operation code from toABORT.
  const auto control = [this](TCVLTokenOperator Code,
                              TCVLExprToken* (TCVLLocalExprEvaluator::*Handler)(TCVLExprToken*)) {
    // The closure keeps this evaluator's address, so a filled table serves only the object that
    // built it. Copying the entries into another evaluator would still run the handlers on the
    // first one.
    Slot(FControlTable, Code - kFirstControlOperator) = [this, Handler](TCVLExprToken* Token) {
      return (this->*Handler)(Token);
    };
  };
  control(toUSEDB, &TCVLLocalExprEvaluator::EvaluateUSE);
  control(toIF, &TCVLLocalExprEvaluator::EvaluateIF);
  // CASE shares the IF handler, so a change to EvaluateIF affects both statements.
  control(toCASE, &TCVLLocalExprEvaluator::EvaluateIF);
  control(toWHILE, &TCVLLocalExprEvaluator::EvaluateWHILE);
  control(toREPEAT, &TCVLLocalExprEvaluator::EvaluateREPEAT);
  control(toLOOP, &TCVLLocalExprEvaluator::EvaluateLOOP);
  // The four jumps share one handler, stored directly without the closure that control makes. It
  // therefore has to be callable with the token alone, without an evaluator object.
  for (TCVLTokenOperator jump : {toLEAVE, toITERATE, toRAISE, toRETRY})
    Slot(FControlTable, jump - kFirstControlOperator) = &TCVLLocalExprEvaluator::EvaluateJump;
  control(toABORT, &TCVLLocalExprEvaluator::EvaluateABORT);
  // What FOR does is not settled: it runs and does nothing.
  Slot(FControlTable, toFOR - kFirstControlOperator) = [](TCVLExprToken*) -> TCVLExprToken* {
    // Having a handler at all keeps FOR from raising 900, as an empty slot would.
    return nullptr;
  };
  control(toSET, &TCVLLocalExprEvaluator::EvaluateSET);
  control(toSTARTTRANS, &TCVLLocalExprEvaluator::EvaluateSTARTTRANS);
  control(toCOMMIT, &TCVLLocalExprEvaluator::EvaluateCOMMIT);
  control(toROLLBACK, &TCVLLocalExprEvaluator::EvaluateROLLBACK);
  for (TCVLTokenOperator message : {toSETSTATUSMSG, toSETLOGMSG, toSETPROGRESS})
    control(message, &TCVLLocalExprEvaluator::EvaluateMessage);
  control(toLOGEVENT, &TCVLLocalExprEvaluator::EvaluateLOGEVENT);
  control(toSETCACHE, &TCVLLocalExprEvaluator::EvaluateSETCACHE);
  control(toCALL, &TCVLLocalExprEvaluator::EvaluateCALL);
  control(toPREPARE, &TCVLLocalExprEvaluator::EvaluatePREPARE);
  control(toEXECUTE, &TCVLLocalExprEvaluator::EvaluateEXECUTE);
  control(toEXECUTEIMMEDIATE, &TCVLLocalExprEvaluator::EvaluateEXECUTEIMMEDIATE);
  control(toUNPREPARE, &TCVLLocalExprEvaluator::EvaluateUNPREPARE);
  control(toOPEN, &TCVLLocalExprEvaluator::EvaluateOPEN);
  control(toCLOSE, &TCVLLocalExprEvaluator::EvaluateCLOSE);
  control(toREFRESH, &TCVLLocalExprEvaluator::EvaluateREFRESH);
  control(toFETCH, &TCVLLocalExprEvaluator::EvaluateFETCH);
  control(toINSERTCURSOR, &TCVLLocalExprEvaluator::EvaluateINSERTCURSOR);
  control(toUPDATECURSOR, &TCVLLocalExprEvaluator::EvaluateUPDATECURSOR);
  control(toDELETECURSOR, &TCVLLocalExprEvaluator::EvaluateDELETECURSOR);

  // SQL statements, by operation code from toALTER. The generic ones pass
  // the statement on to their table by object kind.
  const auto byKind = [this](TCVLDDLTable Table) {
    // Table is captured by value, so one handler serves all eight verbs. CREATE USER, for example,
    // goes through the toCREATE slot to EvaluateByKind with dtCreate, and the user kind then picks
    // the entry in that table.
    return [this, Table](TCVLExprToken* Token) { EvaluateByKind(Table, Token); };
  };
  Slot(FStatementsTable, toCREATE - kFirstStatementOperator) = byKind(TCVLDDLTable::dtCreate);
  Slot(FStatementsTable, toALTER - kFirstStatementOperator) = byKind(TCVLDDLTable::dtAlter);
  Slot(FStatementsTable, toDROP - kFirstStatementOperator) = byKind(TCVLDDLTable::dtDrop);
  Slot(FStatementsTable, toRENAME - kFirstStatementOperator) = byKind(TCVLDDLTable::dtRename);
  Slot(FStatementsTable, toENABLE - kFirstStatementOperator) = byKind(TCVLDDLTable::dtEnable);
  Slot(FStatementsTable, toDISABLE - kFirstStatementOperator) = byKind(TCVLDDLTable::dtDisable);
  Slot(FStatementsTable, toRESET - kFirstStatementOperator) = byKind(TCVLDDLTable::dtReset);
  Slot(FStatementsTable, toSETDYN - kFirstStatementOperator) = byKind(TCVLDDLTable::dtSet);

  // The tables by object kind (kind 1 in slot 0).
  auto& create = FDDLTables[static_cast<size_t>(TCVLDDLTable::dtCreate)];
  // These must stay references: with plain auto, the handlers below would go into local copies and
  // be lost on return.
  auto& alter = FDDLTables[static_cast<size_t>(TCVLDDLTable::dtAlter)];
  auto& drop = FDDLTables[static_cast<size_t>(TCVLDDLTable::dtDrop)];
  auto& rename = FDDLTables[static_cast<size_t>(TCVLDDLTable::dtRename)];
  // The counterpart of control for handlers that return no token. It hands the closure back
  // instead of storing it, because the same form goes into both the kind tables and
  // FStatementsTable.
  const auto bind = [this](void (TCVLLocalExprEvaluator::*Handler)(TCVLExprToken*)) {
    return [this, Handler](TCVLExprToken* Token) { (this->*Handler)(Token); };
  };
  // Kinds count from 1, hence the subtraction; a kind of 0 would give index -1, which is outside
  // the table.
  Slot(create, kKindUser - 1) = bind(&TCVLLocalExprEvaluator::EvaluateCREATEUSER);
  Slot(alter, kKindUser - 1) = bind(&TCVLLocalExprEvaluator::EvaluateALTERUSER);
  Slot(drop, kKindUser - 1) = bind(&TCVLLocalExprEvaluator::EvaluateDROPUSER);
  Slot(rename, kKindUser - 1) = bind(&TCVLLocalExprEvaluator::EvaluateRENAMEUSER);
  Slot(create, kKindRole - 1) = bind(&TCVLLocalExprEvaluator::EvaluateCREATEROLE);
  Slot(alter, kKindRole - 1) = bind(&TCVLLocalExprEvaluator::EvaluateALTERROLE);
  Slot(drop, kKindRole - 1) = bind(&TCVLLocalExprEvaluator::EvaluateDROPROLE);
  Slot(rename, kKindRole - 1) = bind(&TCVLLocalExprEvaluator::EvaluateRENAMEROLE);
  // Role grants and revokes sit directly in the statement table, with no second lookup by object
  // kind.
  Slot(FStatementsTable, toGRANTROLES - kFirstStatementOperator) =
      bind(&TCVLLocalExprEvaluator::EvaluateGRANTROLES);
  Slot(FStatementsTable, toREVOKEROLES - kFirstStatementOperator) =
      bind(&TCVLLocalExprEvaluator::EvaluateREVOKEROLES);

  // These run after the assignments above, so a slot set again in one of them would keep the later
  // handler.
  BuildMaintenanceSlots();
  BuildCatalogSlots();
  BuildConfigSlots();
}

// Code is the raw operation code: kFirstControlOperator gives slot 0, and one less gives -1, which
// the cast makes huge, so at() throws std::out_of_range. A code in range whose slot was never
// filled comes back as an empty entry without an error here, so the caller has to test it before
// calling.
const TCVLLocalExprEvaluator::TCVLControlMethod& TCVLLocalExprEvaluator::GetControlSlot(int32_t Code) const {
  return FControlTable.at(static_cast<size_t>(Code - kFirstControlOperator));
}

// Subtracts a different base from GetControlSlot, so the caller must already know which group the
// code belongs to.
const TCVLLocalExprEvaluator::TCVLStatementMethod& TCVLLocalExprEvaluator::GetStatementSlot(
    int32_t Code) const {
  return FStatementsTable.at(static_cast<size_t>(Code - kFirstStatementOperator));
}

// Only the kind is range-checked, by at(): kind 1 reads slot 0, while kind 0 throws. Table indexes
// FDDLTables unchecked and must be a real enumerator.
const TCVLLocalExprEvaluator::TCVLStatementMethod& TCVLLocalExprEvaluator::GetDDLSlot(TCVLDDLTable Table,
                                                                                      int32_t Kind) const {
  return FDDLTables[static_cast<size_t>(Table)].at(static_cast<size_t>(Kind - 1));
}

}  // namespace cvl
