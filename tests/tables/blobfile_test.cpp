// The BLOB file: block layout and chain lengths, rewriting a chain in
// place, row versions, damaged chains (never walked into a loop or beyond
// the file), another writer's changes, verification and repair.
#include <gtest/gtest.h>

#include <string>

#include "foundation/cvlerror.h"
#include "tables/cvlblobfile.h"
#include "tests/tables/tables_support.h"

namespace cvl {
namespace {

using test::ExpectEngineError;
using test::IntAt;
using test::ReadDisk;
using test::TEngineFileManager;
using test::TScratchFolder;
using test::TTestTable;
using test::WriteDisk;

// The tests rely on this being the table's BLOB block size: a first block then holds 128 - 17 =
// 111 bytes of a value and a later one 128 - 9 = 119.
constexpr int32_t kBlock = 128;
constexpr size_t kArea = 4096;

std::string Pattern(size_t size, char seed) {
  return test::PatternBytes(size, seed, 23);
}

// Members are destroyed in reverse order, so the manager goes before the table it points to, and
// the folder with the file goes last.
struct TBlobFixture {
  TScratchFolder Folder;
  TEngineFileManager Files;
  TTestTable Table{Files, UTF8ToUTF16(Folder.Path() + "/")};
  std::unique_ptr<TCVLBlobManager> Blobs;

  TBlobFixture() {
    Blobs = std::make_unique<TCVLBlobManager>(&Table);
    Table.FilesToCheck = {Blobs.get()};
    Blobs->CreateAndOpen();
  }
  std::string Path() const { return Folder.Path() + "/Customers.CVLBlb"; }
  // Blocks are numbered from 1, right behind the header area: block 1 is at 4096, block 3 at 4096
  // + 2 * 128 = 4352. This holds only while SystemObject is off, as the area is 1024 bytes
  // otherwise.
  static size_t At(int32_t block) { return kArea + static_cast<size_t>(block - 1) * kBlock; }
  // Stores a value as the table manager does and writes the file.
  int32_t Write(int32_t version, const std::string& value, int32_t start = 0) {
    // A start of 0 asks for a new chain. WriteStream takes start by reference and puts the chain's
    // first block number there, which is what the caller gets back.
    TCVLMemoryStream stream(1);
    stream.Write(value.data(), static_cast<int32_t>(value.size()));
    Blobs->WriteStream(version, start, stream);
    Blobs->Write(false);
    return start;
  }
  std::string Read(int32_t version, int32_t start) {
    TCVLMemoryStream stream(1);
    Blobs->ReadStream(version, start, stream);
    // ReadStream has to leave the stream at its beginning, ready for the caller to read.
    EXPECT_EQ(stream.GetPosition(), 0);
    return test::StreamBytes(stream);
  }
  // Changes the file's bytes behind the manager, which opens it again.
  void Poke(size_t offset, int32_t value, bool byte = false) {
    // The manager goes first, so that no block it has cached can hide the changed bytes. Since
    // Reopen follows at once, damage that the opening itself detects is thrown out of Poke.
    Blobs.reset();
    test::PokeDisk(Path(), offset, value, byte);
    Reopen();
  }
  void PokeByte(size_t offset, char value) { Poke(offset, value, true); }
  void Reopen() {
    // The table keeps a plain pointer to the manager in FilesToCheck, so it must be pointed at the
    // new one before that is opened.
    Blobs = std::make_unique<TCVLBlobManager>(&Table);
    Table.FilesToCheck = {Blobs.get()};
    Blobs->Open();
  }
};

TEST(BlobFile, HeaderAndBlockLayout) {
  TBlobFixture f;
  EXPECT_EQ(f.Blobs->GetActualHeaderSize(), 56);
  EXPECT_EQ(f.Blobs->GetAvailableHeaderSize(), 4096);
  // The header area depends on the table's flag at the time of the call. The flag is taken back
  // before the write below, because At counts from 4096.
  f.Table.SystemObject = true;
  EXPECT_EQ(f.Blobs->GetAvailableHeaderSize(), 1024);
  f.Table.SystemObject = false;
  // 116 bytes: 111 fill the first block and 5 go to a second. The file still ends at a whole
  // block, At(3).
  const std::string value = Pattern(kBlock - 17 + 5, 'a');
  EXPECT_EQ(f.Write(7, value), 1);
  const std::string disk = ReadDisk(f.Path());
  ASSERT_EQ(disk.size(), TBlobFixture::At(3));
  EXPECT_EQ(IntAt(disk, f.At(1)), 2);                                       // next
  EXPECT_EQ(disk[f.At(1) + 4], 1);                                          // first block
  EXPECT_EQ(IntAt(disk, f.At(1) + 5), 7);                                   // version
  EXPECT_EQ(IntAt(disk, f.At(1) + 9), static_cast<int32_t>(value.size()));  // total size
  EXPECT_EQ(IntAt(disk, f.At(1) + 13), kBlock - 17);                        // size
  EXPECT_EQ(disk.substr(f.At(1) + 17, kBlock - 17), value.substr(0, kBlock - 17));
  EXPECT_EQ(IntAt(disk, f.At(2)), 0);
  EXPECT_EQ(disk[f.At(2) + 4], 0);  // later block
  // A later block carries neither version nor total size, so its own size follows the type byte
  // directly and its data starts at 9 instead of 17.
  EXPECT_EQ(IntAt(disk, f.At(2) + 5), 5);
  EXPECT_EQ(disk.substr(f.At(2) + 9, 5), value.substr(kBlock - 17));
}

TEST(BlobFile, ChainLengthFollowsTheBlockCapacities) {
  // The sizes sit on both sides of each limit: 111 fits one block and 112 needs two, 111 + 119 =
  // 230 fits two and 231 needs three. For 5000, the 4889 bytes past the first block take 42 later
  // ones, 43 in all.
  struct TCase {
    size_t Size;
    int32_t Blocks;
  };
  // A first block holds block size - 17 bytes, a later one block size - 9.
  const TCase cases[] = {{0, 1},
                         {1, 1},
                         {kBlock - 17, 1},
                         {kBlock - 16, 2},
                         {kBlock - 17 + kBlock - 9, 2},
                         {kBlock - 17 + kBlock - 9 + 1, 3},
                         {5000, 43}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Size);
    // A new file for each case, so that the last block number equals the length of this one chain.
    TBlobFixture f;
    const std::string value = Pattern(c.Size, 'k');
    const int32_t start = f.Write(3, value);
    EXPECT_EQ(f.Blobs->GetLastNumber(), c.Blocks);
    f.Reopen();
    EXPECT_EQ(f.Read(3, start), value);
  }
  TBlobFixture f;
  f.Write(3, Pattern(kBlock - 16, 'x'));
  EXPECT_EQ(IntAt(ReadDisk(f.Path()), f.At(2) + 5), 1) << "one byte more: a second block holding 1 byte";
}

TEST(BlobFile, RewritingInPlaceKeepsTheOldChainLinked) {
  TBlobFixture f;
  // 111 + 119 + 70 bytes fill blocks 1 to 3, so the other value gets block 4 and stands in the way
  // of the first chain's growth.
  const int32_t first = f.Write(1, Pattern(300, 'a'));  // three blocks
  const int32_t other = f.Write(2, Pattern(50, 'z'));
  ASSERT_EQ(f.Blobs->GetLastNumber(), 4);
  EXPECT_EQ(f.Write(5, "short", first), first);
  EXPECT_EQ(f.Blobs->GetLastNumber(), 4) << "no block appended or freed";
  EXPECT_EQ(IntAt(ReadDisk(f.Path()), f.At(1)), 2) << "the old chain stays linked";
  f.Reopen();
  EXPECT_EQ(f.Read(5, first), "short");
  // A longer value follows the old chain, then appends.
  const std::string longer = Pattern(600, 'q');
  f.Write(6, longer, first);
  // Blocks 1 to 3 take 111 + 2 * 119 = 349 of the 600 bytes. The other 251 need three more blocks,
  // 5 to 7, so block 3 links to 5, past the other value's block 4.
  EXPECT_EQ(f.Blobs->GetLastNumber(), 7);
  EXPECT_EQ(IntAt(ReadDisk(f.Path()), f.At(3)), 5);
  f.Reopen();
  EXPECT_EQ(f.Read(6, first), longer);
  EXPECT_EQ(f.Read(2, other), Pattern(50, 'z'));
  f.Write(7, "", first);
  EXPECT_EQ(f.Read(7, first), "");
}

TEST(BlobFile, AChainOfAnotherVersionOrBeyondTheFileReadsAsDeleted) {
  TBlobFixture f;
  const int32_t start = f.Write(4, "value");
  // The first pair asks for a version the block does not have, the second for block 2 of a file
  // with a single block. Both count as a deleted row, not as corruption.
  for (const auto& [version, number] : {std::pair{5, start}, std::pair{4, 2}}) {
    TCVLMemoryStream stream(1);
    // Filled beforehand to show that a refused read leaves the stream empty and not with its
    // former bytes.
    stream.Write("junk", 4);
    ExpectEngineError([&] { f.Blobs->ReadStream(version, number, stream); }, 1007,
                      u"The row has been deleted since last cached for the table Customers");
    EXPECT_EQ(stream.GetSize(), 0);
  }
  EXPECT_EQ(f.Read(4, start), "value") << "no block left in use";
}

TEST(BlobFile, DamagedChainsAreRefusedNeverWalkedIntoALoop) {
  const std::u16string corrupt = u"The table Customers is corrupt (";
  struct TCase {
    const char* Name;
    // Within a block, offset 0 is the next pointer, 4 the type byte, 9 a first block's total size;
    // the block's own size is at 13 in a first block and at 5 in a later one.
    size_t Offset;  // block 1..3 of one 300-byte value, at 4096, 4224, 4352
    int32_t Value;
    bool Byte;
    std::u16string Message;
  };
  const TCase cases[] = {
      {"cycle to itself", kArea + kBlock, 2, false, u"Recursive next BLOB block pointer (2)"},
      {"cycle to the start", kArea + kBlock, 1, false, u"Recursive next BLOB block pointer (1)"},
      {"next beyond the file", kArea, 4, false, u"Invalid next BLOB block pointer (4)"},
      {"negative next", kArea, -3, false, u"Invalid next BLOB block pointer (-3)"},
      {"later block as a first", kArea + kBlock + 4, 1, true, u"Invalid BLOB block type found"},
      {"first block as a later", kArea + 4, 0, true, u"Invalid BLOB block type found"},
      {"size beyond the block", kArea + 13, kBlock - 16, false,
       u"Invalid BLOB block 1 size (112) for start BLOB block 1"},
      {"negative size", kArea + kBlock + 5, -1, false,
       u"Invalid BLOB block 2 size (-1) for start BLOB block 1"},
      {"total beyond the file", kArea + 9, 2000000000, false,
       u"Invalid total size (2000000000) for start BLOB block 1"},
      {"chain ends early", kArea + kBlock, 0, false, u"Cannot find BLOB block during retrieval from cache"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TBlobFixture f;
    f.Write(1, Pattern(300, 'a'));
    if (c.Byte)
      f.PokeByte(c.Offset, static_cast<char>(c.Value));
    else
      f.Poke(c.Offset, c.Value);
    TCVLMemoryStream stream(1);
    ExpectEngineError([&] { f.Blobs->ReadStream(1, 1, stream); }, 601, corrupt + c.Message + u")");
  }
  {
    // A header that claims more blocks than the file has is refused when
    // it is read. Where buffers may wait in a cache (an exclusively locked
    // table) it is read, and still cannot make room for a total beyond the
    // file's blocks.
    TBlobFixture f;
    f.Write(1, Pattern(300, 'a'));
    // The error comes from the opening inside Poke. The message gives one less than the number
    // stored at this offset.
    ExpectEngineError([&] { f.Poke(49, 2000000); }, 601,
                      corrupt + u"Invalid total BLOB block count (1999999))");
    f.Table.LockState.Include(TCVLObjectLockState::lsExclusiveLocked);
    f.Reopen();
    // The header still claims 1999999 blocks, room for about 238 million bytes, so this total
    // passes for the claimed count and only the blocks really in the file can refute it.
    f.Poke(kArea + 9, 200000000);
    TCVLMemoryStream stream(1);
    ExpectEngineError([&] { f.Blobs->ReadStream(1, 1, stream); }, 601,
                      corrupt + u"Invalid total size (200000000) for start BLOB block 1)");
  }
  // Rewriting a chain that loops stops at the loop too.
  TBlobFixture f;
  f.Write(1, Pattern(300, 'a'));
  // Block 3 now leads back to block 2. The new value must be long enough to get there: 600 bytes
  // need six blocks, so the writer goes on past block 3.
  f.Poke(kArea + 2 * kBlock, 2);
  TCVLMemoryStream stream(1);
  stream.Write(Pattern(600, 'b').data(), 600);
  int32_t start = 1;
  ExpectEngineError([&] { f.Blobs->WriteStream(2, start, stream); }, 601,
                    corrupt + u"Recursive next BLOB block pointer (2))");
  // The file has three blocks, so this start lies beyond its end.
  start = 9;
  ExpectEngineError([&] { f.Blobs->WriteStream(2, start, stream); }, 601,
                    corrupt + u"Invalid BLOB block type found)");
}

TEST(BlobFile, AReadRestartsWhenAnotherWriterChangedTheChain) {
  TBlobFixture f;
  const int32_t start = f.Write(1, Pattern(300, 'a'));
  // The reader caches the first block only; the writer, another process's
  // manager, then rewrites the value of the same row version.
  TTestTable otherTable{f.Files, f.Table.Path};
  TCVLBlobManager writer(&otherTable);
  otherTable.FilesToCheck = {&writer};
  writer.Open();
  f.Reopen();
  // Puts only the first block in the reader's cache, with the old total of 300 bytes. PutBlock
  // gives it back, so that it is cached but not in use and can be dropped.
  TCVLBlobBlock* cached = f.Blobs->GetBlock(start, false, 1);
  f.Blobs->PutBlock(cached);
  TCVLMemoryStream value(1);
  const std::string newer = Pattern(400, 'n');
  value.Write(newer.data(), static_cast<int32_t>(newer.size()));
  int32_t number = start;
  // The version stays 1, so comparing versions cannot reveal that the reader's cached block is
  // stale.
  writer.WriteStream(1, number, value);
  writer.Write(false);
  EXPECT_EQ(f.Read(1, start), newer) << "the stale first block was dropped at the next block's miss";
}

TEST(BlobFile, ABlockTooSmallForAFirstBlockIsRefused) {
  TBlobFixture f;
  f.Blobs.reset();
  // A first block's 17 bytes of fields would leave no room for data; 18 leaves one byte.
  f.Table.BlobBlockSize = 17;
  TCVLBlobManager blobs(&f.Table);
  ExpectEngineError([&] { blobs.Open(); }, 100,
                    u"There is an error in the metadata for the table Customers (The BLOB block size (17) is "
                    u"below the minimum of 18)");
}

TEST(BlobFileVerify, ChainErrorsAreReportedOnceAndRepaired) {
  TBlobFixture f;
  f.Write(1, Pattern(300, 'a'));  // blocks 1-3
  f.Write(2, Pattern(40, 'b'));   // block 4
  f.Write(3, Pattern(40, 'c'));   // block 5
  f.Blobs.reset();
  std::string disk = ReadDisk(f.Path());
  StoreLE<int32_t>(disk.data() + f.At(3), 1);       // the last block points back to the start
  disk[f.At(4) + 4] = 0;                            // a start whose type byte is 0
  StoreLE<int32_t>(disk.data() + f.At(5) + 9, 90);  // a total beyond the chain's sizes
  WriteDisk(f.Path(), disk);
  // Set for as long as the repair lasts, from the opening until the repaired blocks are written.
  f.Table.ObjectState.Include(TCVLObjectState::osInRepair);
  f.Reopen();
  bool found = false;
  // The result tells whether the pass ran to its end, not whether the file is sound; errors are
  // told through found.
  EXPECT_TRUE(f.Blobs->Verify(found, true));
  EXPECT_TRUE(found);
  ASSERT_EQ(f.Table.Messages.size(), 3u);
  EXPECT_NE(f.Table.Messages[0].find(u"Recursive next BLOB block pointer (1)"), std::u16string::npos);
  EXPECT_NE(f.Table.Messages[1].find(u"Invalid BLOB block 4 type (0) for start BLOB block 4"),
            std::u16string::npos);
  EXPECT_NE(f.Table.Messages[2].find(u"Invalid total size (90) for start BLOB block 5"),
            std::u16string::npos);
  EXPECT_EQ(f.Table.Statuses, std::vector<std::u16string>{u"Verifying BLOBs (structure-only)"});
  // Progress comes at the chain starts, blocks 1, 4 and 5 of 5; blocks 2 and 3 are covered by the
  // chain of block 1.
  EXPECT_EQ(f.Table.Percents, (std::vector<int32_t>{20, 80, 100}));
  // Puts the repairs on disk before the manager is replaced, so that the second pass judges the
  // file itself.
  f.Blobs->Write(false);
  f.Table.ObjectState.Exclude(TCVLObjectState::osInRepair);
  f.Table.Messages.clear();
  f.Reopen();
  // Set to true so that the check below proves Verify clears it when it finds nothing.
  found = true;
  EXPECT_TRUE(f.Blobs->Verify(found, false));
  EXPECT_FALSE(found);
  EXPECT_TRUE(f.Table.Messages.empty());
  EXPECT_EQ(f.Read(1, 1), Pattern(300, 'a'));
  EXPECT_EQ(f.Read(3, 5), Pattern(40, 'c')) << "the total size came down to the chain's bytes";
}

TEST(BlobFileVerify, StopsWhenProgressSaysSo) {
  TBlobFixture f;
  for (int32_t i = 0; i < 4; ++i) f.Write(i + 1, "v");
  // Each value is a chain of one block, so progress goes up in steps of 25 and the stop comes at
  // the second of four. Even then each progress start must be matched by an end.
  f.Table.StopAtPercent = 50;
  bool found = false;
  EXPECT_FALSE(f.Blobs->Verify(found, false));
  EXPECT_EQ(f.Table.Percents, (std::vector<int32_t>{25, 50}));
  EXPECT_EQ(f.Table.ProgressStarts, f.Table.ProgressEnds);
}

}  // namespace
}  // namespace cvl
