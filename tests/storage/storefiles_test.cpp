// Store file entries and listings: which fields each type streams, the exact
// bytes of an entry, capacity growth, Load replacing the list, and hostile
// streams refused before anything is over-read or allocated.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/cvlerror.h"
#include "foundation/cvlstream.h"
#include "storage/cvlstoremgr.h"

namespace cvl {
namespace {

// Fills every field whatever the type, each with a non-default value, so a field that comes back
// empty or zero after a round trip was left out by the stream and not by this helper.
std::unique_ptr<TCVLStoreFile> MakeEntry(int32_t Type, const std::u16string& Name) {
  auto entry = std::make_unique<TCVLStoreFile>();
  entry->SetFileType(Type);
  entry->SetName(Name);
  entry->SetDescription(u"described");
  entry->SetDatabaseName(u"Sales");
  entry->SetDatabasePath(u"/data/sales");
  entry->SetCreatedOn(1234567890123);
  entry->SetCreatedBy(u"Admin");
  entry->SetCompressionLevel(6);
  entry->SetSize(987654321012);
  entry->SetModifiedOn(2234567890123);
  entry->SetIncludesCatalog(true);
  entry->SetCatalogVersion(Currency::FromRaw(12345));
  // The table count comes first, so that indexes 0 and 1 exist when the names are put in.
  entry->SetNumTables(2);
  entry->SetTable(0, u"Customers");
  entry->SetTable(1, u"Orders");
  return entry;
}

/// Saves Source into a stream of the character set and loads it into a
/// fresh entry; the whole stream is used.
std::unique_ptr<TCVLStoreFile> RoundTrip(const TCVLStoreFile& Source, int32_t CharacterSet = 1) {
  // The character set decides the width of streamed text: with 1 a character takes two bytes, with
  // 0 it takes one.
  TCVLMemoryStream stream(CharacterSet);
  Source.Save(stream);
  // Save leaves the position behind the last byte written, so Load would find nothing without this
  // rewind.
  stream.SetPosition(0);
  auto loaded = std::make_unique<TCVLStoreFile>();
  loaded->Load(stream);
  // Bytes left over would mean that Load reads fewer fields than Save wrote for this type.
  EXPECT_EQ(stream.GetAvailable(), 0);
  return loaded;
}

TEST(StoreFile, EachTypeStreamsItsOwnFields) {
  struct TCase {
    int32_t Type;
    bool Database;  // database name and path, created by, compression, tables
    bool Times;     // created on, size, modified on
    bool Catalog;   // catalog flag and version
  };
  // Each flag says whether a group of fields survives the round trip. A cleared flag expects the
  // defaults of a fresh entry, although MakeEntry set those fields in the source.
  const TCase cases[] = {
      {kStoreFileOther, false, true, false},
      {kStoreFileBackup, true, true, true},
      {kStoreFileUpdate, true, true, false},
      {5, false, false, false},  // unknown types: type and name only
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Type);
    auto source = MakeEntry(c.Type, u"file.bkp");
    auto loaded = RoundTrip(*source);
    EXPECT_EQ(loaded->GetFileType(), c.Type);
    EXPECT_EQ(loaded->GetName(), u"file.bkp");
    EXPECT_EQ(loaded->GetDescription(), u"");  // never streamed
    EXPECT_EQ(loaded->GetDatabaseName(), c.Database ? u"Sales" : u"");
    EXPECT_EQ(loaded->GetDatabasePath(), c.Database ? u"/data/sales" : u"");
    EXPECT_EQ(loaded->GetCreatedBy(), c.Database ? u"Admin" : u"");
    EXPECT_EQ(loaded->GetCompressionLevel(), c.Database ? 6 : 0);
    EXPECT_EQ(loaded->GetNumTables(), c.Database ? 2 : 0);
    // Guarded because GetTable throws for an index at or past the table count, which is 0 for the
    // other types.
    if (c.Database) {
      EXPECT_EQ(loaded->GetTable(0), u"Customers");
      EXPECT_EQ(loaded->GetTable(1), u"Orders");
    }
    // The times and the size do not fit in 32 bits, so a field streamed too narrow would show
    // here.
    EXPECT_EQ(loaded->GetCreatedOn(), c.Times ? 1234567890123 : 0);
    EXPECT_EQ(loaded->GetSize(), c.Times ? 987654321012 : 0);
    EXPECT_EQ(loaded->GetModifiedOn(), c.Times ? 2234567890123 : 0);
    EXPECT_EQ(loaded->GetIncludesCatalog(), c.Catalog);
    EXPECT_EQ(loaded->GetCatalogVersion().Raw(), c.Catalog ? 12345 : 0);
  }
}

TEST(StoreFile, BytesOfAnOtherFileEntry) {
  auto entry = MakeEntry(kStoreFileOther, u"ab");
  // Eight different bytes make the byte order visible: the lowest byte, 08, has to come first.
  entry->SetCreatedOn(0x0102030405060708);
  entry->SetSize(9);
  entry->SetModifiedOn(-1);
  // Character set 0 stores "ab" as two bytes, giving 4 + 4 + 2 + 3 * 8 = 34 bytes in all.
  TCVLMemoryStream stream(0);
  entry->Save(stream);
  const std::vector<uint8_t> expected = {
      0,    0,    0,    0,                             // type 0
      2,    0,    0,    0,    'a',  'b',               // name: 32-bit count, characters
      8,    7,    6,    5,    4,    3,    2,    1,     // created on
      9,    0,    0,    0,    0,    0,    0,    0,     // size
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // modified on
  };
  ASSERT_EQ(stream.GetSize(), static_cast<int64_t>(expected.size()));
  EXPECT_EQ(std::vector<uint8_t>(stream.GetMemory(), stream.GetMemory() + stream.GetSize()), expected);
}

TEST(StoreFile, AssignCopiesEverythingTheDescriptionIncluded) {
  auto source = MakeEntry(kStoreFileBackup, u"b.bkp");
  TCVLStoreFile copy;
  copy.Assign(*source);
  EXPECT_EQ(copy.GetDescription(), u"described");
  EXPECT_EQ(copy.GetNumTables(), 2);
  EXPECT_EQ(copy.GetTable(1), u"Orders");
  EXPECT_EQ(copy.GetCatalogVersion().Raw(), 12345);
  // With two tables the valid indexes are 0 and 1, so 2 is the first one refused.
  EXPECT_THROW(copy.GetTable(2), EGeneralException);
}

// Capacity is the count rounded up to a multiple of 64: 65 entries need 128 slots and 129 need
// 192.
TEST(StoreFilesList, CapacityGrowsInStepsOf64AndNeverShrinks) {
  TCVLStoreFilesList list;
  EXPECT_EQ(list.GetStoreFilesCapacity(), 0);
  struct TStep {
    int32_t Count;
    int32_t Capacity;
  };
  // Runs on across the steps, so one list grows by 1, 63, 1 and 64 entries. The names repeat after
  // 26 entries, and duplicates still count as separate entries.
  int32_t added = 0;
  for (const TStep& step : {TStep{1, 64}, TStep{64, 64}, TStep{65, 128}, TStep{129, 192}}) {
    while (added < step.Count) list.AddStoreFile(MakeEntry(0, u"f" + std::u16string(1, u'a' + added++ % 26)));
    EXPECT_EQ(list.GetNumStoreFiles(), step.Count);
    EXPECT_EQ(list.GetStoreFilesCapacity(), step.Capacity);
  }
  list.Clear();
  EXPECT_EQ(list.GetNumStoreFiles(), 0);
  // Clear drops the entries but keeps the slots for reuse.
  EXPECT_EQ(list.GetStoreFilesCapacity(), 192);
  // A request below the current capacity is ignored, while 200 below is rounded up to 4 * 64 =
  // 256.
  list.SetStoreFilesCapacity(10);
  EXPECT_EQ(list.GetStoreFilesCapacity(), 192);
  list.SetStoreFilesCapacity(200);
  EXPECT_EQ(list.GetStoreFilesCapacity(), 256);
}

TEST(StoreFilesList, SaveAndLoadReplaceTheEntries) {
  TCVLStoreFilesList source;
  // The three types stream different sets of fields, so reading the wrong set for one entry would
  // shift the start of the next.
  source.AddStoreFile(MakeEntry(kStoreFileBackup, u"one.bkp"));
  source.AddStoreFile(MakeEntry(kStoreFileUpdate, u"two.upd"));
  source.AddStoreFile(MakeEntry(kStoreFileOther, u"three.txt"));
  TCVLMemoryStream stream(1);
  source.Save(stream);

  TCVLStoreFilesList target;
  // An entry already in the target shows that Load replaces the list: appending would give 4
  // entries, not 3.
  target.AddStoreFile(MakeEntry(kStoreFileOther, u"old"));
  stream.SetPosition(0);
  target.Load(stream);
  ASSERT_EQ(target.GetNumStoreFiles(), 3);
  EXPECT_EQ(target.GetStoreFile(0).GetName(), u"one.bkp");
  EXPECT_EQ(target.GetStoreFile(1).GetName(), u"two.upd");
  EXPECT_EQ(target.GetStoreFile(2).GetName(), u"three.txt");
  EXPECT_EQ(target.GetStoreFile(1).GetTable(0), u"Customers");

  TCVLStoreFilesList empty;
  TCVLMemoryStream zero(1);
  empty.Save(zero);
  // An empty list is just its 32-bit count. Loading it must also clear the three entries the
  // target still holds.
  EXPECT_EQ(zero.GetSize(), 4);
  zero.SetPosition(0);
  target.Load(zero);
  EXPECT_EQ(target.GetNumStoreFiles(), 0);

  TCVLStoreFilesList copy;
  copy.Assign(source);
  ASSERT_EQ(copy.GetNumStoreFiles(), 3);
  EXPECT_EQ(copy.GetStoreFile(0).GetDescription(), u"described");  // Assign keeps what the stream drops
}

TEST(StoreFilesList, HostileStreamsRaiseWithoutOverReading) {
  // A valid listing of one backup entry, then cut or patched.
  TCVLStoreFilesList source;
  source.AddStoreFile(MakeEntry(kStoreFileBackup, u"x"));
  TCVLMemoryStream good(1);
  source.Save(good);
  const std::vector<uint8_t> bytes(good.GetMemory(), good.GetMemory() + good.GetSize());

  // Returns a changed copy of the same length and leaves the valid bytes alone. The indexing is
  // unchecked, so Offset plus the patch size must stay within the listing.
  auto patched = [&](size_t Offset, std::vector<uint8_t> With) {
    std::vector<uint8_t> b = bytes;
    for (size_t i = 0; i < With.size(); ++i) b[Offset + i] = With[i];
    return b;
  };
  // Offsets in the Unicode form: count 0, type 4, name count 8 ("x": 2
  // bytes), database name count 14.
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Bytes;
  };
  // The tables are the last fields, so their count is found from the end: two 32-bit lengths plus
  // 9 and 6 characters of two bytes, and the count itself, make 42 bytes.
  const size_t tableCountOffset = bytes.size() - (4 + 4 + 18 + 4 + 12);  // count, "Customers", "Orders"
  // Patched counts are little-endian: FF FF FF 7F is the largest 32-bit signed value and FE FF FF
  // FF is -2. Cutting 3 bytes off the end leaves 9 of the 12 bytes of "Orders".
  const TCase cases[] = {
      {"empty", {}},
      {"count only, no entry", {1, 0, 0, 0}},
      {"entry count beyond the stream", patched(0, {0xFF, 0xFF, 0xFF, 0x7F})},
      {"negative entry count", patched(0, {0xFF, 0xFF, 0xFF, 0xFF})},
      {"name longer than the stream", patched(8, {0xFF, 0xFF, 0xFF, 0x7F})},
      {"negative name length", patched(8, {0xFE, 0xFF, 0xFF, 0xFF})},
      {"table count beyond the stream", patched(tableCountOffset, {0xFF, 0xFF, 0xFF, 0x0F})},
      {"cut in the last table name", std::vector<uint8_t>(bytes.begin(), bytes.end() - 3)},
      {"cut in the catalog version",
       std::vector<uint8_t>(bytes.begin(), bytes.begin() + tableCountOffset - 3)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TCVLMemoryStream stream(1);
    // An empty vector may return a null data pointer, so the empty case writes nothing.
    if (!c.Bytes.empty()) stream.Write(c.Bytes.data(), static_cast<int32_t>(c.Bytes.size()));
    stream.SetPosition(0);
    TCVLStoreFilesList list;
    // Caught by hand, because the code and the message are checked as well as the type. Every case
    // must give the same error, whichever field is damaged.
    try {
      list.Load(stream);
      ADD_FAILURE() << "loaded";
    } catch (const ECVLException& e) {
      EXPECT_EQ(e.GetErrorCode(), 1011);
      EXPECT_NE(e.GetErrorMsg().find(u"The saved store file list is truncated or invalid"),
                std::u16string::npos);
    }
    // Also holds after a refusal: a position past the size would mean that Load had read beyond
    // the data.
    EXPECT_LE(stream.GetPosition(), stream.GetSize());
  }
  // The unpatched bytes load.
  TCVLMemoryStream stream(1);
  stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
  stream.SetPosition(0);
  TCVLStoreFilesList list;
  // Without this control, a loader that refused every stream would pass all the cases above.
  list.Load(stream);
  EXPECT_EQ(list.GetNumStoreFiles(), 1);
}

TEST(StoreManager, OpenAndCloseKeepTheFlag) {
  // The file operations are overridden with stubs that do nothing, so the test exercises only the
  // open flag and the file list inherited from the base class.
  class TStore : public TCVLStoreManager {
   public:
    void RefreshFiles(const std::u16string&) override {}
    int64_t BeginReadFile(const std::u16string&) override { return 0; }
    int32_t ReadFile(TCVLMemoryStream&, int32_t) override { return 0; }
    void CancelReadFile() override {}
    void EndReadFile() override {}
    void BeginWriteFile(const std::u16string&) override {}
    int32_t WriteFile(TCVLMemoryStream&, int32_t) override { return 0; }
    void CancelWriteFile() override {}
    void EndWriteFile() override {}
    void CopyFile(const std::u16string&, const std::u16string&) override {}
    void RenameFile(const std::u16string&, const std::u16string&) override {}
    void DeleteFile(const std::u16string&) override {}
  } store;
  EXPECT_FALSE(store.GetOpened());
  // The list can be used before Open and starts empty.
  EXPECT_EQ(store.GetFilesList().GetNumStoreFiles(), 0);
  store.Open(TCVLLockType::ltShared);
  EXPECT_TRUE(store.GetOpened());
  store.Close(false);
  EXPECT_FALSE(store.GetOpened());
}

}  // namespace
}  // namespace cvl
