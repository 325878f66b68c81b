// The failed logins of a server's connections, by user name and by client
// address, so that passwords cannot be guessed at the speed of fresh
// connections. After three failures for a user name or from an address,
// the next attempt for it must wait a delay that doubles with each further
// failure, from the base delay up to the longest delay (1 s and 30 s by
// default). An attempt that comes before its delay has passed is refused at
// once without its password being checked, and is not counted: no thread
// waits for a delay, and other names and addresses are not slowed.
//
// A successful login clears its user name's failures; an address keeps its
// own until they are forgotten, which happens once none came for ten times
// the longest delay. Each table holds at most kMaxEntries names or
// addresses; when it is full the one whose last failure is oldest goes.
// User names compare without regard to case, as the engine's do.
//
// Thread-safety: every member may be called from any thread at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace cvl {

class TCVLLoginGuard {
 public:
  /// Failures for a name or an address before its attempts are delayed.
  static constexpr int32_t kFreeFailures = 3;
  /// Milliseconds: the first delay and the longest one.
  static constexpr uint32_t kDefaultDelay = 1000;
  static constexpr uint32_t kDefaultMaxDelay = 30000;
  /// Names, and addresses, kept at most.
  static constexpr size_t kMaxEntries = 10000;

  /// Clock answers monotonic milliseconds (null: the steady clock).
  explicit TCVLLoginGuard(std::function<int64_t()> Clock = nullptr);

  /// Milliseconds before an attempt for UserName (empty: not known yet)
  /// from Address may be checked; 0: at once.
  int64_t GetWait(const std::u16string& UserName, const std::u16string& Address);
  /// A password for UserName from Address was checked and refused (or the
  /// user does not exist).
  void Failed(const std::u16string& UserName, const std::u16string& Address);
  /// UserName logged in.
  void Succeeded(const std::u16string& UserName);

  uint32_t GetDelay() const noexcept { return FDelay.load(); }
  void SetDelay(uint32_t Value) noexcept { FDelay = Value; }
  uint32_t GetMaxDelay() const noexcept { return FMaxDelay.load(); }
  void SetMaxDelay(uint32_t Value) noexcept { FMaxDelay = Value; }

 private:
  struct TEntry {
    int32_t Failures = 0;
    int64_t Last = 0;
  };
  using TTable = std::unordered_map<std::u16string, TEntry>;

  /// The delay after Failures failures (0 below the free ones).
  int64_t DelayAfter(int32_t Failures) const noexcept;
  /// Whether an entry's failures are forgotten at Now.
  bool Forgotten(const TEntry& Entry, int64_t Now) const noexcept;
  /// The wait of Key's entry at Now; a forgotten entry goes.
  int64_t WaitOf(TTable& Table, const std::u16string& Key, int64_t Now);
  /// One more failure of Key at Now, making room when the table is full.
  void Count(TTable& Table, const std::u16string& Key, int64_t Now);

  std::function<int64_t()> FClock;
  std::atomic<uint32_t> FDelay{kDefaultDelay};
  std::atomic<uint32_t> FMaxDelay{kDefaultMaxDelay};
  std::mutex FMutex;
  TTable FNames;
  TTable FAddresses;
};

}  // namespace cvl
