// The engine manager: versions, open and close of its file managers, the
// file manager chosen for configurations, databases and stores, the engine
// file managers' answers, the time stamp, the session registry with its
// locks and walks, and the file system and environment it hands down.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "config/cvldatabases.h"
#include "config/cvlstores.h"
#include "foundation/cvlclock.h"
#include "foundation/cvldatetime.h"
#include "foundation/cvlenv.h"
#include "foundation/cvlerror.h"
#include "session_support.h"
#include "storage/cvlmemfilemgr.h"
#include "storage_support.h"

namespace cvl {
namespace {

using test::ExpectEngineError;
using test::TTestSession;

constexpr int64_t kLargest = std::numeric_limits<int64_t>::max();

// ---- Open and close ----------------------------------------------------------------------

struct TCounts {
  int32_t Initializes = 0;
  int32_t Resets = 0;
  bool FailInitialize = false;
  bool FailReset = false;
};

// Wraps a real file manager so that a test can count its Initialize and Reset calls and make
// either one throw. The counters live outside the manager and are held by reference, so they can
// be read without reaching into the engine.
template <typename TBase>
class TCountingManager : public TBase {
 public:
  TCountingManager(TCVLEngineManager* engine, TCounts& counts) : TBase(engine, nullptr), FCounts(counts) {}
  void Initialize() override {
    // Counted before the throw, so a failed attempt still shows in Initializes.
    ++FCounts.Initializes;
    if (FCounts.FailInitialize) throw ECVLException(600, u"cannot initialise");
    TBase::Initialize();
  }
  void Reset() override {
    ++FCounts.Resets;
    // The real reset runs before the throw, so the wrapped manager has done its work even when the
    // failure is reported.
    TBase::Reset();
    if (FCounts.FailReset) throw ECVLException(600, u"cannot reset");
  }

 private:
  TCounts& FCounts;
};

// Replaces the engine's two disk file managers with counting ones through the virtual factory
// methods, handing each its own counter set. The rest of the engine behaves as usual.
class TCountingEngine : public TCVLEngineManager {
 public:
  TCounts OS;
  TCounts Buffered;

  // Close has to run here, while OS and Buffered still exist. By the time the base destructor runs
  // these members are gone, and a Reset started there would count through dangling references.
  ~TCountingEngine() override { Close(); }
  std::unique_ptr<TCVLOSFileManager> CreateOSFileManager() override {
    return std::make_unique<TCountingManager<TCVLEngineOSFileManager>>(this, OS);
  }
  std::unique_ptr<TCVLBufferedOSFileManager> CreateBufferedOSFileManager() override {
    return std::make_unique<TCountingManager<TCVLEngineBufferedOSFileManager>>(this, Buffered);
  }
};

TEST(EngineManager, NewEngineIsClosedWithItsVersions) {
  TCVLEngineManager engine;
  EXPECT_FALSE(engine.GetOpened());
  EXPECT_EQ(engine.GetVersion().Raw(), 23100);
  EXPECT_EQ(engine.GetBuildNumber(), 11);
  EXPECT_EQ(engine.GetCatalogVersion().Raw(), 20500);
  EXPECT_EQ(engine.GetLoggedStatements()->GetMaxCount(), 128);
  EXPECT_EQ(engine.GetSettings().GetOwner(), &engine);
}

TEST(EngineManager, OpenAndCloseRunOnceEach) {
  TCountingEngine engine;
  // Closing an engine that was not opened leaves its managers alone, so Resets stays at 0.
  engine.Close();
  EXPECT_EQ(engine.OS.Resets, 0);
  engine.Open();
  engine.Open();
  EXPECT_TRUE(engine.GetOpened());
  EXPECT_EQ(engine.OS.Initializes, 1);
  EXPECT_EQ(engine.Buffered.Initializes, 0);  // BufferedFileIO is off
  // Guarded settings refuse changes while the engine is open.
  EXPECT_THROW(engine.GetSettings().SetBufferedFileIO(true), ECVLException);
  engine.Close();
  engine.Close();
  EXPECT_FALSE(engine.GetOpened());
  EXPECT_EQ(engine.OS.Resets, 1);
  EXPECT_EQ(engine.Buffered.Resets, 0);

  // The setting that was refused above is accepted now that the engine is closed.
  engine.GetSettings().SetBufferedFileIO(true);
  engine.Open();
  // The counters add up over both openings: the plain manager reaches 2 because it is initialised
  // with buffering on as well, while the buffered one takes part for the first time and reaches 1.
  EXPECT_EQ(engine.OS.Initializes, 2);
  EXPECT_EQ(engine.Buffered.Initializes, 1);
  engine.Close();
  EXPECT_EQ(engine.Buffered.Resets, 1);
}

// Open cleans up after itself when a manager fails: it resets the managers, passes the original
// error on and leaves the engine closed, so a later Open can succeed.
TEST(EngineManager, AFailedOpenClosesAgain) {
  TCountingEngine engine;
  engine.OS.FailInitialize = true;
  ExpectEngineError([&] { engine.Open(); }, 600, u"cannot initialise");
  EXPECT_FALSE(engine.GetOpened());
  // The manager whose Initialize threw is reset too, so Reset has to cope with a manager that did
  // not finish initialising.
  EXPECT_EQ(engine.OS.Resets, 1);
  engine.OS.FailInitialize = false;
  engine.Open();
  EXPECT_TRUE(engine.GetOpened());
}

TEST(EngineManager, CloseResetsEveryFileManagerWhenOneFails) {
  TCountingEngine engine;
  engine.GetSettings().SetBufferedFileIO(true);
  engine.Open();
  engine.Buffered.FailReset = true;
  ExpectEngineError([&] { engine.Close(); }, 600, u"cannot reset");
  // The engine has to count as closed although Close raised. The destructor calls Close again with
  // FailReset still set, and a second exception leaving a destructor would end the program.
  EXPECT_FALSE(engine.GetOpened());
  EXPECT_EQ(engine.OS.Resets, 1);
}

// ---- File managers ------------------------------------------------------------------------

TEST(EngineManager, ChoosesTheFileManagerByKind) {
  struct TCase {
    const char16_t* Name;
    bool InMemory;
    bool Buffered;
    const char* Expected;  // "memdb", "mem", "os", "buffered"
  };
  // The in-memory flag outranks the name: "Configuration" with the flag gets "memdb", while
  // "configuration" without it gets "mem". The name in turn outranks buffering: "__CURSOR__cache"
  // gets "mem" although buffering is on. An ordinary name such as "Sales" follows the buffering
  // setting.
  const std::vector<TCase> cases = {
      {u"Sales", false, false, "os"},           {u"Sales", false, true, "buffered"},
      {u"configuration", false, false, "mem"},  {u"__CURSOR__cache", false, true, "mem"},
      {u"Configuration", true, false, "memdb"}, {u"Sales", true, true, "memdb"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(UTF16ToUTF8(c.Name) + (c.InMemory ? " in memory" : "") + (c.Buffered ? " buffered" : ""));
    TCVLEngineManager engine;
    engine.GetSettings().SetBufferedFileIO(c.Buffered);
    // The addresses come from the same engine that answers below, so the comparisons check for the
    // very same object and not just for its type.
    const std::map<std::string, TCVLFileManager*> managers = {
        {"memdb", &engine.GetMemoryDatabaseFileManager()},
        {"mem", &engine.GetMemoryFileManager()},
        {"os", &engine.GetOSFileManager()},
        {"buffered", &engine.GetBufferedOSFileManager()}};
    TCVLDatabaseContainer database(nullptr);
    database.SetName(c.Name);
    database.SetInMemory(c.InMemory);
    EXPECT_EQ(&engine.GetFileManagerForDatabase(database), managers.at(c.Expected));
    // With true the configuration goes to the memory manager whatever the buffering setting; with
    // false it follows that setting.
    EXPECT_EQ(&engine.GetConfigFileManager(true), managers.at("mem"));
    EXPECT_EQ(&engine.GetConfigFileManager(false), managers.at(c.Buffered ? "buffered" : "os"));
    // A store with default settings gets the plain manager, even in the rows that switch buffering
    // on.
    TCVLStore store(nullptr);
    EXPECT_EQ(&engine.GetFileManagerForStore(store), managers.at("os"));
  }
}

TEST(EngineManager, EngineFileManagersAnswerForTheEngine) {
  TCVLEngineManager engine;
  TCVLEngineManagerSettings& settings = engine.GetSettings();
  settings.SetBufferedFileIOFlushInterval(5);
  // The numbers are in larger units than the answers below: 8 becomes a block size of 8 * 1024 =
  // 8192 bytes and 3 a buffer limit of 3 * 1048576 bytes. The 30 and the flag come back unchanged
  // as flush age and disk flush.
  settings.GetBufferedFileIOSettings().Add(u"*.CVLTbl", 8, 3, 30, true);

  TCVLFileManager& os = engine.GetOSFileManager();
  EXPECT_FALSE(os.GetExclusiveFileAccess());
  EXPECT_EQ(os.GetMaximumLockedFileSize(), 128000000000);
  EXPECT_EQ(os.GetMaximumFileSize(), kLargest);
  // The name matches the rule above, yet the answer is 4096 and not 8192: the rules do not reach
  // the unbuffered manager.
  EXPECT_EQ(os.GetFileBufferBlockSize(u"/d/T.CVLTbl"), 4096);

  auto& buffered = engine.GetBufferedOSFileManager();
  EXPECT_TRUE(buffered.GetExclusiveFileAccess());
  EXPECT_EQ(buffered.GetMaximumLockedFileSize(), kLargest);
  EXPECT_EQ(buffered.GetMaximumFileSize(), kLargest);
  EXPECT_EQ(buffered.GetFileBufferFlushInterval(), 5);
  EXPECT_EQ(buffered.GetFileBufferBlockSize(u"/d/T.CVLTbl"), 8192);
  EXPECT_EQ(buffered.GetMaximumFileBufferSize(u"/d/T.CVLTbl"), 3 * 1048576);
  EXPECT_EQ(buffered.GetFileBufferFlushAge(u"/d/T.CVLTbl"), 30);
  EXPECT_TRUE(buffered.GetFileBufferFlushDisk(u"/d/T.CVLTbl"));
  // Without a matching rule: the buffered manager's own answers.
  EXPECT_EQ(buffered.GetFileBufferBlockSize(u"/d/T.CVLIdx"), 4096);
  EXPECT_EQ(buffered.GetMaximumFileBufferSize(u"/d/T.CVLIdx"), 8388608);
  EXPECT_EQ(buffered.GetFileBufferFlushAge(u"/d/T.CVLIdx"), 120);
  EXPECT_FALSE(buffered.GetFileBufferFlushDisk(u"/d/T.CVLIdx"));
}

TEST(EngineManager, FilesGoThroughTheEnginesFileSystem) {
  test::TScratchFolder folder;
  auto faults = std::make_unique<test::TFaultFileSystem>();
  // Taken before the move below, which hands ownership to the engine. The pointer is good for as
  // long as the engine keeps the file system.
  test::TFaultFileSystem* fileSystem = faults.get();
  TCVLEngineManager engine(nullptr, std::move(faults));
  EXPECT_EQ(&engine.GetFileSystem(), fileSystem);
  for (const bool buffered : {false, true}) {
    SCOPED_TRACE(buffered ? "buffered" : "unbuffered");
    // Allowed in the second round because the first one ended with Close; an open engine would
    // refuse the change.
    engine.GetSettings().SetBufferedFileIO(buffered);
    engine.Open();
    {
      // A lockable file takes its owner byte.
      auto stream = engine.GetConfigFileManager(false).CreateFile(
          folder.Name(buffered ? "b.dat" : "o.dat"), TCVLFileOptions{TCVLFileOption::foLockable});
      // Sampled after the file is created, so the write of the owner byte cannot be mistaken for
      // the data write.
      const int32_t writes = fileSystem->GetWrites();
      EXPECT_EQ(stream->Write("12345678", 8), 8);
      // The buffered manager may hold the bytes in its cache at this point, so a physical write is
      // expected of the unbuffered one alone.
      if (!buffered) {
        EXPECT_GT(fileSystem->GetWrites(), writes);
      }
    }
    engine.Close();
    // Read after the stream and the engine are closed, when buffered bytes must have reached the
    // disk as well.
    EXPECT_EQ(test::ReadDisk(folder.Bytes(buffered ? "b.dat" : "o.dat")), "12345678");
  }
  // A fault of the injected file system reaches the engine's files.
  engine.GetSettings().SetBufferedFileIO(false);
  engine.Open();
  auto stream = engine.GetOSFileManager().CreateFile(folder.Name("f.dat"), {});
  // The fault has to surface as a count other than 3. An exception from Write would fail the test.
  fileSystem->FailWrite(1, test::TFaultFileSystem::TFault::fError);
  EXPECT_NE(stream->Write("abc", 3), 3);
}

// A process with buffered file I/O keeps its lockable files to itself; a
// process without it shares them with other sharing processes only. Each
// is refused the files that the other holds, whichever opened them first.
TEST(EngineManager, BufferedAndUnbufferedProcessesNeverOpenOneFileTogether) {
  test::TScratchFolder folder;
  const std::u16string name = folder.Name("T.CVLTbl");
  const std::u16string denied = u"File manager error (Access denied to the file " + name + u")";
  // One child per holder, made before any engine starts its flush timer's
  // thread; each opens the file in the other mode: 'D' denied, 'O' opened.
  auto opener = [&](bool buffered) {
    // The flag is copied because it is a parameter that ends when opener returns. The name and the
    // expected message are locals of the test, declared before the children and so outliving them.
    return [&, buffered](test::TChild& self) {
      // Blocks until the parent calls Release, so the attempt to open cannot come before the
      // parent holds the file.
      self.AwaitParent();
      TCVLEngineManager engine;
      engine.GetSettings().SetBufferedFileIO(buffered);
      engine.Open();
      char result = 'O';
      try {
        engine.GetConfigFileManager(false).OpenFile(name, {TCVLFileOption::foLockable}).reset();
      } catch (const ECVLException& e) {
        // A different error reports 'E', so a failure for some other reason does not pass as a
        // refusal.
        result = e.GetErrorMsg() == denied ? 'D' : 'E';
      }
      self.Report(result);
    };
  };
  test::TChild unbufferedChild(opener(false));
  test::TChild bufferedChild(opener(true));
  for (const bool holderBuffered : {true, false}) {
    SCOPED_TRACE(holderBuffered ? "buffered holder" : "unbuffered holder");
    TCVLEngineManager engine;
    engine.GetSettings().SetBufferedFileIO(holderBuffered);
    engine.Open();
    auto held = engine.GetConfigFileManager(false).CreateFile(name, {TCVLFileOption::foLockable});
    // The child works in the opposite mode to the holder: a buffered holder is tested by the
    // unbuffered child and the other way round.
    test::TChild& other = holderBuffered ? unbufferedChild : bufferedChild;
    other.Release();
    EXPECT_EQ(other.AwaitReport(), 'D');
    EXPECT_EQ(other.Join(), 0);
    // The stream goes before its engine closes, and the file has to be free before the next round
    // creates it again under the same name.
    held.reset();
    engine.Close();
  }
}

// ---- Time stamps --------------------------------------------------------------------------

TEST(EngineManager, TimeStampsIncreaseWithinOneMillisecond) {
  // 86400000 milliseconds are one day, so the fixed clock below stands a day ahead of the real
  // one.
  const int64_t now = CurrentTimeStamp(false) + 86400000;
  auto environment = std::make_unique<TCVLEnvironment>();
  // The clock gives the same instant on every call, so an increase in the stamps can come from the
  // engine's own counting and not from passing time.
  environment->SetClockSource([now](bool) {
    TCVLParsedTimeStamp parts;
    ParseTimeStamp(now, parts);
    return parts;
  });
  TCVLEngineManager engine(std::move(environment));
  EXPECT_EQ(engine.GetNextTimeStamp(), now + 1);
  EXPECT_EQ(engine.GetNextTimeStamp(), now + 2);
  const int64_t hourAhead = now + 3600000;
  engine.SetTimeStamp(hourAhead);
  engine.SetTimeStamp(now);  // lower: ignored
  // One above the hour-ahead value shows both that the higher stamp was taken over and that the
  // lower one set after it did not pull the engine back.
  EXPECT_EQ(engine.GetNextTimeStamp(), hourAhead + 1);
}

TEST(EngineManager, TimeStampsAreUniqueAcrossThreads) {
  TCVLEngineManager engine;
  constexpr int32_t kThreads = 4;
  constexpr int32_t kStamps = 2000;
  std::vector<std::vector<int64_t>> stamps(kThreads);
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < kThreads; ++t) {
    // Each thread fills its own vector through a reference. The outer vector was sized beforehand,
    // so its elements do not move and need no lock.
    threads.emplace_back([&engine, &mine = stamps[static_cast<size_t>(t)]] {
      for (int32_t i = 0; i < kStamps; ++i) mine.push_back(engine.GetNextTimeStamp());
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::set<int64_t> all;
  for (const std::vector<int64_t>& mine : stamps) {
    // is_sorted accepts equal neighbours, so this proves order within a thread but not uniqueness;
    // the set below covers that.
    EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end()));
    all.insert(mine.begin(), mine.end());
  }
  // Equal stamps collapse in the set, so a size of 4 * 2000 = 8000 means that no two threads were
  // given the same one.
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kStamps));
}

// ---- Session registry -------------------------------------------------------------------

/// Holds a session's lock on a thread of its own until released.
class TLockHolder {
 public:
  // Returns once the thread has the lock, so a test can rely on the session being busy from the
  // next statement on. Declare the holder after its session: it is then destroyed first and
  // unlocks a session that still exists.
  explicit TLockHolder(TCVLEngineSessionManager& session) {
    FThread = std::thread([this, &session] {
      session.Lock(kCVLInfinite);
      std::unique_lock lock(FMutex);
      FLocked = true;
      FChanged.notify_all();
      // The predicate covers spurious wake-ups and a release that was requested before the wait
      // began.
      FChanged.wait(lock, [this] { return FRelease; });
      session.Unlock();
    });
    std::unique_lock lock(FMutex);
    FChanged.wait(lock, [this] { return FLocked; });
  }
  ~TLockHolder() {
    {
      // Set under the mutex so the change cannot fall between the thread's check of the flag and
      // its going to sleep, which would lose the notification.
      std::lock_guard lock(FMutex);
      FRelease = true;
    }
    FChanged.notify_all();
    // The session is unlocked once the join returns.
    FThread.join();
  }
  TLockHolder(const TLockHolder&) = delete;
  TLockHolder& operator=(const TLockHolder&) = delete;

 private:
  std::mutex FMutex;
  std::condition_variable FChanged;
  bool FLocked = false;
  bool FRelease = false;
  std::thread FThread;
};

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(EngineManager, SessionsRegisterAndGoWithTheEngine) {
  TCVLEngineManager engine;
  engine.Open();
  {
    TTestSession first(engine);
    TTestSession second(engine);
    EXPECT_EQ(first.GetHandle(), 1);
    EXPECT_EQ(second.GetHandle(), 2);
    EXPECT_TRUE(engine.SessionManagerExists(2));
  }
  EXPECT_FALSE(engine.SessionManagerExists(1));
  EXPECT_FALSE(engine.SessionManagerExists(2));

  // Close frees the sessions still registered, giving back their locks.
  auto* locked = new TTestSession(engine, true);
  locked->SetReleaseLockOnFree(true);
  new TTestSession(engine);
  engine.Close();
  EXPECT_FALSE(engine.SessionManagerExists(1));
  engine.Open();
  auto* again = new TTestSession(engine, true);  // the same handle, whose lock was given back
  EXPECT_EQ(again->GetHandle(), 1);
  // The session was created locked, and the lock is not recursive: a second attempt fails even on
  // the same thread.
  EXPECT_FALSE(engine.TryLockSessionManager(again, 0));
  again->Unlock();
  EXPECT_TRUE(again->TryLock(0));
  again->Unlock();
}

// A descendant that unregisters first in its destructor is out of every
// walk while its own part goes; the base destructor then finds it gone and
// gives its lock back only once.
TEST(EngineManager, ASessionMayUnregisterBeforeItsOwnPartGoes) {
  struct TEarlySession : TTestSession {
    TEarlySession(TCVLEngineManager& Engine, bool& SeenFlag) : TTestSession(Engine, true), Seen(SeenFlag) {}
    ~TEarlySession() override {
      // Takes the session out of the registry while the object is still whole. The flag passes on
      // whether its lock is to be given back with it.
      GetEngineManager()->RemoveSessionManager(this, GetReleaseLockOnFree());
      int32_t handle = 0;
      TCVLEngineSessionManager* found = nullptr;
      // Walks from handle 0 without taking locks. The object still exists, so a false result is
      // due to its removal from the registry.
      Seen = GetEngineManager()->NextSessionManager(handle, found, 0, false, 0);
    }
    // Refers to a variable of the test, because the result is written in the destructor and read
    // after the object is gone.
    bool& Seen;
  };
  TCVLEngineManager engine;
  // Starts as true, so false below can come from nothing but the walk in the destructor.
  bool seen = true;
  {
    TEarlySession session(engine, seen);
    session.SetReleaseLockOnFree(true);
  }
  EXPECT_FALSE(seen);
  TTestSession again(engine);
  EXPECT_EQ(again.GetHandle(), 1);
  EXPECT_TRUE(again.TryLock(0));
  again.Unlock();
  EXPECT_TRUE(again.TryLock(0));
  again.Unlock();
}

TEST(EngineManager, FindSessionManagerLocksTheMatchingSession) {
  TCVLEngineManager engine;
  TTestSession session(engine);
  session.Open(u"Server", u"Web", u"");
  session.ThreadID = 42;
  TCVLEngineSessionManager* found = nullptr;

  const auto start = std::chrono::steady_clock::now();
  // No such session: the walk does not wait its minute (in centiseconds).
  EXPECT_FALSE(engine.FindSessionManager(7, found, true, 6000, false, u"", u"", u"", 0));
  EXPECT_LT(SecondsSince(start), 30.0);
  EXPECT_EQ(found, nullptr);

  // The unique ID does not match, yet the session is found: when no lock is asked for, the
  // identity is not compared.
  EXPECT_TRUE(engine.FindSessionManager(1, found, false, 0, false, u"{none}", u"", u"", 0));
  EXPECT_EQ(found, &session);

  struct TCase {
    const char* Name;
    std::u16string UniqueID, ProcessName, SessionName;
    uintptr_t ThreadID;
    bool Found;
  };
  std::u16string lowerID = session.GetUniqueID();
  // Maps A to Z by adding 32, as in 'A' 65 to 'a' 97, and leaves digits, braces and hyphens alone.
  std::transform(lowerID.begin(), lowerID.end(), lowerID.begin(),
                 [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; });
  // A given unique ID decides by itself: a matching one wins over the process name "Other", and a
  // wrong one loses although process, session name and thread all fit. With an empty ID those
  // three are compared, and with no identity at all the handle is enough.
  const std::vector<TCase> cases = {
      {"no identity", u"", u"", u"", 0, true},
      {"unique ID in other case", lowerID, u"Other", u"", 0, true},
      {"other unique ID", u"{00000000-0000-0000-0000-000000000000}", u"Server", u"Web", 42, false},
      {"process, name and thread", u"", u"Server", u"Web", 42, true},
      {"other thread", u"", u"Server", u"Web", 41, false},
      {"other session name", u"", u"Server", u"Mobile", 42, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    found = nullptr;
    EXPECT_EQ(engine.FindSessionManager(1, found, true, 100, false, c.UniqueID, c.ProcessName, c.SessionName,
                                        c.ThreadID),
              c.Found);
    EXPECT_EQ(found, c.Found ? &session : nullptr);
    // A found session stays locked; a refused one is released.
    EXPECT_EQ(session.TryLock(0), !c.Found);
    // Right in both outcomes: for a found session it releases the lock taken by the search, for a
    // refused one the lock taken by TryLock on the line above.
    session.Unlock();
  }
}

TEST(EngineManager, FindSessionManagerRaises506ForASessionLockedByAnotherThread) {
  TCVLEngineManager engine;
  TTestSession other(engine);
  TTestSession session(engine);
  TLockHolder holder(session);
  TCVLEngineSessionManager* found = nullptr;
  const auto start = std::chrono::steady_clock::now();
  ExpectEngineError(
      [&] { engine.FindSessionManager(2, found, true, 100, true, session.GetUniqueID(), u"", u"", 0); }, 506,
      u"Cannot lock the session manager (ID: 2)");
  const double waited = SecondsSince(start);
  // The wait is given in centiseconds, so 100 is one second.
  EXPECT_GE(waited, 1.0);
  EXPECT_LT(waited, 60.0);  // gives up, however slow the machine
  EXPECT_EQ(found, nullptr);
  // The busy session was asked to stop its progress while the walk waited.
  EXPECT_GT(session.ProgressCancels.load(), 0);
  // Registering goes on while a walk waits for a session.
  std::atomic<bool> walkEnded{false};
  std::thread walking([&] {
    TCVLEngineSessionManager* ignored = nullptr;
    EXPECT_THROW(engine.FindSessionManager(2, ignored, true, 100, false, u"", u"", u"", 0), ECVLException);
    walkEnded = true;
  });
  // Gives the walk time to start waiting. Its wait lasts about a second, which leaves room to
  // register a session in the meantime.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  {
    TTestSession late(engine);
    EXPECT_EQ(late.GetHandle(), 3);
  }
  // The walk is still waiting here, so the registration above did not have to wait for it to end.
  EXPECT_FALSE(walkEnded.load());
  walking.join();
}

TEST(EngineManager, NextSessionManagerWalksTheScannedSessions) {
  TCVLEngineManager engine;
  TTestSession own(engine, false, true);
  TTestSession hidden(engine, false, false);
  TTestSession third(engine, false, true);
  TCVLEngineSessionManager* session = nullptr;
  // Both the starting point and the result: the walk looks for the next handle above this value
  // and stores the one it found.
  int32_t handle = 0;

  engine.BeginSessionManagerLoop();
  ASSERT_TRUE(engine.NextSessionManager(handle, session, own.GetHandle(), true, 100));
  EXPECT_EQ(session, &own);
  EXPECT_TRUE(own.TryLock(0));  // the caller's own session is not locked
  own.Unlock();
  // The session with handle 2 was created with false as its last argument and is passed over, so
  // the walk goes from 1 straight to 3.
  ASSERT_TRUE(engine.NextSessionManager(handle, session, own.GetHandle(), true, 100));
  EXPECT_EQ(session, &third);
  EXPECT_EQ(handle, 3);
  EXPECT_FALSE(third.TryLock(0));  // taken locked
  third.Unlock();
  EXPECT_FALSE(engine.NextSessionManager(handle, session, own.GetHandle(), true, 100));
  EXPECT_EQ(session, nullptr);
  engine.EndSessionManagerLoop();
}

TEST(EngineManager, NextSessionManagerRaises506ForALockedSession) {
  TCVLEngineManager engine;
  TTestSession own(engine);
  TTestSession busy(engine);
  TLockHolder holder(busy);
  TCVLEngineSessionManager* session = nullptr;
  // Starting at 1 skips the caller's own session, so the next candidate is the busy one with
  // handle 2.
  int32_t handle = 1;
  // Without locks the busy session is taken as it is.
  EXPECT_TRUE(engine.NextSessionManager(handle, session, own.GetHandle(), false, 5));
  EXPECT_EQ(session, &busy);
  // The successful walk moved the handle on to 2; it is put back so that the next call meets the
  // busy session again.
  handle = 1;
  const auto start = std::chrono::steady_clock::now();
  ExpectEngineError([&] { engine.NextSessionManager(handle, session, own.GetHandle(), true, 5); }, 506,
                    u"Cannot lock the session manager (ID: 2)");
  // 5 centiseconds are 0.05 seconds.
  EXPECT_GE(SecondsSince(start), 0.05);
  // A walk that fails leaves the handle where it was and does not step past the session it could
  // not lock.
  EXPECT_EQ(handle, 1);
}

TEST(EngineManager, SessionLockWaitsInMilliseconds) {
  TCVLEngineManager engine;
  TTestSession session(engine);
  TLockHolder holder(session);
  // Running out of time is a plain false here, while Lock on the next line turns it into error 506
  // with the session's handle.
  EXPECT_FALSE(engine.TryLockSessionManager(&session, 10));
  ExpectEngineError([&] { session.Lock(10); }, 506, u"Cannot lock the session manager (ID: 1)");
}

}  // namespace
}  // namespace cvl
