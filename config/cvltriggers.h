// Triggers of catalog tables and views.
//
// A trigger runs before or after a row is inserted, updated, deleted or
// loaded from an update file, when such an operation fails, or instead of
// it. It has an action time and an action type, for an update trigger the
// columns it watches, an optional WHEN condition and a body; condition and
// body are compiled against the catalog and read the rows through the
// OldRow and NewRow variables, as far as the operation has them (an insert
// has no old row, a delete no new one). The trigger list keeps twelve
// selections, one per action time and operation, from which the table
// managers run the triggers in list order.
//
// Triggers reach their table through TCVLTriggersOwner, which the table
// implements.
//
// Thread-safety: none (the objects belong to one session's catalog).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/cvlcatalogexpr.h"
#include "config/cvlcolumns.h"

namespace cvl {

inline constexpr int32_t kTriggerBefore = 1;
inline constexpr int32_t kTriggerAfter = 2;
inline constexpr int32_t kTriggerError = 3;
inline constexpr int32_t kTriggerInsteadOf = 4;

inline constexpr int32_t kTriggerInsert = 1;
inline constexpr int32_t kTriggerUpdate = 2;
inline constexpr int32_t kTriggerDelete = 3;
inline constexpr int32_t kTriggerAll = 4;
inline constexpr int32_t kTriggerLoadUpdate = 5;

class TCVLTrigger;

/// What a trigger list asks of the table or view that owns it.
class TCVLTriggersOwner {
 public:
  virtual ~TCVLTriggersOwner() = default;
  virtual TCVLVirtualTable* GetTriggerTable() = 0;
  virtual TCVLColumns& GetTableColumns() const = 0;
};

/// The WHEN condition of a trigger: a Boolean expression.
class TCVLTriggerExpr : public TCVLCatalogExpr {
 public:
  using TCVLCatalogExpr::TCVLCatalogExpr;
  /// "<trigger name> trigger condition".
  std::u16string GetTypeName() const override;
  void Validate() override;
  std::u16string DefaultSchemaName(const TCVLExprToken* Token) override;
  std::u16string DefaultTableName(const TCVLExprToken* Token) override;
  TCVLVirtualTable* DefaultTable() override;
  void CheckForRowColumn(TCVLExprToken* Token) override;
  void ColumnFound(TCVLExprToken* Token) override;

 private:
  TCVLTrigger* Trigger() const;
};

/// The body of a trigger, parsed as a trigger routine.
class TCVLTriggerRoutine : public TCVLCatalogRoutine {
 public:
  using TCVLCatalogRoutine::TCVLCatalogRoutine;
  /// "<trigger name> trigger".
  std::u16string GetTypeName() const override;
  TCVLParseOptions GetParseOptions() const override;
  std::u16string DefaultSchemaName(const TCVLExprToken* Token) override;
  std::u16string DefaultTableName(const TCVLExprToken* Token) override;
  TCVLVirtualTable* DefaultTable() override;
  void CheckForRowColumn(TCVLExprToken* Token) override;
  void ColumnFound(TCVLExprToken* Token) override;
  void FunctionFound(TCVLExprToken* Token) override;
  void ProcedureFound(TCVLExprToken* Token) override;
  void ExpressionCompiled() override;
  void ExpressionDecompiled() override;

 protected:
  TCVLTokenTreePtr ParseText(TCVLExprParser& Parser) override;

 private:
  TCVLTrigger* Trigger() const;
};

/// One column an update trigger watches.
class TCVLTriggerColumn : public TCVLCatalogObject {
 public:
  using TCVLCatalogObject::TCVLCatalogObject;
  std::u16string GetTypeName() const override;
  bool GetNameRequired() const override;
  std::u16string GetName() const override;
  bool NameIs(std::u16string_view Name) const override;
  void ResetReferences() override;
  void Assign(TCVLConfigObject& FromObject, bool CopyReferences) override;
  bool Compare(TCVLConfigObject& ObjectToCompare, bool CompareID) override;
  void Save(TCVLMemoryStream& Stream, bool CRCOnly) override;
  void Load(TCVLMemoryStream& Stream) override;
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly,
                              bool Restricted) override;
  /// That of its trigger.
  TCVLConfigObject* GetDependencyParentObject() override;
  /// The trigger joins the dependencies of the column it watches.
  void AddDependenciesToObject(TCVLConfigObject& Object) override;
  /// The watched column's identifier follows the column's new one.
  void ResetDependenciesToObject(TCVLConfigObject& Object, int32_t NewID) override;

  /// The column of the trigger's table; error 401 when missing.
  TCVLColumn* GetColumn() const;
  void SetColumn(TCVLColumn* Value);
  int32_t GetColumnID() const noexcept { return FColumnID; }

 private:
  TCVLTrigger* Trigger() const;
  TCVLColumns* LookupColumns() const;
  TCVLColumn* FindColumn() const;

  mutable TCVLColumn* FColumn = nullptr;  ///< cached, not saved
  int32_t FColumnID = 0;
};

class TCVLTriggerColumns : public TCVLConfigObjectsOf<TCVLTriggerColumn, TCVLCatalogObjects> {
 public:
  using TCVLConfigObjectsOf::TCVLConfigObjectsOf;
  std::u16string GetTypeName() const override;
  TCVLConfigObject* CreateObject() override;
  bool CheckForDuplicate(const TCVLConfigObject& NewObject,
                         const TCVLConfigObject& ExistingObject) const override;
  std::u16string GetCreateSQLSeparator() const override;
  /// "TriggerColumns".
  std::u16string GetTableName() const override;
  TCVLTriggerColumn* GetTriggerColumn(int32_t Index) const;
  TCVLTriggerColumn& AddTriggerColumn(TCVLColumn* Column);
  static const TCVLInformationTableStructure& GetTableStructure();
};

/// One trigger.
class TCVLTrigger : public TCVLCatalogObject, public TCVLRoutineExprOwner {
 public:
  /// Enabled; the routine version is the catalog's.
  TCVLTrigger(TCVLConfigRoot* OwnerConfig, TCVLCatalogRoot* OwnerCatalog);
  ~TCVLTrigger() override;

  [[noreturn]] virtual void TriggerActionTimeError() const;
  [[noreturn]] virtual void TriggerActionTypeError() const;

  // ---- Overrides of the object base ----

  std::u16string GetTypeName() const override;
  /// A change also marks the body as written under the catalog's version.
  void SetModified(bool Value) override;
  void SetSystemObject(bool Value) override;
  void SetTemporary(bool Value) override;
  void SetTemporaryForSession(bool Value) override;
  void Reset() override;
  void Assign(TCVLConfigObject& FromObject, bool CopyReferences) override;
  bool Compare(TCVLConfigObject& ObjectToCompare, bool CompareID) override;
  void Save(TCVLMemoryStream& Stream, bool CRCOnly) override;
  void Load(TCVLMemoryStream& Stream) override;
  void Validate() override;
  /// The body, then the condition when it has text.
  void Compile() override;
  void Decompile() override;
  TCVLConfigObject* GetDependencyParentObject() override;
  /// Each first compiles the trigger. Add and reset: the trigger columns,
  /// the row-column selections and the function and procedure selections.
  void AddDependenciesToObject(TCVLConfigObject& Object) override;
  void ResetDependenciesToObject(TCVLConfigObject& Object, int32_t NewID) override;
  /// A renamed row column, function or procedure that the trigger reads is
  /// renamed in the condition and the body; the trigger is then modified.
  void RenameDependenciesToObject(TCVLConfigObject& Object, const std::u16string& NewName) override;
  int32_t GetMemorySize() override;
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly,
                              bool Restricted) override;
  void BuildAlterSQL(TCVLConfigChangeKind Kind, TCVLConfigObject* Target,
                     char16_t StatementTerminator) override;
  std::u16string GetAlterSQL() override { return FAlterSQL; }
  std::u16string GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;

  // ---- The body's owner ----

  Currency GetRoutineVersion() const override { return FRoutineVersion; }
  void FunctionFound(TCVLExprToken* Token) override;
  void ProcedureFound(TCVLExprToken* Token) override;
  void SetupExpressionReferences() override;
  void ClearExpressionReferences() override;
  /// Makes Token a row column reference bound to the body's old or new row
  /// as the action type allows; other names stay unbound.
  void CheckForRowColumn(TCVLExprToken* Token);
  void ColumnFound(TCVLExprToken* Token);

  // ---- Fields ----

  bool GetEnabled() const noexcept { return FEnabled; }
  void SetEnabled(bool Value) noexcept { FEnabled = Value; }
  void SaveEnabled() noexcept { FOldEnabled = FEnabled; }
  void RestoreEnabled() noexcept { FEnabled = FOldEnabled; }
  int32_t GetActionTime() const noexcept { return FActionTime; }
  void SetActionTime(int32_t Value);
  int32_t GetActionType() const noexcept { return FActionType; }
  void SetActionType(int32_t Value);
  /// "Before", "After", "Error", "Instead Of"; empty otherwise.
  std::u16string GetActionTimeName() const;
  /// "Insert", "Update", "Delete", "All", "Load Update"; empty otherwise.
  std::u16string GetActionTypeName() const;
  TCVLTriggerColumns& GetTriggerColumns() const noexcept { return *FTriggerColumns; }
  TCVLTriggerExpr& GetConditionExpr() const noexcept { return *FConditionExpr; }
  TCVLTriggerRoutine& GetDefinition() const noexcept { return *FDefinition; }
  TCVLSelectedColumns& GetReferencedOldRowColumns() const noexcept { return *FReferencedOldRowColumns; }
  TCVLSelectedColumns& GetReferencedNewRowColumns() const noexcept { return *FReferencedNewRowColumns; }
  /// The functions and procedures the body and condition call.
  TCVLSelectedConfigObjects& GetReferencedFunctions() const noexcept { return *FReferencedFunctions; }
  TCVLSelectedConfigObjects& GetReferencedProcedures() const noexcept { return *FReferencedProcedures; }
  void SetRoutineVersion(Currency Value) noexcept { FRoutineVersion = Value; }
  /// Set by the statement that gives the trigger a position (its wanted
  /// position is then the trigger's Position); OldPosition is where ALTER
  /// TRIGGER found it. Run-time state, never saved.
  bool GetPositionChanged() const noexcept { return FPositionChanged; }
  void SetPositionChanged(bool Value) noexcept { FPositionChanged = Value; }
  int32_t GetOldPosition() const noexcept { return FOldPosition; }
  void SetOldPosition(int32_t Value) noexcept { FOldPosition = Value; }
  /// The table or view of the trigger list (null when detached).
  TCVLTriggersOwner* GetOwner() const;

  // ---- SQL text ----

  std::u16string GetSQL(bool IncludeDescription) const;
  void GetExtensionsAlterSQL(const TCVLTrigger& NewTrigger, std::u16string& SQL) const;

 private:
  std::u16string TableName() const;
  /// The Default schema's lists (null without a catalog).
  TCVLSchemaLists* DefaultSchemaLists() const;
  /// The lists whose members the trigger depends on.
  std::vector<TCVLConfigObjects*> ReferenceLists() const;

  bool FEnabled = true;
  bool FOldEnabled = true;
  int32_t FActionTime = 0;
  int32_t FActionType = 0;
  std::unique_ptr<TCVLTriggerColumns> FTriggerColumns;
  std::unique_ptr<TCVLTriggerExpr> FConditionExpr;
  std::unique_ptr<TCVLTriggerRoutine> FDefinition;
  std::unique_ptr<TCVLSelectedColumns> FReferencedOldRowColumns;
  std::unique_ptr<TCVLSelectedColumns> FReferencedNewRowColumns;
  std::unique_ptr<TCVLSelectedConfigObjects> FReferencedFunctions;
  std::unique_ptr<TCVLSelectedConfigObjects> FReferencedProcedures;
  bool FPositionChanged = false;
  int32_t FOldPosition = 0;
  Currency FRoutineVersion;
  std::u16string FAlterSQL;
};

/// A selection of a table's triggers for one action time and operation.
class TCVLReferencedTriggers : public TCVLConfigObjectsOf<TCVLTrigger, TCVLCatalogObjects> {
 public:
  TCVLReferencedTriggers(TCVLConfigRoot* OwnerConfig, TCVLCatalogRoot* OwnerCatalog);
  bool GetModified() const override { return false; }
  void SetModified(bool /*Value*/) override {}
  void ObjectsChanged() override {}
  TCVLTrigger* GetTrigger(int32_t Index) const;
};

/// The triggers of a table or view, in trigger order.
class TCVLTriggers : public TCVLConfigObjectsOf<TCVLTrigger, TCVLCatalogObjects> {
 public:
  /// The selections by operation (the row of the table) ...
  enum class TCVLTriggerOperation : int32_t { toInsert = 0, toUpdate = 1, toDelete = 2, toLoad = 3 };

  TCVLTriggers(TCVLConfigRoot* OwnerConfig, TCVLCatalogRoot* OwnerCatalog);
  ~TCVLTriggers() override;
  std::u16string GetTypeName() const override;
  TCVLConfigObject* CreateObject() override;
  /// Rebuilds the twelve selections.
  void ObjectsChanged() override;
  /// "Triggers".
  std::u16string GetTableName() const override;
  TCVLTrigger* GetTrigger(int32_t Index) const;
  void SetupTriggerInformation();

  /// ... and by action time (Before, After or Error); made on first use.
  TCVLReferencedTriggers& GetSelection(int32_t ActionTime, TCVLTriggerOperation Operation);
  TCVLReferencedTriggers& GetBeforeInsertTriggers() { return GetSelection(kTriggerBefore, Op::toInsert); }
  TCVLReferencedTriggers& GetAfterInsertTriggers() { return GetSelection(kTriggerAfter, Op::toInsert); }
  TCVLReferencedTriggers& GetErrorInsertTriggers() { return GetSelection(kTriggerError, Op::toInsert); }
  TCVLReferencedTriggers& GetBeforeUpdateTriggers() { return GetSelection(kTriggerBefore, Op::toUpdate); }
  TCVLReferencedTriggers& GetAfterUpdateTriggers() { return GetSelection(kTriggerAfter, Op::toUpdate); }
  TCVLReferencedTriggers& GetErrorUpdateTriggers() { return GetSelection(kTriggerError, Op::toUpdate); }
  TCVLReferencedTriggers& GetBeforeDeleteTriggers() { return GetSelection(kTriggerBefore, Op::toDelete); }
  TCVLReferencedTriggers& GetAfterDeleteTriggers() { return GetSelection(kTriggerAfter, Op::toDelete); }
  TCVLReferencedTriggers& GetErrorDeleteTriggers() { return GetSelection(kTriggerError, Op::toDelete); }
  TCVLReferencedTriggers& GetBeforeLoadTriggers() { return GetSelection(kTriggerBefore, Op::toLoad); }
  TCVLReferencedTriggers& GetAfterLoadTriggers() { return GetSelection(kTriggerAfter, Op::toLoad); }
  TCVLReferencedTriggers& GetErrorLoadTriggers() { return GetSelection(kTriggerError, Op::toLoad); }

  TCVLTriggersOwner* GetOwner() const noexcept { return FOwner; }
  void SetOwner(TCVLTriggersOwner* Value) noexcept { FOwner = Value; }

  static const TCVLInformationTableStructure& GetTableStructure();

 private:
  using Op = TCVLTriggerOperation;
  static constexpr int32_t kSelections = 12;

  TCVLTriggersOwner* FOwner = nullptr;
  std::unique_ptr<TCVLReferencedTriggers> FSelections[kSelections];
};

}  // namespace cvl
