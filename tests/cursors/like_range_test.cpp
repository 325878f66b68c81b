// LIKE on an indexed text column, through SQL on a disk database: the index
// range a pattern's prefix gives must find the rows that the same LIKE finds
// when it is tested on every row (an unindexed copy of the column), for
// prefixes with wildcards and escapes inside, trailing blanks, a column
// compared ignoring case, the highest characters, NULLs and empty texts.
// The rows a range finds lie apart in the row file: they are read in spans
// (one file read for several rows), and only they are loaded.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "cursors/cvlcursorfactory.h"
#include "cursors/result_rows.h"
#include "evaluator/cvllocalengine.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlparam.h"
#include "foundation/cvlutf.h"
#include "local/local_support.h"
#include "storage/cvlenginesettings.h"
#include "storage/cvlstmtmgr.h"
#include "support/cvltest.h"

namespace cvl {
namespace {

/// Counts the reads of the row file of table P.
class TRowReadCounter : public TCVLPosixFileSystem {
 public:
  int32_t Open(const std::string& Path, bool ReadOnly, bool Create) override {
    const int32_t handle = TCVLPosixFileSystem::Open(Path, ReadOnly, Create);
    const std::string name = "/P.CVLTbl";
    if (handle >= 0 && Path.size() >= name.size() &&
        Path.compare(Path.size() - name.size(), name.size(), name) == 0)
      FRowFile = handle;
    return handle;
  }
  int32_t Close(int32_t Handle) override {
    if (Handle == FRowFile) FRowFile = -1;
    return TCVLPosixFileSystem::Close(Handle);
  }
  int64_t PRead(int32_t Handle, void* Buffer, int64_t Count, int64_t Offset) override {
    if (Handle == FRowFile) ++RowReads;
    return TCVLPosixFileSystem::PRead(Handle, Buffer, Count, Offset);
  }
  int64_t RowReads = 0;

 private:
  int32_t FRowFile = -1;
};

// The texts of the rows that matter; the other rows are fillers that no
// pattern below matches, so that the rows found lie apart in the file.
const char16_t* const kTexts[] = {
    u"abc",  u"abcd",     u"abc ",      u"abc  x",   u"ab",    u"ab c", u"ABC",     u"Abcd", u"aBc",
    u"a_c",  u"a_cd",     u"a%c",       u"a%cde",    u"axc",   u"a!c",  u"",        u" ",    u"  abc",
    u"\xff", u"\xff\xff", u"\xff\xffz", u"\xfe\xff", u"\xffy", u"\xdf", u"\xdf\xdf"};

/// A session on the disk database Likes with P (ID, S and C indexed,
/// R and D their unindexed copies; C and D compared ignoring case) and E,
/// an encrypted table of P's ID and S (indexed).
class LikeRanges : public ::testing::Test {
 protected:
  static constexpr int32_t kSpacing = 37;

  LikeRanges() : Local(MakeFiles()) {
    Local.Engine.SetEvaluatorFactory(CursorEvaluatorFactory());
    Local.Engine.GetSettings().SetTempTablesPath(UTF8ToUTF16(Local.Folder.Path() + "/temp"));
    Session = Local.AdminSession();
    Session->SetLocalObjectFactory(std::make_shared<TCVLLocalCursorFactory>());
    test::AddDatabase(*Session, u"Likes", UTF8ToUTF16(Local.Folder.Path() + "/Likes"));
    Likes = static_cast<TCVLLocalDatabaseManager*>(Session->OpenDatabase(u"Likes", TCVLLockType::ltShared));
    Run(u"CREATE TABLE P (ID INTEGER PRIMARY KEY, S VARCHAR(8), R VARCHAR(8), C VARCHAR(8) COLLATE UNI_CI, "
        u"D VARCHAR(8) COLLATE UNI_CI)");
    Run(u"CREATE INDEX P_S ON P (S)");
    Run(u"CREATE INDEX P_C ON P (C)");
    TCVLStatementManager* insert =
        Likes->PrepareStatement(u"INSERT INTO P (ID, S, R, C, D) VALUES (?, ?, ?, ?, ?)");
    TCVLScopeExit free([&] { Likes->FreeStatementManager(insert); });
    Likes->StartTransaction({}, -1);
    const int32_t texts = static_cast<int32_t>(std::size(kTexts));
    // Each text three times, kSpacing rows apart, and a NULL between.
    for (int32_t id = 1; id <= (3 * texts + 3) * kSpacing; ++id) {
      std::u16string text = (id % 9 == 0 ? u"zy" : u"zz") + UTF8ToUTF16(std::to_string(id));
      bool null = false;
      if (id % kSpacing == 0) {
        const int32_t slot = id / kSpacing - 1;
        null = slot % (texts + 1) == texts;
        if (!null) text = kTexts[slot % (texts + 1)];
      }
      auto& params = insert->GetParamValues();
      params.GetItem(0)->SetAsInteger(id);
      for (int32_t i = 1; i <= 4; ++i) {
        if (null)
          params.GetItem(i)->SetAsNull(true);
        else
          params.GetItem(i)->SetAsString(text);
      }
      insert->Execute();
    }
    Likes->Commit(false, false);
    // The same texts in an encrypted table.
    Run(u"CREATE TABLE E (ID INTEGER PRIMARY KEY, S VARCHAR(8)) ENCRYPTED");
    Run(u"CREATE INDEX E_S ON E (S)");
    Run(u"INSERT INTO E (ID, S) SELECT ID, S FROM P");
  }

  std::unique_ptr<TCVLFileSystem> MakeFiles() {
    auto files = std::make_unique<TRowReadCounter>();
    Files = files.get();
    return files;
  }

  void Run(const std::u16string& Sql) {
    TCVLStatementManager* statement = Likes->PrepareStatement(Sql);
    TCVLScopeExit free([&] { Likes->FreeStatementManager(statement); });
    EXPECT_EQ(statement->Execute(), nullptr) << UTF16ToUTF8(Sql);
  }

  /// The IDs of Table's rows that meet Column's Condition, ascending.
  std::vector<int32_t> Ids(const std::u16string& Column, const std::u16string& Condition,
                           const std::u16string& Table = u"P") {
    TCVLStatementManager* statement =
        Likes->PrepareStatement(u"SELECT ID FROM " + Table + u" WHERE " + Column + u" " + Condition);
    TCVLScopeExit free([&] { Likes->FreeStatementManager(statement); });
    statement->SetWantLiveResult(false);
    TCVLCursor* result = statement->Execute();
    std::vector<int32_t> ids;
    if (result == nullptr) return ids;
    TCVLScopeExit freeCursor([&] { Likes->FreePreparedObject(Likes->GetCursors(), result); });
    for (const std::string& row : test::ResultRows(*result)) ids.push_back(std::stoi(row));
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  /// The rows of kTexts whose text Matches, ascending.
  std::vector<int32_t> Expected(bool (*Matches)(const std::u16string&)) {
    std::vector<int32_t> ids;
    const int32_t texts = static_cast<int32_t>(std::size(kTexts));
    for (int32_t slot = 0; slot < 3 * (texts + 1); ++slot)
      if (slot % (texts + 1) != texts && Matches(kTexts[slot % (texts + 1)]))
        ids.push_back((slot + 1) * kSpacing);
    return ids;
  }

  TRowReadCounter* Files = nullptr;
  test::TBasicLocalEngine<TCVLLocalEngineManager> Local;
  std::unique_ptr<test::TTestLocalSession> Session;
  TCVLLocalDatabaseManager* Likes = nullptr;
};

TEST_F(LikeRanges, TheIndexRangeFindsWhatTheRowTestFinds) {
  const char16_t* const patterns[] = {u"LIKE 'abc%'",
                                      u"LIKE 'ab%'",
                                      u"LIKE 'abc %'",
                                      u"LIKE 'abc  %'",
                                      u"LIKE 'ab c%'",
                                      u"LIKE 'abc%%'",
                                      u"LIKE 'abc%d'",
                                      u"LIKE 'a_c%'",
                                      u"LIKE 'a_c'",
                                      u"LIKE 'a!_c%' ESCAPE '!'",
                                      u"LIKE 'a!%c%' ESCAPE '!'",
                                      u"LIKE 'a%c%'",
                                      u"LIKE 'a!!c%' ESCAPE '!'",
                                      u"LIKE 'abc'",
                                      u"LIKE 'abc '",
                                      u"LIKE 'ABC%'",
                                      u"LIKE 'aBc%'",
                                      u"LIKE '%'",
                                      u"LIKE ''",
                                      u"LIKE ' %'",
                                      u"LIKE '\xff%'",
                                      u"LIKE '\xff\xff%'",
                                      u"LIKE '\xff\xff\xff%'",
                                      u"LIKE '\xdf%'",
                                      u"LIKE 'abcdefghij%'",
                                      u"NOT LIKE 'abc%'",
                                      u"NOT LIKE 'abc %'",
                                      u"NOT LIKE '%'",
                                      u"LIKE CAST(NULL AS VARCHAR(4))"};
  for (const char16_t* pattern : patterns) {
    SCOPED_TRACE(UTF16ToUTF8(pattern));
    EXPECT_EQ(Ids(u"S", pattern), Ids(u"R", pattern));
    EXPECT_EQ(Ids(u"C", pattern), Ids(u"D", pattern));
  }
}

TEST_F(LikeRanges, APrefixFindsItsRowsInEitherCaseRule) {
  // The reference itself: the rows a prefix names, worked out here.
  auto startsAbc = [](const std::u16string& T) { return T.rfind(u"abc", 0) == 0; };
  auto startsAbcIgnoringCase = [](const std::u16string& T) {
    if (T.size() < 3) return false;
    std::u16string head = T.substr(0, 3);
    for (char16_t& c : head)
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return head == u"abc";
  };
  auto startsFfFf = [](const std::u16string& T) { return T.rfind(u"\xff\xff", 0) == 0; };
  EXPECT_EQ(Ids(u"S", u"LIKE 'abc%'"), Expected(+startsAbc));
  EXPECT_EQ(Ids(u"C", u"LIKE 'ABC%'"), Expected(+startsAbcIgnoringCase));
  EXPECT_EQ(Ids(u"S", u"LIKE '\xff\xff%'"), Expected(+startsFfFf));
  EXPECT_EQ(Ids(u"S", u"LIKE 'a!_c%' ESCAPE '!'"),
            Expected(+[](const std::u16string& T) { return T.rfind(u"a_c", 0) == 0; }));
  // A prefix ending in blanks is tested on each row found: "ab c" and
  // "abc  x" begin with "abc " only in the second case.
  EXPECT_EQ(Ids(u"S", u"LIKE 'abc %'"),
            Expected(+[](const std::u16string& T) { return T.rfind(u"abc ", 0) == 0; }));
}

TEST_F(LikeRanges, TheRowsARangeFindsAreReadInSpans) {
  // Every 9th row (but the text slots) begins "zy": none of them lies
  // beside another in the file.
  const int64_t before = Files->RowReads;
  const std::vector<int32_t> rows = Ids(u"S", u"LIKE 'zy%'");
  const int64_t reads = Files->RowReads - before;
  std::vector<int32_t> expected;
  const int32_t last = (3 * static_cast<int32_t>(std::size(kTexts)) + 3) * kSpacing;
  for (int32_t id = 9; id <= last; id += 9)
    if (id % kSpacing != 0) expected.push_back(id);
  EXPECT_EQ(rows, expected);
  EXPECT_EQ(Ids(u"S", u"LIKE 'zy%'", u"E"), expected);
  // Read from the file (or kept in the cache), never one read per row.
  EXPECT_LT(reads, static_cast<int64_t>(expected.size() / 4)) << reads << " reads for " << expected.size();
}

}  // namespace
}  // namespace cvl
