// The dataset's fields: the field list, default and persistent fields,
// binding, and the field members that read and write through the dataset.
#include <algorithm>
#include <utility>

#include "components/framework/dbconsts.h"
#include "components/framework/dbdataset.h"
#include "foundation/cvlstring.h"

namespace cvl::db {

namespace {

// Keeps the dataset's field list and carries values between fields and record buffers. CreateField
// adds persistent fields while the dataset is closed, CreateFields fills in default ones from the
// definitions, BindFields ties both to a field number or a calculated slot, and DestroyFields
// removes the default ones. TField reads and writes through GetFieldValue and SetFieldValue, which
// choose between CalcValues, the field data and a blob stream. Calculated fields need BindFields
// first, as it hands out their slots.
bool SameName(const std::u16string& a, const std::u16string& b) {
  return UpperCaseString(a) == UpperCaseString(b);
}

TVariant BlobBytesToValue(TFieldType type, const TBytes& bytes) {
  if (type == TFieldType::ftWideMemo) {
    // Wide memo text is stored as 16-bit units, low byte first: bytes 0x41, 0x04 give 0x0441. An
    // odd last byte is dropped, so five bytes give two units.
    std::u16string text(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
      text[i] = static_cast<char16_t>(bytes[2 * i] | (static_cast<uint16_t>(bytes[2 * i + 1]) << 8));
    return text;
  }
  if (type == TFieldType::ftMemo) return TVariant(bytes).AsString();
  return bytes;
}

// The reverse of BlobBytesToValue: for a wide memo, 0x0441 is written as 0x41, 0x04 whatever the
// byte order of the host. Other types rely on the variant's own conversion.
TBytes ValueToBlobBytes(TFieldType type, const TVariant& value) {
  if (type == TFieldType::ftWideMemo) {
    std::u16string text = value.AsString();
    TBytes bytes(text.size() * 2);
    for (size_t i = 0; i < text.size(); ++i) {
      bytes[2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
      bytes[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
    }
    return bytes;
  }
  return value.AsBytes();
}

}  // namespace

// ---- TField members that go through the dataset ----

int32_t TField::Index() const {
  // Compares addresses, not names, so only the very object held in the list is found; otherwise
  // the result is -1.
  for (int32_t i = 0; i < FDataSet->FieldCount(); ++i)
    if (&FDataSet->Fields(i) == this) return i;
  return -1;
}

bool TField::IsIndexField() const {
  return FDataSet->GetIsIndexField(*this);
}

TVariant TField::Value() const {
  return FDataSet->GetFieldValue(*this);
}

void TField::SetValue(const TVariant& value) {
  FDataSet->SetFieldValue(*this, value);
}

std::u16string TField::AsString() const {
  TVariant value = Value();
  // Only pure date and pure time fields are formatted here; a varDate value of another field type
  // takes the general conversion below.
  if (value.Type() == TVarType::varDate) {
    if (FDataType == TFieldType::ftDate) return DateToString(value.AsDateTime());
    if (FDataType == TFieldType::ftTime) return TimeToString(value.AsDateTime());
  }
  return std::move(value).AsString();
}

void TFieldDefs::Update() {
  if (FUpdated) return;
  FDataSet->InitFieldDefs();
  // Set last, so if InitFieldDefs throws, the next Update tries again.
  FUpdated = true;
}

void TIndexDefs::Update() {
  if (FUpdated) return;
  FDataSet->UpdateIndexDefs();
  FUpdated = true;
}

void TIndexDefs::Changed() {
  // While an update is open the change is only noted in FChanged, and DefChanged is not called.
  if (FUpdateCount > 0) {
    FChanged = true;
    return;
  }
  FChanged = false;
  FDataSet->DefChanged();
}

// ---- The field list ----

TField& TDataSet::Fields(int32_t index) const {
  if (index < 0 || index >= FieldCount()) DatabaseError(SFieldIndexError);
  return *FFields[static_cast<size_t>(index)];
}

// Ignores case through SameName and returns the first match in list order, or null; FieldByName
// turns that null into an error.
TField* TDataSet::FindField(const std::u16string& name) const {
  for (const auto& field : FFields)
    if (SameName(field->FieldName(), name)) return field.get();
  return nullptr;
}

TField& TDataSet::FieldByName(const std::u16string& name) const {
  TField* field = FindField(name);
  if (!field) DatabaseErrorFmt(SFieldNotFound, {name});
  return *field;
}

TField* TDataSet::FieldByNumber(int32_t fieldNo) const {
  // Zero and negative numbers match nothing. Calculated fields are passed over below because
  // BindFields gives them a slot, not a field number.
  if (fieldNo <= 0) return nullptr;
  for (const auto& field : FFields)
    if (field->FieldNo() == fieldNo && field->FieldKind() != TFieldKind::fkCalculated) return field.get();
  return nullptr;
}

std::vector<TField*> TDataSet::GetFieldList(const std::u16string& fieldNames) const {
  std::vector<TField*> fields;
  for (const std::u16string& name : SplitFieldNames(fieldNames)) fields.push_back(&FieldByName(name));
  return fields;
}

TVariant TDataSet::FieldValues(const std::u16string& fieldNames) const {
  std::vector<TField*> fields = GetFieldList(fieldNames);
  // One name yields the plain value; two names yield an array of two values in the order given.
  if (fields.size() == 1) return fields[0]->Value();
  std::vector<TVariant> values;
  for (TField* field : fields) values.push_back(field->Value());
  return TVariant(std::move(values));
}

TField& TDataSet::CreateField(const std::u16string& name, TFieldType dataType, int32_t size,
                              TFieldKind kind) {
  if (FActive) DatabaseError(SFieldsOnOpenDataSet);
  FFields.push_back(std::make_unique<TField>(this, name, dataType, size, kind));
  return *FFields.back();
}

void TDataSet::CreateFields() {
  for (int32_t i = 0; i < FFieldDefs.Count(); ++i) {
    const TFieldDef& def = FFieldDefs.Items(i);
    // A field already in the list wins over its definition, so persistent fields are kept and a
    // repeated call adds no duplicates.
    if ((def.Attributes & faHiddenCol) != 0 || FindField(def.Name)) continue;
    auto field =
        std::make_unique<TField>(this, def.Name, def.DataType, def.Size,
                                 def.InternalCalcField ? TFieldKind::fkInternalCalc : TFieldKind::fkData);
    // Marks the field for removal by DestroyFields; CreateField does not set this, which is how
    // persistent fields survive.
    field->FDefault = true;
    field->FRequired = def.Required;
    field->FReadOnly = (def.Attributes & faReadonly) != 0;
    FFields.push_back(std::move(field));
  }
  DataEvent(TDataEvent::deLayoutChange);
}

void TDataSet::BindFields(bool binding) {
  // Both counters restart on each call, so slots run from 0 without gaps: fields of kind data,
  // calculated, calculated get -1, 0, 1. With binding false, only the slots and counters are
  // reset.
  FCalcFieldsCount = 0;
  FInternalCalcCount = 0;
  for (const auto& field : FFields) {
    field->FCalcIndex = -1;
    if (!binding) continue;
    if (field->Calculated()) {
      field->FCalcIndex = FCalcFieldsCount++;
      continue;
    }
    int32_t index = FFieldDefs.IndexOf(field->FieldName());
    // Every field that is not calculated needs a definition of the same name, including persistent
    // ones; a missing one ends the binding with an error.
    if (index < 0) DatabaseErrorFmt(SFieldNotFound, {field->FieldName()});
    field->FFieldNo = FFieldDefs.Items(index).FieldNo;
    // Internal calculated fields have a definition and a field number, so they are counted but
    // take no slot in CalcValues.
    if (field->FieldKind() == TFieldKind::fkInternalCalc) ++FInternalCalcCount;
  }
}

void TDataSet::DestroyFields() {
  FFields.erase(
      std::remove_if(FFields.begin(), FFields.end(), [](const auto& field) { return field->FDefault; }),
      FFields.end());
  DataEvent(TDataEvent::deLayoutChange);
}

// ---- Reading and writing values ----

TVariant TDataSet::GetFieldValue(const TField& field) {
  TRecordBuffer buffer = GetActiveRecordBuffer();
  if (field.Calculated()) {
    // CalcValues grows only when a slot is written, so a slot beyond its end has no value yet and
    // reads as an empty variant.
    if (!buffer || field.FCalcIndex < 0 ||
        field.FCalcIndex >= static_cast<int32_t>(buffer->CalcValues.size()))
      return TVariant();
    return buffer->CalcValues[static_cast<size_t>(field.FCalcIndex)];
  }
  TVariant value;
  if (!GetFieldData(field, value)) return TVariant();
  if (!field.IsBlob()) return value;
  // Going through the index turns the const parameter into a modifiable reference. It also means a
  // blob field must be in the list, since index -1 is rejected by Fields.
  std::unique_ptr<TStream> stream = CreateBlobStream(Fields(field.Index()), TBlobStreamMode::bmRead);
  if (!stream) return TVariant();
  return BlobBytesToValue(field.DataType(), stream->ReadAll());
}

void TDataSet::SetFieldValue(TField& field, const TVariant& value) {
  switch (FState) {
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
    case TDataSetState::dsSetKey:
    case TDataSetState::dsCalcFields:
    case TDataSetState::dsFilter:
    case TDataSetState::dsInternalCalc:
      break;
    default:
      DatabaseError(SNotEditing);
  }
  // Converted before anything else, so OnValidate and the buffers see the value in the field's own
  // type.
  TVariant converted = ConvertToFieldType(value, field.DataType());
  if (field.Calculated()) {
    TRecordBuffer buffer = GetActiveRecordBuffer();
    if (!buffer || field.FCalcIndex < 0) return;
    // Writing slot 2 into an empty CalcValues grows it to three entries, leaving slots 0 and 1 as
    // default variants.
    if (buffer->CalcValues.size() <= static_cast<size_t>(field.FCalcIndex))
      buffer->CalcValues.resize(static_cast<size_t>(field.FCalcIndex) + 1);
    buffer->CalcValues[static_cast<size_t>(field.FCalcIndex)] = converted;
  } else {
    // While calculated fields are being worked out, only those may be written, not the stored data
    // of the record.
    if (FState == TDataSetState::dsCalcFields) DatabaseError(SNotEditing);
    // Read-only does not apply to internal calculated fields, nor to key and filter values, which
    // do not edit a record.
    if (field.ReadOnly() && field.FieldKind() != TFieldKind::fkInternalCalc &&
        FState != TDataSetState::dsSetKey && FState != TDataSetState::dsFilter)
      DatabaseErrorFmt(SFieldReadOnly, {field.DisplayName()});
    // Runs before the write, so a handler that throws leaves the old value in place.
    if (field.OnValidate) field.OnValidate(field, converted);
    if (field.IsBlob()) {
      std::unique_ptr<TStream> stream = CreateBlobStream(field, TBlobStreamMode::bmWrite);
      if (!stream) DatabaseErrorFmt(SFieldReadOnly, {field.DisplayName()});
      // For null no bytes are written to the stream.
      if (!converted.IsNull()) stream->WriteAll(ValueToBlobBytes(field.DataType(), converted));
      // Ends the stream before the field is marked modified and deFieldChange goes out, so
      // whatever its destructor does is finished by then.
      stream.reset();
      field.SetModified(true);
    } else {
      SetFieldData(field, converted);
    }
  }
  // Calculating and filtering write values without announcing them; edits, inserts and key entry
  // do send the event.
  if (FState != TDataSetState::dsCalcFields && FState != TDataSetState::dsFilter &&
      FState != TDataSetState::dsInternalCalc)
    DataEvent(TDataEvent::deFieldChange, &field);
}

}  // namespace cvl::db
