// The index navigator: descents, moves, searches and estimates.
#include "tables/cvlindexnav.h"

#include <algorithm>
#include <array>
#include <string>

#include "config/cvlindexes.h"
#include "foundation/cvlchars.h"
#include "foundation/cvlcollation.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlnumtext.h"
#include "tables/cvlindexfile.h"

namespace cvl {

namespace {

constexpr int32_t kForward = 1;
constexpr int32_t kBackward = 2;
constexpr int32_t kMaxSequencePasses = 1000;

}  // namespace

void AssignCaseEnd(TCVLContainedIndexKeyValues& End, const TCVLValues& Values, bool Last) {
  End.Assign(Values);
  for (int32_t i = 0; i < End.GetCount(); ++i) {
    TCVLValue& value = *End.GetItem(i);
    if (value.GetNull() || value.GetDataType() != kTypeChar) continue;
    const bool upper = Last == End.GetColumnDescending(i);
    if (value.GetCharacterSet() == kCharacterSetANSI) {
      // Compared byte by byte: the bytes are mapped as the comparison maps them.
      int32_t count = 0;
      const uint8_t* raw = value.GetRawAnsiString(count);
      std::string text(reinterpret_cast<const char*>(raw), static_cast<size_t>(std::max(count, 0)));
      const std::array<uint8_t, 256>& map = upper ? UpperAnsiCharMap : LowerAnsiCharMap;
      for (char& c : text) c = static_cast<char>(map[static_cast<uint8_t>(c)]);
      value.SetAsAnsiString(text);
    } else {
      const std::u16string text = value.GetAsString();
      value.SetAsString(upper ? UpperStringOrdinal(text) : LowerStringOrdinal(text));
    }
  }
}

int32_t NextCaseCandidate(std::u16string_view Text, std::u16string_view Value, int32_t Length,
                          std::u16string& Next) {
  const auto trimmed = [](std::u16string_view S) {
    while (!S.empty() && S.back() == u' ') S.remove_suffix(1);
    return S;
  };
  if (Length == 0) {
    Text = trimmed(Text);
    Value = trimmed(Value);
  } else if (static_cast<size_t>(Length) < Value.size()) {
    Value = Value.substr(0, static_cast<size_t>(Length));
  }
  // Each character of Value stands for the characters from its upper-case
  // form (the lowest) to its lower-case form (the highest).
  const auto low = [&](size_t I) { return UpperCharMap[Value[I]]; };
  const auto high = [&](size_t I) { return LowerCharMap[UpperCharMap[Value[I]]]; };
  const size_t n = Value.size();
  size_t j = 0;
  while (j < n && j < Text.size() && (Text[j] == low(j) || Text[j] == high(j))) ++j;
  // Text's first n characters qualify: a prefix searched, or the whole text.
  if (j == n && (Length != 0 || Text.size() == n)) return 0;
  const auto from = [&](size_t At, char16_t C) {
    Next.assign(Text.substr(0, At));
    Next += C;
    for (size_t i = At + 1; i < n; ++i) Next += low(i);
    return 1;
  };
  if (j < n) {
    if (j >= Text.size() || Text[j] < low(j)) return from(j, low(j));
    if (Text[j] < high(j)) return from(j, high(j));
  }
  // Beyond the characters at j (or longer than Value): the last character
  // before j that can still rise to its higher form does.
  for (size_t i = j; i-- > 0;)
    if (Text[i] == low(i) && low(i) != high(i)) return from(i, high(i));
  return -1;
}

TCVLIndexNavigator::TCVLIndexNavigator(TCVLIndexManager* IndexManager, int32_t IndexNumber)
    : FIndexManager(IndexManager), FIndexNumber(IndexNumber) {
  Activate();
  TCVLIndex& index = FIndexManager->GetActiveIndex();
  const int32_t characterSet = FIndexManager->GetCharacterSet();
  FPage = FIndexManager->CreateNewPage();
  FKey = std::make_unique<TCVLIndexKey>(characterSet, index);
  FKey->SetIndexPage(FPage.get());
  FLevels.push_back(std::make_unique<TCVLIndexLevel>(characterSet, index));
}

TCVLIndexNavigator::~TCVLIndexNavigator() = default;

// The buffers of changes and read-ahead are made at their first use: a
// navigator that only reads (most of a cursor's) never needs them.
TCVLIndexKey& TCVLIndexNavigator::ReadAheadKey() {
  if (!FReadAheadKey) {
    Activate();
    FReadAheadKey =
        std::make_unique<TCVLIndexKey>(FIndexManager->GetCharacterSet(), FIndexManager->GetActiveIndex());
  }
  return *FReadAheadKey;
}

TCVLIndexLevel& TCVLIndexNavigator::ChangeLevel(std::unique_ptr<TCVLIndexLevel>& Level) {
  if (!Level) {
    Activate();
    Level =
        std::make_unique<TCVLIndexLevel>(FIndexManager->GetCharacterSet(), FIndexManager->GetActiveIndex());
  }
  return *Level;
}

// The buffers of moves between leaves, searches and kept places are made
// at their first use too, for the navigator's own index (its key's): a
// cursor on a query's result, made at each execution, reads one leaf.
TCVLIndexKey& TCVLIndexNavigator::ScratchKey() {
  if (!FScratchKey)
    FScratchKey = std::make_unique<TCVLIndexKey>(FIndexManager->GetCharacterSet(), FKey->GetOwnerIndex());
  return *FScratchKey;
}

TCVLIndexLevel& TCVLIndexNavigator::NavigateLevel() {
  if (!FNavigateLevel)
    FNavigateLevel =
        std::make_unique<TCVLIndexLevel>(FIndexManager->GetCharacterSet(), FKey->GetOwnerIndex());
  return *FNavigateLevel;
}

TCVLContainedIndexKeyValues& TCVLIndexNavigator::OwnKeyValues(
    std::unique_ptr<TCVLContainedIndexKeyValues>& Values) {
  if (!Values)
    Values = std::make_unique<TCVLContainedIndexKeyValues>(FIndexManager->GetCharacterSet(),
                                                           FKey->GetOwnerIndex());
  return *Values;
}

TCVLContainedIndexKeyValues& TCVLIndexNavigator::HigherKeyValues() {
  if (!FHigherKeyValues) {
    Activate();
    FHigherKeyValues = std::make_unique<TCVLContainedIndexKeyValues>(FIndexManager->GetCharacterSet(),
                                                                     FIndexManager->GetActiveIndex());
  }
  return *FHigherKeyValues;
}

void TCVLIndexNavigator::Activate() {
  FIndexManager->SetActiveIndexNumber(FIndexNumber);
}

TCVLIndexLevel& TCVLIndexNavigator::AddLevels(int32_t Depth) {
  while (static_cast<int32_t>(FLevels.size()) <= Depth)
    FLevels.push_back(
        std::make_unique<TCVLIndexLevel>(FIndexManager->GetCharacterSet(), FIndexManager->GetActiveIndex()));
  return *FLevels[static_cast<size_t>(Depth)];
}

void TCVLIndexNavigator::ReleaseLevels() {
  // A change check may have emptied the cache: its pages are gone then.
  const bool cached = FIndexManager->GetBufferCount() > 0;
  // A level without a page has no page on its key either: both are set
  // together.
  auto release = [&](TCVLIndexLevel& level) {
    if (level.GetPage() == nullptr) return;
    if (cached) FIndexManager->PutPage(level.GetPage());
    level.SetPage(nullptr);
  };
  for (auto& level : FLevels) release(*level);
  for (TCVLIndexLevel* level : {FNavigateLevel.get(), FRootLevel.get(), FSplitLevel.get(), FMergeLevel.get()})
    if (level != nullptr) release(*level);
  FDepth = 0;
}

// ---- Descents --------------------------------------------------------------------------

int32_t TCVLIndexNavigator::FindOnPage(const TQuery& Query, TCVLIndexPage& Page, TCVLIndexKey& Key) {
  const bool leaf = Page.GetExternal();
  if (Query.Kind == TFind::First || Query.Kind == TFind::Last) {
    Key.SetIndexPage(&Page);
    if (Query.Kind == TFind::First)
      Key.First();
    else
      Key.Last();
    return 0;
  }
  const TCVLKeyValues& values = *Query.Values;
  switch (Query.Kind) {
    case TFind::First:
    case TFind::Last:
      break;
    case TFind::RangeStart:
      return Page.SearchRangeStartKey(values, Key);
    case TFind::RangeEnd:
      return Page.SearchRangeEndKey(values, Key);
    case TFind::Key:
      return Page.SearchKey(values, Key);
    case TFind::Insert:
      // The insert searches the leaf itself; until then the key stands on
      // its first entry.
      if (!leaf) return Page.SearchKey(values, Key);
      Key.First();
      return 1;
    case TFind::Exact:
      return Page.Search(values, Key, Query.CaseInsensitive);
    case TFind::Next:
      return Page.SearchNext(values, Key, Query.CaseInsensitive);
    case TFind::Partial:
      return leaf ? Page.SearchPartial(values, Key, Query.PartialLength, Query.CaseInsensitive,
                                       Query.Sequential)
                  : Page.SearchPartial(values, Key, 0, Query.CaseInsensitive, false);
    case TFind::NextPartial:
      return leaf ? Page.SearchNextPartial(values, Key, Query.PartialLength, Query.CaseInsensitive,
                                           Query.Sequential)
                  : Page.SearchNextPartial(values, Key, 0, Query.CaseInsensitive, false);
  }
  return 0;
}

bool TCVLIndexNavigator::Descend(const TQuery& Query, bool CheckChanges, int32_t& Result, bool& FoundChanges,
                                 const std::function<void(TCVLIndexPage&, TCVLIndexKey&)>& Visit) {
  FChainSteps = 0;
  FDescentValues = nullptr;
  int32_t number = FIndexManager->GetRootNumber();
  for (int32_t depth = 0;; ++depth) {
    // A tree deeper than this has a cycle in its page pointers.
    if (depth > TCVLIndexManager::kMaxDepth)
      FIndexManager->PageCorruptError(
          FormatString(u"Invalid recursive index page key page pointer (%s)", {IntToString(number)}));
    TCVLIndexLevel& level = Level(depth);
    TCVLIndexPage* page =
        CheckChanges ? FIndexManager->GetPage(number, FoundChanges) : FIndexManager->GetPage(number);
    if (page == nullptr) {
      ReleaseLevels();
      return false;
    }
    // Every search below puts the level's key on an entry of the page.
    level.SetSearchedPage(page);
    FDepth = depth;
    // Only the root is of a root type, and the changes of the tree go up
    // from a page to its parent until they reach it.
    const bool rootType =
        page->GetPageType() == kIndexPageRoot || page->GetPageType() == kIndexPageRootExternal;
    if (rootType != (depth == 0))
      FIndexManager->PageCorruptError(FormatString(u"Invalid index page %s type (%s)",
                                                   {IntToString(number), IntToString(page->GetPageType())}));
    if (page->GetKeyCount() == 0 && !(page->GetPageType() == kIndexPageRootExternal && depth == 0))
      FIndexManager->PageCorruptError(
          FormatString(u"Invalid index page %s key count (%s)", {IntToString(number), IntToString(0)}));
    if (page->GetKeyCount() == 0) {
      level.GetKey().First();
      Result = 1;
    } else {
      Result = FindOnPage(Query, *page, level.GetKey());
    }
    if (Visit) Visit(*page, level.GetKey());
    if (page->GetExternal()) return true;
    number = level.GetKey().GetNumber();
  }
}

// Each upper page's search for values above all its entries ends on its
// last entry (the bisection's last probe) and descends from its last row;
// the leaf is searched as Descend searches it. Values above the last leaf's
// last key are above every separator on the way (a separator is at most
// the keys below it), so the full descent would have taken the same path.
TCVLIndexNavigator::TPastEnd TCVLIndexNavigator::DescendPastEnd(const TQuery& Query, int32_t& Result,
                                                                bool& FoundChanges) {
  FChainSteps = 0;
  FDescentValues = nullptr;
  int32_t number = FIndexManager->GetRootNumber();
  for (int32_t depth = 0; depth <= TCVLIndexManager::kMaxDepth; ++depth) {
    TCVLIndexLevel& level = Level(depth);
    TCVLIndexPage* page = FIndexManager->GetPage(number, FoundChanges);
    if (page == nullptr) {
      ReleaseLevels();
      return TPastEnd::Changed;
    }
    level.SetSearchedPage(page);
    FDepth = depth;
    const bool rootType =
        page->GetPageType() == kIndexPageRoot || page->GetPageType() == kIndexPageRootExternal;
    if (rootType != (depth == 0) || page->GetKeyCount() == 0) break;
    TCVLIndexKey& key = level.GetKey();
    if (page->GetExternal()) {
      if (page->GetNextNumber() != 0) break;
      Result = FindOnPage(Query, *page, key);
      if (Result == -1) return TPastEnd::Reached;
      break;
    }
    key.Last();
    number = key.GetNumber();
  }
  ReleaseLevels();
  return TPastEnd::NotThere;
}

void TCVLIndexNavigator::RememberDescent(const TCVLKeyValues& Values) {
  FDescent.resize(static_cast<size_t>(FDepth) + 1);
  for (int32_t depth = 0; depth <= FDepth; ++depth) {
    const TCVLIndexLevel& level = Level(depth);
    FDescent[static_cast<size_t>(depth)] = {level.GetPage()->GetNumber(), level.GetKey().GetKeyIndex(),
                                            level.GetKey().GetRowIndex()};
  }
  FDescentValues = &Values;
  FDescentStamp = FIndexManager->GetChangeStamp();
}

void TCVLIndexNavigator::CopyLeaf() {
  TCVLIndexLevel& leaf = Level(FDepth);
  FPlaced = false;
  CopyPage(*leaf.GetPage());
  FKey->MoveToKey(leaf.GetKey());
  ReleaseLevels();
}

void TCVLIndexNavigator::CopyPage(const TCVLIndexPage& Page) {
  FPage->AssignInUse(Page);
  FCopiedNumber = Page.GetNumber();
  FCopiedStamp = FIndexManager->GetChangeStamp();
  FKey->SetIndexPage(FPage.get());
}

void TCVLIndexNavigator::PlaceLeaf() {
  TCVLIndexLevel& leaf = Level(FDepth);
  const TCVLIndexPage& page = *leaf.GetPage();
  if (page.GetKeyCount() == 0) {
    CopyLeaf();
    return;
  }
  const TCVLIndexKey& key = leaf.GetKey();
  FPlace = {page.GetNumber(), key.GetKeyIndex(), key.GetRowIndex()};
  FPlaceNumber = key.GetNumber();
  FPlaceStamp = FIndexManager->GetChangeStamp();
  OwnKeyValues(FPlaceEntry).Assign(key);
  FPlaced = true;
  ReleaseLevels();
}

bool TCVLIndexNavigator::Settle(bool& FoundChanges) {
  if (!FPlaced) return true;
  FPlaced = false;
  FPlaceOrder = 0;
  Activate();
  TLevelsGuard guard(*this);
  if (FPlaceStamp == FIndexManager->GetChangeStamp()) {
    TCVLIndexPage* page = FIndexManager->GetPage(FPlace.Number, FoundChanges);
    if (page == nullptr) {
      ClearActiveRow();
      return false;
    }
    NavigateLevel().SetPage(page);
    // The stamp says the page is as the search left it; the checks keep a
    // copy from ever standing on another page's entry.
    if (page->GetExternal() && FPlace.KeyIndex < page->GetKeyCount()) {
      // A copy of this leaf made since the last change is the leaf still.
      if (FoundChanges || FCopiedNumber != FPlace.Number || FCopiedStamp != FIndexManager->GetChangeStamp())
        CopyPage(*page);
      else
        FKey->SetIndexPage(FPage.get());
      FKey->MoveTo(FPlace.KeyIndex);
      if (FPlace.RowIndex < FKey->GetRowCount()) {
        FKey->MoveToRow(FPlace.RowIndex);
        if (FKey->GetNumber() == FPlaceNumber) return true;
      }
    }
    ReleaseLevels();
  }
  if (FIndexManager->GetRootNumber() == 0) {
    ClearEmpty();
    return true;
  }
  TQuery query;
  query.Kind = TFind::Key;
  query.Values = &OwnKeyValues(FPlaceEntry);
  int32_t result = 0;
  if (!Descend(query, true, result, FoundChanges)) {
    ClearActiveRow();
    return false;
  }
  CopyLeaf();
  if (FPage->GetKeyCount() == 0) return true;
  const TCVLContainedIndexKeyValues& place = OwnKeyValues(FPlaceEntry);
  int32_t order = FKey->Compare(place, 0, false);
  if (order == 0 && !FPage->GetUniqueKeys()) {
    const int32_t rowID = FKey->GetRowID();
    order = rowID == place.GetRowID() ? 0 : rowID > place.GetRowID() ? 1 : -1;
  }
  FPlaceOrder = order;
  return true;
}

void TCVLIndexNavigator::SettleForAccess() {
  bool changes = false;
  Settle(changes);
}

void TCVLIndexNavigator::ClearEmpty() {
  ClearActiveRow();
  SetBOF(true);
  SetEOF(true);
}

int32_t TCVLIndexNavigator::SearchNextHigherKey(const TQuery& Query, bool& FoundChanges) {
  TCVLIndexLevel& leaf = Level(FDepth);
  TCVLIndexKey& key = leaf.GetKey();
  if (!key.Next()) {
    TCVLIndexPage& page = *leaf.GetPage();
    if (page.GetNextNumber() != 0) {
      TCVLIndexPage* next = FIndexManager->GetPage(page.GetNextNumber(), FoundChanges);
      if (next == nullptr) {
        ReleaseLevels();
        return 1;
      }
      leaf.SetPage(next);
      TCVLScopeExit putPageOnExit([&] { FIndexManager->PutPage(&page); });
      CheckChain(page, *next, true);
    }
  }
  if (leaf.GetPage()->GetKeyCount() == 0) return 1;
  return key.Compare(*Query.Values, Query.PartialLength, Query.CaseInsensitive);
}

void TCVLIndexNavigator::CheckChain(const TCVLIndexPage& From, TCVLIndexPage& Neighbour, bool Forward) {
  // Keys ascend strictly (values, then row IDs) along the chain, so a chain
  // that comes round to an earlier page is found at once.
  const TCVLIndexPage& from = From;
  bool ordered = Neighbour.GetExternal() && Neighbour.GetKeyCount() > 0 && from.GetKeyCount() > 0 &&
                 Neighbour.GetNumber() != from.GetNumber();
  if (ordered) {
    ScratchKey().SetIndexPage(&Neighbour);
    if (Forward)
      ScratchKey().First();
    else
      ScratchKey().Last();
    TCVLIndexKey& edge = ReadAheadKey();
    edge.SetIndexPage(const_cast<TCVLIndexPage*>(&From));
    if (Forward)
      edge.Last();
    else
      edge.First();
    int32_t order = ScratchKey().Compare(edge, 0, false);
    if (order == 0 && !from.GetUniqueKeys()) order = ScratchKey().GetRowID() > edge.GetRowID() ? 1 : -1;
    ordered = Forward ? order > 0 : order < 0;
  }
  if (!ordered)
    FIndexManager->PageCorruptError(FormatString(
        u"Invalid %s index page %s pointer (%s)",
        {Forward ? u"next" : u"prior", IntToString(from.GetNumber()), IntToString(Neighbour.GetNumber())}));
}

// ---- TCVLNavigator -----------------------------------------------------------------------

int32_t TCVLIndexNavigator::GetRowCount() {
  Activate();
  return FIndexManager->GetExternalKeys();
}

void TCVLIndexNavigator::ClearActiveRow() {
  Activate();
  FPlaced = false;
  FPage->Initialize();
  FCopiedNumber = 0;
  FKey->SetIndexPage(FPage.get());
  FKey->First();
}

int32_t TCVLIndexNavigator::GetRowNumber() {
  if (FPlaced) return FPlaceNumber;
  return FPage->GetKeyCount() == 0 ? 0 : FKey->GetNumber();
}

bool TCVLIndexNavigator::Outside(const TCVLKeyValues& Key, bool Forward) {
  int32_t check = GetRangeInEffect() ? CheckRange(Key) : 0;
  if (check == 0 && GetRestrictedKey() != nullptr) check = CheckRestrictedKey(Key);
  return Forward ? check > 0 : check < 0;
}

bool TCVLIndexNavigator::RowValid(int32_t /*RowNumber*/, int32_t Direction, bool& FoundChanges) {
  if (!FPlaced && FPage->GetKeyCount() == 0) return true;
  // A kept place is checked by its entry's values, which are the key's.
  const TCVLKeyValues* key = FKey.get();
  if (FPlaced) key = &OwnKeyValues(FPlaceEntry);
  int32_t check = GetRangeInEffect() ? CheckRange(*key) : 0;
  if (check == 0 && GetRestrictedKey() != nullptr) check = CheckRestrictedKey(*key);
  if (check == 0) return KeyValid(*key);
  if ((Direction != kBackward && check > 0) || (Direction == kBackward && check < 0)) FoundChanges = true;
  return false;
}

int32_t TCVLIndexNavigator::GetReadAhead(int32_t /*StartingRowNumber*/, int32_t Direction,
                                         int32_t MaxReadAhead) {
  if (Direction == 0) return 1;
  bool changes = false;
  if (!Settle(changes) || FPage->GetKeyCount() == 0) return 1;
  TCVLIndexKey& readAhead = ReadAheadKey();
  readAhead.SetIndexPage(FPage.get());
  readAhead.MoveToKey(*FKey);
  return FPage->GetReadAhead(readAhead, Direction, MaxReadAhead);
}

bool TCVLIndexNavigator::GotoNumber(int32_t /*NewNumber*/, int32_t /*Direction*/, bool& FoundChanges) {
  FoundChanges = false;
  return false;
}

bool TCVLIndexNavigator::First(bool& FoundChanges) {
  FoundChanges = false;
  Activate();
  if (FIndexManager->GetRootNumber() == 0) {
    ClearEmpty();
    return false;
  }
  TLevelsGuard guard(*this);
  TQuery query;
  const bool ranged = GetRangeInEffect() && GetRangeStartKeyValues() != nullptr;
  if (ranged) {
    query.Kind = TFind::RangeStart;
    query.Values = GetRangeStartKeyValues();
  }
  int32_t result = 0;
  if (!Descend(query, true, result, FoundChanges)) return false;
  if (ranged && result == -1) {
    SearchNextHigherKey(query, FoundChanges);
    if (FoundChanges) return false;
  }
  CopyLeaf();
  if (FPage->GetKeyCount() == 0) {
    // A root leaf without entries holds no row; a step from it would start
    // here again.
    ClearEmpty();
    return false;
  }
  SetBOF(true);
  SetEOF(false);
  ValidatePosition(kForward, FoundChanges);
  return !FoundChanges && !GetEoF();
}

bool TCVLIndexNavigator::Last(bool& FoundChanges) {
  FoundChanges = false;
  Activate();
  if (FIndexManager->GetRootNumber() == 0) {
    ClearEmpty();
    return false;
  }
  TLevelsGuard guard(*this);
  TQuery query;
  query.Kind = TFind::Last;
  if (GetRangeInEffect() && GetRangeEndKeyValues() != nullptr) {
    query.Kind = TFind::RangeEnd;
    query.Values = GetRangeEndKeyValues();
  }
  int32_t result = 0;
  if (!Descend(query, true, result, FoundChanges)) return false;
  CopyLeaf();
  if (FPage->GetKeyCount() == 0) {
    ClearEmpty();
    return false;
  }
  SetEOF(true);
  SetBOF(false);
  ValidatePosition(kBackward, FoundChanges);
  return !FoundChanges && !GetBoF();
}

bool TCVLIndexNavigator::EndOfIndex(bool& FoundChanges) {
  FoundChanges = false;
  Activate();
  if (FIndexManager->GetRootNumber() != 0) return false;
  ClearEmpty();
  return true;
}

bool TCVLIndexNavigator::Next(bool& FoundChanges) {
  return Step(true, FoundChanges);
}

bool TCVLIndexNavigator::Prior(bool& FoundChanges) {
  return Step(false, FoundChanges);
}

bool TCVLIndexNavigator::Step(bool Forward, bool& FoundChanges) {
  if (EndOfIndex(FoundChanges)) return false;
  const bool placed = FPlaced;
  if (!Settle(FoundChanges)) return false;
  // Without a current leaf a step starts at the end it moves from.
  if (FPage->GetKeyCount() == 0) return Forward ? First(FoundChanges) : Last(FoundChanges);
  const int32_t direction = Forward ? kForward : kBackward;
  const int32_t back = Forward ? kBackward : kForward;
  auto setEnd = [&](bool value) { Forward ? SetEOF(value) : SetBOF(value); };
  auto atEnd = [&]() { return Forward ? GetEoF() : GetBoF(); };
  Forward ? SetBOF(false) : SetEOF(false);
  // The kept entry is gone and the search for it again stands on the entry
  // that follows it in this direction: that is the step's row.
  if (placed && (Forward ? FPlaceOrder > 0 : FPlaceOrder < 0)) {
    if (Outside(*FKey, Forward)) {
      setEnd(true);
      ValidatePosition(back, FoundChanges);
      return false;
    }
    setEnd(false);
    ValidatePosition(direction, FoundChanges);
    return !FoundChanges && !atEnd();
  }
  if (Forward ? FKey->Next() : FKey->Prior()) {
    if (Outside(*FKey, Forward)) {
      Forward ? FKey->Prior() : FKey->Next();
      setEnd(true);
      ValidatePosition(back, FoundChanges);
      return false;
    }
    setEnd(false);
    ValidatePosition(direction, FoundChanges);
    return !FoundChanges && !atEnd();
  }
  const int32_t neighbour = Forward ? FPage->GetNextNumber() : FPage->GetPriorNumber();
  if (neighbour == 0) {
    setEnd(true);
    return false;
  }
  TLevelsGuard guard(*this);
  TCVLIndexPage* page = FIndexManager->GetPage(neighbour, FoundChanges);
  if (page == nullptr) return false;
  NavigateLevel().SetPage(page);
  // Pages whose keys are out of order inside can still pass the check at
  // their edges: a walk in one direction meets every page at most once.
  if (FChainForward != Forward) FChainSteps = 0;
  FChainForward = Forward;
  if (++FChainSteps > FIndexManager->GetLastNumber())
    FIndexManager->PageCorruptError(FormatString(
        u"Invalid %s index page %s pointer (%s)",
        {Forward ? u"next" : u"prior", IntToString(FPage->GetNumber()), IntToString(neighbour)}));
  CheckChain(*FPage, *page, Forward);
  TCVLIndexKey& key = NavigateLevel().GetKey();
  if (!Forward) key.Last();
  if (Outside(key, Forward)) {
    setEnd(true);
    ReleaseLevels();
    ValidatePosition(back, FoundChanges);
    return false;
  }
  CopyPage(*page);
  FKey->MoveToKey(key);
  setEnd(false);
  ReleaseLevels();
  ValidatePosition(direction, FoundChanges);
  return !FoundChanges && !atEnd();
}

// ---- Searches ------------------------------------------------------------------------------

const TCVLKeyValues& TCVLIndexNavigator::AsKeyValues(TCVLValues& Values) {
  // The kind says what a cast would find: only key lists are made as lkKey.
  if (Values.GetKind() == TCVLValuesKind::lkKey) return static_cast<const TCVLKeyValues&>(Values);
  OwnKeyValues(FSearchValues).Assign(Values);
  return OwnKeyValues(FSearchValues);
}

TCVLIndexNavigator::TQuery TCVLIndexNavigator::SearchQuery(const TCVLKeyValues& Values, int32_t PartialLength,
                                                           bool CaseInsensitive, bool Next) {
  TQuery query;
  query.Values = &Values;
  query.PartialLength = PartialLength;
  query.CaseInsensitive = CaseInsensitive;
  TCVLIndex& index = FIndexManager->GetActiveIndex();
  const int32_t columns = IndexKeyValueCount(index);
  if (index.GetUniqueKeys() && Values.GetCount() >= columns && PartialLength == 0) {
    query.Kind = Next ? TFind::Next : TFind::Exact;
    return query;
  }
  query.Kind = Next ? TFind::NextPartial : TFind::Partial;
  if (PartialLength != 0 && Values.GetCount() > 0 && Values.GetCount() <= columns) {
    int32_t locale = Values.GetColumnCollation(Values.GetCount() - 1);
    ClearLocaleFlags(locale);
    query.Sequential = locale != 0;
  }
  return query;
}

int32_t TCVLIndexNavigator::Search(TCVLValues& SearchValues, int32_t PartialLength, bool CaseInsensitive,
                                   bool& FoundChanges) {
  if (CaseInsensitive) return SearchIgnoringCase(SearchValues, PartialLength, FoundChanges);
  if (EndOfIndex(FoundChanges)) return 1;
  const TCVLKeyValues& values = AsKeyValues(SearchValues);
  if (GetRangeInEffect()) {
    const int32_t check = CheckRange(values);
    if (check < 0) {
      First(FoundChanges);
      return -1;
    }
    if (check > 0) {
      Last(FoundChanges);
      return 1;
    }
  }
  TLevelsGuard guard(*this);
  const TQuery query = SearchQuery(values, PartialLength, CaseInsensitive, false);
  int32_t result = 0;
  if (!Descend(query, true, result, FoundChanges)) return 1;
  // The found row's buffer is asked for now: it arrives while the search
  // keeps its place and checks its position.
  if (FFoundRowFile != nullptr && result >= 0 && Level(FDepth).GetPage()->GetKeyCount() > 0)
    FFoundRowFile->Prefetch(Level(FDepth).GetKey().GetNumber(), false);
  if (result == -1) {
    SearchNextHigherKey(query, FoundChanges);
    if (FoundChanges) return 1;
  }
  // An exact search that ended on a leaf's key answered with that key's
  // comparison with the values (the search's own last one).
  const bool compared = query.Kind == TFind::Exact && result >= 0;
  PlaceLeaf();
  SetBOF(false);
  SetEOF(false);
  ValidatePosition(0, FoundChanges);
  // Still placed: no move since (every move settles first).
  if (FPlaced && compared) return result;
  if (FPlaced) return OwnKeyValues(FPlaceEntry).Compare(values, PartialLength, CaseInsensitive);
  if (FPage->GetKeyCount() == 0) return 1;
  return FKey->Compare(values, PartialLength, CaseInsensitive);
}

int32_t TCVLIndexNavigator::SearchIgnoringCase(TCVLValues& SearchValues, int32_t PartialLength,
                                               bool& FoundChanges) {
  if (EndOfIndex(FoundChanges)) return 1;
  const TCVLKeyValues& values = AsKeyValues(SearchValues);
  TCVLContainedIndexKeyValues& first = OwnKeyValues(FCaseFirst);
  TCVLContainedIndexKeyValues& last = OwnKeyValues(FCaseLast);
  AssignCaseEnd(first, values, false);
  AssignCaseEnd(last, values, true);
  Search(first, PartialLength, false, FoundChanges);
  if (FoundChanges) return 1;
  // From the first end on, until a key lies beyond the last: the keys in
  // between that differ from the values in more than case are passed over.
  bool on = GetRowNumber() != 0 && !GetEoF() && GetKey().Compare(first, PartialLength, false) >= 0;
  while (on && GetKey().Compare(last, PartialLength, false) <= 0) {
    if (GetKey().Compare(values, PartialLength, true) == 0) return 0;
    on = StepIgnoringCase(values, first, PartialLength, FoundChanges);
    if (FoundChanges) return 1;
  }
  // None: where the search of the first end stood.
  const int32_t result = Search(first, PartialLength, false, FoundChanges);
  if (FoundChanges) return 1;
  return result != 0 ? result : 1;
}

bool TCVLIndexNavigator::StepIgnoringCase(const TCVLKeyValues& Values, const TCVLKeyValues& First,
                                          int32_t PartialLength, bool& FoundChanges) {
  FoundChanges = false;
  TCVLKeyValues& key = GetKey();
  const TCVLValue& member = *key.GetItem(0);
  const TCVLValue& value = *Values.GetItem(0);
  // Texts of 8-bit characters compare byte by byte; a descending column
  // runs the other way: both are stepped through.
  if (member.GetNull() || value.GetNull() || member.GetDataType() != kTypeChar ||
      member.GetCharacterSet() == kCharacterSetANSI || key.GetColumnDescending(0))
    return Next(FoundChanges);
  std::u16string next;
  const int32_t length = Values.GetCount() == 1 ? PartialLength : 0;
  switch (NextCaseCandidate(member.GetAsString(), value.GetAsString(), length, next)) {
    case 0:
      return Next(FoundChanges);
    case -1:
      return false;
    default:
      break;
  }
  TCVLContainedIndexKeyValues& jump = OwnKeyValues(FCaseJump);
  jump.Assign(First);
  jump.GetItem(0)->SetAsString(next);
  const int32_t found = Search(jump, PartialLength, false, FoundChanges);
  return !FoundChanges && found != -1 && GetRowNumber() != 0;
}

bool TCVLIndexNavigator::HasKey(TCVLValues& SearchValues, bool& FoundChanges) {
  FoundChanges = false;
  FDescentValues = nullptr;
  Activate();
  // Search's early answers: no tree, no rows counted, values outside the range.
  if (FIndexManager->GetRootNumber() == 0 || FIndexManager->GetExternalKeys() <= 0) return false;
  const TCVLKeyValues& values = AsKeyValues(SearchValues);
  if (GetRangeInEffect() && CheckRange(values) != 0) return false;
  TLevelsGuard guard(*this);
  const TQuery query = SearchQuery(values, 0, false, false);
  int32_t result = 0;
  TPastEnd pastEnd = TPastEnd::NotThere;
  if (FPastEnd && query.Kind == TFind::Exact) pastEnd = DescendPastEnd(query, result, FoundChanges);
  FPastEnd = false;
  if (pastEnd == TPastEnd::Changed) return false;
  if (pastEnd == TPastEnd::NotThere && !Descend(query, true, result, FoundChanges)) return false;
  TCVLIndexLevel& leaf = Level(FDepth);
  FPastEnd = query.Kind == TFind::Exact && result == -1 && leaf.GetPage()->GetNextNumber() == 0;
  // On the upper pages of a unique index the search stands where Insert's
  // would, equal entry or not (a unique key has one row, so its row number
  // places nothing). On the leaf it stands on the first entry above the
  // values (1) or on the last one, below them (-1): the insert's place is
  // there or after it.
  if (query.Kind == TFind::Exact && result != 0) {
    RememberDescent(values);
    if (result == -1) ++FDescent.back().KeyIndex;
  }
  // The leaf's result is the comparison of the entry the search stands on;
  // -1 means every entry of the leaf lies below the values, so only the
  // next leaf's first entry can be equal.
  if (result == -1) {
    if (leaf.GetPage()->GetNextNumber() == 0) return false;
    result = SearchNextHigherKey(query, FoundChanges);
    if (FoundChanges) return false;
  }
  return result == 0 && leaf.GetPage()->GetKeyCount() > 0 && !Outside(leaf.GetKey(), true) &&
         !Outside(leaf.GetKey(), false);
}

int32_t TCVLIndexNavigator::GotoKey(const TCVLKeyValues& Values, bool& FoundChanges) {
  if (EndOfIndex(FoundChanges)) return 1;
  if (GetRangeInEffect()) {
    const int32_t check = CheckRange(Values);
    if (check < 0) {
      First(FoundChanges);
      return -1;
    }
    if (check > 0) {
      Last(FoundChanges);
      return 1;
    }
  }
  TLevelsGuard guard(*this);
  TQuery query;
  query.Kind = TFind::Key;
  query.Values = &Values;
  int32_t result = 0;
  if (!Descend(query, true, result, FoundChanges)) return 1;
  CopyLeaf();
  SetBOF(false);
  SetEOF(false);
  ValidatePosition(0, FoundChanges);
  if (FPage->GetKeyCount() == 0) return 1;
  return FKey->Compare(Values, 0, false);
}

void TCVLIndexNavigator::GotoSequenceNumber(int32_t NewSequenceNumber, bool& FoundChanges) {
  if (EndOfIndex(FoundChanges)) return;
  for (int32_t pass = 0; pass < kMaxSequencePasses; ++pass) {
    const int32_t count = FIndexManager->GetExternalKeys();
    if (count < NewSequenceNumber) {
      Last(FoundChanges);
    } else if (count / 2 < NewSequenceNumber) {
      Last(FoundChanges);
      for (int32_t i = count - NewSequenceNumber; i > 0 && !GetBoF() && !FoundChanges; --i)
        Prior(FoundChanges);
    } else {
      First(FoundChanges);
      for (int32_t i = NewSequenceNumber - 1; i > 0 && !GetEoF() && !FoundChanges; --i) Next(FoundChanges);
    }
    if (!FoundChanges) return;
  }
}

void TCVLIndexNavigator::SetFlags(bool CheckBeginning, bool CheckEnd, bool& FoundChanges) {
  FoundChanges = false;
  Activate();
  if (!Settle(FoundChanges)) return;
  if (FIndexManager->GetRootNumber() == 0 || FPage->GetKeyCount() == 0 || Outside(*FKey, true) ||
      Outside(*FKey, false)) {
    SetBOF(true);
    SetEOF(true);
    return;
  }
  if (CheckBeginning && !GetBoF()) {
    const bool eof = GetEoF();
    Prior(FoundChanges);
    if (!GetBoF() && !FoundChanges) Next(FoundChanges);
    SetEOF(eof);
  } else if (!CheckBeginning) {
    SetBOF(false);
  }
  if (GetBoF() || FoundChanges) return;
  if (CheckEnd && !GetEoF()) {
    const bool bof = GetBoF();
    Next(FoundChanges);
    if (!GetEoF() && !FoundChanges) Prior(FoundChanges);
    SetBOF(bof);
  } else if (!CheckEnd) {
    SetEOF(false);
  }
}

// ---- Estimates ------------------------------------------------------------------------------

int32_t TCVLIndexNavigator::Estimate(TCVLValues& Values, int32_t PartialLength, bool CaseInsensitive,
                                     bool Next, bool& FoundChanges) {
  if (EndOfIndex(FoundChanges)) return 0;
  const TCVLKeyValues& values = AsKeyValues(Values);
  if (CaseInsensitive) {
    // The rows before the first case end, or through the last: the keys
    // equal to the values ignoring case lie between them.
    TCVLContainedIndexKeyValues& end = OwnKeyValues(Next ? FCaseLast : FCaseFirst);
    AssignCaseEnd(end, values, Next);
    return Estimate(end, PartialLength, false, Next, FoundChanges);
  }
  TLevelsGuard guard(*this);
  const TQuery query = SearchQuery(values, PartialLength, CaseInsensitive, Next);
  int64_t estimate = 0;
  const int64_t internalAverage = FIndexManager->GetAverageInternalKeys();
  const int64_t externalAverage = FIndexManager->GetAverageExternalKeys();
  int32_t result = 0;
  auto visit = [&](TCVLIndexPage& page, TCVLIndexKey& key) {
    estimate += estimate * (page.GetExternal() ? externalAverage : internalAverage);
    if (page.GetKeyCount() > 0) estimate += page.GetRowCountForKey(key);
    // Averages read from a damaged header must not overflow the next level.
    estimate = std::clamp<int64_t>(estimate, 0, INT32_MAX);
  };
  if (!Descend(query, true, result, FoundChanges, visit)) return static_cast<int32_t>(estimate);
  if (result == -1) {
    TCVLIndexLevel& leaf = Level(FDepth);
    TCVLIndexKey& key = leaf.GetKey();
    estimate += key.GetRowCount() - 1 - key.GetRowIndex();
    TCVLIndexPage& page = *leaf.GetPage();
    if (key.GetKeyIndex() < page.GetKeyCount() - 1 || page.GetNextNumber() != 0) ++estimate;
  }
  return static_cast<int32_t>(std::min<int64_t>(estimate, INT32_MAX));
}

int32_t TCVLIndexNavigator::GetRowCountEstimate(TCVLValues& Values, int32_t PartialLength,
                                                bool CaseInsensitive, bool& FoundChanges) {
  return Estimate(Values, PartialLength, CaseInsensitive, false, FoundChanges);
}

int32_t TCVLIndexNavigator::GetNextRowCountEstimate(TCVLValues& Values, int32_t PartialLength,
                                                    bool CaseInsensitive, bool& FoundChanges) {
  return Estimate(Values, PartialLength, CaseInsensitive, true, FoundChanges);
}

}  // namespace cvl
