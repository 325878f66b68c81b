// The local session's initialisation: the configuration path check, the
// full names of the configuration's files on disk and in memory, the
// built-in data types and collations, database managers and module
// callbacks.
#include <gtest/gtest.h>

#include <filesystem>

#include "config/cvlconfig.h"
#include "config/cvldatatypes.h"
#include "foundation/cvlcollation.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlpath.h"
#include "local_support.h"
#include "storage/cvlmemfilemgr.h"
#include "support/cvltest.h"

namespace cvl {
namespace {

using test::CatchCVL;
using test::TLocalEngine;
using test::U8;

// The session is opened but nobody logs in, so the files found on disk come from the open alone.
// The expected names are the engine's folder, a slash and the file name, built from the same
// folder the session was given.
TEST(LocalSessionFiles, OnDiskTheFilesLieInTheConfigurationPath) {
  TLocalEngine local;
  auto session = local.NewSession();
  session->Open(u"Tests", u"Main", u"");
  const std::u16string folder = UTF8ToUTF16(local.Folder.Path()) + u"/";
  // The manager answers the name without the leading dot that the file on disk carries, so this
  // getter cannot be used to look the lock file up.
  EXPECT_EQ(session->GetLockManager()->GetFullFileName(), folder + u"CVLConfig.CVLLck");
  EXPECT_EQ(session->GetConfigManager()->GetFullFileName(), folder + u"CVLConfig.CVLCfg");
  EXPECT_EQ(session->GetConfigManager()->GetFullBackupCopyFileName(), folder + u"CVLConfig.CVLCfg.Old");
  EXPECT_EQ(session->GetLogManager()->GetFullFileName(), folder + u"CVLConfig.CVLLog");
  // The lock file lives under its hidden name.
  for (const char* name : {".CVLConfig.CVLLck", "CVLConfig.CVLCfg", "CVLConfig.CVLLog"})
    EXPECT_TRUE(std::filesystem::exists(local.Folder.Bytes(name))) << name;
  session->Close();
  // Closing ends the initialisation but leaves the configuration on disk, where a later open can
  // find it.
  EXPECT_FALSE(session->GetInitialized());
  EXPECT_TRUE(std::filesystem::exists(local.Folder.Bytes("CVLConfig.CVLCfg")));
}

TEST(LocalSessionFiles, AnEmptyConfigurationPathFailsBeforeAnythingIsCreated) {
  TLocalEngine local;
  local.Engine.GetSettings().SetConfigPath(u"");
  auto session = local.NewSession();
  const ECVLException e = CatchCVL([&] { session->Open(u"Tests", u"Main", u""); });
  EXPECT_EQ(e.GetErrorCode(), 409);
  EXPECT_EQ(e.GetErrorMsg(), u"The configuration path is empty");
  EXPECT_FALSE(session->GetOpened());
  EXPECT_FALSE(session->GetInitialized());
  // The failed open leaves neither a configuration nor a lock manager, which lets the same session
  // object be opened again below.
  EXPECT_EQ(session->GetConfig(), nullptr);
  EXPECT_EQ(session->GetLockManager(), nullptr);

  // The path is still empty here. Only a configuration kept on disk needs one, so switching this
  // session to memory is enough for the second open to succeed.
  session->GetSettings().SetConfigMemory(true);
  session->Open(u"Tests", u"Main", u"");
  EXPECT_TRUE(session->GetOpened());
}

TEST(LocalSessionFiles, AConfigurationNameThatIsNoFileNameIsRefused) {
  // A separator alone is enough for the refusal: "a/b" never leaves the folder. "sub/../../x" does
  // so only when resolved: into sub, back to the folder, then one above it.
  for (const char16_t* name : {u"../Elsewhere", u"a/b", u"sub/../../x"}) {
    SCOPED_TRACE(U8(name));
    TLocalEngine local;
    auto session = local.NewSession();
    session->GetSettings().SetConfigName(name);
    EXPECT_EQ(CatchCVL([&] { session->Open(u"Tests", u"Main", u""); }).GetErrorCode(), kInvalidFileNameError);
    EXPECT_FALSE(session->GetOpened());
    // The folder is still empty, so the name is refused before even the lock file is created.
    EXPECT_TRUE(std::filesystem::is_empty(local.Folder.Path()));
  }
}

TEST(LocalSessionFiles, InMemoryTheFilesAreSharedOrPrivateToTheSession) {
  for (bool isolated : {false, true}) {
    SCOPED_TRACE(isolated ? "isolated" : "shared");
    // Each pass has its own engine, and with it its own memory files, so the shared pass leaves
    // nothing for the isolated one to find.
    TLocalEngine local;
    local.Engine.GetSettings().SetConfigMemory(true);
    local.Engine.GetSettings().SetConfigMemorySessionIsolation(isolated);
    auto first = local.AdminSession(u"First");
    auto second = local.AdminSession(u"Second");
    const std::u16string firstName = first->GetConfigManager()->GetFullFileName();
    const std::u16string secondName = second->GetConfigManager()->GetFullFileName();
    if (isolated) {
      // The isolated name starts with "Tests", the session's handle and the session's name. Handle
      // 7 would give "Tests/7/First/CVLConfig.CVLCfg".
      EXPECT_EQ(firstName, u"Tests/" + IntToString(first->GetHandle()) + u"/First/CVLConfig.CVLCfg");
      EXPECT_NE(firstName, secondName);
    } else {
      EXPECT_EQ(firstName, u"CVLConfig.CVLCfg");
      EXPECT_EQ(firstName, secondName);
    }
    // The names are read before the close because they are reached through the session's managers.
    // The memory file manager belongs to the engine and can still be asked afterwards.
    const std::u16string logName = first->GetLogManager()->GetFullFileName();
    TCVLMemoryFileManager& memory = local.Engine.GetMemoryFileManager();
    // The second session stays open, so the shared pass also shows that closing one session does
    // not take the files away from another.
    first->Close();
    // An isolated session's files go with it; shared ones stay for the next
    // session of the process.
    EXPECT_EQ(memory.FileExists(firstName, {}), !isolated);
    EXPECT_EQ(memory.FileExists(logName, {}), !isolated);
  }
}

TEST(LocalSessionFiles, DataTypesAndCollationsOfANewSession) {
  for (int32_t characterSet : {kCharacterSetUnicode, 0}) {
    SCOPED_TRACE(characterSet);
    TLocalEngine local;
    local.Engine.GetSettings().SetCharacterSet(characterSet);
    auto session = local.NewSession();
    session->Open(u"Tests", u"Main", u"");
    TCVLDataTypes& types = session->GetConfig()->GetDataTypes();
    // An ASSERT, because the checks below read index 33, which exists only if there are 34
    // entries. The same holds for the three collations further down.
    ASSERT_EQ(types.GetCount(), 34);
    EXPECT_EQ(types.GetDataType(0)->GetName(), u"Char");
    EXPECT_EQ(types.GetDataType(0)->GetSubType(), 130);
    EXPECT_EQ(types.GetDataType(33)->GetName(), u"Interval MSecond");
    EXPECT_EQ(types.GetDataType(33)->GetDataType(), 14);
    EXPECT_EQ(types.GetDataType(33)->GetSubType(), 8);
    TCVLCollations& collations = *session->GetConfig()->GetCollations();
    ASSERT_EQ(collations.GetCount(), 3);  // the second "DEU" is left out
    // Index 0 holds the binary collation with ID 0. Its name and description follow the character
    // set, while the language collations after it are the same in both passes.
    EXPECT_EQ(collations.GetCollation(0)->GetID(), 0);
    EXPECT_EQ(collations.GetCollation(0)->GetName(), characterSet == 1 ? u"UNI" : u"ANSI");
    EXPECT_EQ(collations.GetCollation(0)->GetDescription(),
              characterSet == 1 ? u"Unicode (Binary)" : u"ANSI (Binary)");
    EXPECT_EQ(collations.GetCollation(1)->GetID(), 1031);
    EXPECT_EQ(collations.GetCollation(2)->GetName(), u"FRA");
  }
}

TEST(LocalSessionFiles, OneDatabaseManagerPerDatabaseUntilItIsRemoved) {
  TLocalEngine local;
  auto session = local.AdminSession();
  TCVLDatabaseContainer& cache = *session->GetConfig()->GetCacheDatabase();
  // The counter is read first because opening and logging in may already have created managers.
  // Only the difference counts.
  const int32_t created = session->CreatedDatabaseManagers;
  TCVLSessionDatabaseManager& first = session->GetDatabaseManager(cache);
  EXPECT_EQ(&session->GetDatabaseManager(cache), &first);
  // The container refers to its manager by handle, and 0 means that it has none.
  EXPECT_EQ(cache.GetManagerHandle(), first.GetHandle());
  session->RemoveDatabaseManager(cache);
  EXPECT_EQ(cache.GetManagerHandle(), 0);
  session->GetDatabaseManager(cache);
  // Three requests make two managers: the first, none for the repeated request, and one more after
  // the removal.
  EXPECT_EQ(session->CreatedDatabaseManagers, created + 2);
  session->FreeDatabaseManagers();
  EXPECT_EQ(cache.GetManagerHandle(), 0);
}

TEST(LocalSessionFiles, ModuleCallbacksAnswerThePathsInTheCharacterSet) {
  TLocalEngine local;
  auto session = local.NewSession();
  session->Open(u"Tests", u"Main", u"");
  TCVLModule& module = *static_cast<TCVLModule*>(session->GetConfig()->GetModules().GetNewObject());
  // The new module is not added to the configuration's list, so the test owns it and deletes it
  // here.
  std::unique_ptr<TCVLModule> owner(&module);
  const std::u16string path = session->GetSettings().GetConfigPath();
  // Starts at -1 so that a callback that leaves it untouched cannot pass for an answer.
  int32_t size = -1;
  // A buffer address of 0 asks only for the size, which comes back in bytes: a path of 20
  // characters gives 40.
  session->ModuleCallback(module, 1, 0, size);
  EXPECT_EQ(size, static_cast<int32_t>(path.size() * 2));
  std::u16string buffer(path.size(), u'?');
  session->ModuleCallback(module, 1, reinterpret_cast<uintptr_t>(buffer.data()), size);
  EXPECT_EQ(buffer, path);
  // A buffer too small receives nothing.
  std::u16string small(2, u'?');
  // Four bytes are the two characters of the small buffer. The path is longer, and not even its
  // beginning may be copied.
  int32_t smallSize = 4;
  session->ModuleCallback(module, 1, reinterpret_cast<uintptr_t>(small.data()), smallSize);
  EXPECT_EQ(small, u"??");
  int32_t progress = 0;
  session->ModuleCallback(module, 3, 50, progress);
  EXPECT_EQ(progress, 1);
  EXPECT_EQ(CatchCVL([&] { session->ModuleError(module, u"Broken"); }).GetErrorCode(), 202);
}

TEST(LocalSessionFiles, TheInformationCollationRenamesCollationsWithTheirFlags) {
  TLocalEngine local;
  auto session = local.AdminSession();
  // Fetched before the collation changes, so that a manager exists whose catalog change can be
  // counted below.
  TCVLSessionDatabaseManager& cache = session->GetDatabaseManager(*session->GetConfig()->GetCacheDatabase());
  int32_t caseInsensitiveFRA = 1036;
  SetLocaleFlag(caseInsensitiveFRA, kCaseInsensitiveFlag);
  EXPECT_EQ(session->GetInformationCollationName(caseInsensitiveFRA), u"FRA_CI");
  std::vector<std::u16string> status;
  session->SetWantStatusMessages(true);
  session->SetOnStatusMessage([&](const std::u16string& Text) { status.push_back(Text); });
  // The name is matched without regard to case, yet it is kept as given: the getter later answers
  // "deu", not "DEU".
  session->SetInformationCollation(u"deu");
  ASSERT_EQ(status.size(), 1u);
  EXPECT_NE(status[0].find(u"information collation"), std::u16string::npos);
  EXPECT_EQ(session->GetInformationCollationID(), 1031);
  // The information collation replaces the language but keeps the flags of the ID asked for, so
  // FRA_CI becomes DEU_CI.
  EXPECT_EQ(session->GetInformationCollationName(caseInsensitiveFRA), u"DEU_CI");
  EXPECT_EQ(static_cast<test::TTestDatabaseManager&>(cache).CatalogChanges, 1);
  // An unknown name has to fail before anything is changed, as the next check relies on the old
  // setting.
  EXPECT_EQ(CatchCVL([&] { session->SetInformationCollation(u"XYZ"); }).GetErrorCode(), 401);
  EXPECT_EQ(session->GetInformationCollation(), u"deu");  // the previous one stays
  session->SetInformationCollation(u"ANSI");
  EXPECT_EQ(session->GetInformationCollationName(caseInsensitiveFRA), u"ANSI_CI");
}

}  // namespace
}  // namespace cvl
