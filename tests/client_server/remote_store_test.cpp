// The remote store against a server on 127.0.0.1 whose sessions open stores
// over a scratch folder: files written and read back in chunks, the edges
// of a read, listings, copy, rename and delete, names that would leave the
// store, unknown handles, bodies that do not hold what they announce, the
// server's trace texts, and the readers of the replies.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client_server/cvlremote.h"
#include "client_server/cvlrequestcodes.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlutf.h"
#include "server_harness.h"
#include "session_harness.h"
#include "storage/cvlenginemgr.h"
#include "storage/storage_support.h"
#include "store_harness.h"
#include "support/cvltest.h"

namespace cvl {
namespace {

using test::CatchCVL;
using test::ReadDisk;
using test::TSessionTestServer;
using test::WriteDisk;

constexpr int32_t kByteStream = -1;

// A logged-in remote session against a server whose stores lie in the
// folder "store" of a scratch folder, next to the file "outside.txt".
class RemoteStoreTest : public ::testing::Test {
 protected:
  RemoteStoreTest() {
    std::filesystem::create_directory(StoreFolder());
    WriteDisk(Scratch.Bytes("outside.txt"), "outside");
    Server.SetStoreOpener(test::TFolderStore::Opener(StoreFolder()));
    Session.SetPort(Server.GetPort());
    Session.Open(u"Client:9", u"Remote", u"Store session");
    Session.Login(u"Admin", u"secret");
  }
  ~RemoteStoreTest() override { Session.Close(); }

  std::filesystem::path StoreFolder() const { return std::filesystem::path(Scratch.Path()) / "store"; }
  std::string InStore(const std::string& Name) const { return (StoreFolder() / Name).string(); }
  // The names in the scratch folder and in the store folder.
  static std::set<std::string> Names(const std::filesystem::path& Folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Folder))
      names.insert(entry.path().filename().string());
    return names;
  }
  /// Runs Read on the server's store of Handle under its session's lock
  /// (the server thread owns it).
  void Served(int32_t Handle, const std::function<void(test::TFolderStore&)>& Read) {
    test::TTestServerSession& session = Server.GetSession(Session.GetServerHandle());
    session.Lock(kServerSessionLockWait);
    TCVLScopeExit unlock([&] { session.Unlock(); });
    auto* store = dynamic_cast<test::TFolderStore*>(session.GetStoreManagers().FindObject(Handle));
    ASSERT_NE(store, nullptr);
    Read(*store);
  }
  TCVLRemoteStoreManager& Open() {
    Store = Session.OpenStore(u"Backups", TCVLLockType::ltShared, true);
    return dynamic_cast<TCVLRemoteStoreManager&>(*Store);
  }

  test::TScratchFolder Scratch;
  TSessionTestServer Server;
  TCVLEngineManager Engine;
  TCVLRemoteSessionManager Session{&Engine, false};
  TCVLStoreManager* Store = nullptr;
};

// Bytes that are not a multiple of the 65,536-byte chunk: two chunks and a
// part, each byte depending on its place.
std::string Pattern(size_t Size) {
  std::string bytes(Size, '\0');
  for (size_t i = 0; i < Size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

TEST_F(RemoteStoreTest, AFileWrittenInChunksReadsBackByteForByte) {
  const std::string bytes = Pattern(2 * 65536 + 1234);
  TCVLMemoryStream source(kByteStream);
  source.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
  source.SetPosition(0);
  std::vector<int32_t> codes;
  Session.SetTracing(true);
  Session.SetOnTrace([&](TCVLCommsTrace& Trace) {
    if (Trace.FFunctionCode == kRequestWriteFile || Trace.FFunctionCode == kRequestReadFile)
      codes.push_back(Trace.FFunctionCode);
  });
  Session.SaveStreamToStoreFile(u"Backups", u"data.bin", source);
  EXPECT_EQ(ReadDisk(InStore("data.bin")), bytes);

  TCVLMemoryStream target(kByteStream);
  Session.SaveStoreFileToStream(u"Backups", u"data.bin", target);
  ASSERT_EQ(target.GetSize(), static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(target.GetMemory()), bytes.size()), bytes);
  // Three write requests and three read requests, each traced as sent and
  // as answered.
  EXPECT_EQ(std::count(codes.begin(), codes.end(), kRequestWriteFile), 6);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), kRequestReadFile), 6);
  // Every transfer closed the store it opened.
  int32_t handle = 0;
  TCVLStoreManager* open = nullptr;
  EXPECT_FALSE(Session.GetStoreManagers().NextObject(handle, open));
}

TEST_F(RemoteStoreTest, AReadAnswersWhatRemainsAndNothingAtTheEnd) {
  WriteDisk(InStore("ten.txt"), "0123456789");
  TCVLRemoteStoreManager& store = Open();
  EXPECT_EQ(store.BeginReadFile(u"ten.txt"), 10);
  TCVLMemoryStream dest(kByteStream);
  EXPECT_EQ(store.ReadFile(dest, 4), 4);
  // More than remains: exactly the rest, and the reply holds the count and
  // those bytes alone.
  Session.Execute(
      kRequestReadFile,
      [&](TCVLCommsMemoryStream& out) {
        out.WriteInteger(store.GetServerHandle());
        out.WriteInteger(100);
      },
      [&](TCVLCommsMemoryStream& in) {
        EXPECT_EQ(in.GetAvailable(), 4 + 6);
        EXPECT_EQ(ReadStoreFileChunkReply(in, 100, dest), 6);
      });
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(dest.GetMemory()), dest.GetSize()), "0123456789");
  Session.Execute(
      kRequestReadFile,
      [&](TCVLCommsMemoryStream& out) {
        out.WriteInteger(store.GetServerHandle());
        out.WriteInteger(100);
      },
      [&](TCVLCommsMemoryStream& in) { EXPECT_EQ(in.GetAvailable(), 4); });
  EXPECT_EQ(store.ReadFile(dest, 100), 0);
  EXPECT_EQ(dest.GetSize(), 10);
  store.EndReadFile();
  Session.CloseStore(Store);
  EXPECT_EQ(Store, nullptr);
}

TEST_F(RemoteStoreTest, ListingCopyRenameAndDeleteWorkInsideTheStore) {
  WriteDisk(InStore("a.bak"), "aaa");
  TCVLRemoteStoreManager& store = Open();
  // The server opened the store with the lock asked for and never local-only.
  Served(store.GetServerHandle(), [](test::TFolderStore& Served) {
    EXPECT_EQ(Served.OpenedWith, TCVLLockType::ltShared);
    EXPECT_FALSE(Served.OpenedLocalOnly);
  });

  store.CopyFile(u"a.bak", u"b.bak");
  store.RenameFile(u"b.bak", u"c.bak");
  store.RefreshFiles(u"*.bak");
  std::set<std::u16string> listed;
  for (int32_t i = 0; i < store.GetFilesList().GetNumStoreFiles(); ++i)
    listed.insert(store.GetFilesList().GetStoreFile(i).GetName());
  EXPECT_EQ(listed, (std::set<std::u16string>{u"a.bak", u"c.bak"}));
  EXPECT_EQ(ReadDisk(InStore("c.bak")), "aaa");

  // A pattern that matches nothing leaves the list empty.
  store.RefreshFiles(u"*.upd");
  EXPECT_EQ(store.GetFilesList().GetNumStoreFiles(), 0);

  store.DeleteFile(u"a.bak");
  EXPECT_EQ(Names(StoreFolder()), (std::set<std::string>{"c.bak"}));
  // A missing file is the store's error, raised on the client as it is.
  const ECVLException missing = CatchCVL([&] { store.BeginReadFile(u"none.bak"); });
  EXPECT_EQ(missing.GetErrorCode(), 401);
  EXPECT_EQ(missing.GetErrorMsg(), u"cannot open none.bak");
}

TEST_F(RemoteStoreTest, NamesThatLeaveTheStoreAreRefusedAndTouchNothing) {
  WriteDisk(InStore("in.txt"), "inside");
  TCVLRemoteStoreManager& store = Open();
  const std::u16string outsideAbsolute = UTF8ToUTF16(Scratch.Bytes("outside.txt"));
  const std::vector<std::u16string> names = {
      u"../outside.txt", outsideAbsolute, u"/etc/passwd", u"a/b", u"..", u""};
  const std::vector<std::pair<const char*, std::function<void(const std::u16string&)>>> operations = {
      {"list", [&](const std::u16string& Name) { store.RefreshFiles(Name); }},
      {"read", [&](const std::u16string& Name) { store.BeginReadFile(Name); }},
      {"write", [&](const std::u16string& Name) { store.BeginWriteFile(Name); }},
      {"copy from", [&](const std::u16string& Name) { store.CopyFile(Name, u"copy.txt"); }},
      {"copy to", [&](const std::u16string& Name) { store.CopyFile(u"in.txt", Name); }},
      {"rename from", [&](const std::u16string& Name) { store.RenameFile(Name, u"moved.txt"); }},
      {"rename to", [&](const std::u16string& Name) { store.RenameFile(u"in.txt", Name); }},
      {"delete", [&](const std::u16string& Name) { store.DeleteFile(Name); }},
  };
  for (const auto& [operation, run] : operations) {
    for (const std::u16string& name : names) {
      SCOPED_TRACE(std::string(operation) + " " + test::U8(name));
      const ECVLException error = CatchCVL([&] { run(name); });
      EXPECT_EQ(error.GetErrorCode(), 409) << test::U8(error.GetErrorMsg());
    }
  }
  Served(store.GetServerHandle(),
         [](test::TFolderStore& Served) { EXPECT_TRUE(Served.Escapes.empty()) << Served.Escapes.front(); });
  EXPECT_EQ(Names(Scratch.Path()), (std::set<std::string>{"outside.txt", "store"}));
  EXPECT_EQ(Names(StoreFolder()), (std::set<std::string>{"in.txt"}));
  EXPECT_EQ(ReadDisk(Scratch.Bytes("outside.txt")), "outside");
  EXPECT_EQ(ReadDisk(InStore("in.txt")), "inside");
}

TEST_F(RemoteStoreTest, UnknownHandlesAndCountsTheBodyCannotHoldAre1103) {
  TCVLRemoteStoreManager& store = Open();
  TCVLRemoteStoreManager unknown(&Session, store.GetServerHandle() + 100);
  const ECVLException error = CatchCVL([&] { unknown.RefreshFiles(u"*"); });
  EXPECT_EQ(error.GetErrorCode(), kErrorInvalidRequest);
  EXPECT_EQ(error.GetErrorMsg(), u"An invalid or unknown request was sent to the server");

  WriteDisk(InStore("in.txt"), "inside");
  store.BeginWriteFile(u"new.txt");
  const auto raw = [&](int32_t Code, int32_t Count, int32_t Bytes) {
    return CatchCVL([&] {
      Session.Execute(
          Code,
          [&](TCVLCommsMemoryStream& out) {
            out.WriteInteger(store.GetServerHandle());
            out.WriteInteger(Count);
            for (int32_t i = 0; i < Bytes; ++i) out.WriteByte('x');
          },
          nullptr);
    });
  };
  // A write announcing more bytes than follow, or a negative count.
  EXPECT_EQ(raw(kRequestWriteFile, 10, 3).GetErrorCode(), kErrorInvalidRequest);
  EXPECT_EQ(raw(kRequestWriteFile, -1, 0).GetErrorCode(), kErrorInvalidRequest);
  EXPECT_EQ(raw(kRequestWriteFile, 3, 3).GetErrorCode(), 0);
  store.EndWriteFile();
  EXPECT_EQ(ReadDisk(InStore("new.txt")), "xxx");
  // A read asking for more than a frame holds, or a negative count.
  store.BeginReadFile(u"in.txt");
  EXPECT_EQ(raw(kRequestReadFile, 0x7FFFFFFF, 0).GetErrorCode(), kErrorInvalidRequest);
  EXPECT_EQ(raw(kRequestReadFile, -5, 0).GetErrorCode(), kErrorInvalidRequest);
  store.EndReadFile();

  // Closing a store the server does not know raises nothing.
  TCVLStoreManager* stranger = new TCVLRemoteStoreManager(&Session, 999);
  Session.GetStoreManagers().AddObject(stranger, false);
  Session.CloseStore(stranger);
  EXPECT_EQ(stranger, nullptr);
}

TEST_F(RemoteStoreTest, TheServerTracesTheStoreNameThenItsHandle) {
  Server.Tracing = true;
  TCVLRemoteStoreManager& store = Open();
  const std::u16string handle = u"Handle: " + IntToString(store.GetServerHandle());
  store.RefreshFiles(u"*");
  Session.CloseStore(Store);
  // The server traces a reply after sending it.
  std::vector<std::pair<int32_t, std::u16string>> seen;
  EXPECT_TRUE(test::Eventually([&] {
    seen.clear();
    for (const auto& [code, info] : Server.Traces())
      if (code == kRequestOpenStore || code == kRequestListFiles || code == kRequestCloseStore)
        seen.emplace_back(code, info);
    return seen.size() >= 6;
  }));
  const std::vector<std::pair<int32_t, std::u16string>> expected = {
      {kRequestOpenStore, u"Name: Backups"}, {kRequestOpenStore, handle},
      {kRequestListFiles, handle},           {kRequestListFiles, u""},
      {kRequestCloseStore, handle},          {kRequestCloseStore, u""}};
  EXPECT_EQ(seen, expected);
}

// The readers of the replies, over replies a server could send.
TEST(RemoteStoreReplyTest, CountsAndSizesOutsideWhatWasAskedOrSentAreRefused) {
  const auto reply = [](const std::vector<int64_t>& Integers, int32_t Bytes, bool Large) {
    auto stream = std::make_unique<TCVLMemoryStream>(kByteStream);
    for (const int64_t value : Integers)
      Large ? stream->WriteLargeInt(value)
            : static_cast<void>(stream->WriteInteger(static_cast<int32_t>(value)));
    for (int32_t i = 0; i < Bytes; ++i) stream->WriteByte('b');
    stream->SetPosition(0);
    return stream;
  };
  struct TCase {
    const char* Name;
    std::vector<int64_t> Integers;
    int32_t Bytes;
    int32_t Wanted;
    int32_t Expected;  // -1: refused
  };
  const TCase chunks[] = {
      {"empty reply", {}, 0, 10, -1},
      {"negative count", {-1}, 0, 10, -1},
      {"more than asked", {11}, 11, 10, -1},
      {"more than held", {8}, 7, 10, -1},
      {"whole", {10}, 10, 10, 10},
      {"part", {3}, 3, 10, 3},
      {"none", {0}, 0, 10, 0},
  };
  for (const TCase& c : chunks) {
    SCOPED_TRACE(c.Name);
    auto in = reply(c.Integers, c.Bytes, false);
    TCVLMemoryStream dest(kByteStream);
    const ECVLException error =
        CatchCVL([&] { EXPECT_EQ(ReadStoreFileChunkReply(*in, c.Wanted, dest), c.Expected); });
    EXPECT_EQ(error.GetErrorCode(), c.Expected < 0 ? 1011 : 0);
    EXPECT_EQ(dest.GetSize(), std::max(c.Expected, 0));
  }
  EXPECT_EQ(CatchCVL([&] { ReadStoreFileSizeReply(*reply({-1}, 0, true)); }).GetErrorCode(), 1011);
  EXPECT_EQ(CatchCVL([&] { ReadStoreFileSizeReply(*reply({}, 4, false)); }).GetErrorCode(), 1011);
  EXPECT_EQ(ReadStoreFileSizeReply(*reply({1LL << 40}, 0, true)), 1LL << 40);
  EXPECT_EQ(CatchCVL([&] { ReadStoreWriteCountReply(*reply({6}, 0, false), 5); }).GetErrorCode(), 1011);
  EXPECT_EQ(CatchCVL([&] { ReadStoreWriteCountReply(*reply({-2}, 0, false), 5); }).GetErrorCode(), 1011);
  EXPECT_EQ(ReadStoreWriteCountReply(*reply({5}, 0, false), 5), 5);
}

}  // namespace
}  // namespace cvl
