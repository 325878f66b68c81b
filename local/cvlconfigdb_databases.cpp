// The loaders of "Databases", "DatabasePrivileges", "Stores" and
// "StorePrivileges".
#include <string>

#include "config/cvlconfig.h"
#include "config/cvldatabases.h"
#include "config/cvlstores.h"
#include "foundation/cvlstring.h"
#include "local/cvlconfigdb.h"
#include "local/cvllocalsession.h"
#include "local/cvltableload.h"

namespace cvl {

namespace {

/// The databases "Databases" and "DatabasePrivileges" show.
template <class TAction>
void ForEachShownDatabase(TCVLConfigLoad& Load, TAction Action) {
  // Both tables walk this one filter, so a database left out of "Databases" has no rows in
  // "DatabasePrivileges" either.
  TCVLDatabaseContainers& databases = Load.Session.GetConfig()->GetDatabases();
  for (int32_t i = 0; i < databases.GetCount(); ++i) {
    TCVLDatabaseContainer* database = databases.GetDatabase(i);
    // The name test applies to administrators too: Visible alone would let them see every
    // database, the hidden ones included.
    if (HiddenConfigDatabase(database->GetName()) || !configdb::Visible(Load, *database)) continue;
    Action(*database);
  }
}

/// The stores a non-administrator may see; the temporary store only when
/// WithTemporary.
template <class TAction>
void ForEachShownStore(TCVLConfigLoad& Load, bool WithTemporary, TAction Action) {
  TCVLConfig& config = *Load.Session.GetConfig();
  TCVLStores& stores = config.GetStores();
  for (int32_t i = 0; i < stores.GetCount(); ++i) {
    TCVLStore* store = stores.GetStore(i);
    // The temporary store is recognised by its name, before any rights are checked, so without
    // WithTemporary not even an administrator gets it.
    if (!WithTemporary && SameString(store->GetName(), config.GetTemporaryStore()->GetName())) continue;
    if (configdb::Visible(Load, *store)) Action(*store);
  }
}

/// The administrators' columns of a remote store. "Password" and
/// "EncryptionPassword" stay NULL: a secret is never shown.
void SetRemoteStoreColumns(TCVLConfigLoad& Load, TCVLStore& Store) {
  TCVLTableLoad& rows = Load.Rows;
  // This helper checks neither the user nor the store type, so a caller must have tested for an
  // administrator and a remote store first, as LoadStoresTable does.
  rows.SetText(u"Address", Store.GetAddress());
  rows.SetText(u"Host", Store.GetHostName());
  rows.SetInteger(u"Port", Store.GetPort());
  rows.SetText(u"Service", Store.GetService());
  rows.SetText(u"UserName", Store.GetUserName());
  rows.SetText(u"RemoteStore", Store.GetRemoteStore());
  rows.SetText(u"Signature", Store.GetSignature());
  rows.SetBoolean(u"Encrypted", Store.GetEncrypted());
  rows.SetInteger(u"Compression", Store.GetCompression());
  rows.SetInteger(u"Timeout", Store.GetTimeout());
  rows.SetBoolean(u"Ping", Store.GetPing());
  rows.SetInteger(u"PingInterval", Store.GetPingInterval());
}

}  // namespace

// "CatalogCharacterSet" and "CatalogVersion" come from an open catalog
// file; the session does not open every database to show them, so they
// stay NULL.
void LoadDatabasesTable(TCVLConfigLoad& Load) {
  ForEachShownDatabase(Load, [&](TCVLDatabaseContainer& Database) {
    TCVLTableLoad& rows = Load.Rows;
    rows.BeginRow();
    rows.SetText(u"Name", Database.GetName());
    configdb::SetDescription(Load, Database, true);
    // For a system database, or for a user who is not an administrator, the column is not set and
    // stays NULL.
    if (!Database.GetSystemObject() && Load.Administrator) rows.SetText(u"Path", Database.GetPath());
    rows.SetBoolean(u"InMemory", Database.GetInMemory());
    rows.SetBoolean(u"EncryptedCatalog", Database.GetEncryptedCatalog());
    rows.SetText(u"DefaultCollation", Load.Session.GetCollationName(Database.GetDefaultCollation()));
    // The last argument is Restricted, hence the negation: Administrator false gives Restricted
    // true.
    configdb::SetSQL(Load, Database, !Load.Administrator);
    rows.AppendRow();
  });
}

void LoadDatabasePrivilegesTable(TCVLConfigLoad& Load) {
  // Two filters apply in turn: the database must be visible, then AppendPrivileges picks among its
  // entries. A visible database without a matching entry adds no row.
  ForEachShownDatabase(Load,
                       [&](TCVLDatabaseContainer& Database) { configdb::AppendPrivileges(Load, Database); });
}

void LoadStoresTable(TCVLConfigLoad& Load) {
  ForEachShownStore(Load, false, [&](TCVLStore& Store) {
    TCVLTableLoad& rows = Load.Rows;
    rows.BeginRow();
    rows.SetText(u"Name", Store.GetName());
    configdb::SetDescription(Load, Store, true);
    // A type that is neither local nor remote leaves "Type" and the location columns NULL, but the
    // row is still appended.
    const int32_t type = Store.GetStoreType();
    if (type == kStoreTypeLocal) rows.SetText(u"Type", u"Local");
    if (type == kStoreTypeRemote) rows.SetText(u"Type", u"Remote");
    if (Load.Administrator && type == kStoreTypeLocal && !Store.GetSystemObject())
      rows.SetText(u"Path", Store.GetPath());
    // The remote columns and "Path" depend on different store types, so a row fills at most one of
    // the two groups.
    if (Load.Administrator && type == kStoreTypeRemote) SetRemoteStoreColumns(Load, Store);
    configdb::SetSQL(Load, Store, !Load.Administrator);
    rows.AppendRow();
  });
}

void LoadStorePrivilegesTable(TCVLConfigLoad& Load) {
  // Passing true keeps the temporary store, so this table can name a store that "Stores" does not
  // list.
  ForEachShownStore(Load, true, [&](TCVLStore& Store) { configdb::AppendPrivileges(Load, Store); });
}

}  // namespace cvl
