// A rolled-back transaction leaves nothing that a later read or commit of
// its session can see, over a local and over a remote session: a second
// session commits between the rollback and the next reads, and a prepared
// query, a table cursor and a row locked through that cursor all answer the
// committed rows (an update's old value, an insert's absence); a write
// after the rollback stores what was read there.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "components/cvlsession.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlparam.h"
#include "foundation/cvlstring.h"
#include "foundation/cvlutf.h"
#include "remote_support.h"
#include "storage/cvlcursor.h"
#include "storage/cvldbmgr.h"
#include "storage/cvlsessionmgr.h"
#include "storage/cvlstmtmgr.h"

namespace cvl {
namespace {

// Session A is the fixture's; session B is a second session of the same
// engine (in remote mode a second connection to the server), with the
// table Counter (Id, V, Note) holding (1, 1, '').
class RollbackTest : public ::testing::TestWithParam<test::TSessionMode> {
 protected:
  // The columns of Counter after the row identifier.
  static constexpr int32_t kIdColumn = 1;
  static constexpr int32_t kValueColumn = 2;
  static constexpr int32_t kNoteColumn = 3;

  static void FreeCursor(TCVLDatabaseManager& Database, TCVLCursor* Cursor) {
    if (Cursor == nullptr) return;
    if (Database.GetCursors().FindObject(Cursor->GetHandle()) == Cursor)
      Database.GetCursors().RemoveObject(Cursor, false);
    delete Cursor;
  }
  /// The value of the row's column Name as text ("?" without one).
  static std::string Column(TCVLCursorRow& Row, const std::u16string& Name) {
    TCVLRowValues& values = Row.GetValues();
    for (int32_t i = 0; i < values.GetCount(); ++i)
      if (SameString(values.GetRowValue(i).GetColumn().GetName(), Name))
        return UTF16ToUTF8(values.GetItem(i)->GetAsString());
    return "?";
  }
  static void RunSQL(TCVLDatabaseManager& Database, const std::u16string& SQL) {
    TCVLStatementManager* statement = Database.PrepareStatement(SQL);
    TCVLScopeExit free([&] { Database.FreeStatementManager(statement); });
    FreeCursor(Database, statement->Execute());
  }

  void SetUp() override {
    Both.Execute(u"CREATE TABLE Counter (Id INTEGER, V INTEGER, Note VARCHAR(10), PRIMARY KEY (Id))");
    Both.Execute(u"INSERT INTO Counter VALUES (1, 1, '')");
    Other = std::make_unique<TCVLSession>();
    Other->SetSessionName(u"Other");
    Both.PointAtServer(*Other);
    Other->SetLoginUser(u"Administrator");
    Other->SetLoginPassword(test::AdminPasswordOf(GetParam()));
    Other->Open();
    B = Other->GetHandle().OpenDatabase(test::TModeSession::kDatabase, TCVLLockType::ltShared);
    Select = A().PrepareStatement(u"SELECT V FROM Counter WHERE Id = ?");
    StaticSelect = A().PrepareStatement(u"SELECT V FROM Counter WHERE Id = ?");
    StaticSelect->SetWantLiveResult(false);
    List = A().PrepareStatement(u"SELECT Id, V FROM Counter");
    List->SetWantLiveResult(false);
    Table = A().OpenTable(u"", u"Counter", false, false);
    Row = Table->CreateRow(false);
  }
  void TearDown() override {
    Row.reset();
    FreeCursor(A(), Table);
    A().FreeStatementManager(Select);
    A().FreeStatementManager(StaticSelect);
    A().FreeStatementManager(List);
    Other->GetHandle().CloseDatabase(B);
    Other.reset();
  }

  TCVLDatabaseManager& A() const { return Both.Manager(); }

  /// The prepared queries' answers for Id, the live one's and the static
  /// one's: V, or "none" without a row.
  std::string Selected(int32_t Id) {
    std::string answers;
    for (TCVLStatementManager* statement : {Select, StaticSelect}) {
      statement->GetParamValues().GetItem(0)->SetAsInteger(Id);
      TCVLCursor* result = statement->Execute();
      TCVLScopeExit free([&] { FreeCursor(A(), result); });
      if (!answers.empty()) answers += "|";
      std::unique_ptr<TCVLCursorRow> row = result->CreateRow(false);
      result->First();
      if (result->GetEOF()) {
        answers += "none";
        continue;
      }
      result->GetCurrentRow(*row, false);
      answers += Column(*row, u"V");
    }
    return answers;
  }

  /// Every row of the kept static result of the whole table: "Id:V".
  std::vector<std::string> Listed() {
    std::vector<std::string> rows;
    TCVLCursor* result = List->Execute();
    TCVLScopeExit free([&] { FreeCursor(A(), result); });
    std::unique_ptr<TCVLCursorRow> row = result->CreateRow(false);
    for (result->First(); !result->GetEOF(); result->Next()) {
      result->GetCurrentRow(*row, false);
      rows.push_back(Column(*row, u"Id") + ":" + Column(*row, u"V"));
    }
    return rows;
  }

  /// Every row as the table cursor reads it: "Id:V".
  std::vector<std::string> Walked() {
    std::vector<std::string> rows;
    for (Table->First(); !Table->GetEOF(); Table->Next()) {
      Table->GetCurrentRow(*Row, false);
      rows.push_back(std::to_string(Row->GetValues().GetItem(kIdColumn)->GetAsInteger()) + ":" +
                     std::to_string(Row->GetValues().GetItem(kValueColumn)->GetAsInteger()));
    }
    return rows;
  }

  /// Session B's answer for Id, "V Note".
  std::string Committed(int32_t Id) {
    TCVLStatementManager* statement =
        B->PrepareStatement(u"SELECT V, Note FROM Counter WHERE Id = " + IntToString(Id));
    TCVLScopeExit freeStatement([&] { B->FreeStatementManager(statement); });
    TCVLCursor* result = statement->Execute();
    TCVLScopeExit free([&] { FreeCursor(*B, result); });
    std::unique_ptr<TCVLCursorRow> row = result->CreateRow(false);
    result->First();
    if (result->GetEOF()) return "none";
    result->GetCurrentRow(*row, false);
    return Column(*row, u"V") + " " + Column(*row, u"Note");
  }

  test::TModeSession Both{GetParam()};
  std::unique_ptr<TCVLSession> Other;
  TCVLDatabaseManager* B = nullptr;
  TCVLStatementManager* Select = nullptr;
  TCVLStatementManager* StaticSelect = nullptr;
  TCVLStatementManager* List = nullptr;
  TCVLCursor* Table = nullptr;
  std::unique_ptr<TCVLCursorRow> Row;
};

INSTANTIATE_TEST_SUITE_P(Both, RollbackTest, test::kBothModes, test::ModeName);

// A adds 1000 in two steps and reads its own change, rolls back; B adds 1
// and commits; A reads the row again, then locks it in a transaction and
// writes it back with a note: B's 2 stands.
TEST_P(RollbackTest, ARolledBackUpdateIsNotReadAgainAfterAnotherSessionsCommit) {
  A().StartTransaction({}, -1);
  RunSQL(A(), u"UPDATE Counter SET V = V + 500 WHERE Id = 1");
  RunSQL(A(), u"UPDATE Counter SET V = V + 500 WHERE Id = 1");
  EXPECT_EQ(Selected(1), "1001|1001");
  EXPECT_EQ(Listed(), std::vector<std::string>{"1:1001"});
  EXPECT_EQ(Walked(), std::vector<std::string>{"1:1001"});
  A().Rollback();

  RunSQL(*B, u"UPDATE Counter SET V = V + 1 WHERE Id = 1");
  EXPECT_EQ(Selected(1), "2|2");
  EXPECT_EQ(Listed(), std::vector<std::string>{"1:2"});
  EXPECT_EQ(Walked(), std::vector<std::string>{"1:2"});

  A().StartTransaction({u"Counter"}, -1);
  Table->First();
  Table->GetCurrentRow(*Row, true);
  EXPECT_EQ(Row->GetValues().GetItem(kValueColumn)->GetAsInteger(), 2);
  Row->GetValues().GetItem(kNoteColumn)->SetAsString(u"a");
  Row->GetValues().GetRowValue(kNoteColumn).SetModified(true);
  Row->GetValues().MarkModified();
  EXPECT_TRUE(Table->Update(*Row));
  A().Commit(false, false);
  EXPECT_EQ(Committed(1), "2 a");
}

// A inserts two rows and reads them, its cursor standing on the first, and
// rolls back; B inserts a row, which takes the place of A's first with the
// same row identifier, version and update counter: A's queries and its
// cursor, moving to the last row and locking it, read B's row and none of
// A's.
TEST_P(RollbackTest, ARolledBackInsertIsNotReadBack) {
  A().StartTransaction({}, -1);
  RunSQL(A(), u"INSERT INTO Counter VALUES (2, 50, '')");
  RunSQL(A(), u"INSERT INTO Counter VALUES (4, 90, '')");
  EXPECT_EQ(Selected(2), "50|50");
  EXPECT_EQ(Listed(), (std::vector<std::string>{"1:1", "2:50", "4:90"}));
  EXPECT_EQ(Walked(), (std::vector<std::string>{"1:1", "2:50", "4:90"}));
  Table->First();
  Table->Next();
  Table->GetCurrentRow(*Row, false);
  EXPECT_EQ(Row->GetValues().GetItem(kIdColumn)->GetAsInteger(), 2);
  A().Rollback();

  RunSQL(*B, u"INSERT INTO Counter VALUES (3, 70, '')");
  Table->Last();
  Table->GetCurrentRow(*Row, true);
  EXPECT_EQ(Row->GetValues().GetItem(kIdColumn)->GetAsInteger(), 3);
  EXPECT_EQ(Row->GetValues().GetItem(kValueColumn)->GetAsInteger(), 70);
  Table->UnlockRow(*Row);
  EXPECT_EQ(Selected(2), "none|none");
  EXPECT_EQ(Selected(3), "70|70");
  EXPECT_EQ(Listed(), (std::vector<std::string>{"1:1", "3:70"}));
  EXPECT_EQ(Walked(), (std::vector<std::string>{"1:1", "3:70"}));
  EXPECT_EQ(Committed(2), "none");
}

}  // namespace
}  // namespace cvl
