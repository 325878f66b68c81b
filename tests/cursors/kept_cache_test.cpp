// A table's cached buffers outlive its close: the next statement that
// names it takes them up when the table's files are as they were, and
// reads the files anew whenever anyone changed or replaced them: another
// process's commit, a rollback, OPTIMIZE, ALTER TABLE and EMPTY TABLE.
// SQL in sessions of engines of their own (tests/cursors/kill_support.h);
// "another process" is a child process with an engine of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/cvltables.h"
#include "cursors/kill_support.h"
#include "storage/storage_support.h"
#include "tables/cvlblobfile.h"
#include "tables/cvlindexfile.h"
#include "tables/cvlrowfile.h"
#include "tables/cvltablemgr.h"

namespace cvl {
namespace {

using test::TSqlSession;

/// The POSIX file system counting the reads of watched files' buffers (a
/// read past the header's first byte) and of their headers.
class TReadCounter : public TCVLPosixFileSystem {
 public:
  int32_t Open(const std::string& path, bool readOnly, bool create) override {
    const int32_t handle = TCVLPosixFileSystem::Open(path, readOnly, create);
    if (handle >= 0) FNames[handle] = std::filesystem::path(path).filename().string();
    return handle;
  }
  int64_t PRead(int32_t handle, void* buffer, int64_t count, int64_t offset) override {
    const auto name = FNames.find(handle);
    if (name != FNames.end() && Watched.count(name->second) > 0) ++(offset == 0 ? HeaderReads : BlockReads);
    return TCVLPosixFileSystem::PRead(handle, buffer, count, offset);
  }
  /// The names (without folder) of the files whose reads are counted.
  std::set<std::string> Watched;
  int32_t BlockReads = 0;
  int32_t HeaderReads = 0;

 private:
  std::map<int32_t, std::string> FNames;
};

/// A configuration with the database Main in a scratch folder, and a
/// session on it whose statements are not cached (each statement opens and
/// closes its tables). T holds Rows rows: ID, A = ID, S a text ('k' and
/// the ID), Notes a compressed CLOB; S is indexed. Every file of T fits
/// its cache (the BLOB file's is raised for it).
class KeptTableCache : public ::testing::Test {
 protected:
  static constexpr int32_t kRows = 240;

  KeptTableCache() : FBase(FScratch.Path() + "/base") {
    std::filesystem::create_directories(FBase);
    {
      TSqlSession first(FBase);
      test::AddDatabase(first.Session(), u"Main", u"Main");
    }
    auto disk = std::make_unique<TReadCounter>();
    Disk = disk.get();
    Session = std::make_unique<TSqlSession>(FBase, std::move(disk));
    Session->Session().SetStatementCacheSize(0);
    Session->Session().SetKeepTablesOpen(false);
  }

  void SetUp() override { ASSERT_EQ(Session->OpenMain().GetErrorCode(), 0); }

  void MakeTable(const std::u16string& Extra) {
    Session->Succeeds(
        u"CREATE TABLE T (ID INTEGER NOT NULL, A INTEGER, S VARCHAR(20), Notes CLOB COMPRESSION 6, "
        u"PRIMARY KEY (ID))" +
        Extra + u" MAX BLOB BUFFER SIZE 1048576");
    Session->Succeeds(u"CREATE INDEX ByS ON T (S)");
    for (int32_t first = 1; first <= kRows; first += 40) {
      std::u16string insert = u"INSERT INTO T (ID, A, S, Notes) VALUES ";
      for (int32_t id = first; id < first + 40; ++id) {
        const std::u16string n = UTF8ToUTF16(std::to_string(id));
        insert += (id > first ? u", (" : u"(") + n + u", " + n + u", 'k" + n + u"', 'note " + n + u" " +
                  std::u16string(200, u'n') + u"')";
      }
      Session->Succeeds(insert);
    }
  }

  /// The rows of Sql, or its error.
  std::vector<std::string> Query(const std::u16string& Sql) {
    ECVLException error(0, u"");
    std::vector<std::string> rows = Session->Query(Sql, error);
    if (error.GetErrorCode() != 0) return {"error " + std::to_string(error.GetErrorCode())};
    return rows;
  }

  TCVLTableManager& Manager() {
    TCVLBaseTable* table = Session->Main->GetCatalog().GetDefaultSchema().GetTables().FindByName(u"T", true);
    return Session->Main->GetTableManagers().Get(*table);
  }

  /// Watches the reads of T's files (of the files as they are now).
  void WatchT() {
    TCVLTableManager& manager = Manager();
    Disk->Watched.clear();
    for (const TCVLTableFileManager* file :
         {static_cast<const TCVLTableFileManager*>(manager.RowsetManager()),
          static_cast<const TCVLTableFileManager*>(manager.IndexManager()),
          static_cast<const TCVLTableFileManager*>(manager.BlobManager())})
      if (file != nullptr) Disk->Watched.insert(test::U8(file->GetFileName()));
  }

  /// Runs Sqls in a child process with an engine of its own; true when
  /// each succeeded.
  bool InAnotherProcess(const std::vector<std::u16string>& Sqls) {
    const std::string base = FBase;
    test::TChild other([&](test::TChild& Self) {
      TSqlSession session(base);
      if (session.OpenMain().GetErrorCode() != 0) throw std::runtime_error("open");
      for (const std::u16string& sql : Sqls)
        if (session.Run(sql).GetErrorCode() != 0) throw std::runtime_error(test::U8(sql));
      Self.Report('D');
    });
    return other.AwaitReport() == 'D' && other.Join() == 0;
  }

  test::TScratchFolder FScratch;
  std::string FBase;
  TReadCounter* Disk = nullptr;
  std::unique_ptr<TSqlSession> Session;
};

const std::u16string kSums = u"SELECT COUNT(*), SUM(A), SUM(CHAR_LENGTH(Notes)) FROM T";

// The same statements again read no buffer of the table's files (a walk of
// the rows and their CLOBs, a search of the index), only their headers.
TEST_F(KeptTableCache, ARepeatedStatementReadsNoBufferOfItsTableAgain) {
  MakeTable(u"");
  const std::vector<std::u16string> statements = {kSums, u"SELECT ID, A FROM T WHERE S = 'k77'",
                                                  u"SELECT ID FROM T WHERE S LIKE 'k10%'"};
  std::vector<std::vector<std::string>> first;
  for (const std::u16string& sql : statements) first.push_back(Query(sql));
  WatchT();
  for (size_t at = 0; at < statements.size(); ++at) {
    SCOPED_TRACE(test::U8(statements[at]));
    const int32_t blocks = Disk->BlockReads;
    const int32_t headers = Disk->HeaderReads;
    EXPECT_EQ(Query(statements[at]), first[at]);
    EXPECT_EQ(Disk->BlockReads, blocks) << "read again";
    EXPECT_GT(Disk->HeaderReads, headers) << "the headers are still checked";
    EXPECT_TRUE(Manager().GetFilesParked());
  }
  EXPECT_EQ(first[1], (std::vector<std::string>{"77|77"}));
  // The session's own change is seen, and leaves the kept buffers as the
  // file holds them.
  Session->Succeeds(u"UPDATE T SET A = 1000 WHERE ID = 77");
  const int32_t blocks = Disk->BlockReads;
  EXPECT_EQ(Query(statements[1]), (std::vector<std::string>{"77|1000"}));
  EXPECT_EQ(Query(statements[1]), (std::vector<std::string>{"77|1000"}));
  EXPECT_EQ(Disk->BlockReads, blocks) << "its own write left the cache as the file";
}

// Another process changes rows the reader holds in its kept buffers (an
// UPDATE of a row and its compressed CLOB, a DELETE), and adds one; the
// reader's next statement sees exactly the committed table, for a plain
// and an encrypted table alike.
TEST_F(KeptTableCache, TheNextStatementSeesWhatAnotherProcessCommittedMeanwhile) {
  for (const char16_t* extra : {u"", u" ENCRYPTED"}) {
    SCOPED_TRACE(test::U8(extra));
    MakeTable(extra);
    const std::u16string row = u"SELECT A, Notes FROM T WHERE ID = 5";
    ASSERT_EQ(Query(kSums).size(), 1U);
    const std::vector<std::string> before = Query(row);
    ASSERT_TRUE(InAnotherProcess({u"UPDATE T SET A = 5000, Notes = 'changed' WHERE ID = 5",
                                  u"DELETE FROM T WHERE ID = 7",
                                  u"INSERT INTO T (ID, A, S, Notes) VALUES (1000, 1, 'k1000', 'new')"}));
    const int64_t sum = int64_t{kRows} * (kRows + 1) / 2 - 5 + 5000 - 7 + 1;
    EXPECT_EQ(Query(row), (std::vector<std::string>{"5000|changed"})) << "was " << before[0];
    EXPECT_EQ(Query(u"SELECT COUNT(*), SUM(A) FROM T"),
              (std::vector<std::string>{std::to_string(kRows) + "|" + std::to_string(sum)}));
    EXPECT_EQ(Query(u"SELECT ID FROM T WHERE S = 'k7' OR S = 'k1000'"), (std::vector<std::string>{"1000"}));
    Session->Succeeds(u"DROP TABLE T");
  }
}

// A rolled-back change never comes back from the kept buffers: not after
// the rollback, and not once another process has committed a change of the
// same row (its counter then stands where the rolled-back one did).
TEST_F(KeptTableCache, ARolledBackChangeIsNeverReadBack) {
  MakeTable(u"");
  const std::u16string row = u"SELECT A FROM T WHERE ID = 1";
  ASSERT_EQ(Query(row), (std::vector<std::string>{"1"}));
  Session->Main->StartTransaction({}, -1);
  Session->Succeeds(u"UPDATE T SET A = A + 100 WHERE ID = 1");
  Session->Succeeds(u"INSERT INTO T (ID, A, S) VALUES (5000, 7, 'rolled')");
  EXPECT_EQ(Query(row), (std::vector<std::string>{"101"}));
  Session->Main->Rollback();
  EXPECT_EQ(Query(row), (std::vector<std::string>{"1"}));
  EXPECT_EQ(Query(u"SELECT COUNT(*) FROM T WHERE ID = 5000 OR S = 'rolled'"),
            (std::vector<std::string>{"0"}));
  ASSERT_TRUE(InAnotherProcess({u"UPDATE T SET A = A + 1 WHERE ID = 1"}));
  EXPECT_EQ(Query(row), (std::vector<std::string>{"2"}));
  Session->Succeeds(u"UPDATE T SET A = A + 1 WHERE ID = 1");
  EXPECT_EQ(Query(row), (std::vector<std::string>{"3"}));
}

// Statements that put new files in the table's place, or empty it, in
// another process and in the reader's own session: the next statement
// reads the table as it is now. The DELETE before OPTIMIZE moves the rows
// left to other buffer numbers of the new files.
TEST_F(KeptTableCache, ATableReplacedOrEmptiedIsNotReadFromTheBuffersOfItsOldFiles) {
  struct TCase {
    std::vector<std::u16string> Sqls;
    std::vector<std::string> After;
  };
  const int32_t left = kRows - 100;
  const int64_t leftSum = int64_t{kRows} * (kRows + 1) / 2 - 100 * 101 / 2;
  const std::string optimized = std::to_string(left) + "|" + std::to_string(leftSum);
  const std::vector<TCase> cases = {
      {{u"DELETE FROM T WHERE ID <= 100", u"OPTIMIZE TABLE T NO BACKUP FILES"}, {optimized}},
      {{u"DELETE FROM T WHERE ID <= 100", u"ALTER TABLE T ADD COLUMN B INTEGER"}, {optimized}},
      {{u"EMPTY TABLE T"}, {"0|NULL"}},
  };
  for (const bool own : {false, true})
    for (const TCase& c : cases) {
      SCOPED_TRACE(test::U8(c.Sqls.back()) + (own ? " in the reader's session" : " in another process"));
      MakeTable(u"");
      ASSERT_EQ(
          Query(u"SELECT COUNT(*), SUM(A) FROM T"),
          (std::vector<std::string>{std::to_string(kRows) + "|" + std::to_string(kRows * (kRows + 1) / 2)}));
      if (own)
        for (const std::u16string& sql : c.Sqls) Session->Succeeds(sql);
      else
        ASSERT_TRUE(InAnotherProcess(c.Sqls));
      EXPECT_EQ(Query(u"SELECT COUNT(*), SUM(A) FROM T"), c.After);
      EXPECT_EQ(Query(u"SELECT COUNT(*) FROM T WHERE S = 'k50'"), (std::vector<std::string>{"0"}));
      Session->Succeeds(u"DROP TABLE T");
    }
}

}  // namespace
}  // namespace cvl
