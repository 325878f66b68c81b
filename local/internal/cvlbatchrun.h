// What the operations that work on a database's batch tables through a
// store share (backup, restore, publishing and update files): the bracket
// that ends what an operation began whatever happens, the open and close of
// a batch table's manager, the file a local store is reading or writing,
// and the session side of such a statement (read lock, database, status).
#pragma once

#include <string>

#include "config/cvlconfig.h"
#include "config/cvldatabases.h"
#include "config/cvltables.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlstream.h"
#include "local/cvllocalsession.h"
#include "local/cvllocalstoremgr.h"
#include "storage/cvlfilemgr.h"
#include "tables/cvltablemgr.h"

namespace cvl::local_detail {

/// Runs Action, then End whatever happens, and answers what Action answered.
/// When Action fails, End's own error is dropped and Action's passed on.
template <typename A, typename E>
auto Bracketed(A&& Action, E&& End) {
  TCVLScopeExit endOnExit([&] { End(); });
  return Action();
}

/// Store as the local store manager it must be for an operation on its
/// files; any other kind of store manager is refused (StoreStreamError).
inline TCVLLocalStoreManager& LocalStoreManager(TCVLLocalSessionManager& Session, TCVLStoreManager& Store,
                                                const std::u16string& StoreName) {
  auto* local = dynamic_cast<TCVLLocalStoreManager*>(&Store);
  if (local == nullptr)
    Session.StoreStreamError(StoreName, u"A remote store cannot be the target of a local operation");
  return *local;
}

/// The file the store is reading or writing: only a local store manager
/// has one that can be positioned in.
inline TCVLFileStream& OpenedStoreFile(TCVLLocalSessionManager& Session, TCVLStoreManager& Store,
                                       const std::u16string& StoreName) {
  TCVLFileStream* file = LocalStoreManager(Session, Store, StoreName).GetFileStream();
  if (file == nullptr)
    Session.StoreStreamError(StoreName, u"A remote store cannot be the target of a local operation");
  return *file;
}

// The database is a template parameter (the local database manager) so
// that this header stays below the database manager's unit.

/// A batch table's manager opened with a shared open lock.
template <typename TDatabase>
TCVLTableManager& OpenBatchTable(TDatabase& Database, TCVLBaseTable& Table) {
  return Database.GetTableManagers().Open(Table, TCVLLockType::ltShared);
}

/// Closed without force, with its referenced objects, the open lock released.
inline void CloseBatchTable(TCVLTableManager& Manager) {
  Manager.Close(false, true, true);
}

/// Body(Table, Manager) on each table of Tables in order, its manager open
/// with a shared open lock and closed again whatever happens; stops at the
/// first table for which Body answers false, and answers false then.
template <typename TDatabase, typename F>
bool ForEachBatchTable(TDatabase& Database, TCVLReferencedTables& Tables, F&& Body) {
  for (int32_t i = 0; i < Tables.GetCount(); ++i) {
    TCVLBaseTable& table = *Tables.GetTable(i);
    TCVLTableManager& manager = OpenBatchTable(Database, table);
    if (!Bracketed([&] { return Body(table, manager); }, [&] { CloseBatchTable(manager); })) return false;
  }
  return true;
}

/// Writes Header's length and bytes at the file's start; false when fewer
/// were written.
inline bool WriteHeaderAtStart(TCVLFileStream& File, const TCVLMemoryStream& Header) {
  const auto length = static_cast<int32_t>(Header.GetSize());
  File.SetPosition(0);
  return File.WriteInteger(length) == 4 && File.Write(Header.GetMemory(), length) == length;
}

/// How the contents of a store file ended.
enum class TStoreWrite { swCompleted, swStopped, swNothing };

/// Writes the file Root plus ".Tmp" into the local store through Contents
/// and, when it answers swCompleted, puts it in the place of Root plus
/// Extension in one step (an older file of that name replaced only then);
/// otherwise, and on any error,
/// the temporary file is deleted and no file of the final name is made.
template <typename F>
TStoreWrite WriteStoreFile(TCVLLocalSessionManager& Session, TCVLStoreManager& Store,
                           const std::u16string& StoreName, const std::u16string& Root,
                           const std::u16string& Extension, F&& Contents) {
  const std::u16string tempName = Root + kStoreTempExtension;
  const std::u16string finalName = Root + Extension;
  Store.BeginWriteFile(tempName);
  TCVLScopeExit discardOnFailure([&] {
    Store.CancelWriteFile();
    Store.DeleteFile(tempName);
  });
  const TStoreWrite result = Contents(OpenedStoreFile(Session, Store, StoreName));
  if (result != TStoreWrite::swCompleted) {
    Store.CancelWriteFile();
    discardOnFailure.Release();
    return result;
  }
  Store.EndWriteFile();
  // In one step: a kill leaves the older file or the new one, never
  // neither (a ".Tmp" left is deleted at the store's next open).
  LocalStoreManager(Session, Store, StoreName).ReplaceFile(tempName, finalName);
  discardOnFailure.Release();
  return TStoreWrite::swCompleted;
}

/// The session side of a database statement: under the configuration read
/// lock, the database found by name (401), the start reported through
/// Status, a system database refused (200), then Operation on the session's
/// manager of the database, which must be a TDatabase (402 otherwise);
/// completed when it answers true, failed when it answers false or raises
/// (the error goes on).
template <typename TDatabase, typename F>
void RunDatabaseStatement(TCVLLocalSessionManager& Session, const std::u16string& DatabaseName,
                          void (TCVLStatusMessages::*Status)(TCVLStatusType, const TCVLConfigObject&),
                          F&& Operation) {
  TCVLReadGuard read(*Session.GetConfigManager());
  TCVLDatabaseContainer& database =
      *Session.GetConfig()->GetDatabases().FindByName(DatabaseName, Session.GetCurrentUser(), true);
  TCVLStatusMessages& messages = Session.GetStatusMessages();
  (messages.*Status)(TCVLStatusType::stStarting, database);
  bool completed = false;
  try {
    if (database.GetSystemObject()) database.SystemObjectError();
    auto* manager = dynamic_cast<TDatabase*>(&Session.GetDatabaseManager(database));
    if (manager == nullptr)
      throw ECVLException(402, FormatString(u"The %s %s cannot be used for this operation by this session",
                                            {database.GetTypeName(), database.GetName()}));
    completed = Operation(*manager);
  } catch (...) {
    (messages.*Status)(TCVLStatusType::stFailed, database);
    throw;
  }
  (messages.*Status)(completed ? TCVLStatusType::stCompleted : TCVLStatusType::stFailed, database);
}

}  // namespace cvl::local_detail
