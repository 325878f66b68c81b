// A login recorded on one connection and replayed byte for byte on another
// (real sockets, 127.0.0.1) does not log in: the login frames of a
// connection are keyed with its session's identifier from the connect
// reply. A client that claims to be too old to be told the identifier
// gains nothing by it either.
#include <gtest/gtest.h>

#include <string>

#include "client_server/cvlrequestcodes.h"
#include "foundation/cvlstream.h"
#include "server_engine_support.h"
#include "server_harness.h"
#include "storage/cvlenginesettings.h"

namespace cvl {
namespace {
namespace replay {

std::string Bytes(const TCVLMemoryStream& Stream) {
  return std::string(reinterpret_cast<const char*>(Stream.GetMemory()),
                     static_cast<size_t>(Stream.GetSize()));
}

// A connect request as a client of Version sends it.
std::string ConnectBody(Currency Version) {
  TCVLMemoryStream s(TCVLEngineManagerSettings(nullptr).GetCharacterSet());
  s.WriteCurrency(Version);
  s.WriteInteger(11);
  s.WriteString(u"CVLFWKCS", 0, false, 0);
  s.WriteBoolean(false);
  s.WriteString(u"Host:1", 0, false, 0);
  s.WriteString(u"Replayer", 0, false, 0);
  s.WriteString(u"", 0, false, 0);
  s.WriteInteger(77);
  s.WriteBoolean(false);
  s.WriteByte(0);
  s.WriteInteger(0);
  s.WriteInteger(0);
  s.WriteBoolean(false);
  s.WriteBoolean(false);
  s.WriteLongWord(1000);
  s.WriteInteger(2);
  s.WriteBoolean(false);
  s.WriteInteger(0);
  s.WriteInteger(0);
  return Bytes(s);
}

// The login frame of the administrator as Client writes it now.
std::string LoginFrame(test::TTestClient& Client) {
  TCVLCommsManager& comms = Client.GetComms();
  TCVLCommsRequest* request = comms.GetNewRequest();
  request->StartWriting(kRequestLogin);
  request->GetWriteStream().WriteString(test::kAdminUser, 0, false, 0);
  request->GetWriteStream().WriteString(test::kAdminPassword, 0, false, 0);
  request->FinishWriting();
  std::string frame = Bytes(request->GetWriteStream());
  comms.PutRequest(request);
  return frame;
}

// The final reply to the login frame Frame sent on Client (a login callback
// that a garbled login brings is declined).
int32_t SendLogin(test::TTestClient& Client, const std::string& Frame) {
  Client.SendRaw(Frame);
  test::TTestReply reply = Client.Receive();
  while (reply.Code == kCallbackLogin) {
    TCVLMemoryStream decline(TCVLEngineManagerSettings(nullptr).GetCharacterSet());
    decline.WriteBoolean(false);
    decline.WriteString(u"", 0, false, 0);
    decline.WriteString(u"", 0, false, 0);
    decline.WriteBoolean(false);
    Client.Send(kAnswerLoginCallback, Bytes(decline));
    reply = Client.Receive();
  }
  return reply.Code;
}

}  // namespace replay

TEST(LoginReplayTest, ALoginRecordedOnOneConnectionDoesNotLogInOnAnother) {
  test::TTestServerEngine server;
  server.Engine.Open();
  const int32_t port = server.Engine.GetListeningPort();

  // The recorded connection: its login, written for its session, logs in.
  std::string recorded;
  {
    test::TTestClient client(port);
    client.Send(kRequestConnect, replay::ConnectBody(kEngineVersion));
    ASSERT_EQ(client.Receive().Code, 0);
    EXPECT_FALSE(client.GetComms().GetLoginSalt().empty());
    recorded = replay::LoginFrame(client);
    EXPECT_EQ(replay::SendLogin(client, recorded), 0);
  }
  // Replayed on fresh connections, as this version and as one too old to
  // be told the session's identifier: refused.
  for (const Currency version : {kEngineVersion, Currency::FromRaw(21500)}) {
    test::TTestClient client(port);
    client.Send(kRequestConnect, replay::ConnectBody(version));
    ASSERT_EQ(client.Receive().Code, 0);
    EXPECT_EQ(replay::SendLogin(client, recorded), kErrorLoginFailed) << version.Raw();
    // Nothing that needs a login is served on it.
    client.Send(kRequestOpenDatabase);
    EXPECT_EQ(client.Receive().Code, kErrorLoginFailed) << version.Raw();
  }
  // A login written for the new connection's own session logs in.
  test::TTestClient client(port);
  client.Send(kRequestConnect, replay::ConnectBody(kEngineVersion));
  ASSERT_EQ(client.Receive().Code, 0);
  EXPECT_EQ(replay::SendLogin(client, replay::LoginFrame(client)), 0);
  server.Engine.Close();
}

}  // namespace
}  // namespace cvl
