// Table files: the common header, the write protocol and its Writing flag,
// validation, the cache across processes, verification, backup images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "foundation/cvlenv.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlstream.h"
#include "storage/cvlcompressmgr.h"
#include "support/cvltest.h"
#include "tests/tables/tables_support.h"

namespace cvl {
namespace {

using test::ExpectEngineError;
using test::IntAt;
using test::ReadDisk;
using test::TEngineFileManager;
using test::TScratchFolder;
using test::TTestPageFile;
using test::TTestTable;
using test::WriteDisk;

const std::u16string kMetadata = u"There is an error in the metadata for the table Customers (";

struct TTableFixture {
  TScratchFolder Folder;
  TEngineFileManager Files;
  TTestTable Table{Files, UTF8ToUTF16(Folder.Path() + "/")};
  std::string RowPath() const { return Folder.Path() + "/Customers.CVLTbl"; }
  std::string PagePath() const { return Folder.Path() + "/Customers.Pages"; }
};

TEST(TableFiles, CreateWritesTheCommonHeaderAndWarnsOnce) {
  TTableFixture f;
  TTestPageFile pages(&f.Table);
  pages.CreateAndOpen();
  ASSERT_EQ(f.Table.Events.size(), 1u);
  EXPECT_EQ(f.Table.Events[0], u"The table file " + pages.GetFullFileName() +
                                   u" was not present on disk and was automatically created");
  pages.SetPayload(1, 11);
  pages.SetPayload(2, 22);
  EXPECT_TRUE(pages.Write(true));
  const std::string disk = ReadDisk(f.PagePath());
  ASSERT_EQ(disk.size(), 1024u + 2 * 512);
  EXPECT_EQ(static_cast<uint32_t>(IntAt(disk, 0)), 0x12345678u);  // checksum
  EXPECT_EQ(IntAt(disk, 20), 1);                                  // Unicode
  EXPECT_EQ(disk[24], 0);                                         // not encrypted
  EXPECT_EQ(IntAt(disk, 41), 2);                                  // two writes, one bump each
  EXPECT_EQ(IntAt(disk, 45), 0);                                  // no free list
  EXPECT_EQ(IntAt(disk, 49), 3);                                  // next buffer number
  EXPECT_EQ(disk[53], 0);                                         // Writing clear
  EXPECT_EQ(IntAt(disk, 1024 + 4), 11);
  EXPECT_EQ(IntAt(disk, 1024 + 512 + 4), 22);
  EXPECT_FALSE(pages.Write(false)) << "nothing pending";
  pages.Close();

  TTestPageFile again(&f.Table);
  again.CreateAndOpen();  // present: opened, no second warning
  EXPECT_EQ(f.Table.Events.size(), 1u);
  EXPECT_EQ(again.GetLastNumber(), 2);
  EXPECT_EQ(again.Payload(2), 22);
}

TEST(TableFiles, TemporaryTableNeverExistsAndGetsNoWarning) {
  TTableFixture f;
  f.Table.Temporary = true;
  TTestPageFile pages(&f.Table);
  EXPECT_FALSE(pages.FileExists());
  pages.CreateAndOpen();
  EXPECT_FALSE(pages.FileExists());
  EXPECT_TRUE(f.Table.Events.empty());
  pages.SetPayload(1, 5);
  pages.Write(false);
  EXPECT_EQ(pages.GetUpdateCounter(), 2) << "one bump per write, at the only header write";
  EXPECT_EQ(pages.GetWriting(), false);
}

// A write that stops after its first header write leaves the Writing byte.
TEST(TableFiles, InterruptedWriteRefusesToOpenUntilRepaired) {
  TTableFixture f;
  {
    TTestPageFile pages(&f.Table);
    pages.CreateAndOpen();
    pages.SetPayload(1, 7);
    pages.Write(true);
  }
  std::string disk = ReadDisk(f.PagePath());
  disk[TCVLTableFileManager::kWritingOffset] = 1;
  WriteDisk(f.PagePath(), disk);

  TTestPageFile refused(&f.Table);
  ExpectEngineError([&] { refused.Open(); }, 100,
                    kMetadata + u"A write operation did not complete and a repair is required)");
  EXPECT_EQ(refused.GetFileStream(), nullptr);

  f.Table.ObjectState.Include(TCVLObjectState::osInRepair);
  TTestPageFile repair(&f.Table);
  repair.Open();
  bool found = false;
  EXPECT_TRUE(repair.Verify(found, true));
  EXPECT_TRUE(found);
  ASSERT_EQ(f.Table.Messages.size(), 1u);
  EXPECT_EQ(f.Table.Messages[0], u"Verification error for the Customers table file " +
                                     repair.GetFullFileName() + u" (Write interrupted) - Fixed");
  repair.Write(true);
  repair.Close();
  EXPECT_EQ(ReadDisk(f.PagePath())[TCVLTableFileManager::kWritingOffset], 0);

  f.Table.ObjectState = {};
  TTestPageFile reopened(&f.Table);
  reopened.Open();
  EXPECT_EQ(reopened.Payload(1), 7);
}

TEST(TableFiles, WriteFailureLeavesTheWritingFlagOnDisk) {
  TScratchFolder folder;
  test::TFaultFileSystem faults;
  TEngineFileManager files(&faults);
  TTestTable table(files, UTF8ToUTF16(folder.Path() + "/"));
  TTestPageFile pages(&table);
  pages.CreateAndOpen();
  pages.SetPayload(1, 1);
  faults.FailWrite(2, test::TFaultFileSystem::TFault::fError);  // the first buffer run
  // A write the system refused is the file's write error, not damage.
  ExpectEngineError([&] { pages.Write(false); }, 600,
                    u"File manager error (Cannot write to the file " + UTF8ToUTF16(folder.Path()) +
                        u"/Customers.Pages (OS Error: " + Environment().ErrorMessage(EIO) + u"))");
  EXPECT_EQ(ReadDisk(folder.Path() + "/Customers.Pages")[TCVLTableFileManager::kWritingOffset], 1);
}

// The pages of a write that failed may not be in the file: they stay
// queued and modified, so the cache keeps them and the next write stores
// them.
TEST(TableFiles, PagesOfAFailedWriteAreWrittenAgainByTheNext) {
  TScratchFolder folder;
  test::TFaultFileSystem faults;
  TEngineFileManager files(&faults);
  TTestTable table(files, UTF8ToUTF16(folder.Path() + "/"));
  {
    TTestPageFile pages(&table);
    pages.MaxBuffers = 1;
    pages.CreateAndOpen();
    for (int32_t n = 1; n <= 3; ++n) pages.SetPayload(n, 10 * n);
    faults.FailWrite(2, test::TFaultFileSystem::TFault::fError);  // the first buffer run
    EXPECT_THROW(pages.Write(false), ECVLException);
    pages.AdjustBuffers(false);
    EXPECT_EQ(pages.GetBufferCount(), 3);
    pages.Write(false);
  }
  TTestPageFile reopened(&table);
  reopened.Open();
  for (int32_t n = 1; n <= 3; ++n) EXPECT_EQ(reopened.Payload(n), 10 * n);
}

TEST(TableFiles, UpdateCounterWrapsToOne) {
  TTableFixture f;
  {
    TTestPageFile pages(&f.Table);
    pages.CreateAndOpen();
  }
  std::string disk = ReadDisk(f.PagePath());
  StoreLE<int32_t>(disk.data() + 41, INT32_MAX);
  WriteDisk(f.PagePath(), disk);
  TTestPageFile pages(&f.Table);
  pages.Open();
  EXPECT_EQ(pages.GetUpdateCounter(), INT32_MAX);
  pages.SetPayload(1, 3);
  pages.Write(false);
  EXPECT_EQ(pages.GetUpdateCounter(), 1);
  EXPECT_EQ(IntAt(ReadDisk(f.PagePath()), 41), 1);
}

TEST(TableFiles, ValidationNamesTheMismatch) {
  struct TCase {
    const char* Name;
    std::function<void(TTestTable&)> Change;
    std::u16string Detail;
  };
  const std::vector<TCase> cases = {
      {"checksum", [](TTestTable& t) { t.CheckSum = 99; },
       u"The internal structure does not match the structure in the catalog"},
      {"encryption", [](TTestTable& t) { t.Encrypted = true; },
       u"The encryption status does not match the encryption status in the configuration or catalog"},
      {"character set", [](TTestTable& t) { t.Settings.SetCharacterSet(0); },
       u"The character set does not match the character set in use by the engine"},
      {"signature", [](TTestTable& t) { t.Settings.SetSignature(u"Another"); },
       u"The signature does not match the default or current engine signature"},
      {"password", [](TTestTable& t) { t.Settings.SetEncryptionPassword(u"another password"); },
       u"The encryption password does not match the default or current engine encryption password, which may "
       u"be "
       u"caused by the character set not matching the character set in use by the engine"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTableFixture f;
    const std::string name = c.Name;
    // The signature and the password must differ from what wrote the file.
    if (name == "signature") c.Change(f.Table);
    if (name == "password") f.Table.Encrypted = true;
    {
      TTestPageFile pages(&f.Table);
      pages.CreateAndOpen();
    }
    if (name == "signature")
      f.Table.Settings.SetSignature(kDefaultSignature);
    else
      c.Change(f.Table);
    TTestPageFile pages(&f.Table);
    if (std::string(c.Name) == "encryption") {
      // An encrypted table reads its header decrypted: the clear header
      // comes out as noise, so any of the checks may refuse it.
      EXPECT_THROW(pages.Open(), ECVLException);
      continue;
    }
    ExpectEngineError([&] { pages.Open(); }, 100, kMetadata + c.Detail + u")");
  }
  TTableFixture f;
  {
    TTestPageFile pages(&f.Table);
    pages.CreateAndOpen();
  }
  f.Table.CheckSum = 99;
  f.Table.ObjectState.Include(TCVLObjectState::osUpdatingCheckSum);
  TTestPageFile pages(&f.Table);
  EXPECT_NO_THROW(pages.Open()) << "a table updating its checksum skips the check";
}

TEST(TableFiles, EncryptedFileKeepsHeaderAndBuffersUnreadable) {
  TTableFixture f;
  f.Table.Encrypted = true;
  {
    TTestPageFile pages(&f.Table);
    pages.CreateAndOpen();
    pages.SetPayload(1, 0x01020304);
    pages.Write(true);
  }
  const std::string disk = ReadDisk(f.PagePath());
  EXPECT_NE(static_cast<uint32_t>(IntAt(disk, 0)), 0x12345678u);
  EXPECT_NE(IntAt(disk, 1024 + 4), 0x01020304);
  TTestPageFile pages(&f.Table);
  pages.Open();
  EXPECT_TRUE(pages.GetEncrypted());
  EXPECT_EQ(pages.Payload(1), 0x01020304);

  f.Table.Settings.SetEncryptionPassword(u"another password");
  TTestPageFile wrongKey(&f.Table);
  EXPECT_THROW(wrongKey.Open(), ECVLException);
}

// Another process writes; this one finds out at its next cache miss.
TEST(TableFiles, CacheMissSeesAnotherWritersChanges) {
  TTableFixture f;
  TTestPageFile writer(&f.Table);
  writer.CreateAndOpen();
  writer.SetPayload(1, 1);
  writer.SetPayload(2, 2);
  writer.Write(false);

  TTestTable readerTable(f.Files, f.Table.Path);
  TTestPageFile reader(&readerTable);
  readerTable.FilesToCheck = {&reader};
  reader.Open();
  EXPECT_EQ(reader.Payload(1), 1);

  writer.SetPayload(2, 20);
  writer.SetPayload(3, 30);
  writer.Write(false);

  bool changes = false;
  EXPECT_EQ(reader.GetBuffer(2, false, 0, 1, changes), nullptr);
  EXPECT_TRUE(changes);
  EXPECT_EQ(reader.GetBufferCount(), 0) << "the cache was dropped";
  EXPECT_EQ(reader.GetLastNumber(), 3);
  EXPECT_EQ(reader.Payload(2), 20);
  EXPECT_EQ(reader.Payload(3), 30);
}

TEST(TableFiles, ReadAheadFillsTheCacheInOneRead) {
  TTableFixture f;
  TTestPageFile pages(&f.Table);
  pages.MaxBuffers = 32;
  pages.CreateWritten(10, 10);
  bool changes = false;
  TCVLTableFileBuffer* page = pages.GetBuffer(3, true, 1, 8, changes);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(static_cast<TTestPageFile::TPage*>(page)->Payload, 30);
  pages.PutBuffer(page);
  EXPECT_EQ(pages.GetReads(), 1);
  EXPECT_EQ(pages.GetBufferCount(), 8);
  EXPECT_EQ(pages.Payload(10), 100) << "read ahead";
  page = pages.GetBuffer(2, true, 2, 8, changes);  // backward: 1 and 2
  EXPECT_EQ(static_cast<TTestPageFile::TPage*>(page)->Payload, 20);
  pages.PutBuffer(page);
  EXPECT_EQ(pages.GetBufferCount(), 10);
  EXPECT_EQ(pages.Payload(1), 10);
  EXPECT_EQ(pages.GetReads(), 2);
  ExpectEngineError(
      [&] { pages.GetBuffer(0, false, 0, 1, changes); }, 601,
      u"The table Customers is corrupt (Invalid index page number specified for retrieval from cache)");
  ExpectEngineError(
      [&] { pages.GetBuffer(40, false, 0, 1, changes); }, 601,
      u"The table Customers is corrupt (Error reading index pages into cache - Size: 6144 Offset: "
      u"20992 Requested: 512 Actual: 0)");
}

TEST(TableFiles, WhenFullWritesToMakeRoom) {
  TTableFixture f;
  f.Table.LockState.Include(TCVLObjectLockState::lsExclusiveLocked);
  TTestPageFile pages(&f.Table);
  pages.MaxBuffers = 4;
  pages.CreateAndOpen();
  ASSERT_EQ(pages.GetWriteBehavior(), TCVLWriteBehavior::wbWhenFull);
  for (int32_t n = 1; n <= 4; ++n) pages.SetPayload(n, n);
  EXPECT_EQ(pages.GetWrites(), 0);
  pages.SetPayload(5, 5);  // every cached page modified: written first
  EXPECT_GT(pages.GetWrites(), 0);
  EXPECT_EQ(pages.GetBufferCount(), 4);
  pages.Close();  // writes the rest
  TTestPageFile again(&f.Table);
  again.Open();
  EXPECT_EQ(again.Payload(5), 5);
  EXPECT_EQ(again.Payload(1), 1);
}

// A read-ahead batch is read before the cache makes room by writing: the
// buffers written meanwhile keep their newer contents, not the batch's, also
// when they left the cache before the batch reached them.
TEST(TableFiles, BufferWrittenDuringReadAheadKeepsItsContents) {
  TTableFixture f;
  f.Table.LockState.Include(TCVLObjectLockState::lsExclusiveLocked);
  TTestPageFile pages(&f.Table);
  pages.MaxBuffers = 4;
  pages.CreateWritten(8);
  for (int32_t n = 2; n <= 5; ++n) pages.SetPayload(n, n * 10);  // the cache: four modified pages
  bool changes = false;
  TCVLTableFileBuffer* first = pages.GetBuffer(1, true, 1, 8, changes);  // batch 1..8, room made by writing
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(static_cast<TTestPageFile::TPage*>(first)->Payload, 1);
  pages.PutBuffer(first);
  for (int32_t n = 2; n <= 5; ++n) EXPECT_EQ(pages.Payload(n), n * 10) << n;
  EXPECT_EQ(pages.Payload(8), 8);
  pages.SetPayload(4, 41);
  pages.Close();
  TTestPageFile again(&f.Table);
  again.Open();
  EXPECT_EQ(again.Payload(4), 41);
  EXPECT_EQ(again.Payload(5), 50);
}

// While every cached buffer is modified or in use the cache grows; a buffer
// written, read in or given back unmodified is ejected again before the
// cache grows further (the search for one is skipped only while none can
// have become free). With 4 buffers and read-ahead 8 the cache ejects once
// it holds more than 8 beside the pending writes.
TEST(TableFiles, ACacheThatGrewEjectsEachBufferThatBecomesFree) {
  TTableFixture f;
  TTestPageFile pages(&f.Table);
  pages.MaxBuffers = 4;
  pages.CreateAndOpen();
  pages.StartTransaction();
  for (int32_t n = 1; n <= 12; ++n) pages.SetPayload(n, n);
  EXPECT_EQ(pages.GetBufferCount(), 12) << "nothing to eject: the cache grew";
  pages.Commit(false, false);
  pages.SetPayload(13, 13);
  EXPECT_EQ(pages.GetBufferCount(), 12) << "a written buffer made room";
  pages.Write(false);

  pages.FreeBuffers(false);
  bool changes = false;
  std::vector<TCVLTableFileBuffer*> held;
  for (int32_t n = 1; n <= 10; ++n) held.push_back(pages.GetBuffer(n, false, 0, 1, changes));
  pages.SetPayload(14, 14);
  EXPECT_EQ(pages.GetBufferCount(), 11) << "every page in use";
  pages.PutBuffer(held.back());  // page 10, unmodified
  held.pop_back();
  pages.SetPayload(15, 15);
  EXPECT_EQ(pages.GetBufferCount(), 11) << "the page given back made room";
  pages.SetPayload(16, 16);
  EXPECT_EQ(pages.GetBufferCount(), 12) << "none free again";
  TCVLTableFileBuffer* page = pages.GetBuffer(11, true, 1, 3, changes);  // 13, 12, 11 read; 11 kept
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(pages.GetBufferCount(), 13) << "13 and 12 read ahead gave way to 12 and 11";
  pages.SetPayload(17, 17);
  EXPECT_EQ(pages.GetBufferCount(), 14) << "none free again";
  pages.PutBuffer(page);
  for (TCVLTableFileBuffer* buffer : held) pages.PutBuffer(buffer);
  pages.Write(false);
  pages.Close();
  TTestPageFile again(&f.Table);
  again.Open();
  for (int32_t n = 1; n <= 17; ++n) EXPECT_EQ(again.Payload(n), n) << n;
}

// The search for room moves the modified buffers it passes over ahead of
// the others in the use order. Under a mix of changes and reads that fills
// the cache with modified pages again and again no page is lost or answered
// stale, and a cache that writes to make room keeps to its size.
TEST(TableFiles, TheSearchForRoomPassesModifiedPagesWithoutLosingAny) {
  for (const bool exclusive : {true, false}) {
    TTableFixture f;
    if (exclusive) f.Table.LockState.Include(TCVLObjectLockState::lsExclusiveLocked);
    TTestPageFile pages(&f.Table);
    pages.MaxBuffers = 8;
    pages.CreateAndOpen();
    std::vector<int32_t> expected(41);
    for (int32_t n = 1; n <= 40; ++n) pages.SetPayload(n, expected[static_cast<size_t>(n)] = n);
    pages.Write(false);
    pages.FreeBuffers(false);
    for (int32_t step = 1; step <= 400; ++step) {
      const int32_t changed = (step * 7) % 40 + 1;
      pages.SetPayload(changed, expected[static_cast<size_t>(changed)] = step * 100 + changed);
      const int32_t read = (step * 13) % 40 + 1;
      EXPECT_EQ(pages.Payload(read), expected[static_cast<size_t>(read)]) << exclusive << " " << step;
      if (exclusive) {
        EXPECT_LE(pages.GetBufferCount(), 8) << step;
      } else if (step % 50 == 0) {
        pages.Write(false);
      }
    }
    pages.Write(false);
    pages.Close();
    TTestPageFile again(&f.Table);
    again.Open();
    for (int32_t n = 1; n <= 40; ++n) EXPECT_EQ(again.Payload(n), expected[static_cast<size_t>(n)]) << n;
  }
}

// A page queued for writing leaves the search for room until it is
// written: once written it can leave the cache again (the cache comes back
// to its size), and a cache emptied while pages wait frees every page, the
// ones the search put aside too.
TEST(TableFiles, PagesWaitingToBeWrittenReturnToTheCacheOnceWritten) {
  TTableFixture f;
  TTestPageFile pages(&f.Table);
  pages.MaxBuffers = 4;
  pages.CreateWritten(40);
  for (int32_t round = 0; round < 2; ++round) {
    for (int32_t n = 1; n <= 20; ++n) {
      pages.SetPayload(n, n * 10 + round);       // queued: the cache grows
      EXPECT_EQ(pages.Payload(n + 20), n + 20);  // read in: the search passes the queued pages
    }
    EXPECT_GE(pages.GetBufferCount(), 20);
    pages.Write(false);
    pages.AdjustBuffers(false);
    EXPECT_EQ(pages.GetBufferCount(), 4) << "the written pages left again";
  }
  for (int32_t n = 1; n <= 20; ++n) pages.SetPayload(n, n * 100);
  for (int32_t n = 21; n <= 40; ++n) EXPECT_EQ(pages.Payload(n), n);
  pages.FreeBuffers(false);  // the waiting changes are dropped
  EXPECT_EQ(pages.GetBufferCount(), 0);
  for (int32_t n = 1; n <= 20; ++n) EXPECT_EQ(pages.Payload(n), n * 10 + 1) << n;
  pages.Close();
}

// A lookup answers with the buffer the cache holds under the number now:
// never one that was ejected, freed or replaced meanwhile, also when another
// number shares its place among the latest lookups (1 and 65).
TEST(TableFiles, ALookupFollowsEveryBufferThatLeftTheCache) {
  TTableFixture f;
  TTestPageFile pages(&f.Table);
  pages.MaxBuffers = 4;
  pages.CreateWritten(70);
  for (const int32_t n : {1, 65, 1, 2, 66, 65}) EXPECT_EQ(pages.Payload(n), n) << n;
  // Ejected to read others, then read again: from the file.
  for (int32_t n = 20; n <= 40; ++n) EXPECT_EQ(pages.Payload(n), n) << n;
  const int64_t reads = pages.GetReads();
  EXPECT_EQ(pages.Payload(1), 1);
  EXPECT_EQ(pages.Payload(65), 65);
  EXPECT_EQ(pages.GetReads(), reads + 2);
  // The header's numbers go back: the cached page 66 is stale and gives
  // way to the new one.
  EXPECT_EQ(pages.Payload(66), 66);
  pages.SetNextNumber(66);
  pages.SetPayload(66, 660);
  EXPECT_EQ(pages.Payload(66), 660);
  pages.Write(false);
  // A rolled back page and its number handed out again.
  pages.StartTransaction();
  pages.SetPayload(67, 67);
  pages.Rollback();
  EXPECT_EQ(pages.GetNextNumber(), 67);
  pages.SetPayload(67, 670);
  EXPECT_EQ(pages.Payload(67), 670);
  pages.Write(false);
  pages.FreeBuffers(false);
  for (const int32_t n : {66, 67, 3}) EXPECT_EQ(pages.Payload(n), n == 3 ? 3 : n * 10) << n;
}

// A hit near the front of the use order leaves the order as it is; still,
// a page used at least once per quarter of the cache's moves never leaves
// the cache (read once in the whole walk), and one left unused goes as
// under a strict order.
TEST(TableFiles, APageUsedOftenStaysCachedAndAnUnusedOneLeaves) {
  TTableFixture f;
  TTestPageFile pages(&f.Table);
  pages.MaxBuffers = 16;
  pages.CreateWritten(200);
  const int64_t start = pages.GetReads();
  EXPECT_EQ(pages.Payload(1), 1);
  for (int32_t n = 2; n <= 200; ++n) {
    if (n % 3 == 0) {
      EXPECT_EQ(pages.Payload(1), 1);  // page 1 between every three others
    }
    EXPECT_EQ(pages.Payload(n), n);
  }
  EXPECT_EQ(pages.GetBufferCount(), 16);
  EXPECT_EQ(pages.GetReads() - start, 200) << "each page read once, page 1 too";
  EXPECT_EQ(pages.Payload(1), 1);
  EXPECT_EQ(pages.GetReads() - start, 200) << "page 1 stayed";
  EXPECT_EQ(pages.Payload(2), 2);
  EXPECT_EQ(pages.GetReads() - start, 201) << "page 2 left";
}

// A walk that reads ahead through more pages than the cache holds takes
// room from the pages it has just walked: the pages cached before it that
// its first read did not need stay (under a strict use order the walk
// would have ejected every one), and so does a page of the walk that was
// got again. The same walk without read-ahead keeps the strict order.
TEST(TableFiles, AWalkThroughMorePagesThanTheCacheKeepsWhatTheCacheHeld) {
  TTableFixture f;
  TTestPageFile pages(&f.Table);
  pages.MaxBuffers = 16;
  pages.CreateWritten(100);
  for (int32_t n = 1; n <= 16; ++n) ASSERT_EQ(pages.Payload(n), n);
  bool changes = false;
  for (int32_t n = 17; n <= 100; ++n) {
    TCVLTableFileBuffer* page = pages.GetBuffer(n, true, 1, 8, changes);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(static_cast<TTestPageFile::TPage*>(page)->Payload, n);
    pages.PutBuffer(page);
    if (n == 90) {
      EXPECT_EQ(pages.Payload(90), 90);  // got again: wanted beyond the walk
    }
  }
  EXPECT_EQ(pages.GetBufferCount(), 16);
  const int64_t reads = pages.GetReads();
  for (int32_t n = 9; n <= 16; ++n) EXPECT_EQ(pages.Payload(n), n);
  EXPECT_EQ(pages.Payload(90), 90);
  EXPECT_EQ(pages.GetReads(), reads) << "the pages cached before the walk, and page 90, stayed";
  // Page by page (no read-ahead) the walk ejects in the strict order.
  for (int32_t n = 17; n <= 40; ++n) ASSERT_EQ(pages.Payload(n), n);
  const int64_t before = pages.GetReads();
  EXPECT_EQ(pages.Payload(9), 9);
  EXPECT_EQ(pages.GetReads(), before + 1) << "page 9 left";
}

// Asking for a buffer ahead reads nothing and moves nothing: for numbers
// cached, not cached, outside the file and not numbers of a buffer at all,
// the counters and the use order stay, so the page that was to leave the
// cache next still leaves.
TEST(TableFiles, AskingForABufferAheadReadsAndMovesNothing) {
  TTableFixture f;
  TTestPageFile pages(&f.Table);
  pages.MaxBuffers = 16;
  pages.CreateWritten(40);
  for (int32_t n = 1; n <= 16; ++n) ASSERT_EQ(pages.Payload(n), n);
  const int64_t reads = pages.GetReads(), hits = pages.GetHits(), misses = pages.GetMisses();
  for (const int32_t n : {1, 2, 16, 17, 40, 41, 0, -1, INT32_MAX, INT32_MIN}) {
    for (const bool bytes : {false, true}) pages.Prefetch(n, bytes);
    for (const int32_t step : {1, -1}) pages.PrefetchAhead(n, step);
  }
  EXPECT_EQ(pages.GetReads(), reads);
  EXPECT_EQ(pages.GetHits(), hits);
  EXPECT_EQ(pages.GetMisses(), misses);
  EXPECT_EQ(pages.GetBufferCount(), 16);
  EXPECT_EQ(pages.Payload(17), 17);
  EXPECT_EQ(pages.GetReads(), reads + 1);
  EXPECT_EQ(pages.Payload(1), 1);
  EXPECT_EQ(pages.GetReads(), reads + 2) << "page 1 left for page 17";
}

// Another process empties the file and writes fewer pages: once this
// process sees the change, the numbers it had cached are handed out again
// and every lookup answers the new pages, never the ones cached before.
TEST(TableFiles, PagesCutBackByAnotherProcessAreNeverAnsweredFromTheOldCache) {
  TTableFixture f;
  TTestPageFile pages(&f.Table);
  f.Table.FilesToCheck = {&pages};
  pages.CreateAndOpen();
  for (int32_t n = 1; n <= 5; ++n) pages.SetPayload(n, n);
  pages.Write(false);
  for (int32_t n = 1; n <= 5; ++n) ASSERT_EQ(pages.Payload(n), n);

  test::TChild other([&](test::TChild& self) {
    TEngineFileManager files;
    TTestTable table(files, f.Table.Path);
    TTestPageFile theirs(&table);
    table.FilesToCheck = {&theirs};
    theirs.Open();
    theirs.Empty();
    theirs.SetPayload(1, 100);
    theirs.SetPayload(2, 200);
    theirs.Write(false);
    self.Report(theirs.GetLastNumber() == 2 ? 'W' : 'X');
  });
  ASSERT_EQ(other.AwaitReport(), 'W');
  ASSERT_EQ(other.Join(), 0);

  EXPECT_TRUE(pages.CheckForChanges());
  EXPECT_EQ(pages.GetNextNumber(), 3);
  pages.SetPayload(3, 300);  // numbers this cache held pages under before
  pages.SetPayload(4, 400);
  for (const int32_t n : {1, 2, 3, 4}) EXPECT_EQ(pages.Payload(n), n * 100) << n;
  pages.Write(false);
  EXPECT_EQ(ReadDisk(f.PagePath()).size(), 1024u + 4 * 512);

  TTestPageFile reopened(&f.Table);
  pages.Close();
  f.Table.FilesToCheck = {&reopened};
  reopened.Open();
  for (const int32_t n : {1, 2, 3, 4}) EXPECT_EQ(reopened.Payload(n), n * 100) << n;
}

TEST(TableFiles, TransactionWritesOnlyAtCommitAndRollbackDrops) {
  TTableFixture f;
  TTestPageFile pages(&f.Table);
  pages.CreateAndOpen();
  pages.SetPayload(1, 1);
  pages.Write(false);
  pages.StartTransaction();
  EXPECT_EQ(pages.GetWriteBehavior(), TCVLWriteBehavior::wbNever);
  pages.SetPayload(1, 2);
  pages.Rollback();
  EXPECT_EQ(pages.Payload(1), 1);
  pages.StartTransaction();
  pages.SetPayload(2, 3);
  pages.IncUpdateCounter();
  EXPECT_EQ(ReadDisk(f.PagePath()).size(), 1024u + 512);
  pages.Commit(true, true);
  EXPECT_EQ(pages.GetWriteBehavior(), TCVLWriteBehavior::wbNormal);
  EXPECT_EQ(ReadDisk(f.PagePath()).size(), 1024u + 2 * 512);
}

TEST(TableFiles, VerifyHeaderCountsAndBoundary) {
  TTableFixture f;
  {
    TTestPageFile pages(&f.Table);
    pages.CreateAndOpen();
    bool found = true;
    EXPECT_TRUE(pages.Verify(found, false));
    EXPECT_FALSE(found) << "a file exactly as long as its header area verifies clean";
    pages.SetPayload(1, 1);
    pages.Write(false);
  }
  std::string disk = ReadDisk(f.PagePath());
  disk += std::string(100, 'x');          // a partial page
  StoreLE<int32_t>(disk.data() + 45, 9);  // free list beyond the file
  WriteDisk(f.PagePath(), disk);
  f.Table.ObjectState.Include(TCVLObjectState::osInRepair);
  TTestPageFile pages(&f.Table);
  pages.Open();
  bool found = false;
  EXPECT_TRUE(pages.Verify(found, true));
  EXPECT_TRUE(found);
  const std::u16string prefix =
      u"Verification error for the Customers table file " + pages.GetFullFileName() + u" (";
  EXPECT_EQ(f.Table.Messages,
            (std::vector<std::u16string>{prefix + u"Invalid index page boundary detected) - Fixed",
                                         prefix + u"Invalid free index page list pointer (9)) - Fixed"}));
  EXPECT_EQ(pages.GetFreeListHead(), 0);
  EXPECT_EQ(ReadDisk(f.PagePath()).size(), 1024u + 512);
}

TEST(TableFiles, NoBufferIsAppendedPastTheLastNumber) {
  // Files without a size limit, as the engine's: the buffer numbers end
  // first.
  struct TUnlimitedFiles : TEngineFileManager {
    TUnlimitedFiles() { Initialize(); }
    int64_t GetMaximumFileSize() override { return INT64_MAX; }
  };
  TScratchFolder folder;
  TUnlimitedFiles files;
  TTestTable table(files, UTF8ToUTF16(folder.Path() + "/"));
  TTestPageFile pages(&table);
  pages.CreateAndOpen();
  pages.SetNextNumber(INT32_MAX);
  bool changes = false;
  ExpectEngineError([&] { pages.GetBuffer(INT32_MAX, false, 0, 1, changes); }, 407,
                    u"The table Customers is full (" + pages.GetFullFileName() + u")");
  EXPECT_EQ(pages.GetNextNumber(), INT32_MAX);
  EXPECT_EQ(pages.GetBufferCount(), 0);
}

TEST(TableFiles, EmptyCutsBackAtTheNextWrite) {
  TTableFixture f;
  TTestPageFile pages(&f.Table);
  pages.CreateAndOpen();
  for (int32_t n = 1; n <= 3; ++n) pages.SetPayload(n, n);
  pages.Write(false);
  pages.Empty();
  EXPECT_EQ(pages.GetNextNumber(), 1);
  EXPECT_EQ(ReadDisk(f.PagePath()).size(), 1024u + 3 * 512);
  pages.Write(false);
  EXPECT_EQ(ReadDisk(f.PagePath()).size(), 1024u);
}

// An emptied file keeps a few of its buffers for the next ones it makes
// (a query's result table is emptied and filled at every execution): they
// come back cleared, only what is written after the emptying reaches the
// file, and a close lets them go.
TEST(TableFiles, AnEmptiedFileHandsItsKeptBuffersOutClearedAndFreesThemAtItsClose) {
  TTableFixture f;
  TTestPageFile pages(&f.Table);
  pages.CreateAndOpen();
  for (int32_t n = 1; n <= 3; ++n) pages.SetPayload(n, 100 + n);
  pages.Write(false);
  pages.Empty();
  EXPECT_EQ(pages.GetBufferCount(), 0);
  EXPECT_EQ(pages.GetSpareBufferCount(), 3);
  EXPECT_EQ(pages.Payload(1), 0) << "a kept buffer comes back cleared";
  pages.SetPayload(1, 7);
  pages.SetPayload(2, 8);
  EXPECT_EQ(pages.GetSpareBufferCount(), 1);
  EXPECT_EQ(pages.GetBufferCount(), 2);
  pages.Write(false);
  EXPECT_EQ(ReadDisk(f.PagePath()).size(), 1024u + 2 * 512);
  pages.Close();
  EXPECT_EQ(pages.GetSpareBufferCount(), 0);
  TTestPageFile reopened(&f.Table);
  reopened.Open();
  EXPECT_EQ(reopened.GetLastNumber(), 2);
  EXPECT_EQ(reopened.Payload(1), 7);
  EXPECT_EQ(reopened.Payload(2), 8);
}

// A result of many small rows keeps them all for its next build, up to a
// megabyte of buffers (512 bytes here: 2,048 of them); past the bound they
// are freed, and every kept one comes back cleared.
TEST(TableFiles, AnEmptiedFileKeepsItsBuffersUpToAMegabyte) {
  TTableFixture f;
  TTestPageFile pages(&f.Table);
  pages.MaxBuffers = 4000;
  pages.CreateAndOpen();
  for (const int32_t count : {300, 2500}) {
    SCOPED_TRACE(count);
    for (int32_t n = 1; n <= count; ++n) pages.SetPayload(n, 100 + n);
    pages.Write(false);
    pages.Empty();
    EXPECT_EQ(pages.GetBufferCount(), 0);
    EXPECT_EQ(pages.GetSpareBufferCount(), std::min(count, 2048));
    for (int32_t n = 1; n <= count; ++n) ASSERT_EQ(pages.Payload(n), 0) << n;
    EXPECT_EQ(pages.GetSpareBufferCount(), 0);
    pages.Empty();
  }
}

TEST(TableFiles, AnEmptyThatIsDroppedCutsNothingLater) {
  // An Empty dropped by a rollback or by the cancel after a failed write
  // is gone: the next write keeps the buffers the header counts.
  for (const bool rollback : {false, true}) {
    SCOPED_TRACE(rollback ? "rollback" : "cancelled write");
    TScratchFolder folder;
    test::TFaultFileSystem faults;
    TEngineFileManager files(&faults);
    TTestTable table(files, UTF8ToUTF16(folder.Path() + "/"));
    TTestPageFile pages(&table);
    table.FilesToCheck = {&pages};
    pages.CreateAndOpen();
    for (int32_t n = 1; n <= 3; ++n) pages.SetPayload(n, n);
    pages.Write(false);
    if (rollback) {
      pages.StartTransaction();
      pages.Empty();
      pages.Rollback();
    } else {
      pages.Empty();
      faults.FailWrite(1, test::TFaultFileSystem::TFault::fError);  // the header
      EXPECT_THROW(pages.Write(false), ECVLException);
      pages.CancelWrite();
    }
    EXPECT_FALSE(pages.GetEmptied());
    EXPECT_EQ(pages.GetLastNumber(), 3);
    pages.SetPayload(2, 20);
    pages.Write(false);
    EXPECT_EQ(ReadDisk(folder.Path() + "/Customers.Pages").size(), 1024u + 3 * 512);
    TTestPageFile reopened(&table);
    pages.Close();
    table.FilesToCheck = {&reopened};
    reopened.Open();
    EXPECT_EQ(reopened.Payload(1), 1);
    EXPECT_EQ(reopened.Payload(2), 20);
    EXPECT_EQ(reopened.Payload(3), 3);
  }
}

// ---- Backup images --------------------------------------------------------------

TEST(TableFileBackup, HeaderOnlyImageAndByteIdenticalRestore) {
  for (const int32_t level : {0, 6}) {
    SCOPED_TRACE(level);
    TTableFixture f;
    TTestPageFile pages(&f.Table);
    pages.CreateAndOpen();
    const std::string original = ReadDisk(f.PagePath());
    ASSERT_EQ(original.size(), 54u) << "only the written part of the header area";

    auto image = f.Files.CreateFile(f.Folder.Name("image"), {});
    int64_t current = 0;
    EXPECT_TRUE(pages.Backup(*image, 54, current, level, false));
    EXPECT_EQ(current, 54);
    const std::string bytes = ReadDisk(f.Folder.Bytes("image"));
    const int32_t length = IntAt(bytes, 0);
    if (level == 0) {
      EXPECT_EQ(length, 54);
      EXPECT_EQ(bytes.substr(4, 54), original);
    } else {
      EXPECT_NE(bytes.substr(4, static_cast<size_t>(length)), original) << "compressed";
    }
    ASSERT_EQ(bytes.size(), 4u + static_cast<size_t>(length) + 4);
    EXPECT_EQ(IntAt(bytes, 4 + static_cast<size_t>(length)), 0) << "end marker";

    WriteDisk(f.PagePath(), std::string(3000, 'z'));
    image->SetPosition(0);
    current = 0;
    EXPECT_TRUE(pages.Restore(*image, 54, current, level));
    EXPECT_EQ(current, 54);
    EXPECT_EQ(ReadDisk(f.PagePath()), original);
  }
}

TEST(TableFileBackup, LargeFileInPiecesEmptyImageAndStop) {
  TTableFixture f;
  TTestPageFile pages(&f.Table);
  pages.MaxBuffers = 200;
  pages.CreateAndOpen();
  for (int32_t n = 1; n <= 200; ++n) pages.SetPayload(n, n);  // 1,024 + 102,400 bytes
  pages.Write(false);
  auto image = f.Files.CreateFile(f.Folder.Name("image"), {});
  int64_t current = 0;
  EXPECT_TRUE(pages.Backup(*image, 103424, current, 0, false));
  const std::string bytes = ReadDisk(f.Folder.Bytes("image"));
  EXPECT_EQ(IntAt(bytes, 0), 65536);
  EXPECT_EQ(IntAt(bytes, 4 + 65536), 103424 - 65536);
  EXPECT_EQ(bytes.size(), 4u + 65536 + 4 + (103424 - 65536) + 4);
  EXPECT_EQ(f.Table.Percents.back(), 100);

  auto empty = f.Files.CreateFile(f.Folder.Name("empty"), {});
  current = 0;
  EXPECT_TRUE(pages.Backup(*empty, 0, current, 0, true));
  EXPECT_EQ(ReadDisk(f.Folder.Bytes("empty")), std::string(4, '\0'));

  f.Table.StopAtPercent = 50;
  auto stopped = f.Files.CreateFile(f.Folder.Name("stopped"), {});
  current = 0;
  EXPECT_FALSE(pages.Backup(*stopped, 103424, current, 0, false));
  const std::string cut = ReadDisk(f.Folder.Bytes("stopped"));
  EXPECT_EQ(cut.size(), 4u + 65536 + 4) << "one piece and the end marker";
}

TEST(TableFileBackup, DamagedImagesRaise1301) {
  const std::vector<std::pair<const char*, std::string>> images = {
      {"cut length", std::string("\x10\x00", 2)},
      {"negative length", std::string("\xff\xff\xff\xff", 4)},
      {"huge length", std::string("\x00\x00\x00\x40", 4)},
      {"cut piece", std::string("\x08\x00\x00\x00"
                                "abc",
                                7)},
      // A stored piece holds at most 64 KiB, even when the bytes follow.
      {"stored piece above 64 KiB", std::string("\x01\x00\x01\x00", 4) + std::string(65537, 'x')},
  };
  for (const auto& [name, content] : images) {
    SCOPED_TRACE(name);
    TTableFixture f;
    TTestPageFile pages(&f.Table);
    pages.CreateAndOpen();
    WriteDisk(f.Folder.Bytes("image"), content);
    auto image = f.Files.OpenFile(f.Folder.Name("image"), {});
    int64_t current = 0;
    ExpectEngineError([&] { pages.Restore(*image, 10, current, 0); }, 1301,
                      u"Error restoring the table Customers (Error reading the file " +
                          pages.GetFullFileName() + u" from the backup)");
  }
  TTableFixture f;
  TTestPageFile pages(&f.Table);
  pages.CreateAndOpen();
  WriteDisk(f.Folder.Bytes("image"), std::string("\x04\x00\x00\x00"
                                                 "abcd"
                                                 "\x00\x00\x00\x00",
                                                 12));
  auto image = f.Files.OpenFile(f.Folder.Name("image"), {});
  int64_t current = 0;
  try {
    pages.Restore(*image, 10, current, 6);  // not a zlib stream
    ADD_FAILURE() << "no error";
  } catch (const ECVLException& e) {
    EXPECT_EQ(e.GetErrorCode(), 1301);
  }

  // A compressed piece longer than zlib's bound for 64 KiB, and one that
  // inflates beyond 64 KiB, are refused before their bytes are taken.
  TCVLCompressionManager zlib;
  TCVLMemoryStream plain(-1);
  plain.SetSize(65537);
  plain.Clear(0);
  plain.SetPosition(0);
  TCVLMemoryStream packed(-1);
  zlib.Compress(plain, packed);
  const auto packedLength = static_cast<uint32_t>(packed.GetSize());
  const std::string packedBytes(reinterpret_cast<const char*>(packed.GetMemory()), packedLength);
  const uint32_t overBound = static_cast<uint32_t>(TCVLCompressionManager::MaxCompressedSize(65536)) + 1;
  for (const auto& [length, bytes] :
       {std::pair{packedLength, packedBytes}, std::pair{overBound, std::string(overBound, 'x')}}) {
    SCOPED_TRACE(length);
    std::string content(4, '\0');
    for (int i = 0; i < 4; ++i)
      content[static_cast<size_t>(i)] = static_cast<char>((length >> (8 * i)) & 0xff);
    WriteDisk(f.Folder.Bytes("image"), content + bytes + std::string(4, '\0'));
    auto packedImage = f.Files.OpenFile(f.Folder.Name("image"), {});
    current = 0;
    const ECVLException error = test::CatchCVL([&] { pages.Restore(*packedImage, 10, current, 6); });
    EXPECT_EQ(error.GetErrorCode(), 1301);
    EXPECT_EQ(current, 0);
  }
}

TEST(TableFileCopies, BackupCopyRenameAndDrop) {
  TTableFixture f;
  TTestPageFile pages(&f.Table);
  pages.CreateAndOpen();
  pages.SetPayload(1, 1);
  pages.Write(false);
  const std::string saved = ReadDisk(f.PagePath());
  pages.CreateBackupCopy(false);
  EXPECT_EQ(ReadDisk(f.PagePath() + ".Old"), saved);
  pages.SetPayload(1, 2);
  pages.SetPayload(2, 2);
  pages.Write(false);
  pages.RestoreBackupCopy(false);
  EXPECT_EQ(ReadDisk(f.PagePath()), saved);
  pages.DropBackupCopy();
  EXPECT_FALSE(f.Files.FileExists(f.Folder.Name("Customers.Pages.Old"), {}));
  pages.Close();
  pages.Rename(u"Clients");
  EXPECT_TRUE(f.Files.FileExists(f.Folder.Name("Clients.Pages"), {}));
  pages.Drop();
  EXPECT_FALSE(f.Files.FileExists(f.Folder.Name("Clients.Pages"), {}));
}

}  // namespace
}  // namespace cvl
