// Routine parameters and the parameter lists: type rules, records and the
// parameter's clause of the CREATE text.
#include <memory>

#include "config/cvlroutines.h"
#include "config/internal/cvlcatalogaltersql.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlstring.h"
#include "foundation/cvltypefunc.h"

namespace cvl {

namespace {

// Character and byte types (not GUIDs) derive their size from the length.
bool SizedByLength(int32_t DataType, int32_t SubType) {
  // Only SetDataType and SetSubType ask this. SetLength excludes GUIDs itself and hands any other
  // type to AssignLength.
  return (DataType == kTypeChar || DataType == kTypeBytes) && SubType != kSubTypeGUID;
}

}  // namespace

TCVLRoutineParam::TCVLRoutineParam(TCVLConfigRoot* OwnerConfig, TCVLCatalogRoot* OwnerCatalog)
    : TCVLCatalogObject(OwnerConfig, OwnerCatalog) {}

std::u16string TCVLRoutineParam::GetTypeName() const {
  return u"routine parameter";
}

// ---- Type attributes ----

void TCVLRoutineParam::SetParamType(int32_t Value) {
  // Setting the value already held returns before SetModified, so it does not mark the parameter
  // as changed. The other setters start with the same test.
  if (Value == FParamType) return;
  FParamType = Value;
  SetModified(true);
}

void TCVLRoutineParam::SetDataType(int32_t Value) {
  if (Value == FDataType) return;
  const int32_t characterSet = GetConfigCharacterSet();
  // FDataType is set inside this call, and the fields that depend on the type go in with it. The
  // lines below therefore already see the new type.
  AssignDataType(characterSet, Value, FDataType, FSubType, FLength, FSize, FScale, FCollation);
  // FLength goes in twice, as the requested length and as the field to set, so FSize is worked out
  // again from the length now held.
  if (SizedByLength(FDataType, FSubType))
    AssignLength(characterSet, FDataType, FSubType, FLength, FLength, FSize, true);
  SetModified(true);
}

void TCVLRoutineParam::SetSubType(int32_t Value) {
  if (Value == FSubType) return;
  const int32_t characterSet = GetConfigCharacterSet();
  // The subtype is judged against the current FDataType, so a caller changing both has to set the
  // data type first.
  AssignSubType(characterSet, FDataType, Value, FSubType, FLength, FSize, FScale, FCollation);
  if (SizedByLength(FDataType, FSubType))
    AssignLength(characterSet, FDataType, FSubType, FLength, FLength, FSize, true);
  SetModified(true);
}

void TCVLRoutineParam::SetLength(int32_t Value) {
  // A GUID keeps the length its subtype gave it.
  if (Value == FLength || FSubType == kSubTypeGUID) return;
  AssignLength(GetConfigCharacterSet(), FDataType, FSubType, Value, FLength, FSize, true);
  SetModified(true);
}

void TCVLRoutineParam::SetScale(int32_t Value) {
  if (Value == FScale) return;
  // The scale is assigned under the current type and subtype, so both must be in place before it.
  AssignScale(FDataType, FSubType, Value, FScale);
  SetModified(true);
}

void TCVLRoutineParam::SetCollation(int32_t Value) {
  if (Value == FCollation) return;
  AssignCollation(FDataType, FSubType, Value, FCollation);
  SetModified(true);
}

std::u16string TCVLRoutineParam::GetDataTypeName() const {
  return DataTypeToString(FDataType, FSubType);
}

std::u16string TCVLRoutineParam::GetModeName() const {
  switch (FParamType) {
    case kParamInput:
      return u"IN";
    case kParamOutput:
      return u"OUT";
    case kParamInputOutput:
      return u"INOUT";
    case kParamResult:
      return u"RETURNS";
    default:
      // Any other mode, including kParamNone, gives an empty string. GetCreateSQL would then start
      // its clause with a blank, so callers test for a result parameter without a mode first.
      return {};
  }
}

// The mode and FSize are not handed over. A parameter that takes the type back through
// AssignTypeFrom gets its size from the setters.
void TCVLRoutineParam::AssignTypeTo(TCVLExprToken& Token) const {
  Token.SetDataType(FDataType);
  Token.SetSubType(FSubType);
  Token.SetLength(FLength);
  Token.SetScale(FScale);
  Token.SetCollation(FCollation);
}

// The order matters: SetSubType works from FDataType, and the length, scale and collation setters
// work from both. For a GUID token SetLength returns at once, so the length that came with the
// subtype stays.
void TCVLRoutineParam::AssignTypeFrom(const TCVLExprToken& Token) {
  SetDataType(Token.GetDataType());
  SetSubType(Token.GetSubType());
  SetLength(Token.GetLength());
  SetScale(Token.GetScale());
  SetCollation(Token.GetCollation());
}

// Writes the fields directly, so no Assign helper derives a length or size for the cleared type.
// The parameter is marked modified even if it was already clear. A result parameter left with
// kParamNone makes TCVLRoutine::GetSQL omit the RETURNS clause.
void TCVLRoutineParam::ClearType() {
  FParamType = kParamNone;
  FDataType = 0;
  FSubType = 0;
  FLength = 0;
  FSize = 0;
  FScale = 0;
  FCollation = 0;
  SetModified(true);
}

// ---- Records and comparison ----

void TCVLRoutineParam::Assign(TCVLConfigObject& FromObject, bool CopyReferences) {
  TCVLCatalogObject::Assign(FromObject, CopyReferences);
  // The base part is copied for whatever object is passed. The type fields follow only from
  // another routine parameter, and straight from field to field, so length and size arrive as they
  // were and are not derived again.
  auto* from = dynamic_cast<TCVLRoutineParam*>(&FromObject);
  if (from == nullptr || from == this) return;
  FParamType = from->FParamType;
  FDataType = from->FDataType;
  FSubType = from->FSubType;
  FLength = from->FLength;
  FSize = from->FSize;
  FScale = from->FScale;
  FCollation = from->FCollation;
}

bool TCVLRoutineParam::Compare(TCVLConfigObject& ObjectToCompare, bool CompareID) {
  if (!TCVLCatalogObject::Compare(ObjectToCompare, CompareID)) return false;
  auto* other = dynamic_cast<TCVLRoutineParam*>(&ObjectToCompare);
  // An object of another class counts as different. The derived FSize is compared too, so two
  // parameters with equal lengths but different sizes do not match.
  return other != nullptr && FParamType == other->FParamType && FDataType == other->FDataType &&
         FSubType == other->FSubType && FLength == other->FLength && FSize == other->FSize &&
         FScale == other->FScale && FCollation == other->FCollation;
}

void TCVLRoutineParam::Save(TCVLMemoryStream& Stream, bool CRCOnly) {
  TCVLCatalogObject::Save(Stream, CRCOnly);
  // These seven integers are written whatever CRCOnly says, so a change to one of them also
  // changes the checksum data. Load reads them in exactly this order, so a new field has to be
  // added in both places.
  for (const int32_t value : {FParamType, FDataType, FSubType, FLength, FSize, FScale, FCollation})
    Stream.WriteInteger(value);
}

void TCVLRoutineParam::Load(TCVLMemoryStream& Stream) {
  TCVLCatalogObject::Load(Stream);
  // The fields are filled directly, not through the setters: the stored length and size are taken
  // as they stand, and loading does not mark the parameter as modified here.
  for (int32_t* field : {&FParamType, &FDataType, &FSubType, &FLength, &FSize, &FScale, &FCollation})
    *field = ReadCheckedInteger(Stream);
}

int32_t TCVLRoutineParam::GetMemorySize() {
  return TCVLCatalogObject::GetMemorySize() + static_cast<int32_t>(sizeof(TCVLRoutineParam));
}

// ---- SQL text ----

std::u16string TCVLRoutineParam::GetCreateSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/,
                                              bool /*Restricted*/) {
  std::u16string sql = GetModeName();
  // A result has no name: its clause is RETURNS followed by the type, while an input parameter
  // gives IN, the quoted name and then the type.
  if (FParamType != kParamResult) sql += u" " + catalogsql::Quoted(GetName());
  sql += u" " + DataTypeToSQLString(FDataType, FSubType, FLength, FScale);
  // Only character data has a collation to state: CHAR, and BLOB with the CLOB subtype. Other
  // types skip the clause even if FCollation is not zero.
  if (FDataType == kTypeChar || (FDataType == kTypeBlob && FSubType == kSubTypeCLOB)) {
    // The collation is stored as a number and its name comes from the configuration. Without a
    // configuration the clause is still written, with an empty name.
    TCVLConfigRoot* config = GetConfig();
    sql += u" COLLATE " +
           catalogsql::Quoted(config != nullptr ? config->DoGetInformationCollationName(FCollation) : u"");
  }
  if (!GetDescription().empty())
    sql += u" DESCRIPTION " + QuotedString(TrimCatalogExpression(GetDescription()), u'\'');
  return sql;
}

// ---- Parameter lists ----

TCVLRoutineParams::TCVLRoutineParams(TCVLConfigRoot* OwnerConfig, TCVLCatalogRoot* OwnerCatalog)
    : TCVLConfigObjectsOf(OwnerConfig, OwnerCatalog) {}

std::u16string TCVLRoutineParams::GetTypeName() const {
  return u"routine parameter";
}

TCVLConfigObject* TCVLRoutineParams::CreateObject() {
  return new TCVLRoutineParam(GetConfig(), GetCatalog());
}

std::u16string TCVLRoutineParams::GetCreateSQLSeparator() const {
  return u", ";
}

TCVLRoutineParam* TCVLRoutineParams::GetParam(int32_t Index) const {
  return GetObject(Index);
}

TCVLRoutineParam& TCVLRoutineParams::AddParam(const std::u16string& Name, int32_t DataType, int32_t SubType,
                                              int32_t Length, int32_t Scale, int32_t ParamType) {
  // The pointer owns the new parameter until the list has it, so an exception in a setter or in
  // Add frees it.
  std::unique_ptr<TCVLRoutineParam> param(GetNewObject());
  param->SetName(Name);
  param->SetParamType(ParamType);
  // Data type, subtype, length and scale go in this order because each setter relies on the ones
  // before it. No collation is passed, so it stays as the type setters left it.
  param->SetDataType(DataType);
  param->SetSubType(SubType);
  param->SetLength(Length);
  param->SetScale(Scale);
  Add(param.get());
  // Released only after Add has returned. From here the list owns the parameter, and the caller
  // gets a reference that it must not delete.
  return *param.release();
}

std::u16string TCVLProcedureParams::GetTableName() const {
  return std::u16string(GetTableStructure().TableName);
}

const TCVLInformationTableStructure& TCVLProcedureParams::GetTableStructure() {
  return ProcedureParamsTableStructure();
}

std::u16string TCVLFunctionParams::GetTableName() const {
  return std::u16string(GetTableStructure().TableName);
}

const TCVLInformationTableStructure& TCVLFunctionParams::GetTableStructure() {
  return FunctionParamsTableStructure();
}

}  // namespace cvl
