// The compiled expression: the one object through which every piece of SQL
// text of the engine is compiled (cursor filters, prepared statements and
// scripts, and every expression, query, statement and routine a catalog or
// configuration object keeps).
//
// It holds the text and compiles it on demand into a validated token tree,
// dropping the tree again when the text changes. It never touches a catalog
// itself: everything that needs one (default names, binding, catalog reads of
// other databases, dependency recording, table statistics) goes through the
// catalog contract, the virtual operations below, which the validater calls
// and which descendants bound to a catalog fill. The base answers every
// contract operation neutrally, so a bare TCVLCompiledExpr parses nothing,
// binds nothing and compiles to no tree.
//
// A descendant whose UnbindReference does work must call Clear in its own
// destructor: the base destructor no longer reaches the descendant's
// operations.
//
// Thread-safety: none; an expression belongs to one owner and is compiled on
// that owner's thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sql/cvlexpr.h"
#include "sql/cvlexprtoken.h"

namespace cvl {

/// Where the last name of a dotted name chain (a, a.b, "a"."b c") stands in
/// a text: Start counts from 0; Length 0 when no name stands there.
struct TSQLNameSpan {
  int32_t Start = 0;
  int32_t Length = 0;
  std::u16string Name;  ///< without quotes, inner doubled quotes made single
  bool Quoted = false;
};

/// The last name of the chain that begins at Position (from 1) of Text.
TSQLNameSpan LastNameOfChain(std::u16string_view Text, int32_t Position);
/// Name as written in SQL text: bare when it is a plain identifier and
/// Quote is false, else in double quotes with every quote inside doubled.
std::u16string NameAsSQL(const std::u16string& Name, bool Quote);

/// SQL text and, once compiled, its validated token tree.
class TCVLCompiledExpr : public TCVLTextExpr {
 public:
  /// Empty and not compiled; LineTerm ";", start line and column 0.
  TCVLCompiledExpr();
  ~TCVLCompiledExpr() override;

  // ---- Text and state ----

  /// Stores a text that differs from the current one (case counts) and
  /// calls ExpressionChanged; an equal text changes nothing.
  void SetExpression(const std::u16string& Value) override;
  /// A tree for the current text exists and was validated.
  bool GetCompiled() const noexcept { return FCompiled; }
  /// Compiles (true) or drops the tree (false). A request made while a
  /// compile runs is ignored; a failing compile leaves the object
  /// uncompiled without a tree and raises the error.
  void SetCompiled(bool Value);
  void Compile() { SetCompiled(true); }
  void Decompile() { SetCompiled(false); }
  /// The filter optimizer may turn index lookups into scans on cost.
  bool GetCostOptimization() const noexcept { return FCostOptimization; }
  void SetCostOptimization(bool Value) noexcept { FCostOptimization = Value; }
  /// Fraction of the rows above which an index lookup becomes a scan.
  double GetNoIndexThreshhold() const noexcept { return FNoIndexThreshhold; }
  void SetNoIndexThreshhold(double Value) noexcept { FNoIndexThreshhold = Value; }
  /// The optimizer's plan: Build of the whole tree with the plan, costs when
  /// CostOptimization is on, and parameter values.
  std::u16string GetPlan();

  // ---- The filter optimizer (cvlexproptimizer*.cpp) ----

  /// When compiled: brings the condition into forms an index can serve
  /// (the column side of a comparison left, a text ending in "*" matched
  /// on its leading characters or, when only wildcards, turned into a NULL
  /// test; with CaseInsensitiveMatch, compared columns ignore case), then
  /// removes every NOT by negating what stood under it.
  void Normalize(bool CaseInsensitiveMatch, bool NoPartialMatch);
  /// When compiled: decides for every condition whether an index or a scan
  /// answers it (through SetOptimization and the index threshold), with
  /// counts and costs when CostOptimization is on; moves the cheapest
  /// condition of every AND first and, with costs, turns an AND operand
  /// that costs more than scanning what the other yields into that scan.
  virtual void Optimize();

  // ---- Operations of the expression holder ----

  /// Unbinds every token of the tree (UnbindReference, children first),
  /// then drops the tree.
  void Clear() override;
  /// Takes an already validated tree (a copy when the expression owns its
  /// tree): the text becomes the source text kept by the tree's upper
  /// (clause) token, and the object counts as compiled. Null clears the
  /// text and leaves it uncompiled.
  void SetTokens(TCVLExprToken* Tree) override;
  /// Inherited size plus the text.
  int32_t GetMemorySize() const override;
  /// Copies the tree (with CopyReferences); from another compiled
  /// expression also the text, and Compiled only with CopyReferences.
  void Assign(const TCVLExpr& FromExpr, bool CopyReferences) override;
  /// Equal texts, ignoring letter case, after trailing blanks and then
  /// trailing line ends are removed from each; trees are not compared.
  bool Compare(const TCVLExpr& ExprToCompare) const override;
  /// Writes the text as one string, nothing else.
  void Save(TCVLMemoryStream& Stream) const override;
  /// Reads one string; a different text replaces the current one and
  /// leaves the object uncompiled.
  void Load(TCVLMemoryStream& Stream) override;

  // ---- Tree services ----

  /// Compiles, then renames every token of type SymbolType named OldName
  /// (ignoring case) in the tree and in the text, so that stored text
  /// follows a renamed catalog object. In the text exactly the name's span
  /// is replaced (a qualifier stays, a quoted name is replaced whole), and
  /// the new name is quoted when the old one was or when it is no plain
  /// identifier, so the text keeps its meaning.
  void RenameSymbols(TCVLTokenType SymbolType, const std::u16string& OldName, const std::u16string& NewName);
  /// When compiled: column references bound to a table other than
  /// TargetTableToken become linked column references; linked ones whose
  /// table is TargetTableToken (or either is null) become plain again.
  void SetupLinkedColumns(const TCVLExprToken* TargetTableToken);
  /// When compiled: frees the row bitmap of every token of the tree.
  void ResetBitmaps();

  // ---- The catalog contract ----

  /// Compile step: the root of a new tree for the text, or null (here).
  virtual TCVLTokenTreePtr Parse();
  /// Compile step, only after Parse gave a tree: validate it (nothing here).
  virtual void Validate();
  /// For a column reference in a query with tables: the database name of
  /// its first FROM table; else empty.
  virtual std::u16string DefaultDatabaseName(const TCVLExprToken* Token);
  /// The schema name of the first FROM table of the enclosing query; empty
  /// outside a query or for an empty FROM list.
  virtual std::u16string DefaultSchemaName(const TCVLExprToken* Token);
  /// The name of the first FROM table of the enclosing query, as above.
  virtual std::u16string DefaultTableName(const TCVLExprToken* Token);
  /// Switches the catalog used for binding (USE); null: back to the
  /// expression's own. Nothing here.
  virtual void UseDatabase(TCVLExprToken* Token);
  /// Replays a switch during the unlock pass. Nothing here.
  virtual void UnlockDatabase(TCVLExprToken* Token);
  virtual void OpenCatalogForDatabase(TCVLExprToken* Token);
  virtual void CloseCatalogForDatabase(TCVLExprToken* Token);
  /// Replaces the "*" select column at Index by the columns of TableToken
  /// (null: of every FROM table); Index moves past what was inserted.
  /// Nothing here.
  virtual void ExpandAllSelectColumns(TCVLExprToken* QueryToken, TCVLExprToken* TableToken,
                                      TCVLExprToken* SelectColumnToken, int32_t& Index);
  /// Fills an INSERT's empty column list. Nothing here.
  virtual void ExpandAllInsertColumns(TCVLExprToken* TableToken, TCVLExprToken* ColumnListToken);
  /// Begins / ends a catalog read of the database a reference names.
  virtual void BeginReadTokenCatalog(TCVLExprToken* Token);
  virtual void EndReadTokenCatalog(TCVLExprToken* Token);
  /// A new token describing parameter Index of a user-defined function or
  /// procedure (the caller owns it), or null: null here.
  virtual TCVLTokenTreePtr GetFunctionParamToken(const std::u16string& FunctionName, int32_t Index);
  virtual TCVLTokenTreePtr GetProcedureParamToken(const std::u16string& ProcedureName, int32_t Index);
  /// Whether the table has a column of ColumnToken's name: false here.
  virtual bool ColumnExists(TCVLExprToken* TableToken, TCVLExprToken* ColumnToken);
  /// Finds the object a name refers to and fills the token from it, or
  /// raises through ExpressionError. Nothing here.
  virtual void BindReference(TCVLExprToken* Token, TCVLTokenType ReferenceType);
  /// Releases what binding created for the token. Nothing here.
  virtual void UnbindReference(TCVLExprToken* Token);
  /// Whether the referenced column carries a text index: false here.
  virtual bool TextIndexExists(TCVLExprToken* Token);
  /// Turns an OldRow/NewRow reference into a row column reference where
  /// rows exist; here it clears the operation code.
  virtual void CheckForRowColumn(TCVLExprToken* Token);
  /// Dependency records: a table, column, function or procedure was bound.
  virtual void TableFound(TCVLExprToken* Token);
  virtual void ColumnFound(TCVLExprToken* Token);
  virtual void FunctionFound(TCVLExprToken* Token);
  virtual void ProcedureFound(TCVLExprToken* Token);
  /// Statistics of the filtered table for the optimizer: 0, 0, empty here.
  virtual int32_t GetRowSize();
  virtual int32_t GetRowCount();
  virtual std::u16string GetRowTableName();
  /// Marks a condition as served by an index; here as not optimizable.
  virtual void SetOptimization(TCVLExprToken* Token);
  /// The text changed: drop the tree.
  virtual void ExpressionChanged();
  /// After a successful compile / after the tree was dropped. Nothing here.
  virtual void ExpressionCompiled();
  virtual void ExpressionDecompiled();
  /// The SQL text of a subtree: empty here.
  virtual std::u16string Build(const TCVLExprToken* Token, bool Plan, bool PlanCosts,
                               bool ShowParameterValues);
  /// Releases the catalog reads the last validation still holds. Nothing
  /// here.
  virtual void Unlock();

 private:
  bool FCompiled = false;
  bool FCompiling = false;
  bool FCostOptimization = false;
  double FNoIndexThreshhold = 0;
};

}  // namespace cvl
