/*
 * Hands out process-wide numbers from one atomic counter, using a compare-and-exchange loop so
 * that concurrent callers take different steps.
 */
#include "config/cvluniquenumber.h"

#include <atomic>
#include <limits>

namespace cvl {

namespace {
std::atomic<int32_t> GUniqueNumber{0};
}  // namespace

int32_t GetNextUniqueNumber() {
  int32_t current = GUniqueNumber.load();
  int32_t next = 0;
  do {
    // A failed exchange reloads current, so next is worked out afresh; testing for the maximum
    // first avoids signed overflow.
    next = current == std::numeric_limits<int32_t>::max() ? 1 : current + 1;
  } while (!GUniqueNumber.compare_exchange_weak(current, next));
  return next;
}

}  // namespace cvl
