// Cached updates and computed columns of remote cursors, each case run on a
// local cursor of the server's database and on a remote cursor of the same
// kind of table, which must give the same results: edits reach the table
// only when applied, cancelled edits never do, a refused apply keeps the
// edits for another try, the options decide an update of a missing row;
// computed columns are evaluated on the client over the cached row.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client_server/cvlremote.h"
#include "client_server/cvlrequestcodes.h"
#include "config/cvltables.h"
#include "cursors/cvlcachedupdates.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlutf.h"
#include "local_server_harness.h"
#include "storage/code_name_edits.h"
#include "support/cvltest.h"

namespace cvl {
namespace {

using test::CatchCVL;
using test::TLocalTestServer;
using test::TRemoteClient;

using test::codename::Insert;
using test::codename::Remove;
using test::codename::Rename;
using test::codename::Rows;
using test::codename::TRows;

const TRows kStart{{1, u"N1"}, {2, u"N2"}, {3, u"N3"}};

/// A table of the server's database opened twice: Cursor, local or remote
/// (the one under test), and Other, a local cursor that changes the table
/// behind Cursor's back and reads what reached the table's files.
struct TBothModes {
  TLocalTestServer Server;
  std::unique_ptr<TRemoteClient> Client;
  TCVLDatabaseManager* Remote = nullptr;
  int32_t Tables = 0;

  /// Opens a new table made by Make (given its name) in the mode asked.
  std::pair<TCVLCursor*, TCVLCursor*> Open(bool RemoteMode,
                                           const std::function<void(const std::u16string&)>& Make) {
    const std::u16string name = u"T" + UTF8ToUTF16(std::to_string(++Tables));
    Make(name);
    TCVLCursor* other = Server.Main().OpenTable(u"", name, false, false);
    if (!RemoteMode) return {Server.Main().OpenTable(u"", name, false, false), other};
    if (!Client) {
      Client = std::make_unique<TRemoteClient>(Server);
      Remote = Client->Session.OpenDatabase(u"Main", TCVLLockType::ltShared);
    }
    TCVLCursor* cursor = Remote->OpenTable(u"", name, false, false);
    if (dynamic_cast<TCVLRemoteCursor*>(cursor) == nullptr) throw std::logic_error("no remote cursor");
    cursor->SetRowsToRead(2);
    return {cursor, other};
  }
  std::pair<TCVLCursor*, TCVLCursor*> OpenPeople(bool RemoteMode) {
    return Open(RemoteMode, [this](const std::u16string& Name) { Server.MakeTable(Name, 3); });
  }
};

const char* ModeName(bool RemoteMode) {
  return RemoteMode ? "remote" : "local";
}

// Edits through the cache cursor reach the table by primary key only when
// applied; a refused apply (the first try) changes nothing and keeps the
// edits for the second try with other options; a cancelled cache applies
// nothing. Every case runs locally and remotely with the same results.
TEST(RemoteCursorCacheTest, CachedUpdatesGiveTheLocalResults) {
  using TEdit = std::function<void(TCVLCursor & Cache, TCVLCursor & Other)>;
  struct TCase {
    const char* Name;
    TEdit Edit;
    bool Cancel;
    TCVLApplyUpdatesOptions First;
    bool FirstFails;
    TRows AfterFirst;
    TCVLApplyUpdatesOptions Second;
    TRows AfterSecond;
  };
  const TEdit renameDeleted = [](TCVLCursor& Cache, TCVLCursor& Other) {
    Rename(Cache, 2, u"Bea");
    Rename(Cache, 1, u"Amy");
    Remove(Other, 1);
    Rename(Other, 2, u"Bex");
  };
  const TRows merged{{1, u"Amy"}, {2, u"Bea"}, {3, u"N3"}};
  const TCase cases[] = {
      {"applied once",
       [](TCVLCursor& Cache, TCVLCursor&) {
         Insert(Cache, 4, u"Dee");
         Rename(Cache, 2, u"Bea");
         Remove(Cache, 3);
       },
       false,
       {},
       false,
       {{1, u"N1"}, {2, u"Bea"}, {4, u"Dee"}},
       {},
       {{1, u"N1"}, {2, u"Bea"}, {4, u"Dee"}}},
      {"cancelled",
       [](TCVLCursor& Cache, TCVLCursor&) {
         Insert(Cache, 4, u"Dee");
         Remove(Cache, 2);
       },
       true,
       {},
       false,
       kStart,
       {},
       kStart},
      {"duplicate insert, then merged",
       [](TCVLCursor& Cache, TCVLCursor& Other) {
         Rename(Cache, 1, u"Amy");
         Insert(Cache, 4, u"Dee");
         Remove(Cache, 3);
         Insert(Other, 4, u"Zed");
       },
       false,
       {},
       true,
       {{1, u"N1"}, {2, u"N2"}, {3, u"N3"}, {4, u"Zed"}},
       {TCVLApplyUpdatesOption::aoMergeDuplicateInserts},
       {{1, u"Amy"}, {2, u"N2"}, {4, u"Dee"}}},
      {"missing row, then ignored",
       renameDeleted,
       false,
       {},
       true,
       {{2, u"Bex"}, {3, u"N3"}},
       {TCVLApplyUpdatesOption::aoIgnoreMissingUpdates},
       merged},
      {"missing row, then inserted",
       renameDeleted,
       false,
       {},
       true,
       {{2, u"Bex"}, {3, u"N3"}},
       {TCVLApplyUpdatesOption::aoInsertMissingUpdates},
       merged},
  };
  TBothModes modes;
  for (const TCase& c : cases) {
    for (const bool remoteMode : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + ", " + ModeName(remoteMode));
      auto [cursor, other] = modes.OpenPeople(remoteMode);
      TCVLCursor* cache = cursor->StartCachedUpdates();
      ASSERT_NE(cache, nullptr);
      EXPECT_EQ(Rows(*cache), kStart);
      c.Edit(*cache, *other);
      if (c.Cancel) {
        cursor->CancelCachedUpdates();
        // The next start loads the table's rows again.
        EXPECT_EQ(cursor->StartCachedUpdates(), cache);
        EXPECT_EQ(Rows(*cache), kStart);
      }
      if (c.FirstFails)
        EXPECT_NE(CatchCVL([&] { cursor->ApplyCachedUpdates(c.First); }).GetErrorCode(), 0);
      else
        cursor->ApplyCachedUpdates(c.First);
      EXPECT_EQ(Rows(*other), c.AfterFirst);
      EXPECT_EQ(Rows(*cursor), c.AfterFirst);
      cursor->ApplyCachedUpdates(c.Second);
      EXPECT_EQ(Rows(*other), c.AfterSecond);
      EXPECT_EQ(Rows(*cursor), c.AfterSecond);
    }
  }
  // Each remote apply was one request.
  EXPECT_EQ(modes.Client->Count(kRequestApplyUpdates), 10);
}

/// The private sessions of caches registered with Engine.
int32_t CacheSessions(TCVLEngineManager& Engine) {
  int32_t count = 0;
  int32_t handle = 0;
  TCVLEngineSessionManager* session = nullptr;
  while (Engine.NextSessionManager(handle, session, 0, false, 0))
    count += session->GetName() == u"CacheManager";
  return count;
}

// A cursor freed while it caches takes its cache table with it; the
// private session of the cache is made on the first use and goes with the
// remote session, which closes with a caching cursor open.
TEST(RemoteCursorCacheTest, TheCacheGoesWithTheCursorAndTheSession) {
  TBothModes modes;
  auto [cursor, other] = modes.OpenPeople(true);
  TCVLEngineManager& engine = modes.Client->Engine;
  EXPECT_EQ(CacheSessions(engine), 0);
  Insert(*cursor->StartCachedUpdates(), 4, u"Dee");
  EXPECT_EQ(CacheSessions(engine), 1);
  TCVLLocalDatabaseManager& cache =
      *modes.Client->Session.GetCachedUpdatesManager().GetCacheSessionManager().GetCacheDatabaseManager();
  TCVLTemporaryTables& tables = cache.GetCatalog().GetDefaultSchema().GetTemporaryTables();
  EXPECT_EQ(tables.GetCount(), 1);
  delete cursor;
  EXPECT_EQ(tables.GetCount(), 0);

  TCVLCursor* second = modes.OpenPeople(true).first;
  Insert(*second->StartCachedUpdates(), 5, u"Eve");
  EXPECT_EQ(tables.GetCount(), 1);
  modes.Client->Session.Close();
  EXPECT_EQ(CacheSessions(engine), 0);
  EXPECT_EQ(Rows(*other), kStart);
}

// Computed columns of a remote cursor are evaluated on the client over the
// cached row, with the results of the same table read locally.
TEST(RemoteCursorCacheTest, ComputedColumnsGiveTheLocalResults) {
  struct TCase {
    const char* Definition;
    std::vector<std::u16string> Values;  // per row; "<null>" for NULL
  };
  const TCase cases[] = {
      {"INTEGER COMPUTED ALWAYS AS \"Amount\" * 2", {u"20", u"40", u"<null>"}},
      {"INTEGER COMPUTED ALWAYS AS \"Code\" + \"Amount\"", {u"11", u"22", u"<null>"}},
      {"VARCHAR(30) COMPUTED ALWAYS AS \"Name\" || '!'", {u"N1!", u"N2!", u"<null>"}},
      {"VARCHAR(10) COMPUTED ALWAYS AS CASE WHEN \"Amount\" > 15 THEN 'big' ELSE 'small' END",
       {u"small", u"big", u"small"}},
      {"BOOLEAN COMPUTED ALWAYS AS \"Name\" IS NULL", {u"FALSE", u"FALSE", u"TRUE"}},
  };
  std::u16string columns;
  for (size_t i = 0; i < std::size(cases); ++i)
    columns += u", \"C" + UTF8ToUTF16(std::to_string(i)) + u"\" " + UTF8ToUTF16(cases[i].Definition);
  TBothModes modes;
  const auto make = [&](const std::u16string& Name) {
    modes.Server.Sql(u"CREATE TABLE \"" + Name + u"\" (\"Code\" INTEGER NOT NULL, \"Name\" VARCHAR(20), " +
                     u"\"Amount\" INTEGER" + columns + u", PRIMARY KEY (\"Code\"))");
    for (const char16_t* values : {u"1, 'N1', 10", u"2, 'N2', 20", u"3, NULL, NULL"})
      modes.Server.Sql(u"INSERT INTO \"" + Name + u"\" (\"Code\", \"Name\", \"Amount\") VALUES (" + values +
                       u")");
  };
  for (const bool remoteMode : {false, true}) {
    SCOPED_TRACE(ModeName(remoteMode));
    TCVLCursor& cursor = *modes.Open(remoteMode, make).first;
    std::unique_ptr<TCVLCursorRow> row = cursor.CreateRow(true);
    size_t r = 0;
    for (cursor.First(); !cursor.GetEOF(); cursor.Next(), ++r) {
      cursor.GetCurrentRow(*row, false);
      ASSERT_LT(r, 3U);
      for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].Definition);
        const TCVLValue& value = *row->GetValues().GetItem(4 + static_cast<int32_t>(i));
        EXPECT_EQ(value.GetNull() ? u"<null>" : value.GetAsString(), cases[i].Values[r]);
      }
    }
    EXPECT_EQ(r, 3U);
  }
}

}  // namespace
}  // namespace cvl
