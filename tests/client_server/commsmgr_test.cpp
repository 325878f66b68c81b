// The request frame and the communications manager over a loopback
// connection: bodies of every shape round trip with and without compression
// and encipherment, the header is byte-exact, the compression field and the
// encipherment follow their rules, and a frame that is foreign, damaged or
// too large is refused through the error hook before anything is allocated
// for it.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client_server/cvlcommsmgr.h"
#include "client_server/cvlsocket.h"
#include "foundation/cvlendian.h"
#include "storage/cvlcompressmgr.h"
#include "storage/cvlenginesettings.h"
#include "support/cvltest.h"

namespace cvl {
namespace {

using test::U8;

// A manager that records what its hooks see. An error closes it, as the
// server's does; a time-out ends the receive.
class TRecordingCommsManager : public TCVLCommsManager {
 public:
  TRecordingCommsManager(TCVLEngineManagerSettings& Settings, TCVLCompressionManager& Compression)
      : TCVLCommsManager(Settings, Compression) {}
  std::vector<std::u16string> Errors;
  int32_t Timeouts = 0;
  std::vector<std::pair<int32_t, int32_t>> ReceiveProgress;  // bytes, percent
  std::vector<std::pair<int32_t, int32_t>> SendProgress;
  TCVLCommsTrace LastTrace;

  void DoTimeout(bool& StayConnected) override {
    ++Timeouts;
    StayConnected = false;
  }
  void DoSendProgress(int32_t NumBytes, int32_t PercentDone) override {
    SendProgress.emplace_back(NumBytes, PercentDone);
  }
  void DoReceiveProgress(int32_t NumBytes, int32_t PercentDone) override {
    ReceiveProgress.emplace_back(NumBytes, PercentDone);
  }
  void DoError(const std::u16string& ErrorMsg) override {
    Errors.push_back(ErrorMsg);
    Close();
  }
  void DoTrace(TCVLCommsTrace& Trace) override { LastTrace.Assign(Trace); }
};

// Two ends of a loopback TCP connection, each with its own settings,
// compression manager and communications manager.
struct TEnd {
  TCVLEngineManagerSettings Settings{nullptr};
  TCVLCompressionManager Compression;
  std::unique_ptr<TCVLSocketWrapper> Socket;
  std::unique_ptr<TRecordingCommsManager> Comms;
  void Attach(std::unique_ptr<TCVLSocketWrapper> SocketToUse) {
    Socket = std::move(SocketToUse);
    Comms = std::make_unique<TRecordingCommsManager>(Settings, Compression);
    Comms->SetTimeout(20);  // seconds: long enough for a loaded machine
    Comms->Open(Socket.get());
  }
};

struct TConnection {
  TEnd Client;
  TEnd Server;
  TConnection() {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    ::listen(listener, 1);
    auto client = std::make_unique<TCVLClientSocketWrapper>(-1);
    client->Open(u"", u"127.0.0.1", u"", ntohs(address.sin_port), 5000, true);
    const int accepted = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    Client.Attach(std::move(client));
    Server.Attach(std::make_unique<TCVLSocketWrapper>(accepted));
  }
};

std::string Bytes(const TCVLMemoryStream& Stream, int64_t From = 0) {
  return std::string(reinterpret_cast<const char*>(Stream.GetMemory()) + From,
                     static_cast<size_t>(Stream.GetSize() - From));
}

// Body bytes of Size: compressible text with a counter in it.
std::string Body(int32_t Size) {
  std::string body;
  for (int32_t i = 0; static_cast<int32_t>(body.size()) < Size; ++i) body += "row " + std::to_string(i) + ";";
  body.resize(static_cast<size_t>(Size));
  return body;
}

// Writes a frame with Code and BodyBytes through Request.
void WriteFrame(TCVLCommsRequest& Request, int32_t Code, const std::string& BodyBytes) {
  Request.StartWriting(Code);
  if (!BodyBytes.empty()) Request.GetStream().Write(BodyBytes.data(), static_cast<int32_t>(BodyBytes.size()));
  Request.FinishWriting();
}

// Sends Raw on the client's socket (on a thread, so that a large frame
// cannot fill the connection) and receives one frame on the server.
TCVLCommsRequest* ReceiveRaw(TConnection& Connection, const std::string& Raw, bool CloseAfter) {
  std::thread sender([&] {
    TCVLMemoryStream out(-1);
    if (!Raw.empty()) out.Write(Raw.data(), static_cast<int32_t>(Raw.size()));
    out.SetPosition(0);
    while (out.GetAvailable() > 0 && Connection.Client.Socket->SendStream(out, out.GetAvailable()) > 0) {
    }
    if (CloseAfter) Connection.Client.Socket->Disconnect();
  });
  TCVLCommsRequest* request = nullptr;
  bool stay = false;
  Connection.Server.Comms->Receive(request, stay);
  sender.join();
  return request;
}

struct TRoundTrip {
  int32_t Size;
  int32_t Level;
  bool Encrypted;
};

TEST(CommsManagerTest, BodiesRoundTripWithAndWithoutCompressionAndEncipherment) {
  std::vector<TRoundTrip> cases;
  for (const int32_t size : {0, 1, 7, 8, 9, 65537})
    for (const int32_t level : {0, 6})
      for (const bool encrypted : {false, true}) cases.push_back({size, level, encrypted});
  TConnection connection;
  TRecordingCommsManager& client = *connection.Client.Comms;
  TRecordingCommsManager& server = *connection.Server.Comms;
  for (const TRoundTrip& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.Size) + ", level " + std::to_string(c.Level) +
                 (c.Encrypted ? ", encrypted" : ""));
    client.SetCompression(c.Level);
    client.SetEncrypted(c.Encrypted);
    server.SetEncrypted(c.Encrypted);
    const std::string body = Body(c.Size);
    std::unique_ptr<TCVLCommsRequest> request(client.GetNewRequest());
    WriteFrame(*request, 251, body);
    const TCVLCommsMemoryStream& sent = request->GetWriteStream();
    EXPECT_EQ(sent.GetAlignedSize() % 8, 0);
    EXPECT_EQ(sent.GetAlignedSize(), sent.GetSize());
    EXPECT_LT(sent.GetAlignedSize() - sent.GetUnalignedSize(), 8);
    if (c.Level == 0 || c.Size <= 16) {
      EXPECT_EQ(sent.GetUnalignedSize(), 32 + c.Size);
    }
    // Enciphered or compressed, the body does not travel as it is.
    if (c.Size >= 8 && (c.Encrypted || (c.Level != 0 && c.Size > 16))) {
      EXPECT_EQ(Bytes(sent, 32).find(body.substr(0, 8)), std::string::npos);
    }

    std::thread sender([&] { client.Send(*request); });
    TCVLCommsRequest* received = nullptr;
    bool stay = false;
    server.Receive(received, stay);
    sender.join();
    ASSERT_TRUE(stay);
    ASSERT_NE(received, nullptr);
    std::unique_ptr<TCVLCommsRequest> owned(received);
    EXPECT_EQ(received->GetReadStream().GetAlignedSize(), sent.GetAlignedSize());
    received->StartReading();
    const TCVLCommsMemoryStream& read = received->GetStream();
    EXPECT_EQ(read.GetCode(), 251);
    EXPECT_EQ(read.GetPosition(), 32);
    EXPECT_EQ(read.GetBodySize(), c.Size);
    EXPECT_EQ(Bytes(read, 32), body);
    EXPECT_TRUE(server.Errors.empty());
    ASSERT_TRUE(client.Errors.empty());
    // Progress: started at 0 and finished with the whole frame.
    ASSERT_FALSE(server.ReceiveProgress.empty());
    EXPECT_EQ(server.ReceiveProgress.back(), std::make_pair(sent.GetAlignedSize(), 100));
    EXPECT_EQ(client.SendProgress.back(), std::make_pair(sent.GetAlignedSize(), 100));
  }
}

// The header of a known frame, byte by byte: signature digest (MD5 of the
// signature's UTF-16LE text), AlignedSize, UnalignedSize, Compression and
// Code as little-endian 32-bit integers, then the body and zero padding.
TEST(CommsManagerTest, TheHeaderOfAKnownFrameIsByteExact) {
  TCVLEngineManagerSettings settings(nullptr);
  settings.SetSignature(u"golden");
  TCVLCompressionManager compression;
  TRecordingCommsManager comms(settings, compression);
  comms.SetCompression(6);
  std::unique_ptr<TCVLCommsRequest> request(comms.GetNewRequest());
  WriteFrame(*request, 251, "ABC");
  const uint8_t golden[] = {
      0xaf, 0xc0, 0x8e, 0xba, 0x6c, 0xc1, 0xff, 0x92, 0xfa, 0x03, 0x5f, 0x7e, 0x2d, 0xd1, 0xe9, 0xef,  // MD5
      40,   0,    0,    0,                          // aligned
      35,   0,    0,    0,                          // unaligned
      60,   0,    0,    0,                          // 6 asked, 0 used
      251,  0,    0,    0,                          // code
      'A',  'B',  'C',  0,    0,    0,    0,    0,  // body, padding
  };
  EXPECT_EQ(Bytes(request->GetWriteStream()),
            std::string(reinterpret_cast<const char*>(golden), sizeof(golden)));
}

// Level used against level asked, and what the field records.
TEST(CommsManagerTest, TheCompressionFieldRecordsTheLevelAskedAndUsed) {
  struct TCase {
    int32_t Level;
    int32_t BodySize;
    int32_t Field;
  };
  const TCase cases[] = {
      {6, 0, 60},   {6, 10, 60},  {6, 16, 60}, {6, 17, 61}, {6, 500, 61}, {6, 1024, 61},
      {6, 1025, 6}, {6, 2000, 6}, {1, 500, 1}, {1, 10, 10}, {0, 2000, 0}, {9, 5000, 9},
  };
  TCVLEngineManagerSettings settings(nullptr);
  TCVLCompressionManager compression;
  TRecordingCommsManager comms(settings, compression);
  for (const TCase& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.Level) + ", " + std::to_string(c.BodySize) + " bytes");
    comms.SetCompression(c.Level);
    std::unique_ptr<TCVLCommsRequest> request(comms.GetNewRequest());
    WriteFrame(*request, 251, Body(c.BodySize));
    EXPECT_EQ(request->GetWriteStream().GetCompression(), c.Field);
    EXPECT_EQ(LoadLE<int32_t>(request->GetWriteStream().GetMemory() + 24), c.Field);
    // Compressed, these texts are smaller than they were.
    if (c.Field % 10 != 0 && c.BodySize >= 500) {
      EXPECT_LT(request->GetWriteStream().GetUnalignedSize(), 32 + c.BodySize);
    }
  }
}

// A login frame (code 3, and the login callback and its answer) is
// enciphered also on an unencrypted connection, but nothing is while the
// connection is being initialised; the header never is.
TEST(CommsManagerTest, EnciphermentFollowsTheCodeAndTheConnectionState) {
  struct TCase {
    int32_t Code;
    bool Encrypted;
    bool Initializing;
    bool Enciphered;
  };
  const TCase cases[] = {
      {251, false, false, false}, {251, true, false, true},   {3, false, false, true},
      {9000, false, false, true}, {9998, false, false, true}, {3, false, true, false},
      {251, true, true, false},
  };
  TCVLEngineManagerSettings settings(nullptr);
  TCVLCompressionManager compression;
  TRecordingCommsManager plain(settings, compression);
  plain.SetInitializingConnection(true);  // enciphers nothing: the reference
  TRecordingCommsManager comms(settings, compression);
  const std::string body = Body(40);
  for (const TCase& c : cases) {
    SCOPED_TRACE("code " + std::to_string(c.Code) + (c.Encrypted ? ", encrypted" : "") +
                 (c.Initializing ? ", initializing" : ""));
    comms.SetEncrypted(c.Encrypted);
    comms.SetInitializingConnection(c.Initializing);
    std::unique_ptr<TCVLCommsRequest> request(comms.GetNewRequest());
    WriteFrame(*request, c.Code, body);
    std::unique_ptr<TCVLCommsRequest> reference(plain.GetNewRequest());
    WriteFrame(*reference, c.Code, body);
    const std::string bytes = Bytes(request->GetWriteStream());
    const std::string clear = Bytes(reference->GetWriteStream());
    EXPECT_EQ(bytes.substr(0, 32), clear.substr(0, 32));
    EXPECT_EQ(bytes.substr(32) != clear.substr(32), c.Enciphered);
    // The receiving side under the same state reads the body back.
    TCVLCommsRequest& reader = *request;
    reader.GetReadStream().Assign(request->GetWriteStream());
    reader.GetReadStream().ReadHeader();
    reader.StartReading();
    EXPECT_EQ(Bytes(reader.GetStream(), 32), body);
  }
}

// Frames that must be refused: each reaches the error hook with its text,
// the receive ends, and the buffer never grows on the word of a header.
TEST(CommsManagerTest, ForeignDamagedAndOversizedFramesAreRefused) {
  const auto frame = [](int32_t Aligned, int32_t Unaligned, int32_t Compression,
                        const TCVLDigest& Signature) {
    std::string header(32, '\0');
    Signature.Write(header.data());
    StoreLE<int32_t>(header.data() + 16, Aligned);
    StoreLE<int32_t>(header.data() + 20, Unaligned);
    StoreLE<int32_t>(header.data() + 24, Compression);
    StoreLE<int32_t>(header.data() + 28, 251);
    return header;
  };
  TCVLEngineManagerSettings foreignSettings(nullptr);
  foreignSettings.SetSignature(u"somebody else");
  TCVLEngineManagerSettings ownSettings(nullptr);
  const TCVLDigest& own = ownSettings.GetSignatureDigest();
  const std::u16string size = u"The stream size received is invalid";
  struct TCase {
    const char* Name;
    std::string Raw;
    bool CloseAfter;
    std::u16string Error;
  };
  const TCase cases[] = {
      {"foreign signature", frame(40, 33, 0, foreignSettings.GetSignatureDigest()) + std::string(8, 'x'),
       false, u"The stream signature received is invalid"},
      {"aligned size 16", frame(16, 16, 0, own), false, size},
      {"aligned size negative", frame(-8, 32, 0, own), false, size},
      {"aligned size above the format", frame(2147483640, 2147483640, 0, own), false, size},
      {"aligned size above the limit", frame(64 * 1024 * 1024 + 8, 64 * 1024 * 1024 + 8, 0, own), false,
       size},
      {"aligned size not whole blocks", frame(41, 41, 0, own) + std::string(9, 'x'), false, size},
      {"unaligned above aligned", frame(40, 41, 0, own) + std::string(8, 'x'), false, size},
      {"unaligned below the header", frame(40, 31, 0, own) + std::string(8, 'x'), false, size},
      {"padding of 8 bytes", frame(48, 40, 0, own) + std::string(16, 'x'), false, size},
      {"compression field", frame(40, 33, 100, own) + std::string(8, 'x'), false,
       u"The stream compression received is invalid"},
      {"header cut short", frame(40, 33, 0, own).substr(0, 20), true,
       u"The stream signature was not received"},
      {"body cut short", frame(80, 80, 0, own) + std::string(30, 'x'), true,
       u"There was an error while receiving the stream"},
      {"body of a large frame cut short", frame(32 << 20, 32 << 20, 0, own) + std::string(100, 'x'), true,
       u"There was an error while receiving the stream"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TConnection connection;
    TRecordingCommsManager& server = *connection.Server.Comms;
    TCVLCommsRequest* request = ReceiveRaw(connection, c.Raw, c.CloseAfter);
    std::unique_ptr<TCVLCommsRequest> owned(request);
    ASSERT_FALSE(server.Errors.empty());
    EXPECT_EQ(U8(server.Errors.front()), U8(c.Error));
    EXPECT_FALSE(server.GetOpened());
    // The buffer was never sized by the header's word.
    ASSERT_NE(request, nullptr);
    EXPECT_LE(request->GetReadStream().GetCapacity(), 2 * kCommsBlockSize);
  }
}

// The default signature is accepted beside the current one.
TEST(CommsManagerTest, TheDefaultSignatureIsAcceptedBesideTheCurrentOne) {
  TConnection connection;
  connection.Server.Settings.SetSignature(u"site signature");
  connection.Server.Comms =
      std::make_unique<TRecordingCommsManager>(connection.Server.Settings, connection.Server.Compression);
  connection.Server.Comms->SetTimeout(20);
  connection.Server.Comms->Open(connection.Server.Socket.get());
  std::unique_ptr<TCVLCommsRequest> request(connection.Client.Comms->GetNewRequest());
  WriteFrame(*request, 800, "");
  connection.Client.Comms->Send(*request);
  TCVLCommsRequest* received = nullptr;
  bool stay = false;
  connection.Server.Comms->Receive(received, stay);
  std::unique_ptr<TCVLCommsRequest> owned(received);
  EXPECT_TRUE(connection.Server.Comms->Errors.empty());
  ASSERT_NE(received, nullptr);
  received->StartReading();
  EXPECT_EQ(received->GetStream().GetCode(), 800);
}

// With adaptive compression a received request's level asked becomes the
// level of the reply written on it.
TEST(CommsManagerTest, AdaptiveCompressionAnswersAtTheLevelAsked) {
  TConnection connection;
  connection.Client.Comms->SetCompression(6);
  connection.Server.Comms->SetAdaptiveCompression(true);
  std::unique_ptr<TCVLCommsRequest> request(connection.Client.Comms->GetNewRequest());
  WriteFrame(*request, 251, Body(500));  // travels at level 1: field 61
  EXPECT_EQ(request->GetWriteStream().GetCompression(), 61);
  connection.Client.Comms->Send(*request);
  TCVLCommsRequest* received = nullptr;
  bool stay = false;
  connection.Server.Comms->Receive(received, stay);
  std::unique_ptr<TCVLCommsRequest> owned(received);
  ASSERT_NE(received, nullptr);
  EXPECT_EQ(received->GetCompression(), 0);
  received->StartReading();
  EXPECT_EQ(received->GetCompression(), 6);
  WriteFrame(*received, 0, Body(2000));
  EXPECT_EQ(received->GetWriteStream().GetCompression(), 6);
}

// A receive with nothing arriving asks the time-out hook; a hook that ends
// the receive gets the request taken for it handed back.
TEST(CommsManagerTest, ATimeOutEndsTheReceiveThroughTheHook) {
  TConnection connection;
  TRecordingCommsManager& server = *connection.Server.Comms;
  server.SetTimeout(1);
  TCVLCommsRequest* request = nullptr;
  bool stay = true;
  server.Receive(request, stay);
  EXPECT_FALSE(stay);
  EXPECT_EQ(request, nullptr);
  EXPECT_EQ(server.Timeouts, 1);
  EXPECT_TRUE(server.Errors.empty());
  // A peer that closed between frames: no header.
  connection.Client.Socket->Disconnect();
  server.Receive(request, stay);
  std::unique_ptr<TCVLCommsRequest> owned(request);
  ASSERT_EQ(server.Errors.size(), 1u);
  EXPECT_EQ(U8(server.Errors[0]), "The stream signature was not received");
}

// The body is taken as it arrives: pieces with pauses between them are
// waited for (the wait only comes when nothing is there), and a peer that
// stops in the middle of the body ends the receive through the time-out.
TEST(CommsManagerTest, ABodyArrivingInPiecesIsWaitedForWithinTheTimeOut) {
  struct TCase {
    const char* Name;
    int32_t Stop;  // bytes of the frame sent before the sender stalls; -1 none
  };
  const TCase cases[] = {{"whole in pieces", -1}, {"stalls within the body", 32 + 70000}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TConnection connection;
    TRecordingCommsManager& server = *connection.Server.Comms;
    server.SetTimeout(2);
    const std::string body = Body(200000);
    std::unique_ptr<TCVLCommsRequest> out(connection.Client.Comms->GetNewRequest());
    WriteFrame(*out, 251, body);
    const std::string raw = Bytes(out->GetWriteStream());
    const auto end = c.Stop < 0 ? raw.size() : static_cast<size_t>(c.Stop);
    std::thread sender([&] {
      // Pieces that end inside the header, across chunk borders, and after
      // pauses long enough for the receiver to find nothing there.
      const size_t cuts[] = {20, 32, 1000, 70000, 70001, 150000, raw.size()};
      size_t from = 0;
      for (const size_t cut : cuts) {
        const size_t to = std::min(cut, end);
        if (to <= from) continue;
        TCVLMemoryStream piece(-1);
        piece.Write(raw.data() + from, static_cast<int32_t>(to - from));
        piece.SetPosition(0);
        while (piece.GetAvailable() > 0 &&
               connection.Client.Socket->SendStream(piece, piece.GetAvailable()) > 0) {
        }
        from = to;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
    TCVLCommsRequest* received = nullptr;
    bool stay = false;
    server.Receive(received, stay);
    sender.join();
    EXPECT_TRUE(server.Errors.empty());
    if (c.Stop >= 0) {
      EXPECT_FALSE(stay);
      EXPECT_EQ(server.Timeouts, 1);
      EXPECT_EQ(received, nullptr);
      continue;
    }
    ASSERT_TRUE(stay);
    ASSERT_NE(received, nullptr);
    std::unique_ptr<TCVLCommsRequest> owned(received);
    EXPECT_EQ(server.Timeouts, 0);
    received->StartReading();
    EXPECT_EQ(Bytes(received->GetStream(), 32), body);
    EXPECT_EQ(server.ReceiveProgress.back(), std::make_pair(out->GetWriteStream().GetAlignedSize(), 100));
  }
}

TEST(CommsManagerTest, TraceRecordsOfARequestAndItsReply) {
  TCVLEngineManagerSettings settings(nullptr);
  TCVLCompressionManager compression;
  TRecordingCommsManager comms(settings, compression);
  std::unique_ptr<TCVLCommsRequest> request(comms.GetNewRequest());
  WriteFrame(*request, 212, "abc");
  request->SetElapsedTime(7);
  comms.TraceRequest(*request, u"first");
  TCVLCommsTrace sent;
  sent.Assign(comms.LastTrace);
  EXPECT_EQ(sent.FFunctionCode, 212);
  EXPECT_EQ(sent.GetFunctionName(), u"Next Row");
  EXPECT_EQ(sent.FResultCode, -1);
  EXPECT_EQ(sent.FResultElapsedTime, 0u);
  EXPECT_EQ(sent.FElapsedTime, 7u);
  EXPECT_EQ(sent.FSize, 40);
  EXPECT_EQ(sent.FInfo, u"first");
  EXPECT_NE(sent.FDateTime, 0);

  WriteFrame(*request, 1103, "");
  request->SetElapsedTime(9);
  comms.TraceReply(*request, u"reply");
  const TCVLCommsTrace& reply = comms.LastTrace;
  EXPECT_EQ(reply.FFunctionCode, 212);  // kept from the request
  EXPECT_EQ(reply.FResultCode, 1103);
  EXPECT_EQ(reply.FElapsedTime, 9u);
  EXPECT_EQ(reply.FResultElapsedTime, 9u);
  EXPECT_EQ(reply.FSize, 32);

  TCVLMemoryStream stream(1);
  reply.Save(stream);
  EXPECT_EQ(stream.GetSize(), 8 + 6 * 4 + 4 + 2 * 5);
  stream.SetPosition(0);
  TCVLCommsTrace loaded;
  loaded.Load(stream);
  EXPECT_TRUE(loaded.Compare(reply));
  EXPECT_EQ(loaded.FInfo, u"reply");
  loaded.FInfo = u"other";
  EXPECT_TRUE(loaded.Compare(reply));
  loaded.FSize = 33;
  EXPECT_FALSE(loaded.Compare(reply));
}

}  // namespace
}  // namespace cvl
