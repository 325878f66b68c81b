// Catalog-bound expressions: the compiled expressions that belong to a
// catalog or configuration object (column generated, computed and default
// expressions, routine bodies, job bodies and scripts, statements) and the
// base of the local engine's prepared statements, scripts and filters.
//
// A catalog-bound expression fills the catalog contract of the compiled
// expression against its catalog: every name lookup goes to the catalog of
// the database a token names (USE inside a routine switches the current
// catalog; every parse, validation and unlock starts again from the first
// catalog the expression was given), and every error a lookup raises becomes
// the positioned compilation error 700 of the token being bound. Each class
// chooses the parser's entry point and options for its kind of text and
// names itself in compilation errors ("the Total computed column
// expression").
//
// The owning object is reached through small interfaces (a routine or job
// gives its routine version and hears which functions and procedures its
// body uses; a column gives its type, table and column list), so that the
// owners can sit above this unit and own their expressions.
//
// Thread-safety: none; an expression belongs to one owner and session.
#pragma once

#include <cstdint>
#include <string>

#include "analysis/cvlexprcompiled.h"
#include "config/cvlcatalogroot.h"
#include "foundation/cvlerror.h"
#include "foundation/cvltype.h"

namespace cvl {

class TCVLConfigObject;
class TCVLExprParser;
class TCVLExprValidater;
class TCVLExprBuilder;

/// What a routine or job body asks of the object that owns it.
class TCVLRoutineExprOwner {
 public:
  virtual ~TCVLRoutineExprOwner() = default;
  /// The engine version the stored text was written for: below 2.04 the
  /// body names columns and tables of dynamic SQL bare.
  virtual Currency GetRoutineVersion() const = 0;
  /// Whether the owner is a function (else a procedure, job or script).
  virtual bool GetIsFunction() const { return false; }
  /// Dependency records and the compile events of the body.
  virtual void FunctionFound(TCVLExprToken* /*Token*/) {}
  virtual void ProcedureFound(TCVLExprToken* /*Token*/) {}
  virtual void SetupExpressionReferences() {}
  virtual void ClearExpressionReferences() {}
};

/// What a column expression asks of the column that owns it.
class TCVLColumnExprOwner {
 public:
  virtual ~TCVLColumnExprOwner() = default;
  /// The type the expression must yield.
  virtual int32_t GetDataType() const = 0;
  virtual int32_t GetSubType() const = 0;
  /// The column's table and the name of its schema (null and empty when
  /// the column is in no table of a catalog).
  virtual TCVLVirtualTable* GetColumnTable() const = 0;
  virtual std::u16string GetColumnTableName() const = 0;
  virtual std::u16string GetColumnSchemaName() const = 0;
  /// The compiling objects of the column list (used without a catalog).
  virtual TCVLExprParser* GetListParser() const = 0;
  virtual TCVLExprValidater* GetListValidater() const = 0;
  virtual TCVLExprBuilder* GetListBuilder() const = 0;
  /// Binds Token to the column of its name in the same column list: its
  /// position (the origin position when not 0) and type; false when no
  /// column has that name.
  virtual bool BindListColumn(TCVLExprToken& Token) const = 0;
  /// Dependency records and compile events of the generated or computed
  /// expression ...
  virtual void ColumnFound(TCVLExprToken* /*Token*/) {}
  virtual void FunctionFound(TCVLExprToken* /*Token*/) {}
  virtual void SetupExpressionReferences() {}
  virtual void ClearExpressionReferences() {}
  /// ... and of the default expression.
  virtual void DefaultColumnFound(TCVLExprToken* /*Token*/) {}
  virtual void DefaultFunctionFound(TCVLExprToken* /*Token*/) {}
  virtual void SetupDefaultExpressionReferences() {}
  virtual void ClearDefaultExpressionReferences() {}
};

/// A plain expression bound to a catalog.
class TCVLCatalogExpr : public TCVLCompiledExpr {
 public:
  /// ParentObject (may be null) owns the expression.
  explicit TCVLCatalogExpr(TCVLConfigObject* ParentObject);
  ~TCVLCatalogExpr() override;

  /// The table unqualified column names belong to: null here.
  virtual TCVLVirtualTable* DefaultTable();
  /// The options the text is parsed with.
  virtual TCVLParseOptions GetParseOptions() const;

  // ---- The catalog contract ----

  std::u16string GetTypeName() const override;
  TCVLTokenTreePtr Parse() override;
  void Validate() override;
  void UseDatabase(TCVLExprToken* Token) override;
  void UnlockDatabase(TCVLExprToken* Token) override;
  void ExpandAllSelectColumns(TCVLExprToken* QueryToken, TCVLExprToken* TableToken,
                              TCVLExprToken* SelectColumnToken, int32_t& Index) override;
  void ExpandAllInsertColumns(TCVLExprToken* TableToken, TCVLExprToken* ColumnListToken) override;
  void BeginReadTokenCatalog(TCVLExprToken* Token) override;
  void EndReadTokenCatalog(TCVLExprToken* Token) override;
  TCVLTokenTreePtr GetFunctionParamToken(const std::u16string& FunctionName, int32_t Index) override;
  TCVLTokenTreePtr GetProcedureParamToken(const std::u16string& ProcedureName, int32_t Index) override;
  bool ColumnExists(TCVLExprToken* TableToken, TCVLExprToken* ColumnToken) override;
  void BindReference(TCVLExprToken* Token, TCVLTokenType ReferenceType) override;
  void UnbindReference(TCVLExprToken* Token) override;
  bool TextIndexExists(TCVLExprToken* Token) override;
  /// Also marks the owning object modified.
  void ExpressionChanged() override;
  std::u16string Build(const TCVLExprToken* Token, bool Plan, bool PlanCosts,
                       bool ShowParameterValues) override;
  void Unlock() override;

  // ---- Catalogs ----

  /// The catalog of the database Token names (its own, its source table's,
  /// the default database's), else the current catalog.
  TCVLCatalogRoot* GetCatalogForToken(const TCVLExprToken* Token);
  TCVLCatalogRoot* GetCatalog() const noexcept { return FCatalog; }
  /// The first catalog ever set also becomes the original one.
  void SetCatalog(TCVLCatalogRoot* Value) noexcept;
  TCVLCatalogRoot* GetOriginalCatalog() const noexcept { return FOriginalCatalog; }
  void ResetCatalog() noexcept { FCatalog = FOriginalCatalog; }
  TCVLConfigObject* GetParent() const noexcept { return FParent; }
  TCVLUser* GetEffectiveUser() const noexcept { return FEffectiveUser; }
  void SetEffectiveUser(TCVLUser* Value) noexcept { FEffectiveUser = Value; }

 protected:
  /// The configuration: the catalog's, or the owning object's root.
  TCVLConfigRoot* GetConfigRoot() const;
  /// The entry point of the expression's kind (ParseExpr here).
  virtual TCVLTokenTreePtr ParseText(TCVLExprParser& Parser);
  /// The builder's entry for a whole tree (BuildExpr here).
  virtual void BuildTree(TCVLExprBuilder& Builder, const TCVLExprToken* Token);
  /// Validates with the required type; on failure the validater is
  /// initialised again and unlocked before the error passes on.
  void RunValidater(TCVLExprValidater& Validater, int32_t RequiredDataType, int32_t RequiredSubType);
  /// Builds with Builder (see Build).
  std::u16string BuildWith(TCVLExprBuilder& Builder, const TCVLExprToken* Token, bool Plan, bool PlanCosts,
                           bool ShowParameterValues);
  /// Raises error 700 at Token's line and column with the message of the
  /// error that Action raised.
  template <typename F>
  auto Positioned(const TCVLExprToken* Token, F&& Action) -> decltype(Action());

 private:
  /// The database definition named Name (error when none).
  TCVLConfigObject* DatabaseNamed(const std::u16string& Name);
  /// The database definition named Name; its catalog (error when none).
  TCVLCatalogRoot* CatalogOfDatabase(const std::u16string& Name, TCVLConfigObject** Database);
  /// The table a table token names, in its own catalog and schema.
  TCVLVirtualTable* TableOfToken(TCVLExprToken* TableToken, TCVLCatalogRoot** Catalog);

  TCVLCatalogRoot* FCatalog = nullptr;
  TCVLCatalogRoot* FOriginalCatalog = nullptr;
  TCVLConfigObject* FParent;
  TCVLUser* FEffectiveUser = nullptr;
};

/// One SQL statement bound to a catalog.
class TCVLCatalogStatement : public TCVLCatalogExpr {
 public:
  using TCVLCatalogExpr::TCVLCatalogExpr;
  std::u16string GetTypeName() const override;
  TCVLParseOptions GetParseOptions() const override;
  /// In CREATE or ALTER TRIGGER: the trigger's table.
  std::u16string DefaultTableName(const TCVLExprToken* Token) override;
  /// In CREATE or ALTER TRIGGER: OldRow and NewRow references become row
  /// column references of the trigger's rows, as its event allows.
  void CheckForRowColumn(TCVLExprToken* Token) override;

 protected:
  TCVLTokenTreePtr ParseText(TCVLExprParser& Parser) override;
  void BuildTree(TCVLExprBuilder& Builder, const TCVLExprToken* Token) override;

 private:
  /// The trigger token of a CREATE or ALTER TRIGGER statement, else null.
  TCVLExprToken* TriggerToken() const;
};

/// A query bound to a catalog (a view's definition): parsed as a query
/// with schema and table qualifiers.
class TCVLCatalogQuery : public TCVLCatalogExpr {
 public:
  using TCVLCatalogExpr::TCVLCatalogExpr;
  /// "query".
  std::u16string GetTypeName() const override;
  TCVLParseOptions GetParseOptions() const override;

 protected:
  TCVLTokenTreePtr ParseText(TCVLExprParser& Parser) override;
  void BuildTree(TCVLExprBuilder& Builder, const TCVLExprToken* Token) override;
};

/// A procedure or function body: its routine version decides whether bare
/// names of dynamic SQL are converted.
class TCVLCatalogRoutine : public TCVLCatalogStatement {
 public:
  using TCVLCatalogStatement::TCVLCatalogStatement;
  std::u16string GetTypeName() const override;
  TCVLParseOptions GetParseOptions() const override;
  /// Rewrites the stored text for the owner's new name: the routine keyword,
  /// the new name (quoted when the old one was, or when it is no plain
  /// identifier) and the rest of the text after the old name.
  virtual void Rename(const std::u16string& NewName);

 protected:
  TCVLTokenTreePtr ParseText(TCVLExprParser& Parser) override;
  /// The owner as a routine, or null.
  TCVLRoutineExprOwner* RoutineOwner() const;
};

/// The body of a user-defined routine: dependencies go to the owner.
class TCVLUserRoutine : public TCVLCatalogRoutine {
 public:
  using TCVLCatalogRoutine::TCVLCatalogRoutine;
  void FunctionFound(TCVLExprToken* Token) override;
  void ProcedureFound(TCVLExprToken* Token) override;
  void ExpressionCompiled() override;
  void ExpressionDecompiled() override;
};

class TCVLProcedureRoutine : public TCVLUserRoutine {
 public:
  using TCVLUserRoutine::TCVLUserRoutine;
  /// "<name> procedure".
  std::u16string GetTypeName() const override;
};

class TCVLFunctionRoutine : public TCVLUserRoutine {
 public:
  using TCVLUserRoutine::TCVLUserRoutine;
  /// "<name> function".
  std::u16string GetTypeName() const override;
};

/// A job body or a script: parsed as a job routine without parameters, USE
/// allowed.
class TCVLConfigRoutine : public TCVLCatalogRoutine {
 public:
  using TCVLCatalogRoutine::TCVLCatalogRoutine;
  TCVLParseOptions GetParseOptions() const override;

 protected:
  TCVLTokenTreePtr ParseText(TCVLExprParser& Parser) override;
};

class TCVLJobRoutine : public TCVLConfigRoutine {
 public:
  using TCVLConfigRoutine::TCVLConfigRoutine;
  /// "<name> job".
  std::u16string GetTypeName() const override;
};

class TCVLScriptRoutine : public TCVLConfigRoutine {
 public:
  using TCVLConfigRoutine::TCVLConfigRoutine;
  /// "script".
  std::u16string GetTypeName() const override;
};

/// A column's expression. Without a catalog (a column described outside
/// any catalog) it compiles with its column list's parser, validater and
/// builder and binds names to the columns of that list.
class TCVLColumnExpr : public TCVLCatalogExpr {
 public:
  using TCVLCatalogExpr::TCVLCatalogExpr;
  ~TCVLColumnExpr() override;

  std::u16string GetTypeName() const override;
  TCVLParseOptions GetParseOptions() const override;
  bool GetOwnsTokens() const override { return FOwnsExprTokens; }
  TCVLTokenTreePtr Parse() override;
  /// The expression must yield the column's type.
  void Validate() override;
  /// "Default" without a catalog, else the schema of the column's table.
  std::u16string DefaultSchemaName(const TCVLExprToken* Token) override;
  /// Empty without a catalog, else the column's table.
  std::u16string DefaultTableName(const TCVLExprToken* Token) override;
  void BindReference(TCVLExprToken* Token, TCVLTokenType ReferenceType) override;
  /// True without a catalog.
  bool IsRemoteColumn() const override;
  std::u16string Build(const TCVLExprToken* Token, bool Plan, bool PlanCosts,
                       bool ShowParameterValues) override;
  TCVLVirtualTable* DefaultTable() override;

  bool GetOwnsExprTokens() const noexcept { return FOwnsExprTokens; }
  void SetOwnsExprTokens(bool Value) noexcept { FOwnsExprTokens = Value; }

 protected:
  /// The owner as a column, or null.
  TCVLColumnExprOwner* ColumnOwner() const;
  /// "<column name> <Kind>".
  std::u16string NamedKind(const std::u16string& Kind) const;

 private:
  bool FOwnsExprTokens = true;
};

/// A generated column's expression (parsed without options).
class TCVLGeneratedColumnExpr : public TCVLColumnExpr {
 public:
  using TCVLColumnExpr::TCVLColumnExpr;
  std::u16string GetTypeName() const override;
  TCVLParseOptions GetParseOptions() const override;
  void ColumnFound(TCVLExprToken* Token) override;
  void FunctionFound(TCVLExprToken* Token) override;
  void ExpressionCompiled() override;
  void ExpressionDecompiled() override;
};

/// A computed column's expression.
class TCVLComputedColumnExpr : public TCVLColumnExpr {
 public:
  using TCVLColumnExpr::TCVLColumnExpr;
  std::u16string GetTypeName() const override;
  void ColumnFound(TCVLExprToken* Token) override;
  void FunctionFound(TCVLExprToken* Token) override;
  void ExpressionCompiled() override;
  void ExpressionDecompiled() override;
};

/// A column's default: parsed only when the expression has a catalog.
class TCVLDefaultColumnExpr : public TCVLColumnExpr {
 public:
  using TCVLColumnExpr::TCVLColumnExpr;
  std::u16string GetTypeName() const override;
  TCVLParseOptions GetParseOptions() const override;
  TCVLTokenTreePtr Parse() override;
  void ColumnFound(TCVLExprToken* Token) override;
  void FunctionFound(TCVLExprToken* Token) override;
  void ExpressionCompiled() override;
  void ExpressionDecompiled() override;
};

// ---- Templates ----

template <typename F>
auto TCVLCatalogExpr::Positioned(const TCVLExprToken* Token, F&& Action) -> decltype(Action()) {
  const int32_t line = Token != nullptr ? Token->GetLine() : 0;
  const int32_t column = Token != nullptr ? Token->GetCol() : 0;
  std::u16string message;
  try {
    return Action();
  } catch (const ECVLException& e) {
    message = e.GetErrorMsg();
  } catch (const Exception& e) {
    message = e.GetMessage();
  }
  ExpressionError(message, line, column);
  throw ECVLException(700, message, line, column);  // an override that returned
}

}  // namespace cvl
