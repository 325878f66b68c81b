#include "components/cvlcompconv.h"

#include <memory>

#include "components/framework/dberrors.h"
#include "foundation/cvlclock.h"
#include "foundation/cvlliteral.h"
#include "foundation/cvlparam.h"
#include "foundation/cvlstring.h"
#include "foundation/cvltype.h"
#include "foundation/cvlvalue.h"

namespace cvl {

using db::TFieldType;
using db::TParamType;

int32_t FieldTypeToNativeDataType(TFieldType FieldType) {
  switch (FieldType) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftWideString:
    case TFieldType::ftGuid:
    case TFieldType::ftFixedWideChar:
      return kTypeChar;
    case TFieldType::ftBytes:
    case TFieldType::ftVarBytes:
      return kTypeBytes;
    case TFieldType::ftBlob:
    case TFieldType::ftMemo:
    case TFieldType::ftGraphic:
    case TFieldType::ftTypedBinary:
    case TFieldType::ftWideMemo:
      return kTypeBlob;
    case TFieldType::ftBoolean:
      return kTypeBoolean;
    case TFieldType::ftSmallint:
      return kTypeSmallInt;
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftAutoInc:
      return kTypeInteger;
    case TFieldType::ftLargeint:
      return kTypeBigInt;
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
      return kTypeFloat;
    case TFieldType::ftBCD:
      return kTypeDecimal;
    case TFieldType::ftDate:
      return kTypeDate;
    case TFieldType::ftTime:
      return kTypeTime;
    case TFieldType::ftDateTime:
      return kTypeTimeStamp;
    default:
      return kTypeUnknown;
  }
}

int32_t FieldTypeToNativeSubType(TFieldType FieldType) {
  switch (FieldType) {
    case TFieldType::ftBytes:
    case TFieldType::ftFixedChar:
    case TFieldType::ftFixedWideChar:
      return kSubTypeFixed;
    case TFieldType::ftMemo:
    case TFieldType::ftWideMemo:
      return kSubTypeCLOB;
    case TFieldType::ftGuid:
      return kSubTypeGUID;
    default:
      return kSubTypeNone;
  }
}

namespace {

/// The base field type of an engine data type in a character set.
TFieldType BaseFieldType(int32_t DataType, int32_t CharacterSet) {
  switch (DataType) {
    case kTypeChar:
      return CharacterSet == kCharacterSetUnicode ? TFieldType::ftWideString : TFieldType::ftString;
    case kTypeBytes:
      return TFieldType::ftVarBytes;
    case kTypeBlob:
      return TFieldType::ftBlob;
    case kTypeBoolean:
      return TFieldType::ftBoolean;
    case kTypeSmallInt:
      return TFieldType::ftSmallint;
    case kTypeInteger:
    case kTypeYearMonthInterval:
      return TFieldType::ftInteger;
    case kTypeBigInt:
    case kTypeDayTimeInterval:
      return TFieldType::ftLargeint;
    case kTypeFloat:
      return TFieldType::ftFloat;
    case kTypeDecimal:
      return TFieldType::ftBCD;
    case kTypeDate:
      return TFieldType::ftDate;
    case kTypeTime:
      return TFieldType::ftTime;
    case kTypeTimeStamp:
      return TFieldType::ftDateTime;
    default:
      return TFieldType::ftUnknown;
  }
}

bool IsOutputType(TParamType Type) {
  return Type == TParamType::ptOutput || Type == TParamType::ptInputOutput || Type == TParamType::ptResult;
}

/// Data type, subtype and scale or length of a new engine parameter from
/// a framework parameter.
void TypeFromParam(const db::TParam& Param, TCVLParamValue& Value) {
  Value.SetDataType(FieldTypeToNativeDataType(Param.DataType()));
  Value.SetSubType(FieldTypeToNativeSubType(Param.DataType()));
  if (Value.GetDataType() == kTypeDecimal)
    Value.SetScale(Param.Size());
  else
    Value.SetLength(Param.Size());
}

}  // namespace

TFieldType NativeToParamFieldType(int32_t DataType, int32_t SubType, int32_t CharacterSet) {
  const bool ansi = CharacterSet != kCharacterSetUnicode;
  switch (DataType) {
    case kTypeChar:
      if (SubType == kSubTypeFixed) return ansi ? TFieldType::ftFixedChar : TFieldType::ftFixedWideChar;
      if (SubType == kSubTypeGUID && ansi) return TFieldType::ftGuid;
      break;
    case kTypeBytes:
      if (SubType == kSubTypeFixed) return TFieldType::ftBytes;
      if (SubType == kSubTypeGUID) return TFieldType::ftGuid;
      break;
    case kTypeBlob:
      if (SubType == kSubTypeCLOB) return ansi ? TFieldType::ftMemo : TFieldType::ftWideMemo;
      return TFieldType::ftBlob;
    default:
      break;
  }
  return BaseFieldType(DataType, CharacterSet);
}

TFieldType NativeToLoadedFieldType(int32_t DataType, int32_t SubType) {
  switch (DataType) {
    case kTypeChar:
      if (SubType == kSubTypeFixed) return TFieldType::ftFixedChar;
      if (SubType == kSubTypeGUID) return TFieldType::ftGuid;
      break;
    case kTypeBytes:
      if (SubType == kSubTypeFixed) return TFieldType::ftBytes;
      if (SubType == kSubTypeGUID) return TFieldType::ftGuid;
      break;
    case kTypeBlob:
      return SubType == kSubTypeCLOB ? TFieldType::ftMemo : TFieldType::ftBlob;
    default:
      break;
  }
  return BaseFieldType(DataType, kCharacterSetUnicode);
}

TParamType TranslateParamType(int32_t ParamType) {
  if (ParamType >= kParamTypeInput && ParamType <= kParamTypeResult)
    return static_cast<TParamType>(ParamType);
  return TParamType::ptUnknown;
}

db::TVariant ValueToVariant(const TCVLValue& Value) {
  if (Value.GetNull()) return {};
  switch (Value.GetDataType()) {
    case kTypeChar:
      return Value.GetAsString();
    case kTypeBlob:
      if (Value.GetSubType() == kSubTypeCLOB) return Value.GetAsString();
      return Value.GetAsBytes();
    case kTypeBytes:
      return Value.GetAsBytes();
    case kTypeBoolean:
      return Value.GetAsBoolean();
    case kTypeSmallInt:
    case kTypeInteger:
      return Value.GetAsInteger();
    case kTypeBigInt:
      return Value.GetAsLargeInt();
    case kTypeFloat:
      return Value.GetAsDouble();
    case kTypeDecimal:
      return Value.GetAsCurrency();
    case kTypeDate:
    case kTypeTime:
    case kTypeTimeStamp:
      return db::TDateTime{Value.GetAsDateTime()};
    case kTypeYearMonthInterval:
      return Value.GetAsYearMonthInterval();
    case kTypeDayTimeInterval:
      return Value.GetAsDayTimeInterval();
    default:
      return {};
  }
}

void VariantToValue(const db::TVariant& Variant, TCVLValue& Value) {
  switch (Variant.Type()) {
    case db::TVarType::varNull:
      Value.SetAsNull(true);
      break;
    case db::TVarType::varBoolean:
      Value.SetAsBoolean(Variant.AsBoolean());
      break;
    case db::TVarType::varInteger:
      Value.SetAsInteger(Variant.AsInteger());
      break;
    case db::TVarType::varInt64:
      Value.SetAsLargeInt(Variant.AsInt64());
      break;
    case db::TVarType::varDouble:
      Value.SetAsDouble(Variant.AsDouble());
      break;
    case db::TVarType::varCurrency:
      Value.SetAsCurrency(Variant.AsCurrency());
      break;
    case db::TVarType::varString:
      Value.SetAsString(Variant.AsString());
      break;
    case db::TVarType::varDate:
      Value.SetAsDateTime(Variant.AsDateTime().Value);
      break;
    case db::TVarType::varBytes:
      Value.SetAsBytes(Variant.AsBytes());
      break;
    case db::TVarType::varArray:
      Value.ConversionError(u"", false);
  }
}

// ---- Parameters ----

void SetParam(db::TParam& Param, const TCVLParamValue& Value) {
  const TFieldType type =
      NativeToParamFieldType(Value.GetDataType(), Value.GetSubType(), Value.GetCharacterSet());
  if (Param.DataType() != type) Param.SetDataType(type);
  Param.SetSize(Value.GetDataType() == kTypeDecimal ? Value.GetScale() : 0);
}

void SetParamValues(db::TParams& Params, const TCVLParamValues& Values) {
  for (int32_t i = 0; i < Values.GetCount(); ++i) {
    if (i < Params.Count())
      SetParam(Params[i], Values.ParamAt(i));
    else
      AddParamValue(Params, Values.ParamAt(i));
  }
}

void AddParamValue(db::TParams& Params, const TCVLParamValue& Value) {
  const int32_t type = Value.GetParamType();
  if (type < kParamTypeInput || type > kParamTypeResult) return;
  Params.BeginUpdate();
  struct TEndUpdate {
    db::TParams& List;
    ~TEndUpdate() { List.EndUpdate(); }
  } endUpdate{Params};
  auto param = std::make_unique<db::TParam>(Value.GetName(), static_cast<TParamType>(type));
  SetParam(*param, Value);
  Params.AddParam(std::move(param));
}

void LoadParams(db::TParams& Params, const TCVLParamValues& Values) {
  Params.Clear();
  for (int32_t i = 0; i < Values.GetCount(); ++i) {
    const TCVLParamValue& value = Values.ParamAt(i);
    db::TParam& param = Params.CreateParam(NativeToLoadedFieldType(value.GetDataType(), value.GetSubType()),
                                           value.GetName(), TranslateParamType(value.GetParamType()));
    param.SetValue(ValueToVariant(value));
  }
}

void CreateNewParams(const db::TParams& Params, TCVLParamValues& Values) {
  Values.RemoveAll();
  for (int32_t i = 0; i < Params.Count(); ++i) {
    const db::TParam& param = Params[i];
    TCVLParamValue* value = Values.CreateNew();
    value->SetName(param.Name());
    value->SetParamType(static_cast<int32_t>(param.ParamType()));
    TypeFromParam(param, *value);
    VariantToValue(param.Value(), *value);
  }
}

void AssignInputParams(const db::TParams& Params, TCVLParamValues& Values) {
  Values.Clear();
  for (int32_t i = 0; i < Params.Count() && i < Values.GetCount(); ++i) {
    const db::TParam& param = Params[i];
    TCVLParamValue& value = Values.ParamAt(i);
    value.SetName(param.Name());
    if (value.GetDataType() == kTypeUnknown) TypeFromParam(param, value);
    if (param.ParamType() == TParamType::ptInput || param.ParamType() == TParamType::ptInputOutput)
      VariantToValue(param.Value(), value);
  }
}

void AssignOutputParams(db::TParams& Params, const TCVLParamValues& Values) {
  for (int32_t i = 0; i < Params.Count() && i < Values.GetCount(); ++i) {
    db::TParam& param = Params[i];
    if (IsOutputType(param.ParamType())) param.SetValue(ValueToVariant(Values.ParamAt(i)));
  }
}

void SaveParams(const db::TParams& Params, TCVLParamValues& Values) {
  for (int32_t i = 0; i < Params.Count() && i < Values.GetCount(); ++i) {
    const db::TParam& param = Params[i];
    if (IsOutputType(param.ParamType())) VariantToValue(param.Value(), Values.ParamAt(i));
  }
}

void UpdateParamTypes(db::TParams& Params) {
  for (int32_t i = 0; i < Params.Count(); ++i)
    if (Params[i].ParamType() == TParamType::ptUnknown) Params[i].SetParamType(TParamType::ptInput);
}

// ---- SQL literals ----

namespace {

[[noreturn]] void LiteralError(const char16_t* Message) {
  db::ConvertError(Message, {});
}

}  // namespace

std::u16string TCVLSQLLiterals::QuotedSQLStr(const std::u16string& Value) {
  return QuotedString(Value, u'\'');
}

std::u16string TCVLSQLLiterals::DateToSQLStr(db::TDateTime Value) {
  return cvl::DateToSQLStr(NativeDateToDate(Value.Value));
}

std::u16string TCVLSQLLiterals::TimeToSQLStr(db::TDateTime Value, bool MilitaryTime) {
  return cvl::TimeToSQLStr(NativeTimeToTime(Value.Value), MilitaryTime);
}

std::u16string TCVLSQLLiterals::DateTimeToSQLStr(db::TDateTime Value, bool MilitaryTime) {
  return cvl::TimeStampToSQLStr(NativeDateTimeToTimeStamp(Value.Value), MilitaryTime);
}

db::TDateTime TCVLSQLLiterals::SQLStrToDate(const std::u16string& Value) {
  int32_t date = 0;
  if (!cvl::SQLStrToDate(Value, date)) LiteralError(u"Invalid SQL-formatted date string");
  return {DateToNativeDate(date)};
}

db::TDateTime TCVLSQLLiterals::SQLStrToTime(const std::u16string& Value) {
  int32_t time = 0;
  if (!cvl::SQLStrToTime(Value, time)) LiteralError(u"Invalid SQL-formatted time string");
  return {TimeToNativeTime(time)};
}

db::TDateTime TCVLSQLLiterals::SQLStrToDateTime(const std::u16string& Value) {
  int64_t timeStamp = 0;
  if (!cvl::SQLStrToTimeStamp(Value, timeStamp)) LiteralError(u"Invalid SQL date/time values");
  return {TimeStampToNativeDateTime(timeStamp)};
}

std::u16string TCVLSQLLiterals::YearMonthIntervalToSQLStr(int32_t Value,
                                                          TCVLYearMonthIntervalType IntervalType) {
  if (IntervalType == TCVLYearMonthIntervalType::ymUnknown) return {};
  return cvl::YearMonthIntervalToSQLStr(Value, static_cast<int32_t>(IntervalType));
}

int32_t TCVLSQLLiterals::SQLStrToYearMonthInterval(const std::u16string& Value,
                                                   TCVLYearMonthIntervalType IntervalType) {
  if (IntervalType == TCVLYearMonthIntervalType::ymUnknown) return 0;
  int32_t interval = 0;
  if (!cvl::SQLStrToYearMonthInterval(Value, static_cast<int32_t>(IntervalType), interval))
    LiteralError(u"Invalid SQL-formatted year-month interval string");
  return interval;
}

std::u16string TCVLSQLLiterals::DayTimeIntervalToSQLStr(int64_t Value, TCVLDayTimeIntervalType IntervalType) {
  if (IntervalType == TCVLDayTimeIntervalType::dtUnknown) return {};
  return cvl::DayTimeIntervalToSQLStr(Value, static_cast<int32_t>(IntervalType));
}

int64_t TCVLSQLLiterals::SQLStrToDayTimeInterval(const std::u16string& Value,
                                                 TCVLDayTimeIntervalType IntervalType) {
  if (IntervalType == TCVLDayTimeIntervalType::dtUnknown) return 0;
  int64_t interval = 0;
  if (!cvl::SQLStrToDayTimeInterval(Value, static_cast<int32_t>(IntervalType), interval))
    LiteralError(u"Invalid SQL-formatted day-time interval string");
  return interval;
}

std::u16string TCVLSQLLiterals::BooleanToSQLStr(bool Value) {
  return cvl::BooleanToSQLStr(Value);
}

bool TCVLSQLLiterals::SQLStrToBoolean(const std::u16string& Value) {
  bool result = false;
  if (!cvl::SQLStrToBoolean(Value, result)) LiteralError(u"Invalid SQL-formatted boolean string");
  return result;
}

std::u16string TCVLSQLLiterals::FloatToSQLStr(double Value) {
  return cvl::FloatToSQLStr(Value);
}

double TCVLSQLLiterals::SQLStrToFloat(const std::u16string& Value) {
  double result = 0;
  if (!cvl::SQLStrToFloat(Value, result)) LiteralError(u"Invalid SQL-formatted float string");
  return result;
}

std::u16string TCVLSQLLiterals::CurrToSQLStr(Currency Value, int32_t Scale) {
  return cvl::DecimalToSQLStr(Value, Scale);
}

Currency TCVLSQLLiterals::SQLStrToCurr(const std::u16string& Value) {
  Currency result;
  if (!cvl::SQLStrToDecimal(Value, result)) LiteralError(u"Invalid SQL-formatted currency string");
  return result;
}

std::u16string TCVLSQLLiterals::BinaryToSQLStr(const db::TBytes& Value) {
  return cvl::BinaryToSQLStr(TCVLBytes(Value.begin(), Value.end()));
}

db::TBytes TCVLSQLLiterals::SQLStrToBinary(const std::u16string& Value) {
  TCVLBytes bytes;
  if (!cvl::SQLStrToBinary(Value, bytes)) LiteralError(u"Invalid SQL-formatted binary string");
  return db::TBytes(bytes.begin(), bytes.end());
}

}  // namespace cvl
