// The loaders of the tables of the engine's running state: file I/O and
// session statistics, the log, the slow statements, and in a server engine
// its clients' sessions with their locks and statistics. Administrators
// only; other users get the tables empty.
#include <string>

#include "foundation/cvlenv.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlvalue.h"
#include "local/cvlconfigdb.h"
#include "local/cvllocalsession.h"
#include "local/cvltableload.h"
#include "storage/cvlenginemgr.h"
#include "storage/cvlenginesettings.h"
#include "storage/cvlfilemgr.h"
#include "storage/cvllogmgr.h"

namespace cvl {

void LoadFileIOStatisticsTable(TCVLConfigLoad& Load) {
  if (!Load.Administrator) return;
  TCVLIOStatisticsArray statistics;
  Load.Session.GetEngineManager()->GetAllBufferedFileIOStatistics(statistics);
  TCVLTableLoad& rows = Load.Rows;
  for (const TCVLIOStatistics& file : statistics) {
    rows.BeginRow();
    rows.SetText(u"FileName", file.FileName);
    rows.SetInteger(u"BlockSize", file.BufferSize);
    rows.SetBigInt(u"MaxSize", file.MaxBuffers);
    rows.SetBigInt(u"Hits", file.Hits);
    rows.SetBigInt(u"Misses", file.Misses);
    rows.Column(u"HitRatio").SetAsCurrency(file.HitRatio);
    rows.SetBigInt(u"Reads", file.Reads);
    rows.SetBigInt(u"BytesRead", file.BytesRead);
    rows.Column(u"AvgRead").SetAsCurrency(file.AvgRead);
    rows.SetBigInt(u"Writes", file.Writes);
    rows.SetBigInt(u"BytesWritten", file.BytesWritten);
    rows.Column(u"AvgWrite").SetAsCurrency(file.AvgWrite);
    rows.SetBigInt(u"TotalAllocated", file.AllocatedBuffers);
    rows.SetBigInt(u"TotalDirty", file.DirtyBuffers);
    rows.SetBigInt(u"TotalFlushes", file.Flushes);
    rows.AppendRow();
  }
}

namespace {

// How long the walk waits for a busy session: 30,000 ticks (300 seconds).
constexpr int32_t kSessionWalkWait = 30000;

// Calls Visit for every session of the engine that scans include, each other
// session held locked meanwhile (506 when one stays busy too long); the
// session's own manager is visited unlocked.
template <typename TVisit>
void ForEachEngineSession(TCVLLocalSessionManager& Self, TVisit Visit) {
  TCVLEngineManager& engine = *Self.GetEngineManager();
  int32_t handle = 0;
  TCVLEngineSessionManager* session = nullptr;
  while (engine.NextSessionManager(handle, session, Self.GetHandle(), true, kSessionWalkWait)) {
    if (session == &Self) {
      Visit(*session);
      continue;
    }
    TCVLScopeExit unlockOnExit([&] { session->Unlock(); });
    Visit(*session);
  }
}

void AppendStatistics(TCVLTableLoad& Rows, TCVLLocalSessionManager& Session) {
  for (int32_t i = 0; i < Session.GetNumStatistics(); ++i) {
    const TCVLStatistics& entry = Session.GetStatisticsEntry(i);
    Rows.BeginRow();
    Rows.SetInteger(u"SessionID", Session.GetHandle());
    Rows.SetText(u"SessionName", Session.GetName());
    Rows.SetText(u"DatabaseName", entry.GetDatabaseName());
    Rows.SetText(u"TableName", entry.GetTableName());
    Rows.SetText(u"BufferMgr", entry.GetBufferManagerName());
    Rows.SetInteger(u"MaxBufferSize", entry.GetMaxBufferSize());
    Rows.SetInteger(u"CurrentBufferSize", entry.GetCurrentBufferSize());
    Rows.SetBigInt(u"Hits", entry.GetHits());
    Rows.SetBigInt(u"Misses", entry.GetMisses());
    Rows.Column(u"HitRatio").SetAsCurrency(entry.GetHitRatio());
    Rows.SetBigInt(u"Reads", entry.GetReads());
    Rows.SetBigInt(u"BytesRead", entry.GetBytesRead());
    Rows.SetBigInt(u"Writes", entry.GetWrites());
    Rows.SetBigInt(u"BytesWritten", entry.GetBytesWritten());
    Rows.AppendRow();
  }
}

}  // namespace

// One block of rows per local session of the engine, this one included; a
// server engine's sessions are listed by ServerSessionStatistics instead.
void LoadSessionStatisticsTable(TCVLConfigLoad& Load) {
  if (!Load.Administrator || Load.Session.GetInServerEngine()) return;
  ForEachEngineSession(Load.Session, [&](TCVLEngineSessionManager& Session) {
    auto* local = dynamic_cast<TCVLLocalSessionManager*>(&Session);
    if (local == nullptr) return;
    TCVLScopeExit freeStatisticsOnExit([&] { local->FreeStatistics(); });
    local->GetStatistics();
    AppendStatistics(Load.Rows, *local);
  });
}

namespace {

// Calls Visit for every session of a server's clients, as the engine's walk
// holds it; nothing outside a server engine or for another than an
// administrator.
template <typename TVisit>
void ForEachServerUserSession(TCVLConfigLoad& Load, TVisit Visit) {
  if (!Load.Administrator || !Load.Session.GetInServerEngine()) return;
  ForEachEngineSession(Load.Session, [&](TCVLEngineSessionManager& Session) {
    auto* local = dynamic_cast<TCVLLocalSessionManager*>(&Session);
    TCVLServerSessionState state;
    if (local == nullptr || !local->GetServerSessionState(state)) return;
    Visit(*local, state);
  });
}

// The name of a lock list entry's type; null for a number without one.
const char16_t* LockTypeName(int32_t LockType) {
  static constexpr const char16_t* kNames[] = {u"Shared", u"Exclusive",   u"Read",
                                               u"Write",  u"Transaction", u"Row"};
  return LockType >= 1 && LockType <= TCVLLock::kRowLock ? kNames[LockType - 1] : nullptr;
}

}  // namespace

void LoadServerSessionsTable(TCVLConfigLoad& Load) {
  TCVLTableLoad& rows = Load.Rows;
  ForEachServerUserSession(Load, [&](TCVLLocalSessionManager& Session, const TCVLServerSessionState& State) {
    rows.BeginRow();
    rows.SetInteger(u"ID", Session.GetHandle());
    rows.SetText(u"Name", Session.GetName());
    rows.SetText(u"Description", Session.GetDescription(), true);
    rows.SetTimeStamp(u"Created", State.Created);
    rows.SetTimeStamp(u"LastConnected", State.LastConnected);
    rows.SetBoolean(u"Connected", State.Connected);
    rows.SetBoolean(u"Encrypted", State.Encrypted);
    rows.SetText(u"IPAddress", State.Address);
    rows.SetText(u"User", Session.GetCurrentUserName(), true);
    rows.SetText(u"Process", Session.GetProcessName());
    rows.AppendRow();
  });
}

void LoadServerSessionLocksTable(TCVLConfigLoad& Load) {
  TCVLTableLoad& rows = Load.Rows;
  ForEachServerUserSession(Load, [&](TCVLLocalSessionManager& Session, const TCVLServerSessionState&) {
    TCVLScopeExit freeLocksOnExit([&] { Session.FreeLocks(); });
    Session.GetLocks();
    for (int32_t i = 0; i < Session.GetNumLocks(); ++i) {
      const TCVLLock& lock = Session.GetLock(i);
      rows.BeginRow();
      rows.SetInteger(u"SessionID", Session.GetHandle());
      rows.SetText(u"SessionName", Session.GetName());
      rows.SetText(u"DatabaseName", lock.GetDatabaseName());
      rows.SetText(u"ObjectName", lock.GetObjectName());
      rows.SetText(u"ObjectType", lock.GetObjectType());
      if (const char16_t* type = LockTypeName(lock.GetLockType())) rows.SetText(u"LockType", type);
      if (lock.GetLockType() == TCVLLock::kRowLock) rows.SetInteger(u"Number", lock.GetNumber());
      rows.AppendRow();
    }
  });
}

void LoadServerStatisticsTable(TCVLConfigLoad& Load) {
  ForEachServerUserSession(Load, [&](TCVLLocalSessionManager& Session, const TCVLServerSessionState&) {
    TCVLScopeExit freeStatisticsOnExit([&] { Session.FreeStatistics(); });
    Session.GetStatistics();
    AppendStatistics(Load.Rows, Session);
  });
}

namespace {

void AppendLogEvent(TCVLTableLoad& Rows, const TCVLLogEvent& Event) {
  Rows.BeginRow();
  Rows.SetText(u"Category", Event.GetCategoryName());
  Rows.SetText(u"Function", Event.GetFunctionName());
  if (Event.Category == 2 && Event.ErrorCode != 0) Rows.SetInteger(u"ErrorCode", Event.ErrorCode);
  Rows.SetText(u"Description", Event.Description, true);
  Rows.SetTimeStamp(u"LogTimeStamp", Event.DateTime);
  Rows.Column(u"Version").SetAsCurrency(Event.Version);
  Rows.SetInteger(u"Build", Event.Build);
  Rows.SetText(u"ProductType", Event.ProductType);
  Rows.SetText(u"User", Event.UserName, true);
  Rows.SetText(u"Process", Event.ProcessName);
  Rows.SetInteger(u"ThreadID", Event.ThreadID);
  Rows.SetInteger(u"SessionID", Event.SessionID);
  Rows.SetText(u"SessionName", Event.SessionName, true);
  Rows.SetText(u"SessionDescription", Event.SessionDescription, true);
  Rows.SetText(u"IPAddress", Event.Address, true);
  Rows.SetBoolean(u"Encrypted", Event.Encrypted);
  Rows.AppendRow();
}

}  // namespace

void LoadLogEventsTable(TCVLConfigLoad& Load) {
  if (!Load.Administrator) return;
  TCVLLogManager& log = *Load.Session.GetLogManager();
  InReadBracket(log, [&] {
    TCVLLogEvent event;
    for (bool found = log.First(event); found; found = log.Next(event)) AppendLogEvent(Load.Rows, event);
  });
}

void LoadLoggedStatementsTable(TCVLConfigLoad& Load) {
  if (!Load.Administrator) return;
  TCVLLoggedStatements* statements = Load.Session.GetEngineManager()->GetLoggedStatements();
  if (statements == nullptr) return;
  TCVLTableLoad& rows = Load.Rows;
  InReadBracket(*statements, [&] {
    for (int32_t i = 0; i < statements->GetCount(); ++i) {
      const TCVLLoggedStatement& entry = statements->GetStatement(i);
      rows.BeginRow();
      rows.SetTimeStamp(u"ExecutedOn", entry.DateTime);
      rows.SetText(u"User", entry.UserName);
      rows.SetText(u"Process", entry.ProcessName);
      rows.SetInteger(u"SessionID", entry.SessionID);
      rows.SetText(u"SessionName", entry.SessionName);
      rows.SetText(u"SessionDescription", entry.SessionDescription);
      rows.SetText(u"DatabaseName", entry.DatabaseName);
      rows.SetText(u"SQL", entry.SQL);
      rows.Column(u"ExecutionTime").SetAsDouble(static_cast<double>(entry.ExecutionTime) / 1000.0);
      rows.SetInteger(u"RowsAffected", entry.RowsAffected);
      rows.AppendRow();
    }
  });
}

}  // namespace cvl
