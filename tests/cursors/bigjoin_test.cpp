// Joins and groupings at sizes past what their steps hold in memory, through
// SQL in a session on a disk database. A join's inner side that no index
// serves is hashed at any size: with the held-rows bound made small its rows
// go to a work file, and every answer (and its order) must be the one the
// rows held in memory give; a failed write of the work file fails the
// statement. GROUP BY and DISTINCT of many numeric groups give the groups
// worked out here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cursors/cvlcursorfactory.h"
#include "cursors/cvllocalcursor.h"
#include "cursors/cvlquerymgr.h"
#include "cursors/internal/cvljoinsteps.h"
#include "cursors/result_rows.h"
#include "evaluator/cvllocalengine.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlparam.h"
#include "foundation/cvlutf.h"
#include "local/local_support.h"
#include "storage/cvlenginesettings.h"
#include "storage/cvlstmtmgr.h"
#include "support/cvltest.h"

namespace cvl {
namespace {

/// Counts the opens of work files (their names begin "Join") and can fail
/// every write to them.
class TWorkFileWatch : public TCVLPosixFileSystem {
 public:
  int32_t Open(const std::string& Path, bool ReadOnly, bool Create) override {
    const int32_t handle = TCVLPosixFileSystem::Open(Path, ReadOnly, Create);
    const size_t slash = Path.find_last_of('/');
    if (handle >= 0 && Path.compare(slash == std::string::npos ? 0 : slash + 1, 4, "Join") == 0) {
      ++WorkFiles;
      FWorkHandles.insert(handle);
    }
    return handle;
  }
  int32_t Close(int32_t Handle) override {
    FWorkHandles.erase(Handle);
    return TCVLPosixFileSystem::Close(Handle);
  }
  int64_t PWrite(int32_t Handle, const void* Buffer, int64_t Count, int64_t Offset) override {
    if (FailWorkWrites && FWorkHandles.count(Handle) != 0) return -EIO;
    return TCVLPosixFileSystem::PWrite(Handle, Buffer, Count, Offset);
  }
  int32_t WorkFiles = 0;
  bool FailWorkWrites = false;

 private:
  std::set<int32_t> FWorkHandles;
};

/// The held-rows bound of the join steps, set for a scope.
class THeldRowsBound {
 public:
  explicit THeldRowsBound(int32_t Rows) { TCVLJoinSteps::SetHeldRowsBound(Rows); }
  ~THeldRowsBound() { TCVLJoinSteps::SetHeldRowsBound(TCVLJoinSteps::kMaxHeldRows); }
  THeldRowsBound(const THeldRowsBound&) = delete;
  THeldRowsBound& operator=(const THeldRowsBound&) = delete;
};

/// A session on the disk database Big, its temporary files in a folder of
/// the test, with T (ID, A INTEGER, F DOUBLE PRECISION, S VARCHAR) and U
/// (ID, A INTEGER, B BIGINT, F DOUBLE PRECISION, S VARCHAR) filled with
/// keys that repeat, miss and are NULL.
class BigJoins : public ::testing::Test {
 protected:
  static constexpr int32_t kTRows = 300;
  static constexpr int32_t kURows = 4000;

  BigJoins() : Local(MakeFiles()) {
    Local.Engine.SetEvaluatorFactory(CursorEvaluatorFactory());
    Local.Engine.GetSettings().SetTempTablesPath(UTF8ToUTF16(Local.Folder.Path() + "/temp"));
    Session = Local.AdminSession();
    Session->SetLocalObjectFactory(std::make_shared<TCVLLocalCursorFactory>());
    test::AddDatabase(*Session, u"Big", UTF8ToUTF16(Local.Folder.Path() + "/Big"));
    Big = static_cast<TCVLLocalDatabaseManager*>(Session->OpenDatabase(u"Big", TCVLLockType::ltShared));
    Run(u"CREATE TABLE T (ID INTEGER PRIMARY KEY, A INTEGER, F DOUBLE PRECISION, S VARCHAR(12))");
    Run(u"CREATE TABLE U (ID INTEGER PRIMARY KEY, A INTEGER, B BIGINT, F DOUBLE PRECISION, S VARCHAR(12))");
    Fill(u"T", kTRows, 97);
    Fill(u"U", kURows, 131);
  }

  std::unique_ptr<TCVLFileSystem> MakeFiles() {
    auto files = std::make_unique<TWorkFileWatch>();
    Files = files.get();
    return files;
  }

  /// Count rows into Table: A the key (ID mod Keys, NULL for every 7th
  /// row), B and F the same number in other types, S a text of it in
  /// either case.
  void Fill(const std::u16string& Table, int32_t Count, int32_t Keys) {
    const bool wide = Table == u"U";
    TCVLStatementManager* insert =
        Big->PrepareStatement(wide ? u"INSERT INTO U (ID, A, B, F, S) VALUES (?, ?, ?, ?, ?)"
                                   : u"INSERT INTO T (ID, A, F, S) VALUES (?, ?, ?, ?)");
    TCVLScopeExit free([&] { Big->FreeStatementManager(insert); });
    Big->StartTransaction({}, -1);
    for (int32_t id = 1; id <= Count; ++id) {
      auto& params = insert->GetParamValues();
      int32_t item = 0;
      const int32_t key = id % Keys;
      params.GetItem(item++)->SetAsInteger(id);
      for (int32_t column = 0; column < (wide ? 4 : 3); ++column) {
        TCVLValue& value = *params.GetItem(item++);
        if (id % 7 == 0) {
          value.SetAsNull(true);
        } else if (column == 2 + (wide ? 1 : 0)) {
          value.SetAsString(UTF8ToUTF16((id % 2 == 0 ? "k" : "K") + std::to_string(key)));
        } else if (column == 1 + (wide ? 1 : 0)) {
          value.SetAsDouble(key);
        } else {
          value.SetAsInteger(key);
        }
      }
      insert->Execute();
    }
    Big->Commit(false, false);
  }

  void Run(const std::u16string& Sql) {
    TCVLStatementManager* statement = Big->PrepareStatement(Sql);
    TCVLScopeExit free([&] { Big->FreeStatementManager(statement); });
    EXPECT_EQ(statement->Execute(), nullptr) << UTF16ToUTF8(Sql);
  }

  /// Every row of the query's result as text, in the result's order.
  std::vector<std::string> Rows(const std::u16string& Sql) {
    TCVLStatementManager* statement = Big->PrepareStatement(Sql);
    TCVLScopeExit free([&] { Big->FreeStatementManager(statement); });
    statement->SetWantLiveResult(false);
    TCVLCursor* result = statement->Execute();
    if (result == nullptr) return {};
    TCVLScopeExit freeCursor([&] { Big->FreePreparedObject(Big->GetCursors(), result); });
    return test::ResultRows(*result);
  }

  TWorkFileWatch* Files = nullptr;
  test::TBasicLocalEngine<TCVLLocalEngineManager> Local;
  std::unique_ptr<test::TTestLocalSession> Session;
  TCVLLocalDatabaseManager* Big = nullptr;
};

TEST_F(BigJoins, RowsPastTheHeldBoundGoToAWorkFileAndGiveTheSameAnswers) {
  // Equalities that no index serves, in ON (inner and outer) and in WHERE;
  // keys of other numeric types (BIGINT, DOUBLE PRECISION) against
  // INTEGER; NULL keys on both sides; a second condition that may raise an
  // error (the rows of a NULL key are then tested for every probe); text
  // keys compared under their collation; a join feeding GROUP BY and
  // DISTINCT.
  const char16_t* const queries[] = {
      u"SELECT T.ID, U.ID FROM T INNER JOIN U ON U.A = T.A",
      u"SELECT T.ID, U.ID FROM T, U WHERE U.A = T.A AND T.ID < 100",
      u"SELECT T.ID, U.ID, U.B FROM T LEFT OUTER JOIN U ON U.A = T.A",
      u"SELECT T.ID, U.ID FROM T INNER JOIN U ON U.B = T.A",
      u"SELECT T.ID, U.ID FROM T LEFT OUTER JOIN U ON U.F = T.A",
      u"SELECT T.ID, U.ID FROM T LEFT OUTER JOIN U ON U.A = T.A AND U.ID > (SELECT MIN(ID) FROM T WHERE T.ID "
      u"= "
      u"U.ID - 50)",
      u"SELECT T.ID, U.ID FROM T INNER JOIN U ON U.S = T.S AND U.A = T.A",
      u"SELECT U.A, COUNT(*), SUM(T.ID) FROM T INNER JOIN U ON U.A = T.A GROUP BY U.A",
      u"SELECT DISTINCT T.A, U.B FROM T LEFT OUTER JOIN U ON U.F = T.F",
  };
  for (const char16_t* query : queries) {
    SCOPED_TRACE(UTF16ToUTF8(query));
    const std::vector<std::string> held = Rows(query);
    EXPECT_FALSE(held.empty());
    const int32_t opened = Files->WorkFiles;
    std::vector<std::string> spilled;
    {
      THeldRowsBound bound(16);
      spilled = Rows(query);
    }
    // The same rows in the same order; the rows past the bound went to the
    // disk (thousands of rows outgrow the work file's memory).
    EXPECT_EQ(spilled, held);
    EXPECT_GT(Files->WorkFiles, opened);
  }
  // A key that matches every row of U with it: 4000 / 131 rows a key.
  const std::vector<std::string> counted = Rows(u"SELECT COUNT(*) FROM T INNER JOIN U ON U.A = T.A");
  int64_t expected = 0;
  for (int32_t t = 1; t <= kTRows; ++t) {
    if (t % 7 == 0) continue;
    for (int32_t u = 1; u <= kURows; ++u)
      if (u % 7 != 0 && u % 131 == t % 97) ++expected;
  }
  ASSERT_EQ(counted.size(), 1u);
  EXPECT_NE(counted[0].find(std::to_string(expected)), std::string::npos) << counted[0];
}

TEST_F(BigJoins, TextKeysAreHashedAsTheirCollationComparesThem) {
  // S holds "k<key>" or "K<key>" (NULL every 7th row); under UNI_CI with
  // trailing blanks on some rows both spellings are one key, so the joins
  // on S find the rows the joins on A find: in ON (inner and outer) and in
  // WHERE, with the rows in memory and past the held bound.
  Run(u"CREATE TABLE TC (ID INTEGER PRIMARY KEY, A INTEGER, S VARCHAR(14) COLLATE UNI_CI)");
  Run(u"CREATE TABLE UC (ID INTEGER PRIMARY KEY, A INTEGER, S VARCHAR(14) COLLATE UNI_CI)");
  Run(u"INSERT INTO TC (ID, A, S) SELECT ID, A, S FROM T");
  Run(u"INSERT INTO UC (ID, A, S) SELECT ID, A, CASE WHEN ID > 2000 THEN S || '  ' ELSE S END FROM U");
  const std::pair<const char16_t*, const char16_t*> pairs[] = {
      {u"SELECT TC.ID, UC.ID FROM TC INNER JOIN UC ON UC.S = TC.S",
       u"SELECT TC.ID, UC.ID FROM TC INNER JOIN UC ON UC.A = TC.A"},
      {u"SELECT TC.ID, UC.ID FROM TC, UC WHERE UC.S = TC.S",
       u"SELECT TC.ID, UC.ID FROM TC, UC WHERE UC.A = TC.A"},
      {u"SELECT TC.ID, UC.ID FROM TC LEFT OUTER JOIN UC ON UC.S = TC.S",
       u"SELECT TC.ID, UC.ID FROM TC LEFT OUTER JOIN UC ON UC.A = TC.A"},
  };
  for (const auto& [byText, byNumber] : pairs) {
    SCOPED_TRACE(UTF16ToUTF8(byText));
    std::vector<std::string> expected = Rows(byNumber);
    std::vector<std::string> held = Rows(byText);
    std::vector<std::string> spilled;
    {
      THeldRowsBound bound(16);
      spilled = Rows(byText);
    }
    EXPECT_EQ(spilled, held);
    std::sort(expected.begin(), expected.end());
    std::sort(held.begin(), held.end());
    EXPECT_EQ(held, expected);
    EXPECT_GT(held.size(), static_cast<size_t>(kTRows));
  }
}

// ON equalities to the joined table's primary key are looked up in its
// index one row per probe: the rows equal those of the same join whose
// other side is an expression, which the ON condition's filter answers for
// each probe (NULL probes, probes without a row, inner and outer, the key on
// either side, T joined to itself).
TEST_F(BigJoins, APrimaryKeyLookupFindsTheRowsOfTheJoinWithoutIt) {
  const std::pair<const char16_t*, const char16_t*> pairs[] = {
      {u"SELECT T.ID, U.ID, U.B FROM T INNER JOIN U ON U.ID = T.A",
       u"SELECT T.ID, U.ID, U.B FROM T INNER JOIN U ON U.ID = T.A + 0"},
      {u"SELECT T.ID, U.ID, U.S FROM T LEFT OUTER JOIN U ON T.A = U.ID",
       u"SELECT T.ID, U.ID, U.S FROM T LEFT OUTER JOIN U ON T.A + 0 = U.ID"},
      {u"SELECT X.ID, Y.ID, Y.A FROM T X LEFT OUTER JOIN T Y ON Y.ID = X.A",
       u"SELECT X.ID, Y.ID, Y.A FROM T X LEFT OUTER JOIN T Y ON Y.ID = X.A + 0"},
      {u"SELECT COUNT(*), SUM(U.ID) FROM U INNER JOIN T ON T.ID = U.A",
       u"SELECT COUNT(*), SUM(U.ID) FROM U INNER JOIN T ON T.ID = U.A + 0"},
  };
  for (const auto& [byKey, byExpression] : pairs) {
    SCOPED_TRACE(UTF16ToUTF8(byKey));
    std::vector<std::string> expected = Rows(byExpression);
    std::vector<std::string> found = Rows(byKey);
    std::sort(expected.begin(), expected.end());
    std::sort(found.begin(), found.end());
    EXPECT_FALSE(found.empty());
    EXPECT_EQ(found, expected);
  }
}

TEST_F(BigJoins, AFailedWriteOfTheWorkFileFailsTheStatement) {
  THeldRowsBound bound(16);
  Files->FailWorkWrites = true;
  EXPECT_THROW(Rows(u"SELECT T.ID, U.ID FROM T INNER JOIN U ON U.A = T.A"), ECVLException);
  Files->FailWorkWrites = false;
  // The session goes on; the next statement's file is written.
  EXPECT_FALSE(Rows(u"SELECT T.ID, U.ID FROM T INNER JOIN U ON U.A = T.A").empty());
}

TEST_F(BigJoins, ManyGroupsAndDistinctRowsAreCountedWhole) {
  // A group per row of U (4000, far more than the result table's row
  // cache held), and the 131 keys of A with their NULL group: each with
  // its count and sum, worked out here.
  std::map<std::string, std::pair<int64_t, int64_t>> byKey;
  std::set<std::string> perRow;
  for (int32_t id = 1; id <= kURows; ++id) {
    auto& group = byKey[id % 7 == 0 ? std::string("NULL") : std::to_string(id % 131)];
    ++group.first;
    group.second += id;
    perRow.insert(std::to_string(id) + "|1|" + std::to_string(id));
  }
  std::set<std::string> expected;
  for (const auto& [key, group] : byKey)
    expected.insert(key + "|" + std::to_string(group.first) + "|" + std::to_string(group.second));
  const std::vector<std::string> grouped = Rows(u"SELECT A, COUNT(*), SUM(ID) FROM U GROUP BY A");
  EXPECT_EQ(std::set<std::string>(grouped.begin(), grouped.end()), expected);
  EXPECT_EQ(grouped.size(), expected.size());
  const std::vector<std::string> single = Rows(u"SELECT ID, COUNT(*), SUM(ID) FROM U GROUP BY ID");
  EXPECT_EQ(std::set<std::string>(single.begin(), single.end()), perRow);
  EXPECT_EQ(single.size(), perRow.size());
  // DISTINCT keys of one and of two numbers (131 and NULL), each row once
  // however often it comes; with the rows of another query (UNION) too.
  const auto distinct = [&] {
    EXPECT_EQ(Rows(u"SELECT DISTINCT F FROM U").size(), 132u);
    const std::vector<std::string> pairs = Rows(u"SELECT DISTINCT A, B FROM U");
    EXPECT_EQ(pairs.size(), 132u);
    EXPECT_EQ(std::set<std::string>(pairs.begin(), pairs.end()).size(), pairs.size());
    EXPECT_EQ(Rows(u"SELECT A FROM U UNION SELECT A FROM T").size(), 132u);
    EXPECT_EQ(Rows(u"SELECT DISTINCT ID FROM U WHERE ID > 3990").size(), 10u);
  };
  distinct();
  // Past a small budget of held groups and keys: the groups are written on
  // the way and found again in the result, the keys not held searched in
  // its index.
  TCVLQueryManager::SetHeldGroupBytes(2048);
  TCVLScopeExit budget([] { TCVLQueryManager::SetHeldGroupBytes(TCVLQueryManager::kMaxHeldGroupBytes); });
  const std::vector<std::string> again = Rows(u"SELECT ID, COUNT(*), SUM(ID) FROM U GROUP BY ID");
  EXPECT_EQ(std::set<std::string>(again.begin(), again.end()), perRow);
  EXPECT_EQ(again.size(), perRow.size());
  distinct();
}

}  // namespace
}  // namespace cvl
