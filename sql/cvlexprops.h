// Operations over token trees: deep copy, structural comparison and freeing;
// small rewrites of conditions (mirroring and negating operators, pushing
// NOT down, swapping operands); predicates that ask what an expression
// contains; walks to the enclosing query, routine or block; and the routines
// with which later stages number, reorder and check the tables and joins of
// a query's FROM list.
//
// They rely on the tree shapes the parser builds (slot names in
// cvlexprslots.h): a query's set-operation clause, select list, FROM, WHERE
// and HAVING slots and the RANGE and join-hint clauses from kQueryFirstHint
// on; a FROM table's derived query, its clause of own conditions and the
// clause of the joins that start at it; a join's ON condition (slot
// kJoinCondition on). A slot missing from a node counts as
// empty. Every walk works with an explicit stack, so trees of any depth
// (a long chain of OR terms) are safe.
//
// None of the operations keeps state. Thread-safety: a tree belongs to one
// thread at a time.
#pragma once

#include <cstdint>

#include "sql/cvlexprtoken.h"

namespace cvl {

// ---- Copy, compare, free ----

/// A deep copy of Tree (null for null). The copy's root keeps Tree's parent
/// reference; every copied node's AssignedToken is its source node. Source
/// and target references that point at a select column or FROM table copied
/// with the same enclosing query are redirected into the copy; the others
/// keep pointing into the source tree.
TCVLTokenTreePtr CopyTokens(const TCVLExprToken* Tree);
/// Structural equality: same shape, same number of argument slots, each pair
/// of nodes equal by Compare including constant texts. References are not
/// compared.
bool CompareTokens(const TCVLExprToken* Tree1, const TCVLExprToken* Tree2);
/// Frees Tree and every node under it, children before their parent, and
/// sets Tree to null. Null is allowed.
void FreeTokens(TCVLExprToken*& Tree) noexcept;
/// Clears AssignedToken in Tree and every node under it: a copy whose source
/// is freed must not keep pointing at it.
void ForgetAssignedTokens(TCVLExprToken* Tree) noexcept;

// ---- Condition rewriting ----

/// A new ttBINARY node of operation Operation and data type Boolean whose
/// operands are Left and Right (the new node owns them from now on).
TCVLTokenTreePtr CreateBinaryToken(TCVLTokenOperator Operation, TCVLExprToken* Left, TCVLExprToken* Right);
/// Mirrors a comparison so that its operands may be exchanged: GE and LE,
/// GT and LT exchange; every other operation stays.
void ReverseBinaryOperator(TCVLExprToken* Node) noexcept;
/// Exchanges the left and right operands.
void ReverseBinaryTokens(TCVLExprToken* Node) noexcept;
/// Mirrors the operator and exchanges the operands: a > b becomes b < a.
void ReverseBinaryTokenOperator(TCVLExprToken* Node) noexcept;
/// Negates an operator: AND/OR, EQ/NE, GE/LT, GT/LE exchange; others stay.
void FlipBinaryOperator(TCVLExprToken* Node) noexcept;
/// Negates an extended operator: BETWEEN, CONTAINS, CONTAINS ANY, IN,
/// IS NULL and LIKE exchange with their NOT forms; others stay.
void FlipExtBinaryOperator(TCVLExprToken* Node) noexcept;
/// Exchanges two nodes that hang as operands of two different parents.
void SwitchTokens(TCVLExprToken* Node1, TCVLExprToken* Node2) noexcept;
/// Removes every NOT from Condition, negating what stood under it (De Morgan
/// over AND and OR, complement of comparisons and extended operators), and
/// frees the NOT nodes. Returns the new root, which the caller stores in
/// place of the old one; it keeps the old root's parent reference.
TCVLExprToken* RemoveNots(TCVLExprToken* Condition, bool Negate);
/// Mirrors every comparison reachable through AND, OR and NOT.
void FlipJoinTokens(TCVLExprToken* Condition) noexcept;

// ---- Optimizer levels ----

/// The level of an AND of two branches: Level1 when equal, else 1.
int32_t EvaluateAndOptimizeTypes(int32_t Level1, int32_t Level2) noexcept;
/// The level of an OR of two branches: Level1 when equal; else 1 when a
/// branch of level 2 is a text test (Text1, Text2); else 0.
int32_t EvaluateOrOptimizeTypes(int32_t Level1, bool Text1, int32_t Level2, bool Text2) noexcept;

// ---- Expression predicates ----
// The walk descends through operands of binary and unary nodes and through
// the arguments of extended binary, function and row-value nodes only; a
// sub-query is a leaf.

/// Whether Op is one of the aggregate functions (AVG, COUNT, LIST, MAX, MIN,
/// RUNSUM, STDDEV, SUM, SUM SQUARES).
bool IsAggregateOperator(TCVLTokenOperator Op) noexcept;
/// A call of a user-defined function.
bool ContainsFunctions(const TCVLExprToken* Expression);
/// A column reference.
bool ContainsColumns(const TCVLExprToken* Expression);
/// A select-column reference.
bool ContainsSelectColumns(const TCVLExprToken* Expression);
/// An aggregate function call.
bool ContainsAggregates(const TCVLExprToken* Expression);
/// A sub-query.
bool ContainsQueries(const TCVLExprToken* Expression);
/// A sub-query marked correlated.
bool ContainsCorrelatedQueries(const TCVLExprToken* Expression);
/// A column reference bound to a table other than the first FROM table of
/// its enclosing query.
bool ContainsCorrelatedColumns(const TCVLExprToken* Expression);
/// A parameter reference bound to an input (or input-output) parameter;
/// this walk also enters joins and queries (select columns, derived tables,
/// FROM-table conditions and joins, WHERE, HAVING, RANGE bounds).
bool ContainsInputParams(const TCVLExprToken* Expression);
/// A column reference, or a row value made of column references only.
bool ContainsAllColumnReferences(const TCVLExprToken* Node);
/// The expression combines columns of two tables of its own query outside a
/// plain comparison.
bool ReferencesMultipleTables(const TCVLExprToken* Expression);
/// The condition refers to Table in a comparison, an extended operator, a
/// function or a row value.
bool ExpressionDependsUponTable(const TCVLExprToken* Condition, const TCVLExprToken* Table);
/// The join's condition depends upon Table, or a sub-query of it reads a
/// column of Table.
bool JoinDependsUponTable(const TCVLExprToken* Join, const TCVLExprToken* Table);
/// The first column reference that starts after After in the text (a later
/// line, or a later column on the same line); with After null the first one.
TCVLExprToken* GetColumnToken(const TCVLExprToken* Expression, const TCVLExprToken* After);
/// The leaf of the expression that starts first in the text.
TCVLExprToken* GetLeftMostToken(TCVLExprToken* Expression);

// ---- Query predicates (argument: a ttQUERY node) ----

/// The FROM clause exists and holds more than one table.
bool ContainsMultipleTables(const TCVLExprToken* Query);
/// A WHERE clause, or a FROM table whose own condition clause is not empty.
bool ContainsWhereClause(const TCVLExprToken* Query);
bool ContainsNoJoinOptimizeClause(const TCVLExprToken* Query);
bool ContainsJoinOptimizeCostsClause(const TCVLExprToken* Query);
bool ContainsJoinIndexThreshholdClause(const TCVLExprToken* Query);
/// The first JOININDEXTHRESHHOLD value as an integer divided by 100; 0 when
/// there is none.
double GetJoinIndexThreshhold(const TCVLExprToken* Query);

// ---- Parent lookups (each starts at the node's parent) ----

/// The nearest enclosing query, or null.
TCVLExprToken* GetParentQueryToken(const TCVLExprToken* Node);
/// The nearest enclosing query that is not an operand after a set operator.
TCVLExprToken* GetMergeParentQueryToken(const TCVLExprToken* Node);
/// The outermost query reached from the nearest enclosing one while the
/// query is correlated or uncorrelated, follows a set operator, or is a
/// derived table.
TCVLExprToken* GetOuterQueryToken(const TCVLExprToken* Node);
/// The nearest enclosing function, procedure or script.
TCVLExprToken* GetParentRoutineToken(const TCVLExprToken* Node);
/// The nearest enclosing block.
TCVLExprToken* GetParentBlockToken(const TCVLExprToken* Node);

// ---- FROM list and joins ----

/// The FROM table whose join clause holds a join of kind JoinKind that
/// targets Table, or null.
TCVLExprToken* GetParentTableToken(const TCVLExprToken* Query, TCVLTokenOperator JoinKind,
                                   const TCVLExprToken* Table);
/// Numbers the FROM tables by their index; with NumberJoins also each join
/// by its index in its join clause.
void SetTablePositions(TCVLExprToken* Query, bool NumberJoins);
/// Some join targets Table, not counting the excluded node (a join, or a
/// FROM table whose joins are all passed over).
bool TargetOfJoin(const TCVLExprToken* Query, const TCVLExprToken* Excluded, const TCVLExprToken* Table);
/// Table is the target of an inner join.
bool TargetOfInnerJoin(const TCVLExprToken* Query, const TCVLExprToken* Table);
/// Table, or a table from which it is reached through inner joins, is the
/// target of a join of kind JoinKind.
bool TargetOfOuterJoin(const TCVLExprToken* Query, TCVLTokenOperator JoinKind, const TCVLExprToken* Table);
/// Where Join belongs in Table's join clause: just after the last join whose
/// target Join depends upon; else an inner join goes before the first outer
/// join; else 0.
int32_t GetJoinPosition(const TCVLExprToken* Table, const TCVLExprToken* Join);
/// Reverses the join chain that leads to Table so that Table drives it;
/// false when no join of kind JoinKind (or cross join) targets Table.
bool FlipJoins(TCVLExprToken* Query, TCVLTokenOperator JoinKind, TCVLExprToken* Table, bool KeepPosition);
/// With Move, Second moves to First's place in the FROM clause (before
/// First); without, the two exchange places. The tables are renumbered.
void FlipTables(TCVLExprToken* Query, TCVLExprToken* First, TCVLExprToken* Second, bool Move);
/// False when Join's condition depends upon a FROM table (other than the
/// join's own target) placed after both Table and the target, or upon one
/// that the join walk does not read before the target (a table after Table
/// but before the target is in scope when the target of a join before Join
/// in the same list).
bool ValidateTableJoinPosition(const TCVLExprToken* Query, const TCVLExprToken* Table,
                               const TCVLExprToken* Join);
/// Every join of every FROM table is validly placed.
bool ValidateTablePositions(const TCVLExprToken* Query);

}  // namespace cvl
