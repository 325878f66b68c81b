// The SQL parser: turns the SQL text of one compiled expression into a token
// tree (an expression, a query, a statement or a routine). This header holds
// what callers use; the grammar itself is private to sql/
// (sql/internal/cvlexprgrammar.h).
//
// A session creates one parser and reuses it. Each parse binds the parser to
// a compiled expression with Initialize (which reads the first token) and
// calls one entry point; the caller owns the tree it returns. Every syntax
// error is reported through the bound expression, which raises error 700
// with the line and column. Grammar recursion is bounded: more than
// kMaxParseNesting levels are error 700. The trees' slots are named in
// sql/cvlexprslots.h and described in docs/formats/token-trees.md.
//
// Not thread-safe and not re-entrant: one thread, one parse at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/cvlcommon.h"
#include "sql/cvlexprtoken.h"

namespace cvl {

class TCVLTextExpr;
class TCVLExprGrammar;

/// The deepest grammar recursion a parse accepts.
inline constexpr int32_t kMaxParseNesting = 256;

/// The parser of expressions, queries, statements and routines.
class TCVLExprParser : public TCVLBaseObject {
 public:
  /// The options of an SQL statement that a session prepares against a
  /// database (ParseStatement).
  static constexpr TCVLParseOptions kDatabaseStatementOptions{
      poAllowParameters,      poAllowQueries,        poAllowDatabaseQualifier,
      poAllowSchemaQualifier, poAllowTableQualifier, poAllowInto};
  /// The options of an SQL statement that a catalog object compiles.
  static constexpr TCVLParseOptions kCatalogStatementOptions{poAllowQueries, poAllowSchemaQualifier,
                                                             poAllowTableQualifier};

  TCVLExprParser();
  ~TCVLExprParser() override;

  /// Binds the parser to ExprToParse (not owned; it must outlive the parse)
  /// and reads the first token.
  void Initialize(TCVLTextExpr& ExprToParse);
  /// The bound expression, or null before the first Initialize.
  TCVLTextExpr* GetExpr() const noexcept;

  // ---- Entry points (each returns the root of a new tree) ----

  /// One expression, which must be followed by the end of the text.
  TCVLTokenTreePtr ParseExpr(TCVLParseOptions Options);
  /// One query (SELECT or TABLE form); what follows is not checked.
  TCVLTokenTreePtr ParseQuery(TCVLParseOptions Options);
  /// One SQL statement, then the optional (or, with poRequireLineTerm,
  /// required) line terminator, then the end of the text.
  TCVLTokenTreePtr ParseStatement(TCVLParseOptions Options);
  /// The routine headers: FUNCTION, PROCEDURE, SCRIPT, JOB and TRIGGER with
  /// their bodies.
  TCVLTokenTreePtr ParseFunctionRoutine(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseProcedureRoutine(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseScriptRoutine(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseJobRoutine(TCVLParseOptions Options);
  TCVLTokenTreePtr ParseTriggerRoutine(TCVLParseOptions Options);
  /// One procedural statement, preceded by the label LabelName (may be
  /// empty).
  TCVLTokenTreePtr ParseControl(TCVLParseOptions Options, const std::u16string& LabelName);

 private:
  std::unique_ptr<TCVLExprGrammar> FGrammar;
};

}  // namespace cvl
