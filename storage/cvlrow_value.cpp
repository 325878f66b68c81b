// The row value base: typing from the column, the column's error reports,
// the modified flags and their spread to the columns that read a value.
#include "config/cvlcolumns.h"
#include "storage/cvlrow.h"

namespace cvl {

namespace {

// Gives a row value its type, scale and collation from its column, reports value errors under that
// column's name and tracks modification. Marking a value modified also marks the row list and, by
// calling SetModified on their values, the columns that read this one. The BLOB methods do nothing
// or answer 0 here, so the row list can call them on a value that has no BLOB.
constexpr std::u16string_view kColumnKind = u"column";

}  // namespace

TCVLRowValue::TCVLRowValue(TCVLRowValues& Owner, TCVLColumn& ColumnToUse)
    : TCVLValue(Owner.GetCharacterSet()),
      FRowValues(&Owner),
      FColumn(&ColumnToUse),
      FOriginalCollation(ColumnToUse.GetCollation()) {
  // Qualified calls run the base setters directly, so no override takes part while the object is
  // still being built.
  TCVLValue::SetDataType(ColumnToUse.GetDataType());
  TCVLValue::SetSubType(ColumnToUse.GetSubType());
  TCVLValue::SetScale(ColumnToUse.GetScale());
  TCVLValue::SetCollation(ColumnToUse.GetCollation());
}

void TCVLRowValue::TruncationError(const std::u16string& Value, bool Quote) const {
  RaiseValueError(kColumnKind, FColumn->GetName(), TruncationMessage(Value, Quote));
}

void TCVLRowValue::RangeError(const std::u16string& Value, bool Quote, int32_t RangeDataType,
                              int32_t RangeSubType) const {
  RaiseValueError(kColumnKind, FColumn->GetName(), RangeMessage(Value, Quote, RangeDataType, RangeSubType));
}

void TCVLRowValue::ConversionError(const std::u16string& Value, bool Quote) const {
  RaiseValueError(kColumnKind, FColumn->GetName(), ConversionMessage(Value, Quote));
}

void TCVLRowValue::ReadOnlyError() const {
  RaiseValueError(kColumnKind, FColumn->GetName(), u"The assignment target is read-only");
}

void TCVLRowValue::CheckNotReadOnly() const {
  if (FColumn->GetReadOnly()) ReadOnlyError();
}

// Goes back to the collation the column had when this value was built, even if the column's has
// changed since.
void TCVLRowValue::ResetCollation() {
  SetCollation(FOriginalCollation);
}

void TCVLRowValue::SetModified(bool Value) {
  // If A and B read each other, marking A marks B, and B's call back into A ends here with A's
  // flags untouched.
  if (FSettingModified) return;
  FLastModified = FModified;
  FModified = Value;
  // Clearing stays local: the reading columns and the row list keep their flags.
  if (!Value) return;
  if (FColumn->GetHasReferencingColumns()) MarkReferencingModified();
  FRowValues->MarkModified();
}

void TCVLRowValue::MarkReferencingModified() {
  // A column that reads this one may read it back: the guard stops the spread there.
  FSettingModified = true;
  // The destructor lowers the flag even when the loop throws; left raised, it would make every
  // later SetModified on this value return at once.
  struct TGuard {
    bool& Flag;
    ~TGuard() { Flag = false; }
  } guard{FSettingModified};
  TCVLSelectedColumns& referencing = FColumn->GetReferencingColumns();
  for (int32_t i = 0; i < referencing.GetCount(); ++i) {
    const int32_t position = referencing.GetColumn(i)->GetPosition();
    if (position >= 0 && position < FRowValues->GetCount())
      FRowValues->GetRowValue(position).SetModified(true);
  }
}

int32_t TCVLRowValue::GetBlobBlockNumber() const {
  return 0;
}
void TCVLRowValue::SetBlobBlockNumber(int32_t) {}
int32_t TCVLRowValue::GetBlobSize() const {
  return 0;
}
void TCVLRowValue::SetBlobSize(int32_t) {}
void TCVLRowValue::LoadBlobStream() {}
void TCVLRowValue::SaveBlobStream(int32_t) {}
void TCVLRowValue::UnloadBlobStream() {}

void TCVLRowValue::Reset() {
  // Written directly, not through SetModified, so FLastModified keeps its value.
  FModified = false;
  UnloadBlobStream();
}

}  // namespace cvl
