// The abstract cursor: identity, lists, active index, errors, row locks,
// positions under the filter-row event, rows made and cloned, keys.
#include "storage/cvlcursor.h"

#include "foundation/cvlcollation.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlstring.h"

namespace cvl {

// Provides the behaviour that concrete cursors share, on top of position and row primitives they
// supply. The constructor creates the column list first, because the cursor columns, bookmark
// columns and indexes are built over it. Choosing an index sets the bookmark columns, and the
// active index then decides which columns make up a key. Positions are validated by walking from
// row to row until the filter event accepts one, with the current row loaded into the filter row,
// when there is one, before the event runs.
TCVLCursor::TCVLCursor(const std::u16string& CursorName, int32_t CharacterSetToUse, bool OpenReadOnly,
                       bool OpenExclusive)
    : FName(CursorName),
      FCharacterSet(CharacterSetToUse),
      FReadOnly(OpenReadOnly),
      FExclusive(OpenExclusive) {
  FColumns = std::make_unique<TCVLColumns>(nullptr, nullptr);
  FColumns->SetCatalogCharacterSet(CharacterSetToUse);
  FCursorColumns = std::make_unique<TCVLCursorColumns>(this, *FColumns);
  FBookmarkColumns = std::make_unique<TCVLBookmarkColumns>(*FColumns);
  FIndexes = std::make_unique<TCVLCursorIndexes>(this, *FColumns);
  FRowLocks = std::make_unique<TCVLRowLocks>();
  FValidateColumns = std::make_unique<TCVLMappedColumns>();
}

TCVLCursor::~TCVLCursor() {
  // Released in reverse order of creation: the lists built over FColumns go before FColumns
  // itself, and the validation row, created last and on demand, goes first.
  FreeAndNilObject(FValidateRow);
  FreeAndNilObject(FValidateColumns);
  FreeAndNilObject(FRowLocks);
  FreeAndNilObject(FIndexes);
  FreeAndNilObject(FBookmarkColumns);
  FreeAndNilObject(FCursorColumns);
  FreeAndNilObject(FColumns);
}

// ---- Base answers ----------------------------------------------------------------------

int32_t TCVLCursor::GetActiveIndex() {
  // -1 stands for no active index; GetActiveIndexObject then answers null and PopulateKey leaves
  // the key empty.
  return -1;
}

bool TCVLCursor::GetBOF() {
  return FBOF;
}

bool TCVLCursor::GetEOF() {
  return FEOF;
}

void TCVLCursor::UpdateError() {
  throw ECVLException(1000, FormatString(u"An error occurred with the cursor %s (%s)",
                                         {FName, u"An attempt was made to update a read-only cursor"}));
}

void TCVLCursor::FilterError(const std::u16string& Msg) {
  throw ECVLException(1001, FormatString(u"A filter error occurred (%s)", {Msg}));
}

void TCVLCursor::CheckUpdateable() {
  if (FReadOnly) UpdateError();
}

// ---- Active index -------------------------------------------------------------------------

TCVLIndex* TCVLCursor::GetActiveIndexObject() {
  const int32_t active = GetActiveIndex();
  return active >= 0 && active < FIndexes->GetCount() ? FIndexes->GetIndex(active) : nullptr;
}

void TCVLCursor::SetActiveIndex(int32_t Value) {
  // A number out of range is ignored without an error, and choosing the index that is already
  // active leaves the bookmark settings alone.
  if (Value == GetActiveIndex() || Value < 0 || Value >= FIndexes->GetCount()) return;
  TCVLIndex& index = *FIndexes->GetIndex(Value);
  FBookmarkColumns->Assign(index.GetColumns(), true);
  // Bookmarks carry the row ID for every index type except the primary key.
  FBookmarkRowID = index.GetIndexType() != kIndexTypePrimaryKey;
  FActiveIndexName = index.GetName();
  // The filter row's bookmark values belong to the previous index's columns, so they are reset
  // after the columns have changed.
  if (FFilterRow != nullptr) FFilterRow->ResetBookmarkValues();
}

void TCVLCursor::SetActiveIndexName(const std::u16string& Value) {
  // Names are compared in upper case, so "byname" and "ByName" count as the same index and nothing
  // is done.
  if (UpperCaseString(Value) == UpperCaseString(FActiveIndexName)) return;
  int32_t position = -1;
  if (Value.empty()) {
    // An empty name asks for the natural order: the primary key if there is one, else an ordinary
    // index; with neither, the active index stays as it is.
    position = FIndexes->GetIndexNumberForType(kIndexTypePrimaryKey);
    if (position < 0) position = FIndexes->GetIndexNumberForType(kIndexTypeOrdinary);
    if (position < 0) return;
  } else {
    // The result is used without a null check, so this relies on FindByName, called with true, not
    // answering null for an unknown name.
    position = FIndexes->FindByName(Value, true)->GetPosition();
  }
  SetActiveIndex(position);
}

// ---- Row locks and rows -----------------------------------------------------------------

bool TCVLCursor::GetRowLocked() {
  // Locks are kept by row number, so the answer is for the row the cursor stands on now.
  return FRowLocks->Find(GetRowNumber());
}

void TCVLCursor::LockRow(TCVLCursorRow& RowToLock, int32_t, int32_t) {
  FRowLocks->Add(this, RowToLock.GetNumber(), true);
}

void TCVLCursor::UnlockRow(TCVLCursorRow& RowToUnlock) {
  FRowLocks->Remove(RowToUnlock.GetNumber());
}

void TCVLCursor::UnlockAllRows() {
  FRowLocks->RemoveAll();
}

std::unique_ptr<TCVLCursorRow> TCVLCursor::CreateRow(bool CreateComputedColumns) {
  return std::make_unique<TCVLCursorRow>(*this, CreateComputedColumns);
}

void TCVLCursor::InitializeRow(TCVLCursorRow& NewRow) {
  NewRow.Initialize();
}

void TCVLCursor::CloneCurrentRow(TCVLCursorRow& NewRow) {
  GetCurrentRow(NewRow, false);
  // Clearing the number and update counter has to follow GetCurrentRow, which fills the row;
  // otherwise the clone would keep the identity of the row it came from.
  NewRow.SetNumber(0);
  NewRow.SetUpdateCounter(0);
  TCVLCursorRowValues& values = NewRow.GetValues();
  // The first value is set to 0 in the clone; the count check covers a row without values.
  if (values.GetCount() > 0) values.GetItem(0)->SetAsInteger(0);
  values.LoadBlobStreams();
  values.SetModified(true);
}

void TCVLCursor::PopulateKey(TCVLCursorRow& Row, int32_t ColumnCount) {
  TCVLCursorKeyValues& keys = Row.GetKeyValues();
  keys.DeleteAll();
  TCVLIndex* index = GetActiveIndexObject();
  if (index == nullptr) return;
  const TCVLIndexColumns& columns = index->GetColumns();
  // -1 means all columns of the index, and larger counts are cut down: for an index of three
  // columns, 2 gives two and 5 gives three.
  const int32_t count = ColumnCount == -1 ? columns.GetCount() : std::min(ColumnCount, columns.GetCount());
  for (int32_t i = 0; i < count; ++i) {
    const TCVLColumn* source = columns.GetIndexColumn(i)->GetSourceColumn();
    // Index columns without a source column are skipped, so the key can hold fewer values than
    // count.
    if (source != nullptr) keys.Add(Row.GetValues().GetItem(source->GetPosition()));
  }
}

// ---- Positions --------------------------------------------------------------------------

bool TCVLCursor::CheckFilterRowEvent() {
  // Without a handler each row is accepted; a handler starts from true and has to clear it to
  // reject the row.
  bool accept = true;
  if (FOnFilterRow) FOnFilterRow(accept);
  return accept;
}

void TCVLCursor::ValidatePosition() {
  FBOF = GetBOF();
  FEOF = GetEOF();
}

// Returns true when it stops on an accepted row and false when it reaches the end it walks
// towards. Answer is only ever changed to false, once a row has been rejected, so it carries over
// from one walk to the next.
bool TCVLCursor::FilteredWalk(bool Forward, bool& Answer) {
  while (!(Forward ? FEOF : FBOF)) {
    // The row must be loaded before the event runs, so that a handler looking at the filter row
    // sees the current position.
    if (FFilterRow != nullptr) InternalGetCurrentRow(*FFilterRow);
    if (CheckFilterRowEvent()) return true;
    if (Forward) {
      InternalNext();
      // Only the flag for the direction of travel is refreshed, as that one ends the loop.
      FEOF = GetEOF();
    } else {
      InternalPrior();
      FBOF = GetBOF();
    }
    Answer = false;
  }
  return false;
}

bool TCVLCursor::ValidateFilteredPosition(int32_t Direction) {
  bool answer = true;
  FBOF = GetBOF();
  FEOF = GetEOF();
  if (!FOnFilterRow || GetRowCount() <= 0) return answer;
  // Directions below 2 search forward first, the others backward.
  const bool forward = Direction < 2;
  // The second walk runs only when the first found nothing. From row 4 of 5 with only row 2
  // accepted, the forward walk rejects 4 and 5, then the backward walk stops on 2. The answer is
  // false, because rows were rejected on the way.
  if (!FilteredWalk(forward, answer)) FilteredWalk(!forward, answer);
  return answer;
}

bool TCVLCursor::ValidateRowValues(TCVLMappedCursorColumns& Columns, TCVLValues& Values,
                                   int32_t PartialLength, bool CaseInsensitive) {
  // Both flags set together mean there is no row to compare.
  if (FBOF && FEOF) return false;
  FValidateColumns->AssignCursorColumns(Columns);
  // The row is created at the first call and reused, which saves building one for each comparison.
  if (!FValidateRow) FValidateRow = CreateRow(true);
  InternalGetCurrentRow(*FValidateRow);
  return FValidateRow->GetValues().Compare(Values, PartialLength, CaseInsensitive, *FValidateColumns) == 0;
}

int32_t TCVLCursor::GetPartialLength(TCVLKeyValues& Values) {
  const int32_t count = Values.GetCount();
  TCVLIndex* index = GetActiveIndexObject();
  // More values than the index has columns cannot be a key of it, so there is no partial length.
  if (count == 0 || index == nullptr || count > index->GetColumns().GetCount()) return 0;
  // Only the last value can be partial. For an index on City and Name with the values "Rome" and
  // "Mar" the answer is 3; if the last column is not of type kTypeChar it is 0.
  const TCVLColumn* source = index->GetColumns().GetIndexColumn(count - 1)->GetSourceColumn();
  if (source == nullptr || source->GetDataType() != kTypeChar) return 0;
  const TCVLValue* last = Values.GetItem(count - 1);
  return last != nullptr ? static_cast<int32_t>(last->GetAsString().size()) : 0;
}

// ---- Column selections ----------------------------------------------------------------------

void TCVLCursor::MapDefaultTableColumns(bool NamesUnique) {
  for (int32_t i = 0; i < FColumns->GetCount(); ++i) {
    TCVLColumn* column = FColumns->GetColumn(i);
    if (column->GetHidden()) continue;
    auto mapped = std::make_unique<TCVLCursorColumn>(nullptr, nullptr);
    mapped->SetSourceColumn(column);
    mapped->SetName(column->GetName());
    mapped->SetDescription(column->GetDescription());
    mapped->SetReadOnly(column->GetReadOnly());
    if (NamesUnique)
      FCursorColumns->AddUnique(mapped.get());
    else
      FCursorColumns->Add(mapped.get());
    // Ownership is given up only after the list has taken the column, so an error raised while
    // adding still frees it.
    mapped.release();  // the list owns it now
  }
}

std::unique_ptr<TCVLMappedCursorColumns> TCVLCursor::GetColumnsForNames(const std::u16string& ColumnNames) {
  std::vector<std::u16string> names;
  size_t start = 0;
  for (;;) {
    const size_t end = ColumnNames.find(u';', start);
    std::u16string name = ColumnNames.substr(start, end == std::u16string::npos ? end : end - start);
    const size_t first = name.find_first_not_of(u' ');
    // Only leading spaces are dropped: "ID; Name" gives "ID" and "Name", while "ID ;Name" keeps
    // the space after "ID". An empty part, as after a final semicolon, stays in the list as an
    // empty name.
    names.push_back(first == std::u16string::npos ? std::u16string() : name.substr(first));
    if (end == std::u16string::npos) break;
    start = end + 1;
  }
  return GetColumnsForNames(names);
}

std::unique_ptr<TCVLMappedCursorColumns> TCVLCursor::GetColumnsForNames(
    const std::vector<std::u16string>& ColumnNames) {
  auto selection = std::make_unique<TCVLMappedCursorColumns>(*FCursorColumns);
  // The selection keeps the order of the names, which matters when it is matched against an index.
  for (const std::u16string& name : ColumnNames) selection->Add(FCursorColumns->FindByName(name, true));
  return selection;
}

std::unique_ptr<TCVLMappedCursorColumns> TCVLCursor::GetColumnsForIndex(int32_t IndexNumber) {
  auto selection = std::make_unique<TCVLMappedCursorColumns>(*FCursorColumns);
  const int32_t number = IndexNumber == -1 ? GetActiveIndex() : IndexNumber;
  // A cursor without an active index, or a number out of range, gets an empty selection rather
  // than an error.
  if (number < 0 || number >= FIndexes->GetCount()) return selection;
  const TCVLIndexColumns& columns = FIndexes->GetIndex(number)->GetColumns();
  for (int32_t i = 0; i < columns.GetCount(); ++i) {
    const TCVLColumn* source = columns.GetIndexColumn(i)->GetSourceColumn();
    const std::u16string name = source != nullptr ? source->GetName() : std::u16string();
    // A result may show the column under another name (an alias) and show
    // another column under its name.
    TCVLCursorColumn* shown = FCursorColumns->FindByName(name, false);
    // The source column's ID decides, not the name. If Name is shown as "City" and City as "Town",
    // looking up "City" finds the wrong column, which is dropped here.
    if (source != nullptr && shown != nullptr && shown->GetSourceColumnID() != source->GetID())
      shown = nullptr;
    // Searches by ID for the column under its other name; in that example it finds "Town".
    for (int32_t c = 0; source != nullptr && shown == nullptr && c < FCursorColumns->GetCount(); ++c)
      if (FCursorColumns->GetCursorColumn(c)->GetSourceColumnID() == source->GetID())
        shown = FCursorColumns->GetCursorColumn(c);
    // An index column that the cursor does not show cannot be selected; the error must not return,
    // since shown is null here.
    if (shown == nullptr) FCursorColumns->ObjectNameNotFoundError(name);
    selection->Add(shown);
  }
  return selection;
}

std::unique_ptr<TCVLMappedCursorColumns> TCVLCursor::GetColumnsForActiveIndex() {
  return GetColumnsForIndex(-1);
}

// Finds the first index whose leading columns are the wanted ones in the same order. For A and B,
// an index on A, B, C fits, but one on B, A does not. An empty selection fits the first index that
// is not a text index.
TCVLIndex* TCVLCursor::GetIndexForColumns(TCVLMappedCursorColumns& Columns, bool CaseInsensitive) {
  for (int32_t n = 0; n < FIndexes->GetCount(); ++n) {
    TCVLIndex* index = FIndexes->GetIndex(n);
    const TCVLIndexColumns& indexColumns = index->GetColumns();
    if (index->GetIndexType() == kIndexTypeText || indexColumns.GetCount() < Columns.GetCount()) continue;
    bool fits = true;
    for (int32_t i = 0; fits && i < Columns.GetCount(); ++i) {
      const TCVLIndexColumn& indexColumn = *indexColumns.GetIndexColumn(i);
      const TCVLColumn* indexed = indexColumn.GetSourceColumn();
      const TCVLColumn* wanted = Columns.GetCursorColumn(i)->GetSourceColumn();
      fits = indexed != nullptr && wanted != nullptr && indexed->GetID() == wanted->GetID();
      // Case matters only for columns of type kTypeChar: the collation's case-insensitive flag has
      // to equal the request, so a case-insensitive index does not serve a case-sensitive search.
      if (fits && indexed->GetDataType() == kTypeChar)
        fits = GetLocaleFlag(indexColumn.GetCollation(), kCaseInsensitiveFlag) == CaseInsensitive;
    }
    if (fits) return index;
  }
  return nullptr;
}

}  // namespace cvl
