// Catalog-bound expressions: which catalog a token belongs to, reading other
// databases' catalogs (qualified names and USE), name binding and the
// expansion of "*", each lookup error raised again at the token's position.
#include "analysis/cvlexprvalidater.h"
#include "config/cvlcatalogexpr.h"
#include "config/cvlconfigobj.h"
#include "sql/cvlexprops.h"
#include "sql/cvlexprslots.h"

namespace cvl {

namespace {

// Another catalog's read must begin when a token names a database that is
// not the current catalog's.
bool SameDatabase(const TCVLCatalogRoot* Catalog, const TCVLConfigObject* Database) {
  // A null catalog matches no database, so BeginReadTokenCatalog then goes on to begin the read.
  return Catalog != nullptr && Catalog->GetDatabase() == Database;
}

}  // namespace

// Searches the whole configuration, not just the current catalog, and never returns null. The 401
// raised here carries no position; callers inside Positioned turn it into error 700 at their
// token.
TCVLConfigObject* TCVLCatalogExpr::DatabaseNamed(const std::u16string& Name) {
  TCVLConfigRoot* config = GetConfigRoot();
  TCVLConfigObject* database = config != nullptr ? config->FindDatabase(Name) : nullptr;
  if (database == nullptr) throw ECVLException(401, u"The database " + Name + u" does not exist");
  return database;
}

TCVLCatalogRoot* TCVLCatalogExpr::CatalogOfDatabase(const std::u16string& Name, TCVLConfigObject** Database) {
  TCVLConfigObject* database = DatabaseNamed(Name);
  // GetConfigRoot cannot be null at this point, since DatabaseNamed would already have raised its
  // error without a configuration.
  TCVLCatalogRoot* catalog = GetConfigRoot()->GetDatabaseCatalog(*database);
  if (catalog == nullptr) throw ECVLException(401, u"The database " + Name + u" has no catalog");
  if (Database != nullptr) *Database = database;
  return catalog;
}

// The first non-empty name decides. A column token without a database whose source token names
// Sales is looked up in the catalog of Sales. With no name at all the current catalog is returned,
// which may be null, while a name that cannot be resolved raises error 401.
TCVLCatalogRoot* TCVLCatalogExpr::GetCatalogForToken(const TCVLExprToken* Token) {
  std::u16string name;
  if (Token != nullptr) {
    name = Token->GetDatabaseName();
    const TCVLExprToken* source = Token->GetSourceToken();
    if (name.empty() && source != nullptr) name = source->GetDatabaseName();
    // The default database is asked only for a token without a source. If there is a source and it
    // names no database, the current catalog is used.
    if (name.empty() && source == nullptr) name = DefaultDatabaseName(Token);
  }
  if (name.empty()) return FCatalog;
  return CatalogOfDatabase(name, nullptr);
}

// A database the session has not opened yet has no catalog until its read
// begins: the read is begun first, the catalog looked up after it.
void TCVLCatalogExpr::BeginReadTokenCatalog(TCVLExprToken* Token) {
  if (Token == nullptr || Token->GetDatabaseName().empty()) return;
  Positioned(Token, [&] {
    const std::u16string& name = Token->GetDatabaseName();
    TCVLConfigObject* database = DatabaseNamed(name);
    // The current catalog's own database needs no further read. The open flag stays as it is, so
    // EndReadTokenCatalog ends only reads that were begun for the token.
    if (SameDatabase(FCatalog, database)) return;
    GetConfigRoot()->DoBeginReadCatalog(*database);
    // Set after the read has begun and before the lookup that may throw. If beginning fails,
    // nothing is marked for ending; if the lookup fails, the flag still tells EndReadTokenCatalog
    // to end the read.
    Token->SetDatabaseOpen(true);
    CatalogOfDatabase(name, nullptr);
  });
}

void TCVLCatalogExpr::EndReadTokenCatalog(TCVLExprToken* Token) {
  if (Token == nullptr) return;
  const bool open = Token->GetDatabaseOpen();
  // Cleared before the read is ended, so a second call, or one after a failure below, does not end
  // the same read twice.
  Token->SetDatabaseOpen(false);
  if (!open || Token->GetDatabaseName().empty()) return;
  Positioned(Token, [&] { GetConfigRoot()->DoEndReadCatalog(*DatabaseNamed(Token->GetDatabaseName())); });
}

void TCVLCatalogExpr::UseDatabase(TCVLExprToken* Token) {
  // A null token stands for no USE in effect and returns to the original catalog.
  if (Token == nullptr) {
    ResetCatalog();
    return;
  }
  Positioned(Token, [&] {
    TCVLConfigObject* database = DatabaseNamed(Token->GetName());
    TCVLCatalogRoot* catalog = GetConfigRoot()->GetDatabaseCatalog(*database);
    // Covers both a database without a catalog yet and a switch away from the current one. The
    // catalog is looked up again after the read has begun, because the earlier pointer may be
    // null.
    if (catalog == nullptr || catalog != FCatalog) {
      GetConfigRoot()->DoBeginReadCatalog(*database);
      Token->SetDatabaseOpen(true);
      catalog = CatalogOfDatabase(Token->GetName(), nullptr);
    }
    // Assigned last, so an error in any step above leaves the current catalog unchanged.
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
    // Mirrors UseDatabase, as Unlock starts again from the original catalog. With original A and a
    // USE of B, the use began a read of B; unlocking finds B different from A, ends that read and
    // makes B current for the tokens that follow. A USE of A while A was current began no read,
    // and here the catalogs are equal, so none is ended.
    if (Token->GetDatabaseOpen() && catalog != FCatalog) GetConfigRoot()->DoEndReadCatalog(*database);
    FCatalog = catalog;
    Token->SetDatabaseOpen(false);
  });
}

// ---- Binding ----

void TCVLCatalogExpr::BindReference(TCVLExprToken* Token, TCVLTokenType ReferenceType) {
  Positioned(Token, [&] {
    TCVLCatalogRoot* catalog = GetCatalogForToken(Token);
    // Without a catalog the token simply stays unbound and no error is raised.
    if (catalog == nullptr) return;
    catalog->BindReference(Token, ReferenceType, FEffectiveUser, DefaultTable(), DefaultSchemaName(Token),
                           DefaultTableName(Token));
  });
}

void TCVLCatalogExpr::UnbindReference(TCVLExprToken* Token) {
  // Only derived tables hold something to release in the catalog; every other token is left alone.
  if (Token == nullptr || Token->GetTokenType() != ttTABLEREF || Token->GetTokenOperator() != toDERIVED)
    return;
  if (FCatalog == nullptr) return;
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
  // The table token chooses the catalog, but an error is reported at the column, the name being
  // checked.
  return Positioned(ColumnToken, [&] {
    TCVLCatalogRoot* catalog = GetCatalogForToken(TableToken);
    return catalog != nullptr && catalog->ColumnExists(TableToken, ColumnToken, FEffectiveUser);
  });
}

TCVLTokenTreePtr TCVLCatalogExpr::GetFunctionParamToken(const std::u16string& FunctionName, int32_t Index) {
  // Only a name is given, no token, so the current catalog is always used and an error passes on
  // without a position.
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
  return catalog->FindVirtualTable(catalog->GetTokenSchema(TableToken, true), TableToken->GetName(), nullptr,
                                   true, true);
}

void TCVLCatalogExpr::ExpandAllSelectColumns(TCVLExprToken* QueryToken, TCVLExprToken* TableToken,
                                             TCVLExprToken* SelectColumnToken, int32_t& Index) {
  TCVLTokenTreePtr star(SelectColumnToken);  // freed at the end, also on failure
  TCVLExprToken* selectList = QueryToken->GetArgumentTokens(kQuerySelectList);
  // The star leaves the select list first, so that the columns replacing it are expanded from its
  // place. Index is passed by reference through every expansion below.
  selectList->DeleteArgument(Index);
  const auto expand = [&](TCVLExprToken* Table) {
    // Errors are placed at the star, even when the table in FROM caused them, so the star has to
    // live until all expansions are done.
    Positioned(star.get(), [&] {
      TCVLCatalogRoot* catalog = nullptr;
      TCVLVirtualTable* table = TableOfToken(Table, &catalog);
      catalog->ExpandSelectColumnsForTable(table, Table, star.get(), Index);
    });
  };
  // A star qualified with a table expands that table alone. A bare star over FROM a, b expands a
  // and then b, in FROM order.
  if (TableToken != nullptr) {
    expand(TableToken);
    return;
  }
  const TCVLExprToken* from = QueryToken->GetArgumentTokens(kQueryFrom);
  for (int32_t i = 0; from != nullptr && i < from->GetNumArguments(); ++i) expand(from->GetArgumentTokens(i));
}

void TCVLCatalogExpr::ExpandAllInsertColumns(TCVLExprToken* TableToken, TCVLExprToken* ColumnListToken) {
  // The column list has no names of its own to blame yet, so errors are placed at the table.
  Positioned(TableToken, [&] {
    TCVLCatalogRoot* catalog = nullptr;
    TCVLVirtualTable* table = TableOfToken(TableToken, &catalog);
    catalog->ExpandInsertColumnsForTable(table, TableToken, ColumnListToken);
  });
}

}  // namespace cvl
