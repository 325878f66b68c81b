// The index file: walking, freeing, measuring and dumping one index's tree.
#include <cmath>

#include "config/cvlindexes.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlnumtext.h"
#include "tables/cvlindexfile.h"

namespace cvl {

namespace {

// Hands a page back on every path.
class TPageHold {
 public:
  // The hold takes over a use count that GetPage has already raised, so a page must be passed to
  // one hold and not also be put back by hand. Copying is deleted because two holds would return
  // the same page twice.
  TPageHold(TCVLIndexManager& manager, TCVLIndexPage* page) : FManager(manager), FPage(page) {}
  ~TPageHold() { FManager.PutPage(FPage); }
  TPageHold(const TPageHold&) = delete;
  TPageHold& operator=(const TPageHold&) = delete;
  TCVLIndexPage& operator*() const noexcept { return *FPage; }
  TCVLIndexPage* operator->() const noexcept { return FPage; }

 private:
  TCVLIndexManager& FManager;
  TCVLIndexPage* FPage;
};

// The child page numbers of a root or internal page, in entry order.
std::vector<int32_t> Children(TCVLIndexManager& manager, TCVLIndexPage& page) {
  std::vector<int32_t> children;
  // Entries of an external page point to rows, so they must not be followed as pages. The key
  // count test also protects the loop below, which reads an entry before it asks for the next.
  if (page.GetExternal() || page.GetKeyCount() == 0) return children;
  TCVLIndexKey key(manager.GetCharacterSet(), page.GetOwnerIndex());
  key.SetIndexPage(&page);
  key.First();
  do children.push_back(key.GetNumber());
  while (key.Next());
  return children;
}

}  // namespace

// ---- Walks ---------------------------------------------------------------------------------

bool TCVLIndexManager::WalkTree(const std::function<bool(TCVLIndexPage&, int32_t)>& visit) {
  // Root 0 is an empty tree: visit is not called and the walk counts as complete.
  if (GetRootNumber() == 0) return true;
  int64_t visited = 0;
  return WalkPage(GetRootNumber(), 0, visited, visit);
}

// The count in visited is shared by the whole walk, while depth belongs to one path. The root has
// depth 0, so a page at depth 64 is still accepted and one at depth 65 raises the error.
bool TCVLIndexManager::WalkPage(int32_t number, int32_t depth, int64_t& visited,
                                const std::function<bool(TCVLIndexPage&, int32_t)>& visit) {
  // A tree visits each page once: more visits or more depth is a cycle.
  if (depth > kMaxDepth || ++visited > GetNextNumber())
    CorruptError(FormatString(u"Recursive %s pointer (%s)", {GetBufferName(), IntToString(number)}));
  std::vector<int32_t> children;
  {
    // The inner block returns the page before the recursion starts, so the walk holds one page at
    // a time however deep the tree is. That is why the child numbers are copied out first.
    TPageHold page(*this, GetPage(number));
    if (!visit(*page, depth)) return false;
    children = Children(*this, *page);
  }
  // A false from any child passes straight up, so one refusal by visit ends the whole walk.
  for (const int32_t child : children)
    if (!WalkPage(child, depth + 1, visited, visit)) return false;
  return true;
}

bool TCVLIndexManager::FreeTree() {
  if (GetRootNumber() == 0) return true;
  int64_t done = 0;
  // Progress is measured in rows of freed leaves against the header's key count. The minimum of 1
  // keeps the division in FreePage valid when that count is 0.
  return FreePage(GetRootNumber(), 0, std::max<int64_t>(GetExternalKeys(), 1), done);
}

bool TCVLIndexManager::FreePage(int32_t number, int32_t depth, int64_t total, int64_t& done) {
  // A pointer outside the file is skipped and reported as done, unlike in WalkPage, so the rest of
  // the tree can still be freed.
  if (number < 1 || number > GetLastNumber()) return true;
  if (depth > kMaxDepth)
    CorruptError(FormatString(u"Recursive %s pointer (%s)", {GetBufferName(), IntToString(number)}));
  TPageHold page(*this, GetPage(number));
  // A page someone else holds stays where it is.
  if (page->GetUseCount() != 1) return true;
  if (page->GetExternal()) {
    done += page->GetRowCount();
    SetNextFreePage(&*page);
    return true;
  }
  // Children go before their parent, and their numbers are copied before any page is pushed,
  // because the free list reuses the next number of a page.
  for (const int32_t child : Children(*this, *page)) {
    if (!FreePage(child, depth + 1, total, done)) return false;
    // With 200 keys in total and 50 rows freed so far, this gives 25. The check comes after each
    // child, so a tree that is a single leaf is freed without asking.
    const auto percent = static_cast<int32_t>(std::lround(static_cast<double>(done) * 100.0 / total));
    if (!GetTableManager()->CheckProgressInterval(percent)) return false;
  }
  SetNextFreePage(&*page);
  return true;
}

// ---- Figures --------------------------------------------------------------------------------

int64_t TCVLIndexManager::CalculateSpace(int32_t indexNumber) {
  SetActiveIndexNumber(indexNumber);
  int64_t space = 0;
  WalkTree([&](TCVLIndexPage& page, int32_t) {
    space += page.GetTotalPageSize();
    return true;
  });
  return space;
}

int64_t TCVLIndexManager::CalculateSlackSpace(int32_t indexNumber) {
  SetActiveIndexNumber(indexNumber);
  int64_t slack = 0;
  WalkTree([&](TCVLIndexPage& page, int32_t) {
    // A page of 4096 bytes with 3000 in use adds 1096.
    slack += page.GetPageSize() - page.GetTotalPageSize();
    return true;
  });
  return slack;
}

int32_t TCVLIndexManager::CalculateInternalPages(int32_t indexNumber) {
  SetActiveIndexNumber(indexNumber);
  int32_t pages = 0;
  WalkTree([&](TCVLIndexPage& page, int32_t) {
    // The pages are counted in the tree itself, not taken from the header block. A page typed as
    // root is not included.
    if (page.GetPageType() == kIndexPageInternal) ++pages;
    return true;
  });
  return pages;
}

// ---- Dump -------------------------------------------------------------------------------------

std::u16string TCVLIndexManager::DumpIndex(int32_t indexNumber, bool rowIDs) {
  SetActiveIndexNumber(indexNumber);
  std::u16string text;
  // The walk visits a page before its children, so each parent appears in the text ahead of its
  // subtree.
  WalkTree([&](TCVLIndexPage& page, int32_t) {
    DumpPage(page, rowIDs, text);
    return true;
  });
  return text;
}

void TCVLIndexManager::DumpPage(TCVLIndexPage& page, bool rowIDs, std::u16string& text) {
  // The page type is used directly as the index, so the titles must stay in the order of the type
  // numbers.
  static constexpr const char16_t* kTitles[] = {u"Root Page # ", u"Internal Page # ", u"External Page # ",
                                                u"Root/External Page # "};
  const std::u16string rule(30, u'=');
  text += u"\r\n\r\n";
  text += kTitles[page.GetPageType()] + IntToString(page.GetNumber());
  text += u"\r\n" + rule;
  text += u"\r\nPrior Page #: " + IntToString(page.GetPriorNumber());
  text += u"\r\nNext Page #: " + IntToString(page.GetNextNumber());
  text += u"\r\nKey Count: " + IntToString(page.GetKeyCount());
  text += u"\r\nRow Count: " + IntToString(page.GetRowCount());
  text += u"\r\nTotal Page Size: " + IntToString(page.GetTotalPageSize());
  text += u"\r\n" + rule + u"\r\n";
  if (page.GetKeyCount() == 0) return;
  TCVLIndexKey key(GetCharacterSet(), page.GetOwnerIndex());
  key.SetIndexPage(&page);
  for (int32_t k = 0; k < page.GetKeyCount(); ++k) {
    key.MoveTo(k);
    text += u"\r\n";
    for (int32_t i = 0; i < key.GetCount(); ++i) {
      if (i > 0) text += u"|";
      const TCVLValue& value = *key.GetItem(i);
      text += value.GetNull() ? std::u16string(u"NULL") : value.GetAsString();
    }
    text += u"\r\n";
    // With unique keys an entry has one pointer: a row in an external page, a child page
    // otherwise. Without them an entry can carry several rows, so the count and the first row are
    // written, and the full list on request.
    if (page.GetUniqueKeys()) {
      text += u"\r\nRow/Page Pointer: " + IntToString(key.GetNumber());
    } else {
      text += u"\r\nRow Count: " + IntToString(key.GetRowCount());
      text += u"\r\nFirst Row ID: " + IntToString(key.GetRowID());
      text += u"\r\nFirst Row/Page Pointer: " + IntToString(key.GetNumber());
      if (rowIDs) {
        text += u"\r\n";
        for (int32_t r = 0; r < key.GetRowCount(); ++r) {
          // This moves the key's row position, so the first row's figures have to be written
          // before the loop.
          key.MoveToRow(r);
          if (r > 0) text += u"|";
          text += IntToString(key.GetRowID()) + u"-" + IntToString(key.GetNumber());
        }
      }
    }
    text += u"\r\n";
  }
}

}  // namespace cvl
