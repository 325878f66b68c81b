/*
 * Raises the abort exception and draws pseudo-random numbers from one engine shared by the whole
 * process, under a mutex because drawing changes the engine's state.
 */
#include "foundation/cvlcommon.h"

#include <chrono>
#include <mutex>
#include <random>

#include "foundation/cvlerror.h"

namespace cvl {

void RaiseAbortException(const std::u16string& msg) {
  throw ECVLAbortException(msg);
}

namespace {

// The generator is seeded once, when the process starts.
struct RandomGenerator {
  std::mutex lock;
  std::mt19937_64 engine{
      static_cast<uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count())};
};

RandomGenerator& Generator() {
  static RandomGenerator generator;
  return generator;
}

// Forces construction during static initialization; an earlier call from another initializer would
// simply construct it then.
[[maybe_unused]] const bool kSeededAtStart = (Generator(), true);

}  // namespace

uint32_t Random(uint32_t range) {
  if (range == 0) return 0;
  RandomGenerator& g = Generator();
  std::lock_guard guard(g.lock);
  // The bounds are inclusive; with range 0, range - 1 would wrap to 4,294,967,295, hence the early
  // return.
  return std::uniform_int_distribution<uint32_t>(0, range - 1)(g.engine);
}

double RandomFloat() {
  RandomGenerator& g = Generator();
  std::lock_guard guard(g.lock);
  return std::uniform_real_distribution<double>(0.0, 1.0)(g.engine);
}

}  // namespace cvl
