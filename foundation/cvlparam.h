// Statement and routine parameters: the named typed values that a prepared
// statement, script, procedure or function takes and gives back, and that
// external modules and the client/server layer exchange.
//
// A TCVLParamValue is a contained value that always respects its defined
// length, with a name and a parameter type; its conversion reports name the
// parameter. Its saved form with type information is the parameter type, the
// name, the descriptor (data type, subtype, defined length, scale,
// collation) and the value's saved form. TCVLParamValues is the owning list
// of parameters (found by name, created on demand, saved and loaded with
// their type information, or only the values of the output parameters);
// TCVLReferencedParamValues is the same list over parameters owned
// elsewhere. A saved parameter whose name, descriptor or value the stream or
// the type cannot hold raises error 1011 before the parameter changes: a
// defined length counts only when its bytes fit 32 bits, and nothing is
// stored for it in advance.
//
// Thread-safety: none; a parameter list belongs to one prepared statement or
// routine and is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/cvlvalue.h"
#include "foundation/cvlvalues.h"

namespace cvl {

/// Parameter types (ParamType).
inline constexpr int32_t kParamTypeUnknown = 0;  ///< a statement parameter that no routine declares
inline constexpr int32_t kParamTypeInput = 1;    ///< IN
inline constexpr int32_t kParamTypeOutput = 2;   ///< OUT
inline constexpr int32_t kParamTypeInOut = 3;    ///< INOUT
inline constexpr int32_t kParamTypeResult = 4;   ///< RETURNS: the result of a function

/// One named, typed parameter.
class TCVLParamValue : public TCVLContainedValue {
 public:
  /// A null parameter of data type 0 and type 0, without a name.
  explicit TCVLParamValue(int32_t CharacterSetToUse);
  ~TCVLParamValue() override;

  /// The reports name the parameter: "An error occurred with the parameter
  /// <Name> (<message>)".
  [[noreturn]] void TruncationError(const std::u16string& Value, bool Quote) const override;
  [[noreturn]] void RangeError(const std::u16string& Value, bool Quote, int32_t RangeDataType,
                               int32_t RangeSubType) const override;
  [[noreturn]] void ConversionError(const std::u16string& Value, bool Quote) const override;

  /// Save with the type information.
  void Save(TCVLMemoryStream& Stream) const override;
  /// Load with the type information.
  void Load(TCVLMemoryStream& Stream) override;
  /// True: text and byte writes respect the defined length.
  bool UseDefinedLength() const override;

  /// With SaveTypeInfo: parameter type, name, data type, subtype, defined
  /// length, scale and collation; then always the value's saved form.
  virtual void Save(TCVLMemoryStream& Stream, bool SaveTypeInfo) const;
  /// Reads what Save wrote; with LoadTypeInfo the parameter takes the saved
  /// type, name and descriptor before its value is read.
  virtual void Load(TCVLMemoryStream& Stream, bool LoadTypeInfo);

  int32_t GetParamType() const noexcept { return FParamType; }
  void SetParamType(int32_t Value) noexcept { FParamType = Value; }
  /// The name, without any leading marker.
  const std::u16string& GetName() const noexcept { return FName; }
  void SetName(const std::u16string& Value) { FName = Value; }

 private:
  /// Refuses a saved value that the stream cannot hold for the descriptor:
  /// no null flag, or a non-null fixed-length value (which its writer pads
  /// to its whole length) with fewer bytes left than that length takes.
  void CheckSavedValue(TCVLMemoryStream& Stream, const std::u16string& Name, int32_t DataType,
                       int32_t SubType, int32_t Length) const;

  int32_t FParamType = kParamTypeUnknown;
  std::u16string FName;
};

/// A list of parameters that owns them.
class TCVLParamValues : public TCVLValues {
 public:
  explicit TCVLParamValues(int32_t CharacterSetToUse);

  /// A new parameter for the list's character set (Index plays no part).
  std::unique_ptr<TCVLValue> CreateValueObject(int32_t Index) override;

  /// Error 401: "The parameter <ParamName> does not exist".
  [[noreturn]] virtual void ParamNotFoundError(const std::u16string& ParamName) const;
  /// The values alone of the output, input-output and result parameters, in
  /// list order.
  virtual void SaveOutputParams(TCVLMemoryStream& Stream) const;
  /// Reads what SaveOutputParams wrote into the same parameters.
  virtual void LoadOutputParams(TCVLMemoryStream& Stream);

  /// The first parameter whose name equals ParamName, case and trailing
  /// blanks ignored; ParamNotFoundError when there is none.
  TCVLParamValue* FindByName(const std::u16string& ParamName) const;
  /// A new parameter appended to the list; the caller sets its name, type and
  /// descriptor.
  TCVLParamValue* CreateNew();
  /// An owning list frees its parameters and is left empty; a referencing
  /// list is left as it is.
  void RemoveAll();
  /// The parameter at Index; an empty slot or a value that is not a
  /// parameter raises.
  TCVLParamValue& ParamAt(int32_t Index) const;

 protected:
  /// For descendants: OwnsValues is their answer of GetOwnsValues.
  TCVLParamValues(int32_t CharacterSetToUse, bool OwnsValues);
};

/// A parameter list over parameters owned by another list.
class TCVLReferencedParamValues : public TCVLParamValues {
 public:
  explicit TCVLReferencedParamValues(int32_t CharacterSetToUse);

  bool GetOwnsValues() const override;
};

}  // namespace cvl
