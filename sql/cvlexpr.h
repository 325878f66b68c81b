// The expression holder and the text the parser reads.
//
// TCVLExpr is the small owner of one token tree: clearing or destroying it
// frees the tree when it owns it. TCVLTextExpr adds the SQL text that the
// parser reads (the text, its length and the statement terminator) and turns
// the parser's positioned error reports into the engine's error 700. The
// compiled expression of the analysis area (analysis/cvlexprcompiled.h),
// and through it every catalog expression, statement and script, derives
// from it; the parser needs no more of an expression than this.
//
// Thread-safety: none; an expression belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/cvlcommon.h"
#include "sql/cvlexprtoken.h"

namespace cvl {

class TCVLMemoryStream;

/// Owner of one token tree.
class TCVLExpr : public TCVLBaseObject {
 public:
  TCVLExpr();
  /// Clears the expression. A descendant whose GetOwnsTokens answers false
  /// must call Clear in its own destructor (the base destructor can only
  /// consult its own answer, true).
  ~TCVLExpr() override;

  /// The word that names this kind of text in error messages: "expression".
  virtual std::u16string GetTypeName() const;
  /// Whether the expression owns (and frees) its tree: true.
  virtual bool GetOwnsTokens() const;
  /// Reports a positioned parse error; does nothing here.
  virtual void ExpressionError(const std::u16string& Msg, int32_t Line, int32_t Column);
  /// Clears, then keeps a deep copy of Tree when the expression owns its
  /// tree, else Tree itself. Tree stays the caller's when it is copied.
  virtual void SetTokens(TCVLExprToken* Tree);
  /// Instance size plus the size of an owned tree.
  virtual int32_t GetMemorySize() const;
  /// Frees an owned tree, or only drops the reference; Tokens is null after.
  virtual void Clear();
  /// With CopyReferences, SetTokens with FromExpr's tree; otherwise nothing.
  virtual void Assign(const TCVLExpr& FromExpr, bool CopyReferences);
  /// CompareTokens of the two trees.
  virtual bool Compare(const TCVLExpr& ExprToCompare) const;
  /// Writes nothing: an expression is persisted by its descendants as SQL
  /// text and parsed again when needed.
  virtual void Save(TCVLMemoryStream& Stream) const;
  /// Reads nothing.
  virtual void Load(TCVLMemoryStream& Stream);

  /// The root of the tree, or null.
  TCVLExprToken* GetTokens() const noexcept { return FTokens; }

 protected:
  /// Clears, then takes Tree itself (a tree just built for this expression,
  /// no copy). Tree is owned from now on when GetOwnsTokens answers true.
  void AdoptTokens(TCVLExprToken* Tree);
  /// Takes Tree as the root in place of the current one, freeing nothing:
  /// for a rewrite that has already disposed of the old root's nodes.
  void ReplaceTokens(TCVLExprToken* Tree) noexcept { FTokens = Tree; }

 private:
  TCVLExprToken* FTokens = nullptr;
};

/// The expression a parser is bound to: its SQL text and the raising of
/// positioned parse errors. The analysis subsystem extends it.
class TCVLTextExpr : public TCVLExpr {
 public:
  TCVLTextExpr();
  ~TCVLTextExpr() override;

  /// The SQL text (UTF-16).
  const std::u16string& GetExpression() const noexcept { return FExpression; }
  /// Stores the text; the compiled expression also drops its tree.
  virtual void SetExpression(const std::u16string& Value);
  /// The length of the text in code units.
  int32_t GetExpressionLength() const noexcept;
  /// The statement terminator; ";" unless the owner changes it.
  char16_t GetLineTerm() const noexcept { return FLineTerm; }
  void SetLineTerm(char16_t Value) noexcept { FLineTerm = Value; }
  /// A fixed line and column for error reports; 0 when none.
  int32_t GetStartLine() const noexcept { return FStartLine; }
  void SetStartLine(int32_t Value) noexcept { FStartLine = Value; }
  int32_t GetStartColumn() const noexcept { return FStartColumn; }
  void SetStartColumn(int32_t Value) noexcept { FStartColumn = Value; }

  /// Raises ECVLException 700 "An error was found in the <type name> at line
  /// <line> and column <column> (<Msg>)" positioned at that line and column;
  /// StartLine and StartColumn, when not 0, replace Line and Column.
  [[noreturn]] void ExpressionError(const std::u16string& Msg, int32_t Line, int32_t Column) override;
  /// Whether a table qualifier the parse options do not allow may be
  /// dropped from a column name: false here.
  virtual bool IsRemoteColumn() const;

 private:
  std::u16string FExpression;
  char16_t FLineTerm = u';';
  int32_t FStartLine = 0;
  int32_t FStartColumn = 0;
};

}  // namespace cvl
