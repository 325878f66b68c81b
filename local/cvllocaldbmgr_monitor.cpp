// The local session's monitoring walks over its database managers: the
// lock list, the statistics list and freeing the cached statement and
// procedure managers. They are session members defined here because they
// read the database managers' table managers and caches.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "config/cvlcatalog.h"
#include "config/cvlconfig.h"
#include "config/cvldatabases.h"
#include "config/cvlroutines.h"
#include "config/cvlschema.h"
#include "config/cvltables.h"
#include "foundation/cvlpath.h"
#include "foundation/cvlstring.h"
#include "local/cvlinfoschema.h"
#include "local/cvllocaldbmgr.h"
#include "local/cvltableload.h"
#include "storage/cvlrowlocks.h"
#include "tables/cvlblobfile.h"
#include "tables/cvlindexfile.h"
#include "tables/cvlpublishfile.h"
#include "tables/cvlrowfile.h"
#include "tables/cvltablefile.h"
#include "tables/cvltablemgr.h"

namespace cvl {

namespace {

// Lock types of the list for the members of a lock-state set, in order.
constexpr TCVLLockState kLockStates[] = {TCVLLockState::lsSharedLocked, TCVLLockState::lsExclusiveLocked,
                                         TCVLLockState::lsReadLocked, TCVLLockState::lsWriteLocked,
                                         TCVLLockState::lsTransactionLocked};

// A product of the file's buffer size and a buffer count, as the list's
// 32-bit size (the largest it holds when the product is larger).
int32_t CacheBytes(int32_t BufferSize, int32_t BufferCount) {
  // The product is formed in 64 bits because a 32-bit multiplication could overflow before the
  // clamp sees it. For example, 65536 * 40000 is 2621440000, above the 32-bit maximum, so
  // 2147483647 is returned; 4096 * 2048 fits and comes back as 8388608. A negative product becomes
  // 0.
  const int64_t bytes = static_cast<int64_t>(BufferSize) * BufferCount;
  return static_cast<int32_t>(std::clamp<int64_t>(bytes, 0, std::numeric_limits<int32_t>::max()));
}

// The table's files whose counters the statistics list shows.
template <typename TAction>
void ForEachMonitoredFile(TCVLTableManager& Table, TAction Action) {
  // The action may be handed a null pointer, so each action passed in by the statistics methods
  // below has to test for it. The blob and published-updates files are visited only when the
  // table's definition calls for them, which gives two to four calls per table.
  Action(Table.RowsetManager());
  Action(Table.IndexManager());
  if (Table.GetTable().GetColumns().GetHasBlobColumns()) Action(Table.BlobManager());
  if (Table.GetTable().GetIsPublished()) Action(Table.PublishedUpdatesManager());
}

// Fingerprints of what a list would hold (FNV-1a over 64-bit words).
constexpr uint64_t kFingerprintStart = 14695981039346656037ULL;

// The order of the words matters: the exclusive-or comes before the multiplication, so the same
// words folded in another order normally give another value. The multiplication is meant to wrap,
// which unsigned arithmetic defines as modulo 2^64.
uint64_t Fingerprint(uint64_t Fingerprint, uint64_t Word) {
  return (Fingerprint ^ Word) * 1099511628211ULL;
}

}  // namespace

// ---- The walks -----------------------------------------------------------------------------------

void TCVLLocalSessionManager::ForEachMonitoredDatabase(
    const std::function<void(TCVLLocalDatabaseManager&)>& Action) {
  ForEachDatabaseManager([&](TCVLSessionDatabaseManager& Manager) {
    // The configuration database's manager is left out by identity, and the cast below drops
    // managers of other kinds, so lock and statistics lists cover local user databases only.
    if (&Manager == FConfigDatabaseManager) return;
    if (auto* local = dynamic_cast<TCVLLocalDatabaseManager*>(&Manager)) Action(*local);
  });
}

// Visits the open managers of one database. The handle starts at 0 and is carried by NextManager
// from call to call until it answers false, so it must not be changed inside the loop. Temporary
// tables and the information schema's tables are passed over.
void TCVLLocalSessionManager::ForEachMonitoredTable(TCVLLocalDatabaseManager& DatabaseManager,
                                                    const std::function<void(TCVLTableManager&)>& Action) {
  int32_t handle = 0;
  TCVLTableManager* manager = nullptr;
  while (DatabaseManager.GetTableManagers().NextManager(handle, manager)) {
    if (!manager->GetOpened()) continue;
    TCVLBaseTable& table = manager->GetTable();
    if (table.GetTemporary() || DatabaseManager.GetInformationSchema().IsInformationTable(table)) continue;
    Action(*manager);
  }
}

// ---- The lock list -------------------------------------------------------------------------------

void TCVLLocalSessionManager::AddLock(TCVLLocalDatabaseManager& DatabaseManager, TCVLConfigObject& Object,
                                      int32_t RowNumber, int32_t LockType) {
  // Room for index FNumLocks is made first, and the count is raised only after the slot is filled.
  // If building the entry throws, the count still covers just the completed entries.
  SetLocksCapacity(FNumLocks + 1);
  auto lock = std::make_unique<TCVLLock>();
  lock->SetDatabaseName(DatabaseManager.GetDatabase().GetName());
  lock->SetObjectName(Object.GetName());
  lock->SetObjectType(ProperCaseString(Object.GetTypeName()));
  lock->SetLockType(LockType);
  // A row number of -1 stands for a lock on the object as a whole, and the entry's number is then
  // left unset.
  if (RowNumber != -1) lock->SetNumber(RowNumber);
  FLocks[static_cast<size_t>(FNumLocks)] = std::move(lock);
  ++FNumLocks;
}

// Adds one entry for each state the object holds, so one object can appear several times. The type
// is the state's 1-based position in kLockStates, and it advances for states not held too: an
// object that is shared locked and read locked gives types 1 and 3. Reordering the array would
// renumber the listed types.
void TCVLLocalSessionManager::AddObjectLocks(TCVLLocalDatabaseManager& DatabaseManager,
                                             TCVLLockableConfigObject& Object) {
  const TCVLLockStates states = Object.GetLockState();
  for (int32_t type = 1; const TCVLLockState state : kLockStates) {
    if (states.Contains(state)) AddLock(DatabaseManager, Object, -1, type);
    ++type;
  }
}

// The single walk behind both GetLocks and LocksFingerprint, so that the fingerprint covers the
// same locks in the same order as the list. A new source of locks added here reaches both.
void TCVLLocalSessionManager::ForEachLock(const TCVLLockVisitor& Visit) {
  ForEachMonitoredDatabase([&](TCVLLocalDatabaseManager& database) {
    const auto objectLocks = [&](TCVLLockableConfigObject& Object) {
      const TCVLLockStates states = Object.GetLockState();
      for (int32_t type = 1; const TCVLLockState state : kLockStates) {
        if (states.Contains(state)) Visit(database, Object, -1, type);
        ++type;
      }
    };
    objectLocks(database.GetCatalog());
    objectLocks(database.GetDatabase());
    const TCVLSchema& schema = database.GetCatalog().GetDefaultSchema();
    const TCVLVirtualTables& tables = schema.GetVirtualTables();
    for (int32_t i = 0; i < tables.GetCount(); ++i) objectLocks(*tables.GetVirtualTable(i));
    const TCVLTemporaryTables& temporary = schema.GetTemporaryTables();
    for (int32_t i = 0; i < temporary.GetCount(); ++i) {
      TCVLLockableConfigObject* table = temporary.GetObject(i);
      // Only tables that are temporary for the session are reported from this list; its other
      // members are skipped.
      if (table != nullptr && table->GetTemporaryForSession()) objectLocks(*table);
    }
    const TCVLRoutines& routines = schema.GetRoutines();
    for (int32_t i = 0; i < routines.GetCount(); ++i) objectLocks(*routines.GetRoutine(i));
    // Row locks come from open table managers, whereas the object locks above are read from the
    // catalog's objects whether or not a manager has them open.
    ForEachMonitoredTable(database, [&](TCVLTableManager& manager) {
      const auto rowLocks = [&](const TCVLRowLocks* rows) {
        if (rows == nullptr) return;
        // The loop has no increment because FindNext takes the last number and moves it on itself.
        for (int32_t number = 0; rows->FindNext(number);)
          Visit(database, manager.GetTable(), number, TCVLLock::kRowLock);
      };
      rowLocks(manager.GetRowLocks());
      // Transaction row locks are listed only while the table itself carries the transaction lock,
      // in addition to the ordinary row locks.
      if (manager.GetTable().GetLockState().Contains(TCVLLockState::lsTransactionLocked))
        rowLocks(manager.GetTransactionRowLocks());
    });
  });
}

// Appends to the list at FNumLocks and does not empty it first.
void TCVLLocalSessionManager::GetLocks() {
  ForEachLock([this](TCVLLocalDatabaseManager& Database, TCVLConfigObject& Object, int32_t RowNumber,
                     int32_t LockType) { AddLock(Database, Object, RowNumber, LockType); });
}

// Hashes object addresses instead of names and builds no entries, so it costs less than the list.
// Renaming an object does not change the value.
uint64_t TCVLLocalSessionManager::LocksFingerprint() {
  uint64_t fingerprint = kFingerprintStart;
  ForEachLock(
      [&](TCVLLocalDatabaseManager& Database, TCVLConfigObject& Object, int32_t RowNumber, int32_t LockType) {
        fingerprint = Fingerprint(fingerprint, reinterpret_cast<uintptr_t>(&Database));
        fingerprint = Fingerprint(fingerprint, reinterpret_cast<uintptr_t>(&Object));
        // The cast through 32 bits turns -1 into 4294967295, which no non-negative row number can
        // equal, so an object lock and a row lock hash different words.
        fingerprint = Fingerprint(fingerprint, static_cast<uint32_t>(RowNumber));
        fingerprint = Fingerprint(fingerprint, static_cast<uint32_t>(LockType));
      });
  return fingerprint;
}

// ---- The statistics list -------------------------------------------------------------------------

void TCVLLocalSessionManager::AddStatistics(TCVLLocalDatabaseManager& DatabaseManager,
                                            TCVLTableFileManager* FileManager) {
  if (FileManager == nullptr) return;
  SetStatisticsCapacity(FNumStatistics + 1);
  auto entry = std::make_unique<TCVLStatistics>();
  entry->SetDatabaseName(DatabaseManager.GetDatabase().GetName());
  entry->SetTableName(FileManager->GetTableManager()->GetTableName());
  entry->SetBufferManagerName(ProperCaseString(FileManager->GetBufferName()));
  const int32_t bufferSize = FileManager->GetBufferSize();
  // Both sizes are the file's buffer size times a count of buffers, so they are in bytes and
  // directly comparable.
  entry->SetMaxBufferSize(CacheBytes(bufferSize, FileManager->GetMaxBufferCount()));
  entry->SetCurrentBufferSize(CacheBytes(bufferSize, FileManager->GetBufferCount()));
  entry->SetHits(FileManager->GetHits());
  entry->SetMisses(FileManager->GetMisses());
  entry->SetHitRatio(CalculateHitRatio(FileManager->GetHits(), FileManager->GetMisses()));
  entry->SetReads(FileManager->GetReads());
  entry->SetBytesRead(FileManager->GetBytesRead());
  entry->SetWrites(FileManager->GetWrites());
  entry->SetBytesWritten(FileManager->GetBytesWritten());
  FStatistics[static_cast<size_t>(FNumStatistics)] = std::move(entry);
  ++FNumStatistics;
}

void TCVLLocalSessionManager::GetStatistics() {
  ForEachMonitoredDatabase([this](TCVLLocalDatabaseManager& database) {
    ForEachMonitoredTable(database, [&](TCVLTableManager& manager) {
      ForEachMonitoredFile(manager, [&](TCVLTableFileManager* file) { AddStatistics(database, file); });
    });
  });
}

// Only the addresses of the file managers are hashed, not their counters. The value therefore
// follows which files are listed, and stays the same while hits, reads or writes grow.
uint64_t TCVLLocalSessionManager::StatisticsFilesFingerprint() {
  uint64_t fingerprint = kFingerprintStart;
  ForEachMonitoredDatabase([&](TCVLLocalDatabaseManager& database) {
    ForEachMonitoredTable(database, [&](TCVLTableManager& manager) {
      ForEachMonitoredFile(manager, [&](TCVLTableFileManager* file) {
        if (file != nullptr) fingerprint = Fingerprint(fingerprint, reinterpret_cast<uintptr_t>(file));
      });
    });
  });
  return fingerprint;
}

// Uses the same walks as GetStatistics, so exactly the files that can be listed are reset; those
// of temporary tables keep their counters.
void TCVLLocalSessionManager::ClearStatistics() {
  ForEachMonitoredDatabase([this](TCVLLocalDatabaseManager& database) {
    ForEachMonitoredTable(database, [](TCVLTableManager& manager) {
      ForEachMonitoredFile(manager, [](TCVLTableFileManager* file) {
        if (file != nullptr) file->ClearStatistics();
      });
    });
  });
}

// ---- Freeing cached managers ---------------------------------------------------------------------

void TCVLLocalSessionManager::FreeCachedManagers(const std::u16string& DatabaseName,
                                                 const std::u16string& Operation,
                                                 void (TCVLLocalDatabaseManager::*Clear)(bool)) {
  CheckLoggedIn(Operation);
  const auto clearOpen = [Clear](TCVLSessionDatabaseManager& Manager) {
    auto* local = dynamic_cast<TCVLLocalDatabaseManager*>(&Manager);
    // A database that is not open is passed over without an error, also when it was asked for by
    // name.
    if (local != nullptr && local->GetOpened()) (local->*Clear)(true);
  };
  // An empty name means all databases. This goes through ForEachDatabaseManager directly, so the
  // configuration database's manager is not excluded here as it is in the monitoring walks.
  if (DatabaseName.empty()) {
    ForEachDatabaseManager(clearOpen);
    return;
  }
  // Only the lookup runs inside the configuration's read bracket; the clearing follows after it
  // has ended. The pointer is dereferenced without a test, so the lookup must either set it or
  // throw.
  TCVLDatabaseContainer* database = nullptr;
  InReadBracket(*FConfigManager,
                [&] { database = FConfig->GetDatabases().FindByName(DatabaseName, FCurrentUser, true); });
  clearOpen(GetDatabaseManager(*database));
}

// The text serves the login check, and the member pointer selects which cache is cleared.
void TCVLLocalSessionManager::FreeCachedStatementManagers(const std::u16string& DatabaseName) {
  FreeCachedManagers(DatabaseName, u"FREE CACHED STATEMENTS",
                     &TCVLLocalDatabaseManager::ClearCachedStatementManagers);
}

void TCVLLocalSessionManager::FreeCachedProcedureManagers(const std::u16string& DatabaseName) {
  FreeCachedManagers(DatabaseName, u"FREE CACHED PROCEDURES",
                     &TCVLLocalDatabaseManager::ClearCachedProcedureManagers);
}

}  // namespace cvl
