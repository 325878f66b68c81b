// The load bracket and the row appender of system tables.
#include "local/cvltableload.h"

#include "config/cvlcolumns.h"
#include "foundation/cvlguard.h"
#include "foundation/cvltype.h"
#include "foundation/cvltypefunc.h"
#include "foundation/cvlvalue.h"
#include "storage/cvlsessionmgr.h"
#include "tables/cvlrowfile.h"
#include "tables/cvltablemgr.h"

namespace cvl {

// Fills system tables row by row inside one batch update. LoadSystemTable empties the table and
// runs a loader, which starts a row, sets columns by name and appends it. One row buffer and one
// set of values serve all rows, so a row must be started before its columns are set, or values of
// the previous row would remain.
TCVLTableLoad::TCVLTableLoad(TCVLTableManager& Manager, int32_t CharacterSet)
    : FManager(Manager),
      FRow(Manager.CreateNewRow()),
      FValues(std::make_unique<TCVLRowsetRowValues>(CharacterSet, Manager.GetColumns(), &Manager)) {
  FValues->SetRow(FRow.get());
}

TCVLTableLoad::~TCVLTableLoad() {
  // The values were given a pointer to the row in the constructor, so they go first.
  FValues.reset();
  FRow.reset();
}

void TCVLTableLoad::BeginRow() {
  FRow->Initialize();
  FValues->Clear();
}

TCVLValue& TCVLTableLoad::Column(std::u16string_view Name) {
  TCVLConfigObject* column = FManager.GetColumns().FindByName(std::u16string(Name), true);
  // The name is looked up on each call, and the column's position then selects the value.
  return *FValues->GetItem(column->GetPosition());
}

void TCVLTableLoad::SetText(std::u16string_view Name, const std::u16string& Value, bool NullWhenEmpty) {
  // Returning early keeps the NULL from BeginRow; it does not clear a value set earlier in the
  // same row.
  if (NullWhenEmpty && Value.empty()) return;
  Column(Name).SetAsString(Value);
}

void TCVLTableLoad::SetInteger(std::u16string_view Name, int32_t Value) {
  Column(Name).SetAsInteger(Value);
}

void TCVLTableLoad::SetBigInt(std::u16string_view Name, int64_t Value) {
  Column(Name).SetAsLargeInt(Value);
}

void TCVLTableLoad::SetBoolean(std::u16string_view Name, bool Value) {
  Column(Name).SetAsBoolean(Value);
}

void TCVLTableLoad::SetTimeStamp(std::u16string_view Name, int64_t Value, bool NullWhenZero) {
  if (NullWhenZero && Value == 0) return;
  Column(Name).SetAsTimeStamp(Value);
}

void TCVLTableLoad::SetTypeDetails(TCVLSessionManager& Session, int32_t DataType, int32_t SubType,
                                   int32_t Length, int32_t Scale, int32_t Collation,
                                   bool ScaleForDecimalOnly) {
  SetText(u"Type", DataTypeToString(DataType, SubType));
  if (DataType == kTypeChar || (DataType == kTypeBlob && SubType == kSubTypeCLOB))
    SetText(u"Collation", Session.GetCollationName(Collation));
  if (DataType == kTypeChar || DataType == kTypeBytes) SetInteger(u"Length", Length);
  if (DataType == kTypeFloat) SetInteger(u"Precision", 16);
  if (DataType == kTypeDecimal) SetInteger(u"Precision", 19);
  const bool integer = DataType == kTypeSmallInt || DataType == kTypeInteger || DataType == kTypeBigInt;
  // A SmallInt gets its scale by default but keeps NULL when ScaleForDecimalOnly is set; a Decimal
  // gets it either way.
  if (DataType == kTypeDecimal || (integer && !ScaleForDecimalOnly)) SetInteger(u"Scale", Scale);
}

// The insert gives the row its row ID.
void TCVLTableLoad::AppendRow() {
  int32_t number = 0;
  int32_t version = 0;
  int32_t counter = 0;
  // Only a successful insert is counted; the three numbers are not used afterwards.
  if (FManager.Insert(*FValues, number, version, counter, false)) ++FRowsAppended;
}

std::u16string ParamModeName(int32_t ParamType) {
  static const char16_t* const kNames[] = {u"Unknown", u"In", u"Out", u"InOut"};
  // Keeps the index within the four names: 2 gives "Out", while -1 and 4 give an empty string.
  if (ParamType < 0 || ParamType > 3) return {};
  return kNames[ParamType];
}

void LoadSystemTable(TCVLTableManager& Manager, const std::function<void()>& Fill) {
  Manager.BeginBatchUpdate();
  // Stays armed until EndBatchUpdate has returned, so an error there aborts the batch too.
  TCVLScopeExit abortOnFailure([&] { Manager.AbortBatchUpdate(); });
  Manager.Empty(true);
  Fill();
  Manager.EndBatchUpdate();
  abortOnFailure.Release();
}

}  // namespace cvl
