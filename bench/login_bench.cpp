// The cost of one login: verifying a password against its stored
// PBKDF2-SHA256 hash at the default iteration count (and, for scale, at a
// tenth and a third of it). Setting a password costs the same once more.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "config/cvlconfigroot.h"
#include "config/cvlpassword.h"

namespace {

void BM_LoginVerify(benchmark::State& State) {
  const auto iterations = static_cast<int32_t>(State.range(0));
  const std::u16string stored = cvl::HashPassword(u"correct horse", iterations);
  for (auto _ : State) benchmark::DoNotOptimize(cvl::VerifyPasswordHash(u"correct horse", stored));
  State.SetLabel(std::to_string(iterations) + " iterations");
}
BENCHMARK(BM_LoginVerify)
    ->Arg(cvl::TCVLSecuritySettings().PasswordIterations)
    ->Arg(200000)
    ->Arg(60000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
