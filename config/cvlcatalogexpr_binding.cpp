// Catalog-bound expressions: which catalog a token belongs to, reading other
// databases' catalogs (qualified names and USE), name binding and the
// expansion of "*", each lookup error raised again at the token's position.
#include "analysis/cvlexprvalidater.h"
#include "config/cvlcatalogexpr.h"
#include "config/cvlconfigobj.h"
#include "config/cvlschema.h"
#include "config/cvltables.h"
#include "config/cvlviews.h"
#include "config/internal/cvltablememo.h"
#include "sql/cvlexprops.h"
#include "sql/cvlexprslots.h"

namespace cvl {

namespace {

// Another catalog's read must begin when a token names a database that is
// not the current catalog's.
bool SameDatabase(const TCVLCatalogRoot* Catalog, const TCVLConfigObject* Database) {
  return Catalog != nullptr && Catalog->GetDatabase() == Database;
}

// The table or view TableToken names in Catalog, as the catalog finds it
// (the schema of its qualifier, temporary tables and views first, the
// others only when User may see them); answered from Memo (when not null)
// for a token found before.
TCVLVirtualTable* FindTokenTable(tablememo::TTableMemo* Memo, TCVLCatalogRoot& Catalog,
                                 const TCVLExprToken* TableToken, TCVLUser* User, bool RaiseException) {
  TCVLSchema* schema = Catalog.GetTokenSchema(TableToken, RaiseException);
  if (schema == nullptr) return nullptr;
  if (TableToken->GetTokenOperator() == toDERIVED) Memo = nullptr;
  int32_t temporaries = 0;
  if (Memo != nullptr) {
    temporaries = schema->GetTemporaryTables().GetCount() + schema->GetTemporaryViews().GetCount();
    if (TCVLVirtualTable* found = Memo->Find(TableToken, schema, User, temporaries)) return found;
  }
  TCVLVirtualTable* table =
      Catalog.FindVirtualTable(schema, TableToken->GetName(), User, RaiseException, true);
  if (Memo != nullptr && table != nullptr) Memo->Add(TableToken, schema, User, table, temporaries);
  return table;
}

}  // namespace

TCVLVirtualTable* tablememo::TTableMemo::Find(const TCVLExprToken* Token, const TCVLSchema* Schema,
                                              const TCVLUser* User, int32_t Temporaries) const {
  for (const TEntry& entry : FEntries) {
    if (entry.Token == Token && entry.Schema == Schema && entry.Temporaries == Temporaries &&
        (entry.User == User || User == nullptr) && entry.Table->NameIs(Token->GetName()))
      return entry.Table;
  }
  return nullptr;
}

TCVLCatalogRoot* TCVLCatalogExpr::CatalogOfDatabase(const std::u16string& Name, TCVLConfigObject** Database) {
  TCVLConfigRoot* config = GetConfigRoot();
  if (config == nullptr) throw ECVLException(401, u"The database " + Name + u" does not exist");
  TCVLConfigObject* database = config->FindDatabase(Name);
  TCVLCatalogRoot* catalog = config->GetDatabaseCatalog(*database);
  if (catalog == nullptr) throw ECVLException(401, u"The database " + Name + u" has no catalog");
  if (Database != nullptr) *Database = database;
  return catalog;
}

TCVLCatalogRoot* TCVLCatalogExpr::GetCatalogForToken(const TCVLExprToken* Token) {
  if (Token == nullptr) return FCatalog;
  if (!Token->GetDatabaseName().empty()) return CatalogOfDatabase(Token->GetDatabaseName(), nullptr);
  if (const TCVLExprToken* source = Token->GetSourceToken()) {
    const std::u16string& name = source->GetDatabaseName();
    return name.empty() ? FCatalog : CatalogOfDatabase(name, nullptr);
  }
  const std::u16string name = DefaultDatabaseName(Token);
  return name.empty() ? FCatalog : CatalogOfDatabase(name, nullptr);
}

void TCVLCatalogExpr::BeginReadTokenCatalog(TCVLExprToken* Token) {
  if (Token == nullptr || Token->GetDatabaseName().empty()) return;
  Positioned(Token, [&] {
    TCVLConfigObject* database = nullptr;
    CatalogOfDatabase(Token->GetDatabaseName(), &database);
    if (SameDatabase(FCatalog, database)) return;
    GetConfigRoot()->DoBeginReadCatalog(*database);
    Token->SetDatabaseOpen(true);
  });
}

void TCVLCatalogExpr::EndReadTokenCatalog(TCVLExprToken* Token) {
  if (Token == nullptr) return;
  const bool open = Token->GetDatabaseOpen();
  Token->SetDatabaseOpen(false);
  if (!open || Token->GetDatabaseName().empty()) return;
  Positioned(Token, [&] {
    TCVLConfigObject* database = nullptr;
    CatalogOfDatabase(Token->GetDatabaseName(), &database);
    GetConfigRoot()->DoEndReadCatalog(*database);
  });
}

void TCVLCatalogExpr::UseDatabase(TCVLExprToken* Token) {
  if (Token == nullptr) {
    ResetCatalog();
    return;
  }
  Positioned(Token, [&] {
    TCVLConfigObject* database = nullptr;
    TCVLCatalogRoot* catalog = CatalogOfDatabase(Token->GetName(), &database);
    if (catalog != FCatalog) GetConfigRoot()->DoBeginReadCatalog(*database);
    FCatalog = catalog;
    Token->SetDatabaseOpen(true);
  });
}

void TCVLCatalogExpr::UnlockDatabase(TCVLExprToken* Token) {
  if (Token == nullptr) {
    ResetCatalog();
    return;
  }
  Positioned(Token, [&] {
    TCVLConfigObject* database = nullptr;
    TCVLCatalogRoot* catalog = CatalogOfDatabase(Token->GetName(), &database);
    if (Token->GetDatabaseOpen() && catalog != FCatalog) GetConfigRoot()->DoEndReadCatalog(*database);
    FCatalog = catalog;
    Token->SetDatabaseOpen(false);
  });
}

// ---- Binding ----

void TCVLCatalogExpr::BindReference(TCVLExprToken* Token, TCVLTokenType ReferenceType) {
  Positioned(Token, [&] {
    TCVLCatalogRoot* catalog = GetCatalogForToken(Token);
    if (catalog == nullptr) return;
    tablememo::TTableMemo* memo = tablememo::TTableMemo::Of(this);
    if (memo != nullptr && Token != nullptr) {
      // A table named again, and a column of a table token: the table is
      // found as the catalog's binding finds it (the table of a column with
      // a source token is that token's, whatever the defaults).
      const TCVLExprToken* source = Token->GetSourceToken();
      if (ReferenceType == ttTABLEREF && Token->GetTokenOperator() != toDERIVED) {
        FindTokenTable(memo, *catalog, Token, FEffectiveUser, true);
        return;
      }
      if (ReferenceType == ttCOLUMNREF && Token->GetTokenType() == ttCOLUMNREF && source != nullptr) {
        tablememo::BindTableColumn(*Token, *FindTokenTable(memo, *catalog, source, FEffectiveUser, true));
        return;
      }
      // A derived table's temporary view may hide a table of the same name.
      if (ReferenceType == ttTABLEREF) memo->Clear();
    }
    catalog->BindReference(Token, ReferenceType, FEffectiveUser, DefaultTable(), DefaultSchemaName(Token),
                           DefaultTableName(Token));
  });
}

void TCVLCatalogExpr::UnbindReference(TCVLExprToken* Token) {
  if (Token == nullptr || Token->GetTokenType() != ttTABLEREF || Token->GetTokenOperator() != toDERIVED)
    return;
  if (FCatalog == nullptr) return;
  if (tablememo::TTableMemo* memo = tablememo::TTableMemo::Of(this)) memo->Clear();
  Positioned(Token, [&] {
    if (TCVLCatalogRoot* catalog = GetCatalogForToken(Token)) catalog->UnbindReference(Token, FEffectiveUser);
  });
}

bool TCVLCatalogExpr::TextIndexExists(TCVLExprToken* Token) {
  return Positioned(Token, [&] {
    TCVLCatalogRoot* catalog = GetCatalogForToken(Token);
    return catalog != nullptr && catalog->TextIndexExists(Token, FEffectiveUser, DefaultTable(),
                                                          DefaultSchemaName(Token), DefaultTableName(Token));
  });
}

bool TCVLCatalogExpr::ColumnExists(TCVLExprToken* TableToken, TCVLExprToken* ColumnToken) {
  return Positioned(ColumnToken, [&] {
    TCVLCatalogRoot* catalog = GetCatalogForToken(TableToken);
    if (catalog == nullptr) return false;
    tablememo::TTableMemo* memo = tablememo::TTableMemo::Of(this);
    if (memo == nullptr) return catalog->ColumnExists(TableToken, ColumnToken, FEffectiveUser);
    // As the catalog answers it: the table found without a user.
    if (TableToken == nullptr || ColumnToken == nullptr || ColumnToken->GetTokenType() != ttCOLUMNREF)
      return false;
    const TCVLVirtualTable* table = FindTokenTable(memo, *catalog, TableToken, nullptr, false);
    return table != nullptr && table->GetColumns().FindColumn(ColumnToken->GetName()) != nullptr;
  });
}

TCVLTokenTreePtr TCVLCatalogExpr::GetFunctionParamToken(const std::u16string& FunctionName, int32_t Index) {
  return FCatalog != nullptr ? FCatalog->GetFunctionParamToken(FunctionName, Index) : nullptr;
}

TCVLTokenTreePtr TCVLCatalogExpr::GetProcedureParamToken(const std::u16string& ProcedureName, int32_t Index) {
  return FCatalog != nullptr ? FCatalog->GetProcedureParamToken(ProcedureName, Index) : nullptr;
}

// ---- "*" ----

TCVLVirtualTable* TCVLCatalogExpr::TableOfToken(TCVLExprToken* TableToken, TCVLCatalogRoot** Catalog) {
  TCVLCatalogRoot* catalog = GetCatalogForToken(TableToken);
  if (catalog == nullptr)
    throw ECVLException(401, u"The table " + TableToken->GetName() + u" does not exist");
  *Catalog = catalog;
  return FindTokenTable(tablememo::TTableMemo::Of(this), *catalog, TableToken, nullptr, true);
}

void TCVLCatalogExpr::ExpandAllSelectColumns(TCVLExprToken* QueryToken, TCVLExprToken* TableToken,
                                             TCVLExprToken* SelectColumnToken, int32_t& Index) {
  TCVLTokenTreePtr star(SelectColumnToken);  // freed at the end, also on failure
  TCVLExprToken* selectList = QueryToken->GetArgumentTokens(kQuerySelectList);
  selectList->DeleteArgument(Index);
  const auto expand = [&](TCVLExprToken* Table) {
    Positioned(star.get(), [&] {
      TCVLCatalogRoot* catalog = nullptr;
      TCVLVirtualTable* table = TableOfToken(Table, &catalog);
      catalog->ExpandSelectColumnsForTable(table, Table, star.get(), Index);
    });
  };
  if (TableToken != nullptr) {
    expand(TableToken);
    return;
  }
  const TCVLExprToken* from = QueryToken->GetArgumentTokens(kQueryFrom);
  for (int32_t i = 0; from != nullptr && i < from->GetNumArguments(); ++i) expand(from->GetArgumentTokens(i));
}

void TCVLCatalogExpr::ExpandAllInsertColumns(TCVLExprToken* TableToken, TCVLExprToken* ColumnListToken) {
  Positioned(TableToken, [&] {
    TCVLCatalogRoot* catalog = nullptr;
    TCVLVirtualTable* table = TableOfToken(TableToken, &catalog);
    catalog->ExpandInsertColumnsForTable(table, TableToken, ColumnListToken);
  });
}

}  // namespace cvl
