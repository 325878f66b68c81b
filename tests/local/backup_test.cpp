// The backup of a database into a store: the file's bytes (tables in
// identifier order and each once, the catalog image, the images one after
// the other from 4 + H, an empty published-update image when updates are
// left out, texts in the session's character set), the listing of the new
// file, a stop by the progress handler that leaves nothing behind and keeps
// an older file, and the errors that leave no file.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "config/cvlcatalog.h"
#include "config/cvlschema.h"
#include "config/cvlstores.h"
#include "config/cvltables.h"
#include "foundation/cvldigest.h"
#include "foundation/cvlstream.h"
#include "local/cvllocaldbmgr.h"
#include "local/cvllocalstoremgr.h"
#include "local_support.h"
#include "storage/storage_support.h"
#include "store_support.h"
#include "support/cvltest.h"
#include "tables/cvltablemgr.h"

namespace cvl {
namespace {

using test::ReadDisk;
using test::WriteDisk;

// One table entry of a backup header.
struct TEntry {
  std::u16string Name;
  uint32_t Version = 0;
  int64_t Offset = 0;
  int64_t Size = 0;
};

// A backup file taken apart field by field, as the restore will read it.
struct TBackupFile {
  explicit TBackupFile(const std::string& Bytes, int32_t CharacterSet) : Stream(CharacterSet) {
    Stream.Write(Bytes.data(), static_cast<int32_t>(Bytes.size()));
    Stream.SetPosition(0);
    HeaderLength = Stream.ReadInteger();
    Signature.Load(Stream);
    Stream.ReadString(Description, false, 0);
    Stream.ReadString(DatabaseName, false, 0);
    Stream.ReadString(DatabasePath, false, 0);
    CreatedOn = Stream.ReadLargeInt();
    Stream.ReadString(CreatedBy, false, 0);
    Compression = Stream.ReadInteger();
    IncludesCatalog = Stream.ReadBoolean();
    CatalogSize = Stream.ReadInteger();
    CatalogStart = Stream.GetPosition32();
    Stream.SetPosition32(CatalogStart + CatalogSize);
    const int32_t count = Stream.ReadInteger();
    for (int32_t i = 0; i < count; ++i) {
      TEntry entry;
      Stream.ReadString(entry.Name, false, 0);
      entry.Version = Stream.ReadLongWord();
      entry.Offset = Stream.ReadLargeInt();
      entry.Size = Stream.ReadLargeInt();
      Entries.push_back(entry);
    }
    HeaderEnd = Stream.GetPosition32();
  }
  // The length of the file image at Offset: its pieces up to the 0 length.
  int64_t ImageLength(int64_t Offset) {
    Stream.SetPosition(Offset);
    for (int32_t piece = Stream.ReadInteger(); piece != 0; piece = Stream.ReadInteger())
      Stream.SetPosition(Stream.GetPosition() + piece);
    return Stream.GetPosition() - Offset;
  }

  TCVLMemoryStream Stream;
  int32_t HeaderLength = 0;
  TCVLDigest Signature;
  std::u16string Description, DatabaseName, DatabasePath, CreatedBy;
  int64_t CreatedOn = 0;
  int32_t Compression = 0;
  bool IncludesCatalog = false;
  int32_t CatalogSize = 0;
  int32_t CatalogStart = 0;
  std::vector<TEntry> Entries;
  int32_t HeaderEnd = 0;
};

class LocalBackup : public test::TStoreTest {
 protected:
  void SetUp() override {
    TStoreTest::SetUp();
    Definition = &test::AddDatabase(*Session, u"Main", UTF8ToUTF16(Disk("Main")));
    CreateStore(u"Backups", UTF8ToUTF16(Disk("Store")));
    Database().Open(TCVLLockType::ltShared);
    // Created in the order B, C, A: their identifiers ascend that way.
    for (const char16_t* name : {u"B", u"C", u"A"}) test::AddTestTable(Database(), *Session, name);
    test::AddTestTable(Database(), *Session, u"P", true);
    for (const char16_t* name : {u"B", u"C", u"A", u"P"})  // their files made
      Database().OpenTableManager(u"", name, false).Close(false, true, true);
    Database().Close(false);
    Status.clear();
  }

  TCVLLocalDatabaseManager& Database() {
    return static_cast<TCVLLocalDatabaseManager&>(Session->GetDatabaseManager(*Definition));
  }
  TCVLBaseTable& Table(const std::u16string& Name) {
    return *static_cast<TCVLBaseTable*>(
        Database().GetCatalog().GetDefaultSchema().GetTables().FindByName(Name, true));
  }
  int64_t TableSize(const std::u16string& Name, bool Updates) {
    Database().Open(TCVLLockType::ltShared);
    auto& table = static_cast<TCVLTableManager&>(Database().OpenTableManager(u"", Name, false));
    const int64_t size = table.GetSize(Updates);
    table.Close(false, true, true);
    Database().Close(false);
    return size;
  }
  void Backup(const std::vector<std::u16string>& Tables, bool Catalog = false, bool CatalogOnly = false,
              bool Updates = true, const std::u16string& Name = u"Nightly",
              const std::u16string& Store = u"Backups") {
    Session->BackupDatabase(u"Main", Name, Store, Tables, u"Nightly", 0, Catalog, CatalogOnly, Updates);
  }
  std::string StoreFile(const std::string& Name) const { return Disk("Store/" + Name); }
  std::vector<std::string> StoreFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Disk("Store")))
      names.push_back(entry.path().filename().string());
    return names;
  }

  TCVLDatabaseContainer* Definition = nullptr;
};

TEST_F(LocalBackup, TablesAreStoredInIdentifierOrderOnceEachWithTheirImagesFromTheHeaderOn) {
  Backup({u"C", u"A", u"B", u"a"});
  EXPECT_TRUE(StatusHas("Backing up the database Main..."));
  EXPECT_TRUE(StatusHas("The database Main was backed up successfully"));
  EXPECT_EQ(StoreFiles(), std::vector<std::string>{"Nightly.CVLBkp"});
  const std::string bytes = ReadDisk(StoreFile("Nightly.CVLBkp"));
  TBackupFile file(bytes, Session->GetCharacterSet());
  EXPECT_EQ(file.HeaderEnd, 4 + file.HeaderLength);
  EXPECT_TRUE(file.Signature.Compare(Signature()));
  EXPECT_EQ(file.Description, u"Nightly");
  EXPECT_EQ(file.DatabaseName, u"Main");
  EXPECT_EQ(file.DatabasePath, UTF8ToUTF16(Disk("Main")));
  EXPECT_NE(file.CreatedOn, 0);
  EXPECT_EQ(file.CreatedBy, u"Administrator");
  EXPECT_EQ(file.Compression, 0);
  EXPECT_FALSE(file.IncludesCatalog);
  EXPECT_EQ(file.CatalogSize, 0);
  ASSERT_EQ(file.Entries.size(), 3U);
  int64_t offset = 4 + file.HeaderLength;
  const char16_t* order[] = {u"B", u"C", u"A"};
  for (size_t i = 0; i < 3; ++i) {
    const TEntry& entry = file.Entries[i];
    SCOPED_TRACE(UTF16ToUTF8(entry.Name));
    EXPECT_EQ(entry.Name, order[i]);
    EXPECT_EQ(entry.Version, Table(order[i]).GetCheckSum());
    EXPECT_EQ(entry.Size, TableSize(order[i], true));
    EXPECT_EQ(entry.Offset, offset);
    offset += file.ImageLength(offset);  // the row file
    offset += file.ImageLength(offset);  // the index file
  }
  EXPECT_EQ(offset, static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(Database().GetCatalog().GetDefaultSchema().GetBatchTables().GetCount(), 0);
  EXPECT_EQ(Table(u"B").GetBatchOffset(), 0);

  // The listing reads the file it wrote.
  TCVLLocalStoreManager& store = Manager(*static_cast<TCVLStore*>(
      Session->GetConfig()->GetStores().FindByName(u"Backups", Session->GetCurrentUser(), true)));
  store.Open(TCVLLockType::ltShared);
  store.RefreshFiles(u"*.*");
  ASSERT_EQ(store.GetFilesList().GetNumStoreFiles(), 1);
  const TCVLStoreFile& listed = store.GetFilesList().GetStoreFile(0);
  EXPECT_EQ(listed.GetFileType(), kStoreFileBackup);
  EXPECT_EQ(listed.GetNumTables(), 3);
  EXPECT_EQ(listed.GetTable(0), u"B\t" + IntToString(file.Entries[0].Size));
  store.Close(false);
}

// In a Unicode session a text is its character count and two bytes a
// character; the catalog image starts with the catalog version 2.05.
TEST_F(LocalBackup, TheCatalogImageAndTextsFollowTheSessionsCharacterSet) {
  ASSERT_EQ(Session->GetCharacterSet(), 1);
  Backup({}, true, true);
  const std::string bytes = ReadDisk(StoreFile("Nightly.CVLBkp"));
  const size_t name = 4 + 16 + 4 + 2 * 7;  // after the length, digest and description
  EXPECT_EQ(bytes.substr(name, 12), std::string("\x04\0\0\0M\0a\0i\0n\0", 12));
  TBackupFile file(bytes, 1);
  EXPECT_TRUE(file.IncludesCatalog);
  ASSERT_GT(file.CatalogSize, 12);
  file.Stream.SetPosition32(file.CatalogStart);
  EXPECT_EQ(file.Stream.ReadCurrency(), Currency::FromRaw(20500));
  EXPECT_TRUE(file.Entries.empty());
  EXPECT_EQ(static_cast<int64_t>(bytes.size()), 4 + file.HeaderLength);  // nothing after the header
}

// An ANSI session writes one byte a character, and the listing reads it.
class LocalBackupAnsi : public LocalBackup {
 protected:
  void SetUp() override {
    Local.Engine.GetSettings().SetCharacterSet(0);
    LocalBackup::SetUp();
  }
};

TEST_F(LocalBackupAnsi, TextsTakeOneByteACharacter) {
  ASSERT_EQ(Session->GetCharacterSet(), 0);
  Backup({u"A"});
  const std::string bytes = ReadDisk(StoreFile("Nightly.CVLBkp"));
  const size_t name = 4 + 16 + 4 + 7;
  EXPECT_EQ(bytes.substr(name, 8), std::string("\x04\0\0\0Main", 8));
  TBackupFile file(bytes, 0);
  ASSERT_EQ(file.Entries.size(), 1U);
  EXPECT_EQ(file.Entries[0].Name, u"A");
  EXPECT_EQ(file.Entries[0].Offset, 4 + file.HeaderLength);
}

// A published table's published-update image is the end marker alone when
// updates are left out; its size leaves the file out too.
TEST_F(LocalBackup, LeftOutUpdatesLeaveThePublishedUpdateImageEmpty) {
  for (const bool updates : {false, true}) {
    SCOPED_TRACE(updates);
    Backup({u"P"}, false, false, updates);
    const std::string bytes = ReadDisk(StoreFile("Nightly.CVLBkp"));
    TBackupFile file(bytes, Session->GetCharacterSet());
    ASSERT_EQ(file.Entries.size(), 1U);
    EXPECT_EQ(file.Entries[0].Size, TableSize(u"P", updates));
    int64_t offset = file.Entries[0].Offset;
    offset += file.ImageLength(offset);
    offset += file.ImageLength(offset);
    const int64_t updateImage = file.ImageLength(offset);
    EXPECT_EQ(updateImage == 4, !updates);
    EXPECT_EQ(offset + updateImage, static_cast<int64_t>(bytes.size()));
  }
  EXPECT_LT(TableSize(u"P", false), TableSize(u"P", true));
}

TEST_F(LocalBackup, AStopByTheProgressHandlerLeavesNothingNewAndKeepsTheOlderFile) {
  std::filesystem::create_directories(Disk("Store"));
  WriteDisk(StoreFile("Nightly.CVLBkp"), "older backup");
  Session->SetProgressInterval(0);
  Session->SetOnProgress([](int32_t, bool& Continue) { Continue = false; });
  Backup({});
  EXPECT_EQ(StoreFiles(), std::vector<std::string>{"Nightly.CVLBkp"});
  EXPECT_EQ(ReadDisk(StoreFile("Nightly.CVLBkp")), "older backup");
  EXPECT_TRUE(StatusHas("The back up of the database Main did not complete"));
  EXPECT_FALSE(StatusHas("backed up successfully"));
  EXPECT_EQ(Database().GetUseCount(), 0);
  EXPECT_FALSE(Definition->GetLockState().Contains(TCVLLockState::lsTransactionLocked));

  // A completed backup replaces the older file.
  Session->SetOnProgress(nullptr);
  Backup({});
  EXPECT_EQ(StoreFiles(), std::vector<std::string>{"Nightly.CVLBkp"});
  EXPECT_EQ(TBackupFile(ReadDisk(StoreFile("Nightly.CVLBkp")), 1).Entries.size(), 4U);
}

// Every write of the backup failing in turn (with an error, or short):
// the backup raises, leaves no file in the store and reports that it did
// not complete; a short header write is the backup's own error.
TEST_F(LocalBackup, AFailedWriteLeavesNoFile) {
  for (const auto fault : {test::TFaultFileSystem::TFault::fError, test::TFaultFileSystem::TFault::fShort}) {
    bool completed = false;
    std::set<std::u16string> messages;
    for (int32_t write = 1; write < 100 && !completed; ++write) {
      SCOPED_TRACE(write);
      Status.clear();
      Faults->FailWrite(write, fault, 2);
      try {
        Backup({});
        completed = true;
      } catch (const ECVLException& E) {
        messages.insert(E.GetErrorMsg());
        EXPECT_TRUE(StoreFiles().empty());
        EXPECT_TRUE(StatusHas("The back up of the database Main did not complete"));
        EXPECT_EQ(Database().GetUseCount(), 0);
      }
    }
    EXPECT_TRUE(completed);
    if (fault == test::TFaultFileSystem::TFault::fShort) {
      EXPECT_EQ(
          messages.count(u"Error backing up the database Main (Error writing the header to the backup)"), 1U);
    }
    EXPECT_EQ(StoreFiles(), std::vector<std::string>{"Nightly.CVLBkp"});
    std::filesystem::remove(StoreFile("Nightly.CVLBkp"));
  }
  Faults->FailWrite(0, test::TFaultFileSystem::TFault::fNone);
}

TEST_F(LocalBackup, ErrorsLeaveNoFileAndReportThatTheBackupDidNotComplete) {
  CreateStore(u"Remote", u"remote", kStoreTypeRemote);
  struct TCase {
    const char* Name;
    std::u16string Backup;
    std::u16string Store;
    std::vector<std::u16string> Tables;
    int32_t Code;
  };
  const TCase cases[] = {
      {"remote store", u"Nightly", u"Remote", {}, 1306},
      {"unknown store", u"Nightly", u"Missing", {}, 401},
      {"unknown table", u"Nightly", u"Backups", {u"A", u"Missing"}, 401},
      {"name leaving the store", u"../Outside", u"Backups", {}, 409},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Status.clear();
    const ECVLException error =
        test::CatchCVL([&] { Backup(c.Tables, false, false, true, c.Backup, c.Store); });
    EXPECT_EQ(error.GetErrorCode(), c.Code);
    EXPECT_TRUE(StatusHas("The back up of the database Main did not complete"));
    EXPECT_EQ(Database().GetUseCount(), 0);
    EXPECT_FALSE(Definition->GetLockState().Contains(TCVLLockState::lsTransactionLocked));
    EXPECT_EQ(Database().GetCatalog().GetDefaultSchema().GetBatchTables().GetCount(), 0);
  }
  if (std::filesystem::exists(Disk("Store"))) {
    EXPECT_TRUE(StoreFiles().empty());
  }
  EXPECT_FALSE(std::filesystem::exists(Disk("Outside.Tmp")));
  EXPECT_FALSE(std::filesystem::exists(Disk("Outside.CVLBkp")));
  const ECVLException missing = test::CatchCVL(
      [&] { Session->BackupDatabase(u"Nowhere", u"N", u"Backups", {}, u"", 0, false, false, true); });
  EXPECT_EQ(missing.GetErrorCode(), 401);
}

}  // namespace
}  // namespace cvl
