// The query component over a database component of a session: when a new
// SQL text unprepares it, ExecSQL of statements with and without rows,
// parameters across edits, master and detail, and the session's and the
// database's Execute, which run a temporary query or script.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "components/cvlcomps.h"
#include "components/framework/dblinks.h"
#include "components/framework/dbparams.h"
#include "comps_support.h"
#include "foundation/cvlutf.h"

namespace cvl {
namespace {

using test::RaisedMessage;

class QueryTest : public test::TComponentsTest {
 protected:
  void SetUp() override {
    TComponentsTest::SetUp();
    Run(u"CREATE TABLE Items (ID INTEGER, Name VARCHAR(20), Qty INTEGER, PRIMARY KEY (ID))");
    Run(u"INSERT INTO Items VALUES (1, 'Apple', 5), (2, 'Pear', 7), (3, 'Plum', 9)");
  }
  std::unique_ptr<TCVLQuery> Query(const std::u16string& SQL) {
    std::unique_ptr<TCVLQuery> query = Make<TCVLQuery>();
    query->GetSQL().SetText(SQL);
    query->BeforeUnPrepare = [this](TCVLQuery&) { ++Unprepares; };
    return query;
  }
  static std::vector<std::u16string> Column(db::TDataSet& DataSet, const std::u16string& Name) {
    std::vector<std::u16string> values;
    for (DataSet.First(); !DataSet.Eof(); DataSet.Next())
      values.push_back(DataSet.FieldByName(Name).AsString());
    return values;
  }
  static db::TStrings Lines(const std::u16string& Text) {
    db::TStrings lines;
    lines.SetText(Text);
    return lines;
  }

  int32_t Unprepares = 0;
};

TEST_P(QueryTest, OnlyARealChangeOfTheTextClosesAndUnprepares) {
  std::unique_ptr<TCVLQuery> query = Query(u"SELECT * FROM Items");
  query->Prepare();
  query->Open();
  query->SetSQL(Lines(u"  SELECT * FROM Items \r\n"));
  EXPECT_TRUE(query->Active());
  EXPECT_TRUE(query->GetPrepared());
  EXPECT_EQ(Unprepares, 0);
  // Prepared explicitly, it stays prepared across a close; a new text
  // unprepares it.
  query->Close();
  EXPECT_TRUE(query->GetPrepared());
  query->GetSQL().SetText(u"SELECT Name FROM Items");
  EXPECT_FALSE(query->GetPrepared());
  EXPECT_EQ(query->GetStatementHandle(), nullptr);
  EXPECT_EQ(Unprepares, 1);
  query->Open();
  EXPECT_EQ(Column(*query, u"Name"), (std::vector<std::u16string>{u"Apple", u"Pear", u"Plum"}));
  query->SetSQL(Lines(u"SELECT ID FROM Items"));
  EXPECT_FALSE(query->Active());
  EXPECT_FALSE(query->GetPrepared());
}

// Not prepared explicitly, a query lets its statement and its database go
// when its run ends: at once without rows, at the close with them.
TEST_P(QueryTest, ExecSQLRunsTheStatementAndKeepsOnlyARowResultOpen) {
  const struct {
    const char16_t* SQL;
    bool Open;
    int32_t RowsAffected;
  } cases[] = {
      {u"UPDATE Items SET Qty = Qty + 1 WHERE ID > 1", false, 2},
      {u"SELECT Name FROM Items WHERE Qty > 6", true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(UTF16ToUTF8(c.SQL));
    std::unique_ptr<TCVLQuery> query = Query(c.SQL);
    query->ExecSQL();
    EXPECT_EQ(query->Active(), c.Open);
    EXPECT_EQ(query->GetRowsAffected(), c.RowsAffected);
    EXPECT_EQ(query->GetPrepared(), c.Open);
    if (c.Open) {
      EXPECT_EQ(query->RecordCount(), 2);
      query->Close();
      EXPECT_FALSE(query->GetPrepared());
    }
    EXPECT_TRUE(query->GetDatabaseFlags().Empty());
    EXPECT_EQ(OpenCursors(), 0);
  }
  std::unique_ptr<TCVLQuery> check = Query(u"SELECT Qty FROM Items");
  check->Open();
  EXPECT_EQ(Column(*check, u"Qty"), (std::vector<std::u16string>{u"5", u"8", u"10"}));
}

TEST_P(QueryTest, AParameterKeepsItsValueWhileTheTextStillUsesIt) {
  std::unique_ptr<TCVLQuery> query = Query(u"SELECT Name FROM Items WHERE ID = :ID AND Qty > :Least");
  ASSERT_EQ(query->GetParamCount(), 2);
  query->ParamByName(u"ID").SetAsInteger(2);
  query->ParamByName(u"Least").SetAsInteger(0);
  query->GetSQL().SetText(u"SELECT Name FROM Items WHERE ID = :id");
  ASSERT_EQ(query->GetParamCount(), 1);
  EXPECT_EQ(query->ParamByName(u"ID").AsInteger(), 2);
  EXPECT_EQ(query->GetText(), u"SELECT Name FROM Items WHERE ID = ?");
  query->Open();
  EXPECT_EQ(Column(*query, u"Name"), std::vector<std::u16string>{u"Pear"});
  // Without ParamCheck the list stays as it was.
  query->Close();
  query->SetParamCheck(false);
  query->GetSQL().SetText(u"SELECT Name FROM Items WHERE ID = :A OR ID = :B");
  EXPECT_EQ(query->GetParamCount(), 1);
}

TEST_P(QueryTest, NoSQLTextIsRefusedAndHoldsNoDatabase) {
  const std::vector<std::function<void(TCVLQuery&)>> actions = {
      [](TCVLQuery& Q) { Q.Prepare(); }, [](TCVLQuery& Q) { Q.Open(); }, [](TCVLQuery& Q) { Q.ExecSQL(); }};
  for (size_t i = 0; i < actions.size(); ++i) {
    SCOPED_TRACE(i);
    std::unique_ptr<TCVLQuery> query = Query(u"");
    EXPECT_EQ(RaisedMessage([&] { actions[i](*query); }), u"No SQL statement specified");
    EXPECT_FALSE(query->Active());
    EXPECT_FALSE(query->GetPrepared());
    EXPECT_TRUE(query->GetDatabaseFlags().Empty());
  }
}

TEST_P(QueryTest, ADetailQueryRunsAgainWithTheMastersNewValues) {
  std::unique_ptr<TCVLQuery> master = Query(u"SELECT ID FROM Items ORDER BY ID");
  master->Open();
  db::TDataSource source;
  source.SetDataSet(master.get());
  std::unique_ptr<TCVLQuery> detail = Query(u"SELECT Name FROM Items WHERE ID = :ID");
  detail->SetDataSource(&source);
  detail->Open();
  EXPECT_EQ(Column(*detail, u"Name"), std::vector<std::u16string>{u"Apple"});
  master->Next();
  EXPECT_EQ(Column(*detail, u"Name"), std::vector<std::u16string>{u"Pear"});
  master->Last();
  EXPECT_EQ(Column(*detail, u"Name"), std::vector<std::u16string>{u"Plum"});
  std::vector<db::TField*> masterFields;
  std::vector<db::TField*> detailFields;
  detail->GetDetailLinkFields(masterFields, detailFields);
  ASSERT_EQ(masterFields.size(), 1u);
  EXPECT_EQ(masterFields[0], master->FindField(u"ID"));
  EXPECT_TRUE(detailFields.empty());
  // The master may not follow its own detail.
  db::TDataSource detailSource;
  detailSource.SetDataSet(detail.get());
  EXPECT_EQ(RaisedMessage([&] { master->SetDataSource(&detailSource); }),
            u"Circular datalinks are not allowed");
  detail->Close();
}

TEST_P(QueryTest, StatementTypeClassifiesTheSQLText) {
  const struct {
    const char16_t* SQL;
    TCVLSQLStatementType Type;
  } cases[] = {
      {u"SELECT * FROM Items", TCVLSQLStatementType::stSelect},
      {u"  update Items SET Qty = 1", TCVLSQLStatementType::stUpdate},
      {u"CREATE TABLE T (A INTEGER)", TCVLSQLStatementType::stCreateTable},
      {u"SCRIPT BEGIN END", TCVLSQLStatementType::stUnknown},
      {u"CALL P()", TCVLSQLStatementType::stUnknown},
  };
  std::unique_ptr<TCVLQuery> query = Query(u"");
  for (const auto& c : cases) {
    query->GetSQL().SetText(c.SQL);
    EXPECT_EQ(query->GetStatementType(), c.Type) << UTF16ToUTF8(c.SQL);
  }
}

// The database's Execute runs in its database, the session's in the
// configuration; parameter values go in and come back by name.
TEST_P(QueryTest, ExecuteRunsATemporaryQueryOrScriptWithTheParameters) {
  db::TParams params;
  params.CreateParam(db::TFieldType::ftInteger, u"Qty", db::TParamType::ptInput).SetAsInteger(1);
  params.CreateParam(db::TFieldType::ftInteger, u"Least", db::TParamType::ptInput).SetAsInteger(6);
  EXPECT_EQ(Database->Execute(u"UPDATE Items SET Qty = :Qty WHERE Qty > :Least", &params), 2);
  // A query handed in runs there and is left as the run left it.
  std::unique_ptr<TCVLQuery> given = Query(u"");
  EXPECT_EQ(Database->Execute(u"SELECT Qty FROM Items ORDER BY ID", nullptr, given.get()), 3);
  EXPECT_TRUE(given->Active());
  EXPECT_EQ(Column(*given, u"Qty"), (std::vector<std::u16string>{u"5", u"1", u"1"}));
  given->Close();

  db::TParams scriptParams;
  scriptParams.CreateParam(db::TFieldType::ftInteger, u"n", db::TParamType::ptInput).SetAsInteger(21);
  scriptParams.CreateParam(db::TFieldType::ftInteger, u"r", db::TParamType::ptOutput);
  Database->ExecuteScript(u"SCRIPT (IN n INTEGER, OUT r INTEGER)\r\nBEGIN\r\n  SET r = n * 2;\r\nEND",
                          &scriptParams);
  EXPECT_EQ(scriptParams.ParamByName(u"r").AsInteger(), 42);
  // A temporary script's messages reach the database component's event.
  std::vector<std::u16string> messages;
  Database->OnStatusMessage = [&](TCVLDatabase& Sender, const std::u16string& Message) {
    EXPECT_EQ(&Sender, Database);
    messages.push_back(Message);
  };
  Database->ExecuteScript(u"SCRIPT ()\r\nBEGIN\r\n  SET STATUS MESSAGE TO 'halfway';\r\nEND");
  EXPECT_NE(std::find(messages.begin(), messages.end(), u"halfway"), messages.end());

  // In the configuration: the second creation finds the user there, the
  // script drops it.
  const std::u16string create = u"CREATE USER \"Ann\" PASSWORD 'secret pw'";
  Session->Execute(create);
  EXPECT_NE(RaisedMessage([&] { Session->Execute(create); }), u"");
  Session->ExecuteScript(u"SCRIPT ()\r\nBEGIN\r\n  EXECUTE IMMEDIATE 'DROP USER \"Ann\"';\r\nEND");
  EXPECT_EQ(RaisedMessage([&] { Session->Execute(create); }), u"");
}

// Closing a database component, on its own or with its session, closes
// and unprepares every dataset on it: none keeps running on the closed
// database, and each is usable again once the database is open.
TEST_P(QueryTest, ClosingTheDatabaseClosesAndUnpreparesEveryDatasetOnIt) {
  Run(u"CREATE PROCEDURE \"Twice\" (IN n INTEGER, OUT r INTEGER)\r\nBEGIN\r\n  SET r = n * 2;\r\nEND");
  const std::vector<std::function<void()>> closings = {[&] { Database->Close(); }, [&] { Session->Close(); }};
  for (size_t i = 0; i < closings.size(); ++i) {
    SCOPED_TRACE(i);
    std::unique_ptr<TCVLQuery> open = Query(u"SELECT * FROM Items");
    open->Prepare();
    open->Open();
    std::unique_ptr<TCVLQuery> prepared = Query(u"SELECT Name FROM Items WHERE ID = :ID");
    prepared->Prepare();
    std::unique_ptr<TCVLStoredProc> proc = Make<TCVLStoredProc>();
    proc->SetStoredProcName(u"Twice");
    proc->Prepare();
    std::unique_ptr<TCVLScript> script = Make<TCVLScript>();
    script->GetSQL().SetText(u"SCRIPT ()\r\nBEGIN\r\n  DECLARE i INTEGER DEFAULT 0;\r\nEND");
    script->Prepare();
    ASSERT_EQ(Database->DataSetCount(), 4);

    closings[i]();
    EXPECT_FALSE(Database->Connected());
    EXPECT_EQ(Database->DataSetCount(), 0);
    EXPECT_FALSE(open->Active());
    const std::vector<std::pair<bool, TCVLDatabaseFlags>> states = {
        {open->GetPrepared(), open->GetDatabaseFlags()},
        {prepared->GetPrepared(), prepared->GetDatabaseFlags()},
        {proc->GetPrepared(), proc->GetDatabaseFlags()},
        {script->GetPrepared(), script->GetDatabaseFlags()}};
    for (const auto& [isPrepared, flags] : states) {
      EXPECT_FALSE(isPrepared);
      EXPECT_TRUE(flags.Empty());
    }
    EXPECT_EQ(open->GetStatementHandle(), nullptr);
    EXPECT_EQ(proc->GetProcedureHandle(), nullptr);
    EXPECT_EQ(script->GetScriptHandle(), nullptr);

    if (!Session->GetConnected()) Session->Open();
    Database->Open();
    open->Open();
    EXPECT_EQ(Column(*open, u"Name"), (std::vector<std::u16string>{u"Apple", u"Pear", u"Plum"}));
    proc->ParamByName(u"n").SetAsInteger(4);
    proc->ExecProc();
    EXPECT_EQ(proc->ParamByName(u"r").AsInteger(), 8);
    // The components go before the database and the session, as an
    // application's form frees them.
  }
  EXPECT_EQ(OpenCursors(), 0);
}

INSTANTIATE_TEST_SUITE_P(Both, QueryTest, test::kBothModes, test::ModeName);

}  // namespace
}  // namespace cvl
