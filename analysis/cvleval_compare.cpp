// Comparisons, BETWEEN, IN, NOT IN, IS NULL and IS NOT NULL. Text compares
// under the tested value's collation, ignoring case when the collation
// says so; a row value compares member by member and counts as NULL when
// any member is NULL.
#include "analysis/cvleval.h"
#include "analysis/internal/cvlevalnum.h"
#include "analysis/internal/cvltokenslots.h"
#include "foundation/cvlguard.h"

namespace cvl {

using analysis::ArgumentOf;
using analysis::StoreBoolean;
using analysis::StoreTruth;

namespace {

// The six tests read only the sign of a three-way comparison, negative when the left side sorts
// first: -5 passes NotEqual, Less and LessOrEqual and fails the other three.
bool Equal(int32_t C) {
  return C == 0;
}
bool NotEqual(int32_t C) {
  return C != 0;
}
bool Greater(int32_t C) {
  return C > 0;
}
bool GreaterOrEqual(int32_t C) {
  return C >= 0;
}
bool Less(int32_t C) {
  return C < 0;
}
bool LessOrEqual(int32_t C) {
  return C <= 0;
}

}  // namespace

void TCVLExprEvaluator::EvaluateComparison(TCVLExprToken* Token, bool (*Test)(int32_t)) {
  TCVLExprToken* left = Token->GetLeftToken();
  TCVLExprToken* right = Token->GetRightToken();
  // The left side has to come first. In a chain walk EvaluateLeft consumes the flag saying that it
  // is already done; a binary right side evaluated earlier would consume it instead.
  EvaluateLeft(Token);
  EvaluateNextToken(right);
  TCVLValue& result = *Token->GetValue();
  // A NULL decides the result even where other members already differ: (1, NULL) = (2, 3) is NULL,
  // not false.
  if (AnyNull(left) || AnyNull(right)) {
    result.SetAsNull(true);
    return;
  }
  StoreBoolean(result, Test(CompareTokens(left, right, Token->GetPartialLength(), left->GetCollation())));
}

void TCVLExprEvaluator::EvaluateEQ(TCVLExprToken* Token) {
  EvaluateComparison(Token, Equal);
}
void TCVLExprEvaluator::EvaluateNE(TCVLExprToken* Token) {
  EvaluateComparison(Token, NotEqual);
}
void TCVLExprEvaluator::EvaluateGT(TCVLExprToken* Token) {
  EvaluateComparison(Token, Greater);
}
void TCVLExprEvaluator::EvaluateGE(TCVLExprToken* Token) {
  EvaluateComparison(Token, GreaterOrEqual);
}
void TCVLExprEvaluator::EvaluateLT(TCVLExprToken* Token) {
  EvaluateComparison(Token, Less);
}
void TCVLExprEvaluator::EvaluateLE(TCVLExprToken* Token) {
  EvaluateComparison(Token, LessOrEqual);
}

// ---- BETWEEN ----

int32_t TCVLExprEvaluator::BetweenResult(TCVLExprToken* Token) {
  // Answers 1 for inside, 0 for outside and -1 for NULL; both callers hand that to StoreTruth.
  TCVLExprToken* tested = ArgumentOf(Token, analysis::kTestedValueSlot);
  TCVLExprToken* low = ArgumentOf(Token, analysis::kLowBoundSlot);
  TCVLExprToken* high = ArgumentOf(Token, analysis::kHighBoundSlot);
  if (tested == nullptr || low == nullptr || high == nullptr) return -1;
  EvaluateNextToken(tested);
  if (AnyNull(tested)) return -1;  // the bounds are not evaluated
  EvaluateNextToken(low);
  EvaluateNextToken(high);
  // One NULL bound is enough, even when the other settles the matter: 5 BETWEEN 10 AND NULL is
  // NULL.
  if (AnyNull(low) || AnyNull(high)) return -1;
  const int32_t partial = Token->GetPartialLength();
  const int32_t collation = tested->GetCollation();
  // Both bounds belong to the range, so 10 BETWEEN 1 AND 10 gives 1. The bounds are not swapped: 5
  // BETWEEN 10 AND 1 gives 0.
  return CompareTokens(tested, low, partial, collation) >= 0 &&
                 CompareTokens(tested, high, partial, collation) <= 0
             ? 1
             : 0;
}

void TCVLExprEvaluator::EvaluateBETWEEN(TCVLExprToken* Token) {
  StoreTruth(*Token->GetValue(), BetweenResult(Token));
}

void TCVLExprEvaluator::EvaluateNOTBETWEEN(TCVLExprToken* Token) {
  const int32_t truth = BetweenResult(Token);
  // Only 0 and 1 may be flipped; 1 - (-1) would turn the NULL answer into 2.
  StoreTruth(*Token->GetValue(), truth < 0 ? truth : 1 - truth);
}

// ---- IN ----

void TCVLExprEvaluator::PrepareInSet(TCVLExprToken* Token, TCVLInContainedValue& Set) {
  if (Set.GetHasParams()) {
    // Done on each call and before ParamsChanged is asked, so that every parameter has its value
    // object by then.
    for (TCVLExprToken* param : Set.GetParamTokens()) EvaluateNextToken(param);
    if (Set.GetNumValues() > 0 && !Set.ParamsChanged()) return;
  } else if (Set.GetNumValues() > 0) {
    // Constants do not change between rows, so a filled set is kept.
    return;
  }
  Set.ClearValues();
  TCVLScopeExit clearOnFailure([&] { Set.ClearValues(); });  // a set cut short by an error is never searched
  for (int32_t i = analysis::kFirstListItemSlot; i < Token->GetNumArguments(); ++i) {
    TCVLExprToken* item = Token->GetArgumentTokens(i);
    EvaluateNextToken(item);
    // NULL items stay out of the set, which makes 2 IN (1, NULL) false rather than NULL.
    if (!AnyNull(item)) Set.AddValue(item->GetValue());
  }
  // Sorting follows the last AddValue, and the parameters are remembered only for a complete set.
  // After an error the emptied set has no values, so the next call fills it again.
  Set.SortValues();
  Set.RememberParams();
  clearOnFailure.Release();
}

// Settles the cases IN and NOT IN share and stores their result. A returned token means the list
// must still be searched; nullptr tells the caller to stop.
TCVLExprToken* TCVLExprEvaluator::InListTested(TCVLExprToken* Token, bool Negated) {
  TCVLExprToken* tested = ArgumentOf(Token, analysis::kTestedValueSlot);
  TCVLValue& result = *Token->GetValue();
  if (tested == nullptr) return nullptr;
  EvaluateNextToken(tested);
  if (AnyNull(tested)) {
    result.SetAsNull(true);
    return nullptr;
  }
  // Nothing is in an empty list: IN stores false, NOT IN true.
  if (Token->GetNumArguments() <= analysis::kFirstListItemSlot) {
    StoreBoolean(result, Negated);
    return nullptr;
  }
  TCVLExprToken* first = Token->GetArgumentTokens(analysis::kFirstListItemSlot);
  // A query in the first item slot stands for the whole list; EvaluateInQuery writes its answer
  // into Token's value.
  if (first != nullptr && first->GetTokenType() == ttQUERY) {
    EvaluateNextToken(first);
    EvaluateInQuery(tested, Token->GetPartialLength(), first, Token);
    // A NULL answer from the query stays NULL under NOT IN.
    if (Negated && !result.GetNull()) StoreBoolean(result, !result.GetAsBoolean());
    return nullptr;
  }
  return tested;
}

void TCVLExprEvaluator::EvaluateIN(TCVLExprToken* Token) {
  TCVLExprToken* tested = InListTested(Token, false);
  if (tested == nullptr) return;
  TCVLValue& result = *Token->GetValue();
  // CreateContainedValue gives this kind of value only to an IN whose items are all constants or
  // parameters; other lists are searched item by item below.
  if (auto* set = dynamic_cast<TCVLInContainedValue*>(&result)) {
    PrepareInSet(Token, *set);
    StoreBoolean(result, set->FindValue(*tested->GetValue()));
    return;
  }
  const int32_t count = Token->GetNumArguments();
  const int32_t partial = Token->GetPartialLength();
  const int32_t collation = tested->GetCollation();
  bool found = false;
  // Items after the first match are not evaluated.
  for (int32_t i = analysis::kFirstListItemSlot; i < count && !found; ++i) {
    TCVLExprToken* item = Token->GetArgumentTokens(i);
    if (item == nullptr) continue;
    EvaluateNextToken(item);
    found = !AnyNull(item) && CompareTokens(tested, item, partial, collation) == 0;
  }
  StoreBoolean(result, found);
}

void TCVLExprEvaluator::EvaluateNOTIN(TCVLExprToken* Token) {
  TCVLExprToken* tested = InListTested(Token, true);
  if (tested == nullptr) return;
  TCVLValue& result = *Token->GetValue();
  const int32_t count = Token->GetNumArguments();
  // Every item is evaluated before the search, unlike in IN, so an item that raises an error does
  // so even when an earlier one matches.
  for (int32_t i = analysis::kFirstListItemSlot; i < count; ++i)
    EvaluateNextToken(Token->GetArgumentTokens(i));
  // NULL members are passed over, as IN passes them over: for a value that
  // is not NULL, NOT IN is always the opposite of IN (also when every
  // member is NULL), so that NOT (x IN L) may be written x NOT IN L.
  const int32_t partial = Token->GetPartialLength();
  const int32_t collation = tested->GetCollation();
  bool found = false;
  for (int32_t i = analysis::kFirstListItemSlot; i < count && !found; ++i) {
    const TCVLExprToken* item = Token->GetArgumentTokens(i);
    found = item != nullptr && !AnyNull(item) && CompareTokens(tested, item, partial, collation) == 0;
  }
  StoreBoolean(result, !found);
}

// ---- IS NULL ----

void TCVLExprEvaluator::EvaluateISNULL(TCVLExprToken* Token) {
  TCVLExprToken* tested = ArgumentOf(Token, analysis::kTestedValueSlot);
  if (tested == nullptr) return;
  EvaluateNextToken(tested);
  EvaluateNextToken(ArgumentOf(Token, analysis::kNullTestExtraSlot));
  // GetNull is true for a row value only when all its members are NULL, so (1, NULL) IS NULL is
  // false.
  StoreBoolean(*Token->GetValue(), tested->GetValue()->GetNull());
}

void TCVLExprEvaluator::EvaluateISNOTNULL(TCVLExprToken* Token) {
  TCVLExprToken* tested = ArgumentOf(Token, analysis::kTestedValueSlot);
  if (tested == nullptr) return;
  EvaluateNextToken(tested);
  EvaluateNextToken(ArgumentOf(Token, analysis::kNullTestExtraSlot));
  // AnyNull looks for a single NULL member, so (1, NULL) IS NOT NULL is false as well: for row
  // values the two tests are not opposites.
  StoreBoolean(*Token->GetValue(), !AnyNull(tested));
}

}  // namespace cvl
