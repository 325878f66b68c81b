// The local session: settings copy, the three configuration file managers,
// file names, initialisation and the built-in data types and collations.
#include "local/cvllocalsession.h"

#include "analysis/cvlexprvalidater.h"
#include "config/cvlconfig.h"
#include "config/cvlruntimetables.h"
#include "foundation/cvlenv.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlpath.h"
#include "foundation/cvltype.h"
#include "sql/cvlexprbuilder.h"
#include "sql/cvlexprparser.h"
#include "storage/cvlcompressmgr.h"
#include "storage/cvlmanagedconfig.h"

namespace cvl {

// ---- Settings copy and file managers --------------------------------------------------

TCVLLocalSessionEngineManagerSettings::TCVLLocalSessionEngineManagerSettings(
    TCVLLocalSessionManager* SessionManager, TCVLEnvironment* Environment)
    : TCVLEngineManagerSettings(this, Environment), FSessionManager(SessionManager) {}

// Answers for this session, not the engine, so the guard on the settings follows the session's own
// open state. While the session is still being constructed it is not open, which lets its
// constructor fill the copy.
bool TCVLLocalSessionEngineManagerSettings::GetOpened() const {
  return FSessionManager->GetOpened();
}

// The base is built before FSessionManager is set, so the environment is reached through the
// constructor's parameter and not through the member.
TCVLConfigLockManager::TCVLConfigLockManager(TCVLLockableObject* ConfigObjectToManage,
                                             TCVLFileManager* FileManagerToUse,
                                             TCVLLocalSessionManager* SessionManagerToUse)
    : TCVLSessionSlotLockManager(ConfigObjectToManage, FileManagerToUse,
                                 &SessionManagerToUse->GetEngineManager()->GetEnvironment(),
                                 kTotalLockIndexes),
      FSessionManager(SessionManagerToUse) {}

// Closing happens here because virtual calls made during the base destructor no longer reach this
// class, so GetFullFileName would not resolve to the override below. The other two file managers
// close in their destructors for the same reason.
TCVLConfigLockManager::~TCVLConfigLockManager() {
  Close();
}

// The name is worked out again at each call, so it follows the session's current settings and
// names; nothing is cached here.
std::u16string TCVLConfigLockManager::GetFullFileName() {
  return FSessionManager->ConfigFileFullName(GetFileName());
}

TCVLConfigManager::TCVLConfigManager(TCVLManagedRoot* ConfigObjectToManage, TCVLLockManager* LockManagerToUse,
                                     TCVLFileManager* FileManagerToUse,
                                     TCVLLocalSessionManager* SessionManagerToUse)
    : TCVLConfigObjectManager(ConfigObjectToManage, LockManagerToUse, FileManagerToUse),
      FSessionManager(SessionManagerToUse) {}

TCVLConfigManager::~TCVLConfigManager() {
  Close();
}

std::u16string TCVLConfigManager::GetFullFileName() {
  return FSessionManager->ConfigFileFullName(GetFileName());
}

// The copy's name passes through the same rule as the configuration file's, so both end up in the
// same folder or under the same memory prefix.
std::u16string TCVLConfigManager::GetFullBackupCopyFileName() {
  return FSessionManager->ConfigFileFullName(GetBackupCopyFileName());
}

// The digests come from the session's settings copy, so the session's files depend on the values
// copied at construction and not on the engine's present ones.
const TCVLDigest& TCVLConfigManager::GetMasterSignatureDigest() {
  return FSessionManager->GetSettings().GetSignatureDigest();
}

bool TCVLConfigManager::ValidateMasterSignatureDigest(const TCVLDigest& digest) {
  return FSessionManager->GetSettings().ValidateSignature(digest);
}

bool TCVLConfigManager::GetMasterEncrypted() {
  return true;
}

const TCVLDigest& TCVLConfigManager::GetMasterPasswordDigest() {
  return FSessionManager->GetSettings().GetEncryptionPasswordDigest();
}

// The character set is read from the session once, while the base is built, so the session's
// settings must already exist at that point.
TCVLLocalLogManager::TCVLLocalLogManager(TCVLLockableObject* LogToManage, TCVLLockManager* LockManagerToUse,
                                         TCVLFileManager* FileManagerToUse,
                                         TCVLLocalSessionManager* SessionManagerToUse)
    : TCVLLogManager(LogToManage, LockManagerToUse, FileManagerToUse, SessionManagerToUse->GetCharacterSet()),
      FSessionManager(SessionManagerToUse) {}

TCVLLocalLogManager::~TCVLLocalLogManager() {
  Close();
}

std::u16string TCVLLocalLogManager::GetFullFileName() {
  return FSessionManager->ConfigFileFullName(GetFileName());
}

// The extension is added after the path has been joined. With a full log name of "data/Config.log"
// and a copy extension of ".old" the result is "data/Config.log.old".
std::u16string TCVLLocalLogManager::GetFullDamagedFileName() {
  return GetFullFileName() + FSessionManager->GetSettings().GetCopyExtension();
}

// Asks a virtual method of the session, so a derived session can decide differently without a log
// manager class of its own.
bool TCVLLocalLogManager::ForceEachEvent() {
  return FSessionManager->ForceLogEvents();
}

// ---- The session ---------------------------------------------------------------------

TCVLLocalSessionManager::TCVLLocalSessionManager(TCVLEngineManager* EngineManager, bool AcquireLock,
                                                 bool CreateConfigInformation)
    : TCVLEngineSessionManager(EngineManager, AcquireLock),
      FSettings(
          std::make_unique<TCVLLocalSessionEngineManagerSettings>(this, &EngineManager->GetEnvironment())),
      FCreateConfigInformation(CreateConfigInformation) {
  // The typed pointer must be taken before the move, which leaves the local variable null. The
  // base session then owns the registry, and FSessionDatabaseManagers only refers to it.
  auto databaseManagers = std::make_unique<TCVLSessionDatabaseManagers>(kMaxDatabaseManagers, false);
  FSessionDatabaseManagers = databaseManagers.get();
  SetDatabaseManagers(std::move(databaseManagers));
  FSettings->Assign(&EngineManager->GetSettings());
}

// Virtual calls made from here stop at this class: a derived session whose Close or InternalClose
// override must run has to close itself in its own destructor.
TCVLLocalSessionManager::~TCVLLocalSessionManager() {
  GetEngineManager()->RemoveSessionManager(this, GetReleaseLockOnFree());
  try {
    Close();
  } catch (...) {  // NOLINT(bugprone-empty-catch): a destructor cannot pass errors on
  }
  // Reached even when Close has thrown, because the handler above lets control go on. FSettings is
  // still alive here, which the file managers need for their names while they close.
  UnInitialize();
}

// Process "App", handle 7 and session "Main" give "App/7/Main/". The parts are read at each call,
// so the path changes if one of the names does.
std::u16string TCVLLocalSessionManager::GetSessionMemoryPath() const {
  return GetProcessName() + u'/' + IntToString(GetHandle()) + u'/' + GetName() + u'/';
}

// For the file "Config.cfg", disk storage gives the configuration path joined with it, shared
// memory gives "Config.cfg" itself, and isolated memory gives for instance
// "App/7/Main/Config.cfg".
std::u16string TCVLLocalSessionManager::ConfigFileFullName(const std::u16string& FileName) const {
  if (!FSettings->GetConfigMemory()) return SafeJoinFileName(FSettings->GetConfigPath(), FileName);
  // The memory names do not go through SafeJoinFileName, so the file name is checked here, before
  // either memory form is returned.
  CheckSafeFileNamePart(FileName);
  if (!FSettings->GetConfigMemorySessionIsolation()) return FileName;
  return GetSessionMemoryPath() + FileName;
}

void TCVLLocalSessionManager::ConfigPathError(const std::u16string& Text) {
  throw ECVLException(409, Text);
}

// An empty path is accepted in memory because ConfigFileFullName does not use the path there.
void TCVLLocalSessionManager::CheckConfigPath() {
  if (!FSettings->GetConfigMemory() && FSettings->GetConfigPath().empty())
    ConfigPathError(u"The configuration path is empty");
}

// Needs FManagedConfig and FConfigFileManager, so it may run only after Initialize has made the
// root and picked the file manager. Being virtual, it lets a derived session supply its own lock
// manager.
std::unique_ptr<TCVLConfigLockManager> TCVLLocalSessionManager::CreateConfigLockManager() {
  return std::make_unique<TCVLConfigLockManager>(FManagedConfig.get(), FConfigFileManager, this);
}

int32_t TCVLLocalSessionManager::GetCharacterSet() {
  return FSettings->GetCharacterSet();
}

uint32_t TCVLLocalSessionManager::GetProgressTickCount() {
  return GetEngineManager()->GetEnvironment().GetTickCount();
}

uint32_t TCVLLocalSessionManager::CalcElapsedTime(uint32_t StartTicks, uint32_t EndTicks) {
  return TCVLEnvironment::CalcElapsedTime(StartTicks, EndTicks);
}

// The character set is passed along because a name can depend on it: FillCollations lists ID 0 as
// "UNI" or "ANSI" accordingly.
std::u16string TCVLLocalSessionManager::GetCollationName(int32_t CollationID) {
  return GetEngineManager()->GetEnvironment().GetCollationName(CollationID, GetCharacterSet());
}

bool TCVLLocalSessionManager::IncludeInScans() {
  return true;
}

std::vector<TCVLServerSessionState> TCVLLocalSessionManager::GetServerSessionStates() {
  return {};
}

// Initialize: every step in order; a failing step frees what was made.
void TCVLLocalSessionManager::Initialize() {
  // A repeated call changes nothing. New settings, security settings or an evaluator factory reach
  // the session's objects only after UnInitialize and another Initialize.
  if (FInitialized) return;
  // Runs on any exit before the Release at the end, so an exception from any step leaves the
  // session uninitialised and ready for another try. UnInitialize copes with a half-built state
  // since resetting an empty pointer does nothing.
  TCVLScopeExit uninitializeOnFailure([&] { UnInitialize(); });
  CheckConfigPath();
  // The session's own factory wins over the engine's. If the chosen one is empty too, the plain
  // TCVLLocalEvaluator is made.
  const TCVLEvaluatorFactory& factory =
      FEvaluatorFactory ? FEvaluatorFactory : GetEngineManager()->GetEvaluatorFactory();
  FEvaluator = factory ? factory(GetCharacterSet()) : std::make_unique<TCVLLocalEvaluator>(GetCharacterSet());
  FContext = FEvaluator->CreateContext();
  // The three handlers capture this session by raw pointer, so the context must not outlive it;
  // UnInitialize frees the context.
  FContext->SetOnProgress(
      [this](int32_t PercentDone, bool& Continue) { DoJobProgress(PercentDone, Continue); });
  FContext->SetOnStatusMessage(
      [this](const std::u16string& Text, bool UserStatus) { DoJobStatusMessage(Text, UserStatus); });
  FContext->SetOnLogMessage([this](const std::u16string& Text) { DoJobLogMessage(Text); });
  FCompressionManager = std::make_unique<TCVLCompressionManager>();
  // The parser, validater and builder must exist before CreateConfigRoot, which hands the root raw
  // pointers to them.
  FParser = std::make_unique<TCVLExprParser>();
  FValidater = std::make_unique<TCVLExprValidater>();
  FBuilder = std::make_unique<TCVLExprBuilder>();
  CreateConfigRoot();
  // Borrowed from the engine and not freed here. It must be set before CreateFileManagers, which
  // passes it to all three managers.
  FConfigFileManager = &GetEngineManager()->GetConfigFileManager(FSettings->GetConfigMemory());
  FillDataTypes();
  FillCollations();
  CreateFileManagers();
  // Clears the choices left from an earlier initialisation, so that a session initialised again
  // starts with no chosen stores, migrator or information collation.
  FBackupsStore.clear();
  FFilesStore.clear();
  FUpdatesStore.clear();
  FMigrator.clear();
  FInformationCollation.clear();
  FInformationCollationID = 0;
  // Set last, so GetInitialized answers true only once every step has succeeded.
  FInitialized = true;
  uninitializeOnFailure.Release();
}

void TCVLLocalSessionManager::CreateConfigRoot() {
  FConfig = std::make_unique<TCVLConfig>(GetCharacterSet(), FSecuritySettings);
  FConfig->SetName(FSettings->GetConfigName());
  FConfig->SetPath(FSettings->GetConfigPath());
  FConfig->SetCacheModuleLibraries(FSettings->GetCacheModuleLibraries());
  FConfig->SetParser(FParser.get());
  FConfig->SetValidater(FValidater.get());
  FConfig->SetBuilder(FBuilder.get());
  // Cleared after the setters above, so that filling in the root's own properties does not leave
  // it marked as changed.
  FConfig->SetModified(false);
  ConnectConfigEvents();
  // The managed root is built on references to FConfig, so it has to be freed before FConfig.
  FManagedConfig = std::make_unique<TCVLManagedConfigRoot>(*FConfig, *FConfig);
}

// Names are the configuration name plus an extension. With the name "Config" and the extensions
// ".lck", ".cfg", ".old" and ".log", the files are "Config.lck", "Config.cfg", its copy
// "Config.cfg.old" and "Config.log".
void TCVLLocalSessionManager::CreateFileManagers() {
  const TCVLEngineManagerSettings& settings = *FSettings;
  // Made first because the configuration and log managers are both constructed with a pointer to
  // it.
  FLockManager = CreateConfigLockManager();
  FLockManager->SetFileName(settings.GetConfigName() + settings.GetLockExtension());
  FConfigManager =
      std::make_unique<TCVLConfigManager>(FManagedConfig.get(), FLockManager.get(), FConfigFileManager, this);
  FConfigManager->Initialize();
  const std::u16string configFile = settings.GetConfigName() + settings.GetConfigExtension();
  FConfigManager->SetFileName(configFile);
  FConfigManager->SetBackupCopyFileName(configFile + settings.GetCopyExtension());
  FConfigManager->SetConfigObjectChanged([this](TCVLManagedRoot&) { ConfigChanged(); });
  FConfigManager->SetOnSaveConfigObject([this](TCVLManagedRoot&) { SaveConfig(); });
  FConfigManager->SetOnWarning([this](const std::u16string& Text) { Warning(0, Text); });
  FLog = std::make_unique<TCVLLog>(FConfig.get());
  // The log is wrapped in a lock object, and the log manager works on that wrapper. Each refers to
  // the one before, so they are freed in the opposite order.
  FLogLock = std::make_unique<TCVLConfigObjectLock>(*FLog);
  // The log manager shares the configuration's lock manager, so the log has no lock file of its
  // own.
  FLogManager =
      std::make_unique<TCVLLocalLogManager>(FLogLock.get(), FLockManager.get(), FConfigFileManager, this);
  FLogManager->SetFileName(settings.GetConfigName() + settings.GetLogExtension());
  FLogManager->SetMaximumFileSize(settings.GetMaximumLogFileSize());
  FLogManager->SetLogEventsChanged([this](TCVLLockableObject&) { LogChanged(); });
  FLogManager->SetOnWarning([this](const std::u16string& Text) { Warning(0, Text); });
  FEvent = std::make_unique<TCVLLogEvent>();
}

// Frees everything in the reverse order of its making, since later objects hold raw pointers to
// earlier ones. It can be called repeatedly and on a partly initialised session. Being noexcept,
// it ends the process if an exception escapes from it.
void TCVLLocalSessionManager::UnInitialize() noexcept {
  FEvent.reset();
  FLogManager.reset();
  FLogLock.reset();
  FLog.reset();
  // The log and configuration managers close themselves when destroyed, so both must go while the
  // lock manager they were given still exists.
  FConfigManager.reset();
  FLockManager.reset();
  FManagedConfig.reset();
  FConfig.reset();
  FConfigFileManager = nullptr;
  FBuilder.reset();
  FValidater.reset();
  FParser.reset();
  FCompressionManager.reset();
  // The context was created by the evaluator and therefore goes first.
  FContext.reset();
  FEvaluator.reset();
  FInitialized = false;
}

namespace {

// DataType and SubType together identify an entry. For intervals, SubType adds up one bit per
// unit: year 4 and month 2 under type 13; day 128, hour 64, minute 32, second 16 and millisecond 8
// under type 14. "Interval Day To Second" is thus 128 + 64 + 32 + 16 = 240, and "Interval Year To
// Month" is 4 + 2 = 6.
struct TBuiltInDataType {
  const char16_t* Name;
  int32_t DataType;
  int32_t SubType;
  const char16_t* Description;
};

// The engine's data types, in the order the configuration lists them.
constexpr TBuiltInDataType kBuiltInDataTypes[] = {
    {u"Char", 1, 130, u"Fixed-length character type"},
    {u"VarChar", 1, 0, u"Variable-length character type"},
    {u"GUID", 1, 140, u"GUID type"},
    {u"Byte", 2, 130, u"Fixed-length binary type"},
    {u"VarByte", 2, 0, u"Variable-length binary type"},
    {u"BLOB", 3, 0, u"Large variable-length binary object type"},
    {u"CLOB", 3, 150, u"Large variable-length character object type"},
    {u"Boolean", 4, 0, u"Boolean type"},
    {u"SmallInt", 5, 0, u"Signed 16-bit integer type"},
    {u"Integer", 6, 0, u"Signed 32-bit integer type"},
    {u"BigInt", 7, 0, u"Signed 64-bit integer type"},
    {u"Float", 8, 0, u"Double-precision floating point type"},
    {u"Decimal", 9, 0, u"Fixed-point numeric type with a maximum scale of 4"},
    {u"Date", 10, 0, u"Date type"},
    {u"Time", 11, 0, u"Time type"},
    {u"Timestamp", 12, 0, u"Date and time type"},
    {u"Interval Year", 13, 4, u"Interval between two dates in years"},
    {u"Interval Year To Month", 13, 6, u"Interval between two dates in years and months"},
    {u"Interval Month", 13, 2, u"Interval between two dates in months"},
    {u"Interval Day", 14, 128, u"Interval between two dates in days"},
    {u"Interval Day To Hour", 14, 192, u"Interval between two dates in days and hours"},
    {u"Interval Day To Minute", 14, 224, u"Interval between two dates in days, hours, and minutes"},
    {u"Interval Day To Second", 14, 240, u"Interval between two dates in days, hours, minutes, and seconds"},
    {u"Interval Day To MSecond", 14, 248,
     u"Interval between two dates in days, hours, minutes, seconds, and milliseconds"},
    {u"Interval Hour", 14, 64, u"Interval between two dates and/or times in hours"},
    {u"Interval Hour To Minute", 14, 96, u"Interval between two dates and/or times in hours and minutes"},
    {u"Interval Hour To Second", 14, 112,
     u"Interval between two dates and/or times in hours, minutes, and seconds"},
    {u"Interval Hour To MSecond", 14, 120,
     u"Interval between two dates and/or times in hours, minutes, seconds, and milliseconds"},
    {u"Interval Minute", 14, 32, u"Interval between two dates and/or times in minutes"},
    {u"Interval Minute To Second", 14, 48, u"Interval between two dates and/or times in minutes and seconds"},
    {u"Interval Minute To MSecond", 14, 56,
     u"Interval between two dates and/or times in minutes, seconds, and milliseconds"},
    {u"Interval Second", 14, 16, u"Interval between two dates and/or times in seconds"},
    {u"Interval Second To MSecond", 14, 24,
     u"Interval between two dates and/or times in seconds and milliseconds"},
    {u"Interval MSecond", 14, 8, u"Interval between two dates and/or times in milliseconds"},
};

}  // namespace

// Makes no check for duplicates, unlike FillCollations, so it must run once for each new
// configuration root, with distinct names in the table.
void TCVLLocalSessionManager::FillDataTypes() {
  TCVLDataTypes& types = FConfig->GetDataTypes();
  for (const TBuiltInDataType& entry : kBuiltInDataTypes) {
    auto type = std::make_unique<TCVLDataType>(FConfig.get());
    type->SetName(entry.Name);
    type->SetDataType(entry.DataType);
    type->SetSubType(entry.SubType);
    type->SetDescription(entry.Description);
    // Ownership is given up only after Add has returned. If Add throws, the unique_ptr still frees
    // the definition; without the release, it would be freed while still in the list.
    types.Add(type.get());
    type.release();
  }
}

void TCVLLocalSessionManager::FillCollations() {
  TCVLCollations& collations = *FConfig->GetCollations();
  const bool unicode = GetCharacterSet() == kCharacterSetUnicode;
  auto add = [&](int32_t ID, const std::u16string& Name, const std::u16string& Description) {
    // The first collation with a name wins and later ones are skipped silently, so a locale that
    // repeats a listed name adds no second entry.
    if (collations.FindByName(Name, false) != nullptr) return;
    auto collation = std::make_unique<TCVLCollation>(FConfig.get());
    collation->SetName(Name);
    collation->SetID(ID);
    collation->SetDescription(Description);
    collations.Add(collation.get());
    collation.release();
  };
  // The binary collation goes in first, so no locale can take its name. It is also the one entry
  // that is present when the environment has no locales.
  add(0, unicode ? u"UNI" : u"ANSI", unicode ? u"Unicode (Binary)" : u"ANSI (Binary)");
  const TCVLEnvironment& environment = GetEngineManager()->GetEnvironment();
  for (int32_t i = 0; i < environment.GetNumLocales(); ++i) {
    const TCVLLocale* locale = environment.GetLocales(i);
    add(locale->GetID(), locale->GetName(), locale->GetShortName());
  }
}

}  // namespace cvl
