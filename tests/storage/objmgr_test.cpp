// The configuration-file manager: the file made when missing, the header's
// bytes, the update counter and the backup copy, reloading in a second
// manager (in a read bracket or a refresh), the header checks, read-only
// roots, failed writes, damaged files (restored from a backup copy of the
// same version, refused otherwise), and a child process killed during
// rewrites.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <thread>

#include "foundation/cvlendian.h"
#include "lock_support.h"
#include "storage/cvlmemfilemgr.h"
#include "storage_support.h"
#include "support/cvltest.h"

namespace cvl {
namespace {

using test::ExpectEngineError;
using test::ReadDisk;
using test::TFakeRoot;
using test::TOpenCounter;
using test::TScratchFolder;
using test::TSharedFileManager;
using test::TTestConfigManager;
using test::TTestLockManager;

/// One session's view of a configuration file in a folder.
struct TConfigSession {
  TConfigSession(const TScratchFolder& folder, int32_t characterSet = 1, TCVLFileSystem* fileSystem = nullptr)
      : Root(characterSet),
        Files(fileSystem),
        Locks(&Root, &Files, folder.Name("CVLConfig.CVLLck")),
        Config(&Root, &Locks, &Files, folder.Name("CVLConfig.CVLCfg"), characterSet) {
    Config.SetOnWarning([this](const std::u16string& message) { Warnings.push_back(message); });
  }
  void Open() {
    Locks.Open();
    Config.Initialize();
    Config.Open();
  }
  /// A change in one update bracket.
  void Change(const std::u16string& item) {
    Config.BeginUpdate();
    Root.Change(item);
    Config.EndUpdate();
  }

  TFakeRoot Root;
  TSharedFileManager Files;
  TTestLockManager Locks;
  TTestConfigManager Config;
  std::vector<std::u16string> Warnings;
};

int32_t HeaderInt(const std::string& file, size_t offset) {
  return LoadLE<int32_t>(file.data() + offset);
}

TEST(ConfigFile, AMissingFileIsCreatedWithCounterOneAndTheHeaderBytes) {
  TScratchFolder folder;
  TConfigSession s(folder);
  s.Root.Items = {u"Administrator"};
  s.Open();
  const std::string file = ReadDisk(folder.Bytes("CVLConfig.CVLCfg"));
  ASSERT_GE(file.size(), 56u);
  // Body: generation, count, one string of 13 UTF-16 characters; padded to 8.
  const int32_t body = HeaderInt(file, 45);
  EXPECT_EQ(body, 40);  // 4 + 4 + 4 + 26 = 38, padded
  EXPECT_EQ(file.size(), 56u + 40u);
  // MD5 of the UTF-16LE signature, character set 1, not encrypted, MD5 of the
  // UTF-16LE password, counter 1, compression level 0, body size 40, zeros.
  const unsigned char header[56] = {0xC0, 0x76, 0x97, 0xDB, 0x70, 0xCD, 0x45, 0x0B, 0x53, 0xC1, 0xED, 0x2A,
                                    0x7E, 0xF5, 0xFE, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0xB3, 0xD7, 0xDC,
                                    0xEC, 0x8B, 0x29, 0x43, 0x56, 0x57, 0xD5, 0x03, 0x28, 0x19, 0x99, 0xA0,
                                    0xC9, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x28, 0x00, 0x00,
                                    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(file.substr(0, 56), std::string(reinterpret_cast<const char*>(header), 56));
  EXPECT_EQ(s.Config.GetUpdateCounter(), 1);
  EXPECT_EQ(HeaderInt(file, 56 + 4), 1);  // the item count in clear
  EXPECT_FALSE(std::filesystem::exists(folder.Bytes("CVLConfig.CVLCfg.Tmp")));
}

TEST(ConfigFile, AChangeBumpsTheCounterAndLeavesThePreviousBytesAsTheBackupCopy) {
  TScratchFolder folder;
  TConfigSession s(folder);
  s.Open();
  const std::string before = ReadDisk(folder.Bytes("CVLConfig.CVLCfg"));
  s.Change(u"CREATE USER Ann");
  const std::string after = ReadDisk(folder.Bytes("CVLConfig.CVLCfg"));
  EXPECT_EQ(HeaderInt(after, 37), 2);
  EXPECT_EQ(ReadDisk(folder.Bytes("CVLConfig.CVLCfg.Old")), before);
  EXPECT_EQ(s.Root.Resets, 1);
  // An update that changes nothing writes nothing.
  s.Config.BeginUpdate();
  s.Config.EndUpdate();
  EXPECT_EQ(ReadDisk(folder.Bytes("CVLConfig.CVLCfg")), after);
  EXPECT_EQ(s.Root.TransactionCount, 0);
  EXPECT_TRUE(s.Root.State.Empty());
}

TEST(ConfigFile, ASecondManagerReloadsOnlyAtItsNextOutermostRead) {
  TScratchFolder folder;
  TConfigSession a(folder), b(folder);
  a.Open();
  b.Open();
  const int32_t loads = b.Root.Loads;
  a.Change(u"CREATE USER Ann");
  EXPECT_EQ(b.Root.Loads, loads);  // nothing until b reads
  b.Config.BeginRead();
  EXPECT_EQ(b.Root.Loads, loads + 1);
  EXPECT_EQ(b.Root.Items, std::vector<std::u16string>{u"CREATE USER Ann"});
  b.Config.BeginRead();  // nested: no check
  b.Config.EndRead();
  b.Config.EndRead();
  b.Config.BeginRead();  // counter unchanged: no reload
  b.Config.EndRead();
  EXPECT_EQ(b.Root.Loads, loads + 1);
  EXPECT_EQ(b.Config.GetUpdateCounter(), 2);
  // An update in b starts from a's latest version.
  a.Change(u"CREATE USER Bob");
  b.Change(u"CREATE ROLE Clerks");
  EXPECT_EQ(b.Root.Items.size(), 3u);
  EXPECT_EQ(b.Config.GetUpdateCounter(), 4);
}

TEST(ConfigFile, AReadOfAnUnchangedFileOpensNothingYetFindsEveryRewriteAndTheEngineChecks) {
  TScratchFolder folder;
  TOpenCounter counter;
  TConfigSession a(folder, 1, &counter), b(folder);
  a.Open();
  b.Open();
  const int32_t loads = a.Root.Loads;
  a.Config.BeginRead();  // a made the file: its first read opens it
  a.Config.EndRead();
  const int32_t opens = counter.Opens;
  for (int i = 0; i < 3; ++i) {
    a.Config.BeginRead();
    a.Config.EndRead();
  }
  EXPECT_EQ(counter.Opens, opens);
  EXPECT_EQ(a.Root.Loads, loads);
  // Another session's rewrite puts a new file under the name.
  b.Change(u"CREATE USER Ann");
  a.Config.BeginRead();
  a.Config.EndRead();
  EXPECT_EQ(a.Root.Loads, loads + 1);
  EXPECT_EQ(a.Root.Items, std::vector<std::u16string>{u"CREATE USER Ann"});
  // So does a restore of the backup copy, an older version.
  b.Config.RestoreBackupCopy();
  a.Config.BeginRead();
  a.Config.EndRead();
  EXPECT_EQ(a.Root.Loads, loads + 2);
  EXPECT_TRUE(a.Root.Items.empty());
  // The unchanged file is checked against the engine's settings as they are.
  a.Config.SetEncryption(true);
  a.Config.Initialize();
  ExpectEngineError(
      [&] { a.Config.BeginRead(); }, 100,
      u"There is an error in the metadata for the configuration Test (The encryption status does not match "
      u"the encryption status in the configuration or catalog)");
  a.Config.SetEncryption(false);
  a.Config.Initialize();
  a.Config.BeginRead();
  a.Config.EndRead();
  EXPECT_EQ(a.Root.Loads, loads + 2);
  EXPECT_TRUE(a.Root.State.Empty());
}

TEST(ConfigFile, ARefreshWaitsForNoWriterWhileTheFileIsUnchangedYetFindsEveryRewriteAndTheEngineChecks) {
  TScratchFolder folder;
  TConfigSession a(folder), b(folder);
  a.Open();
  b.Open();
  const int32_t loads = b.Root.Loads;
  // a is in the middle of a change: it holds the write lock, its new file
  // not yet in place. A read bracket cannot start; a refresh finds the
  // version it has is the newest saved.
  a.Config.BeginUpdate();
  ASSERT_TRUE(a.Locks.LockObject(a.Root, TCVLObjectLockType::ltWrite));
  b.Root.Timeout = 0;
  ExpectEngineError([&] { b.Config.BeginRead(); }, 300,
                    u"Cannot lock the configuration Test for read access");
  b.Config.Refresh();
  EXPECT_EQ(b.Root.Loads, loads);
  EXPECT_TRUE(b.Root.State.Empty());
  a.Locks.UnlockObject(a.Root, TCVLObjectLockType::ltWrite);
  a.Root.Change(u"CREATE USER Ann");
  a.Config.EndUpdate();
  b.Config.Refresh();
  EXPECT_EQ(b.Root.Loads, loads + 1);
  EXPECT_EQ(b.Root.Items, std::vector<std::u16string>{u"CREATE USER Ann"});
  EXPECT_EQ(b.Config.GetUpdateCounter(), 2);
  EXPECT_TRUE(b.Root.State.Empty());
  a.Change(u"CREATE USER Bob");
  b.Config.Refresh();
  EXPECT_EQ(b.Root.Loads, loads + 2);
  // The unchanged file is checked against the engine's settings as they are.
  b.Config.SetEncryption(true);
  b.Config.Initialize();
  ExpectEngineError(
      [&] { b.Config.Refresh(); }, 100,
      u"There is an error in the metadata for the configuration Test (The encryption status does not match "
      u"the encryption status in the configuration or catalog)");
  EXPECT_EQ(b.Config.GetUpdateCounter(), 3);
  b.Config.SetEncryption(false);
  b.Config.Initialize();
  b.Config.Refresh();
  EXPECT_EQ(b.Root.Loads, loads + 2);
  EXPECT_TRUE(b.Root.State.Empty());
}

// Counts the look-ups of names (a refresh's look at the configuration
// file); Maps: whether it maps shared bytes.
class TNameLookCounter : public TCVLPosixFileSystem {
 public:
  explicit TNameLookCounter(bool Maps = true) : FMaps(Maps) {}
  int32_t Stat(const std::string& path, bool followLinks, TCVLFileStatus& status) override {
    ++Looks;
    return TCVLPosixFileSystem::Stat(path, followLinks, status);
  }
  using TCVLPosixFileSystem::Stat;
  void* MapShared(int32_t handle, int64_t length) override {
    return FMaps ? TCVLPosixFileSystem::MapShared(handle, length) : nullptr;
  }
  int32_t Looks = 0;

 private:
  bool FMaps;
};

// The change signal: the first 8 bytes of the lock file (its name on disk
// is hidden).
void SetSignal(const TScratchFolder& folder, uint64_t value) {
  const int handle = ::open(folder.Bytes(".CVLConfig.CVLLck").c_str(), O_RDWR);
  ASSERT_GE(handle, 0);
  char bytes[8];
  StoreLE<uint64_t>(bytes, value);
  EXPECT_EQ(::pwrite(handle, bytes, 8, 0), 8);
  ::close(handle);
}

uint64_t Signal(const TScratchFolder& folder) {
  const std::string bytes = ReadDisk(folder.Bytes(".CVLConfig.CVLLck"));
  return bytes.size() >= 8 ? LoadLE<uint64_t>(bytes.data()) : 0;
}

// A refresh looks at the file's name only when the change signal in the
// lock file asks it: after a rewrite (every rewrite makes it odd, then
// even), while it is odd (a rewrite under way or one that died midway),
// where it cannot be mapped, and a second after the last look (a file put
// in place by hand, without the signal, is found then).
TEST(ConfigFile, ARefreshLooksAtTheNameOnlyWhenTheChangeSignalAsksIt) {
  TScratchFolder folder;
  TNameLookCounter looks;
  TConfigSession a(folder, 1, &looks), b(folder);
  a.Open();
  b.Open();
  a.Config.Refresh();
  const int32_t loads = a.Root.Loads;
  int32_t seen = looks.Looks;
  for (int i = 0; i < 5; ++i) a.Config.Refresh();
  EXPECT_EQ(looks.Looks, seen);
  EXPECT_EQ(Signal(folder) % 2, 0U);
  // Another session's rewrite and its restore of the backup copy.
  const uint64_t before = Signal(folder);
  b.Change(u"CREATE USER Ann");
  EXPECT_EQ(Signal(folder), before + 2);
  a.Config.Refresh();
  EXPECT_EQ(a.Root.Loads, loads + 1);
  EXPECT_EQ(a.Root.Items, std::vector<std::u16string>{u"CREATE USER Ann"});
  b.Config.RestoreBackupCopy();
  a.Config.Refresh();
  EXPECT_EQ(a.Root.Loads, loads + 2);
  EXPECT_TRUE(a.Root.Items.empty());
  seen = looks.Looks;
  a.Config.Refresh();
  EXPECT_EQ(looks.Looks, seen);
  // Odd: every refresh looks; even again (a value not seen), one look.
  const uint64_t now = Signal(folder);
  SetSignal(folder, now + 1);
  a.Config.Refresh();
  a.Config.Refresh();
  EXPECT_EQ(looks.Looks, seen + 2);
  // The next rewrite leaves it even whatever it found; once the new file
  // is read, no look.
  b.Change(u"CREATE USER Bob");
  EXPECT_EQ(Signal(folder), now + 4);
  a.Config.Refresh();
  EXPECT_EQ(a.Root.Items, std::vector<std::u16string>{u"CREATE USER Bob"});
  seen = looks.Looks;
  a.Config.Refresh();
  EXPECT_EQ(looks.Looks, seen);
  // A file put in place by hand gives no signal: found a second later.
  const std::string file = folder.Bytes("CVLConfig.CVLCfg");
  std::filesystem::copy_file(folder.Bytes("CVLConfig.CVLCfg.Old"), file + ".Hand");
  std::filesystem::rename(file + ".Hand", file);
  a.Config.Refresh();
  EXPECT_EQ(a.Root.Items, std::vector<std::u16string>{u"CREATE USER Bob"});
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  a.Config.Refresh();
  EXPECT_TRUE(a.Root.Items.empty());
  // Without a mapping every refresh looks, and finds every rewrite.
  TNameLookCounter unmapped(false);
  TConfigSession c(folder, 1, &unmapped);
  c.Open();
  c.Config.Refresh();
  seen = unmapped.Looks;
  c.Config.Refresh();
  c.Config.Refresh();
  EXPECT_EQ(unmapped.Looks, seen + 2);
  b.Change(u"CREATE USER Cy");
  c.Config.Refresh();
  ASSERT_FALSE(c.Root.Items.empty());
  EXPECT_EQ(c.Root.Items.back(), u"CREATE USER Cy");
}

// A refresh of an encrypted file that has not changed decrypts its header
// once; it is still checked with the engine's password as it is at each
// refresh.
TEST(ConfigFile, ARefreshOfAnUnchangedEncryptedFileChecksItWithTheEnginesPasswordOfThatMoment) {
  TScratchFolder folder;
  TConfigSession a(folder), b(folder);
  a.Config.SetEncryption(true);
  b.Config.SetEncryption(true);
  a.Open();
  b.Open();
  a.Change(u"CREATE USER Ann");
  b.Config.Refresh();
  const int32_t loads = b.Root.Loads;
  b.Config.Refresh();
  b.Config.Refresh();
  EXPECT_EQ(b.Root.Loads, loads);
  EXPECT_EQ(b.Root.Items, std::vector<std::u16string>{u"CREATE USER Ann"});
  b.Config.SetEncryption(true, u"another password");
  ExpectEngineError(
      [&] { b.Config.Refresh(); }, 100,
      u"There is an error in the metadata for the configuration Test (The encryption password does "
      u"not match the default or current engine encryption password, which may be caused by the "
      u"character set not matching the character set in use by the engine)");
  EXPECT_EQ(b.Config.GetUpdateCounter(), 2);
  b.Config.SetEncryption(true);
  b.Config.Refresh();
  b.Config.Refresh();
  EXPECT_EQ(b.Root.Loads, loads);
  EXPECT_EQ(b.Config.GetUpdateCounter(), 2);
  EXPECT_TRUE(b.Root.State.Empty());
}

TEST(ConfigFile, TheHeaderIsCheckedAgainstTheEngine) {
  struct TCase {
    const char* Name;
    bool WriteEncrypted;
    const char16_t* WritePassword;
    int32_t WriteCharacterSet;
    const char16_t* WriteSignature;
    bool ReadEncrypted;
    const char16_t* ReadPassword;
    const char16_t* ReadSignature;
    const char16_t* Text;  ///< null: accepted
  };
  const TCase cases[] = {
      {"plain file, encrypted engine", false, u"quorbinalex", 1, u"CVL.Engine.Signature", true,
       u"quorbinalex", u"CVL.Engine.Signature",
       u"The encryption status does not match the encryption status in the configuration or catalog"},
      {"other password", true, u"secret", 1, u"CVL.Engine.Signature", true, u"quorbinalex",
       u"CVL.Engine.Signature",
       u"The encryption password does not match the default or current engine encryption password, which may "
       u"be "
       u"caused by the character set not matching the character set in use by the engine"},
      {"encrypted file, plain engine", true, u"quorbinalex", 1, u"CVL.Engine.Signature", false,
       u"quorbinalex", u"CVL.Engine.Signature",
       u"The encryption status does not match the encryption status in the configuration or catalog"},
      {"other character set", false, u"quorbinalex", 0, u"CVL.Engine.Signature", false, u"quorbinalex",
       u"CVL.Engine.Signature", u"The character set does not match the character set in use by the engine"},
      {"other signature", false, u"quorbinalex", 1, u"Other", false, u"quorbinalex", u"Mine",
       u"The signature does not match the default or current engine signature"},
      {"default signature accepted", false, u"quorbinalex", 1, u"CVL.Engine.Signature", false, u"quorbinalex",
       u"Mine", nullptr},
      {"same password", true, u"secret", 1, u"CVL.Engine.Signature", true, u"secret", u"CVL.Engine.Signature",
       nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TScratchFolder folder;
    {
      TConfigSession writer(folder, c.WriteCharacterSet);
      writer.Config.SetEncryption(c.WriteEncrypted, c.WritePassword);
      writer.Config.SetSignature(c.WriteSignature, c.WriteCharacterSet);
      writer.Root.Items = {u"x"};
      writer.Open();
    }
    TConfigSession reader(folder);
    reader.Config.SetEncryption(c.ReadEncrypted, c.ReadPassword);
    reader.Config.SetSignature(c.ReadSignature);
    reader.Locks.Open();
    reader.Config.Initialize();
    if (c.Text == nullptr) {
      reader.Config.Open();
      EXPECT_EQ(reader.Root.Items, std::vector<std::u16string>{u"x"});
      continue;
    }
    ExpectEngineError(
        [&] { reader.Config.Open(); }, 100,
        std::u16string(u"There is an error in the metadata for the configuration Test (") + c.Text + u")");
    EXPECT_EQ(reader.Config.GetUpdateCounter(), 0);
    EXPECT_TRUE(reader.Root.State.Empty());  // every lock given back
    EXPECT_TRUE(reader.Warnings.empty());    // not a damaged file
  }
}

TEST(ConfigFile, AnEncryptedFileHidesHeaderAndBody) {
  TScratchFolder folder;
  TConfigSession s(folder);
  s.Config.SetEncryption(true, u"secret");
  s.Root.Items = {u"PlainTextMarker"};
  s.Open();
  const std::string file = ReadDisk(folder.Bytes("CVLConfig.CVLCfg"));
  EXPECT_EQ(file.size() % 8, 0u);
  const std::u16string marker = u"PlainTextMarker";
  EXPECT_EQ(file.find(std::string(reinterpret_cast<const char*>(marker.data()), marker.size() * 2)),
            std::string::npos);
  s.Change(u"second");
  TConfigSession again(folder);
  again.Config.SetEncryption(true, u"secret");
  again.Open();
  EXPECT_EQ(again.Root.Items, (std::vector<std::u16string>{u"PlainTextMarker", u"second"}));
}

TEST(ConfigFile, AnUpdateOfAReadOnlyRootRaises101) {
  TScratchFolder folder;
  TConfigSession s(folder);
  s.Open();
  s.Root.ReadOnly = true;
  ExpectEngineError([&] { s.Config.BeginUpdate(); }, 101,
                    u"There was an error updating the configuration Test (The file is read-only)");
}

TEST(ConfigFile, AWriteThatFailsLeavesTheFileAsItWasAndCancelReloads) {
  TScratchFolder folder;
  test::TFaultFileSystem fileSystem;
  TConfigSession s(folder, 1, &fileSystem);
  s.Open();
  s.Change(u"one");
  const std::string before = ReadDisk(folder.Bytes("CVLConfig.CVLCfg"));
  for (int32_t write = 1; write <= 3; ++write) {
    SCOPED_TRACE(write);
    s.Config.BeginUpdate();
    s.Root.Change(u"two");
    // The writes: the backup copy, then the new body and header.
    fileSystem.FailWrite(write, test::TFaultFileSystem::TFault::fError);
    EXPECT_THROW(s.Config.EndUpdate(), Exception);
    EXPECT_EQ(ReadDisk(folder.Bytes("CVLConfig.CVLCfg")), before);
    EXPECT_EQ(s.Config.GetUpdateCounter(), 2);
    EXPECT_TRUE(s.Config.GetUpdating());
    s.Config.CancelUpdate();
    EXPECT_FALSE(s.Config.GetUpdating());
    EXPECT_EQ(s.Root.Items, std::vector<std::u16string>{u"one"});
    EXPECT_TRUE(s.Root.State.Empty());
  }
  EXPECT_FALSE(std::filesystem::exists(folder.Bytes("CVLConfig.CVLCfg.Tmp")));
  s.Change(u"three");
  EXPECT_EQ(s.Config.GetUpdateCounter(), 3);
}

// The ways a file is found damaged at open.
// Versioned: the header still tells the file's version.
struct TDamage {
  const char* Name;
  bool Versioned;
  std::function<void(std::string&)> Damage;
};
const TDamage kDamages[] = {
    {"cut short", true, [](std::string& f) { f.resize(f.size() - 3); }},
    {"body cut to half", true, [](std::string& f) { f.resize(56 + (f.size() - 56) / 2); }},
    {"longer than the header says", true, [](std::string& f) { f += "xyz"; }},
    {"body does not load", true, [](std::string& f) { StoreLE<int32_t>(f.data() + 56 + 4, 0x7FFFFFFF); }},
    {"negative body size", true, [](std::string& f) { StoreLE<int32_t>(f.data() + 45, -8); }},
    {"shorter than a header", false, [](std::string& f) { f.resize(20); }},
    {"header zero-filled", false, [](std::string& f) { std::fill(f.begin(), f.begin() + 56, '\0'); }},
};

// The backup copy holds the version before the last rewrite: restoring it
// would take back the last change. The open is refused, naming the file,
// which stays as it is; the refusal is also a warning.
TEST(ConfigFile, ADamagedFileWhoseBackupCopyIsOlderIsLeftAsItIsAndRefused) {
  for (const TDamage& c : kDamages) {
    SCOPED_TRACE(c.Name);
    TScratchFolder folder;
    {
      TConfigSession writer(folder);
      writer.Open();
      writer.Change(u"one");
      writer.Change(u"two");
    }
    std::string file = ReadDisk(folder.Bytes("CVLConfig.CVLCfg"));
    c.Damage(file);
    test::WriteDisk(folder.Bytes("CVLConfig.CVLCfg"), file);
    const std::string backup = ReadDisk(folder.Bytes("CVLConfig.CVLCfg.Old"));
    TConfigSession s(folder);
    const ECVLException error = test::CatchCVL([&] { s.Open(); });
    EXPECT_EQ(error.GetErrorCode(), 100);
    EXPECT_NE(error.GetMessage().find(u"The file " + folder.Name("CVLConfig.CVLCfg") + u" is damaged"),
              std::u16string::npos)
        << test::U8(error.GetMessage());
    EXPECT_EQ(ReadDisk(folder.Bytes("CVLConfig.CVLCfg")), file) << "the damaged file is left as it is";
    EXPECT_EQ(ReadDisk(folder.Bytes("CVLConfig.CVLCfg.Old")), backup);
    EXPECT_TRUE(s.Root.Items.empty()) << "nothing loaded";
    EXPECT_EQ(s.Config.GetUpdateCounter(), 0);
    ASSERT_EQ(s.Warnings.size(), 1u);
    EXPECT_NE(s.Warnings[0].find(u"is left as it is"), std::u16string::npos);
    EXPECT_TRUE(s.Root.State.Empty());
  }
}

// A rewrite that failed leaves the backup copy equal to the file: damaged
// later, the file is restored from it, nothing lost, with a warning. A file
// whose header no longer tells its version is not restored.
TEST(ConfigFile, ADamagedFileIsRestoredFromABackupCopyOfTheSameVersionWithAWarning) {
  for (const TDamage& c : kDamages) {
    SCOPED_TRACE(c.Name);
    TScratchFolder folder;
    test::TFaultFileSystem fileSystem;
    {
      TConfigSession writer(folder, 1, &fileSystem);
      writer.Open();
      writer.Change(u"one");
      writer.Change(u"two");
      writer.Config.BeginUpdate();
      writer.Root.Change(u"three");
      fileSystem.FailWrite(2, test::TFaultFileSystem::TFault::fError);  // after the backup copy's
      EXPECT_THROW(writer.Config.EndUpdate(), Exception);
      writer.Config.CancelUpdate();
    }
    const std::string whole = ReadDisk(folder.Bytes("CVLConfig.CVLCfg"));
    ASSERT_EQ(ReadDisk(folder.Bytes("CVLConfig.CVLCfg.Old")), whole);
    std::string file = whole;
    c.Damage(file);
    test::WriteDisk(folder.Bytes("CVLConfig.CVLCfg"), file);
    TConfigSession s(folder);
    if (!c.Versioned) {
      EXPECT_EQ(test::CatchCVL([&] { s.Open(); }).GetErrorCode(), 100);
      EXPECT_EQ(ReadDisk(folder.Bytes("CVLConfig.CVLCfg")), file);
      continue;
    }
    s.Open();
    EXPECT_EQ(s.Root.Items, (std::vector<std::u16string>{u"one", u"two"}));
    ASSERT_EQ(s.Warnings.size(), 1u);
    EXPECT_NE(s.Warnings[0].find(u"has been restored from its backup copy"), std::u16string::npos);
    EXPECT_EQ(ReadDisk(folder.Bytes("CVLConfig.CVLCfg")), whole);
    EXPECT_TRUE(s.Root.State.Empty());
  }
}

TEST(ConfigFile, ADamagedFileWithoutBackupCopyRaises100NamingTheFile) {
  TScratchFolder folder;
  {
    TConfigSession writer(folder);
    writer.Open();
  }
  std::string file = ReadDisk(folder.Bytes("CVLConfig.CVLCfg"));
  StoreLE<int32_t>(file.data() + 45, 0x7FFFFFF8);  // a body of 2 GB that is not there
  test::WriteDisk(folder.Bytes("CVLConfig.CVLCfg"), file);
  TConfigSession s(folder);
  ExpectEngineError(
      [&] { s.Open(); }, 100,
      u"There is an error in the metadata for the configuration Test (The file " +
          folder.Name("CVLConfig.CVLCfg") +
          u" is damaged (The length of the file does not match the body size in its header) and "
          u"has no backup copy; it is left as it is)");
  EXPECT_EQ(s.Config.GetUpdateCounter(), 0);
}

TEST(ConfigFile, MemoryFilesKeepNoBackupCopy) {
  TCVLMemoryFileManager files;
  files.Initialize();
  TFakeRoot root;
  TTestLockManager locks(&root, &files, u"CVLConfig.CVLLck");
  TTestConfigManager config(&root, &locks, &files, u"CVLConfig.CVLCfg");
  locks.Open();
  config.Initialize();
  config.Open();
  config.BeginUpdate();
  root.Change(u"one");
  config.EndUpdate();
  EXPECT_EQ(config.GetUpdateCounter(), 2);
  EXPECT_FALSE(files.FileExists(u"CVLConfig.CVLCfg.Old", TCVLFileOptions()));
  TFakeRoot other;
  TTestLockManager otherLocks(&other, &files, u"CVLConfig.CVLLck");
  TTestConfigManager otherConfig(&other, &otherLocks, &files, u"CVLConfig.CVLCfg");
  otherLocks.Open();
  otherConfig.Initialize();
  otherConfig.Open();
  EXPECT_EQ(other.Items, std::vector<std::u16string>{u"one"});
}

TEST(ConfigFile, AManagerThatKeepsItsFilesOpenReplacesThemToo) {
  // An exclusive-access manager keeps a lockable file's descriptor after the
  // last close; the rewrite must still take the new file's place.
  TScratchFolder folder;
  TCVLOSFileManager files;
  files.Initialize();
  TFakeRoot root;
  TTestLockManager locks(&root, &files, folder.Name("CVLConfig.CVLLck"));
  TTestConfigManager config(&root, &locks, &files, folder.Name("CVLConfig.CVLCfg"));
  locks.Open();
  config.Initialize();
  config.Open();
  for (const char16_t* item : {u"one", u"two"}) {
    config.BeginUpdate();
    root.Change(item);
    config.EndUpdate();
  }
  EXPECT_EQ(HeaderInt(ReadDisk(folder.Bytes("CVLConfig.CVLCfg")), 37), 3);
  EXPECT_EQ(HeaderInt(ReadDisk(folder.Bytes("CVLConfig.CVLCfg.Old")), 37), 2);
}

// ---- A child killed while it rewrites ----------------------------------------------------------

TEST(ConfigFileCrash, EveryReopenAfterAKillLoadsTheOldOrTheNewConfiguration) {
  TScratchFolder folder;
  {
    TConfigSession s(folder);
    s.Open();
  }
  // The child reports each finished rewrite. It is killed only after its
  // first one, at a random moment within the next two rewrites' time as the
  // first one took: the kills land inside and between rewrites at any speed
  // of the machine, and every round rewrites at least once.
  std::mt19937 random(20261212);  // a fixed seed: the kill points vary only with timing
  std::uniform_real_distribution<double> share(0.0, 2.0);
  int32_t known = 0;  // the generation the file holds
  int32_t killedInWrite = 0;
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(report[0]);
      try {
        TConfigSession s(folder);
        s.Open();
        const int32_t ready = -1;
        if (::write(report[1], &ready, sizeof ready) != sizeof ready) ::_exit(4);
        for (;;) {
          s.Change(u"item");
          const int32_t generation = s.Root.Generation;
          if (::write(report[1], &generation, sizeof generation) != sizeof generation) ::_exit(4);
        }
      } catch (...) {
        ::_exit(3);
      }
    }
    ::close(report[1]);
    int32_t generation = 0;
    ASSERT_EQ(::read(report[0], &generation, sizeof generation), static_cast<ssize_t>(sizeof generation));
    ASSERT_EQ(generation, -1);
    const auto opened = std::chrono::steady_clock::now();
    ASSERT_EQ(::read(report[0], &generation, sizeof generation), static_cast<ssize_t>(sizeof generation));
    ASSERT_EQ(generation, known + 1);
    const auto rewrite = std::chrono::steady_clock::now() - opened;
    std::this_thread::sleep_for(
        std::chrono::duration_cast<std::chrono::nanoseconds>(rewrite * share(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << status;
    int32_t last = generation;
    while (::read(report[0], &generation, sizeof generation) == sizeof generation) last = generation;
    ::close(report[0]);

    TConfigSession reopened(folder);
    reopened.Open();
    const int32_t loaded = reopened.Root.Generation;
    EXPECT_TRUE(loaded == last || loaded == last + 1) << "loaded " << loaded << " after " << last;
    EXPECT_TRUE(reopened.Warnings.empty());
    if (loaded == last + 1) ++killedInWrite;
    known = loaded;
  }
  RecordProperty("generations", known);
  RecordProperty("kills_after_the_rename", killedInWrite);
}

}  // namespace
}  // namespace cvl
