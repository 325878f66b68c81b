/*
 * Answers EXISTS and IN for a sub-query by default from its result cursor, which the implementing
 * class supplies, and defines the interfaces' destructors out of line. IN needs the search created
 * and its values filled beforehand.
 */
#include "evaluator/cvlvaluefactory.h"

#include "foundation/cvlvalues.h"
#include "storage/cvlcursor.h"
#include "storage/cvlcursorcols.h"

namespace cvl {

TCVLTableReferenceValue::~TCVLTableReferenceValue() = default;

TCVLQueryReferenceValue::~TCVLQueryReferenceValue() = default;

bool TCVLQueryReferenceValue::HasRows() {
  TCVLCursor* cursor = GetResultCursor();
  return cursor != nullptr && cursor->GetRowCount() > 0;
}

bool TCVLQueryReferenceValue::Contains(int32_t PartialLength, bool CaseInsensitive) {
  TCVLCursor* cursor = GetResultCursor();
  TCVLMappedCursorColumns* columns = GetSubQueryColumns();
  TCVLValues* values = GetSubQueryValues();
  // A missing cursor or search reads as no match, so IN becomes false instead of failing.
  if (cursor == nullptr || columns == nullptr || values == nullptr) return false;
  return cursor->Locate(*columns, *values, PartialLength, CaseInsensitive);
}

TCVLValueFactory::~TCVLValueFactory() = default;

}  // namespace cvl
