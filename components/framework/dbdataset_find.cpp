// Record filters, the Find… searches, Locate and Lookup.
#include <algorithm>

#include "components/framework/dbconsts.h"
#include "components/framework/dbdataset.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlstring.h"

namespace cvl::db {

// Makes the candidate buffer the filter buffer and enters dsFilter, so that the handler's field
// reads see this record and not the active one. Without a handler every record is accepted. A
// handler that raises does not end the search: the exception goes to InternalHandleException, and
// accept keeps what the handler had set by then, true if it had set nothing.
bool TDataSet::FilterRecord(TRecordBuffer buffer) {
  bool accept = true;
  if (!FOnFilterRecord) return accept;
  TRecordBuffer savedBuffer = FFilterBuffer;
  FFilterBuffer = buffer;
  TDataSetState saved = SetTempState(TDataSetState::dsFilter);
  TCVLScopeExit restore([&] {
    RestoreState(saved);
    FFilterBuffer = savedBuffer;
  });
  try {
    FOnFilterRecord(*this, accept);
  } catch (...) {
    InternalHandleException();
  }
  return accept;
}

bool TDataSet::FindRecord(bool restart, bool goForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  SetFound(false);
  UpdateCursorPos();
  // An unfinished search continues from the active record, where UpdateCursorPos has put the
  // cursor. A restart or an empty window begins at one end instead.
  if (restart || FRecordCount == 0) {
    if (goForward)
      InternalFirst();
    else
      InternalLast();
  }
  TRecordBuffer spare = TempBuffer();
  bool found = false;
  while (!found &&
         GetRecord(spare, goForward ? TGetMode::gmNext : TGetMode::gmPrior, true) == TGetResult::grOK)
    found = FilterRecord(spare);
  // The scan has moved the source's cursor away from the window's record, so this is needed on a
  // miss as well as on a hit.
  CursorPosChanged();
  if (!found) return false;
  Resync(rmExact | rmCenter);
  // Set only after Resync, which may raise; Found then stays false.
  SetFound(true);
  DoAfterScroll();
  return true;
}

bool TDataSet::MatchesKey(const TField& field, const TVariant& key, uint32_t options) const {
  TVariant value = field.Value();
  // A null matches only a null, whatever the options.
  if (value.IsNull() || key.IsNull()) return value.IsNull() && key.IsNull();
  if (FieldValueType(field.DataType()) == TVarType::varString) {
    std::u16string have = value.AsString();
    std::u16string want = key.AsString();
    if ((options & loCaseInsensitive) != 0) {
      have = UpperCaseString(have);
      want = UpperCaseString(want);
    }
    // Compares only the first want.size() characters: key "Smi" matches "Smith", but not the
    // shorter "Sm". An empty key matches any text that is not null.
    if ((options & loPartialKey) != 0) return have.compare(0, want.size(), want) == 0;
    return have == want;
  }
  try {
    TVariant converted = ConvertToFieldType(key, field.DataType());
    if (value.Type() == TVarType::varDouble) return value.AsDouble() == converted.AsDouble();
    return value == converted;
  } catch (const EConvertError&) {
    // A key that cannot be read as the field's kind is a mismatch, so the scan goes on to the next
    // record.
    return false;
  }
}

// Reads the source from its first record into the spare buffer, without touching the window's
// records. On a hit the spare buffer still holds the match, which Lookup relies on, and with
// syncCursor the cursor is left there for Locate's Resync.
bool TDataSet::LocateRecord(const std::u16string& keyFields, const TVariant& keyValues, uint32_t options,
                            bool syncCursor) {
  CheckBrowseMode();
  CursorPosChanged();
  std::vector<TField*> fields = GetFieldList(keyFields);
  if (fields.empty()) return false;
  std::vector<TVariant> keys;
  if (keyValues.IsArray()) {
    keys = keyValues.Elements();
    // Missing key values become null and surplus ones are dropped. For "A;B;C" with two values,
    // the record's C must be null to match.
    keys.resize(fields.size());
  } else {
    keys.assign(fields.size(), TVariant());
    // A single value is the key of the first field only; the other fields must be null.
    keys[0] = keyValues;
  }
  TRecordBuffer spare = TempBuffer();
  bool found = false;
  {
    TRecordBuffer savedBuffer = FCalcBuffer;
    // Together with dsCalcFields this makes the fields read the spare buffer. The block ends
    // before the cursor handling below, so the old state is back by then, also after an exception.
    FCalcBuffer = spare;
    TDataSetState saved = SetTempState(TDataSetState::dsCalcFields);
    TCVLScopeExit restore([&] {
      RestoreState(saved);
      FCalcBuffer = savedBuffer;
    });
    InternalFirst();
    while (!found && GetRecord(spare, TGetMode::gmNext, true) == TGetResult::grOK) {
      found = true;
      for (size_t i = 0; found && i < fields.size(); ++i) found = MatchesKey(*fields[i], keys[i], options);
    }
  }
  if (!found || !syncCursor) CursorPosChanged();
  return found;
}

bool TDataSet::Locate(const std::u16string& keyFields, const TVariant& keyValues, uint32_t options) {
  DoBeforeScroll();
  bool found = LocateRecord(keyFields, keyValues, options, true);
  if (found) {
    Resync(rmExact | rmCenter);
    DoAfterScroll();
  }
  return found;
}

void TDataSet::FindNearest(const std::vector<TVariant>& /*keyValues*/) {
  CheckActive();
  DatabaseError(SNoIndexActive);
}

// Searches with no options, so text must match whole and in the same case. The result fields are
// read from the spare buffer that LocateRecord filled, before the guard restores the state; no
// match gives a null.
TVariant TDataSet::Lookup(const std::u16string& keyFields, const TVariant& keyValues,
                          const std::u16string& resultFields) {
  if (!LocateRecord(keyFields, keyValues, 0, false)) return TVariant();
  TRecordBuffer savedBuffer = FCalcBuffer;
  FCalcBuffer = TempBuffer();
  TDataSetState saved = SetTempState(TDataSetState::dsCalcFields);
  TCVLScopeExit restore([&] {
    RestoreState(saved);
    FCalcBuffer = savedBuffer;
  });
  return FieldValues(resultFields);
}

}  // namespace cvl::db
