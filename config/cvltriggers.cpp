// Triggers: the condition and body expressions and the trigger columns.
#include "config/cvltriggers.h"

#include "foundation/cvlstream.h"
#include "foundation/cvlstring.h"
#include "sql/cvlexprparser.h"

namespace cvl {

namespace {

// Bodies written before this version name columns and tables of dynamic
// SQL bare.
const Currency kDynamicNamesVersion = Currency::FromRaw(20400);
constexpr int32_t kBooleanType = 4;

// Null-safe at both steps: a missing trigger and a trigger without an owner both give null, which
// DefaultTable passes on to its caller.
TCVLVirtualTable* TableOf(const TCVLTrigger* Trigger) {
  TCVLTriggersOwner* owner = Trigger != nullptr ? Trigger->GetOwner() : nullptr;
  return owner != nullptr ? owner->GetTriggerTable() : nullptr;
}

// The trigger's parent is the trigger list and the list's parent is the table or view, so the name
// comes from two levels up. If either level is missing, the result is empty instead of an error.
std::u16string TableNameOf(const TCVLTrigger* Trigger) {
  const TCVLConfigObject* list = Trigger != nullptr ? Trigger->GetParent() : nullptr;
  return list != nullptr && list->GetParent() != nullptr ? list->GetParent()->GetName() : std::u16string();
}

// Same walk as TableNameOf, but it asks the table for the name of its own parent. An empty result
// makes both DefaultSchemaName overrides fall back to their base class.
std::u16string SchemaNameOf(const TCVLTrigger* Trigger) {
  const TCVLConfigObject* list = Trigger != nullptr ? Trigger->GetParent() : nullptr;
  return list != nullptr && list->GetParent() != nullptr ? list->GetParent()->GetParentName()
                                                         : std::u16string();
}

}  // namespace

// ---- TCVLTriggerExpr ----

TCVLTrigger* TCVLTriggerExpr::Trigger() const {
  // The cast gives null for a missing parent and for a parent of another class, so each use of the
  // result tests it first.
  return dynamic_cast<TCVLTrigger*>(GetParent());
}

std::u16string TCVLTriggerExpr::GetTypeName() const {
  const TCVLTrigger* trigger = Trigger();
  return (trigger != nullptr ? trigger->GetName() : std::u16string()) + u" trigger condition";
}

void TCVLTriggerExpr::Validate() {
  ResetCatalog();
  TCVLConfigRoot* config = GetConfigRoot();
  TCVLExprValidater* validater = config != nullptr ? config->GetValidater() : nullptr;
  // Without a configuration root or a validater the condition stays unvalidated, and no error is
  // raised here.
  if (validater != nullptr) RunValidater(*validater, kBooleanType, 0);
}

std::u16string TCVLTriggerExpr::DefaultSchemaName(const TCVLExprToken* Token) {
  const std::u16string name = SchemaNameOf(Trigger());
  return name.empty() ? TCVLCatalogExpr::DefaultSchemaName(Token) : name;
}

std::u16string TCVLTriggerExpr::DefaultTableName(const TCVLExprToken* /*Token*/) {
  return TableNameOf(Trigger());
}

TCVLVirtualTable* TCVLTriggerExpr::DefaultTable() {
  return TableOf(Trigger());
}

void TCVLTriggerExpr::CheckForRowColumn(TCVLExprToken* Token) {
  // The trigger handles row names for its condition as well as its body, so both texts go through
  // the same code there. A detached condition leaves the token untouched.
  if (TCVLTrigger* trigger = Trigger()) trigger->CheckForRowColumn(Token);
}

void TCVLTriggerExpr::ColumnFound(TCVLExprToken* Token) {
  if (TCVLTrigger* trigger = Trigger()) trigger->ColumnFound(Token);
}

// ---- TCVLTriggerRoutine ----

TCVLTrigger* TCVLTriggerRoutine::Trigger() const {
  return dynamic_cast<TCVLTrigger*>(GetParent());
}

std::u16string TCVLTriggerRoutine::GetTypeName() const {
  const TCVLTrigger* trigger = Trigger();
  return (trigger != nullptr ? trigger->GetName() : std::u16string()) + u" trigger";
}

TCVLParseOptions TCVLTriggerRoutine::GetParseOptions() const {
  TCVLParseOptions options{poNoParameters, poAllowSchemaQualifier, poAllowTableQualifier, poCheckEndRoutine};
  const TCVLTrigger* trigger = Trigger();
  // Exception handling and retry are accepted only in the body of an Error trigger; a detached
  // routine gets just the four basic options.
  if (trigger != nullptr && trigger->GetActionTime() == kTriggerError) {
    options.Include(poAllowExceptionHandling);
    options.Include(poAllowRetry);
  }
  // The limit is exclusive: a body with raw version 20399 is converted, one with 20400 is parsed
  // as written.
  if (trigger != nullptr && trigger->GetRoutineVersion() < kDynamicNamesVersion)
    options.Include(poConvertDynamic);
  return options;
}

TCVLTokenTreePtr TCVLTriggerRoutine::ParseText(TCVLExprParser& Parser) {
  // The options are worked out at each parse, so a changed action time or routine version takes
  // effect the next time the text is parsed.
  return Parser.ParseTriggerRoutine(GetParseOptions());
}

std::u16string TCVLTriggerRoutine::DefaultSchemaName(const TCVLExprToken* Token) {
  const std::u16string name = SchemaNameOf(Trigger());
  return name.empty() ? TCVLCatalogRoutine::DefaultSchemaName(Token) : name;
}

std::u16string TCVLTriggerRoutine::DefaultTableName(const TCVLExprToken* /*Token*/) {
  return TableNameOf(Trigger());
}

TCVLVirtualTable* TCVLTriggerRoutine::DefaultTable() {
  return TableOf(Trigger());
}

void TCVLTriggerRoutine::CheckForRowColumn(TCVLExprToken* Token) {
  if (TCVLTrigger* trigger = Trigger()) trigger->CheckForRowColumn(Token);
}

void TCVLTriggerRoutine::ColumnFound(TCVLExprToken* Token) {
  if (TCVLTrigger* trigger = Trigger()) trigger->ColumnFound(Token);
}

void TCVLTriggerRoutine::FunctionFound(TCVLExprToken* Token) {
  if (TCVLTrigger* trigger = Trigger()) trigger->FunctionFound(Token);
}

void TCVLTriggerRoutine::ProcedureFound(TCVLExprToken* Token) {
  if (TCVLTrigger* trigger = Trigger()) trigger->ProcedureFound(Token);
}

void TCVLTriggerRoutine::ExpressionCompiled() {
  if (TCVLTrigger* trigger = Trigger()) trigger->SetupExpressionReferences();
}

void TCVLTriggerRoutine::ExpressionDecompiled() {
  if (TCVLTrigger* trigger = Trigger()) trigger->ClearExpressionReferences();
}

// ---- TCVLTriggerColumn ----

std::u16string TCVLTriggerColumn::GetTypeName() const {
  return u"trigger column";
}

bool TCVLTriggerColumn::GetNameRequired() const {
  // No name is stored in this object. GetName reads it from the catalog column and is empty when
  // that column can't be found, so an empty name has to be allowed.
  return false;
}

TCVLTrigger* TCVLTriggerColumn::Trigger() const {
  const TCVLConfigObject* list = GetParent();
  // The direct parent is the TCVLTriggerColumns list; the trigger is one level above it.
  return list != nullptr ? dynamic_cast<TCVLTrigger*>(list->GetParent()) : nullptr;
}

TCVLColumns* TCVLTriggerColumn::LookupColumns() const {
  const TCVLTrigger* trigger = Trigger();
  TCVLTriggersOwner* owner = trigger != nullptr ? trigger->GetOwner() : nullptr;
  return owner != nullptr ? &owner->GetTableColumns() : nullptr;
}

TCVLConfigObject* TCVLTriggerColumn::GetDependencyParentObject() {
  TCVLTrigger* trigger = Trigger();
  return trigger != nullptr ? trigger->GetDependencyParentObject()
                            : TCVLCatalogObject::GetDependencyParentObject();
}

void TCVLTriggerColumn::AddDependenciesToObject(TCVLConfigObject& Object) {
  TCVLTrigger* trigger = Trigger();
  // The class is tested along with the identifier, because an object of another kind could carry
  // the same number. A detached member adds nothing.
  if (trigger != nullptr && dynamic_cast<TCVLColumn*>(&Object) != nullptr && Object.GetID() == FColumnID)
    Object.GetDependencies().Add(trigger);
}

void TCVLTriggerColumn::ResetDependenciesToObject(TCVLConfigObject& Object, int32_t NewID) {
  // Object must still carry its old identifier at this point, or the match fails. Example: a
  // member watching column 5, called with column 5 and NewID 9, now holds 9; a call for column 6
  // changes nothing.
  if (dynamic_cast<TCVLColumn*>(&Object) == nullptr || Object.GetID() != FColumnID) return;
  FColumnID = NewID;
  // The cached pointer belongs to the old identifier; clearing it makes FindColumn search again
  // with the new one.
  FColumn = nullptr;
  SetModified(true);
}

TCVLColumn* TCVLTriggerColumn::FindColumn() const {
  // A cached pointer is returned without checking it against FColumnID, so code that changes the
  // identifier must also clear or replace FColumn. A failed search isn't remembered: the next call
  // looks again.
  if (FColumn != nullptr) return FColumn;
  if (TCVLColumns* columns = LookupColumns()) FColumn = columns->FindByID(FColumnID, false);
  return FColumn;
}

TCVLColumn* TCVLTriggerColumn::GetColumn() const {
  if (TCVLColumn* column = FindColumn()) return column;
  // The error is raised through the column list, so a detached member, which has no list, gets
  // null instead.
  if (TCVLColumns* columns = LookupColumns()) columns->ObjectIDNotFoundError(FColumnID);
  return nullptr;
}

void TCVLTriggerColumn::SetColumn(TCVLColumn* Value) {
  // The pointer is replaced before the identifiers are compared, so another object with the same
  // identifier takes effect without marking the member modified. A null Value stores identifier 0.
  FColumn = Value;
  const int32_t id = Value != nullptr ? Value->GetID() : 0;
  if (id == FColumnID) return;
  FColumnID = id;
  SetModified(true);
}

std::u16string TCVLTriggerColumn::GetName() const {
  const TCVLColumn* column = FindColumn();
  return column != nullptr ? column->GetName() : std::u16string();
}

bool TCVLTriggerColumn::NameIs(std::u16string_view Name) const {
  return SameString(GetName(), Name);
}

void TCVLTriggerColumn::ResetReferences() {
  TCVLCatalogObject::ResetReferences();
  // Only the pointer is dropped. The identifier stays, and the next FindColumn resolves it again.
  FColumn = nullptr;
}

void TCVLTriggerColumn::Assign(TCVLConfigObject& FromObject, bool CopyReferences) {
  TCVLCatalogObject::Assign(FromObject, CopyReferences);
  const auto* from = dynamic_cast<const TCVLTriggerColumn*>(&FromObject);
  if (from == nullptr || from == this) return;
  FColumnID = from->FColumnID;
  // The source may belong to a trigger of another table, so its pointer isn't copied; the copy
  // looks the identifier up among its own table's columns.
  FColumn = nullptr;
}

bool TCVLTriggerColumn::Compare(TCVLConfigObject& ObjectToCompare, bool CompareID) {
  const auto* other = dynamic_cast<const TCVLTriggerColumn*>(&ObjectToCompare);
  if (other == nullptr) return false;
  // Comparing by name lets members match although their columns have different identifiers. Two
  // members whose columns can't be found both have empty names and so count as equal.
  return CompareID ? FColumnID == other->FColumnID : SameString(GetName(), other->GetName());
}

void TCVLTriggerColumn::Save(TCVLMemoryStream& Stream, bool CRCOnly) {
  TCVLCatalogObject::Save(Stream, CRCOnly);
  // Only the identifier follows the base part, and Load must read in the same order. The name
  // isn't written, as it comes from the column.
  Stream.WriteInteger(FColumnID);
}

void TCVLTriggerColumn::Load(TCVLMemoryStream& Stream) {
  TCVLCatalogObject::Load(Stream);
  FColumnID = ReadCheckedInteger(Stream);
  FColumn = nullptr;
}

std::u16string TCVLTriggerColumn::GetCreateSQL(bool /*IncludeDependentObjects*/,
                                               bool /*DependentObjectsOnly*/, bool /*Restricted*/) {
  // Yields just the quoted name. With the separator of TCVLTriggerColumns, columns City and Zip
  // become "City", "Zip", the list that GetSQL puts after OF.
  return QuotedString(GetName(), u'"');
}

std::u16string TCVLTriggerColumns::GetTypeName() const {
  return u"trigger column";
}

TCVLConfigObject* TCVLTriggerColumns::CreateObject() {
  return new TCVLTriggerColumn(GetConfig(), GetCatalog());
}

bool TCVLTriggerColumns::CheckForDuplicate(const TCVLConfigObject& /*NewObject*/,
                                           const TCVLConfigObject& /*ExistingObject*/) const {
  // No pair counts as a duplicate, so this check doesn't stop the same column from being added
  // twice.
  return false;
}

std::u16string TCVLTriggerColumns::GetCreateSQLSeparator() const {
  return u", ";
}

std::u16string TCVLTriggerColumns::GetTableName() const {
  return std::u16string(GetTableStructure().TableName);
}

TCVLTriggerColumn* TCVLTriggerColumns::GetTriggerColumn(int32_t Index) const {
  return GetObject(Index);
}

TCVLTriggerColumn& TCVLTriggerColumns::AddTriggerColumn(TCVLColumn* Column) {
  // The smart pointer frees the new member if SetColumn throws. It lets go only after Add, when
  // the list holds the member; the returned reference is to that same object.
  std::unique_ptr<TCVLTriggerColumn> member(GetNewObject());
  member->SetColumn(Column);
  Add(member.get());
  return *member.release();
}

}  // namespace cvl
