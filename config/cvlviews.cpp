// Views: the definition, compiling and the derivation of the structure,
// base columns, result-table indexes and dependencies.
#include "config/cvlviews.h"

#include <initializer_list>

#include "config/cvlroutines.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlprescan.h"
#include "foundation/cvlstring.h"
#include "sql/cvlexprslots.h"

namespace cvl {

namespace {

constexpr int32_t kViewErrorCode = 902;

// Identifiers are compared without regard to kind, so the caller must first pick the selection
// that matches the object's kind, as ReferencesOfKind does.
bool Holds(const TCVLConfigObjects& Selection, int32_t ID) {
  for (int32_t i = 0; i < Selection.GetCount(); ++i)
    if (Selection.GetObject(i)->GetID() == ID) return true;
  return false;
}

// Whether a column of the view matches a select column of its query.
bool SameShape(const TCVLColumn& Column, const TCVLExprToken& SelectColumn) {
  // The select column is known by its correlation name, the name it has in the result. A
  // difference in name, type, subtype, length, scale or collation is enough to have the structure
  // derived again.
  return SameString(Column.GetName(), SelectColumn.GetCorrelationName()) &&
         Column.GetDataType() == SelectColumn.GetDataType() &&
         Column.GetSubType() == SelectColumn.GetSubType() && Column.GetLength() == SelectColumn.GetLength() &&
         Column.GetScale() == SelectColumn.GetScale() && Column.GetCollation() == SelectColumn.GetCollation();
}

}  // namespace

// ---- TCVLViewDefinition ----

TCVLViewDefinition::TCVLViewDefinition(TCVLView* View) : TCVLCatalogQuery(View), FView(View) {}

TCVLViewDefinition::~TCVLViewDefinition() {
  // Unbinding (derived tables' views) needs this class's operations.
  Clear();
}

std::u16string TCVLViewDefinition::GetTypeName() const {
  return FView->GetName() + u" view";
}

bool TCVLViewDefinition::GetOwnsTokens() const {
  return !FView->GetTemporary();
}

// The definition reports each reference here while it compiles, and the view collects it;
// ExpressionCompiled then sorts the collection and derives the structure from it.
void TCVLViewDefinition::TableFound(TCVLExprToken* Token) {
  FView->TableFound(Token);
}

void TCVLViewDefinition::FunctionFound(TCVLExprToken* Token) {
  FView->FunctionFound(Token);
}

void TCVLViewDefinition::ExpressionCompiled() {
  FView->DefinitionCompiled();
}

// The collected references belong to the tree being dropped. Emptying them keeps entries of an old
// query from mixing with those of the next compilation.
void TCVLViewDefinition::ExpressionDecompiled() {
  FView->ClearExpressionReferences();
}

// ---- TCVLView ----

TCVLView::TCVLView(TCVLConfigRoot* OwnerConfig, TCVLUser* OwnerUser, TCVLCatalogRoot* OwnerCatalog)
    : TCVLVirtualTable(OwnerConfig, OwnerUser, OwnerCatalog),
      FDefinition(std::make_unique<TCVLViewDefinition>(this)),
      FReferencedTables(std::make_unique<TCVLReferencedVirtualTables>(OwnerConfig)),
      FReferencedFunctions(std::make_unique<TCVLSelectedConfigObjects>(OwnerConfig)) {
  FDefinition->SetCatalog(OwnerCatalog);
  FReferencedTables->SetParent(this);
  FReferencedFunctions->SetParent(this);
}

TCVLView::~TCVLView() {
  // The definition unbinds while the view's operations are still there.
  FDefinition.reset();
}

void TCVLView::IndexableError() const {
  throw ECVLException(kViewErrorCode,
                      FormatString(u"An error occurred with the view %s (%s)",
                                   {GetName(), u"You cannot create an index on an updateable view"}));
}

std::u16string TCVLView::GetTypeName() const {
  return GetTemporary() ? u"derived table" : u"view";
}

void TCVLView::SetUpdateable(bool Value) {
  if (Value == FUpdateable) return;
  FUpdateable = Value;
  SetModified(true);
}

void TCVLView::SetWithCheck(bool Value) {
  if (Value == FWithCheck) return;
  FWithCheck = Value;
  SetModified(true);
}

// This reads the flag as last derived, loaded or assigned and does not compile the view first.
void TCVLView::CheckIndexable() {
  if (FUpdateable) IndexableError();
}

// From an object that is not a view only the virtual table's part is copied. The self check comes
// before the definition is assigned, so it is not copied onto itself.
void TCVLView::Assign(TCVLConfigObject& FromObject, bool CopyReferences) {
  TCVLVirtualTable::Assign(FromObject, CopyReferences);
  auto* from = dynamic_cast<TCVLView*>(&FromObject);
  if (from == nullptr || from == this) return;
  FDefinition->Assign(*from->FDefinition, CopyReferences);
  FWithCheck = from->FWithCheck;
  FUpdateable = from->FUpdateable;
  SetModified(true);
}

bool TCVLView::Compare(TCVLConfigObject& ObjectToCompare, bool CompareID) {
  if (!TCVLVirtualTable::Compare(ObjectToCompare, CompareID)) return false;
  auto* other = dynamic_cast<TCVLView*>(&ObjectToCompare);
  if (other == nullptr) return true;
  return FWithCheck == other->FWithCheck && FUpdateable == other->FUpdateable &&
         FDefinition->Compare(*other->FDefinition);
}

// A derived table has no compilation of its own here: the callback is called directly on the tree
// the outer query has compiled, and without a tree nothing is derived.
void TCVLView::Compile() {
  TCVLVirtualTable::Compile();
  if (GetTemporary()) {
    // The derived query was compiled with the query that holds it.
    if (FDefinition->GetTokens() != nullptr) FDefinition->ExpressionCompiled();
    return;
  }
  FDefinition->Compile();
  FDefinition->Unlock();
}

// A derived table's tree belongs to the outer query, so it must not be dropped from here.
void TCVLView::Decompile() {
  TCVLVirtualTable::Decompile();
  if (!GetTemporary()) FDefinition->Decompile();
}

// The parts are added in 64 bits and capped. Two parts of 1,500,000,000 bytes make 3,000,000,000,
// which would overflow the 32-bit result and is returned as 2,147,483,647.
int32_t TCVLView::GetMemorySize() {
  const int64_t size = int64_t{TCVLVirtualTable::GetMemorySize()} + FDefinition->GetMemorySize() +
                       FReferencedTables->GetMemorySize() + FReferencedFunctions->GetMemorySize();
  return size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
}

// ---- References and dependencies ----

void TCVLView::SetupExpressionReferences() {
  for (TCVLSelectedConfigObjects* selection : std::initializer_list<TCVLSelectedConfigObjects*>{
           FReferencedTables.get(), FReferencedFunctions.get()}) {
    // Each reference in the query adds an entry, so a table joined with itself is collected twice.
    // Sorting brings equal identifiers together before the duplicates are removed.
    selection->SortByID();
    selection->RemoveDuplicates();
  }
}

void TCVLView::ClearExpressionReferences() {
  FReferencedTables->Clear();
  FReferencedFunctions->Clear();
}

void TCVLView::TableFound(TCVLExprToken* Token) {
  // Derived tables collect nothing themselves, and a reference to one names no stored object to
  // depend on. A reference whose catalog, schema or table is not found is passed over without an
  // error.
  if (GetTemporary() || Token == nullptr || Token->GetTokenOperator() == toDERIVED) return;
  TCVLCatalogRoot* catalog = FDefinition->GetCatalogForToken(Token);
  if (catalog == nullptr) return;
  TCVLSchema* schema = catalog->GetTokenSchema(Token, false);
  if (schema == nullptr) return;
  if (TCVLVirtualTable* table = catalog->FindVirtualTable(schema, Token->GetName(), nullptr, false, false))
    FReferencedTables->Add(table);
}

void TCVLView::FunctionFound(TCVLExprToken* Token) {
  if (GetTemporary() || Token == nullptr || Token->GetTokenOperator() != toUDF) return;
  TCVLTableSchema* schema = GetDefaultTableSchema();
  if (schema == nullptr) return;
  TCVLConfigObjects& functions = schema->GetFunctionList();
  // The token's position is an index into the schema's function list. It is checked against the
  // list's bounds, and one outside them adds no reference.
  const int32_t position = Token->GetPosition();
  if (position >= 0 && position < functions.GetCount())
    FReferencedFunctions->Add(functions.GetObject(position));
}

TCVLSelectedConfigObjects* TCVLView::ReferencesOfKind(const TCVLConfigObject& Object) const {
  // Only tables, views and functions are read by a query; other objects
  // (users and roles of the configuration among them) are numbered apart
  // and may share an identifier with one of them.
  if (dynamic_cast<const TCVLVirtualTable*>(&Object) != nullptr) return FReferencedTables.get();
  if (dynamic_cast<const TCVLFunction*>(&Object) != nullptr) return FReferencedFunctions.get();
  return nullptr;
}

void TCVLView::AddDependenciesToObject(TCVLConfigObject& Object) {
  TCVLVirtualTable::AddDependenciesToObject(Object);
  // The references exist only once the definition has compiled, so compiling has to come before
  // the selection is asked.
  Compile();
  if (TCVLSelectedConfigObjects* references = ReferencesOfKind(Object))
    references->AddDependenciesToObject(Object);
}

void TCVLView::ResetDependenciesToObject(TCVLConfigObject& Object, int32_t NewID) {
  TCVLVirtualTable::ResetDependenciesToObject(Object, NewID);
  Compile();
  if (TCVLSelectedConfigObjects* references = ReferencesOfKind(Object))
    references->ResetDependenciesToObject(Object, NewID);
}

void TCVLView::RenameDependenciesToObject(TCVLConfigObject& Object, const std::u16string& NewName) {
  TCVLVirtualTable::RenameDependenciesToObject(Object, NewName);
  // This must run while Object still has its old name: the query text still uses it, and the
  // symbols to replace are searched for by Object.GetName().
  Compile();
  TCVLSelectedConfigObjects* references = ReferencesOfKind(Object);
  if (references == nullptr || !Holds(*references, Object.GetID())) return;
  // The selection that held the object decides which symbols are renamed, so a function that
  // shares a table's name leaves the table references untouched.
  FDefinition->RenameSymbols(references == FReferencedTables.get() ? ttTABLEREF : ttFUNCREF, Object.GetName(),
                             NewName);
  SetModified(true);
}

void TCVLView::GrantAllPrivileges(TCVLUser* EffectiveUser, TCVLAuthorization* GrantTo) {
  // The loop relies on the privilege numbers from Select to Drop being consecutive; a number
  // inserted between them would be granted as well.
  for (int32_t number = kPrivilegeSelect; number <= kPrivilegeDrop; ++number)
    GrantPrivilege(EffectiveUser, GrantTo, number);
}

void TCVLView::GrantRestrictedPrivileges(TCVLUser* EffectiveUser, TCVLAuthorization* GrantTo) {
  // Stops at Delete, which leaves out Create, Alter and Drop. This holds only while those are
  // numbered after Delete.
  for (int32_t number = kPrivilegeSelect; number <= kPrivilegeDelete; ++number)
    GrantPrivilege(EffectiveUser, GrantTo, number);
}

// ---- The structure ----

bool TCVLView::StructureOutOfDate(const TCVLExprToken& Query, bool Live) const {
  // The live and the evaluated structure come from different builders, so a changed flag alone
  // calls for a rebuild, whatever the columns look like.
  if (FUpdateable != Live) return true;
  const TCVLExprToken* selectList =
      Query.GetNumArguments() > kQuerySelectList ? Query.GetArgumentTokens(kQuerySelectList) : nullptr;
  const TCVLColumns& columns = GetColumns();
  int32_t visibleColumns = 0;
  for (int32_t i = 0; i < columns.GetCount(); ++i)
    if (!columns.GetColumn(i)->GetHidden()) ++visibleColumns;
  int32_t visibleSelected = 0;
  for (int32_t p = 0; selectList != nullptr && p < selectList->GetNumArguments(); ++p) {
    const TCVLExprToken* selectColumn = selectList->GetArgumentTokens(p);
    if (selectColumn == nullptr || selectColumn->GetHidden()) continue;
    ++visibleSelected;
    // Select column p corresponds to view column p + 1, as the view's column 0 has no counterpart
    // in the select list. With three select columns the last one needs index 3; if the view holds
    // only three columns, 3 >= 3 reports the structure as out of date. Hidden select columns are
    // not compared but still take up their position.
    if (p + 1 >= columns.GetCount() || !SameShape(*columns.GetColumn(p + 1), *selectColumn)) return true;
  }
  // Catches surplus view columns, which the loop does not see. If the view shows four columns and
  // the query selects the first three unchanged, every pair matches, but 3 differs from 4.
  return visibleSelected != visibleColumns;
}

void TCVLView::DefinitionCompiled() {
  // The references are settled first, so they are sorted and free of duplicates even when the lack
  // of a catalog or a tree ends the derivation early.
  SetupExpressionReferences();
  TCVLCatalogRoot* catalog = FDefinition->GetOriginalCatalog();
  const TCVLExprToken* query = FDefinition->GetTokens();
  if (catalog == nullptr || query == nullptr) return;
  int32_t liveIndex = -1;
  const bool live = catalog->ReturnsLiveResult(query, liveIndex);
  if (StructureOutOfDate(*query, live)) {
    // Deriving the structure again is no change of the catalog.
    const bool modified = catalog->GetModified();
    // The mark is put back on every way out, including an error thrown by a builder, and also
    // after SetUpdateable below has marked the view modified.
    TCVLScopeExit setModifiedOnExit([&] { catalog->SetModified(modified); });
    // The builders fill this view in place, so the old columns and indexes must be gone first.
    // Should a builder fail, the mismatch left behind makes the next compilation derive the
    // structure again.
    GetColumns().Clear();
    GetIndexes().Clear();
    if (live)
      catalog->BuildLiveResultTable(query, *this);
    else
      catalog->BuildResultTable(query, *this, false, true);
    // Set only after the build has succeeded, so a failed build leaves the old flag.
    SetUpdateable(live);
  }
  // Done after every compilation, not only after a rebuild, with the numbering starting again from
  // 0.
  int32_t position = 0;
  catalog->AssignViewOriginPositions(*this, position);
}

TCVLColumn* TCVLView::GetBaseColumn(const std::u16string& Name) {
  Compile();
  TCVLColumn* column = GetColumns().FindColumn(Name);
  // The first step is taken from this view whether or not it is updateable; later steps need an
  // updateable table. For a view V1 over an updateable view V2 over base table T, a column goes
  // from V1 to V2 to T and stops there, because T is a base table.
  TCVLVirtualTable* table = this;
  TCVLCatalogRoot* catalog = FDefinition->GetOriginalCatalog();
  // Through updateable views (and other virtual tables) down to a base
  // table or a view that is not updateable.
  while (column != nullptr && catalog != nullptr && !column->GetOrigin().empty() &&
         dynamic_cast<TCVLBaseTable*>(table) == nullptr && (table == this || table->GetUpdateable())) {
    std::u16string database, schemaName, tableName, columnName;
    ParseOrigin(column->GetOrigin(), database, schemaName, tableName, columnName);
    // An origin that names a database moves the search to that database's catalog, and later
    // origins without a database are resolved there too. If no catalog can be reached, the column
    // found so far is returned.
    if (!database.empty()) {
      TCVLConfigRoot* config = catalog->GetConfigRoot();
      if (config == nullptr) break;
      catalog = config->GetDatabaseCatalog(*config->FindDatabase(database));
      if (catalog == nullptr) break;
    }
    // The token serves only to carry the schema name into GetTokenSchema.
    TCVLExprToken schemaToken;
    schemaToken.SetSourceName(schemaName);
    table = catalog->FindVirtualTable(catalog->GetTokenSchema(&schemaToken, true), tableName, nullptr, true,
                                      true);
    TCVLColumn* next = table->GetColumns().FindColumn(columnName);
    // An origin that names a missing column is an error, unlike an unknown Name, for which the
    // result is null.
    if (next == nullptr) table->GetColumns().ObjectNameNotFoundError(columnName);
    column = next;
  }
  return column;
}

void TCVLView::CreateResultTableIndexes(TCVLBaseTable& ResultTable) {
  TCVLIndexes& indexes = GetIndexes();
  for (int32_t i = 0; i < indexes.GetCount(); ++i) {
    const TCVLIndex* index = indexes.GetIndex(i);
    if (index->GetHidden()) continue;
    // The copy stays owned here until the list has taken it, so an error in any step before that
    // frees it.
    std::unique_ptr<TCVLIndex> copy =
        ResultTable.GetIndexes().NewIndex(index->GetName(), index->GetIndexType());
    const TCVLIndexColumns& columns = index->GetColumns();
    for (int32_t k = 0; k < columns.GetCount(); ++k) {
      const TCVLIndexColumn* indexColumn = columns.GetIndexColumn(k);
      const TCVLColumn* source = indexColumn->GetSourceColumn();
      // The view's index columns point at the view's own column objects, so the matching column of
      // the result table has to be found by name.
      TCVLColumn* target = ResultTable.GetColumns().FindColumn(source->GetName());
      if (target == nullptr) ResultTable.GetColumns().ObjectNameNotFoundError(source->GetName());
      TCVLIndexColumn& added = copy->GetColumns().AddIndexColumn(target, indexColumn->GetDescending());
      // Only an explicit collation is carried over; a default one stays as AddIndexColumn set it.
      if (!indexColumn->GetDefaultCollation()) added.SetCollation(indexColumn->GetCollation());
    }
    // Checked once all columns are in place and before the index joins the list, so an index that
    // fails the check is never added to the table.
    ResultTable.CheckPageSize(*copy);
    ResultTable.GetIndexes().Add(copy.get());
    // Released only after Add has returned. Releasing earlier would leak the index if Add failed;
    // not releasing would free an index the table now holds.
    copy.release();
  }
}

}  // namespace cvl
