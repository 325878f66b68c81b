// The loaders of the tables of the engine's running state: file I/O and
// session statistics, the log, the slow statements, and in a server engine
// its clients' sessions with their locks and statistics. Administrators
// only; other users get the tables empty.
#include <memory>
#include <string>
#include <utility>
#include <vector>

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
// session's own manager is visited unlocked. (The server sessions' tables
// read what each session published instead, below.)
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

void AppendStatisticsEntry(TCVLTableLoad& Rows, int32_t SessionID, const std::u16string& SessionName,
                           const TCVLStatistics& entry) {
  Rows.BeginRow();
  Rows.SetInteger(u"SessionID", SessionID);
  Rows.SetText(u"SessionName", SessionName);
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

// The rows of the statistics list Session gathered.
void AppendStatistics(TCVLTableLoad& Rows, int32_t SessionID, const std::u16string& SessionName,
                      TCVLLocalSessionManager& Session) {
  for (int32_t i = 0; i < Session.GetNumStatistics(); ++i)
    AppendStatisticsEntry(Rows, SessionID, SessionName, Session.GetStatisticsEntry(i));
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
    AppendStatistics(Load.Rows, local->GetHandle(), local->GetName(), *local);
  });
}

namespace {

// What every session of a server's clients last published, in the order
// of their handles; nothing outside a server engine or for another than an
// administrator. No session is waited for: a session busy with a request
// (waiting for a lock, say) is listed as it published itself before it.
std::vector<TCVLServerSessionState> PublishedServerSessions(TCVLConfigLoad& Load) {
  if (!Load.Administrator || !Load.Session.GetInServerEngine()) return {};
  return Load.Session.GetServerSessionStates();
}

// The name of a lock list entry's type; null for a number without one.
const char16_t* LockTypeName(int32_t LockType) {
  static constexpr const char16_t* kNames[] = {u"Shared", u"Exclusive",   u"Read",
                                               u"Write",  u"Transaction", u"Row"};
  return LockType >= 1 && LockType <= TCVLLock::kRowLock ? kNames[LockType - 1] : nullptr;
}

void AppendLock(TCVLTableLoad& Rows, const TCVLServerSessionState& Session, const TCVLLock& Lock) {
  Rows.BeginRow();
  Rows.SetInteger(u"SessionID", Session.Handle);
  Rows.SetText(u"SessionName", Session.Name);
  Rows.SetText(u"DatabaseName", Lock.GetDatabaseName());
  Rows.SetText(u"ObjectName", Lock.GetObjectName());
  Rows.SetText(u"ObjectType", Lock.GetObjectType());
  if (const char16_t* type = LockTypeName(Lock.GetLockType())) Rows.SetText(u"LockType", type);
  if (Lock.GetLockType() == TCVLLock::kRowLock) Rows.SetInteger(u"Number", Lock.GetNumber());
  Rows.AppendRow();
}

}  // namespace

void LoadServerSessionsTable(TCVLConfigLoad& Load) {
  TCVLTableLoad& rows = Load.Rows;
  for (const TCVLServerSessionState& state : PublishedServerSessions(Load)) {
    rows.BeginRow();
    rows.SetInteger(u"ID", state.Handle);
    rows.SetText(u"Name", state.Name);
    rows.SetText(u"Description", state.Description, true);
    rows.SetTimeStamp(u"Created", state.Created);
    rows.SetTimeStamp(u"LastConnected", state.LastConnected);
    rows.SetBoolean(u"Connected", state.Connected);
    rows.SetBoolean(u"Encrypted", state.Encrypted);
    rows.SetText(u"IPAddress", state.Address);
    rows.SetText(u"User", state.UserName, true);
    rows.SetText(u"Process", state.ProcessName);
    rows.AppendRow();
  }
}

// The listing session's own lists are read as they are now.
void LoadServerSessionLocksTable(TCVLConfigLoad& Load) {
  for (const TCVLServerSessionState& session : PublishedServerSessions(Load)) {
    if (session.Handle == Load.Session.GetHandle()) {
      TCVLScopeExit freeLocksOnExit([&] { Load.Session.FreeLocks(); });
      Load.Session.GetLocks();
      for (int32_t i = 0; i < Load.Session.GetNumLocks(); ++i)
        AppendLock(Load.Rows, session, Load.Session.GetLock(i));
    } else if (session.Locks) {
      for (const std::unique_ptr<TCVLLock>& lock : *session.Locks) AppendLock(Load.Rows, session, *lock);
    }
  }
}

void LoadServerStatisticsTable(TCVLConfigLoad& Load) {
  for (const TCVLServerSessionState& session : PublishedServerSessions(Load)) {
    if (session.Handle == Load.Session.GetHandle()) {
      TCVLScopeExit freeStatisticsOnExit([&] { Load.Session.FreeStatistics(); });
      Load.Session.GetStatistics();
      AppendStatistics(Load.Rows, session.Handle, session.Name, Load.Session);
    } else if (session.Statistics) {
      for (const std::unique_ptr<TCVLStatistics>& entry : *session.Statistics)
        AppendStatisticsEntry(Load.Rows, session.Handle, session.Name, *entry);
    }
  }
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
