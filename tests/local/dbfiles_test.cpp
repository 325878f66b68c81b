// A database's lock and catalog files: their names on disk and in memory,
// the catalog created on first open (logged once), the session slot taken
// over from the configuration lock file, and the master settings.
#include <gtest/gtest.h>

#include <filesystem>

#include "config/cvlconfig.h"
#include "config/cvldatabases.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlpath.h"
#include "local_support.h"
#include "support/cvltest.h"

namespace cvl {
namespace {

using test::AddDatabase;
using test::CatchCVL;
using test::ReadLog;
using test::TLocalEngine;
using test::TLogged;
using test::TTestDatabaseManager;

// Opens databases through the managers of a local session and checks which catalog and lock files
// result, under which names, and what is logged. A case usually registers a database with
// AddDatabase, gets its manager from GetDatabaseManager and calls Open, the step that creates a
// missing catalog. The manager's catalog and lock managers then report the names, which are
// compared with the disk. Settings such as the catalog name, the signature or an encrypted catalog
// are made before the open that uses them.
size_t CreatedWarnings(TCVLLocalSessionManager& Session) {
  size_t count = 0;
  for (const TLogged& event : ReadLog(Session))
    if (event.FunctionCode == 33 && event.Category == 1) ++count;
  return count;
}

TEST(DatabaseFiles, ADatabaseWithoutACatalogFileGetsOneAndLogsItOnce) {
  TLocalEngine local;
  auto session = local.AdminSession();
  const std::string folder = local.Folder.Bytes("Sales");
  // The folder exists but is empty, so the catalog file is what the database lacks when it is
  // opened.
  std::filesystem::create_directory(folder);
  TCVLDatabaseContainer& sales = AddDatabase(*session, u"Sales", UTF8ToUTF16(folder));
  // The static_cast is unchecked and relies on the test session making managers of this type. The
  // type gives the case access to the lock manager used below.
  auto& manager = static_cast<TTestDatabaseManager&>(session->GetDatabaseManager(sales));
  manager.Open(TCVLLockType::ltShared);
  const std::u16string catalogFile = UTF8ToUTF16(folder) + u"/CVLDatabase.CVLCat";
  EXPECT_EQ(manager.GetCatalogManager().GetFullFileName(), catalogFile);
  // The backup suffix is added after the full name and does not replace the extension, which gives
  // CVLDatabase.CVLCat.Old.
  EXPECT_EQ(manager.GetCatalogManager().GetFullBackupCopyFileName(), catalogFile + u".Old");
  EXPECT_EQ(manager.GetDatabaseLockManager().GetFullFileName(), UTF8ToUTF16(folder) + u"/CVLDatabase.CVLLck");
  EXPECT_EQ(manager.GetDatabaseLockManager().GetTotalLockIndexes(), 16387);
  EXPECT_TRUE(std::filesystem::exists(folder + "/CVLDatabase.CVLCat"));
  // On disk the lock file's name begins with a dot, while GetFullFileName reports it without one.
  // Code that looks for the file by the reported name would miss it.
  EXPECT_TRUE(std::filesystem::exists(folder + "/.CVLDatabase.CVLLck"));
  const std::vector<TLogged> events = ReadLog(*session);
  // Calling back() on an empty vector is undefined, so an empty log has to stop the case first.
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().Description, u"The database catalog file " + catalogFile +
                                           u" was not present on disk and was automatically created");
  manager.Close(false);
  // The second open finds the catalog made by the first. Logging again would raise the count below
  // from 1 to 2.
  manager.Open(TCVLLockType::ltShared);
  manager.Close(false);
  EXPECT_EQ(CreatedWarnings(*session), 1u);
}

TEST(DatabaseFiles, NothingIsLoggedForAnInMemoryOrSystemDatabase) {
  TLocalEngine local;
  auto session = local.AdminSession();
  TCVLDatabaseContainer& scratch = AddDatabase(*session, u"Scratch", u"", true);
  TCVLSessionDatabaseManager& memory = session->GetDatabaseManager(scratch);
  memory.Open(TCVLLockType::ltShared);
  EXPECT_EQ(memory.GetCatalogManager().GetFullFileName(), u"Scratch/CVLDatabase.CVLCat");
  TCVLSessionDatabaseManager& cache = session->GetDatabaseManager(*session->GetConfig()->GetCacheDatabase());
  cache.Open(TCVLLockType::ltShared);
  // One count after both opens covers both databases, as either of them logging a new catalog
  // would make it more than 0.
  EXPECT_EQ(CreatedWarnings(*session), 0u);
}

TEST(DatabaseFiles, InMemoryTheFilesArePrivateToASessionOnlyWithIsolation) {
  for (bool isolated : {false, true}) {
    SCOPED_TRACE(isolated ? "isolated" : "shared");
    // Each pass has an engine of its own, so the isolated pass does not find the Scratch database
    // that the shared pass added.
    TLocalEngine local;
    auto first = local.AdminSession(u"First");
    auto second = local.AdminSession(u"Second");
    auto catalogName = [&](test::TTestLocalSession& Session) {
      // The first session finds no Scratch and adds it; the second finds the one already there.
      // The read is ended before AddDatabase changes the configuration.
      Session.GetConfigManager()->BeginRead();
      auto* database = static_cast<TCVLDatabaseContainer*>(
          Session.GetConfig()->GetDatabases().FindByName(u"Scratch", false));
      Session.GetConfigManager()->EndRead();
      if (database == nullptr) database = &AddDatabase(Session, u"Scratch", u"", true);
      // Each session has its own container object, so the flag is set on both calls, and before
      // the manager is asked for a name that depends on it.
      database->SetSessionIsolation(isolated);
      return Session.GetDatabaseManager(*database).GetCatalogManager().GetFullFileName();
    };
    const std::u16string firstName = catalogName(*first);
    const std::u16string secondName = catalogName(*second);
    // One comparison serves both passes: the names must be equal when shared and different when
    // isolated.
    EXPECT_EQ(firstName != secondName, isolated);
    if (isolated) {
      // With isolation the session's handle and name become part of the path, so a handle of 7
      // would give Tests/7/First/Scratch/CVLDatabase.CVLCat.
      EXPECT_EQ(firstName,
                u"Tests/" + IntToString(first->GetHandle()) + u"/First/Scratch/CVLDatabase.CVLCat");
    }
  }
}

TEST(DatabaseFiles, ACatalogNameThatIsNoFileNameIsRefused) {
  TLocalEngine local;
  {
    // The session's own Configuration database has a catalog too.
    auto refused = local.NewSession();
    refused->GetSettings().SetCatalogName(u"../Elsewhere");
    EXPECT_EQ(CatchCVL([&] { refused->Open(u"Tests", u"Refused", u""); }).GetErrorCode(),
              kInvalidFileNameError);
  }
  // A session that leaves its Configuration database closed, to reach the
  // other databases.
  class TWithoutConfigDatabase : public test::TTestLocalSession {
   public:
    using TTestLocalSession::TTestLocalSession;
    void OpenConfigDatabase() override {}
  };
  auto session = std::make_unique<TWithoutConfigDatabase>(local.Engine);
  session->GetSettings().SetCatalogName(u"../Elsewhere");
  session->Open(u"Tests", u"Main", u"");
  session->Login(u"Administrator", u"Admin pw");
  const std::string folder = local.Folder.Bytes("Sales");
  std::filesystem::create_directory(folder);
  // One database is on disk and the other in memory, because a bad name must be refused in both
  // cases.
  for (TCVLDatabaseContainer* database : {&AddDatabase(*session, u"Sales", UTF8ToUTF16(folder)),
                                          &AddDatabase(*session, u"Scratch", u"", true)}) {
    SCOPED_TRACE(test::U8(database->GetName()));
    TCVLSessionDatabaseManager& manager = session->GetDatabaseManager(*database);
    EXPECT_EQ(CatchCVL([&] { manager.Open(TCVLLockType::ltShared); }).GetErrorCode(), kInvalidFileNameError);
    // Asking for the name fails just as Open does, so the refusal does not depend on a file being
    // touched.
    EXPECT_EQ(CatchCVL([&] { manager.GetCatalogManager().GetFullFileName(); }).GetErrorCode(),
              kInvalidFileNameError);
  }
  // From the Sales folder, "../Elsewhere" leads one level up, to Elsewhere.CVLCat and
  // .Elsewhere.CVLLck beside it. The refusal has to come before either file is created.
  EXPECT_FALSE(std::filesystem::exists(local.Folder.Bytes("Elsewhere.CVLCat")));
  EXPECT_FALSE(std::filesystem::exists(local.Folder.Bytes(".Elsewhere.CVLLck")));
}

TEST(DatabaseFiles, TheSessionSlotComesFromTheConfigurationLockFile) {
  TLocalEngine local;
  auto first = local.AdminSession(u"First");
  auto second = local.AdminSession(u"Second");
  const int32_t slot = second->GetLockManager()->GetSessionLockSlot();
  // The slots of the two sessions must differ. Otherwise the comparison below could also succeed
  // with the first session's slot.
  EXPECT_NE(slot, first->GetLockManager()->GetSessionLockSlot());
  TCVLDatabaseContainer& cache = *second->GetConfig()->GetCacheDatabase();
  EXPECT_EQ(static_cast<TTestDatabaseManager&>(second->GetDatabaseManager(cache))
                .GetDatabaseLockManager()
                .GetSessionLockSlot(),
            slot);
}

TEST(DatabaseFiles, AnEncryptedCatalogAndACatalogUnderTheDefaultSignature) {
  TLocalEngine local;
  auto session = local.AdminSession();
  const std::string folder = local.Folder.Bytes("Sales");
  std::filesystem::create_directory(folder);
  TCVLDatabaseContainer& sales = AddDatabase(*session, u"Sales", UTF8ToUTF16(folder));
  // The change is made in an update and before the first Open, as the catalog file is created by
  // that open and must be encrypted from the start.
  session->GetConfigManager()->BeginUpdate();
  sales.SetEncryptedCatalog(true);
  session->GetConfigManager()->EndUpdate();
  TCVLSessionDatabaseManager& manager = session->GetDatabaseManager(sales);
  manager.Open(TCVLLockType::ltShared);
  EXPECT_TRUE(manager.GetCatalogManager().GetEncrypted());
  manager.Close(false);
  session->Close();

  // A session under another signature still accepts a file whose digest is
  // the default signature's.
  auto other = local.NewSession();
  // The signature is set before Open, so this session works under it from its first access to the
  // configuration.
  other->GetSettings().SetSignature(u"Another signature");
  other->Open(u"Tests", u"Other", u"");
  other->Login(u"Administrator", u"Admin pw");
  // The container has to come from this session's own configuration, since sales belongs to the
  // session closed above.
  auto* again =
      static_cast<TCVLDatabaseContainer*>(other->GetConfig()->GetDatabases().FindByName(u"Sales", true));
  TCVLSessionDatabaseManager& reopened = other->GetDatabaseManager(*again);
  EXPECT_NO_THROW(reopened.Open(TCVLLockType::ltShared));
}

}  // namespace
}  // namespace cvl
