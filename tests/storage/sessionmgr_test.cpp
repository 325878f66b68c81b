// The session manager base: its defaults, the row-locking notifications,
// event dispatch (login, progress, the parked handlers of a debug
// notification) and copying a store file to and from a stream.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/cvlerror.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlutf.h"
#include "session_support.h"
#include "storage_support.h"

namespace cvl {
namespace {

using test::ExpectEngineError;
using test::TTestSession;

// Byte i is i * 7 + i / 251, cut to 8 bits: byte 1 is 7 and byte 251 is 222. The term i * 7 alone
// repeats every 256 bytes, and so at every 65536-byte piece; i / 251 shifts the values from piece
// to piece, so a copy that repeats or swaps pieces can't pass for the original.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

// Takes the stream's memory from its start up to GetSize, whatever the current position is, so a
// test can check a destination right after writing to it.
std::string StreamBytes(TCVLMemoryStream& stream) {
  return std::string(reinterpret_cast<const char*>(stream.GetMemory()),
                     static_cast<size_t>(stream.GetSize()));
}

class SessionManager : public ::testing::Test {
 protected:
  // The handler holds this and appends to Messages as UTF-8, so the tests can compare plain
  // strings. It belongs to the fixture's own Session; a test that builds another session gets no
  // texts in Messages from it.
  SessionManager() {
    Session.SetOnStatusMessage([this](const std::u16string& text) { Messages.push_back(UTF16ToUTF8(text)); });
  }

  // Must stay ahead of Session: members are built in the order of declaration and destroyed in
  // reverse, so the engine exists before the session that receives it and outlives it.
  TCVLEngineManager Engine;
  TTestSession Session{Engine};
  std::vector<std::string> Messages;
};

TEST_F(SessionManager, NewSessionHasItsIdentityAndDefaults) {
  const std::u16string& id = Session.GetUniqueID();
  // 38 characters are the two braces and 36 between them, the length of a GUID written with
  // hyphens. Only the length, the braces and the difference from a second session are checked.
  ASSERT_EQ(id.size(), 38u);
  EXPECT_EQ(id.front(), u'{');
  EXPECT_EQ(id.back(), u'}');
  TTestSession other(Engine);
  EXPECT_NE(other.GetUniqueID(), id);
  EXPECT_FALSE(Session.GetOpened());
  EXPECT_EQ(Session.GetRowLockProtocol(), TCVLRowLockProtocol::rpPessimistic);
  EXPECT_EQ(Session.GetRowLockRetries(), 15);
  EXPECT_EQ(Session.GetRowLockWait(), 100);
  EXPECT_FALSE(Session.GetDetectRowChanges());
  EXPECT_EQ(Session.GetODBCVersion(), 3);
  EXPECT_EQ(Session.GetProgressInterval(), 1000u);
  EXPECT_EQ(Session.GetCursors().GetNumObjects(), 0);

  Session.Open(u"Process", u"Name", u"Description");
  EXPECT_TRUE(Session.GetOpened());
  EXPECT_EQ(Session.GetProcessName(), u"Process");
  EXPECT_EQ(Session.GetName(), u"Name");
  EXPECT_EQ(Session.GetDescription(), u"Description");
  Session.Close();
  EXPECT_FALSE(Session.GetOpened());
}

TEST_F(SessionManager, OnlyAChangedRowLockingParameterIsReported) {
  struct TCase {
    const char* Name;
    std::function<void(TCVLSessionManager&)> SetSame;
    std::function<void(TCVLSessionManager&)> SetOther;
  };
  // SetSame repeats the default of a new session (pessimistic, 15, 100, false), so it has to
  // follow when a default changes. SetOther picks a different value.
  const std::vector<TCase> cases = {
      {"protocol", [](auto& s) { s.SetRowLockProtocol(TCVLRowLockProtocol::rpPessimistic); },
       [](auto& s) { s.SetRowLockProtocol(TCVLRowLockProtocol::rpOptimistic); }},
      {"retries", [](auto& s) { s.SetRowLockRetries(15); }, [](auto& s) { s.SetRowLockRetries(3); }},
      {"wait", [](auto& s) { s.SetRowLockWait(100); }, [](auto& s) { s.SetRowLockWait(250); }},
      {"detect", [](auto& s) { s.SetDetectRowChanges(false); }, [](auto& s) { s.SetDetectRowChanges(true); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A session of its own for each case starts with the defaults and a change count of 0. The
    // count then goes 0 for the same value, 1 for the other one, and stays 1 when that one is set
    // again.
    TTestSession session(Engine);
    c.SetSame(session);
    EXPECT_EQ(session.RowLockingChanges, 0);
    c.SetOther(session);
    EXPECT_EQ(session.RowLockingChanges, 1);
    c.SetOther(session);
    EXPECT_EQ(session.RowLockingChanges, 1);
  }
}

TEST_F(SessionManager, LoginHandlerSuppliesTheCredentials) {
  std::u16string user = u"u";
  std::u16string password = u"p";
  bool goOn = true;
  // With no handler set, the answer is false. Below, the handler writes the name, the password and
  // the go-on flag through its references, and the answer is true although the flag comes back
  // false: the two are independent.
  EXPECT_FALSE(Session.DoLogin(user, password, goOn));
  Session.SetOnLogin([](bool& handled, std::u16string& name, std::u16string& secret, bool& cont) {
    handled = true;
    name = u"Admin";
    secret = u"Secret";
    cont = false;
  });
  EXPECT_TRUE(Session.DoLogin(user, password, goOn));
  EXPECT_EQ(user, u"Admin");
  EXPECT_EQ(password, u"Secret");
  EXPECT_FALSE(goOn);
}

TEST_F(SessionManager, DebugNotificationParksEveryHandler) {
  int32_t progressCalls = 0;
  Session.SetOnProgress([&](int32_t, bool&) { ++progressCalls; });
  std::vector<int32_t> lines;
  Session.SetOnDebugNotification([&](int32_t line, const Exception*, bool) {
    lines.push_back(line);
    // While the handler runs, the session looks as if it had no handlers: the status text goes
    // nowhere, and SetProgress answers true because nobody can refuse.
    EXPECT_FALSE(Session.GetOnStatusMessage());
    Session.StatusMessage(u"hidden", false);
    Session.StartProgress();
    EXPECT_TRUE(Session.SetProgress(50));
    Session.EndProgress();
    if (line == 2) throw ECVLException(1, u"handler failed");
  });
  Session.DebugNotification(1, nullptr, false);
  // The exception of the handler passes through to the caller, so the parked handlers have to be
  // put back on that path too.
  EXPECT_THROW(Session.DebugNotification(2, nullptr, true), ECVLException);
  EXPECT_EQ(lines, (std::vector<int32_t>{1, 2}));
  EXPECT_TRUE(Messages.empty());
  // Zero also covers StartProgress and EndProgress, which report 0 and 100 when a progress handler
  // is in place.
  EXPECT_EQ(progressCalls, 0);
  // Back after the handler, also after it raised.
  Session.StatusMessage(u"shown", false);
  EXPECT_EQ(Messages, std::vector<std::string>{"shown"});
  EXPECT_TRUE(Session.GetOnDebugNotification());
  EXPECT_TRUE(Session.GetOnProgress());
}

// A notification raised while a handler runs (an expression the debugger
// evaluates fails) reaches no handler and leaves the parked ones alone.
TEST_F(SessionManager, ANestedDebugNotificationKeepsTheParkedHandlers) {
  int32_t notifications = 0;
  Session.SetOnDebugNotification([&](int32_t line, const Exception*, bool) {
    ++notifications;
    if (line == 1) Session.DebugNotification(2, nullptr, false);
  });
  Session.DebugNotification(1, nullptr, false);
  EXPECT_EQ(notifications, 1);
  // If the inner call parked the already emptied handlers over the saved ones, the outer call
  // would put back empty ones, and both this check and the status text below would fail.
  EXPECT_TRUE(Session.GetOnDebugNotification());
  Session.StatusMessage(u"shown", false);
  EXPECT_EQ(Messages, std::vector<std::string>{"shown"});
}

TEST_F(SessionManager, ProgressHandlerDecidesWhetherToGoOn) {
  EXPECT_TRUE(Session.DoProgress(10));
  std::vector<int32_t> reported;
  Session.SetOnProgress([&](int32_t percent, bool& cont) {
    reported.push_back(percent);
    cont = percent < 50;
  });
  Session.StartProgress();
  EXPECT_TRUE(Session.SetProgress(40));
  EXPECT_FALSE(Session.SetProgress(60));
  Session.EndProgress();
  // The 0 comes from StartProgress and the 100 from EndProgress, around the two values set here.
  // The refusal at 60 doesn't suppress the closing report.
  EXPECT_EQ(reported, (std::vector<int32_t>{0, 40, 60, 100}));
}

// A sender skips building a text when the session says nobody would get it:
// the answer must match what StatusMessage does, for every bracket depth,
// kind of text and with or without a handler.
TEST_F(SessionManager, StatusMessageWantedMatchesWhatIsSent) {
  // The pass with the handler must come first: the other one removes it from the shared session
  // and never sets it again.
  for (const bool handler : {true, false}) {
    if (!handler) Session.SetOnStatusMessage(nullptr);
    for (int32_t brackets = 0; brackets <= 2; ++brackets) {
      for (const bool user : {false, true}) {
        SCOPED_TRACE(testing::Message()
                     << "handler " << handler << ", brackets " << brackets << ", user " << user);
        for (int32_t i = 0; i < brackets; ++i) Session.StartProgress();
        const bool wanted = Session.GetStatusMessageWanted(user);
        // Cleared after the brackets are opened, so that what is found afterwards isn't left from
        // an earlier round.
        Messages.clear();
        Session.StatusMessage(u"text", user);
        for (int32_t i = 0; i < brackets; ++i) Session.EndProgress();
        EXPECT_EQ(wanted, !Messages.empty());
        // Outside a bracket both kinds of text are sent, at depth 1 only user texts, at depth 2
        // none. With a handler, depth 1 gives false for user false and true for user true.
        EXPECT_EQ(wanted, handler && (brackets == 0 || (user && brackets == 1)));
      }
    }
  }
}

// ---- Store file copies -------------------------------------------------------------

TEST_F(SessionManager, CopiesAStoreFileInPiecesOf64KiB) {
  Session.Store.Content = Pattern(150000);
  TCVLMemoryStream destination(1);
  // Leaves the position at 4, so the result shows that the copy goes on from there and keeps what
  // the stream already held.
  destination.Write("head", 4);
  Session.SaveStoreFileToStream(u"Backups", u"Sales.CVLBkp", destination);

  // 150000 is 2 * 65536 + 18928: the last read asks just for the rest, and no further read is made
  // to detect the end.
  EXPECT_EQ(Session.Store.Reads, (std::vector<int32_t>{65536, 65536, 18928}));
  EXPECT_EQ(StreamBytes(destination), "head" + Session.Store.Content);
  EXPECT_EQ(Session.OpenedStoreName, u"Backups");
  EXPECT_EQ(Session.OpenedLockType, TCVLLockType::ltShared);
  EXPECT_EQ(Session.Store.FileName, u"Sales.CVLBkp");
  EXPECT_EQ(Session.Store.Calls, (std::vector<std::string>{"open", "begin-read", "end-read", "close"}));
  EXPECT_EQ(Messages,
            (std::vector<std::string>{"Copying the file Sales.CVLBkp in the store Backups...",
                                      "The file Sales.CVLBkp in the store Backups was copied successfully"}));
  EXPECT_EQ(Session.GetProgress().GetUseCount(), 0);
}

TEST_F(SessionManager, FailedReadsAndWritesOfACopyRaise1306) {
  // A destination that takes fewer bytes than it is given.
  class TShortStream : public TCVLMemoryStream {
   public:
    TShortStream() : TCVLMemoryStream(1) {}
    using TCVLMemoryStream::Write;
    // Stores and reports one byte less than asked, so a piece of 65536 answers 65535. The test for
    // count > 0 keeps an empty write from becoming a count of -1.
    int32_t Write(const void* buffer, int32_t count) override {
      return TCVLMemoryStream::Write(buffer, count > 0 ? count - 1 : 0);
    }
  };
  struct TCase {
    const char* Name;
    int32_t FailReadAt;
    bool ShortDestination;
    std::u16string Message;
  };
  // The file of 100000 bytes takes two reads. In the first case the second read answers 0 while
  // 34464 bytes are still due, which counts as an error and not as the end of the file.
  const std::vector<TCase> cases = {
      {"store read of 0 bytes", 2, false,
       u"Error with the store Backups (Error reading the file F.dat from the input stream)"},
      {"short destination", 0, true,
       u"Error with the store Backups (Error writing the file F.dat to the output stream)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTestSession session(Engine);
    std::vector<std::string> messages;
    session.SetOnStatusMessage([&](const std::u16string& text) { messages.push_back(UTF16ToUTF8(text)); });
    session.Store.Content = Pattern(100000);
    session.Store.FailReadAt = c.FailReadAt;
    TShortStream shortStream;
    TCVLMemoryStream stream(1);
    TCVLStream& destination = c.ShortDestination ? static_cast<TCVLStream&>(shortStream) : stream;
    ExpectEngineError([&] { session.SaveStoreFileToStream(u"Backups", u"F.dat", destination); }, 1306,
                      c.Message);
    // After a failure cancel-read takes the place of end-read, and the store is still closed.
    EXPECT_EQ(session.Store.Calls, (std::vector<std::string>{"open", "begin-read", "cancel-read", "close"}));
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1], "The copy of the file F.dat in the store Backups did not complete");
    EXPECT_EQ(session.GetProgress().GetUseCount(), 0);
  }
}

TEST_F(SessionManager, ACancelledCopyEndsAfterThePieceWithoutError) {
  Session.Store.Content = Pattern(200000);
  // The tick count of the test session stays at 0, so no interval above 0 could ever elapse here.
  Session.SetProgressInterval(0);
  // Accepts the opening 0 and the closing 100 and refuses everything between, so the first report
  // after a piece (65536 of 200000 bytes, about 32 percent) stops the copy.
  Session.SetOnProgress([](int32_t percent, bool& cont) { cont = percent == 0 || percent == 100; });
  TCVLMemoryStream destination(1);
  Session.SaveStoreFileToStream(u"Backups", u"F.dat", destination);
  EXPECT_EQ(Session.Store.Reads, std::vector<int32_t>{65536});
  EXPECT_EQ(destination.GetSize(), 65536);
  // A cancel by the user isn't a failure: the read is ended, not cancelled, and the piece already
  // copied stays in the destination. Only the last status text tells that the file is incomplete.
  EXPECT_EQ(Session.Store.Calls, (std::vector<std::string>{"open", "begin-read", "end-read", "close"}));
  EXPECT_EQ(Messages.back(), "The copy of the file F.dat in the store Backups did not complete");
}

TEST_F(SessionManager, CopiesTheRestOfAStreamIntoAStoreFile) {
  const std::string bytes = Pattern(140000);
  TCVLMemoryStream source(1);
  source.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
  // Writing left the position at the end. From 1000 on, 139000 bytes remain: 2 * 65536 + 7928.
  source.SetPosition(1000);
  Session.SaveStreamToStoreFile(u"Updates", u"U.CVLUpd", source);
  EXPECT_EQ(Session.Store.Content, bytes.substr(1000));
  EXPECT_EQ(Session.Store.Writes, (std::vector<int32_t>{65536, 65536, 7928}));
  EXPECT_EQ(Session.Store.Calls, (std::vector<std::string>{"open", "begin-write", "end-write", "close"}));
  EXPECT_EQ(Messages.back(), "The file U.CVLUpd in the store Updates was copied successfully");

  // An empty rest makes an empty store file.
  TTestSession empty(Engine);
  empty.Store.Content = "old";
  // The first copy left source at its end, so nothing remains to be copied. The file is still
  // begun and ended, which replaces the old content, but no write of 0 bytes is made.
  empty.SaveStreamToStoreFile(u"Updates", u"E.CVLUpd", source);
  EXPECT_EQ(empty.Store.Content, "");
  EXPECT_TRUE(empty.Store.Writes.empty());
  EXPECT_EQ(empty.Store.Calls, (std::vector<std::string>{"open", "begin-write", "end-write", "close"}));
}

TEST_F(SessionManager, AShortStoreWriteCancelsTheFile) {
  const std::string bytes = Pattern(70000);
  TCVLMemoryStream source(1);
  source.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
  source.SetPosition(0);
  // 70000 bytes make pieces of 65536 and 4464; the store takes 4463 of the second. The file then
  // has to be cancelled, since ending it would keep a truncated copy.
  Session.Store.ShortWriteAt = 2;
  ExpectEngineError([&] { Session.SaveStreamToStoreFile(u"Updates", u"U.CVLUpd", source); }, 1306,
                    u"Error with the store Updates (Error writing the file U.CVLUpd to the output stream)");
  EXPECT_EQ(Session.Store.Calls, (std::vector<std::string>{"open", "begin-write", "cancel-write", "close"}));
  EXPECT_EQ(Messages.back(), "The copy of the file U.CVLUpd in the store Updates did not complete");
}

// The store is closed once, also when closing it fails (the error goes on);
// a progress bracket is ended once.
TEST_F(SessionManager, AFailingStoreCloseIsNotRepeated) {
  Session.Store.Content = Pattern(10);
  Session.Store.FailClose = true;
  TCVLMemoryStream destination(1);
  ExpectEngineError([&] { Session.SaveStoreFileToStream(u"Backups", u"F.dat", destination); }, 1306,
                    u"close failed");
  // The store double records "close" before it raises, so a second attempt would show up here as
  // another entry.
  EXPECT_EQ(Session.Store.Calls, (std::vector<std::string>{"open", "begin-read", "end-read", "close"}));
  EXPECT_EQ(Messages.back(), "The file F.dat in the store Backups was copied successfully");
}

}  // namespace
}  // namespace cvl
