// Remote databases and cursors against a server of real local sessions:
// batches of RowsToRead rows answered from the cache, the synchronisation
// block of a move past the cache, backward batches, the cursor state of the
// open reply, row locks, ranges, filters, searches and row changes, the
// transaction requests, closing without a connection, and the row forms by
// the peer's version.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "client_server/cvlcursorwire.h"
#include "client_server/cvlremote.h"
#include "client_server/cvlrequestcodes.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlstream.h"
#include "local_server_harness.h"
#include "support/cvltest.h"

namespace cvl {
namespace {

using test::CatchCVL;
using test::TLocalTestServer;
using test::TRemoteClient;

// Position of Code among a row's values. Name and Amount follow it, which the tests below reach as
// kCodeColumn + 1 and kCodeColumn + 2.
constexpr int32_t kCodeColumn = 1;

// The Code of the cursor's current row, read as a dataset reads it.
int32_t CurrentCode(TCVLCursor& Cursor) {
  std::unique_ptr<TCVLCursorRow> row = Cursor.CreateRow(true);
  // An unlocked read is answered from the cached batch, so calling this helper does not disturb
  // the request counts the tests compare.
  Cursor.GetCurrentRow(*row, false);
  return row->GetValues().GetItem(kCodeColumn)->GetAsInteger();
}

// A client of its own with the database and one table opened through it. Database and Cursor are
// plain pointers that this struct never deletes; once a test closes the database through the
// session they must not be used again.
struct TRemoteTable {
  TRemoteClient Client;
  TCVLDatabaseManager* Database = nullptr;
  TCVLRemoteCursor* Cursor = nullptr;

  TRemoteTable(TLocalTestServer& Server, const std::u16string& Table) : Client(Server) {
    Database = Client.Session.OpenDatabase(u"Main", TCVLLockType::ltShared);
    Cursor = dynamic_cast<TCVLRemoteCursor*>(Database->OpenTable(u"", Table, false, false));
    // A constructor returns no value, so gtest's ASSERT macros cannot be used here; throwing fails
    // the test before a null cursor is used.
    if (Cursor == nullptr) throw std::logic_error("no remote cursor");
  }
};

TEST(RemoteCursorTest, MovesInsideABatchSendNothingAndTheNextBatchStartsAfterTheLoadedRow) {
  TLocalTestServer server;
  server.MakeTable(u"People", 20);
  TRemoteTable remote(server, u"People");
  TCVLRemoteCursor& cursor = *remote.Cursor;
  // The open reply's state answers without a request.
  const int32_t sent = remote.Client.Total();
  EXPECT_EQ(cursor.GetRowCount(), 20);
  EXPECT_EQ(cursor.GetTotalRowCount(), 20);
  EXPECT_EQ(cursor.GetActiveIndex(), 0);
  EXPECT_EQ(remote.Client.Total(), sent);

  // The batch size is set before First so that its one request brings rows 1 to 5. The four Next
  // calls that follow stay inside that batch, and the total grows by one only.
  cursor.SetRowsToRead(5);
  cursor.First();
  EXPECT_EQ(CurrentCode(cursor), 1);
  for (int32_t code = 2; code <= 5; ++code) {
    cursor.Next();
    EXPECT_EQ(CurrentCode(cursor), code);
  }
  EXPECT_EQ(remote.Client.Count(kRequestFirstRow), 1);
  EXPECT_EQ(remote.Client.Count(kRequestNextRow), 0);
  EXPECT_EQ(remote.Client.Total(), sent + 1);

  // Row 6 lies outside the batch of 1 to 5, so this move is the first that has to ask the server.
  cursor.Next();
  EXPECT_EQ(remote.Client.Count(kRequestNextRow), 1);
  EXPECT_EQ(CurrentCode(cursor), 6);
  // The request carried the bookmark of row 5, the last one loaded.
  std::string body;
  // The loop keeps the body of the last matching request; the count checked above says there is
  // just one.
  for (const test::TReceivedRequest& request : server.Received())
    if (request.Code == kRequestNextRow) body = request.Body;
  ASSERT_FALSE(body.empty());
  TCVLMemoryStream in(cursor.GetCharacterSet());
  in.Write(body.data(), static_cast<int32_t>(body.size()));
  // Writing leaves the stream at its end, so it is rewound before the fields are read in the order
  // they were sent: the cursor's handle, then the bookmark.
  in.SetPosition(0);
  EXPECT_EQ(in.ReadInteger(), cursor.GetServerHandle());
  TCVLContainedBookmarkValues bookmark(cursor);
  bookmark.Load(in);
  // The bookmark holds one value because the table is on its primary key, the single column Code.
  // The check must stop the test here, since the next line reads item 0.
  ASSERT_EQ(bookmark.GetCount(), 1);
  EXPECT_EQ(bookmark.GetItem(0)->GetAsInteger(), 5);
}

TEST(RemoteCursorTest, LastBringsABackwardBatchWhoseLastEntryIsCurrent) {
  TLocalTestServer server;
  server.MakeTable(u"People", 4);
  TRemoteTable remote(server, u"People");
  TCVLRemoteCursor& cursor = *remote.Cursor;
  // Ten rows asked for, four in the table: the whole table fits in one batch, and the Prior calls
  // down to row 1 need no request.
  cursor.SetRowsToRead(10);
  cursor.Last();
  // A cached entry takes four bytes more than the rowset row itself. The 4 in the size check below
  // is the number of rows instead.
  const int32_t entry = 4 + cursor.GetColumns().GetRowsetRowSize();
  EXPECT_EQ(cursor.GetCachedRowsStream().GetSize(), 4 * entry);
  // The batch reaches back to row 1, yet BOF is not raised by loading it; it comes only with the
  // Prior that tries to pass row 1.
  EXPECT_FALSE(cursor.GetBOF());
  EXPECT_TRUE(cursor.GetEOF());
  EXPECT_EQ(CurrentCode(cursor), 4);
  const int32_t sent = remote.Client.Total();
  for (int32_t code = 3; code >= 1; --code) {
    cursor.Prior();
    EXPECT_EQ(CurrentCode(cursor), code);
  }
  EXPECT_EQ(remote.Client.Total(), sent);
  // Before the first cached row: a request, whose batch says BOF.
  cursor.Prior();
  EXPECT_EQ(remote.Client.Count(kRequestPriorRow), 1);
  EXPECT_TRUE(cursor.GetBOF());
  // Running into BOF leaves the cursor on row 1, so a current row can still be read.
  EXPECT_EQ(CurrentCode(cursor), 1);
}

// Every move past the one cached row is a request; both directions, both ends.
TEST(RemoteCursorTest, OneRowToReadStillWalksTheWholeTableBothWays) {
  TLocalTestServer server;
  server.MakeTable(u"People", 20);
  TRemoteTable remote(server, u"People");
  TCVLRemoteCursor& cursor = *remote.Cursor;
  cursor.SetRowsToRead(1);
  std::vector<int32_t> forward;
  // Reaching row 20 by Next does not raise EOF yet, so the body still runs for it; the Next after
  // it raises EOF and ends the loop. The backward loop ends at row 1 in the same way, on BOF.
  for (cursor.First(); !cursor.GetEOF(); cursor.Next()) forward.push_back(CurrentCode(cursor));
  std::vector<int32_t> backward;
  for (cursor.Last(); !cursor.GetBOF(); cursor.Prior()) backward.push_back(CurrentCode(cursor));
  std::vector<int32_t> expected;
  for (int32_t code = 1; code <= 20; ++code) expected.push_back(code);
  EXPECT_EQ(forward, expected);
  std::reverse(expected.begin(), expected.end());
  EXPECT_EQ(backward, expected);
  // Twenty rather than nineteen: 19 moves reach rows 2 to 20, and one more finds the end. First
  // and Last are counted under other codes.
  EXPECT_EQ(remote.Client.Count(kRequestNextRow), 20);
  EXPECT_EQ(remote.Client.Count(kRequestPriorRow), 20);
}

TEST(RemoteCursorTest, OnlyALockedReadOfTheCurrentRowIsARequest) {
  TLocalTestServer server;
  server.MakeTable(u"People", 20);
  TRemoteTable remote(server, u"People");
  TCVLRemoteCursor& cursor = *remote.Cursor;
  cursor.SetRowsToRead(10);
  cursor.First();
  cursor.Next();
  const int32_t sent = remote.Client.Total();
  std::unique_ptr<TCVLCursorRow> row = cursor.CreateRow(true);
  cursor.GetCurrentRow(*row, false);
  EXPECT_EQ(row->GetValues().GetItem(kCodeColumn)->GetAsInteger(), 2);
  EXPECT_EQ(remote.Client.Total(), sent);
  // The lock has to be taken on the server, so this read is sent even though row 2 is already in
  // the cache.
  cursor.GetCurrentRow(*row, true);
  EXPECT_EQ(remote.Client.Count(kRequestGetCurrentRow), 1);
  EXPECT_EQ(remote.Client.Total(), sent + 1);
  EXPECT_EQ(row->GetValues().GetItem(kCodeColumn)->GetAsInteger(), 2);
  // The batch starts at the locked row.
  cursor.Next();
  EXPECT_EQ(CurrentCode(cursor), 3);
  EXPECT_EQ(remote.Client.Total(), sent + 1);
}

TEST(RemoteCursorTest, ASequenceRangeIsRefusedAndLeavesTheCursorAsItWas) {
  TLocalTestServer server;
  server.MakeTable(u"People", 20);
  TRemoteTable remote(server, u"People");
  TCVLRemoteCursor& cursor = *remote.Cursor;
  cursor.SetRowsToRead(5);
  cursor.First();
  cursor.Next();
  // The position in the cached rows is kept to show that a refused call neither drops the batch
  // nor moves within it.
  const int64_t position = cursor.GetCachedRowsStream().GetPosition();
  for (const bool cancel : {false, true}) {
    const ECVLException e = CatchCVL([&] {
      if (cancel)
        cursor.CancelSequenceRange();
      else
        cursor.SetSequenceRange(3, 7);
    });
    EXPECT_EQ(e.GetErrorCode(), kErrorInvalidRequest) << cancel;
    EXPECT_EQ(e.GetErrorMsg(), u"An invalid or unknown request was sent to the server");
    EXPECT_EQ(cursor.GetRowCount(), 20);
    EXPECT_EQ(cursor.GetCachedRowsStream().GetPosition(), position);
    EXPECT_EQ(CurrentCode(cursor), 2);
  }
  // The connection goes on.
  cursor.Next();
  EXPECT_EQ(CurrentCode(cursor), 3);
}

// The table opens on its primary key; the index made active rebuilds the
// cursor's key lists for it.
TEST(RemoteCursorTest, CancelRangeClearsTheRangeValues) {
  TLocalTestServer server;
  server.MakeTable(u"People", 20);
  server.Sql(u"CREATE INDEX \"ByAmount\" ON \"People\" (\"Amount\" DESC)");
  TRemoteTable remote(server, u"People");
  TCVLRemoteCursor& cursor = *remote.Cursor;
  EXPECT_EQ(cursor.GetActiveIndex(), 0);
  cursor.SetActiveIndex(1);
  EXPECT_EQ(cursor.GetActiveIndex(), 1);
  cursor.SetRowsToRead(10);
  // The key values are made after SetActiveIndex because they follow the cursor's active key: item
  // 0 is then Amount, not Code.
  TCVLContainedCursorKeyValues start(cursor);
  TCVLContainedCursorKeyValues end(cursor);
  // ByAmount is descending, so the range starts at the larger value. Amounts 70, 60, 50, 40 and 30
  // fall inside it, which gives the 5 rows, and the first of them is Code 7.
  start.GetItem(0)->SetAsInteger(70);
  end.GetItem(0)->SetAsInteger(30);
  cursor.SetRange(start, end);
  EXPECT_TRUE(cursor.GetRangeInEffect());
  EXPECT_EQ(cursor.GetRowCount(), 5);
  EXPECT_EQ(cursor.GetTotalRowCount(), 20);
  EXPECT_EQ(cursor.GetRangeStartValues()->GetItem(0)->GetAsInteger(), 70);
  EXPECT_EQ(cursor.GetRangeEndValues()->GetItem(0)->GetAsInteger(), 30);
  cursor.First();
  EXPECT_EQ(CurrentCode(cursor), 7);
  cursor.CancelRange();
  EXPECT_FALSE(cursor.GetRangeInEffect());
  EXPECT_EQ(cursor.GetRowCount(), 20);
  EXPECT_TRUE(cursor.GetRangeStartValues()->GetItem(0)->GetNull());
  EXPECT_TRUE(cursor.GetRangeEndValues()->GetItem(0)->GetNull());
}

TEST(RemoteCursorTest, SearchesFiltersAndRowChangesRunOnTheServer) {
  TLocalTestServer server;
  server.MakeTable(u"People", 20);
  TRemoteTable remote(server, u"People");
  TCVLRemoteCursor& cursor = *remote.Cursor;
  // Find matches the key of the active index; on the primary key, item 0 is Code. That is why 7 is
  // found and 70, which exists only as an Amount, is not.
  cursor.SetActiveIndex(0);
  cursor.SetRowsToRead(4);

  TCVLContainedCursorKeyValues key(cursor);
  key.GetItem(0)->SetAsInteger(7);
  EXPECT_TRUE(cursor.Find(key, false, false));
  EXPECT_EQ(CurrentCode(cursor), 7);
  key.GetItem(0)->SetAsInteger(70);
  EXPECT_FALSE(cursor.Find(key, false, false));

  // A local handle of its own; dropping it frees the local filter.
  const int32_t filter = cursor.CreateFilter(u"\"Amount\" > 150", false, false, false);
  cursor.ActivateFilter(filter);
  EXPECT_TRUE(cursor.GetFiltersInEffect());
  // Amount is ten times Code, so the rows above 150 are Codes 16 to 20.
  EXPECT_EQ(cursor.GetRowCount(), 5);
  cursor.First();
  EXPECT_EQ(CurrentCode(cursor), 16);
  // The filter is dropped while active, which also lifts it: all 20 rows count again, and its
  // handle is no longer accepted.
  cursor.DropFilter(filter);
  EXPECT_EQ(cursor.GetRowCount(), 20);
  const ECVLException gone = CatchCVL([&] { cursor.ActivateFilter(filter); });
  EXPECT_EQ(gone.GetErrorCode(), 1001);
  EXPECT_EQ(gone.GetErrorMsg(), u"A filter error occurred (Filter not found)");

  std::unique_ptr<TCVLCursorRow> row = cursor.CreateRow(true);
  cursor.InitializeRow(*row);
  row->GetValues().GetItem(kCodeColumn)->SetAsInteger(21);
  row->GetValues().GetItem(kCodeColumn + 1)->SetAsString(u"N21");
  EXPECT_TRUE(cursor.Insert(*row));
  EXPECT_EQ(cursor.GetRowCount(), 21);
  // Insert leaves the cursor on the new row, so the locked read and the update that follow work on
  // row 21 without a search.
  EXPECT_EQ(CurrentCode(cursor), 21);

  cursor.GetCurrentRow(*row, true);
  row->GetValues().GetItem(kCodeColumn + 2)->SetAsInteger(999);
  EXPECT_TRUE(cursor.Update(*row));
  cursor.GetCurrentRow(*row, false);
  EXPECT_EQ(row->GetValues().GetItem(kCodeColumn + 2)->GetAsInteger(), 999);

  key.GetItem(0)->SetAsInteger(5);
  ASSERT_TRUE(cursor.Find(key, false, false));
  cursor.GetCurrentRow(*row, true);
  EXPECT_TRUE(cursor.Delete(*row));
  // 21 rows after the insert, less the deleted Code 5.
  EXPECT_EQ(cursor.GetRowCount(), 20);
  EXPECT_FALSE(cursor.Find(key, false, false));
}

TEST(RemoteCursorTest, TransactionsRunOnTheServer) {
  TLocalTestServer server;
  server.MakeTable(u"People", 3);
  TRemoteTable remote(server, u"People");
  TCVLRemoteCursor& cursor = *remote.Cursor;
  remote.Database->StartTransaction({}, -1);
  // No names: the count 0 and nothing else but the lock timeout.
  std::string body;
  for (const test::TReceivedRequest& request : server.Received())
    if (request.Code == kRequestStartTransaction) body = request.Body;
  TCVLMemoryStream in(cursor.GetCharacterSet());
  in.Write(body.data(), static_cast<int32_t>(body.size()));
  in.SetPosition(0);
  // Three integers of four bytes: the first is skipped here, then come the count of table names
  // and the timeout.
  EXPECT_EQ(in.GetSize(), 12);
  in.ReadInteger();
  EXPECT_EQ(in.ReadInteger(), 0);
  EXPECT_EQ(in.ReadInteger(), -1);

  std::unique_ptr<TCVLCursorRow> row = cursor.CreateRow(true);
  cursor.InitializeRow(*row);
  row->GetValues().GetItem(kCodeColumn)->SetAsInteger(4);
  cursor.Insert(*row);
  EXPECT_EQ(cursor.GetRowCount(), 4);
  remote.Database->Rollback();
  // The cursor moves to a row again after the rollback, since the row it inserted no longer
  // exists.
  cursor.First();
  EXPECT_EQ(cursor.GetRowCount(), 3);

  remote.Database->StartTransaction({u"People"}, 1000);
  // Code 4 can be inserted a second time only because the rollback removed the first one; a
  // duplicate primary key would be refused.
  row->GetValues().GetItem(kCodeColumn)->SetAsInteger(4);
  cursor.Insert(*row);
  remote.Database->Commit(true, false);
  cursor.First();
  EXPECT_EQ(cursor.GetRowCount(), 4);
}

TEST(RemoteCursorTest, ClosingADatabaseAfterTheConnectionWasLostFreesTheClientObjects) {
  // Held by pointer so that the test can destroy the server while the client and its objects live
  // on.
  auto server = std::make_unique<TLocalTestServer>();
  server->MakeTable(u"People", 3);
  TRemoteTable remote(*server, u"People");
  // Answers the reconnect question with no and asks not to be asked again, so closing goes on
  // without a server.
  remote.Client.Session.SetOnReconnect([](bool& Handled, bool& Continue, bool& StopAsking) {
    Handled = true;
    Continue = false;
    StopAsking = true;
  });
  server.reset();
  // CloseDatabase sets the pointer it is given to null, so it gets a local variable whose value
  // can be checked afterwards.
  TCVLDatabaseManager* database = remote.Database;
  EXPECT_NO_THROW(remote.Client.Session.CloseDatabase(database));
  EXPECT_EQ(database, nullptr);
  // A handle of 0 starts the walk from the beginning; finding nothing means that the session holds
  // no database manager any more.
  int32_t handle = 0;
  TCVLHandleObject* left = nullptr;
  EXPECT_FALSE(remote.Client.Session.GetDatabaseManagers().NextObject(handle, left));
}

TEST(RemoteCursorTest, CloseDatabaseFreesTheCursorsOnTheServerFirst) {
  TLocalTestServer server;
  server.MakeTable(u"People", 3);
  TRemoteTable remote(server, u"People");
  TCVLDatabaseManager* database = remote.Database;
  remote.Client.Session.CloseDatabase(database);
  // The test never frees the cursor itself: closing the database sends that request for the one
  // cursor still open.
  EXPECT_EQ(remote.Client.Count(kRequestFreeCursor), 1);
  EXPECT_EQ(remote.Client.Count(kRequestCloseDatabase), 1);
  // The database opens again on the same session.
  database = remote.Client.Session.OpenDatabase(u"Main", TCVLLockType::ltShared);
  TCVLCursor* cursor = database->OpenTable(u"", u"People", false, false);
  EXPECT_EQ(cursor->GetRowCount(), 3);
}

}  // namespace
}  // namespace cvl
