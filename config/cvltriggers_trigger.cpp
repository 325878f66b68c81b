// Triggers: fields, validation, records, compiling, the row variables and
// the references of condition and body.
#include <initializer_list>
#include <memory>

#include "config/cvltriggers.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlstring.h"
#include "sql/cvlexprslots.h"

namespace cvl {

namespace {

// From this catalog version on the record holds the routine version.
const Currency kRoutineVersionVersion = Currency::FromRaw(20400);

// Token IDs of the parsed body's row variables.
constexpr int32_t kOldRowVariable = 0;
// ColumnFound tests only for the old row's ID and files every other row under the new row, so a
// third row variable would need a case there.
constexpr int32_t kNewRowVariable = 1;

// ColumnFound, FunctionFound and ProcedureFound add one entry for each occurrence, so a column
// used three times in the body stands in its list three times until this reduces it to one.
void SortUnique(TCVLSelectedConfigObjects& Selection) {
  Selection.SortByID();
  Selection.RemoveDuplicates();
}

}  // namespace

// The routine version starts at the catalog's current version. Load relies on this when an older
// record brings no version of its own.
TCVLTrigger::TCVLTrigger(TCVLConfigRoot* OwnerConfig, TCVLCatalogRoot* OwnerCatalog)
    : TCVLCatalogObject(OwnerConfig, OwnerCatalog),
      FTriggerColumns(std::make_unique<TCVLTriggerColumns>(OwnerConfig, OwnerCatalog)),
      FConditionExpr(std::make_unique<TCVLTriggerExpr>(this)),
      FDefinition(std::make_unique<TCVLTriggerRoutine>(this)),
      FReferencedOldRowColumns(std::make_unique<TCVLSelectedColumns>(OwnerConfig)),
      FReferencedNewRowColumns(std::make_unique<TCVLSelectedColumns>(OwnerConfig)),
      FReferencedFunctions(std::make_unique<TCVLSelectedConfigObjects>(OwnerConfig)),
      FReferencedProcedures(std::make_unique<TCVLSelectedConfigObjects>(OwnerConfig)),
      FRoutineVersion(GetConfigVersion()) {
  FTriggerColumns->SetParent(this);
  FConditionExpr->SetCatalog(OwnerCatalog);
  FDefinition->SetCatalog(OwnerCatalog);
  // The element type is spelled out because the four pointers are of two different classes, from
  // which a plain braced list could not deduce a common type.
  for (TCVLConfigObject* selection : std::initializer_list<TCVLConfigObject*>{
           FReferencedOldRowColumns.get(), FReferencedNewRowColumns.get(), FReferencedFunctions.get(),
           FReferencedProcedures.get()})
    selection->SetParent(this);
}

TCVLTrigger::~TCVLTrigger() = default;

std::u16string TCVLTrigger::GetTypeName() const {
  return u"trigger";
}

// The parent must be a trigger list. A detached trigger, or one under another kind of parent,
// gives null, which callers such as ColumnFound have to test for.
TCVLTriggersOwner* TCVLTrigger::GetOwner() const {
  const auto* triggers = dynamic_cast<const TCVLTriggers*>(GetParent());
  return triggers != nullptr ? triggers->GetOwner() : nullptr;
}

// The table is two levels up: the trigger's parent is the list and the list's parent is the table.
// The name is empty when either link is missing.
std::u16string TCVLTrigger::TableName() const {
  const TCVLConfigObject* list = GetParent();
  return list != nullptr && list->GetParent() != nullptr ? list->GetParent()->GetName() : std::u16string();
}

// Marking the trigger modified also stamps it with the current catalog version, while clearing the
// flag leaves the version alone. Code that must keep a version therefore has to restore it after
// any call that ends here, as Load does.
void TCVLTrigger::SetModified(bool Value) {
  TCVLCatalogObject::SetModified(Value);
  if (Value) FRoutineVersion = GetConfigVersion();
}

// The column list is part of the trigger, so this flag and the two temporary flags below are
// passed on to keep both in step.
void TCVLTrigger::SetSystemObject(bool Value) {
  TCVLCatalogObject::SetSystemObject(Value);
  FTriggerColumns->SetSystemObject(Value);
}

void TCVLTrigger::SetTemporary(bool Value) {
  TCVLCatalogObject::SetTemporary(Value);
  FTriggerColumns->SetTemporary(Value);
}

void TCVLTrigger::SetTemporaryForSession(bool Value) {
  TCVLCatalogObject::SetTemporaryForSession(Value);
  FTriggerColumns->SetTemporaryForSession(Value);
}

void TCVLTrigger::Reset() {
  TCVLCatalogObject::Reset();
  FTriggerColumns->Reset();
}

// A detached trigger stands for itself, so the result is not null even without a list or table.
TCVLConfigObject* TCVLTrigger::GetDependencyParentObject() {
  const TCVLConfigObject* list = GetParent();
  return list != nullptr && list->GetParent() != nullptr ? list->GetParent() : this;
}

int32_t TCVLTrigger::GetMemorySize() {
  return TCVLCatalogObject::GetMemorySize() + FTriggerColumns->GetMemorySize() +
         FReferencedOldRowColumns->GetMemorySize() + FReferencedNewRowColumns->GetMemorySize() +
         FReferencedFunctions->GetMemorySize() + FReferencedProcedures->GetMemorySize();
}

// ---- Fields ----

void TCVLTrigger::SetActionTime(int32_t Value) {
  // An equal value returns early, so that setting what is already there neither marks the trigger
  // modified nor renews its routine version.
  if (Value == FActionTime) return;
  FActionTime = Value;
  SetModified(true);
}

void TCVLTrigger::SetActionType(int32_t Value) {
  if (Value == FActionType) return;
  FActionType = Value;
  SetModified(true);
}

// A value outside the known ones gives an empty name rather than an error; rejecting it is left to
// Validate.
std::u16string TCVLTrigger::GetActionTimeName() const {
  switch (FActionTime) {
    case kTriggerBefore:
      return u"Before";
    case kTriggerAfter:
      return u"After";
    case kTriggerError:
      return u"Error";
    case kTriggerInsteadOf:
      return u"Instead Of";
    default:
      return {};
  }
}

std::u16string TCVLTrigger::GetActionTypeName() const {
  switch (FActionType) {
    case kTriggerInsert:
      return u"Insert";
    case kTriggerUpdate:
      return u"Update";
    case kTriggerDelete:
      return u"Delete";
    case kTriggerAll:
      return u"All";
    case kTriggerLoadUpdate:
      return u"Load Update";
    default:
      return {};
  }
}

// ---- Validation ----

void TCVLTrigger::TriggerActionTimeError() const {
  MetadataError(*this, u"The trigger action time is invalid");
}

void TCVLTrigger::TriggerActionTypeError() const {
  MetadataError(*this, u"The trigger action type is invalid");
}

void TCVLTrigger::Validate() {
  TCVLCatalogObject::Validate();
  // Both checks compare only the two ends of a range, so the constants must stay contiguous, with
  // Before and InsteadOf, and Insert and LoadUpdate, as the outermost values.
  if (FActionTime < kTriggerBefore || FActionTime > kTriggerInsteadOf) TriggerActionTimeError();
  if (FActionType < kTriggerInsert || FActionType > kTriggerLoadUpdate) TriggerActionTypeError();
}

// ---- Records ----

void TCVLTrigger::Save(TCVLMemoryStream& Stream, bool CRCOnly) {
  // The order of the fields is the record format, and Load must read them in exactly this order.
  // The action type comes before the columns because it tells the reader whether a column list
  // follows.
  TCVLCatalogObject::Save(Stream, CRCOnly);
  Stream.WriteInteger(FActionTime);
  Stream.WriteInteger(FActionType);
  if (FActionType == kTriggerUpdate) FTriggerColumns->Save(Stream, CRCOnly);
  FConditionExpr->Save(Stream);
  FDefinition->Save(Stream);
  Stream.WriteCurrency(FRoutineVersion);
}

void TCVLTrigger::Load(TCVLMemoryStream& Stream) {
  // Reading the texts goes through the setters, which would take the
  // catalog's version: an older record keeps the version the trigger had.
  const Currency keptVersion = FRoutineVersion;
  TCVLCatalogObject::Load(Stream);
  // The two numbers go straight into the fields instead of through the setters, so reading them
  // does not mark the trigger modified. Their ranges are not checked here but in Validate.
  FActionTime = ReadCheckedInteger(Stream);
  FActionType = ReadCheckedInteger(Stream);
  // Only an update trigger's record contains columns. For the other types the list is cleared, or
  // columns from the trigger's earlier state would survive the load.
  if (FActionType == kTriggerUpdate)
    FTriggerColumns->Load(Stream);
  else
    FTriggerColumns->Clear();
  FConditionExpr->SetExpression(ReadCheckedString(Stream));
  FDefinition->SetExpression(ReadCheckedString(Stream));
  // This has to follow both SetExpression calls, which can renew the version through SetModified.
  FRoutineVersion = keptVersion;
  if (GetConfigVersion() >= kRoutineVersionVersion) {
    // A currency value takes 8 bytes, and the stream is checked for them before the read.
    RequireBytes(Stream, 8);
    FRoutineVersion = Stream.ReadCurrency();
  }
}

void TCVLTrigger::Assign(TCVLConfigObject& FromObject, bool CopyReferences) {
  TCVLCatalogObject::Assign(FromObject, CopyReferences);
  auto* from = dynamic_cast<TCVLTrigger*>(&FromObject);
  // A source that is not a trigger has only its base part copied, and assigning a trigger to
  // itself stops here.
  if (from == nullptr || from == this) return;
  FActionTime = from->FActionTime;
  FActionType = from->FActionType;
  FTriggerColumns->Assign(*from->FTriggerColumns, CopyReferences);
  FConditionExpr->Assign(*from->FConditionExpr, CopyReferences);
  FDefinition->Assign(*from->FDefinition, CopyReferences);
  FReferencedOldRowColumns->Assign(*from->FReferencedOldRowColumns, CopyReferences);
  FReferencedNewRowColumns->Assign(*from->FReferencedNewRowColumns, CopyReferences);
  FReferencedFunctions->Assign(*from->FReferencedFunctions, CopyReferences);
  FReferencedProcedures->Assign(*from->FReferencedProcedures, CopyReferences);
  // The version is copied last, so that a step above that marks the trigger modified cannot leave
  // the catalog's version in place of the source's.
  FRoutineVersion = from->FRoutineVersion;
}

bool TCVLTrigger::Compare(TCVLConfigObject& ObjectToCompare, bool CompareID) {
  if (!TCVLCatalogObject::Compare(ObjectToCompare, CompareID)) return false;
  auto* other = dynamic_cast<TCVLTrigger*>(&ObjectToCompare);
  // The routine version and the lists of referenced objects take no part, so two triggers that
  // differ only in these compare as equal.
  return other != nullptr && FActionTime == other->FActionTime && FActionType == other->FActionType &&
         FTriggerColumns->Compare(*other->FTriggerColumns, CompareID) &&
         FConditionExpr->Compare(*other->FConditionExpr) && FDefinition->Compare(*other->FDefinition);
}

// ---- Compiling and references ----

void TCVLTrigger::Compile() {
  // The body comes first because CheckForRowColumn looks up the row variables in the body's
  // tokens. Without them a row reference in the condition would find nothing to bind to.
  FDefinition->Compile();
  if (!FConditionExpr->GetExpression().empty()) FConditionExpr->Compile();
}

void TCVLTrigger::Decompile() {
  FDefinition->Decompile();
  if (!FConditionExpr->GetExpression().empty()) FConditionExpr->Decompile();
}

// Marks the token as a row column and binds it to the OldRow or NewRow variable of the parsed
// body. An insert has no old row and a delete no new one: in an insert trigger OldRow stays
// unbound while NewRow is bound, and in an update trigger both are bound.
void TCVLTrigger::CheckForRowColumn(TCVLExprToken* Token) {
  if (Token == nullptr) return;
  Token->SetTokenType(ttROWCOLUMNREF);
  const TCVLExprToken* routine = FDefinition->GetTokens();
  // The row variables are the arguments of the routine's argument at index kRoutineRows, so the
  // count must be greater than that index before it is read.
  if (routine == nullptr || routine->GetNumArguments() <= kRoutineRows) return;
  const TCVLExprToken* rows = routine->GetArgumentTokens(kRoutineRows);
  if (rows == nullptr || rows->GetNumArguments() < 2) return;
  const bool oldRow = SameString(Token->GetSourceName(), u"OldRow");
  const bool newRow = SameString(Token->GetSourceName(), u"NewRow");
  if (oldRow && FActionType != kTriggerInsert)
    Token->SetSourceToken(rows->GetArgumentTokens(kOldRowVariable));
  if (newRow && FActionType != kTriggerDelete)
    Token->SetSourceToken(rows->GetArgumentTokens(kNewRowVariable));
}

// Records the table column behind a row reference. It depends on CheckForRowColumn having set the
// token type and the source row; a token left without a row is passed over.
void TCVLTrigger::ColumnFound(TCVLExprToken* Token) {
  TCVLTriggersOwner* owner = GetOwner();
  if (Token == nullptr || owner == nullptr || Token->GetTokenType() != ttROWCOLUMNREF) return;
  const TCVLExprToken* row = Token->GetSourceToken();
  TCVLColumns& columns = owner->GetTableColumns();
  const int32_t position = Token->GetPosition();
  // The position is an index into the table's columns: with five columns, 0 to 4 are accepted, and
  // -1 or 5 records nothing.
  if (row == nullptr || position < 0 || position >= columns.GetCount()) return;
  TCVLSelectedColumns& selection =
      row->GetTokenID() == kOldRowVariable ? *FReferencedOldRowColumns : *FReferencedNewRowColumns;
  selection.Add(columns.GetColumn(position));
}

TCVLSchemaLists* TCVLTrigger::DefaultSchemaLists() const {
  return GetCatalog() != nullptr ? GetCatalog()->GetDefaultSchemaLists() : nullptr;
}

void TCVLTrigger::FunctionFound(TCVLExprToken* Token) {
  TCVLSchemaLists* lists = DefaultSchemaLists();
  // Only calls of user-defined functions are recorded; a token with another operator is no
  // dependency on a catalog object.
  if (Token == nullptr || lists == nullptr || Token->GetTokenOperator() != toUDF) return;
  FReferencedFunctions->Add(lists->GetFunctionList().FindByName(Token->GetName(), true));
}

void TCVLTrigger::ProcedureFound(TCVLExprToken* Token) {
  TCVLSchemaLists* lists = DefaultSchemaLists();
  if (Token == nullptr || lists == nullptr) return;
  FReferencedProcedures->Add(lists->GetProcedureList().FindByName(Token->GetName(), true));
}

// ---- Dependencies ----

void TCVLTrigger::AddDependenciesToObject(TCVLConfigObject& Object) {
  // The lists of referenced objects are derived from the condition and the body, so both are
  // compiled before the lists are asked.
  Compile();
  for (TCVLConfigObjects* list : ReferenceLists()) list->AddDependenciesToObject(Object);
}

void TCVLTrigger::ResetDependenciesToObject(TCVLConfigObject& Object, int32_t NewID) {
  Compile();
  for (TCVLConfigObjects* list : ReferenceLists()) list->ResetDependenciesToObject(Object, NewID);
}

void TCVLTrigger::RenameDependenciesToObject(TCVLConfigObject& Object, const std::u16string& NewName) {
  Compile();
  const auto holds = [&Object](const TCVLConfigObjects& List) {
    for (int32_t i = 0; i < List.GetCount(); ++i)
      if (List.GetObject(i)->GetID() == Object.GetID()) return true;
    return false;
  };
  // The kind of symbol follows from the first list that holds an object with this ID, tried as row
  // columns, functions, then procedures. If none does, the texts stay untouched and the trigger is
  // not marked modified.
  TCVLTokenType symbol;
  if (holds(*FReferencedOldRowColumns) || holds(*FReferencedNewRowColumns))
    symbol = ttROWCOLUMNREF;
  else if (holds(*FReferencedFunctions))
    symbol = ttFUNCREF;
  else if (holds(*FReferencedProcedures))
    symbol = ttPROCREF;
  else
    return;
  if (!FConditionExpr->GetExpression().empty())
    FConditionExpr->RenameSymbols(symbol, Object.GetName(), NewName);
  // The texts are searched for the object's present name, so this must run before the object
  // itself takes NewName.
  FDefinition->RenameSymbols(symbol, Object.GetName(), NewName);
  SetModified(true);
}

// The pointers still belong to the trigger and must not outlive it. The trigger's own column list
// is included, because dependencies can come from it as well as from the texts.
std::vector<TCVLConfigObjects*> TCVLTrigger::ReferenceLists() const {
  return {FTriggerColumns.get(), FReferencedOldRowColumns.get(), FReferencedNewRowColumns.get(),
          FReferencedFunctions.get(), FReferencedProcedures.get()};
}

void TCVLTrigger::SetupExpressionReferences() {
  SortUnique(*FReferencedOldRowColumns);
  SortUnique(*FReferencedNewRowColumns);
  SortUnique(*FReferencedFunctions);
  SortUnique(*FReferencedProcedures);
}

// The trigger's own columns are left alone: they are part of its definition and its record, and
// compiling could not bring them back.
void TCVLTrigger::ClearExpressionReferences() {
  FReferencedOldRowColumns->Clear();
  FReferencedNewRowColumns->Clear();
  FReferencedFunctions->Clear();
  FReferencedProcedures->Clear();
}

}  // namespace cvl
