/*
 * Implements parameters and the list that owns them. Values reach a parameter through SetValue,
 * which keeps a field type already set, or through SetTyped, which replaces it. The list looks
 * parameters up by name, the first match winning, and copies either whole parameters or just the
 * types, values and bound flags of matching ones.
 */
#include "components/framework/dbparams.h"

#include <algorithm>

#include "components/framework/dbconsts.h"
#include "components/framework/dberrors.h"
#include "foundation/cvlstring.h"

namespace cvl::db {

void TParam::SetValue(const TVariant& value) {
  if (FDataType == TFieldType::ftUnknown) FDataType = FieldTypeOfValue(value.Type());
  FValue = value;
  FBound = true;
}

void TParam::SetTyped(const TVariant& value, TFieldType type) {
  FDataType = type;
  FValue = value;
  FBound = true;
}

void TParam::Assign(const TParam& source) {
  if (&source == this) return;
  FName = source.FName;
  FParamType = source.FParamType;
  FDataType = source.FDataType;
  FSize = source.FSize;
  FBound = source.FBound;
  FValue = source.FValue;
}

TParams& TParams::operator=(const TParams& other) {
  if (&other != this) Assign(other);
  return *this;
}

TParam& TParams::CreateParam(TFieldType dataType, const std::u16string& name, TParamType paramType) {
  return AddParam(std::make_unique<TParam>(name, paramType, dataType));
}

TParam& TParams::AddParam(std::unique_ptr<TParam> param) {
  FItems.push_back(std::move(param));
  return *FItems.back();
}

std::unique_ptr<TParam> TParams::RemoveParam(TParam* param) {
  // Matched by address, not by name; ownership passes to the caller.
  auto it =
      std::find_if(FItems.begin(), FItems.end(), [param](const auto& item) { return item.get() == param; });
  if (it == FItems.end()) return nullptr;
  std::unique_ptr<TParam> removed = std::move(*it);
  FItems.erase(it);
  return removed;
}

TParam* TParams::FindParam(const std::u16string& name) const {
  std::u16string wanted = UpperCaseString(name);
  for (const auto& param : FItems)
    if (UpperCaseString(param->Name()) == wanted) return param.get();
  return nullptr;
}

TParam& TParams::ParamByName(const std::u16string& name) const {
  TParam* param = FindParam(name);
  if (!param) DatabaseErrorFmt(SParamNotFound, {name});
  return *param;
}

void TParams::AssignValues(const TParams& source) {
  for (const auto& param : FItems) {
    TParam* from = source.FindParam(param->Name());
    if (!from) continue;
    // The type goes in before SetValue, which would otherwise infer one for an untyped parameter,
    // and the bound flag after it, since SetValue always sets FBound.
    param->SetDataType(from->DataType());
    param->SetValue(from->Value());
    param->SetBound(from->Bound());
  }
}

void TParams::Assign(const TParams& source) {
  if (&source == this) return;
  // The copies are complete before the old list is replaced; references to its former parameters
  // end with it.
  std::vector<std::unique_ptr<TParam>> copies;
  for (const auto& param : source.FItems) {
    auto copy = std::make_unique<TParam>();
    copy->Assign(*param);
    copies.push_back(std::move(copy));
  }
  FItems = std::move(copies);
}

void TParams::EndUpdate() {
  // Closing nested brackets takes the count from 2 to 1 silently and from 1 to 0 with OnChange; an
  // unmatched call does nothing.
  if (FUpdateCount > 0 && --FUpdateCount == 0 && OnChange) OnChange();
}

}  // namespace cvl::db
