// Columns: type fields and their size rules, flags, the three kinds of
// expression, and what column expressions ask of their column.
#include "config/cvlcolumns.h"

#include <initializer_list>
#include <memory>

#include "foundation/cvlcollation.h"
#include "foundation/cvlstring.h"
#include "foundation/cvltypefunc.h"

namespace cvl {

namespace {

// The object Levels parents above Object, or null.
const TCVLConfigObject* Above(const TCVLConfigObject* Object, int32_t Levels) {
  // The walk stops early when the chain of parents ends, so a detached object gives null instead
  // of a wrong ancestor.
  for (int32_t i = 0; i < Levels && Object != nullptr; ++i) Object = Object->GetParent();
  return Object;
}

// Tells whether the length is a free setting of the type. A GUID is excluded because its subtype
// fixes the length.
bool HasLength(int32_t DataType, int32_t SubType) {
  return (DataType == kTypeChar || DataType == kTypeBytes || DataType == kTypeBlob) &&
         SubType != kSubTypeGUID;
}

}  // namespace

// The cast is unchecked, so only columns may be put into this selection.
TCVLColumn* TCVLSelectedColumns::GetColumn(int32_t Index) const {
  return static_cast<TCVLColumn*>(GetObject(Index));
}

// ---- TCVLColumn ----

TCVLColumn::TCVLColumn(TCVLConfigRoot* OwnerConfig, TCVLCatalogRoot* OwnerCatalog)
    : TCVLCatalogObject(OwnerConfig, OwnerCatalog) {}

// The expressions go before the selections they report into.
TCVLColumn::~TCVLColumn() {
  FDefaultExpr.reset();
  FComputeExpr.reset();
  FGenerateExpr.reset();
}

std::u16string TCVLColumn::GetTypeName() const {
  return u"column";
}

// Null when the column is detached or its parent is some other kind of object. The list-based
// methods below depend on this and test the result.
TCVLColumns* TCVLColumn::GetColumns() const {
  return dynamic_cast<TCVLColumns*>(GetParent());
}

// The list's character set comes first, because a list without a catalog can still carry one of
// its own, such as for a cursor. The base answer serves only a column outside a list.
int32_t TCVLColumn::GetConfigCharacterSet() const {
  const TCVLColumns* columns = GetColumns();
  return columns != nullptr ? columns->GetConfigCharacterSet() : TCVLCatalogObject::GetConfigCharacterSet();
}

// The comparison comes before the base call, so Changed() runs only for a real change.
void TCVLColumn::SetHidden(bool Value) {
  if (Value == GetHidden()) return;
  TCVLCatalogObject::SetHidden(Value);
  Changed();
}

void TCVLColumn::SetReadOnly(bool Value) {
  if (Value == GetReadOnly()) return;
  TCVLCatalogObject::SetReadOnly(Value);
  Changed();
}

// The row ID column is refused by its name, whether or not it is flagged as a system object. Other
// columns go through the base check.
void TCVLColumn::CheckSystemObject() const {
  if (SameString(GetName(), kRowIDColumnName)) SystemObjectError();
  TCVLCatalogObject::CheckSystemObject();
}

// ---- Type ----

void TCVLColumn::SetDataType(int32_t Value) {
  if (Value == FDataType) return;
  // The character set goes in along with the dependent fields, because a new type can bring a new
  // subtype, length, size, scale and collation with it.
  AssignDataType(GetConfigCharacterSet(), Value, FDataType, FSubType, FLength, FSize, FScale, FCollation);
  // The current length is applied again under the new type, so that length and size agree. Blobs
  // are left out here, although HasLength accepts them; SetSubType does include them.
  if (HasLength(FDataType, FSubType) && FDataType != kTypeBlob)
    AssignLength(GetConfigCharacterSet(), FDataType, FSubType, FLength, FLength, FSize, true);
  Changed();
}

// The subtype is assigned first, since HasLength and AssignLength must see the new one. Changing
// to a GUID skips the second step and keeps the length the subtype gave.
void TCVLColumn::SetSubType(int32_t Value) {
  if (Value == FSubType) return;
  AssignSubType(GetConfigCharacterSet(), FDataType, Value, FSubType, FLength, FSize, FScale, FCollation);
  if (HasLength(FDataType, FSubType))
    AssignLength(GetConfigCharacterSet(), FDataType, FSubType, FLength, FLength, FSize, true);
  Changed();
}

void TCVLColumn::SetLength(int32_t Value) {
  // A GUID keeps the length its subtype gave it.
  if (Value == FLength || FSubType == kSubTypeGUID) return;
  // The size is updated together with the length, using the character set; code that wrote FLength
  // alone would leave FSize stale.
  AssignLength(GetConfigCharacterSet(), FDataType, FSubType, Value, FLength, FSize, true);
  Changed();
}

void TCVLColumn::SetScale(int32_t Value) {
  if (Value == FScale) return;
  AssignScale(FDataType, FSubType, Value, FScale);
  Changed();
}

void TCVLColumn::SetCollation(int32_t Value) {
  if (Value == FCollation) return;
  AssignCollation(FDataType, FSubType, Value, FCollation);
  Changed();
}

// The four Ignore properties have no fields of their own. They are flags held inside FCollation,
// so SetCollation changes them too.
bool TCVLColumn::GetIgnoreCase() const {
  return GetLocaleFlag(FCollation, kCaseInsensitiveFlag);
}
bool TCVLColumn::GetIgnoreAccent() const {
  return GetLocaleFlag(FCollation, kAccentInsensitiveFlag);
}
bool TCVLColumn::GetIgnoreKana() const {
  return GetLocaleFlag(FCollation, kKanaInsensitiveFlag);
}
bool TCVLColumn::GetIgnoreWidth() const {
  return GetLocaleFlag(FCollation, kWidthInsensitiveFlag);
}

namespace {

void SetFlag(int32_t& Collation, int32_t Flag, bool Value) {
  if (Value)
    SetLocaleFlag(Collation, Flag);
  else
    ClearLocaleFlag(Collation, Flag);
}

}  // namespace

// The flag is written into the collation and Changed() is called even if it already had this
// value, unlike the setters that compare first. The other three Ignore setters work the same way.
void TCVLColumn::SetIgnoreCase(bool Value) {
  SetFlag(FCollation, kCaseInsensitiveFlag, Value);
  Changed();
}
void TCVLColumn::SetIgnoreAccent(bool Value) {
  SetFlag(FCollation, kAccentInsensitiveFlag, Value);
  Changed();
}
void TCVLColumn::SetIgnoreKana(bool Value) {
  SetFlag(FCollation, kKanaInsensitiveFlag, Value);
  Changed();
}
void TCVLColumn::SetIgnoreWidth(bool Value) {
  SetFlag(FCollation, kWidthInsensitiveFlag, Value);
  Changed();
}

std::u16string TCVLColumn::GetDataTypeName() const {
  return DataTypeToString(FDataType, FSubType);
}

int32_t TCVLColumn::GetIndexSize() const {
  return FSize + 1;
}

// The size is not handed over; the token receives only the five fields that describe the type.
void TCVLColumn::AssignTypeTo(TCVLExprToken& Token) const {
  Token.SetDataType(FDataType);
  Token.SetSubType(FSubType);
  Token.SetLength(FLength);
  Token.SetScale(FScale);
  Token.SetCollation(FCollation);
}

// The order matters. Setting the type or subtype can rewrite length, scale and collation, so those
// come afterwards and replace the defaults. SetLength also needs the final subtype, because it
// ignores a length for a GUID.
void TCVLColumn::AssignTypeFrom(const TCVLExprToken& Token) {
  SetDataType(Token.GetDataType());
  SetSubType(Token.GetSubType());
  SetLength(Token.GetLength());
  SetScale(Token.GetScale());
  SetCollation(Token.GetCollation());
}

// ---- Required, identity, compression, origin ----

void TCVLColumn::SetRequired(bool Value) {
  if (Value == FRequired) return;
  FRequired = Value;
  Changed();
}

void TCVLColumn::SetErrorCode(int32_t Value) {
  if (Value == FErrorCode) return;
  FErrorCode = Value;
  Changed();
}

void TCVLColumn::SetErrorMessage(const std::u16string& Value) {
  if (Value == FErrorMessage) return;
  FErrorMessage = Value;
  Changed();
}

void TCVLColumn::SetIdentity(bool Value) {
  if (Value == FIdentity) return;
  FIdentity = Value;
  Changed();
}

void TCVLColumn::SetDefaultIdentity(bool Value) {
  if (Value == FDefaultIdentity) return;
  FDefaultIdentity = Value;
  Changed();
}

void TCVLColumn::SetSeedValue(int32_t Value) {
  if (Value == FSeedValue) return;
  FSeedValue = Value;
  Changed();
}

void TCVLColumn::SetIncrementValue(int32_t Value) {
  if (Value == FIncrementValue) return;
  FIncrementValue = Value;
  Changed();
}

void TCVLColumn::SetBlobCompression(int32_t Value) {
  if (Value == FBlobCompression) return;
  FBlobCompression = Value;
  Changed();
}

void TCVLColumn::SetOrigin(const std::u16string& Value) {
  // The comparison is SameString, not the operator used for the error message; names it treats as
  // equal leave the stored text as it is.
  if (SameString(Value, FOrigin)) return;
  FOrigin = Value;
  Changed();
}

// The identity test applies only when the flag goes from off to on. Clearing it, or setting it
// again, raises no error on a column without an identity. Changed() is not called here.
void TCVLColumn::SetAlterRestartIdentity(bool Value) {
  if (Value && !FAlterRestartIdentity && !FIdentity) InvalidIdentityRestartError();
  FAlterRestartIdentity = Value;
}

// ---- Generated, computed and default values ----

template <typename TExpr>
std::unique_ptr<TExpr> TCVLColumn::NewExpr() {
  // The expression gets this column as its owner, through which it asks for the table, parser and
  // bindings. A catalog is passed on only if the column has one.
  auto expr = std::make_unique<TExpr>(this);
  if (GetCatalog() != nullptr) expr->SetCatalog(GetCatalog());
  return expr;
}

// Creates only what is missing, so selections that already exist keep their contents. They must be
// in place before an expression that reports into them is built.
void TCVLColumn::MakeReferences() {
  if (!FReferencedColumns) {
    FReferencedColumns = std::make_unique<TCVLSelectedColumns>(GetConfig());
    FReferencedColumns->SetParent(this);
  }
  if (!FReferencedFunctions) {
    FReferencedFunctions = std::make_unique<TCVLSelectedConfigObjects>(GetConfig());
    FReferencedFunctions->SetParent(this);
  }
}

// Call this only after the generated or computed expression is gone, because that expression
// reports into these selections.
void TCVLColumn::FreeReferences() {
  FReferencedColumns.reset();
  FReferencedFunctions.reset();
  FReferencesFunctions = false;
}

// A column is generated or computed, not both. Turning this on first turns the other off: for a
// computed column, SetComputed(false) drops its expression and references, and MakeReferences then
// starts with empty ones. The nested call takes the off branch, so the two setters do not call
// each other endlessly.
void TCVLColumn::SetGenerated(bool Value) {
  if (Value == FGenerated) return;
  if (Value) {
    SetComputed(false);
    MakeReferences();
    FGenerateExpr = NewExpr<TCVLGeneratedColumnExpr>();
    FGenerated = true;
    SetReadOnly(true);
  } else {
    FGenerated = false;
    // The expression is destroyed before the selections are freed, the same order the destructor
    // keeps.
    FGenerateExpr.reset();
    if (!FComputed) FreeReferences();
  }
  Changed();
}

// The mirror of SetGenerated, sharing the same selections and the same order of steps. A change to
// one setter usually needs the matching change in the other.
void TCVLColumn::SetComputed(bool Value) {
  if (Value == FComputed) return;
  if (Value) {
    SetGenerated(false);
    MakeReferences();
    FComputeExpr = NewExpr<TCVLComputedColumnExpr>();
    FComputed = true;
    SetReadOnly(true);
  } else {
    FComputed = false;
    FComputeExpr.reset();
    if (!FGenerated) FreeReferences();
  }
  Changed();
}

// A default has its own pair of selections, so it can exist beside a generated or computed
// expression and be removed without disturbing their references. The selections are built before
// the expression and released after it.
void TCVLColumn::SetDefaulted(bool Value) {
  if (Value == FDefaulted) return;
  if (Value) {
    FReferencedDefaultColumns = std::make_unique<TCVLSelectedColumns>(GetConfig());
    FReferencedDefaultColumns->SetParent(this);
    FReferencedDefaultFunctions = std::make_unique<TCVLSelectedConfigObjects>(GetConfig());
    FReferencedDefaultFunctions->SetParent(this);
    FDefaultExpr = NewExpr<TCVLDefaultColumnExpr>();
  } else {
    FDefaultExpr.reset();
    FReferencedDefaultColumns.reset();
    FReferencedDefaultFunctions.reset();
  }
  FDefaulted = Value;
  Changed();
}

// The selection is created on first use, so merely calling this allocates it. Use
// GetHasReferencingColumns for a test that creates nothing.
TCVLSelectedColumns& TCVLColumn::GetReferencingColumns() {
  if (!FReferencingColumns) FReferencingColumns = std::make_unique<TCVLSelectedColumns>(GetConfig());
  return *FReferencingColumns;
}

bool TCVLColumn::GetHasReferencingColumns() const {
  return FReferencingColumns != nullptr && FReferencingColumns->GetCount() > 0;
}

void TCVLColumn::Compile() {
  // A generated expression is compiled only when the column's list itself has a parent. In a
  // free-standing list it stays uncompiled, while computed and default expressions are still
  // compiled.
  if (FGenerateExpr && GetColumns() != nullptr && GetColumns()->GetParent() != nullptr)
    FGenerateExpr->Compile();
  if (FComputeExpr) FComputeExpr->Compile();
  if (FDefaultExpr) FDefaultExpr->Compile();
}

// Has no condition on the list's parent, so a generated expression is released even if the column
// was detached after compiling.
void TCVLColumn::Decompile() {
  if (FGenerateExpr) FGenerateExpr->Decompile();
  if (FComputeExpr) FComputeExpr->Decompile();
  if (FDefaultExpr) FDefaultExpr->Decompile();
}

int32_t TCVLColumn::GetMemorySize() {
  // The sum is kept in 64 bits and capped at kMaxInt32 on return, so a large total cannot wrap to
  // a negative size. Text counts two bytes per UTF-16 unit: a message of 10 and an origin of 5 add
  // 30.
  int64_t size = TCVLCatalogObject::GetMemorySize();
  size += static_cast<int64_t>(FErrorMessage.size() + FOrigin.size()) * 2;
  for (const TCVLCompiledExpr* expr : std::initializer_list<const TCVLCompiledExpr*>{
           FGenerateExpr.get(), FComputeExpr.get(), FDefaultExpr.get()})
    if (expr != nullptr) size += expr->GetMemorySize();
  for (TCVLConfigObjects* selection : std::initializer_list<TCVLConfigObjects*>{
           FReferencedColumns.get(), FReferencingColumns.get(), FReferencedFunctions.get(),
           FReferencedDefaultColumns.get(), FReferencedDefaultFunctions.get()})
    if (selection != nullptr) size += selection->GetMemorySize();
  return size > kMaxInt32 ? kMaxInt32 : static_cast<int32_t>(size);
}

// ---- What column expressions ask ----

TCVLVirtualTable* TCVLColumn::GetColumnTable() const {
  const TCVLColumns* columns = GetColumns();
  return columns != nullptr ? columns->GetTable() : nullptr;
}

// GetColumnTable is asked first to make sure the list belongs to a table. Without that test, the
// object two levels up could be some other owner, and its name would be returned as a table name.
std::u16string TCVLColumn::GetColumnTableName() const {
  // column -> column list -> table
  const TCVLConfigObject* table = GetColumnTable() != nullptr ? Above(this, 2) : nullptr;
  return table != nullptr ? table->GetName() : std::u16string();
}

// Four steps up from the column reach the schema. A table that is not in a list, or whose list has
// no parent, ends the walk early and gives an empty name.
std::u16string TCVLColumn::GetColumnSchemaName() const {
  // column -> column list -> table -> table list -> schema
  const TCVLConfigObject* schema = GetColumnTable() != nullptr ? Above(this, 4) : nullptr;
  return schema != nullptr ? schema->GetName() : std::u16string();
}

// The parser, validater and builder are borrowed from the column list, so the columns of one list
// ask the same source. A column outside a list gets null for each.
TCVLExprParser* TCVLColumn::GetListParser() const {
  const TCVLColumns* columns = GetColumns();
  return columns != nullptr ? columns->GetParser() : nullptr;
}

TCVLExprValidater* TCVLColumn::GetListValidater() const {
  const TCVLColumns* columns = GetColumns();
  return columns != nullptr ? columns->GetValidater() : nullptr;
}

TCVLExprBuilder* TCVLColumn::GetListBuilder() const {
  const TCVLColumns* columns = GetColumns();
  return columns != nullptr ? columns->GetBuilder() : nullptr;
}

// Binds a name to a sibling column of the same list, without going through the catalog. The token
// receives that column's bind position and type. On false, neither has been set, so the caller can
// try another way to bind it.
bool TCVLColumn::BindListColumn(TCVLExprToken& Token) const {
  const TCVLColumns* columns = GetColumns();
  const TCVLColumn* column = columns != nullptr ? columns->FindColumn(Token.GetName()) : nullptr;
  if (column == nullptr) return false;
  Token.SetPosition(column->GetBindPosition());
  column->AssignTypeTo(Token);
  return true;
}

}  // namespace cvl
