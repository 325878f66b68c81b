// The filter navigators: index walks, counts and row scans.
#include "cursors/cvlfilternav.h"

#include <algorithm>
#include <chrono>

#include "config/cvlcolumns.h"
#include "config/cvlindexes.h"
#include "cursors/cvllocalcursor.h"
#include "cursors/cvllocalfilter.h"
#include "foundation/cvlbitmap.h"
#include "foundation/cvlcollation.h"
#include "foundation/cvlguard.h"
#include "foundation/cvllike.h"
#include "foundation/cvlstring.h"
#include "foundation/cvltype.h"
#include "foundation/cvlwords.h"
#include "sql/cvlexprslots.h"
#include "storage/cvllockmgr.h"
#include "tables/cvlindexfile.h"
#include "tables/cvlindexkey.h"
#include "tables/cvlvtablemgr.h"

namespace cvl {

namespace {

constexpr char16_t kLikeWildcard = u'%';
constexpr char16_t kWordWildcard = u'*';

TCVLVirtualTableManager& TableOf(const TCVLLocalFilter& Filter) {
  return Filter.GetCursor().GetTableManager();
}

// The column stands left in a binary comparison and among the arguments otherwise. The result is
// null for a token without arguments, which IgnoresCase and AssignKeyValueCount accept.
TCVLExprToken* ColumnSideOf(TCVLExprToken* Token) {
  if (Token->GetTokenType() == ttBINARY) return Token->GetLeftToken();
  return Token->GetNumArguments() > 0 ? Token->GetArgumentTokens(kExtBinaryValue) : nullptr;
}

// Whether a value side compares as NULL. A row value holds no value of its
// own: it is NULL when one of its members is (none is then a key value).
bool ValueNull(const TCVLExprToken* Token) {
  if (Token == nullptr) return true;
  if (Token->GetTokenType() == ttROWVALUE) {
    if (Token->GetNumArguments() == 0) return true;
    for (int32_t i = 0; i < Token->GetNumArguments(); ++i)
      if (ValueNull(Token->GetArgumentTokens(i))) return true;
    return false;
  }
  return Token->GetValue() == nullptr || Token->GetValue()->GetNull();
}

// Whether Key kept less of Source's text than Source holds, trailing
// blanks aside (they take no part in a comparison): a value longer than
// the key column's size, which no stored value equals.
bool TextCut(const TCVLValue& Source, const TCVLValue& Key) {
  if (Key.GetDataType() != kTypeChar || Source.GetNull() || Key.GetNull()) return false;
  if (Source.GetDataType() != kTypeChar && Source.GetDataType() != kTypeBlob) return false;
  // 'ABCDE' in a key column of three characters is kept as 'ABC', 5 against 3, and counts as cut;
  // 'ABC' with two trailing blanks is 3 against 3 and does not.
  return TrimmedStringLength(Source.GetAsString()) > TrimmedStringLength(Key.GetAsString());
}

// Assigns Source to the search key member Key. Where Key cannot hold
// Source as it is, the side of Key's value that Source lies on (1 after
// it, -1 before it in value order), else 0: a text longer than the key
// column's size, trailing blanks aside (they take no part in a
// comparison), which no stored value equals; a number with a fraction an
// integer column drops (1.5 is searched as 1, and lies after it; -1.5 as
// -1, and lies before it) or one the column rounds; a number beyond the
// column's range, searched as the range's end.
int32_t PlaceKeyValue(const TCVLValue& Source, TCVLValue& Key) {
  if (IsSearchNumber(Source, Key)) return AssignSearchNumber(Key, Source);
  Key.Assign(Source);
  // A cut text lies after the part that was kept, as 'ABCDE' sorts after 'ABC', so the side is 1
  // here. Numbers can lie on either side and get theirs from AssignSearchNumber.
  return TextCut(Source, Key) ? 1 : 0;
}

// The one text a pattern without wildcards matches: each escape character
// stands for the character after it (one at the very end for itself).
std::u16string Unescaped(const std::u16string& Pattern, char16_t Escape) {
  if (Escape == 0) return Pattern;
  std::u16string text;
  text.reserve(Pattern.size());
  for (size_t i = 0; i < Pattern.size(); ++i) {
    // With '!' as escape, '10!%' gives '10%' and '!!' gives '!'. An escape with nothing after it
    // fails the length test and is kept.
    if (Pattern[i] == Escape && i + 1 < Pattern.size()) ++i;
    text += Pattern[i];
  }
  return text;
}

}  // namespace

// ---- TCVLFilterRowsetNavigatorLockProgress ------------------------------------------------

TCVLFilterRowsetNavigatorLockProgress::TCVLFilterRowsetNavigatorLockProgress(
    TCVLFilterRowsetNavigator& RowsetNavigator)
    : FRowsetNavigator(&RowsetNavigator) {
  SetInterval(kLockInterval);
}

// Notes that the interval ran out and returns true, so this progress object does not stop the scan
// by itself.
bool TCVLFilterRowsetNavigatorLockProgress::DoProgress() {
  FPassed = true;
  return true;
}

void TCVLFilterRowsetNavigatorLockProgress::Start() {
  TCVLProgress::Start();
  FPassed = false;
}

// Reading the flag also resets it, so one elapsed interval leads to one release of the read lock
// in Scan.
bool TCVLFilterRowsetNavigatorLockProgress::IntervalPassed() {
  CheckInterval();
  const bool passed = FPassed;
  FPassed = false;
  return passed;
}

// ---- TCVLFilterIndexNavigator: search keys -----------------------------------------------------

namespace {

bool IsTextToken(const TCVLExprToken* Token) {
  return Token->GetDataType() == kTypeChar ||
         (Token->GetDataType() == kTypeBlob && Token->GetSubType() == kSubTypeCLOB);
}

}  // namespace

// A row value counts as ignoring case as soon as one member does, because the key comparison takes
// a single case flag for all its members.
bool TCVLFilterIndexNavigator::IgnoresCase(const TCVLExprToken* Column) {
  if (Column == nullptr) return false;
  if (Column->GetTokenType() != ttROWVALUE) return Column->GetIgnoreCase();
  for (int32_t i = 0; i < Column->GetNumArguments(); ++i) {
    const TCVLExprToken* member = Column->GetArgumentTokens(i);
    if (member != nullptr && member->GetIgnoreCase()) return true;
  }
  return false;
}

// Tells a row value whose text members disagree on case, which one flag for the whole key cannot
// express. Members that are not text are left out: an ignoring text beside an integer is not
// mixed.
bool TCVLFilterIndexNavigator::MixedCase(const TCVLExprToken* Column) {
  if (Column == nullptr || Column->GetTokenType() != ttROWVALUE) return false;
  bool exact = false;
  bool ignoring = false;
  for (int32_t i = 0; i < Column->GetNumArguments(); ++i) {
    const TCVLExprToken* member = Column->GetArgumentTokens(i);
    if (member == nullptr || !IsTextToken(member)) continue;
    (member->GetIgnoreCase() ? ignoring : exact) = true;
  }
  return exact && ignoring;
}

TCVLFilterIndexNavigator::TCVLFilterIndexNavigator(TCVLLocalFilter& OwnerFilter, int32_t Number)
    : TCVLIndexNavigator(TableOf(OwnerFilter).IndexManager(), Number), FFilter(&OwnerFilter) {
  TCVLIndex& index = *TableOf(OwnerFilter).GetIndexes().GetIndex(Number);
  FKeyValues =
      std::make_unique<TCVLContainedIndexKeyValues>(OwnerFilter.GetCursor().GetCharacterSet(), index);
  // Search keys are shortened with SetCount, so the full count is kept to restore the list before
  // it is cleared or freed.
  FFullCount = FKeyValues->GetCount();
}

TCVLFilterIndexNavigator::~TCVLFilterIndexNavigator() {
  // The values cut off by a shorter search key are the list's own.
  FKeyValues->SetCount(FFullCount);
}

// The first column alone decides the direction; an index without columns counts as ascending.
bool TCVLFilterIndexNavigator::Descending() {
  const TCVLIndex& index = *TableOf(*FFilter).GetIndexes().GetIndex(GetIndexNumber());
  return index.GetColumns().GetCount() > 0 && index.GetColumns().GetIndexColumn(0)->GetDescending();
}

void TCVLFilterIndexNavigator::AssignKeyValueCount(TCVLExprToken* Token) {
  TCVLExprToken* column = ColumnSideOf(Token);
  FKeyValueCount = column != nullptr && column->GetTokenType() == ttROWVALUE ? column->GetNumArguments() : 1;
  // A row value of three members on an index of two columns is searched by two. The clamp needs an
  // index with at least one column.
  FKeyValueCount = std::clamp(FKeyValueCount, 1, FFullCount);
}

// True for an exact equality that covers the whole key of a unique index, which can select at most
// one row. A case-ignoring column is ruled out because several distinct keys can equal one value.
// The call also sets FKeyValueCount.
bool TCVLFilterIndexNavigator::OneRowEquality(TCVLExprToken* Token) {
  if (Token->GetTokenType() != ttBINARY || Token->GetTokenOperator() != toEQ ||
      Token->GetPartialLength() != 0)
    return false;
  const TCVLExprToken* column = ColumnSideOf(Token);
  if (column == nullptr || IgnoresCase(column)) return false;
  AssignKeyValueCount(Token);
  return FKeyValueCount == FFullCount &&
         TableOf(*FFilter).GetIndexes().GetIndex(GetIndexNumber())->GetUniqueKeys();
}

// The full count comes back first so that Clear reaches the members a shorter key had cut off.
// FKeyValueCount must be set before this is called. FCutAfter may stay as it was, since it has
// meaning only while FCutMember is not negative.
void TCVLFilterIndexNavigator::ResetKey() {
  FKeyValues->SetCount(FFullCount);
  FKeyValues->Clear();
  FKeyValues->SetCount(FKeyValueCount);
  FCutMember = -1;
}

// Assigns without looking for values that do not fit. The NOT IN walk uses it for values
// AssignKeyValues has already found to fit, so the test is not repeated for each index key.
void TCVLFilterIndexNavigator::PlaceKeyValues(TCVLExprToken* Token) {
  ResetKey();
  if (Token == nullptr) return;
  if (Token->GetTokenType() == ttROWVALUE) {
    for (int32_t i = 0; i < Token->GetNumArguments() && i < FKeyValueCount; ++i) {
      const TCVLExprToken* argument = Token->GetArgumentTokens(i);
      if (argument != nullptr && argument->GetValue() != nullptr)
        FKeyValues->GetItem(i)->Assign(*argument->GetValue());
    }
    return;
  }
  if (Token->GetValue() != nullptr) FKeyValues->GetItem(0)->Assign(*Token->GetValue());
}

// Fills the search key up to the first member that does not fit its column, and records on which
// side of the key the real value lies. For (1.5, 7) on two integer columns the key becomes (1),
// with FCutMember 0 and FCutAfter true, and the 7 is not used.
void TCVLFilterIndexNavigator::AssignKeyValues(TCVLExprToken* Token) {
  ResetKey();
  if (Token == nullptr) return;
  const bool row = Token->GetTokenType() == ttROWVALUE;
  const int32_t count = row ? std::min(Token->GetNumArguments(), FKeyValueCount) : 1;
  for (int32_t i = 0; i < count; ++i) {
    const TCVLExprToken* member = row ? Token->GetArgumentTokens(i) : Token;
    if (member == nullptr || member->GetValue() == nullptr) continue;
    const int32_t side = PlaceKeyValue(*member->GetValue(), *FKeyValues->GetItem(i));
    if (side == 0) continue;
    // The members after a cut one cannot change where the value lies.
    FCutMember = i;
    FCutAfter = side > 0;
    FKeyValues->SetCount(i + 1);
    return;
  }
}

// Turns a LIKE pattern into a search key and stores the prefix length on the token. It returns
// false for a NULL pattern alone, and then leaves the key and the token as they were. Value keeps
// the pattern as written, because the shortening is done on a copy.
bool TCVLFilterIndexNavigator::AssignPartialLikeString(TCVLExprToken* Token, std::u16string& Value) {
  TCVLExprToken* pattern = Token->GetArgumentTokens(kLikePattern);
  if (ValueNull(pattern)) return false;
  Value = pattern->GetValue()->GetAsString();
  char16_t escape = 0;
  // The escape is optional; a NULL or empty one counts as none.
  if (Token->GetNumArguments() > 2) {
    const TCVLExprToken* escapeToken = Token->GetArgumentTokens(kLikeEscape);
    if (!ValueNull(escapeToken)) {
      const std::u16string text = escapeToken->GetValue()->GetAsString();
      if (!text.empty()) escape = text.front();
    }
  }
  const bool partial = EndsWithWildCard(Value, kLikeWildcard, escape);
  std::u16string prefix = Value;
  int32_t length = partial ? GetEndingWildCardLength(prefix, kLikeWildcard, escape) : 0;
  // The index keeps values that differ in trailing blanks alone under one
  // key, whose text is one of them, where LIKE tells them apart: a prefix
  // is searched without its trailing blanks, and the search is exact only
  // for a prefix that ends in another character (or is empty).
  FLikePrefix = partial;
  if (partial) {
    // For the prefix 'AB ' the length 3 becomes 2: the search uses 'AB', finds too many keys, and
    // FLikeExact is false so that the rows can be checked.
    const int32_t trimmed = TrimmedStringLength(prefix);
    FLikeExact = trimmed == length;
    length = trimmed;
    prefix.resize(static_cast<size_t>(length));
  } else {
    // A whole pattern is not exact either, since an index equality ignores trailing blanks that
    // LIKE compares.
    FLikeExact = false;
  }
  Token->SetPartialLength(length);
  ResetKey();
  // A whole pattern (no wildcards, the empty one too) is searched as the
  // text it matches.
  const std::u16string whole = partial ? std::u16string() : Unescaped(Value, escape);
  // Whether the column kept all of the text is read back from the key. FCutMember 0 then means
  // that no stored value can match; FCutAfter is not set, so callers test FCutMember before they
  // use CompareKey.
  TCVLValue& key = *FKeyValues->GetItem(0);
  key.SetAsString(partial ? prefix : whole);
  // A prefix is matched with its blanks; a whole pattern as an equality.
  if (partial ? !key.GetNull() && key.GetAsString().size() < prefix.size()
              : TrimmedStringLength(whole) > TrimmedStringLength(key.GetAsString()))
    FCutMember = 0;
  return true;
}

// A NULL pattern counts as exact because its search selects no rows. The call overwrites the
// search key and the token's partial length.
bool TCVLFilterIndexNavigator::LikeSearchExact(TCVLExprToken* Token) {
  std::u16string pattern;
  return !AssignPartialLikeString(Token, pattern) || FLikeExact;
}

// A word ending in the wildcard is searched by its prefix length, any other word with length 0 as
// an equality. The length stays on the token, so the callers that loop over words set it back to 0
// at the end.
void TCVLFilterIndexNavigator::AssignPartialContainsString(TCVLExprToken* Token, std::u16string& Value,
                                                           const std::u16string& Word) {
  Value = Word;
  int32_t length = 0;
  if (EndsWithWildCard(Value, kWordWildcard, 0)) length = GetEndingWildCardLength(Value, kWordWildcard, 0);
  Token->SetPartialLength(length);
  ResetKey();
  FKeyValues->GetItem(0)->SetAsString(Value);
}

// ---- Walks ---------------------------------------------------------------------------------

int32_t TCVLFilterIndexNavigator::CompareKey(int32_t PartialLength, bool CaseInsensitive) {
  int32_t comparison = GetKey().Compare(*FKeyValues, PartialLength, CaseInsensitive);
  // An index key equal to a cut search key is not equal to the real value. For 1.5 searched as 1,
  // the key 1 gives -1, so '>= 1.5' refuses it and '< 1.5' takes it.
  if (comparison == 0 && FCutMember >= 0)
    comparison = FCutAfter != FKeyValues->GetColumnDescending(FCutMember) ? -1 : 1;
  // The key comparison follows the index's order. Turning it round for a descending index makes a
  // positive result mean a higher value in both directions, so the conditions in BuildOnce need no
  // second form.
  return Descending() ? -comparison : comparison;
}

void TCVLFilterIndexNavigator::SetKeyRows(TCVLSparseBitmap& Bitmap, bool Forward) {
  if (Forward)
    GetKey().SetNextBitmapValue(Bitmap);
  else
    GetKey().SetPriorBitmapValue(Bitmap);
}

// Going to the key's last row in the walk's direction makes the next step reach another key
// instead of another row of the same one.
void TCVLFilterIndexNavigator::SkipKeyRows(bool Forward) {
  if (Forward)
    GetKey().LastRow();
  else
    GetKey().FirstRow();
}

// Returns false for one reason, a table change that makes the caller start over. The end of the
// index, a refusal, the Within limit and a progress stop all return true; the last also sets
// FStopped, which callers that pass WantProgress must test.
bool TCVLFilterIndexNavigator::WalkOn(TCVLSparseBitmap& Bitmap, bool Forward, const TKeyAccept& Accept,
                                      bool SkipNull, bool StopAtRefusal, bool WantProgress,
                                      const TKeyAccept& Within) {
  while (GetRowNumber() != 0) {
    // Within ends the walk whatever Accept would say. It gives a limit to walks whose refused keys
    // are scattered and so cannot end them.
    if (Within && !Within()) return true;
    const bool accepted = Accept();
    if (!accepted && StopAtRefusal) return true;
    if (accepted && !(SkipNull && GetKey().AnyNull(FKeyValueCount)))
      SetKeyRows(Bitmap, Forward);
    else
      SkipKeyRows(Forward);
    if (WantProgress && !FFilter->DoProgress(true)) {
      FStopped = true;
      return true;
    }
    const bool moved = Forward ? Next(FChanges) : Prior(FChanges);
    // A change is tested before the result of the move, since a walk cut short by it must be
    // repeated, not taken as finished.
    if (FChanges) return false;
    if (!moved) return true;
  }
  return true;
}

// The keys an order comparison selects stand together at one end of the index. Starting from that
// end and stopping at the first refusal reads those keys and one more.
bool TCVLFilterIndexNavigator::WalkFrom(TCVLSparseBitmap& Bitmap, bool FromHigh, const TKeyAccept& Accept,
                                        bool SkipNull, bool StopAtRefusal, bool WantProgress,
                                        const TKeyAccept& Within) {
  // From the highest values: backward in an ascending index, forward in a
  // descending one.
  const bool forward = FromHigh == Descending();
  forward ? First(FChanges) : Last(FChanges);
  if (FChanges) return false;
  return WalkOn(Bitmap, forward, Accept, SkipNull, StopAtRefusal, WantProgress, Within);
}

bool TCVLFilterIndexNavigator::WalkFromSearch(TCVLSparseBitmap& Bitmap, int32_t PartialLength,
                                              bool CaseInsensitive, bool RequireEqual,
                                              const TKeyAccept& Accept) {
  // In an index that tells case apart, the keys equal ignoring case need not stand together, so
  // one search with a walk to the first refusal would miss some.
  if (CaseInsensitive) return WalkCaseEnds(Bitmap, PartialLength, Accept);
  const int32_t found = Search(*FKeyValues, PartialLength, CaseInsensitive, FChanges);
  if (FChanges) return false;
  if (found == -1 || GetRowNumber() == 0) return true;
  // A place found that is not equal means no key matches, and the walk is not started.
  if (RequireEqual && found != 0) return true;
  return WalkOn(Bitmap, true, Accept, true, true, false);
}

// These two lists are working space made on first use. WalkIgnoringCase borrows the first for its
// floor and BuildMinMaxBitmap the second for its best key, so neither keeps its content from one
// walk to the next.
TCVLContainedIndexKeyValues& TCVLFilterIndexNavigator::CaseEnd(
    std::unique_ptr<TCVLContainedIndexKeyValues>& End) {
  if (!End)
    End = std::make_unique<TCVLContainedIndexKeyValues>(
        FFilter->GetCursor().GetCharacterSet(), *TableOf(*FFilter).GetIndexes().GetIndex(GetIndexNumber()));
  return *End;
}

// Visits the keys between the two case forms of the search value that come first and last in the
// index's order. Keys in between need not be equal to it, so a refusal passes over the key and the
// walk goes on until the last form is behind it.
bool TCVLFilterIndexNavigator::WalkCaseEnds(TCVLSparseBitmap& Bitmap, int32_t PartialLength,
                                            const TKeyAccept& Accept) {
  TCVLContainedIndexKeyValues& first = CaseEnd(FCaseFirst);
  TCVLContainedIndexKeyValues& last = CaseEnd(FCaseLast);
  AssignCaseEnd(first, *FKeyValues, false);
  AssignCaseEnd(last, *FKeyValues, true);
  const int32_t found = Search(first, PartialLength, false, FChanges);
  if (FChanges) return false;
  if (found == -1 || GetRowNumber() == 0) return true;
  while (GetKey().Compare(last, PartialLength, false) <= 0) {
    if (!GetKey().AnyNull(FKeyValueCount) && Accept())
      SetKeyRows(Bitmap, true);
    else
      SkipKeyRows(true);
    // This step replaces a plain Next; it is given the search key and its first case form, and the
    // loop ends when it finds no further place.
    const bool on = StepIgnoringCase(*FKeyValues, first, PartialLength, FChanges);
    if (FChanges) return false;
    if (!on || GetRowNumber() == 0) return true;
  }
  return true;
}

// Index order and an order ignoring case can differ, so a refused key does not end these walks.
// With Floor the walk from the highest values ends below the upper-cased search value; without it
// the whole index is read.
bool TCVLFilterIndexNavigator::WalkIgnoringCase(TCVLSparseBitmap& Bitmap, const TKeyAccept& Accept,
                                                bool Floor) {
  if (!Floor) return WalkFrom(Bitmap, true, Accept, true, false);
  // The first member alone, upper-cased in either direction: a value whose
  // letters are all upper-cased is the lowest of those equal to it ignoring
  // case, and no text lies below its own upper-cased form.
  const bool descending = Descending();
  TCVLContainedIndexKeyValues& floor = CaseEnd(FCaseFirst);
  AssignCaseEnd(floor, *FKeyValues, descending);
  floor.SetCount(1);
  // The sign is turned for a descending index, so that the limit is always the low end of the
  // values.
  return WalkFrom(Bitmap, true, Accept, true, false, false, [&] {
    const int32_t comparison = GetKey().Compare(floor, 0, false);
    return (descending ? -comparison : comparison) >= 0;
  });
}

// Adds the rows equal to one value to the bitmap without clearing it. A NULL value or one that
// does not fit its column adds none. It returns false only for a table change.
bool TCVLFilterIndexNavigator::EqualKeys(TCVLSparseBitmap& Bitmap, TCVLExprToken* ValueToken,
                                         int32_t PartialLength, bool CaseInsensitive) {
  if (ValueNull(ValueToken)) return true;
  AssignKeyValues(ValueToken);
  if (FCutMember >= 0) return true;
  // A primary key's whole key, compared as the index stores it, is held by
  // one row at most: the search's place is that row, and the walk ends
  // there (no copy of the leaf is made for it).
  bool anyNull = false;
  // A key with a NULL member does not take the one-row path; it goes to the walk, which passes
  // over NULL keys.
  for (int32_t i = 0; i < FKeyValueCount && !anyNull; ++i) anyNull = FKeyValues->GetItem(i)->GetNull();
  if (PartialLength == 0 && !CaseInsensitive && FKeyValueCount == FFullCount && !anyNull &&
      TableOf(*FFilter).GetIndexes().GetIndex(GetIndexNumber())->GetUniqueKeys()) {
    const int32_t found = Search(*FKeyValues, PartialLength, CaseInsensitive, FChanges);
    if (FChanges) return false;
    const int32_t number = found == 0 ? GetRowNumber() : 0;
    // The bitmap was sized before the search, so a row number beyond it has no bit to set.
    if (number > 0 && number <= Bitmap.GetBitCount()) Bitmap.SetBit(number);
    return true;
  }
  return WalkFromSearch(Bitmap, PartialLength, CaseInsensitive, true,
                        [&] { return CompareKey(PartialLength, CaseInsensitive) == 0; });
}

// One attempt at the condition's bitmap, which must come in cleared. False means the table changed
// and the bits cannot be used; an operator not handled here, or a NULL operand, returns true with
// no rows.
bool TCVLFilterIndexNavigator::BuildOnce(TCVLSparseBitmap& Bitmap, TCVLExprToken* Token) {
  TCVLExprToken* column = ColumnSideOf(Token);
  const bool ci = IgnoresCase(column);
  const int32_t partial = Token->GetPartialLength();
  const TCVLTokenOperator op = Token->GetTokenOperator();
  auto compare = [&] { return CompareKey(partial, ci); };
  if (Token->GetTokenType() == ttBINARY) {
    TCVLExprToken* value = Token->GetRightToken();
    if (ValueNull(value)) return true;
    AssignKeyValues(value);
    // Equality has no case here and falls through to the switch below, where EqualKeys searches by
    // the case forms.
    if (ci) {
      switch (op) {
        case toGE:
          return WalkIgnoringCase(
              Bitmap, [&] { return compare() >= 0; }, true);
        case toGT:
          return WalkIgnoringCase(
              Bitmap, [&] { return compare() > 0; }, true);
        case toLE:
          return WalkIgnoringCase(
              Bitmap, [&] { return compare() <= 0; }, false);
        case toLT:
          return WalkIgnoringCase(
              Bitmap, [&] { return compare() < 0; }, false);
        case toNE:
          return WalkIgnoringCase(
              Bitmap, [&] { return compare() != 0; }, false);
        default:
          break;
      }
    }
    switch (op) {
      case toEQ:
        return EqualKeys(Bitmap, value, partial, ci);
      case toGE:
        return WalkFrom(Bitmap, true, [&] { return compare() >= 0; });
      case toGT:
        return WalkFrom(Bitmap, true, [&] { return compare() > 0; });
      case toLE:
        return WalkFrom(Bitmap, false, [&] { return compare() <= 0; });
      case toLT:
        return WalkFrom(Bitmap, false, [&] { return compare() < 0; });
      case toNE:
        // Two walks, one from each end, stop at the equal keys in the middle and do not read
        // through them. The second is not started after a change in the first.
        return WalkFrom(Bitmap, false, [&] { return compare() < 0; }) &&
               WalkFrom(Bitmap, true, [&] { return compare() > 0; });
      default:
        return true;
    }
  }
  switch (op) {
    case toBETWEEN:
    case toNOTBETWEEN: {
      TCVLExprToken* low = Token->GetArgumentTokens(kBetweenLow);
      TCVLExprToken* high = Token->GetArgumentTokens(kBetweenHigh);
      if (ValueNull(low) || ValueNull(high)) return true;
      if (ci) {
        // Each key against both bounds (the search key holds one at a time).
        const bool between = op == toBETWEEN;
        // The low bound must be in the search key before the walk begins, because WalkIgnoringCase
        // takes its floor from it ahead of the first key.
        AssignKeyValues(low);
        return WalkIgnoringCase(
            Bitmap,
            [&] {
              AssignKeyValues(low);
              // For BETWEEN 'b' AND 'd', 'a' fails at the low bound, 'C' passes both and 'e' fails
              // at the high one. NOT BETWEEN turns each of these answers round.
              if (compare() < 0) return !between;
              AssignKeyValues(high);
              return (compare() <= 0) == between;
            },
            between);
      }
      // NOT BETWEEN 10 AND 20 takes the keys below 10 from the low end and those above 20 from the
      // high end.
      if (op == toNOTBETWEEN) {
        AssignKeyValues(low);
        if (!WalkFrom(Bitmap, false, [&] { return compare() < 0; })) return false;
        AssignKeyValues(high);
        return WalkFrom(Bitmap, true, [&] { return compare() > 0; });
      }
      // From the bound that comes first in the index's order to the other.
      const bool descending = Descending();
      AssignKeyValues(descending ? high : low);
      const int32_t found = Search(*FKeyValues, partial, ci, FChanges);
      if (FChanges) return false;
      if (found == -1 || GetRowNumber() == 0) return true;
      // The keys equal to a cut bound lie below the longer value it stands
      // for (above it in a descending index): passed over.
      while (FCutMember >= 0 && (descending ? compare() > 0 : compare() < 0)) {
        // BETWEEN 1.5 AND 4 on an integer column is searched as 1; the key 1 compares below 1.5
        // and is passed over, and the rows taken are those of 2, 3 and 4.
        const bool moved = Next(FChanges);
        if (FChanges) return false;
        if (!moved || GetRowNumber() == 0) return true;
      }
      // The search key holds one bound at a time. From here it is the far one, and the walk ends
      // at the first key beyond it.
      AssignKeyValues(descending ? low : high);
      return WalkOn(
          Bitmap, true, [&] { return descending ? compare() >= 0 : compare() <= 0; }, true, true, false);
    }
    case toIN: {
      // Each item's rows are gathered separately and joined with OR, so a value listed twice
      // changes nothing and a NULL item adds no rows.
      TCVLSparseBitmap work(true, false, 0);
      work.SetBitCount(Bitmap.GetBitCount());
      bool first = true;
      for (int32_t i = kInFirstItem; i < Token->GetNumArguments(); ++i) {
        work.ClearBits();
        TCVLExprToken* value = Token->GetArgumentTokens(i);
        if (!EqualKeys(work, value, partial, ci)) return false;
        if (first)
          Bitmap.Assign(work);
        else
          Bitmap.OrBits(work);
        first = false;
      }
      return true;
    }
    case toISNULL:
      ResetKey();
      // NULL keys are what is wanted here, so the walk must not skip them. For a row value this
      // asks for all members to be NULL and IS NOT NULL refuses at a single one, so (NULL, 5)
      // meets neither.
      return WalkFrom(
          Bitmap, false, [&] { return GetKey().AllNull(FKeyValueCount); }, false);
    case toISNOTNULL:
      ResetKey();
      return WalkFrom(Bitmap, true, [&] { return !GetKey().AnyNull(FKeyValueCount); });
    case toLIKE:
    case toNOTLIKE: {
      std::u16string pattern;
      if (!AssignPartialLikeString(Token, pattern)) return true;
      // Length 0 compares the whole key, which suits a pattern without wildcards. After a wildcard
      // pattern it means an empty prefix, hence the separate test of FLikePrefix below.
      const int32_t length = Token->GetPartialLength();
      auto prefixCompare = [&] { return CompareKey(length, ci); };
      // An empty prefix begins every value.
      const bool everyValue = FLikePrefix && length == 0;
      // A pattern longer than the column matches no stored value.
      if (FCutMember >= 0)
        return op == toLIKE || WalkFrom(Bitmap, true, [&] { return !GetKey().AnyNull(FKeyValueCount); });
      if (op == toLIKE) {
        if (everyValue) return WalkFrom(Bitmap, true, [&] { return !GetKey().AnyNull(FKeyValueCount); });
        return WalkFromSearch(Bitmap, length, ci, true, [&] { return prefixCompare() == 0; });
      }
      if (everyValue) return true;
      if (ci)
        return WalkIgnoringCase(
            Bitmap, [&] { return prefixCompare() != 0; }, false);
      // NOT LIKE 'AB%' takes the keys whose first two characters come before 'AB' from the low
      // end, then those after it from the high end.
      return WalkFrom(Bitmap, false, [&] { return prefixCompare() < 0; }) &&
             WalkFrom(Bitmap, true, [&] { return prefixCompare() > 0; });
    }
    default:
      return true;
  }
}

// Repeats BuildOnce until it gets through without a table change. The bits are cleared on each
// turn, since rows found before a change may no longer match. Progress is not asked for, so the
// result is true.
bool TCVLFilterIndexNavigator::BuildOptimizedBitmap(TCVLSparseBitmap& Bitmap, TCVLExprToken* Token,
                                                    bool /*WantProgress*/) {
  AssignKeyValueCount(Token);
  FStopped = false;
  for (;;) {
    FChanges = false;
    Bitmap.ClearBits();
    if (BuildOnce(Bitmap, Token)) return true;
    // The table changed during the walk: again from the start.
  }
}

// Marks the rows from the start key to the end key, both included, NULL keys too. Missing key
// values give an empty bitmap, while a key of count 0 leaves that side of the range open.
bool TCVLFilterIndexNavigator::BuildOptimizedRangeBitmap(TCVLSparseBitmap& Bitmap, bool /*WantProgress*/) {
  TCVLRangeFilter* range = FFilter->GetRangeFilter();
  TCVLContainedIndexKeyValues* start = range != nullptr ? range->GetStartKeyValues() : nullptr;
  TCVLContainedIndexKeyValues* end = range != nullptr ? range->GetEndKeyValues() : nullptr;
  if (start == nullptr || end == nullptr) {
    Bitmap.ClearBits();
    return true;
  }
  FKeyValueCount = FFullCount;
  for (;;) {
    FChanges = false;
    Bitmap.ClearBits();
    bool done = false;
    // This compares in the index's own order and not through CompareKey, so the start must come
    // before the end in that order, also in a descending index.
    auto inRange = [&] { return end->GetCount() == 0 || GetKey().Compare(*end, 0, false) <= 0; };
    if (start->GetCount() == 0) {
      First(FChanges);
      if (!FChanges) done = WalkOn(Bitmap, true, inRange, false, true, false);
    } else {
      const int32_t found = Search(*start, 0, false, FChanges);
      if (!FChanges)
        done = found == -1 || GetRowNumber() == 0 || WalkOn(Bitmap, true, inRange, false, true, false);
    }
    if (done) return true;
  }
}

bool TCVLFilterIndexNavigator::SearchWord(TCVLSparseBitmap& Bitmap, const std::u16string& Word,
                                          TCVLExprToken* Token, bool CaseInsensitive) {
  std::u16string value;
  AssignPartialContainsString(Token, value, Word);
  const int32_t length = Token->GetPartialLength();
  return WalkFromSearch(Bitmap, length, CaseInsensitive, true,
                        [&] { return CompareKey(length, CaseInsensitive) == 0; });
}

// Searches the index once for each word and joins the results: rows holding all the words for
// toCONTAINS and toNOTCONTAINS, rows holding at least one for the others. The NOT form is not
// inverted here. An empty word list gives no rows.
bool TCVLFilterIndexNavigator::BuildOptimizedContainsBitmap(TCVLSparseBitmap& Bitmap, TCVLExprToken* Token,
                                                            TCVLWordList& SearchWordList,
                                                            bool /*WantProgress*/) {
  FKeyValueCount = 1;
  const TCVLTokenOperator op = Token->GetTokenOperator();
  const bool all = op == toCONTAINS || op == toNOTCONTAINS;
  TCVLExprToken* column = ColumnSideOf(Token);
  const bool ci = IgnoresCase(column);
  TCVLSparseBitmap work(true, false, 0);
  for (;;) {
    FChanges = false;
    Bitmap.ClearBits();
    work.SetBitCount(Bitmap.GetBitCount());
    bool restart = false;
    for (int32_t i = 0; i < SearchWordList.GetNumWords() && !restart; ++i) {
      work.ClearBits();
      // A change during one word also spoils the rows of the words before it, so the loop starts
      // again from the first.
      restart = !SearchWord(work, SearchWordList.GetWords()[static_cast<size_t>(i)]->GetValue(), Token, ci);
      // The first word replaces the cleared bitmap, because an AND with no bits set would lose its
      // rows.
      if (i == 0)
        Bitmap.Assign(work);
      else if (all)
        Bitmap.AndBits(work);
      else
        Bitmap.OrBits(work);
    }
    Token->SetPartialLength(0);
    if (!restart) return true;
  }
}

// Handles MIN, MAX and NOT IN by reading index keys; other operators give an empty bitmap. False
// means that progress stopped the walk, since table changes are retried inside.
bool TCVLFilterIndexNavigator::BuildUnoptimizedBitmap(TCVLSparseBitmap& Bitmap,
                                                      TCVLTokenOperator UpperOperator, TCVLExprToken* Token,
                                                      bool WantProgress) {
  const TCVLTokenOperator op = Token->GetTokenOperator();
  if (Token->GetTokenType() == ttFUNCREF && (op == toMIN || op == toMAX)) {
    const TCVLExprToken* column = Token->GetNumArguments() > 0 ? Token->GetArgumentTokens(0) : nullptr;
    // MIN starts at the first key of an ascending index and at the last of a descending one; MAX
    // is the reverse.
    return BuildMinMaxBitmap(Bitmap, UpperOperator == toAND, (op == toMIN) != Descending(),
                             IgnoresCase(column), WantProgress);
  }
  AssignKeyValueCount(Token);
  TCVLExprToken* column = ColumnSideOf(Token);
  const bool ci = IgnoresCase(column);
  TKeyAccept accept;
  std::vector<TCVLExprToken*> values;
  if (op == toNOTIN) {
    // A NULL member rules out nothing, as the evaluator has it (a list of
    // NULLs alone holds for every value); nor does a value longer than the
    // column, which equals no key.
    for (int32_t i = kInFirstItem; i < Token->GetNumArguments(); ++i) {
      TCVLExprToken* value = Token->GetArgumentTokens(i);
      if (ValueNull(value)) continue;
      AssignKeyValues(value);
      if (FCutMember < 0) values.push_back(value);
    }
    accept = [this, &values, ci] {
      for (TCVLExprToken* value : values) {
        // The search key holds one value, so each list value is put there in turn for every index
        // key. The first equal one refuses the key.
        PlaceKeyValues(value);
        if (CompareKey(0, ci) == 0) return false;
      }
      return true;
    };
  } else {
    Bitmap.ClearBits();
    return true;
  }
  for (;;) {
    FChanges = false;
    FStopped = false;
    Bitmap.ClearBits();
    // Passing Descending() for FromHigh gives a forward walk in both kinds of index. A refused key
    // does not end it, as the listed values can lie anywhere.
    if (WalkFrom(Bitmap, Descending(), accept, true, false, WantProgress)) return !FStopped;
  }
}

// Leaves a single row with the lowest or highest value, or none when there is no candidate with a
// value. Comparing exactly, the first candidate in the walk's direction is the answer; ignoring
// case, the remaining keys must be looked at too.
bool TCVLFilterIndexNavigator::BuildMinMaxBitmap(TCVLSparseBitmap& Bitmap, bool Within, bool Forward,
                                                 bool CaseInsensitive, bool WantProgress) {
  FKeyValueCount = 1;
  TCVLContainedIndexKeyValues& best = CaseEnd(FCaseLast);
  for (;;) {
    FChanges = false;
    FStopped = false;
    // Within, the bitmap holds the candidate rows until the walk is over.
    if (!Within) Bitmap.ClearBits();
    int32_t found = 0;
    bool on = Forward ? First(FChanges) : Last(FChanges);
    while (on && !FChanges && GetRowNumber() != 0) {
      const int32_t number = GetRowNumber();
      TCVLIndexKey& key = GetKey();
      if (key.AnyNull(1)) {
        // No value to take: the whole key is passed over.
        SkipKeyRows(Forward);
      } else if (number <= Bitmap.GetBitCount() && (!Within || Bitmap.BitSet(number))) {
        if (!CaseInsensitive) {
          found = number;
          break;
        }
        // A key that would come before the best so far in an order
        // ignoring case replaces it; the others of its rows are equal.
        const int32_t comparison = found == 0 ? 0 : key.Compare(best, 0, true);
        // The comparison follows the index's order, so the same test serves a descending index. It
        // is strict: of values equal ignoring case, the first one met stays.
        if (found == 0 || (Forward ? comparison < 0 : comparison > 0)) {
          found = number;
          best.Assign(key);
          // The count is cut again after the copy, so that later comparisons use the first member
          // alone.
          best.SetCount(1);
        }
        SkipKeyRows(Forward);
      }
      // Progress is asked for at the last row of a key in the walk's direction, not for each row
      // of a long run of duplicates.
      const bool keyDone = Forward ? key.GetRowIndex() >= key.GetRowCount() - 1 : key.GetRowIndex() <= 0;
      if (keyDone && WantProgress && !FFilter->DoProgress(true)) {
        FStopped = true;
        return false;
      }
      on = Forward ? Next(FChanges) : Prior(FChanges);
    }
    // The bitmap has not been written to in the Within case, so the candidates are still whole for
    // another try.
    if (FChanges) continue;
    Bitmap.ClearBits();
    if (found != 0) Bitmap.SetBit(found);
    return true;
  }
}

// Reads the whole index once for every word and matches each key's text, where the optimized form
// searches. Whether case counts comes from the index column's collation, not from the token.
bool TCVLFilterIndexNavigator::BuildUnoptimizedContainsBitmap(TCVLSparseBitmap& Bitmap, TCVLExprToken* Token,
                                                              TCVLWordList& SearchWordList,
                                                              bool WantProgress) {
  FKeyValueCount = 1;
  const TCVLTokenOperator op = Token->GetTokenOperator();
  const bool all = op == toCONTAINS || op == toNOTCONTAINS;
  const TCVLIndex& index = *TableOf(*FFilter).GetIndexes().GetIndex(GetIndexNumber());
  const bool caseSensitive =
      !GetLocaleFlag(index.GetColumns().GetIndexColumn(0)->GetCollation(), kCaseInsensitiveFlag);
  TCVLSparseBitmap work(true, false, 0);
  for (;;) {
    FChanges = false;
    FStopped = false;
    Bitmap.ClearBits();
    work.SetBitCount(Bitmap.GetBitCount());
    bool restart = false;
    for (int32_t i = 0; i < SearchWordList.GetNumWords(); ++i) {
      const std::u16string word = SearchWordList.GetWords()[static_cast<size_t>(i)]->GetValue();
      work.ClearBits();
      First(FChanges);
      if (FChanges ||
          !WalkOn(
              work, true,
              [&] { return MatchString(GetKey().GetItem(0)->GetAsString(), word, 0, caseSensitive); }, true,
              false, WantProgress)) {
        restart = true;
        break;
      }
      // WalkOn returns true for a progress stop as well, so the flag must be tested before the
      // partial result is used.
      if (FStopped) return false;
      if (i == 0)
        Bitmap.Assign(work);
      else if (all)
        Bitmap.AndBits(work);
      else
        Bitmap.OrBits(work);
    }
    if (!restart) return true;
  }
}

// Takes the rows of all the keys in the index, NULL keys included, without reading the rows
// themselves.
bool TCVLFilterIndexNavigator::BuildNonDeletedBitmap(TCVLSparseBitmap& Bitmap, bool WantProgress) {
  FKeyValueCount = 1;
  for (;;) {
    FChanges = false;
    FStopped = false;
    Bitmap.ClearBits();
    First(FChanges);
    if (!FChanges && WalkOn(
                         Bitmap, true, [] { return true; }, false, false, WantProgress))
      return !FStopped;
  }
}

// ---- Counts ---------------------------------------------------------------------------------

int32_t TCVLFilterIndexNavigator::Estimate(int32_t PartialLength, bool CaseInsensitive, bool Next) {
  for (;;) {
    bool changes = false;
    const int32_t estimate =
        Next ? GetNextRowCountEstimate(*FKeyValues, PartialLength, CaseInsensitive, changes)
             : GetRowCountEstimate(*FKeyValues, PartialLength, CaseInsensitive, changes);
    if (!changes) return estimate;
    // Another process changed the index: estimate from its new state.
    TableOf(*FFilter).CheckForChanges(false);
  }
}

// Next estimates the rows up to and including the key, the other the rows before it. With 30 rows
// before a value and 35 through it, 5 are equal.
int32_t TCVLFilterIndexNavigator::EqualCount(int32_t PartialLength, bool CaseInsensitive) {
  return Estimate(PartialLength, CaseInsensitive, true) - Estimate(PartialLength, CaseInsensitive, false);
}

// Estimates how many rows BuildOptimizedBitmap would select, without walking the keys. The two
// lambdas read the search key as it is when they are called, so a value must be assigned first.
int32_t TCVLFilterIndexNavigator::CountOptimized(TCVLExprToken* Token) {
  AssignKeyValueCount(Token);
  TCVLExprToken* column = ColumnSideOf(Token);
  const bool ci = IgnoresCase(column);
  const int32_t partial = Token->GetPartialLength();
  const bool descending = Descending();
  const TCVLTokenOperator op = Token->GetTokenOperator();
  const int32_t total = GetRowCount();
  auto lower = [&] { return Estimate(partial, ci, false); };
  auto upper = [&] { return Estimate(partial, ci, true); };
  int64_t count = 0;
  // Ignoring case an order comparison has no range of keys to count.
  const bool ordered = op == toGE || op == toGT || op == toLE || op == toLT || op == toNE ||
                       op == toBETWEEN || op == toNOTBETWEEN;
  if (ci && ordered) {
    // The total stands in for the answer, in keeping with WalkIgnoringCase, which may have to read
    // most of the index.
    count = total;
  } else if (Token->GetTokenType() == ttBINARY) {
    TCVLExprToken* value = Token->GetRightToken();
    if (!ValueNull(value)) {
      AssignKeyValues(value);
      // With 100 rows, 30 before the value and 35 through it, an ascending index gives 70 for >=,
      // 65 for >, 35 for <=, 30 for < and 95 for <>. In a descending index the higher values come
      // first, so the two sides change places.
      switch (op) {
        case toEQ:
          count = FCutMember >= 0 ? 0 : int64_t{upper()} - lower();
          break;
        case toGE:
          count = descending ? upper() : int64_t{total} - lower();
          break;
        case toGT:
          count = descending ? lower() : int64_t{total} - upper();
          break;
        case toLE:
          count = descending ? int64_t{total} - lower() : upper();
          break;
        case toLT:
          count = descending ? int64_t{total} - upper() : lower();
          break;
        case toNE:
          count = int64_t{lower()} + total - upper();
          break;
        default:
          break;
      }
    }
  } else {
    switch (op) {
      case toBETWEEN:
      case toNOTBETWEEN: {
        TCVLExprToken* low = Token->GetArgumentTokens(kBetweenLow);
        TCVLExprToken* high = Token->GetArgumentTokens(kBetweenHigh);
        if (ValueNull(low) || ValueNull(high)) break;
        AssignKeyValues(low);
        // Taken before the high bound replaces the low one in the search key. In an ascending
        // index with 30 rows before the low bound, 60 through the high one and 100 in all, BETWEEN
        // gives 30 and NOT BETWEEN 70.
        const int64_t lowLower = lower();
        AssignKeyValues(high);
        const int64_t highUpper = upper();
        count = op == toBETWEEN ? highUpper - lowLower : lowLower + total - highUpper;
        break;
      }
      case toIN:
        for (int32_t i = kInFirstItem; i < Token->GetNumArguments(); ++i) {
          TCVLExprToken* value = Token->GetArgumentTokens(i);
          if (ValueNull(value)) continue;
          AssignKeyValues(value);
          if (FCutMember < 0) count += EqualCount(partial, ci);
        }
        break;
      case toISNULL:
        // The reset key holds NULLs, so the rows equal to it are the NULL ones. With 8 of those
        // out of 100, IS NOT NULL counts 92.
        ResetKey();
        count = EqualCount(0, false);
        break;
      case toISNOTNULL:
        ResetKey();
        count = int64_t{lower()} + total - upper();
        break;
      case toLIKE:
      case toNOTLIKE: {
        std::u16string pattern;
        if (!AssignPartialLikeString(Token, pattern)) break;
        const int32_t length = Token->GetPartialLength();
        // The same cases as in BuildOnce: a pattern longer than the column matches nothing, and an
        // empty prefix matches each value that is not NULL.
        if (FCutMember >= 0) {
          if (op == toNOTLIKE) count = total;
        } else if (FLikePrefix && length == 0) {
          if (op == toNOTLIKE) break;
          ResetKey();
          count = int64_t{Estimate(0, false, false)} + total - Estimate(0, false, true);
        } else {
          const int64_t l = Estimate(length, ci, false);
          const int64_t u = Estimate(length, ci, true);
          count = op == toLIKE ? u - l : l + total - u;
        }
        break;
      }
      default:
        count = total;
        break;
    }
  }
  // A negative difference of estimates is no usable count, so the index manager's average takes
  // its place.
  if (count < 0) count = TableOf(*FFilter).IndexManager()->GetAverageExternalKeys();
  FFilter->GetCursor().ReleaseReadLock();
  // The sum is kept in 64 bits, since the items of a long IN list can add up to more than the
  // result type holds.
  return static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX));
}

// Adds up the rows of the words whatever the operator, so a row that holds two of them counts
// twice; the result is an estimate for comparing costs, not a number of rows.
int32_t TCVLFilterIndexNavigator::CountOptimizedContains(TCVLExprToken* Token, TCVLWordList& SearchWordList) {
  FKeyValueCount = 1;
  TCVLExprToken* column = ColumnSideOf(Token);
  const bool ci = IgnoresCase(column);
  int64_t count = 0;
  for (int32_t i = 0; i < SearchWordList.GetNumWords(); ++i) {
    std::u16string value;
    AssignPartialContainsString(Token, value, SearchWordList.GetWords()[static_cast<size_t>(i)]->GetValue());
    count += EqualCount(Token->GetPartialLength(), ci);
  }
  Token->SetPartialLength(0);
  if (count < 0) count = TableOf(*FFilter).IndexManager()->GetAverageExternalKeys();
  FFilter->GetCursor().ReleaseReadLock();
  return static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX));
}

int32_t TCVLFilterIndexNavigator::CountUnoptimized(TCVLExprToken* /*Token*/) {
  const int32_t total = GetRowCount();
  FFilter->GetCursor().ReleaseReadLock();
  return total;
}

// ---- TCVLFilterRowsetNavigator ------------------------------------------------------------------

TCVLFilterRowsetNavigator::TCVLFilterRowsetNavigator(TCVLLocalFilter& OwnerFilter)
    : TCVLRowsetNavigator(TableOf(OwnerFilter).RowsetManager(), TableOf(OwnerFilter).GetRowValuesOwner()),
      FFilter(&OwnerFilter),
      FFilterLockProgress(std::make_unique<TCVLFilterRowsetNavigatorLockProgress>(*this)) {}

TCVLFilterRowsetNavigator::~TCVLFilterRowsetNavigator() = default;

// Scan works out the read-ahead for the row it is about to visit, so the arguments are not needed.
int32_t TCVLFilterRowsetNavigator::GetReadAhead(int32_t /*StartingRowNumber*/, int32_t /*Direction*/,
                                                int32_t /*MaxReadAhead*/) {
  return FReadAhead;
}

// Works on a copy because NextBitSet moves its argument. The result is 0 outside a scan of
// candidates, or when no candidate follows.
int32_t TCVLFilterRowsetNavigator::NextWanted(int32_t Number) {
  if (FWithin == nullptr) return 0;
  int32_t next = Number;
  return FWithin->NextBitSet(next) && next <= FWithin->GetBitCount() ? next : 0;
}

// Visits rows by number in one of two ways. Within, it goes through the set bits and clears those
// that fail; otherwise it clears the bitmap, goes through all rows and sets those that pass. False
// means progress stopped it, with the bitmap partly done.
bool TCVLFilterRowsetNavigator::Scan(TCVLSparseBitmap& Bitmap, bool Within, const TRowVisit& Visit,
                                     bool WantProgress) {
  TCVLVirtualTableManager& table = TableOf(*FFilter);
  // Refused candidates lose their bits during the scan, so a restart after a table change needs
  // the choice as it was at the beginning.
  TCVLSparseBitmap original(true, false, 0);
  if (Within) original.Assign(Bitmap);
  FFilterLockProgress->Start();
  // The bits after the current row are those still to visit.
  FWithin = Within ? &Bitmap : nullptr;
  // Runs on every way out, exceptions included, so that FWithin does not go on pointing at the
  // caller's bitmap.
  TCVLScopeExit finish([this] {
    FFilterLockProgress->Finish();
    FWithin = nullptr;
  });
  for (;;) {
    const int32_t bitCount = Bitmap.GetBitCount();
    if (!Within) Bitmap.ClearBits();
    const int32_t last = std::min(GetRowsetManager()->GetLastNumber(), bitCount);
    int32_t number = 0;
    // The lock's and the progress's intervals are looked at (each look
    // reads the clock twice) every Stride rows: one row at a time while the
    // rows take long, up to 16 while they go fast (two reads a row cost a
    // tenth of a cached row's visit). The stride doubles while its rows
    // (and the last look's progress report) took less than a millisecond
    // together, and is one again at once when they did not.
    constexpr uint32_t kMaxStride = 16;
    constexpr auto kQuickRows = std::chrono::milliseconds(1);
    uint32_t stride = 1;
    uint32_t countdown = 1;
    auto lastLook = std::chrono::steady_clock::now();
    bool changes = false;
    while (!changes) {
      if (Within) {
        if (!Bitmap.NextBitSet(number) || number > last) break;
        // Counting starts one before the row so that the row itself is part of the read-ahead.
        FReadAhead = Bitmap.NextBitsSet(number - 1, TCVLRowsetManager::kReadAheadRows);
      } else {
        if (++number > last) break;
        // With last at 100 and the row at 98, at most 3 rows are asked for.
        FReadAhead = std::min(TCVLRowsetManager::kReadAheadRows, last - number + 1);
      }
      GotoNumber(number, kDirectionForward, changes);
      if (changes) break;
      // The order matters: Visit must see the row asked for, and not a deleted one or one left
      // over from an earlier position.
      const bool passes = GetRowNumber() == number && GetRow().GetStatus() != TCVLRowsetRow::kDeleted &&
                          Visit(GetRowValues());
      if (Within && !passes) Bitmap.ClearBit(number, false);
      if (!Within && passes) Bitmap.SetBit(number);
      // Writers of other processes may go between rows.
      if (--countdown > 0) continue;
      const auto now = std::chrono::steady_clock::now();
      // While the rows go fast the looks come after 1, 2, 4, 8 and then 16 rows. One slow group
      // brings the next look after a single row.
      stride = now - lastLook < kQuickRows ? std::min(stride * 2, kMaxStride) : 1;
      countdown = stride;
      lastLook = now;
      if (FFilterLockProgress->IntervalPassed()) FFilter->GetCursor().ReleaseReadLock();
      if (!FFilter->DoProgress(WantProgress)) return false;
    }
    if (!changes) return true;
    // The changes are taken in first, so that the row count read below includes rows added
    // meanwhile. The bitmap grows to it and does not shrink.
    table.CheckForChanges(false);
    if (Within) {
      Bitmap.Assign(original);
      Bitmap.SetBitCount(std::max(bitCount, table.GetPhysicalRowCount()));
    } else {
      Bitmap.SetBitCount(std::max(bitCount, table.GetPhysicalRowCount()));
    }
  }
}

// With toAND the expression is evaluated for the candidate rows alone, otherwise for all rows that
// are not deleted.
bool TCVLFilterRowsetNavigator::BuildUnoptimizedBitmap(TCVLSparseBitmap& Bitmap,
                                                       TCVLTokenOperator UpperOperator, TCVLExprToken* Token,
                                                       TCVLExprFilter& Evaluator, bool WantProgress) {
  return Scan(
      Bitmap, UpperOperator == toAND,
      [&](TCVLRowValues& Row) { return Evaluator.EvaluateCondition(Token, Row); }, WantProgress);
}

// The visit accepts everything, so Scan's own test for deleted rows decides.
bool TCVLFilterRowsetNavigator::BuildNonDeletedBitmap(TCVLSparseBitmap& Bitmap, TCVLTokenOperator Operator,
                                                      bool WantProgress) {
  return Scan(
      Bitmap, Operator == toAND, [](TCVLRowValues&) { return true; }, WantProgress);
}

// Finds the lowest and highest keys of the candidate rows and writes them to the two key lists.
// The visit accepts each row, so only deleted rows lose their bits. Without any row both lists
// stay cleared.
bool TCVLFilterRowsetNavigator::BuildUnoptimizedRangeBitmap(TCVLSparseBitmap& Bitmap, int32_t IndexNumber,
                                                            TCVLContainedIndexKeyValues& StartKeyValues,
                                                            TCVLContainedIndexKeyValues& EndKeyValues,
                                                            bool WantProgress) {
  TCVLIndex& index = *TableOf(*FFilter).GetIndexes().GetIndex(IndexNumber);
  TCVLContainedIndexKeyValues key(FFilter->GetCursor().GetCharacterSet(), index);
  const TCVLIndexColumns& columns = index.GetColumns();
  bool first = true;
  StartKeyValues.Clear();
  EndKeyValues.Clear();
  return Scan(
      Bitmap, true,
      [&](TCVLRowValues& Row) {
        // The key is put together from the row, since the index is not read here: each index
        // column names the source column whose position holds its value.
        for (int32_t i = 0; i < columns.GetCount(); ++i)
          key.GetItem(i)->Assign(*Row.GetItem(columns.GetIndexColumn(i)->GetSourceColumn()->GetPosition()));
        // The first row's key becomes both ends. Keys 7, 3 and 9 in turn give 7 to 7, then 3 to 7,
        // then 3 to 9.
        if (first || key.Compare(StartKeyValues, 0, false) < 0) StartKeyValues.Assign(key);
        if (first || key.Compare(EndKeyValues, 0, false) > 0) EndKeyValues.Assign(key);
        first = false;
        return true;
      },
      WantProgress);
}

}  // namespace cvl
