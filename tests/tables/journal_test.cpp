// The redo journal: one commit over two table files survives a crash at
// any write; an incomplete journal is dropped; a damaged or hostile journal
// is never replayed.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <thread>
#include <utility>

#include "foundation/cvlbytes.h"
#include "foundation/cvlerror.h"
#include "support/cvltest.h"
#include "tests/tables/tables_support.h"

namespace cvl {
namespace {

using test::NewRow;
using test::ReadDisk;
using test::TEngineFileManager;
using test::TFaultFileSystem;
using test::TScratchFolder;
using test::TTestPageFile;
using test::TTestTable;
using test::WriteDisk;

// A table whose row file and page file commit through one journal.
struct TJournaledTable {
  TJournaledTable(TCVLFileManager& files, const std::string& folder)
      : Table(files, UTF8ToUTF16(folder + "/")),
        Journal(&files, UTF8ToUTF16(folder + "/Sales") + std::u16string(TCVLRedoJournal::kRedoExtension)),
        Rows(&Table),
        Pages(&Table) {
    Table.Journal = &Journal;
    Table.FilesToCheck = {&Rows, &Pages};
  }
  void Open() {
    Journal.Open();
    Rows.CreateAndOpen();
    Pages.CreateAndOpen();
  }
  // One commit: a row in the row file and a page in the page file.
  void CommitRowAndPage(int32_t payload, bool flush) {
    Journal.BeginCommit();
    TCVLRowsetNavigator navigator(&Rows, &Table);
    auto values = NewRow(Table, Rows.GetLastRowID(), u"Row", payload);
    int32_t number = 0;
    int32_t counter = 0;
    navigator.Insert(Rows.GetLastVersion(), *values, number, counter);
    Rows.Write(flush);
    Pages.SetPayload(Pages.GetNextNumber(), payload);
    Pages.Write(flush);
    Journal.Commit(flush);
  }

  TTestTable Table;
  TCVLRedoJournal Journal;
  TCVLRowsetManager Rows;
  TTestPageFile Pages;
};

// A journaled table on a disk that fails on request, with one commit done
// (row count 1, page payload 100).
struct TFaultyDisk {
  explicit TFaultyDisk(const std::string& folder) : Table(Files, folder) {
    Table.Open();
    Table.CommitRowAndPage(100, false);
  }
  TFaultFileSystem Faults;
  TEngineFileManager Files{&Faults};
  TJournaledTable Table;
};

// What a reopened table holds: its row count and its last page's payload.
std::pair<int32_t, int32_t> Reopen(const std::string& folder, bool* replayed = nullptr) {
  TEngineFileManager files;
  TJournaledTable table(files, folder);
  const bool didReplay = table.Journal.Open();
  if (replayed != nullptr) *replayed = didReplay;
  table.Rows.Open();
  table.Pages.Open();
  EXPECT_EQ(table.Rows.GetLastNumber(), table.Rows.GetRowCount()) << "every slot holds a live row";
  return {table.Rows.GetRowCount(), table.Pages.Payload(table.Pages.GetLastNumber())};
}

// Opens the table in folder again and expects both its files to verify
// clean and the table to report nothing.
void ExpectFilesVerifyClean(const std::string& folder) {
  TEngineFileManager files;
  TJournaledTable table(files, folder);
  table.Open();
  for (TCVLTableFileManager* file :
       {static_cast<TCVLTableFileManager*>(&table.Rows), static_cast<TCVLTableFileManager*>(&table.Pages)}) {
    bool found = false;
    file->Verify(found, false);
    EXPECT_FALSE(found) << "the files verify clean";
  }
  EXPECT_TRUE(table.Table.Messages.empty());
}

TEST(RedoJournal, CrashAtAnyWriteOfACommitLeavesBothFilesConsistent) {
  // The writes of the second commit: the journal, then the row file's
  // header and slot, then the page file's header and page, then nothing.
  for (int32_t crashAt = 1; crashAt <= 6; ++crashAt) {
    for (const int64_t keep : {int64_t{0}, int64_t{30}}) {
      SCOPED_TRACE(testing::Message() << "crash at write " << crashAt << " keeping " << keep << " bytes");
      TScratchFolder folder;
      {
        TFaultyDisk disk(folder.Path());
        disk.Faults.FailWrite(crashAt, TFaultFileSystem::TFault::fCrash, keep);
        try {
          disk.Table.CommitRowAndPage(200, false);
        } catch (const ECVLException&) {
          // The disk stopped.
        }
        EXPECT_TRUE(disk.Faults.GetCrashed() || crashAt == 6);
      }
      if (crashAt == 4) {
        // Before the replay the commit is half done: the row file has its
        // new row, the page file lacks its new page.
        EXPECT_EQ(test::IntAt(ReadDisk(folder.Path() + "/Customers.CVLTbl"), 49), 3);
        EXPECT_EQ(test::IntAt(ReadDisk(folder.Path() + "/Customers.Pages"), 49), 2);
      }
      bool replayed = false;
      const auto [rows, payload] = Reopen(folder.Path(), &replayed);
      if (crashAt == 1) {
        EXPECT_FALSE(replayed) << "the journal never became whole: dropped";
        EXPECT_EQ(rows, 1);
        EXPECT_EQ(payload, 100);
      } else {
        EXPECT_EQ(replayed, crashAt < 6);
        EXPECT_EQ(rows, 2);
        EXPECT_EQ(payload, 200);
      }
      EXPECT_EQ(ReadDisk(folder.Path() + "/.Sales.CVLRdo"), "") << "the journal is emptied after the open";
    }
  }
}

TEST(RedoJournal, FilesNeverCarryTheWritingFlag) {
  TScratchFolder folder;
  TEngineFileManager files;
  TJournaledTable table(files, folder.Path());
  table.Open();
  table.CommitRowAndPage(1, true);
  EXPECT_EQ(ReadDisk(folder.Path() + "/Customers.CVLTbl")[TCVLTableFileManager::kWritingOffset], 0);
  EXPECT_EQ(ReadDisk(folder.Path() + "/Customers.Pages")[TCVLTableFileManager::kWritingOffset], 0);
  EXPECT_EQ(ReadDisk(folder.Path() + "/.Sales.CVLRdo"), "");
}

TEST(RedoJournal, FlushForcesJournalFilesAndEmptyJournal) {
  TScratchFolder folder;
  TFaultyDisk disk(folder.Path());
  const int32_t before = disk.Faults.GetSyncs();
  disk.Table.CommitRowAndPage(1, false);
  EXPECT_EQ(disk.Faults.GetSyncs(), before) << "no flush asked";
  disk.Table.CommitRowAndPage(2, true);
  EXPECT_EQ(disk.Faults.GetSyncs(), before + 4) << "the journal, both files, the emptied journal";
}

TEST(RedoJournal, AFullCacheGrowsInsteadOfWritingInsideACommit) {
  TScratchFolder folder;
  TEngineFileManager files;
  TJournaledTable table(files, folder.Path());
  table.Table.LockState.Include(TCVLObjectLockState::lsExclusiveLocked);
  table.Pages.MaxBuffers = 4;
  table.Open();
  table.Journal.BeginCommit();
  for (int32_t n = 1; n <= 6; ++n) table.Pages.SetPayload(n, n * 7);
  EXPECT_EQ(table.Pages.GetBufferCount(), 6);
  EXPECT_EQ(table.Pages.Payload(1), 7);
  table.Pages.Write(false);
  table.Journal.Commit(false);
  TTestPageFile reopened(&table.Table);
  table.Pages.Close();
  table.Table.FilesToCheck = {&reopened};
  reopened.Open();
  EXPECT_EQ(reopened.Payload(6), 42);
  EXPECT_EQ(reopened.Payload(1), 7);
}

TEST(RedoJournal, FailedJournalWriteDropsTheCommitAndTheCaches) {
  TScratchFolder folder;
  TFaultyDisk disk(folder.Path());
  TJournaledTable& table = disk.Table;
  disk.Faults.FailWrite(1, TFaultFileSystem::TFault::fError);
  EXPECT_THROW(table.CommitRowAndPage(200, false), ECVLException);
  EXPECT_FALSE(table.Journal.GetCommitting());
  EXPECT_EQ(table.Rows.GetRowCount(), 1) << "the header came back from the file";
  EXPECT_EQ(table.Pages.GetLastNumber(), 1);
  EXPECT_EQ(table.Pages.Payload(1), 100);
  table.CommitRowAndPage(300, false);
  EXPECT_EQ(Reopen(folder.Path()), std::make_pair(2, 300));
}

// Once its journal is whole the commit is decided: a failure to write it in
// place is not reported as the commit's failure (a caller would do it
// again). The files catch up from the journal before they are read or
// written again; while they cannot, reads and commits are refused with an
// error that says so, and nothing is written over the journal.
TEST(RedoJournal, ACommitWhoseFilesCannotBeWrittenStandsAndTheFilesCatchUpFirst) {
  TScratchFolder folder;
  {
    // The journal and the row file take the commit; the page file's header
    // write fails: the files are half done, the journal is whole.
    TFaultyDisk disk(folder.Path());
    TJournaledTable& table = disk.Table;
    disk.Faults.FailWrite(4, TFaultFileSystem::TFault::fError);
    table.CommitRowAndPage(200, false);
    EXPECT_TRUE(table.Journal.GetCommitHeld());
    EXPECT_FALSE(table.Journal.GetCommitting());
    EXPECT_EQ(table.Rows.GetRowCount(), 2) << "the session sees its commit";
    EXPECT_EQ(table.Pages.Payload(2), 200);
    const std::string journal = ReadDisk(folder.Path() + "/.Sales.CVLRdo");
    EXPECT_TRUE(DecodeRedoJournal(reinterpret_cast<const uint8_t*>(journal.data()), journal.size()).Complete);
    // The disk stays broken: neither a read's settle nor a commit goes on.
    disk.Faults.FailEveryWrite(EIO);
    const ECVLException settle = test::CatchCVL([&] { table.Journal.Settle(); });
    EXPECT_EQ(settle.GetErrorCode(), 600);
    EXPECT_NE(settle.GetMessage().find(u"is not yet written to its table files"), std::u16string::npos)
        << test::U8(settle.GetMessage());
    EXPECT_THROW(table.CommitRowAndPage(300, false), ECVLException);
    EXPECT_FALSE(table.Journal.GetCommitting());
    EXPECT_EQ(ReadDisk(folder.Path() + "/.Sales.CVLRdo"), journal) << "nothing written over it";
    // The disk works again: the settle writes the kept commit.
    disk.Faults.FailEveryWrite(0);
    EXPECT_TRUE(table.Journal.Settle());
    EXPECT_FALSE(table.Journal.GetCommitHeld());
    EXPECT_EQ(ReadDisk(folder.Path() + "/.Sales.CVLRdo"), "");
    EXPECT_EQ(test::IntAt(ReadDisk(folder.Path() + "/Customers.Pages"), 49), 3) << "the page is in the file";
  }
  bool replayed = true;
  EXPECT_EQ(Reopen(folder.Path(), &replayed), std::make_pair(2, 200));
  EXPECT_FALSE(replayed) << "nothing was left for the open";
}

// A commit kept in the journal is finished by the next open when its
// session ended first.
TEST(RedoJournal, ACommitKeptInTheJournalIsWrittenByTheNextOpen) {
  TScratchFolder folder;
  {
    TFaultyDisk disk(folder.Path());
    disk.Faults.FailWrite(4, TFaultFileSystem::TFault::fError);
    disk.Table.CommitRowAndPage(200, false);
    EXPECT_TRUE(disk.Table.Journal.GetCommitHeld());
  }
  bool replayed = false;
  EXPECT_EQ(Reopen(folder.Path(), &replayed), std::make_pair(2, 200));
  EXPECT_TRUE(replayed);
}

// A commit's pages are not copied when gathered but made again when the
// journal writes them: until then they stay in the cache as they were
// gathered, however the cache is used meanwhile (pages read past a full
// cache, or changed for the next commit).
TEST(RedoJournal, GatheredPagesReachTheFilesAsGatheredWhateverTheCacheDoesMeanwhile) {
  TScratchFolder folder;
  {
    TEngineFileManager files;
    TJournaledTable table(files, folder.Path());
    table.Open();
    table.Journal.BeginCommit();
    for (int32_t n = 1; n <= 12; ++n) table.Pages.SetPayload(n, n);
    table.Pages.Write(false);
    table.Journal.Commit(false);
  }
  auto payloads = [&] {
    TEngineFileManager files;
    TJournaledTable table(files, folder.Path());
    table.Journal.Open();
    table.Pages.Open();
    std::vector<int32_t> all;
    for (int32_t n = 1; n <= 12; ++n) all.push_back(table.Pages.Payload(n));
    return all;
  };
  TEngineFileManager files;
  TJournaledTable table(files, folder.Path());
  table.Pages.MaxBuffers = 4;
  table.Table.FilesToCheck = {};  // held for writing: no other process writes
  table.Journal.Open();
  table.Pages.Open();
  table.Journal.BeginCommit();
  for (int32_t n = 1; n <= 3; ++n) table.Pages.SetPayload(n, 100 + n);
  table.Pages.Write(false);
  for (int32_t n = 5; n <= 12; ++n) EXPECT_EQ(table.Pages.Payload(n), n) << "read past the full cache";
  table.Pages.SetPayload(2, 999);
  table.Journal.Commit(false);
  EXPECT_EQ(payloads(), (std::vector<int32_t>{101, 102, 103, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(table.Pages.Payload(2), 999) << "the change waits for the next commit";
  table.Journal.BeginCommit();
  table.Pages.Write(false);
  table.Journal.Commit(false);
  EXPECT_EQ(payloads()[1], 999);
}

// A gathered slot keeps its bytes when a read-ahead batch covers it: a
// slot's values live only in its bytes, and the file does not hold them
// until the journal writes them.
TEST(RedoJournal, AReadAheadOverAGatheredSlotLeavesItAsGathered) {
  TScratchFolder folder;
  {
    TEngineFileManager files;
    TJournaledTable table(files, folder.Path());
    table.Open();
    for (int32_t n = 1; n <= 4; ++n) table.CommitRowAndPage(n, false);
  }
  auto nameOfRow2 = [&] {
    TEngineFileManager files;
    TJournaledTable table(files, folder.Path());
    table.Journal.Open();
    table.Rows.Open();
    TCVLRowsetNavigator reader(&table.Rows, &table.Table);
    bool changes = false;
    EXPECT_TRUE(reader.GotoNumber(2, 0, changes));
    return reader.GetRowValues().GetItem(1)->GetAsString();
  };
  TEngineFileManager files;
  TJournaledTable table(files, folder.Path());
  table.Table.FilesToCheck = {};  // held for writing: no other process writes
  table.Journal.Open();
  table.Rows.Open();
  table.Journal.BeginCommit();
  TCVLRowsetNavigator navigator(&table.Rows, &table.Table);
  auto values = NewRow(table.Table, 2, u"Changed", 20);
  int32_t counter = 0;
  navigator.Update(*values, 2, counter);
  table.Rows.Write(false);
  TCVLRowsetRow* row = table.Rows.GetRow(4, true, 2, 4);  // rows 1 to 4 in one read
  ASSERT_NE(row, nullptr);
  table.Rows.PutRow(row);
  table.Journal.Commit(false);
  EXPECT_EQ(nameOfRow2(), u"Changed");
}

// A commit's runs are made (and encrypted) again each time the journal uses
// them: in the journal, ahead of it, in place, or copied when a page is
// fetched before the commit. The file must come out as a direct write of
// the same changes leaves it, runs longer than one write included.
TEST(RedoJournal, AJournaledCommitLeavesTheFileAsADirectWriteDoes) {
  for (const bool encrypted : {false, true}) {
    for (const bool flush : {false, true}) {
      SCOPED_TRACE(testing::Message() << "encrypted " << encrypted << " flush " << flush);
      TScratchFolder journaledFolder;
      TScratchFolder directFolder;
      TEngineFileManager files;
      TJournaledTable journaled(files, journaledFolder.Path());
      TJournaledTable direct(files, directFolder.Path());
      direct.Table.Journal = nullptr;
      for (TJournaledTable* table : {&journaled, &direct}) {
        table->Table.Encrypted = encrypted;
        table->Table.FilesToCheck = {};
        table->Pages.MaxBuffers = 100000;
        table->Journal.Open();
        table->Pages.CreateAndOpen();
      }
      // Each step on both tables; the journaled one in a single commit.
      auto commit = [&](const std::function<void(TJournaledTable&)>& step) {
        journaled.Journal.BeginCommit();
        step(journaled);
        journaled.Pages.Write(flush);
        journaled.Journal.Commit(flush);
        step(direct);
        direct.Pages.Write(flush);
        EXPECT_EQ(ReadDisk(journaledFolder.Path() + "/Customers.Pages"),
                  ReadDisk(directFolder.Path() + "/Customers.Pages"));
      };
      // 1,200 pages: several runs, far more than goes ahead of the journal.
      commit([](TJournaledTable& table) {
        for (int32_t n = 1; n <= 1200; ++n) table.Pages.SetPayload(n, n * 3);
      });
      commit([&](TJournaledTable& table) {
        for (const int32_t n : {2, 600, 601}) table.Pages.SetPayload(n, -n);
        table.Pages.Write(flush);
        // Fetching a page of a run copies the runs into the journal.
        EXPECT_EQ(table.Pages.Payload(600), -600);
        table.Pages.SetPayload(601, 7);
        // A run over the file's end: its tail goes ahead of the journal.
        for (int32_t n = 1200; n <= 1400; ++n) table.Pages.SetPayload(n, n);
      });
      EXPECT_EQ(journaled.Pages.Payload(601), 7);
    }
  }
}

// Bytes well past what the journal gathers before it writes.
std::string LargeBytes() {
  std::string large(200000, '\0');
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7);
  return large;
}

void AddBytes(TCVLRedoJournal& Journal, TCVLFileStream& Stream, int64_t Offset, const std::string& Bytes) {
  Journal.AddWrite(nullptr, Stream, Offset, reinterpret_cast<const uint8_t*>(Bytes.data()),
                   static_cast<int32_t>(Bytes.size()));
}

// A journal and one table file on a disk that fails on request.
struct TFaultyJournal {
  explicit TFaultyJournal(const TScratchFolder& Folder) : Journal(&Files, Folder.Name("Sales.CVLRdo")) {
    Journal.Open();
    Stream = Files.CreateFile(Folder.Name("T.CVLTbl"), {});
  }
  TFaultFileSystem Faults;
  TEngineFileManager Files{&Faults};
  TCVLRedoJournal Journal;
  std::unique_ptr<TCVLFileStream> Stream;
};

// A commit larger than the journal gathers in memory goes down in pieces:
// cut after any of them it is dropped, written whole it is replayed. (Forced
// to disk, a commit keeps even its appended bytes in the journal.)
TEST(RedoJournal, ALargeCommitCutAfterAnyPieceIsDroppedAndWholeIsReplayed) {
  const std::string large = LargeBytes();
  const std::string small = "end";
  // The journal's writes: its header with the first entry's fields, the
  // large bytes, the small write with the commit mark; then the file's.
  for (int32_t crashAt = 1; crashAt <= 4; ++crashAt) {
    SCOPED_TRACE(crashAt);
    TScratchFolder folder;
    {
      TFaultyJournal disk(folder);
      AddBytes(disk.Journal, *disk.Stream, 0, large);
      AddBytes(disk.Journal, *disk.Stream, static_cast<int64_t>(large.size()), small);
      disk.Faults.FailWrite(crashAt, TFaultFileSystem::TFault::fCrash);
      // Whole, the journal decides the commit: the failure after it is not
      // the commit's.
      EXPECT_EQ(test::CatchCVL([&] { disk.Journal.Commit(true); }).GetErrorCode() != 0, crashAt < 4);
    }
    TEngineFileManager files;
    TCVLRedoJournal journal(&files, folder.Name("Sales.CVLRdo"));
    EXPECT_EQ(journal.Open(), crashAt == 4) << "replayed only when whole";
    EXPECT_EQ(ReadDisk(folder.Path() + "/T.CVLTbl"), crashAt == 4 ? large + small : std::string());
  }
}

// A large commit whose piece fails (an error, or a write that puts down
// only part of its bytes) never happened: the journal is emptied, and the
// next commit is written and replayed alone.
TEST(RedoJournal, ALargeCommitWhosePieceFailsIsDroppedAndTheNextOneStands) {
  const std::string large = LargeBytes();
  const std::string next = "next";
  for (const auto fault : {TFaultFileSystem::TFault::fError, TFaultFileSystem::TFault::fShort}) {
    for (int32_t failAt = 1; failAt <= 3; ++failAt) {
      SCOPED_TRACE(testing::Message() << "fault " << static_cast<int>(fault) << " at write " << failAt);
      TScratchFolder folder;
      {
        TFaultyJournal disk(folder);
        AddBytes(disk.Journal, *disk.Stream, 0, large);
        disk.Faults.FailWrite(failAt, fault, 10);
        EXPECT_THROW(disk.Journal.Commit(true), ECVLException);
        EXPECT_EQ(ReadDisk(folder.Path() + "/Sales.CVLRdo"), "") << "the journal is emptied";
        EXPECT_EQ(ReadDisk(folder.Path() + "/T.CVLTbl"), "");
        AddBytes(disk.Journal, *disk.Stream, 0, next);
        disk.Journal.Commit(false);
        EXPECT_EQ(ReadDisk(folder.Path() + "/T.CVLTbl"), next);
      }
      TEngineFileManager files;
      TCVLRedoJournal journal(&files, folder.Name("Sales.CVLRdo"));
      EXPECT_FALSE(journal.Open()) << "nothing is left to replay";
      EXPECT_EQ(ReadDisk(folder.Path() + "/T.CVLTbl"), next);
    }
  }
}

// ---- Appended bytes written ahead of the journal ----------------------------------------------

// Pages enough to go ahead of the journal: of a commit that is not forced
// to disk, and of one that is.
constexpr int32_t kAppendedPages = 200;
constexpr int32_t kFlushedAppendedPages = 600;
static_assert(kAppendedPages * 512 >= TCVLRedoJournal::kDirectBytes);
static_assert(kAppendedPages * 512 < TCVLRedoJournal::kDirectFlushedBytes);
static_assert(kFlushedAppendedPages * 512 >= TCVLRedoJournal::kDirectFlushedBytes);

// One commit: a row in the row file, page 1 rewritten in place and Pages
// pages appended (one run with page 1), the last one's payload Payload.
void CommitManyPages(TJournaledTable& Table, int32_t Payload, bool Flush, int32_t Pages = kAppendedPages) {
  Table.Journal.BeginCommit();
  TCVLRowsetNavigator navigator(&Table.Rows, &Table.Table);
  auto values = NewRow(Table.Table, Table.Rows.GetLastRowID(), u"Row", Payload);
  int32_t number = 0;
  int32_t counter = 0;
  navigator.Insert(Table.Rows.GetLastVersion(), *values, number, counter);
  Table.Rows.Write(Flush);
  Table.Pages.SetPayload(1, Payload);
  for (int32_t n = Pages - 1; n >= 0; --n) Table.Pages.SetPayload(Table.Pages.GetNextNumber(), Payload - n);
  Table.Pages.Write(Flush);
  Table.Journal.Commit(Flush);
}

int64_t BytesWrittenSince(const TFaultFileSystem& Disk, size_t Write) {
  int64_t bytes = 0;
  for (size_t at = Write; at < Disk.GetWriteLog().size(); ++at) bytes += Disk.GetWriteLog()[at].second;
  return bytes;
}

TEST(RedoJournal, AppendedBytesWrittenAheadLeaveTheFilesAsTheJournalDoes) {
  // A commit forced to disk writes them ahead only from its larger
  // threshold: below it the journal's copy costs less than the forced
  // writes of the guard record and the appended files.
  for (const int32_t appended : {kAppendedPages, kFlushedAppendedPages}) {
    std::vector<std::string> files[2];
    for (const bool flush : {true, false}) {
      SCOPED_TRACE(testing::Message() << appended << " pages, flush " << flush);
      TScratchFolder folder;
      {
        TFaultyDisk disk(folder.Path());
        const size_t before = disk.Faults.GetWriteLog().size();
        CommitManyPages(disk.Table, 300, flush, appended);
        // Through the journal the pages are written twice; ahead of it once.
        const int64_t pages = int64_t{appended} * 512;
        const bool ahead = !flush || appended == kFlushedAppendedPages;
        EXPECT_EQ(BytesWrittenSince(disk.Faults, before) > 2 * pages, !ahead);
      }
      EXPECT_EQ(Reopen(folder.Path()), std::make_pair(2, 300));
      std::string rows = ReadDisk(folder.Path() + "/Customers.CVLTbl");
      rows.replace(67, 8, 8, '\0');  // the time of the last write
      files[flush ? 1 : 0] = {rows, ReadDisk(folder.Path() + "/Customers.Pages")};
    }
    EXPECT_TRUE(files[0] == files[1]) << "the same bytes either way";
  }
}

// A forced commit with bytes written ahead forces its guard record to disk
// before the first of them, and each appended file before the commit mark.
TEST(RedoJournal, AForcedCommitForcesItsGuardRecordAndItsAppendedBytesBeforeTheMark) {
  TScratchFolder folder;
  {
    TFaultyDisk disk(folder.Path());
    const int32_t syncs = disk.Faults.GetSyncs();
    CommitManyPages(disk.Table, 300, true, kFlushedAppendedPages);
    // The guard record, both appended files, the whole journal, both files,
    // the emptied journal.
    EXPECT_EQ(disk.Faults.GetSyncs(), syncs + 7);
  }
  EXPECT_EQ(Reopen(folder.Path()), std::make_pair(2, 300));
}

// A disk that notes its writes, write-back starts and forced writes in
// order, and answers each start with StartError (0: done).
class TWriteBackLog : public TFaultFileSystem {
 public:
  struct TEvent {
    char Kind;  // 'w' a write, 'b' a write-back start, 's' a forced write
    int32_t Handle;
    int64_t Offset;
    int64_t Count;
    bool operator==(const TEvent&) const = default;
  };
  int32_t StartError = 0;
  std::vector<TEvent> Events;

  int64_t PWrite(int32_t handle, const void* buffer, int64_t count, int64_t offset) override {
    Events.push_back({'w', handle, offset, count});
    return TFaultFileSystem::PWrite(handle, buffer, count, offset);
  }
  int32_t StartWriteBack(int32_t handle, int64_t offset, int64_t count) override {
    Events.push_back({'b', handle, offset, count});
    return StartError != 0 ? -StartError : TFaultFileSystem::StartWriteBack(handle, offset, count);
  }
  int32_t Sync(int32_t handle) override {
    Events.push_back({'s', handle, 0, 0});
    return TFaultFileSystem::Sync(handle);
  }
};

// A forced commit asks the disk to start writing each of its large writes
// (the journal's own pieces and the files') right after it, so that the
// forced writes wait for less; small writes and a commit that is not forced
// ask nothing, and a start that fails leaves the commit as it is.
TEST(RedoJournal, AForcedCommitStartsTheWriteBackOfEachLargeWriteAndNothingElseDependsOnIt) {
  struct TCase {
    const char* Name;
    bool Flush;
    int32_t StartError;
    bool Pages;  // pages appended ahead of the journal, else large bytes through it
  };
  for (const TCase& c :
       {TCase{"forced, pages ahead", true, 0, true}, TCase{"forced, through the journal", true, 0, false},
        TCase{"forced, every start failing", true, EIO, true}, TCase{"not forced", false, 0, true},
        TCase{"not forced, journal", false, 0, false}}) {
    SCOPED_TRACE(c.Name);
    TScratchFolder folder;
    std::vector<TWriteBackLog::TEvent> events;
    const std::string large = LargeBytes();
    if (c.Pages) {
      TWriteBackLog disk;
      TEngineFileManager files{&disk};
      TJournaledTable table(files, folder.Path());
      table.Open();
      table.CommitRowAndPage(100, false);
      disk.StartError = c.StartError;
      disk.Events.clear();
      CommitManyPages(table, 300, c.Flush, kFlushedAppendedPages);
      events = disk.Events;
    } else {
      TWriteBackLog disk;
      TEngineFileManager files{&disk};
      TCVLRedoJournal journal(&files, folder.Name("Sales.CVLRdo"));
      journal.Open();
      std::unique_ptr<TCVLFileStream> stream = files.CreateFile(folder.Name("T.CVLTbl"), {});
      disk.Events.clear();
      AddBytes(journal, *stream, 0, large);
      journal.Commit(c.Flush);
      events = disk.Events;
    }
    int32_t largeWrites = 0;
    for (size_t at = 0; at < events.size(); ++at) {
      const TWriteBackLog::TEvent& event = events[at];
      if (event.Kind == 'w' && event.Count >= TCVLRedoJournal::kWriteBackBytes) ++largeWrites;
      if (event.Kind == 'w' && event.Count >= TCVLRedoJournal::kWriteBackBytes && c.Flush) {
        ASSERT_LT(at + 1, events.size());
        EXPECT_EQ(events[at + 1], (TWriteBackLog::TEvent{'b', event.Handle, event.Offset, event.Count}))
            << "the write's own range, right after it";
      }
      if (event.Kind == 'b') {
        EXPECT_TRUE(c.Flush && at > 0 && events[at - 1].Kind == 'w' &&
                    events[at - 1].Count >= TCVLRedoJournal::kWriteBackBytes)
            << "only after a large write of a forced commit";
      }
    }
    EXPECT_GE(largeWrites, c.Pages ? 1 : 2) << "the case has large writes";
    if (c.Pages) {
      EXPECT_EQ(Reopen(folder.Path()), std::make_pair(2, 300));
    } else {
      TEngineFileManager files;
      TCVLRedoJournal journal(&files, folder.Name("Sales.CVLRdo"));
      EXPECT_FALSE(journal.Open()) << "the commit ended";
      EXPECT_EQ(ReadDisk(folder.Path() + "/T.CVLTbl"), large);
    }
  }
}

// A disk whose power fails at the n-th change from now (a write, a cut or a
// forced write): that change and every later one never happen. Each file
// then holds what it held at its last forced write, or everything written
// to it: either, file by file.
class TPowerFailFileSystem : public TFaultFileSystem {
 public:
  /// Arms the failure; what the files hold now counts as on disk.
  void FailAt(int32_t change) {
    FTarget = FChanges + change;
    for (const auto& [handle, path] : FPaths) FForced[path] = ReadDisk(path);
  }
  bool GetFailed() const { return FFailed; }
  /// The files as the last forced write of each left them.
  const std::map<std::string, std::string>& GetForced() const { return FForced; }

  int32_t Open(const std::string& path, bool readOnly, bool create) override {
    const int32_t handle = TFaultFileSystem::Open(path, readOnly, create);
    if (handle >= 0) FPaths[handle] = path;
    return handle;
  }
  int64_t PWrite(int32_t handle, const void* buffer, int64_t count, int64_t offset) override {
    return Fails() ? -EIO : TFaultFileSystem::PWrite(handle, buffer, count, offset);
  }
  int32_t Truncate(int32_t handle, int64_t size) override {
    return Fails() ? -EIO : TFaultFileSystem::Truncate(handle, size);
  }
  // The disk is modelled: what a forced write keeps is noted, the system is
  // spared the real one.
  int32_t Sync(int32_t handle) override {
    if (Fails()) return -EIO;
    if (FTarget > 0) FForced[FPaths[handle]] = ReadDisk(FPaths[handle]);
    return 0;
  }

 private:
  bool Fails() {
    if (!FFailed && FTarget > 0 && ++FChanges == FTarget) FFailed = true;
    return FFailed;
  }
  int32_t FChanges = 0;
  int32_t FTarget = 0;
  bool FFailed = false;
  std::map<int32_t, std::string> FPaths;
  std::map<std::string, std::string> FForced;
};

// A forced commit that appends enough to write ahead of its journal: the
// power failing at any change, with any of its files losing what was not
// forced to disk, the next open finds the files as they were or as the
// whole commit leaves them, never longer than they were.
TEST(RedoJournal, APowerFailureDuringAForcedCommitWithBytesWrittenAheadLeavesItWholeOrUndone) {
  const std::string rowName = "/Customers.CVLTbl";
  const std::string pageName = "/Customers.Pages";
  bool committed = false;
  bool undone = false;
  bool done = false;
  for (int32_t at = 1; !committed; ++at) {
    ASSERT_LT(at, 80);
    TScratchFolder folder;
    std::map<std::string, std::string> forced;
    std::map<std::string, std::string> written;
    std::string rows;
    std::string pages;
    {
      TPowerFailFileSystem disk;
      TEngineFileManager files{&disk};
      TJournaledTable table(files, folder.Path());
      table.Open();
      table.CommitRowAndPage(100, true);
      rows = ReadDisk(folder.Path() + rowName);
      pages = ReadDisk(folder.Path() + pageName);
      disk.FailAt(at);
      try {
        CommitManyPages(table, 300, true, kFlushedAppendedPages);
        committed = true;
      } catch (const Exception&) {
        // A failed write or cut raises the engine's errors, a failed forced
        // write the system's.
      }
      forced = disk.GetForced();
      ASSERT_EQ(forced.size(), 3u) << "the journal and two table files";
      for (const auto& [path, content] : forced) written[path] = ReadDisk(path);
    }
    for (uint32_t lose = 0; lose < 8; ++lose) {
      SCOPED_TRACE(testing::Message() << "power fails at change " << at << ", files losing " << lose);
      uint32_t bit = 1;
      for (const auto& [path, content] : forced) {
        WriteDisk(path, (lose & bit) != 0 ? content : written[path]);
        bit <<= 1;
      }
      const auto state = Reopen(folder.Path());
      if (state == std::make_pair(1, 100)) {
        EXPECT_FALSE(committed) << "a commit that reported success stands";
        EXPECT_EQ(ReadDisk(folder.Path() + rowName).size(), rows.size());
        EXPECT_EQ(ReadDisk(folder.Path() + pageName), pages) << "cut back";
        undone = true;
      } else {
        EXPECT_EQ(state, std::make_pair(2, 300));
        done = true;
      }
      EXPECT_EQ(ReadDisk(folder.Path() + "/.Sales.CVLRdo"), "");
      ExpectFilesVerifyClean(folder.Path());
    }
  }
  EXPECT_TRUE(undone && done);
}

// A commit that fails (error, short write) or dies at any of its writes:
// before its journal is whole, the files are cut back to their sizes at
// once, or (after a crash) by the next open; after, the commit stands.
TEST(RedoJournal, ACommitThatFailsBeforeItsJournalIsWholeCutsItsAppendedBytesOff) {
  using TFault = TFaultFileSystem::TFault;
  const std::string rowName = "/Customers.CVLTbl";
  const std::string pageName = "/Customers.Pages";
  for (const bool flush : {false, true}) {
    bool cutByTheOpen = false;
    for (const TFault fault : {TFault::fError, TFault::fShort, TFault::fCrash}) {
      bool committed = false;
      for (int32_t at = 1; !committed; ++at) {
        ASSERT_LT(at, 50);
        SCOPED_TRACE(testing::Message()
                     << "flush " << flush << ", fault " << static_cast<int>(fault) << " at write " << at);
        TScratchFolder folder;
        std::string rows;
        std::string pages;
        bool succeeded = false;
        {
          TFaultyDisk disk(folder.Path());
          rows = ReadDisk(folder.Path() + rowName);
          pages = ReadDisk(folder.Path() + pageName);
          const int32_t writesBefore = disk.Faults.GetWrites();
          disk.Faults.FailWrite(at, fault, 10);
          try {
            CommitManyPages(disk.Table, 300, flush, flush ? kFlushedAppendedPages : kAppendedPages);
            succeeded = true;
          } catch (const ECVLException&) {
          }
          // Every write of the commit is faulted in turn: the last round
          // reaches no fault.
          committed = disk.Faults.GetWrites() < writesBefore + at;
          EXPECT_TRUE(succeeded || !committed);
          const std::string journal = ReadDisk(folder.Path() + "/.Sales.CVLRdo");
          const bool whole =
              DecodeRedoJournal(reinterpret_cast<const uint8_t*>(journal.data()), journal.size()).Complete;
          if (fault != TFault::fCrash && !succeeded && !whole) {
            EXPECT_EQ(journal, "") << "a dropped commit empties the journal";
            EXPECT_EQ(ReadDisk(folder.Path() + rowName), rows);
            EXPECT_EQ(ReadDisk(folder.Path() + pageName), pages) << "cut back at once";
          }
          if (fault == TFault::fCrash && !whole && ReadDisk(folder.Path() + pageName).size() > pages.size())
            cutByTheOpen = true;
        }
        const auto state = Reopen(folder.Path());
        if (succeeded) {
          EXPECT_EQ(state, std::make_pair(2, 300)) << "a commit reported done stands";
        }
        if (state == std::make_pair(1, 100)) {
          EXPECT_EQ(ReadDisk(folder.Path() + rowName), rows);
          EXPECT_EQ(ReadDisk(folder.Path() + pageName), pages);
        } else {
          EXPECT_EQ(state, std::make_pair(2, 300));
        }
        ExpectFilesVerifyClean(folder.Path());
      }
    }
    EXPECT_TRUE(cutByTheOpen) << "some crash left appended bytes for the open to cut off";
  }
}

// Commits whose writes straddle a file's end, meet the same file again,
// give it a new size before or after, leave a gap or span two files: a
// fault (error, short write, crash) at any write leaves every file as it
// was or as the whole commit makes it, once the journal is opened again.
TEST(RedoJournal, ACommitWithBytesWrittenAheadIsAllOrNothingInEveryShape) {
  using TFault = TFaultFileSystem::TFault;
  struct TChange {
    int File;            // 0: T, 1: U
    int64_t Offset;      // a write's offset, or the new size
    int32_t Count = -1;  // a write's bytes (-1: a new size)
  };
  const std::vector<std::pair<const char*, std::vector<TChange>>> shapes = {
      {"straddles the end", {{0, 5, 70000}}},
      {"twice, overlapping, then in place", {{0, 10, 40000}, {0, 30000, 40000}, {0, 0, 2}}},
      {"a new size first", {{0, 4, -1}, {0, 4, 70000}}},
      {"cut short after", {{0, 10, 70000}, {0, 6, -1}}},
      {"grown after", {{0, 10, 70000}, {0, 100000, -1}}},
      {"a gap", {{0, 100, 70000}}},
      {"two files", {{0, 10, 40000}, {1, 4, 40000}, {1, 0, 1}, {0, 3, 1}}},
      {"one file ahead, one cut", {{0, 10, 70000}, {1, 2, -1}}},
  };
  const std::string names[2] = {"T.CVLTbl", "U.CVLTbl"};
  const std::string old[2] = {"0123456789", "abcd"};
  for (const auto& [shape, changes] : shapes) {
    // The files as the whole commit leaves them, applied in order.
    std::string expected[2] = {old[0], old[1]};
    for (size_t i = 0; i < changes.size(); ++i) {
      const TChange& change = changes[i];
      std::string& file = expected[change.File];
      if (change.Count < 0) {
        file.resize(static_cast<size_t>(change.Offset), '\0');
        continue;
      }
      const auto at = static_cast<size_t>(change.Offset);
      if (file.size() < at + static_cast<size_t>(change.Count)) file.resize(at + change.Count, '\0');
      for (int32_t b = 0; b < change.Count; ++b) file[at + b] = static_cast<char>('A' + (i * 31 + b) % 26);
    }
    for (const TFault fault : {TFault::fError, TFault::fShort, TFault::fCrash}) {
      bool committed = false;
      for (int32_t at = 1; !committed; ++at) {
        ASSERT_LT(at, 40);
        SCOPED_TRACE(testing::Message()
                     << shape << ", fault " << static_cast<int>(fault) << " at write " << at);
        TScratchFolder folder;
        bool succeeded = false;
        {
          TFaultyJournal disk(folder);
          std::unique_ptr<TCVLFileStream> streams[2] = {std::move(disk.Stream),
                                                        disk.Files.CreateFile(folder.Name(names[1]), {})};
          for (int f = 0; f < 2; ++f) AddBytes(disk.Journal, *streams[f], 0, old[f]);
          disk.Journal.Commit(false);
          for (size_t i = 0; i < changes.size(); ++i) {
            const TChange& change = changes[i];
            if (change.Count < 0) {
              disk.Journal.AddSetSize(nullptr, *streams[change.File], change.Offset);
              continue;
            }
            std::string bytes(static_cast<size_t>(change.Count), '\0');
            for (int32_t b = 0; b < change.Count; ++b) bytes[b] = static_cast<char>('A' + (i * 31 + b) % 26);
            AddBytes(disk.Journal, *streams[change.File], change.Offset, bytes);
          }
          const int32_t writesBefore = disk.Faults.GetWrites();
          disk.Faults.FailWrite(at, fault, 3);
          try {
            disk.Journal.Commit(false);
            succeeded = true;
          } catch (const ECVLException&) {
          }
          committed = disk.Faults.GetWrites() < writesBefore + at;
          EXPECT_TRUE(succeeded || !committed);
        }
        TEngineFileManager files;
        TCVLRedoJournal journal(&files, folder.Name("Sales.CVLRdo"));
        journal.Open();
        const std::string now[2] = {ReadDisk(folder.Path() + "/" + names[0]),
                                    ReadDisk(folder.Path() + "/" + names[1])};
        const bool done = now[0] == expected[0] && now[1] == expected[1];
        EXPECT_TRUE(done || (now[0] == old[0] && now[1] == old[1])) << "neither before nor after";
        EXPECT_TRUE(done || !succeeded) << "a commit that reported success stands";
      }
    }
  }
}

// A journal of the former layout (no guard record) is still replayed.
TEST(RedoJournal, AJournalOfTheFormerLayoutIsReplayed) {
  TCVLRedoEntry write;
  write.FileName = "T.CVLTbl";
  write.Offset = 2;
  write.Bytes = {'a', 'b'};
  TCVLBytes bytes = EncodeRedoJournal({write});
  // The former layout differs in its magic's last byte and its version.
  bytes[7] = '1';
  bytes[8] = 1;
  StoreLE<uint32_t>(bytes.data() + bytes.size() - 4,
                    UpdateCRC32(kCRC32Start, bytes.data(), bytes.size() - 17));
  const TCVLRedoJournalImage image = DecodeRedoJournal(bytes.data(), bytes.size());
  EXPECT_TRUE(image.Complete);
  EXPECT_EQ(image.Version, 1);
  TScratchFolder folder;
  WriteDisk(folder.Path() + "/T.CVLTbl", "0000");
  WriteDisk(folder.Path() + "/.Sales.CVLRdo", std::string(bytes.begin(), bytes.end()));
  TEngineFileManager files;
  TCVLRedoJournal journal(&files, folder.Name("Sales.CVLRdo"));
  EXPECT_TRUE(journal.Open());
  EXPECT_EQ(ReadDisk(folder.Path() + "/T.CVLTbl"), "00ab");
}

// A commit without bytes written ahead (every small one, and a forced one
// below its larger threshold) leaves a journal of the former layout, so that a process of a build
// that reads only that layout still replays it; only a guarded journal
// takes the newer one.
TEST(RedoJournal, OnlyAGuardedJournalUsesTheNewerLayout) {
  const std::string large = LargeBytes();
  struct TCase {
    bool Flush;
    bool Large;
    const char* Magic;
  };
  for (const TCase& c : {TCase{true, false, "CVLRedo1"}, TCase{false, false, "CVLRedo1"},
                         TCase{true, true, "CVLRedo1"}, TCase{false, true, "CVLRedo2"}}) {
    SCOPED_TRACE(testing::Message() << "flush " << c.Flush << " large " << c.Large);
    TScratchFolder folder;
    {
      TFaultyJournal disk(folder);
      AddBytes(disk.Journal, *disk.Stream, 0, "0123");
      disk.Journal.Commit(false);
      // One write in place, and perhaps many bytes appended: the disk stops
      // at the write in place, after the journal is whole.
      AddBytes(disk.Journal, *disk.Stream, 0, "ab");
      if (c.Large) AddBytes(disk.Journal, *disk.Stream, 4, large);
      const int32_t journalWrites = c.Large ? 3 : 1;
      disk.Faults.FailWrite(journalWrites + 1, TFaultFileSystem::TFault::fCrash);
      disk.Journal.Commit(c.Flush);
      EXPECT_TRUE(disk.Journal.GetCommitHeld());
    }
    const std::string journal = ReadDisk(folder.Path() + "/.Sales.CVLRdo");
    ASSERT_GE(journal.size(), 12u);
    EXPECT_EQ(journal.substr(0, 8), c.Magic);
    EXPECT_EQ(test::IntAt(journal, 8), c.Magic[7] - '0');
    const TCVLRedoJournalImage image =
        DecodeRedoJournal(reinterpret_cast<const uint8_t*>(journal.data()), journal.size());
    EXPECT_TRUE(image.Complete);
    EXPECT_EQ(image.Version, c.Magic[7] - '0');
    TEngineFileManager files;
    TCVLRedoJournal redo(&files, folder.Name("Sales.CVLRdo"));
    EXPECT_TRUE(redo.Open());
    EXPECT_EQ(ReadDisk(folder.Path() + "/T.CVLTbl"), "ab23" + (c.Large ? large : std::string()));
  }
}

// A file whose size reads as nothing (new, or its size could not be read)
// never has bytes written ahead: a guard of 0 would cut the whole file away
// after a failed commit. Its commit is journalled as before.
TEST(RedoJournal, AFileWhoseSizeReadsAsNothingKeepsItsBytesInTheJournal) {
  const std::string bytes = "0123" + LargeBytes();
  TScratchFolder folder;
  {
    TFaultyJournal disk(folder);
    AddBytes(disk.Journal, *disk.Stream, 0, bytes);
    // The journal's header with the entry's fields, the bytes, the mark;
    // the disk stops at the file's write.
    disk.Faults.FailWrite(4, TFaultFileSystem::TFault::fCrash);
    disk.Journal.Commit(false);
    EXPECT_TRUE(disk.Journal.GetCommitHeld());
  }
  const std::string journal = ReadDisk(folder.Path() + "/.Sales.CVLRdo");
  ASSERT_GE(journal.size(), 8u);
  EXPECT_EQ(journal.substr(0, 8), "CVLRedo1");
  TEngineFileManager files;
  TCVLRedoJournal redo(&files, folder.Name("Sales.CVLRdo"));
  EXPECT_TRUE(redo.Open());
  EXPECT_EQ(ReadDisk(folder.Path() + "/T.CVLTbl"), bytes);
}

// An incomplete journal whose guard record is whole cuts the files it names
// back (a file already short or gone is left alone); a damaged guard record
// cuts nothing.
TEST(RedoJournal, AJournalCutShortAfterItsGuardRecordCutsTheFilesBack) {
  TCVLRedoEntry write;
  write.FileName = "T.CVLTbl";
  write.Bytes = {'x'};
  const std::vector<TCVLRedoGuard> guards = {{"T.CVLTbl", 3}, {"U.CVLTbl", 8}, {"Gone.CVLTbl", 1}};
  const TCVLBytes whole = EncodeRedoJournal({write}, guards);
  const size_t guardEnd = EncodeRedoJournal({}, guards).size() - 17;  // the header and the guard record
  const TCVLRedoJournalImage image = DecodeRedoJournal(whole.data(), guardEnd);
  EXPECT_FALSE(image.Complete);
  EXPECT_EQ(image.Guards.size(), 3u);
  const TCVLBytes guarded(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(guardEnd));
  TCVLBytes damaged = guarded;
  damaged.at(damaged.size() - 5) ^= 1;  // the last guard's size
  for (const TCVLBytes& journal : {guarded, damaged}) {
    const bool cuts = journal != damaged;
    SCOPED_TRACE(cuts);
    TScratchFolder folder;
    WriteDisk(folder.Path() + "/T.CVLTbl", "0123456789");
    WriteDisk(folder.Path() + "/U.CVLTbl", "0123");
    WriteDisk(folder.Path() + "/.Sales.CVLRdo", std::string(journal.begin(), journal.end()));
    TEngineFileManager files;
    TCVLRedoJournal redo(&files, folder.Name("Sales.CVLRdo"));
    EXPECT_FALSE(redo.Open());
    EXPECT_EQ(ReadDisk(folder.Path() + "/T.CVLTbl"), cuts ? "012" : "0123456789");
    EXPECT_EQ(ReadDisk(folder.Path() + "/U.CVLTbl"), "0123");
    EXPECT_FALSE(std::filesystem::exists(folder.Path() + "/Gone.CVLTbl"));
    EXPECT_EQ(ReadDisk(folder.Path() + "/.Sales.CVLRdo"), "");
  }
}

TEST(RedoJournal, ACommitOnAClosedJournalIsRefused) {
  TScratchFolder folder;
  TEngineFileManager files;
  TCVLRedoJournal journal(&files, folder.Name(".Sales.CVLRdo"));
  auto stream = files.CreateFile(folder.Name("T.CVLTbl"), {});
  const uint8_t byte = 1;
  journal.AddWrite(nullptr, *stream, 0, &byte, 1);
  EXPECT_THROW(journal.Commit(false), ECVLException);
  EXPECT_FALSE(journal.GetCommitting());
  EXPECT_EQ(stream->GetSize(), 0);
}

TEST(RedoJournal, IncompleteOrDamagedJournalIsDropped) {
  TScratchFolder folder;
  std::string journal;
  {
    // Capture a whole journal: crash the first file write after it.
    TFaultyDisk disk(folder.Path());
    disk.Faults.FailWrite(2, TFaultFileSystem::TFault::fCrash);
    disk.Table.CommitRowAndPage(200, false);
    journal = ReadDisk(folder.Path() + "/.Sales.CVLRdo");
  }
  ASSERT_TRUE(DecodeRedoJournal(reinterpret_cast<const uint8_t*>(journal.data()), journal.size()).Complete);
  const std::string rowFile = ReadDisk(folder.Path() + "/Customers.CVLTbl");
  const std::string pageFile = ReadDisk(folder.Path() + "/Customers.Pages");
  std::string flipped = journal;
  flipped[40] = static_cast<char>(flipped[40] ^ 1);
  for (const std::string& damaged :
       {journal.substr(0, journal.size() - 1), journal.substr(0, 20), flipped, journal + "x"}) {
    WriteDisk(folder.Path() + "/.Sales.CVLRdo", damaged);
    bool replayed = true;
    EXPECT_EQ(Reopen(folder.Path(), &replayed), std::make_pair(1, 100));
    EXPECT_FALSE(replayed);
    EXPECT_EQ(ReadDisk(folder.Path() + "/.Sales.CVLRdo"), "");
    EXPECT_EQ(ReadDisk(folder.Path() + "/Customers.CVLTbl"), rowFile);
    EXPECT_EQ(ReadDisk(folder.Path() + "/Customers.Pages"), pageFile);
  }
  WriteDisk(folder.Path() + "/.Sales.CVLRdo", journal);
  EXPECT_EQ(Reopen(folder.Path()), std::make_pair(2, 200));
}

TEST(RedoJournal, NamesOutsideTheFolderAreNeverReplayed) {
  for (const std::string& name :
       {std::string("../escape"), std::string("a/b"), std::string(".."), std::string()}) {
    SCOPED_TRACE(name);
    TCVLRedoEntry entry;
    entry.FileName = name;
    entry.Bytes = {1, 2, 3};
    const TCVLBytes bytes = EncodeRedoJournal({entry});
    const TCVLRedoJournalImage image = DecodeRedoJournal(bytes.data(), bytes.size());
    EXPECT_FALSE(image.Complete);
    EXPECT_TRUE(image.Entries.empty());
  }
  TCVLRedoEntry write;
  write.FileName = "T.CVLTbl";
  write.Offset = 1024;
  write.Bytes = {9, 8, 7};
  TCVLRedoEntry size;
  size.Kind = TCVLRedoEntry::TKind::rkSetSize;
  size.FileName = "T.CVLIdx";
  size.Offset = 8192;
  const TCVLBytes bytes = EncodeRedoJournal({write, size});
  const TCVLRedoJournalImage image = DecodeRedoJournal(bytes.data(), bytes.size());
  ASSERT_TRUE(image.Complete);
  ASSERT_EQ(image.Entries.size(), 2u);
  EXPECT_EQ(image.Entries[0].FileName, "T.CVLTbl");
  EXPECT_EQ(image.Entries[0].Offset, 1024);
  EXPECT_EQ(image.Entries[0].Bytes, write.Bytes);
  EXPECT_EQ(image.Entries[1].Kind, TCVLRedoEntry::TKind::rkSetSize);
  EXPECT_EQ(image.Entries[1].Offset, 8192);
}

TEST(RedoJournal, AFileOutsideTheFolderIsRefused) {
  TScratchFolder folder;
  TScratchFolder other;
  TEngineFileManager files;
  TCVLRedoJournal journal(&files, folder.Name("Sales.CVLRdo"));
  journal.Open();
  auto stream = files.CreateFile(other.Name("T.CVLTbl"), {});
  const uint8_t byte = 1;
  EXPECT_THROW(journal.AddWrite(nullptr, *stream, 0, &byte, 1), ECVLException);
}

// ---- One journal, several sessions ---------------------------------------------------------

// A disk that runs Hook before its n-th write (1 = the next one).
class THookFileSystem : public TFaultFileSystem {
 public:
  void BeforeWrite(int32_t writeNumber, std::function<void()> hook) {
    FHookAt = GetWrites() + writeNumber;
    FHook = std::move(hook);
  }
  int64_t PWrite(int32_t handle, const void* buffer, int64_t count, int64_t offset) override {
    if (FHook && GetWrites() + 1 == FHookAt) std::exchange(FHook, nullptr)();
    return TFaultFileSystem::PWrite(handle, buffer, count, offset);
  }

 private:
  int32_t FHookAt = 0;
  std::function<void()> FHook;
};

// Two sessions of one database folder, each with its own file manager and
// journal object on the one journal file. The first commits "1111" at
// offsets 0 and 100 of A.dat (its writes: the journal, A@0, A@100); the
// second commits "2222" at offset 0 of B.dat.
struct TTwoSessions {
  explicit TTwoSessions(const TScratchFolder& folder)
      : Journal1(&Files1, folder.Name("Sales.CVLRdo")), Journal2(&Files2, folder.Name("Sales.CVLRdo")) {
    WriteDisk(folder.Path() + "/A.dat", std::string(200, '0'));
    WriteDisk(folder.Path() + "/B.dat", std::string(200, '0'));
    Journal1.Open();
    Journal2.Open();
    A = Files1.OpenFile(folder.Name("A.dat"), {TCVLFileOption::foLockable});
    B = Files2.OpenFile(folder.Name("B.dat"), {TCVLFileOption::foLockable});
  }
  void Commit1() {
    const std::string bytes = "1111";
    Journal1.BeginCommit();
    Journal1.AddWrite(nullptr, *A, 0, reinterpret_cast<const uint8_t*>(bytes.data()), 4);
    Journal1.AddWrite(nullptr, *A, 100, reinterpret_cast<const uint8_t*>(bytes.data()), 4);
    Journal1.Commit(false);
  }
  void Commit2() {
    const std::string bytes = "2222";
    Journal2.BeginCommit();
    Journal2.AddWrite(nullptr, *B, 0, reinterpret_cast<const uint8_t*>(bytes.data()), 4);
    Journal2.Commit(false);
  }

  THookFileSystem Disk1;
  TEngineFileManager Files1{&Disk1};
  TEngineFileManager Files2;
  TCVLRedoJournal Journal1;
  TCVLRedoJournal Journal2;
  std::unique_ptr<TCVLFileStream> A;
  std::unique_ptr<TCVLFileStream> B;
};

// What the folder holds once opened again: A@0, A@100, B@0.
std::vector<std::string> OpenedAgain(const TScratchFolder& folder) {
  {
    TEngineFileManager files;
    TCVLRedoJournal journal(&files, folder.Name("Sales.CVLRdo"));
    journal.Open();
  }
  const std::string a = ReadDisk(folder.Path() + "/A.dat");
  const std::string b = ReadDisk(folder.Path() + "/B.dat");
  return {a.substr(0, 4), a.substr(100, 4), b.substr(0, 4)};
}

TEST(RedoJournal, ACommitLeftByACrashedSessionIsFinishedBeforeAnotherSessionCommits) {
  TScratchFolder folder;
  {
    TTwoSessions sessions(folder);
    // The first session dies after A@0: its whole journal is on disk.
    sessions.Disk1.FailWrite(3, TFaultFileSystem::TFault::fCrash);
    sessions.Commit1();
    EXPECT_TRUE(sessions.Journal1.GetCommitHeld());
    sessions.Commit2();
  }
  EXPECT_EQ(OpenedAgain(folder), (std::vector<std::string>{"1111", "1111", "2222"}))
      << "the second session's commit must not write over the first one's journal";
}

TEST(RedoJournal, ASettleFinishesACommitLeftByACrashedSessionBeforeTheFilesAreRead) {
  TScratchFolder folder;
  TTwoSessions sessions(folder);
  EXPECT_FALSE(sessions.Journal2.Settle()) << "an empty journal: nothing to do";
  // The first session dies after A@0: its whole journal is on disk, A@100
  // is not written yet.
  sessions.Disk1.FailWrite(3, TFaultFileSystem::TFault::fCrash);
  sessions.Commit1();
  EXPECT_TRUE(sessions.Journal1.GetCommitHeld());
  EXPECT_EQ(ReadDisk(folder.Path() + "/A.dat").substr(100, 4), "0000");
  EXPECT_TRUE(sessions.Journal2.Settle());
  const std::string a = ReadDisk(folder.Path() + "/A.dat");
  EXPECT_EQ(a.substr(0, 4) + a.substr(100, 4), "11111111");
  EXPECT_EQ(ReadDisk(folder.Path() + "/.Sales.CVLRdo"), "");
  EXPECT_FALSE(sessions.Journal2.Settle());
}

TEST(RedoJournal, SessionsCommitThroughTheJournalOneAtATime) {
  TScratchFolder folder;
  {
    TTwoSessions sessions(folder);
    std::thread second;
    std::promise<void> done;
    std::future<void> doneFuture = done.get_future();
    // While the first session writes its commit into A, the second one
    // commits; then the first dies before A@100.
    sessions.Disk1.BeforeWrite(2, [&] {
      second = std::thread([&] {
        try {
          sessions.Commit2();
          done.set_value();
        } catch (...) {
          done.set_exception(std::current_exception());
        }
      });
      doneFuture.wait_for(std::chrono::milliseconds(300));
      sessions.Disk1.FailWrite(2, TFaultFileSystem::TFault::fCrash);
    });
    sessions.Commit1();
    EXPECT_TRUE(sessions.Journal1.GetCommitHeld());
    second.join();
    EXPECT_NO_THROW(doneFuture.get());
  }
  EXPECT_EQ(OpenedAgain(folder), (std::vector<std::string>{"1111", "1111", "2222"}))
      << "a commit must not write over or empty the journal while another one is applied";
}

}  // namespace
}  // namespace cvl
