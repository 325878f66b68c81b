// The cursor blocks on the wire: what a server writes for clients of older
// and newer versions (the version table), and the client's reader of the
// row batch against replies that announce more than they hold.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client_server/cvlcursorwire.h"
#include "client_server/cvlrequestcodes.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlstream.h"
#include "local_server_harness.h"
#include "server_harness.h"
#include "support/cvltest.h"

namespace cvl {
namespace {

using test::CatchCVL;
using test::TLocalTestServer;
using test::TTestClient;
using test::TTestReply;

// Requests are written by hand into memory streams, sent through a raw client to a local server,
// and judged by reply code and body size. A client has to connect, log in, open the database and
// open the table in that order, because the later requests carry handles from the earlier replies.
// Expected sizes are measured from a client of the engine's own version and from a local cursor on
// the same table, so they follow the table's layout. The row-form test and the batch-reader test
// need no server: they call the wire functions directly.
const int32_t kCharset = TCVLEngineManagerSettings(nullptr).GetCharacterSet();

// Copies the bytes out before the local stream is destroyed. The string is built with an explicit
// length, so zero bytes inside the body are kept.
std::string Body(const std::function<void(TCVLMemoryStream&)>& Write) {
  TCVLMemoryStream stream(kCharset);
  Write(stream);
  return std::string(reinterpret_cast<const char*>(stream.GetMemory()),
                     static_cast<size_t>(stream.GetSize()));
}

// Reads the handle that leads an open reply. The body must hold at least the four bytes of an
// integer. Writing leaves the position at the end, so the stream is rewound before the read.
int32_t FirstInteger(const TTestReply& Reply) {
  TCVLMemoryStream stream(kCharset);
  stream.Write(Reply.Body.data(), static_cast<int32_t>(Reply.Body.size()));
  stream.SetPosition(0);
  return stream.ReadInteger();
}

// A raw client of Version, logged in, with Main open and People's cursor.
struct TWireClient {
  TTestClient Client;
  int32_t Cursor = 0;
  // Kept whole, not just its handle, because the version test compares its size.
  TTestReply OpenReply;

  // Runs the whole handshake. A step that fails is recorded by Expect but does not stop the
  // constructor, so the first reported failure is the one to look at; later ones may only follow
  // from it.
  TWireClient(TLocalTestServer& Server, Currency Version) : Client(Server.GetPort()) {
    Client.Send(kRequestConnect, Body([&](TCVLMemoryStream& s) {
                  s.WriteCurrency(Version);
                  s.WriteInteger(11);
                  s.WriteString(u"CVLFWKCS", 0, false, 0);
                  s.WriteBoolean(false);
                  s.WriteString(u"Host:1", 0, false, 0);
                  s.WriteString(u"Wire", 0, false, 0);
                  s.WriteString(u"", 0, false, 0);
                  s.WriteInteger(77);
                  s.WriteBoolean(false);
                  s.WriteByte(0);
                  s.WriteInteger(0);
                  s.WriteInteger(0);
                  s.WriteBoolean(false);
                  s.WriteBoolean(false);
                  s.WriteLongWord(1000);
                  // The end of the connect body depends on the version sent at its start: a client
                  // below a threshold leaves that field out, so the body has the form of its own
                  // version.
                  if (Version >= kVersionODBC) s.WriteInteger(2);
                  if (Version >= kVersionReservedFlag) s.WriteBoolean(false);
                  if (Version >= kVersionCacheSizes) {
                    s.WriteInteger(0);
                    s.WriteInteger(0);
                  }
                }));
    Expect(kRequestConnect);
    Client.Send(kRequestLogin, Body([](TCVLMemoryStream& s) {
                  s.WriteString(u"Administrator", 0, false, 0);
                  s.WriteString(u"Admin pw", 0, false, 0);
                }));
    Expect(kRequestLogin);
    Client.Send(kRequestOpenDatabase, Body([](TCVLMemoryStream& s) {
                  s.WriteString(u"Main", 0, false, 0);
                  s.WriteByte(1);
                }));
    const int32_t database = FirstInteger(Expect(kRequestOpenDatabase));
    Client.Send(kRequestOpenTable, Body([&](TCVLMemoryStream& s) {
                  s.WriteInteger(database);
                  s.WriteString(u"", 0, false, 0);
                  s.WriteString(u"People", 0, false, 0);
                  s.WriteBoolean(false);
                  s.WriteBoolean(false);
                }));
    OpenReply = Expect(kRequestOpenTable);
    Cursor = FirstInteger(OpenReply);
  }
  // Records a failure with the request code and the server's message, yet still returns the reply,
  // so callers can go on to read a body that may be an error's.
  TTestReply Expect(int32_t Code) {
    TTestReply reply = Client.Receive();
    EXPECT_EQ(reply.Code, kReplySuccess) << Code << ": " << test::U8(Client.Message(reply));
    return reply;
  }
  /// A request of Code whose body is the cursor handle and Rest.
  TTestReply Cursor_(int32_t Code, const std::function<void(TCVLMemoryStream&)>& Rest = {}) {
    // The reply code is not checked here, since callers expect different results. Rest is tested
    // first because calling an empty std::function throws.
    Client.Send(Code, Body([&](TCVLMemoryStream& s) {
                  s.WriteInteger(Cursor);
                  if (Rest) Rest(s);
                }));
    return Client.Receive();
  }
};

// The open reply leaves out what the client's version does not read: the
// read-only flag before 1.06, the cursor columns before 2.03; the Refresh
// reply its result before 2.01; the initialised row its modified flags
// before 2.05 and its BLOB section before 2.07. A newer client reads all.
TEST(CursorWireTest, AServerWritesTheFieldsOfTheClientsVersion) {
  TLocalTestServer server;
  server.MakeTable(u"People", 3);
  // The byte counts of the optional parts, from the table's own cursor.
  // The database owns its cursors.
  TCVLCursor* local = server.Main().OpenTable(u"", u"People", false, false);
  // Saved only for its size: these are the bytes an open reply lacks for a client that does not
  // read cursor columns.
  TCVLMemoryStream cursorColumns(kCharset);
  local->GetCursorColumns().Save(cursorColumns, false);
  const int32_t columnCount = local->GetColumns().GetCount();
  const int32_t rowSize = local->GetColumns().GetRowsetRowSize();

  TWireClient current(server, kEngineVersion);
  // Sends the same request for each version, so a difference in reply size comes from the client's
  // version alone.
  const auto refreshSize = [](TWireClient& Client) {
    const TTestReply reply = Client.Cursor_(kRequestRefreshCursor, [](TCVLMemoryStream& s) {
      s.WriteInteger(0);  // no bookmark values
      s.WriteInteger(0);  // row identifier
      s.WriteBoolean(true);
      s.WriteBoolean(false);
      s.WriteInteger(2);
    });
    EXPECT_EQ(reply.Code, kReplySuccess);
    return reply.Body.size();
  };
  const auto initializedSize = [](TWireClient& Client) {
    const TTestReply reply = Client.Cursor_(kRequestInitializeRow);
    EXPECT_EQ(reply.Code, kReplySuccess);
    return reply.Body.size();
  };
  const size_t open = current.OpenReply.Body.size();
  const size_t refresh = refreshSize(current);
  // One modified flag byte for each column, then 4 bytes of BLOB section. With a row size of 100
  // and 5 columns, for example, the reply would be 109 bytes.
  EXPECT_EQ(initializedSize(current), static_cast<size_t>(rowSize + columnCount + 4));

  const struct {
    // A raw Currency has four implied decimals, so 10500 is version 1.05 and 20300 is 2.03.
    int64_t Version;
    // Expected body sizes. At 10500 the open reply lacks the one-byte flag and the cursor columns;
    // at 20000 only the columns are missing; from 20300 it is complete, while the initialised row
    // still grows at 20500 and 20700.
    size_t Open, Refresh, Initialized;
  } cases[] = {
      {10500, open - 1 - cursorColumns.GetSize(), refresh - 1, static_cast<size_t>(rowSize)},
      {20000, open - cursorColumns.GetSize(), refresh - 1, static_cast<size_t>(rowSize)},
      {20300, open, refresh, static_cast<size_t>(rowSize)},
      {20500, open, refresh, static_cast<size_t>(rowSize + columnCount)},
      {20700, open, refresh, static_cast<size_t>(rowSize + columnCount + 4)},
      {24000, open, refresh, static_cast<size_t>(rowSize + columnCount + 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Version);
    TWireClient client(server, Currency::FromRaw(c.Version));
    EXPECT_EQ(client.OpenReply.Body.size(), c.Open);
    EXPECT_EQ(refreshSize(client), c.Refresh);
    EXPECT_EQ(initializedSize(client), c.Initialized);
  }
}

// The lock-read form is not monotonic: it carries BLOBs up to 20500, is plain at 20700 and 20750,
// and carries them again from 20800. A single "at least this version" test cannot express that,
// while the initialise form only grows.
TEST(CursorWireTest, TheRowFormsFollowTheVersionTable) {
  const struct {
    int64_t Version;
    TCVLWireRowForm LockRead, Initialize;
  } cases[] = {
      {10000, TCVLWireRowForm::rfBlobs, TCVLWireRowForm::rfPlain},
      {20400, TCVLWireRowForm::rfBlobs, TCVLWireRowForm::rfPlain},
      {20500, TCVLWireRowForm::rfBlobs, TCVLWireRowForm::rfModified},
      {20700, TCVLWireRowForm::rfPlain, TCVLWireRowForm::rfModifiedBlobs},
      {20750, TCVLWireRowForm::rfPlain, TCVLWireRowForm::rfModifiedBlobs},
      {20800, TCVLWireRowForm::rfBlobs, TCVLWireRowForm::rfModifiedBlobs},
      {23100, TCVLWireRowForm::rfBlobs, TCVLWireRowForm::rfModifiedBlobs},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LockRowReadForm(Currency::FromRaw(c.Version)), c.LockRead) << c.Version;
    EXPECT_EQ(InitializeRowForm(Currency::FromRaw(c.Version)), c.Initialize) << c.Version;
  }
}

// Cursor requests with handles or lists that name nothing are refused, and
// the connection goes on.
TEST(CursorWireTest, ARequestNamingNoCursorOrTooManyKeyValuesIsInvalid) {
  TLocalTestServer server;
  server.MakeTable(u"People", 3);
  TWireClient client(server, kEngineVersion);
  const struct {
    const char* Name;
    int32_t Code;
    // Writes the whole body, handle included, so that a case can send a wrong handle; this is why
    // Cursor_ is not used.
    std::function<void(TCVLMemoryStream&)> Body;
  } cases[] = {
      {"unknown handle", kRequestFirstRow,
       [](TCVLMemoryStream& s) {
         s.WriteInteger(999);
         s.WriteInteger(1);
       }},
      {"two key values for a one-column key", kRequestSetToBookmark,
       [&](TCVLMemoryStream& s) {
         s.WriteInteger(client.Cursor);
         // Announces two key values and sends both, so the list itself is complete and only its
         // count is wrong for the key.
         s.WriteInteger(2);
         for (int32_t i = 0; i < 2; ++i) {
           s.WriteBoolean(false);  // null values
         }
         s.WriteInteger(0);
         s.WriteInteger(1);
       }},
      {"sequence range", kRequestSetSequenceRange,
       [&](TCVLMemoryStream& s) {
         s.WriteInteger(client.Cursor);
         s.WriteInteger(1);
         s.WriteInteger(2);
       }},
  };
  for (const auto& c : cases) {
    client.Client.Send(c.Code, Body(c.Body));
    const TTestReply reply = client.Client.Receive();
    EXPECT_NE(reply.Code, kReplySuccess) << c.Name;
    // Ruled out apart from success, so that a reply with code -1 does not pass as a refusal.
    EXPECT_NE(reply.Code, -1) << c.Name;
  }
  // Uses the same connection and cursor handle after the three refusals, which shows that neither
  // was lost.
  const TTestReply first = client.Cursor_(kRequestFirstRow, [](TCVLMemoryStream& s) { s.WriteInteger(1); });
  EXPECT_EQ(first.Code, kReplySuccess);
}

// The reader of a batch: what the reply announces must be there, whole
// entries, and an offset at the start of one; a refused batch leaves the
// rows as they were.
TEST(CursorWireTest, ABatchThatAnnouncesWhatItDoesNotHoldIsRefused) {
  constexpr int32_t kEntry = 12;
  // Length is what the reply announces and Bytes what it holds, so the two can disagree: 48
  // announced over 24 held leaves the reader short even if it counts the offset's 4 bytes.
  const auto batch = [](int32_t Length, int32_t Bytes, int32_t Offset) {
    auto s = std::make_unique<TCVLMemoryStream>(kCharset);
    s->WriteBoolean(false);
    // The two flags differ so that a reader taking them in the wrong order fails the AtEOF check
    // below.
    s->WriteBoolean(true);
    s->WriteInteger(Length);
    for (int32_t i = 0; i < Bytes; ++i) s->WriteByte(static_cast<uint8_t>(i));
    s->WriteInteger(Offset);
    s->SetPosition(0);
    return s;
  };
  const struct {
    const char* Name;
    // With entries of 12 bytes, a length of 24 holds two, starting at 0 and 12. A length of 20
    // ends inside the second entry, and offset 24 is a multiple of 12 but already past the last
    // one. An empty block accepts offset 0 only.
    int32_t Length, Bytes, Offset;
    bool Valid;
  } cases[] = {
      {"two entries, backward", 24, 24, 12, true},  {"empty", 0, 0, 0, true},
      {"negative length", -12, 0, 0, false},        {"length beyond the reply", 48, 24, 0, false},
      {"huge length", 0x7FFFFFF0, 24, 0, false},    {"part of an entry", 20, 20, 0, false},
      {"offset inside an entry", 24, 24, 5, false}, {"offset past the last entry", 24, 24, 24, false},
      {"negative offset", 24, 24, -12, false},      {"offset in an empty block", 0, 0, 12, false},
  };
  for (const auto& c : cases) {
    TCVLMemoryStream rows(kCharset);
    // Four bytes of earlier content. A valid batch must replace them, giving a size of 24 and not
    // 28, or 0 for the empty batch; a refused one must leave the size at 4.
    rows.WriteInteger(42);
    const std::unique_ptr<TCVLMemoryStream> in = batch(c.Length, c.Bytes, c.Offset);
    if (c.Valid) {
      const TCVLRowBatch read = LoadRowBatch(*in, kEntry, rows);
      EXPECT_TRUE(read.AtEOF) << c.Name;
      EXPECT_EQ(rows.GetSize(), c.Length) << c.Name;
      // The stream is left at the entry the offset names, not at its start or end.
      EXPECT_EQ(rows.GetPosition(), c.Offset) << c.Name;
      // Nothing may remain unread, the trailing offset included.
      EXPECT_EQ(in->GetAvailable(), 0) << c.Name;
    } else {
      const ECVLException e = CatchCVL([&] { LoadRowBatch(*in, kEntry, rows); });
      EXPECT_EQ(e.GetErrorCode(), 1011) << c.Name;
      EXPECT_EQ(rows.GetSize(), 4) << c.Name;
    }
  }
  // A cursor-state block cut short or with negative counts.
  for (const int32_t cut : {0, 10, 21}) {
    TCVLMemoryStream s(kCharset);
    SaveCursorStateBlock(s, TCVLCursorStateBlock{});
    // A full block is written first and then shortened, so the missing bytes are the only reason
    // for the refusal.
    s.SetSize(cut);
    s.SetPosition(0);
    EXPECT_EQ(CatchCVL([&] { LoadCursorStateBlock(s); }).GetErrorCode(), 1011) << cut;
  }
  TCVLMemoryStream negative(kCharset);
  // This block is complete, so only a check of the values themselves can refuse the -1.
  SaveCursorStateBlock(negative, TCVLCursorStateBlock{0, false, 0, false, -1, 5});
  negative.SetPosition(0);
  EXPECT_EQ(CatchCVL([&] { LoadCursorStateBlock(negative); }).GetErrorCode(), 1011);
}

}  // namespace
}  // namespace cvl
