// Operating-system files on a scratch folder: names on disk, errors with the
// system's text, listings, folders, and byte-range locks between streams of
// one process and between processes.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/cvlenv.h"
#include "storage/cvlmemfilemgr.h"
#include "storage/cvlosbuffered.h"
#include "storage/cvlosfilemgr.h"
#include "storage_support.h"
#include "support/cvltest.h"

namespace cvl {
namespace {

using test::ExpectEngineError;
using test::TChild;
using test::TScratchFolder;

/// The operating-system manager as the engine uses it for unbuffered files:
/// locks go to the operating system.
class TSharedOSFileManager : public TCVLOSFileManager {
 public:
  using TCVLOSFileManager::TCVLOSFileManager;
  bool GetExclusiveFileAccess() override { return false; }
};

template <typename Manager>
std::unique_ptr<Manager> NewManager(TCVLFileSystem* fileSystem = nullptr) {
  auto manager = std::make_unique<Manager>(fileSystem);
  manager->Initialize();
  return manager;
}

TEST(OSFiles, SharedNameAndOneDescriptor) {
  TScratchFolder folder;
  auto manager = NewManager<TSharedOSFileManager>();
  auto first = manager->CreateFile(folder.Name("T.Tbl"), {});
  auto second = manager->OpenFile(folder.Name("T.Tbl"), {});
  EXPECT_EQ(first->GetFileObject(), second->GetFileObject());
  EXPECT_EQ(first->GetFileObject()->GetUseCount(), 2);
  first->Write("hello", 5);
  char read[5] = {};
  EXPECT_EQ(second->Read(read, 5), 5);
  EXPECT_EQ(std::string(read, 5), "hello");
  ExpectEngineError([&] { manager->OpenFile(folder.Name("T.Tbl"), {TCVLFileOption::foExclusive}); }, 600,
                    u"File manager error (Access denied to the file " + folder.Name("T.Tbl") + u")");
  first.reset();
  second.reset();
  EXPECT_EQ(manager->GetNumFiles(), 0);  // unlisted at the last close
  EXPECT_EQ(test::ReadDisk(folder.Bytes("T.Tbl")), "hello");
}

/// The POSIX file system whose syncs note their handles and how many ran
/// at once, and fail with EIO for one handle. With AtOnce each sync waits
/// (up to a few seconds) until Expected syncs have begun, so that syncs run
/// one after the other never all meet.
class TMeetingSyncs : public TCVLPosixFileSystem {
 public:
  TMeetingSyncs(bool atOnce, int32_t expected) : FAtOnce(atOnce), FExpected(expected) {}
  bool GetSyncsAtOnce() const override { return FAtOnce; }
  int32_t Sync(int32_t handle) override {
    std::unique_lock<std::mutex> lock(FMutex);
    Synced.push_back(handle);
    Threads.push_back(::gettid());
    ++FRunning;
    MostAtOnce = std::max(MostAtOnce, FRunning);
    if (FAtOnce) {
      FChanged.notify_all();
      FChanged.wait_for(lock, std::chrono::seconds(5),
                        [&] { return static_cast<int32_t>(Synced.size()) >= FExpected; });
    }
    --FRunning;
    if (Pretend) return 0;
    return handle == FailHandle ? -EIO : TCVLPosixFileSystem::Sync(handle);
  }

  int32_t FailHandle = -1;
  bool Pretend = false;  // every sync succeeds at once, nothing forced
  std::vector<int32_t> Synced;
  std::vector<pid_t> Threads;  // the system's number of each sync's thread
  int32_t MostAtOnce = 0;

 private:
  const bool FAtOnce;
  const int32_t FExpected;
  int32_t FRunning = 0;
  std::mutex FMutex;
  std::condition_variable FChanged;
};

// Several files forced to the disk in one call: at once where the file
// system allows it, one after the other where it does not; every file is
// forced and a failure is raised, never reported as success.
TEST(OSFiles, FlushEachForcesEveryFileAtOnceWhereTheFileSystemAllowsIt) {
  struct TCase {
    bool AtOnce;
    int32_t Failing;  // the stream whose sync fails (-1: none)
  };
  for (const TCase& c : {TCase{true, -1}, TCase{true, 1}, TCase{true, 0}, TCase{false, -1}}) {
    SCOPED_TRACE(testing::Message() << "at once " << c.AtOnce << ", failing " << c.Failing);
    TScratchFolder folder;
    TMeetingSyncs disk(c.AtOnce, 3);
    auto manager = NewManager<TSharedOSFileManager>(&disk);
    std::vector<std::unique_ptr<TCVLFileStream>> owned;
    std::vector<TCVLFileStream*> streams;
    std::vector<int32_t> handles;
    for (const char* name : {"A.Tbl", "B.Tbl", "C.Tbl"}) {
      owned.push_back(manager->CreateFile(folder.Name(name), {}));
      owned.back()->Write("data", 4);
      streams.push_back(owned.back().get());
      handles.push_back(static_cast<TCVLOSFile*>(owned.back()->GetFileObject())->GetHandle());
    }
    if (c.Failing >= 0) disk.FailHandle = handles[static_cast<size_t>(c.Failing)];
    const ECVLException raised = test::CatchCVL([&] { TCVLFileStream::FlushEach(streams); });
    if (c.Failing >= 0) {
      // The engine's file error, naming the file and the system's reason.
      EXPECT_EQ(raised.GetErrorCode(), 600);
      EXPECT_EQ(raised.GetErrorMsg(), u"File manager error (Cannot force the file " +
                                          owned[static_cast<size_t>(c.Failing)]->GetFileName() +
                                          u" to disk (OS Error: " + Environment().ErrorMessage(EIO) + u"))");
    } else {
      EXPECT_EQ(raised.GetErrorCode(), 0);
    }
    std::vector<int32_t> synced = disk.Synced;
    if (c.AtOnce) {
      EXPECT_EQ(disk.MostAtOnce, 3) << "the syncs met";
      std::sort(synced.begin(), synced.end());
    } else {
      EXPECT_EQ(disk.MostAtOnce, 1);
    }
    EXPECT_EQ(synced, handles) << "every file forced once";
  }
}

// The threads that force files at once are kept for the next call: twenty
// calls are served by the few threads kept, not by a new thread each. A child process made by fork, which has
// none of them, still forces its files (with threads of its own) and returns.
TEST(OSFiles, FlushEachKeepsItsThreadsForTheNextCallsAndWorksInAForkedChild) {
  TScratchFolder folder;
  TMeetingSyncs disk(true, 2);
  auto manager = NewManager<TSharedOSFileManager>(&disk);
  std::vector<std::unique_ptr<TCVLFileStream>> owned;
  std::vector<TCVLFileStream*> streams;
  for (const char* name : {"A.Tbl", "B.Tbl"}) {
    owned.push_back(manager->CreateFile(folder.Name(name), {}));
    owned.back()->Write("data", 4);
    streams.push_back(owned.back().get());
  }
  TCVLFileStream::FlushEach(streams);
  EXPECT_EQ(disk.MostAtOnce, 2) << "the syncs met";
  for (int i = 0; i < 20; ++i) TCVLFileStream::FlushEach(streams);
  EXPECT_EQ(disk.Synced.size(), 42u);
  std::set<pid_t> helpers(disk.Threads.begin(), disk.Threads.end());
  helpers.erase(::gettid());
  EXPECT_GE(helpers.size(), 1u);
  EXPECT_LE(helpers.size(), 4u) << "the threads are kept";
#ifdef CVL_TSAN
  // ThreadSanitizer stops a child forked from a process with threads as
  // soon as it starts one: the forked child's part runs in the other builds.
  return;
#endif

  test::TChild child([&](test::TChild& self) {
    TCVLFileStream::FlushEach(streams);
    self.Report('F');
  });
  pollfd report{child.ReportHandle(), POLLIN, 0};
  if (::poll(&report, 1, 20000) != 1) {
    child.Kill();
    FAIL() << "the child's flushes never ended";
  }
  EXPECT_EQ(child.AwaitReport(), 'F');
  EXPECT_EQ(child.Join(), 0);
}

// A process that forks right after a forced write leaves its child a heap
// that works: no thread of the call is still starting (one the flushes did
// not need may start after they all ended) or taking a flush while the
// fork copies the allocator's locks. Each round is a fresh process, whose
// first call starts the threads; the call's syncs return at once, so one
// thread can end every flush before the others run. The threads started by
// the first call serve the calls after it.
TEST(OSFiles, AForkRightAfterForcedWritesLeavesTheChildAWorkingHeap) {
  TScratchFolder folder;
  TMeetingSyncs disk(true, 0);
  disk.Pretend = true;
  auto manager = NewManager<TSharedOSFileManager>(&disk);
  std::vector<std::unique_ptr<TCVLFileStream>> owned;
  std::vector<TCVLFileStream*> streams;
  for (const char* name : {"A.Tbl", "B.Tbl", "C.Tbl", "D.Tbl"}) {
    owned.push_back(manager->CreateFile(folder.Name(name), {}));
    streams.push_back(owned.back().get());
  }
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TChild process([&](TChild& self) {
      TCVLFileStream::FlushEach(streams);
      TChild forked([](TChild& child) {
        std::vector<std::unique_ptr<std::string>> blocks;
        for (int i = 0; i < 20000; ++i) {
          blocks.push_back(std::make_unique<std::string>(16 + i % 3000, 'x'));
          if (i % 3 == 0) blocks.pop_back();
        }
        child.Report('A');
      });
      pollfd report{forked.ReportHandle(), POLLIN, 0};
      if (::poll(&report, 1, 20000) != 1) {
        forked.Kill();
        self.Report('H');
        return;
      }
      self.Report(forked.AwaitReport());
      for (int i = 0; i < 20; ++i) TCVLFileStream::FlushEach(streams);
      std::set<pid_t> helpers(disk.Threads.begin(), disk.Threads.end());
      helpers.erase(::gettid());
      self.Report(helpers.size() <= 3 ? 'K' : 'N');
    });
    pollfd report{process.ReportHandle(), POLLIN, 0};
    ASSERT_EQ(::poll(&report, 1, 60000), 1) << "the process never forked";
    EXPECT_EQ(process.AwaitReport(), 'A') << "the forked child's heap was locked";
    EXPECT_EQ(process.AwaitReport(), 'K') << "threads started beyond the first call's three";
    EXPECT_EQ(process.Join(), 0);
    if (HasFailure()) break;
  }
}

// The kill point of the tests that stop a statement: the chosen change
// never reaches the disk. Ending the process, it leaves what came before
// (a file created, its first write); failing instead, every later change
// fails too while reads go on.
TEST(OSFiles, AKillFileSystemStopsBeforeTheChosenChange) {
  TScratchFolder folder;
  const std::string name = folder.Bytes("f");
  TChild child([&](TChild&) {
    test::TKillFileSystem disk;
    disk.StopAt(3);
    const int32_t handle = disk.Open(name, false, true);  // change 1
    disk.PWrite(handle, "abc", 3, 0);                     // change 2
    disk.PWrite(handle, "def", 3, 3);                     // change 3: the end
    std::_Exit(0);
  });
  EXPECT_EQ(child.Join(), test::TKillFileSystem::kKilledExitCode);
  EXPECT_EQ(test::ReadDisk(name), "abc");

  test::TKillFileSystem disk;
  std::vector<std::string> changes;
  disk.SetOnChange([&](const char* Kind, const std::string&) { changes.emplace_back(Kind); });
  const int32_t handle = disk.Open(name, false, false);
  disk.StopAt(2, test::TKillFileSystem::TStop::sFail);
  EXPECT_EQ(disk.PWrite(handle, "x", 1, 0), 1);
  EXPECT_EQ(disk.PWrite(handle, "y", 1, 1), -EIO);
  EXPECT_EQ(disk.Sync(handle), -EIO);
  EXPECT_EQ(disk.Rename(name, name + "2"), -EIO);
  char read[3] = {};
  EXPECT_EQ(disk.PRead(handle, read, 3, 0), 3);
  EXPECT_EQ(std::string(read, 3), "xbc");
  EXPECT_TRUE(disk.GetStopped());
  EXPECT_EQ(disk.GetChanges(), 2);
  EXPECT_EQ(changes, (std::vector<std::string>{"write", "write"}));
  disk.Close(handle);
  EXPECT_TRUE(std::filesystem::exists(name));
}

TEST(OSFiles, MissingFileRaisesTheSystemText) {
  TScratchFolder folder;
  auto manager = NewManager<TSharedOSFileManager>();
  const std::u16string name = folder.Name("Missing.Tbl");
  ExpectEngineError([&] { manager->OpenFile(name, {}); }, 600,
                    u"File manager error (Cannot open file " + name + u" (OS Error: " +
                        Environment().ErrorMessage(ENOENT) + u"))");
  EXPECT_EQ(manager->GetNumFiles(), 0);
  const std::u16string inMissingFolder = folder.Name("no/such.Tbl");
  ExpectEngineError([&] { manager->CreateFile(inMissingFolder, {}); }, 600,
                    u"File manager error (Cannot create file " + inMissingFolder + u" (OS Error: " +
                        Environment().ErrorMessage(ENOENT) + u"))");
  ExpectEngineError([&] { manager->DeleteFile(name); }, 600,
                    u"File manager error (Cannot delete the file " + name + u" (OS Error: " +
                        Environment().ErrorMessage(ENOENT) + u"))");
}

TEST(OSFiles, HiddenFileGetsALeadingDotAndIsFoundOnlyAsHidden) {
  TScratchFolder folder;
  auto manager = NewManager<TSharedOSFileManager>();
  const std::u16string name = folder.Name("CVLConfig.CVLLck");
  manager->CreateFile(name, {TCVLFileOption::foHidden})->Write("x", 1);
  EXPECT_EQ(test::ReadDisk(folder.Bytes(".CVLConfig.CVLLck")), "x");
  EXPECT_TRUE(manager->FileExists(name, {TCVLFileOption::foHidden}));
  EXPECT_FALSE(manager->FileExists(name, {}));
  EXPECT_EQ(manager->FileSize(name, {TCVLFileOption::foHidden}), 1);
  EXPECT_EQ(manager->FileSize(name, {}), 0);
  EXPECT_EQ(OSEncodeFileName(u"/a/b/C.L", {TCVLFileOption::foHidden}), u"/a/b/.C.L");
}

TEST(OSFiles, ListingLeavesFoldersOut) {
  TScratchFolder folder;
  test::WriteDisk(folder.Bytes("One.CVLTbl"), "1");
  test::WriteDisk(folder.Bytes("two.CVLTbl"), "2");
  test::WriteDisk(folder.Bytes("Other.CVLIdx"), "3");
  test::WriteDisk(folder.Bytes(".Hidden.CVLTbl"), "4");
  ASSERT_EQ(std::filesystem::create_directory(folder.Bytes("Folder.CVLTbl")), true);
  auto manager = NewManager<TSharedOSFileManager>();
  TCVLStringsList names;
  manager->GetFileNames(folder.Name("*.CVLTbl"), false, names);
  std::vector<std::u16string> sorted;
  names.AssignTo(sorted);
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::u16string>{u".Hidden", u"One", u"two"}));
  names.Clear();
  manager->GetFileNames(folder.Name("O*"), true, names);
  names.AssignTo(sorted);
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::u16string>{u"One.CVLTbl", u"Other.CVLIdx"}));
  names.Clear();
  manager->GetFileNames(folder.Name("nowhere/*"), true, names);
  EXPECT_EQ(names.GetCount(), 0);
}

TEST(OSFiles, CreatePathMakesParentsFirst) {
  TScratchFolder folder;
  auto manager = NewManager<TSharedOSFileManager>();
  EXPECT_TRUE(manager->CreatePath(folder.Name("b/c/")));
  EXPECT_TRUE(std::filesystem::is_directory(folder.Bytes("b/c")));
  EXPECT_TRUE(manager->PathExists(folder.Name("b")));
  EXPECT_FALSE(manager->DeletePath(folder.Name("b")));  // not empty
  EXPECT_TRUE(manager->DeletePath(folder.Name("b/c/")));
  EXPECT_FALSE(manager->PathExists(folder.Name("b/c")));
}

TEST(OSFiles, RenameAndTemporaryFiles) {
  TScratchFolder folder;
  auto manager = NewManager<TSharedOSFileManager>();
  manager->CreateFile(folder.Name("a"), {})->Write("a", 1);
  manager->RenameFile(folder.Name("a"), folder.Name("b"));
  EXPECT_EQ(test::ReadDisk(folder.Bytes("b")), "a");
  ExpectEngineError([&] { manager->RenameFile(folder.Name("a"), folder.Name("c")); }, 600,
                    u"File manager error (Cannot rename the file " + folder.Name("a") + u" to " +
                        folder.Name("c") + u" (OS Error: " + Environment().ErrorMessage(ENOENT) + u"))");
  manager->CreateFile(folder.Name("t"), {TCVLFileOption::foTemporary})->Write("t", 1);
  EXPECT_FALSE(std::filesystem::exists(folder.Bytes("t")));
}

TEST(OSFiles, AnOpenFileTellsWhetherItsNameStillReachesItUnchanged) {
  TScratchFolder folder;
  auto manager = NewManager<TSharedOSFileManager>();
  const std::u16string name = folder.Name("C.Cat");
  const std::u16string other = folder.Name("C.Cat.Tmp");
  manager->CreateFile(name, {})->Write("first", 5);
  // Each case opens the file on an object of its own (outside the list, as
  // a kept configuration file is), changes what the name reaches, and asks.
  struct TCase {
    const char* Name;
    std::function<void()> Change;
    bool Unchanged;
  };
  const TCase cases[] = {
      {"untouched", [] {}, true},
      {"replaced by a rename over it",
       [&] {
         manager->CreateFile(other, {})->Write("third", 5);
         manager->ReplaceFile(other, name, {});
       },
       false},
      {"written in place", [&] { manager->OpenFile(name, {})->Write("longer text", 11); }, false},
      {"removed", [&] { manager->DeleteFile(name, {}); }, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (!manager->FileExists(name, {})) manager->CreateFile(name, {})->Write("again", 5);
    std::unique_ptr<TCVLFile> kept = manager->CreateFileObject(name, {});
    std::unique_ptr<TCVLFileStream> stream = kept->Open();
    EXPECT_TRUE(kept->GetUnchangedAtName());
    c.Change();
    EXPECT_EQ(kept->GetUnchangedAtName(), c.Unchanged);
    stream.reset();
  }
  // A kind that cannot tell answers false.
  TCVLMemoryFileManager memory;
  memory.Initialize();
  auto stream = memory.CreateFile(u"M.Cat", {});
  EXPECT_FALSE(stream->GetFileObject()->GetUnchangedAtName());
}

TEST(OSFiles, OpeningAFileWithoutWriteAccessFallsBackToReadOnly) {
  TScratchFolder folder;
  test::WriteDisk(folder.Bytes("ro"), "data");
  test::TFaultFileSystem fileSystem;
  fileSystem.RefuseReadWriteOpens(EACCES);
  auto manager = NewManager<TSharedOSFileManager>(&fileSystem);
  auto stream = manager->OpenFile(folder.Name("ro"), {});
  EXPECT_TRUE(stream->GetOptions().Contains(TCVLFileOption::foReadOnly));
  char read[4] = {};
  EXPECT_EQ(stream->Read(read, 4), 4);
  EXPECT_EQ(stream->Write("x", 1), -1);  // the descriptor is read-only
}

/// One lockable file through three streams: a and b of one manager (one
/// descriptor), c of another (a second descriptor of the same file).
struct TThreeStreams {
  TThreeStreams() {
    std::get<0>(Streams) = Manager->CreateFile(Folder.Name("L.Lck"), {TCVLFileOption::foLockable});
    std::get<1>(Streams) = Manager->OpenFile(Folder.Name("L.Lck"), {TCVLFileOption::foLockable});
    std::get<2>(Streams) = Other->OpenFile(Folder.Name("L.Lck"), {TCVLFileOption::foLockable});
  }
  TScratchFolder Folder;
  std::unique_ptr<TSharedOSFileManager> Manager = NewManager<TSharedOSFileManager>();
  std::unique_ptr<TSharedOSFileManager> Other = NewManager<TSharedOSFileManager>();
  std::tuple<std::unique_ptr<TCVLFileStream>, std::unique_ptr<TCVLFileStream>,
             std::unique_ptr<TCVLFileStream>>
      Streams;
};

TEST(OSFiles, TwoStreamsOfOneProcessExcludeEachOther) {
  TThreeStreams streams;
  auto& [a, b, c] = streams.Streams;
  EXPECT_TRUE(a->LockRegion(10, 5));
  EXPECT_FALSE(b->LockRegion(12, 1));  // same descriptor: refused by the process table
  EXPECT_FALSE(c->LockRegion(14, 3));  // another descriptor
  EXPECT_TRUE(b->LockRegion(15, 1));
  EXPECT_FALSE(b->UnlockRegion(10, 5));  // not b's range
  EXPECT_TRUE(a->UnlockRegion(10, 5));
  EXPECT_TRUE(c->LockRegion(10, 5));
  c.reset();  // a closing stream gives its ranges back
  EXPECT_TRUE(a->LockRegion(10, 1));
}

TEST(OSFiles, PartOfAHeldRangeIsReleasedAndTheRestStaysHeld) {
  TThreeStreams streams;
  auto& [a, b, c] = streams.Streams;
  ASSERT_TRUE(a->LockRegion(10, 10));        // 10..19
  EXPECT_FALSE(b->UnlockRegionPart(12, 2));  // not b's range
  EXPECT_FALSE(a->UnlockRegionPart(18, 3));  // runs past the range
  EXPECT_FALSE(a->UnlockRegionPart(5, 6));   // begins before it
  EXPECT_TRUE(a->UnlockRegionPart(12, 2));   // 10..11 and 14..19 stay
  for (const int64_t held : {10, 11, 14, 19}) {
    SCOPED_TRACE(held);
    EXPECT_FALSE(b->LockRegion(held, 1));
    EXPECT_FALSE(c->LockRegion(held, 1));
  }
  EXPECT_TRUE(c->LockRegion(12, 2));
  EXPECT_TRUE(a->UnlockRegionPart(10, 1));  // the first byte of a remainder
  EXPECT_TRUE(a->UnlockRegionPart(19, 1));  // the last byte of one
  EXPECT_TRUE(b->LockRegion(10, 1));
  EXPECT_TRUE(c->LockRegion(19, 1));
  EXPECT_TRUE(a->UnlockRegionPart(11, 1));  // a whole remainder
  EXPECT_TRUE(a->UnlockRegion(14, 5));
  EXPECT_TRUE(c->LockRegion(14, 5));
  EXPECT_TRUE(b->LockRegion(11, 1));
}

// Ranges taken from the highest down and given back from the lowest up
// (the order of an update's runs of rows): each range holds exactly its
// bytes for both descriptors, around the parts given back in between.
TEST(OSFiles, RangesTakenFromTheHighestDownHoldJustTheirBytes) {
  TThreeStreams streams;
  auto& [a, b, c] = streams.Streams;
  // Ranges of 3 bytes at 100, 110, ..., 190, the highest first.
  for (int64_t at = 190; at >= 100; at -= 10) ASSERT_TRUE(a->LockRegion(at, 3)) << at;
  EXPECT_FALSE(a->LockRegion(141, 5)) << "overlaps the range at 140";
  EXPECT_TRUE(a->UnlockRegionPart(151, 2)) << "the end of the range at 150";
  EXPECT_EQ(a->GetFileObject()->GetNumLocks(), 10);
  for (int32_t i = 1; i < 10; ++i)
    EXPECT_LT(a->GetFileObject()->GetLock(i - 1).EndOffset, a->GetFileObject()->GetLock(i).BeginOffset) << i;
  const auto freeFor = [&](TCVLFileStream& Stream, int64_t At) {
    const bool locked = Stream.LockRegion(At, 1);
    if (locked) Stream.UnlockRegion(At, 1);
    return locked;
  };
  for (int64_t at = 99; at <= 193; ++at) {
    const bool held = at >= 100 && at % 10 < 3 && at != 151 && at != 152;
    SCOPED_TRACE(at);
    EXPECT_EQ(freeFor(*b, at), !held);
    EXPECT_EQ(freeFor(*c, at), !held);
  }
  for (int64_t at = 100; at <= 190; at += 10)
    EXPECT_TRUE(at == 150 ? a->UnlockRegionPart(at, 1) : a->UnlockRegion(at, 3)) << at;
  EXPECT_EQ(a->GetFileObject()->GetNumLocks(), 0);
  EXPECT_TRUE(c->LockRegion(100, 93));
}

// ---- Between processes ---------------------------------------------------------------

TEST(OSFileLocks, HeldByAnotherProcessUntilItEnds) {
  TScratchFolder folder;
  const std::u16string name = folder.Name("Db.Lck");
  test::WriteDisk(folder.Bytes("Db.Lck"), "");
  TChild child([&](TChild& self) {
    auto manager = NewManager<TSharedOSFileManager>();
    auto stream = manager->OpenFile(name, {TCVLFileOption::foLockable});
    if (!stream->LockRegion(100, 10)) ::_exit(3);
    // A second descriptor of the file, opened and closed: the lock stays.
    auto other = NewManager<TSharedOSFileManager>();
    other->OpenFile(name, {TCVLFileOption::foLockable}).reset();
    self.Report('L');
    self.AwaitParent();
  });
  ASSERT_EQ(child.AwaitReport(), 'L');
  auto manager = NewManager<TSharedOSFileManager>();
  auto stream = manager->OpenFile(name, {TCVLFileOption::foLockable});
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(stream->LockRegion(105, 1));
  // No wait: waiting would last until the child ends, which waits for us.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  EXPECT_TRUE(stream->LockRegion(110, 1));  // the next byte is free
  EXPECT_EQ(child.Join(), 0);
  EXPECT_TRUE(stream->LockRegion(100, 10));
}

TEST(OSFileLocks, NoRangeReachesTheOwnerByte) {
  TScratchFolder folder;
  auto manager = NewManager<TSharedOSFileManager>();
  auto stream = manager->CreateFile(folder.Name("T.Tbl"), {TCVLFileOption::foLockable});
  const struct {
    int64_t Offset;
    int64_t Length;
    bool Granted;
  } cases[] = {
      {kOSFileOwnerByte, 1, false},    {kOSFileOwnerByte - 5, 6, false},
      {kOSFileOwnerByte - 5, 5, true}, {kOSFileOwnerByte + 1, 100, true},
      {0, INT64_MAX, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Offset) + "+" + std::to_string(c.Length));
    EXPECT_EQ(stream->LockRegion(c.Offset, c.Length), c.Granted);
    if (c.Granted) {
      EXPECT_TRUE(stream->UnlockRegion(c.Offset, c.Length));
    }
  }
}

// Parts of several ranges given back at once: another process finds
// exactly their bytes free, while what is left of the ranges, another
// stream's ranges between them and the owner byte stay held; a part that
// no range of the stream covers is refused without keeping the others.
TEST(OSFileLocks, PartsGivenBackAtOnceFreeJustTheirBytes) {
  TThreeStreams streams;
  auto& [a, b, c] = streams.Streams;
  c.reset();  // the one descriptor left holds the owner byte
  const int64_t base = kOSFileOwnerByte - 20;
  std::vector<int64_t> probes;
  for (int64_t at = -1; at <= 41; ++at) probes.push_back(base + at);
  TChild child([&](TChild& self) {
    auto manager = NewManager<TSharedOSFileManager>();
    auto stream = manager->OpenFile(streams.Folder.Name("L.Lck"), {TCVLFileOption::foLockable});
    for (;;) {
      self.AwaitParent();
      for (const int64_t at : probes) {
        const bool locked = stream->LockRegion(at, 1);
        if (locked) stream->UnlockRegion(at, 1);
        self.Report(locked ? 'L' : '-');
      }
    }
  });
  // Taken after the fork: the child starts with this process's table.
  for (const int64_t at : {0, 10, 17, 21, 30}) ASSERT_TRUE(a->LockRegion(base + at, at == 30 ? 10 : 3)) << at;
  ASSERT_TRUE(b->LockRegion(base + 5, 2));   // between two of a's ranges
  ASSERT_TRUE(b->LockRegion(base + 25, 1));  // after the owner byte
  const auto probe = [&] {
    child.Release();
    std::string seen;
    for (size_t i = 0; i < probes.size(); ++i) seen += child.AwaitReport();
    return seen;
  };
  // Offsets -1 to 41 from base, the owner byte at 20.
  EXPECT_EQ(probe(), "L---LL--LLL---LLLL-------L-LLLL----------LL");
  EXPECT_FALSE(a->UnlockRegionParts(
      {{base + 0, 3}, {base + 10, 3}, {base + 15, 1}, {base + 17, 3}, {base + 21, 3}, {base + 31, 2}}))
      << "nothing of a's at 15";
  EXPECT_EQ(probe(), "LLLLLL--LLLLLLLLLLLLL-LLLL-LLLL-LL-------LL");
  EXPECT_EQ(a->GetFileObject()->GetNumLocks(), 4) << "b's two, a's 30 and 33 to 39";
  EXPECT_FALSE(a->LockRegion(base + 5, 1)) << "b's range stays held in this process";
  EXPECT_TRUE(a->LockRegion(base + 0, 3));
  EXPECT_TRUE(a->UnlockRegionParts({}));
  child.Kill();
}

TEST(OSFileLocks, FilesKeptToOneProcessRefuseASecondProcess) {
  TScratchFolder folder;
  const std::u16string name = folder.Name("Db.Lck");
  // The child is made before this process starts the flush timer's thread.
  TChild child([&](TChild& self) {
    self.AwaitParent();
    // A failure is reported too: the parent waits for a report.
    auto fail = [&](int code) {
      self.Report(static_cast<char>('0' + code));
      ::_exit(code);
    };
    const std::u16string denied = u"File manager error (Access denied to the file " + name + u")";
    for (int kind = 0; kind < 2; ++kind) {
      std::unique_ptr<TCVLOSFileManager> manager;
      if (kind == 0) {
        manager = NewManager<TCVLBufferedOSFileManager>();
      } else {
        manager = NewManager<TSharedOSFileManager>();
      }
      try {
        manager->OpenFile(name, {TCVLFileOption::foLockable});
        fail(3);
      } catch (const ECVLException& e) {
        if (e.GetErrorMsg() != denied) fail(4);
      }
      // A create is refused the same way, and empties nothing on the way.
      try {
        manager->CreateFile(name, {TCVLFileOption::foLockable});
        fail(5);
      } catch (const ECVLException& e) {
        if (e.GetErrorMsg() != denied) fail(6);
      }
      if (test::ReadDisk(folder.Bytes("Db.Lck")) != "kept") fail(7);
    }
    self.Report('R');
  });
  auto buffered = NewManager<TCVLBufferedOSFileManager>();
  auto owned = buffered->CreateFile(name, {TCVLFileOption::foLockable});
  owned->Write("kept", 4);
  owned->Flush();
  child.Release();
  EXPECT_EQ(child.AwaitReport(), 'R');
  EXPECT_EQ(child.Join(), 0);
}

// A file kept aside (parked) for its one user keeps its descriptor and,
// with it, its shared owner byte, but no range: a process that keeps its
// files to itself stays out while the descriptor is open (in use, parked
// or taken up again) and opens the file once the parked stream is freed;
// a process that shares its files opens it and locks a range throughout.
// The file leaves the list, so the name is opened, renamed and deleted as
// a closed file's would be.
TEST(OSFileLocks, AParkedFileKeepsItsOwnerByteUntilItsDescriptorCloses) {
  TScratchFolder folder;
  const std::u16string name = folder.Name("T.Tbl");
  // The child is made before any thread of this process.
  TChild child([&](TChild& self) {
    // One try per request of the parent, each reported as two letters:
    // an exclusive-access open ('D' denied, 'O' opened), then a sharing
    // open with a range locked ('S' shared, 'F' failed).
    for (int i = 0; i < 4; ++i) {
      self.AwaitParent();
      char result = 'O';
      try {
        NewManager<TCVLBufferedOSFileManager>()->OpenFile(name, {TCVLFileOption::foLockable}).reset();
      } catch (const ECVLException&) {
        result = 'D';
      }
      self.Report(result);  // the manager and its descriptor are gone
      char shared = 'F';
      try {
        auto sharing = NewManager<TSharedOSFileManager>();
        if (sharing->OpenFile(name, {TCVLFileOption::foLockable})->LockRegion(10, 1)) shared = 'S';
      } catch (const ECVLException&) {
      }
      self.Report(shared);
    }
  });
  auto manager = NewManager<TSharedOSFileManager>();
  auto stream = manager->CreateFile(name, {TCVLFileOption::foLockable});
  TCVLFile* file = stream->GetFileObject();
  const auto tried = [&] {
    child.Release();
    std::string seen(1, child.AwaitReport());
    seen += child.AwaitReport();
    return seen;
  };
  EXPECT_EQ(tried(), "DS") << "open";
  ASSERT_TRUE(manager->ParkFile(*stream));
  EXPECT_EQ(manager->GetNumFiles(), 0);
  EXPECT_EQ(tried(), "DS") << "parked";
  ASSERT_TRUE(manager->UnparkFile(*stream));
  EXPECT_EQ(stream->GetFileObject(), file);
  EXPECT_EQ(manager->GetNumFiles(), 1);
  EXPECT_EQ(tried(), "DS") << "taken up";
  ASSERT_TRUE(manager->ParkFile(*stream));
  stream.reset();  // the parked file and its descriptor go with the stream
  EXPECT_EQ(tried(), "OS") << "parked, then freed";
  EXPECT_EQ(child.Join(), 0);
}

TEST(OSFiles, AParkedFileIsTakenUpOnlyWhileItsNameReachesItAndNobodyOpenedIt) {
  TScratchFolder folder;
  auto manager = NewManager<TSharedOSFileManager>();
  auto other = NewManager<TSharedOSFileManager>();
  const std::u16string name = folder.Name("T.Tbl");
  const std::u16string moved = folder.Name("T.Tbl.Old");
  struct TCase {
    const char* Name;
    std::function<void()> Change;
    bool TakenUp;
  };
  std::unique_ptr<TCVLFileStream> meanwhile;
  const TCase cases[] = {
      {"untouched", [] {}, true},
      {"written through another descriptor", [&] { other->OpenFile(name, {})->Write("more", 4); }, true},
      {"renamed away", [&] { manager->RenameFile(name, moved); }, false},
      {"replaced by a rename over it",
       [&] {
         manager->CreateFile(moved, {})->Write("new", 3);
         manager->ReplaceFile(moved, name, {});
       },
       false},
      {"deleted", [&] { manager->DeleteFile(name); }, false},
      {"opened meanwhile (a new object, listed)",
       [&] { meanwhile = manager->OpenFile(name, {TCVLFileOption::foLockable}); }, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    meanwhile.reset();
    if (manager->FileExists(moved, {})) manager->DeleteFile(moved);
    if (!manager->FileExists(name, {})) manager->CreateFile(name, {})->Write("data", 4);
    auto stream = manager->OpenFile(name, {TCVLFileOption::foLockable});
    ASSERT_TRUE(manager->ParkFile(*stream));
    c.Change();
    if (meanwhile) {
      EXPECT_NE(meanwhile->GetFileObject(), stream->GetFileObject());
    }
    EXPECT_EQ(manager->UnparkFile(*stream), c.TakenUp);
    stream.reset();  // a file still parked is freed with its stream
    EXPECT_EQ(manager->GetNumFiles(), meanwhile ? 1 : 0);
  }
  meanwhile.reset();

  // Parked only when its one user holds no range, and only under a manager
  // that shares its files with other processes.
  auto stream = manager->OpenFile(name, {TCVLFileOption::foLockable});
  ASSERT_TRUE(stream->LockRegion(10, 1));
  EXPECT_FALSE(manager->ParkFile(*stream)) << "a range held";
  ASSERT_TRUE(stream->UnlockRegion(10, 1));
  auto second = manager->OpenFile(name, {TCVLFileOption::foLockable});
  EXPECT_FALSE(manager->ParkFile(*stream)) << "two users";
  second.reset();
  EXPECT_TRUE(manager->ParkFile(*stream));
  EXPECT_FALSE(manager->ParkFile(*stream)) << "parked already";
  stream.reset();
  auto buffered = NewManager<TCVLBufferedOSFileManager>();
  auto kept = buffered->OpenFile(name, {TCVLFileOption::foLockable});
  EXPECT_FALSE(buffered->ParkFile(*kept)) << "a manager that keeps its files to itself";
  TCVLMemoryFileManager memory;
  memory.Initialize();
  auto inMemory = memory.CreateFile(u"M.Tbl", {});
  EXPECT_FALSE(memory.ParkFile(*inMemory)) << "memory files";
}

}  // namespace
}  // namespace cvl
