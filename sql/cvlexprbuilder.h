// The SQL text builder: turns token trees back into SQL text (queries,
// INSERT, UPDATE and DELETE statements, expressions, constants in their
// literal forms, data types and interval qualifiers), and can interleave the
// lines of an execution plan into the text of optimized conditions.
//
// Keywords are written in upper case; names of columns, tables, aliases and
// collations in double quotes (an embedded double quote doubled); constants
// in the literal forms the value grammar reads. A build appends to the text
// built so far; ClearExpr empties it.
//
// Deep trees are safe: a chain of binary operators that nests through the
// left operand (a long run of OR, AND or + terms) is written iteratively, and
// so is a chain of set operations; any other nesting deeper than
// kMaxBuildDepth levels raises error 700 instead of exhausting the stack.
//
// Thread-safety: none. A builder belongs to one session and is used by one
// thread, one build at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/cvlcommon.h"

namespace cvl {

class TCVLExprToken;
class TCVLStringBuilder;

/// Levels of expressions and sub-queries that a build may nest through
/// anything other than the left operand of a binary operator or a chain of
/// set operations.
inline constexpr int32_t kMaxBuildDepth = 1000;

/// Writes token trees as SQL text and execution-plan lines.
class TCVLExprBuilder : public TCVLBaseObject {
 public:
  /// All switches off, indentation level 0, no text.
  TCVLExprBuilder();
  ~TCVLExprBuilder() override;

  /// Write the current value of a dynamic parameter instead of "?".
  bool GetIncludeParameterValues() const noexcept { return FIncludeParameterValues; }
  void SetIncludeParameterValues(bool Value) noexcept { FIncludeParameterValues = Value; }
  /// Interleave plan lines into conditions.
  bool GetIncludePlan() const noexcept { return FIncludePlan; }
  void SetIncludePlan(bool Value) noexcept { FIncludePlan = Value; }
  /// Plan lines carry row or key counts and costs.
  bool GetIncludePlanCosts() const noexcept { return FIncludePlanCosts; }
  void SetIncludePlanCosts(bool Value) noexcept { FIncludePlanCosts = Value; }
  /// Indentation written after each line break: three blanks times the level
  /// plus one; -1 writes none.
  int32_t GetIndentationLevel() const noexcept { return FIndentationLevel; }
  void SetIndentationLevel(int32_t Value) noexcept { FIndentationLevel = Value; }
  /// A line break is CR LF; when false it is a single blank.
  bool GetIncludeLineBreaks() const noexcept { return FIncludeLineBreaks; }
  void SetIncludeLineBreaks(bool Value) noexcept { FIncludeLineBreaks = Value; }

  /// The text built so far.
  std::u16string GetExpressionLiteral() const;
  /// Empties the text.
  void ClearExpr();

  /// Appends a query tree; NoLineBreaks writes it on one line.
  void BuildQuery(const TCVLExprToken* Query, bool NoLineBreaks);
  /// Append an INSERT, UPDATE or DELETE statement tree; each begins with a
  /// line break (a blank without line breaks).
  void BuildInsert(const TCVLExprToken* Statement);
  void BuildUpdate(const TCVLExprToken* Statement);
  void BuildDelete(const TCVLExprToken* Statement);
  /// Appends a statement: an INSERT, UPDATE or DELETE statement node by its
  /// builder, any other statement node nothing, every other node as an
  /// expression; null appends nothing.
  void BuildStatement(const TCVLExprToken* Statement);
  /// Appends an expression subtree; null appends nothing.
  void BuildExpr(const TCVLExprToken* Token);

 private:
  /// Counts one level of recursion of a build; raises error 700 beyond
  /// kMaxBuildDepth.
  class TLevel {
   public:
    TLevel(TCVLExprBuilder& Builder, const TCVLExprToken* Token);
    ~TLevel();
    TLevel(const TLevel&) = delete;
    TLevel& operator=(const TLevel&) = delete;

   private:
    TCVLExprBuilder& FBuilder;
  };

  /// Puts the two switches that a build changes temporarily (line breaks and
  /// plan) back when the scope ends, also when an error passes.
  class TSwitches {
   public:
    explicit TSwitches(TCVLExprBuilder& Builder) noexcept
        : FBuilder(Builder), FLineBreaks(Builder.FIncludeLineBreaks), FPlan(Builder.FIncludePlan) {}
    ~TSwitches() {
      FBuilder.FIncludeLineBreaks = FLineBreaks;
      FBuilder.FIncludePlan = FPlan;
    }
    TSwitches(const TSwitches&) = delete;
    TSwitches& operator=(const TSwitches&) = delete;

   private:
    TCVLExprBuilder& FBuilder;
    bool FLineBreaks;
    bool FPlan;
  };

  // Precedence levels at which the grammar reads an operand: a node of a
  // lower level stands there only in parentheses.
  static constexpr int32_t kLevelAny = 0;
  static constexpr int32_t kLevelOr = 1;
  static constexpr int32_t kLevelAnd = 2;
  static constexpr int32_t kLevelNot = 3;
  static constexpr int32_t kLevelComparison = 4;
  static constexpr int32_t kLevelAdditive = 5;
  static constexpr int32_t kLevelMultiplicative = 6;
  static constexpr int32_t kLevelSign = 7;
  static constexpr int32_t kLevelValue = 8;

  // ---- Layout and words (cvlexprbuilder.cpp) ----
  /// Argument slot Index of Node; null for a null node, an empty slot or a
  /// slot the node does not have.
  static const TCVLExprToken* Arg(const TCVLExprToken* Node, int32_t Index);
  void Write(std::u16string_view Text);
  void Write(char16_t Ch);
  void Indent();
  void NewLine();
  /// Name in double quotes, embedded double quotes doubled.
  void WriteQuotedName(std::u16string_view Name);
  /// Name as it stands when the lexer reads it back as the same single name,
  /// otherwise in double quotes.
  void WriteBareName(std::u16string_view Name);
  /// The constant's text in its literal form (see FormattedConstant).
  static std::u16string ConstantText(std::u16string_view Text, int32_t DataType, int32_t SubType);
  void FormattedConstant(std::u16string_view Text, int32_t DataType, int32_t SubType);
  /// The text that BuildToken writes for a constant or a dynamic parameter.
  std::u16string ValueText(const TCVLExprToken* Token) const;
  void BuildToken(const TCVLExprToken* Token);
  void BuildQualifiedName(const TCVLExprToken* Token);
  /// " COLLATE " and the collation of a COLLATE clause, when present.
  void BuildCollateSuffix(const TCVLExprToken* Clause);

  // ---- Expressions (cvlexprbuilder_expr.cpp) ----
  /// BuildExpr of a node that stands where the grammar reads level MinLevel
  /// or higher; a node of a lower level that is not marked parenthesized
  /// gets parentheses.
  void BuildOperand(const TCVLExprToken* Token, int32_t MinLevel);
  int32_t OperatorLevel(const TCVLExprToken* Token) const;
  /// The level of a binary operator, and the levels of its two operands.
  static int32_t BinaryLevel(int32_t Op);
  static int32_t LeftLevel(int32_t Op);
  static int32_t RightLevel(int32_t Op);
  bool NeedsParentheses(const TCVLExprToken* Token, int32_t MinLevel) const;
  static bool IsBareSubQuery(const TCVLExprToken* Query);
  void BuildBinaryChain(const TCVLExprToken* Root, int32_t MinLevel);
  void BuildExtBinary(const TCVLExprToken* Token, bool Parenthesized);
  void BuildFunction(const TCVLExprToken* Token, bool Parenthesized);
  void BuildFunctionArguments(const TCVLExprToken* Token);
  void BuildCast(const TCVLExprToken* Token);
  void BuildCase(const TCVLExprToken* Token);
  void BuildDataType(const TCVLExprToken* Token);
  void BuildIntervalType(const TCVLExprToken* Token);

  // ---- Queries (cvlexprbuilder_query.cpp) ----
  void BuildQueryHead(const TCVLExprToken* Query, bool NoLineBreaks);
  void BuildQueryTail(const TCVLExprToken* Query);
  void BuildQueryColumns(const TCVLExprToken* Clause);
  void BuildQueryInto(const TCVLExprToken* Clause);
  void BuildQueryFrom(const TCVLExprToken* Query, const TCVLExprToken* Clause);
  void BuildQueryJoins(const TCVLExprToken* Table, bool TableWritten);
  void BuildQueryWhere(const TCVLExprToken* FromClause, const TCVLExprToken* WhereClause);
  void BuildQueryGroup(const TCVLExprToken* Clause);
  void BuildQueryHaving(const TCVLExprToken* Condition);
  void BuildQueryOrder(const TCVLExprToken* Clause);
  void BuildQueryItems(const TCVLExprToken* Clause);
  void BuildQueryExtensions(const TCVLExprToken* Query);

  // ---- Plans (cvlexprbuilder_plan.cpp) ----
  void BuildTokenPlan(const TCVLExprToken* Token);
  void BuildIndexHint(const TCVLExprToken* Token);

  std::unique_ptr<TCVLStringBuilder> FStringBuilder;
  bool FIncludeParameterValues = false;
  bool FIncludePlan = false;
  bool FIncludePlanCosts = false;
  int32_t FIndentationLevel = 0;
  bool FIncludeLineBreaks = false;
  int32_t FDepth = 0;  // levels of recursion of the build in progress
  /// A query written without the parentheses it is marked with (the source
  /// of an INSERT without a column list), or null.
  const TCVLExprToken* FBareQuery = nullptr;
};

}  // namespace cvl
