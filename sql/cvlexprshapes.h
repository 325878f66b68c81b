// The shapes of token trees as data: for every node the parser builds, its
// token type, operation and object kind, its slots in order (named as in
// cvlexprslots.h) with what each may hold, and its operands. The table is
// what docs/formats/token-trees.md shows (a test keeps the two equal) and
// what CheckTreeShapes checks a parsed tree against (the parser fuzzer does
// so for every tree it parses).
//
// A shape is either free (found from a node's own type, operation and kind)
// or reached only through a slot that names it (the clauses whose meaning
// depends on where they stand). A node fits a shape when it has at least the
// required slots and no more than the shape allows, every slot holds a node
// of an allowed token type or is empty where that is allowed, and its
// operands are as the shape says.
//
// Constant data and pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "foundation/cvlset.h"
#include "sql/cvlexprtoken.h"

namespace cvl {

/// A set of token types.
using TCVLTokenTypes = TCVLSet<TCVLTokenType>;

struct TCVLNodeShape;

/// One slot of a shape, or the slot that repeats after the fixed ones.
struct TCVLSlotShape {
  std::string_view Name;                 ///< the constant of cvlexprslots.h, or a plain word
  int32_t Index = -1;                    ///< the constant's value (its place), -1 for a repeated slot
  TCVLTokenTypes Kinds = {};             ///< what it may hold (empty set: always empty)
  bool MayBeEmpty = false;               ///< whether it may hold null
  std::string_view Holds = {};           ///< what it holds, for the documentation
  const TCVLNodeShape* Shape = nullptr;  ///< the shape a node of that shape's types has there, or null
  int32_t TrailingValues = 0;            ///< extra value slots its node carries after its own
  bool DynamicNames = false;             ///< a constant there may keep the slots of the name it was
};

/// What a node's left and right operands are.
enum class TCVLOperands : uint8_t {
  None,  ///< neither
  Left,  ///< the left one only (NOT, the sign)
  Both,  ///< both (binary operators, assignments)
  Pair,  ///< each may be missing (column and value pairs of cursor statements)
};

/// Any TokenID.
inline constexpr int32_t kAnyKind = std::numeric_limits<int32_t>::min();

/// One node shape.
struct TCVLNodeShape {
  std::string_view Title = {};                         ///< a few words for the documentation
  TCVLTokenTypes Types = {};                           ///< the token types it covers
  std::span<const TCVLTokenOperator> Operations = {};  ///< empty: any operation
  int32_t Kind = kAnyKind;                             ///< the TokenID that selects it
  bool Free = true;                                    ///< found by its own kind (else only through a slot)
  std::span<const TCVLSlotShape> Slots = {};           ///< the fixed slots, in order
  int32_t Required = 0;                                ///< how many of them must exist
  const TCVLSlotShape* Rest = nullptr;                 ///< every further slot, or null: no more slots
  TCVLOperands Operands = TCVLOperands::None;
  std::string_view Notes = {};  ///< what else the documentation says about it
};

/// Name of a token type without the "tt" prefix ("BINARY"), or its number.
std::string TokenTypeName(TCVLTokenType Type);
/// Name of an operation code without the "to" prefix ("ADD"), or its number.
std::string TokenOperatorName(TCVLTokenOperator Operation);

/// Every shape, free ones and those that slots name, in documentation order.
std::span<const TCVLNodeShape* const> NodeShapes() noexcept;

/// Checks every node of Tree against the shapes, without recursion. Empty
/// when every node fits; otherwise a one-line description of the first node
/// that fits no shape (its path from the root, its kind and what is wrong).
std::string CheckTreeShapes(const TCVLExprToken* Tree);

/// The documentation of the shapes (the part of docs/formats/token-trees.md
/// between its two marker lines), as Markdown.
std::string DescribeNodeShapes();

}  // namespace cvl
