// A remote cursor against a local one on the same table: 100,000 rows of
// three columns (ID, the primary key; Amount; Name) read in key order from
// the first row to the last, each row read as a dataset reads it, once
// through a local cursor of a session of the engine and once through a
// remote cursor over 127.0.0.1 (RowsToRead 100) whose server's sessions are
// sessions of that engine.
//
// remote_ratio is the remote time over the local time (target: <= 3).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "bench_setup.h"
#include "client_server/cvlremote.h"
#include "client_server/cvlserver.h"
#include "client_server/cvlsocket.h"
#include "cursors/cvlcursorfactory.h"
#include "evaluator/cvllocalengine.h"

namespace {

using namespace cvl;
using Clock = std::chrono::steady_clock;

// At 100 rows to a read, the 100,000 rows of the table make 1,000 reads.
constexpr int32_t kRowsToRead = 100;

// steady_clock never goes back, so a change of the system time cannot distort a measured span.
double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

/// A server whose sessions are local sessions of one engine.
class TBenchServer : public TCVLServerThreadOwner {
 public:
  // The thread handler, the address and the port are all set before Open, so the first connection
  // already finds them in place.
  explicit TBenchServer(TCVLEngineManager& Engine) : FEngine(Engine) {
    TCVLServerSocketWrapper& wrapper = FSocket.GetServerSocketWrapper();
    wrapper.SetOnGetThread([this, &wrapper](TCVLBaseObject*, TCVLServerClientThread*& Thread) {
      Thread = new TCVLServerThread(*this, &wrapper);
    });
    FSocket.SetAddress(u"127.0.0.1");
    // Port 0 lets the system pick a free port, so parallel runs do not collide; GetPort reports
    // the one chosen.
    FSocket.SetPort(0);
    FSocket.Open(false);
  }
  // Closes the socket while the session map, the mutex and this class's overrides still exist,
  // since the server's threads call back into them.
  ~TBenchServer() override { FSocket.Close(); }
  int32_t GetPort() { return FSocket.GetServerSocketWrapper().GetLocalPort(); }

  TCVLEngineManagerSettings& GetServerSettings() override { return FEngine.GetSettings(); }
  int32_t GetTimeout() override { return 60; }
  bool GetTracing() override { return false; }
  // Gives null for an unknown handle, or when Lock is set and the session's lock is not obtained.
  // Find has released FMutex by then, so waiting for one session does not block lookups of the
  // others.
  TCVLSessionManager* AcquireServerSession(int32_t Handle, bool Lock) override {
    TCVLSessionManager* session = Find(Handle);
    if (session == nullptr || (Lock && !session->TryLock(kServerSessionLockWait))) return nullptr;
    return session;
  }
  // Erasing the entry destroys the session, as the map owns it. An unknown handle gives false and
  // changes nothing.
  bool DisconnectServerSession(int32_t Handle) noexcept override {
    std::lock_guard<std::mutex> lock(FMutex);
    const auto found = FSessions.find(Handle);
    if (found == FSessions.end()) return false;
    FSessions.erase(found);
    return true;
  }
  // Tracing, logging and exception hooks are empty, so they add no work to the timed read.
  void DoServerTrace(TCVLServerThread&, TCVLCommsTrace&) override {}
  bool GetEncryptedOnly() override { return false; }
  bool CheckAddress(const std::u16string&) override { return true; }
  void LogServerEvent(int32_t, int32_t, int32_t, const std::u16string&) noexcept override {}
  void HandleServerException(const std::exception&, int32_t) noexcept override {}
  // Builds a session on the shared engine, so remote reads go through the same engine as local
  // ones. The session is opened and its lock requested before it enters the map, where other
  // threads can find it.
  TCVLSessionManager* ConnectServerSession(TCVLCommsRequest& Request, TCVLServerThread& Thread) override {
    auto session = std::make_unique<bench::TBenchSession>(FEngine);
    session->SetLocalObjectFactory(std::make_shared<TCVLLocalCursorFactory>());
    ReadConnectSessionFields(Request.GetReadStream(), Thread.GetClientVersion(), *session);
    session->Open(Thread.GetClientProcessName(), Thread.GetClientName(), Thread.GetClientDescription());
    session->Lock(kServerSessionLockWait);
    // The raw pointer is taken first because the map takes over ownership below.
    TCVLSessionManager* result = session.get();
    std::lock_guard<std::mutex> lock(FMutex);
    FSessions[result->GetHandle()] = std::move(session);
    return result;
  }
  bool ReconnectServerSession(TCVLServerThread&, int32_t, bool&) override { return false; }
  void LogoutServerSession(TCVLSessionManager& Session) override {
    Session.Logout();
    std::lock_guard<std::mutex> lock(FMutex);
    // The handle is read from Session before the erase destroys it, so nothing may touch Session
    // after this line.
    FSessions.erase(Session.GetHandle());
  }
  bool DoSessionManagerLoginEvent(const std::u16string&, const std::u16string&, const std::u16string&,
                                  int32_t, Currency, int32_t) override {
    return true;
  }
  std::u16string GetServerName() override { return u"Bench"; }
  std::u16string GetServerDescription() override { return u"Bench"; }

 private:
  // Holds FMutex for the lookup only; the pointer returned stays valid until the entry is erased.
  TCVLSessionManager* Find(int32_t Handle) {
    std::lock_guard<std::mutex> lock(FMutex);
    const auto found = FSessions.find(Handle);
    return found == FSessions.end() ? nullptr : found->second.get();
  }

  TCVLEngineManager& FEngine;
  std::mutex FMutex;
  std::map<int32_t, std::unique_ptr<bench::TBenchSession>> FSessions;
  TCVLServerSocket FSocket;  // last: its threads stop before the sessions go
};

/// Reads every row of Cursor in its order; the sum of ID + Amount.
int64_t ReadAll(TCVLCursor& Cursor) {
  // One row object serves the whole walk, so no row is allocated per step.
  std::unique_ptr<TCVLCursorRow> row = Cursor.CreateRow(true);
  int64_t sum = 0;
  for (Cursor.First(); !Cursor.GetEOF(); Cursor.Next()) {
    Cursor.GetCurrentRow(*row, false);
    // Values count from 1: item 1 is ID and item 2 is Amount. Using them in the sum keeps the
    // reads from being optimized away and lets the caller compare both sides.
    sum += row->GetValues().GetItem(1)->GetAsInteger() + row->GetValues().GetItem(2)->GetAsInteger();
  }
  return sum;
}

void BM_RemoteCursorReadAgainstLocal(benchmark::State& state) {
  const auto rows = static_cast<int32_t>(state.range(0));
  std::string folder = (std::filesystem::temp_directory_path() / "cvlbenchXXXXXX").string();
  // mkdtemp replaces the six X's in the string's own buffer, so folder then holds the real name.
  if (::mkdtemp(folder.data()) == nullptr) std::abort();
  bench::MakeMemberRows(folder, rows);

  auto environment = std::make_unique<TCVLEnvironment>();
  environment->Initialize();
  TCVLLocalEngineManager engine(std::move(environment));
  engine.GetSettings().SetConfigPath(UTF8ToUTF16(folder));
  engine.Open();
  double local = 0;
  double remote = 0;
  int64_t localSum = 0;
  int64_t remoteSum = 0;
  {
    bench::TBenchSession session(engine);
    session.SetLocalObjectFactory(std::make_shared<TCVLLocalCursorFactory>());
    session.Open(u"Bench", u"Local", u"");
    session.Login(u"Administrator", u"Admin pw");
    TCVLDatabaseManager* database = session.OpenDatabase(u"Bench", TCVLLockType::ltShared);
    TCVLCursor* cursor = database->OpenTable(u"", u"Rows", true, false);
    ReadAll(*cursor);  // warm
    // Only this second pass is timed; ReadAll starts again at First, so the same cursor can be
    // reused.
    const auto start = Clock::now();
    localSum = ReadAll(*cursor);
    local = Seconds(start);
  }
  {
    // The server is declared before the client, so it outlives it on every way out of this block.
    TBenchServer server(engine);
    // The client gets an engine manager of its own, so its rows come through the socket and not
    // directly from the engine above.
    TCVLEngineManager clientEngine;
    TCVLRemoteSessionManager client(&clientEngine, false);
    client.SetPort(server.GetPort());
    client.Open(u"Bench", u"Remote", u"");
    client.Login(u"Administrator", u"Admin pw");
    TCVLDatabaseManager* database = client.OpenDatabase(u"Bench", TCVLLockType::ltShared);
    TCVLCursor* cursor = database->OpenTable(u"", u"Rows", true, false);
    // Set before the warming pass, so that both passes read with the same batch size.
    cursor->SetRowsToRead(kRowsToRead);
    ReadAll(*cursor);  // warm
    const auto start = Clock::now();
    remoteSum = ReadAll(*cursor);
    remote = Seconds(start);
    client.Close();
  }
  if (localSum != remoteSum) state.SkipWithError("the remote read gave other rows");
  // The work was timed by hand above; the empty loop only satisfies the library, so its own time
  // column says nothing about the cursors. The counters below carry the result.
  for (auto _ : state) {
  }
  std::filesystem::remove_all(folder);
  state.counters["local_s"] = local;
  state.counters["remote_s"] = remote;
  state.counters["remote_ratio"] = remote / local;
}

// One iteration keeps the library from calling the function again with growing counts, which would
// repeat the whole setup. The unit applies to the library's time column; the counters are in
// seconds.
BENCHMARK(BM_RemoteCursorReadAgainstLocal)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
