/*
 * Builds expression and query trees by hand, runs the tree functions on them and checks the
 * operators, links and positions that result. The builders hand out raw nodes; a node is later
 * freed through the tree it was attached to, through the TCVLTokenTreePtr that took it, or by
 * FreeTokens. Parent and child links form the tree, while a column's source token and a join's
 * target token point sideways to a table in some FROM list. Tables must therefore exist before the
 * columns and joins that name them, and positions are numbered again once joins are attached. The
 * checks go from copying and comparing through rewriting conditions and asking questions of them
 * to reordering the joins of a FROM list.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "foundation/cvlerror.h"
#include "foundation/cvltype.h"
#include "sql/cvlexprops.h"
#include "sql/cvlexprtoken.h"
#include "support/cvltest.h"

namespace cvl {
namespace {

// ---- Tree builders (each returns a new node that the caller attaches) ----

TCVLExprToken* Make(TCVLTokenType type, TCVLTokenOperator op = toNONE) {
  auto* node = new TCVLExprToken();
  node->SetTokenType(type);
  node->SetTokenOperator(op);
  return node;
}

// The table is a link and not a child: it must be owned by a tree of its own, and null leaves the
// column unbound. Line and column matter to the tests that look for the leftmost node or walk
// columns in text order; elsewhere the default of 1, 1 will do.
TCVLExprToken* Col(const std::u16string& name, TCVLExprToken* table = nullptr, int32_t line = 1,
                   int32_t col = 1) {
  TCVLExprToken* node = Make(ttCOLUMNREF);
  node->SetName(name);
  node->SetSourceToken(table);
  node->SetLine(line);
  node->SetCol(col);
  return node;
}

TCVLExprToken* Const(const std::u16string& text) {
  TCVLExprToken* node = Make(ttCONST);
  node->SetTokenConstant(text);
  return node;
}

// The new node is released from its owning pointer so that calls can nest; the outermost result
// needs an owner again. A null operand leaves that side empty, which the compare test uses.
TCVLExprToken* Bin(TCVLTokenOperator op, TCVLExprToken* left, TCVLExprToken* right) {
  return CreateBinaryToken(op, left, right).release();
}

// The operand goes into the left slot, so a walk through a NOT goes on by GetLeftToken.
TCVLExprToken* Not(TCVLExprToken* operand) {
  TCVLExprToken* node = Make(ttUNARY, toNOT);
  node->SetLeftToken(operand);
  return node;
}

// Returns the node it was given, so that building and filling fit in one expression. A null in the
// list still takes up a slot: Table relies on this to keep its two clauses at slots 1 and 2.
TCVLExprToken* WithArgs(TCVLExprToken* node, std::initializer_list<TCVLExprToken*> args) {
  for (TCVLExprToken* a : args) node->AddArgument(a);
  return node;
}

// These operators keep their operands as arguments and not left and right: a BETWEEN 1 AND 2 has
// a, 1 and 2 at arguments 0, 1 and 2.
TCVLExprToken* Ext(TCVLTokenOperator op, std::initializer_list<TCVLExprToken*> args) {
  return WithArgs(Make(ttEXTBINARY, op), args);
}

TCVLExprToken* Func(TCVLTokenOperator op, std::initializer_list<TCVLExprToken*> args) {
  return WithArgs(Make(ttFUNCREF, op), args);
}

TCVLExprToken* Clause(TCVLTokenOperator op = toNONE) {
  return Make(ttCLAUSE, op);
}

// A FROM-list table with its three slots: no derived query, an empty
// condition clause and an empty join clause.
TCVLExprToken* Table(const std::u16string& name) {
  TCVLExprToken* table = Make(ttTABLEREF);
  table->SetName(name);
  return WithArgs(table, {nullptr, Clause(), Clause()});
}

// The target stays a child of the FROM clause and is merely pointed to here. The condition becomes
// argument 0; with a null condition, as for a cross join, the join has no arguments at all.
TCVLExprToken* Join(TCVLTokenOperator kind, TCVLExprToken* target, TCVLExprToken* condition) {
  TCVLExprToken* join = Make(ttJOIN, kind);
  join->SetTargetToken(target);
  if (condition) join->AddArgument(condition);
  return join;
}

// A query with its fixed slots 0 to 11 and the given tables in FROM.
TCVLExprToken* Query(std::initializer_list<TCVLExprToken*> tables) {
  // The tests use slot 2 for the select list, 6 for FROM, 7 for WHERE, 9 for HAVING and 10 for the
  // query after a UNION. Further clauses are appended behind slot 11. With no tables slot 6 gets
  // no clause, so FromTable must not be called on such a query.
  TCVLExprToken* query = Make(ttQUERY);
  query->SetNumArguments(12);
  query->SetArgument(0, Clause());
  query->SetArgument(1, Clause());
  query->SetArgument(2, Clause(toALL));
  if (tables.size() > 0) query->SetArgument(6, WithArgs(Clause(), tables));
  SetTablePositions(query, true);
  return query;
}

// The index follows the present order of the FROM list, so after a flip the same index can give
// another table.
TCVLExprToken* FromTable(const TCVLExprToken* query, int32_t i) {
  return query->GetArgumentTokens(6)->GetArgumentTokens(i);
}

TCVLExprToken* Joins(const TCVLExprToken* table) {
  return table->GetArgumentTokens(2);
}

// SELECT t1.a FROM t1 INNER JOIN t2 ON t1.a = t2.b WHERE t2.b > 1
struct JoinedQuery {
  // Owns the whole tree. The pointers below look into it and are good just as long as their node
  // stays attached and unfreed.
  TCVLTokenTreePtr query;
  TCVLExprToken* t1;
  TCVLExprToken* t2;
  TCVLExprToken* join;
  TCVLExprToken* selectColumn;
  TCVLExprToken* where;

  JoinedQuery() {
    t1 = Table(u"t1");
    t2 = Table(u"t2");
    // Both tables go into FROM here, although t2 is also the target of t1's join: a joined table
    // has its place in the list as well as in the join.
    query.reset(Query({t1, t2}));
    selectColumn = WithArgs(Make(ttSELECTCOLUMN), {Col(u"a", t1)});
    query->GetArgumentTokens(2)->AddArgument(selectColumn);
    join = Join(toINNERJOIN, t2, Bin(toEQ, Col(u"a", t1), Col(u"b", t2)));
    Joins(t1)->AddArgument(join);
    where = WithArgs(Clause(), {Bin(toGT, Col(u"b", t2), Const(u"1"))});
    query->SetArgument(7, where);
    // Query numbered the tables before the join was attached, so the numbering is run again over
    // the finished tree.
    SetTablePositions(query.get(), true);
  }
};

// ---- Copy, compare, free ----

TEST(TokenTreeCopyTest, CopyOfAQueryRebindsReferencesToTheCopiedTables) {
  JoinedQuery q;
  auto outer = TCVLTokenTreePtr(Make(ttQUERY));
  // Sets the parent link alone: outer does not hold the query as an argument, so the two trees
  // keep separate owners.
  q.query->SetUpperToken(outer.get());
  TCVLTokenTreePtr copy = CopyTokens(q.query.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(CompareTokens(q.query.get(), copy.get()));
  EXPECT_EQ(copy->GetUpperToken(), outer.get());  // the root keeps its parent
  // A copied node points back to the node it was made from through its assigned token; the table
  // check below relies on the same link.
  EXPECT_EQ(copy->GetAssignedToken(), q.query.get());

  TCVLExprToken* c1 = FromTable(copy.get(), 0);
  TCVLExprToken* c2 = FromTable(copy.get(), 1);
  ASSERT_NE(c1, q.t1);
  EXPECT_EQ(c1->GetAssignedToken(), q.t1);
  EXPECT_EQ(c1->GetUpperToken(), copy->GetArgumentTokens(6));
  // The path goes from the select clause in slot 2 to its first select column and on to that
  // column's expression, t1.a.
  const TCVLExprToken* selectExpr = copy->GetArgumentTokens(2)->GetArgumentTokens(0)->GetArgumentTokens(0);
  EXPECT_EQ(selectExpr->GetSourceToken(), c1);
  const TCVLExprToken* join = Joins(c1)->GetArgumentTokens(0);
  // The target must be the copied t2. If it still led to the source's table, changing the copy's
  // joins would reach into the source tree.
  EXPECT_EQ(join->GetTargetToken(), c2);
  EXPECT_EQ(join->GetArgumentTokens(0)->GetLeftToken()->GetSourceToken(), c1);
  EXPECT_EQ(join->GetArgumentTokens(0)->GetRightToken()->GetSourceToken(), c2);
  EXPECT_EQ(copy->GetArgumentTokens(7)->GetArgumentTokens(0)->GetLeftToken()->GetSourceToken(), c2);
  // The source tree is untouched.
  EXPECT_EQ(q.join->GetTargetToken(), q.t2);
}

TEST(TokenTreeCopyTest, ReferencesOutsideTheCopiedQueryKeepPointingAtTheSource) {
  JoinedQuery q;
  // A copy of the WHERE condition alone has no enclosing query: its column
  // stays bound to the source's table.
  TCVLTokenTreePtr condition = CopyTokens(q.where->GetArgumentTokens(0));
  EXPECT_EQ(condition->GetLeftToken()->GetSourceToken(), q.t2);
  // A sub-query's column bound to the outer query's table keeps that binding.
  TCVLExprToken* inner = Query({Table(u"t3")});
  // One comparison with both kinds of reference: a belongs to the outer query's t1, c to the
  // sub-query's own t3. The copy must keep the first and rebind the second.
  inner->SetArgument(7, WithArgs(Clause(), {Bin(toEQ, Col(u"a", q.t1), Col(u"c", FromTable(inner, 0)))}));
  q.where->AddArgument(inner);
  TCVLTokenTreePtr innerCopy = CopyTokens(inner);
  const TCVLExprToken* cond = innerCopy->GetArgumentTokens(7)->GetArgumentTokens(0);
  EXPECT_EQ(cond->GetLeftToken()->GetSourceToken(), q.t1);
  EXPECT_EQ(cond->GetRightToken()->GetSourceToken(), FromTable(innerCopy.get(), 0));
}

TEST(TokenTreeCompareTest, ConstantsIgnoreCaseAndShapesMustMatch) {
  // Each call builds a fresh tree for a = text. The temporary lives to the end of the full
  // expression, so get() is good inside the CompareTokens call.
  auto eq = [](const std::u16string& text) { return TCVLTokenTreePtr(Bin(toEQ, Col(u"a"), Const(text))); };
  // Case is ignored even inside a quoted constant, so 'x' and 'X' compare as equal.
  EXPECT_TRUE(CompareTokens(eq(u"'x'").get(), eq(u"'X'").get()));
  EXPECT_FALSE(CompareTokens(eq(u"1").get(), eq(u"2").get()));
  EXPECT_TRUE(CompareTokens(nullptr, nullptr));
  EXPECT_FALSE(CompareTokens(eq(u"1").get(), nullptr));
  EXPECT_FALSE(CompareTokens(nullptr, eq(u"1").get()));
  // Same nodes, different shape: an operand missing, an extra empty slot.
  TCVLTokenTreePtr half(Bin(toEQ, Col(u"a"), nullptr));
  // One tree has a constant on the right where the other has nothing, so the walk meets a node on
  // one side alone and has to answer false without following the null.
  EXPECT_FALSE(CompareTokens(eq(u"1").get(), half.get()));
  TCVLTokenTreePtr f1(Func(toCOALESCE, {Col(u"a")}));
  TCVLTokenTreePtr f2(Func(toCOALESCE, {Col(u"a"), nullptr}));
  // f1 has one argument and f2 has two, the second empty. The number of slots counts, even where a
  // slot holds no node.
  EXPECT_FALSE(CompareTokens(f1.get(), f2.get()));
  // Positions and references do not count.
  TCVLTokenTreePtr moved = eq(u"1");
  moved->GetLeftToken()->SetLine(9);
  // Binds the column to its own root, a reference no other tree has; a comparison that looked at
  // source tokens would now fail.
  moved->GetLeftToken()->SetSourceToken(moved.get());
  EXPECT_TRUE(CompareTokens(eq(u"1").get(), moved.get()));
}

// A left-deep chain c0 OR c1 OR ... of Count column references.
TCVLExprToken* OrChain(int32_t count) {
  // Column number i sits at col i + 1. A count of 3 gives (c at 1 OR c at 2) OR c at 3, so the
  // deepest and leftmost column is the one at col 1.
  TCVLExprToken* root = Col(u"c", nullptr, 1, 1);
  for (int32_t i = 1; i < count; ++i) root = Bin(toOR, root, Col(u"c", nullptr, 1, i + 1));
  return root;
}

TEST(TokenTreeDeepTest, HundredThousandNodeChainIsCopiedComparedWalkedAndFreed) {
  // A function that called itself once per level could run out of stack at this depth, so the test
  // holds the functions below to walks that do not recurse.
  constexpr int32_t kTerms = 100001;  // 100,000 OR nodes, as many levels deep
  TCVLExprToken* chain = OrChain(kTerms);
  TCVLTokenTreePtr copy = CopyTokens(chain);
  EXPECT_TRUE(CompareTokens(chain, copy.get()));
  TCVLExprToken* deepest = GetLeftMostToken(copy.get());
  ASSERT_NE(deepest, nullptr);
  EXPECT_EQ(deepest->GetCol(), 1);
  // Puts the one difference at the very bottom, so that the comparison must get down through
  // 100,000 levels to find it.
  deepest->SetName(u"other");
  EXPECT_FALSE(CompareTokens(chain, copy.get()));

  EXPECT_TRUE(ContainsColumns(chain));
  EXPECT_FALSE(ContainsAggregates(chain));
  // The columns are bound to no table, so there are neither two tables to find here nor a
  // dependency in the next check.
  EXPECT_FALSE(ReferencesMultipleTables(chain));
  EXPECT_FALSE(ExpressionDependsUponTable(chain, copy.get()));
  EXPECT_EQ(GetColumnToken(chain, nullptr)->GetCol(), 1);
  // 100,001 columns and 100,000 OR nodes make 2 * 100,001 - 1 = 200,001 nodes. The -1 at the end
  // turns "greater than" into "at least the size of the nodes themselves".
  EXPECT_GT(chain->GetMemorySize(), static_cast<int32_t>(sizeof(TCVLExprToken)) * (2 * kTerms - 1) - 1);
  // There is no comparison in the chain to mirror, so nothing is checked afterwards; the call just
  // has to get through the depth.
  FlipJoinTokens(chain);

  // NOT over the chain: every OR becomes AND and the NOT node is freed.
  TCVLExprToken* negated = RemoveNots(Not(chain), false);
  // The old root comes back as the root, since the NOT above it is gone. From here on negated and
  // chain are the same node and it must be freed once.
  EXPECT_EQ(negated, chain);
  EXPECT_EQ(negated->GetTokenOperator(), toAND);
  EXPECT_EQ(negated->GetLeftToken()->GetTokenOperator(), toAND);
  FreeTokens(negated);
  // FreeTokens takes the pointer by reference and sets it to null.
  EXPECT_EQ(negated, nullptr);
}

TEST(TokenTreeDeepTest, LongRunOfNotsIsRemovedWithoutRecursion) {
  TCVLExprToken* root = Bin(toLT, Col(u"a"), Const(u"1"));
  // 100,001 NOTs cancel in pairs and leave one, which turns a < 1 into a >= 1.
  for (int i = 0; i < 100001; ++i) root = Not(root);
  root = RemoveNots(root, false);
  ASSERT_EQ(root->GetTokenType(), ttBINARY);
  EXPECT_EQ(root->GetTokenOperator(), toGE);  // an odd number of NOTs
  // The returned node must not keep a link to the last NOT above it, which no longer exists.
  EXPECT_EQ(root->GetUpperToken(), nullptr);
  FreeTokens(root);
}

// ---- Condition rewriting ----

TEST(TokenTreeRewriteTest, OperatorFlipsAndMirrors) {
  struct Case {
    // flipped is the logical opposite, reversed the operator that fits once the operands change
    // sides: a >= b is false when a < b, and says the same as b <= a.
    TCVLTokenOperator op, flipped, reversed;
  };
  const Case binary[] = {
      {toAND, toOR, toAND},  {toOR, toAND, toOR},      {toEQ, toNE, toEQ}, {toNE, toEQ, toNE},
      {toGE, toLT, toLE},    {toGT, toLE, toLT},       {toLE, toGT, toGE}, {toLT, toGE, toGT},
      {toADD, toADD, toADD}, {toLIKE, toLIKE, toLIKE},
  };
  for (const Case& c : binary) {
    // The rewrites read and change the operator alone, so a bare node on the stack without
    // operands is enough.
    TCVLExprToken node;
    node.SetTokenOperator(c.op);
    FlipBinaryOperator(&node);
    EXPECT_EQ(node.GetTokenOperator(), c.flipped) << int(c.op);
    node.SetTokenOperator(c.op);
    ReverseBinaryOperator(&node);
    EXPECT_EQ(node.GetTokenOperator(), c.reversed) << int(c.op);
  }
  // The pairs are checked in both directions: pair[1 - k] is the partner of pair[k]. LIKE, which
  // FlipBinaryOperator left alone above, does turn into NOT LIKE here.
  const TCVLTokenOperator ext[][2] = {
      {toBETWEEN, toNOTBETWEEN}, {toCONTAINS, toNOTCONTAINS}, {toCONTAINSANY, toNOTCONTAINSANY},
      {toIN, toNOTIN},           {toISNULL, toISNOTNULL},     {toLIKE, toNOTLIKE},
  };
  for (const auto& pair : ext) {
    for (int k = 0; k < 2; ++k) {
      TCVLExprToken node;
      node.SetTokenOperator(pair[k]);
      FlipExtBinaryOperator(&node);
      EXPECT_EQ(node.GetTokenOperator(), pair[1 - k]) << int(pair[k]);
    }
  }
  // Every flip and mirror undoes itself over the whole code range.
  for (int code = 0; code <= toVERIFYTABLE; ++code) {
    // Runs over operators that the tables above do not list, so a mapping that goes one way
    // without its way back would show up.
    const auto op = static_cast<TCVLTokenOperator>(code);
    TCVLExprToken node;
    for (void (*rewrite)(TCVLExprToken*) noexcept :
         {&FlipBinaryOperator, &FlipExtBinaryOperator, &ReverseBinaryOperator}) {
      // Starts again from op for each rewrite, so that a failure in one does not carry over into
      // the next.
      node.SetTokenOperator(op);
      rewrite(&node);
      rewrite(&node);
      EXPECT_EQ(node.GetTokenOperator(), op) << code;
    }
  }
}

TEST(TokenTreeRewriteTest, ReverseBinaryTokenOperatorMirrorsAComparison) {
  TCVLTokenTreePtr node(Bin(toGE, Col(u"a"), Col(u"b")));
  EXPECT_EQ(node->GetDataType(), kTypeBoolean);
  // Changes operator and operands together, so the meaning stays: a >= b becomes b <= a.
  ReverseBinaryTokenOperator(node.get());
  EXPECT_EQ(node->GetTokenOperator(), toLE);
  EXPECT_EQ(node->GetLeftToken()->GetName(), u"b");
  EXPECT_EQ(node->GetRightToken()->GetName(), u"a");
  // The operands have moved between the slots of one node, so their parent has to be the same as
  // before.
  EXPECT_EQ(node->GetLeftToken()->GetUpperToken(), node.get());
}

TEST(TokenTreeRewriteTest, SwitchTokensExchangesOperandsOfTwoParents) {
  TCVLExprToken* b = Col(u"b");
  TCVLExprToken* c = Col(u"c");
  TCVLExprToken* p1 = Bin(toADD, Col(u"a"), b);
  TCVLExprToken* p2 = Bin(toMUL, c, Col(u"d"));
  TCVLTokenTreePtr root(Bin(toEQ, p1, p2));
  // (a + b) = (c * d) becomes (a + c) = (b * d). Each node takes the slot the other had, right
  // under the plus and left under the times, and the parent links must follow.
  SwitchTokens(b, c);
  EXPECT_EQ(p1->GetRightToken(), c);
  EXPECT_EQ(p2->GetLeftToken(), b);
  EXPECT_EQ(c->GetUpperToken(), p1);
  EXPECT_EQ(b->GetUpperToken(), p2);
}

TEST(TokenTreeRewriteTest, RemoveNotsPushesNegationDown) {
  // Gives the first condition a parent, so that the parent link of the returned node can be
  // checked; the blocks below use conditions without one.
  TCVLTokenTreePtr outer(Make(ttCLAUSE));
  {
    // NOT (a BETWEEN 1 AND 2 OR b LIKE 'x')
    TCVLExprToken* cond = Not(Bin(toOR, Ext(toBETWEEN, {Col(u"a"), Const(u"1"), Const(u"2")}),
                                  Ext(toLIKE, {Col(u"b"), Const(u"x")})));
    outer->AddArgument(cond);
    TCVLExprToken* result = RemoveNots(cond, false);
    // Slot 0 was filled with the NOT, which the rewrite removes, so the returned node has to be
    // stored in its place.
    outer->SetArgument(0, result);
    // The NOT turns OR into AND and goes on into both operands: a NOT BETWEEN 1 AND 2 AND b NOT
    // LIKE x.
    EXPECT_EQ(result->GetTokenOperator(), toAND);
    EXPECT_EQ(result->GetUpperToken(), outer.get());
    EXPECT_EQ(result->GetLeftToken()->GetTokenOperator(), toNOTBETWEEN);
    EXPECT_EQ(result->GetRightToken()->GetTokenOperator(), toNOTLIKE);
  }
  {
    // NOT (a = 1 AND b < 2) becomes a <> 1 OR b >= 2
    TCVLTokenTreePtr r(RemoveNots(
        Not(Bin(toAND, Bin(toEQ, Col(u"a"), Const(u"1")), Bin(toLT, Col(u"b"), Const(u"2")))), false));
    EXPECT_EQ(r->GetTokenOperator(), toOR);
    EXPECT_EQ(r->GetLeftToken()->GetTokenOperator(), toNE);
    EXPECT_EQ(r->GetRightToken()->GetTokenOperator(), toGE);
  }
  {
    // a = 1 AND NOT (b IS NULL): the NOT below AND is removed in place.
    TCVLTokenTreePtr r(RemoveNots(
        Bin(toAND, Bin(toEQ, Col(u"a"), Const(u"1")), Not(Ext(toISNULL, {Col(u"b"), Const(u"NULL")}))),
        false));
    EXPECT_EQ(r->GetTokenOperator(), toAND);
    // The first comparison stands outside the NOT and keeps its operator. Negation applies to the
    // subtree under the NOT and not to its neighbours.
    EXPECT_EQ(r->GetLeftToken()->GetTokenOperator(), toEQ);
    EXPECT_EQ(r->GetRightToken()->GetTokenOperator(), toISNOTNULL);
    // The removed NOT stood between the AND and this node, so the node must now hang directly from
    // the AND.
    EXPECT_EQ(r->GetRightToken()->GetUpperToken(), r.get());
  }
  {
    // NOT NOT (a = 1), and a plain comparison negated by the caller.
    TCVLTokenTreePtr r(RemoveNots(Not(Not(Bin(toEQ, Col(u"a"), Const(u"1")))), false));
    EXPECT_EQ(r->GetTokenOperator(), toEQ);
    EXPECT_EQ(r->GetUpperToken(), nullptr);
    // Passing true negates the tree as if a NOT stood above it, without such a node: a > 1 becomes
    // a <= 1.
    TCVLTokenTreePtr n(RemoveNots(Bin(toGT, Col(u"a"), Const(u"1")), true));
    EXPECT_EQ(n->GetTokenOperator(), toLE);
  }
}

TEST(TokenTreeRewriteTest, FlipJoinTokensMirrorsComparisonsUnderAndOrNot) {
  // a < b AND NOT (c >= d OR e + f = g)
  TCVLTokenTreePtr cond(Bin(toAND, Bin(toLT, Col(u"a"), Col(u"b")),
                            Not(Bin(toOR, Bin(toGE, Col(u"c"), Col(u"d")),
                                    Bin(toEQ, Bin(toADD, Col(u"e"), Col(u"f")), Col(u"g"))))));
  // The condition keeps its meaning: a < b becomes b > a, c >= d becomes d <= c, and e + f = g
  // becomes g = e + f.
  FlipJoinTokens(cond.get());
  const TCVLExprToken* lt = cond->GetLeftToken();
  EXPECT_EQ(lt->GetTokenOperator(), toGT);
  EXPECT_EQ(lt->GetLeftToken()->GetName(), u"b");
  // The NOT is still there and AND and OR keep the order of their operands; the flip passes
  // through them to reach the comparisons.
  const TCVLExprToken* orNode = cond->GetRightToken()->GetLeftToken();
  EXPECT_EQ(orNode->GetLeftToken()->GetTokenOperator(), toLE);
  const TCVLExprToken* eq = orNode->GetRightToken();
  EXPECT_EQ(eq->GetLeftToken()->GetName(), u"g");
  // The addition under the comparison is not a comparison: left as it was.
  EXPECT_EQ(eq->GetRightToken()->GetLeftToken()->GetName(), u"e");
}

TEST(TokenTreeRewriteTest, OptimizeLevelsOfAndAndOr) {
  EXPECT_EQ(EvaluateAndOptimizeTypes(2, 2), 2);
  // Unequal levels meet in the middle here: 0 and 2 give 1.
  EXPECT_EQ(EvaluateAndOptimizeTypes(0, 2), 1);
  struct Case {
    // Each level has its own flag. With levels 2 and 0 the result is 1 if the flag beside the 2 is
    // set and 0 if it is not, whichever side the 2 stands on.
    int32_t l1;
    bool t1;
    int32_t l2;
    bool t2;
    int32_t result;
  };
  const Case cases[] = {
      {2, true, 0, false, 1}, {2, false, 0, false, 0}, {1, false, 1, true, 1},
      {0, false, 2, true, 1}, {0, true, 2, false, 0},  {3, true, 1, true, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(EvaluateOrOptimizeTypes(c.l1, c.t1, c.l2, c.t2), c.result) << c.l1 << c.l2;
}

// ---- Predicates ----

TEST(TokenTreePredicateTest, ContainsWalksOperandsAndArgumentsButNotQueries) {
  // The sub-query holds both a column and an aggregate in its WHERE clause, as bait for walks that
  // should stop at a query node.
  TCVLExprToken* sub = Query({Table(u"s")});
  sub->SetArgument(7, WithArgs(Clause(), {Bin(toEQ, Col(u"inner"), Func(toCOUNT, {}))}));
  // ABS(x) + UDF(COUNT(y)) > (sub-query)
  TCVLExprToken* udf = Func(toUDF, {Func(toCOUNT, {Col(u"y")})});
  TCVLTokenTreePtr expr(Bin(toGT, Bin(toADD, Func(toABS, {Col(u"x")}), udf), sub));
  // The UDF is what counts: further down ABS by itself is not reported as a function. The
  // aggregate is found although it sits inside the UDF's argument.
  EXPECT_TRUE(ContainsFunctions(expr.get()));
  EXPECT_TRUE(ContainsAggregates(expr.get()));
  EXPECT_TRUE(ContainsColumns(expr.get()));
  EXPECT_TRUE(ContainsQueries(expr.get()));
  EXPECT_FALSE(ContainsCorrelatedQueries(expr.get()));
  // Correlation is read from the query node's own operator and not worked out from the columns
  // inside.
  sub->SetTokenOperator(toCORRELATED);
  EXPECT_TRUE(ContainsCorrelatedQueries(expr.get()));
  EXPECT_FALSE(ContainsSelectColumns(expr.get()));

  // Only inside the sub-query: not found.
  TCVLTokenTreePtr onlySub(Bin(toEQ, Const(u"1"), CopyTokens(sub).release()));
  // The column and the COUNT lie below the query node, where these walks do not go. The tree uses
  // a copy of the sub-query because the first expression already owns sub.
  EXPECT_FALSE(ContainsColumns(onlySub.get()));
  EXPECT_FALSE(ContainsAggregates(onlySub.get()));
  TCVLTokenTreePtr abs(Func(toABS, {Const(u"1")}));
  EXPECT_FALSE(ContainsFunctions(abs.get()));
  EXPECT_FALSE(ContainsColumns(nullptr));
}

TEST(TokenTreePredicateTest, CorrelatedColumnsAndAllColumnRows) {
  JoinedQuery q;
  // The WHERE condition t2.b > 1 uses a table other than the first.
  EXPECT_TRUE(ContainsCorrelatedColumns(q.where->GetArgumentTokens(0)));
  // t1 stands first in FROM, so its column does not count as correlated.
  EXPECT_FALSE(ContainsCorrelatedColumns(q.selectColumn->GetArgumentTokens(0)));

  TCVLTokenTreePtr row(WithArgs(Make(ttROWVALUE), {Col(u"a"), Col(u"b")}));
  EXPECT_TRUE(ContainsAllColumnReferences(row.get()));
  row->AddArgument(Const(u"1"));
  EXPECT_FALSE(ContainsAllColumnReferences(row.get()));
  // A bare column passes as well as a row made of columns; one constant among them, or a constant
  // alone, is enough to fail.
  EXPECT_TRUE(ContainsAllColumnReferences(row->GetArgumentTokens(0)));
  EXPECT_FALSE(ContainsAllColumnReferences(row->GetArgumentTokens(2)));
}

TEST(TokenTreePredicateTest, InputParametersAreFoundInsideQueries) {
  // Owns the two parameters outside the queries, so references to them stay bound when a query is
  // copied.
  TCVLTokenTreePtr params(Clause());
  TCVLExprToken* input = Make(ttPARAM, toINPUT);
  TCVLExprToken* output = Make(ttPARAM, toOUTPUT);
  params->AddArgument(input);
  params->AddArgument(output);
  auto paramRef = [](TCVLExprToken* param) {
    TCVLExprToken* ref = Make(ttDYNPARAMREF);
    ref->SetSourceToken(param);
    return ref;
  };
  // Inside a sub-query's WHERE, inside a join condition, inside HAVING.
  for (const bool useInput : {true, false}) {
    for (int place = 0; place < 3; ++place) {
      JoinedQuery q;
      // The reference is the same kind of node both times. Just the operator of the parameter it
      // points to tells input from output, so the walk has to follow the source token.
      TCVLExprToken* ref = paramRef(useInput ? input : output);
      TCVLExprToken* cond = Bin(toEQ, Col(u"a", q.t1), ref);
      if (place == 0) q.where->AddArgument(cond);
      if (place == 1) q.join->AddArgument(cond);
      // HAVING gets the comparison itself with no clause node around it, so the walk must not
      // depend on finding a clause there.
      if (place == 2) q.query->SetArgument(9, cond);
      // The copy is owned by the IN expression, while q keeps the original query with the added
      // condition and frees it at the end of the round.
      TCVLTokenTreePtr expr(Ext(toIN, {Col(u"z"), CopyTokens(q.query.get()).release()}));
      EXPECT_EQ(ContainsInputParams(expr.get()), useInput) << place;
    }
  }
}

TEST(TokenTreePredicateTest, ColumnsInTextOrderAndTheLeftmostNode) {
  // (a + b) * c, written on two lines
  TCVLExprToken* a = Col(u"a", nullptr, 1, 2);
  TCVLExprToken* b = Col(u"b", nullptr, 1, 6);
  TCVLExprToken* c = Col(u"c", nullptr, 2, 1);
  TCVLTokenTreePtr expr(Bin(toMUL, Bin(toADD, a, b), c));
  std::vector<const TCVLExprToken*> seen;
  // Passing null asks for the first column, passing a column asks for the one after it, and null
  // comes back after the last.
  for (TCVLExprToken* col = GetColumnToken(expr.get(), nullptr); col; col = GetColumnToken(expr.get(), col))
    seen.push_back(col);
  EXPECT_EQ(seen, (std::vector<const TCVLExprToken*>{a, b, c}));
  EXPECT_EQ(GetLeftMostToken(expr.get()), a);
  // The later operand written first wins; equal positions take the right.
  c->SetLine(1);
  c->SetCol(1);
  EXPECT_EQ(GetLeftMostToken(expr.get()), c);
  c->SetCol(2);
  EXPECT_EQ(GetLeftMostToken(expr.get()), c);
  TCVLTokenTreePtr neg(Make(ttUNARY, toNEGATE));
  neg->SetLeftToken(Func(toABS, {Col(u"x")}));
  // The minus sign passes the search on to its operand, and the function node itself is the
  // answer, not the column in its argument.
  EXPECT_EQ(GetLeftMostToken(neg.get()), neg->GetLeftToken());
}

TEST(TokenTreePredicateTest, ReferencesMultipleTablesOutsidePlainComparisons) {
  JoinedQuery q;
  TCVLExprToken* t1 = q.t1;
  TCVLExprToken* t2 = q.t2;
  TCVLExprToken* original = q.where->GetArgumentTokens(0);
  // Makes room in WHERE for the expressions below, which are tried there one after another. The
  // two tables stay in FROM, since the columns of those expressions are bound to them.
  FreeTokens(original);
  struct Case {
    const char* text;
    TCVLExprToken* expr;
    bool multiple;
  };
  // A comparison with one table on each side does not count as using several tables. Arithmetic,
  // AND, BETWEEN and function arguments that bring two tables together do: t1.a = t2.b is false,
  // t1.a + t2.b is true.
  const Case cases[] = {
      {"t1.a = t2.b", Bin(toEQ, Col(u"a", t1), Col(u"b", t2)), false},
      {"t1.a + t2.b", Bin(toADD, Col(u"a", t1), Col(u"b", t2)), true},
      {"t1.a = 1 AND t2.b = 2",
       Bin(toAND, Bin(toEQ, Col(u"a", t1), Const(u"1")), Bin(toEQ, Col(u"b", t2), Const(u"2"))), true},
      {"t1.a BETWEEN t2.b AND 5", Ext(toBETWEEN, {Col(u"a", t1), Col(u"b", t2), Const(u"5")}), true},
      {"t1.a + t1.c", Bin(toADD, Col(u"a", t1), Col(u"c", t1)), false},
      {"UDF(t1.a, 5) = t2.b", Bin(toEQ, Func(toUDF, {Col(u"a", t1), Const(u"5")}), Col(u"b", t2)), false},
      // Nested shapes: each node must see the answers of its own children.
      {"UDF(1, t1.a + t1.c) = t2.b - 1",
       Bin(toEQ, Func(toUDF, {Const(u"1"), Bin(toADD, Col(u"a", t1), Col(u"c", t1))}),
           Bin(toSUB, Col(u"b", t2), Const(u"1"))),
       false},
      {"UDF(5, t1.a, 1, t2.b)", Func(toUDF, {Const(u"5"), Col(u"a", t1), Const(u"1"), Col(u"b", t2)}), true},
      {"t2.b - (t1.a + t1.c) * 2",
       Bin(toSUB, Col(u"b", t2), Bin(toMUL, Bin(toADD, Col(u"a", t1), Col(u"c", t1)), Const(u"2"))), true},
      {"(t1.a * 2 = t1.c) AND UDF(t2.b) = 1",
       Bin(toAND, Bin(toEQ, Bin(toMUL, Col(u"a", t1), Const(u"2")), Col(u"c", t1)),
           Bin(toEQ, Func(toUDF, {Col(u"b", t2)}), Const(u"1"))),
       true},
  };
  for (const Case& c : cases) {
    q.where->SetArgument(0, c.expr);
    EXPECT_EQ(ReferencesMultipleTables(c.expr), c.multiple) << c.text;
    // FreeTokens sets its argument to null, which it cannot do to a member of a const case, so it
    // is given a local pointer.
    TCVLExprToken* done = c.expr;
    FreeTokens(done);
  }
  // A unary node passes its operand's answer up.
  TCVLExprToken* neg = Make(ttUNARY, toNEGATE);
  neg->SetLeftToken(Bin(toMUL, Col(u"a", t1), Col(u"b", t2)));
  q.where->SetArgument(0, neg);
  // The product below the minus sign brings t1 and t2 together, so its true has to come up through
  // the unary node.
  EXPECT_TRUE(ReferencesMultipleTables(neg));
  FreeTokens(neg);
  // Empties the slot before q is freed, so that the query tree does not end with a pointer to the
  // freed expression.
  q.where->SetArgument(0, nullptr);
}

TEST(TokenTreePredicateTest, DependenciesOfConditionsAndJoinsUponTables) {
  JoinedQuery q;
  TCVLExprToken* t1 = q.t1;
  TCVLExprToken* t2 = q.t2;
  // Stands for t1.a = 1 AND t2.b + 1 > 3. The second part shows that a table also counts when its
  // column is inside arithmetic under the comparison.
  TCVLTokenTreePtr cond(Bin(toAND, Bin(toEQ, Col(u"a", t1), Const(u"1")),
                            Bin(toGT, Bin(toADD, Col(u"b", t2), Const(u"1")), Const(u"3"))));
  EXPECT_TRUE(ExpressionDependsUponTable(cond.get(), t2));
  EXPECT_TRUE(ExpressionDependsUponTable(cond.get(), t1));
  // Arithmetic and a bare column are no condition on a table.
  EXPECT_FALSE(ExpressionDependsUponTable(cond->GetRightToken()->GetLeftToken(), t2));
  EXPECT_FALSE(ExpressionDependsUponTable(cond->GetLeftToken()->GetLeftToken(), t1));
  // Stands for NOT (UPPER(t2.n) LIKE x%): the search has to go through the NOT, the arguments of
  // LIKE and the function to reach the column.
  TCVLTokenTreePtr like(Not(Ext(toLIKE, {Func(toUPPER, {Col(u"n", t2)}), Const(u"x%")})));
  EXPECT_TRUE(ExpressionDependsUponTable(like.get(), t2));
  EXPECT_FALSE(ExpressionDependsUponTable(like.get(), t1));

  // The join's condition t1.a = t2.b reads both tables, so it depends on the table that holds the
  // join as well as on its target.
  EXPECT_TRUE(JoinDependsUponTable(q.join, t1));
  EXPECT_TRUE(JoinDependsUponTable(q.join, t2));
  TCVLTokenTreePtr other(Table(u"t3"));
  EXPECT_FALSE(JoinDependsUponTable(q.join, other.get()));
}

TEST(TokenTreePredicateTest, QueryClausesAndHints) {
  JoinedQuery q;
  EXPECT_TRUE(ContainsMultipleTables(q.query.get()));
  EXPECT_TRUE(ContainsWhereClause(q.query.get()));
  EXPECT_FALSE(ContainsNoJoinOptimizeClause(q.query.get()));
  // Without a threshold clause the answer is 0 and not an error.
  EXPECT_EQ(GetJoinIndexThreshhold(q.query.get()), 0.0);

  TCVLExprToken* where = q.query->GetArgumentTokens(7);
  // The clause is taken out of its slot before it is freed, so the query never holds a freed node.
  // q.where points to that same clause and must not be used after this.
  q.query->SetArgument(7, nullptr);
  FreeTokens(where);
  EXPECT_FALSE(ContainsWhereClause(q.query.get()));
  // A FROM table's own conditions count as a WHERE clause.
  q.t2->GetArgumentTokens(1)->AddArgument(Bin(toEQ, Col(u"b", q.t2), Const(u"1")));
  EXPECT_TRUE(ContainsWhereClause(q.query.get()));

  // These go behind the twelve fixed slots, at 12 and 13, so the lookups have to find them by
  // operator.
  q.query->AddArgument(Clause(toNOJOINOPTIMIZE));
  q.query->AddArgument(WithArgs(Clause(toJOININDEXTHRESHHOLD), {Const(u"25")}));
  EXPECT_TRUE(ContainsNoJoinOptimizeClause(q.query.get()));
  EXPECT_FALSE(ContainsJoinOptimizeCostsClause(q.query.get()));
  EXPECT_TRUE(ContainsJoinIndexThreshholdClause(q.query.get()));
  // The constant is read as a percentage: 25 gives 0.25.
  EXPECT_DOUBLE_EQ(GetJoinIndexThreshhold(q.query.get()), 0.25);

  TCVLTokenTreePtr single(Query({Table(u"x")}));
  EXPECT_FALSE(ContainsMultipleTables(single.get()));
  TCVLTokenTreePtr none(Query({}));
  // This query has no FROM clause at all, so slot 6 must be checked before its tables are counted.
  EXPECT_FALSE(ContainsMultipleTables(none.get()));
  EXPECT_FALSE(ContainsWhereClause(none.get()));
}

TEST(TokenTreePredicateTest, ParentLookupsStartAboveTheNode) {
  TCVLTokenTreePtr routine(Make(ttPROCEDURE));
  TCVLExprToken* block = Make(ttBLOCK);
  routine->AddArgument(block);
  TCVLExprToken* outer = Query({Table(u"o")});
  block->AddArgument(outer);
  TCVLExprToken* inner = Query({Table(u"i")});
  TCVLExprToken* col = Col(u"x");
  inner->SetArgument(7, WithArgs(Clause(), {col}));
  // From the top the tree is now procedure, block, outer, WHERE, EXISTS, inner, WHERE, col.
  outer->SetArgument(7, WithArgs(Clause(), {Func(toEXISTS, {inner})}));

  EXPECT_EQ(GetParentQueryToken(inner), outer);
  EXPECT_EQ(GetParentQueryToken(col), inner);
  // There are a block and a procedure above the outer query but no further query, so the lookup
  // runs to the top and gives null.
  EXPECT_EQ(GetParentQueryToken(outer), nullptr);
  EXPECT_EQ(GetParentBlockToken(col), block);
  EXPECT_EQ(GetParentBlockToken(block), nullptr);
  EXPECT_EQ(GetParentRoutineToken(col), routine.get());
  // inner is not marked as correlated, so the walk ends there. Marked as correlated, it sends the
  // walk on to outer.
  EXPECT_EQ(GetOuterQueryToken(col), inner);
  inner->SetTokenOperator(toCORRELATED);
  EXPECT_EQ(GetOuterQueryToken(col), outer);
  outer->SetTokenOperator(toUNCORRELATED);  // the outermost query is where the walk ends
  EXPECT_EQ(GetOuterQueryToken(col), outer);

  // The operand after UNION is skipped by the merge-parent lookup.
  TCVLExprToken* second = Query({Table(u"u")});
  second->GetArgumentTokens(1)->SetTokenOperator(toUNION);
  TCVLExprToken* col2 = Col(u"y");
  second->SetArgument(7, WithArgs(Clause(), {col2}));
  // The second query hangs in slot 10 of the first one, so by parent links outer is above it just
  // as it would be above a sub-query. The UNION set in slot 1 is what tells the two cases apart.
  outer->SetArgument(10, second);
  EXPECT_EQ(GetParentQueryToken(col2), second);
  EXPECT_EQ(GetMergeParentQueryToken(col2), outer);
}

// ---- FROM list and joins ----

std::vector<std::u16string> FromNames(const TCVLExprToken* query) {
  std::vector<std::u16string> names;
  const TCVLExprToken* from = query->GetArgumentTokens(6);
  for (int32_t i = 0; i < from->GetNumArguments(); ++i) {
    // Checks with every listing that the stored position agrees with the place in the list, so a
    // flip that forgets to renumber fails here.
    EXPECT_EQ(from->GetArgumentTokens(i)->GetPosition(), i);
    names.push_back(from->GetArgumentTokens(i)->GetName());
  }
  return names;
}

TEST(TokenTreeJoinTest, FlipTablesExchangesOrMovesAndRenumbers) {
  TCVLTokenTreePtr q(Query({Table(u"a"), Table(u"b"), Table(u"c")}));
  FlipTables(q.get(), FromTable(q.get(), 0), FromTable(q.get(), 2), false);
  EXPECT_EQ(FromNames(q.get()), (std::vector<std::u16string>{u"c", u"b", u"a"}));
  // With true the later table moves in front of the earlier one and the rest shift back: c, b, a
  // becomes a, c, b. With false, as above, the two change places and b stays put.
  FlipTables(q.get(), FromTable(q.get(), 0), FromTable(q.get(), 2), true);
  EXPECT_EQ(FromNames(q.get()), (std::vector<std::u16string>{u"a", u"c", u"b"}));
  SetTablePositions(q.get(), false);
  EXPECT_EQ(FromTable(q.get(), 1)->GetPosition(), 1);
}

TEST(TokenTreeJoinTest, JoinTargetsAndJoinPositions) {
  JoinedQuery q;
  TCVLExprToken* t3 = Table(u"t3");
  q.query->GetArgumentTokens(6)->AddArgument(t3);
  TCVLExprToken* outerJoin = Join(toLEFTOUTERJOIN, t3, Bin(toEQ, Col(u"b", q.t2), Col(u"c", t3)));
  Joins(q.t2)->AddArgument(outerJoin);
  // Numbers the new join too, which is checked next: it is the first in t2's own list, so it gets
  // 0 although t1 also has a join.
  SetTablePositions(q.query.get(), true);
  EXPECT_EQ(outerJoin->GetPosition(), 0);

  EXPECT_EQ(GetParentTableToken(q.query.get(), toINNERJOIN, q.t2), q.t1);
  // t2 is the target of a join, but of an inner one; the kind has to match.
  EXPECT_EQ(GetParentTableToken(q.query.get(), toLEFTOUTERJOIN, q.t2), nullptr);
  EXPECT_TRUE(TargetOfInnerJoin(q.query.get(), q.t2));
  EXPECT_FALSE(TargetOfInnerJoin(q.query.get(), t3));
  EXPECT_TRUE(TargetOfJoin(q.query.get(), nullptr, t3));
  // t3 is the target of this one join. Passing that join, or t2 which holds it, as the second
  // argument leaves it out, and nothing else is found.
  EXPECT_FALSE(TargetOfJoin(q.query.get(), outerJoin, t3));
  EXPECT_FALSE(TargetOfJoin(q.query.get(), q.t2, t3));
  // t3 is the target of an outer join itself; t2 only through nothing.
  EXPECT_TRUE(TargetOfOuterJoin(q.query.get(), toLEFTOUTERJOIN, t3));
  EXPECT_FALSE(TargetOfOuterJoin(q.query.get(), toLEFTOUTERJOIN, q.t2));
  // A table reached by inner joins from an outer join's target.
  TCVLExprToken* t4 = Table(u"t4");
  q.query->GetArgumentTokens(6)->AddArgument(t4);
  Joins(t3)->AddArgument(Join(toINNERJOIN, t4, Bin(toEQ, Col(u"c", t3), Col(u"d", t4))));
  // The search climbs from t4 over the inner join to t3, which is the target of the left outer
  // join.
  EXPECT_TRUE(TargetOfOuterJoin(q.query.get(), toLEFTOUTERJOIN, t4));

  // An inner join without dependencies goes before the first outer join;
  // one depending on a join's target goes just after it.
  TCVLTokenTreePtr independent(Join(toINNERJOIN, t4, Bin(toEQ, Col(u"b", q.t2), Const(u"1"))));
  EXPECT_EQ(GetJoinPosition(q.t2, independent.get()), 0);
  TCVLTokenTreePtr dependent(Join(toINNERJOIN, t4, Bin(toEQ, Col(u"c", t3), Col(u"d", t4))));
  // The condition reads t3, the target of the join at position 0, so the new join can go in at 1
  // at the earliest.
  EXPECT_EQ(GetJoinPosition(q.t2, dependent.get()), 1);
}

TEST(TokenTreeJoinTest, FlipJoinsMakesTheTableDriveTheChain) {
  // t1 INNER JOIN t2 ON t1.a = t2.b INNER JOIN t3 ON t2.b = t3.c
  JoinedQuery q;
  TCVLExprToken* t3 = Table(u"t3");
  q.query->GetArgumentTokens(6)->AddArgument(t3);
  // Together with the join from t1 to t2 this makes a chain in which each table holds the join to
  // the next.
  TCVLExprToken* join23 = Join(toINNERJOIN, t3, Bin(toEQ, Col(u"b", q.t2), Col(u"c", t3)));
  Joins(q.t2)->AddArgument(join23);
  SetTablePositions(q.query.get(), true);
  EXPECT_TRUE(ValidateTablePositions(q.query.get()));

  // t1 already drives the chain and is no join's target, so there is nothing to turn round.
  EXPECT_FALSE(FlipJoins(q.query.get(), toINNERJOIN, q.t1, false));
  ASSERT_TRUE(FlipJoins(q.query.get(), toINNERJOIN, t3, false));
  EXPECT_EQ(FromNames(q.query.get()), (std::vector<std::u16string>{u"t3", u"t2", u"t1"}));
  EXPECT_EQ(Joins(q.t1)->GetNumArguments(), 0);
  ASSERT_EQ(Joins(t3)->GetNumArguments(), 1);
  // The join nodes are used again: each moves to the table that was its target and now points to
  // the table that held it. t1 to t2 to t3 becomes t3 to t2 to t1, and t1 is left without joins.
  EXPECT_EQ(Joins(t3)->GetArgumentTokens(0), join23);
  EXPECT_EQ(join23->GetTargetToken(), q.t2);
  EXPECT_EQ(join23->GetArgumentTokens(0)->GetLeftToken()->GetName(), u"c");  // mirrored
  ASSERT_EQ(Joins(q.t2)->GetNumArguments(), 1);
  EXPECT_EQ(Joins(q.t2)->GetArgumentTokens(0), q.join);
  EXPECT_EQ(q.join->GetTargetToken(), q.t1);
  EXPECT_EQ(q.join->GetArgumentTokens(0)->GetLeftToken()->GetSourceToken(), q.t2);
  EXPECT_TRUE(ValidateTablePositions(q.query.get()));
}

TEST(TokenTreeJoinTest, RightOuterJoinBecomesLeftWhenFlipped) {
  JoinedQuery q;
  q.join->SetTokenOperator(toRIGHTOUTERJOIN);
  ASSERT_TRUE(FlipJoins(q.query.get(), toRIGHTOUTERJOIN, q.t2, true));
  // t1 RIGHT OUTER JOIN t2 keeps the same rows as t2 LEFT OUTER JOIN t1, so the kind must change
  // along with the direction.
  EXPECT_EQ(q.join->GetTokenOperator(), toLEFTOUTERJOIN);
  EXPECT_EQ(Joins(q.t2)->GetArgumentTokens(0), q.join);
  EXPECT_EQ(FromNames(q.query.get()), (std::vector<std::u16string>{u"t2", u"t1"}));
}

TEST(TokenTreeJoinTest, JoinConditionOnALaterTableIsInvalid) {
  // FROM t1 JOIN t2 ON t2.b = t3.c, t3: the join of t1 needs t3, placed after.
  TCVLExprToken* t1 = Table(u"t1");
  TCVLExprToken* t2 = Table(u"t2");
  TCVLExprToken* t3 = Table(u"t3");
  TCVLTokenTreePtr q(Query({t1, t2, t3}));
  TCVLExprToken* join = Join(toINNERJOIN, t2, Bin(toEQ, Col(u"b", t2), Col(u"c", t3)));
  Joins(t1)->AddArgument(join);
  // Brings t3 into the walk without a condition of its own, after t2 in t1's list.
  Joins(t1)->AddArgument(Join(toCROSSJOIN, t3, nullptr));
  EXPECT_FALSE(ValidateTableJoinPosition(q.get(), t1, join));
  EXPECT_FALSE(ValidateTablePositions(q.get()));
  FlipTables(q.get(), t2, t3, false);  // t1, t3, t2: t3 is still after t1
  EXPECT_FALSE(ValidateTablePositions(q.get()));
  FlipTables(q.get(), t1, t3, true);  // t3, t1, t2
  EXPECT_TRUE(ValidateTableJoinPosition(q.get(), t1, join));
  EXPECT_TRUE(ValidateTablePositions(q.get()));
  TCVLTokenTreePtr none(Query({}));
  // Without tables there is no join that could be out of place.
  EXPECT_TRUE(ValidateTablePositions(none.get()));
}

TEST(TokenTreeJoinTest, JoinConditionOnATableTheWalkReadsLaterIsInvalid) {
  // FROM t1, t2, t3, t4 with t1 driving t3 (driving t4) before t2: t4's
  // join reads t2, which stands before t3 but is walked after t4.
  TCVLExprToken* t1 = Table(u"t1");
  TCVLExprToken* t2 = Table(u"t2");
  TCVLExprToken* t3 = Table(u"t3");
  TCVLExprToken* t4 = Table(u"t4");
  TCVLTokenTreePtr q(Query({t1, t2, t3, t4}));
  TCVLExprToken* toT4 = Join(toINNERJOIN, t4, Bin(toEQ, Col(u"d", t4), Col(u"b", t2)));
  Joins(t1)->AddArgument(Join(toINNERJOIN, t3, Bin(toEQ, Col(u"c", t3), Col(u"a", t1))));
  Joins(t1)->AddArgument(Join(toINNERJOIN, t2, Bin(toEQ, Col(u"b", t2), Col(u"a", t1))));
  Joins(t3)->AddArgument(toT4);
  // The walk goes down into a target's own joins before it takes the next one in the list, so it
  // reads t1, t3, t4, t2. t2 comes before t4 in FROM, and that alone is not enough.
  EXPECT_FALSE(ValidateTableJoinPosition(q.get(), t3, toT4));
  // With t2 first in t1's list the walk reads it before t4.
  TCVLExprToken* toT2 = Joins(t1)->GetArgumentTokens(1);
  // Takes the join out of the list without freeing it; toT2 goes back in at the front right after.
  Joins(t1)->DeleteArgument(1);
  Joins(t1)->InsertArgument(0, toT2);
  // The walk now reads t1, t2, t3, t4, with t2 ahead of the join that needs it.
  EXPECT_TRUE(ValidateTableJoinPosition(q.get(), t3, toT4));
  EXPECT_TRUE(ValidateTablePositions(q.get()));
}

TEST(TokenTreeJoinTest, JoinConditionOnTheTargetOfAnEarlierJoinOfItsListIsValid) {
  // FROM t1 LEFT OUTER JOIN t2 ON t2.b = t1.a INNER JOIN t3 ON t3.c = t2.b,
  // both joins in t1's list: t2 stands after t1 but is read before t3.
  TCVLExprToken* t1 = Table(u"t1");
  TCVLExprToken* t2 = Table(u"t2");
  TCVLExprToken* t3 = Table(u"t3");
  TCVLTokenTreePtr q(Query({t1, t2, t3}));
  TCVLExprToken* outer = Join(toLEFTOUTERJOIN, t2, Bin(toEQ, Col(u"b", t2), Col(u"a", t1)));
  TCVLExprToken* inner = Join(toINNERJOIN, t3, Bin(toEQ, Col(u"c", t3), Col(u"b", t2)));
  Joins(t1)->AddArgument(outer);
  Joins(t1)->AddArgument(inner);
  // inner reads t2, which outer, the join before it in the same list, has already brought in.
  EXPECT_TRUE(ValidateTableJoinPosition(q.get(), t1, inner));
  EXPECT_TRUE(ValidateTablePositions(q.get()));
  // The other way round the walk reads t3 before t2.
  Joins(t1)->DeleteArgument(1);
  // FROM is still t1, t2, t3; just the order of the two joins has changed, and that is enough to
  // make the condition invalid.
  Joins(t1)->InsertArgument(0, inner);
  EXPECT_FALSE(ValidateTableJoinPosition(q.get(), t1, inner));
  // A table written after the target stays out of scope, read first or not.
  FlipTables(q.get(), t2, t3, false);  // t1, t3, t2
  // The list was inner, outer. Removing the first and adding it at the end gives outer, inner, so
  // t2 is read before t3 again and the FROM order t1, t3, t2 is the one thing left to make it
  // invalid.
  Joins(t1)->DeleteArgument(0);
  Joins(t1)->AddArgument(inner);
  EXPECT_FALSE(ValidateTableJoinPosition(q.get(), t1, inner));
}

}  // namespace
}  // namespace cvl
