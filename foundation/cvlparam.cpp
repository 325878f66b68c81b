// Parameters: reports that name the parameter, the saved form with type
// information, and the parameter lists.
#include "foundation/cvlparam.h"

#include <limits>
#include <utility>

#include "foundation/cvlerror.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlstring.h"
#include "foundation/cvltype.h"

namespace cvl {

namespace {

constexpr int32_t kNotFoundErrorCode = 401;
constexpr std::u16string_view kParamWhat = u"parameter";
/// Parameter type, data type, subtype, length, scale, collation.
constexpr int32_t kDescriptorBytes = 5 * 4;
/// The byte size of a value's content must stay within 32 bits.
constexpr int64_t kMaxContentSize = INT32_MAX;

bool IsDayTimeSubType(int32_t SubType) {
  switch (SubType) {
    case 128:
    case 192:
    case 224:
    case 240:
    case 248:
    case 64:
    case 96:
    case 112:
    case 120:
    case 32:
    case 48:
    case 56:
    case 16:
    case 24:
    case 8:
      return true;
    default:
      return false;
  }
}

/// Whether a saved descriptor is one that a parameter can take as it is.
/// Subtype 0 is the state of every type before its subtype is given.
bool IsValidSubType(int32_t DataType, int32_t SubType) {
  if (SubType == kSubTypeNone) return true;
  switch (DataType) {
    case kTypeChar:
    case kTypeBytes:
      return SubType == kSubTypeFixed || SubType == kSubTypeGUID;
    case kTypeBlob:
      return SubType == kSubTypeCLOB;
    case kTypeYearMonthInterval:
      return SubType == kIntervalYear || SubType == kIntervalMonth ||
             SubType == (kIntervalYear | kIntervalMonth);
    case kTypeDayTimeInterval:
      return IsDayTimeSubType(SubType);
    default:
      return false;
  }
}

bool HasText(int32_t CharacterSet) {
  return CharacterSet == kCharacterSetANSI || CharacterSet == kCharacterSetUnicode;
}

/// The bytes that a value of the type and defined length Length takes at
/// most (its count, then Length units), as AssignLength counts them: the
/// type's largest length is the one whose bytes fit 32 bits.
int64_t DefinedBytes(int32_t CharacterSet, int32_t DataType, int32_t SubType, int32_t Length) {
  const int64_t charSize = CharacterSet == kCharacterSetUnicode ? 2 : 1;
  const int64_t prefix = SubType == kSubTypeNone ? 4 : 0;
  switch (DataType) {
    case kTypeChar:
      return prefix + charSize * Length;
    case kTypeBytes:
      return prefix + Length;
    case kTypeBlob:
      return SubType == kSubTypeCLOB ? charSize * Length : Length;
    default:
      return 0;
  }
}

/// The fewest stream bytes that the saved form of a non-null fixed-length
/// value of Length units takes after its null flag: its writer pads it to
/// Length, so a count and Length units, each unit at least one byte (in a
/// Unicode stream two, and an ANSI value's UTF-8 bytes at least one UTF-16
/// unit per three). A stream without text carries no text at all; a value
/// without text stores none, whatever the stream says. 0: nothing is needed.
int64_t FixedSavedBytes(int32_t ValueSet, int32_t StreamSet, int32_t DataType, int32_t SubType,
                        int64_t Length) {
  if (SubType == kSubTypeNone || Length <= 0) return 0;
  if (DataType == kTypeBytes) return 4 + Length;
  if (DataType != kTypeChar || !HasText(ValueSet)) return 0;
  if (!HasText(StreamSet)) return std::numeric_limits<int64_t>::max();
  if (StreamSet == kCharacterSetANSI) return 4 + Length;
  return 4 + 2 * (ValueSet == kCharacterSetUnicode ? Length : (Length + 2) / 3);
}

}  // namespace

// ---- TCVLParamValue ---------------------------------------------------------------

TCVLParamValue::TCVLParamValue(int32_t CharacterSetToUse) : TCVLContainedValue(CharacterSetToUse, true) {}

TCVLParamValue::~TCVLParamValue() = default;

bool TCVLParamValue::UseDefinedLength() const {
  return true;
}

void TCVLParamValue::TruncationError(const std::u16string& Value, bool Quote) const {
  RaiseValueError(kParamWhat, FName, TruncationMessage(Value, Quote));
}

void TCVLParamValue::RangeError(const std::u16string& Value, bool Quote, int32_t RangeDataType,
                                int32_t RangeSubType) const {
  RaiseValueError(kParamWhat, FName, RangeMessage(Value, Quote, RangeDataType, RangeSubType));
}

void TCVLParamValue::ConversionError(const std::u16string& Value, bool Quote) const {
  RaiseValueError(kParamWhat, FName, ConversionMessage(Value, Quote));
}

void TCVLParamValue::Save(TCVLMemoryStream& Stream) const {
  Save(Stream, true);
}

void TCVLParamValue::Load(TCVLMemoryStream& Stream) {
  Load(Stream, true);
}

void TCVLParamValue::Save(TCVLMemoryStream& Stream, bool SaveTypeInfo) const {
  if (SaveTypeInfo) {
    Stream.WriteInteger(FParamType);
    Stream.WriteString(FName, 0, false, 0);
    Stream.WriteInteger(GetDataType());
    Stream.WriteInteger(GetSubType());
    Stream.WriteInteger(GetDefinedLength());
    Stream.WriteInteger(GetScale());
    Stream.WriteInteger(GetCollation());
  }
  TCVLContainedValue::Save(Stream);
}

// The null flag is looked at without being taken: the value's own Load
// reads it.
void TCVLParamValue::CheckSavedValue(TCVLMemoryStream& Stream, const std::u16string& Name, int32_t DataType,
                                     int32_t SubType, int32_t Length) const {
  if (Stream.GetAvailable() < 1) {
    detail::RaiseSavedValuesError(kParamWhat, FormatString(u"the value of %s is missing", {Name}));
  }
  const bool isNull = Stream.GetMemory()[Stream.GetPosition32()] != 0;
  const int64_t needed =
      FixedSavedBytes(GetCharacterSet(), Stream.GetCharacterSet(), DataType, SubType, Length);
  if (!isNull && needed > Stream.GetAvailable() - 1) {
    detail::RaiseSavedValuesError(
        kParamWhat, FormatString(u"%s has a fixed length of %s with %s bytes left",
                                 {Name, IntToString(Length), IntToString(Stream.GetAvailable() - 1)}));
  }
}

void TCVLParamValue::Load(TCVLMemoryStream& Stream, bool LoadTypeInfo) {
  if (LoadTypeInfo) {
    // Everything is read and checked before the parameter changes, so a bad
    // stream never sizes the value's stream.
    if (Stream.GetAvailable() < 4)
      detail::RaiseSavedValuesError(kParamWhat, u"the parameter type is missing");
    const int32_t paramType = Stream.ReadInteger();
    std::u16string name;
    const int32_t charCode = Stream.GetCharacterSet();
    if (charCode == kCharacterSetANSI || charCode == kCharacterSetUnicode) {
      if (Stream.GetAvailable() < 4) detail::RaiseSavedValuesError(kParamWhat, u"the name is missing");
      const int32_t nameStart = Stream.GetPosition32();
      const int32_t nameCount = Stream.ReadInteger();
      const int64_t unitSize = charCode == kCharacterSetUnicode ? 2 : 1;
      if (nameCount < 0 || nameCount * unitSize > Stream.GetAvailable()) {
        detail::RaiseSavedValuesError(
            kParamWhat, FormatString(u"a name of %s characters with %s bytes left",
                                     {IntToString(nameCount), IntToString(Stream.GetAvailable())}));
      }
      Stream.SetPosition32(nameStart);
      Stream.ReadString(name, false, 0);
    }
    if (Stream.GetAvailable() < kDescriptorBytes) {
      detail::RaiseSavedValuesError(kParamWhat, FormatString(u"the descriptor of %s is missing", {name}));
    }
    const int32_t dataType = Stream.ReadInteger();
    const int32_t subType = Stream.ReadInteger();
    const int32_t length = Stream.ReadInteger();
    const int32_t scale = Stream.ReadInteger();
    const int32_t collation = Stream.ReadInteger();
    if (dataType < kTypeUnknown || dataType > kTypeDayTimeInterval || !IsValidSubType(dataType, subType)) {
      detail::RaiseSavedValuesError(kParamWhat,
                                    FormatString(u"%s has data type %s with subtype %s",
                                                 {name, IntToString(dataType), IntToString(subType)}));
    }
    if (length < 0 || DefinedBytes(GetCharacterSet(), dataType, subType, length) > kMaxContentSize) {
      detail::RaiseSavedValuesError(kParamWhat,
                                    FormatString(u"%s has length %s", {name, IntToString(length)}));
    }
    CheckSavedValue(Stream, name, dataType, subType, length);
    // The old content belongs to the old descriptor: the parameter starts
    // null and empty, so that nothing is cleared or padded for the new one.
    SetNull(true);
    EmptyContent();
    FParamType = paramType;
    FName = std::move(name);
    SetDataType(dataType);
    SetSubType(subType);
    SetLength(length);
    SetScale(scale);
    SetCollation(collation);
  } else {
    CheckSavedValue(Stream, FName, GetDataType(), GetSubType(), GetDefinedLength());
  }
  TCVLContainedValue::Load(Stream);
}

// ---- TCVLParamValues ----------------------------------------------------------------

TCVLParamValues::TCVLParamValues(int32_t CharacterSetToUse) : TCVLParamValues(CharacterSetToUse, true) {}

TCVLParamValues::TCVLParamValues(int32_t CharacterSetToUse, bool OwnsValues)
    : TCVLValues(CharacterSetToUse, OwnsValues) {}

std::unique_ptr<TCVLValue> TCVLParamValues::CreateValueObject(int32_t /*Index*/) {
  return std::make_unique<TCVLParamValue>(GetCharacterSet());
}

TCVLParamValue& TCVLParamValues::ParamAt(int32_t Index) const {
  auto* param = dynamic_cast<TCVLParamValue*>(&ValueAt(Index));
  if (param == nullptr) {
    throw EGeneralException(FormatString(u"The value at position %s of a parameter list is not a parameter",
                                         {IntToString(Index)}));
  }
  return *param;
}

void TCVLParamValues::ParamNotFoundError(const std::u16string& ParamName) const {
  throw ECVLException(kNotFoundErrorCode, FormatString(u"The %s %s does not exist", {kParamWhat, ParamName}));
}

TCVLParamValue* TCVLParamValues::FindByName(const std::u16string& ParamName) const {
  for (int32_t i = 0; i < GetCount(); ++i) {
    TCVLParamValue& param = ParamAt(i);
    if (SameString(param.GetName(), ParamName)) return &param;
  }
  ParamNotFoundError(ParamName);
  // An override that returns does not make a parameter appear.
  TCVLParamValues::ParamNotFoundError(ParamName);
}

TCVLParamValue* TCVLParamValues::CreateNew() {
  // A referencing list frees nothing, so what it created would belong to
  // nobody.
  if (!GetOwnsValues()) throw EGeneralException(u"A list of referenced parameters cannot create a parameter");
  std::unique_ptr<TCVLValue> created = CreateValueObject(GetCount());
  auto* param = dynamic_cast<TCVLParamValue*>(created.get());
  if (param == nullptr) detail::RaiseValuesNoValueError(GetCount());
  Add(param);
  created.release();
  return param;
}

void TCVLParamValues::RemoveAll() {
  if (GetOwnsValues()) FreeValues();
}

namespace {
bool IsOutputType(int32_t ParamType) {
  return ParamType == kParamTypeOutput || ParamType == kParamTypeInOut || ParamType == kParamTypeResult;
}
}  // namespace

void TCVLParamValues::SaveOutputParams(TCVLMemoryStream& Stream) const {
  for (int32_t i = 0; i < GetCount(); ++i)
    ParamAt(i);  // every position a parameter, before anything is written
  for (int32_t i = 0; i < GetCount(); ++i) {
    const TCVLParamValue& param = ParamAt(i);
    if (IsOutputType(param.GetParamType())) param.Save(Stream, false);
  }
}

void TCVLParamValues::LoadOutputParams(TCVLMemoryStream& Stream) {
  for (int32_t i = 0; i < GetCount(); ++i) {
    TCVLParamValue& param = ParamAt(i);
    if (IsOutputType(param.GetParamType())) param.Load(Stream, false);
  }
}

// ---- TCVLReferencedParamValues --------------------------------------------------------

TCVLReferencedParamValues::TCVLReferencedParamValues(int32_t CharacterSetToUse)
    : TCVLParamValues(CharacterSetToUse, false) {}

bool TCVLReferencedParamValues::GetOwnsValues() const {
  return false;
}

}  // namespace cvl
