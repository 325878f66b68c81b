// The sorted value set of an IN over constants and dynamic parameters.
#include <algorithm>
#include <vector>

#include "analysis/cvleval.h"
#include "analysis/internal/cvltokenslots.h"
#include "foundation/cvlcollation.h"

namespace cvl {

// Holds the candidates of an IN list so that a tested value can be looked up by binary search.
// Values go in through AddValue and must be put in order by SortValues before FindValue is asked;
// both compare under the collation of the tested argument. The list only borrows its value
// pointers. Separately, RememberParams copies the current parameter values, and ParamsChanged
// compares the parameters with those copies to tell whether the set is out of date.
TCVLInValues::TCVLInValues(int32_t CharacterSetToUse) : TCVLValues(CharacterSetToUse, false) {}

// SortValues relies on this: it empties the list and adds the same pointers again, which would
// dangle if the list freed its values.
bool TCVLInValues::GetOwnsValues() const {
  return false;
}

TCVLInContainedValue::TCVLInContainedValue(int32_t CharacterSetToUse, TCVLExprToken* Token)
    : TCVLContainedValue(CharacterSetToUse), FToken(Token), FValues(CharacterSetToUse) {
  // One argument is the tested value, so four arguments reserve three places; the maximum keeps a
  // token without arguments from asking for -1.
  FValues.SetCapacity(std::max(Token->GetNumArguments() - 1, 0));
}

TCVLInContainedValue::~TCVLInContainedValue() = default;

int32_t TCVLInContainedValue::Collation() const {
  const TCVLExprToken* tested = analysis::ArgumentOf(FToken, analysis::kTestedValueSlot);
  return tested != nullptr ? tested->GetCollation() : 0;
}

void TCVLInContainedValue::AddValue(TCVLValue* ValueToAdd) {
  FValues.Add(ValueToAdd);
}

void TCVLInContainedValue::ClearValues() {
  FValues.DeleteAll();
}

// A heap sort: whatever the comparisons answer, it never leaves the list.
void TCVLInContainedValue::SortValues() {
  const int32_t collation = Collation();
  const bool caseInsensitive = GetLocaleFlag(collation, kCaseInsensitiveFlag);
  std::vector<TCVLValue*> items;
  items.reserve(static_cast<size_t>(FValues.GetCount()));
  for (int32_t i = 0; i < FValues.GetCount(); ++i) items.push_back(FValues.GetItem(i));
  const auto less = [&](const TCVLValue* A, const TCVLValue* B) {
    return A->Compare(*B, 0, caseInsensitive, collation) < 0;
  };
  std::make_heap(items.begin(), items.end(), less);
  std::sort_heap(items.begin(), items.end(), less);
  FValues.DeleteAll();
  for (TCVLValue* item : items) FValues.Add(item);
}

// The order must come from SortValues under the same collation and case flag, or the halving can
// skip a value that is present. Duplicates do no harm, and an empty list gives false at once
// because high starts at -1.
bool TCVLInContainedValue::FindValue(const TCVLValue& Value) const {
  const int32_t collation = Collation();
  const bool caseInsensitive = GetLocaleFlag(collation, kCaseInsensitiveFlag);
  int32_t low = 0;
  int32_t high = FValues.GetCount() - 1;
  while (low <= high) {
    const int32_t middle = low + (high - low) / 2;
    const int32_t c = FValues.GetItem(middle)->Compare(Value, 0, caseInsensitive, collation);
    if (c == 0) return true;
    if (c < 0)
      low = middle + 1;
    else
      high = middle - 1;
  }
  return false;
}

// The remembered values are kept across rebuilds, so that a parameter that
// changes at every row costs no allocation once they exist.
void TCVLInContainedValue::RememberParams() {
  for (size_t i = 0; i < FParamTokens.size(); ++i) {
    const TCVLValue* now = FParamTokens[i]->GetValue();
    if (now == nullptr) continue;
    // Snapshot i belongs to token i, so places left by skipped parameters are filled too.
    while (FParamSnapshots.size() <= i) {
      auto copy = std::make_unique<TCVLContainedValue>(GetCharacterSet());
      copy->SetDataType(now->GetDataType());
      copy->SetSubType(now->GetSubType());
      copy->SetScale(now->GetScale());
      copy->SetCollation(now->GetCollation());
      copy->SetRaiseTruncationErrors(false);
      FParamSnapshots.push_back(std::move(copy));
    }
    FParamSnapshots[i]->Assign(*now);
  }
}

bool TCVLInContainedValue::ParamsChanged() const {
  for (size_t i = 0; i < FParamTokens.size(); ++i) {
    const TCVLValue* now = FParamTokens[i]->GetValue();
    if (i >= FParamSnapshots.size() || now == nullptr) return true;
    const TCVLContainedValue& then = *FParamSnapshots[i];
    if (now->GetNull() != then.GetNull()) return true;
    // Compared without the case flag and with collation 0, not with the collation of the set.
    if (!now->GetNull() && now->Compare(then, 0, false, 0) != 0) return true;
  }
  return false;
}

}  // namespace cvl
