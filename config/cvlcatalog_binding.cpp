// The catalog's name binding: schemas and tables by name, column, row
// column, function, procedure, collation and table references, derived
// tables' temporary views, text indexes, routine parameters and the
// expansion of "*".
#include <memory>
#include <typeinfo>

#include "config/cvlcatalog.h"
#include "config/cvldatatypes.h"
#include "foundation/cvlcollation.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstring.h"
#include "sql/cvlexprops.h"
#include "sql/cvlexprslots.h"

namespace cvl {

namespace {

// Resolves the names in expression tokens to catalog objects and writes what it finds, such as
// position and type, back into the tokens. BindReference chooses the path by reference type;
// column references go through GetVirtualTableForColumn to pick the table and FindVirtualTable to
// look it up, temporary objects first. A derived table becomes a numbered temporary view,
// announced to one handler when bound and to another when unbound. The two star expansions build
// one column reference per visible column and bind each with BindColumn. Names that the binders
// cannot resolve raise an error.
bool RowQualifier(const std::u16string& Name) {
  return SameString(Name, u"OldRow") || SameString(Name, u"NewRow");
}

TCVLTokenTreePtr ParamToken(const TCVLRoutine* Routine, int32_t Index) {
  // A null routine is accepted so that callers can pass on a failed search. Index counts from 0:
  // with two parameters 0 and 1 give a token, while -1 and 2 give null.
  if (Routine == nullptr || Index < 0 || Index >= Routine->GetParams().GetCount()) return nullptr;
  const TCVLRoutineParam* param = Routine->GetParams().GetParam(Index);
  TCVLTokenTreePtr token(new TCVLExprToken());
  token->SetPosition(param->GetPosition());
  param->AssignTypeTo(*token);
  return token;
}

}  // namespace

// ---- Schemas and tables ----

TCVLSchema* TCVLCatalog::FindSchema(const std::u16string& Name, bool RaiseException) {
  return FSchemas->FindByName(Name, RaiseException);
}

TCVLSchema* TCVLCatalog::GetTokenSchema(const TCVLExprToken* Token, bool RaiseException) {
  // For these tokens the source name is the schema's name. Without one the answer is the Default
  // schema, so null can come back only for a named schema that is missing while RaiseException is
  // false.
  if (Token != nullptr && !Token->GetSourceName().empty())
    return FindSchema(Token->GetSourceName(), RaiseException);
  return FDefaultSchema;
}

TCVLVirtualTable* TCVLCatalog::FindVirtualTable(TCVLSchema* Schema, const std::u16string& TableName,
                                                TCVLUser* EffectiveUser, bool RaiseException,
                                                bool IncludeTemporary) {
  if (Schema == nullptr) Schema = FDefaultSchema;
  if (IncludeTemporary) {
    // The temporary searches never raise and do not pass the effective user, so a miss falls
    // through to the stored objects. A temporary table hides a temporary view or stored table of
    // the same name.
    if (TCVLBaseTable* found = Schema->GetTemporaryTables().FindByName(TableName, nullptr, false))
      return found;
    if (TCVLView* found = Schema->GetTemporaryViews().FindByName(TableName, nullptr, false)) return found;
  }
  return Schema->GetVirtualTables().FindByName(TableName, EffectiveUser, RaiseException);
}

TCVLBaseTable* TCVLCatalog::FindTable(TCVLSchema* Schema, const std::u16string& TableName,
                                      TCVLUser* EffectiveUser, bool RaiseException, bool IncludeTemporary) {
  // Views are not searched here, temporary or stored, so a name that only a view has counts as
  // missing.
  if (Schema == nullptr) Schema = FDefaultSchema;
  if (IncludeTemporary) {
    if (TCVLBaseTable* found = Schema->GetTemporaryTables().FindByName(TableName, nullptr, false))
      return found;
  }
  return Schema->GetTables().FindByName(TableName, EffectiveUser, RaiseException);
}

// ---- Columns ----

TCVLVirtualTable* TCVLCatalog::GetVirtualTableForColumn(const TCVLExprToken* Token, TCVLUser* EffectiveUser,
                                                        bool IncludeTemporary,
                                                        const std::u16string& DefaultTableName,
                                                        const std::u16string& DefaultSchemaName,
                                                        TCVLVirtualTable* DefaultTable) {
  const TCVLExprToken* source = Token->GetSourceToken();
  // A source token takes precedence over every default. It is looked up by its current name, which
  // for a bound derived table is the numbered view name that BindDerivedTable gave it.
  if (Token->GetTokenType() == ttCOLUMNREF && source != nullptr)
    return FindVirtualTable(GetTokenSchema(source, true), source->GetName(), EffectiveUser, true,
                            IncludeTemporary);
  // An unqualified column belongs to the default table when there is one, and no search by name
  // takes place.
  if (Token->GetSourceName().empty() && DefaultTable != nullptr) return DefaultTable;
  TCVLSchema* schema = DefaultSchemaName.empty() ? FDefaultSchema : FindSchema(DefaultSchemaName, true);
  std::u16string name = Token->GetSourceName();
  // OldRow and NewRow stand for a row and not for a table, so the default name replaces them:
  // NewRow.Total with the default table Orders is looked up in Orders.
  if (name.empty() || RowQualifier(name)) name = DefaultTableName;
  return FindVirtualTable(schema, name, EffectiveUser, true, IncludeTemporary);
}

bool TCVLCatalog::ColumnExists(TCVLExprToken* TableToken, TCVLExprToken* ColumnToken,
                               TCVLUser* /*EffectiveUser*/) {
  if (TableToken == nullptr || ColumnToken == nullptr || ColumnToken->GetTokenType() != ttCOLUMNREF)
    return false;
  TCVLSchema* schema = GetTokenSchema(TableToken, false);
  // This return is needed because FindVirtualTable takes a null schema as the Default schema and
  // could find a table of the same name there.
  if (schema == nullptr) return false;
  TCVLVirtualTable* table = FindVirtualTable(schema, TableToken->GetName(), nullptr, false, true);
  return table != nullptr && table->GetColumns().FindColumn(ColumnToken->GetName()) != nullptr;
}

void TCVLCatalog::BindColumn(TCVLExprToken* Token, TCVLUser* EffectiveUser, TCVLVirtualTable* DefaultTable,
                             const std::u16string& DefaultSchemaName,
                             const std::u16string& DefaultTableName) {
  TCVLVirtualTable* table =
      GetVirtualTableForColumn(Token, EffectiveUser, true, DefaultTableName, DefaultSchemaName, DefaultTable);
  // A view derives its columns when it compiles; a stored table is told by
  // its class before a search of the hierarchy (most references).
  auto* view = typeid(*table) == typeid(TCVLBaseTable) ? nullptr : dynamic_cast<TCVLView*>(table);
  // Compiling has to come before the column search below, or the view might not have its columns
  // yet.
  if (view != nullptr) view->Compile();
  TCVLColumn* column = table->GetColumns().FindColumn(Token->GetName());
  // This call has to raise, since the code after it dereferences column.
  if (column == nullptr) table->GetColumns().ObjectNameNotFoundError(Token->GetName());
  // For an updateable table the token is bound to the underlying column. If view column Client
  // reads base column Name, the token keeps the name Client, gets the origin name Name, and takes
  // position, description and type from Name.
  if (table->GetUpdateable()) {
    TCVLColumn* base = table->GetBaseColumn(column->GetName());
    if (base == nullptr) table->GetColumns().ObjectNameNotFoundError(Token->GetName());
    Token->SetOriginName(base->GetName());
    column = base;
  }
  Token->SetPosition(column->GetBindPosition());
  Token->SetCorrelationDescription(column->GetDescription());
  column->AssignTypeTo(*Token);
}

void TCVLCatalog::BindRowColumn(TCVLExprToken* Token, TCVLUser* EffectiveUser, TCVLVirtualTable* DefaultTable,
                                const std::u16string& DefaultSchemaName,
                                const std::u16string& DefaultTableName) {
  // With a stored default table the temporary objects are left out of the search, so a temporary
  // table of the same name cannot take the place of the table whose row is meant.
  const bool temporary = DefaultTable == nullptr || DefaultTable->GetTemporaryForSession();
  TCVLVirtualTable* table = GetVirtualTableForColumn(Token, EffectiveUser, temporary, DefaultTableName,
                                                     DefaultSchemaName, DefaultTable);
  TCVLColumn* column = table->GetColumns().FindColumn(Token->GetName());
  if (column == nullptr) table->GetColumns().ObjectNameNotFoundError(Token->GetName());
  // The position is the column's own in this table; unlike BindColumn, nothing here follows a view
  // to its base column.
  Token->SetPosition(column->GetPosition());
  column->AssignTypeTo(*Token);
}

bool TCVLCatalog::TextIndexExists(TCVLExprToken* Token, TCVLUser* EffectiveUser,
                                  TCVLVirtualTable* DefaultTable, const std::u16string& DefaultSchemaName,
                                  const std::u16string& DefaultTableName) {
  // A missing table raises here, although a missing base column or text index further down just
  // answers false.
  TCVLVirtualTable* table =
      GetVirtualTableForColumn(Token, EffectiveUser, true, DefaultTableName, DefaultSchemaName, DefaultTable);
  // Only updateable tables and base tables are asked for a base column; any other view answers
  // false.
  TCVLColumn* base = table->GetUpdateable() || dynamic_cast<TCVLBaseTable*>(table) != nullptr
                         ? table->GetBaseColumn(Token->GetName())
                         : nullptr;
  if (base == nullptr || base->GetColumnTable() == nullptr) return false;
  return base->GetColumnTable()->GetIndexes().GetTextIndexNumberForToken(*Token) != -1;
}

// ---- Other references ----

void TCVLCatalog::BindCollation(TCVLExprToken* Token) {
  std::u16string name;
  bool ignoreCase = false, ignoreAccent = false, ignoreKana = false, ignoreWidth = false;
  // The token's text carries both the collation's name and the four ignore flags; the search below
  // uses the bare name alone.
  ParseCollation(Token->GetName(), name, ignoreCase, ignoreAccent, ignoreKana, ignoreWidth);
  TCVLCollations* collations = GetCollations();
  // A catalog without a configuration has no collation list, so the name is reported as missing
  // before the null pointer is used.
  if (collations == nullptr) throw ECVLException(401, u"The collation " + name + u" does not exist");
  TCVLConfigObject* collation = collations->FindByName(name, true);
  Token->SetCollation(collation->GetID());
  Token->SetIgnoreCase(ignoreCase);
  Token->SetIgnoreAccent(ignoreAccent);
  Token->SetIgnoreKana(ignoreKana);
  Token->SetIgnoreWidth(ignoreWidth);
}

void TCVLCatalog::BindDerivedTable(TCVLExprToken* Token, TCVLUser* EffectiveUser) {
  TCVLSchema* schema = GetTokenSchema(Token, true);
  TCVLTemporaryViews& views = schema->GetTemporaryViews();
  std::unique_ptr<TCVLView> view(views.GetNewObject(EffectiveUser));
  view->SetTemporary(true);
  // The derived table's numbered name is one that no table, view or other
  // derived table of the schema has (they share one name space).
  const auto taken = [&](const std::u16string& Candidate) {
    for (TCVLConfigObjects* list : {static_cast<TCVLConfigObjects*>(&views), &schema->GetSchemaTables(),
                                    &schema->GetSchemaTemporaryTables(), &schema->GetSchemaViews()})
      if (list->FindByName(Candidate, false) != nullptr) return true;
    return false;
  };
  std::u16string name;
  // The empty name gets the loop past its first test. For a token named Sales it tries Sales1,
  // then Sales2, and stops at the first name not taken.
  for (int64_t number = 1; name.empty() || taken(name); ++number)
    name = Token->GetName() + IntToString(number);
  view->SetName(name);
  // The name without the number is kept here, because the token's own name is overwritten below.
  view->SetInternalName(Token->GetName());
  view->GrantOwnerPrivileges();
  // The derived query was validated with the query that holds it: the view
  // takes its tree (without owning it) and derives its columns from it.
  if (Token->GetNumArguments() > 0 && Token->GetArgumentTokens(0) != nullptr) {
    // The tree still belongs to Token, so the view must not use its definition after the token is
    // gone.
    view->GetDefinition().SetTokens(Token->GetArgumentTokens(0));
    view->Compile();
  }
  // The unique_ptr still owns the view while Add runs, so a failure up to this point frees it.
  views.Add(view.get());
  TCVLView& added = *view.release();
  // The identifier marks the token as bound, since BindReference makes a view only while it is 0.
  // The new name is the one by which column lookups and UnbindReference find the view.
  Token->SetID(added.GetID());
  Token->SetName(added.GetName());
  // The handler runs last, when the view is in the schema's list and the token already refers to
  // it.
  DoAddTemporaryView(added);
}

void TCVLCatalog::BindReference(TCVLExprToken* Token, TCVLTokenType ReferenceType, TCVLUser* EffectiveUser,
                                TCVLVirtualTable* DefaultTable, const std::u16string& DefaultSchemaName,
                                const std::u16string& DefaultTableName) {
  switch (ReferenceType) {
    case ttFUNCREF: {
      TCVLFunction* function =
          GetTokenSchema(Token, true)->GetFunctions().FindByName(Token->GetName(), EffectiveUser, true);
      // The type comes from the function's result parameter, but the position is that of the
      // function itself.
      function->GetResultParam().AssignTypeTo(*Token);
      Token->SetPosition(function->GetPosition());
      break;
    }
    case ttPROCREF:
      // The result is dropped: the search only makes a missing procedure raise, and the token is
      // left as it is.
      GetTokenSchema(Token, true)->GetProcedures().FindByName(Token->GetName(), EffectiveUser, true);
      break;
    case ttCOLLATIONREF:
      BindCollation(Token);
      break;
    case ttCOLUMNREF:
      BindColumn(Token, EffectiveUser, DefaultTable, DefaultSchemaName, DefaultTableName);
      break;
    case ttROWCOLUMNREF:
      BindRowColumn(Token, EffectiveUser, DefaultTable, DefaultSchemaName, DefaultTableName);
      break;
    case ttTABLEREF:
      if (Token->GetTokenOperator() == toDERIVED) {
        // Binding the same derived table token again must not create a second view.
        if (Token->GetID() == 0) BindDerivedTable(Token, EffectiveUser);
      } else {
        // As with procedures, this only checks that the table or view exists, temporary ones
        // included.
        FindVirtualTable(GetTokenSchema(Token, true), Token->GetName(), EffectiveUser, true, true);
      }
      break;
    default:
      break;
  }
}

void TCVLCatalog::UnbindReference(TCVLExprToken* Token, TCVLUser* /*EffectiveUser*/) {
  // A derived token with identifier 0 was not bound, so there is no view to give back.
  if (Token == nullptr || Token->GetTokenOperator() != toDERIVED || Token->GetID() == 0) return;
  TCVLSchema* schema = GetTokenSchema(Token, false);
  if (schema == nullptr) return;
  TCVLView* view = schema->GetTemporaryViews().FindByName(Token->GetName(), nullptr, false);
  // The view is only reported to the handler, which has to dispose of it; without a handler it
  // stays in the schema's list. The token's identifier and numbered name are not reset here.
  if (view != nullptr) DoRemoveTemporaryView(*view);
}

void TCVLCatalog::DoAddTemporaryView(TCVLView& View) {
  if (FOnAddTemporaryView) FOnAddTemporaryView(View);
}

void TCVLCatalog::DoRemoveTemporaryView(TCVLView& View) {
  if (FOnRemoveTemporaryView) FOnRemoveTemporaryView(View);
}

TCVLTokenTreePtr TCVLCatalog::GetFunctionParamToken(const std::u16string& FunctionName, int32_t Index) {
  // Only the Default schema is searched, without a user and without raising, so an unknown
  // function gives null, as does an index out of range.
  return ParamToken(FDefaultSchema->GetFunctions().FindByName(FunctionName, nullptr, false), Index);
}

TCVLTokenTreePtr TCVLCatalog::GetProcedureParamToken(const std::u16string& ProcedureName, int32_t Index) {
  return ParamToken(FDefaultSchema->GetProcedures().FindByName(ProcedureName, nullptr, false), Index);
}

// ---- "*" ----

void TCVLCatalog::ExpandSelectColumnsForTable(TCVLVirtualTable* Table, TCVLExprToken* TableToken,
                                              TCVLExprToken* StarToken, int32_t& Position) {
  // The star's select column was taken out of the select list, which it
  // still names as its upper token.
  TCVLExprToken* selectList = StarToken->GetUpperToken();
  if (selectList == nullptr) return;
  const TCVLExprToken* starReference =
      StarToken->GetNumArguments() > 0 ? StarToken->GetArgumentTokens(0) : nullptr;
  // A correlation name takes the place of the table's name: for Orders with the correlation name
  // o, the new references are qualified with o.
  const std::u16string& qualifier =
      TableToken->GetCorrelationName().empty() ? TableToken->GetName() : TableToken->GetCorrelationName();
  const TCVLColumns& columns = Table->GetColumns();
  for (int32_t i = 0; i < columns.GetCount(); ++i) {
    const TCVLColumn* column = columns.GetColumn(i);
    if (column->GetHidden()) continue;
    TCVLTokenTreePtr selectColumn(new TCVLExprToken());
    selectColumn->Assign(*StarToken, false);
    TCVLTokenTreePtr reference(new TCVLExprToken());
    if (starReference != nullptr) reference->Assign(*starReference, false);
    reference->SetTokenType(ttCOLUMNREF);
    reference->SetName(column->GetName());
    reference->SetSourceName(qualifier);
    reference->SetSourceToken(TableToken);
    // The token type and source token must be set before this call, because they make the lookup
    // go by TableToken; the Table argument is then not reached as a default.
    BindColumn(reference.get(), nullptr, Table, std::u16string(), std::u16string());
    // The copy of the star's select column may already have an argument in the expression slot. It
    // is replaced there, and only a copy too short to have the slot gets the reference appended.
    if (selectColumn->GetNumArguments() > kSelectColumnExpression)
      selectColumn->SetArgument(kSelectColumnExpression, reference.release());
    else
      selectColumn->AddArgument(reference.release());
    selectColumn->SetPosition(Position);
    // Position is the caller's variable and moves on with each insertion: starting at 2, three
    // visible columns go to 2, 3 and 4, and the caller gets back 5 for whatever follows.
    selectList->InsertArgument(Position++, selectColumn.release());
  }
}

void TCVLCatalog::ExpandInsertColumnsForTable(TCVLVirtualTable* Table, TCVLExprToken* TableToken,
                                              TCVLExprToken* InsertColumnsToken) {
  const TCVLColumns& columns = Table->GetColumns();
  for (int32_t i = 0; i < columns.GetCount(); ++i) {
    const TCVLColumn* column = columns.GetColumn(i);
    if (column->GetHidden()) continue;
    TCVLTokenTreePtr reference(new TCVLExprToken());
    reference->SetTokenType(ttCOLUMNREF);
    reference->SetName(column->GetName());
    reference->SetSourceToken(TableToken);
    reference->AddArgument(nullptr);
    reference->AddArgument(nullptr);
    BindColumn(reference.get(), nullptr, Table, std::u16string(), std::u16string());
    // Ownership passes to the list only after binding has succeeded. If BindColumn raises, the
    // current reference is freed, while the columns added before it stay in the list.
    InsertColumnsToken->AddArgument(reference.release());
  }
}

}  // namespace cvl
