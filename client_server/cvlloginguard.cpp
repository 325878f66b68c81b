// The failed logins of a server's connections by user name and address.
#include "client_server/cvlloginguard.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "foundation/cvlstring.h"

namespace cvl {

namespace {

// The longest delay's multiple after which failures are forgotten.
constexpr int64_t kForgetAfterMaxDelays = 10;

// A steady clock keeps the waits unaffected when the system time is set forward or back.
int64_t SteadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// A caller may supply its own millisecond clock; an empty function selects the steady one.
TCVLLoginGuard::TCVLLoginGuard(std::function<int64_t()> Clock)
    : FClock(Clock ? std::move(Clock) : std::function<int64_t()>(SteadyMilliseconds)) {}

// The delay starts with failure number kFreeFailures and doubles with each further one up to the
// longest. With a base of 1000 and a longest of 60000 it runs 1000, 2000, 4000 and so on to 32000,
// then stays at 60000.
int64_t TCVLLoginGuard::DelayAfter(int32_t Failures) const noexcept {
  if (Failures < kFreeFailures) return 0;
  const int64_t longest = FMaxDelay.load();
  // Doubling past 2^31 times the base passes any longest delay.
  const int32_t doublings = std::min(Failures - kFreeFailures, 31);
  return std::min(static_cast<int64_t>(FDelay.load()) << doublings, longest);
}

bool TCVLLoginGuard::Forgotten(const TEntry& Entry, int64_t Now) const noexcept {
  return Now - Entry.Last > kForgetAfterMaxDelays * static_cast<int64_t>(FMaxDelay.load());
}

// Callers hold FMutex, because a lookup also erases a forgotten entry. For a last failure at 5000,
// a delay of 2000 and a time of 6500, 500 ms remain; a delay already over gives 0.
int64_t TCVLLoginGuard::WaitOf(TTable& Table, const std::u16string& Key, int64_t Now) {
  const auto found = Table.find(Key);
  if (found == Table.end()) return 0;
  if (Forgotten(found->second, Now)) {
    Table.erase(found);
    return 0;
  }
  return std::max<int64_t>(found->second.Last + DelayAfter(found->second.Failures) - Now, 0);
}

void TCVLLoginGuard::Count(TTable& Table, const std::u16string& Key, int64_t Now) {
  auto found = Table.find(Key);
  // Old failures no longer count, so this one starts a new series.
  if (found != Table.end() && Forgotten(found->second, Now)) found->second = TEntry{};
  // Only a new key can make the table grow, so only then is room made: forgotten entries go first,
  // and if none were, the one whose last failure is oldest.
  if (found == Table.end() && Table.size() >= kMaxEntries) {
    std::erase_if(Table, [&](const auto& Item) { return Forgotten(Item.second, Now); });
    if (Table.size() >= kMaxEntries) {
      Table.erase(std::min_element(Table.begin(), Table.end(), [](const auto& A, const auto& B) {
        return A.second.Last < B.second.Last;
      }));
    }
  }
  TEntry& entry = Table[Key];
  ++entry.Failures;
  entry.Last = Now;
}

int64_t TCVLLoginGuard::GetWait(const std::u16string& UserName, const std::u16string& Address) {
  const int64_t now = FClock();
  std::lock_guard<std::mutex> lock(FMutex);
  int64_t wait = WaitOf(FAddresses, Address, now);
  // The longer of the two waits applies. Names are upper-cased here, in Failed and in Succeeded,
  // so that spellings differing in case share one entry.
  if (!UserName.empty()) wait = std::max(wait, WaitOf(FNames, UpperCaseString(UserName), now));
  return wait;
}

void TCVLLoginGuard::Failed(const std::u16string& UserName, const std::u16string& Address) {
  const int64_t now = FClock();
  std::lock_guard<std::mutex> lock(FMutex);
  Count(FAddresses, Address, now);
  if (!UserName.empty()) Count(FNames, UpperCaseString(UserName), now);
}

// Only the name's failures are cleared; those of the address stay until they are forgotten or
// displaced.
void TCVLLoginGuard::Succeeded(const std::u16string& UserName) {
  std::lock_guard<std::mutex> lock(FMutex);
  FNames.erase(UpperCaseString(UserName));
}

}  // namespace cvl
