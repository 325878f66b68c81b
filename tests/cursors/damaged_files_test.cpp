// Damaged and failing files met through SQL in a local session, as a user
// meets them: the database Main on disk holds Items and, created last,
// People (an index and a CLOB); each case damages a file of it (cut, bytes
// changed, deleted, zero-filled) or makes the file system fail, and runs
// statements, a reopen or a new session. What holds: a catalog is never
// silently taken back to an older version, a commit whose journal is whole
// is done exactly once, the log never stops a login, and damage is called
// damage.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/cvltables.h"
#include "cursors/cvlcursorfactory.h"
#include "cursors/result_rows.h"
#include "evaluator/config_support.h"
#include "foundation/cvlenv.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlutf.h"
#include "local/local_support.h"
#include "storage/cvlstmtmgr.h"
#include "storage/storage_support.h"
#include "support/cvltest.h"

namespace cvl {
namespace {

using test::U8;

bool EndsWith(const std::string& Text, const std::string& Suffix) {
  return Text.size() >= Suffix.size() &&
         Text.compare(Text.size() - Suffix.size(), Suffix.size(), Suffix) == 0;
}

/// A disk whose faults are chosen by file name: writes to names with a
/// suffix fail (once or until cleared), table file writes fail once the
/// journal was written, read-write opens of a name are refused.
class TNamedFaultDisk : public test::TFaultFileSystem {
 public:
  /// Every write to a name ending in Suffix fails with Error (0: none).
  void FailWritesTo(const std::string& Suffix, int32_t Error, bool Once = false) {
    FSuffix = Suffix;
    FSuffixError = Error;
    FOnce = Once;
  }
  /// Once the redo journal is written next, every write to a row, index or
  /// BLOB file fails with Error (only the first when Once) until Heal.
  void FailTableWritesAfterTheJournal(int32_t Error, bool Once) {
    FTableError = Error;
    FTableOnce = Once;
    FJournalWritten = false;
  }
  void Heal() {
    FTableError = 0;
    FSuffixError = 0;
  }
  /// Read-write opens of a name ending in Suffix fail with Error.
  void RefuseWritingOpens(const std::string& Suffix, int32_t Error) {
    FRefusedSuffix = Suffix;
    FRefusedError = Error;
  }

  int32_t Open(const std::string& path, bool readOnly, bool create) override {
    if (!readOnly && FRefusedError != 0 && EndsWith(path, FRefusedSuffix)) return -FRefusedError;
    const int32_t handle = TFaultFileSystem::Open(path, readOnly, create);
    if (handle >= 0) FPaths[handle] = path;
    return handle;
  }
  int64_t PWrite(int32_t handle, const void* buffer, int64_t count, int64_t offset) override {
    const std::string& path = FPaths[handle];
    if (FSuffixError != 0 && EndsWith(path, FSuffix)) {
      const int32_t error = FSuffixError;
      if (FOnce) FSuffixError = 0;
      return -error;
    }
    if (FTableError != 0) {
      if (EndsWith(path, ".CVLRdo")) {
        FJournalWritten = true;
      } else if (FJournalWritten &&
                 (EndsWith(path, ".CVLTbl") || EndsWith(path, ".CVLIdx") || EndsWith(path, ".CVLBlb"))) {
        const int32_t error = FTableError;
        if (FTableOnce) FTableError = 0;
        return -error;
      }
    }
    return TFaultFileSystem::PWrite(handle, buffer, count, offset);
  }

 private:
  std::map<int32_t, std::string> FPaths;
  std::string FSuffix;
  int32_t FSuffixError = 0;
  bool FOnce = false;
  int32_t FTableError = 0;
  bool FTableOnce = false;
  bool FJournalWritten = false;
  std::string FRefusedSuffix;
  int32_t FRefusedError = 0;
};

constexpr int32_t kItems = 20;
constexpr int32_t kPeople = 30;

/// An administrator's session on a disk of named faults, with Main on disk
/// holding Items (ID, Name) and People (ID, Code indexed, Notes CLOB).
class DamagedStorage : public ::testing::Test {
 protected:
  DamagedStorage() : Local(MakeDisk(Disk)) {
    Local.Engine.SetEvaluatorFactory(CursorEvaluatorFactory());
    Local.Engine.Open();
    OpenSession();
    test::AddDatabase(*Session, u"Main", UTF8ToUTF16(MainFolder()));
    OpenMain();
    Succeeds(u"CREATE TABLE Items (ID INTEGER, Name VARCHAR(20), PRIMARY KEY (ID))");
    for (int32_t id = 1; id <= kItems; ++id) Succeeds(InsertItem(id));
    Succeeds(u"CREATE TABLE People (ID INTEGER, Code INTEGER, Notes CLOB, PRIMARY KEY (ID))");
    Succeeds(u"CREATE INDEX ByCode ON People (Code)");
    for (int32_t id = 1; id <= kPeople; ++id)
      Succeeds(u"INSERT INTO People (ID, Code, Notes) VALUES (" + IntToString(id) + u", " +
               IntToString(100 - id) + u", 'notes of person " + IntToString(id) + u"')");
  }
  ~DamagedStorage() override { CloseSession(); }

  static std::unique_ptr<TCVLFileSystem> MakeDisk(TNamedFaultDisk*& Disk) {
    auto disk = std::make_unique<TNamedFaultDisk>();
    Disk = disk.get();
    return disk;
  }
  static std::u16string InsertItem(int32_t ID) {
    return u"INSERT INTO Items (ID, Name) VALUES (" + IntToString(ID) + u", 'item')";
  }

  std::string MainFolder() const { return Local.Folder.Bytes("Main"); }
  std::string CatalogFile() const { return MainFolder() + "/CVLDatabase.CVLCat"; }
  /// A file of a table of Main (Main open): its folder, internal name and
  /// Extension.
  std::string TableFile(const std::u16string& Name, const std::string& Extension) {
    TCVLBaseTable* table = Main->GetCatalog().GetDefaultSchema().GetTables().FindByName(Name, false);
    return MainFolder() + "/" + U8(table->GetInternalName()) + Extension;
  }

  /// A new session, logged in, whose log messages are collected in Told.
  void OpenSession() {
    Session = std::make_unique<test::TStoreSession>(Local.Engine);
    Session->SetOnLogMessage([this](const std::u16string& Text) { Told.push_back(Text); });
    Session->Open(u"Tests", u"Main", u"");
    Session->Login(u"Administrator", u"Admin pw");
    Session->SetLocalObjectFactory(std::make_shared<TCVLLocalCursorFactory>());
  }
  void CloseSession() {
    CloseMain();
    Session.reset();
  }
  void OpenMain() {
    Main = static_cast<TCVLLocalDatabaseManager*>(Session->OpenDatabase(u"Main", TCVLLockType::ltShared));
  }
  void CloseMain() {
    if (Main == nullptr) return;
    TCVLDatabaseManager* closing = Main;
    Main = nullptr;
    Session->CloseDatabase(closing);
  }
  /// The error of opening Main (code 0: opened).
  ECVLException OpenMainError() {
    return test::CatchCVL([&] { OpenMain(); });
  }
  /// A new session and Main opened again: nothing of the old one's caches.
  void Restart() {
    CloseSession();
    OpenSession();
    OpenMain();
  }

  /// Prepares and runs Text in Main; the error it raised (code 0: none).
  ECVLException Run(const std::u16string& Text) {
    TCVLStatementManager* statement = nullptr;
    const ECVLException error = test::CatchCVL([&] {
      statement = Main->PrepareStatement(Text);
      if (TCVLCursor* result = statement->Execute()) Main->FreePreparedObject(Main->GetCursors(), result);
    });
    if (statement != nullptr) Main->FreeStatementManager(statement);
    return error;
  }
  void Succeeds(const std::u16string& Text) {
    const ECVLException error = Run(Text);
    ASSERT_EQ(error.GetErrorCode(), 0) << U8(Text) << ": " << U8(error.GetMessage());
  }
  /// The rows of a query as text; the error it raised in Error.
  std::vector<std::string> Query(const std::u16string& Text, ECVLException* Error = nullptr) {
    std::vector<std::string> rows;
    TCVLStatementManager* statement = nullptr;
    const ECVLException error = test::CatchCVL([&] {
      statement = Main->PrepareStatement(Text);
      statement->SetWantLiveResult(false);
      if (TCVLCursor* result = statement->Execute()) {
        rows = test::ResultRows(*result);
        Main->FreePreparedObject(Main->GetCursors(), result);
      }
    });
    if (statement != nullptr) Main->FreeStatementManager(statement);
    if (Error != nullptr) {
      *Error = error;
    } else {
      EXPECT_EQ(error.GetErrorCode(), 0) << U8(Text) << ": " << U8(error.GetMessage());
    }
    return rows;
  }
  std::string Count(const std::u16string& Table) { return Query(u"SELECT COUNT(*) FROM " + Table).at(0); }
  /// Whether the session's log holds a Warning containing Text.
  bool LoggedWarning(const std::u16string& Text) {
    for (const test::TLogged& event : test::ReadLog(*Session))
      if (event.Category == 1 && event.Description.find(Text) != std::u16string::npos) return true;
    return false;
  }
  bool WasTold(const std::u16string& Text) const {
    for (const std::u16string& told : Told)
      if (told.find(Text) != std::u16string::npos) return true;
    return false;
  }

  TNamedFaultDisk* Disk = nullptr;
  test::TBasicLocalEngine<TCVLLocalEngineManager> Local;
  std::unique_ptr<test::TStoreSession> Session;
  TCVLLocalDatabaseManager* Main = nullptr;
  std::vector<std::u16string> Told;
};

// ---- The catalog ----------------------------------------------------------------------------------------

// The backup copy holds the catalog before People was made: restoring it
// would drop People while its files stay. The open is refused, naming the
// catalog, which is left as it is; the log and the caller are told.
TEST_F(DamagedStorage, ADamagedCatalogIsRefusedRatherThanTakenBackToItsBackupCopy) {
  CloseMain();
  const std::string whole = test::ReadDisk(CatalogFile());
  std::string changedByte = whole;
  changedByte[56 + 12] = static_cast<char>(changedByte[56 + 12] ^ 0x5A);  // the body's schema count
  for (const std::string& damaged : {whole.substr(0, whole.size() / 2), changedByte}) {
    Told.clear();
    test::WriteDisk(CatalogFile(), damaged);
    const ECVLException error = OpenMainError();
    EXPECT_EQ(error.GetErrorCode(), 100);
    const std::u16string named = u"The file " + UTF8ToUTF16(CatalogFile()) + u" is damaged";
    EXPECT_NE(error.GetMessage().find(named), std::u16string::npos) << U8(error.GetMessage());
    EXPECT_EQ(test::ReadDisk(CatalogFile()), damaged) << "left as it is";
    EXPECT_TRUE(LoggedWarning(named));
    EXPECT_TRUE(WasTold(named));
  }
  test::WriteDisk(CatalogFile(), whole);
  OpenMain();
  EXPECT_EQ(Count(u"People"), std::to_string(kPeople));
}

// A catalog rewrite that failed leaves the backup copy equal to the
// catalog: damaged afterwards, it comes back from the copy whole, and the
// restore is logged.
TEST_F(DamagedStorage, ADamagedCatalogComesBackFromABackupCopyOfTheSameVersion) {
  Disk->FailWritesTo(".CVLCat.Tmp", EIO, true);
  EXPECT_NE(Run(u"CREATE TABLE Extra (A INTEGER)").GetErrorCode(), 0);
  CloseMain();
  ASSERT_EQ(test::ReadDisk(CatalogFile()), test::ReadDisk(CatalogFile() + ".Old"));
  std::filesystem::resize_file(CatalogFile(), std::filesystem::file_size(CatalogFile()) / 2);
  OpenMain();
  EXPECT_EQ(Count(u"People"), std::to_string(kPeople));
  EXPECT_EQ(Count(u"Items"), std::to_string(kItems));
  EXPECT_EQ(Run(u"SELECT * FROM Extra").GetErrorCode(), 700) << "never made";
  const std::u16string restored = u"has been restored from its backup copy";
  EXPECT_TRUE(LoggedWarning(restored));
  EXPECT_TRUE(WasTold(restored));
}

// A catalog deleted beside the table files is not made again empty (a new
// CREATE TABLE would then move the old files aside).
TEST_F(DamagedStorage, AMissingCatalogBesideTableFilesIsRefused) {
  CloseMain();
  const std::string whole = test::ReadDisk(CatalogFile());
  std::filesystem::remove(CatalogFile());
  const ECVLException error = OpenMainError();
  EXPECT_EQ(error.GetErrorCode(), 100);
  EXPECT_NE(error.GetMessage().find(u"The catalog file " + UTF8ToUTF16(CatalogFile()) + u" is missing"),
            std::u16string::npos)
      << U8(error.GetMessage());
  EXPECT_FALSE(std::filesystem::exists(CatalogFile()));
  test::WriteDisk(CatalogFile(), whole);
  OpenMain();
  EXPECT_EQ(Count(u"Items"), std::to_string(kItems));
}

// ---- A commit whose files cannot be written ---------------------------------------------------------

// The journal is whole when the table files' writes fail: the commit is
// decided and reported done; the session sees its rows, and a reopen finds
// them once. While the disk stays full, reads say the files lag behind
// instead of showing part of the commit.
TEST_F(DamagedStorage, ACommitWhoseJournalIsWholeIsDoneOnceWhateverItsFileWritesDo) {
  // Once: the next read writes the kept commit.
  Disk->FailTableWritesAfterTheJournal(EIO, true);
  Succeeds(u"INSERT INTO Items (ID, Name) VALUES (101, 'a'), (102, 'b')");
  EXPECT_TRUE(LoggedWarning(u"could not be written to its table files"));
  EXPECT_TRUE(WasTold(u"could not be written to its table files"));
  EXPECT_EQ(Count(u"Items"), std::to_string(kItems + 2));
  // A disk that stays full.
  Disk->FailTableWritesAfterTheJournal(ENOSPC, false);
  Succeeds(u"INSERT INTO Items (ID, Name) VALUES (103, 'c'), (104, 'd')");
  ECVLException error(0, u"");
  Query(u"SELECT COUNT(*) FROM Items", &error);
  EXPECT_EQ(error.GetErrorCode(), 600);
  EXPECT_NE(error.GetMessage().find(u"is not yet written to its table files"), std::u16string::npos)
      << U8(error.GetMessage());
  EXPECT_NE(error.GetMessage().find(Environment().ErrorMessage(ENOSPC)), std::u16string::npos)
      << "the system's reason";
  Disk->Heal();
  EXPECT_EQ(Count(u"Items"), std::to_string(kItems + 4));
  Restart();
  EXPECT_EQ(Count(u"Items"), std::to_string(kItems + 4));
  EXPECT_EQ(Query(u"SELECT ID FROM Items WHERE ID > 100"),
            (std::vector<std::string>{"101", "102", "103", "104"}));
}

// A commit that fails before its journal is whole never happened: its
// error names the file and the system's reason, and a retry inserts once.
TEST_F(DamagedStorage, AFailedJournalWriteNamesTheFileAndTheSystemsReason) {
  for (const int32_t reason : {ENOSPC, EIO}) {
    SCOPED_TRACE(reason);
    const std::u16string insert = InsertItem(200 + reason);
    Disk->FailWritesTo(".CVLRdo", reason, true);
    const ECVLException error = Run(insert);
    EXPECT_EQ(error.GetErrorCode(), 600);
    EXPECT_NE(error.GetMessage().find(u"Cannot write to the file " + UTF8ToUTF16(MainFolder()) +
                                      u"/Main.CVLRdo (OS Error: " + Environment().ErrorMessage(reason)),
              std::u16string::npos)
        << U8(error.GetMessage());
    Succeeds(insert);
  }
  EXPECT_EQ(Count(u"Items"), std::to_string(kItems + 2));
}

// ---- The log ---------------------------------------------------------------------------------------------

// The log is diagnostics: a log that cannot be written stops no login and
// no statement, and is reported once.
TEST_F(DamagedStorage, ALogThatCannotBeWrittenStopsNoLoginAndIsReportedOnce) {
  CloseSession();
  Told.clear();
  Disk->FailWritesTo("CVLConfig.CVLLog", ENOSPC);
  OpenSession();
  OpenMain();
  EXPECT_EQ(Count(u"Items"), std::to_string(kItems));
  EXPECT_EQ(Run(u"SELECT * FROM Nowhere").GetErrorCode(), 700);  // an error to log
  EXPECT_EQ(Run(u"SELECT * FROM Nowhere").GetErrorCode(), 700);
  ASSERT_EQ(Told.size(), 1u);
  EXPECT_NE(Told[0].find(u"CVLConfig.CVLLog cannot be written"), std::u16string::npos) << U8(Told[0]);
  EXPECT_NE(Told[0].find(Environment().ErrorMessage(ENOSPC)), std::u16string::npos);
}

// A damaged log is moved aside and a new one started, with a warning; the
// login goes on.
TEST_F(DamagedStorage, ADamagedLogIsMovedAsideAndANewOneStarted) {
  CloseSession();
  const std::string log = Local.Folder.Bytes("CVLConfig.CVLLog");
  std::filesystem::resize_file(log, std::filesystem::file_size(log) / 2);
  const std::string damaged = test::ReadDisk(log);
  Told.clear();
  OpenSession();
  OpenMain();
  EXPECT_EQ(Count(u"Items"), std::to_string(kItems));
  EXPECT_EQ(test::ReadDisk(log + ".Old"), damaged);
  const std::vector<test::TLogged> events = test::ReadLog(*Session);
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[1].Category, 1);
  EXPECT_NE(events[1].Description.find(u"was damaged"), std::u16string::npos) << U8(events[1].Description);
  EXPECT_TRUE(WasTold(u"has been moved aside to " + UTF8ToUTF16(log) + u".Old"));
}

// ---- Damage called damage ------------------------------------------------------------------------------

// A version byte changed in a row slot or in its CLOB's first block is
// damage (601), not a row deleted since it was read (1007).
TEST_F(DamagedStorage, AChangedRowOrBlobVersionIsReportedAsDamage) {
  const std::string rowFile = TableFile(u"People", ".CVLTbl");
  const std::string blobFile = TableFile(u"People", ".CVLBlb");
  CloseMain();
  // Row 1 at the row file's header area (16,384), block 1 at the BLOB
  // file's (4,096); the version at 5 in both.
  for (const auto& [file, at] : {std::pair{rowFile, 16384 + 5}, std::pair{blobFile, 4096 + 5}}) {
    SCOPED_TRACE(file);
    const std::string whole = test::ReadDisk(file);
    std::string damaged = whole;
    damaged[static_cast<size_t>(at)] = static_cast<char>(damaged[static_cast<size_t>(at)] ^ 0x11);
    test::WriteDisk(file, damaged);
    OpenMain();
    ECVLException error(0, u"");
    Query(u"SELECT Notes FROM People WHERE ID = 1", &error);
    EXPECT_EQ(error.GetErrorCode(), 601) << U8(error.GetMessage());
    CloseMain();
    test::WriteDisk(file, whole);
  }
  OpenMain();
  EXPECT_EQ(Query(u"SELECT Notes FROM People WHERE ID = 1"), (std::vector<std::string>{"notes of person 1"}));
}

// A table file zero-filled or written over says that it is damaged, not
// that it belongs to another engine.
TEST_F(DamagedStorage, AZeroFilledOrOverwrittenTableFileIsReportedAsDamaged) {
  const std::string rowFile = TableFile(u"Items", ".CVLTbl");
  CloseMain();
  const std::string whole = test::ReadDisk(rowFile);
  for (const char fill : {'\0', 'x'}) {
    SCOPED_TRACE(static_cast<int>(fill));
    test::WriteDisk(rowFile, std::string(whole.size(), fill));
    OpenMain();
    ECVLException error(0, u"");
    Query(u"SELECT COUNT(*) FROM Items", &error);
    EXPECT_EQ(error.GetErrorCode(), 100);
    EXPECT_NE(error.GetMessage().find(u"The header of the file " + UTF8ToUTF16(rowFile) + u" is damaged"),
              std::u16string::npos)
        << U8(error.GetMessage());
    CloseMain();
  }
  test::WriteDisk(rowFile, whole);
  OpenMain();
  EXPECT_EQ(Count(u"Items"), std::to_string(kItems));
}

// A table file that cannot be opened for writing makes its table
// read-only: a change names the file and the system's reason.
TEST_F(DamagedStorage, AFileThatCannotBeOpenedForWritingIsNamedWithTheReason) {
  const std::string rowFile = TableFile(u"Items", ".CVLTbl");
  Restart();
  CloseMain();
  Disk->RefuseWritingOpens("/" + std::filesystem::path(rowFile).filename().string(), EACCES);
  OpenMain();
  EXPECT_EQ(Count(u"Items"), std::to_string(kItems)) << "still read";
  const ECVLException error = Run(InsertItem(500));
  EXPECT_NE(error.GetErrorCode(), 0);
  EXPECT_NE(error.GetMessage().find(UTF8ToUTF16(rowFile) + u" cannot be opened for writing (" +
                                    Environment().ErrorMessage(EACCES) + u")"),
            std::u16string::npos)
      << error.GetErrorCode() << " " << U8(error.GetMessage());
}

}  // namespace
}  // namespace cvl
