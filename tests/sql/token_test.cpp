/*
 * Checks the node that expression trees are made of: its links and argument slots, copying and
 * comparing, the type descriptor, and the objects and memory it accounts for. Nodes go into a
 * parent as raw pointers, and the parent's tree then frees them. Nodes that are deleted from a
 * slot, replaced or cut off by a smaller count go back to the test, which frees them by hand. The
 * helper Node returns a smart pointer to a whole tree, while plain local nodes serve as targets
 * for copies and setters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "foundation/cvlbitmap.h"
#include "foundation/cvlerror.h"
#include "foundation/cvltype.h"
#include "foundation/cvlvalue.h"
#include "sql/cvlexprops.h"
#include "sql/cvlexprtoken.h"
#include "support/cvltest.h"

namespace cvl {
namespace {

// A node of the given kind, held as a whole tree.
TCVLTokenTreePtr Node(TCVLTokenType type, TCVLTokenOperator op = toNONE) {
  TCVLTokenTreePtr node(new TCVLExprToken());
  node->SetTokenType(type);
  node->SetTokenOperator(op);
  return node;
}

TEST(TCVLExprTokenTest, FreshNodeHasPositionMinusOneAndEverythingElseEmpty) {
  // Const, so that the getters used below must work on a node that can't be changed.
  const TCVLExprToken node;
  EXPECT_EQ(node.GetPosition(), -1);
  EXPECT_EQ(node.GetTokenType(), ttNONE);
  EXPECT_EQ(node.GetTokenOperator(), toNONE);
  // The capacity is 0 as well, although the node has room for its first eight slots inside itself:
  // it reports the slots taken into use.
  for (int32_t n :
       {node.GetTokenID(), node.GetDataType(), node.GetSubType(), node.GetLength(), node.GetScale(),
        node.GetCollation(), node.GetPartialLength(), node.GetOptimizeType(), node.GetLastOptimizeType(),
        node.GetOptimizeCount(), node.GetOptimizeNumber(), node.GetLevel(), node.GetLine(), node.GetCol(),
        node.GetExprPos(), node.GetID(), node.GetNumArguments(), node.GetArgumentCapacity()})
    EXPECT_EQ(n, 0);
  EXPECT_EQ(node.GetOptimizeCost(), 0);
  EXPECT_TRUE(node.GetTokenConstant().empty() && node.GetName().empty() && node.GetCorrelationName().empty());
  EXPECT_FALSE(node.GetParentheses() || node.GetHidden() || node.GetBreakpoint() || node.GetDatabaseOpen() ||
               node.GetOptimizeWhere());
  EXPECT_EQ(node.GetUpperToken(), nullptr);
  EXPECT_EQ(node.GetLeftToken(), nullptr);
  EXPECT_EQ(node.GetSourceToken(), nullptr);
  EXPECT_EQ(node.GetAssignedToken(), nullptr);
  // Value and bitmap are absent until something attaches them; CheckBitmap creates the bitmap on
  // demand.
  EXPECT_EQ(node.GetValue(), nullptr);
  EXPECT_EQ(node.GetBitmap(), nullptr);
}

TEST(TCVLExprTokenTest, ParseOptionsOccupyTheirBitInOneWord) {
  const TCVLParseOptions options{poAllowAggregates, poAllowTableQualifier, poConvertDynamic};
  // Pins three options to bits 0, 11 and 31, so an option inserted before one of them shows up
  // here. The 64-bit 1 matters for bit 31: shifted as a signed 32-bit number it would turn
  // negative and set the upper half when widened.
  EXPECT_EQ(options.Mask(), (uint64_t{1} << 0) | (uint64_t{1} << 11) | (uint64_t{1} << 31));
}

TEST(TCVLExprTokenTest, ArgumentsInsertDeleteAndGrowInBlocksOfEight) {
  auto parent = Node(ttFUNCREF, toCOALESCE);
  TCVLExprToken* a[3];
  for (auto& slot : a) {
    slot = new TCVLExprToken();
    // From here on the parent's tree owns the node; the array keeps plain pointers for comparison.
    parent->AddArgument(slot);
  }
  TCVLExprToken* first = new TCVLExprToken();
  // Inserting at 0 moves the other nodes up by one, so a[0] is then found in slot 1.
  parent->InsertArgument(0, first);
  ASSERT_EQ(parent->GetNumArguments(), 4);
  EXPECT_EQ(parent->GetArgumentTokens(0), first);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(parent->GetArgumentTokens(i + 1), a[i]);
  EXPECT_EQ(first->GetUpperToken(), parent.get());

  // Deleting does not free the node nor clear its parent; the freed slot
  // beyond the count is empty when the count grows again.
  parent->DeleteArgument(0);
  ASSERT_EQ(parent->GetNumArguments(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(parent->GetArgumentTokens(i), a[i]);
  EXPECT_EQ(first->GetUpperToken(), parent.get());
  // Brings slot 3 back, which held a[2] before the deletion moved it down to slot 2. If the old
  // pointer were still there, a[2] would be in the tree twice and be freed twice.
  parent->SetNumArguments(4);
  EXPECT_EQ(parent->GetArgumentTokens(3), nullptr);
  delete first;

  // Replacing a slot keeps the old node alive and its parent reference.
  TCVLExprToken* replacement = new TCVLExprToken();
  // Fetched before the slot is overwritten, since the parent then no longer leads to the old node.
  TCVLExprToken* old = parent->GetArgumentTokens(1);
  parent->SetArgument(1, replacement);
  EXPECT_EQ(replacement->GetUpperToken(), parent.get());
  EXPECT_EQ(old->GetUpperToken(), parent.get());
  TCVLExprToken* oldTree = old;
  FreeTokens(oldTree);

  // Capacity grows to the next multiple of 8 and never shrinks.
  EXPECT_EQ(parent->GetArgumentCapacity(), 8);
  parent->SetNumArguments(8);
  EXPECT_EQ(parent->GetArgumentCapacity(), 8);
  // The ninth slot no longer fits into 8, so the capacity goes to 16. Empty slots count like
  // filled ones: only the first three hold a node at this point.
  parent->AddArgument(nullptr);
  EXPECT_EQ(parent->GetNumArguments(), 9);
  EXPECT_EQ(parent->GetArgumentCapacity(), 16);
  // Leaves a[0] in the tree and cuts off the replacement in slot 1 and a[2] in slot 2.
  parent->SetNumArguments(1);
  EXPECT_EQ(parent->GetArgumentCapacity(), 16);
  EXPECT_EQ(parent->GetArgumentTokens(0), a[0]);
  // The nodes cut off by shrinking are the caller's.
  TCVLExprToken* rest[] = {replacement, a[2]};
  for (TCVLExprToken*& n : rest) FreeTokens(n);
}

TEST(TCVLExprTokenTest, SlotsKeepTheirNodesWhileTheCapacityGrows) {
  // The first eight slots live in the node; growing beyond them moves every
  // slot, and the slots beyond the count stay empty.
  auto parent = Node(ttCLAUSE);
  std::vector<TCVLExprToken*> children;
  for (int i = 0; i < 20; ++i) {
    children.push_back(new TCVLExprToken());
    // The fourth child goes to the front while the slots are still inside the node, so a move to
    // larger storage later has to keep an order that differs from the order of creation.
    if (i == 3) {
      parent->InsertArgument(0, children.back());
    } else {
      parent->AddArgument(children.back());
    }
  }
  // 20 slots rounded up to a multiple of 8.
  EXPECT_EQ(parent->GetArgumentCapacity(), 24);
  std::vector<TCVLExprToken*> expected = children;
  ASSERT_EQ(expected.size(), 20u);
  // Brings the expected list into slot order: within the first four, c0 c1 c2 c3 becomes c3 c0 c1
  // c2, and the rest stays.
  std::rotate(expected.begin(), expected.begin() + 3, expected.begin() + 4);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(parent->GetArgumentTokens(i), expected[static_cast<size_t>(i)]) << i;
    EXPECT_EQ(expected[static_cast<size_t>(i)]->GetUpperToken(), parent.get());
  }
  parent->SetNumArguments(2);
  // Grows to the full capacity without needing new storage, so pointers left over from the first
  // filling would show up here.
  parent->SetNumArguments(24);
  for (int i = 2; i < 24; ++i) EXPECT_EQ(parent->GetArgumentTokens(i), nullptr) << i;
  // The parent frees the two nodes it still holds; the other 18 are deleted here.
  for (size_t i = 2; i < expected.size(); ++i) delete expected[i];
}

TEST(TCVLExprTokenTest, ArgumentIndexesOutsideTheSlotsRaise) {
  auto node = Node(ttFUNCREF);
  // One empty slot makes 0 the only valid index for the calls below.
  node->AddArgument(nullptr);
  EXPECT_THROW(node->GetArgumentTokens(1), EGeneralException);
  EXPECT_THROW(node->GetArgumentTokens(-1), EGeneralException);
  EXPECT_THROW(node->SetArgument(1, nullptr), EGeneralException);
  EXPECT_THROW(node->DeleteArgument(1), EGeneralException);
  // Inserting accepts one index more than the other calls, the count itself. With one slot that is
  // 1, so 2 is the first refused.
  EXPECT_THROW(node->InsertArgument(2, nullptr), EGeneralException);
  EXPECT_THROW(node->SetNumArguments(-1), EGeneralException);
  // The refused calls have not changed the count.
  EXPECT_EQ(node->GetNumArguments(), 1);
  node->InsertArgument(1, nullptr);  // appending at the count is allowed
  EXPECT_EQ(node->GetNumArguments(), 2);
}

TEST(TCVLExprTokenTest, OperandSettersMakeThisTheParent) {
  auto node = Node(ttBINARY, toADD);
  node->SetLeftToken(new TCVLExprToken());
  node->SetRightToken(new TCVLExprToken());
  EXPECT_EQ(node->GetLeftToken()->GetUpperToken(), node.get());
  EXPECT_EQ(node->GetRightToken()->GetUpperToken(), node.get());
}

TEST(TCVLExprTokenTest, AssignWithoutReferencesKeepsSlotCountButNoChildren) {
  auto source = Node(ttFUNCREF, toSUBSTRING);
  auto outer = Node(ttQUERY);
  // Only the upward link is set: outer does not hold source in a slot, so each tree frees its own
  // nodes.
  source->SetUpperToken(outer.get());
  source->SetName(u"f");
  source->SetTokenConstant(u"text");
  source->SetPosition(4);
  source->SetLine(2);
  source->SetCol(9);
  // Bit 20 is the ignore-case flag, which the copy has to show through GetIgnoreCase below.
  source->SetCollation(1 << 20);
  source->SetSourceToken(outer.get());
  for (int i = 0; i < 3; ++i) source->AddArgument(new TCVLExprToken());
  source->SetLeftToken(new TCVLExprToken());

  TCVLExprToken copy;
  // Without references the links up and to the source node are still copied, but the children are
  // not. The slots are there and empty, so a caller can fill them by index with copies of the
  // children.
  copy.Assign(*source, false);
  EXPECT_EQ(copy.GetNumArguments(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(copy.GetArgumentTokens(i), nullptr);
  EXPECT_EQ(copy.GetLeftToken(), nullptr);
  EXPECT_EQ(copy.GetRightToken(), nullptr);
  EXPECT_EQ(copy.GetUpperToken(), outer.get());
  EXPECT_EQ(copy.GetSourceToken(), outer.get());
  // The copy remembers the node it was made from as a plain pointer.
  EXPECT_EQ(copy.GetAssignedToken(), source.get());
  EXPECT_EQ(copy.GetName(), u"f");
  EXPECT_EQ(copy.GetTokenConstant(), u"text");
  EXPECT_EQ(copy.GetPosition(), 4);
  EXPECT_EQ(copy.GetCol(), 9);
  EXPECT_TRUE(copy.GetIgnoreCase());
  // Holds although the copy lacks the children and the left operand: Compare looks at the node
  // itself and does not go down into the tree.
  EXPECT_TRUE(copy.Compare(*source, true));

  // The optimizer's and the catalog's names are copied too, also when the
  // source has none.
  source->SetOptimizeName(u"scan");
  source->SetOriginName(u"origin");
  copy.Assign(*source, false);
  EXPECT_EQ(copy.GetOptimizeName(), u"scan");
  EXPECT_EQ(copy.GetOriginName(), u"origin");
  EXPECT_EQ(copy.GetCorrelationDescription(), u"");
  TCVLExprToken plain;
  // Copying from a node without these names has to clear those left by the copy before.
  copy.Assign(plain, false);
  EXPECT_EQ(copy.GetOptimizeName(), u"");
  EXPECT_EQ(copy.GetOriginName(), u"");
}

TEST(TCVLExprTokenTest, AssignWithReferencesAdoptsTheChildren) {
  auto source = Node(ttBINARY, toEQ);
  TCVLExprToken* left = new TCVLExprToken();
  source->SetLeftToken(left);
  source->AddArgument(new TCVLExprToken());
  TCVLExprToken target;
  // With references, both nodes point at the same children afterwards; nothing is cloned.
  target.Assign(*source, true);
  EXPECT_EQ(target.GetLeftToken(), left);
  // The child's upward link now leads to target, so walking up from it no longer passes through
  // source.
  EXPECT_EQ(left->GetUpperToken(), &target);
  EXPECT_EQ(target.GetArgumentTokens(0), source->GetArgumentTokens(0));
  // The children stay owned by the source tree; detach them from target.
  target.SetNumArguments(0);
}

TEST(TCVLExprTokenTest, CompareCasesOfNamesAndConstants) {
  // One pair of nodes of the same type; includeConstant is the second argument of Compare.
  struct Case {
    TCVLTokenType type;
    std::u16string name1, name2, text1, text2;
    bool includeConstant;
    bool equal;
  };
  // Names and constants compare without regard to case. The texts 1 and 2 make two constants
  // differ only if includeConstant is true; without it they count as equal.
  const Case cases[] = {
      {ttCOLUMNREF, u"Amount", u"AMOUNT", u"", u"", true, true},
      {ttCOLUMNREF, u"Amount", u"Amounts", u"", u"", true, false},
      {ttCONST, u"", u"", u"abc", u"ABC", true, true},
      {ttCONST, u"", u"", u"1", u"2", true, false},
      {ttCONST, u"", u"", u"1", u"2", false, true},
      // Only a constant node compares its text.
      {ttSELECTCOLUMN, u"", u"", u"a + 1", u"a + 2", true, true},
  };
  for (const Case& c : cases) {
    auto a = Node(c.type);
    auto b = Node(c.type);
    a->SetName(c.name1);
    b->SetName(c.name2);
    a->SetTokenConstant(c.text1);
    b->SetTokenConstant(c.text2);
    EXPECT_EQ(a->Compare(*b, c.includeConstant), c.equal) << int(c.type) << " " << c.includeConstant;
  }
  // Any difference of kind or descriptor makes nodes differ.
  auto base = Node(ttCONST);
  // Changes one property of a second constant node and compares in both directions, so a
  // comparison that gave different answers depending on the side would fail too.
  const auto differs = [&](auto&& change) {
    auto other = Node(ttCONST);
    change(*other);
    return !base->Compare(*other, true) && !other->Compare(*base, true);
  };
  EXPECT_TRUE(differs([](TCVLExprToken& n) { n.SetTokenType(ttCOLUMNREF); }));
  EXPECT_TRUE(differs([](TCVLExprToken& n) { n.SetTokenOperator(toADD); }));
  EXPECT_TRUE(differs([](TCVLExprToken& n) { n.SetTokenID(1); }));
  EXPECT_TRUE(differs([](TCVLExprToken& n) { n.SetDataType(kTypeInteger); }));
  EXPECT_TRUE(differs([](TCVLExprToken& n) { n.SetCollation(1); }));
  EXPECT_TRUE(differs([](TCVLExprToken& n) { n.SetPartialLength(3); }));
  EXPECT_TRUE(differs([](TCVLExprToken& n) { n.SetSourceName(u"t"); }));
  EXPECT_TRUE(differs([](TCVLExprToken& n) { n.SetDatabaseName(u"d"); }));
  EXPECT_TRUE(differs([](TCVLExprToken& n) { n.SetCorrelationName(u"c"); }));
  // The line is not part of the comparison, so the same expression written in two places still
  // compares equal.
  EXPECT_FALSE(differs([](TCVLExprToken& n) { n.SetLine(7); }));
}

TEST(TCVLExprTokenTest, NullConstantIsTheUnquotedKeywordOnly) {
  struct Case {
    TCVLTokenType type;
    int32_t dataType;
    std::u16string text;
    bool isNull;
  };
  // The data type tells the keyword from a string: a constant of type Char with the text NULL is
  // the quoted word and so a value. With no type yet, or with Integer, the same text means null,
  // in any case.
  const Case cases[] = {
      {ttCONST, 0, u"NULL", true},
      {ttCONST, 0, u"null", true},
      {ttCONST, kTypeInteger, u"Null", true},
      {ttCONST, kTypeChar, u"NULL", false},
      {ttCONST, 0, u"NULLS", false},
      {ttCOLUMNREF, 0, u"NULL", false},
  };
  for (const Case& c : cases) {
    auto node = Node(c.type);
    node->SetDataType(c.dataType);
    node->SetTokenConstant(c.text);
    EXPECT_EQ(node->GetNullConstant(), c.isNull) << test::U8(c.text);
  }
}

TEST(TCVLExprTokenTest, TypeSettersFollowTheDescriptorRules) {
  TCVLExprToken node;
  node.SetDataType(kTypeChar);
  node.SetLength(40);
  node.SetCollation(1 << 20);
  EXPECT_EQ(node.GetLength(), 40);
  // Changing the type drops what the new type has no use for: the length 40 and the collation go
  // back to 0. Type setters are therefore called with the data type first.
  node.SetDataType(kTypeInteger);
  EXPECT_EQ(node.GetLength(), 0);
  EXPECT_EQ(node.GetCollation(), 0);
  node.SetDataType(kTypeDecimal);
  node.SetScale(2);
  EXPECT_EQ(node.GetScale(), 2);
  node.SetScale(9);  // beyond the Decimal's scales: refused
  EXPECT_EQ(node.GetScale(), 2);
  node.SetDataType(kTypeInteger);
  node.SetSubType(kSubTypeFixed);  // integers have no subtype
  EXPECT_EQ(node.GetSubType(), 0);
}

TEST(TCVLExprTokenTest, AssignTypeCopiesWithoutRulesExceptVariableDynamicParameters) {
  TCVLExprToken source;
  source.SetDataType(kTypeChar);
  source.SetLength(30);
  source.SetCollation(5);
  struct Case {
    TCVLTokenType type;
    int32_t subType;
    int32_t length;
  };
  // Only the first row loses the length: a dynamic parameter without a subtype takes 0 in place of
  // 30. With the fixed subtype, or on a column reference, the 30 is copied.
  const Case cases[] = {
      {ttDYNPARAM, kSubTypeNone, 0},
      {ttDYNPARAM, kSubTypeFixed, 30},
      {ttCOLUMNREF, kSubTypeNone, 30},
  };
  for (const Case& c : cases) {
    source.SetSubType(c.subType);
    TCVLExprToken target;
    target.SetTokenType(c.type);
    target.AssignType(source);
    EXPECT_EQ(target.GetDataType(), kTypeChar);
    EXPECT_EQ(target.GetSubType(), c.subType);
    EXPECT_EQ(target.GetLength(), c.length) << int(c.type) << " " << c.subType;
    EXPECT_EQ(target.GetCollation(), 5);
  }
  TCVLExprToken fixed;
  // The last row left the source without a subtype, so AdjustCharType gets a Char of that kind and
  // has to leave it so.
  fixed.AssignType(source);
  fixed.AdjustCharType();
  EXPECT_EQ(fixed.GetSubType(), kSubTypeNone);
}

TEST(TCVLExprTokenTest, CollationFlagsAreBitsTwentyToTwentyThree) {
  TCVLExprToken node;
  node.SetCollation(3);
  node.SetIgnoreCase(true);
  node.SetIgnoreWidth(true);
  // The low part keeps the 3 while the flags are added above it: case is bit 20 and width bit 23.
  EXPECT_EQ(node.GetCollation(), 3 | (1 << 20) | (1 << 23));
  EXPECT_TRUE(node.GetIgnoreCase() && node.GetIgnoreWidth());
  EXPECT_FALSE(node.GetIgnoreAccent() || node.GetIgnoreKana());
  node.SetIgnoreAccent(true);
  node.SetIgnoreKana(true);
  // Clears bit 20 alone. Accent and kana have taken bits 21 and 22 between them, and the 3 is
  // still in place.
  node.SetIgnoreCase(false);
  EXPECT_EQ(node.GetCollation(), 3 | (1 << 21) | (1 << 22) | (1 << 23));
}

TEST(TCVLExprTokenTest, AttachedObjectsAreOwnedByTheNode) {
  auto node = Node(ttCOLUMNREF);
  // True means that this call created the bitmap; the second call finds it there and returns
  // false. GetBitmap gives null until then.
  EXPECT_TRUE(node->CheckBitmap());
  EXPECT_FALSE(node->CheckBitmap());
  node->GetBitmap()->SetBit(5);
  node->SetValue(std::make_unique<TCVLContainedValue>(kCharacterSetUnicode));
  node->SetBitmapValue(std::make_unique<TCVLContainedValue>(kCharacterSetUnicode));
  EXPECT_NE(node->GetValue(), nullptr);
  // Puts a second bit far away from bit 5, so that freeing has to clear more than the start of the
  // bitmap.
  node->GetBitmap()->SetBitCount(70000);
  node->GetBitmap()->SetBit(66000);
  node->FreeBitmap();
  EXPECT_EQ(node->GetBitmap(), nullptr);
  EXPECT_TRUE(node->CheckBitmap());
  // A freed bitmap comes back as a new one would: no bits, no bit count.
  TCVLSparseBitmap* again = node->GetBitmap();
  ASSERT_NE(again, nullptr);
  int32_t bit = 0;
  EXPECT_FALSE(again->BitSet(5) || again->BitSet(66000));
  EXPECT_EQ(again->GetBitCount(), 0);
  // Raises the count again before searching: with a count of 0, a bit left over at 66000 might lie
  // outside the searched range and go unnoticed.
  again->SetBitCount(70000);
  EXPECT_FALSE(again->NextBitSet(bit));
  EXPECT_EQ(again->TotalBitsSet(), 0);
  EXPECT_FALSE(node->CheckBitmap());
  // Freeing the node frees value, bitmap and bitmap value (the leak check
  // of the sanitized build sees any that stays).
}

TEST(TCVLExprTokenTest, MemorySizeCountsTextsSlotsAndChildren) {
  auto node = Node(ttFUNCREF);
  const int32_t bare = node->GetMemorySize();
  EXPECT_EQ(bare, static_cast<int32_t>(sizeof(TCVLExprToken)));
  node->SetName(u"abc");
  node->SetCorrelationDescription(u"de");
  // Five characters in the two texts at two bytes each make 10.
  EXPECT_EQ(node->GetMemorySize(), bare + 10);
  auto* child = new TCVLExprToken();
  child->SetTokenConstant(u"x");
  node->AddArgument(child);
  // An empty slot adds nothing of its own, because the whole block of eight is already counted, at
  // four bytes a slot: 32 bytes. The child adds its own size plus 2 bytes for its one character.
  node->AddArgument(nullptr);
  // Eight slots allocated, one child of one character.
  EXPECT_EQ(node->GetMemorySize(), bare + 10 + 8 * 4 + bare + 2);
  node->SetLeftToken(new TCVLExprToken());
  // The left operand is counted like an argument: an empty node adds its bare size.
  EXPECT_EQ(node->GetMemorySize(), bare + 10 + 8 * 4 + bare + 2 + bare);
}

}  // namespace
}  // namespace cvl
