// The local session's monitoring: the lock and statistics lists' arrays,
// the server-session operations a local session ignores, and switching the
// engine's slow-statement log. The walks that fill the lists and free the
// cached managers go over the database managers' tables and are defined
// with them (cvllocaldbmgr_monitor.cpp).
#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "foundation/cvlbytes.h"
#include "foundation/cvlguard.h"
#include "local/cvllocalsession.h"
#include "storage/cvlenginemgr.h"
#include "storage/cvlenginesettings.h"

namespace cvl {

namespace {

// The lists grow in steps of this many entries.
constexpr int32_t kListGrowth = 256;

template <typename TEntry>
void MakeRoom(std::vector<std::unique_ptr<TEntry>>& Entries, int32_t Count) {
  const int32_t capacity = BlockOffset(std::max(Count, 0), kListGrowth);
  if (static_cast<size_t>(capacity) > Entries.size()) Entries.resize(static_cast<size_t>(capacity));
}

template <typename TEntry>
void FreeEntries(std::vector<std::unique_ptr<TEntry>>& Entries, int32_t& Count) noexcept {
  for (int32_t i = 0; i < Count; ++i) Entries[static_cast<size_t>(i)].reset();
  Count = 0;
}

template <typename TEntry>
std::vector<std::unique_ptr<TEntry>> TakeEntries(std::vector<std::unique_ptr<TEntry>>& Entries,
                                                 int32_t& Count) {
  std::vector<std::unique_ptr<TEntry>> taken;
  taken.reserve(static_cast<size_t>(Count));
  for (int32_t i = 0; i < Count; ++i) taken.push_back(std::move(Entries[static_cast<size_t>(i)]));
  Count = 0;
  return taken;
}

// Seconds of ENABLE STATEMENT LOGGING as the settings' milliseconds; a value
// beyond their range stands for the longest time they hold.
uint32_t SecondsToMilliseconds(int32_t Seconds) {
  const int64_t milliseconds = static_cast<int64_t>(Seconds) * 1000;
  return static_cast<uint32_t>(std::min<int64_t>(milliseconds, std::numeric_limits<uint32_t>::max()));
}

}  // namespace

// ---- Server sessions -----------------------------------------------------------------------------

void TCVLLocalSessionManager::DisconnectServerSession(int32_t /*SessionID*/) {}

void TCVLLocalSessionManager::RemoveServerSession(int32_t /*SessionID*/) {}

void TCVLLocalSessionManager::ResetServerSessionStatistics(int32_t /*SessionID*/) {}

// ---- The lists' arrays ---------------------------------------------------------------------------

void TCVLLocalSessionManager::SetLocksCapacity(int32_t Count) {
  MakeRoom(FLocks, Count);
}

void TCVLLocalSessionManager::FreeLocks() noexcept {
  FreeEntries(FLocks, FNumLocks);
}

TCVLLockList TCVLLocalSessionManager::TakeLocks() {
  TCVLScopeExit freeOnFailure([&] { FreeLocks(); });
  GetLocks();
  return TakeEntries(FLocks, FNumLocks);
}

TCVLStatisticsList TCVLLocalSessionManager::TakeStatistics() {
  TCVLScopeExit freeOnFailure([&] { FreeStatistics(); });
  GetStatistics();
  return TakeEntries(FStatistics, FNumStatistics);
}

void TCVLLocalSessionManager::SetStatisticsCapacity(int32_t Count) {
  MakeRoom(FStatistics, Count);
}

void TCVLLocalSessionManager::FreeStatistics() noexcept {
  FreeEntries(FStatistics, FNumStatistics);
}

// ---- Statement logging ---------------------------------------------------------------------------

// A time or count below 0 other than -1 is not a value the settings can
// take: it is treated as not given.
void TCVLLocalSessionManager::EnableStatementLogging(int32_t MinExecutionTime, int32_t MaxLoggedStatements) {
  const std::u16string operation = u"ENABLE STATEMENT LOGGING";
  CheckLoggedIn(operation);
  CheckAdministrator(operation);
  TCVLEngineManagerSettings& settings = GetEngineManager()->GetSettings();
  settings.SetStatementLogging(true);
  if (MinExecutionTime >= 0) settings.SetMinStatementExecutionTime(SecondsToMilliseconds(MinExecutionTime));
  if (MaxLoggedStatements >= 0) settings.SetMaxLoggedStatements(MaxLoggedStatements);
}

void TCVLLocalSessionManager::DisableStatementLogging() {
  const std::u16string operation = u"DISABLE STATEMENT LOGGING";
  CheckLoggedIn(operation);
  CheckAdministrator(operation);
  GetEngineManager()->GetSettings().SetStatementLogging(false);
}

}  // namespace cvl
