// A remote cursor of a real server engine against a local cursor of the
// same server over the same changes: moves, rows deleted by another
// session under the cursors, locked reads, edits and deletes give, step by
// step, the same rows and the same errors on both, and leave the same rows
// in their tables.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/cvlguard.h"
#include "foundation/cvlnumtext.h"
#include "server_engine_support.h"
#include "storage/cvlcursor.h"
#include "storage/cvldbmgr.h"
#include "storage/cvlstmtmgr.h"

namespace cvl {
namespace {

using test::TEngineClient;
using test::TTestServerEngine;

constexpr int32_t kCodeColumn = 1;
constexpr int32_t kAmountColumn = 3;
constexpr int32_t kRows = 8;

// A cursor with the row its user holds (read by the last read of it).
struct TSide {
  TCVLCursor* Cursor = nullptr;
  std::unique_ptr<TCVLCursorRow> Hand;
};

enum class TStep { First, Next, Prior, Last, Read, LockedRead, Edit, Delete, Cancel, OtherDeletes };

struct TStepCase {
  TStep Step;
  int32_t Code;  // the row the other session deletes
  const char* Expected;
};

std::string StepName(const TStepCase& Case) {
  static const char* const kNames[] = {"First",      "Next", "Prior",  "Last",   "Read",
                                       "LockedRead", "Edit", "Delete", "Cancel", "OtherDeletes"};
  std::string name = kNames[static_cast<int>(Case.Step)];
  if (Case.Step == TStep::OtherDeletes) name += " " + std::to_string(Case.Code);
  return name;
}

// What the user sees after the step: the error it raised, or the row the
// cursor stands on (BOF / EOF when it stands on none).
std::string Take(TSide& Side, TStep Step) {
  TCVLCursor& cursor = *Side.Cursor;
  TCVLCursorRow& hand = *Side.Hand;
  const ECVLException error = test::CatchCVL([&] {
    switch (Step) {
      case TStep::First:
        cursor.First();
        break;
      case TStep::Next:
        cursor.Next();
        break;
      case TStep::Prior:
        cursor.Prior();
        break;
      case TStep::Last:
        cursor.Last();
        break;
      case TStep::Read:
        cursor.GetCurrentRow(hand, false);
        break;
      case TStep::LockedRead:
        cursor.GetCurrentRow(hand, true);
        break;
      case TStep::Edit: {
        TCVLValue& amount = *hand.GetValues().GetItem(kAmountColumn);
        amount.SetAsInteger(amount.GetAsInteger() + 1);
        cursor.Update(hand);
        break;
      }
      case TStep::Delete:
        cursor.Delete(hand);
        break;
      case TStep::Cancel:
        cursor.Cancel(hand);
        break;
      case TStep::OtherDeletes:
        break;
    }
  });
  if (error.GetErrorCode() != 0) return "error " + std::to_string(error.GetErrorCode());
  // The flags also stand on the first or last row after First or Last:
  // they tell only where a step went past the end.
  if (cursor.GetBOF() && cursor.GetEOF()) return "empty";
  if (cursor.GetEOF() && Step == TStep::Next) return "EOF";
  if (cursor.GetBOF() && Step == TStep::Prior) return "BOF";
  std::unique_ptr<TCVLCursorRow> row = cursor.CreateRow(true);
  cursor.GetCurrentRow(*row, false);
  return "row " + std::to_string(row->GetValues().GetItem(kCodeColumn)->GetAsInteger());
}

// The codes and amounts of a table's rows in the cursor's order.
std::string Contents(TCVLCursor& Cursor) {
  std::string text;
  std::unique_ptr<TCVLCursorRow> row = Cursor.CreateRow(true);
  for (Cursor.First(); !Cursor.GetEOF(); Cursor.Next()) {
    Cursor.GetCurrentRow(*row, false);
    text += std::to_string(row->GetValues().GetItem(kCodeColumn)->GetAsInteger()) + ":" +
            std::to_string(row->GetValues().GetItem(kAmountColumn)->GetAsInteger()) + " ";
  }
  return text;
}

void Sql(TCVLDatabaseManager& Database, const std::u16string& Text) {
  TCVLStatementManager* statement = Database.PrepareStatement(Text);
  TCVLScopeExit release([&] { Database.FreeStatementManager(statement); });
  statement->Execute();
}

class RemoteCursorServerTest : public ::testing::Test {
 protected:
  // The server session of Handle, locked until the test ends.
  TCVLLocalSessionManager& Locked(int32_t Handle) {
    auto* session = dynamic_cast<TCVLLocalSessionManager*>(Server.Engine.AcquireServerSession(Handle, true));
    if (session == nullptr) throw std::runtime_error("no server session of that handle");
    FLocked.push_back(session);
    return *session;
  }
  void TearDown() override {
    for (TCVLLocalSessionManager* session : FLocked) session->Unlock();
  }

  TTestServerEngine Server;
  test::TScratchFolder Data;

 private:
  std::vector<TCVLLocalSessionManager*> FLocked;
};

// The same steps on a remote cursor (reading one row per request, so that
// every move reaches the server) and on a local cursor of a server
// session, each over a table of its own (in its primary key's order) from
// which a third session deletes the same rows.
TEST_F(RemoteCursorServerTest, ARemoteCursorOverAnotherSessionsDeletesBehavesAsALocalCursor) {
  Server.Engine.Open();
  const int32_t port = Server.Engine.GetListeningPort();
  ASSERT_NE(port, 0);
  TEngineClient remoteClient(port);
  remoteClient.OpenAndLogin(u"Remote");
  TEngineClient localClient(port);
  localClient.OpenAndLogin(u"Local");
  TEngineClient otherClient(port);
  otherClient.OpenAndLogin(u"Other");

  TCVLLocalSessionManager& local = Locked(localClient.Session.GetServerHandle());
  ASSERT_EQ(
      test::RunSQL(local, u"CREATE DATABASE Main PATH '" + UTF8ToUTF16(Data.Path()) + u"'").GetErrorCode(),
      0);
  TCVLDatabaseManager& localMain = *local.OpenDatabase(u"Main", TCVLLockType::ltShared);
  for (const char16_t* table : {u"RemoteRows", u"LocalRows"}) {
    Sql(localMain, u"CREATE TABLE " + std::u16string(table) +
                       u" (Code INTEGER NOT NULL, Name VARCHAR(20), Amount INTEGER" +
                       u", PRIMARY KEY (Code))");
    for (int32_t code = 1; code <= kRows; ++code)
      Sql(localMain, u"INSERT INTO " + std::u16string(table) + u" VALUES (" + IntToString(code) + u", 'N', " +
                         IntToString(code * 10) + u")");
  }
  TCVLLocalSessionManager& other = Locked(otherClient.Session.GetServerHandle());
  TCVLDatabaseManager& otherMain = *other.OpenDatabase(u"Main", TCVLLockType::ltShared);

  TSide remote;
  remote.Cursor = remoteClient.Session.OpenDatabase(u"Main", TCVLLockType::ltShared)
                      ->OpenTable(u"", u"RemoteRows", false, false);
  remote.Cursor->SetRowsToRead(1);
  TSide localSide;
  localSide.Cursor = localMain.OpenTable(u"", u"LocalRows", false, false);
  ASSERT_EQ(remote.Cursor->GetActiveIndex(), 0);
  ASSERT_EQ(localSide.Cursor->GetActiveIndex(), 0);
  remote.Hand = remote.Cursor->CreateRow(true);
  localSide.Hand = localSide.Cursor->CreateRow(true);

  using S = TStep;
  const TStepCase steps[] = {
      {S::First, 0, "row 1"},
      {S::Next, 0, "row 2"},
      {S::OtherDeletes, 2, "row 2"},
      // Past the deleted row: its neighbour, not the one after.
      {S::Next, 0, "row 3"},
      {S::Read, 0, "row 3"},
      {S::OtherDeletes, 3, "row 3"},
      // The row in hand is gone: neither another row nor its removal.
      {S::LockedRead, 0, "error 1007"},
      {S::Delete, 0, "error 1007"},
      {S::Edit, 0, "error 1007"},
      {S::Next, 0, "row 4"},
      {S::LockedRead, 0, "row 4"},
      {S::Edit, 0, "row 4"},
      {S::Next, 0, "row 5"},
      {S::Read, 0, "row 5"},
      {S::OtherDeletes, 5, "row 5"},
      {S::Prior, 0, "row 4"},
      {S::Next, 0, "row 6"},
      {S::LockedRead, 0, "row 6"},
      {S::OtherDeletes, 7, "row 6"},
      {S::Edit, 0, "row 6"},
      {S::Next, 0, "row 8"},
      {S::LockedRead, 0, "row 8"},
      {S::Cancel, 0, "row 8"},
      // Past the end the cursor stays on the last row: a step back goes to
      // the one before it.
      {S::Next, 0, "EOF"},
      {S::Prior, 0, "row 6"},
      {S::Prior, 0, "row 4"},
      {S::LockedRead, 0, "row 4"},
      {S::Delete, 0, "row 6"},
      {S::Last, 0, "row 8"},
      {S::OtherDeletes, 8, "row 8"},
      {S::Next, 0, "EOF"},
      {S::Prior, 0, "row 1"},
      {S::First, 0, "row 1"},
      {S::OtherDeletes, 1, "row 1"},
      {S::LockedRead, 0, "error 1007"},
      {S::Prior, 0, "BOF"},
      {S::Next, 0, "EOF"},
      {S::Last, 0, "row 6"},
  };
  for (const TStepCase& step : steps) {
    SCOPED_TRACE(StepName(step));
    if (step.Step == S::OtherDeletes) {
      for (const char16_t* table : {u"RemoteRows", u"LocalRows"})
        Sql(otherMain, u"DELETE FROM " + std::u16string(table) + u" WHERE Code = " + IntToString(step.Code));
    }
    const std::string seenLocally = Take(localSide, step.Step);
    const std::string seenRemotely = Take(remote, step.Step);
    if (step.Expected != nullptr) {
      EXPECT_EQ(seenLocally, step.Expected);
    }
    EXPECT_EQ(seenRemotely, seenLocally);
  }
  // Only the rows the user and the other session deleted are gone, and
  // the edit of row 6 is kept.
  EXPECT_EQ(Contents(*localSide.Cursor), "6:61 ");
  EXPECT_EQ(Contents(*remote.Cursor), Contents(*localSide.Cursor));
}

}  // namespace
}  // namespace cvl
