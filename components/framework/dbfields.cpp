// The field members that need no dataset; the others are in
// dbdataset_fields.cpp.
#include "components/framework/dbfields.h"

#include <utility>

#include "components/framework/dbconsts.h"
#include "components/framework/dberrors.h"
#include "foundation/cvlstring.h"

namespace cvl::db {

namespace {

// Both names are upper-cased, so field and index lookups ignore case.
bool SameName(const std::u16string& a, const std::u16string& b) {
  return UpperCaseString(a) == UpperCaseString(b);
}

}  // namespace

// ConvertToFieldType chooses its conversion by this result, so a type added here changes what is
// written to such fields too. Without a default label, an unlisted value ends at varNull.
TVarType FieldValueType(TFieldType type) {
  switch (type) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftWideString:
    case TFieldType::ftFixedWideChar:
    case TFieldType::ftGuid:
    case TFieldType::ftMemo:
    case TFieldType::ftWideMemo:
      return TVarType::varString;
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftAutoInc:
      return TVarType::varInteger;
    case TFieldType::ftLargeint:
      return TVarType::varInt64;
    case TFieldType::ftBoolean:
      return TVarType::varBoolean;
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
      return TVarType::varDouble;
    case TFieldType::ftBCD:
    case TFieldType::ftFMTBcd:
      return TVarType::varCurrency;
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
      return TVarType::varDate;
    case TFieldType::ftBytes:
    case TFieldType::ftVarBytes:
    case TFieldType::ftBlob:
    case TFieldType::ftGraphic:
    case TFieldType::ftTypedBinary:
      return TVarType::varBytes;
    case TFieldType::ftUnknown:
      break;
  }
  return TVarType::varNull;
}

// The memo types are BLOBs here although FieldValueType gives them text values.
bool IsBlobType(TFieldType type) {
  return type == TFieldType::ftBlob || type == TFieldType::ftMemo || type == TFieldType::ftGraphic ||
         type == TFieldType::ftTypedBinary || type == TFieldType::ftWideMemo;
}

// Not the exact inverse of FieldValueType, as several field types share one value kind: ftSmallint
// holds varInteger, which leads back to ftInteger, and ftMemo leads to ftWideString.
TFieldType FieldTypeOfValue(TVarType type) {
  switch (type) {
    case TVarType::varBoolean:
      return TFieldType::ftBoolean;
    case TVarType::varInteger:
      return TFieldType::ftInteger;
    case TVarType::varInt64:
      return TFieldType::ftLargeint;
    case TVarType::varDouble:
      return TFieldType::ftFloat;
    case TVarType::varCurrency:
      return TFieldType::ftBCD;
    case TVarType::varString:
      return TFieldType::ftWideString;
    case TVarType::varDate:
      return TFieldType::ftDateTime;
    case TVarType::varBytes:
      return TFieldType::ftVarBytes;
    case TVarType::varNull:
    case TVarType::varArray:
      break;
  }
  return TFieldType::ftUnknown;
}

TVariant ConvertToFieldType(const TVariant& value, TFieldType type) {
  // Returned early so that a null stays null and does not pass through a typed accessor.
  if (value.IsNull()) return value;
  switch (FieldValueType(type)) {
    case TVarType::varString:
      return value.AsString();
    case TVarType::varInteger:
      return value.AsInteger();
    case TVarType::varInt64:
      return value.AsInt64();
    case TVarType::varBoolean:
      return value.AsBoolean();
    case TVarType::varDouble:
      return value.AsDouble();
    case TVarType::varCurrency:
      return value.AsCurrency();
    case TVarType::varDate:
      return value.AsDateTime();
    case TVarType::varBytes:
      return value.AsBytes();
    // Reached for ftUnknown, whose kind is varNull: the value passes unchanged.
    default:
      return value;
  }
}

// The field starts unbound, with column number 0 and calculated slot -1 from the class's
// initializers.
TField::TField(TDataSet* dataSet, std::u16string fieldName, TFieldType dataType, int32_t size,
               TFieldKind kind)
    : FDataSet(dataSet),
      FFieldName(std::move(fieldName)),
      FDataType(dataType),
      FSize(size),
      FFieldKind(kind) {}

// ---- TFieldDefs ----

TFieldDef& TFieldDefs::Add(const std::u16string& name, TFieldType dataType, int32_t size, bool required) {
  // Each definition has its own allocation, so the returned reference stays valid while the list
  // grows, until Clear.
  auto def = std::make_unique<TFieldDef>();
  def->Name = name;
  def->DataType = dataType;
  def->Size = size;
  def->Required = required;
  // Counted before the append, so the first definition gets number 1.
  def->FieldNo = Count() + 1;
  FItems.push_back(std::move(def));
  return *FItems.back();
}

void TFieldDefs::Clear() {
  FItems.clear();
}

// Duplicate names are not refused by Add; the lowest index wins.
int32_t TFieldDefs::IndexOf(const std::u16string& name) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (SameName(FItems[static_cast<size_t>(i)]->Name, name)) return i;
  return -1;
}

TFieldDef& TFieldDefs::Find(const std::u16string& name) const {
  int32_t index = IndexOf(name);
  // Does not return, so the index below is valid.
  if (index < 0) DatabaseErrorFmt(SFieldNotFound, {name});
  return Items(index);
}

// ---- TIndexDefs ----

TIndexDef& TIndexDefs::Add(const std::u16string& name, const std::u16string& fields, uint32_t options) {
  auto def = std::make_unique<TIndexDef>();
  def->Name = name;
  def->Fields = fields;
  def->Options = options;
  FItems.push_back(std::move(def));
  // Reported after the append, so the new definition is already in the list. DescFields and
  // CaseInsFields are still empty at this point; a caller sets them through the returned
  // reference.
  Changed();
  return *FItems.back();
}

void TIndexDefs::Clear() {
  FItems.clear();
  Changed();
}

void TIndexDefs::EndUpdate() {
  // Only the outermost EndUpdate reports, and only if something changed: after two BeginUpdate
  // calls the first EndUpdate just lowers the count from 2 to 1. A surplus call does nothing.
  if (FUpdateCount > 0 && --FUpdateCount == 0 && FChanged) Changed();
}

int32_t TIndexDefs::IndexOf(const std::u16string& name) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (SameName(FItems[static_cast<size_t>(i)]->Name, name)) return i;
  return -1;
}

TIndexDef& TIndexDefs::Find(const std::u16string& name) const {
  int32_t index = IndexOf(name);
  if (index < 0) DatabaseErrorFmt(SIndexNotFound, {name});
  return Items(index);
}

// Compares the fields in order, so "B;A" does not match an index on "A;B". An empty list finds
// nothing, as it would otherwise be the beginning of every index.
TIndexDef* TIndexDefs::GetIndexForFields(const std::u16string& fields) const {
  std::vector<std::u16string> wanted = SplitFieldNames(fields);
  if (wanted.empty()) return nullptr;
  auto matches = [&](const TIndexDef& def, bool whole) {
    std::vector<std::u16string> have = SplitFieldNames(def.Fields);
    // Also keeps have[i] below within range.
    if (have.size() < wanted.size() || (whole && have.size() != wanted.size())) return false;
    for (size_t i = 0; i < wanted.size(); ++i)
      if (!SameName(have[i], wanted[i])) return false;
    return true;
  };
  // The first pass takes only whole matches. For "A;B", an index on "A;B" is thus preferred to one
  // on "A;B;C" that stands earlier in the list.
  for (bool whole : {true, false})
    for (const auto& def : FItems)
      if (matches(*def, whole)) return def.get();
  return nullptr;
}

TIndexDef& TIndexDefs::FindIndexForFields(const std::u16string& fields) const {
  TIndexDef* def = GetIndexForFields(fields);
  if (!def) DatabaseErrorFmt(SIndexForFields, {fields});
  return *def;
}

// Cuts at each semicolon and trims spaces and control characters, so " Id ; ;Name" gives "Id" and
// "Name".
std::vector<std::u16string> SplitFieldNames(const std::u16string& names) {
  std::vector<std::u16string> result;
  size_t start = 0;
  while (start <= names.size()) {
    size_t end = names.find(u';', start);
    if (end == std::u16string::npos) end = names.size();
    // A view into names, so trimming copies nothing; the text is copied when it joins the result.
    std::u16string_view name(names.data() + start, end - start);
    while (!name.empty() && name.front() <= u' ') name.remove_prefix(1);
    while (!name.empty() && name.back() <= u' ') name.remove_suffix(1);
    if (!name.empty()) result.emplace_back(name);
    // After the last name end is names.size(), so start passes the size and the loop stops.
    start = end + 1;
  }
  return result;
}

}  // namespace cvl::db
