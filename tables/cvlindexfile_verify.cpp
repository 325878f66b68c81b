// The index file: verification and repair of the free list and the trees.
#include <algorithm>
#include <cmath>
#include <memory>

#include "config/cvlindexes.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlnumtext.h"
#include "tables/cvlindexfile.h"

namespace cvl {

// Carries the findings through one VerifyBuffers run. Used spans the free list and all trees, so a
// page claimed twice is noticed wherever the second claim occurs. Rows, Counted, TextIndex and
// Total are set anew by VerifyTree for each index. Message is filled where a problem is found and
// reported once by VerifyTree.
struct TCVLIndexManager::TVerifyState {
  std::vector<bool> Used;  // pages met, by number
  std::vector<bool> Rows;  // row numbers met in the current index
  TCVLIndexHeader Counted;
  std::u16string Message;  // the first problem of the tree
  bool TextIndex = false;
  // Separates a stop from damage, since the page checks return false for both.
  bool Stopped = false;  // the progress callback asked to stop
  // The divisor for progress, so it must not be 0.
  int64_t Total = 1;
};

namespace {

// The key values of an entry as text, "|" between them.
std::u16string KeyText(TCVLIndexKey& key) {
  std::u16string values;
  for (int32_t i = 0; i < key.GetCount(); ++i) {
    if (i > 0) values += u"|";
    const TCVLValue& value = *key.GetItem(i);
    values += value.GetNull() ? std::u16string(u"NULL") : value.GetAsString();
  }
  return values;
}

}  // namespace

void TCVLIndexManager::Report(std::u16string_view message, std::u16string_view indexName, bool& foundErrors,
                              bool repairErrors) {
  foundErrors = true;
  // Problems of the free list belong to no index and come with an empty name, which also leaves
  // out the object type.
  LogVerifyMessage(message, indexName.empty() ? u"" : u"index", indexName, repairErrors);
}

int64_t TCVLIndexManager::GetVerifiedKeyCount(int32_t indexNumber) const {
  // The list is sized by VerifyHeader, so before the first verification every number is out of
  // range and gives -1.
  if (indexNumber < 0 || static_cast<size_t>(indexNumber) >= FVerifiedKeys.size()) return -1;
  return FVerifiedKeys[static_cast<size_t>(indexNumber)];
}

// Every index is marked for rebuild when the file does not hold the pages
// the header counts (a root outside the file marks them all too, as a
// damaged tree): the row pass of the verify then neither looks their keys
// up nor searches them for a key constraint.
bool TCVLIndexManager::VerifyHeader(bool& foundErrors, bool repairErrors) {
  // Counts of an earlier run are discarded first. VerifyTree replaces the -1 for each tree that it
  // walks to the end.
  FVerifiedKeys.assign(static_cast<size_t>(std::max(GetIndexCount(), 0)), -1);
  const bool countsHold = TCVLTableFileManager::VerifyHeader(foundErrors, repairErrors);
  TCVLIndexes& indexes = FIndexOwner->GetTableIndexes();
  for (int32_t i = 0; i < GetIndexCount() && static_cast<size_t>(i) < FHeaders.size(); ++i) {
    TCVLIndexHeader& block = FHeaders[static_cast<size_t>(i)];
    if (!countsHold) indexes.GetIndex(i)->SetRequiresRebuild(true);
    // Root 0 is valid and means an empty index.
    if (block.RootNumber >= 0 && block.RootNumber <= GetLastNumber()) continue;
    Report(FormatString(u"Invalid root %s pointer (%s)", {GetBufferName(), IntToString(block.RootNumber)}),
           indexes.GetIndex(i)->GetName(), foundErrors, repairErrors);
    if (repairErrors) {
      block.RootNumber = 0;
      SetModified(true);
    }
  }
  // The result tells whether the page counts hold. A bad root does not change it and reaches the
  // caller through foundErrors.
  return countsHold;
}

bool TCVLIndexManager::VerifyFreeList(TVerifyState& state, bool& foundErrors, bool repairErrors) {
  const int32_t last = GetLastNumber();
  int32_t prior = 0;
  int32_t pages = 0;
  // The list ends at the first number outside 1 to last. With an empty file last is 0, the loop is
  // not entered, and the division by last below is never reached.
  for (int32_t number = GetFreeListHead(); number >= 1 && number <= last;) {
    // With 50 pages in the file, the fifth free page gives 10. The 64-bit product keeps large page
    // counts from overflowing.
    if (!GetTableManager()->CheckProgressInterval(static_cast<int32_t>(int64_t{++pages} * 100 / last))) {
      state.Stopped = true;
      return false;
    }
    // Marked before its next number is examined, so a page that points to itself is found as
    // recursive.
    state.Used[static_cast<size_t>(number)] = true;
    std::u16string problem;
    int32_t next = 0;
    bool unreadable = false;
    try {
      TCVLIndexPage* page = GetPage(number);
      next = page->GetNextNumber();
      PutPage(page);
    } catch (const ECVLException&) {
      // A page that cannot be read ends the list before it.
      unreadable = true;
      problem = FormatString(u"Error accessing %s (%s)", {GetBufferName(), IntToString(number)});
    }
    // One past the last page is accepted as an end of the list. With 10 pages, 11 passes and ends
    // the loop, while 12 or -1 is a problem.
    if (problem.empty() && (next < 0 || next > last + 1))
      problem = FormatString(u"Invalid next free %s pointer (%s)", {GetBufferName(), IntToString(next)});
    else if (problem.empty() && next >= 1 && next <= last && state.Used[static_cast<size_t>(next)])
      problem = FormatString(u"Recursive next %s pointer (%s)", {GetBufferName(), IntToString(next)});
    if (!problem.empty()) {
      Report(problem, {}, foundErrors, repairErrors);
      if (!repairErrors) return false;
      // The head itself cannot be read and no earlier page exists to cut at, so the whole list is
      // dropped.
      if (unreadable && prior == 0) {
        SetNextFreeNumber(0);
      } else {
        // The list is cut at the last page that can be read. In 3, 7, 9 with 9 unreadable, page 7
        // gets next 0; if 9 is readable but its next number is bad, 9 itself gets 0.
        TCVLIndexPage* page = GetPage(unreadable ? prior : number);
        page->SetNextNumber(0);
        page->SetModified(true);
        PutPage(page);
      }
      // Makes VerifyBuffers skip the tree checks and go straight to emptying the file.
      return true;
    }
    prior = number;
    number = next;
  }
  return false;
}

// Stops at the first problem, leaving its text in state.Message for VerifyTree to report. The
// counts are added before the pointers are checked, so they are meaningful only when the whole
// tree passes.
bool TCVLIndexManager::CheckEntries(TVerifyState& state, TCVLIndexPage& page, const TCVLIndexKey* parentKey,
                                    std::vector<int32_t>& children) {
  const std::u16string name = GetBufferName();
  const std::u16string at = IntToString(page.GetNumber());
  auto fail = [&](const char16_t* format, const std::u16string& value) {
    state.Message = FormatString(format, {name, at, value});
    return false;
  };
  const int32_t last = GetLastNumber();
  const int32_t next = page.GetNextNumber();
  if (next < 0 || next > last) return fail(u"Invalid next %s %s pointer (%s)", IntToString(next));
  // Pages are met depth first in entry order, so a next page must not have been met yet. A hit
  // means a loop, a link into the free list or a page of another tree.
  if (next != 0 && state.Used[static_cast<size_t>(next)]) {
    state.Message = FormatString(u"Recursive next %s pointer (%s)", {name, IntToString(next)});
    return false;
  }
  if (page.GetExternal() && (page.GetPriorNumber() < 0 || page.GetPriorNumber() > last))
    return fail(u"Invalid prior %s %s pointer (%s)", IntToString(page.GetPriorNumber()));
  // A page within a tree must have an entry, as an empty index is stored as root 0. The loop below
  // relies on this too.
  if (page.GetKeyCount() == 0) return fail(u"Invalid %s %s key count (%s)", IntToString(0));
  TCVLIndexKey key(GetCharacterSet(), page.GetOwnerIndex());
  key.SetIndexPage(&page);
  key.First();
  // A parent entry must equal the first key of the page it leads to: an entry "M" needs a child
  // that starts with "M". The root has no parent and passes null.
  if (parentKey != nullptr && key.Compare(*parentKey, 0, false) != 0)
    return fail(u"Invalid %s %s key value (%s)", KeyText(key));
  // A root that is neither internal nor external adds to none of the counts.
  if (page.GetPageType() == kIndexPageInternal) {
    ++state.Counted.InternalPages;
    state.Counted.InternalKeys += page.GetRowCount();
  } else if (page.GetExternal()) {
    ++state.Counted.ExternalPages;
    state.Counted.ExternalKeys += page.GetRowCount();
  }
  const int32_t lastRow = FIndexOwner->GetLastRowNumber();
  do {
    const int32_t pointer = key.GetNumber();
    const std::u16string value = IntToString(pointer);
    if (!page.GetExternal()) {
      if (pointer < 1 || pointer > last) return fail(u"Invalid %s %s key page pointer (%s)", value);
      // Catches a child met earlier in the free list or in any tree. Two entries of this page
      // naming the same child pass here, since neither is marked yet; VerifyPage tests again
      // before it descends.
      if (state.Used[static_cast<size_t>(pointer)])
        return fail(u"Invalid recursive %s %s key page pointer (%s)", value);
      children.push_back(pointer);
      // In a do-while loop this goes on to key.Next(), so the next entry is still fetched.
      continue;
    }
    if (pointer < 1 || pointer > lastRow) return fail(u"Invalid %s %s key row pointer (%s)", value);
    if (state.Rows.size() <= static_cast<size_t>(pointer))
      state.Rows.resize(static_cast<size_t>(pointer) + 1);
    // A row may occur once in the whole index, not just once per page. Text indexes are exempt, so
    // the same row may appear there under several keys.
    if (!state.TextIndex && state.Rows[static_cast<size_t>(pointer)])
      return fail(u"Duplicate %s %s key row pointer (%s)", value);
    state.Rows[static_cast<size_t>(pointer)] = true;
  } while (key.Next());
  return true;
}

// Checks one page, then descends into its children. The number must already lie within the file,
// because it indexes Used directly; VerifyTree checks this for the root and CheckEntries for the
// children.
bool TCVLIndexManager::VerifyPage(TVerifyState& state, int32_t number, int32_t depth,
                                  const TCVLIndexKey* parentKey) {
  const std::u16string name = GetBufferName();
  const std::u16string at = IntToString(number);
  if (depth > kMaxDepth) {
    state.Message = FormatString(u"Invalid recursive %s %s key page pointer (%s)", {name, at, at});
    return false;
  }
  // Marked before the entries are checked, so a page that names itself as a child is caught.
  state.Used[static_cast<size_t>(number)] = true;
  auto release = [this](TCVLIndexPage* page) { PutPage(page); };
  // The deleter returns the page to the cache instead of destroying it, on each return and also
  // when an exception passes through.
  std::unique_ptr<TCVLIndexPage, decltype(release)> page(nullptr, release);
  std::vector<int32_t> children;
  try {
    // The try block covers this page alone. Each child handles its own read errors in its own
    // call, so the message names the page that failed.
    page.reset(GetPage(number));
    if (!CheckEntries(state, *page, parentKey, children)) return false;
  } catch (const ECVLException&) {
    state.Message = FormatString(u"Error accessing %s (%s)", {name, at});
    return false;
  }
  // Each child is checked against its parent entry, which needs the page.
  TCVLIndexKey key(GetCharacterSet(), page->GetOwnerIndex());
  key.SetIndexPage(page.get());
  key.First();
  for (const int32_t child : children) {
    // Descending into an earlier child may have marked this one since the list was collected.
    if (state.Used[static_cast<size_t>(child)]) {
      state.Message =
          FormatString(u"Invalid recursive %s %s key page pointer (%s)", {name, at, IntToString(child)});
      return false;
    }
    // The key reads from this page, so the page stays held during the recursion. Unlike WalkPage,
    // this keeps every page on the path from the root in use.
    if (!VerifyPage(state, child, depth + 1, &key)) return false;
    const int64_t pages = state.Counted.InternalPages + state.Counted.ExternalPages;
    // The total comes from the header and may be too low, hence the cap: 5 pages met against a
    // stored 4 would give 125 and is passed as 100.
    if (!GetTableManager()->CheckProgressInterval(
            static_cast<int32_t>(std::min<int64_t>(pages * 100 / state.Total, 100)))) {
      state.Stopped = true;
      return false;
    }
    // Keeps the key on the entry of the next child. Both follow entry order, so this step must
    // come after the recursion that compares with the current entry.
    key.Next();
  }
  return true;
}

// False means a damaged tree or a stop. Wrong header counts alone still give true, because the
// tree is sound and correcting the block is enough.
bool TCVLIndexManager::VerifyTree(TVerifyState& state, bool& foundErrors, bool repairErrors) {
  const TCVLIndex& index = GetActiveIndex();
  const int32_t root = GetRootNumber();
  // Used is deliberately not reset here, so that pages shared with the free list or an earlier
  // index are found.
  state.Counted = {};
  // Row numbers start at 1 and index the list directly: 100 rows need 101 slots, with slot 0
  // unused.
  state.Rows.assign(static_cast<size_t>(std::max(FIndexOwner->GetLastRowNumber(), 0)) + 1, false);
  state.TextIndex = index.GetIndexType() == kIndexTypeText;
  state.Total = std::max<int64_t>(int64_t{GetInternalPages()} + GetExternalPages(), 1);
  if (root == 0) {
    FVerifiedKeys[static_cast<size_t>(FActiveIndexNumber)] = 0;
    return true;
  }
  // A root outside the file was reported with the header and left there.
  if (root < 0 || root > GetLastNumber()) return false;
  // The root is already taken by the free list or by the tree of an index checked before.
  if (state.Used[static_cast<size_t>(root)]) {
    Report(FormatString(u"Invalid recursive root %s pointer (%s)", {GetBufferName(), IntToString(root)}),
           index.GetName(), foundErrors, repairErrors);
    return false;
  }
  if (!VerifyPage(state, root, 0, nullptr)) {
    // A stop leaves no problem text and must not be logged as an error.
    if (!state.Stopped) Report(state.Message, index.GetName(), foundErrors, repairErrors);
    return false;
  }
  // Each line pairs a stored count with the counted one and names the header field to correct, so
  // a mismatch is reported with the old value and repaired by the same loop.
  const struct {
    const char16_t* Format;
    int32_t Stored;
    int32_t Counted;
    int32_t TCVLIndexHeader::*Field;
  } figures[] = {
      {u"Invalid internal %s count (%s)", GetInternalPages(), state.Counted.InternalPages,
       &TCVLIndexHeader::InternalPages},
      {u"Invalid internal %s key count (%s)", GetInternalKeys(), state.Counted.InternalKeys,
       &TCVLIndexHeader::InternalKeys},
      {u"Invalid external %s count (%s)", GetExternalPages(), state.Counted.ExternalPages,
       &TCVLIndexHeader::ExternalPages},
      {u"Invalid external %s key count (%s)", GetExternalKeys(), state.Counted.ExternalKeys,
       &TCVLIndexHeader::ExternalKeys},
  };
  for (const auto& figure : figures) {
    if (figure.Stored == figure.Counted) continue;
    Report(FormatString(figure.Format, {GetBufferName(), IntToString(figure.Stored)}), index.GetName(),
           foundErrors, repairErrors);
    if (repairErrors) SetField(figure.Field, figure.Counted);
  }
  // Set only after the complete walk, so a damaged or stopped tree keeps its -1.
  FVerifiedKeys[static_cast<size_t>(FActiveIndexNumber)] = state.Counted.ExternalKeys;
  return true;
}

bool TCVLIndexManager::VerifyBuffers(bool& foundErrors, bool repairErrors) {
  TCVLTableFileManager::VerifyBuffers(foundErrors, repairErrors);
  TVerifyState state;
  // The slots run from 0 to last + 1; 10 pages give 12.
  state.Used.assign(static_cast<size_t>(GetLastNumber()) + 2, false);
  // The free list comes first so that its pages are marked before the trees are walked. A tree
  // that leads to a free page is then reported.
  const bool listRepaired = VerifyFreeList(state, foundErrors, repairErrors);
  bool damaged = false;
  for (int32_t i = 0; i < GetIndexCount() && !listRepaired && !state.Stopped; ++i) {
    SetActiveIndexNumber(i);
    const TCVLIndex& index = GetActiveIndex();
    GetTableManager()->StatusMessage(
        FormatString(u"Verifying %s %s (structure-only)", {index.GetTypeName(), index.GetName()}));
    GetTableManager()->StartProgress();
    // Errors raised outside the guarded part of VerifyPage end up here. They mark the tree as
    // damaged, and the remaining indexes are still checked.
    try {
      if (!VerifyTree(state, foundErrors, repairErrors)) damaged = true;
    } catch (const ECVLException&) {
      Report(FormatString(u"Error accessing %s (%s)", {GetBufferName(), IntToString(GetRootNumber())}),
             index.GetName(), foundErrors, repairErrors);
      damaged = true;
    }
    GetTableManager()->EndProgress();
  }
  // A stop returns before anything is emptied or marked, even if damage was found earlier.
  if (state.Stopped) return false;
  if (listRepaired || damaged) {
    // All trees share this file and Empty() names no index, so every index is marked for rebuild,
    // not just the damaged one. The marks are set without repair as well, while the file is then
    // left as it is.
    if (repairErrors) Empty();
    for (int32_t i = 0; i < GetIndexCount(); ++i)
      FIndexOwner->GetTableIndexes().GetIndex(i)->SetRequiresRebuild(true);
  }
  return true;
}

}  // namespace cvl
