// Migrators: record, comparison, SQL text, the module calls and the lists.
#include "config/cvlmigrators.h"

#include "foundation/cvlparam.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlstring.h"
#include "foundation/cvlstringslist.h"

namespace cvl {

// Keeps a migrator's record in the configuration and passes each migration request on to its
// external module. The record is the base object's data plus the module name; that pair is what
// copying, comparing, saving and loading work on. The parameter list is created here for the
// object's whole life and stays out of all four, so it is working state for a migration. The calls
// from GetParams to GetInsertParams hold no logic of their own beyond emptying some results: each
// takes the module and its handle from the base class, so the module must be open before any of
// them runs.
TCVLMigrator::TCVLMigrator(TCVLConfigRoot* OwnerConfig)
    : TCVLModuleClient(OwnerConfig, kModuleTypeMigrator),
      FParamValues(std::make_unique<TCVLParamValues>(GetConfigCharacterSet())) {}

TCVLMigrator::~TCVLMigrator() = default;

std::u16string TCVLMigrator::GetTypeName() const {
  return u"migrator";
}

// A source that is not a migrator still gets its base part copied, and the module name here is
// then left as it was. Parameter values are not carried over, so the copy keeps its own list.
void TCVLMigrator::Assign(TCVLConfigObject& FromObject, bool CopyReferences) {
  TCVLModuleClient::Assign(FromObject, CopyReferences);
  if (auto* from = dynamic_cast<TCVLMigrator*>(&FromObject)) FModuleName = from->FModuleName;
}

// The null test must stand before SameModule, which dereferences the cast result; an object of
// another class therefore compares as different. Parameter values chosen for a migration play no
// part.
bool TCVLMigrator::Compare(TCVLConfigObject& ObjectToCompare, bool CompareID) {
  auto* other = dynamic_cast<TCVLMigrator*>(&ObjectToCompare);
  return TCVLModuleClient::Compare(ObjectToCompare, CompareID) && other != nullptr && SameModule(*other);
}

// The name is written whether or not CRCOnly is set, so a change of module also changes the data a
// checksum is taken over. Load reads in this same order, base first and name second; a field added
// to one must be added at the same place in the other.
void TCVLMigrator::Save(TCVLMemoryStream& Stream, bool CRCOnly) {
  TCVLModuleClient::Save(Stream, CRCOnly);
  Stream.WriteString(FModuleName, 0, false, 0);
}

void TCVLMigrator::Load(TCVLMemoryStream& Stream) {
  TCVLModuleClient::Load(Stream);
  FModuleName = ReadCheckedString(Stream);
}

// The three flags have no effect, as the statement covers the migrator alone. A migrator named Old
// gives CREATE MIGRATOR "Old", followed by the module and description clauses.
std::u16string TCVLMigrator::GetCreateSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/,
                                          bool /*Restricted*/) {
  return u"CREATE MIGRATOR " + QuotedString(GetName(), u'"') + ModuleSQL() + DescriptionSQL();
}

std::u16string TCVLMigrator::GetDropSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/) {
  return u"DROP MIGRATOR " + QuotedString(GetName(), u'"');
}

// Emptying the list first keeps values of an earlier migration from mixing with those the module
// now reports. It also discards anything set through GetParamValues, so values are chosen after
// this call and before SetParams.
void TCVLMigrator::GetParams() {
  FParamValues->RemoveAll();
  GetModule()->CallGetParams(GetModuleHandle(), *FParamValues);
}

void TCVLMigrator::SetParams() {
  GetModule()->CallSetParams(GetModuleHandle(), *FParamValues);
}

// Entries have the form name=type; the two halves are what GetCreateObjectStatement takes as
// ObjectName and ObjectType.
void TCVLMigrator::GetObjectNames(TCVLStringsList& ObjectNames) {
  ObjectNames.Clear();
  GetModule()->CallGetObjectNames(GetModuleHandle(), ObjectNames);
}

void TCVLMigrator::GetTableNames(TCVLStringsList& TableNames) {
  TableNames.Clear();
  GetModule()->CallGetTableNames(GetModuleHandle(), TableNames);
}

void TCVLMigrator::GetViewNames(TCVLStringsList& ViewNames) {
  ViewNames.Clear();
  GetModule()->CallGetViewNames(GetModuleHandle(), ViewNames);
}

void TCVLMigrator::GetFunctionNames(TCVLStringsList& FunctionNames) {
  FunctionNames.Clear();
  GetModule()->CallGetFunctionNames(GetModuleHandle(), FunctionNames);
}

void TCVLMigrator::GetProcedureNames(TCVLStringsList& ProcedureNames) {
  ProcedureNames.Clear();
  GetModule()->CallGetProcedureNames(GetModuleHandle(), ProcedureNames);
}

void TCVLMigrator::GetIndexNames(const std::u16string& TableName, TCVLStringsList& IndexNames) {
  GetModule()->CallGetIndexNames(GetModuleHandle(), TableName, IndexNames);
}

void TCVLMigrator::GetTriggerNames(const std::u16string& TableName, TCVLStringsList& TriggerNames) {
  GetModule()->CallGetTriggerNames(GetModuleHandle(), TableName, TriggerNames);
}

void TCVLMigrator::GetCreateObjectStatement(const std::u16string& ObjectName,
                                            const std::u16string& ObjectType, bool PostCreate,
                                            std::u16string& CreateObjectStatement) {
  GetModule()->CallGetCreateObjectStatement(GetModuleHandle(), ObjectName, ObjectType, PostCreate,
                                            CreateObjectStatement);
}

void TCVLMigrator::GetCreateTableStatement(const std::u16string& TableName,
                                           std::u16string& CreateTableStatement) {
  GetModule()->CallGetCreateTableStatement(GetModuleHandle(), TableName, CreateTableStatement);
}

// An index name is reported within one table, so the table name has to go along with it to
// identify the index.
void TCVLMigrator::GetCreateIndexStatement(const std::u16string& TableName, const std::u16string& IndexName,
                                           std::u16string& CreateIndexStatement) {
  GetModule()->CallGetCreateIndexStatement(GetModuleHandle(), TableName, IndexName, CreateIndexStatement);
}

void TCVLMigrator::GetCreateTriggerStatement(const std::u16string& TableName,
                                             const std::u16string& TriggerName,
                                             std::u16string& CreateTriggerStatement) {
  GetModule()->CallGetCreateTriggerStatement(GetModuleHandle(), TableName, TriggerName,
                                             CreateTriggerStatement);
}

void TCVLMigrator::GetCreateViewStatement(const std::u16string& ViewName,
                                          std::u16string& CreateViewStatement) {
  GetModule()->CallGetCreateViewStatement(GetModuleHandle(), ViewName, CreateViewStatement);
}

void TCVLMigrator::GetCreateFunctionStatement(const std::u16string& FunctionName,
                                              std::u16string& CreateFunctionStatement) {
  GetModule()->CallGetCreateFunctionStatement(GetModuleHandle(), FunctionName, CreateFunctionStatement);
}

void TCVLMigrator::GetCreateProcedureStatement(const std::u16string& ProcedureName,
                                               std::u16string& CreateProcedureStatement) {
  GetModule()->CallGetCreateProcedureStatement(GetModuleHandle(), ProcedureName, CreateProcedureStatement);
}

void TCVLMigrator::GetRowsToInsert(const std::u16string& TableName, int32_t& RowsToInsert) {
  GetModule()->CallGetRowsToInsert(GetModuleHandle(), TableName, RowsToInsert);
}

void TCVLMigrator::GetInsertStatement(const std::u16string& TableName, std::u16string& InsertStatement) {
  GetModule()->CallGetInsertStatement(GetModuleHandle(), TableName, InsertStatement);
}

void TCVLMigrator::GetInsertParamStatement(const std::u16string& TableName, std::u16string& InsertStatement) {
  GetModule()->CallGetInsertParamStatement(GetModuleHandle(), TableName, InsertStatement);
}

// The values go into the caller's list, not into FParamValues, so reading row parameters leaves
// the migration's own settings untouched.
void TCVLMigrator::GetInsertParams(const std::u16string& TableName, TCVLParamValues& InsertParamValues) {
  GetModule()->CallGetInsertParams(GetModuleHandle(), TableName, InsertParamValues);
}

TCVLMigrators::TCVLMigrators(TCVLConfigRoot* OwnerConfig) : TCVLConfigObjectsOf(OwnerConfig) {}

std::u16string TCVLMigrators::GetTypeName() const {
  return u"migrator";
}

std::u16string TCVLMigrators::GetTableName() const {
  return std::u16string(GetTableStructure().TableName);
}

// The new migrator gets the same configuration root as this list. It is returned as a raw pointer
// and is not added to the list here.
TCVLConfigObject* TCVLMigrators::CreateObject() {
  return new TCVLMigrator(GetConfig());
}

TCVLMigrator* TCVLMigrators::GetMigrator(int32_t Index) const {
  return GetObject(Index);
}

const TCVLInformationTableStructure& TCVLMigrators::GetTableStructure() {
  return MigratorsTableStructure();
}

}  // namespace cvl
