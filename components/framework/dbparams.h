// Parameters: the named values that a statement, a script or a procedure
// call takes and gives back.
//
// A TParam has a name, a parameter type (input, output, both, result or
// unknown), a field type, a size and a value. Setting the value marks the
// parameter bound and, while its field type is unknown, gives it the field
// type of the value's kind (FieldTypeOfValue). TParams is an ordered list of
// parameters that owns them; names are compared case-insensitively.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/framework/dbfields.h"
#include "components/framework/dbvariant.h"

namespace cvl::db {

/// Parameter types; the ordinals are those of the engine's parameter types.
enum class TParamType : int32_t { ptUnknown = 0, ptInput = 1, ptOutput = 2, ptInputOutput = 3, ptResult = 4 };

class TParam {
 public:
  TParam() = default;
  TParam(std::u16string name, TParamType paramType, TFieldType dataType = TFieldType::ftUnknown)
      : FName(std::move(name)), FParamType(paramType), FDataType(dataType) {}

  const std::u16string& Name() const noexcept { return FName; }
  void SetName(const std::u16string& value) { FName = value; }
  TParamType ParamType() const noexcept { return FParamType; }
  void SetParamType(TParamType value) { FParamType = value; }
  TFieldType DataType() const noexcept { return FDataType; }
  void SetDataType(TFieldType value) { FDataType = value; }
  /// A length, or the scale of a decimal value.
  int32_t Size() const noexcept { return FSize; }
  void SetSize(int32_t value) { FSize = value; }
  /// A value was given (and not taken back with SetBound(false)).
  bool Bound() const noexcept { return FBound; }
  void SetBound(bool value) { FBound = value; }

  const TVariant& Value() const noexcept { return FValue; }
  void SetValue(const TVariant& value);
  bool IsNull() const noexcept { return FValue.IsNull(); }
  /// Null; the parameter stays bound.
  void Clear() { SetValue(TVariant()); }

  std::u16string AsString() const { return FValue.AsString(); }
  void SetAsString(const std::u16string& value) { SetTyped(value, TFieldType::ftWideString); }
  int32_t AsInteger() const { return FValue.AsInteger(); }
  void SetAsInteger(int32_t value) { SetTyped(value, TFieldType::ftInteger); }
  int64_t AsLargeInt() const { return FValue.AsInt64(); }
  void SetAsLargeInt(int64_t value) { SetTyped(value, TFieldType::ftLargeint); }
  double AsFloat() const { return FValue.AsDouble(); }
  void SetAsFloat(double value) { SetTyped(value, TFieldType::ftFloat); }
  Currency AsCurrency() const { return FValue.AsCurrency(); }
  void SetAsCurrency(Currency value) { SetTyped(value, TFieldType::ftBCD); }
  bool AsBoolean() const { return FValue.AsBoolean(); }
  void SetAsBoolean(bool value) { SetTyped(value, TFieldType::ftBoolean); }
  TDateTime AsDateTime() const { return FValue.AsDateTime(); }
  void SetAsDateTime(TDateTime value) { SetTyped(value, TFieldType::ftDateTime); }
  TBytes AsBytes() const { return FValue.AsBytes(); }
  void SetAsBytes(const TBytes& value) { SetTyped(value, TFieldType::ftVarBytes); }

  /// Copies name, types, size, value and bound flag of source.
  void Assign(const TParam& source);

 private:
  void SetTyped(const TVariant& value, TFieldType type);

  std::u16string FName;
  TParamType FParamType = TParamType::ptUnknown;
  TFieldType FDataType = TFieldType::ftUnknown;
  int32_t FSize = 0;
  bool FBound = false;
  TVariant FValue;
};

class TParams {
 public:
  TParams() = default;
  TParams(const TParams& other) { Assign(other); }
  TParams& operator=(const TParams& other);

  int32_t Count() const noexcept { return static_cast<int32_t>(FItems.size()); }
  TParam& Items(int32_t index) const { return *FItems.at(static_cast<size_t>(index)); }
  TParam& operator[](int32_t index) const { return Items(index); }

  /// Appends a new parameter.
  TParam& CreateParam(TFieldType dataType, const std::u16string& name, TParamType paramType);
  /// Appends param.
  TParam& AddParam(std::unique_ptr<TParam> param);
  /// Removes param from the list and hands it back (empty when not listed).
  std::unique_ptr<TParam> RemoveParam(TParam* param);
  void Clear() { FItems.clear(); }
  /// The first parameter of that name, or none.
  TParam* FindParam(const std::u16string& name) const;
  /// The first parameter of that name; "Parameter '%s' not found" when none.
  TParam& ParamByName(const std::u16string& name) const;
  /// Copies into every parameter the value of source's parameter of the
  /// same name, where there is one.
  void AssignValues(const TParams& source);
  /// Makes this list a copy of source.
  void Assign(const TParams& source);

  /// Brackets a series of changes (a caller that lists names fills the list
  /// inside it); OnChange runs when the outermost bracket closes.
  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();
  std::function<void()> OnChange;

 private:
  std::vector<std::unique_ptr<TParam>> FItems;
  int32_t FUpdateCount = 0;
};

}  // namespace cvl::db
