// The published-update file: header and block layout, records appended and
// read back in order, the engine's time stamp raised from the header,
// damaged records, verification.
#include <gtest/gtest.h>

#include <string>

#include "foundation/cvlerror.h"
#include "tables/cvlpublishfile.h"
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

constexpr int32_t kBlock = 128;
constexpr size_t kArea = 16384;
// A start block spends 13 bytes before its data: next block (4), type (1), total size (4) and size
// (4). A later block has no total size, so its data starts at 9. With 128-byte blocks that leaves
// 115 and 119 bytes.
constexpr size_t kFirstData = kBlock - 13;
constexpr size_t kLaterData = kBlock - 9;

std::string Record(size_t size, char seed) {
  return test::PatternBytes(size, seed, 19);
}

// Members are destroyed in reverse order, so Log goes before the Table and Files it was built on,
// and the folder goes last. Keep that order when adding members.
struct TLogFixture {
  TScratchFolder Folder;
  TEngineFileManager Files;
  TTestTable Table{Files, UTF8ToUTF16(Folder.Path() + "/")};
  std::unique_ptr<TCVLPublishedUpdatesManager> Log;

  TLogFixture() {
    Log = std::make_unique<TCVLPublishedUpdatesManager>(&Table);
    Table.FilesToCheck = {Log.get()};
    Log->CreateAndOpen();
  }
  std::string Path() const { return Folder.Path() + "/Customers.CVLPbl"; }
  // Blocks are numbered from 1 and start behind the 16384 bytes kept for the header: block 1 is at
  // 16384, block 4 at 16384 + 3 * 128 = 16768.
  static size_t At(int32_t block) { return kArea + static_cast<size_t>(block - 1) * kBlock; }
  void Append(const std::string& record) {
    TCVLMemoryStream stream(1);
    stream.Write(record.data(), static_cast<int32_t>(record.size()));
    Log->WriteStream(stream);
    // Writes the change out at once, so that tests can look at the bytes on disk right after an
    // append.
    Log->Write(false);
  }
  // Every record from block 1 on, as a reader walks the log.
  std::vector<std::string> Records() {
    std::vector<std::string> records;
    // The loop has no step of its own: ReadStream moves number to the start of the following
    // record. It ends only because a read leaves number higher than it found it.
    for (int32_t number = 1; number <= Log->GetLastNumber();) {
      TCVLMemoryStream stream(1);
      Log->ReadStream(number, stream);
      EXPECT_EQ(stream.GetPosition(), 0);
      records.push_back(test::StreamBytes(stream));
    }
    return records;
  }
  void Reopen() {
    Log = std::make_unique<TCVLPublishedUpdatesManager>(&Table);
    // The old manager is gone by now, so the raw pointer in FilesToCheck has to be replaced before
    // Open.
    Table.FilesToCheck = {Log.get()};
    Log->Open();
  }
  void Poke(size_t offset, int32_t value, bool byte = false) {
    // The manager is dropped before the bytes change and a new one opens the file afterwards, so a
    // test sees the patched disk and not blocks the old manager still held. With byte set a single
    // byte is patched, as the type field needs.
    Log.reset();
    test::PokeDisk(Path(), offset, value, byte);
    Reopen();
  }
};

TEST(PublishedUpdatesFile, HeaderCarriesTheLastTimeStampAndRaisesTheEngines) {
  TLogFixture f;
  EXPECT_EQ(f.Log->GetActualHeaderSize(), 64);
  EXPECT_EQ(f.Log->GetAvailableHeaderSize(), 16384);
  EXPECT_EQ(IntAt(ReadDisk(f.Path()), 54), 0) << "a new file's time stamp";
  // The product is 5,443,200,000,000,005, which does not fit in 32 bits, so a header field stored
  // or loaded at half width would fail the checks below.
  const int64_t stamp = int64_t{63'000'000} * 86'400'000 + 5;
  f.Log->SetLastTimeStamp(stamp);
  EXPECT_TRUE(f.Log->GetModified());
  f.Log->Write(false);
  const std::string disk = ReadDisk(f.Path());
  // The header area is 16384 bytes, but with no block written the file ends after the 64 bytes in
  // use.
  ASSERT_EQ(disk.size(), 64u);
  EXPECT_EQ(LoadLE<int64_t>(disk.data() + 54), stamp);
  // Cleared first, so the value found after the reopen can only have come from the file's header.
  f.Table.TimeStamp = 0;
  f.Reopen();
  EXPECT_EQ(f.Log->GetLastTimeStamp(), stamp);
  EXPECT_EQ(f.Table.TimeStamp, stamp) << "opening raised the engine's time stamps";
  // A rebuilt file takes the source's time stamp.
  TTestTable copyTable{f.Files, f.Table.Path};
  // The copy shares the folder and the file manager, so it needs another table name to get a file
  // of its own.
  copyTable.Name = u"Copy";
  TCVLPublishedUpdatesManager copy(&copyTable);
  copy.CreateAndOpen();
  copy.CopyHeader(*f.Log);
  EXPECT_EQ(copy.GetLastTimeStamp(), stamp);
  EXPECT_TRUE(copy.GetModified());
}

TEST(PublishedUpdatesFile, RecordsAreAppendedInConsecutiveBlocks) {
  TLogFixture f;
  const std::string exact = Record(kFirstData, 'a');
  // 115 + 119 + 3 = 237 bytes fill a start block and a later block and leave 3 bytes for a third.
  const std::string spanning = Record(kFirstData + kLaterData + 3, 'k');
  f.Append(exact);
  f.Append(spanning);
  // An empty record still takes a whole block, which lets a reader count it and step over it.
  f.Append("");
  ASSERT_EQ(f.Log->GetLastNumber(), 5) << "1 + 3 + 1 blocks";
  const std::string disk = ReadDisk(f.Path());
  EXPECT_EQ(IntAt(disk, f.At(1)), 0);
  EXPECT_EQ(disk[f.At(1) + 4], 1);
  EXPECT_EQ(IntAt(disk, f.At(1) + 5), static_cast<int32_t>(kFirstData));  // total size
  EXPECT_EQ(IntAt(disk, f.At(1) + 9), static_cast<int32_t>(kFirstData));  // size
  EXPECT_EQ(disk.substr(f.At(1) + 13, kFirstData), exact);
  // The second record runs through blocks 2, 3 and 4. The link of its last block is 0, as in block
  // 1, where a record fits in one block.
  EXPECT_EQ(IntAt(disk, f.At(2)), 3);
  EXPECT_EQ(IntAt(disk, f.At(3)), 4);
  EXPECT_EQ(disk[f.At(4) + 4], 0);
  EXPECT_EQ(IntAt(disk, f.At(4) + 5), 3);
  EXPECT_EQ(disk.substr(f.At(4) + 9, 3), spanning.substr(kFirstData + kLaterData));
  f.Reopen();
  int32_t number = 1;
  TCVLMemoryStream stream(1);
  f.Log->ReadStream(number, stream);
  EXPECT_EQ(number, 2) << "the second record starts in block 2";
  EXPECT_EQ(f.Records(), (std::vector<std::string>{exact, spanning, ""}));
}

TEST(PublishedUpdatesFile, AnEmptyLogHasNothingToRead) {
  TLogFixture f;
  EXPECT_EQ(f.Log->GetLastNumber(), 0);
  EXPECT_TRUE(f.Records().empty());
  int32_t number = 1;
  TCVLMemoryStream stream(1);
  // The leftover byte shows that a refused read also empties the stream, so a caller can't take
  // old content for a record.
  stream.Write("x", 1);
  ExpectEngineError([&] { f.Log->ReadStream(number, stream); }, 601,
                    u"The table Customers is corrupt (Invalid published updates log block type found)");
  EXPECT_EQ(stream.GetSize(), 0);
}

TEST(PublishedUpdatesFile, DamagedRecordsAreRefusedAndAReaderAlwaysMovesOn) {
  const std::u16string corrupt = u"The table Customers is corrupt (";
  struct TCase {
    const char* Name;
    size_t Offset;
    int32_t Value;
    bool Byte;
    std::u16string Message;
  };
  // One record in blocks 1-3.
  const TCase cases[] = {
      {"a later block as the start", kArea + 4, 0, true, u"Invalid published updates log block type found"},
      {"a start within the record", kArea + kBlock + 4, 1, true,
       u"Invalid published updates log block type found"},
      {"a cycle", kArea + kBlock, 1, false, u"Recursive next published updates log block pointer (1)"},
      {"a link beyond the file", kArea, 9, false, u"Invalid next published updates log block pointer (9)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TLogFixture f;
    // 235 bytes: 115 in block 1, 119 in block 2 and 1 in block 3. The offsets in the cases rely on
    // this layout.
    f.Append(Record(kFirstData + kLaterData + 1, 'a'));
    f.Poke(c.Offset, c.Value, c.Byte);
    int32_t number = 1;
    TCVLMemoryStream stream(1);
    ExpectEngineError([&] { f.Log->ReadStream(number, stream); }, 601, corrupt + c.Message + u")");
  }
  // A record linked backwards still hands the reader a block beyond it.
  TLogFixture f;
  f.Append(Record(10, 'a'));
  f.Append(Record(kFirstData + 5, 'b'));  // blocks 2 and 3
  f.Poke(kArea + kBlock, 1);              // block 2 links back to block 1,
  f.Poke(kArea + 4, 0, true);             // a later block now
  f.Poke(kArea + 5, 5);                   // of 5 bytes
  // The chain now runs 2 -> 1 and still adds up to the stored total, 115 + 5 = 120 bytes, so the
  // read succeeds. Going on from the last block read would give 1 + 1 = 2 and the same record for
  // ever; the reader has to go past the highest block, to 3.
  int32_t number = 2;
  TCVLMemoryStream stream(1);
  f.Log->ReadStream(number, stream);
  EXPECT_EQ(number, 3);
}

TEST(PublishedUpdatesFileVerify, AStartOfTypeZeroIsReportedForItsOwnStart) {
  TLogFixture f;
  f.Append(Record(10, 'a'));
  f.Append(Record(20, 'b'));
  f.Poke(f.At(2) + 4, 0, true);
  // The repair state is set before the file is opened again, since the new manager is to open and
  // verify under it.
  f.Table.ObjectState.Include(TCVLObjectState::osInRepair);
  f.Reopen();
  bool found = false;
  EXPECT_TRUE(f.Log->Verify(found, true));
  EXPECT_TRUE(found);
  ASSERT_EQ(f.Table.Messages.size(), 1u);
  EXPECT_NE(f.Table.Messages[0].find(u"Invalid published updates log block 2 type (0) for start published "
                                     u"updates log block 2"),
            std::u16string::npos);
  EXPECT_EQ(f.Table.Statuses, std::vector<std::u16string>{u"Verifying published updates (structure-only)"});
  f.Log->Write(false);
  f.Table.Messages.clear();
  f.Reopen();
  // found still holds true from the first pass, so this also checks that Verify sets it back when
  // there is nothing to report.
  EXPECT_TRUE(f.Log->Verify(found, false));
  EXPECT_FALSE(found);
  EXPECT_EQ(f.Records().size(), 2u);
}

}  // namespace
}  // namespace cvl
