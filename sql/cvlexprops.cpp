// Token-tree operations: copy, compare and free whole trees, and the
// rewrites of conditions.
#include "sql/cvlexprops.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/cvltype.h"
#include "sql/internal/cvlexpropsimpl.h"

namespace cvl {

namespace {

// Calls f(child) for the left operand, the right operand and every argument
// slot of node, in that order (null children included).
template <typename Node, typename F>
void ForEachChildSlot(Node* node, F&& f) {
  f(node->GetLeftToken());
  f(node->GetRightToken());
  for (int32_t i = 0; i < node->GetNumArguments(); ++i) f(node->GetArgumentTokens(i));
}

}  // namespace

// ---- Free ----

void FreeTokens(TCVLExprToken*& Tree) noexcept {
  TCVLExprToken* root = Tree;
  Tree = nullptr;
  if (!root) return;
  // A node never frees its children, so it is freed as soon as its children
  // are on the stack. The stack starts in a small local array (most trees a
  // parse frees are small) and moves to the heap only for wide or deep trees.
  constexpr size_t kLocal = 64;
  TCVLExprToken* local[kLocal];
  std::vector<TCVLExprToken*> spill;
  size_t count = 0;
  const auto push = [&](TCVLExprToken* node) {
    if (!node) return;
    if (count < kLocal)
      local[count] = node;
    else
      spill.push_back(node);
    ++count;
  };
  const auto pop = [&]() {
    --count;
    if (count < kLocal) return local[count];
    TCVLExprToken* node = spill.back();
    spill.pop_back();
    return node;
  };
  push(root);
  while (count > 0) {
    TCVLExprToken* node = pop();
    ForEachChildSlot(node, push);
    delete node;
  }
}

void ForgetAssignedTokens(TCVLExprToken* Tree) noexcept {
  std::vector<TCVLExprToken*> pending;
  if (Tree) pending.push_back(Tree);
  while (!pending.empty()) {
    TCVLExprToken* node = pending.back();
    pending.pop_back();
    node->ClearAssignedToken();
    ForEachChildSlot(node, [&](TCVLExprToken* child) {
      if (child) pending.push_back(child);
    });
  }
}

void TCVLTokenTreeDeleter::operator()(TCVLExprToken* tree) const noexcept {
  FreeTokens(tree);
}

// ---- Copy ----

namespace {

// Where a copied node goes: slot -2 is the left operand, -1 the right
// operand, 0 and up an argument slot of the parent's copy.
struct CopyStep {
  const TCVLExprToken* source;
  int32_t parent;  // index of the parent's copy in the copy list, -1 for the root
  int32_t slot;
};

constexpr int32_t kLeftSlot = -2;
constexpr int32_t kRightSlot = -1;

// Redirects SourceToken and TargetToken of the copied nodes from select
// columns and FROM tables of the source to their copies, within the copy of
// the enclosing query. copies are in pre-order, so a node's subtree is the
// index range [i, end[i]).
void RepairReferences(const std::vector<TCVLExprToken*>& copies, const std::vector<int32_t>& parents) {
  const auto count = static_cast<int32_t>(copies.size());
  std::vector<int32_t> enclosingQuery(copies.size(), -1);
  for (int32_t i = 1; i < count; ++i) {
    const int32_t p = parents[static_cast<size_t>(i)];
    enclosingQuery[static_cast<size_t>(i)] = copies[static_cast<size_t>(p)]->GetTokenType() == ttQUERY
                                                 ? p
                                                 : enclosingQuery[static_cast<size_t>(p)];
  }
  std::unordered_map<const TCVLExprToken*, int32_t> bySource;
  for (int32_t i = 0; i < count; ++i) {
    const TCVLExprToken* copy = copies[static_cast<size_t>(i)];
    if ((copy->GetTokenType() == ttSELECTCOLUMN || copy->GetTokenType() == ttTABLEREF) &&
        enclosingQuery[static_cast<size_t>(i)] >= 0)
      bySource.emplace(copy->GetAssignedToken(), i);
  }
  if (bySource.empty()) return;
  std::vector<int32_t> end(copies.size());
  for (int32_t i = count - 1; i >= 0; --i) {
    end[static_cast<size_t>(i)] = std::max(end[static_cast<size_t>(i)], i + 1);
    if (i > 0) {
      const auto p = static_cast<size_t>(parents[static_cast<size_t>(i)]);
      end[p] = std::max(end[p], end[static_cast<size_t>(i)]);
    }
  }
  // The copy of the referenced node, when the referring node lies within
  // the copy of that node's enclosing query; else null.
  auto redirect = [&](TCVLExprToken* ref, int32_t at) -> TCVLExprToken* {
    if (!ref) return nullptr;
    const auto found = bySource.find(ref);
    if (found == bySource.end()) return nullptr;
    const int32_t query = enclosingQuery[static_cast<size_t>(found->second)];
    if (at < query || at >= end[static_cast<size_t>(query)]) return nullptr;
    return copies[static_cast<size_t>(found->second)];
  };
  for (int32_t i = 0; i < count; ++i) {
    TCVLExprToken* node = copies[static_cast<size_t>(i)];
    if (TCVLExprToken* to = redirect(node->GetSourceToken(), i)) node->SetSourceToken(to);
    if (TCVLExprToken* to = redirect(node->GetTargetToken(), i)) node->SetTargetToken(to);
  }
}

}  // namespace

TCVLTokenTreePtr CopyTokens(const TCVLExprToken* Tree) {
  if (!Tree) return nullptr;
  TCVLTokenTreePtr root;
  std::vector<TCVLExprToken*> copies;
  std::vector<int32_t> parents;
  std::vector<CopyStep> pending{{Tree, -1, 0}};
  while (!pending.empty()) {
    const CopyStep step = pending.back();
    pending.pop_back();
    auto owned = std::make_unique<TCVLExprToken>();
    TCVLExprToken* copy = owned.get();
    copy->Assign(*step.source, false);
    // Attach at once, so that the root holder frees a partial copy.
    if (step.parent < 0) {
      root.reset(owned.release());
    } else {
      TCVLExprToken* parent = copies[static_cast<size_t>(step.parent)];
      if (step.slot == kLeftSlot)
        parent->SetLeftToken(owned.release());
      else if (step.slot == kRightSlot)
        parent->SetRightToken(owned.release());
      else
        parent->SetArgument(step.slot, owned.release());
    }
    const auto index = static_cast<int32_t>(copies.size());
    copies.push_back(copy);
    parents.push_back(step.parent);
    // Pushed in reverse, so that the copy list is in pre-order (left, right,
    // arguments in order).
    const TCVLExprToken* source = step.source;
    for (int32_t i = source->GetNumArguments() - 1; i >= 0; --i)
      if (const TCVLExprToken* arg = source->GetArgumentTokens(i)) pending.push_back({arg, index, i});
    if (source->GetRightToken()) pending.push_back({source->GetRightToken(), index, kRightSlot});
    if (source->GetLeftToken()) pending.push_back({source->GetLeftToken(), index, kLeftSlot});
  }
  RepairReferences(copies, parents);
  return root;
}

// ---- Compare ----

bool CompareTokens(const TCVLExprToken* Tree1, const TCVLExprToken* Tree2) {
  std::vector<std::pair<const TCVLExprToken*, const TCVLExprToken*>> pending{{Tree1, Tree2}};
  while (!pending.empty()) {
    const auto [a, b] = pending.back();
    pending.pop_back();
    if (!a && !b) continue;
    if (!a || !b) return false;
    if (a->GetNumArguments() != b->GetNumArguments() || !a->Compare(*b, true)) return false;
    pending.emplace_back(a->GetLeftToken(), b->GetLeftToken());
    pending.emplace_back(a->GetRightToken(), b->GetRightToken());
    for (int32_t i = 0; i < a->GetNumArguments(); ++i)
      pending.emplace_back(a->GetArgumentTokens(i), b->GetArgumentTokens(i));
  }
  return true;
}

// ---- Condition rewriting ----

TCVLTokenTreePtr CreateBinaryToken(TCVLTokenOperator Operation, TCVLExprToken* Left, TCVLExprToken* Right) {
  TCVLTokenTreePtr node(new TCVLExprToken());
  node->SetTokenType(ttBINARY);
  node->SetTokenOperator(Operation);
  node->SetDataType(kTypeBoolean);
  node->SetLeftToken(Left);
  node->SetRightToken(Right);
  return node;
}

void ReverseBinaryOperator(TCVLExprToken* Node) noexcept {
  if (!Node) return;
  switch (Node->GetTokenOperator()) {
    case toGE:
      Node->SetTokenOperator(toLE);
      break;
    case toGT:
      Node->SetTokenOperator(toLT);
      break;
    case toLE:
      Node->SetTokenOperator(toGE);
      break;
    case toLT:
      Node->SetTokenOperator(toGT);
      break;
    default:
      break;
  }
}

void ReverseBinaryTokens(TCVLExprToken* Node) noexcept {
  if (!Node) return;
  TCVLExprToken* left = Node->GetLeftToken();
  Node->SetLeftToken(Node->GetRightToken());
  Node->SetRightToken(left);
}

void ReverseBinaryTokenOperator(TCVLExprToken* Node) noexcept {
  ReverseBinaryOperator(Node);
  ReverseBinaryTokens(Node);
}

void FlipBinaryOperator(TCVLExprToken* Node) noexcept {
  if (!Node) return;
  switch (Node->GetTokenOperator()) {
    case toAND:
      Node->SetTokenOperator(toOR);
      break;
    case toOR:
      Node->SetTokenOperator(toAND);
      break;
    case toEQ:
      Node->SetTokenOperator(toNE);
      break;
    case toNE:
      Node->SetTokenOperator(toEQ);
      break;
    case toGE:
      Node->SetTokenOperator(toLT);
      break;
    case toGT:
      Node->SetTokenOperator(toLE);
      break;
    case toLE:
      Node->SetTokenOperator(toGT);
      break;
    case toLT:
      Node->SetTokenOperator(toGE);
      break;
    default:
      break;
  }
}

void FlipExtBinaryOperator(TCVLExprToken* Node) noexcept {
  if (!Node) return;
  switch (Node->GetTokenOperator()) {
    case toBETWEEN:
      Node->SetTokenOperator(toNOTBETWEEN);
      break;
    case toNOTBETWEEN:
      Node->SetTokenOperator(toBETWEEN);
      break;
    case toCONTAINS:
      Node->SetTokenOperator(toNOTCONTAINS);
      break;
    case toNOTCONTAINS:
      Node->SetTokenOperator(toCONTAINS);
      break;
    case toCONTAINSANY:
      Node->SetTokenOperator(toNOTCONTAINSANY);
      break;
    case toNOTCONTAINSANY:
      Node->SetTokenOperator(toCONTAINSANY);
      break;
    case toIN:
      Node->SetTokenOperator(toNOTIN);
      break;
    case toNOTIN:
      Node->SetTokenOperator(toIN);
      break;
    case toISNULL:
      Node->SetTokenOperator(toISNOTNULL);
      break;
    case toISNOTNULL:
      Node->SetTokenOperator(toISNULL);
      break;
    case toLIKE:
      Node->SetTokenOperator(toNOTLIKE);
      break;
    case toNOTLIKE:
      Node->SetTokenOperator(toLIKE);
      break;
    default:
      break;
  }
}

namespace {

// Puts Replacement in the operand slot of Parent that holds Current.
void ReplaceOperand(TCVLExprToken* Parent, TCVLExprToken* Current, TCVLExprToken* Replacement) noexcept {
  if (Parent->GetLeftToken() == Current)
    Parent->SetLeftToken(Replacement);
  else if (Parent->GetRightToken() == Current)
    Parent->SetRightToken(Replacement);
}

}  // namespace

void SwitchTokens(TCVLExprToken* Node1, TCVLExprToken* Node2) noexcept {
  if (!Node1 || !Node2 || Node1 == Node2) return;
  TCVLExprToken* parent1 = Node1->GetUpperToken();
  TCVLExprToken* parent2 = Node2->GetUpperToken();
  if (!parent1 || !parent2) return;
  if (parent1 == parent2) {
    // Two operands of one node: the exchange is that of its operands.
    if ((parent1->GetLeftToken() == Node1 && parent1->GetRightToken() == Node2) ||
        (parent1->GetLeftToken() == Node2 && parent1->GetRightToken() == Node1))
      ReverseBinaryTokens(parent1);
    return;
  }
  ReplaceOperand(parent1, Node1, Node2);
  ReplaceOperand(parent2, Node2, Node1);
}

TCVLExprToken* RemoveNots(TCVLExprToken* Condition, bool Negate) {
  // Each step takes a subtree, strips the NOT nodes at its top (inverting the
  // negation for each), stores the result in the operand slot it came from
  // and continues below AND and OR; no recursion.
  struct Step {
    TCVLExprToken* node;
    bool negate;
    TCVLExprToken* parent;  // null for the root
    bool left;
  };
  TCVLExprToken* result = nullptr;
  std::vector<Step> pending{{Condition, Negate, nullptr, false}};
  while (!pending.empty()) {
    Step step = pending.back();
    pending.pop_back();
    TCVLExprToken* node = step.node;
    bool negate = step.negate;
    if (node && node->GetTokenType() == ttUNARY && node->GetTokenOperator() == toNOT) {
      TCVLExprToken* upper = node->GetUpperToken();
      while (node && node->GetTokenType() == ttUNARY && node->GetTokenOperator() == toNOT) {
        TCVLExprToken* operand = node->GetLeftToken();
        delete node;  // the NOT node alone; its operand lives on
        node = operand;
        negate = !negate;
      }
      if (node) node->SetUpperToken(upper);
    }
    if (!step.parent)
      result = node;
    else if (step.left)
      step.parent->SetLeftToken(node);
    else
      step.parent->SetRightToken(node);
    if (!node) continue;
    if (node->GetTokenType() == ttBINARY) {
      const TCVLTokenOperator op = node->GetTokenOperator();
      if (op == toAND || op == toOR) {
        pending.push_back({node->GetRightToken(), negate, node, false});
        pending.push_back({node->GetLeftToken(), negate, node, true});
      }
      if (negate) FlipBinaryOperator(node);
    } else if (node->GetTokenType() == ttEXTBINARY) {
      if (negate) FlipExtBinaryOperator(node);
    }
  }
  return result;
}

void FlipJoinTokens(TCVLExprToken* Condition) noexcept {
  std::vector<TCVLExprToken*> pending;
  if (Condition) pending.push_back(Condition);
  while (!pending.empty()) {
    TCVLExprToken* node = pending.back();
    pending.pop_back();
    if (node->GetTokenType() == ttBINARY) {
      const TCVLTokenOperator op = node->GetTokenOperator();
      if (op == toAND || op == toOR) {
        if (node->GetLeftToken()) pending.push_back(node->GetLeftToken());
        if (node->GetRightToken()) pending.push_back(node->GetRightToken());
      } else if (exprops::IsComparisonOperator(op)) {
        ReverseBinaryTokenOperator(node);
      }
    } else if (node->GetTokenType() == ttUNARY && node->GetTokenOperator() == toNOT) {
      if (node->GetLeftToken()) pending.push_back(node->GetLeftToken());
    }
  }
}

// ---- Optimizer levels ----

int32_t EvaluateAndOptimizeTypes(int32_t Level1, int32_t Level2) noexcept {
  return Level1 == Level2 ? Level1 : 1;
}

int32_t EvaluateOrOptimizeTypes(int32_t Level1, bool Text1, int32_t Level2, bool Text2) noexcept {
  if (Level1 == Level2) return Level1;
  if ((Level1 == 2 && Text1) || (Level2 == 2 && Text2)) return 1;
  return 0;
}

}  // namespace cvl
