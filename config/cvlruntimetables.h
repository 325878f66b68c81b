// The engine's running state as the Configuration database shows it, and
// the log as a lockable object.
//
// Each list below holds no members: it names its information table and
// hands out the table's columns (cvlinfotables.h); the session and the
// server fill the rows when the table is read. TCVLLog stands for the log
// file in the configuration lock file: its transaction and read/write locks
// guard the file.
//
// Thread-safety: none (the objects belong to one session's root).
#pragma once

#include <cstdint>
#include <string>

#include "config/cvlinfotables.h"
#include "config/cvllockable.h"

namespace cvl {

/// The log file's object in the configuration lock file.
class TCVLLog : public TCVLLockableConfigObject {
 public:
  explicit TCVLLog(TCVLConfigRoot* OwnerConfig);
  /// "log".
  std::u16string GetTypeName() const override;
  /// The log rows of the configuration lock file.
  int32_t GetLockSpaceOffset(TCVLLockType LockType) const override;
  int32_t GetLockSpaceRange(TCVLLockType LockType) const override;
  int32_t GetLockIndex(TCVLLockType LockType) const override;
};

/// A list without members that describes one table of the running state.
template <const TCVLInformationTableStructure& (*Structure)()>
class TCVLRuntimeInformationList : public TCVLConfigObjects {
 public:
  explicit TCVLRuntimeInformationList(TCVLConfigRoot* OwnerConfig) : TCVLConfigObjects(OwnerConfig) {}
  /// No member can be added.
  int32_t MaximumObjectsAllowed() const override { return 0; }
  std::u16string GetTableName() const override { return std::u16string(Structure().TableName); }
  static const TCVLInformationTableStructure& GetTableStructure() { return Structure(); }
};

/// "LogEvents": the events of the log file.
class TCVLLogEvents : public TCVLRuntimeInformationList<LogEventsTableStructure> {
  using TCVLRuntimeInformationList::TCVLRuntimeInformationList;
};
/// "FileIOStatistics": buffered-file statistics per file.
class TCVLFileIOStatistics : public TCVLRuntimeInformationList<FileIOStatisticsTableStructure> {
  using TCVLRuntimeInformationList::TCVLRuntimeInformationList;
};
/// "SessionStatistics": this session's buffer statistics per table.
class TCVLSessionStatistics : public TCVLRuntimeInformationList<SessionStatisticsTableStructure> {
  using TCVLRuntimeInformationList::TCVLRuntimeInformationList;
};
/// "Backups": the backup files of the session's backups store.
class TCVLBackups : public TCVLRuntimeInformationList<BackupsTableStructure> {
  using TCVLRuntimeInformationList::TCVLRuntimeInformationList;
};
/// "ServerSessions": the sessions of a server engine.
class TCVLServerSessions : public TCVLRuntimeInformationList<ServerSessionsTableStructure> {
  using TCVLRuntimeInformationList::TCVLRuntimeInformationList;
};
/// "ServerSessionLocks": the locks held by server sessions.
class TCVLServerSessionLocks : public TCVLRuntimeInformationList<ServerSessionLocksTableStructure> {
  using TCVLRuntimeInformationList::TCVLRuntimeInformationList;
};
/// "ServerSessionStatistics": server sessions' buffer statistics per table.
class TCVLServerStatistics : public TCVLRuntimeInformationList<ServerSessionStatisticsTableStructure> {
  using TCVLRuntimeInformationList::TCVLRuntimeInformationList;
};
/// "Updates": the update files of the session's updates store.
class TCVLUpdates : public TCVLRuntimeInformationList<UpdatesTableStructure> {
  using TCVLRuntimeInformationList::TCVLRuntimeInformationList;
};
/// "LoggedStatements": statements logged for their execution time.
class TCVLStatementsLogged : public TCVLRuntimeInformationList<LoggedStatementsTableStructure> {
  using TCVLRuntimeInformationList::TCVLRuntimeInformationList;
};

}  // namespace cvl
