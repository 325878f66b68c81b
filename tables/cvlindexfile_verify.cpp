// The index file: verification and repair of the free list and the trees.
#include <cmath>

#include "config/cvlindexes.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlnumtext.h"
#include "tables/cvlindexfile.h"

namespace cvl {

struct TCVLIndexManager::TVerifyState {
  std::vector<bool> Used;  // pages met, by number
  std::vector<bool> Rows;  // row numbers met in the current index
  TCVLIndexHeader Counted;
  std::u16string Message;  // the first problem of the tree
  bool TextIndex = false;
  int64_t Total = 1;
};

void TCVLIndexManager::Report(std::u16string_view message, std::u16string_view indexName, bool& foundErrors,
                              bool repairErrors) {
  foundErrors = true;
  LogVerifyMessage(message, indexName.empty() ? u"" : u"index", indexName, repairErrors);
}

bool TCVLIndexManager::VerifyHeader(bool& foundErrors, bool repairErrors) {
  const bool countsHold = TCVLTableFileManager::VerifyHeader(foundErrors, repairErrors);
  for (int32_t i = 0; i < GetIndexCount() && static_cast<size_t>(i) < FHeaders.size(); ++i) {
    TCVLIndexHeader& block = FHeaders[static_cast<size_t>(i)];
    if (block.RootNumber >= 0 && block.RootNumber <= GetLastNumber()) continue;
    Report(FormatString(u"Invalid root %s pointer (%s)", {GetBufferName(), IntToString(block.RootNumber)}),
           FIndexOwner->GetTableIndexes().GetIndex(i)->GetName(), foundErrors, repairErrors);
    if (repairErrors) {
      block.RootNumber = 0;
      SetModified(true);
    }
  }
  return countsHold;
}

bool TCVLIndexManager::VerifyPage(TVerifyState& state, int32_t number, int32_t depth,
                                  const TCVLIndexKey* parentKey) {
  const std::u16string name = GetBufferName();
  const std::u16string at = IntToString(number);
  auto fail = [&](std::u16string message) {
    state.Message = std::move(message);
    return false;
  };
  if (depth > kMaxDepth)
    return fail(FormatString(u"Invalid recursive %s %s key page pointer (%s)", {name, at, at}));
  state.Used[static_cast<size_t>(number)] = true;
  TCVLIndexPage* page = GetPage(number);
  std::vector<int32_t> children;
  bool sound = true;
  try {
    const int32_t last = GetLastNumber();
    const int32_t next = page->GetNextNumber();
    if (next < 0 || next > last)
      sound = fail(FormatString(u"Invalid next %s %s pointer (%s)", {name, at, IntToString(next)}));
    else if (page->GetExternal() && (page->GetPriorNumber() < 0 || page->GetPriorNumber() > last))
      sound = fail(
          FormatString(u"Invalid prior %s %s pointer (%s)", {name, at, IntToString(page->GetPriorNumber())}));
    else if (page->GetKeyCount() == 0)
      sound = fail(FormatString(u"Invalid %s %s key count (%s)", {name, at, IntToString(0)}));
    TCVLIndexKey key(GetCharacterSet(), page->GetOwnerIndex());
    key.SetIndexPage(page);
    key.First();
    if (sound && parentKey != nullptr && key.Compare(*parentKey, 0, false) != 0) {
      std::u16string values;
      for (int32_t i = 0; i < key.GetCount(); ++i)
        values += (i > 0 ? u"|" : u"") +
                  (key.GetItem(i)->GetNull() ? std::u16string(u"NULL") : key.GetItem(i)->GetAsString());
      sound = fail(FormatString(u"Invalid %s %s key value (%s)", {name, at, values}));
    }
    if (page->GetPageType() == kIndexPageInternal) {
      ++state.Counted.InternalPages;
      state.Counted.InternalKeys += page->GetRowCount();
    } else if (page->GetExternal()) {
      ++state.Counted.ExternalPages;
      state.Counted.ExternalKeys += page->GetRowCount();
    }
    const int32_t lastRow = FIndexOwner->GetLastRowNumber();
    for (bool more = sound; more; more = key.Next()) {
      const int32_t pointer = key.GetNumber();
      if (!page->GetExternal()) {
        if (pointer < 1 || pointer > last)
          sound =
              fail(FormatString(u"Invalid %s %s key page pointer (%s)", {name, at, IntToString(pointer)}));
        else if (state.Used[static_cast<size_t>(pointer)])
          sound = fail(FormatString(u"Invalid recursive %s %s key page pointer (%s)",
                                    {name, at, IntToString(pointer)}));
        else
          children.push_back(pointer);
      } else if (pointer < 1 || pointer > lastRow) {
        sound = fail(FormatString(u"Invalid %s %s key row pointer (%s)", {name, at, IntToString(pointer)}));
      } else {
        if (state.Rows.size() <= static_cast<size_t>(pointer))
          state.Rows.resize(static_cast<size_t>(pointer) + 1);
        if (!state.TextIndex && state.Rows[static_cast<size_t>(pointer)])
          sound =
              fail(FormatString(u"Duplicate %s %s key row pointer (%s)", {name, at, IntToString(pointer)}));
        state.Rows[static_cast<size_t>(pointer)] = true;
      }
      if (!sound) break;
    }
  } catch (const ECVLException&) {
    sound = fail(FormatString(u"Error accessing %s (%s)", {name, at}));
  }
  if (!sound) {
    PutPage(page);
    return false;
  }
  // Each child is checked against its parent entry, which needs the page.
  TCVLIndexKey key(GetCharacterSet(), page->GetOwnerIndex());
  key.SetIndexPage(page);
  key.First();
  for (const int32_t child : children) {
    if (state.Used[static_cast<size_t>(child)]) {
      PutPage(page);
      return fail(
          FormatString(u"Invalid recursive %s %s key page pointer (%s)", {name, at, IntToString(child)}));
    }
    if (!VerifyPage(state, child, depth + 1, &key)) {
      PutPage(page);
      return false;
    }
    const int64_t pages = state.Counted.InternalPages + state.Counted.ExternalPages;
    GetTableManager()->CheckProgressInterval(
        static_cast<int32_t>(std::min<int64_t>(pages * 100 / state.Total, 100)));
    key.Next();
  }
  PutPage(page);
  return true;
}

bool TCVLIndexManager::VerifyTree(TVerifyState& state, bool& foundErrors, bool repairErrors) {
  const TCVLIndex& index = GetActiveIndex();
  const int32_t root = GetRootNumber();
  state.Counted = {};
  state.Rows.assign(static_cast<size_t>(std::max(FIndexOwner->GetLastRowNumber(), 0)) + 1, false);
  state.TextIndex = index.GetIndexType() == kIndexTypeText;
  state.Total = std::max<int64_t>(int64_t{GetInternalPages()} + GetExternalPages(), 1);
  if (root == 0) return true;
  if (state.Used[static_cast<size_t>(root)]) {
    Report(FormatString(u"Invalid recursive root %s pointer (%s)", {GetBufferName(), IntToString(root)}),
           index.GetName(), foundErrors, repairErrors);
    return false;
  }
  if (!VerifyPage(state, root, 0, nullptr)) {
    Report(state.Message, index.GetName(), foundErrors, repairErrors);
    return false;
  }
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
  return true;
}

bool TCVLIndexManager::VerifyBuffers(bool& foundErrors, bool repairErrors) {
  TCVLTableFileManager::VerifyBuffers(foundErrors, repairErrors);
  TVerifyState state;
  state.Used.assign(static_cast<size_t>(GetLastNumber()) + 2, false);
  // The free list: a stack through the pages' next numbers.
  bool listRepaired = false;
  for (int32_t number = GetFreeListHead(); number >= 1 && number <= GetLastNumber();) {
    state.Used[static_cast<size_t>(number)] = true;
    TCVLIndexPage* page = GetPage(number);
    const int32_t next = page->GetNextNumber();
    std::u16string problem;
    if (next < 0 || next > GetLastNumber() + 1)
      problem = FormatString(u"Invalid next free %s pointer (%s)", {GetBufferName(), IntToString(next)});
    else if (next != 0 && next <= GetLastNumber() && state.Used[static_cast<size_t>(next)])
      problem = FormatString(u"Recursive next %s pointer (%s)", {GetBufferName(), IntToString(next)});
    if (!problem.empty()) {
      Report(problem, {}, foundErrors, repairErrors);
      if (repairErrors) {
        page->SetNextNumber(0);
        listRepaired = true;
      }
      PutPage(page);
      break;
    }
    PutPage(page);
    number = next;
  }
  bool damaged = false;
  if (!listRepaired) {
    for (int32_t i = 0; i < GetIndexCount(); ++i) {
      SetActiveIndexNumber(i);
      const TCVLIndex& index = GetActiveIndex();
      GetTableManager()->StatusMessage(
          FormatString(u"Verifying %s %s (structure-only)", {index.GetTypeName(), index.GetName()}));
      GetTableManager()->StartProgress();
      try {
        if (!VerifyTree(state, foundErrors, repairErrors)) damaged = true;
      } catch (const ECVLException&) {
        Report(FormatString(u"Error accessing %s (%s)", {GetBufferName(), IntToString(GetRootNumber())}),
               index.GetName(), foundErrors, repairErrors);
        damaged = true;
      }
      GetTableManager()->EndProgress();
    }
  }
  if (listRepaired || damaged) {
    if (repairErrors) Empty();
    for (int32_t i = 0; i < GetIndexCount(); ++i)
      FIndexOwner->GetTableIndexes().GetIndex(i)->SetRequiresRebuild(true);
  }
  return true;
}

}  // namespace cvl
