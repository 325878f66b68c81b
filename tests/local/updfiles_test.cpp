// Publishing and update files: PUBLISH and UNPUBLISH of tables, SAVE UPDATES
// into a store file (its bytes, no file for OnlyIfNotEmpty, the records left
// in the tables when anything fails before the file has its final name) and
// LOAD UPDATES into another database (records of several tables merged in
// time-stamp order, one transaction that an error or a stop rolls back).
//
// Rows are changed through the table manager, whose row writes log the
// changes; where a test needs chosen time stamps it writes the records
// itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/cvlcatalog.h"
#include "config/cvlindexes.h"
#include "config/cvlschema.h"
#include "config/cvlstores.h"
#include "config/cvltables.h"
#include "foundation/cvldigest.h"
#include "foundation/cvlendian.h"
#include "foundation/cvlstream.h"
#include "local/cvllocaldbmgr.h"
#include "local/cvllocalstoremgr.h"
#include "local_support.h"
#include "storage/storage_support.h"
#include "store_support.h"
#include "support/cvltest.h"
#include "tables/cvlpublishfile.h"
#include "tables/cvltablemgr.h"

namespace cvl {
namespace {

using test::ReadDisk;
using test::WriteDisk;

using TRow = std::pair<int32_t, int32_t>;  // Amount (the primary key), Quantity
constexpr int32_t kInsert = 1, kUpdate = 2, kDelete = 3;

// One change as its published-update record.
struct TChange {
  int32_t Operation;
  int64_t TimeStamp;
  int32_t Amount;
  int32_t Quantity = 0;
};

class UpdateFiles : public test::TStoreTest {
 protected:
  void SetUp() override {
    TStoreTest::SetUp();
    CreateStore(u"Updates", UTF8ToUTF16(Disk("Store")));
    Main = &MakeDatabase(u"Main");
    Copy = &MakeDatabase(u"Copy");
    Status.clear();
  }

  TCVLDatabaseContainer& MakeDatabase(const std::u16string& Name) {
    TCVLDatabaseContainer& definition =
        test::AddDatabase(*Session, Name, UTF8ToUTF16(Disk(UTF16ToUTF8(Name))));
    Session->GetConfigManager()->BeginUpdate();  // the System user's rights, as CREATE DATABASE gives
    definition.GrantDefaultPrivileges();
    Session->GetConfigManager()->EndUpdate();
    TCVLLocalDatabaseManager& database = Database(definition);
    database.Open(TCVLLockType::ltShared);
    for (const char16_t* table : {u"A", u"B"}) {
      AddKeyedTable(database, table);
      database.OpenTableManager(u"", table, false).Close(false, true, true);  // its files made
    }
    database.Close(false);
    return definition;
  }
  // Amount (the primary key) and Quantity.
  void AddKeyedTable(TCVLLocalDatabaseManager& Database, const std::u16string& Name) {
    TCVLBaseTable& table = test::AddTestTable(Database, *Session, Name);
    Database.GetCatalogManager().BeginUpdate();
    table.GrantDefaultPrivileges();
    table.GetColumns().AddColumn(u"Quantity", kTypeInteger);
    table.GetColumns().GetColumn(2)->SetID(3);
    table.GetColumns().SetupColumnInformation();
    std::unique_ptr<TCVLIndex> key = table.GetIndexes().NewIndex(u"PK", kIndexTypePrimaryKey);
    key->GetColumns().AddIndexColumn(table.GetColumns().GetColumn(1), false);
    table.GetIndexes().Add(key.release());
    Database.GetCatalogManager().EndUpdate();
  }

  TCVLLocalDatabaseManager& Database(TCVLDatabaseContainer& Definition) {
    return static_cast<TCVLLocalDatabaseManager&>(Session->GetDatabaseManager(Definition));
  }
  TCVLBaseTable& Table(TCVLDatabaseContainer& Definition, const std::u16string& Name) {
    return *static_cast<TCVLBaseTable*>(
        Database(Definition).GetCatalog().GetDefaultSchema().GetTables().FindByName(Name, true));
  }
  // Runs Body on the open manager of a table of an open database.
  template <typename F>
  void WithTable(TCVLDatabaseContainer& Definition, const std::u16string& Name, F&& Body) {
    TCVLLocalDatabaseManager& database = Database(Definition);
    database.Open(TCVLLockType::ltShared);
    auto& manager = static_cast<TCVLTableManager&>(database.OpenTableManager(u"", Name, false));
    Body(manager);
    manager.Close(false, true, true);
    database.Close(false);
  }

  // The change made to the table's rows (logged by the row write; its
  // time stamp is the engine's).
  void Change(TCVLDatabaseContainer& Definition, const std::u16string& Name, const TChange& C) {
    WithTable(Definition, Name, [&](TCVLTableManager& Manager) { ApplyToRows(Manager, C); });
  }
  // Logs a record alone, as a row write would.
  void Log(TCVLTableManager& Manager, const std::u16string& PublishID, const TChange& C) {
    TCVLMemoryStream record(Session->GetCharacterSet());
    record.WriteInteger(1);
    record.WriteString(PublishID, 0, false, 0);
    record.WriteInteger(C.Operation);
    record.WriteLargeInt(C.TimeStamp);
    auto entry = [&](const char16_t* Column, int32_t Value) {
      record.WriteString(Column, 0, false, 0);
      record.WriteInteger(kTypeInteger);
      record.WriteInteger(0);
      record.WriteBoolean(false);  // not null
      record.WriteInteger(Value);
    };
    if (C.Operation != kInsert) {
      record.WriteInteger(1);
      entry(u"Amount", C.Amount);
    }
    if (C.Operation != kDelete) {
      record.WriteInteger(2);
      entry(u"Amount", C.Amount);
      entry(u"Quantity", C.Quantity);
    }
    const bool transaction = Manager.LockObject(TCVLLockType::ltTransaction);
    Manager.StartWriting();
    Manager.WritePublishedUpdatesStream(record, 0);
    Manager.Write(false);
    if (transaction) Manager.UnlockObject(TCVLLockType::ltTransaction);
  }
  void Log(TCVLDatabaseContainer& Definition, const std::u16string& Name, const TChange& C) {
    WithTable(Definition, Name,
              [&](TCVLTableManager& Manager) { Log(Manager, Table(Definition, Name).GetPublishID(), C); });
  }
  static std::unique_ptr<TCVLRowsetRowValues> Values(TCVLTableManager& Manager, TCVLRowsetRow& Row) {
    auto values = std::make_unique<TCVLRowsetRowValues>(kCharacterSetUnicode, Manager.GetColumns(), &Manager);
    values->SetRow(&Row);
    return values;
  }
  static void ApplyToRows(TCVLTableManager& Manager, const TChange& C) {
    if (C.Operation == kInsert) {
      std::unique_ptr<TCVLRowsetRow> row = Manager.CreateNewRow();
      const std::unique_ptr<TCVLRowsetRowValues> values = Values(Manager, *row);
      values->GetItem(0)->SetAsInteger(C.Amount);
      values->GetItem(1)->SetAsInteger(C.Amount);
      values->GetItem(2)->SetAsInteger(C.Quantity);
      values->SetModified(true);
      int32_t number = 0, version = 0, counter = 0;
      ASSERT_TRUE(Manager.Insert(*values, number, version, counter, false));
      return;
    }
    for (int32_t number = 1; number <= Manager.GetPhysicalRowCount(); ++number) {
      TCVLRowsetRow* cached = Manager.GetRow(number, 0);
      std::unique_ptr<TCVLRowsetRow> row = Manager.CreateNewRow();
      row->Assign(*cached);
      row->SetNumber(number);
      Manager.PutRow(cached);
      const std::unique_ptr<TCVLRowsetRowValues> values = Values(Manager, *row);
      if (row->GetStatus() == TCVLRowsetRow::kDeleted || values->GetItem(1)->GetAsInteger() != C.Amount)
        continue;
      values->SetModified(false);
      int32_t counter = row->GetUpdateCounter();
      if (C.Operation == kDelete) {
        ASSERT_TRUE(Manager.Delete(nullptr, *values, number, row->GetVersion(), counter));
      } else {
        values->GetItem(2)->SetAsInteger(C.Quantity);
        values->GetRowValue(2).SetModified(true);
        values->MarkModified();
        ASSERT_TRUE(Manager.Update(nullptr, *values, number, row->GetVersion(), counter));
      }
      return;
    }
    ADD_FAILURE() << "no row with Amount " << C.Amount;
  }
  static std::vector<TRow> Rows(TCVLTableManager& Manager) {
    std::vector<TRow> rows;
    for (int32_t number = 1; number <= Manager.GetPhysicalRowCount(); ++number) {
      TCVLRowsetRow* row = Manager.GetRow(number, 0);
      if (row->GetStatus() != TCVLRowsetRow::kDeleted) {
        const std::unique_ptr<TCVLRowsetRowValues> values = Values(Manager, *row);
        rows.emplace_back(values->GetItem(1)->GetAsInteger(), values->GetItem(2)->GetAsInteger());
      }
      Manager.PutRow(row);
    }
    return rows;
  }
  std::vector<TRow> Rows(TCVLDatabaseContainer& Definition, const std::u16string& Name) {
    std::vector<TRow> rows;
    WithTable(Definition, Name, [&](TCVLTableManager& Manager) { rows = Rows(Manager); });
    return rows;
  }
  // The records the table holds now, in bytes of used blocks.
  int64_t Published(TCVLDatabaseContainer& Definition, const std::u16string& Name) {
    int64_t size = 0;
    WithTable(Definition, Name, [&](TCVLTableManager& Manager) {
      TCVLPublishedUpdatesManager* updates = Manager.PublishedUpdatesManager();
      size = updates == nullptr ? 0 : static_cast<int64_t>(updates->GetLastNumber());
    });
    return size;
  }

  void Save(bool Remove = false, bool OnlyIfNotEmpty = false, int32_t Compression = 0,
            const std::vector<std::u16string>& Tables = {}) {
    Session->SaveDatabaseUpdates(u"Main", u" Daily ", u"Updates", Tables, Remove, u"Daily", Compression,
                                 OnlyIfNotEmpty);
  }
  void Load(TCVLLoadUpdatesOptions Options = {}, const std::vector<std::u16string>& Tables = {}) {
    Session->LoadDatabaseUpdates(u"Copy", u"Daily", u"Updates", Tables, Options);
  }
  std::string StoreFile(const std::string& Name) const { return Disk("Store/" + Name); }
  std::vector<std::string> StoreFiles() const {
    std::vector<std::string> names;
    if (!std::filesystem::exists(Disk("Store"))) return names;
    for (const auto& entry : std::filesystem::directory_iterator(Disk("Store")))
      names.push_back(entry.path().filename().string());
    return names;
  }
  // The update file's header as the load reads it.
  std::vector<TCVLUpdateTableEntry> Entries(TCVLStoreFile& Fields) {
    const std::string bytes = ReadDisk(StoreFile("Daily.CVLUpd"));
    TCVLMemoryStream file(-1);
    file.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    std::vector<TCVLUpdateTableEntry> entries;
    EXPECT_EQ(ReadUpdateFileHeader(file, Session->GetCharacterSet(), Signature(), Fields, entries),
              TCVLHeaderRead::hrRead);
    return entries;
  }

  TCVLDatabaseContainer* Main = nullptr;
  TCVLDatabaseContainer* Copy = nullptr;
};

TEST_F(UpdateFiles, PublishingMarksTheTablesAndUnpublishingDropsTheirRecords) {
  Session->PublishDatabase(u"Main", {u"A"}, 1);
  EXPECT_TRUE(StatusHas("The database Main was published successfully"));
  TCVLBaseTable& a = Table(*Main, u"A");
  ASSERT_TRUE(a.GetIsPublished());
  EXPECT_FALSE(Table(*Main, u"B").GetIsPublished());
  EXPECT_EQ(a.GetPublishType(), 1);
  const std::u16string id = a.GetPublishID();
  EXPECT_FALSE(id.empty());
  Log(*Main, u"A", {kInsert, 10, 1, 5});
  EXPECT_GT(Published(*Main, u"A"), 0);

  // Publishing a published table leaves it as it is.
  Session->PublishDatabase(u"Main", {}, 0);
  EXPECT_EQ(Table(*Main, u"A").GetPublishID(), id);
  EXPECT_EQ(Table(*Main, u"A").GetPublishType(), 1);
  EXPECT_TRUE(Table(*Main, u"B").GetIsPublished());

  Session->UnpublishDatabase(u"Main", {u"A"});
  EXPECT_TRUE(StatusHas("The database Main was unpublished successfully"));
  EXPECT_FALSE(Table(*Main, u"A").GetIsPublished());
  EXPECT_TRUE(Table(*Main, u"A").GetPublishID().empty());
  EXPECT_EQ(Published(*Main, u"A"), 0);
  EXPECT_TRUE(Table(*Main, u"B").GetIsPublished());

  // The catalog file holds the change: another session reads it.
  test::TStoreSession other(Local.Engine);
  other.Open(u"Tests", u"Other", u"");
  other.Login(u"Administrator", u"Admin pw");
  auto& definition = *static_cast<TCVLDatabaseContainer*>(
      other.GetConfig()->GetDatabases().FindByName(u"Main", other.GetCurrentUser(), true));
  auto& database = static_cast<TCVLLocalDatabaseManager&>(other.GetDatabaseManager(definition));
  database.Open(TCVLLockType::ltShared);
  auto* b = static_cast<TCVLBaseTable*>(
      database.GetCatalog().GetDefaultSchema().GetTables().FindByName(u"B", true));
  EXPECT_TRUE(b->GetIsPublished());
  EXPECT_EQ(b->GetPublishType(), 0);
  database.Close(false);
}

// Publish, change rows, save, load into the second database: the same rows.
// The file's header lists each table's items after the header; the
// records are removed from the tables once saved with RemoveUpdates.
TEST_F(UpdateFiles, SavedUpdatesLoadedIntoASecondDatabaseGiveTheSameRows) {
  for (const int32_t compression : {0, 6}) {
    SCOPED_TRACE(compression);
    Session->PublishDatabase(u"Main", {}, 1);
    const int32_t base = compression * 100;  // new keys and stamps each round
    Change(*Main, u"A", {kInsert, base + 1, base + 1, 10});
    Change(*Main, u"B", {kInsert, base + 2, base + 7, 70});
    Change(*Main, u"A", {kInsert, base + 3, base + 2, 20});
    Change(*Main, u"A", {kUpdate, base + 4, base + 1, 11});
    Change(*Main, u"B", {kInsert, base + 5, base + 8, 80});
    Change(*Main, u"B", {kDelete, base + 6, base + 7});
    const int64_t after = Local.Engine.GetNextTimeStamp();
    Save(true, false, compression);
    EXPECT_TRUE(StatusHas("The database Main was saved successfully"));
    EXPECT_EQ(StoreFiles(), std::vector<std::string>{"Daily.CVLUpd"});
    EXPECT_EQ(Published(*Main, u"A"), 0);
    EXPECT_EQ(Published(*Main, u"B"), 0);

    TCVLStoreFile fields;
    const std::vector<TCVLUpdateTableEntry> entries = Entries(fields);
    EXPECT_EQ(fields.GetDescription(), u"Daily");
    EXPECT_EQ(fields.GetDatabaseName(), u"Main");
    // The last record's stamp, taken before the engine's next one.
    EXPECT_GT(fields.GetCreatedOn(), 0);
    EXPECT_LT(fields.GetCreatedOn(), after);
    EXPECT_EQ(fields.GetCreatedBy(), u"Administrator");
    EXPECT_EQ(fields.GetCompressionLevel(), compression);
    ASSERT_EQ(entries.size(), 2U);
    EXPECT_EQ(entries[0].Name, u"A");
    EXPECT_EQ(entries[1].Name, u"B");
    EXPECT_EQ(entries[1].Offset, entries[0].Offset + entries[0].Size);
    EXPECT_EQ(entries[1].Offset + entries[1].Size,
              static_cast<int64_t>(ReadDisk(StoreFile("Daily.CVLUpd")).size()));

    Load();
    EXPECT_TRUE(StatusHas("The database Copy was loaded successfully"));
    for (const char16_t* name : {u"A", u"B"}) EXPECT_EQ(Rows(*Copy, name), Rows(*Main, name));
    EXPECT_EQ(Rows(*Copy, u"B").back(), TRow(base + 8, 80));
    // The engine's time stamp moves past the file's.
    EXPECT_GT(Local.Engine.GetNextTimeStamp(), fields.GetCreatedOn());
  }
}

// A published-update file whose last stamp lies ahead of this engine's
// clock (written by a process whose clock ran ahead) raises the engine's
// stamps when it is read: the next change is stamped after it.
TEST_F(UpdateFiles, AFileStampAheadOfTheClockRaisesTheEnginesStamps) {
  Session->PublishDatabase(u"Main", {}, 1);
  Change(*Main, u"A", {kInsert, 0, 1, 10});
  const std::string file = Disk("Main/A.CVLPbl");
  std::string bytes = ReadDisk(file);
  constexpr size_t kLastTimeStamp = 54;
  ASSERT_GT(bytes.size(), kLastTimeStamp + 8);
  const int64_t ahead = LoadLE<int64_t>(bytes.data() + kLastTimeStamp) + int64_t{10} * 86400000;
  StoreLE<int64_t>(bytes.data() + kLastTimeStamp, ahead);
  WriteDisk(file, bytes);
  Change(*Main, u"A", {kInsert, 0, 2, 20});
  int64_t last = 0;
  WithTable(*Main, u"A",
            [&](TCVLTableManager& Manager) { last = Manager.PublishedUpdatesManager()->GetLastTimeStamp(); });
  EXPECT_GT(last, ahead);
}

// Two tables' records interleaved in time are applied in that order: the
// progress handler, called after each record, sees the tables' rows grow
// one table after the other.
TEST_F(UpdateFiles, RecordsOfTwoTablesAreAppliedInTimeStampOrder) {
  Session->PublishDatabase(u"Main", {}, 1);
  Log(*Main, u"B", {kInsert, 20, 1, 1});
  Log(*Main, u"A", {kInsert, 10, 1, 1});
  Log(*Main, u"A", {kInsert, 30, 2, 2});
  Log(*Main, u"B", {kInsert, 40, 2, 2});
  Log(*Main, u"A", {kUpdate, 50, 1, 5});
  Save();
  std::vector<std::pair<size_t, size_t>> seen;
  Session->SetProgressInterval(0);
  Session->SetOnProgress([&](int32_t, bool& Continue) {
    TCVLLocalDatabaseManager& copy = Database(*Copy);
    auto count = [&](const char16_t* Name) {
      auto& manager = static_cast<TCVLTableManager&>(copy.OpenTableManager(u"", Name, false));
      const size_t rows = Rows(manager).size();
      manager.Close(false, false, false);
      return rows;
    };
    seen.emplace_back(count(u"A"), count(u"B"));
    Continue = true;
  });
  Load();
  Session->SetOnProgress(nullptr);
  // The start and the end of the progress bracket report too.
  seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
  const std::vector<std::pair<size_t, size_t>> expected = {{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(Rows(*Copy, u"A"), (std::vector<TRow>{{1, 5}, {2, 2}}));
}

// An error in any record rolls back every record applied before it, in
// every table; a stop by the progress handler does too and reports that the
// load did not complete.
TEST_F(UpdateFiles, ALoadErrorOrStopRollsBackEverything) {
  Session->PublishDatabase(u"Main", {}, 1);
  Log(*Main, u"A", {kInsert, 10, 1, 1});
  Log(*Main, u"B", {kInsert, 20, 1, 1});
  Log(*Main, u"B", {kUpdate, 30, 9, 9});  // no such row in the copy
  Save();
  const ECVLException error = test::CatchCVL([&] { Load(); });
  EXPECT_EQ(error.GetErrorCode(), 1305);
  EXPECT_NE(error.GetErrorMsg().find(u"No row found in the table B"), std::u16string::npos);
  EXPECT_TRUE(StatusHas("The updates load of the database Copy did not complete"));
  EXPECT_TRUE(Rows(*Copy, u"A").empty());
  EXPECT_TRUE(Rows(*Copy, u"B").empty());
  EXPECT_FALSE(Database(*Copy).GetInTransaction());
  EXPECT_EQ(Database(*Copy).GetUseCount(), 0);

  Status.clear();
  Session->SetProgressInterval(0);
  int32_t calls = 0;
  Session->SetOnProgress([&](int32_t, bool& Continue) { Continue = ++calls < 2; });
  Load({TCVLLoadUpdatesOption::loInsertMissingUpdates});
  Session->SetOnProgress(nullptr);
  EXPECT_TRUE(StatusHas("The updates load of the database Copy did not complete"));
  EXPECT_FALSE(StatusHas("loaded successfully"));
  EXPECT_TRUE(Rows(*Copy, u"A").empty());
  EXPECT_TRUE(Rows(*Copy, u"B").empty());

  // The missing row inserted, everything applied.
  Load({TCVLLoadUpdatesOption::loInsertMissingUpdates});
  EXPECT_EQ(Rows(*Copy, u"A"), (std::vector<TRow>{{1, 1}}));
  EXPECT_EQ(Rows(*Copy, u"B"), (std::vector<TRow>{{1, 1}, {9, 9}}));
}

// With OnlyIfNotEmpty and no record no file is made and the save reports
// success; without it the file lists every table with size 0 and the time
// of the save.
TEST_F(UpdateFiles, OnlyIfNotEmptyMakesNoFileWithoutRecords) {
  Session->PublishDatabase(u"Main", {}, 1);
  Save(false, true);
  EXPECT_TRUE(StatusHas("The database Main was saved successfully"));
  EXPECT_TRUE(StoreFiles().empty());

  Save(false, false);
  TCVLStoreFile fields;
  const std::vector<TCVLUpdateTableEntry> entries = Entries(fields);
  EXPECT_GT(fields.GetCreatedOn(), 1000);
  ASSERT_EQ(entries.size(), 2U);
  for (const TCVLUpdateTableEntry& entry : entries) EXPECT_EQ(entry.Size, 0);
  // The header alone: its length, the digest, then the description in the
  // session's (Unicode) character set.
  const std::string bytes = ReadDisk(StoreFile("Daily.CVLUpd"));
  ASSERT_GT(bytes.size(), 34U);
  int32_t length = 0;
  std::memcpy(&length, bytes.data(), 4);
  EXPECT_EQ(bytes.size(), 4U + static_cast<size_t>(length));
  EXPECT_EQ(bytes.substr(20, 14), std::string("\x05\0\0\0D\0a\0i\0l\0y\0", 14));
  Load();  // nothing to load
  EXPECT_TRUE(Rows(*Copy, u"A").empty());
}

// Every write failing in turn while saving with RemoveUpdates: a table's
// records are gone from it only when the update file of the final name
// holds them, so a failure never loses a record.
TEST_F(UpdateFiles, AFailedSaveNeverLosesRecords) {
  Session->PublishDatabase(u"Main", {}, 1);
  Log(*Main, u"A", {kInsert, 10, 1, 1});
  Log(*Main, u"B", {kInsert, 20, 2, 2});
  bool completed = false;
  int32_t failures = 0;
  int32_t afterRename = 0;  // failures once the file had its final name
  for (int32_t write = 1; write < 200 && !completed; ++write) {
    SCOPED_TRACE(write);
    std::filesystem::remove(StoreFile("Daily.CVLUpd"));
    Faults->FailWrite(write, test::TFaultFileSystem::TFault::fError, 2);
    try {
      Save(true);
      completed = true;
    } catch (const ECVLException&) {
      ++failures;
      if (std::filesystem::exists(StoreFile("Daily.CVLUpd"))) ++afterRename;
    }
    Faults->FailWrite(0, test::TFaultFileSystem::TFault::fNone);
    EXPECT_EQ(Database(*Main).GetUseCount(), 0);
    for (const std::string& name : StoreFiles()) EXPECT_EQ(name, "Daily.CVLUpd");
    const bool saved = std::filesystem::exists(StoreFile("Daily.CVLUpd"));
    std::vector<TCVLUpdateTableEntry> entries;
    if (saved) {
      TCVLStoreFile fields;
      entries = Entries(fields);
    }
    for (int32_t i = 0; i < 2; ++i) {
      const std::u16string name = i == 0 ? u"A" : u"B";
      const bool inFile = saved && entries.size() == 2 && entries[static_cast<size_t>(i)].Size > 0;
      EXPECT_TRUE(Published(*Main, name) > 0 || inFile) << UTF16ToUTF8(name) << " lost its record";
    }
    if (!completed) {  // the records back for the next try
      for (const char16_t* name : {u"A", u"B"})
        if (Published(*Main, name) == 0) Log(*Main, name, {kInsert, name[0] == u'A' ? 10 : 20, 1, 1});
    }
  }
  EXPECT_TRUE(completed);
  EXPECT_GT(failures, 0);
  EXPECT_GT(afterRename, 0);
}

// The records the tables hold now listed into a table, one row per record
// in time-stamp order across the tables; the file made for it in the
// temporary store is gone afterwards and the records stay in the tables.
TEST_F(UpdateFiles, PublishedUpdatesAreListedIntoATableInTimeStampOrder) {
  Session->PublishDatabase(u"Main", {}, 1);
  Log(*Main, u"B", {kInsert, 20, 1, 1});
  Log(*Main, u"A", {kInsert, 10, 1, 1});
  Log(*Main, u"A", {kDelete, 30, 1});
  TCVLLocalDatabaseManager& main = Database(*Main);
  main.Open(TCVLLockType::ltShared);
  TCVLCatalog& catalog = main.GetCatalog();
  main.GetCatalogManager().BeginUpdate();
  auto owned = std::make_unique<TCVLBaseTable>(Session->GetConfig(), nullptr, &catalog);
  TCVLBaseTable& listing = *owned;
  listing.SetName(u"Listing");
  listing.SetLockSlot(catalog.GetNewVirtualTableLockSlot());
  listing.CreateSystemColumns();
  listing.GetColumns().AddColumn(u"TableName", kTypeChar, 0, 20);
  listing.GetColumns().AddColumn(u"UpdateType", kTypeChar, 0, 10);
  catalog.GetDefaultSchema().GetTables().Add(owned.release());
  listing.GrantDefaultPrivileges();
  for (int32_t i = 0; i < listing.GetColumns().GetCount(); ++i)
    listing.GetColumns().GetColumn(i)->SetID(i + 1);
  listing.GetColumns().SetupColumnInformation();
  main.GetCatalogManager().EndUpdate();

  main.LoadPublishedUpdatesIntoTable({u"A", u"B"}, listing);
  auto& manager = static_cast<TCVLTableManager&>(main.OpenTableManager(u"", u"Listing", false));
  std::vector<std::pair<std::u16string, std::u16string>> rows;
  for (int32_t number = 1; number <= manager.GetPhysicalRowCount(); ++number) {
    TCVLRowsetRow* row = manager.GetRow(number, 0);
    const std::unique_ptr<TCVLRowsetRowValues> values = Values(manager, *row);
    rows.emplace_back(values->GetItem(1)->GetAsString(), values->GetItem(2)->GetAsString());
    manager.PutRow(row);
  }
  manager.Close(false, true, true);
  main.Close(false);
  const std::vector<std::pair<std::u16string, std::u16string>> expected = {
      {u"A", u"Insert"}, {u"B", u"Insert"}, {u"A", u"Delete"}};
  EXPECT_EQ(rows, expected);
  EXPECT_GT(Published(*Main, u"A"), 0);
  EXPECT_EQ(Session->GetCurrentUser()->GetName(), u"Administrator");
  const std::string temporary =
      UTF16ToUTF8(static_cast<TCVLLocalStoreManager&>(*Session->GetTemporaryStoreManager()).GetFullPath());
  if (std::filesystem::exists(temporary)) {
    for (const auto& entry : std::filesystem::directory_iterator(temporary))
      EXPECT_NE(entry.path().extension(), ".CVLUpd");
  }
}

TEST_F(UpdateFiles, ErrorsOfTheLoadAndTheSave) {
  std::filesystem::create_directories(Disk("Store"));
  struct TCase {
    const char* Name;
    std::string Bytes;  // the file Daily.CVLUpd; none when empty
    int32_t Code;
    const char16_t* Text;
  };
  test::THeaderSpec foreign;
  foreign.Update = true;
  foreign.ForeignSignature = true;
  test::THeaderSpec damaged;
  damaged.Update = true;
  damaged.Tables = 1;
  const std::string valid = test::StoreFileBytes(Signature(), Session->GetCharacterSet(), damaged);
  const TCase cases[] = {
      {"missing file", "", 0, nullptr},
      {"short header", std::string("\x40\0\0\0abc", 7), 1305,
       u"(Error reading the header from the update file)"},
      {"foreign signature", test::StoreFileBytes(Signature(), Session->GetCharacterSet(), foreign), 1305,
       u"(Invalid update file header signature)"},
      // An entry whose items lie beyond the file's end.
      {"items beyond the end", valid, 1305, u"(Error reading the header from the update file)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove(StoreFile("Daily.CVLUpd"));
    if (!c.Bytes.empty()) WriteDisk(StoreFile("Daily.CVLUpd"), c.Bytes);
    const ECVLException error = test::CatchCVL([&] { Load(); });
    if (c.Code != 0) {
      EXPECT_EQ(error.GetErrorCode(), c.Code);
      EXPECT_EQ(error.GetErrorMsg(),
                std::u16string(u"Error loading the updates for the database Copy ") + c.Text);
    }
    EXPECT_EQ(Database(*Copy).GetUseCount(), 0);
    EXPECT_EQ(Database(*Copy).GetCatalog().GetDefaultSchema().GetBatchTables().GetCount(), 0);
  }
  // A table that is not published cannot be saved; nothing stays behind.
  std::filesystem::remove(StoreFile("Daily.CVLUpd"));
  const ECVLException notPublished = test::CatchCVL([&] { Save(); });
  EXPECT_EQ(notPublished.GetErrorCode(), 1304);
  EXPECT_TRUE(StoreFiles().empty());
  EXPECT_EQ(test::CatchCVL([&] { Save(false, false, 0, {u"Missing"}); }).GetErrorCode(), 401);
  EXPECT_EQ(test::CatchCVL([&] { Session->PublishDatabase(u"Nowhere", {}, 0); }).GetErrorCode(), 401);
}

}  // namespace
}  // namespace cvl
