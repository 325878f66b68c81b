// The index navigator: inserting and deleting keys and keeping the tree.
#include "config/cvlindexes.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlnumtext.h"
#include "tables/cvlindexfile.h"
#include "tables/cvlindexnav.h"

namespace cvl {

namespace {

// Changes an index's B+tree one entry at a time: a descent finds the leaf, the leaf is edited, and
// a walk back up repairs the levels above. A parent entry carries the first values and the page
// number of its child, so a new first entry must be copied upwards, while splits and emptied pages
// add or remove parent entries. The walk relies on the level keys still standing on the entries
// the descent passed, which is why the order of steps matters.
bool AtFirstEntry(const TCVLIndexKey& Key) {
  return Key.GetKeyIndex() == 0 && Key.GetRowIndex() == 0;
}

}  // namespace

// ---- Insert ---------------------------------------------------------------------------------

void TCVLIndexNavigator::Insert(const TCVLKeyValues& NewValues, int32_t NewNumber) {
  Activate();
  TLevelsGuard guard(*this);
  if (FIndexManager->GetRootNumber() == 0) {
    TCVLIndexPage* root = FIndexManager->GetNextFreePage(kIndexPageRootExternal);
    ChangeLevel(FRootLevel).SetPage(root);
    FIndexManager->SetRootNumber(root->GetNumber());
    root->InsertKey(NewValues, NewNumber, ChangeLevel(FRootLevel).GetKey());
    return;
  }
  TQuery query;
  query.Kind = TFind::Insert;
  query.Values = &NewValues;
  int32_t result = 0;
  bool foundChanges = false;
  Descend(query, false, result, foundChanges);
  TCVLIndexLevel& leaf = Level(FDepth);
  leaf.GetPage()->InsertKey(NewValues, NewNumber, leaf.GetKey());
  // InsertKey leaves the key on the new entry; at key 0, row 0 it is the page's new lowest, and
  // the parent entry is out of date.
  UpdateUpperIndexPages(FDepth, AtFirstEntry(leaf.GetKey()));
}

// Reuses the path of a remembered descent and falls back to Insert when it no longer applies. The
// address of NewValues is compared, not the contents, so the values must not change between that
// search and this call.
void TCVLIndexNavigator::InsertChecked(const TCVLKeyValues& NewValues, int32_t NewNumber) {
  const bool retrace = FDescentValues == &NewValues && FDescentStamp == FIndexManager->GetChangeStamp();
  // Forgotten at once, so one descent serves one insert at most.
  FDescentValues = nullptr;
  Activate();
  if (!retrace || FDescent.empty() || FDescent.front().Number != FIndexManager->GetRootNumber()) {
    Insert(NewValues, NewNumber);
    return;
  }
  TLevelsGuard guard(*this);
  FChainSteps = 0;
  const auto leafDepth = static_cast<int32_t>(FDescent.size()) - 1;
  auto take = [&](int32_t depth) {
    const TLevelPosition& at = FDescent[static_cast<size_t>(depth)];
    TCVLIndexLevel& level = Level(depth);
    level.SetSearchedPage(FIndexManager->GetPage(at.Number));
    TCVLIndexKey& key = level.GetKey();
    key.MoveTo(at.KeyIndex);
    if (at.RowIndex != 0) key.MoveToRow(at.RowIndex);
  };
  // The leaf alone: the pages above it are wanted only when it splits or
  // its first entry changes, which few inserts do. Taken after the leaf's
  // change, they are as the descent left them: the leaf's use keeps it
  // cached, and nothing else changed in between.
  take(leafDepth);
  FDepth = leafDepth;
  TCVLIndexLevel& leaf = Level(leafDepth);
  leaf.GetPage()->InsertUniqueKeyAt(NewValues, NewNumber, leaf.GetKey());
  const bool firstChanged = AtFirstEntry(leaf.GetKey());
  if (leafDepth > 0 && (firstChanged || leaf.GetPage()->GetOverflowed()))
    for (int32_t depth = 0; depth < leafDepth; ++depth) take(depth);
  UpdateUpperIndexPages(leafDepth, firstChanged);
}

void TCVLIndexNavigator::Update(const TCVLKeyValues& /*ExistingValues*/, int32_t /*ExistingNumber*/) {
  Activate();
}

void TCVLIndexNavigator::InsertParentEntry(int32_t ParentDepth, TCVLIndexPage& Page) {
  ScratchKey().SetIndexPage(&Page);
  ScratchKey().First();
  HigherKeyValues().Assign(ScratchKey());
  TCVLIndexLevel& parent = Level(ParentDepth);
  parent.GetPage()->InsertKey(HigherKeyValues(), Page.GetNumber(), parent.GetKey());
}

// The parent's key must stand on Page's entry. Deleting and inserting anew keeps the parent in
// order: when a leaf starting at 20 receives 10, entry 20 goes and 10 comes, with the same page
// number.
void TCVLIndexNavigator::ReplaceParentEntry(int32_t ParentDepth, TCVLIndexPage& Page) {
  TCVLIndexLevel& parent = Level(ParentDepth);
  parent.GetPage()->DeleteKey(parent.GetKey());
  InsertParentEntry(ParentDepth, Page);
}

// Splitting a root puts a new root above both halves and sets Done. Otherwise the parent gains an
// entry and may overflow itself, which UpdateUpperIndexPages finds on its next round.
void TCVLIndexNavigator::SplitPage(int32_t Depth, bool& FirstChanged, bool& Done) {
  TCVLIndexPage& page = *Level(Depth).GetPage();
  const bool external = page.GetExternal();
  TCVLIndexPage* added = FIndexManager->GetNextFreePage(external ? kIndexPageExternal : kIndexPageInternal);
  if (ChangeLevel(FSplitLevel).GetPage() != nullptr)
    FIndexManager->PutPage(ChangeLevel(FSplitLevel).GetPage());
  ChangeLevel(FSplitLevel).SetPage(added);
  if (external) {
    // Only leaves are chained. If 7 was followed by 9 and the new page is 12, the chain becomes 7,
    // 12, 9 in both directions.
    added->SetPriorNumber(page.GetNumber());
    added->SetNextNumber(page.GetNextNumber());
    page.SetNextNumber(added->GetNumber());
    if (added->GetNextNumber() != 0) {
      TCVLIndexPage* after = FIndexManager->GetPage(added->GetNextNumber());
      after->SetPriorNumber(added->GetNumber());
      FIndexManager->PutPage(after);
    }
  }
  page.Split(*added);
  const int32_t type = page.GetPageType();
  if (type == kIndexPageRoot || type == kIndexPageRootExternal) {
    if (type == kIndexPageRoot) {
      page.SetPageType(kIndexPageInternal);
      added->SetPageType(kIndexPageInternal);
      FIndexManager->IncInternalPages();
      // The former root's entries enter the internal key counter as it becomes two internal pages;
      // CollapseRoot subtracts them in the reverse case.
      FIndexManager->SetInternalKeys(TCVLIndexManager::AddCount(
          FIndexManager->GetInternalKeys(), int64_t{page.GetRowCount()} + added->GetRowCount()));
    } else {
      page.SetPageType(kIndexPageExternal);
      added->SetPageType(kIndexPageExternal);
    }
    TCVLIndexPage* root = FIndexManager->GetNextFreePage(kIndexPageRoot);
    ChangeLevel(FRootLevel).SetPage(root);
    FIndexManager->SetRootNumber(root->GetNumber());
    ScratchKey().SetIndexPage(&page);
    ScratchKey().First();
    HigherKeyValues().Assign(ScratchKey());
    root->InsertKey(HigherKeyValues(), page.GetNumber(), ChangeLevel(FRootLevel).GetKey());
    ScratchKey().SetIndexPage(added);
    ScratchKey().First();
    HigherKeyValues().Assign(ScratchKey());
    root->InsertKey(HigherKeyValues(), added->GetNumber(), ChangeLevel(FRootLevel).GetKey());
    Done = true;
    return;
  }
  if (FirstChanged) {
    // Must precede the new page's entry, while the parent's key still stands on the split page's
    // entry. FirstChanged is read here because the next insert moves that key.
    ReplaceParentEntry(Depth - 1, page);
    FirstChanged = AtFirstEntry(Level(Depth - 1).GetKey());
  } else {
    FirstChanged = false;
  }
  InsertParentEntry(Depth - 1, *added);
}

// Climbs until a page neither splits nor has a new first entry, as nothing above it is affected
// then.
void TCVLIndexNavigator::UpdateUpperIndexPages(int32_t Depth, bool FirstChanged) {
  for (bool done = false; !done && Depth >= 0; --Depth) {
    TCVLIndexPage& page = *Level(Depth).GetPage();
    if (page.GetOverflowed()) {
      SplitPage(Depth, FirstChanged, done);
      continue;
    }
    const int32_t type = page.GetPageType();
    if (type == kIndexPageRoot || type == kIndexPageRootExternal || !FirstChanged || page.GetKeyCount() == 0)
      return;
    ReplaceParentEntry(Depth - 1, page);
    FirstChanged = AtFirstEntry(Level(Depth - 1).GetKey());
  }
}

// ---- Delete ---------------------------------------------------------------------------------

void TCVLIndexNavigator::Delete(const TCVLKeyValues& ExistingValues, int32_t /*ExistingNumber*/) {
  Activate();
  TLevelsGuard guard(*this);
  TCVLIndex& index = FIndexManager->GetActiveIndex();
  int32_t result = 1;
  bool foundChanges = false;
  if (FIndexManager->GetRootNumber() != 0) {
    TQuery query;
    query.Kind = TFind::Key;
    query.Values = &ExistingValues;
    Descend(query, false, result, foundChanges);
  }
  if (result != 0) {
    // A text index drops duplicates on insert, so a missing entry is no damage there.
    if (index.GetIndexType() == kIndexTypeText) return;
    FIndexManager->PageCorruptError(
        FormatString(u"The index %s is missing a required key", {index.GetName()}));
  }
  TCVLIndexLevel& leaf = Level(FDepth);
  leaf.GetPage()->DeleteKey(leaf.GetKey());
  int32_t depth = FDepth;
  bool firstChanged = AtFirstEntry(leaf.GetKey());
  bool done = false;
  // After each true the page is gone and depth names its parent, which lost an entry and may now
  // be too small itself.
  while (!done && Level(depth).GetPage()->GetUnderflowed())
    if (!Underflow(depth, firstChanged, done)) break;
  if (!done) UpdateUpperIndexPages(depth, firstChanged);
}

void TCVLIndexNavigator::Unchain(TCVLIndexPage& Page) {
  if (Page.GetPriorNumber() != 0) {
    TCVLIndexPage* prior = FIndexManager->GetPage(Page.GetPriorNumber());
    prior->SetNextNumber(Page.GetNextNumber());
    FIndexManager->PutPage(prior);
  }
  if (Page.GetNextNumber() != 0) {
    TCVLIndexPage* next = FIndexManager->GetPage(Page.GetNextNumber());
    next->SetPriorNumber(Page.GetPriorNumber());
    FIndexManager->PutPage(next);
  }
}

// A root with one entry only leads to its child, so the child becomes the root and the tree loses
// a level.
void TCVLIndexNavigator::CollapseRoot(TCVLIndexPage& Root) {
  ScratchKey().SetIndexPage(&Root);
  ScratchKey().First();
  TCVLIndexPage* child = FIndexManager->GetPage(ScratchKey().GetNumber());
  ChangeLevel(FRootLevel).SetPage(child);
  if (child->GetPageType() == kIndexPageInternal) {
    child->SetPageType(kIndexPageRoot);
    FIndexManager->DecInternalPages();
    FIndexManager->SetInternalKeys(
        TCVLIndexManager::AddCount(FIndexManager->GetInternalKeys(), -int64_t{child->GetRowCount()}));
  } else {
    child->SetPageType(kIndexPageRootExternal);
  }
  child->SetNextNumber(0);
  child->SetPriorNumber(0);
  FIndexManager->SetRootNumber(child->GetNumber());
  FIndexManager->SetNextFreePage(&Root);
}

bool TCVLIndexNavigator::DeleteParentEntry(int32_t Depth) {
  TCVLIndexLevel& parent = Level(Depth - 1);
  parent.GetPage()->DeleteKey(parent.GetKey());
  return AtFirstEntry(parent.GetKey());
}

// True: the page was freed and Depth now names its parent. False with Done: the root was reached.
// False without Done: the page stays, underfull.
bool TCVLIndexNavigator::Underflow(int32_t& Depth, bool& FirstChanged, bool& Done) {
  TCVLIndexPage& page = *Level(Depth).GetPage();
  const int32_t type = page.GetPageType();
  if (type == kIndexPageRootExternal || type == kIndexPageRoot) {
    if (page.GetRowCount() == 0) {
      FIndexManager->SetNextFreePage(&page);
      FIndexManager->SetRootNumber(0);
    } else if (type == kIndexPageRoot && page.GetRowCount() == 1) {
      CollapseRoot(page);
    }
    Done = true;
    return false;
  }
  if (page.GetRowCount() == 0) {
    if (page.GetExternal()) Unchain(page);
    FIndexManager->SetNextFreePage(&page);
    FirstChanged = DeleteParentEntry(Depth);
    --Depth;
    return true;
  }
  // Leaves merge to the left only. The left page keeps its first entry, so its parent entry stays
  // right even under another parent, and only this page's parent entry must go.
  if (page.GetPriorNumber() == 0 || !page.GetExternal()) return false;
  TCVLIndexPage* left = FIndexManager->GetPage(page.GetPriorNumber());
  ChangeLevel(FMergeLevel).SetPage(left);
  // CanMerge counts both headers. With 4096-byte pages and 12-byte unique keys, 200 keys take 2411
  // bytes and 100 take 1211; the sum, 3622, fits.
  if (!left->GetExternal() || !left->CanMerge(page)) {
    FIndexManager->PutPage(left);
    ChangeLevel(FMergeLevel).SetPage(nullptr);
    return false;
  }
  TCVLIndexKey& leftKey = ChangeLevel(FMergeLevel).GetKey();
  leftKey.Last();
  ScratchKey().SetIndexPage(&page);
  ScratchKey().First();
  int32_t adjust = 0;
  // A key's rows can run over two leaves. If left ends with 3 rows of a key and this page starts
  // with 2 more, the left count becomes 5 and Merge is told that the key continues.
  if (!page.GetUniqueKeys() && leftKey.Compare(ScratchKey(), 0, false) == 0) {
    leftKey.IncRowCount(ScratchKey().GetRowCount());
    adjust = 1;
  }
  page.Merge(*left, adjust);
  left->SetNextNumber(page.GetNextNumber());
  if (page.GetNextNumber() != 0) {
    TCVLIndexPage* next = FIndexManager->GetPage(page.GetNextNumber());
    next->SetPriorNumber(left->GetNumber());
    FIndexManager->PutPage(next);
  }
  FIndexManager->PutPage(left);
  ChangeLevel(FMergeLevel).SetPage(nullptr);
  // Freed last, because the free list's link takes the place of the next number read above.
  FIndexManager->SetNextFreePage(&page);
  FirstChanged = DeleteParentEntry(Depth);
  --Depth;
  return true;
}

// ---- Verify ---------------------------------------------------------------------------------

bool TCVLIndexNavigator::Verify(const TCVLKeyValues& ExistingValues, int32_t ExistingNumber) {
  Activate();
  if (FIndexManager->GetRootNumber() == 0) return false;
  TLevelsGuard guard(*this);
  TQuery query;
  query.Kind = TFind::Key;
  query.Values = &ExistingValues;
  int32_t result = 1;
  bool foundChanges = false;
  Descend(query, false, result, foundChanges);
  return result == 0 && Level(FDepth).GetKey().GetNumber() == ExistingNumber;
}

}  // namespace cvl
