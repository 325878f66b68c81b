// Damaged copies of a database's table files, met through SQL in a local
// session: a row slot whose status byte is not one the format defines, a
// row file header whose counts the file cannot hold, an index or BLOB file
// that is missing, zeroed or cut. Reads refuse the damage (601), VERIFY
// TABLE reports it to the caller's status messages without raising, and
// REPAIR TABLE mends it so that the rows read back and verify clean.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "client_server/cvlmixed.h"
#include "client_server/server_engine_support.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlutf.h"
#include "storage/cvlcursor.h"
#include "storage/cvlstmtmgr.h"
#include "storage/storage_support.h"
#include "support/cvltest.h"

namespace cvl {
namespace {

using test::CatchCVL;

constexpr int32_t kCorrupt = 601;
// The rows of A; B has a few of its own.
constexpr int32_t kRows = 40;
// Where a row file's slots begin.
constexpr int64_t kRowHeaderArea = 16384;

/// A database Main on disk in a local session: A (ID primary key, Name
/// indexed, Note a CLOB) with kRows rows, B (ID primary key, Amount) with
/// five. The database is closed between the statements that build it and
/// the damage, so the files are at rest when a test changes them.
class DamagedTables : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine = CreateLocalEngineManager();
    Engine->GetSettings().SetConfigPath(UTF8ToUTF16(Folder.Bytes("config")));
    std::filesystem::create_directories(Folder.Bytes("config"));
    std::filesystem::create_directories(Folder.Bytes("data"));
    Engine->Open();
    Session = std::make_unique<TCVLMixedSessionManager>(Engine.get(), false);
    TCVLSecuritySettings security;  // a fast password hash
    security.PasswordIterations = 1000;
    security.AdminPassword = u"Admin pw";
    Session->SetSecuritySettings(security);
    Session->Open(u"Tests:1", u"Damage", u"");
    Session->Login(u"Administrator", u"Admin pw");
    Session->SetOnStatusMessage([this](const std::u16string& Text) { Status.push_back(test::U8(Text)); });
    ASSERT_EQ(
        test::RunSQL(*Session, u"CREATE DATABASE Main PATH '" + UTF8ToUTF16(Folder.Bytes("data")) + u"'")
            .GetErrorCode(),
        0);
    OpenMain();
    Exec(u"CREATE TABLE A (ID INTEGER NOT NULL, Name VARCHAR(20), Note CLOB, PRIMARY KEY (ID))");
    Exec(u"CREATE INDEX AName ON A (Name)");
    Exec(u"CREATE TABLE B (ID INTEGER NOT NULL, Amount INTEGER, PRIMARY KEY (ID))");
    for (int32_t i = 1; i <= kRows; ++i) {
      const std::u16string n = UTF8ToUTF16(std::to_string(i));
      Exec(u"INSERT INTO A (ID, Name, Note) VALUES (" + n + u", 'N" + n + u"', 'note " + n + u"')");
    }
    for (int32_t i = 1; i <= 5; ++i) {
      const std::u16string n = UTF8ToUTF16(std::to_string(i));
      Exec(u"INSERT INTO B (ID, Amount) VALUES (" + n + u", " + n + u"0)");
    }
    CloseMain();
  }
  void TearDown() override {
    CloseMain();
    Session.reset();
    Engine->Close();
  }

  void OpenMain() {
    if (Main == nullptr) Main = Session->OpenDatabase(u"Main", TCVLLockType::ltShared);
  }
  void CloseMain() {
    if (Main != nullptr) Session->CloseDatabase(Main);
    Main = nullptr;
  }

  /// Runs a statement that gives no rows; the error code (0: none).
  int32_t Run(const std::u16string& Text) {
    OpenMain();
    TCVLStatementManager* statement = nullptr;
    TCVLScopeExit free([&] {
      if (statement != nullptr) Main->FreeStatementManager(statement);
    });
    const ECVLException error = CatchCVL([&] {
      statement = Main->PrepareStatement(Text);
      statement->Execute();
    });
    LastError = test::U8(error.GetMessage());
    return error.GetErrorCode();
  }
  void Exec(const std::u16string& Text) { ASSERT_EQ(Run(Text), 0) << test::U8(Text) << ": " << LastError; }

  /// The rows of a query, each its values joined by "|"; the error code of
  /// a query that fails goes to QueryError.
  std::vector<std::string> Query(const std::u16string& Text) {
    OpenMain();
    std::vector<std::string> rows;
    TCVLStatementManager* statement = nullptr;
    TCVLScopeExit free([&] {
      if (statement != nullptr) Main->FreeStatementManager(statement);
    });
    const ECVLException error = CatchCVL([&] {
      statement = Main->PrepareStatement(Text);
      TCVLCursor* cursor = statement->Execute();
      if (cursor == nullptr) return;
      std::unique_ptr<TCVLCursorRow> row = cursor->CreateRow(true);
      for (cursor->First(); !cursor->GetEOF(); cursor->Next()) {
        cursor->GetCurrentRow(*row, false);
        std::string line;
        const TCVLCursorColumns& shown = cursor->GetCursorColumns();
        for (int32_t i = 0; i < shown.GetCount(); ++i) {
          if (i > 0) line += "|";
          const TCVLValue& value =
              *row->GetValues().GetItem(shown.GetCursorColumn(i)->GetSourceColumn()->GetPosition());
          line += value.GetNull() ? "NULL" : test::U8(value.GetAsString());
        }
        rows.push_back(line);
      }
    });
    QueryError = error.GetErrorCode();
    LastError = test::U8(error.GetMessage());
    return rows;
  }
  /// The single value of a query of one row and one column.
  std::string Value(const std::u16string& Text) {
    const std::vector<std::string> rows = Query(Text);
    return rows.size() == 1
               ? rows[0]
               : "<" + std::to_string(rows.size()) + " rows, error " + std::to_string(QueryError) + ">";
  }

  /// VERIFY or REPAIR TABLE Name: the status messages it sent that report a
  /// problem; Ran is its error code.
  std::vector<std::string> Check(const std::u16string& Statement, const std::u16string& Name, int32_t& Ran) {
    Status.clear();
    Ran = Run(Statement + u" TABLE " + Name);
    std::vector<std::string> problems;
    for (const std::string& text : Status)
      if (text.rfind("Verification error", 0) == 0) problems.push_back(text);
    return problems;
  }
  /// VERIFY TABLE Name must run and find nothing.
  void ExpectClean(const std::u16string& Name) {
    int32_t ran = -1;
    const std::vector<std::string> problems = Check(u"VERIFY", Name, ran);
    EXPECT_EQ(ran, 0) << LastError;
    EXPECT_TRUE(problems.empty()) << problems.front();
  }

  std::string FileOf(const std::string& Table, const std::string& Extension) {
    return Folder.Bytes("data/" + Table + Extension);
  }
  /// Writes Bytes at Offset of a file.
  void Patch(const std::string& Path, int64_t Offset, const std::string& Bytes) {
    CloseMain();
    std::fstream file(Path, std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(file.is_open()) << Path;
    file.seekp(Offset);
    file.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
  }
  static std::string Int32(int32_t Value) {
    std::string bytes(4, '\0');
    for (int32_t i = 0; i < 4; ++i)
      bytes[static_cast<size_t>(i)] = static_cast<char>((Value >> (8 * i)) & 0xff);
    return bytes;
  }
  /// The size of one slot of a row file that holds Rows slots.
  int64_t SlotSize(const std::string& Path, int32_t Rows) {
    return (static_cast<int64_t>(std::filesystem::file_size(Path)) - kRowHeaderArea) / Rows;
  }
  /// The offset of the status byte of row slot Number of A.
  int64_t StatusOffset(int32_t Number) {
    return kRowHeaderArea + (Number - 1) * SlotSize(FileOf("A", ".CVLTbl"), kRows) + 4;
  }

  test::TScratchFolder Folder;
  std::unique_ptr<TCVLEngineManager> Engine;
  std::unique_ptr<TCVLMixedSessionManager> Session;
  TCVLDatabaseManager* Main = nullptr;
  std::vector<std::string> Status;
  int32_t QueryError = 0;
  std::string LastError;
};

// The status byte of a row slot: 0x55 or 4 (a reused slot's status, which
// only a cache holds during an insert) on a live row's slot hid the row
// from SELECT while COUNT(*) and the keys still had it. Now every read of
// the slot refuses it, VERIFY reports it, and REPAIR makes the slot active
// again: the row is back. On a slot of the free list, the slot was deleted
// and stays so.
TEST_F(DamagedTables, AStatusByteNoStoredSlotHoldsIsRefusedReportedAndMended) {
  Exec(u"DELETE FROM A WHERE ID = 3");  // slot 3 goes onto the free list
  struct TCase {
    int32_t Slot;
    char Status;
    const char* Reported;
    std::string Count;  // the rows after the repair
  };
  for (const TCase& c : {TCase{7, '\x55', "Invalid row 7 status (85)", "39"},
                         TCase{7, '\x04', "Invalid row 7 status (4)", "39"},
                         TCase{3, '\x55', "Invalid row 3 status (85)", "39"}}) {
    SCOPED_TRACE(c.Reported);
    Patch(FileOf("A", ".CVLTbl"), StatusOffset(c.Slot), std::string(1, c.Status));
    Query(u"SELECT ID, Name FROM A");
    EXPECT_EQ(QueryError, kCorrupt) << LastError;
    EXPECT_NE(LastError.find(c.Reported), std::string::npos) << LastError;
    if (c.Slot == 7) {
      Query(u"SELECT Name FROM A WHERE ID = 7");
      EXPECT_EQ(QueryError, kCorrupt) << LastError;
    }

    int32_t ran = -1;
    std::vector<std::string> problems = Check(u"VERIFY", u"A", ran);
    EXPECT_EQ(ran, 0) << LastError;
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find(std::string(c.Reported) + ") - Not Fixed"), std::string::npos) << problems[0];

    problems = Check(u"REPAIR", u"A", ran);
    EXPECT_EQ(ran, 0) << LastError;
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find(std::string(c.Reported) + ") - Fixed"), std::string::npos) << problems[0];
    EXPECT_EQ(Value(u"SELECT COUNT(*) FROM A"), c.Count);
    EXPECT_EQ(Query(u"SELECT ID FROM A").size(), 39u) << LastError;
    EXPECT_EQ(Value(u"SELECT Name FROM A WHERE ID = 7"), "N7");
    EXPECT_EQ(Value(u"SELECT Name FROM A WHERE ID = 3"), "<0 rows, error 0>");
    ExpectClean(u"A");
  }
  // The mended free list still hands slot 3 out.
  Exec(u"INSERT INTO A (ID, Name) VALUES (3, 'again')");
  EXPECT_EQ(Value(u"SELECT Name FROM A WHERE ID = 3"), "again");
  ExpectClean(u"A");
}

// Status 1 is a deleted slot: a live row marked so is gone from every
// query, but each index still has its entry. The verify counts one entry
// more than live rows in each index (also when checking the structure
// only), and the repair rebuilds them: the key can be inserted again.
TEST_F(DamagedTables, AnIndexEntryOnADeletedSlotIsFoundAndItsIndexRebuilt) {
  Patch(FileOf("A", ".CVLTbl"), StatusOffset(7), std::string(1, '\x01'));
  EXPECT_EQ(Query(u"SELECT ID FROM A").size(), 39u);
  EXPECT_NE(Run(u"INSERT INTO A (ID, Name) VALUES (7, 'again')"), 0) << "a duplicate of the dead entry";

  for (const char16_t* options : {u" STRUCTURE ONLY", u""}) {
    int32_t ran = -1;
    const std::vector<std::string> problems = Check(u"VERIFY", std::u16string(u"A") + options, ran);
    EXPECT_EQ(ran, 0) << LastError;
    std::vector<std::string> counts;
    for (const std::string& problem : problems)
      if (problem.find("Invalid index key count (40) for 39 rows") != std::string::npos)
        counts.push_back(problem);
    EXPECT_EQ(counts.size(), 2u) << "one for each index";
  }
  int32_t ran = -1;
  Check(u"REPAIR", u"A", ran);
  EXPECT_EQ(ran, 0) << LastError;
  ExpectClean(u"A");
  Exec(u"INSERT INTO A (ID, Name) VALUES (7, 'again')");
  EXPECT_EQ(Value(u"SELECT ID FROM A WHERE Name = 'again'"), "7");
  ExpectClean(u"A");
}

// Counts in the row file's header that the file cannot hold: every
// statement refuses the table (COUNT(*) answered the count as it was, an
// insert wrote past the file's end), VERIFY reports them, REPAIR mends
// them.
TEST_F(DamagedTables, HeaderCountsTheFileCannotHoldAreRefusedReportedAndMended) {
  struct TCase {
    int64_t Offset;
    int32_t Value;
    const char* Reported;
  };
  for (const TCase& c :
       {TCase{54, 7407568, "Invalid row count (7407568)"}, TCase{54, -2, "Invalid row count (-2)"},
        TCase{49, 5000000, "Invalid total row count (4999999)"},
        TCase{45, 90000, "Invalid free row list pointer (90000)"}}) {
    SCOPED_TRACE(c.Reported);
    const std::string rows = FileOf("A", ".CVLTbl");
    const auto size = std::filesystem::file_size(rows);
    Patch(rows, c.Offset, Int32(c.Value));
    EXPECT_EQ(Value(u"SELECT COUNT(*) FROM A"), "<0 rows, error 601>");
    EXPECT_NE(LastError.find(c.Reported), std::string::npos) << LastError;
    EXPECT_EQ(Run(u"INSERT INTO A (ID, Name) VALUES (100, 'x')"), kCorrupt);
    EXPECT_EQ(std::filesystem::file_size(rows), size);

    int32_t ran = -1;
    std::vector<std::string> problems = Check(u"VERIFY", u"A", ran);
    EXPECT_EQ(ran, 0) << LastError;
    ASSERT_FALSE(problems.empty());
    EXPECT_NE(problems[0].find(std::string(c.Reported) + ") - Not Fixed"), std::string::npos) << problems[0];

    Check(u"REPAIR", u"A", ran);
    EXPECT_EQ(ran, 0) << LastError;
    EXPECT_EQ(Value(u"SELECT COUNT(*) FROM A"), "40");
    EXPECT_EQ(std::filesystem::file_size(rows), size);
    ExpectClean(u"A");
  }
  Exec(u"INSERT INTO A (ID, Name) VALUES (100, 'x')");
  EXPECT_EQ(Value(u"SELECT COUNT(*) FROM A"), "41");
}

// The BLOB file's free-list head written over (0 to the first block of a
// committed value, within the file): an insert took that block and the
// ones it links to for the new value, over the committed one. Blocks never
// go onto that list, so an insert or update that needs a block is refused
// naming the file, before anything is written; reads go on, VERIFY
// reports the head and REPAIR drops it, losing no value.
TEST_F(DamagedTables, ABlobFreeListHeadWrittenOverIsRefusedBeforeAnyWriteAndMended) {
  const std::u16string longNote(2000, u'w');
  const std::string blobs = FileOf("A", ".CVLBlb");
  Patch(blobs, 45, Int32(6));  // the block of row 6's note
  const std::string damaged = test::ReadDisk(blobs);
  const std::vector<std::u16string> changes = {
      u"INSERT INTO A (ID, Name, Note) VALUES (100, 'x', '" + longNote + u"')",
      u"INSERT INTO A (ID, Name, Note) VALUES (100, 'x', 'short')",
      u"UPDATE A SET Note = '" + longNote + u"' WHERE ID = 7"};
  for (const std::u16string& statement : changes) {
    SCOPED_TRACE(test::U8(statement.substr(0, 40)));
    EXPECT_EQ(Run(statement), kCorrupt) << LastError;
    EXPECT_NE(LastError.find("Invalid next free BLOB block pointer (6) in the file " + blobs),
              std::string::npos)
        << LastError;
    EXPECT_EQ(test::ReadDisk(blobs), damaged) << "nothing written";
  }
  EXPECT_EQ(Value(u"SELECT COUNT(*) FROM A"), "40");
  EXPECT_EQ(Value(u"SELECT Note FROM A WHERE ID = 6"), "note 6");
  EXPECT_EQ(Value(u"SELECT Note FROM A WHERE ID = 7"), "note 7");

  int32_t ran = -1;
  std::vector<std::string> problems = Check(u"VERIFY", u"A", ran);
  EXPECT_EQ(ran, 0) << LastError;
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("Invalid free BLOB block list pointer (6)) - Not Fixed"), std::string::npos)
      << problems[0];
  problems = Check(u"REPAIR", u"A", ran);
  EXPECT_EQ(ran, 0) << LastError;
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("Invalid free BLOB block list pointer (6)) - Fixed"), std::string::npos)
      << problems[0];
  ExpectClean(u"A");

  Exec(u"INSERT INTO A (ID, Name, Note) VALUES (100, 'x', '" + longNote + u"')");
  Exec(u"UPDATE A SET Note = '" + longNote + u"' WHERE ID = 7");
  const std::vector<std::string> rows = Query(u"SELECT ID, Note FROM A ORDER BY ID");
  ASSERT_EQ(rows.size(), static_cast<size_t>(kRows + 1)) << LastError;
  for (int32_t id = 1; id <= kRows; ++id)
    EXPECT_EQ(rows[static_cast<size_t>(id - 1)],
              std::to_string(id) + "|" + (id == 7 ? test::U8(longNote) : "note " + std::to_string(id)));
  EXPECT_EQ(rows.back(), "100|" + test::U8(longNote));
  ExpectClean(u"A");
}

// An index or BLOB file that is lost, zeroed or cut: the table cannot be
// used, and REPAIR makes the file anew. The indexes are rebuilt from the
// rows; the rows' references into a lost BLOB file are cleared and
// reported. The other table is not touched.
enum class TDamage { dMissing, dZeroed, dCutToHeader, dCutShort };
struct TFileCase {
  const char* Extension;
  TDamage Damage;
  const char* Name;
};

class DamagedFiles : public DamagedTables, public ::testing::WithParamInterface<TFileCase> {};

TEST_P(DamagedFiles, RepairMakesALostIndexOrBlobFileAnew) {
  const TFileCase& c = GetParam();
  const std::string path = FileOf("A", c.Extension);
  const auto size = std::filesystem::file_size(path);
  switch (c.Damage) {
    case TDamage::dMissing:
      std::filesystem::remove(path);
      break;
    case TDamage::dZeroed:
      Patch(path, 0, std::string(size, '\0'));
      break;
    case TDamage::dCutToHeader:
      std::filesystem::resize_file(path, 8192);
      break;
    case TDamage::dCutShort:
      std::filesystem::resize_file(path, 30);
      break;
  }
  Query(u"SELECT ID, Name, Note FROM A");
  EXPECT_NE(QueryError, 0);

  int32_t ran = -1;
  const std::vector<std::string> problems = Check(u"REPAIR", u"A", ran);
  ASSERT_EQ(ran, 0) << LastError;
  ASSERT_FALSE(problems.empty());
  const bool blob = std::string(c.Extension) == ".CVLBlb";
  const std::vector<std::string> rows = Query(u"SELECT ID, Name, Note FROM A ORDER BY ID");
  ASSERT_EQ(rows.size(), static_cast<size_t>(kRows)) << LastError;
  EXPECT_EQ(rows[6], blob ? "7|N7|" : "7|N7|note 7");
  EXPECT_EQ(Value(u"SELECT ID FROM A WHERE Name = 'N12'"), "12");
  if (blob) {
    size_t cleared = 0;
    for (const std::string& problem : problems)
      if (problem.find("Invalid BLOB block number in the row") != std::string::npos) ++cleared;
    EXPECT_EQ(cleared, static_cast<size_t>(kRows));
  }
  ExpectClean(u"A");
  EXPECT_EQ(Query(u"SELECT ID FROM B").size(), 5u);
}

INSTANTIATE_TEST_SUITE_P(
    IndexAndBlobFiles, DamagedFiles,
    ::testing::Values(TFileCase{".CVLIdx", TDamage::dMissing, "IndexMissing"},
                      TFileCase{".CVLIdx", TDamage::dZeroed, "IndexZeroed"},
                      TFileCase{".CVLIdx", TDamage::dCutToHeader, "IndexCutToItsHeaderArea"},
                      TFileCase{".CVLIdx", TDamage::dCutShort, "IndexCutInsideItsHeader"},
                      TFileCase{".CVLBlb", TDamage::dMissing, "BlobMissing"},
                      TFileCase{".CVLBlb", TDamage::dZeroed, "BlobZeroed"},
                      TFileCase{".CVLBlb", TDamage::dCutShort, "BlobCutInsideItsHeader"}),
    [](const ::testing::TestParamInfo<TFileCase>& Info) { return std::string(Info.param.Name); });

// The problems a verify sends to the caller are the first 1,000 it found
// and a count of the others (the log has them all): a table of many rows
// each with a lost BLOB sends no unbounded list.
TEST_F(DamagedTables, AVerifySendsItsFirstThousandProblemsAndCountsTheOthers) {
  Exec(u"CREATE TABLE C (ID INTEGER NOT NULL, Note CLOB, PRIMARY KEY (ID))");
  Exec(u"INSERT INTO C (ID, Note) SELECT X.ID * 100 + Y.ID, X.Note FROM A AS X, A AS Y");
  CloseMain();
  std::filesystem::remove(FileOf("C", ".CVLBlb"));
  int32_t ran = -1;
  const std::vector<std::string> problems = Check(u"REPAIR", u"C", ran);
  ASSERT_EQ(ran, 0) << LastError;
  EXPECT_EQ(problems.size(), 1000u);
  // The file made anew, then one cleared reference for each of the rows.
  const std::string more = std::to_string(kRows * kRows + 1 - 1000) + " more verification errors were found";
  EXPECT_EQ(std::count_if(Status.begin(), Status.end(),
                          [&](const std::string& Text) { return Text.rfind(more, 0) == 0; }),
            1);
  EXPECT_EQ(Value(u"SELECT COUNT(*) FROM C WHERE Note IS NOT NULL"), std::to_string(kRows * kRows));
  ExpectClean(u"C");
}

// The row file is the table: a repair cannot make it anew.
TEST_F(DamagedTables, RepairOfATableWithoutItsRowFileFails) {
  std::filesystem::remove(FileOf("A", ".CVLTbl"));
  int32_t ran = -1;
  Check(u"REPAIR", u"A", ran);
  EXPECT_EQ(ran, 100);
  EXPECT_NE(LastError.find("row file is missing"), std::string::npos) << LastError;
  EXPECT_FALSE(std::filesystem::exists(FileOf("A", ".CVLTbl")));
}

// A verify reports a damaged index file instead of raising: the index file
// cut to its header area made the row pass search the primary key through
// pages the file no longer holds.
TEST_F(DamagedTables, VerifyReportsAnIndexFileCutShort) {
  std::filesystem::resize_file(FileOf("A", ".CVLIdx"), 8192);
  int32_t ran = -1;
  const std::vector<std::string> problems = Check(u"VERIFY", u"A", ran);
  EXPECT_EQ(ran, 0) << LastError;
  ASSERT_FALSE(problems.empty());
  EXPECT_NE(problems[0].find("Invalid total index page count"), std::string::npos) << problems[0];
}

}  // namespace
}  // namespace cvl
