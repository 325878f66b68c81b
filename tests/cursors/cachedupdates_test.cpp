// Cached updates of a local cursor: edits made through the cache cursor
// reach the table only when applied (once), cancelled edits never do, an
// apply that breaks the primary key changes nothing and keeps the edits
// for another try, the load options decide the conflicts, and the cache
// table and the private session go with the cursor and the session.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cursors/cvlcachedupdates.h"
#include "cursors/cvlcursorfactory.h"
#include "cursors/cvlindexedcursor.h"
#include "cursors/people_support.h"
#include "storage/code_name_edits.h"
#include "storage/cvlmemfilemgr.h"
#include "support/cvltest.h"

namespace cvl {
namespace {

using test::CatchCVL;
using test::kPeopleKey;
using test::codename::Insert;
using test::codename::Remove;
using test::codename::Rename;
using test::codename::Rows;
using test::codename::TRows;

const TRows kStart{{1, u"Ann"}, {2, u"Bob"}, {3, u"Cid"}};

/// Sales and People (Code, Name) made with the cursors' object factory,
/// People holding 1 Ann, 2 Bob, 3 Cid.
class CachedUpdates : public test::TSalesPeopleTest {
 protected:
  CachedUpdates() {
    Session->SetLocalObjectFactory(std::make_shared<TCVLLocalCursorFactory>());
    CreateSalesPeople();
    People = Open(kPeopleKey);
    for (const auto& [id, name] : kStart) Insert(*People, id, name);
  }
  ~CachedUpdates() override {
    People.reset();
    if (Sales != nullptr) Sales->Close(true);
  }

  /// The memory files whose names hold Part.
  std::vector<std::u16string> MemoryFiles(const std::u16string& Part) {
    TCVLIOStatisticsArray files;
    Local.Engine.GetMemoryFileManager().GetAllFileIOStatistics(files);
    std::vector<std::u16string> found;
    for (const TCVLIOStatistics& file : files)
      if (file.FileName.find(Part) != std::u16string::npos) found.push_back(file.FileName);
    return found;
  }

  static int32_t CursorCount(TCVLLocalDatabaseManager& Database) {
    int32_t count = 0;
    int32_t handle = 0;
    TCVLCursor* cursor = nullptr;
    while (Database.GetCursors().NextObject(handle, cursor)) ++count;
    return count;
  }

  /// The names of the engine's registered sessions.
  std::vector<std::u16string> SessionNames() {
    std::vector<std::u16string> names;
    int32_t handle = 0;
    TCVLEngineSessionManager* session = nullptr;
    while (Local.Engine.NextSessionManager(handle, session, 0, false, 0)) names.push_back(session->GetName());
    return names;
  }

  std::unique_ptr<TCVLIndexedLocalCursor> People;
};

// Inserts, updates and deletes made through the cache cursor reach the
// table by primary key when applied, and only then; the rows copied into
// the cache are no part of the updates, and a second apply has nothing
// left to apply.
TEST_F(CachedUpdates, EditsReachTheTableWhenAppliedAndOnlyOnce) {
  TCVLCursor* cache = People->StartCachedUpdates();
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(Rows(*cache), kStart);
  Insert(*cache, 4, u"Dee");
  Rename(*cache, 2, u"Bea");
  Remove(*cache, 3);
  EXPECT_EQ(Rows(*cache), (TRows{{1, u"Ann"}, {2, u"Bea"}, {4, u"Dee"}}));
  EXPECT_EQ(Rows(*People), kStart);

  People->ApplyCachedUpdates({});
  const TRows applied{{1, u"Ann"}, {2, u"Bea"}, {4, u"Dee"}};
  EXPECT_EQ(Rows(*People), applied);
  // Another cursor sees the rows in the table's files.
  EXPECT_EQ(Rows(*Open(kPeopleKey)), applied);

  // A change made to the table since is not undone by a second apply.
  Rename(*People, 4, u"Eve");
  People->ApplyCachedUpdates({});
  EXPECT_EQ(Rows(*People), (TRows{{1, u"Ann"}, {2, u"Bea"}, {4, u"Eve"}}));
}

// Cancelled edits never reach the table; the cache keeps its rows until
// the next start loads the table's rows again.
TEST_F(CachedUpdates, CancelledEditsNeverReachTheTable) {
  TCVLCursor* cache = People->StartCachedUpdates();
  Insert(*cache, 4, u"Dee");
  Rename(*cache, 1, u"Amy");
  Remove(*cache, 2);
  People->CancelCachedUpdates();
  People->ApplyCachedUpdates({});
  EXPECT_EQ(Rows(*People), kStart);
  EXPECT_EQ(Rows(*cache), (TRows{{1, u"Amy"}, {3, u"Cid"}, {4, u"Dee"}}));

  EXPECT_EQ(People->StartCachedUpdates(), cache);
  EXPECT_EQ(Rows(*cache), kStart);
  People->ApplyCachedUpdates({});
  EXPECT_EQ(Rows(*People), kStart);
}

// An apply whose insert breaks the primary key raises and changes no row,
// not even those of the records before it; the edits stay, so the apply
// can be repeated with duplicate inserts merged.
TEST_F(CachedUpdates, AnApplyThatBreaksThePrimaryKeyChangesNothingAndKeepsTheEdits) {
  TCVLCursor* cache = People->StartCachedUpdates();
  Rename(*cache, 1, u"Amy");
  Insert(*cache, 4, u"Dee");
  Remove(*cache, 3);
  Insert(*People, 4, u"Zed");
  const TRows before{{1, u"Ann"}, {2, u"Bob"}, {3, u"Cid"}, {4, u"Zed"}};

  const ECVLException e = CatchCVL([&] { People->ApplyCachedUpdates({}); });
  EXPECT_NE(e.GetErrorCode(), 0);
  EXPECT_EQ(Rows(*People), before);
  EXPECT_EQ(Rows(*Open(kPeopleKey)), before);

  People->ApplyCachedUpdates({TCVLApplyUpdatesOption::aoMergeDuplicateInserts});
  EXPECT_EQ(Rows(*People), (TRows{{1, u"Amy"}, {2, u"Bob"}, {4, u"Dee"}}));
}

// An update of a row that left the table meanwhile (after an update of
// another row): an error without an option, and the other row keeps the
// value another cursor gave it; with either option (as the table's update
// loading rules) the row is inserted from its key and the cached values.
TEST_F(CachedUpdates, TheOptionsDecideAnUpdateOfAMissingRow) {
  struct TCase {
    const char* Name;
    TCVLApplyUpdatesOptions Options;
    bool Fails;
    TRows After;
  };
  const TCase cases[] = {
      {"none", {}, true, {{2, u"Bex"}, {3, u"Cid"}}},
      {"ignore",
       {TCVLApplyUpdatesOption::aoIgnoreMissingUpdates},
       false,
       {{1, u"Amy"}, {2, u"Bea"}, {3, u"Cid"}}},
      {"insert",
       {TCVLApplyUpdatesOption::aoInsertMissingUpdates},
       false,
       {{1, u"Amy"}, {2, u"Bea"}, {3, u"Cid"}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    People = Open(kPeopleKey);
    People->Empty(false);
    for (const auto& [code, name] : kStart) Insert(*People, code, name);
    TCVLCursor* cache = People->StartCachedUpdates();
    Rename(*cache, 2, u"Bea");
    Rename(*cache, 1, u"Amy");
    Remove(*People, 1);
    Rename(*People, 2, u"Bex");
    if (c.Fails)
      EXPECT_EQ(CatchCVL([&] { People->ApplyCachedUpdates(c.Options); }).GetErrorCode(), 1305);
    else
      People->ApplyCachedUpdates(c.Options);
    EXPECT_EQ(Rows(*People), c.After);
  }
}

// The cache table goes with the cached cursor's reset, and the private
// session with its cache database goes with the session's close.
TEST_F(CachedUpdates, TheCacheTableAndThePrivateSessionAreTornDown) {
  EXPECT_TRUE(MemoryFiles(u"__Cursor__Cache").empty());
  TCVLCursor* cache = People->StartCachedUpdates();
  Insert(*cache, 4, u"Dee");
  auto* manager = dynamic_cast<TCVLCachedUpdatesManager*>(Session->GetCachedUpdatesManager());
  ASSERT_NE(manager, nullptr);
  TCVLLocalDatabaseManager& cacheDatabase = *manager->GetCacheSessionManager().GetCacheDatabaseManager();
  TCVLTemporaryTables& cacheTables = cacheDatabase.GetCatalog().GetDefaultSchema().GetTemporaryTables();
  ASSERT_EQ(cacheTables.GetCount(), 1);
  EXPECT_EQ(CursorCount(cacheDatabase), 1);
  const std::u16string internalName = cacheTables.GetTable(0)->GetInternalName();
  EXPECT_FALSE(MemoryFiles(internalName).empty());
  EXPECT_EQ(SessionNames(), (std::vector<std::u16string>{u"Main", u"CacheManager"}));

  People->Reset();
  EXPECT_EQ(cacheTables.GetCount(), 0);
  EXPECT_EQ(CursorCount(cacheDatabase), 0);
  EXPECT_TRUE(MemoryFiles(internalName).empty());
  EXPECT_EQ(Rows(*Open(kPeopleKey)), kStart);

  People = Open(kPeopleKey);
  People->StartCachedUpdates();
  People.reset();
  Sales = nullptr;
  Session->Close();
  EXPECT_EQ(SessionNames(), std::vector<std::u16string>{u"Main"});
  EXPECT_EQ(MemoryFiles(u"__Cursor__Cache"), std::vector<std::u16string>{});
}

}  // namespace
}  // namespace cvl
