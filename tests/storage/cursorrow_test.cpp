// Cursor rows: the stream form with and without flags and BLOBs (pinned
// bytes), loading it back into a row of the same cursor, assignment, and
// hostile streams refused without over-reading.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cursor_support.h"
#include "foundation/cvlerror.h"

namespace cvl {
namespace {

using test::Bytes;
using test::TTestCursor;

/// A cursor on one row (A 2, T "b", B 5 6 7) and that row read.
struct TFixture {
  TTestCursor Cursor;
  std::unique_ptr<TCVLCursorRow> Row;
  TFixture() {
    Cursor.Rows = {{1, u"a", {}}, {2, u"b", {5, 6, 7}}};
    Cursor.Start(1);
    Row = Cursor.CreateRow(false);
    Cursor.GetCurrentRow(*Row, false);
  }
};

TEST(CursorRow, ARowWithBlobsAndFlagsLoadsBackEqual) {
  TFixture f;
  f.Row->GetValues().GetItem(3)->SetAsBytes({9, 8});  // a modified BLOB
  f.Row->GetValues().GetItem(2)->SetAsString(u"bb");
  TCVLMemoryStream stream(1);
  f.Row->Save(stream, true, true);

  auto loaded = f.Cursor.CreateRow(false);
  stream.SetPosition(0);
  loaded->Load(stream, true, true);
  EXPECT_EQ(stream.GetAvailable(), 0);
  EXPECT_TRUE(loaded->Compare(*f.Row));
  EXPECT_EQ(Bytes(loaded->GetBufferStream()), Bytes(f.Row->GetBufferStream()));
  for (int32_t i = 0; i < loaded->GetValues().GetCount(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(loaded->GetValues().GetRowValue(i).GetModified(),
              f.Row->GetValues().GetRowValue(i).GetModified());
  }
  const int32_t reads = f.Cursor.Blobs.Reads;
  EXPECT_EQ(loaded->GetValues().GetItem(3)->GetAsBytes(), (TCVLBytes{9, 8}));  // held in memory
  EXPECT_EQ(f.Cursor.Blobs.Reads, reads);
}

TEST(CursorRow, BytesOfTheStreamForm) {
  TFixture f;
  TCVLMemoryStream plain(1);
  f.Row->Save(plain);
  const int32_t rowBytes = f.Cursor.GetColumns().GetRowsetRowSize() - 17;
  ASSERT_EQ(plain.GetSize(), 17 + rowBytes);
  const std::vector<uint8_t> bytes = Bytes(plain);
  // Number 2, status 0, version 3, update counter 5, internal counter 7.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 17),
            (std::vector<uint8_t>{2, 0, 0, 0, 0, 3, 0, 0, 0, 5, 0, 0, 0, 7, 0, 0, 0}));
  // The row bytes from buffer byte 17 on: __RowID 2, A 2, T "b", B chain 101 of 3 bytes.
  const std::vector<uint8_t> row(bytes.begin() + 17, bytes.end());
  EXPECT_EQ(std::vector<uint8_t>(row.begin(), row.begin() + 10),
            (std::vector<uint8_t>{1, 2, 0, 0, 0, 1, 2, 0, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(row.begin() + 10, row.begin() + 15),
            (std::vector<uint8_t>{1, 1, 0, 'b', 0}));
  EXPECT_EQ(std::vector<uint8_t>(row.end() - 9, row.end()),
            (std::vector<uint8_t>{1, 101, 0, 0, 0, 3, 0, 0, 0}));

  // With flags and BLOBs but no modified BLOB: one flag per value, then the
  // BLOB section is the 4-byte count 0.
  TCVLMemoryStream full(1);
  f.Row->Save(full, true, true);
  const std::vector<uint8_t> all = Bytes(full);
  ASSERT_EQ(full.GetSize(), 17 + rowBytes + 4 + 4);
  EXPECT_EQ(std::vector<uint8_t>(all.end() - 8, all.end()), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0}));

  // A modified BLOB: count 1, position 3, size 2, the bytes.
  f.Row->GetValues().GetItem(3)->SetAsBytes({9, 8});
  TCVLMemoryStream withBlob(1);
  f.Row->Save(withBlob, false, true);
  const std::vector<uint8_t> tail = Bytes(withBlob);
  EXPECT_EQ(std::vector<uint8_t>(tail.end() - 14, tail.end()),
            (std::vector<uint8_t>{1, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 9, 8}));
}

TEST(CursorRow, AssignCopiesTheRowBytesButNotLoadedContents) {
  TFixture f;
  EXPECT_EQ(f.Row->GetValues().GetItem(3)->GetAsBytes(), (TCVLBytes{5, 6, 7}));  // loaded in the source
  auto copy = f.Cursor.CreateRow(false);
  copy->Assign(*f.Row);
  EXPECT_EQ(copy->GetNumber(), 2);
  EXPECT_EQ(copy->GetVersion(), 3);
  EXPECT_EQ(copy->GetValues().GetItem(2)->GetAsString(), u"b");
  const int32_t reads = f.Cursor.Blobs.Reads;
  EXPECT_EQ(copy->GetValues().GetItem(3)->GetAsBytes(), (TCVLBytes{5, 6, 7}));
  EXPECT_EQ(f.Cursor.Blobs.Reads, reads + 1);  // read again for the copy
  EXPECT_TRUE(copy->Compare(*f.Row));
  copy->SetInternalCounter(8);
  EXPECT_FALSE(copy->Compare(*f.Row));
}

TEST(CursorRow, HostileStreamsRaiseWithoutOverReading) {
  TFixture f;
  f.Row->GetValues().GetItem(3)->SetAsBytes({9, 8});
  TCVLMemoryStream good(1);
  f.Row->Save(good, true, true);
  const std::vector<uint8_t> bytes = Bytes(good);
  const size_t blobCount = bytes.size() - 14;
  auto patched = [&](size_t At, std::vector<uint8_t> With) {
    std::vector<uint8_t> b = bytes;
    for (size_t i = 0; i < With.size(); ++i) b[At + i] = With[i];
    return b;
  };
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Bytes;
  };
  const TCase cases[] = {
      {"empty", {}},
      {"fields cut", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 10)},
      {"row cut", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 30)},
      {"BLOB count beyond the stream", patched(blobCount, {0xFF, 0xFF, 0xFF, 0x7F})},
      {"negative BLOB count", patched(blobCount, {0xFF, 0xFF, 0xFF, 0xFF})},
      {"BLOB position outside the row", patched(blobCount + 4, {9, 0, 0, 0})},
      {"BLOB position of a column without BLOB", patched(blobCount + 4, {1, 0, 0, 0})},
      {"BLOB size beyond the stream", patched(blobCount + 8, {0xFF, 0xFF, 0xFF, 0x7F})},
      {"negative BLOB size", patched(blobCount + 8, {0xFE, 0xFF, 0xFF, 0xFF})},
      {"BLOB cut", std::vector<uint8_t>(bytes.begin(), bytes.end() - 1)},
      {"VarChar count beyond the column", patched(17 + 10 + 1, {11, 0})},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto row = f.Cursor.CreateRow(false);
    TCVLMemoryStream stream(1);
    if (!c.Bytes.empty()) stream.Write(c.Bytes.data(), static_cast<int32_t>(c.Bytes.size()));
    stream.SetPosition(0);
    try {
      row->Load(stream, true, true);
      ADD_FAILURE() << "loaded";
    } catch (const ECVLException& e) {
      EXPECT_EQ(e.GetErrorCode(), 1011);
    }
    EXPECT_LE(stream.GetPosition(), stream.GetSize());
  }
  auto row = f.Cursor.CreateRow(false);
  good.SetPosition(0);
  row->Load(good, true, true);  // the untouched bytes load
  EXPECT_EQ(row->GetValues().GetItem(3)->GetAsBytes(), (TCVLBytes{9, 8}));
}

}  // namespace
}  // namespace cvl
