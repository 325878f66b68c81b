// Fields and the definitions behind them: the field types, TField (one
// column of a dataset's current record, with typed accessors), the field
// definitions that a dataset reads from its source, and the index
// definitions that a dataset with indexes offers.
//
// A TField belongs to one dataset and reads and writes through it: its
// value is the value of its column in the dataset's active record buffer
// (TDataSet::GetActiveRecordBuffer), so it follows the dataset's state (the
// record being edited, the record being filtered, the old values …). The
// members that go through the dataset are implemented beside it
// (dbdataset_fields.cpp).
//
// Value kinds by field type (what Value holds and what writes convert to):
// text for the character, GUID and memo types; a 32-bit integer for
// ftSmallint, ftInteger, ftWord and ftAutoInc; a 64-bit integer for
// ftLargeint; Boolean; double for ftFloat and ftCurrency; currency for
// ftBCD and ftFMTBcd; a date-time for ftDate, ftTime and ftDateTime; bytes
// for the byte, BLOB, graphic and typed-binary types. A null stays null.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/framework/dbvariant.h"

namespace cvl::db {

class TDataSet;

/// The field types, with the ordinals that every layer uses for them.
enum class TFieldType : int32_t {
  ftUnknown = 0,
  ftString = 1,
  ftSmallint = 2,
  ftInteger = 3,
  ftWord = 4,
  ftBoolean = 5,
  ftFloat = 6,
  ftCurrency = 7,
  ftBCD = 8,
  ftDate = 9,
  ftTime = 10,
  ftDateTime = 11,
  ftBytes = 12,
  ftVarBytes = 13,
  ftAutoInc = 14,
  ftBlob = 15,
  ftMemo = 16,
  ftGraphic = 17,
  ftTypedBinary = 18,
  ftFixedChar = 19,
  ftWideString = 20,
  ftLargeint = 21,
  ftGuid = 22,
  ftFMTBcd = 23,
  ftFixedWideChar = 24,
  ftWideMemo = 25
};

/// The kind of value that fields of type holds (varNull for ftUnknown).
TVarType FieldValueType(TFieldType type);
/// True for the BLOB types (ftBlob, ftMemo, ftGraphic, ftTypedBinary,
/// ftWideMemo): their values are read and written through BLOB streams.
bool IsBlobType(TFieldType type);
/// The field type that a parameter or field takes from a value of kind type
/// (ftUnknown for null and arrays).
TFieldType FieldTypeOfValue(TVarType type);
/// value converted to the value kind of type (null stays null);
/// EConvertError when it does not convert.
TVariant ConvertToFieldType(const TVariant& value, TFieldType type);

enum class TFieldKind : int32_t {
  fkData = 0,         ///< a column of the dataset's source
  fkCalculated = 1,   ///< computed by OnCalcFields, held by the record buffer
  fkInternalCalc = 2  ///< computed by the source (a computed column)
};

class TField {
 public:
  /// A field of dataSet; the dataset makes its fields (TDataSet::CreateField
  /// and its default fields).
  TField(TDataSet* dataSet, std::u16string fieldName, TFieldType dataType, int32_t size, TFieldKind kind);

  TDataSet* DataSet() const noexcept { return FDataSet; }
  const std::u16string& FieldName() const noexcept { return FFieldName; }
  TFieldType DataType() const noexcept { return FDataType; }
  /// The length of a text or byte field, the scale of a BCD field, else 0.
  int32_t Size() const noexcept { return FSize; }
  TFieldKind FieldKind() const noexcept { return FFieldKind; }
  bool Calculated() const noexcept { return FFieldKind == TFieldKind::fkCalculated; }
  bool IsBlob() const noexcept { return IsBlobType(FDataType); }
  /// The number of the source column (from 1); 0 for a calculated field or
  /// an unbound one.
  int32_t FieldNo() const noexcept { return FFieldNo; }
  /// The position among the dataset's fields.
  int32_t Index() const;
  /// A field of the dataset's current index (TDataSet::GetIsIndexField).
  bool IsIndexField() const;

  /// The label shown for the field: DisplayLabel when set, else the name.
  const std::u16string& DisplayName() const noexcept {
    return FDisplayLabel.empty() ? FFieldName : FDisplayLabel;
  }
  const std::u16string& DisplayLabel() const noexcept { return DisplayName(); }
  void SetDisplayLabel(const std::u16string& value) { FDisplayLabel = value; }
  /// Where the field comes from (the source's column), for information.
  const std::u16string& Origin() const noexcept { return FOrigin; }
  void SetOrigin(const std::u16string& value) { FOrigin = value; }
  bool ReadOnly() const noexcept { return FReadOnly; }
  void SetReadOnly(bool value) { FReadOnly = value; }
  bool Required() const noexcept { return FRequired; }
  void SetRequired(bool value) { FRequired = value; }
  /// Of a BLOB field: its value was written since the record was read.
  bool Modified() const noexcept { return FModified; }
  void SetModified(bool value) { FModified = value; }

  /// Called with the new value before it is written; it may raise to refuse.
  std::function<void(TField& field, const TVariant& value)> OnValidate;

  // ---- Value (through the dataset's active record buffer) ----
  TVariant Value() const;
  /// Writes value converted to the field's kind. The dataset must be in an
  /// editing state ("Dataset not in edit or insert mode") and the field
  /// writable ("Field '%s' cannot be modified").
  void SetValue(const TVariant& value);
  bool IsNull() const { return Value().IsNull(); }
  void Clear() { SetValue(TVariant()); }
  /// The value of the record as it was read, while it is edited.
  TVariant OldValue() const;

  std::u16string AsString() const;
  void SetAsString(const std::u16string& value) { SetValue(value); }
  int32_t AsInteger() const { return Value().AsInteger(); }
  void SetAsInteger(int32_t value) { SetValue(value); }
  int64_t AsLargeInt() const { return Value().AsInt64(); }
  void SetAsLargeInt(int64_t value) { SetValue(value); }
  double AsFloat() const { return Value().AsDouble(); }
  void SetAsFloat(double value) { SetValue(value); }
  Currency AsCurrency() const { return Value().AsCurrency(); }
  void SetAsCurrency(Currency value) { SetValue(value); }
  bool AsBoolean() const { return Value().AsBoolean(); }
  void SetAsBoolean(bool value) { SetValue(value); }
  TDateTime AsDateTime() const { return Value().AsDateTime(); }
  void SetAsDateTime(TDateTime value) { SetValue(value); }
  TBytes AsBytes() const { return Value().AsBytes(); }
  void SetAsBytes(const TBytes& value) { SetValue(value); }

 private:
  friend class TDataSet;

  TDataSet* FDataSet;
  std::u16string FFieldName;
  TFieldType FDataType;
  int32_t FSize;
  TFieldKind FFieldKind;
  int32_t FFieldNo = 0;
  int32_t FCalcIndex = -1;  ///< slot among a record buffer's calculated values
  bool FDefault = false;    ///< made by the dataset, freed on close
  std::u16string FDisplayLabel;
  std::u16string FOrigin;
  bool FReadOnly = false;
  bool FRequired = false;
  bool FModified = false;
};

// ---- Field definitions ----

/// Field definition attributes (a bit set).
enum TFieldAttribute : uint32_t { faReadonly = 1, faHiddenCol = 2 };

struct TFieldDef {
  std::u16string Name;
  TFieldType DataType = TFieldType::ftUnknown;
  int32_t Size = 0;
  bool Required = false;
  /// The column's number, from 1.
  int32_t FieldNo = 0;
  uint32_t Attributes = 0;
  /// A computed column: its field becomes an internal calculated one.
  bool InternalCalcField = false;
};

/// The field definitions of a dataset, in column order.
class TFieldDefs {
 public:
  explicit TFieldDefs(TDataSet* dataSet) : FDataSet(dataSet) {}

  int32_t Count() const noexcept { return static_cast<int32_t>(FItems.size()); }
  TFieldDef& Items(int32_t index) const { return *FItems.at(static_cast<size_t>(index)); }
  /// Appends a definition; its FieldNo is its position + 1.
  TFieldDef& Add(const std::u16string& name, TFieldType dataType, int32_t size = 0, bool required = false);
  void Clear();
  /// The index of the definition of that name (case-insensitive), or -1.
  int32_t IndexOf(const std::u16string& name) const;
  /// The definition of that name; "Field '%s' not found" when none.
  TFieldDef& Find(const std::u16string& name) const;

  /// False once the dataset's source may have changed.
  bool Updated() const noexcept { return FUpdated; }
  void SetUpdated(bool value) { FUpdated = value; }
  /// Has the dataset read its definitions again (TDataSet::InitFieldDefs)
  /// unless they are up to date.
  void Update();

 private:
  TDataSet* FDataSet;
  std::vector<std::unique_ptr<TFieldDef>> FItems;
  bool FUpdated = false;
};

// ---- Index definitions ----

/// Index options (a bit set).
enum TIndexOption : uint32_t { ixPrimary = 1, ixUnique = 2, ixDescending = 4, ixCaseInsensitive = 8 };

struct TIndexDef {
  std::u16string Name;
  /// The index's field names, joined by ";".
  std::u16string Fields;
  uint32_t Options = 0;
  /// The descending fields, joined by ";".
  std::u16string DescFields;
  /// The fields compared case-insensitively, joined by ";".
  std::u16string CaseInsFields;
};

/// The index definitions of a dataset. Changes between BeginUpdate and
/// EndUpdate, and Add and Clear outside them, are reported to the dataset
/// (TDataSet::DefChanged).
class TIndexDefs {
 public:
  explicit TIndexDefs(TDataSet* dataSet) : FDataSet(dataSet) {}

  int32_t Count() const noexcept { return static_cast<int32_t>(FItems.size()); }
  TIndexDef& Items(int32_t index) const { return *FItems.at(static_cast<size_t>(index)); }
  TIndexDef& Add(const std::u16string& name, const std::u16string& fields, uint32_t options);
  void Clear();
  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();
  /// The index of the definition of that name (case-insensitive), or -1.
  int32_t IndexOf(const std::u16string& name) const;
  /// The definition of that name; "Index '%s' not found" when none.
  TIndexDef& Find(const std::u16string& name) const;
  /// The definition whose fields are fields (names compared
  /// case-insensitively), else the first whose fields begin with them, else
  /// none.
  TIndexDef* GetIndexForFields(const std::u16string& fields) const;
  /// GetIndexForFields, raising "No index for fields '%s'" when none.
  TIndexDef& FindIndexForFields(const std::u16string& fields) const;

  bool Updated() const noexcept { return FUpdated; }
  void SetUpdated(bool value) { FUpdated = value; }
  /// Has the dataset read its index definitions again
  /// (TDataSet::UpdateIndexDefs) unless they are up to date.
  void Update();

 private:
  void Changed();

  TDataSet* FDataSet;
  std::vector<std::unique_ptr<TIndexDef>> FItems;
  int32_t FUpdateCount = 0;
  bool FChanged = false;
  bool FUpdated = false;
};

/// The names of a ";"-separated list, trimmed, empty names dropped.
std::vector<std::u16string> SplitFieldNames(const std::u16string& names);

}  // namespace cvl::db
